// The record navigation commands on the board view, and the branch list
// the document asks for.
#include <functional>

#include "app/command_ids.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "ui/dialogs/branch_select_dlg.h"

using namespace kvs::ui;

namespace {

// Binds the record navigation and edit commands to the document's methods and shows the branch
// list for it. Each command runs through one shared wrapper, which asks the document's rule first,
// then ends a drag in progress, then runs the step. The branch list opens at a screen corner
// worked out from the board layout.
constexpr char kCaptionBranchSelect[] = "分岐選択";

}  // namespace

void CKVSView::RegisterNavigationCommands(CMainFrame* frame) {
  using namespace cmd;
  CKVSDoc* doc = m_services.doc;
  const struct {
    int id;
    void (CKVSDoc::*run)();
  } commands[] = {
      {ID_KIFU_FIRST, &CKVSDoc::OnKifuFirst},     {ID_KIFU_PREV, &CKVSDoc::OnKifuPrev},
      {ID_KIFU_NEXT, &CKVSDoc::OnKifuNext},       {ID_KIFU_LAST, &CKVSDoc::OnKifuLast},
      {ID_BRANCH_PREV, &CKVSDoc::OnBranchPrev},   {ID_BRANCH_NEXT, &CKVSDoc::OnBranchNext},
      {ID_BRANCH_SELECT, &CKVSDoc::OnBranchSelect}, {ID_MERGE_PREV, &CKVSDoc::OnMergePrev},
      {ID_MERGE_NEXT, &CKVSDoc::OnMergeNext},     {ID_MERGE_SELECT, &CKVSDoc::OnMergeSelect},
      {ID_BOARD_EDIT, &CKVSDoc::OnBoardEdit},     {ID_KIFU_EDIT, &CKVSDoc::OnKifuEdit},
      {ID_END_EDIT, &CKVSDoc::OnEndEdit},
  };
  // The handlers call through this pointer unchecked, so none is set without a document.
  if (doc == nullptr) return;
  for (const auto& c : commands) RegisterDocumentCommand(frame, c.id, c.run);
}

void CKVSView::RegisterDocumentCommand(CMainFrame* frame, int id, void (CKVSDoc::*run)()) {
  CKVSDoc* doc = m_services.doc;
  // The lambda converts to std::function, which picks the overload below rather than this one
  // again.
  RegisterDocumentCommand(frame, id, [doc, run] { (doc->*run)(); });
}

void CKVSView::RegisterDocumentCommand(CMainFrame* frame, int id, std::function<void()> run) {
  CKVSDoc* doc = m_services.doc;
  // The document pointer is captured at registration, so it must stay valid as long as the handler
  // can run.
  frame->SetHandler(id, [this, doc, id, run = std::move(run)] {
    // The document checks the rule again; a refused command leaves a
    // lifted piece in the hand.
    const std::optional<CommandUi> ui = doc->UpdateCommand(id);
    // A command for which the document has no rule still runs.
    if (ui && !ui->enabled) return;
    EndDragBeforeStep();
    run();
  });
}

void CKVSView::ShowBoardNormalWay() { FlipBoard(0); }

// Gives screen coordinates; a window 806 wide with a client width of 800 adds a border of 3.
// Without a layout its offsets count as 0.
void CKVSView::BranchListCorner(int* x, int* y) const {
  const wxRect window = GetScreenRect();
  const wxSize client = GetClientSize();
  const int layoutX = m_pLayout != nullptr ? (*m_pLayout)[kLowerHandX] : 0;
  const int layoutY = m_pLayout != nullptr ? (*m_pLayout)[kUpperHandY] : 0;
  // Integer halves truncate toward zero.
  *x = window.x + m_originX + layoutX + (window.width - client.x) / 2;
  *y = window.y + m_originY + layoutY + (window.height - client.y) / 2;
}

int CKVSView::RunBranchSelectDialog(const std::vector<std::string>& texts) {
  int x = 0, y = 0;
  BranchListCorner(&x, &y);
  return m_services.boxes->ShowDialog(kCaptionBranchSelect, [&] {
    CBranchSelectDlg dialog(m_frame);
    // Only the address is handed over, so the caller's list must outlive the modal run.
    dialog.items = &texts;
    dialog.x = x;
    dialog.y = y;
    return dialog.DoModal();
  });
}
