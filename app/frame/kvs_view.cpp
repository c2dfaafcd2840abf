/*
 * Puts the shogi board drawing of CShogiViewBase into a wxWidgets window and hands that window's
 * events, menu commands, timers and posted messages to the view's own steps. Create builds the
 * window, binds the events and posts WM_DEFERREDINIT; OnDeferredInit then measures the machine,
 * starts the sound, loads the pictures and sets m_bInitialized, which the redraw paths test before
 * they draw. Later changes to the record arrive as hint bits in OnUpdate, which copies the
 * position out of the document and repaints what the bits name. The window timers share one state,
 * m_timer, so that TimerControl lets one of them run at a time, while OnTimer serves their ticks
 * and closes message boxes whose time is up.
 */
#include "app/frame/kvs_view.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <utility>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "ui/dialogs/button_message_box.h"
#include "ui/dialogs/view_messages.h"

using kvs::ui::ViewDevice;
using kvs::ui::ViewRect;
using namespace kvs::ui;

namespace {

constexpr char kTextNoGraphics[] =
    "最低限必要な背景・駒データが読み込めません。\nbitmapsフォルダ以下が壊れている可能性があります。\n異常終了します。";
constexpr char kTextUntitled[] = "無題";

// Texts in this program are CP932 bytes, so they pass through UTF-8 on the way to the toolkit;
// FromUTF8 alone would not read the Japanese ones.
wxString W(const char* cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }

// The window's device context as a view device.
class ClientDevice : public ViewDevice {
 public:
  // Draws straight to the window outside a paint event, for changes that should show at once.
  // OnPaint uses its own paint context instead.
  explicit ClientDevice(wxWindow* window) : m_dc(window) {}
  void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) override {
    src.DrawPart(m_dc, dx, dy, sx, sy, w, h);
  }

 private:
  wxClientDC m_dc;
};

// The panes' placement check; no id of the game's timers.
constexpr int kPaneTimerId = 20;

// Gives the place of a timer id in m_windowTimers, in the same order as kIds in Create; the two
// must be changed together. Any other id gives -1, which must not be used as an index.
int TimerIndex(int id) {
  switch (id) {
    case TIMERID_CLOCK: return 0;
    case TIMERID_REPLAY: return 1;
    case TIMERID_OVERVIEW: return 2;
    case TIMERID_BOXWATCH: return 3;
    default: return -1;
  }
}

}  // namespace

CKVSView::CKVSView(std::string installFolder, const DesignConfig& config, Services services)
    : CShogiViewBase(installFolder, config),
      m_designConfig(config),
      m_services(std::move(services)),
      m_tickSource(&kvs::platform::SystemTicks()),
      m_programFolder(installFolder) {}

CKVSView::~CKVSView() {
  // Nothing posted may reach the view from here on: queued messages go with
  // the window, later posts are dropped. The frame has closed the queue
  // already, before any destructor ran; this covers a view without one.
  if (m_target) m_target->Revoke();
  *m_alive = false;
  // The wait for the voice polls the sound manager: it ends before the view.
  StopSoundWait();
  // A wxTimer sends its events to its owner, here the view, so all of them end before the view's
  // parts are taken down.
  for (wxTimer& timer : m_windowTimers) timer.Stop();
  m_paneTimer.Stop();
  // The handler was bound on the frame with this view as its receiver; left bound, the next
  // activation of a surviving frame would call into a destroyed object.
  if (m_frame != nullptr) m_frame->Unbind(wxEVT_ACTIVATE, &CKVSView::OnFrameActivate, this);
  DestroyPanes();
  // The document keeps plain pointers to the view and its message target from Create on, so both
  // are cleared while the document can still be reached.
  if (m_services.doc != nullptr) {
    m_services.doc->SetView(nullptr);
    m_services.doc->SetComputer(nullptr, nullptr, std::string());
  }
}

