// Record replay by timer and commentary playback on the board view in the
// real main frame. The timer's handler is called directly, tick by tick;
// after every step the record, the document's position and the view's
// copy of the board must agree.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "view_test.h"
#include "window_test.h"

namespace {

using namespace kvs::ui;
using testwin::Design;
using testwin::InstallFolder;
using testwin::Pump;
using testwin::PumpUntil;

constexpr int FU = 1;

// The line every test plays: ▲７六歩 △３四歩 ▲２六歩 △８四歩 ▲２五歩 △８五歩,
// with a variation ▲６六歩 at ply 3 that is not selected.
struct Step {
  int ff, fr, tf, tr;
  const char* text;  // the move as read aloud
};
const Step kLine[] = {{7, 7, 7, 6, "▲７六歩"}, {3, 3, 3, 4, "△３四歩"}, {2, 7, 2, 6, "▲２六歩"},
                      {8, 3, 8, 4, "△８四歩"}, {2, 6, 2, 5, "▲２五歩"}, {8, 4, 8, 5, "△８五歩"}};
constexpr int kLineLength = 6;

// Answers each comment from its script (1 when the script has run out) and
// moves the box, as a user would.
class ScriptedBox : public CKVSView::CommentaryBox {
 public:
  struct Call {
    std::string caption, text;
    int fontPoint;
    int placement[4];
    int ply;
  };
  std::deque<int> answers;
  std::vector<Call> calls;
  std::function<int()> ply;

  int Show(const char* caption, const char* text, int fontPoint, int placement[4]) override {
    Call c{caption, text, fontPoint, {placement[0], placement[1], placement[2], placement[3]}, ply ? ply() : -1};
    calls.push_back(c);
    for (int i = 0; i < 4; ++i) placement[i] += 7;
    if (answers.empty()) return 1;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
};

class ReplayTest : public ::testing::Test {
 protected:
  ReplayTest() : settings(&store), doc(&settings, &boxes) { testview::QuietSettings(settings); }

  void SetUp() override {
    kvs::platform::gui::ForceScreenDepth(24);
    frame = testview::ShowFrame(doc, store, boxes, frameGone);
    CKVSView::Services s = testview::BaseServices(doc, settings, boxes);
    s.sound = [this] { return sound.get(); };
    ASSERT_NO_FATAL_FAILURE(testview::OpenView(view, frame, doc, s, &ticks));
    box.ply = [this] { return Ply(); };
  }

  void TearDown() override {
    testview::CloseFrame(frame, frameGone);
    sound.reset();
    if (!cacheFolder.empty()) std::filesystem::remove_all(cacheFolder);
    kvs::platform::gui::ForceScreenDepth(0);
  }

  GameState& G() { return *doc.m_pGame; }
  int Ply() { return G().current->next->ply; }
  int Running() const { return view->m_timer.runningId; }

  // The line from the even start, the cursor at its start; comments by ply.
  void MakeRecord(std::initializer_list<std::pair<int, const char*>> comments = {}) {
    G().NewGame(0);
    KifuPosition p = G().record->root->next->position;
    for (int ply = 0; ply < kLineLength; ++ply) {
      const Step& s = kLine[ply];
      KifuMove m(s.ff, s.fr, s.tf, s.tr, 0, 0, 0, SASHITE_NORMAL);
      ASSERT_TRUE(p.CompleteMove(m));
      if (ply == 2) {
        KifuMove other(6, 7, 6, 6, 0, 0, 0, SASHITE_NORMAL);
        ASSERT_TRUE(p.CompleteMove(other));
        ASSERT_NE(G().record->AddMoveAtPly(ply, other, 0, nullptr, -1), nullptr);
      }
      ASSERT_NE(G().record->AddMoveAtPly(ply, m, 0, nullptr, -1), nullptr);
      ASSERT_EQ(p.MakeMove(m), 1);
    }
    for (const auto& [ply, text] : comments) ASSERT_TRUE(G().record->SetComment(ply, text));
    ASSERT_EQ(G().record->GetLineLength(), kLineLength);
    doc.GoToMove(0, false);
    doc.UpdateAllViews(UPDATE_ALL);
    ASSERT_EQ(Ply(), 0);
  }

  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, WxIdOf(id));
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }

