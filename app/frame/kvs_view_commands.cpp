// The user's commands during a game: take-back, resignation, the
// entering-king declaration, interrupt, resume and the hint.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "records/kifu_record.h"

namespace {

// Turns each menu command into a change of game state, after testing the mode and busy flags so
// that a command arriving at the wrong moment does nothing. Work of the engine is stopped before
// the record or the clocks are touched, and a lifted piece goes back before the position changes.
// Resignation and declaration share one path that claims the right to apply a move. Take-back and
// resume hand over to the turn cycle by posting WM_NEXTTURN. Interrupt saves both clocks in
// m_interrupted, which resume uses once and then drops.
constexpr char kTextThinking[] = "思考中...";
constexpr char kCaptionHint[] = "ヒント要求";
constexpr char kTextHintWait[] = "思考中…";
constexpr char kButtonStop[] = "中断(&S)";
constexpr char kCaptionJishogi[] = "持将棋問い合わせ";

// Hint think time by HintLevel, in the engine's 10 ms units.
int HintTime(int level) {
  // Level 0 gives 500 units, which is 5 seconds; level 1 gives 15 seconds, and any other value 30.
  if (level == 0) return 500;
  if (level == 1) return 1500;
  return 3000;
}

}  // namespace

// Reads the live position, so the answer can change as soon as a move is applied or taken back.
bool CKVSView::HumanToMove() const {
  const int side = m_services.doc->m_pGame->position->teban & 1;
  return m_services.settings->isComputer[side] == 0;
}

// The handlers capture the bare view pointer, so they must not run once the view is gone.
void CKVSView::RegisterGameCommands(CMainFrame* frame) {
  using namespace cmd;
  frame->SetHandler(ID_MATTA, [this] { OnMatta(); });
  frame->SetHandler(ID_RESIGN, [this] { OnResign(); });
  frame->SetHandler(ID_JISHOGI_QUERY, [this] { OnJishogiQuery(); });
  frame->SetHandler(ID_INTERRUPT, [this] { OnInterrupt(); });
  frame->SetHandler(ID_RESUME, [this] { OnResume(); });
  frame->SetHandler(ID_HINT, [this] { OnHint(); });
}

void CKVSView::OnMatta() {
  AppSettings& s = *m_services.settings;
  const uint32_t w = s.stateFlags;
  if ((w & MODE_MASK) != MODE_GAME || (w & STATE_CANMATTA) == 0 || (w & BUSY_MASK_MATTA) != 0) return;
  CKVSDoc& doc = *m_services.doc;
  GameState& g = *doc.m_pGame;
  // Read before any step back, because StepBack changes the side to move and this decides how many
  // moves go.
  const bool computerThinks = !HumanToMove();
  ComputerCall* computer = m_services.computer;
  if (computer != nullptr) {
    if (computerThinks) {
      // A search that does not stop refuses the take-back while nothing has been changed yet.
      if (computer->Stop() == 0) return;
    } else {
      computer->SakiyomiStop();
    }
  }
  // The stopped search's answer, should it still come, is not played.
  SetBusy(0, BUSY_ENGINE);
  SetStatus(CMainFrame::PANE_THINKING, "");
  if (m_dragState != 0) CancelDrag(true);
  if (SoundManager* sound = Sound(); sound != nullptr) sound->Stop();
  TimerControl(TIMER_CLOCK_STOP);
  // The same user gets the turn again either way. If the computer is thinking about its reply to
  // move 3, only move 3 goes; if it has answered with move 4, both 4 and 3 go.
  doc.StepBack();
  if (!computerThinks) doc.StepBack();
  std::fill(m_marks, m_marks + 99, std::uint8_t{0});
  // Must follow the steps back, since the clocks are worked out from the game as it now stands.
  g.ComputeClocks(s.clocks);
  doc.UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS);
  doc.HighlightLastMove();
  if (m_target) m_target->Post(WM_NEXTTURN, 0, 0);
}

void CKVSView::OnResign() {
  const uint32_t w = m_services.settings->stateFlags;
  if ((w & MODE_MASK) != MODE_GAME || (w & BUSY_MASK) != 0 || !HumanToMove()) return;
  ApplyUserSpecialMove(SASHITE_TORYO);
}

void CKVSView::ApplyUserSpecialMove(int type) {
  // While the claim is held, a time-out cannot end the game as well: OnTimeUp then only winds the
  // clock back.
  if (!ClaimApplying()) return;
  if (m_services.computer != nullptr) m_services.computer->SakiyomiStop();
  if (m_dragState != 0) CancelDrag(true);
  const int side = m_services.doc->m_pGame->position->teban & 1;
  const KifuAnalysis none;
  ApplyMove(SpecialMove(type, side), &none);
  ReleaseApplying();
}

void CKVSView::OnJishogiQuery() {
  AppSettings& s = *m_services.settings;
  const uint32_t w = s.stateFlags;
  if ((w & MODE_MASK) != MODE_GAME || (w & BUSY_MASK) != 0 || !HumanToMove()) return;
  // The 24-point rule applies only to a normal game with JishogiType 0; any other game is judged
  // by 27 points.
  const int rule = (w & KIND_MASK) != KIND_NORMAL || s.JishogiType != 0 ? 27 : 24;
  const KifuPosition& position = *m_services.doc->m_pGame->position;
  int points = 0;
  const int verdict = position.DeclarationPoints(rule, points);
  char text[256];
  // Verdicts 0 and 1 only show the result: no move is applied. Negative points mean there is no
  // count to show, so that text leaves the number out.
  if (verdict == 0 || verdict == 1) {
    if (verdict == 1)
      std::snprintf(text, sizeof text,
                    "判定方法：%d点法\n宣言側：%d 点\n勝利条件に満たないのでキャンセルします。\n"
                    "(アマチュアルールでは上手・後手の勝ちです)",
                    rule, points);
    else if (points < 0)
      std::snprintf(text, sizeof text, "判定方法：%d点法\n宣言側：条件不成立\n持将棋は成立しません", rule);
    else
      std::snprintf(text, sizeof text, "判定方法：%d点法\n宣言側：%d 点\n持将棋は成立しません", rule, points);
    ModalMessageBox(kCaptionJishogi, text, "OK");
    return;
  }
  if (verdict < 2 || verdict > 4) return;
  // Verdict 4 ends the game as jishogi, 2 and 3 as a win for the declaring side.
  ApplyUserSpecialMove(verdict == 4 ? SASHITE_JISHOGI : SASHITE_KACHI);
}

