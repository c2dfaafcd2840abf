// The computer-player thread driving the real engine. Every answer is
// checked with the record library's rules; budgets are small and nothing
// is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/computer_call.h"
#include "player/thinking_engine.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/ticks.h"
#include "records/game_state.h"
#include "tests/records/random_play.h"

using namespace kvs::platform;
using namespace std::chrono_literals;

namespace {

using testutil::FullyLegal;

// The machine's clock, as the engine reads it, with the thread's own waits
// cut short: its answer delays are checked on the scripted engine, and here
// they would only slow the games down. Polls still yield.
class QuickTicks : public TickSource {
 public:
  uint32_t Tick() override { return GetTickCount(); }
  void Sleep(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(ms, 2)));
  }
};

std::vector<KifuMove> LegalMoves(const KifuPosition& position) {
  std::vector<KifuMove> buffer(KifuPosition::kMoveBufferSize);
  const int n = position.GenerateMoves(buffer.data(), static_cast<int>(buffer.size()), -1, -1,
                                       -1, -1, 0xFF, 0xFF, -1, position.teban);
  std::vector<KifuMove> out;
  for (int i = 0; i < n; ++i) {
    KifuMove m = buffer[static_cast<std::size_t>(i)];
    if (FullyLegal(position, m)) out.push_back(m);
  }
  return out;
}

bool Mated(const KifuPosition& position) {
  return position.InCheck(position.teban) && LegalMoves(position).empty();
}

struct Piece {
  int file;
  int rank;
  int koma;
};

// A position from its pieces and the first player's hand; the second
// player's hand and the box take the rest.
KifuPosition Board(std::initializer_list<Piece> pieces, std::initializer_list<int> sente_hand,
                   std::initializer_list<int> gote_hand = {}) {
  KifuPosition p;
  for (const Piece& piece : pieces) p.SetSquare(piece.file, piece.rank, piece.koma);
  for (int kind : sente_hand) ++p.counts[KIFU_GROUP_SENTE][kind];
  for (int kind : gote_hand) ++p.counts[KIFU_GROUP_GOTE][kind];
  p.Recount();
  p.teban = 0;
  return p;
}

// The second player's king in the middle of the board against two rooks
// and two bishops in hand, its own hand full of pieces to interpose: no
// mate, and far too wide a search to prove that soon.
KifuPosition WideProblem() {
  return Board({{5, 5, KOMA_OU | KOMA_GOTE}, {1, 9, KOMA_OU}},
               {KOMA_HI, KOMA_HI, KOMA_KA, KOMA_KA},
               {KOMA_KI, KOMA_KI, KOMA_KI, KOMA_KI, KOMA_GI, KOMA_GI, KOMA_GI, KOMA_GI, KOMA_KE,
                KOMA_KE, KOMA_KE, KOMA_KE, KOMA_KY, KOMA_KY, KOMA_KY, KOMA_KY, KOMA_FU, KOMA_FU,
                KOMA_FU, KOMA_FU});
}

// The second player's king on 5a under a first-player pawn on 5c; a gold
// in hand mates on 5b.
KifuPosition HeadGold() {
  return Board({{5, 1, KOMA_OU | KOMA_GOTE}, {5, 3, KOMA_FU}, {9, 9, KOMA_OU}}, {KOMA_KI});
}

// Waits end when their condition holds; the guard only catches a hang and
// lies far past any think, mate search or stop here, on any machine and
// under any sanitizer.
constexpr auto kHangGuard = 5min;
// The speed test stops searching once 30 s have passed (MeasureMachineSpeed's
// cap of 3000 ten-ms units); what it does after that is short.
constexpr auto kSpeedTestCap = 30s;

// A mate search's time limit (10 ms units) as a duration.
std::chrono::milliseconds MateLimit(int limit) { return std::chrono::milliseconds(10 * limit); }

// Polls a condition until it holds or the guard has passed.
template <typename P>
bool Eventually(P condition) {
  const auto end = std::chrono::steady_clock::now() + kHangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(500us);
  }
  return true;
}

// The real engine, counting the mate searches it has begun.
class WatchedEngine : public ThinkingEngine {
 public:
  int computer_ptsume(ComputerRequest& request) override {
    mate_searches.fetch_add(1);
    return ThinkingEngine::computer_ptsume(request);
  }
  std::atomic<int> mate_searches{0};
};

class ComputerRealTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(call->HasThread()); }

  int NextPly() const { return game.current->next->ply + 1; }

  // Sets a problem or a dojo position as the record's start.
  void StartFrom(const KifuPosition& start) {
    game.NewGame(TEAI_HIRATE);
    ASSERT_TRUE(game.record->SetStartPosition(start));
    *game.position = game.record->root->next->position;
    ASSERT_TRUE(game.position->Equals(start));
  }

  // Plays a move on the game as the view does, with the think's analysis.
  void PlayOn(KifuMove move, const ThinkResult* analysis = nullptr) {
    ASSERT_TRUE(FullyLegal(*game.position, move));
    KifuMoveNode* node = game.record->AddMoveAtPly(game.current->next->ply, move, 0, nullptr, -1);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(game.position->MakeMove(move), 1);
    game.current = node;
    if (analysis != nullptr) {
      node->analysis.evaluation = analysis->score;
      node->analysis.strategy = analysis->senkei;
      node->analysis.predicted_reply = analysis->yosoku;
      node->analysis.kind = analysis->kind;
    }
  }

  // Waits for the next posted answer, which must be the given message: as
  // long as the request may take by its own cap, and then the guard.
  intptr_t NextAnswer(uint32_t message, std::chrono::milliseconds cap = 0ms) {
    ++answers;
    if (!view->WaitForCount(answers, cap + kHangGuard)) {
      ADD_FAILURE() << "no answer " << answers;
      return 0;
    }
    const PostedMessage got = view->Messages()[answers - 1];
    EXPECT_EQ(got.id, message);
    return got.wparam;
  }

  // The computer's answer to a think or dojo request, legal in the game's
  // position.
  KifuMove ComputerMove() {
    NextAnswer(WM_COMPUTERMOVE);
    EXPECT_EQ(call->State(), 0);
    KifuMove move = call->ResultMove();
    if (move.type == SASHITE_NORMAL) {
      EXPECT_TRUE(FullyLegal(*game.position, move));
    }
    return move;
  }

  // The predicted reply stored with the game's last move, as a move.
  KifuMove Predicted() const {
    int32_t f[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(engine.computer_yosoku_convert(game.current->analysis.predicted_reply, f), 0);
    return KifuMove(f[0], f[1], f[2], f[3], 0, 0, f[4], SASHITE_NORMAL);
  }

  // Ends the call on another thread. False when it has not returned within
  // the guard; the engine is then stopped until it does, so that the
  // program ends.
  bool EndReturns() {
    std::atomic<bool> done{false};
    std::thread end([&] {
      call.reset();
      done.store(true);
    });
    const bool returned = Eventually([&] { return done.load(); });
    while (!done.load()) {
      engine.computer_tsume_stop();
      engine.computer_chuban_stop();
      std::this_thread::sleep_for(10ms);
    }
    end.join();
    return returned;
  }

  // Moves chosen at random for both sides: a position out of the book.
  void RandomOpening(int plies, uint32_t seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < plies; ++i) {
      const std::vector<KifuMove> legal = LegalMoves(*game.position);
      ASSERT_FALSE(legal.empty());
      ASSERT_NO_FATAL_FAILURE(PlayOn(legal[random() % legal.size()]));
    }
  }

  int GameInit() { return call->GameInit(KVS_DATA_FOLDER, "f0_", TEAI_HIRATE, 0, 0, 0); }

  QuickTicks ticks;
  WatchedEngine engine;
  ScriptedMessageBoxService boxes;
  std::shared_ptr<RecordingMessageTarget> view = std::make_shared<RecordingMessageTarget>();
  std::unique_ptr<ComputerCall> call = std::make_unique<ComputerCall>(engine, boxes, ticks);
  GameState game;
  std::size_t answers = 0;
};

}  // namespace