  wxPoint Square(int file, int rank) const { return testview::SquareCentre(*view, file, rank); }

  // The selected line's moves up to the cursor, by walking back.
  std::vector<KifuMove> Line() const { return testview::SelectedLine(*doc.m_pGame); }

  // Record (replayed from its start), position and view copy agree; the
  // cursor is on the script's line; no drag is left over.
  void ExpectAgreement(const char* where) {
    SCOPED_TRACE(where);
    KifuPosition replay = G().record->root->next->position;
    const std::vector<KifuMove> line = Line();
    ASSERT_LE(line.size(), static_cast<std::size_t>(kLineLength));
    for (std::size_t i = 0; i < line.size(); ++i) {
      EXPECT_EQ(line[i].to_file * 10 + line[i].to_rank, kLine[i].tf * 10 + kLine[i].tr) << "move " << i;
      ASSERT_EQ(replay.MakeMove(line[i]), 1);
    }
    EXPECT_TRUE(replay.Equals(*G().position)) << "record and position";
    testview::ExpectViewShows(*view, *G().position);
  }

  // A sound manager over a recording output; false without the clips.
  bool StartSound(std::shared_ptr<kvs::platform::RecordingAudioOutput>* out) {
    const std::string waves = InstallFolder() + "wave";
    if (!std::filesystem::exists(waves + "/b00000.wav")) return false;
    *out = std::make_shared<kvs::platform::RecordingAudioOutput>();
    char cache[] = "/tmp/kvs-replay-cache-XXXXXX";
    if (mkdtemp(cache) == nullptr) return false;
    cacheFolder = cache;
    sound = std::make_unique<SoundManager>(*out, waves, cacheFolder + "/0cache.dat");
    return sound->GetStartResult() == SoundManager::kRunning;
  }

  // What the sound manager plays for a move read aloud, made apart.
  std::vector<uint8_t> Reading(const char* text) {
    auto out = std::make_shared<kvs::platform::RecordingAudioOutput>();
    SoundManager reader(out, InstallFolder() + "wave", cacheFolder + "/0cache.dat");
    EXPECT_GT(reader.ReadMove(settings.ByoYomiType, text, 0), 0) << text;
    EXPECT_TRUE(out->WaitForResults(1, std::chrono::milliseconds(testwin::kHangGuardMs)));
    return out->Image(0);
  }

