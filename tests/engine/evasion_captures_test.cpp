#include "engine/evasion_captures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/stage_moves.h"
#include "engine/tactical_tests.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/stage_test_support.h"

namespace {

using namespace enginetest;
using namespace stagetest;

// A generator call under test: writes into (buffer, capacity), returns the
// number of records.
using Gen = std::function<int(EngineMove*, int)>;

std::vector<EngineMove> RunGen(const Gen& gen, int capacity = MAX_ENGINE_MOVES) {
  std::vector<EngineMove> buffer(static_cast<size_t>(capacity));
  const int n = gen(buffer.data(), capacity);
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

Gen Evasions(const EngineState& state, const EnginePosition* p, const EngineMove* last) {
  return [&state, p, last](EngineMove* buffer, int capacity) {
    int n = -1;
    EngineMove* head = GenerateSearchEvasions(state, p, last, &n, buffer, capacity);
    // The list is linked as array neighbours.
    int walked = 0;
    for (EngineMove* m = head; m != nullptr; m = m->next) {
      EXPECT_EQ(m, buffer + walked);
      ++walked;
    }
    EXPECT_EQ(walked, n);
    return n;
  };
}

bool Contains(const std::vector<EngineMove>& moves, const EngineMove& m) {
  return std::any_of(moves.begin(), moves.end(), [&](const EngineMove& x) { return SameStageMove(x, m); });
}

// What every generator call must satisfy on any position: valid records,
// the position untouched, a smaller buffer filled with the same prefix and
// nothing written past it. Returns the full output.
std::vector<EngineMove> CheckCall(const Gen& gen, const EnginePosition* p, const char* what) {
  const EnginePosition before = *p;
  const std::vector<EngineMove> all = RunGen(gen);
  EXPECT_EQ(std::memcmp(&before, p, sizeof(before)), 0) << what << ": position changed";
  for (const EngineMove& m : all) EXPECT_EQ(IsMoveValid(p, &m), 1) << what << " " << Describe(m);
  if (!all.empty()) {
    const int cap = static_cast<int>(all.size()) - 1;
    GuardedBuffer small(cap);
    EXPECT_EQ(gen(small.data(), cap), cap) << what;
    EXPECT_TRUE(small.GuardIntact()) << what << ": wrote past the capacity";
    for (int i = 0; i < cap; ++i) EXPECT_TRUE(SameRecord(small.records[static_cast<size_t>(i)], all[static_cast<size_t>(i)]));
  }
  return all;
}

// With a pending threat the output is the output without one less the
// candidates that MoveAnswersThreat rejects, in the same order.
void CheckFiltered(EngineState& state, const Gen& gen, const EnginePosition* p, const EngineMove* last, uint32_t key,
                   int* rejected) {
  state.ThreatKey = 0;
  const std::vector<EngineMove> plain = RunGen(gen);
  state.ThreatKey = key;
  const std::vector<EngineMove> filtered = RunGen(gen);
  std::vector<EngineMove> want;
  for (const EngineMove& m : plain) {
    const int drop = m.from_x == MOVE_DROP ? 1 : 0;
    if (MoveAnswersThreat(state, p, last, m.my_number, m.nari, drop, m.to_x, m.to_y, 0) != 0) {
      want.push_back(m);
    } else {
      ++*rejected;
    }
  }
  state.ThreatKey = 0;
  ASSERT_EQ(Texts(filtered), Texts(want));
}

// Why a legal evasion may be missing from GenerateSearchEvasions: an
// interposition on a square the side does not defend, a king step onto a
// square the opponent covers only by x-ray, a non-promotion left out.
bool Explained(const EnginePosition& p, const EngineMove& m) {
  const int s = p.teban, o = s ^ 1;
  const KomaRecord& king = p.koma[s];
  const AttackRecord& to = p.attack[SquareIndex(m.to_x, m.to_y)];
  if (m.from_x != MOVE_DROP && m.my_number == s) return to.total[o] > 0;
  if (m.from_x == MOVE_DROP && to.direct[s] == 0) return true;
  const int kind = EngineKind(m.my_koma);
  const int rel = RelativeRank(s, m.to_y);
  if (m.nari == 0 && m.from_x != MOVE_DROP && CanPromoteMove(m.my_koma, s, m.from_y, m.to_y)) {
    if (kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_FU) return true;
    if (kind == EKOMA_KY && rel == 2) return true;
  }
  (void)king;
  return false;
}

void CheckEvasionPosition(EngineState& state, EnginePosition* p, const EngineMove* last, std::mt19937& rng,
                          int* missing, int* rejected) {
  const std::vector<EngineMove> mine = CheckCall(Evasions(state, p, last), p, "evasions");
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_EQ(IsMoveLegal(p, &mine[i]), 1) << Describe(mine[i]);
    for (size_t j = 0; j < i; ++j) ASSERT_FALSE(SameStageMove(mine[i], mine[j])) << "duplicate " << Describe(mine[i]);
  }
  const AttackRecord& at_king = p->attack[SquareIndex(p->koma[p->teban].file, p->koma[p->teban].rank)];
  if (at_king.direct[p->teban ^ 1] >= 2) {
    for (const EngineMove& m : mine) ASSERT_EQ(m.my_number, p->teban) << "double check: " << Describe(m);
  }
  // Every legal move, all promotion forms included, and main's evasions.
  std::vector<EngineMove> reference;
  for (const EngineMove& m : PseudoLegalMoves(*p)) {
    if (IsMoveLegal(p, &m) != 0) reference.push_back(m);
  }
  EngineMove buffer[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = GenerateEvasions(p, &n, buffer);
  head = FilterLegalMoves(state, p, head, &n, -1);
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    ASSERT_TRUE(Contains(reference, *m)) << "main's evasion not legal? " << Describe(*m);
  }
  for (const EngineMove& m : reference) {
    if (Contains(mine, m)) continue;
    ASSERT_TRUE(Explained(*p, m)) << "missing evasion " << Describe(m);
    ++*missing;
  }
  CheckFiltered(state, Evasions(state, p, last), p, last, RandomThreatKey(rng), rejected);
}

TEST(EvasionsAndCaptures, SearchEvasionsAgainstTheLegalEvasions) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(115);
  int positions = 0, missing = 0, rejected = 0, doubles = 0;
  // Random set-ups in check.
  for (int i = 0; i < 3000 && positions < 600; ++i) {
    const EngineSetup setup = RandomSetup(rng, true);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    if (!InCheck(p, p.teban) || InCheck(p, p.teban ^ 1)) continue;
    const AttackRecord& k = p.attack[SquareIndex(p.koma[p.teban].file, p.koma[p.teban].rank)];
    doubles += k.direct[p.teban ^ 1] >= 2 ? 1 : 0;
    CheckEvasionPosition(*state, &p, nullptr, rng, &missing, &rejected);
    if (HasFatalFailure()) return;
    ++positions;
  }
  // Random games that end with a check made through the attack log.
  RandomNode node(*state, rng);
  for (int i = 0; i < 400; ++i) {
    if (!node.Make(static_cast<int>(rng() % 80), 1)) continue;
    EnginePosition* p = node.position();
    std::vector<EngineMove> checks;
    for (const EngineMove& m : LegalMoves(*state, p)) {
      if (MoveGivesCheck(p, &m) != 0) checks.push_back(m);
    }
    if (checks.empty()) continue;
    const EngineMove check = checks[rng() % checks.size()];
    state->PlyMoves[state->SearchPly + 1] = check;
    DoMove(*state, p, &check, 1);
    state->NodePly = state->SearchPly + 1;
    CheckEvasionPosition(*state, p, &state->PlyMoves[state->SearchPly], rng, &missing, &rejected);
    UndoMove(*state, p, &check, 1);
    if (HasFatalFailure()) return;
    ++positions;
  }
  EXPECT_GT(positions, 700);
  EXPECT_GT(missing, 50);
  EXPECT_GT(rejected, 100);
  EXPECT_GT(doubles, 10);
}

