// Whole thinks at fixed depths: tactical fixtures judged by the record
// library's rules and brute-force mate searches, the driver's edge cases,
// and a pinned node-count signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/deepening.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/root_search.h"
#include "engine/search.h"
#include "engine/search_driver.h"
#include "records/kifu_position.h"
#include "tests/engine/search_root/think_support.h"

namespace {

using thinktest::After;
using thinktest::AllRepliesLose;
using thinktest::Answer;
using thinktest::MatesWithin;
using thinktest::RecordMove;
using thinktest::RecordOf;
using thinktest::Text;
using thinktest::Think;

// The position is the same after the think as before it.
void ExpectUnchanged(const Think& t) {
  EngineSetup now{};
  ReadEngineSetup(&t.p, &now);
  EXPECT_EQ(std::memcmp(&now, &t.initial, sizeof(now)), 0);
}

TEST(ThinkTactics, MateInThreeIsFound) {
  // Mate problems with a far-away first-player king added. The answer must
  // win by force: a check mated within two more plies, or a quiet move
  // after which every reply is mated within three (the defender holds
  // nothing to check with).
  const char* const problems[] = {
      "3k5/9/1L7/2+B6/9/9/9/9/8K b 2GP 1",
      "7k1/5n3/8R/8G/9/9/9/9/K8 b GSP 1",
      "2k6/+RL7/s8/3g5/9/9/9/9/8K b RG2P 1",
      // The pawn drop 9b would mate by a pawn drop.
      "k1n6/1P7/1G7/3B5/9/9/9/9/8K b P2rb3g4s3n4l16p 1",
  };
  for (const char* sfen : problems) {
    Think t(sfen);
    const KifuPosition kp = RecordOf(t.setup);
    ASSERT_TRUE(MatesWithin(kp, 3)) << sfen;
    ASSERT_FALSE(MatesWithin(kp, 1)) << sfen;
    const Answer a = t.Run(3);
    ASSERT_TRUE(a.has_move) << sfen;
    EXPECT_EQ(a.score, 1000000) << sfen << " " << Text(a.move);
    const KifuPosition next = After(kp, a.move);
    EXPECT_TRUE(AllRepliesLose(next, next.InCheck(next.teban) ? 2 : 4)) << sfen << " " << Text(a.move);
    ExpectUnchanged(t);
  }
}

TEST(ThinkTactics, KnightForkWinsTheRook) {
  // N*4c checks the king on 5a and attacks the rook on 3a.
  Think t("lnsgk1r1l/7b1/ppppp1ppp/5p3/9/9/PPPPPPPPP/1B5R1/LNSGKGS1L b N 1");
  const Answer a = t.Run(3);
  ASSERT_TRUE(a.has_move);
  EXPECT_EQ(Text(a.move), "N*4c");
  EXPECT_GT(a.score, 300);
  ExpectUnchanged(t);
}

TEST(ThinkTactics, DefendsAgainstTheMateThreat) {
  // The second player threatens G*5h, mate (the pawn on 5g holds it); the
  // free bishop on 7e is poisoned.
  Think t("kg7/1s7/pp7/9/2b4R1/9/PPPPpPPPP/9/L2NKN2L b g 1");
  const KifuPosition kp = RecordOf(t.setup);
  const EngineMove greedy = t.Move("2e7e");
  ASSERT_TRUE(MatesWithin(After(kp, greedy), 1));
  for (int depth : {2, 3}) {
    const Answer a = t.Run(depth);
    ASSERT_TRUE(a.has_move) << depth;
    EXPECT_FALSE(MatesWithin(After(kp, a.move), 1)) << depth << " " << Text(a.move);
    EXPECT_GT(a.score, -1000000) << depth;
    ExpectUnchanged(t);
  }
}

TEST(ThinkTactics, NoLevelPlaysAPawnDropMate) {
  // P*1b would mate, but by a pawn drop.
  Think t("7nk/7p1/9/7N1/9/9/9/9/K8 b P 1");
  const KifuPosition kp = RecordOf(t.setup);
  for (int depth : {1, 2, 3}) {
    const Answer a = t.Run(depth);
    ASSERT_TRUE(a.has_move) << depth;
    KifuMove k;
    EXPECT_TRUE(RecordMove(kp, a.move, &k)) << depth << " " << Text(a.move);
    EXPECT_NE(Text(a.move), "P*1b") << depth;
    EXPECT_LT(a.score, 1000000) << depth;
  }
}

TEST(ThinkEdges, OneLegalMoveAnswersUnsearched) {
  // The rook checks down the first file; 2h is the gold's.
  Think t("k7r/9/9/9/9/9/6g2/9/8K b - 1");
  const Answer a = t.Run(5);
  ASSERT_TRUE(a.has_move);
  EXPECT_EQ(Text(a.move), "1i2i");
  EXPECT_EQ(a.score, 9999999);
  EXPECT_EQ(t.state->NodeCount, 0);
}

TEST(ThinkEdges, NoLegalMoveAnswersLost) {
  Think t("k7r/9/9/9/9/9/6g2/7g1/8K b - 1");
  ASSERT_TRUE(testutil::LegalMoves(RecordOf(t.setup)).empty());
  const Answer a = t.Run(3);
  EXPECT_FALSE(a.has_move);
  EXPECT_EQ(a.score, -1000000);
}

TEST(ThinkEdges, EvasionsThatAllLoseAnswerTheBestSurvivor) {
  // After L*8f the second player's king must leave the file; every escape
  // is mated, some of them at once.
  Think t("1k7/9/3L5/9/3R5/1L7/9/9/8K w NP 1");
  const KifuPosition kp = RecordOf(t.setup);
  const std::vector<KifuMove> evasions = testutil::LegalMoves(kp);
  ASSERT_GE(evasions.size(), 2u);
  std::vector<int> survivors;
  for (const KifuMove& e : evasions) {
    KifuPosition next = kp;
    next.MakeMove(e);
    ASSERT_TRUE(MatesWithin(next, 3)) << enginetest::DescribeKey(enginetest::MoveKey(e));
    if (!MatesWithin(next, 1)) survivors.push_back(enginetest::MoveKey(e));
  }
  ASSERT_FALSE(survivors.empty());
  ASSERT_LT(survivors.size(), evasions.size());
  const Answer a = t.Run(3);
  ASSERT_TRUE(a.has_move);
  EXPECT_EQ(a.score, -1000000);
  EXPECT_EQ(t.state->AllLose, 1);
  EXPECT_NE(std::find(survivors.begin(), survivors.end(), enginetest::MoveKey(a.move)), survivors.end())
      << Text(a.move);
}

TEST(ThinkEdges, DepthOneAnswersTheBestPreScore) {
  struct Case {
    const char* sfen;
    const char* mate;  // the mating move, when the position has one
  };
  const Case cases[] = {
      {"ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1", nullptr},
      {"4k4/9/4P4/9/9/9/9/9/8K b G 1", "G*5b"},
  };
  for (const Case& c : cases) {
    // The pre-scores of the same set-up, taken apart.
    Think ref(c.sfen);
    SearchContext root{};
    int strategy = 0;
    ThinkBudgetWords words;
    words.budget = thinktest::kLargeBudget;
    ASSERT_EQ(PrepareThink(*ref.state, &ref.p, nullptr, &strategy, 0, SENKEI_MASK_ANY, words, &root), 0);
    std::vector<EngineMove> buffer(MAX_ENGINE_MOVES);
    std::vector<ScoreNode> nodes(MAX_SCORE_NODES);
    int n = 0;
    EngineMove* moves = GenerateRootMoves(*ref.state, &ref.p, &n, buffer.data(), nullptr, nullptr, 1);
    ScoreNode* list = MakeRootList(nodes.data(), moves, NODE_TYPE_ROOT);
    ScoreRootMoves(*ref.state, &ref.p, list);
    int32_t best = -2000000000;
    for (ScoreNode* s = list; s != nullptr; s = s->next) best = std::max(best, s->score);

    Think t(c.sfen);
    const Answer a = t.Run(1);
    ASSERT_TRUE(a.has_move) << c.sfen;
    EXPECT_EQ(a.score, best) << c.sfen;
    EXPECT_EQ(t.state->NodeCount, 0) << c.sfen;
    bool found = false;
    for (ScoreNode* s = list; s != nullptr; s = s->next) {
      if (s->score == best && Text(*s->move) == Text(a.move)) found = true;
    }
    EXPECT_TRUE(found) << c.sfen << " " << Text(a.move);
    if (c.mate != nullptr) {
      EXPECT_EQ(a.score, 1000000);
      EXPECT_EQ(Text(a.move), c.mate);
      const KifuPosition next = After(RecordOf(t.setup), a.move);
      EXPECT_TRUE(next.InCheck(next.teban) && AllRepliesLose(next, 0));
    }
  }
}

TEST(ThinkEdges, StopBeforeTheThinkStillFinishesTheFirstIteration) {
  // A budget of 0 is a stop: the first iteration runs to its end, a later
  // one stops at its first clock test, and the answer is a legal move.
  const char* sfen = "ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1";
  Think t(sfen);
  const Answer a = t.Run(8, 0);
  ASSERT_TRUE(a.has_move);
  KifuMove k;
  EXPECT_TRUE(RecordMove(RecordOf(t.setup), a.move, &k)) << Text(a.move);
  EXPECT_EQ(t.state->AbortSearch, 1);
  EXPECT_GE(t.state->IterationDepth, 3);
  EXPECT_LT(t.state->IterationDepth, 8);
  EXPECT_NE(a.score, 9999999);  // the first iteration's score at least
  ExpectUnchanged(t);
}

TEST(ThinkEdges, MissingStrategyDatabaseFailsWithoutAMove) {
  Think t("4k4/9/4P4/9/9/9/9/9/8K b G 1");
  ASSERT_EQ(SetSdbFile(*t.state, "/nonexistent/t2_0.sdb"), 0);
  const Answer a = t.Run(3);
  EXPECT_EQ(a.file_failure, 1);
  EXPECT_EQ(a.score, 0);
  EXPECT_FALSE(a.has_move);
}

TEST(ThinkRandom, EveryAnswerIsLegalAndThePositionIsRestored) {
  // Positions of seeded random games (checks, drops and promotions come up):
  // a think answers a move legal by the record rules whenever one exists,
  // and leaves the position as it found it.
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    KifuPosition kp;
    kp.SetInitial(TEAI_HIRATE);
    const std::vector<KifuMove> played = testutil::PlayRandomMoves(kp, seed, 30 + static_cast<int>(seed) * 12);
    ASSERT_FALSE(played.empty());
    EngineSetup setup{};
    enginetest::SetupOfKifuPosition(kp, &setup);
    const std::string sfen = FormatSfen(setup);
    Think t(sfen);
    const Answer a = t.Run(3);
    const bool legal_left = !testutil::LegalMoves(kp).empty();
    EXPECT_EQ(a.has_move, legal_left) << sfen;
    if (a.has_move) {
      KifuMove k;
      EXPECT_TRUE(RecordMove(kp, a.move, &k)) << sfen << " " << Text(a.move);
    }
    ExpectUnchanged(t);
  }
}