// Builds the window and connects it to the frame. The target is made first and revoked if the
// window cannot be created, so that a failed view accepts no posts. m_frame is set only after
// success, and the commands are registered on the frame last.
bool CKVSView::Create(CMainFrame* frame) {
  m_target = std::make_shared<kvs::platform::WxMessageTarget>(this);
  if (!wxWindow::Create(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize(), wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE)) {
    m_target->Revoke();
    return false;
  }
  m_frame = frame;
  // The toolkit then leaves the background alone, which avoids flicker, but OnPaint has to fill
  // the whole area itself, even before the pictures are loaded.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CKVSView::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    OnSize(size.x, size.y);
    event.Skip();
  });
  Bind(kvs::platform::KVS_EVT_POSTED_MESSAGE, &CKVSView::OnPosted, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    // A click also takes the keyboard focus, so that the arrow and other keys reach the key
    // handler bound below.
    SetFocus();
    OnLButtonDown(e.GetX(), e.GetY());
  });
  // The second press of a quick pair comes as a double click in place of a button-down event.
  // Treating it as an ordinary press keeps fast clicks from being lost; the right button is
  // handled alike.
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { OnLButtonDown(e.GetX(), e.GetY()); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLButtonUp(e.GetX(), e.GetY()); });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    OnMouseMove(e.GetX(), e.GetY());
    e.Skip();
  });
  Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { OnRButtonDown(e.GetX(), e.GetY()); });
  Bind(wxEVT_RIGHT_DCLICK, [this](wxMouseEvent& e) { OnRButtonDown(e.GetX(), e.GetY()); });
  Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent&) { OnRButtonUp(); });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    // A key the view does not use is passed on, so that the toolkit's further key handling still
    // gets it.
    if (!OnKeyDown(e.GetKeyCode())) e.Skip();
  });
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { OnCaptureLost(); });
  for (int i = 0; i < 4; ++i) {
    static const int kIds[4] = {TIMERID_CLOCK, TIMERID_REPLAY, TIMERID_OVERVIEW, TIMERID_BOXWATCH};
    // Each timer carries its TIMERID value as the event id, by which the shared timer handler
    // below tells them apart.
    m_windowTimers[i].SetOwner(this, kIds[i]);
  }
  m_paneTimer.SetOwner(this, kPaneTimerId);
  Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
    // The pane timer is kept out of OnTimer: it is no part of m_timer and may run beside whichever
    // game timer is active.
    if (event.GetId() == kPaneTimerId) CheckPanePlaces();
    else OnTimer(event.GetId());
  });
  frame->Bind(wxEVT_ACTIVATE, &CKVSView::OnFrameActivate, this);

  using namespace cmd;
  frame->SetHandler(ID_REVERSE_BOARD, [this] { OnReverseBoard(); });
  frame->SetChecker(ID_REVERSE_BOARD, [this] { return !m_bSenteBelow; });
  frame->SetHandler(ID_HOME_POSITION, [this] { OnHomePosition(); });
  const struct {
    int id, width, height;
  } sizes[] = {{ID_WINDOW_640X480, 640, 480},    {ID_WINDOW_800X600, 800, 600 - 24},
               {ID_WINDOW_1024X768, 1024, 768 - 24}, {ID_WINDOW_1280X960, 1280, 960 - 24},
               {ID_WINDOW_1280X1024, 1280, 1024 - 24}, {ID_WINDOW_1600X1200, 1600, 1200 - 24}};
  for (const auto& s : sizes) {
    // The numbers are copied into the handler, because the table is a local that ends with Create
    // while the handler stays with the frame. For the 1024 by 768 entry the handler asks for 1024
    // by 744.
    const int w = s.width, h = s.height;
    frame->SetHandler(s.id, [this, w, h] { OnWindowSize(w, h); });
  }
  frame->SetHandler(ID_SNAPSHOT, [this] { OnSnapshot(); });
  frame->SetHandler(ID_COMPUTER_RESIGN, [this] { OnComputerResign(); });
  frame->SetHandler(ID_ANALYZE_KIFU, [this] { m_services.doc->OnAnalyzeKifu(); });
  RegisterGameCommands(frame);
  RegisterReplayCommands(frame);
  RegisterMateCommands(frame);
  RegisterNavigationCommands(frame);
  RegisterEditCommands(frame);
  RegisterPaneCommands(frame);
  RegisterPrintCommands(frame);
  frame->SetViewTarget(m_target);
  // The record analysis searches with the view's computer player and has
  // its answers sent here.
  if (m_services.doc != nullptr) m_services.doc->SetComputer(m_services.computer, m_target, m_programFolder);

  // The rest of the start-up waits until the window is up.
  m_target->Post(WM_DEFERREDINIT, 0, 0);
  return true;
}

// The view and its base class each hold a pointer to the tick source, so both are set here. The
// source is not owned and must outlive its use by the view.
void CKVSView::SetTicks(kvs::platform::TickSource* ticks) {
  m_tickSource = ticks;
  SetTickSource(ticks);
}

void CKVSView::OnPosted(wxThreadEvent& event) {
  // A frame on its way out takes its view along; what is still queued is
  // not acted on.
  if (Closing()) return;
  const kvs::platform::PostedMessage message = kvs::platform::WxMessageTarget::MessageOf(event);
  // The game's own messages are offered first; true means the message has been dealt with and the
  // switch is skipped.
  if (OnGameMessage(message)) return;
  switch (message.id) {
    case WM_DEFERREDINIT: OnDeferredInit(); break;
    case WM_FRAMEMOVED: OnFrameMoved(message.wparam, message.lparam); break;
    case WM_MATERESULT: OnMateResult(message.wparam); break;
    case WM_ANALYZESTEP: OnAnalyzeStep(); break;
    case WM_SHOWSTARTMENU: OnShowStartMenu(); break;
    case WM_STARTMENUCHOICE: OnStartMenuChoice(static_cast<int>(message.wparam)); break;
    case WM_SPEEDTESTRESULT: OnSpeedTestResult(static_cast<int>(message.wparam)); break;
    default: break;  // the reserved messages and those of windows still to come
  }
}

// Tells whether the view or its frame is on the way out, even if neither has been destroyed yet.
// OnPosted asks this before it looks at a message.
bool CKVSView::Closing() const {
  if (IsBeingDeleted()) return true;
  // A closed frame waits for the next idle time to be deleted.
  const wxWindow* top = wxGetTopLevelParent(const_cast<CKVSView*>(this));
  return top != nullptr && wxTheApp != nullptr &&
         wxTheApp->IsScheduledForDestruction(const_cast<wxWindow*>(top));
}