EnginePosition Position(const std::vector<std::pair<int, uint8_t>>& pieces,
                        const std::vector<std::pair<int, int>>& hands = {}, int teban = 0) {
  const EngineSetup setup = SetupOf(pieces, hands, teban);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

TEST(EvasionsAndCaptures, EvasionCases) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    EnginePosition p;
    V want;
  } cases[] = {
      // Rook on the file and bishop on the diagonal: king steps only, though
      // the gold could take the bishop and a rook could be dropped.
      {"double check",
       Position({{59, S(EKOMA_OU)}, {52, G(EKOMA_HI)}, {26, G(EKOMA_KA)}, {27, S(EKOMA_KI)}, {91, G(EKOMA_OU)}},
                {{0, EKOMA_HI}}),
       V{"59-68", "59-69", "59-49"}},
      // Near miss: the bishop alone. The gold takes it; on 48 (next to the
      // king) the rook drop, on 37 the drop and the gold's step; then the
      // king, in its order of steps.
      {"single check",
       Position({{59, S(EKOMA_OU)}, {26, G(EKOMA_KA)}, {27, S(EKOMA_KI)}, {91, G(EKOMA_OU)}}, {{0, EKOMA_HI}}),
       V{"27-26", "*148", "*137", "27-37", "59-58", "59-68", "59-69", "59-49"}},
      // A gold in contact: no interposition; the king takes it (it is
      // unguarded), every other neighbour is the gold's.
      {"contact check",
       Position({{59, S(EKOMA_OU)}, {58, G(EKOMA_KI)}, {91, G(EKOMA_OU)}}, {{0, EKOMA_HI}, {0, EKOMA_FU}}),
       V{"59-58"}},
      // The rook's line through the king: 56 is not offered, 45 and 65 are.
      {"step along the checking line",
       Position({{55, S(EKOMA_OU)}, {51, G(EKOMA_HI)}, {91, G(EKOMA_OU)}}),
       V{"55-64", "55-44", "55-65", "55-45", "55-66", "55-46"}},
      // The one legal evasion is a pawn drop on 39, which nothing of sente
      // guards: nothing is offered (the search calls that mate).
      {"undefended interposition only",
       Position({{19, S(EKOMA_OU)}, {49, G(EKOMA_HI)}, {17, G(EKOMA_KI)}, {27, S(EKOMA_FU)}, {91, G(EKOMA_OU)}},
                {{0, EKOMA_FU}}),
       V{}},
      // Near miss: a silver on 48 guards 39: the drop and the silver's move.
      {"defended interposition",
       Position({{19, S(EKOMA_OU)}, {49, G(EKOMA_HI)}, {17, G(EKOMA_KI)}, {27, S(EKOMA_FU)}, {48, S(EKOMA_GI)},
                 {91, G(EKOMA_OU)}},
                {{0, EKOMA_FU}}),
       V{"*739", "48-39"}},
      // Taking the checker on 42: the knight and the lance promoting only,
      // the silver both ways, promoting first; then the king, which may
      // also take the unguarded gold.
      {"promotions of captures",
       Position({{52, S(EKOMA_OU)}, {42, G(EKOMA_KI)}, {31, G(EKOMA_FU)}, {54, S(EKOMA_KE)}, {43, S(EKOMA_KY)},
                 {33, S(EKOMA_GI)}, {99, G(EKOMA_OU)}}),
       V{"43-42+", "54-42+", "33-42+", "33-42", "52-51", "52-61", "52-62", "52-42", "52-63"}},
  };
  for (const Case& c : cases) {
    const std::vector<EngineMove> got = CheckCall(Evasions(*state, &c.p, nullptr), &c.p, c.name);
    EXPECT_EQ(Texts(got), c.want) << c.name;
  }
}

