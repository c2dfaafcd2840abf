// Single root iterations over chosen root lists: the game-repetition rules,
// the lost-child mark, the formation tables left as they were, and the
// answer of a think whose variation stays empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/deepening.h"
#include "engine/engine_state.h"
#include "engine/formation_adjust.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"
#include "engine/root_search.h"
#include "engine/search.h"
#include "engine/search_driver.h"
#include "tests/engine/search_root/think_support.h"

namespace {

using thinktest::Text;
using thinktest::Think;

// A think set up as the deepening sets it up, with a root list of chosen
// moves in the given order.
struct Iteration {
  Think t;
  SearchContext root{};
  std::vector<EngineMove> moves;
  std::vector<ScoreNode> nodes = std::vector<ScoreNode>(MAX_SCORE_NODES);
  PvRecord pv{};

  explicit Iteration(const std::string& sfen, int32_t budget = thinktest::kLargeBudget) : t(sfen) {
    int strategy = 0;
    ThinkBudgetWords words;
    words.budget = budget;
    EXPECT_EQ(PrepareThink(*t.state, &t.p, nullptr, &strategy, 0, SENKEI_MASK_ANY, words, &root), 0);
    ClearPositionHash(*t.state);
    moves.reserve(MAX_ENGINE_MOVES);
  }

  ScoreNode* List(const std::vector<std::string>& texts) {
    moves.clear();
    for (const std::string& text : texts) moves.push_back(t.Move(text));
    int count = 0;
    EngineMove* head = LinkRecords(moves.data(), static_cast<int>(moves.size()), &count);
    return MakeRootList(nodes.data(), head, NODE_TYPE_ROOT);
  }

  int32_t Run(ScoreNode* list, int depth) {
    MateThreat threats[2];
    BeginRootIteration(*t.state, &t.p, depth, threats);
    ClearPv(&pv);
    return SearchRoot(*t.state, &root, list, -1000000, 1000000, &pv, threats);
  }

  // The game history holds the position after the move.
  void RecordAfter(const std::string& text) {
    const EngineMove m = t.Move(text);
    DoMove(*t.state, &t.p, &m, 0);
    RecordGameHistory(*t.state, &t.p);
    UndoMove(*t.state, &t.p, &m, 0);
  }