// Finishes start-up once the window exists, and may be entered more than once: a wait for the
// frame returns 0 and a later WM_DEFERREDINIT begins again. m_bGraphicsReady keeps a further call
// from loading everything twice. The result is -1 when the view went away meanwhile or the
// pictures could not be loaded.
int CKVSView::OnDeferredInit() {
  if (!m_bGraphicsReady) {
    AppSettings& s = *m_services.settings;
    // The first start measures the machine before anything else, over the
    // main window once the window manager has put it up (a moment at most).
    if (s.MachineSpeed <= 0 && m_speedTestTicks < kSpeedTestWaitTicks && m_frame != nullptr && !m_frame->IsActive()) {
      // The flag makes OnFrameActivate post the message again as soon as the frame becomes active,
      // and the running pane timer covers a frame that never does.
      m_speedTestPending = true;
      if (!m_paneTimer.IsRunning()) m_paneTimer.Start(100);
      return 0;
    }
    m_speedTestPending = false;
    if (s.MachineSpeed <= 0) {
      // A copy of the shared flag outlives the view, so it can still be read after the test if the
      // view was destroyed during it; a member could not.
      const std::shared_ptr<bool> alive = m_alive;
      int speed = 0;
      // The speed is stored only when the test succeeds. Otherwise the setting stays at zero or
      // below and start-up goes on without a measured speed.
      if (RunSpeedTest(&speed) == 0) s.MachineSpeed = speed;
      if (!*alive) return -1;
    }
    if (m_services.startSound) {
      // Its warning box runs a loop of its own, in which the view may go.
      const std::shared_ptr<bool> alive = m_alive;
      m_services.startSound();
      if (!*alive) return -1;
    }
    if (!InitGraphics(s.DesignNo, m_designConfig.KomaIndex(s.KomaType))) {
      m_services.boxes->Show(kTextNoGraphics, kvs::platform::MB_OK);
      if (m_frame != nullptr) {
        // Closing is put off until this handler has returned. The lambda holds the frame and not
        // the view, since it runs after the function and its locals are gone.
        CMainFrame* frame = m_frame;
        frame->CallAfter([frame] { frame->Close(); });
      }
      return -1;
    }
    // Size events have been ignored so far, because OnSize waits for m_bInitialized, so the layout
    // for the present client size is made here.
    const wxSize client = GetClientSize();
    SetDesign(client.x, client.y);
  }
  CreatePanes();
  // Must be set before OnUpdate, which does nothing while it is zero; the first full drawing would
  // otherwise be skipped.
  m_bInitialized = 1;
  OnUpdate(UPDATE_ALL);
  if (m_services.settings->AutoMenu != 0) PostShowStartMenu();
  return 0;
}

void CKVSView::PostShowStartMenu() { m_target->Post(WM_SHOWSTARTMENU, 0, 0); }

// Lays the drawing out for the new size and records that size in m_designSize, by which
// GrowFrameForDrawing knows the layout is current. The record and comment windows are placed after
// it, since their places follow from the design.
void CKVSView::OnSize(int width, int height) {
  if (!m_bInitialized) return;
  SetDesign(width, height);
  m_designSize = wxSize(width, height);
  PlaceKifuWindow();
  PlaceCommentWindow();
  Invalidate(nullptr, true);
}

// Each hint bit selects one part to refresh. The design comes first, so that the parts after it
// are drawn with the new pictures and layout. A hint of UPDATE_COMMENT alone, for example, changes
// the comment without repainting the board.
void CKVSView::OnUpdate(int hint) {
  if (!m_bInitialized || hint == 0) return;
  if (hint & UPDATE_DESIGN) ApplyDesignSettings();
  if (hint & UPDATE_POSITION) {
    RefreshPieces();
    ShowTeban();
  }
  if (hint & UPDATE_CLOCKS) DrawClocks(2);
  if (hint & UPDATE_NAMES) ShowNames();
  if (hint & UPDATE_COMMENT) ShowComment();
  if (hint & UPDATE_MODE) ShowModeName();
  ApplyPaneFonts(hint);
  if (hint & (UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_NAMES | UPDATE_DESIGN)) Invalidate(nullptr, false);
}

void CKVSView::OnFrameActivate(wxActivateEvent& event) {
  if (event.GetActive() && m_speedTestPending) {
    m_speedTestPending = false;
    m_target->Post(WM_DEFERREDINIT, 0, 0);
  }
  if (event.GetActive() && m_kifuPanePending) ShowKifuPaneFirst();
  OnActivateView(event.GetActive());
  event.Skip();
}

// Acts only when the window loses activation while the keyboard cursor is in use: the cursor is
// wiped and a lifted piece goes back to where it came from. A drag with the mouse alone is left as
// it is.
void CKVSView::OnActivateView(bool activate) {
  if (activate || !m_bKeyCursor) return;
  if (m_bInitialized) {
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    EraseKeyCursor(*device);
  }
  CancelDrag(true);
  m_bKeyCursor = 0;
}