// An even game: six moves at level 0, then the human takes a hint, and at
// level 1 plays the predicted reply on every other ponder and something
// else on the rest. Every request answers once, with a legal move, until
// the game ends.
TEST_F(ComputerRealTest, EvenGameWithAHintPonderHitsAndMisses) {
  ASSERT_EQ(GameInit(), 1);
  std::mt19937 random(5);
  int hits = 0;
  int misses = 0;
  for (int turn = 0; turn < 24; ++turn) {
    const int level = turn < 6 ? 0 : 1;
    const bool pondering = call->Sakiyomi(view, game) == 1;
    const std::vector<KifuMove> legal = LegalMoves(*game.position);
    if (legal.empty()) break;
    KifuMove human = legal[random() % legal.size()];
    if (turn == 6) {
      ASSERT_EQ(call->ChubanHint(view, game, 20, NextPly()), 1);
      human = ComputerMove();
      ASSERT_EQ(human.type, SASHITE_NORMAL);
    } else if (pondering) {
      const KifuMove predicted = Predicted();
      if ((hits + misses) % 2 == 0) {
        human = predicted;
      } else {
        for (const KifuMove& m : legal) {
          if (m.from_file != predicted.from_file || m.from_rank != predicted.from_rank ||
              m.to_file != predicted.to_file || m.to_rank != predicted.to_rank) {
            human = m;
            break;
          }
        }
      }
    }
    ASSERT_NO_FATAL_FAILURE(PlayOn(human));
    if (pondering && turn != 6) {
      ++(call->ponder_position.Equals(*game.position) ? hits : misses);
    }
    ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), level), 1);
    const KifuMove reply = ComputerMove();
    if (reply.type != SASHITE_NORMAL) {
      // The human's random moves lose: only the computer's win ends it.
      EXPECT_TRUE(reply.type == SASHITE_KACHI || Mated(*game.position)) << "turn " << turn;
      break;
    }
    const ThinkResult result = call->Result();
    ASSERT_NO_FATAL_FAILURE(PlayOn(reply, &result));
  }
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
  ASSERT_TRUE(EndReturns());
  EXPECT_EQ(view->Count(), answers) << "one answer per request";
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A ponder hit while the ponder search still runs hands the real budget to
// that search, which then answers as the think.
TEST_F(ComputerRealTest, PonderHitWhileSearchingAnswersFromThePonder) {
  ASSERT_EQ(GameInit(), 1);
  // Into the middle game, where the thinks predict replies.
  ASSERT_NO_FATAL_FAILURE(RandomOpening(30, 3));
  int hits_while_searching = 0;
  for (int attempt = 0; attempt < 8 && hits_while_searching == 0; ++attempt) {
    ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), 3), 1);
    const KifuMove reply = ComputerMove();
    ASSERT_EQ(reply.type, SASHITE_NORMAL);
    const ThinkResult result = call->Result();
    ASSERT_NO_FATAL_FAILURE(PlayOn(reply, &result));
    if (call->Sakiyomi(view, game) == 1) {
      ASSERT_TRUE(Eventually([&] { return call->State() == 26 || call->State() == 4; }));
      if (call->State() == 26) ++hits_while_searching;
      ASSERT_NO_FATAL_FAILURE(PlayOn(Predicted()));
      EXPECT_TRUE(call->ponder_position.Equals(*game.position));
    } else {
      const std::vector<KifuMove> legal = LegalMoves(*game.position);
      ASSERT_FALSE(legal.empty());
      ASSERT_NO_FATAL_FAILURE(PlayOn(legal.front()));
    }
  }
  ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), 3), 1);
  EXPECT_EQ(ComputerMove().type, SASHITE_NORMAL);
  EXPECT_GT(hits_while_searching, 0);
  ASSERT_TRUE(EndReturns());
  EXPECT_EQ(view->Count(), answers);
}

// A long think (the hint's depth, a huge budget) stopped while it
// searches posts nothing; the next think answers on its own budget. A
// search that reaches its depth first has answered, and the stop then
// finds nothing to stop.
TEST_F(ComputerRealTest, StoppedThinkPostsNothingAndTheNextOneAnswers) {
  ASSERT_EQ(GameInit(), 1);
  ASSERT_NO_FATAL_FAILURE(RandomOpening(30, 4));
  ASSERT_EQ(call->ChubanHint(view, game, 100000, NextPly()), 1);
  ASSERT_TRUE(Eventually([&] { return call->State() == 25 || view->Count() > 0; }));
  const int stopped = call->Stop();
  EXPECT_EQ(call->State(), 0);
  if (stopped == 0) {
    ASSERT_EQ(NextAnswer(WM_COMPUTERMOVE), 0);
  }
  ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), 0), 1);
  EXPECT_EQ(ComputerMove().type, SASHITE_NORMAL);
  ASSERT_TRUE(EndReturns());
  EXPECT_EQ(view->Count(), answers) << "the stopped think answered";
}