  bool Quiet() {
    return PumpUntil([this] { return !sound->IsSpeaking(); }, testwin::kHangGuardMs, [] {});
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  kvs::platform::FakeTicks ticks{1000};
  std::unique_ptr<SoundManager> sound;
  std::string cacheFolder;
  ScriptedBox box;
  CMainFrame* frame = nullptr;
  CKVSView* view = nullptr;
  bool frameGone = false;
};

// ---------------------------------------------------------------------------
// Replay

TEST_F(ReplayTest, ReplayStepsAtTheSpeedsIntervalBothWaysAndStopsAtTheLinesEnd) {
  const struct {
    int speed, every;
  } speeds[] = {{500, 10}, {49, 1}, {100, 2}, {2000, 40}, {0, 1}, {-300, 1}};
  for (const auto& c : speeds) {
    SCOPED_TRACE(c.speed);
    MakeRecord();
    settings.KifuSpeed = c.speed;
    view->OnKifuFastForward();
    ASSERT_EQ(Running(), TIMERID_REPLAY);
    EXPECT_TRUE(view->WindowTimerRunning(TIMERID_REPLAY));
    EXPECT_EQ(settings.replayDirection, 1);
    // The first step comes at the first tick, the next every `every` ticks.
    std::vector<int> stepTicks;
    for (int tick = 1; tick <= 60 * c.every && Running() != 0; ++tick) {
      const int before = Ply();
      view->OnTimer(TIMERID_REPLAY);
      if (Ply() != before) {
        EXPECT_EQ(Ply(), before + 1);
        stepTicks.push_back(tick);
        ExpectAgreement("forward");
      }
    }
    ASSERT_EQ(stepTicks.size(), static_cast<std::size_t>(kLineLength));
    for (int i = 0; i < kLineLength; ++i) EXPECT_EQ(stepTicks[i], 1 + i * c.every) << i;
    // The line's end stopped it, the variation left alone.
    EXPECT_EQ(Running(), 0);
    EXPECT_FALSE(view->WindowTimerRunning(TIMERID_REPLAY));
    EXPECT_EQ(settings.replayDirection, 0);
    EXPECT_EQ(Ply(), kLineLength);

    // Backwards to the start.
    view->OnKifuRewind();
    ASSERT_EQ(Running(), TIMERID_REPLAY);
    EXPECT_EQ(settings.replayDirection, -1);
    int ticksTaken = 0;
    while (Running() != 0 && ticksTaken < 60 * c.every) {
      view->OnTimer(TIMERID_REPLAY);
      ++ticksTaken;
    }
    EXPECT_EQ(Ply(), 0);
    EXPECT_EQ(Running(), 0);
    EXPECT_EQ(settings.replayDirection, 0);
    // Six steps, then one tick more finds the start.
    EXPECT_EQ(ticksTaken, 1 + kLineLength * c.every);
    ExpectAgreement("back at the start");
  }
}

TEST_F(ReplayTest, CommandsFollowTheirEnablingAndShowTheirCheckMarks) {
  MakeRecord();
  settings.KifuSpeed = 49;
  wxMenuBar* menus = frame->GetMenuBar();
  wxToolBar* tools = frame->GetToolBar();
  const auto ui = [&](int id) {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxUpdateUIEvent update(WxIdOf(id));
    frame->ProcessWindowEvent(update);
    return update.GetEnabled();
  };
  // At the start: no rewind.
  EXPECT_FALSE(ui(cmd::ID_KIFU_REWIND));
  EXPECT_TRUE(ui(cmd::ID_KIFU_FORWARD));
  EXPECT_TRUE(ui(cmd::ID_KIFU_STOP));
  Command(cmd::ID_KIFU_REWIND);
  EXPECT_EQ(Running(), 0);
  EXPECT_EQ(settings.replayDirection, 0);

  Command(cmd::ID_KIFU_FORWARD);
  ASSERT_EQ(Running(), TIMERID_REPLAY);
  view->OnTimer(TIMERID_REPLAY);
  ASSERT_EQ(Ply(), 1);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(menus->IsChecked(WxIdOf(cmd::ID_KIFU_FORWARD)));
  EXPECT_FALSE(menus->IsChecked(WxIdOf(cmd::ID_KIFU_REWIND)));
  EXPECT_TRUE(tools->GetToolState(WxIdOf(cmd::ID_KIFU_FORWARD)));
  // A second start is refused while the replay runs.
  Command(cmd::ID_KIFU_REWIND);
  EXPECT_EQ(settings.replayDirection, 1);

  Command(cmd::ID_KIFU_STOP);
  EXPECT_EQ(Running(), 0);
  EXPECT_FALSE(view->WindowTimerRunning(TIMERID_REPLAY));
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(menus->IsChecked(WxIdOf(cmd::ID_KIFU_FORWARD)));
  EXPECT_FALSE(tools->GetToolState(WxIdOf(cmd::ID_KIFU_FORWARD)));
  // A stale tick after the stop does nothing.
  view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Ply(), 1);