// Finds the cursor's rectangle in window coordinates, or returns false when there is no layout or
// the cell holds no hand slot. Columns 0 to 8 are the board, and columns beside it stand for the
// hands.
bool CKVSView::GetKeyCursorRect(ViewRect* rect) const {
  if (m_pLayout == nullptr) return false;
  const int column = m_keyCursor[0], row = m_keyCursor[1];
  if (column >= 0 && column <= 8 && row >= 0 && row <= 8) {
    const DesignLayout& L = *m_pLayout;
    const int left = m_originX + L[kBoardX] + column * L[kSquareWidth];
    const int top = m_originY + L[kBoardY] + row * L[kSquareHeight];
    *rect = {left, top, left + L[kSquareWidth], top + L[kSquareHeight]};
    return true;
  }
  // Hand slots lie two abreast beside the board. On the left, column -1 row 0 gives -1 + 0 + 2 = 1
  // and column -2 row 1 gives 2. The right side counts from the bottom: column 9 row 8 gives 26 -
  // 16 - 9 = 1, column 10 row 7 gives 2. Cells giving values outside 1 to 7 are rejected.
  const int kind = column < 0 ? column + 2 * row + 2 : 26 - 2 * row - column;
  if (kind < 1 || kind > 7) return false;
  *rect = m_handSlots[column < 0 ? 1 : 0][kind];
  return true;
}

void CKVSView::EraseKeyCursor(ViewDevice& device) {
  ViewRect r;
  if (!m_pBackBuffer || !GetKeyCursorRect(&r)) return;
  // The cursor is wiped by copying the same rectangle from the back buffer, so the buffer must
  // hold the picture without the cursor.
  device.Blit(*m_pBackBuffer, r.left, r.top, r.left, r.top, r.Width(), r.Height());
}

void CKVSView::EraseDragImage(ViewDevice& device) {
  // A pair of -1 means no image is on the window, so there is nothing to wipe.
  if (m_dragImagePos[0] == -1 && m_dragImagePos[1] == -1) return;
  if (m_pLayout != nullptr && m_pBackBuffer) {
    const int a = (*m_pLayout)[kPieceSize];
    // The position is rounded down to an even pixel before half the piece size is taken off: at
    // 101 with a piece of 48 the corner is 100 - 24 = 76.
    const int x = (m_dragImagePos[0] & ~1) - a / 2, y = (m_dragImagePos[1] & ~1) - a / 2;
    device.Blit(*m_pBackBuffer, x, y, x, y, a, a);
  }
  m_dragImagePos[0] = m_dragImagePos[1] = -1;
}

// Ends a drag and redraws. With `restore` the lifted piece returns to its square or hand; without
// it the piece is just forgotten, so the caller must have placed it already. Nothing happens when
// no drag is on.
void CKVSView::CancelDrag(bool restore) {
  if (m_dragState == 0) return;
  if (HasCapture()) ReleaseMouse();
  if (m_bInitialized) {
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    EraseDragImage(*device);
  }
  m_dragImagePos[0] = m_dragImagePos[1] = -1;
  m_dragState = 0;
  if (restore && m_liftedPiece != 0) {
    const int area = m_dragFrom[0], index = m_dragFrom[1];
    if (area >= 0 && area <= 8 && index >= 0 && index <= 8) {
      // Board squares are stored column by column, so column 2 row 6 is entry 24.
      m_squares[area * 9 + index] = m_liftedPiece;
    } else if ((area == VIEW_AREA_LOWERHAND || area == VIEW_AREA_UPPERHAND) && index >= 1 && index <= 7) {
      ++m_hands[area - VIEW_AREA_LOWERHAND][index];
    }
  }
  m_liftedPiece = 0;
  ClearRangeMarks();
  if (!m_bInitialized) return;
  DrawBoardPieces(nullptr);
  DrawHand(nullptr, 0);
  DrawHand(nullptr, 1);
  // Redrawing the pieces covers the marks, so each mark is put back on top. Entries 0 to 80 are
  // squares as column * 9 + row, and 81 to 98 are two hands of nine slots: entry 85 is slot 4 of
  // the first hand, entry 93 slot 3 of the second.
  for (int i = 0; i < 99; ++i)
    if (m_marks[i] != 0) {
      if (i < 81) DrawSquare(nullptr, i / 9, i % 9, m_marks[i]);
      else DrawHandSlot(nullptr, (i - 81) / 9, (i - 81) % 9, m_marks[i]);
    }
  Invalidate(nullptr, false);
}

// --- what the document calls -----------------------------------------------

void CKVSView::RefreshPieces() {
  const KifuPosition& p = *m_services.doc->m_pGame->position;
  int board[81], hands[18] = {};
  for (int rank = 1; rank <= 9; ++rank)
    for (int file = 1; file <= 9; ++file) {
      const KomaCode code = p.GetSquare(file, rank);
      // The record counts files and ranks from 1 and this array runs rank by rank: file 7, rank 6
      // lands at 5 * 9 + 6 = 51. Only the low five bits of the piece code are handed on, and an
      // empty square becomes 0.
      board[(rank - 1) * 9 + file - 1] = code.IsEmpty() ? 0 : code.GetValue() & 0x1F;
    }
  for (int side = 0; side < 2; ++side)
    for (int kind = 1; kind <= 7; ++kind) hands[side * 9 + kind] = p.counts[side][kind];
  CShogiViewBase::SetPosition(board, hands);
}