TEST(EvasionsAndCaptures, CapturesToStopsBelowMinus400AndReportsTheBest) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  auto run = [&](const EnginePosition& p, int file, int rank, int* best) {
    return Texts(RunGen([&](EngineMove* b, int cap) { return GenerateCapturesTo(*state, &p, file, rank, b, cap, best); }));
  };
  int best = -1;
  // An undefended gold: every capture, best 101.
  EnginePosition gold = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, G(EKOMA_KI)}, {56, S(EKOMA_FU)},
                                  {35, S(EKOMA_HI)}});
  EXPECT_EQ(run(gold, 5, 5, &best), (std::vector<std::string>{"56-55", "35-55"}));
  EXPECT_EQ(best, 101);
  // An undefended pawn: best stays 0.
  EnginePosition pawn = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, G(EKOMA_FU)}, {56, S(EKOMA_FU)},
                                  {35, S(EKOMA_HI)}});
  EXPECT_EQ(run(pawn, 5, 5, &best), (std::vector<std::string>{"56-55", "35-55"}));
  EXPECT_EQ(best, 0);
  // The pawn guarded by a gold: the pawn takes, the rook's capture loses
  // the rook and ends the list.
  EnginePosition guarded = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, G(EKOMA_FU)}, {54, G(EKOMA_KI)},
                                     {56, S(EKOMA_FU)}, {58, S(EKOMA_HI)}});
  const std::vector<std::string> got = run(guarded, 5, 5, &best);
  int gain;
  const int v_pawn = ExchangeValue(*state, &guarded, 0, EKOMA_FU, 5, 5, guarded.ban[5][6], &gain);
  const int v_rook = ExchangeValue(*state, &guarded, 0, EKOMA_FU, 5, 5, guarded.ban[5][8], &gain);
  ASSERT_GE(v_pawn, -400);
  ASSERT_LT(v_rook, -400);
  EXPECT_EQ(got, (std::vector<std::string>{"56-55"}));
  EXPECT_EQ(best, std::max(0, v_pawn));
  // Exactly -400 does not stop: in the middle game a promoted silver taking
  // a knight that a gold guards comes to -400.
  state->GamePhase = 1;
  EnginePosition edge = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {44, G(EKOMA_KE)}, {43, G(EKOMA_KI)},
                                  {45, S(EKOMA_GI | kNari)}});
  ASSERT_EQ(ExchangeValue(*state, &edge, 0, EKOMA_KE, 4, 4, edge.ban[4][5], &gain), -400);
  EXPECT_EQ(run(edge, 4, 4, &best), (std::vector<std::string>{"45-44"}));
  EXPECT_EQ(best, 0);
  state->GamePhase = 0;
  // Nothing to take, or no attacker: 0 records, best 0.
  EXPECT_TRUE(run(guarded, 5, 7, &best).empty());
  EXPECT_EQ(best, 0);
  EXPECT_TRUE(run(guarded, 1, 1, &best).empty());
}