// A win that a depth-2 think claims is one the record rules confirm: after
// the answer every reply lets the side mate by checks within three plies.
// The positions come from self-play, two plies before the think, and once
// gave false wins: the opponent's pass met a mate in one at the horizon that
// left no threat line to answer, so no defence was generated; and a pawn
// recapture left the opponent a pending threat that no generator answered,
// which scored as being mated.
TEST(ThinkClaims, DepthTwoWinsAreForced) {
  struct Case {
    const char* sfen;
    const char* moves[2];
  };
  const Case cases[] = {
      {"lns1G3l/2k1b+R3/p1ppBp2p/4p4/9/1r7/P1PPPPP+pP/1SG6/LN2KGSNL b G2Psn2p 1", {"5c8f+", "P*3h"}},
      {"l5knl/2B1g1g2/2n2psp1/prps2p1p/1p1p1P1P1/P1P1SbPRP/1PSPp1N2/1KGG5/LN6L b P 1", {"2f2g", "8e8f"}},
  };
  for (const Case& c : cases) {
    Think t(c.sfen);
    KifuPosition kp = RecordOf(t.setup);
    EngineMove played[2];
    for (int i = 0; i < 2; ++i) {
      played[i] = t.Move(c.moves[i]);
      kp = After(kp, played[i]);
      DoMove(*t.state, &t.p, &played[i], 0);
    }
    played[0].prev = nullptr;
    played[1].prev = &played[0];
    t.state->SearchPly = 0;
    InitPlyAttackLog(*t.state);

    const Answer a = t.Run(2, thinktest::kLargeBudget, &played[1]);
    ASSERT_TRUE(a.has_move) << c.sfen;
    const KifuPosition next = After(kp, a.move);
    if (a.score != 1000000) continue;
    for (const KifuMove& reply : testutil::LegalMoves(next)) {
      KifuPosition after_reply = next;
      after_reply.MakeMove(reply);
      EXPECT_TRUE(MatesWithin(after_reply, 3))
          << c.sfen << ": " << Text(a.move) << " claimed a win, refuted by "
          << enginetest::DescribeKey(enginetest::MoveKey(reply));
    }
  }
}