void CKVSView::ShowTeban() {
  const KifuPosition& p = *m_services.doc->m_pGame->position;
  // Handicap games name the players differently, so both the even game and the mate problem are
  // excluded here. An even `teban` means the first side is to move.
  const bool handicap = p.teaiwari != TEAI_HIRATE && p.teaiwari != TEAI_TSUME;
  const bool first = (p.teban & 1) == 0;
  SetStatus(CMainFrame::PANE_TURN, handicap ? (first ? "下手番" : "上手番") : (first ? "先手番" : "後手番"));
}

void CKVSView::DrawClocks(int side) { DrawInfoPanels(side, m_services.settings->clocks); }

void CKVSView::PaintClock(int side) {
  if (!m_bInitialized) return;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  PaintInfoPanel(*device, side);
}

void CKVSView::ShowNames() {
  const KifuRecord* record = m_services.doc->m_pGame->record;
  SetNames(record->names[0].GetText(), record->names[1].GetText());
}

void CKVSView::ShowModeName() {
  // The evaluation belongs to the mode just left, so it is blanked before the new mode's panes and
  // name are shown.
  SetStatus(CMainFrame::PANE_EVAL, "");
  const char* text;
  const uint32_t mode = m_services.settings->stateFlags & MODE_MASK;
  ShowModePanes(mode);
  switch (mode) {
    case MODE_KIFUVIEW: text = "棋譜鑑賞"; break;
    case MODE_BOARDEDIT: text = "盤面編集"; break;
    case MODE_KIFUEDIT: text = "棋譜編集"; break;
    case MODE_GAME: text = "対局"; break;
    case MODE_JOSEKI: text = "定跡講座"; break;
    case MODE_NINTEI: text = "棋力認定"; break;
    default: text = "？"; break;
  }
  SetStatus(CMainFrame::PANE_MODE, text);
}

void CKVSView::ApplyDesignSettings() {
  const AppSettings& s = *m_services.settings;
  SetPieceAndBoardType(s.DesignNo, m_designConfig.KomaIndex(s.KomaType));
}

void CKVSView::BlitBoard() {
  // Draws the whole view at once instead of waiting for the next paint event.
  if (!m_bInitialized) return;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  OnDraw(*device);
}

void CKVSView::SetStatus(int pane, const char* cp932) {
  // The text is dropped when there is no frame or status bar, so callers need not check for one.
  if (m_frame == nullptr || m_frame->GetStatusBar() == nullptr) return;
  m_frame->GetStatusBar()->SetStatusText(W(cp932), pane);
}

// --- marks -------------------------------------------------------------------

void CKVSView::RedrawMark(ViewDevice& device, int index) {
  if (index < 81) DrawSquare(&device, index / 9, index % 9, m_marks[index]);
  else DrawHandSlot(&device, (index - 81) / 9, (index - 81) % 9, m_marks[index]);
}

void CKVSView::SetSquareMark(int column, int row, int type) {
  if (column < 0 || column > 8 || row < 0 || row > 8) return;
  const int index = column * 9 + row;
  // The mark is stored even before the pictures are ready; only the drawing is left out, and a
  // later redraw can show it.
  m_marks[index] = static_cast<std::uint8_t>(type);
  if (!m_bInitialized) return;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  RedrawMark(*device, index);
}

void CKVSView::SetHandMark(int areaSide, int kind, int type) {
  // Slots 0 to 8 are accepted, which keeps the index within 81 to 98 of the 99 marks.
  if (areaSide < 0 || areaSide > 1 || kind < 0 || kind > 8) return;
  const int index = 81 + areaSide * 9 + kind;
  m_marks[index] = static_cast<std::uint8_t>(type);
  if (!m_bInitialized) return;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  RedrawMark(*device, index);
}

// With `keep` at zero each mark is removed and its place redrawn bare; otherwise the marks stay
// and are drawn again as they are. The window device is opened only at the first mark found, so an
// unmarked board costs no drawing.
void CKVSView::ClearMarks(int keep) {
  std::unique_ptr<ViewDevice> device;
  for (int i = 0; i < 99; ++i) {
    if (m_marks[i] == 0) continue;
    if (keep == 0) m_marks[i] = 0;
    if (!m_bInitialized) continue;
    if (!device) device = OpenWindowDevice();
    RedrawMark(*device, i);
  }
}

// --- animation ---------------------------------------------------------------

int CKVSView::AnimationDuration() const {
  const AppSettings& s = *m_services.settings;
  int on;
  switch (s.stateFlags & MODE_MASK) {
    case MODE_GAME: on = s.AnimGame; break;
    case MODE_KIFUVIEW: on = s.AnimPlay; break;
    default: on = s.AnimEdit; break;
  }
  // Each mode has its own switch, and -1 stands for animation turned off. A speed from the
  // settings outside the permitted range is brought to its nearer end.
  if (!on) return -1;
  return std::clamp(s.AnimationSpeed, AppSettings::kAnimationSpeedRange.min, AppSettings::kAnimationSpeedRange.max);
}

