// Random-play checks of the pattern and square-defence generators: every
// record is a valid move, nothing is written past the capacity, the position
// is left as it was, repeats are gone where the generator removes them, a
// short buffer gets a prefix of the full list, and the threat filter drops
// exactly the candidates that do not answer the threat.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/defence_moves.h"
#include "engine/engine_state.h"
#include "engine/move_generation.h"
#include "engine/pattern_moves.h"
#include "engine/stage_moves.h"
#include "engine/tactical_tests.h"
#include "tests/engine/stage_test_support.h"

namespace {

using stagetest::Describe;
using stagetest::GuardedBuffer;
using stagetest::RandomNode;

// Random formation tables, so that the rules comparing entries fire.
void RandomFormation(EngineState& state, std::mt19937& rng) {
  for (auto& side : state.Formation.FormationTable) {
    for (auto& row : side) {
      // The cast comes before the subtraction, so entries are signed and run from -100 to 99: a
      // remainder of 0 gives -100, 199 gives 99.
      for (auto& v : row) v = static_cast<int32_t>(rng() % 200) - 100;
    }
  }
}

// Gives four generators with different parameter lists one signature, so a single loop can drive
// them; each wrapper ignores the arguments its generator does not take.
struct Call {
  const char* name;
  // When true, the records are checked pairwise for repeats and the short-buffer prefix check is
  // skipped: a repeat can use up a slot and then be removed, so fewer than the capacity may
  // remain.
  bool removes_repeats;
  // Writes into (buffer, capacity); returns the records kept and sets
  // *used to the records written.
  int (*run)(EngineState&, EnginePosition*, const EngineMove* last, int depth, int q, int first_only,
             EngineMove* buffer, int capacity, int* used);
};

int RunAttacking(EngineState& s, EnginePosition* p, const EngineMove* last, int depth, int, int, EngineMove* b,
                 int c, int* used) {
  return *used = GenerateAttackingMoves(s, p, last, depth, b, c);
}
int RunPawnTactics(EngineState& s, EnginePosition* p, const EngineMove* last, int, int, int, EngineMove* b, int c,
                   int* used) {
  // The move two plies back is the mover's own previous one. Below ply 2 that index would be
  // negative, so null is passed instead.
  const EngineMove* prev = s.NodePly >= 2 ? &s.PlyMoves[s.NodePly - 2] : nullptr;
  const int n = GeneratePawnTacticMoves(s, p, prev, last, s.NodePly, b, c);
  *used = n;  // at most the records written; the capacity test bounds it
  return n;
}
// The square travels as one number, file times ten plus rank: 87 becomes file 8, rank 7.
int RunDefence(EngineState& s, EnginePosition* p, const EngineMove*, int depth, int q, int first_only, EngineMove* b,
               int c, int* used) {
  return *used = GenerateDefenceMoves(s, p, q / 10, q % 10, depth, first_only, b, c);
}
// Here the generator sets the written count itself, before repeats are taken out, so the return
// value may be smaller.
int RunKingThreat(EngineState& s, EnginePosition* p, const EngineMove*, int depth, int, int, EngineMove* b, int c,
                  int* used) {
  return GenerateKingThreatReplies(s, p, used, depth, b, c);
}

// The position in this table is also the index into the per-generator totals. The loops and that
// array use a literal 4, so a new entry needs those changed too.
const Call kCalls[] = {
    {"GenerateAttackingMoves", false, RunAttacking},
    {"GeneratePawnTacticMoves", true, RunPawnTactics},
    {"GenerateDefenceMoves", false, RunDefence},
    {"GenerateKingThreatReplies", true, RunKingThreat},
};

TEST(PatternDefenceRandom, RecordsAreValidWithinCapacityAndLeaveThePosition) {
  auto state = NewEngineState();
  // The fixed seed makes a failing round reproducible. Node building and the test draw from the
  // same generator, so an added or removed draw changes every later round.
  std::mt19937 rng(19019);
  RandomNode node(*state, rng);
  int positions = 0;
  long written[4] = {};
  for (int round = 0; round < 900; ++round) {
    const int quiet = static_cast<int>(rng() % 70);
    const int logged = 1 + static_cast<int>(rng() % 4);
    if (!node.Make(quiet, logged)) continue;
    EnginePosition* p = node.position();
    // Positions with the side to move in check are left out, so these properties are tested only
    // outside check.
    if (stagetest::InCheck(*p, p->teban)) continue;
    ++positions;
    state->GamePhase = static_cast<int32_t>(rng() % 3);
    RandomFormation(*state, rng);
    // The first pass clears the threat key, which turns the threat filter off; the second runs the
    // same position under a random key.
    for (int keyed = 0; keyed < 2; ++keyed) {
      state->ThreatKey = keyed != 0 ? stagetest::RandomThreatKey(rng) : 0;
      for (int c = 0; c < 4; ++c) {
        const Call& call = kCalls[c];
        // Depth runs from -1 to 7, which includes values at and below zero.
        const int depth = static_cast<int>(rng() % 9) - 1;
        // File and rank are each 1 to 9, so neither digit is ever zero: draws of 4 and 6 give 10 *
        // 5 + 1 + 6 = 57.
        const int q = 10 * (1 + static_cast<int>(rng() % 9)) + 1 + static_cast<int>(rng() % 9);
        const int first_only = static_cast<int>(rng() % 2);
        // The whole position is copied, attack records included, so a generator that changes it
        // while testing a move must restore every byte.
        const EnginePosition before = *p;
        GuardedBuffer full(MAX_ENGINE_MOVES);
        int used = 0;
        const int n = call.run(*state, p, node.Last(), depth, q, first_only, full.data(), MAX_ENGINE_MOVES, &used);
        ASSERT_EQ(std::memcmp(&before, p, sizeof(before)), 0) << call.name << " round " << round;
        ASSERT_TRUE(full.GuardIntact()) << call.name;
        ASSERT_LE(n, used) << call.name;
        ASSERT_LE(used, MAX_ENGINE_MOVES) << call.name;
        written[c] += n;
        for (int i = 0; i < n; ++i) {
          const EngineMove& m = full.data()[i];
          ASSERT_EQ(IsMoveValid(p, &m), 1) << call.name << " round " << round << " " << Describe(m);
          ASSERT_TRUE(m.prev == nullptr && m.next == nullptr) << call.name;
          if (call.removes_repeats) {
            for (int j = 0; j < i; ++j) {
              ASSERT_FALSE(SameStageMove(full.data()[j], m)) << call.name << " repeats " << Describe(m);
            }
          }
        }
        // A short buffer: never written past; without repeat removal the
        // records are the first ones of the full list.
        const int cap = n == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n + 1));
        // The capacity lies between 0 and n inclusive, so both a buffer with no room and an exact
        // fit occur.
        GuardedBuffer shortb(cap);
        int used_short = 0;
        const int ns =
            call.run(*state, p, node.Last(), depth, q, first_only, shortb.data(), cap, &used_short);
        ASSERT_TRUE(shortb.GuardIntact()) << call.name << " capacity " << cap;
        ASSERT_LE(used_short, cap) << call.name;
        if (!call.removes_repeats) {
          // The full list has at least this many records, so the short run must fill its buffer
          // completely.
          ASSERT_EQ(ns, cap) << call.name;
          for (int i = 0; i < ns; ++i) ASSERT_TRUE(stagetest::SameRecord(shortb.data()[i], full.data()[i]));
        }
        ASSERT_EQ(std::memcmp(&before, p, sizeof(before)), 0) << call.name;
      }
    }
  }
  // Rounds can be skipped above; this floor keeps the test from passing on too few positions.
  EXPECT_GT(positions, 500);
  // Every generator produced something over the run.
  for (int c = 0; c < 4; ++c) EXPECT_GT(written[c], 20) << kCalls[c].name;
}