// The rule of the captures onto a square, checked against the exchange
// values over random positions: the prefix of the direct attackers up to
// the first one below -400 on a defended square.
TEST(EvasionsAndCaptures, CapturesToOverRandomPlay) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(4000);
  RandomNode node(*state, rng);
  int stops = 0, calls = 0;
  for (int i = 0; i < 300; ++i) {
    state->GamePhase = static_cast<int>(rng() % 3);
    if (!node.Make(static_cast<int>(rng() % 80) + 10, 1)) continue;
    EnginePosition* p = node.position();
    if (InCheck(*p, p->teban)) continue;
    const int s = p->teban;
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        int best = -1;
        const Gen gen = [&](EngineMove* b, int cap) { return GenerateCapturesTo(*state, p, f, r, b, cap, &best); };
        CheckCall(gen, p, "captures");
        const std::vector<EngineMove> got = RunGen(gen);
        const EnginePieceCode code = CellCode(p, f, r);
        const AttackRecord& rec = p->attack[SquareIndex(f, r)];
        if (!IsPieceOf(code, s ^ 1) || EngineKind(code) == EKOMA_OU) {
          ASSERT_TRUE(got.empty());
          continue;
        }
        ++calls;
        int want_best = 0;
        size_t k = 0;
        for (int a = 0; a < rec.direct[s]; ++a, ++k) {
          const int id = rec.ids[s][a];
          if (rec.direct[s ^ 1] > 0) {
            int gain;
            const int v = ExchangeValue(*state, p, s, EngineKind(code), f, r, id, &gain);
            if (v < -400) {
              ++stops;
              break;
            }
            want_best = std::max(want_best, v);
          } else if (EngineKind(code) != EKOMA_FU) {
            want_best = 101;
          }
          ASSERT_LT(k, got.size());
          EXPECT_EQ(got[k].my_number, id);
        }
        ASSERT_EQ(got.size(), k);
        EXPECT_EQ(best, want_best);
      }
    }
    node.Unwind();
  }
  EXPECT_GT(calls, 500);
  EXPECT_GT(stops, 20);
}

