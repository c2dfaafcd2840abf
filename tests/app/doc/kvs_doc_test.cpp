/*
 * Drives a CKVSDoc through its commands and checks the state word, the record, the hints to the
 * view and the message boxes that come back. The document works on an AppSettings over an
 * in-memory store, so a test sets the mode by writing stateFlags and sees the effect in the same
 * object. Moves are played straight into the document's game, past its commands. The last test
 * saves settings, reopens the store and starts a game from a second AppSettings, so it covers the
 * path from stored value to clock and start position.
 */
#include "app/kvs_doc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "app/command_ids.h"
#include "game_util.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"

namespace {

// Stands in for the window: it keeps what the document sends and decides nothing. started is false
// at first, so the document sees a program that is still starting until a test sets it.
class FakeView : public DocumentView {
 public:
  void OnUpdate(int hint) override { hints.push_back(hint); }
  bool StartupDone() const override { return started; }
  void PostShowStartMenu() override { ++startMenus; }
  std::vector<int> hints;
  bool started = false;
  int startMenus = 0;
};

// Members are built in the order declared, so store, settings and boxes exist before doc takes
// their addresses. view and lastFormat come after doc and are therefore handed over in the
// constructor's body, when they exist too.
class DocTest : public ::testing::Test {
 protected:
  DocTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
    doc.SetView(&view);
    doc.SetLastFormat(&lastFormat);
  }
  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  FakeView view;
  int lastFormat = 0;
};

TEST_F(DocTest, SetGameStateStoresTheWordAndSendsItsHint) {
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  EXPECT_EQ(settings.stateFlags, STATE_WORD_KIFUEDIT);
  EXPECT_EQ(view.hints, std::vector<int>{UPDATE_MODE});

  // Into and out of the lecture mode: the lecture flag and the list limit
  // follow, and the comments go when it ends.
  testutil::Play(*doc.m_pGame, {7776, 3334});
  // The comment at ply 1 is there to be lost: without it the check after the lecture mode ends
  // would pass on a record that never had one.
  doc.m_pGame->record->SetComment(1, "comment");
  view.hints.clear();
  doc.SetGameState(0x40000003);
  EXPECT_EQ(doc.m_pGame->lectureMode, 1);
  EXPECT_EQ(doc.m_pGame->record->listPlyLimit, 2);
  doc.SetGameState(STATE_WORD_VIEWING);
  EXPECT_EQ(doc.m_pGame->lectureMode, 0);
  EXPECT_EQ(doc.m_pGame->record->listPlyLimit, -1);
  EXPECT_EQ(doc.m_pGame->record->GetLineNode(1)->comment.GetLength(), 0);
  // The two changes send one hint apiece, and neither is the UPDATE_MODE that the change to record
  // edit sent above.
  EXPECT_EQ(view.hints, (std::vector<int>{UPDATE_LECTURE_ON, UPDATE_LECTURE_OFF}));
}

TEST_F(DocTest, InputModeByWordSideAndBusyBits) {
  struct Row {
    uint32_t word;
    bool computerToMove;
    int expected;
  };
  // The expected values are 0 where the board takes no input, 1 in board edit, and 2 where moves
  // are entered. The word decides first; isComputer matters in the plain game word, where a
  // computer to move turns 2 into 0.
  const Row rows[] = {
      {STATE_WORD_VIEWING, false, 0},
      {STATE_WORD_BOARDEDIT, false, 1},
      {STATE_WORD_KIFUEDIT, false, 2},
      {STATE_WORD_KIFUEDIT, true, 2},  // only a game asks whose turn it is
      {STATE_WORD_GAME, false, 2},
      {STATE_WORD_GAME, true, 0},
      {STATE_WORD_GAME | BUSY_VOICE, false, 0},
      {STATE_WORD_GAME | BUSY_MATE, false, 2},  // not in the busy mask alone
      {STATE_WORD_TSUME_REPLAY, false, 0},
      {STATE_BOARDINPUT | STATE_FOLLOWRECORD | MODE_GAME, false, 2},
      {STATE_WORD_BOARDEDIT | STATE_BATCH, false, 0},
  };
  for (const Row& row : rows) {
    settings.stateFlags = row.word;
    // No move has been played yet, so side 0 is to move and its switch is the one that can count.
    settings.isComputer[0] = row.computerToMove ? 1 : 0;
    EXPECT_EQ(doc.GetInputMode(), row.expected) << std::hex << row.word;
  }
  // Gote to move: its switch counts.
  testutil::Play(*doc.m_pGame, {7776});
  // After 7776 side 1 is to move. Side 0 is set to the computer on purpose: reading the wrong
  // switch would give 0 instead of 2.
  settings.stateFlags = STATE_WORD_GAME;
  settings.isComputer[0] = 1;
  settings.isComputer[1] = 0;
  EXPECT_EQ(doc.GetInputMode(), 2);
}