// The call ends while a long think runs, and while a mate search without a
// time limit runs on a problem far too wide to finish.
TEST_F(ComputerRealTest, DestructorReturnsDuringAThinkAndDuringAMateSearch) {
  ASSERT_EQ(GameInit(), 1);
  ASSERT_NO_FATAL_FAILURE(RandomOpening(30, 4));
  ASSERT_EQ(call->ChubanHint(view, game, 100000, NextPly()), 1);
  ASSERT_TRUE(Eventually([&] { return call->State() == 25 || view->Count() > 0; }));
  EXPECT_TRUE(EndReturns());

  const KifuPosition wide = WideProblem();
  for (bool right_away : {true, false}) {
    call = std::make_unique<ComputerCall>(engine, boxes, ticks);
    ASSERT_NO_FATAL_FAILURE(StartFrom(wide));
    const int begun = engine.mate_searches.load();
    ASSERT_EQ(call->PTsume(view, game, 0, 4, 0), 1);
    if (!right_away) {
      ASSERT_TRUE(Eventually([&] { return engine.mate_searches.load() > begun; }));
    }
    EXPECT_TRUE(EndReturns()) << right_away;
  }
}

// Mate problems for either side, with and without a time limit: the answer
// is the line's length, and the fetched line replays on the record, every
// move legal, ending in mate. A position without mate answers 0 and
// leaves the record alone.
TEST_F(ComputerRealTest, MateProblemsAnswerTheirLengthAndTheLineMates) {
  ASSERT_EQ(GameInit(), 1);
  KifuPosition head_gold_for_gote = HeadGold();
  head_gold_for_gote.Flip();
  head_gold_for_gote.teban = 1;
  struct Case {
    const char* what;
    KifuPosition problem;
    int limit;
    int length;  // 0: any odd length
  };
  const Case cases[] = {
      {"head gold", HeadGold(), 500, 1},
      {"head gold for the second player", head_gold_for_gote, 0, 1},
      {"two rooks", Board({{5, 1, KOMA_OU | KOMA_GOTE}, {9, 9, KOMA_OU}}, {KOMA_HI, KOMA_HI}), 0,
       0},
      {"two rooks, a limit", Board({{5, 1, KOMA_OU | KOMA_GOTE}, {9, 9, KOMA_OU}},
                                   {KOMA_HI, KOMA_HI}),
       3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(StartFrom(c.problem));
    ASSERT_EQ(call->PTsume(view, game, c.problem.teban, 4, c.limit), 1);
    const intptr_t length = NextAnswer(WM_MATERESULT, MateLimit(c.limit));
    ASSERT_GT(length, 0);
    EXPECT_EQ(length % 2, 1);
    if (c.length != 0) {
      EXPECT_EQ(length, c.length);
    }
    ASSERT_EQ(call->PTsumeAnswer(&game), 1);
    ASSERT_EQ(game.record->GetLineLength(), length);
    EXPECT_EQ(game.current, game.record->root);
    EXPECT_TRUE(game.position->Equals(c.problem));
    KifuPosition p = c.problem;
    for (int i = 1; i <= length; ++i) {
      KifuMove m = game.record->GetLineNode(i)->move;
      ASSERT_TRUE(FullyLegal(p, m)) << "move " << i;
      ASSERT_EQ(p.MakeMove(m), 1);
    }
    EXPECT_TRUE(Mated(p));
    EXPECT_EQ(call->PTsumeAnswer(&game), 0) << "the line was forgotten";
  }

  ASSERT_NO_FATAL_FAILURE(StartFrom(
      Board({{5, 1, KOMA_OU | KOMA_GOTE}, {5, 9, KOMA_OU}}, {KOMA_FU})));
  ASSERT_EQ(call->PTsume(view, game, 0, 4, 0), 1);
  EXPECT_EQ(NextAnswer(WM_MATERESULT), PTSUME_NOMATE);
  EXPECT_EQ(call->PTsumeAnswer(&game), 0);
  EXPECT_EQ(game.record->GetLineLength(), 0);
  EXPECT_EQ(game.modified, 0);
}

// A mate search stopped while it runs answers -1, and the next problem is
// solved as usual.
TEST_F(ComputerRealTest, StoppedMateSearchAnswersMinusOne) {
  ASSERT_EQ(GameInit(), 1);
  ASSERT_NO_FATAL_FAILURE(StartFrom(WideProblem()));
  ASSERT_EQ(call->PTsume(view, game, 0, 4, 0), 1);
  // Stopped until it answers: the search may not have begun at the first stop.
  ASSERT_TRUE(Eventually([&] {
    call->TsumeStop();
    return view->Count() > 0;
  }));
  EXPECT_EQ(NextAnswer(WM_MATERESULT), PTSUME_TIMEOUT);
  ASSERT_NO_FATAL_FAILURE(StartFrom(HeadGold()));
  ASSERT_EQ(call->PTsume(view, game, 0, 4, 500), 1);
  EXPECT_EQ(NextAnswer(WM_MATERESULT, MateLimit(500)), 1);
}

// The dojo move: the attacker's mate when there is one, else resignation.
TEST_F(ComputerRealTest, DojoMoveMatesOrResigns) {
  ASSERT_EQ(call->GameInit(KVS_DATA_FOLDER, "f0_", TEAI_HIRATE, 0, 1, 0), 1);
  ASSERT_NO_FATAL_FAILURE(StartFrom(HeadGold()));
  ASSERT_EQ(call->Taisen(view, game, 0, 0, 0, 2), 1);
  const KifuMove mate = ComputerMove();
  ASSERT_EQ(mate.type, SASHITE_NORMAL);
  ASSERT_NO_FATAL_FAILURE(PlayOn(mate));
  EXPECT_TRUE(Mated(*game.position));

  ASSERT_NO_FATAL_FAILURE(
      StartFrom(Board({{5, 1, KOMA_OU | KOMA_GOTE}, {5, 9, KOMA_OU}}, {KOMA_FU})));
  ASSERT_EQ(call->Taisen(view, game, 0, 0, 0, 2), 1);
  EXPECT_EQ(ComputerMove().type, SASHITE_TORYO);
}

// A board that the game's moves do not lead to gets the resignation, and
// the engine thinks normally on the next sound request.
TEST_F(ComputerRealTest, AHistoryThatDoesNotMatchItsBoardGivesTheResignation) {
  ASSERT_EQ(GameInit(), 1);
  struct Case {
    const char* what;
    int koma_on_3d;  // what the board holds where the last move went
  };
  const Case cases[] = {
      {"the moved piece is missing", 0},
      {"another piece stands there", KOMA_GI | KOMA_GOTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.NewGame(TEAI_HIRATE);
    ASSERT_NO_FATAL_FAILURE(PlayOn(KifuMove(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL)));
    ASSERT_NO_FATAL_FAILURE(PlayOn(KifuMove(3, 3, 3, 4, 0, 0, 0, SASHITE_NORMAL)));
    const KifuPosition sound = *game.position;
    game.position->SetSquare(3, 4, c.koma_on_3d);
    if (c.koma_on_3d != 0) {
      game.position->SetSquare(3, 3, KOMA_FU | KOMA_GOTE);
      game.position->SetSquare(7, 1, 0);
    }
    game.position->Recount();
    ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), 0), 1);
    EXPECT_EQ(ComputerMove().type, SASHITE_TORYO);
    *game.position = sound;
    ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), 0), 1);
    EXPECT_EQ(ComputerMove().type, SASHITE_NORMAL);
  }
}

// The speed test answers a positive figure, and a game can start after it.
TEST_F(ComputerRealTest, SpeedTestAnswersItsFigure) {
  ASSERT_EQ(call->MeasureSpeed(view, KVS_DATA_FOLDER), 1);
  EXPECT_GT(NextAnswer(WM_SPEEDTESTRESULT, kSpeedTestCap), 0);
  call->EndMeasure();
  EXPECT_EQ(call->game_active, 0);
  ASSERT_EQ(GameInit(), 1);
  ASSERT_EQ(call->Chuban(view, game, 0, 10, 0, NextPly(), 0), 1);
  EXPECT_EQ(ComputerMove().type, SASHITE_NORMAL);
}