  Command(cmd::ID_KIFU_REWIND);
  EXPECT_EQ(settings.replayDirection, -1);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(menus->IsChecked(WxIdOf(cmd::ID_KIFU_REWIND)));
  EXPECT_TRUE(tools->GetToolState(WxIdOf(cmd::ID_KIFU_REWIND)));
  view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Ply(), 0);
  view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Running(), 0);

  // With the snapshot flag every replay command is refused.
  doc.m_bSnapshot = 1;
  EXPECT_FALSE(ui(cmd::ID_KIFU_FORWARD));
  view->OnKifuFastForward();
  EXPECT_EQ(Running(), 0);
  doc.m_bSnapshot = 0;
  ExpectAgreement("after the commands");
}

TEST_F(ReplayTest, ReplayIsRefusedWhileTheClockRunsAndAGameStopsARunningReplay) {
  MakeRecord();
  settings.isComputer[0] = settings.isComputer[1] = 0;
  // The clock of a game.
  doc.SetGameState(STATE_WORD_GAME);
  ASSERT_EQ(view->StartGame(""), 1);
  ASSERT_TRUE(PumpUntil([this] { return Running() == TIMERID_CLOCK; }));
  Command(cmd::ID_KIFU_FORWARD);
  view->OnKifuFastForward();
  EXPECT_EQ(view->TimerControl(TIMER_REPLAY_FORWARD), -1);
  EXPECT_EQ(view->TimerControl(TIMER_REPLAY_STOP), -1);
  EXPECT_EQ(Running(), TIMERID_CLOCK);
  EXPECT_EQ(settings.replayDirection, 0);
  // The clock left running while viewing: the command itself is refused.
  doc.SetGameState(STATE_WORD_VIEWING);
  view->OnKifuFastForward();
  EXPECT_EQ(Running(), TIMERID_CLOCK);
  EXPECT_EQ(settings.replayDirection, 0);
  view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Ply(), 0);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_STOP), 0);

  // A game started while a replay runs gets its clock.
  view->OnKifuFastForward();
  ASSERT_EQ(Running(), TIMERID_REPLAY);
  doc.SetGameState(STATE_WORD_GAME);
  ASSERT_EQ(view->StartGame(""), 1);
  EXPECT_EQ(settings.replayDirection, 0);
  EXPECT_TRUE(PumpUntil([this] { return Running() == TIMERID_CLOCK; }));
  EXPECT_FALSE(view->WindowTimerRunning(TIMERID_REPLAY));
  EXPECT_EQ(Ply(), 0);
  view->TimerControl(TIMER_CLOCK_STOP);
  doc.SetGameState(STATE_WORD_VIEWING);
}

TEST_F(ReplayTest, AStepPutsALiftedPieceBackBeforeTheCursorMoves) {
  const struct {
    const char* name;
    bool keyboard;
  } ways[] = {{"mouse", false}, {"keyboard", true}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    MakeRecord();
    doc.SetGameState(STATE_WORD_KIFUEDIT);
    settings.KifuSpeed = 49;
    // The first player's pawn on 7g lifted.
    if (w.keyboard) {
      ASSERT_TRUE(view->OnKeyDown(WXK_RETURN));  // shows the cursor
      view->m_keyCursor[0] = view->m_bSenteBelow ? 2 : 6;
      view->m_keyCursor[1] = view->m_bSenteBelow ? 6 : 2;
      ASSERT_TRUE(view->OnKeyDown(WXK_RETURN));
      ASSERT_EQ(view->m_dragState, 2);
    } else {
      const wxPoint from = Square(7, 7);
      view->OnLButtonDown(from.x, from.y);
      view->OnMouseMove(from.x + 5, from.y - 20);
      ASSERT_EQ(view->m_dragState, 1);
    }
    ASSERT_NE(view->m_liftedPiece, 0);
    view->OnKifuFastForward();
    ASSERT_EQ(Running(), TIMERID_REPLAY);
    view->OnTimer(TIMERID_REPLAY);
    ASSERT_EQ(Ply(), 1);
    ExpectAgreement("after the step");
    EXPECT_EQ(view->m_bKeyCursor, 0);
    view->OnKifuStop();
    // The drop that follows lands nowhere: the record stays as it was.
    if (w.keyboard) {
      EXPECT_TRUE(view->OnKeyDown(WXK_RETURN));
    } else {
      const wxPoint to = Square(7, 6);
      view->OnLButtonUp(to.x, to.y);
    }
    EXPECT_EQ(Ply(), 1);
    EXPECT_EQ(G().record->GetLineLength(), kLineLength);
    EXPECT_EQ(G().current->next->child_count, 1);
    EXPECT_EQ(G().record->root->next->child_count, 1);
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(G().position->GetSquare(7, 6).GetValue(), FU);
    ExpectAgreement("after the drop");
    doc.SetGameState(STATE_WORD_VIEWING);
  }
}