TEST_F(DocTest, NewDocumentRefusedInGamesAndShowsTheMenuOnlyAfterStartUp) {
  EXPECT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(view.startMenus, 0);  // at start-up the view shows it itself
  EXPECT_EQ(view.hints, std::vector<int>{UPDATE_ALL});
  view.started = true;
  EXPECT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(view.startMenus, 1);

  // A braced list in a range for needs one element type, hence the conversion of MODE_NINTEI.
  for (uint32_t word : {STATE_WORD_GAME, STATE_WORD_NINTEI, uint32_t{MODE_NINTEI},
                        STATE_WORD_VIEWING | STATE_BATCH, STATE_WORD_BOARDEDIT | BUSY_ENGINE}) {
    settings.stateFlags = word;
    EXPECT_FALSE(doc.OnNewDocument()) << std::hex << word;
  }
  // The five refusals were silent and left the count alone. OnFileNew, called next under the last
  // of those words, is refused as well but says so in a box.
  EXPECT_EQ(view.startMenus, 1);
  doc.OnFileNew();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "現在のモードでは、メニューを開けません");
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  doc.OnFileNew();
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(view.startMenus, 2);
}

TEST_F(DocTest, CommandStateFollowsTheRecordCursor) {
  GameState& game = *doc.m_pGame;
  testutil::Play(game, {7776, 3334});
  // The cursor is a move node and its next is the position after that move. Going back by hand
  // therefore takes two steps, the node and a copy of its position, because Play goes on from
  // both.
  KifuMoveNode* second = game.current;
  // A second move at ply 2: a branch.
  game.current = second->owner->GetParent(0);
  *game.position = game.current->next->position;
  // The position at ply 1 now has two moves, 3334 and 8384, and the cursor stands on the second.
  // That gives 2 siblingContinuations, and 0 continuations since nothing follows 8384.
  testutil::Play(game, {8384});
  CommandState s = doc.GetCommandState();
  EXPECT_EQ(s.ply, 2);
  EXPECT_EQ(s.siblingContinuations, 2);
  EXPECT_EQ(s.continuations, 0);
  EXPECT_TRUE(doc.UpdateCommand(cmd::ID_BRANCH_NEXT)->enabled);
  EXPECT_FALSE(doc.UpdateCommand(cmd::ID_KIFU_NEXT)->enabled);

  // MoveCursor takes its target from the function passed in, here the node at ply 0 of the same
  // line. The position follows the cursor, so side 0 is to move again.
  doc.MoveCursor(0, [](KifuRecord* record, KifuMoveNode* node) {
    return record->GetNodeAtPly(node, 0);
  });
  EXPECT_EQ(doc.GetCommandState().ply, 0);
  EXPECT_EQ(game.position->teban, 0);
  EXPECT_FALSE(doc.UpdateCommand(cmd::ID_KIFU_PREV)->enabled);
  EXPECT_TRUE(doc.UpdateCommand(cmd::ID_KIFU_NEXT)->enabled);
  // A move does follow ply 0, so it is the snapshot flag alone that disables the command here.
  doc.m_bSnapshot = 1;
  EXPECT_FALSE(doc.UpdateCommand(cmd::ID_KIFU_NEXT)->enabled);
}

