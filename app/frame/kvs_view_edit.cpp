// Board edit's and record edit's commands on the board view, with the two
// record-edit dialogs the document asks for.
#include "app/command_ids.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "ui/dialogs/move_time_dlg.h"
#include "ui/dialogs/special_move_dlg.h"

namespace {

constexpr char kCaptionMoveTime[] = "時間設定";
constexpr char kCaptionSpecialMove[] = "特殊指し手の挿入";

}  // namespace

// Without a document nothing is registered, and the commands stay without handlers from here. The
// handlers keep the plain document pointer, so none of them may run after the document is gone.
void CKVSView::RegisterEditCommands(CMainFrame* frame) {
  using namespace cmd;
  CKVSDoc* doc = m_services.doc;
  if (doc == nullptr) return;
  // The loop needs the start-position ids to stay consecutive from ID_INIT_HIRATE to
  // ID_INIT_HACHIMAI. Each handler captures its own id by value, so the document learns which
  // position was chosen.
  for (int id = ID_INIT_HIRATE; id <= ID_INIT_HACHIMAI; ++id) {
    RegisterDocumentCommand(frame, id, [doc, id] { doc->OnInitPosition(id); });
  }
  RegisterDocumentCommand(frame, ID_INIT_TSUME, [doc] { doc->OnInitPosition(ID_INIT_TSUME); });
  const struct {
    int id;
    void (CKVSDoc::*run)();
  } commands[] = {
      {ID_BOARD_TO_SENTE_HAND, &CKVSDoc::OnBoardToSenteHand},
      {ID_BOARD_TO_GOTE_HAND, &CKVSDoc::OnBoardToGoteHand},
      {ID_SENTE_HAND_TO_GOTE, &CKVSDoc::OnSenteHandToGote},
      {ID_GOTE_HAND_TO_SENTE, &CKVSDoc::OnGoteHandToSente},
      {ID_FLIP_SIDES, &CKVSDoc::OnFlipSides},
      {ID_CHANGE_TURN, &CKVSDoc::OnChangeTurn},
      {ID_DELETE_KIFU, &CKVSDoc::OnDeleteKifu},
      {ID_TRUNCATE_KIFU, &CKVSDoc::OnTruncateKifu},
      {ID_INSERT_SPECIAL_MOVE, &CKVSDoc::OnInsertSpecialMove},
      {ID_CHANGE_MOVE_TIME, &CKVSDoc::OnChangeMoveTime},
  };
  for (const auto& c : commands) RegisterDocumentCommand(frame, c.id, c.run);
}

// The dialog's values go into copies, and the caller's variables change only on answer 1. If the
// box service answers 1 without running the dialog, the copies still hold the incoming values and
// nothing changes.
bool CKVSView::RunMoveTimeDialog(int& seconds, bool& allMoves) {
  int chosen = seconds;
  bool all = allMoves;
  const int answer = m_services.boxes->ShowDialog(kCaptionMoveTime, [&] {
    kvs::ui::CMoveTimeDlg dialog(m_frame, *m_services.boxes);
    dialog.seconds = seconds;
    // The dialog keeps this choice as an int, so it is converted on the way in and back to a bool
    // after DoModal.
    dialog.allMoves = allMoves ? 1 : 0;
    const int result = dialog.DoModal();
    chosen = dialog.seconds;
    all = dialog.allMoves != 0;
    return result;
  });
  if (answer != 1) return false;
  seconds = chosen;
  allMoves = all;
  return true;
}

// As with the move time, index is left as it was unless the answer is 1.
bool CKVSView::RunSpecialMoveDialog(int& index) {
  int chosen = index;
  const int answer = m_services.boxes->ShowDialog(kCaptionSpecialMove, [&] {
    kvs::ui::CSpecialMoveDlg dialog(m_frame);
    dialog.index = index;
    const int result = dialog.DoModal();
    chosen = dialog.index;
    return result;
  });
  if (answer != 1) return false;
  index = chosen;
  return true;
}

// Asks for the pane only while m_showPanes is set, so hidden panes are not brought back by a
// comment.
void CKVSView::ShowCommentPane() {
  if (m_showPanes) ShowPane(kCommentPane);
}