TEST_F(ReplayTest, ForwardWaitsForEachReadingAndBackwardReadsNothing) {
  std::shared_ptr<kvs::platform::RecordingAudioOutput> out;
  if (!StartSound(&out)) GTEST_SKIP() << "no voice clips built";
  MakeRecord();
  settings.KifuSpeed = 49;
  settings.Sound[0] = settings.Sound[3] = 1;
  view->OnKifuFastForward();
  for (int ply = 1; ply <= kLineLength; ++ply) {
    out->Hold();
    view->OnTimer(TIMERID_REPLAY);
    ASSERT_EQ(Ply(), ply);
    ASSERT_TRUE(out->WaitForPlays(static_cast<std::size_t>(ply), std::chrono::milliseconds(testwin::kHangGuardMs)));
    // While the move is read, the ticks pass without a step.
    for (int i = 0; i < 5; ++i) view->OnTimer(TIMERID_REPLAY);
    EXPECT_EQ(Ply(), ply);
    out->Release();
    ASSERT_TRUE(Quiet());
  }
  view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Running(), 0);
  // Each reading was the move just made.
  ASSERT_EQ(out->ImageCount(), static_cast<std::size_t>(kLineLength));
  for (int i = 0; i < kLineLength; ++i) EXPECT_TRUE(out->Image(i) == Reading(kLine[i].text)) << kLine[i].text;

  // Backwards: nothing is read, and a voice still speaking holds nothing up.
  out->Hold();
  sound->PlayClip(SoundManager::ClipB(1, 0));
  ASSERT_TRUE(out->WaitForPlays(kLineLength + 1, std::chrono::milliseconds(testwin::kHangGuardMs)));
  view->OnKifuRewind();
  for (int i = 0; i < kLineLength; ++i) view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Ply(), 0);
  EXPECT_EQ(out->PlayCount(), static_cast<std::size_t>(kLineLength + 1));
  out->Release();
  ASSERT_TRUE(Quiet());

  // Without the replay switch nothing is read and nothing waits.
  settings.Sound[3] = 0;
  view->OnTimer(TIMERID_REPLAY);
  view->OnKifuFastForward();
  for (int i = 0; i < 3; ++i) view->OnTimer(TIMERID_REPLAY);
  EXPECT_EQ(Ply(), 3);
  EXPECT_EQ(out->PlayCount(), static_cast<std::size_t>(kLineLength + 1));
  view->OnKifuStop();
  ExpectAgreement("after the readings");
}

// ---------------------------------------------------------------------------
// Commentary