TEST(EvasionsAndCaptures, HorizonThresholdColumns) {
  EXPECT_EQ(HorizonThreshold(0, 0), 50);
  EXPECT_EQ(HorizonThreshold(1, 2), 250);
  EXPECT_EQ(HorizonThreshold(2, 3), 600);
  // Past the table on either side: the nearest column, never below it.
  EXPECT_EQ(HorizonThreshold(1, 5), HorizonGainThreshold[1][3]);
  EXPECT_EQ(HorizonThreshold(2, -4), HorizonGainThreshold[2][0]);
  EXPECT_EQ(HorizonThreshold(7, 1), HorizonGainThreshold[2][1]);
}

TEST(EvasionsAndCaptures, HorizonCaptureMustBeatTheThresholdStrictly) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  // An undefended gote pawn taken by a sente gold, sente holding no pawn:
  // in the opening the quick gain is the pawn on the board and in hand.
  EnginePosition p = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {25, G(EKOMA_FU)}, {26, S(EKOMA_KI)}});
  const int gain = EstimateMoveGain(&p, 0, EKOMA_KI, EKOMA_FU, 2, 6, 2, 5, 0);
  auto captures = [&](int h) {
    return RunGen([&](EngineMove* b, int cap) { return GenerateHorizonMoves(*state, &p, nullptr, h, b, cap); }).size();
  };
  // The gain against the opening's columns (50, 50, 100, 200).
  ASSERT_GT(gain, 100);
  ASSERT_LT(gain, 200);
  EXPECT_EQ(captures(0), 1u);
  EXPECT_EQ(captures(2), 1u);
  EXPECT_EQ(captures(3), 0u);
  EXPECT_EQ(captures(5), 0u);   // index 5 reads column 3
  EXPECT_EQ(captures(-3), 1u);  // a negative index reads column 0
  // A gain equal to the entry is not enough. In the middle game a gote pawn
  // on 16 taken by the gold from 17 with two sente pawns in hand gains
  // exactly 100, the entry of index 0; with one pawn in hand the pawn taken
  // is worth more and the capture passes.
  state->GamePhase = 1;
  for (int pawns : {2, 1}) {
    EngineSetup setup = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {16, G(EKOMA_FU)}, {17, S(EKOMA_KI)}});
    setup.hands[0][EKOMA_FU] = static_cast<uint8_t>(pawns);
    EnginePosition q;
    ASSERT_EQ(BuildEnginePosition(&q, &setup), 0);
    const int v = MoveValueGain(*state, &q, 0, EKOMA_KI, EKOMA_FU, 1, 7, 1, 6, 0);
    const size_t n =
        RunGen([&](EngineMove* b, int cap) { return GenerateHorizonMoves(*state, &q, nullptr, 0, b, cap); }).size();
    if (pawns == 2) {
      ASSERT_EQ(v, HorizonGainThreshold[1][0]);
      EXPECT_EQ(n, 0u);
    } else {
      ASSERT_GT(v, HorizonGainThreshold[1][0]);
      EXPECT_EQ(n, 1u);
    }
  }
  state->GamePhase = 0;
}