int CKVSView::HandAreaOf(int side) const {
  // Side 0 has the lower hand while sente sits below; turning the board swaps the two.
  return (side == 0) == m_bSenteBelow ? VIEW_AREA_LOWERHAND : VIEW_AREA_UPPERHAND;
}

// Converts record coordinates to those of the drawing. Square 7, 7 becomes column 2, row 6 with
// sente below, and column 6, row 2 on the turned board. For a hand, the area follows the side
// shown there and the row carries the kind of piece unchanged.
void CKVSView::ToView(int file, int rank, int* area, int* row) const {
  if (file == KIFU_SENTE_HAND || file == KIFU_GOTE_HAND) {
    *area = m_bSenteBelow ? file - 1 : 22 - file;
    *row = rank;
  } else if (m_bSenteBelow) {
    *area = 9 - file;
    *row = rank - 1;
  } else {
    *area = file - 1;
    *row = 9 - rank;
  }
}

void CKVSView::AnimateMove(const KifuMove& move, int flags) {
  // Only ordinary moves have a start and an end square; other entries leave both the board and the
  // turn display as they are.
  if (move.type != SASHITE_NORMAL) return;
  if (m_bInitialized) {
    int fa, fr, ta, tr;
    ToView(move.from_file, move.from_rank, &fa, &fr);
    ToView(move.to_file, move.to_rank, &ta, &tr);
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    CShogiViewBase::AnimateMove(*device, fa, fr, ta, tr, move.promote, flags, AnimationDuration());
  }
  ShowTeban();
}

// Takes a move back in two animations: the moved piece returns first and leaves the square free,
// then a captured piece goes from the capturer's hand to that square.
void CKVSView::AnimateUnmove(const KifuMove& move) {
  if (move.type != SASHITE_NORMAL) return;
  if (m_bInitialized) {
    int fa, fr, ta, tr;
    ToView(move.from_file, move.from_rank, &fa, &fr);
    ToView(move.to_file, move.to_rank, &ta, &tr);
    const int duration = AnimationDuration();
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    // A drop goes back into its hand; a board move to its square, losing a
    // promotion it made.
    CShogiViewBase::AnimateMove(*device, ta, tr, fa, fr, move.promote, 3, duration);
    const KomaCode captured = move.captured;
    if (!captured.IsEmpty()) {
      // Hands hold pieces by their unpromoted kind, so the slot is looked up that way. A captured
      // promoted pawn leaves the pawn slot and gets 1 as its promotion argument, because it stood
      // promoted on the board.
      const int kind = UnpromotedKind(captured.GetKind());
      if (kind >= 1 && kind <= 7) {
        const int hand = HandAreaOf(move.piece.GetSide());
        CShogiViewBase::AnimateMove(*device, hand, kind, ta, tr, captured.GetKind() > KOMA_PROMOTED ? 1 : 0, 7,
                                    duration);
      }
    }
  }
  ShowTeban();
}

// --- commands ----------------------------------------------------------------

void CKVSView::OnReverseBoard() {
  FlipBoard(2);
  Invalidate(nullptr, true);
}

void CKVSView::OnWindowSize(int width, int height) {
  if (m_frame == nullptr) return;
  if (m_frame->IsMaximized()) {
    // The window manager first gives the frame back its size from before
    // it was maximized: the size asked for is set once it has.
    m_frame->Maximize(false);
    m_pendingFrameSize = wxSize(width, height);
    m_pendingSizeTicks = 100;
    if (!m_paneTimer.IsRunning()) m_paneTimer.Start(100);
    return;
  }
  wxPoint at = m_frame->GetPosition();
  // Within the work area of the frame's screen: a size too large for it
  // is cut down to it, and the frame moves back where it would reach past
  // an edge.
  const int display = wxDisplay::GetFromWindow(m_frame);
  // A frame that lies on no screen is measured against the first one.
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  if (!area.IsEmpty()) {
    width = std::min(width, area.width);
    height = std::min(height, area.height);
    // On a work area 1920 wide starting at 0, a frame at 1000 that becomes 1280 wide would end at
    // 2280, so it moves to 1920 - 1280 = 640. The outer maximum keeps it from passing the left
    // edge.
    at.x = std::max(area.x, std::min(at.x, area.x + area.width - width));
    at.y = std::max(area.y, std::min(at.y, area.y + area.height - height));
  }
  m_frame->SetSize(at.x, at.y, width, height);
  // The window manager settles the frame after this: the panes are put in
  // their places again for a short while, and a frame whose bars leave the
  // view too low for its drawing grows until it shows whole.
  m_requestedFrameSize = wxSize(width, height);
  m_fitChecks = 100;
  for (int which : {kKifuPane, kCommentPane}) {
    if (Pane(which) != nullptr && Pane(which)->IsShown()) m_placeChecks[which] = 12;
  }
  if (!m_paneTimer.IsRunning()) m_paneTimer.Start(100);
}

