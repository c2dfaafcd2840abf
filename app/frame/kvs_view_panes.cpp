// The three panes beside the board: the move list, the comment and the
// post-game review; where they stand, what they show in each mode, and the
// record choice and commentary box that the view opens for the document.
#include <wx/app.h>

#include <wx/toplevel.h>

#include "app/command_ids.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "ui/comment_window.h"
#include "ui/dialogs/joseki_overview_dlg.h"
#include "ui/dialogs/kifu_select_dlg.h"
#include "ui/kansou_window.h"
#include "ui/kifu_window.h"

using namespace kvs::ui;

namespace {

const char* TextOf(const TextString& text) {
  const char* s = text.GetText();
  return s != nullptr ? s : "";
}

constexpr char kCaptionKifuSelect[] = "棋譜鑑賞";

}  // namespace

// --- start-up and end ---------------------------------------------------------------

void CKVSView::CreatePanes() {
  const AppSettings& s = *m_services.settings;
  // The panes float over the frame, as tool windows of it.
  wxWindow* owner = m_frame != nullptr ? static_cast<wxWindow*>(m_frame) : GetParent();

  auto* kifu = new CKifuWindow(owner);
  if (kifu->Create()) {
    kifu->SetOwnerWindow(this);
    kifu->SetFontPoint(s.FontPoint);
    m_pKifuWindow = kifu;
    m_kifuSink.SetWindow(kifu);
    if (m_services.doc != nullptr && m_services.doc->m_pGame->record != nullptr) {
      GameState& game = *m_services.doc->m_pGame;
      game.record->SetListSink(&m_kifuSink);
      // The line of the move shown is selected from the start.
      game.record->NotifyPly(game.current->next->ply);
    }
    PlaceKifuWindow();
    // Beside a frame the window manager has put up, not before it.
    if (m_showPanes && m_frame != nullptr && m_frame->IsActive()) {
      ShowKifuPaneFirst();
    } else if (m_showPanes) {
      // Or a moment later, should the frame not be made active.
      m_kifuPanePending = true;
      m_paneTimer.Start(100);
    }
  } else {
    delete kifu;
  }

  m_pCommentWindow = new CCommentWindow(owner);
  m_pCommentWindow->SetFontPoint(s.FontPoint, 0);
  PlaceCommentWindow();

  m_pKansouWindow = new CKansouWindow(owner);
  m_pKansouWindow->SetFontPoint(s.FontPoint);

  // The menus' shortcuts work in the panes as in the frame.
  for (wxWindow* pane : {static_cast<wxWindow*>(m_pKifuWindow.get()), static_cast<wxWindow*>(m_pCommentWindow.get()),
                         static_cast<wxWindow*>(m_pKansouWindow.get())}) {
    if (pane == nullptr) continue;
    pane->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (m_frame == nullptr || !m_frame->ForwardKey(event)) event.Skip();
    });
  }
  // Shown without activation, the panes leave the keyboard with the frame.
}

void CKVSView::DestroyPanes() {
  if (m_services.doc != nullptr && m_services.doc->m_pGame->record != nullptr) {
    m_services.doc->m_pGame->record->SetListSink(nullptr);
  }
  m_kifuSink.SetWindow(nullptr);
  // The frame may have taken a pane with it already.
  if (m_pKifuWindow) delete m_pKifuWindow.get();
  if (m_pKansouWindow) delete m_pKansouWindow.get();
  if (m_pCommentWindow) delete m_pCommentWindow.get();
}

void CKVSView::ShowKifuPaneFirst() {
  m_kifuPanePending = false;
  ShowPane(kKifuPane);
  // The frame keeps the keyboard.
  if (m_frame != nullptr) m_frame->wxFrame::Raise();
  // The start menu waited for the frame the window manager put up.
  if (m_startMenuPending) {
    m_startMenuPending = false;
    PostShowStartMenu();
  }
}

// --- placement ---------------------------------------------------------------------

namespace {

// Moves a top-level window even where the toolkit thinks it stands already:
// a window manager may have put it elsewhere as it mapped it.
void MoveAnyway(wxTopLevelWindow* window, int x, int y) {
  window->Move(x + 1, y + 1);
  window->Move(x, y);
}

}  // namespace

wxTopLevelWindow* CKVSView::Pane(int which) const {
  if (which == kKifuPane) return m_pKifuWindow.get();
  return m_pCommentWindow.get();
}

void CKVSView::PanePlace(int which, wxRect* rect) const {
  const wxPoint at = GetScreenPosition();
  int x = at.x + m_originX, y = at.y + m_originY, w = 0, h = 0;
  if (m_pLayout != nullptr) {
    const DesignLayout& L = *m_pLayout;
    x += L[which == kKifuPane ? kRecordX : kLowerHandX];
    y += L[which == kKifuPane ? kRecordY : kUpperHandY];
    w = L[kPaneWidth];
    h = L[kPaneHeight];
  }
  *rect = wxRect(x, y, w, h);
}