TEST_F(ReplayTest, CommentaryShowsEachCommentAndEndsAsTheBoxOrTheRecordSays) {
  const std::initializer_list<std::pair<int, const char*>> comments = {
      {1, "初手の解説"}, {3, "三手目\r\nの解説"}, {6, "最後の解説"}};
  const struct {
    const char* name;
    uint32_t word;
    bool scripted;          // the scripted box, else the view's own
    std::vector<int> answers;
    std::vector<int> shownAt;  // plies of the boxes
    int endPly;
    const char* caption;
    int tsumeReturns, daidoReturns;
    uint32_t endWord;  // when the dojo has no way back of its own
  } cases[] = {
      {"next to the end", STATE_WORD_VIEWING | BUSY_COMMENTARY, true, {1, 0, -1}, {1, 3, 6}, 6, "棋譜鑑賞", 0, 0,
       STATE_WORD_VIEWING},
      {"skip", STATE_WORD_VIEWING, true, {6}, {1}, 6, "棋譜鑑賞", 0, 0, STATE_WORD_VIEWING},
      {"cancel", STATE_WORD_VIEWING, true, {1, 2}, {1, 3}, 3, "棋譜鑑賞", 0, 0, STATE_WORD_VIEWING},
      {"mate dojo cancel", STATE_WORD_TSUME_REPLAY, true, {2}, {1}, 1, "詰将棋道場解説", 1, 0, 0},
      {"street dojo end", STATE_WORD_DAIDO_REPLAY, true, {6}, {1}, 6, "大道棋道場解説", 0, 1, 0},
      {"mate dojo without its menu", STATE_WORD_TSUME_REPLAY, true, {}, {1, 3, 6}, 6, "詰将棋道場解説", -1, 0,
       STATE_WORD_VIEWING},
      // The view's own box, the opening overview: 1 next, 2 cancel, 6 skip.
      {"overview box skip", STATE_WORD_VIEWING, false, {1, 6}, {1, 3}, 6, "棋譜鑑賞", 0, 0, STATE_WORD_VIEWING},
      {"overview box cancel", STATE_WORD_VIEWING, false, {2}, {1}, 1, "棋譜鑑賞", 0, 0, STATE_WORD_VIEWING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRecord(comments);
    box = ScriptedBox();
    box.ply = [this] { return Ply(); };
    box.answers.assign(c.answers.begin(), c.answers.end());
    view->SetCommentaryBox(c.scripted ? &box : nullptr);
    if (!c.scripted) {
      for (int a : c.answers) boxes.Answer(a);
    }
    const std::size_t boxesBefore = boxes.Boxes().size();
    int tsume = 0, daido = 0;
    doc.m_returnToMenuTsume = nullptr;
    if (c.tsumeReturns >= 0) doc.m_returnToMenuTsume = [&] { ++tsume; };
    doc.m_returnToMenuDaido = [&] { ++daido; };
    settings.FontPoint = 11;
    settings.overviewShown = 1;
    doc.SetGameState(c.word);
    ASSERT_EQ(doc.StartCommentary(), 0);
    EXPECT_EQ(settings.stateFlags, c.word | BUSY_COMMENTARY);
    EXPECT_EQ(settings.overviewShown, 0);
    ASSERT_EQ(Running(), TIMERID_OVERVIEW);
    // The box's first place: the commentary area of the layout on the screen.
    const DesignLayout& L = *view->m_pLayout;
    const wxPoint at = view->GetScreenPosition();
    const int left = at.x + view->m_originX + L[kLowerHandX];
    const int area[4] = {left, at.y + view->m_originY + L[kUpperHandY], left + L[kPaneWidth],
                         at.y + view->m_originY + L[kLowerHandY]};
    EXPECT_TRUE(std::equal(area, area + 4, settings.overviewRect));

    std::vector<int> shownAt;
    for (int tick = 0; tick < 40 && Running() == TIMERID_OVERVIEW; ++tick) {
      const std::size_t shown = c.scripted ? box.calls.size() : boxes.Boxes().size() - boxesBefore;
      const int ply = Ply();
      view->OnTimer(TIMERID_OVERVIEW);
      if ((c.scripted ? box.calls.size() : boxes.Boxes().size() - boxesBefore) > shown) shownAt.push_back(ply);
    }
    EXPECT_EQ(Running(), 0);
    EXPECT_FALSE(view->WindowTimerRunning(TIMERID_OVERVIEW));
    EXPECT_EQ(shownAt, c.shownAt);
    EXPECT_EQ(Ply(), c.endPly);
    EXPECT_EQ(tsume, std::max(c.tsumeReturns, 0));
    EXPECT_EQ(daido, c.daidoReturns);
    if (c.endWord != 0) {
      EXPECT_EQ(settings.stateFlags, c.endWord);
    }
    if (c.scripted) {
      ASSERT_EQ(box.calls.size(), c.shownAt.size());
      for (std::size_t i = 0; i < box.calls.size(); ++i) {
        const ScriptedBox::Call& call = box.calls[i];
        EXPECT_EQ(call.caption, c.caption);
        EXPECT_EQ(call.fontPoint, 11);
        EXPECT_EQ(call.text, G().record->GetLineNode(call.ply)->comment.GetText());
        // Each box opens where the last was left.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(call.placement[k], area[k] + 7 * static_cast<int>(i)) << i;
      }
    } else {
      const auto shown = boxes.Boxes();
      ASSERT_EQ(shown.size() - boxesBefore, c.shownAt.size());
      for (std::size_t i = 0; i < c.shownAt.size(); ++i)
        EXPECT_EQ(shown[boxesBefore + i].text, G().record->GetLineNode(c.shownAt[i])->comment.GetText());
    }
    ExpectAgreement("after the commentary");
    doc.SetGameState(STATE_WORD_VIEWING);
  }
  view->SetCommentaryBox(nullptr);
}

TEST_F(ReplayTest, CommentaryOpensNoBoxWhileTheVoiceSpeaks) {
  std::shared_ptr<kvs::platform::RecordingAudioOutput> out;
  if (!StartSound(&out)) GTEST_SKIP() << "no voice clips built";
  MakeRecord({{1, "初手の解説"}});
  settings.Sound[0] = settings.Sound[3] = 1;
  view->SetCommentaryBox(&box);
  out->Hold();
  ASSERT_EQ(doc.StartCommentary(), 0);
  // The first move is read as it is made.
  view->OnTimer(TIMERID_OVERVIEW);
  ASSERT_EQ(Ply(), 1);
  ASSERT_TRUE(out->WaitForPlays(1, std::chrono::milliseconds(testwin::kHangGuardMs)));
  for (int i = 0; i < 4; ++i) view->OnTimer(TIMERID_OVERVIEW);
  EXPECT_TRUE(box.calls.empty());
  EXPECT_EQ(Ply(), 1);
  out->Release();
  ASSERT_TRUE(Quiet());
  out->Hold();
  view->OnTimer(TIMERID_OVERVIEW);  // the comment, then the next move read
  ASSERT_EQ(box.calls.size(), 1u);
  EXPECT_EQ(box.calls[0].ply, 1);
  EXPECT_EQ(Ply(), 2);
  ASSERT_TRUE(out->WaitForPlays(2, std::chrono::milliseconds(testwin::kHangGuardMs)));
  out->Release();
  ASSERT_TRUE(Quiet());
  EXPECT_TRUE(out->Image(0) == Reading(kLine[0].text));
  EXPECT_TRUE(out->Image(1) == Reading(kLine[1].text));
  // A replay cannot start while the commentary runs.
  view->OnKifuFastForward();
  EXPECT_EQ(Running(), TIMERID_OVERVIEW);
  EXPECT_EQ(settings.replayDirection, 0);
  // Stopped by the document: a late tick does nothing.
  ASSERT_EQ(view->TimerControl(TIMER_OVERVIEW_STOP), 0);
  view->OnTimer(TIMERID_OVERVIEW);
  EXPECT_EQ(Ply(), 2);
  view->SetCommentaryBox(nullptr);
  doc.SetGameState(STATE_WORD_VIEWING);
}

TEST_F(ReplayTest, ACommentaryThatCannotStartLeavesTheWordAsItWas) {
  MakeRecord({{1, "解説"}});
  view->OnKifuFastForward();
  ASSERT_EQ(Running(), TIMERID_REPLAY);
  // A running replay gives way.
  ASSERT_EQ(doc.StartCommentary(), 0);
  EXPECT_EQ(Running(), TIMERID_OVERVIEW);
  EXPECT_EQ(settings.replayDirection, 0);
  // With the commentary's timer taken, a second start is refused.
  const uint32_t word = settings.stateFlags;
  EXPECT_EQ(doc.StartCommentary(), -1);
  EXPECT_EQ(settings.stateFlags, word);
  view->TimerControl(TIMER_OVERVIEW_STOP);
  doc.SetGameState(STATE_WORD_VIEWING);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_START), 0);
  EXPECT_EQ(doc.StartCommentary(), -1);
  EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING);
  view->TimerControl(TIMER_CLOCK_STOP);
}