TEST_F(DocTest, OpenDocumentLoadsOrKeepsTheRecord) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/kvs-doc-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string good = std::string(folder) + "/game.csa";
  {
    std::ofstream out(good);
    out << "V2.2\nN+a\nN-b\nPI\n+\n+7776FU\n-3334FU\n";
  }
  const std::string bad = std::string(folder) + "/broken.kif";
  {
    std::ofstream out(bad);
    out << "\x01\x02 not a record";
  }
  // The number of moves tells the records apart: 1 is the present one, 2 the one in game.csa.
  testutil::Play(*doc.m_pGame, {2726});
  settings.stateFlags = 0x1AB00000;  // an interrupted game
  EXPECT_FALSE(doc.OnOpenDocument(bad));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 1);
  EXPECT_EQ(settings.stateFlags, 0x1AB00000u);

  view.hints.clear();
  EXPECT_TRUE(doc.OnOpenDocument(good));
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 2);
  EXPECT_EQ(lastFormat, 3);
  EXPECT_EQ(settings.KifuFolder, std::string(folder) + "/");
  // From 0x1AB00000 to 0x1AA00000 the bit 0x00100000 is dropped. The failed open above left it
  // set, so it goes when a record is really replaced.
  EXPECT_EQ(settings.stateFlags, 0x1AA00000u);  // can no longer be resumed
  EXPECT_EQ(doc.Title(), "game.csa");
  EXPECT_EQ(view.hints, (std::vector<int>{UPDATE_MODE, UPDATE_ALL}));

  settings.stateFlags = STATE_WORD_GAME;
  EXPECT_FALSE(doc.OnOpenDocument(good));
  EXPECT_EQ(boxes.Boxes().back().text, "棋譜を読み込めるのは、棋譜鑑賞/編集状態時のみです");
  std::remove(good.c_str());
  std::remove(bad.c_str());
  rmdir(folder);
}

}  // namespace

// The new-game values saved by one block start the game of the next run.
TEST(DocNormalGame, SavedValuesReachTheNextRunsGame) {
  kvs::platform::MemorySettingsStore store;
  {
    AppSettings first(&store);
    first.defaultKifuFolder = [] { return std::string("/tmp/"); };
    first.Load();
    first.currentUser = "名人";
    NormalGameSettings& n = first.normalGame;
    n[NormalGameSettings::senteIsComputer] = 0;
    n[NormalGameSettings::goteIsComputer] = 1;
    n[NormalGameSettings::detailed] = 1;
    n[NormalGameSettings::senteTimed] = 1;
    n[NormalGameSettings::senteMinutes] = 15;
    n[NormalGameSettings::senteByoyomi] = 5;  // 60 seconds
    n[NormalGameSettings::senteConsider] = 2;
    n[NormalGameSettings::goteTimed] = 0;
    n[NormalGameSettings::handicap] = 3;  // 飛車落ち
    n[NormalGameSettings::level] = 2;
    n[NormalGameSettings::strategy] = 2;
    ASSERT_EQ(first.Save(), 1);
  }
  // The first AppSettings is gone by now, so whatever the second one knows has come through the
  // store.
  store.Reopen();
  AppSettings next(&store);
  next.defaultKifuFolder = [] { return std::string("/tmp/"); };
  ASSERT_EQ(next.Load(), 1);
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc(&next, &boxes);
  next.stateFlags = STATE_WORD_VIEWING;
  doc.StartNormalGame();
  EXPECT_EQ(next.clocks[0].main_time, 15 * 60);
  EXPECT_EQ(next.clocks[0].byoyomi, 60);
  EXPECT_EQ(next.clocks[0].count, 2);
  EXPECT_EQ(next.clocks[1].main_time, -1);
  EXPECT_EQ(next.strategyChoice, 2);
  EXPECT_EQ(next.isComputer[0], 0);
  EXPECT_EQ(next.isComputer[1], 1);
  EXPECT_EQ(next.computerLevel[1], 2);
  // Handicap 3 in the settings corresponds to start code 0x200. It counts because detailed was
  // saved as 1; the simple layout starts even whatever the handicap says.
  KifuPosition rookOff;
  rookOff.SetInitial(0x200);
  EXPECT_TRUE(doc.m_pGame->position->Equals(rookOff));
  // The counter-check shows that Equals tells the two starts apart.
  KifuPosition even;
  even.SetInitial(0);
  EXPECT_FALSE(doc.m_pGame->position->Equals(even));
  EXPECT_STREQ(doc.m_pGame->record->names[0].GetText(), "名人");
  EXPECT_STREQ(doc.m_pGame->record->names[1].GetText(), "翠嶺将棋(初級)");
  // Without a view the game does not start: the state word stays.
  EXPECT_EQ(next.stateFlags, STATE_WORD_VIEWING);
}
