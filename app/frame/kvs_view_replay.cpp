// Replay of the record by timer, forwards or backwards, with the moves read
// aloud; and commentary playback, which steps forward and stops at each
// comment to show it in a box.
#include <memory>

#include "app/command_ids.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "records/kifu_tree.h"

using namespace kvs::ui;

namespace {

constexpr char kCaptionTsume[] = "詰将棋道場解説";
constexpr char kCaptionDaido[] = "大道棋道場解説";
constexpr char kCaptionKifu[] = "棋譜鑑賞";
// The message box in place of the commentary box: 次へ, キャンセル (also
// Escape and the close box), スキップ.

// Timer ticks of 50 ms between two replay steps.
constexpr int kReplayTick = 50;

// A command without a rule counts as enabled.
bool Enabled(const CKVSDoc& doc, int id) {
  const std::optional<CommandUi> ui = doc.UpdateCommand(id);
  return !ui || ui->enabled;
}

const char* TextOf(const TextString& text) {
  const char* s = text.GetText();
  return s != nullptr ? s : "";
}

}  // namespace

// --- the document's link ---------------------------------------------------------

CKVSView::CommentaryLink::~CommentaryLink() {
  if (m_doc != nullptr && m_doc->m_pCommentaryView == this) m_doc->SetCommentaryView(nullptr);
}

void CKVSView::CommentaryLink::Attach(CKVSDoc* doc) {
  m_doc = doc;
  if (doc != nullptr) doc->SetCommentaryView(this);
}

void CKVSView::CommentaryLink::CommentaryArea(int rect[4]) const { m_view->CommentaryArea(rect); }

int CKVSView::CommentaryLink::StartCommentaryTimer() {
  // A replay that runs gives way to the playback.
  m_view->TimerControl(TIMER_REPLAY_STOP);
  return m_view->TimerControl(TIMER_OVERVIEW_START);
}

void CKVSView::RegisterReplayCommands(CMainFrame* frame) {
  using namespace cmd;
  frame->SetHandler(ID_KIFU_REWIND, [this] { OnKifuRewind(); });
  frame->SetHandler(ID_KIFU_FORWARD, [this] { OnKifuFastForward(); });
  frame->SetHandler(ID_KIFU_STOP, [this] { OnKifuStop(); });
  m_commentaryLink.Attach(m_services.doc);
}

// --- replay ------------------------------------------------------------------------

void CKVSView::OnKifuRewind() {
  if (Enabled(*m_services.doc, cmd::ID_KIFU_REWIND)) TimerControl(TIMER_REPLAY_BACK);
}

void CKVSView::OnKifuFastForward() {
  if (Enabled(*m_services.doc, cmd::ID_KIFU_FORWARD)) TimerControl(TIMER_REPLAY_FORWARD);
}

void CKVSView::OnKifuStop() {
  if (Enabled(*m_services.doc, cmd::ID_KIFU_STOP)) TimerControl(TIMER_REPLAY_STOP);
}

void CKVSView::EndDragBeforeStep() {
  if (m_dragState == 0) return;
  // The frame of the keyboard cursor goes with the lifted piece.
  if (m_bKeyCursor) ShowKeyCursor(false);
  m_bKeyCursor = 0;
  CancelDrag(true);
}

void CKVSView::ReplayStep() {
  ViewTimerState& t = m_timer;
  if (t.runningId != TIMERID_REPLAY) return;
  const AppSettings& s = *m_services.settings;
  SoundManager* sound = Sound();
  const bool voices = sound != nullptr && s.Sound[0] != 0 && s.Sound[3] != 0;
  if (--t.replayCountdown > 0) return;
  const bool forward = t.replayStep > 0;
  if (forward && voices && sound->IsSpeaking()) {
    t.replayCountdown = 1;
    return;
  }
  EndDragBeforeStep();
  CKVSDoc& doc = *m_services.doc;
  if (doc.GoToMove(t.replayStep, true) == 0) {
    TimerControl(TIMER_REPLAY_STOP);
    return;
  }
  if (forward && voices) {
    const GameState& g = *doc.m_pGame;
    sound->ReadMove(s.ByoYomiType, TextOf(g.current->GetSharedText()), g.position->teaiwari);
  }
  t.replayCountdown = s.KifuSpeed / kReplayTick;
}

// --- commentary ----------------------------------------------------------------------

void CKVSView::CommentaryArea(int rect[4]) const {
  const wxPoint at = GetScreenPosition();
  const int left = at.x + m_originX, top = at.y + m_originY;
  if (m_pLayout == nullptr) {
    rect[0] = rect[2] = left;
    rect[1] = rect[3] = top;
    return;
  }
  const DesignLayout& L = *m_pLayout;
  rect[0] = left + L[kLowerHandX];
  rect[1] = top + L[kUpperHandY];
  rect[2] = rect[0] + L[kPaneWidth];
  rect[3] = top + L[kLowerHandY];
}

bool CKVSView::CommentaryStep() {
  ViewTimerState& t = m_timer;
  if (t.runningId != TIMERID_OVERVIEW) return true;
  AppSettings& s = *m_services.settings;
  CKVSDoc& doc = *m_services.doc;
  SoundManager* sound = Sound();
  const bool voices = sound != nullptr && s.Sound[0] != 0 && s.Sound[3] != 0;
  // No box and no step while a move is still being read.
  if (voices && sound->IsSpeaking()) return true;
  const auto stop = [&] {
    TimerControl(TIMER_OVERVIEW_STOP);
    doc.EndCommentary();
  };
  const char* comment = TextOf(doc.m_pGame->current->comment);
  if (*comment != '\0' && s.overviewShown == 0) {
    const uint32_t kind = s.stateFlags & KIND_MASK;
    const char* caption = kind == KIND_TSUMEDOJO ? kCaptionTsume : kind == KIND_DAIDODOJO ? kCaptionDaido : kCaptionKifu;
    const std::shared_ptr<bool> alive = m_alive;
    const int result = m_pCommentaryBox->Show(caption, comment, s.FontPoint, s.overviewRect);
    if (!*alive) return false;
    BlitBoard();
    // Stopped by someone else while the box was open.
    if (t.runningId != TIMERID_OVERVIEW) return true;
    if (result == 6) {
      s.overviewShown = 1;
    } else if (result == 2) {
      stop();
      return true;
    }
  }
  GameState& g = *doc.m_pGame;
  if (voices) {
    const KifuPositionNode* at = g.current->next;
    const KifuMoveNode* next = at != nullptr ? at->GetChild(at->child_selected) : nullptr;
    if (next != nullptr && next->move.type == SASHITE_NORMAL) {
      sound->ReadMove(s.ByoYomiType, TextOf(next->GetSharedText()), g.position->teaiwari);
    }
  }
  EndDragBeforeStep();
  if (doc.GoToMove(1, true) == 0) stop();
  return true;
}
