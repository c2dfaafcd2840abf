// A level-0 game against the program's own engine in the program's own
// window, resigned by the user after two moves: the review reaches the
// view's review window after the result box, and its heading the record.
// Runs only when KVS_PLAY_ENGINE is set.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/frame/kvs_app.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/kansou.h"
#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/messages/wx_message_box.h"
#include "ui/dialogs/new_game_dlg.h"
#include "view_test.h"
#include "window_test.h"
#include "../measured_settings.h"

namespace {

// Pending events, inside a modal loop too.
void Dispatch() {
  // Created on the first call and never deleted; it stays the active loop between calls, so any
  // other active loop found below belongs to a modal window.
  static wxGUIEventLoop* loop = [] {
    auto* l = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(l);
    return l;
  }();
  wxTheApp->ProcessPendingEvents();
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  // A modal window runs its own loop, which must handle the events while it is up. The outer loop
  // is left alone until that window has closed.
  if (active != loop) {
    if (active != nullptr) active->YieldFor(wxEVT_CATEGORY_ALL);
    return;
  }
  // The limit of 100 events returns control to the caller even when handlers keep queueing new
  // ones, so a waiting condition is still checked.
  for (int i = 0; i < 100 && loop->Pending(); ++i) loop->Dispatch();
  wxTheApp->ProcessIdle();
}

bool PumpUntil(const std::function<bool()>& done, int ms) { return testwin::PumpUntil(done, ms, Dispatch); }

// The program's boxes, shown for real and recorded.
class RecordingBoxes : public kvs::platform::WxMessageBoxService {
 public:
  using WxMessageBoxService::WxMessageBoxService;
  int Show(const std::string& text, unsigned style) override {
    // Recorded before the box goes up, so the text can already be read while the box is waiting
    // for its answer.
    texts.push_back(text);
    return WxMessageBoxService::Show(text, style);
  }
  std::vector<std::string> texts;
};

// Answers every modal window once it is up: the new-game dialog with its
// start button (the values as stored), the program's boxes and the sound
// warning of a build without voice clips with OK, so that none can hold the
// test.
class AnswerModals : public wxTimer {
 public:
  // The timer repeats every 100 ms until this object is destroyed. It keeps a reference, so the
  // boxes must outlive it.
  explicit AnswerModals(RecordingBoxes& boxes) : boxes_(boxes) { Start(100); }
  // At most one window is answered per tick; one that follows or lies beneath it waits for the
  // next. The new-game dialog is not added to the count, which covers message boxes only.
  void Notify() override {
    if (auto* dialog = testwin::OpenModal<kvs::ui::CNewGameDlg>()) {
      dialog->OnOK();
      return;
    }
    if (boxes_.Current() != nullptr) {
      boxes_.Close(kvs::platform::IDOK);
      ++closed;
      return;
    }
    if (auto* box = testwin::OpenModal<wxMessageDialogBase>()) {
      box->EndModal(wxID_OK);
      ++closed;
    }
  }
  int closed = 0;

 private:
  RecordingBoxes& boxes_;
};

// Stands between the document and the view while the game ends: every call
// goes on to the view, and the review text is kept with the number of boxes
// shown before it.
class ReviewTap : public DocumentView {
 public:
  ReviewTap(DocumentView& view, const RecordingBoxes& boxes) : view_(view), boxes_(boxes) {}
  void OnUpdate(int hint) override { view_.OnUpdate(hint); }
  bool StartupDone() const override { return view_.StartupDone(); }
  void PostShowStartMenu() override { view_.PostShowStartMenu(); }
  bool BoardTurned() const override { return view_.BoardTurned(); }
  void ClearMarks(int keep) override { view_.ClearMarks(keep); }
  void SetSquareMark(int column, int row, int type) override { view_.SetSquareMark(column, row, type); }
  void AnimateMove(const KifuMove& move, int flags) override { view_.AnimateMove(move, flags); }
  void AnimateUnmove(const KifuMove& move) override { view_.AnimateUnmove(move); }
  int StartGame(const char* prefix) override { return view_.StartGame(prefix); }
  bool RunNewGameDialog(NormalGameSettings& values) override { return view_.RunNewGameDialog(values); }
  bool RunKifuInfoDialog(KifuHeaderTexts& header) override { return view_.RunKifuInfoDialog(header); }
  bool RunAnalysisDialog(AnalysisSettings& values, int last_ply) override {
    return view_.RunAnalysisDialog(values, last_ply);
  }
  std::optional<std::string> RunSaveDialog(const std::string& folder, const std::string& name,
                                           const std::string& filters) override {
    return view_.RunSaveDialog(folder, name, filters);
  }
  int AskSaveBeforeDiscard() override { return view_.AskSaveBeforeDiscard(); }
  void ShowKansouWindow(const std::string& text) override {
    // Text and box count are stored before the call goes on, so both are set whatever the view
    // does while showing its window. A second review would overwrite the count but add a text.
    texts.push_back(text);
    boxesBefore = boxes_.texts.size();
    view_.ShowKansouWindow(text);
  }
  void PostAnalyzeStep() override { view_.PostAnalyzeStep(); }

