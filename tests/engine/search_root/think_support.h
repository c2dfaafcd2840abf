// Test support for whole thinks: a position with an engine state, the real
// mate solver and the built strategy database, and the record library's
// rules for judging the answers (legality, brute-force mates).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/deepening.h"
#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/formation.h"
#include "engine/position_key.h"
#include "engine/search.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/records/random_play.h"

namespace thinktest {

// Each reading of the mate solver's clock moves it on by a millisecond: the
// probes' time limits become fixed amounts of work, so a think does the
// same on every machine and under every sanitizer.
inline uint32_t& FakeMs() {
  static uint32_t ms = 0;
  return ms;
}
inline uint32_t CountingTick() { return ++FakeMs(); }

constexpr int32_t kLargeBudget = 100000;  // 1000 s: the clock never stops these thinks

struct Answer {
  int32_t score = 0;
  PvRecord pv{};
  EngineMove move{};
  bool has_move = false;
  int file_failure = 0;
  int strategy = 0;
};

struct Think {
  std::unique_ptr<EngineState> state = NewEngineState();
  std::unique_ptr<TsumeSolver> solver;
  EngineSetup setup{};
  EnginePosition p{};
  EngineSetup initial{};  // as the engine reads the position back

  explicit Think(const std::string& sfen, bool counting_clock = true) {
    SetRandomSeed(*state, 7);
    InitZobristKeys(*state);
    EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0) << sfen;
    ReadEngineSetup(&p, &initial);
    InitPlyAttackLog(*state);
    EXPECT_EQ(SetSdbFile(*state, SdbPathInFolder(KVS_DATA_ROOT_DIR)), 0);
    solver = std::make_unique<TsumeSolver>(*state);
    EXPECT_EQ(solver->AllocTsumeHash(4 * 1024), 1);
    if (counting_clock) solver->Tick = &CountingTick;
  }

  Answer Run(int depth, int32_t budget = kLargeBudget, const EngineMove* last = nullptr) {
    Answer a;
    ThinkBudgetWords words;
    words.budget = budget;
    words.allowance = 0;
    a.score = IterativeDeepening(*state, &p, depth, last, &a.pv, &a.strategy, 0, SENKEI_MASK_ANY, words,
                                 &a.file_failure);
    if (a.pv.length >= 1) a.has_move = UnpackMove(&p, a.pv.moves[1], &a.move) == 0 && a.move.from_x != MOVE_PASS;
    return a;
  }

  // The legal move of the text (coordinate form), or a failure.
  EngineMove Move(const std::string& text) const {
    std::vector<EngineMove> buffer(MAX_ENGINE_MOVES);
    int n = 0;
    GenerateAllMoves(&p, &n, buffer.data(), MAX_ENGINE_MOVES);
    for (int i = 0; i < n; ++i) {
      if (FormatCoordinateMove(buffer[static_cast<size_t>(i)]) == text) return buffer[static_cast<size_t>(i)];
    }
    ADD_FAILURE() << "no move " << text;
    return EngineMove{};
  }
};

inline std::string Text(const EngineMove& m) { return FormatCoordinateMove(m); }

// ---------------------------------------------------------------------------
// The record library's rules

inline KifuPosition RecordOf(const EngineSetup& setup) { return enginetest::KifuPositionOf(setup); }

// The record move of an engine move when it is legal by the record rules
// (a mate by a pawn drop is not).
inline bool RecordMove(const KifuPosition& kp, const EngineMove& m, KifuMove* out) {
  for (const KifuMove& k : testutil::LegalMoves(kp)) {
    if (enginetest::MoveKey(k) == enginetest::MoveKey(m)) {
      *out = k;
      return true;
    }
  }
  return false;
}

inline bool AllRepliesLose(const KifuPosition& kp, int plies);

// The side to move mates by checks within plies (odd).
inline bool MatesWithin(const KifuPosition& kp, int plies) {
  if (plies < 1) return false;
  for (const KifuMove& m : testutil::LegalMoves(kp)) {
    KifuPosition next = kp;
    next.MakeMove(m);
    if (next.InCheck(next.teban) && AllRepliesLose(next, plies - 1)) return true;
  }
  return false;
}

// The side to move (in check) is mated now or, every reply answered, within
// plies more.
inline bool AllRepliesLose(const KifuPosition& kp, int plies) {
  const std::vector<KifuMove> replies = testutil::LegalMoves(kp);
  if (replies.empty()) return true;
  if (plies < 2) return false;
  for (const KifuMove& r : replies) {
    KifuPosition next = kp;
    next.MakeMove(r);
    if (!MatesWithin(next, plies - 1)) return false;
  }
  return true;
}

// The record position after the engine move (which must be legal).
inline KifuPosition After(const KifuPosition& kp, const EngineMove& m) {
  KifuMove k;
  EXPECT_TRUE(RecordMove(kp, m, &k)) << "illegal answer " << Text(m);
  KifuPosition next = kp;
  next.MakeMove(k);
  return next;
}

}  // namespace thinktest
