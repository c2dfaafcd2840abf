// The board view: the window inside the main frame that shows the board of
// the document's record. It starts itself up once the window exists, lays
// the board out for its size, writes the mode and the side to move into the
// frame's status bar, serves the window commands and the document's update
// hints, and gives the game flow its one timer and the message boxes that
// can be closed from outside.
#pragma once

#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/kvs_doc.h"
#include "platform/message_box.h"
#include "platform/messages/wx_message_target.h"
#include "platform/thread.h"
#include "platform/ticks.h"
#include "records/kifu_analysis.h"
#include "records/kifu_move.h"
#include "ui/comment_window.h"
#include "ui/kansou_window.h"
#include "ui/kifu_window.h"
#include "ui/shogi_view_base.h"

class CMainFrame;
class ComputerCall;
namespace kvs::ui {
class CSpeedTestDlg;
struct SpeedMeasurement;
}  // namespace kvs::ui
class SoundManager;

// Messages the view posts to itself or receives from other threads.
constexpr uint32_t WM_DEFERREDINIT = 0x0480;
constexpr uint32_t WM_SHOWSTARTMENU = 0x0481;
constexpr uint32_t WM_STARTMENUCHOICE = 0x0482;
constexpr uint32_t WM_NEXTTURN = 0x0483;
constexpr uint32_t WM_ANALYZESTEP = 0x0484;
constexpr uint32_t WM_RESERVED1 = 0x0488;
constexpr uint32_t WM_RESERVED2 = 0x0489;

// Highlights of a square or hand slot.
constexpr int MARK_SQUARE = 1;
constexpr int MARK_RANGE = 2;

// Kinds of CKVSView::TimerControl.
constexpr int TIMER_CLOCK_START = 0;
constexpr int TIMER_CLOCK_RESUME = 1;
constexpr int TIMER_CLOCK_STOP = 2;
constexpr int TIMER_REPLAY_FORWARD = 3;
constexpr int TIMER_REPLAY_BACK = 4;
constexpr int TIMER_REPLAY_STOP = 5;
constexpr int TIMER_OVERVIEW_START = 6;
constexpr int TIMER_OVERVIEW_STOP = 7;
constexpr int TIMER_BOXWATCH_START = 12;
constexpr int TIMER_BOXWATCH_STOP = 13;

// Window timer ids of the four kinds.
constexpr int TIMERID_CLOCK = 1;
constexpr int TIMERID_REPLAY = 2;
constexpr int TIMERID_OVERVIEW = 3;
constexpr int TIMERID_BOXWATCH = 6;

// The view's timer and its timed box. Only one timer runs at a time.
struct ViewTimerState {
  int runningId = 0;                 // window timer id, 0 when none runs
  std::uint32_t clockSecondStart = 0;  // tick at which the clock's second began
  std::uint32_t clockStopTick = 0;   // tick of the clock's last stop
  int replayCountdown = 0;           // timer ticks until the next replay step
  int replayStep = 0;                // +1 forward, -1 backward
  kvs::platform::MessageTarget* timedBox = nullptr;  // the registered box
  std::uint32_t watchStart = 0;      // tick when the watch began
  std::uint32_t watchLimit = 0;      // its length in milliseconds
  int watchOn = 0;                   // the box has a time limit
  int inTimer = 0;                   // the timer handler is running
};

