// The end of a game on the board view hands the finished game to the
// review: the text reaches the view's review window after the result box,
// and the remarks land in the record. The computer player runs on a
// scripted engine whose scores and predictions are known.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "scripted_engine.h"
#include "view_test.h"
#include "window_test.h"

namespace {

using testutil::Answer;
using testutil::ScriptedEngine;
using testwin::PumpUntil;

// The board view with its review window replaced by a record of what it
// was given and how many boxes had been shown by then.
class ReviewView : public CKVSView {
 public:
  using CKVSView::CKVSView;
  void ShowKansouWindow(const std::string& text) override {
    texts.push_back(text);
    boxesBefore.push_back(boxes != nullptr ? boxes->Boxes().size() : 0);
  }
  std::vector<std::string> texts;
  std::vector<size_t> boxesBefore;
  kvs::platform::ScriptedMessageBoxService* boxes = nullptr;
};

class KansouGameTest : public ::testing::Test {
 protected:
  KansouGameTest() : settings(&store), doc(&settings, &boxes) {
    testview::QuietSettings(settings);
    settings.Sakiyomi = 0;
    settings.Kansou = 1;
    doc.random = [] { return 0; };
  }

  void SetUp() override {
    kvs::platform::gui::ForceScreenDepth(24);
    computer = std::make_unique<ComputerCall>(engine, boxes, ticks);
    ASSERT_TRUE(computer->HasThread());
    frame = testview::ShowFrame(doc, store, boxes, frameGone);
    CKVSView::Services s = testview::BaseServices(doc, settings, boxes);
    s.computer = computer.get();
    ASSERT_NO_FATAL_FAILURE(testview::OpenView(view, frame, doc, s, &ticks));
    view->boxes = &boxes;
  }

  void TearDown() override {
    testview::CloseFrame(frame, frameGone);
    computer.reset();
    kvs::platform::gui::ForceScreenDepth(0);
  }

  // A game from the even start at level 2; the review gate as the new-game
  // start sets it for one computer.
  void BeginGame(int senteComputer, int goteComputer) {
    doc.m_pGame->NewGame(0);
    doc.UpdateAllViews(UPDATE_ALL);
    settings.isComputer[0] = senteComputer;
    settings.isComputer[1] = goteComputer;
    settings.computerLevel[0] = settings.computerLevel[1] = 2;
    settings.runValue = 1;
    doc.SetGameState(STATE_WORD_GAME);
    ASSERT_EQ(view->StartGame("f2_"), 1);
    ASSERT_TRUE(PumpUntil([this] { return (settings.stateFlags & BUSY_VOICE) == 0; }));
  }

  void Drag(int ff, int fr, int tf, int tr) {
    testview::Drag(*view, testview::SquareCentre(*view, ff, fr), testview::SquareCentre(*view, tf, tr));
  }
  bool UsersTurnAt(int ply) {
    return PumpUntil([&] {
      return doc.m_pGame->current->next->ply == ply && (settings.stateFlags & BUSY_ENGINE) == 0;
    });
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes.Boxes()) out.push_back(b.text);
    return out;
  }
  std::string CommentAt(int ply) const {
    const KifuMoveNode* node = doc.m_pGame->record->GetLineNode(ply);
    return node != nullptr && node->comment.GetText() != nullptr ? node->comment.GetText() : "";
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  kvs::platform::FakeTicks ticks{1000};
  ScriptedEngine engine{ticks};
  std::unique_ptr<ComputerCall> computer;
  CMainFrame* frame = nullptr;
  ReviewView* view = nullptr;
  bool frameGone = false;
};

ScriptedEngine::Think Reply(int ff, int fr, int tf, int tr, int score, int32_t predicted) {
  ScriptedEngine::Think t;
  t.book = true;
  t.move = Answer(ff, fr, tf, tr);
  t.out = ThinkResult{score, 0, predicted, THINK_MIDDLE};
  return t;
}

// The user plays the move the computer expected and turns the game round
// (-100 to +450 for sente), then resigns: the live game's cleared analysis
// of the user's move gives the thresholds 200, 500 and 1000.
TEST_F(KansouGameTest, TheUsersResignationEndsInTheReview) {
  engine.AddThink(Reply(3, 3, 3, 4, -100, testutil::Pack(2, 7, 2, 6)));
  engine.AddThink(Reply(8, 3, 8, 4, 450, testutil::Pack(5, 7, 5, 6)));
  BeginGame(0, 1);
  Drag(7, 7, 7, 6);
  ASSERT_TRUE(UsersTurnAt(2));
  Drag(2, 7, 2, 6);
  ASSERT_TRUE(UsersTurnAt(4));
  const KifuMoveNode* cursor = doc.m_pGame->current;
  view->OnResign();
  ASSERT_TRUE(PumpUntil([&] { return settings.stateFlags == STATE_WORD_VIEWING && !view->texts.empty(); }));
  ASSERT_EQ(view->texts.size(), 1u);
  EXPECT_EQ(view->texts[0],
            "感想のレベル：初級\n\n4手までであなたが投了しました。\n"
            "えっ、むしろ私の方が芳しくない局面だと思いましたが。\n"
            "3手目▲２六歩で形勢を逆転されたように思いました。\n");
  // After the result box.
  ASSERT_GE(view->boxesBefore[0], 1u);
  EXPECT_EQ(BoxTexts()[view->boxesBefore[0] - 1], "投了です。コンピュータの勝ちです。");
  EXPECT_EQ(CommentAt(0), "感想のレベル：初級");
  EXPECT_EQ(CommentAt(3), "3手目▲２六歩で形勢を逆転されたように思いました。");
  EXPECT_EQ(CommentAt(1), "");
  EXPECT_EQ(doc.m_pGame->current, cursor) << "the review leaves the cursor where the game left it";
}

TEST_F(KansouGameTest, TheComputersResignationIsReviewedToo) {
  ScriptedEngine::Think resign;
  resign.book = true;
  resign.result = CHUBAN_NOMOVE;
  engine.AddThink(resign);
  BeginGame(0, 1);
  Drag(7, 7, 7, 6);
  ASSERT_TRUE(PumpUntil([&] { return settings.stateFlags == STATE_WORD_VIEWING && !view->texts.empty(); }));
  EXPECT_EQ(view->texts, std::vector<std::string>{"感想のレベル：初級\n\n1手までで翠嶺将棋が投了しました。\n"});
  EXPECT_EQ(BoxTexts().back(), "投了です。あなたの勝ちです。");
}

TEST_F(KansouGameTest, NoReviewWithoutExactlyOneComputer) {
  BeginGame(0, 0);
  Drag(7, 7, 7, 6);
  ASSERT_TRUE(PumpUntil([&] { return doc.m_pGame->current->next->ply == 1; }));
  view->OnResign();
  ASSERT_TRUE(PumpUntil([&] { return settings.stateFlags == STATE_WORD_VIEWING; }));
  ASSERT_TRUE(testwin::Drain());
  EXPECT_TRUE(view->texts.empty());
  EXPECT_EQ(CommentAt(0), "");
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