  std::vector<std::string> texts;
  size_t boxesBefore = 0;

 private:
  DocumentView& view_;
  const RecordingBoxes& boxes_;
};

class KansouPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-kansou-XXXXXX";
    // mkdtemp writes the final name into the array it is given, so the pattern has to be a
    // writable local and not a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    config_ = pattern;
    // Set before the program object is created, so that its settings come from the temporary
    // folder and not from the user's own.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    testapp::WriteMeasuredSettings(config_);
    // Constructing a wxApp makes it the current instance. The test runner's application is put
    // back at once, because wxTheApp in Dispatch has to stay the one whose events are running.
    saved_ = wxApp::GetInstance();
    app_ = new CKVSApp(nullptr, {});
    wxApp::SetInstance(saved_);
    boxes_ = std::make_unique<RecordingBoxes>("翠嶺将棋");
    app_->SetMessageBoxes(boxes_.get());
    // Fixed answers of 4 GiB of memory and 1 TiB of free disk keep the run independent of the
    // machine.
    app_->machine.physicalMemory = [] { return uint64_t{4096} << 20; };
    app_->machine.freeSpace = [](const std::string&) { return int64_t{1} << 40; };
    app_->installFolder = [] { return std::string(KVS_DATA_ROOT); };
    const std::string cache = config_ + "/0cache.dat";
    // The path is captured by value because the factory is called after this function has
    // returned.
    app_->makeSound = [cache] {
      return new SoundManager(kvs::platform::OpenAudioOutput(), std::string(KVS_DATA_ROOT) + "/wave", cache);
    };
  }

  void TearDown() override {
    // A skipped test has not started the program, so there may be no frame. Otherwise the frame
    // has to be gone before the program object it belongs to is released and deleted.
    if (app_->Frame() != nullptr) {
      EXPECT_TRUE(testwin::DestroyAndWait(app_->Frame(), Dispatch));
    }
    app_->SaveAndRelease();
    delete app_;
    // The wxApp destructor clears the current instance, so the runner's is restored after the
    // delete, not before it.
    wxApp::SetInstance(saved_);
    std::filesystem::remove_all(config_);
  }

  GameState& G() { return *app_->Document()->m_pGame; }
  uint32_t Word() { return app_->m_settings->stateFlags; }
  // True when a game is on, neither engine nor voice is busy, the side to move is not the
  // computer's and no box is up. It says nothing about which ply has been reached.
  bool UsersTurn() {
    const uint32_t w = Word();
    return (w & MODE_MASK) == MODE_GAME && (w & (BUSY_ENGINE | BUSY_VOICE)) == 0 &&
           app_->m_settings->isComputer[G().position->teban & 1] == 0 && boxes_->Current() == nullptr;
  }
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, WxIdOf(id));
    event.SetEventObject(frame_);
    // The handler runs inside this call, so a modal window it opens holds the test here until the
    // timer answers it.
    frame_->ProcessWindowEvent(event);
  }

  std::string config_;
  wxAppConsole* saved_ = nullptr;
  // Owned by the fixture and deleted in TearDown; the frame and view pointers below are only
  // borrowed.
  CKVSApp* app_ = nullptr;
  std::unique_ptr<RecordingBoxes> boxes_;
  CMainFrame* frame_ = nullptr;
  CKVSView* view_ = nullptr;
};

// A pawn push of sente that the rules allow in the position, if any.
std::optional<KifuMove> PawnPush(const KifuPosition& p) {
  // The first push that passes wins: from the starting position that is 7,7 to 7,6. Ranks 7 to 4
  // are tried as origins, so a pawn lands on rank 6 at the nearest and 3 at the farthest.
  for (int file : {7, 2, 1, 9, 3, 5}) {
    for (int rank = 7; rank >= 4; --rank) {
      KifuMove m(file, rank, file, rank - 1, 0, 0, 0, SASHITE_NORMAL);
      // CompleteMove comes first because the move is built without a piece, and the pawn test
      // reads the piece it fills in.
      if (!p.CompleteMove(m) || m.piece.GetValue() != 1 || p.IsLegalMove(m, true) == 0) continue;
      // The move is made on a copy, leaving the caller's position untouched, to rule out a push
      // that leaves sente's own king in check.
      KifuPosition after = p;
      if (after.MakeMove(m) == 1 && !after.InCheck(0)) return m;
    }
  }
  return std::nullopt;
}