void CKVSView::GrowFrameForDrawing() {
  if (m_frame == nullptr || m_frame->IsMaximized()) return;
  // Only once the drawing is laid out for the view's present size.
  const wxSize client = GetClientSize();
  // OnSize sets m_designSize, so a difference means the layout belongs to an older size and its
  // height would mislead.
  if (client != m_designSize) return;
  const int missing = WholeDrawingHeight() - client.y;
  if (missing <= 0) return;
  // Further checks are ended before the resize, so one request makes the frame grow only once.
  m_fitChecks = 0;
  const wxRect now = m_frame->GetRect();
  // The growth is added to the height that was asked for: with 936 requested and 30 missing, the
  // frame becomes 966 high, unless the work area is lower.
  int height = m_requestedFrameSize.y + missing;
  int y = now.y;
  const int display = wxDisplay::GetFromWindow(m_frame);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  if (!area.IsEmpty()) {
    height = std::min(height, area.height);
    y = std::max(area.y, std::min(y, area.y + area.height - height));
  }
  m_frame->SetSize(now.x, y, m_requestedFrameSize.x, height);
}

void CKVSView::OnHomePosition() {
  if (m_frame != nullptr) m_frame->Move(0, 0);
}

void CKVSView::OnSnapshot() {
  CKVSDoc& doc = *m_services.doc;
  // The command is a switch: when a snapshot is on, the call just clears the flag. Turning it on
  // hides the comment, empties the move path and resets the title before the flag is set.
  if (doc.m_bSnapshot) {
    doc.m_bSnapshot = 0;
    return;
  }
  if (m_pCommentWindow) {
    m_pCommentWindow->SetReadOnly(true);
    m_pCommentWindow->Hide();
  }
  SetStatus(CMainFrame::PANE_MODE, "対局");
  doc.m_pGame->path.Clear();
  doc.SetTitle(kTextUntitled);
  if (m_frame != nullptr) m_frame->UpdateTitle();
  doc.m_bSnapshot = 1;
}

void CKVSView::OnComputerResign() {
  // This only raises a flag on the computer player and returns without waiting for the game to
  // end.
  if (m_services.computer != nullptr) m_services.computer->resign_flag = 1;
}

// --- drawing -----------------------------------------------------------------

std::unique_ptr<ViewDevice> CKVSView::OpenWindowDevice() { return std::make_unique<ClientDevice>(this); }

void CKVSView::Invalidate(const ViewRect* rect, bool erase) {
  if (rect == nullptr) {
    Refresh(erase);
  } else {
    const wxRect r(rect->left, rect->top, rect->Width(), rect->Height());
    Refresh(erase, &r);
  }
}

void CKVSView::OnPaint(wxPaintEvent&) {
  // The paint context is created even when there is nothing to show, as the toolkit requires one
  // in each paint handler; without it the area may stay marked for painting.
  wxPaintDC dc(this);
  if (!m_bGraphicsReady || !m_pBackBuffer) {
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    return;
  }
  kvs::ui::DcViewDevice device(dc);
  OnDraw(device);
}

// --- timers and timed boxes --------------------------------------------------

bool CKVSView::WindowTimerRunning(int id) const {
  const int i = TimerIndex(id);
  return i >= 0 && m_windowTimers[i].IsRunning();
}

// Starts or stops one of the window timers and returns 0, or -1 when refused. Just one may run:
// asking for the replay while the clock runs gives -1 and leaves the clock going. A stop is
// likewise refused unless that very timer is running.
int CKVSView::TimerControl(int type) {
  ViewTimerState& t = m_timer;
  const std::uint32_t now = m_tickSource->Tick();
  int startId = 0, period = 0, stopId = 0;
  switch (type) {
    case TIMER_CLOCK_START:
    case TIMER_CLOCK_RESUME: startId = TIMERID_CLOCK; period = 100; break;
    case TIMER_REPLAY_FORWARD:
    case TIMER_REPLAY_BACK: startId = TIMERID_REPLAY; period = 50; break;
    case TIMER_OVERVIEW_START: startId = TIMERID_OVERVIEW; period = 500; break;
    case TIMER_BOXWATCH_START: startId = TIMERID_BOXWATCH; period = 500; break;
    case TIMER_CLOCK_STOP: stopId = TIMERID_CLOCK; break;
    case TIMER_REPLAY_STOP:
      // The direction is cleared before the check below, so the replay counts as halted even if
      // its timer was not the one running.
      m_services.settings->replayDirection = 0;
      stopId = TIMERID_REPLAY;
      break;
    case TIMER_OVERVIEW_STOP: stopId = TIMERID_OVERVIEW; break;
    case TIMER_BOXWATCH_STOP: stopId = TIMERID_BOXWATCH; break;
    default: return -1;
  }
  if (startId != 0) {
    if (t.runningId != 0) return -1;
    if (!m_windowTimers[TimerIndex(startId)].Start(period)) return -1;
    t.runningId = startId;
    switch (type) {
      case TIMER_CLOCK_START: t.clockSecondStart = now; break;
      // Moves the start of the current second forward by the length of the pause, so the part
      // already used still counts. Started at 1000, stopped at 1400 and resumed at 5000, it
      // becomes 4600, again 400 ticks back.
      case TIMER_CLOCK_RESUME: t.clockSecondStart += now - t.clockStopTick; break;
      case TIMER_REPLAY_FORWARD:
      case TIMER_REPLAY_BACK:
        t.replayCountdown = 1;
        t.replayStep = type == TIMER_REPLAY_FORWARD ? 1 : -1;
        m_services.settings->replayDirection = t.replayStep;
        break;
      default: break;
    }
    return 0;
  }
  if (t.runningId != stopId) return -1;
  m_windowTimers[TimerIndex(stopId)].Stop();
  t.runningId = 0;
  if (type == TIMER_CLOCK_STOP) t.clockStopTick = now;
  return 0;
}