class CKVSView : public wxWindow,
                 public kvs::ui::CShogiViewBase,
                 public DocumentView,
                 public kvs::ui::KifuListSelectTarget {
 public:
  // What the view uses of the application; all outlive the view.
  struct Services {
    CKVSDoc* doc = nullptr;
    AppSettings* settings = nullptr;
    kvs::platform::MessageBoxService* boxes = nullptr;
    std::function<int()> startSound;    // creates the sound manager
    ComputerCall* computer = nullptr;   // may be null
    std::function<SoundManager*()> sound;  // the sound manager, null without sound
  };

  // The install folder ends with a slash.
  CKVSView(std::string installFolder, const kvs::ui::DesignConfig& config, Services services);
  ~CKVSView() override;
  CKVSView(const CKVSView&) = delete;
  CKVSView& operator=(const CKVSView&) = delete;

  // Creates the window filling the frame, registers the view's commands with
  // the frame and posts WM_DEFERREDINIT. False when the window could not be
  // made.
  bool Create(CMainFrame* frame);

  // Where other threads and the frame post to the view; revoked first when
  // the view goes.
  std::shared_ptr<kvs::platform::WxMessageTarget> Target() const { return m_target; }

  // --- start-up, size, updates ---
  int OnDeferredInit();
  void OnSize(int width, int height);
  void OnUpdate(int hint) override;
  bool StartupDone() const override { return m_bInitialized != 0; }
  void PostShowStartMenu() override;
  int OnFrameMoved(intptr_t wparam, intptr_t lparam);
  void OnActivateView(bool activate);

  // --- the panes beside the board (kvs_view_panes.cpp) ---
  // Whether the start-up shows the move list and record edit the comment
  // pane; views that read the screen over the board turn it off first.
  void SetPanesShownAtStart(bool shown) { m_showPanes = shown; }
  void PlaceKifuWindow();
  void PlaceCommentWindow();
  void OnKifuWindow();
  void OnCommentWindow();
  void OnRearrangeWindows();
  void ShowComment();
  void ShowKansouWindow(const std::string& text) override;
  std::optional<std::string> CommentText() const override;
  void OnKifuListSelect() override;
  bool RunKifuSelectDialog(KifuSelectRequest& request) override;

  // --- the start menu, the speed measurement and the settings sheet
  // (kvs_view_menu.cpp) ---
  int OnShowStartMenu();
  int OnStartMenuChoice(int choice);
  // The measurement the speed dialogs run, through the computer player.
  kvs::ui::SpeedMeasurement SpeedMeasurement();
  // The speed dialog; its answer (0 measured, -1 refused), *speed set on 0.
  int RunSpeedTest(int* speed);
  void OnSpeedTestResult(int speed);
  int RunOptionsSheet(OptionSheetValues& values) override;

  // --- the training modes' dialogs (kvs_view_training.cpp) ---
  bool RunTsumeDojoDialog(int& level) override;
  int RunDaidoDojoDialog(int& level, const std::string& money) override;
  int RunProblemSelectDialog(ProblemSelectRequest& request) override;
  int RunNinteiDialog(const NinteiRecord& record, const std::string& rank_name) override;
  void ShowCertificate(int slot) override;
  void RunCertificateList() override;
  void ShowProblemStartBox(const char* caption, const std::string& text) override;
  void SetStatusText(int pane, const std::string& text) override { SetStatus(pane, text.c_str()); }
  kvs::ui::CKifuWindow* KifuWindow() const { return m_pKifuWindow.get(); }
  kvs::ui::CCommentWindow* CommentWindow() const { return m_pCommentWindow.get(); }
  kvs::ui::CKansouWindow* KansouWindow() const { return m_pKansouWindow.get(); }

  // --- what the document and the game flow call ---
  void RefreshPieces();
  void ShowTeban();
  void DrawClocks(int side);
  void PaintClock(int side);
  void ShowNames();
  void ShowModeName();
  void ApplyDesignSettings();
  void BlitBoard();
  void SetHandMark(int areaSide, int kind, int type) override;
  void ClearMarks(int keep) override;
  void SetSquareMark(int column, int row, int type) override;
  void AnimateMove(const KifuMove& move, int flags) override;
  void AnimateUnmove(const KifuMove& move) override;
  bool BoardTurned() const override { return !m_bSenteBelow; }
  void CancelDrag(bool restore);

  // --- board input (client coordinates) ---
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);
  void OnMouseMove(int x, int y);
  void OnRButtonDown(int x, int y);
  void OnRButtonUp();
  // A toolkit key code; false when the key is left to default processing.
  bool OnKeyDown(int key);
  // Another window took the mouse: the drag ends with the piece put back.
  void OnCaptureLost();
  // 0 outside, 1 a board square (area = column, index = row), 2 a hand
  // area (area 10 or 11, index = the kind under the point or 0).
  int HitTest(int x, int y, int* area, int* index) const;
  int PickUpPiece(int area, int index, int x, int y);
  int DropPiece(int area, int index);
  int PlacePiece(int area, int index);
  void DrawDragImage(int x, int y);
  void ShowKeyCursor(bool show);
  bool GetKeyCursorRect(kvs::ui::ViewRect* rect) const;

  // --- the turn cycle ---
  int StartGame(const char* namePrefix) override;

  // The document's dialogs (kvs_view_dialogs.cpp, kvs_view_files.cpp).
  bool RunNewGameDialog(NormalGameSettings& values) override;
  bool RunKifuInfoDialog(KifuHeaderTexts& texts) override;
  bool RunAnalysisDialog(AnalysisSettings& values, int last_ply) override;
  std::optional<std::string> RunSaveDialog(const std::string& folder, const std::string& name,
                                           const std::string& filters) override;
  int AskSaveBeforeDiscard() override;
  // Record analysis (kvs_view_analysis.cpp): WM_ANALYZESTEP runs the next
  // step of the batch.
  void PostAnalyzeStep() override;
  int OnAnalyzeStep();
  int OnNextTurn();
  int OnComputerMove();
  void ShowHintMove(const KifuMove& move);
  // 1 the game goes on, 0 refused (nothing recorded), or GameOver's value.
  int ApplyMove(const KifuMove& move, const KifuAnalysis* analysis);
  int GameOver(int result);
  // The claim that keeps a second move out while one is applied.
  bool ClaimApplying();
  void ReleaseApplying();
  // A move without squares that ends the game for `side`: resignation,
  // time-out, a declaration, a foul.
  static KifuMove SpecialMove(int type, int side);
  // Stops the wait for the voice and waits for its thread.
  void StopSoundWait();

  // --- commands ---
  void OnReverseBoard();
  void OnWindowSize(int width, int height);
  void OnHomePosition();
  void OnSnapshot();
  void OnComputerResign();
  // During a game: take-back, resignation, interrupt, resume and hint.
  // The user's resignation or declaration: the ponder stopped, a lifted
  // piece put back, the special move of the side to move applied.
  void ApplyUserSpecialMove(int type);
  void OnMatta();
  void OnResign();
  void OnJishogiQuery();
  void OnInterrupt();
  void OnResume();
  void OnHint();

  // --- record printing (kvs_view_print.cpp) ---
  // Print and print preview of the file menu, each refused while a print
  // job of the view is open.
  void RegisterPrintCommands(CMainFrame* frame);
  void OnFilePrint();
  void OnFilePrintPreview();
  bool PrintAllowed(int id) const;
  bool m_bPrinting = false;              // the print dialog or its job runs
  wxWeakRef<wxWindow> m_pPreviewFrame;   // the open print preview

  // --- mate queries ---
  // Ask the solver whether the named king can be mated (board edit and
  // record edit) and offer its line for the record.
  void OnMateQuerySente();
  void OnMateQueryGote();
  // The king of the side not to move, or the only king on the board.
  void OnMateQueryDefender();
  // 1 when the query ran; 0 when refused or the king's position forbids it.
  int RunMateQuery(int side);
  // WM_MATERESULT: the answer of the running query, or of one already over.
  int OnMateResult(intptr_t answer);
  void RegisterMateCommands(CMainFrame* frame);
  int m_mateWaiting = 0;  // the running query has not been answered yet
  int m_mateLate = 0;     // answers still due from queries that are over

  // --- timers and timed boxes ---
  int TimerControl(int type);
  void OnTimer(int id);
  int TimedMessageBox(const char* caption, const char* text, const char* buttons, int limit, int x, int y);
  int ModalMessageBox(const char* caption, const char* text, const char* buttons);
  // 0 registered; -1 when another box is registered already.
  int AttachTimedBox(kvs::platform::MessageTarget& box, int limit);
  void DetachTimedBox(kvs::platform::MessageTarget& box);
  void CloseTimedBox();
  bool WindowTimerRunning(int id) const;

  // --- game clock ---
  // The clock timer's tick: once a whole second has passed since the last
  // one counted, counts it on the clock of the side to move. False when the
  // view went while the time-out's box was up.
  bool OnClockTick();
  // The side to move ran out of time: the game ends (GameOver's value); or,
  // while a move is being applied, its clock is wound back to one second
  // before the end and stays stopped (0).
  int OnTimeUp();

  // Where the watch's tick and the glides' sleeps come from.
  void SetTicks(kvs::platform::TickSource* ticks);

  // --- replay ---
  // The box that shows one comment during commentary playback.
  class CommentaryBox {
   public:
    virtual ~CommentaryBox() = default;
    // 1 next, 2 cancel (also the close box), 6 skip the comments that
    // follow. `placement` (screen left, top, right, bottom) says where the
    // box opens; the box writes back where it was left.
    virtual int Show(const char* caption, const char* text, int fontPoint, int placement[4]) = 0;
  };
  // Null: the opening-overview box.
  void SetCommentaryBox(CommentaryBox* box) { m_pCommentaryBox = box != nullptr ? box : &m_overviewBox; }
  // Replay commands, checked against their enabling again.
  void OnKifuRewind();
  void OnKifuFastForward();
  void OnKifuStop();
  // One tick of the replay and of the commentary; the commentary step
  // answers false when the view went while its box was open.
  void ReplayStep();
  bool CommentaryStep();
  // Screen rectangle of the commentary area: left, top, right, bottom.
  void CommentaryArea(int rect[4]) const;
  void RegisterReplayCommands(CMainFrame* frame);

  // --- record navigation (kvs_view_navigation.cpp) ---
  // The navigation, branch and merge commands; a lifted piece goes back
  // before the cursor moves.
  void RegisterNavigationCommands(CMainFrame* frame);
  // A document command: checked against its enabling, a lifted piece put
  // back first.
  void RegisterDocumentCommand(CMainFrame* frame, int id, std::function<void()> run);
  void RegisterDocumentCommand(CMainFrame* frame, int id, void (CKVSDoc::*run)());
  // Board edit's and record edit's commands and their dialogs
  // (kvs_view_edit.cpp).
  void RegisterEditCommands(CMainFrame* frame);
  bool RunMoveTimeDialog(int& seconds, bool& allMoves) override;
  bool RunSpecialMoveDialog(int& index) override;
  std::optional<std::string> RunOpenDialog(const std::string& folder, const std::string& filters) override;
  void ShowCommentPane() override;
  void ShowBoardNormalWay() override;
  // The branch list at the corner of the comment area.
  int RunBranchSelectDialog(const std::vector<std::string>& texts) override;
  // Where that list opens: its top-left corner on the screen.
  void BranchListCorner(int* x, int* y) const;
  // A piece in the hand of the user goes back before the cursor moves.
  void EndDragBeforeStep();
  // The document's way to the commentary timer.
  class CommentaryLink : public CKVSDoc::CommentaryView {
   public:
    explicit CommentaryLink(CKVSView* view) : m_view(view) {}
    ~CommentaryLink() override;
    CommentaryLink(const CommentaryLink&) = delete;
    CommentaryLink& operator=(const CommentaryLink&) = delete;
    void Attach(CKVSDoc* doc);
    void CommentaryArea(int rect[4]) const override;
    int StartCommentaryTimer() override;

   private:
    CKVSView* m_view;
    CKVSDoc* m_doc = nullptr;
  };
  // The opening-overview box through the message-box service.
  class OverviewBox : public CommentaryBox {
   public:
    explicit OverviewBox(CKVSView* view) : m_view(view) {}
    int Show(const char* caption, const char* text, int fontPoint, int placement[4]) override;

   private:
    CKVSView* m_view;
  };
  OverviewBox m_overviewBox{this};
  CommentaryBox* m_pCommentaryBox = &m_overviewBox;
  CommentaryLink m_commentaryLink{this};

  // Panes (kvs_view_panes.cpp).
  void CreatePanes();
  void DestroyPanes();
  void RegisterPaneCommands(CMainFrame* frame);
  void ShowModePanes(uint32_t mode);
  void ApplyPaneFonts(int hint);
  kvs::ui::KifuWindowSink m_kifuSink;
  wxWeakRef<kvs::ui::CKifuWindow> m_pKifuWindow;
  wxWeakRef<kvs::ui::CCommentWindow> m_pCommentWindow;
  wxWeakRef<kvs::ui::CKansouWindow> m_pKansouWindow;
  bool m_showPanes = true;
  bool m_kifuPanePending = false;  // shown once the frame is first active
  bool m_startMenuPending = false;  // the start menu waits for the same
  bool m_speedTestPending = false;  // so does the first start's measurement
  int m_speedTestTicks = 0;         // pane timer ticks while it waits
  static constexpr int kSpeedTestWaitTicks = 20;
  bool m_startMenuOpen = false;     // the start menu is up
  int m_pendingTicks = 0;           // pane timer ticks while the move list waits
  // The two panes that keep a place of the layout, by index.
  static constexpr int kKifuPane = 0;
  static constexpr int kCommentPane = 1;
  bool m_paneShownBefore[2] = {};  // each pane has been shown once
  int m_placeChecks[2] = {};       // place checks still to come
  wxSize m_pendingFrameSize;       // a size command waiting for the frame to leave its maximized state
  int m_pendingSizeTicks = 0;      // pane-timer ticks it still waits
  wxSize m_requestedFrameSize;     // the frame size the last size command set
  wxSize m_designSize;             // the client size the drawing was last laid out for
  int m_fitChecks = 0;             // pane-timer ticks a size command still looks for a cut drawing
  wxTimer m_paneTimer;
  wxTopLevelWindow* Pane(int which) const;
  // The pane's place on the screen by the layout (no size before one).
  void PanePlace(int which, wxRect* rect) const;
  // Moves and sizes the pane to its place and notes the followed corner.
  void PlacePane(int which);
  // The same even where the toolkit thinks it stands there already.
  void ForcePlace(int which);
  // Shown without activation; the first time placed again for a while.
  void ShowPane(int which);
  void TogglePane(int which);
  void ShowKifuPaneFirst();
  void CheckPanePlaces();
  // After a size command: the frame grows in height when its view cuts the drawing.
  void GrowFrameForDrawing();

  int m_bInitialized = 0;
  std::uint8_t m_marks[99] = {};
  int m_dragState = 0;
  int m_dragFrom[2] = {};
  int m_dragImagePos[2] = {-1, -1};
  int m_liftedPiece = 0;
  int m_bKeyCursor = 0;
  int m_keyCursor[2] = {1, 1};
  std::mutex m_applyLock;
  int m_bApplying = 0;
  ViewTimerState m_timer;
  // The wait for the voice: each wait numbers its WM_NEXTTURN, and a
  // number that is no longer current is not acted on.
  std::atomic<std::intptr_t> m_voiceSerial{0};

 protected:
  // The window as a drawing device; tests record what reaches it.
  virtual std::unique_ptr<kvs::ui::ViewDevice> OpenWindowDevice();
  // Asks for a repaint of the rectangle (the whole client area when null).
  virtual void Invalidate(const kvs::ui::ViewRect* rect, bool erase);
  void InvalidateClient() override { Invalidate(nullptr, false); }

 private:
  // The frame was closed and is about to be deleted with the view.
  bool Closing() const;
  void OnPaint(wxPaintEvent& event);
  void OnPosted(wxThreadEvent& event);
  void OnFrameActivate(wxActivateEvent& event);
  void SetStatus(int pane, const char* cp932);
  void RedrawMark(kvs::ui::ViewDevice& device, int index);
  void EraseKeyCursor(kvs::ui::ViewDevice& device);
  void EraseDragImage(kvs::ui::ViewDevice& device);
  int AnimationDuration() const;
  // View area and row (or kind) of a record square or hand.
  void ToView(int file, int rank, int* area, int* row) const;
  int HandAreaOf(int side) const;
  // Record square or hand of a view target.
  void ToRecord(int area, int index, int* file, int* rank) const;
  // The side (0 first player) of a view piece code or hand area.
  int SideOfPiece(int code) const;
  int SideOfArea(int area) const;
  SoundManager* Sound() const;
  void SetBusy(uint32_t set, uint32_t clear);
  void PutLiftedBack();
  void ClearRangeMarks();
  void ShowRange(int column, int row, int code);
  int AskPromotion(int column, int row);
  void StartSoundWait();
  // The turn cycle's posted messages; false for any other message.
  bool OnGameMessage(const kvs::platform::PostedMessage& message);
  int Rand();
  bool HumanToMove() const;
  void RegisterGameCommands(CMainFrame* frame);

  const kvs::ui::DesignConfig& m_designConfig;
  // The speed dialog waiting for its answer, null when none.
  kvs::ui::CSpeedTestDlg* m_pSpeedDialog = nullptr;
  // The settings sheet's page shown last, kept for the run.
  int m_nLastOptionPage = 0;
  Services m_services;
  CMainFrame* m_frame = nullptr;
  std::shared_ptr<kvs::platform::WxMessageTarget> m_target;
  kvs::platform::TickSource* m_tickSource;
  wxTimer m_windowTimers[4];
  std::string m_programFolder;
  kvs::platform::Thread m_soundWait;
  std::mutex m_soundWaitMutex;
  std::condition_variable m_soundWaitWake;
  bool m_soundWaitStop = false;
  std::uint32_t m_randSeed = 1;
  // The clocks as an interrupt left them, with the line's end they belong
  // to: a resume there goes on from them, not from the record's times.
  struct InterruptedClocks {
    const KifuMoveNode* end = nullptr;
    KifuPosition position;
    ClockState clocks[2];
  };
  std::optional<InterruptedClocks> m_interrupted;
  // Cleared by the destructor: a handler that ran a modal loop checks it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