TEST(PatternDefenceRandom, ThreatFilterKeepsExactlyTheAnsweringCandidates) {
  auto state = NewEngineState();
  std::mt19937 rng(4242);
  RandomNode node(*state, rng);
  int compared = 0, dropped = 0;
  for (int round = 0; round < 700; ++round) {
    if (!node.Make(static_cast<int>(rng() % 60), 1 + static_cast<int>(rng() % 3))) continue;
    EnginePosition* p = node.position();
    if (stagetest::InCheck(*p, p->teban)) continue;
    state->GamePhase = static_cast<int32_t>(rng() % 3);
    const int depth = 2 + static_cast<int>(rng() % 6);
    static EngineMove open[MAX_ENGINE_MOVES], keyed[MAX_ENGINE_MOVES], rook[MAX_ENGINE_MOVES];
    state->ThreatKey = 0;
    const int n_open = GenerateAttackingMoves(*state, p, node.Last(), depth, open, MAX_ENGINE_MOVES);
    // Run alone, this yields the records that open the attacking list. The threat filter does not
    // apply to them, so their count marks where filtering starts; the next checks confirm they
    // really are the head of the list.
    const int n_rook = AdvancedRookMoves(*state, p, rook, MAX_ENGINE_MOVES);
    ASSERT_LE(n_rook, n_open);
    for (int i = 0; i < n_rook; ++i) ASSERT_TRUE(stagetest::SameRecord(rook[i], open[i]));
    state->ThreatKey = stagetest::RandomThreatKey(rng);
    // With an empty threat list nothing is kept for its target's square.
    PlyAttackLogEntry* const list = state->ThreatSquareList[state->SearchPly];
    // Pass 0 empties the threat list, so the result must match the prediction exactly. Pass 1
    // restores it, and moves whose target square is listed may be kept as well.
    for (int pass = 0; pass < 2; ++pass) {
      state->ThreatSquareList[state->SearchPly] = pass == 0 ? nullptr : list;
      const int n_keyed = GenerateAttackingMoves(*state, p, node.Last(), depth, keyed, MAX_ENGINE_MOVES);
      std::vector<EngineMove> want(open, open + n_rook), may;
      for (int i = n_rook; i < n_open; ++i) {
        const EngineMove& m = open[i];
        if (MoveAnswersThreat(*state, p, node.Last(), m.my_number, m.nari, 0, m.to_x, m.to_y, depth) != 0) {
          want.push_back(m);
        }
      }
      if (pass == 0) {
        ASSERT_EQ(n_keyed, static_cast<int>(want.size())) << "round " << round;
        for (int i = 0; i < n_keyed; ++i) ASSERT_TRUE(stagetest::SameRecord(keyed[i], want[i])) << "round " << round;
        // Counted only in the exact pass; the final check on it fails if the filter never rejects
        // a move.
        dropped += n_open - n_keyed;
        ++compared;
      } else {
        // Kept in order, a sublist of the open list holding every answering move.
        int j = 0;
        // Here j walks the open list and w the required moves. With open A B C D, required A D and
        // kept A C D, j matches at 0, 2 and 3 while w goes 1, 1, 2, so both checks hold.
        size_t w = 0;
        for (int i = 0; i < n_keyed; ++i) {
          while (j < n_open && !stagetest::SameRecord(open[j], keyed[i])) ++j;
          // Fails when a kept record is absent from the open list or comes out of order.
          ASSERT_LT(j, n_open) << "round " << round << " " << Describe(keyed[i]);
          if (w < want.size() && stagetest::SameRecord(want[w], keyed[i])) ++w;
          ++j;
        }
        ASSERT_EQ(w, want.size()) << "round " << round;
      }
    }
    state->ThreatSquareList[state->SearchPly] = list;
  }
  EXPECT_GT(compared, 300);
  EXPECT_GT(dropped, 0);
}

}  // namespace
