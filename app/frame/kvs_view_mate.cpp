// The user's mate queries in board edit and record edit: the solver runs
// on the computer player's thread while a box waits for its answer, and a
// mate line found can be taken into the record.
#include <cstdio>
#include <memory>
#include <string>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "records/kifu_record.h"

namespace {

constexpr char kCaptionMate[] = "詰み問い合わせ";
constexpr char kTextThinking[] = "思考中…";
constexpr char kButtonStop[] = "中断(&S)";
constexpr char kTextNoKing[] = "玉がいません";
constexpr char kTextNoSuchKing[] = "指定側の玉が存在しません";
constexpr char kTextInCheck[] = "指定側の玉にすでに王手がかかっています";
constexpr char kTextStopped[] = "中断されました";
constexpr char kTextNoMate[] = "詰みません";
constexpr char kTextAlreadyMated[] = "すでに詰んでいます";
constexpr char kTextUnsolved[] = "解けませんでした";
constexpr char kTextNoMemory[] = "メモリが足りません";
constexpr char kFormatMateIn[] = "%d手詰があります";

bool HasKing(const KifuPosition& p, int side) {
  for (int rank = 1; rank <= 9; ++rank)
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = p.GetSquare(file, rank);
      if (k.GetKind() == KOMA_OU && k.GetSide() == side) return true;
    }
  return false;
}

// The message of an answer that brings no line.
const char* AnswerText(intptr_t answer) {
  if (answer > 0) return kTextStopped;
  switch (answer) {
    case PTSUME_NOMATE: return kTextNoMate;
    case PTSUME_TIMEOUT: return kTextStopped;
    case PTSUME_ILLEGAL: return kTextAlreadyMated;
    case PTSUME_LIMIT: return kTextUnsolved;
    default: return kTextNoMemory;
  }
}

}  // namespace

void CKVSView::RegisterMateCommands(CMainFrame* frame) {
  using namespace cmd;
  frame->SetHandler(ID_MATE_QUERY_SENTE, [this] { OnMateQuerySente(); });
  frame->SetHandler(ID_MATE_QUERY_GOTE, [this] { OnMateQueryGote(); });
  frame->SetHandler(ID_MATE_QUERY_DEFENDER, [this] { OnMateQueryDefender(); });
}

void CKVSView::OnMateQuerySente() { RunMateQuery(0); }

void CKVSView::OnMateQueryGote() { RunMateQuery(1); }

void CKVSView::OnMateQueryDefender() {
  const KifuPosition& p = *m_services.doc->m_pGame->position;
  int side = 1 - (p.teban & 1);
  if ((m_services.settings->stateFlags & MODE_MASK) != MODE_GAME) {
    const bool first = HasKing(p, 0), second = HasKing(p, 1);
    if (!first && !second) {
      m_services.boxes->Show(kTextNoKing, kvs::platform::MB_OK);
      return;
    }
    if (first != second) side = first ? 0 : 1;
  }
  RunMateQuery(side);
}