void CKVSView::OnTimer(int id) {
  ViewTimerState& t = m_timer;
  // A step below may open a box with its own event loop, in which timers go on firing. Ticks that
  // arrive during a step are dropped, so that steps do not nest.
  if (t.inTimer) return;
  t.inTimer = 1;
  // The watch of a timed box is tested whichever timer sends the message, so
  // a box with a limit closes in time even when its own timer was refused.
  if (t.watchOn && t.timedBox != nullptr &&
      static_cast<std::uint32_t>(m_tickSource->Tick() - t.watchStart) >= t.watchLimit) {
    // The close is posted, so the box ends its own modal loop. The pointer is then forgotten at
    // once, which keeps the box from being told twice.
    t.timedBox->Post(kvs::ui::WM_CLOSETIMEDBOX, 0, 0);
    t.timedBox = nullptr;
    TimerControl(TIMER_BOXWATCH_STOP);
  }
  // The game clock, the replay step and the commentary step.
  if (id == TIMERID_CLOCK && !OnClockTick()) return;  // the view went in the time-out's box
  if (id == TIMERID_REPLAY) ReplayStep();
  // The view may have gone with its frame while the comment's box was open.
  if (id == TIMERID_OVERVIEW && !CommentaryStep()) return;
  // Reached only while the view exists; the early returns above leave the flag alone because it
  // went with the view.
  t.inTimer = 0;
}

// Shows a modal box that closes itself after `limit` ticks; a limit of zero or less lets it wait
// for an answer. It returns the box's result, or -1 straight away when another box is already
// registered.
int CKVSView::TimedMessageBox(const char* caption, const char* text, const char* buttons, int limit, int x,
                              int y) {
  ViewTimerState& t = m_timer;
  if (t.timedBox != nullptr) return -1;
  const std::string message = text != nullptr ? text : "";
  return m_services.boxes->ShowDialog(message, [&] {
    CButtonMessageDlg dialog(m_frame, m_frame);
    dialog.caption = caption != nullptr ? caption : "";
    dialog.text = message;
    dialog.buttons = buttons != nullptr ? buttons : "";
    dialog.x = x;
    dialog.y = y;
    if (limit > 0) {
      // Start and length are kept rather than an end time, because the unsigned difference in
      // OnTimer stays right when the counter wraps: from 0xFFFFFF00 to 0x100 is 512 ticks.
      t.watchStart = m_tickSource->Tick();
      t.watchLimit = static_cast<std::uint32_t>(limit);
      t.watchOn = 1;
      // This start is refused while another timer runs, and its result is ignored because the
      // ticks of that timer test the watch as well.
      TimerControl(TIMER_BOXWATCH_START);
    }
    t.timedBox = &dialog.Target();
    const int result = dialog.DoModal();
    if (limit > 0) TimerControl(TIMER_BOXWATCH_STOP);
    t.watchOn = 0;
    // The pointer may have been cleared by a time-out or CloseTimedBox, and another box registered
    // since, so it is reset only if it still names this one.
    if (t.timedBox == &dialog.Target()) t.timedBox = nullptr;
    return result;
  });
}

int CKVSView::ModalMessageBox(const char* caption, const char* text, const char* buttons) {
  // Even without a limit the box is registered, so CloseTimedBox can close it and a second box is
  // refused.
  return TimedMessageBox(caption, text, buttons, -1, -1, -1);
}

// Puts a box that someone else runs under the same watch. The box is not owned: DetachTimedBox
// must be called before it goes, or the pointer would be left dangling.
int CKVSView::AttachTimedBox(kvs::platform::MessageTarget& box, int limit) {
  ViewTimerState& t = m_timer;
  if (t.timedBox != nullptr) return -1;
  if (limit > 0) {
    t.watchStart = m_tickSource->Tick();
    t.watchLimit = static_cast<std::uint32_t>(limit);
    t.watchOn = 1;
    TimerControl(TIMER_BOXWATCH_START);
  }
  t.timedBox = &box;
  return 0;
}

void CKVSView::DetachTimedBox(kvs::platform::MessageTarget& box) {
  ViewTimerState& t = m_timer;
  // A box that was already closed by the watch, or replaced by another, no longer matches, and the
  // call then changes nothing.
  if (t.timedBox != &box) return;
  t.timedBox = nullptr;
  t.watchOn = 0;
  TimerControl(TIMER_BOXWATCH_STOP);
}

void CKVSView::CloseTimedBox() {
  ViewTimerState& t = m_timer;
  // The watch is ended even when no box is registered. The box itself is still open on return and
  // closes when it handles the posted message.
  t.watchOn = 0;
  if (t.timedBox == nullptr) return;
  t.timedBox->Post(kvs::ui::WM_CLOSETIMEDBOX, 0, 0);
  t.timedBox = nullptr;
  TimerControl(TIMER_BOXWATCH_STOP);
}