  std::string VariationMove() {
    EngineMove m{};
    if (pv.length < 1 || UnpackMove(&t.p, pv.moves[1], &m) != 0) return "";
    return Text(m);
  }
};

TEST(RootIteration, GameRepetitions) {
  struct Case {
    const char* sfen;
    std::vector<std::string> list;
    const char* repeated;
    int32_t node_score;
    bool returns_at_once;
  };
  const Case cases[] = {
      // A check that repeats: the opponent's perpetual check is ours.
      {"k7K/9/9/9/9/9/9/9/1R7 b - 1", {"1a2b", "8i9i"}, "8i9i", -500000, false},
      // A quiet repeat of the game: a draw.
      {"k7K/9/9/9/9/9/9/9/1R7 b - 1", {"1a2b", "8i8h"}, "8i8h", -70, false},
      // In check, an escape that repeats: the opponent has checked all along.
      {"k3r4/9/9/9/9/9/9/9/4K4 b - 1", {"5i6h", "5i4h", "5i6i"}, "5i4h", 1000000, true},
  };
  for (const Case& c : cases) {
    Iteration it(c.sfen);
    it.RecordAfter(c.repeated);
    ScoreNode* list = it.List(c.list);
    const int32_t best = it.Run(list, 2);
    const ScoreNode* repeated = nullptr;
    for (ScoreNode* n = list; n != nullptr; n = n->next) {
      if (Text(*n->move) == c.repeated) repeated = n;
    }
    ASSERT_NE(repeated, nullptr);
    EXPECT_EQ(repeated->score, c.node_score) << c.sfen << " " << c.repeated;
    if (c.returns_at_once) {
      EXPECT_EQ(best, 1000000) << c.sfen;
      EXPECT_EQ(it.VariationMove(), c.repeated) << c.sfen;
      // The move after it was never looked at.
      EXPECT_EQ(list->next->next->score, 0) << c.sfen;
    } else {
      int32_t top = -1000000;
      for (ScoreNode* n = list; n != nullptr; n = n->next) top = std::max(top, n->score);
      EXPECT_EQ(best, top) << c.sfen;
    }
  }
}

TEST(RootIteration, AnswerOnTheSquareSettlesTheTwinMoves) {
  struct Case {
    const char* sfen;
    const char* first;
    const char* twin;  // settled by the first move's answer
  };
  const Case cases[] = {
      // The gold takes the dropped pawn: a lance dropped there fares alike.
      {"4k4/9/4g4/9/9/9/9/9/4K4 b PL 1", "P*5d", "L*5d"},
      // The gold takes the promoted silver: so it would the unpromoted one.
      {"4k4/5g3/9/5S3/9/9/9/9/4K4 b - 1", "4d4c+", "4d4c"},
  };
  for (const Case& c : cases) {
    Iteration it(c.sfen);
    ScoreNode* list = it.List({c.first, "5i4h", c.twin});
    it.Run(list, 2);
    const ScoreNode* twin = list->next->next;
    EXPECT_EQ(twin->done, 1) << c.sfen;
    EXPECT_EQ(twin->score, list->score) << c.sfen;
  }
}

TEST(RootIteration, ChildMarkedLostScoresUnsearched) {
  Iteration it("ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1");
  const EngineMove m = it.t.Move("2e2d");
  PositionKey after{};
  DoMove(*it.t.state, &it.t.p, &m, 0);
  UpdateKeyForMove(*it.t.state, &it.t.p, &it.root.key, &m, &after);
  UndoMove(*it.t.state, &it.t.p, &m, 0);
  ASSERT_NE(StorePositionHash(*it.t.state, &after, 2, m.from_x, HASH_VALUE_MATED, 0, 0, HASH_KIND_MATE), nullptr);

  ScoreNode* list = it.List({"2e2d"});
  EXPECT_EQ(it.Run(list, 3), -1000000);
  EXPECT_EQ(list->score, -1000000);
  EXPECT_EQ(it.t.state->NodeCount, 1);  // the root alone
  EXPECT_EQ(it.pv.length, 0);

  // The same move unmarked is searched.
  Iteration fresh("ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1");
  ScoreNode* again = fresh.List({"2e2d"});
  EXPECT_GT(fresh.Run(again, 3), -1000000);
  EXPECT_GT(fresh.t.state->NodeCount, 1);
}

// The root moves of the position after which the mover's formation table
// changes.
std::vector<std::string> AdjustingMoves(Think& t) {
  std::vector<std::string> out;
  std::vector<EngineMove> buffer(MAX_ENGINE_MOVES);
  int n = 0;
  EngineMove* head = GenerateAllMoves(&t.p, &n, buffer.data(), MAX_ENGINE_MOVES);
  head = FilterLegalMoves(*t.state, &t.p, head, &n, -1);
  const int s = t.p.teban;
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    DoMove(*t.state, &t.p, m, 0);
    if (AdjustFormationForMove(*t.state, &t.p, m, t.state->GamePhase, t.state->EvalSenkei[s]) != 0) {
      RestoreFormationTable(*t.state, s);
      out.push_back(Text(*m));
    }
    UndoMove(*t.state, &t.p, m, 0);
  }
  return out;
}