TEST_F(KansouPlayTest, AResignedLevelZeroGameIsReviewed) {
  if (std::getenv("KVS_PLAY_ENGINE") == nullptr) GTEST_SKIP() << "set KVS_PLAY_ENGINE to play the program's engine";
  // Must exist before InitInstance, since a box may already come up during the start.
  AnswerModals close(*boxes_);
  ASSERT_TRUE(app_->InitInstance());
  frame_ = app_->Frame();
  frame_->SetSize(0, 0, 1024, 744);
  for (wxWindow* child : frame_->GetChildren())
    if (auto* v = dynamic_cast<CKVSView*>(child)) view_ = v;
  ASSERT_NE(view_, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view_->m_bInitialized != 0; }, testwin::kHangGuardMs));
  AppSettings& s = *app_->m_settings;
  // Changed after the start but before the command, because the dialog is accepted with the values
  // stored at that moment.
  std::fill(std::begin(s.Sound), std::end(s.Sound), 0);
  s.normalGame[NormalGameSettings::level] = 0;
  s.AnimationSpeed = 100;
  s.Kansou = 1;
  Command(cmd::ID_NORMAL_GAME);
  // Bits 8 to 16 of the state word are ignored; all the others must match exactly.
  ASSERT_TRUE(PumpUntil([&] { return (Word() & ~0x1FF00u) == STATE_WORD_GAME; }, testwin::kHangGuardMs))
      << std::hex << Word() << " " << (boxes_->texts.empty() ? "" : testwin::Utf8(boxes_->texts.back().c_str()));
  // The user has to hold sente, as PawnPush looks for sente's pawns only.
  ASSERT_EQ(s.isComputer[0], 0);
  ASSERT_EQ(s.runValue, 1);

  // Two moves of the user, each answered by the engine.
  for (int ply : {0, 2}) {
    // The ply is checked as well as the turn: just after the first drag the state could still look
    // like the user's turn at ply 0, while ply 2 proves that both the push and the reply were
    // made.
    ASSERT_TRUE(PumpUntil([&] { return UsersTurn() && G().current->next->ply == ply; }, 120000)) << ply;
    const std::optional<KifuMove> push = PawnPush(*G().position);
    ASSERT_TRUE(push.has_value());
    testview::Drag(*view_, testview::SquareCentre(*view_, push->from_file, push->from_rank),
                   testview::SquareCentre(*view_, push->to_file, push->to_rank));
  }
  ASSERT_TRUE(PumpUntil([&] { return UsersTurn() && G().current->next->ply == 4; }, 120000));
  // Copied now, while the engine's second reply is the current move, since the resignation may
  // change what is current.
  const KifuAnalysis last = G().current->analysis;

  CKVSDoc& doc = *app_->Document();
  ReviewTap tap(*view_, *boxes_);
  doc.SetView(&tap);
  // Boxes from the start of the program are already counted, so the checks below compare against
  // these baselines.
  const size_t boxesBefore = boxes_->texts.size();
  const int closedBefore = close.closed;
  Command(cmd::ID_RESIGN);
  const bool reviewed = PumpUntil([&] { return Word() == STATE_WORD_VIEWING && !tap.texts.empty(); }, 60000);
  // The view is put back before any assertion can leave the function; otherwise the document would
  // keep a pointer to the destroyed local tap.
  doc.SetView(view_);
  ASSERT_TRUE(reviewed);
  EXPECT_EQ(close.closed, closedBefore + 1);

  // The heading, the count, the outcome and a reaction to the engine's last
  // score (gote's view) from its row; nothing more at level 0.
  ASSERT_EQ(tap.texts.size(), 1u);
  // With no earlier boxes, the result text has index 0 and the count seen by the review is 1.
  ASSERT_EQ(tap.boxesBefore, boxesBefore + 1) << "the result box comes first";
  EXPECT_EQ(boxes_->texts[boxesBefore], "投了です。コンピュータの勝ちです。");
  const std::string start = "感想のレベル：よちよち\n\n4手までであなたが投了しました。\n";
  const std::string& text = tap.texts[0];
  // Searching backwards from position 0 can match only at the beginning, so this is a prefix test;
  // it also makes the substr below valid.
  ASSERT_EQ(text.rfind(start, 0), 0u) << testwin::Utf8(text.c_str());
  std::string word;
  const int index = AssessmentWord(last.evaluation, 1, word);
  std::vector<std::string> reactions;
  KansouPhraseTable table;
  table.Build();
  // Any phrase of the row is accepted. A negative index or an empty row gives no phrases, and then
  // the review must end right after the fixed opening.
  for (int i = 0; index >= 0 && i < table.TextCount(index); ++i) reactions.push_back(*(table.First(index) + i));
  if (reactions.empty()) reactions.push_back("");
  EXPECT_NE(std::find(reactions.begin(), reactions.end(), text.substr(start.size())), reactions.end())
      << testwin::Utf8(text.c_str()) << " evaluation " << last.evaluation;
  EXPECT_STREQ(G().record->root->comment.GetText(), "感想のレベル：よちよち");
  // The heading belongs to the root alone; every move of the line must be without a comment.
  for (int ply = 1; ply <= G().record->GetLineLength(); ++ply)
    EXPECT_EQ(G().record->GetLineNode(ply)->comment.GetLength(), 0) << ply;
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