// A box that runs something of the test while it is open.
class BoxWith : public CKVSView::CommentaryBox {
 public:
  std::function<void()> during;
  int shown = 0;
  int Show(const char*, const char*, int, int*) override {
    ++shown;
    during();
    return 1;
  }
};

TEST_F(ReplayTest, TimerMessagesWhileTheBoxIsOpenAreDropped) {
  MakeRecord({{1, "解説"}});
  settings.KifuSpeed = 49;
  ASSERT_EQ(doc.GoToMove(1, false), 1);
  BoxWith inner;
  inner.during = [&] {
    for (int i = 0; i < 3; ++i) {
      view->OnTimer(TIMERID_OVERVIEW);
      view->OnTimer(TIMERID_REPLAY);
    }
    EXPECT_EQ(Ply(), 1);
  };
  view->SetCommentaryBox(&inner);
  ASSERT_EQ(doc.StartCommentary(), 0);
  view->OnTimer(TIMERID_OVERVIEW);
  EXPECT_EQ(inner.shown, 1);
  EXPECT_EQ(Ply(), 2);
  // The guard is down again once the box is closed.
  view->OnTimer(TIMERID_OVERVIEW);
  EXPECT_EQ(Ply(), 3);
  view->TimerControl(TIMER_OVERVIEW_STOP);
  view->SetCommentaryBox(nullptr);
  doc.SetGameState(STATE_WORD_VIEWING);
  ExpectAgreement("after the box");
}