int CKVSView::RunMateQuery(int side) {
  AppSettings& s = *m_services.settings;
  CKVSDoc& doc = *m_services.doc;
  ComputerCall* computer = m_services.computer;
  const uint32_t saved = s.stateFlags;
  const uint32_t mode = saved & MODE_MASK;
  // Only the editing modes offer the queries, one at a time.
  if ((mode != MODE_BOARDEDIT && mode != MODE_KIFUEDIT) || (saved & BUSY_MASK) != 0 || computer == nullptr ||
      doc.m_pScratch != nullptr || side < 0 || side > 1) {
    return 0;
  }
  GameState& g = *doc.m_pGame;
  if (!HasKing(*g.position, side)) {
    m_services.boxes->Show(kTextNoSuchKing, kvs::platform::MB_OK);
    return 0;
  }
  if (g.position->InCheck(side)) {
    m_services.boxes->Show(kTextInCheck, kvs::platform::MB_OK);
    return 0;
  }
  if (m_dragState != 0) CancelDrag(true);
  // A replay would move the cursor under the query; the clock counts the
  // query's time in its place.
  if (m_timer.runningId == TIMERID_REPLAY) TimerControl(TIMER_REPLAY_STOP);
  s.stateFlags = saved | BUSY_ENGINE | BUSY_MATE;
  const int attacker = 1 - side;
  const int sideBefore = g.position->teban & 1;

  computer->GameInit(m_programFolder, "", 0, 0, 0, 0);
  g.position->teban = attacker;
  for (ClockState& clock : s.clocks) {
    clock.Init(0, 0, 0);
    clock.phase = 1;
  }
  doc.UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS);
  TimerControl(TIMER_CLOCK_START);

  const auto scratch = std::make_unique<GameState>();
  KifuPosition start = *g.position;
  start.Recount();
  scratch->record->SetStartPosition(start);
  *scratch->position = scratch->record->root->next->position;
  scratch->current = scratch->record->root;
  scratch->modified = 1;
  doc.m_pScratch = scratch.get();
  // The engine's game, the scratch record and the state word as before.
  const auto endQuery = [&] {
    computer->GameExit();
    doc.m_pScratch = nullptr;
    s.stateFlags = saved;
  };

  m_mateWaiting = 1;
  computer->PTsume(m_target, *scratch, attacker, s.PtsumeHeapSize, 0);
  const std::shared_ptr<bool> alive = m_alive;
  ModalMessageBox(kCaptionMate, kTextThinking, kButtonStop);
  // Stopped whichever way the box closed: the user may have pressed 中断.
  computer->TsumeStop();
  if (!*alive) {
    // The view went while the box was up; the document is put back alone.
    endQuery();
    return 1;
  }

  bool imported = false;
  if (scratch->record->GetLineLength() > 0) {
    const std::string text = CKVSDoc::MateLineText(*scratch);
    if (m_services.boxes->Show(text, kvs::platform::MB_YESNO) == kvs::platform::IDYES) {
      imported = doc.ImportMateLine(*scratch, attacker, sideBefore);
    }
  }
  // In record edit the next move entered is recorded from the cursor's
  // position: the side to move goes back unless the line came in with it.
  // Board edit keeps the attacker to move; an empty record's start follows
  // the board, as after every change there.
  if (!imported && mode == MODE_KIFUEDIT) g.position->teban = sideBefore;
  if (!imported && mode == MODE_BOARDEDIT && g.current == g.record->root && g.record->root->next->child_count == 0) {
    KifuPosition board = *g.position;
    board.Recount();
    if (g.record->root->next->position.Differs(board) && g.record->SetStartPosition(board)) {
      *g.position = g.record->root->next->position;
      g.modified = 1;
      doc.modified = true;
    }
  }

  TimerControl(TIMER_CLOCK_STOP);
  endQuery();
  if (m_mateWaiting != 0) {
    // Its answer is still to come and belongs to no query.
    m_mateWaiting = 0;
    ++m_mateLate;
  }
  doc.UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_MODE);
  return 1;
}

int CKVSView::OnMateResult(intptr_t answer) {
  AppSettings& s = *m_services.settings;
  CKVSDoc& doc = *m_services.doc;
  // A record analysis's step: the answer is counted and, as the options
  // say, written into the record; answers without a mate pass silently.
  // An answer still due from a query that is over comes first, as below.
  if ((s.stateFlags & STATE_BATCH) != 0 && m_mateLate == 0 && doc.m_pScratch != nullptr) {
    if ((s.stateFlags & MODE_MASK) != MODE_GAME) TimerControl(TIMER_CLOCK_STOP);
    if (answer > 0) {
      GameState& g = *doc.m_pGame;
      GameState& scratch = *doc.m_pScratch;
      if (m_services.computer != nullptr) m_services.computer->PTsumeAnswer(&scratch);
      ++s.runValue;
      bool changed = false;
      if (s.analysisOptions[0] != 0) {
        char text[32];
        std::snprintf(text, sizeof text, kFormatMateIn, static_cast<int>(answer));
        changed = g.record->SetComment(g.current->next->ply, text);
      }
      if (s.analysisOptions[1] != 0 && scratch.record->GetLineLength() > 0 &&
          g.PasteLine(scratch.record->root, false)) {
        changed = true;
      }
      if (changed) {
        g.modified = 1;
        doc.modified = true;
      }
    }
    doc.FinishAnalysis();
    return 0;
  }
  // Answers come in the order the queries were asked: one still due from
  // a query that is over comes before the running query's own.
  if (m_mateLate > 0 || m_mateWaiting == 0) {
    if (m_mateLate > 0) --m_mateLate;
    m_services.boxes->Show(AnswerText(answer), kvs::platform::MB_OK);
    return 0;
  }
  m_mateWaiting = 0;
  if ((s.stateFlags & MODE_MASK) != MODE_GAME) TimerControl(TIMER_CLOCK_STOP);
  if (answer > 0 && doc.m_pScratch != nullptr && m_services.computer != nullptr) {
    m_services.computer->PTsumeAnswer(doc.m_pScratch);
  } else {
    m_services.boxes->Show(AnswerText(answer), kvs::platform::MB_OK);
  }
  CloseTimedBox();
  return 0;
}