void CKVSView::PlacePane(int which) {
  wxTopLevelWindow* pane = Pane(which);
  if (pane == nullptr) return;
  wxRect r;
  PanePlace(which, &r);
  if (r.width > 0 && r.height > 0) pane->SetSize(r);
  else pane->Move(r.GetPosition());
  pane->Refresh();
  // Where the followed window stands now.
  const wxPoint at = GetScreenPosition();
  if (which == kKifuPane) {
    m_pKifuWindow->followX = at.x;
    m_pKifuWindow->followY = at.y;
  } else {
    m_pCommentWindow->followX = at.x;
    m_pCommentWindow->followY = at.y;
  }
}

void CKVSView::PlaceKifuWindow() { PlacePane(kKifuPane); }

void CKVSView::PlaceCommentWindow() { PlacePane(kCommentPane); }

void CKVSView::ForcePlace(int which) {
  wxTopLevelWindow* pane = Pane(which);
  if (pane == nullptr) return;
  wxRect r;
  PanePlace(which, &r);
  MoveAnyway(pane, r.x, r.y);
  PlacePane(which);
}

void CKVSView::ShowPane(int which) {
  wxTopLevelWindow* pane = Pane(which);
  if (pane == nullptr || pane->IsShown()) return;
  bool& shownBefore = m_paneShownBefore[which];
  pane->ShowWithoutActivating();
  if (shownBefore) return;
  shownBefore = true;
  // A window manager may place a window as it maps it, whatever it was
  // told: the pane is put in its place now and again for a short while,
  // until the user takes it in hand.
  ForcePlace(which);
  m_placeChecks[which] = 12;
  if (!m_paneTimer.IsRunning()) m_paneTimer.Start(100);
  wxWindow* inside = which == kKifuPane ? static_cast<wxWindow*>(m_pKifuWindow->GetList())
                                        : static_cast<wxWindow*>(m_pCommentWindow->edit);
  if (inside != nullptr) {
    inside->Bind(wxEVT_LEFT_DOWN, [this, which](wxMouseEvent& event) {
      m_placeChecks[which] = 0;
      event.Skip();
    });
  }
}

void CKVSView::CheckPanePlaces() {
  if (m_speedTestPending) {
    if (++m_speedTestTicks >= kSpeedTestWaitTicks) {
      m_speedTestPending = false;
      m_target->Post(WM_DEFERREDINIT, 0, 0);
    }
    return;
  }
  if (m_kifuPanePending) {
    if (++m_pendingTicks >= 10 && m_frame != nullptr && m_frame->IsShown()) ShowKifuPaneFirst();
    return;
  }
  if (m_pendingSizeTicks > 0) {
    --m_pendingSizeTicks;
    if (m_frame != nullptr && !m_frame->IsMaximized()) {
      m_pendingSizeTicks = 0;
      OnWindowSize(m_pendingFrameSize.x, m_pendingFrameSize.y);
    }
    return;
  }
  if (m_fitChecks > 0) {
    --m_fitChecks;
    GrowFrameForDrawing();
  }
  bool more = m_fitChecks > 0;
  for (int which : {kKifuPane, kCommentPane}) {
    int& left = m_placeChecks[which];
    if (left <= 0) continue;
    --left;
    more = more || left > 0;
    if (Pane(which) != nullptr && Pane(which)->IsShown()) ForcePlace(which);
  }
  if (!more) m_paneTimer.Stop();
}

int CKVSView::OnFrameMoved(intptr_t, intptr_t) {
  if (!m_bInitialized) return 1;
  const wxPoint at = GetScreenPosition();
  if (m_pKifuWindow) m_pKifuWindow->FollowFrame(at.x, at.y);
  if (m_pCommentWindow) m_pCommentWindow->FollowFrame(at.x, at.y);
  return 1;
}

// --- commands ----------------------------------------------------------------------

void CKVSView::TogglePane(int which) {
  wxTopLevelWindow* pane = Pane(which);
  if (pane == nullptr) return;
  if (pane->IsShown()) pane->Hide();
  else ShowPane(which);
}

void CKVSView::OnKifuWindow() {
  m_kifuPanePending = false;
  TogglePane(kKifuPane);
}

void CKVSView::OnCommentWindow() {
  if ((m_services.settings->stateFlags & MODE_MASK) == MODE_JOSEKI) return;
  TogglePane(kCommentPane);
}

void CKVSView::OnRearrangeWindows() {
  if (m_frame != nullptr) m_frame->DockToolBar();
  PlaceKifuWindow();
  PlaceCommentWindow();
}