// The search's behaviour pinned: nodes and answers of fixed positions at a
// fixed depth. A change here is a change of the search; update the table
// only when that change is meant.
TEST(ThinkSignature, NodeCountsAtDepthFour) {
  struct Case {
    const char* sfen;
    int64_t nodes;
    const char* move;
    int32_t score;
  };
  const Case cases[] = {
      {"ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1", 431, "5i6i", 338},
      {"ln3k1nl/1r3sg2/p2ppp1pp/2ps2p2/1p5P1/2PSP4/PPB2PP1P/5GSR1/LN2K2NL w BGp 1", 559, "4b3c", -2416},
      {"l6nl/3g1kg2/2n1ppsp1/p1pp2p1p/1p5P1/P1PPS1P1P/1PS1PP3/2GK2R2/LN5NL b RBSbg 1", 4302, "R*7a", 2430},
  };
  for (const Case& c : cases) {
    Think t(c.sfen);
    const Answer a = t.Run(4);
    ASSERT_TRUE(a.has_move) << c.sfen;
    KifuMove k;
    EXPECT_TRUE(RecordMove(RecordOf(t.setup), a.move, &k)) << c.sfen;
    EXPECT_EQ(t.state->NodeCount, c.nodes) << c.sfen;
    EXPECT_EQ(Text(a.move), c.move) << c.sfen;
    EXPECT_EQ(a.score, c.score) << c.sfen;
    ExpectUnchanged(t);
  }
}

}  // namespace