TEST(EvasionsAndCaptures, HorizonRookPromotesOnTheFarthestFreeZoneSquare) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  auto run = [&](const EnginePosition& p) {
    return Texts(RunGen([&](EngineMove* b, int cap) { return GenerateHorizonMoves(*state, &p, nullptr, 0, b, cap); }));
  };
  // Sente's rook on 27 with the file open to the edge; gote's silver on 32
  // covers 21 (and 23), so the farthest free square is 22.
  EnginePosition sente = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {27, S(EKOMA_HI)}, {32, G(EKOMA_GI)}});
  EXPECT_EQ(run(sente), (std::vector<std::string>{"27-22+"}));
  // The same turned round for gote: rook on 83, silver on 78 covering 89.
  EnginePosition gote =
      Position({{51, G(EKOMA_OU)}, {59, S(EKOMA_OU)}, {83, G(EKOMA_HI)}, {78, S(EKOMA_GI)}}, {}, 1);
  EXPECT_EQ(run(gote), (std::vector<std::string>{"83-88+"}));
  // The file open to the edge and nothing covering it: the last rank.
  EnginePosition open = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {27, S(EKOMA_HI)}});
  EXPECT_EQ(run(open), (std::vector<std::string>{"27-21+"}));
  // The file ends at an undefended gote gold: no promotion from the walk,
  // only the capture itself.
  EnginePosition target =
      Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {27, S(EKOMA_HI)}, {22, G(EKOMA_KI)}});
  EXPECT_EQ(run(target), (std::vector<std::string>{"27-22+"}));
  ASSERT_EQ(RunGen([&](EngineMove* b, int cap) { return GenerateHorizonMoves(*state, &target, nullptr, 0, b, cap); })[0]
                .his_koma,
            G(EKOMA_KI));
  // A rook already in the zone does not walk.
  EnginePosition inside = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {23, S(EKOMA_HI)}});
  EXPECT_TRUE(run(inside).empty());
}

// Horizon candidates and threat captures over random play: valid records,
// capacity, the position kept, and the filter's differential.
TEST(EvasionsAndCaptures, HorizonGeneratorsOverRandomPlay) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(3846);
  RandomNode node(*state, rng);
  int written = 0, rejected = 0, threat_written = 0, lists = 0;
  for (int i = 0; i < 500; ++i) {
    state->GamePhase = static_cast<int>(rng() % 3);
    if (!node.Make(static_cast<int>(rng() % 90), static_cast<int>(rng() % 3) + 1)) continue;
    EnginePosition* p = node.position();
    if (InCheck(*p, p->teban)) continue;
    const int h = static_cast<int>(rng() % 7) - 2;
    const Gen horizon = [&](EngineMove* b, int cap) {
      return GenerateHorizonMoves(*state, p, node.Last(), h, b, cap);
    };
    written += static_cast<int>(CheckCall(horizon, p, "horizon").size());
    CheckFiltered(*state, horizon, p, node.Last(), RandomThreatKey(rng), &rejected);
    const Gen threat = [&](EngineMove* b, int cap) { return GenerateThreatCaptures(*state, p, h, b, cap); };
    threat_written += static_cast<int>(CheckCall(threat, p, "threat captures").size());
    lists += state->ThreatSquareList[state->SearchPly] != nullptr ? 1 : 0;
    // Every threat capture lands on a listed square.
    for (const EngineMove& m : RunGen(threat)) EXPECT_EQ(IsThreatSquare(*state, m.to_x, m.to_y), 1);
    if (HasFatalFailure()) return;
  }
  state->GamePhase = 0;
  EXPECT_GT(written, 300);
  EXPECT_GT(rejected, 50);
  EXPECT_GT(threat_written, 20);
  EXPECT_GT(lists, 50);
}

}  // namespace
