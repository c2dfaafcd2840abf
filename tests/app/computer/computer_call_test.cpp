/*
 * Each test scripts answers into a fake engine, sends a request through ComputerCall from the test
 * thread, and checks what the worker thread does with it: the engine calls recorded, the state
 * number, the sleeps on a fake clock and the messages posted to a recording target. A held think
 * or mate search parks the worker at a known point, so a test waits for the hold, looks at the
 * state or sends another request, then releases or stops it. Results are read only after the
 * message has arrived. Counts that must be final are read after Drain, which destroys the
 * ComputerCall and so ends its worker.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/computer_call.h"
#include "game_util.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/ticks.h"
#include "scripted_engine.h"

using namespace kvs::platform;
using namespace std::chrono_literals;
using testutil::Answer;
using testutil::Pack;
using testutil::Play;
using Think = testutil::ScriptedEngine::Think;

namespace {

// What both a finished think and a dojo defence post. Both parameters are zero, so the move itself
// has to be fetched with ResultMove once this message is in.
const PostedMessage kMove{WM_COMPUTERMOVE, 0, 0};

using testutil::kHangGuard;

// Polls a condition until it holds or the guard has passed.
template <typename P>
bool Eventually(P condition) {
  // The guard runs on the real clock. The fixture's FakeTicks takes no part in it, so waiting here
  // cannot disturb the times and sleeps a test checks.
  const auto end = std::chrono::steady_clock::now() + kHangGuard;
  // The condition is tested before the deadline, so one that already holds returns true without a
  // sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// The entries added since `from` were counted, used to cut one case's sleeps out of a growing
// list. With three entries and from = 1 it gives the last two; the clamp makes a `from` past the
// end give an empty list instead of an iterator out of range.
std::vector<uint32_t> Tail(const std::vector<uint32_t>& all, std::size_t from) {
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

class ComputerCallTest : public ::testing::Test {
 protected:
  // Without a worker no request would ever be answered, and each wait below would run to its guard
  // before failing.
  void SetUp() override { ASSERT_TRUE(call->HasThread()); }

  // Filtered by thread, because a request can also sleep on the calling thread while it polls for
  // the engine, and those sleeps must not count as the worker's.
  std::vector<uint32_t> WorkerSleeps() const { return ticks.SleepsOf(engine.Worker()); }
  // Ends the worker, so that everything queued has run and posted.
  void Drain() { call.reset(); }

  FakeTicks ticks{1000};
  testutil::ScriptedEngine engine{ticks};
  ScriptedMessageBoxService boxes;
  std::shared_ptr<RecordingMessageTarget> view = std::make_shared<RecordingMessageTarget>();
  // Declared after the clock, engine and box service it is given, so it is destroyed before them.
  // Its worker may still be using them until its destructor has returned.
  std::unique_ptr<ComputerCall> call = std::make_unique<ComputerCall>(engine, boxes, ticks);
  GameState game;
};

// Sente 7776, gote 3334: the computer (gote) predicts 2726 and used
// strategy 5 on its move.
KifuMoveNode* OpenGame(GameState& game, int32_t predicted = Pack(2, 7, 2, 6)) {
  // The analysis goes on the node of the last move played, which is where a ponder looks for the
  // reply to expect and for the strategy to carry on. The game is left with sente to move.
  Play(game, {7776});
  KifuMoveNode* computer = Play(game, {3334});
  computer->analysis.strategy = 5;
  computer->analysis.predicted_reply = predicted;
  return computer;
}

TEST_F(ComputerCallTest, ThinkCarriesTheGameAndAnswersThroughTheStates) {
  Play(game, {7776});
  // This strategy must come back as senkei 4 in the request, although sente's 2726 is played after
  // it: the value is taken from the computer's own last move, not from the last move of the game.
  Play(game, {3334})->analysis.strategy = 4;  // the computer's previous move
  Play(game, {2726});
  // Held in the search so that the running state can be seen. In these tests a think shows 9 while
  // queued, 17 in its set-up and 25 in its search; a ponder shows 10, 18 and 26, one more at each
  // stage.
  engine.AddThink({.move = Answer(8, 8, 2, 2, 1), .out = {-35, 6, Pack(3, 1, 2, 2), 2},
                   .hold_search = true});
  ASSERT_EQ(call->Chuban(view, game, 6000, 3000, 100, 4, 3), 1);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_EQ(call->State(), 25);
  EXPECT_EQ(view->Count(), 0u);
  engine.Release();
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(view->Messages()[0], kMove);
  EXPECT_EQ(call->State(), 0);
  // The piece and captured fields are zero, since the engine's answer gives only the squares and
  // the promotion flag.
  EXPECT_EQ(call->ResultMove(), KifuMove(8, 8, 2, 2, 0, 0, 1, SASHITE_NORMAL));
  EXPECT_EQ(call->Result(), (ThinkResult{-35, 6, Pack(3, 1, 2, 2), 2}));

  const auto seen = engine.Chubans();
  ASSERT_EQ(seen.size(), 1u);
  const ComputerRequest& r = seen[0].request;
  EXPECT_EQ(seen[0].state, 9);
  // The fake clock starts at 1000 and nothing has advanced it, so this is the moment of the Chuban
  // call. The 950 ms minimum is counted from it.
  EXPECT_EQ(r.request_time, 1000u);
  // The first five values are Chuban's arguments in order. The last, teban, comes from the game:
  // after three moves gote is to play, which is 1.
  EXPECT_EQ(std::vector<int32_t>({r.mochi, r.byou, r.kouryo, r.tesuu, r.level, r.teban}),
            std::vector<int32_t>({6000, 3000, 100, 4, 3, 1}));
  EXPECT_EQ(r.result.senkei, 4);
  EXPECT_EQ(r.result.yosoku, 0);
  EXPECT_EQ(r.history_count, 3);
  EXPECT_EQ(seen[0].history, testutil::ExpectedHistory(game));
  // The history runs from the newest move backwards, so 2726, played last, comes first.
  EXPECT_EQ(seen[0].history[0], (HistoryMove{2, 7, 2, 6, KOMA_FU, 0, 0, 1}));
  EngineBoardImage board;
  game.position->ExportEngineBoard(board);
  EXPECT_EQ(std::vector<uint8_t>(r.board.bytes, r.board.bytes + 176),
            std::vector<uint8_t>(board.bytes, board.bytes + 176));
}

// The worker sleeps only for what is left of the 950 ms. An engine that took 200 ms leaves 750,
// one that took 949 leaves 1, and at 950 or more there is no sleep call at all, not even one of
// zero. A book answer takes no time on the fake clock and so waits the full 950.
TEST_F(ComputerCallTest, AnswerIsNeverSoonerThan950MsAfterTheRequest) {
  struct Case {
    Think think;
    std::vector<uint32_t> sleeps;
  };
  const Case cases[] = {
      {{.advance_ms = 200}, {750}},
      {{.advance_ms = 2000}, {}},
      {{.advance_ms = 950}, {}},
      {{.advance_ms = 949}, {1}},
      {{.book = true}, {950}},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    engine.AddThink(c.think);
    // The fake clock keeps the sleeps of all cases, so each case remembers where its own begin.
    // The view keeps its messages too, hence the running count n.
    const std::size_t before = WorkerSleeps().size();
    call->Chuban(view, game, 0, 1000, 0, 1, 2);
    ASSERT_TRUE(view->WaitForCount(++n, kHangGuard));
    EXPECT_EQ(Tail(WorkerSleeps(), before), c.sleeps) << c.think.advance_ms;
    EXPECT_EQ(call->State(), 0);
  }
}

// CHUBAN_NOMOVE and CHUBAN_NOFILE both end as a resignation; only the missing file also tells the
// user why. A win is passed on as such even when it comes from the book.
TEST_F(ComputerCallTest, ResultCodesBecomeMovesResignationsOrWins) {
  struct Case {
    Think think;
    int type;
    bool message;
  };
  const Case cases[] = {
      {{.result = CHUBAN_OK}, SASHITE_NORMAL, false},
      {{.result = CHUBAN_WIN, .book = true}, SASHITE_KACHI, false},
      {{.result = CHUBAN_NOMOVE}, SASHITE_TORYO, false},
      {{.result = CHUBAN_NOFILE}, SASHITE_TORYO, true},
      // An engine giving up inside its set-up leaves no state behind.
      {{.result = CHUBAN_NOMOVE, .fail_in_setup = true}, SASHITE_TORYO, false},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    engine.AddThink(c.think);
    const std::size_t boxes_before = boxes.Boxes().size();
    call->Chuban(view, game, 0, 1000, 0, 1, 2);
    ASSERT_TRUE(view->WaitForCount(++n, kHangGuard));
    const KifuMove m = call->ResultMove();
    EXPECT_EQ(m.type, c.type) << c.think.result;
    // A resignation or win carries no squares: all fields but the type must be zero, so nothing of
    // an earlier move may remain in the result.
    if (c.type != SASHITE_NORMAL) {
      EXPECT_EQ(m, KifuMove(0, 0, 0, 0, 0, 0, 0, c.type));
    }
    EXPECT_EQ(call->State(), 0);
    // The think is over once its message is in, so there is nothing left to stop, also after a
    // failure inside the set-up.
    EXPECT_EQ(call->Stop(), 0);
    const auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), boxes_before + (c.message ? 1 : 0)) << c.think.result;
    if (c.message) {
      EXPECT_TRUE(all.back().posted) << "the worker never shows a box itself";
      EXPECT_EQ(all.back().style, MB_ICONEXCLAMATION);
      // rfind with position 0 is a prefix test; the box may go on with further text after this
      // sentence.
      EXPECT_EQ(all.back().text.rfind("コンピュータ思考に必要なファイルが見つかりません。", 0), 0u);
    }
  }
}

TEST_F(ComputerCallTest, SakiyomiRefusesWithoutAPlayablePrediction) {
  struct Case {
    const char* what;
    std::vector<int> moves;
    int32_t predicted;
  };
  // In the first case the prediction could be played, 3334 after 7776, so it is the single move of
  // history that refuses it. In the last, the piece on 34 is gote's while sente is to move.
  const Case cases[] = {
      {"first move", {7776}, Pack(3, 3, 3, 4)},
      {"no prediction", {7776, 3334}, 0},
      {"no move", {7776, 3334}, PACKED_NO_MOVE},
      {"empty square", {7776, 3334}, Pack(5, 5, 5, 4)},
      {"gote's piece", {7776, 3334}, Pack(3, 4, 3, 5)},
  };
  for (const Case& c : cases) {
    GameState g;
    KifuMoveNode* last = nullptr;
    for (int code : c.moves) last = Play(g, {code});
    last->analysis.predicted_reply = c.predicted;
    EXPECT_EQ(call->Sakiyomi(view, g), 0) << c.what;
    EXPECT_EQ(call->State(), 0) << c.what;
  }
  // Nor while a think runs.
  engine.AddThink({.hold_search = true});
  // The game now has a playable prediction, so the running think is the only ground for refusing.
  // The think must go on untouched: it stays in state 25, and the engine sees one request in all.
  OpenGame(game);
  call->Chuban(view, game, 0, 1000, 0, 2, 1);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_EQ(call->Sakiyomi(view, game), 0);
  EXPECT_EQ(call->State(), 25);
  engine.Release();
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(engine.Chubans().size(), 1u);
}

TEST_F(ComputerCallTest, PonderHitWhileSearchingHandsOverTheRealBudget) {
  OpenGame(game);
  call->Chuban(view, game, 0, 1000, 0, 2, 3);  // sets the level and move number a ponder keeps
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  engine.AddThink({.move = Answer(8, 2, 8, 4), .out = {77, 5, 0, 2}, .hold_search = true});
  ASSERT_EQ(call->Sakiyomi(view, game), 1);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_EQ(call->State(), 26);

  const auto seen = engine.Chubans().back();
  EXPECT_EQ(seen.state, 10);
  EXPECT_EQ(seen.request.result.yosoku, 1);
  EXPECT_EQ(seen.request.result.senkei, 5);
  // A ponder has no time budget yet, so the three time fields are 0. Move number 2 and level 3 are
  // those of the Chuban before it. Teban is 1 because the request already stands after the
  // predicted 2726, with gote to move.
  EXPECT_EQ(std::vector<int32_t>({seen.request.mochi, seen.request.byou, seen.request.kouryo,
                                  seen.request.tesuu, seen.request.level, seen.request.teban}),
            std::vector<int32_t>({0, 0, 0, 2, 3, 1}));
  ASSERT_EQ(seen.history.size(), 4u);
  // The predicted reply is put in front of the real moves as if it had been played; the game's own
  // newest move follows in second place.
  EXPECT_EQ(seen.history[0], (HistoryMove{2, 7, 2, 6, KOMA_FU, 0, 0, 1}));
  EXPECT_EQ(seen.history[1], testutil::ExpectedHistory(game)[0]);

  Play(game, {2726});  // the predicted reply
  // A ponder is of use only if its position is the one the user's move really leads to. Here they
  // agree and the next Chuban becomes a hit; another move makes it think afresh.
  EXPECT_TRUE(call->ponder_position.Equals(*game.position));
  EngineBoardImage board;
  game.position->ExportEngineBoard(board);
  EXPECT_EQ(std::vector<uint8_t>(seen.request.board.bytes, seen.request.board.bytes + 176),
            std::vector<uint8_t>(board.bytes, board.bytes + 176));
  ASSERT_EQ(call->Chuban(view, game, 5000, 1000, 300, 4, 3), 1);
  // The hit turns the running ponder into a think, from 26 to 25, without a new engine request.
  // The engine still saw 26 when it was given the budget, so the budget is handed over before the
  // state changes.
  EXPECT_EQ(call->State(), 25);
  const auto hits = engine.Hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(std::vector<int32_t>({hits[0].mochi, hits[0].byou, hits[0].kouryo, hits[0].tesuu,
                                  hits[0].state}),
            std::vector<int32_t>({5000, 1000, 300, 4, 26}));
  // This one message belongs to the opening Chuban. The hit itself posts nothing until the search
  // ends.
  EXPECT_EQ(view->Count(), 1u);
  engine.Release();
  ASSERT_TRUE(view->WaitForCount(2, kHangGuard));
  EXPECT_EQ(call->ResultMove(), KifuMove(8, 2, 8, 4, 0, 0, 0, SASHITE_NORMAL));
  EXPECT_EQ(call->State(), 0);
  Drain();
  EXPECT_EQ(engine.Chubans().size(), 2u) << "no new request after the hit";
  EXPECT_EQ(view->Count(), 2u);
}

TEST_F(ComputerCallTest, PonderHitAfterTheSearchAnswersWithItsResult900MsLater) {
  OpenGame(game);
  engine.AddThink({.move = Answer(8, 2, 8, 4), .out = {77, 5, Pack(1, 7, 1, 6), 2}});
  ASSERT_EQ(call->Sakiyomi(view, game), 1);
  // A finished ponder posts no message to wait for, so the state is the only sign that it is done.
  ASSERT_TRUE(Eventually([&] { return call->State() == COMPSTATE_PONDERDONE; }));
  EXPECT_EQ(view->Count(), 0u) << "a finished ponder answers nothing by itself";
  EXPECT_TRUE(WorkerSleeps().empty()) << "no 950 ms minimum for a ponder";
  Play(game, {2726});
  ASSERT_EQ(call->Chuban(view, game, 5000, 1000, 0, 4, 3), 1);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  // The engine is not asked again: the worker sleeps a fixed 900 ms and posts the kept result.
  // This is not the 950 ms minimum, which is reduced by the time already used.
  EXPECT_EQ(WorkerSleeps(), std::vector<uint32_t>({900}));
  EXPECT_EQ(call->ResultMove(), KifuMove(8, 2, 8, 4, 0, 0, 0, SASHITE_NORMAL));
  EXPECT_EQ(call->Result(), (ThinkResult{77, 5, Pack(1, 7, 1, 6), 2}));
  EXPECT_EQ(call->State(), 0);
  EXPECT_EQ(engine.Chubans().size(), 1u);
}

TEST_F(ComputerCallTest, PonderHitDuringTheSetUpWaitsForTheSearchToRun) {
  OpenGame(game);
  // Two holds in one think: the first Release lets the set-up finish, the second ends the search.
  engine.AddThink({.move = Answer(8, 2, 8, 4), .hold_setup = true, .hold_search = true});
  ASSERT_EQ(call->Sakiyomi(view, game), 1);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_EQ(call->State(), 18);
  Play(game, {2726});
  // Lets the set-up go on once the UI thread polls.
  const auto ui = std::this_thread::get_id();
  // Chuban blocks the test thread until the ponder has reached its search, so another thread has
  // to release the set-up. It waits for a first sleep on the test thread, which proves that Chuban
  // really polled, in steps of 20 ms.
  std::thread helper([&] {
    ASSERT_TRUE(Eventually([&] { return !ticks.SleepsOf(ui).empty(); }));
    engine.Release();
  });
  ASSERT_EQ(call->Chuban(view, game, 5000, 1000, 0, 4, 3), 1);
  helper.join();
  EXPECT_EQ(ticks.SleepsOf(ui)[0], 20u);
  EXPECT_EQ(call->State(), 25);
  ASSERT_EQ(engine.Hits().size(), 1u);
  engine.Release();
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(call->ResultMove(), KifuMove(8, 2, 8, 4, 0, 0, 0, SASHITE_NORMAL));
  Drain();
  EXPECT_EQ(engine.Chubans().size(), 1u);
}

TEST_F(ComputerCallTest, APonderStoppedInItsSetUpIsCancelledSilently) {
  OpenGame(game);
  engine.AddThink({.hold_setup = true});
  ASSERT_EQ(call->Sakiyomi(view, game), 1);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_EQ(call->State(), 18);
  // No Release is needed: the stop itself gets the worker out of the held set-up, and the state is
  // back at 0 when it returns.
  EXPECT_EQ(call->SakiyomiStop(), 1);
  EXPECT_EQ(call->State(), 0);
  // The next turn thinks afresh although the prediction came true.
  Play(game, {2726});
  engine.AddThink({.move = Answer(4, 1, 5, 2)});
  call->Chuban(view, game, 5000, 1000, 0, 4, 3);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(call->ResultMove(), KifuMove(4, 1, 5, 2, 0, 0, 0, SASHITE_NORMAL));
  Drain();
  EXPECT_EQ(view->Count(), 1u);
  EXPECT_EQ(engine.Chubans().size(), 2u);
  // The stopped ponder's position does match the game now, yet it must not count as a hit. The
  // second engine request is the new think.
  EXPECT_TRUE(engine.Hits().empty());
}

TEST_F(ComputerCallTest, AnotherMoveStopsThePonderThenThinksAfresh) {
  OpenGame(game);
  // Scripts are used in the order they were added: the ponder takes the first, the new think the
  // second. Getting 4152 back therefore shows that the answer is not the ponder's.
  engine.AddThink({.move = Answer(8, 2, 8, 4), .hold_search = true});
  engine.AddThink({.move = Answer(4, 1, 5, 2)});
  ASSERT_EQ(call->Sakiyomi(view, game), 1);
  ASSERT_TRUE(engine.WaitHeld(1));
  Play(game, {1716});
  ASSERT_EQ(call->Chuban(view, game, 5000, 1000, 0, 4, 3), 1);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(call->ResultMove(), KifuMove(4, 1, 5, 2, 0, 0, 0, SASHITE_NORMAL));
  Drain();
  EXPECT_EQ(view->Count(), 1u);
  const auto seen = engine.Chubans();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].state, 9);
  EXPECT_EQ(seen[1].request.result.yosoku, 0);
  EXPECT_EQ(seen[1].history[0], (HistoryMove{1, 7, 1, 6, KOMA_FU, 0, 0, 1}));
  // Only a lower bound, as the stop may have to be repeated until the search has ended, and how
  // often depends on timing.
  EXPECT_GE(engine.ChubanStops(), 1);
}

TEST_F(ComputerCallTest, ResignFlagAnswersAResignationWithoutThinkingOnce) {
  OpenGame(game);
  // The flag is used up by the next request, whichever kind that is: Chuban here and Taisen below.
  // The worker waits 900 ms and answers without calling the engine.
  call->resign_flag = 1;
  ASSERT_EQ(call->Chuban(view, game, 0, 1000, 0, 2, 3), 1);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(call->ResultMove(), KifuMove(0, 0, 0, 0, 0, 0, 0, SASHITE_TORYO));
  EXPECT_EQ(WorkerSleeps(), std::vector<uint32_t>({900}));
  EXPECT_EQ(call->resign_flag, 0);
  call->resign_flag = 1;
  ASSERT_EQ(call->Taisen(view, game, 0, 0, 0, 3), 1);
  ASSERT_TRUE(view->WaitForCount(2, kHangGuard));
  EXPECT_EQ(call->ResultMove().type, SASHITE_TORYO);
  EXPECT_TRUE(engine.Chubans().empty());
  EXPECT_TRUE(engine.Taisens().empty());

  // Set outside a game, the flag does not reach the next game.
  call->resign_flag = 1;
  // Starting a game clears the flag, so the think after it gives a normal move. Ending a game
  // clears it as well.
  ASSERT_EQ(call->GameInit("/opt/kvs", "f5_", 0, 0, 0, 0), 1);
  call->Chuban(view, game, 0, 1000, 0, 2, 3);
  ASSERT_TRUE(view->WaitForCount(3, kHangGuard));
  EXPECT_EQ(call->ResultMove().type, SASHITE_NORMAL);
  call->resign_flag = 1;
  EXPECT_EQ(call->GameExit(), 1);
  EXPECT_EQ(call->resign_flag, 0);
}

TEST_F(ComputerCallTest, StopsReportWhetherTheyStoppedAndStoppedThinksPostNothing) {
  // While the think is being set up: waits for the set-up, then stops.
  engine.AddThink({.hold_setup = true, .hold_search = true});
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_EQ(call->State(), 17);
  EXPECT_EQ(call->Stop(), 1);
  EXPECT_EQ(call->State(), 0);
  EXPECT_GE(engine.ChubanStops(), 2) << "once in the set-up, once more when running";
  // While it searches.
  engine.AddThink({.hold_search = true});
  call->ChubanHint(view, game, 500, 7);
  // The engine counts holds over its whole life. The first think was held in its set-up and again
  // in its search, so this one is the third.
  ASSERT_TRUE(engine.WaitHeld(3));
  // ChubanHint takes its time limit from the caller, 500 here, but no level; the request goes out
  // with level 5.
  EXPECT_EQ(engine.Chubans().back().request.level, 5);
  EXPECT_EQ(engine.Chubans().back().request.byou, 500);
  EXPECT_EQ(call->Stop(), 1);
  // Nothing to stop.
  EXPECT_EQ(call->Stop(), 0);
  EXPECT_EQ(call->SakiyomiStop(), 0);
  Drain();
  EXPECT_EQ(view->Count(), 0u);
}

TEST_F(ComputerCallTest, ANewThinkStopsOneStillRunningAndOnlyItAnswers) {
  // Each request has its own target, so an answer from the stopped think would show up here and
  // not be mistaken for the second one's.
  auto first = std::make_shared<RecordingMessageTarget>();
  engine.AddThink({.move = Answer(1, 1, 1, 2), .hold_search = true});
  engine.AddThink({.move = Answer(9, 9, 9, 8)});
  call->Chuban(first, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(engine.WaitHeld(1));
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(call->ResultMove(), KifuMove(9, 9, 9, 8, 0, 0, 0, SASHITE_NORMAL));
  Drain();
  EXPECT_EQ(first->Count(), 0u);
  EXPECT_EQ(view->Count(), 1u);
}

TEST_F(ComputerCallTest, GameStartAndEndReachTheEngineOnceEach) {
  EXPECT_EQ(call->GameExit(), 0);
  EXPECT_EQ(engine.GameExits(), 0);
  struct Case {
    int handicap, strategy, taisen;
    EngineGameRecord expected;
  };
  // The book name ends in the handicap as three hex digits, 1024 being 0x400, except that 768
  // shares 001 with handicap 1. The strategy goes through MapStrategy, so 3 becomes 4 and 10
  // becomes 11. A taisen of 7 reaches the engine as 1.
  const Case cases[] = {
      {0, 3, 0, {"/opt/kvs/data/t2_0.sdb", "/opt/kvs/joseki/f5_000.jdb", -1, 4, 0}},
      {1024, -1, 7, {"/opt/kvs/data/t2_0.sdb", "/opt/kvs/joseki/f5_400.jdb", -1, 0, 1}},
      {1, 2, 0, {"/opt/kvs/data/t2_0.sdb", "/opt/kvs/joseki/f5_001.jdb", -1, 2, 0}},
      {768, 10, 0, {"/opt/kvs/data/t2_0.sdb", "/opt/kvs/joseki/f5_001.jdb", -1, 11, 0}},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    // No GameExit comes between these starts. With a last argument of 0 a start over an open game
    // is accepted; with 1, as after the loop, it is refused and the engine is not called.
    ASSERT_EQ(call->GameInit("/opt/kvs/", "f5_", c.handicap, c.strategy, c.taisen, 0), 1);
    EXPECT_EQ(call->game_active, 1);
    ASSERT_EQ(engine.GameInits().size(), ++n);
    EXPECT_EQ(engine.GameInits().back(), c.expected) << c.handicap;
  }
  EXPECT_EQ(call->GameInit("/opt/kvs", "f5_", 0, 0, 0, 1), 0) << "refused while active";
  EXPECT_EQ(engine.GameInits().size(), n);
  EXPECT_TRUE(boxes.Boxes().empty());

  // A game start behind a running think stops it first; the think answers nothing.
  engine.AddThink({.hold_search = true});
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(engine.WaitHeld(1));
  // A failed book load is reported in a posted box, but the game still opens: GameInit returns 1,
  // and the GameExit below finds a game to end.
  engine.SetGameInitResult(1);
  ASSERT_EQ(call->GameInit("/opt/kvs", "f5_", 0, 0, 0, 0), 1);
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (ScriptedMessageBoxService::Box{"メモリ不足で定跡ファイルが読み込めません",
                                                      MB_ICONEXCLAMATION, true}));
  EXPECT_EQ(call->GameExit(), 1);
  EXPECT_EQ(call->game_active, 0);
  // One exit in all: the starts made over an open game did not send the engine a game exit of
  // their own.
  EXPECT_EQ(engine.GameExits(), 1);
  EXPECT_EQ(call->GameExit(), 0);
  Drain();
  EXPECT_EQ(view->Count(), 0u);
  EXPECT_EQ(engine.GameExits(), 1) << "no game open at exit";
  EXPECT_EQ(engine.Exits(), 1);
}

TEST_F(ComputerCallTest, GameExitForgetsAFinishedPonderAndExitEndsAnOpenGame) {
  call->GameInit("/opt/kvs", "f5_", 0, 0, 0, 0);
  OpenGame(game);
  engine.AddThink({});
  ASSERT_EQ(call->Sakiyomi(view, game), 1);
  ASSERT_TRUE(Eventually([&] { return call->State() == COMPSTATE_PONDERDONE; }));
  EXPECT_EQ(call->GameExit(), 1);
  // The kept ponder result must go with its game, or a later think could take it for a hit.
  EXPECT_EQ(call->State(), 0);
  call->GameInit("/opt/kvs", "f5_", 0, 0, 0, 0);
  Drain();
  // The first exit is the explicit one. The second comes from destroying the call while the
  // reopened game is still active.
  EXPECT_EQ(engine.GameExits(), 2);
  EXPECT_EQ(view->Count(), 0u);
}

TEST_F(ComputerCallTest, MateSearchAnswersItsResultAndTheLineReplacesTheRecord) {
  OpenGame(game);
  // The first move's node holds the position before that move. It is copied because PTsumeAnswer
  // replaces the line the node belongs to.
  const KifuPosition start = game.record->root->next->position;
  // 7776 3334 8822+ 3122 is a line from the start.
  engine.AddMate({.result = 4,
                  .line = {Answer(7, 7, 7, 6), Answer(3, 3, 3, 4), Answer(8, 8, 2, 2, 1),
                           Answer(3, 1, 2, 2)}});
  ASSERT_EQ(call->PTsume(view, game, 1, 16, 0), 1);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(view->Messages()[0], (PostedMessage{WM_MATERESULT, 4, 0}));
  const auto seen = engine.Mates();
  ASSERT_EQ(seen.size(), 1u);
  // A limit of 0 is sent to the engine as kNoMateLimit; other limits go through unchanged, as the
  // 500 in the next test.
  EXPECT_EQ(seen[0].request.mochi, ComputerCall::kNoMateLimit);
  EXPECT_EQ(seen[0].request.tesuu, 16);
  EXPECT_EQ(seen[0].request.teban, 1);
  EXPECT_EQ(seen[0].request.answer_index, -2);

  ASSERT_EQ(call->PTsumeAnswer(&game), 1);
  // The line is fetched one move at a time, with the side alternating from the one given to
  // PTsume.
  EXPECT_EQ(engine.FetchedTebans(), std::vector<int32_t>({1, 0, 1, 0}));
  EXPECT_EQ(game.record->GetLineLength(), 4);
  // The engine gave only squares and promotion. The moving and the captured piece are filled in by
  // replaying the line on the board, which is also how a line that cannot be played is found.
  EXPECT_EQ(game.record->GetLineNode(3)->move,
            KifuMove(8, 8, 2, 2, KOMA_KA, KOMA_KA | KOMA_GOTE, 1, SASHITE_NORMAL));
  EXPECT_EQ(game.current, game.record->root);
  EXPECT_TRUE(game.position->Equals(start));
  EXPECT_EQ(game.modified, 1);
  EXPECT_EQ(call->PTsumeAnswer(&game), 0) << "the engine forgot the line";
  EXPECT_EQ(game.record->GetLineLength(), 4);
}

TEST_F(ComputerCallTest, AMateLineThatDoesNotReplayLeavesTheRecordAsItWas) {
  OpenGame(game);
  const KifuMove second = game.record->GetLineNode(2)->move;
  struct Case {
    const char* what;
    std::vector<ResultMove> line;
  };
  // The lines are replayed from the start position. In the first case 7776 is fine and only 5554
  // fails, yet nothing of the line may be kept. 2827 runs into sente's own pawn, and no drop is
  // possible while both hands are empty.
  const Case cases[] = {
      {"empty square", {Answer(7, 7, 7, 6), Answer(5, 5, 5, 4)}},
      {"own piece taken", {Answer(2, 8, 2, 7)}},
      {"illegal drop", {Answer(11, 1, 5, 5)}},
      {"empty line", {}},
  };
  int post = 0;
  for (const Case& c : cases) {
    engine.AddMate({.result = static_cast<int>(c.line.size()), .line = c.line});
    call->PTsume(view, game, 0, 1, 500);
    ASSERT_TRUE(view->WaitForCount(static_cast<std::size_t>(++post), kHangGuard));
    EXPECT_EQ(engine.Mates().back().request.mochi, 500);
    EXPECT_EQ(call->PTsumeAnswer(&game), 0) << c.what;
    EXPECT_EQ(game.record->GetLineLength(), 2) << c.what;
    EXPECT_EQ(game.record->GetLineNode(2)->move, second) << c.what;
    EXPECT_EQ(game.modified, 0) << c.what;
  }
  // Without a record only the replay is checked.
  engine.AddMate({.result = 1, .line = {Answer(2, 7, 2, 6)}});
  call->PTsume(view, game, 0, 1, 500);
  ASSERT_TRUE(view->WaitForCount(static_cast<std::size_t>(++post), kHangGuard));
  KifuRecord* record = game.record;
  // The record is taken away only for the call and put back for the length check, which shows that
  // it was not touched.
  game.record = nullptr;
  EXPECT_EQ(call->PTsumeAnswer(&game), 1);
  game.record = record;
  EXPECT_EQ(game.record->GetLineLength(), 2);
}

TEST_F(ComputerCallTest, DojoDefenceAnswersAfter950MsAndLeavesTheStateAlone) {
  OpenGame(game);
  struct Case {
    int result;
    uint32_t advance;
    int type;
    std::vector<uint32_t> sleeps;
  };
  // Here 0 gives a move, -2 a resignation and -1 a win. The 950 ms minimum works as for a think:
  // 300 ms used leaves 650, and 2000 leaves no sleep.
  const Case cases[] = {
      {0, 300, SASHITE_NORMAL, {650}},
      {-2, 2000, SASHITE_TORYO, {}},
      {-1, 0, SASHITE_KACHI, {950}},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    engine.SetTaisen(c.result, Answer(5, 1, 4, 2), c.advance);
    const std::size_t before = WorkerSleeps().size();
    ASSERT_EQ(call->Taisen(view, game, 100, 200, 300, 9), 1);
    ASSERT_TRUE(view->WaitForCount(++n, kHangGuard));
    EXPECT_EQ(Tail(WorkerSleeps(), before), c.sleeps) << c.result;
    EXPECT_EQ(call->ResultMove().type, c.type);
    EXPECT_EQ(call->State(), 0);
  }
  const auto seen = engine.Taisens();
  EXPECT_EQ(seen[0].request.tesuu, 9);
  EXPECT_EQ(seen[0].request.teban, 0);
  EXPECT_EQ(seen[0].history, testutil::ExpectedHistory(game));
}

TEST_F(ComputerCallTest, ARequestNotYetTakenIsReplacedAndRunsOnce) {
  OpenGame(game);
  // The held mate search keeps the worker busy, so what is requested next stays queued. The
  // scripted 5 is never posted, because the stop below turns the answer into PTSUME_TIMEOUT.
  engine.AddMate({.result = 5, .line = {}, .hold = true});
  call->PTsume(view, game, 0, 1, 0);
  ASSERT_TRUE(engine.WaitHeld(1));
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  EXPECT_EQ(call->State(), 9);
  // There is room for one waiting request. Taisen takes the place of the queued think, and as it
  // uses no state number, the 9 has to be cleared here or a later Stop would wait for a think that
  // never runs.
  call->Taisen(view, game, 0, 0, 0, 3);
  EXPECT_EQ(call->State(), 0) << "the replaced think leaves no state to wait on";
  EXPECT_EQ(call->Stop(), 0);
  call->TsumeStop();
  ASSERT_TRUE(view->WaitForCount(2, kHangGuard));
  Drain();
  const auto got = view->Messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (PostedMessage{WM_MATERESULT, PTSUME_TIMEOUT, 0}));
  EXPECT_EQ(got[1], kMove);
  EXPECT_TRUE(engine.Chubans().empty());
  EXPECT_EQ(engine.Taisens().size(), 1u);
}

TEST_F(ComputerCallTest, StopWithdrawsAThinkTheWorkerHasNotTaken) {
  engine.AddMate({.result = 0, .line = {}, .hold = true});
  call->PTsume(view, game, 0, 1, 0);
  ASSERT_TRUE(engine.WaitHeld(1));
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  // Stop returns 1 for a think that was only queued, and it leaves the mate search alone, which
  // then ends with its own result 0 on Release.
  EXPECT_EQ(call->Stop(), 1);
  EXPECT_EQ(call->State(), 0);
  engine.Release();
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  Drain();
  EXPECT_EQ(view->Messages(), (std::deque<PostedMessage>{{WM_MATERESULT, 0, 0}}));
  EXPECT_TRUE(engine.Chubans().empty());
}

TEST_F(ComputerCallTest, DestructorReturnsDuringAThinkAndDuringAMateSearch) {
  engine.AddThink({.hold_search = true});
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(engine.WaitHeld(1));
  Drain();
  EXPECT_EQ(engine.Exits(), 1);

  call = std::make_unique<ComputerCall>(engine, boxes, ticks);
  engine.AddMate({.result = 0, .line = {}, .hold = true});
  call->PTsume(view, game, 0, 1, 0);
  // The second hold on the same engine, counted on from the first call's think. Unlike that think,
  // which posts nothing when stopped, the mate search still posts its timeout.
  ASSERT_TRUE(engine.WaitHeld(2));
  Drain();
  EXPECT_EQ(engine.Exits(), 2);
  EXPECT_EQ(view->Messages(), (std::deque<PostedMessage>{{WM_MATERESULT, PTSUME_TIMEOUT, 0}}));
}

// A mate search that stores its time limit as it begins overwrites a stop
// that came just before; the call still ends.
TEST_F(ComputerCallTest, DestructorReturnsWhenTheMateSearchOverwritesItsStop) {
  engine.AddMate({.result = 0, .line = {}, .late_limit = true});
  call->PTsume(view, game, 0, 1, 0);
  ASSERT_TRUE(engine.WaitHeld(1));
  // A single stop would be lost here and the destructor would wait for ever on the worker, so the
  // stop has to outlast the late limit.
  Drain();
  EXPECT_EQ(engine.Exits(), 1);
  EXPECT_EQ(view->Messages(), (std::deque<PostedMessage>{{WM_MATERESULT, PTSUME_TIMEOUT, 0}}));
}

// The user's stop has the same race: the query's limit lands after the
// first stop, and the search still ends with its timeout answer.
TEST_F(ComputerCallTest, MateStopHoldsWhenTheSearchOverwritesIt) {
  engine.AddMate({.result = 0, .line = {}, .late_limit = true});
  call->PTsume(view, game, 0, 1, 0);
  ASSERT_TRUE(engine.WaitHeld(1));
  // TsumeStop returns 1 whether or not a search was running, unlike Stop, which returns 0 when
  // there is nothing to stop.
  EXPECT_EQ(call->TsumeStop(), 1);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  // With nothing queued or running the stop returns at once.
  EXPECT_EQ(call->TsumeStop(), 1);
  Drain();
  EXPECT_EQ(view->Messages(), (std::deque<PostedMessage>{{WM_MATERESULT, PTSUME_TIMEOUT, 0}}));
}

TEST_F(ComputerCallTest, SpeedTestOnlyOutsideAGame) {
  ASSERT_EQ(call->MeasureSpeed(view, "/opt/kvs"), 1);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  EXPECT_EQ(view->Messages()[0], (PostedMessage{WM_SPEEDTESTRESULT, 4321, 0}));
  EXPECT_EQ(engine.GameInits().back().book_path, "/opt/kvs/joseki/dmy000.jdb");
  EXPECT_EQ(engine.GameInits().back().strategy, 0);
  // The measurement itself opens a game on the engine, so a second one is refused until EndMeasure
  // closes it. This box is shown directly, not posted, because the refusal happens on the caller's
  // thread.
  EXPECT_EQ(call->MeasureSpeed(view, "/opt/kvs"), 0);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0], (ScriptedMessageBoxService::Box{"対局中などには測定できません",
                                                              MB_ICONEXCLAMATION, false}));
  call->EndMeasure();
  EXPECT_EQ(call->game_active, 0);
  EXPECT_EQ(call->MeasureSpeed(view, "/opt/kvs"), 1);
}

TEST_F(ComputerCallTest, PostsGoToTheTargetNamedAtTheRequestAndRevokedOnesAreDropped) {
  auto dialog = std::make_shared<RecordingMessageTarget>();
  // The target is revoked before the request, so the result has nowhere to go. That counts as
  // dropped, not failed, and raises no box.
  dialog->Revoke();
  call->MeasureSpeed(dialog, "/opt/kvs");
  call->EndMeasure();
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(view->WaitForCount(1, kHangGuard));
  // Exactly as many failures as there are tries; with 19 the last try would still get through. The
  // worker then gives up and reports it in a posted box.
  view->FailNext(20);
  call->Chuban(view, game, 0, 1000, 0, 1, 2);
  ASSERT_TRUE(boxes.WaitForCount(1, static_cast<int>(kHangGuard.count())));
  Drain();
  EXPECT_EQ(dialog->Count(), 0u);
  EXPECT_EQ(view->Count(), 1u);
  const auto all = boxes.Boxes();
  ASSERT_EQ(all.size(), 1u) << "a revoked target is no failure";
  EXPECT_EQ(all[0], (ScriptedMessageBoxService::Box{
                        "ウィンドウメッセージを送信できません。\nシステムが不安定です。",
                        MB_ICONEXCLAMATION, true}));
}

TEST(PostMessageRepeatTest, TriesTwentyTimesFiftyMsApart) {
  for (int failures : {0, 19, 20}) {
    FakeTicks ticks;
    RecordingMessageTarget target;
    target.FailNext(failures);
    EXPECT_EQ(PostMessage_Repeat(&target, WM_MATERESULT, -3, 0, ticks), failures < 20 ? 1 : 0);
    // Sleeps lie between tries only: 19 failures give 19 sleeps and then success, while 20
    // failures also give 19, as nothing follows the last try. The longest wait is thus 950 ms.
    EXPECT_EQ(ticks.SleepsOf(std::this_thread::get_id()),
              std::vector<uint32_t>(static_cast<std::size_t>(std::min(failures, 19)), 50));
    EXPECT_EQ(target.Count(), failures < 20 ? 1u : 0u);
  }
  FakeTicks ticks;
  RecordingMessageTarget revoked;
  revoked.Revoke();
  // A revoked target reports success at the first try, so a closed window costs the worker no
  // waiting.
  EXPECT_EQ(PostMessage_Repeat(&revoked, WM_MATERESULT, 0, 0, ticks), 1);
  EXPECT_TRUE(ticks.SleepsOf(std::this_thread::get_id()).empty());
}

TEST(ConvertMoveForEngineTest, DropsLoseTheirHandFileAndSpecialMovesAreInvalid) {
  struct Case {
    KifuMove move;
    HistoryMove expected;
  };
  // A drop keeps its second number, 3 in the knight's case, while its file 12 becomes 0. Gote's
  // pieces have 0x10 added, so a captured gote bishop is 0x16. The last field is 1 for a real move
  // and 0 for a resignation, whose other fields are zero too.
  const Case cases[] = {
      {KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, SASHITE_NORMAL), {7, 7, 7, 6, 1, 0, 0, 1}},
      {KifuMove(8, 8, 2, 2, KOMA_KA, KOMA_KA | KOMA_GOTE, 1, SASHITE_NORMAL),
       {8, 8, 2, 2, 6, 0x16, 1, 1}},
      {KifuMove(12, 3, 5, 5, KOMA_KE | KOMA_GOTE, 0, 0, SASHITE_NORMAL),
       {0, 3, 5, 5, 0x13, 0, 0, 1}},
      {KifuMove(0, 0, 0, 0, 0, 0, 0, SASHITE_TORYO), {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    HistoryMove h;
    ConvertMoveForEngine(h, c.move);
    EXPECT_EQ(h, c.expected);
  }
}

TEST(MapStrategyTest, ChoicesThreeAndAboveMoveUpOne) {
  // No choice here maps to the engine's number 3, and -1 gives the same 0 as choice 0.
  const int cases[][2] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {9, 10}};
  for (const auto& c : cases) EXPECT_EQ(ComputerCall::MapStrategy(c[0]), c[1]) << c[0];
}

}  // namespace