TEST_F(ReplayTest, TheViewMayGoWhileTheCommentsBoxIsOpen) {
  MakeRecord({{1, "解説"}});
  ASSERT_EQ(doc.GoToMove(1, false), 1);
  BoxWith closing;
  closing.during = [&] {
    frame->Destroy();
    ASSERT_TRUE(PumpUntil([&] { return frameGone; }));
  };
  view->SetCommentaryBox(&closing);
  ASSERT_EQ(doc.StartCommentary(), 0);
  view->OnTimer(TIMERID_OVERVIEW);
  EXPECT_EQ(closing.shown, 1);
  ASSERT_TRUE(frameGone);
  // Nothing stepped after the view went, and the document holds no link.
  EXPECT_EQ(Ply(), 1);
  EXPECT_EQ(doc.m_pCommentaryView, nullptr);
  EXPECT_EQ(doc.StartCommentary(), -1);
}

// A picture of the window during a replay, when asked for: KVS_REPLAY_SHOT
// names the file.
TEST_F(ReplayTest, Screenshot) {
  const char* path = std::getenv("KVS_REPLAY_SHOT");
  if (path == nullptr) GTEST_SKIP() << "KVS_REPLAY_SHOT not set";
  MakeRecord();
  settings.KifuSpeed = 200;
  settings.AnimPlay = 1;
  view->SetTicks(&kvs::platform::SystemTicks());
  frame->SetSize(0, 0, 1280, 960);
  PumpUntil([this] { return frame->GetSize() == wxSize(1280, 960); });
  testwin::Settle();
  view->OnKifuFastForward();
  ASSERT_TRUE(PumpUntil([this] { return Ply() == 3; }));
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  testwin::Settle();
  const std::string command = std::string("import -window root '") + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  view->OnKifuStop();
  view->SetTicks(&ticks);
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