TEST(RootIteration, FormationAdjustmentsAreUndoneWhenTheListEnds) {
  const char* sfen = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 1";
  Iteration probe(sfen);
  ASSERT_LT(probe.t.state->GamePhase, 2);
  const std::vector<std::string> adjusting = AdjustingMoves(probe.t);
  ASSERT_FALSE(adjusting.empty());
  const int s = probe.t.p.teban;

  std::string quiet;
  for (const char* candidate : {"9g9f", "1g1f", "2g2f", "5i4h"}) {
    if (std::find(adjusting.begin(), adjusting.end(), candidate) == adjusting.end()) {
      quiet = candidate;
      break;
    }
  }
  ASSERT_FALSE(quiet.empty());

  for (const std::string& adjusts : {adjusting.front(), adjusting.back()}) {
    // The adjusting move searched last, and then alone with the search
    // stopped inside it (a stop takes effect at a clock test of a deeper
    // iteration).
    for (const int32_t budget : {thinktest::kLargeBudget, 0}) {
      Iteration it(sfen, budget);
      const FormationRows before = it.t.state->Formation.FormationTable[s];
      ScoreNode* list = budget == 0 ? it.List({adjusts}) : it.List({quiet, adjusts});
      const std::string& last = adjusts;
      const int32_t best = it.Run(list, budget == 0 ? 6 : 3);
      if (budget == 0) {
        EXPECT_EQ(it.t.state->AbortSearch, 1) << last;
      } else {
        EXPECT_GT(best, -1000000) << last;
      }
      EXPECT_TRUE(it.t.state->Formation.FormationTable[s] == before) << last << " budget " << budget;
    }
  }
}

TEST(RootIteration, EmptyVariationPlaysTheBestMoveEvenACheck) {
  // The best root move so far gives check: it is played rather than
  // nothing. A mate by a pawn drop never is.
  Iteration it("7nk/7p1/9/7N1/9/9/9/9/K8 b PR 1");
  const EngineMove check = it.t.Move("R*1e");
  const EngineMove pawn_mate = it.t.Move("P*1b");
  const EngineMove quiet = it.t.Move("9i8h");
  ASSERT_EQ(IsPawnDropMate(*it.t.state, &it.t.p, &pawn_mate), 1);
  struct Case {
    const EngineMove* best;  // null: none
    std::string answer;
  };
  const Case cases[] = {{&check, "R*1e"}, {&pawn_mate, "9i8h"}, {nullptr, "9i8h"}};
  for (const Case& c : cases) {
    ResetRootBest(*it.t.state);
    if (c.best != nullptr) SetRootBestMove(*it.t.state, c.best);
    ClearPv(&it.pv);
    SettleRootAnswer(*it.t.state, &it.t.p, &quiet, &it.pv);
    EXPECT_EQ(it.VariationMove(), c.answer);
  }
  // A variation that holds a move stays.
  SetRootBestMove(*it.t.state, &check);
  ClearPv(&it.pv);
  SetPvMove(&it.pv, 0, PackMove(&quiet));
  SettleRootAnswer(*it.t.state, &it.t.p, &check, &it.pv);
  EXPECT_EQ(it.VariationMove(), "9i8h");
}

}  // namespace

namespace {

// A think whose budget the caller stored before the search phase keeps
// whatever another thread wrote there since: a stop (0) or a ponder hit's
// budget. A budget handed in the words is stored as before.
TEST(RootIteration, PresetBudgetKeepsAStopOrAPonderHitThatCameFirst) {
  const char* sfen = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 1";
  struct Case {
    const char* name;
    bool preset;
    int32_t stored_budget;  // what the state holds when the think sets up
    int32_t stored_allowance;
    int32_t want_budget;
    int32_t want_allowance;
  };
  const Case cases[] = {
      {"stop after the preset", true, 0, 0, 0, 0},
      {"ponder hit after the preset", true, 300, 200, 300, 200},
      {"budget in the words", false, 0, 0, 100000, 50},
  };
  for (const Case& c : cases) {
    Think t(sfen);
    SetThinkTime(*t.state, c.stored_budget);
    t.state->ConsiderationAllowance.store(c.stored_allowance);
    ThinkBudgetWords words;
    words.budget = 100000;
    words.allowance = 50;
    words.preset = c.preset;
    int strategy = 0;
    SearchContext root{};
    ASSERT_EQ(PrepareThink(*t.state, &t.p, nullptr, &strategy, 0, SENKEI_MASK_ANY, words, &root), 0) << c.name;
    EXPECT_EQ(t.state->ThinkBudget.load(), c.want_budget) << c.name;
    EXPECT_EQ(t.state->ConsiderationAllowance.load(), c.want_allowance) << c.name;
  }
}

}  // namespace