void CKVSView::OnInterrupt() {
  AppSettings& s = *m_services.settings;
  CKVSDoc& doc = *m_services.doc;
  const uint32_t w = s.stateFlags;
  const uint32_t mode = w & MODE_MASK;
  const bool game = mode == MODE_GAME;
  const bool inGame = game && (w & STATE_CANINTERRUPT) != 0 && (w & BUSY_MASK) == 0;
  const bool other = ((mode == MODE_BOARDEDIT || mode == MODE_KIFUEDIT) && (w & BUSY_ENGINE) != 0) ||
                     (w & STATE_COMPVSCOMP) != 0;
  if (!inGame && !other) return;
  ComputerCall* computer = m_services.computer;
  // Outside a game there is no clock or turn to halt, so only the mate search is stopped and the
  // state flags stay as they are.
  if (!game) {
    if ((mode == MODE_BOARDEDIT || mode == MODE_KIFUEDIT) && computer != nullptr) computer->TsumeStop();
    return;
  }
  if (computer != nullptr) {
    if ((w & BUSY_ENGINE) != 0) {
      if (computer->Stop() == 0) return;
    } else {
      // A ponder search would otherwise go on for its whole budget.
      computer->SakiyomiStop();
    }
  }
  TimerControl(TIMER_CLOCK_STOP);
  if (m_dragState != 0) CancelDrag(true);
  const GameState& g = *doc.m_pGame;
  // Taken after the clock has stopped and before the state changes, so that a resume finds the
  // exact times.
  m_interrupted = InterruptedClocks{g.current, *g.position, {s.clocks[0], s.clocks[1]}};
  // A game between two computers drops its whole state to 0, while a game with a user keeps its
  // other flags and is marked as interrupted.
  if ((w & STATE_COMPVSCOMP) != 0) {
    doc.SetGameState(0);
    SetStatus(CMainFrame::PANE_THINKING, "");
    SetStatus(CMainFrame::PANE_EVAL, "");
  } else {
    doc.SetGameState((w & ~(MODE_MASK | BUSY_MASK | STATE_HINTPENDING)) | STATE_INTERRUPTED);
  }
  doc.UpdateAllViews(UPDATE_MODE);
}

void CKVSView::OnResume() {
  AppSettings& s = *m_services.settings;
  CKVSDoc& doc = *m_services.doc;
  // Steps forward until no further step succeeds, because play goes on from the end of the line
  // and the comparison with the saved end below needs the cursor there. No flags are tested here,
  // so an interrupted game is expected.
  while (doc.GoToMove(1, true) == 1) {
  }
  doc.SetGameState((s.stateFlags & 0xFFEFFFF6u) | MODE_GAME);
  // The clocks go on from where the interrupt stopped them; at another line
  // end (a line chosen, a move taken off) they are those of its record.
  const GameState& g = *doc.m_pGame;
  // Node and position must both match. The saved node is only compared, not followed, so it may
  // have left the record since.
  if (m_interrupted && m_interrupted->end == g.current && m_interrupted->position.Equals(*g.position)) {
    s.clocks[0] = m_interrupted->clocks[0];
    s.clocks[1] = m_interrupted->clocks[1];
  } else {
    g.ComputeClocks(s.clocks);
  }
  m_interrupted.reset();
  doc.UpdateAllViews(UPDATE_ALL);
  TimerControl(TIMER_CLOCK_RESUME);
  // A line chosen while interrupted may end with the computer to move.
  if (!HumanToMove() && m_target) m_target->Post(WM_NEXTTURN, 0, 0);
}

void CKVSView::OnHint() {
  AppSettings& s = *m_services.settings;
  const uint32_t w = s.stateFlags;
  if ((w & MODE_MASK) != MODE_GAME || (w & STATE_CANHINT) == 0 || (w & BUSY_MASK) != 0 || !HumanToMove()) return;
  ComputerCall* computer = m_services.computer;
  if (computer == nullptr) return;
  GameState& g = *m_services.doc->m_pGame;
  SetBusy(BUSY_ENGINE | BUSY_HINT, 0);
  SetStatus(CMainFrame::PANE_THINKING, kTextThinking);
  // The ply passed is that of the node after the current one, which must exist here.
  computer->ChubanHint(m_target, g, HintTime(s.HintLevel), g.current->next->ply);
  // A local copy of the pointer outlives the view, so the flag can still be read if the view goes
  // while the box is open.
  const std::shared_ptr<bool> alive = m_alive;
  const int r = ModalMessageBox(kCaptionHint, kTextHintWait, kButtonStop);
  if (!*alive || r == -1) return;
  // Cancelled: the answer still on its way is dropped when it comes.
  s.stateFlags = w | STATE_HINTPENDING;
  SetStatus(CMainFrame::PANE_THINKING, "");
  computer->Stop();
}