void CKVSView::RegisterPaneCommands(CMainFrame* frame) {
  using namespace cmd;
  frame->SetHandler(ID_KIFU_WINDOW, [this] { OnKifuWindow(); });
  frame->SetChecker(ID_KIFU_WINDOW, [this] { return m_pKifuWindow && m_pKifuWindow->IsShown(); });
  frame->SetHandler(ID_COMMENT_WINDOW, [this] { OnCommentWindow(); });
  frame->SetChecker(ID_COMMENT_WINDOW, [this] { return m_pCommentWindow && m_pCommentWindow->IsShown(); });
  frame->SetEnabler(ID_COMMENT_WINDOW,
                    [this] { return (m_services.settings->stateFlags & MODE_MASK) != MODE_JOSEKI; });
  frame->SetHandler(ID_REARRANGE_WINDOWS, [this] { OnRearrangeWindows(); });
  frame->SetHandler(ID_KIFU_VIEW, [this] {
    EndDragBeforeStep();
    m_services.doc->OnKifuView();
  });
}

// --- what the panes show -------------------------------------------------------------

void CKVSView::ShowComment() {
  if (!m_pCommentWindow || m_services.doc == nullptr) return;
  m_pCommentWindow->SetComment(TextOf(m_services.doc->m_pGame->current->comment));
  m_pCommentWindow->Refresh(true);
}

void CKVSView::ShowModePanes(uint32_t mode) {
  CCommentWindow* pane = m_pCommentWindow.get();
  if (pane == nullptr) return;
  switch (mode) {
    case MODE_KIFUEDIT:
      pane->SetReadOnly(false);
      if (m_showPanes) ShowPane(kCommentPane);
      break;
    case MODE_GAME:
      pane->SetReadOnly(true);
      pane->Hide();
      break;
    case MODE_JOSEKI:
      PlaceCommentWindow();
      pane->SetReadOnly(true);
      break;
    default: pane->SetReadOnly(true); break;
  }
}

void CKVSView::ApplyPaneFonts(int hint) {
  const int points = m_services.settings->FontPoint;
  if ((hint & UPDATE_KIFUFONT) && m_pKifuWindow) m_pKifuWindow->SetFontPoint(points);
  if (m_pCommentWindow) {
    if (hint & UPDATE_COMMENTFONT) m_pCommentWindow->SetFontPoint(points, 0);
    if (hint & UPDATE_COMMENTFONTBOLD) m_pCommentWindow->SetFontPoint(points, 1);
    if (hint & UPDATE_COMMENTFONTKEEP) m_pCommentWindow->SetFontPoint(points, -1);
  }
  if ((hint & UPDATE_KANSOUFONT) && m_pKansouWindow) m_pKansouWindow->SetFontPoint(points);
}

std::optional<std::string> CKVSView::CommentText() const {
  if (!m_pCommentWindow) return std::nullopt;
  return m_pCommentWindow->GetComment();
}

void CKVSView::ShowKansouWindow(const std::string& text) {
  CKansouWindow* pane = m_pKansouWindow.get();
  if (pane == nullptr) return;
  pane->SetKansouText(text.c_str());
  const wxRect view = GetScreenRect();
  const wxSize size = pane->GetSize();
  const int x = view.x + (view.width - size.x) / 2, y = view.y + (view.height - size.y) / 2;
  pane->ShowWithoutActivating();
  MoveAnyway(pane, x, y);
}

void CKVSView::OnKifuListSelect() {
  if (!m_pKifuWindow || m_pKifuWindow->GetList() == nullptr) return;
  CKifuListBox* list = m_pKifuWindow->GetList();
  const int chosen = list->GetCurSel();
  CKVSDoc& doc = *m_services.doc;
  if (chosen >= 0) EndDragBeforeStep();
  if (chosen >= 0 && doc.GoToMove(chosen, false) != 0) {
    Update();
    return;
  }
  const int current = doc.m_pGame->current->next->ply;
  if (list->GetCurSel() != current) list->SetCurSel(current);
}

// --- the document's dialogs ------------------------------------------------------------

bool CKVSView::RunKifuSelectDialog(KifuSelectRequest& request) {
  CKifuSelectDlg dialog(m_frame);
  dialog.checkCaption = request.checkCaption;
  dialog.indexName = request.indexName;
  dialog.autoPlay = request.checked ? 1 : 0;
  dialog.path = request.path;
  dialog.installFolder = m_programFolder;
  const int answer = m_services.boxes->ShowDialog(kCaptionKifuSelect, [&] { return dialog.DoModal(); });
  if (answer != 1) return false;
  request.checked = dialog.autoPlay != 0;
  request.path = dialog.path;
  return true;
}

int CKVSView::OverviewBox::Show(const char* caption, const char* text, int fontPoint, int placement[4]) {
  return JosekiOverviewBox(*m_view->m_services.boxes, m_view->m_frame, caption, text, fontPoint, placement);
}
