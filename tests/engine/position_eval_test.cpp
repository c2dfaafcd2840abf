#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/positional.h"
#include "tests/engine/engine_test_support.h"

using namespace enginetest;

namespace {

EngineState& St() {
  static const std::unique_ptr<EngineState> state = NewEngineState();
  return *state;
}
EngineState& St2() {
  static const std::unique_ptr<EngineState> state = NewEngineState();
  return *state;
}

// The half turn of a position with the owners and the side to move
// exchanged. Every piece keeps its id (the kings trade theirs, since a
// king's id is its side), so that id order breaks ties the same way.
EnginePosition Turned(const EnginePosition& p) {
  EnginePosition q = p;
  q.teban = static_cast<uint8_t>(p.teban ^ 1);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) q.ban[f][r] = PIECE_ID_EMPTY;
  }
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p.koma[id];
    if (k.file < 1) continue;
    const int to = id < 2 ? id ^ 1 : id;
    const uint8_t owner = (k.code & EKOMA_SENTE) != 0 ? EKOMA_GOTE : EKOMA_SENTE;
    q.koma[to] = KomaRecord{static_cast<int8_t>(10 - k.file), static_cast<int8_t>(10 - k.rank),
                            static_cast<EnginePieceCode>((k.code & 0x1F) | owner)};
    q.ban[10 - k.file][10 - k.rank] = static_cast<uint8_t>(to);
  }
  for (int k = 0; k < 8; ++k) std::swap(q.mochigoma[0][k], q.mochigoma[1][k]);
  RebuildPawnTables(&q);
  RebuildHandStacks(&q);
  EXPECT_EQ(RebuildAttackTables(&q), 0);
  return q;
}

// The hint turned with the board.
int TurnedHint(int hint) {
  if (hint >= EVAL_HINT_KNIGHT) return EVAL_HINT_KNIGHT + 10 - (hint - EVAL_HINT_KNIGHT);
  if (hint == 0) return 0;
  return (10 - hint / 16) * 16 + (10 - hint % 16);
}

struct MoveBuffer {
  EngineMove records[MAX_ENGINE_MOVES];
};

// Positions along seeded random games from the start; captures are
// preferred now and then so that hands fill and pieces promote.
std::vector<EnginePosition> RandomPlayPositions(unsigned seed, int games, int plies) {
  std::vector<EnginePosition> out;
  const std::unique_ptr<EngineState> engine = NewEngineState();
  auto buf = std::make_unique<MoveBuffer>();
  std::mt19937 rng(seed);
  for (int game = 0; game < games; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    for (int ply = 0; ply < plies; ++ply) {
      int n = 0;
      EngineMove* head = GenerateAllMoves(&p, &n, buf->records);
      head = FilterLegalMoves(*engine, &p, head, &n, -1);
      if (head == nullptr) break;
      std::vector<const EngineMove*> moves, captures;
      for (EngineMove* m = head; m != nullptr; m = m->next) {
        moves.push_back(m);
        if (m->his_koma != KomaNASHI) captures.push_back(m);
      }
      const EngineMove* mv =
          !captures.empty() && rng() % 2 == 0 ? captures[rng() % captures.size()] : moves[rng() % moves.size()];
      DoMove(*engine, &p, mv, 0);
      out.push_back(p);
    }
  }
  return out;
}

// Hints that name a piece of the position: a silver on the board, a knight
// on rank 5, or none.
int PickHint(const EnginePosition& p, std::mt19937& rng) {
  std::vector<int> hints = {0};
  for (int id = 10; id < 18; ++id) {
    const KomaRecord& k = p.koma[id];
    if (k.file < 1 || (k.code & 0x10) != 0) continue;
    if ((k.code & 0x0F) == EKOMA_GI) hints.push_back(k.file * 16 + k.rank);
    if ((k.code & 0x0F) == EKOMA_KE && k.rank == 5) hints.push_back(EVAL_HINT_KNIGHT + k.file);
  }
  return hints[rng() % hints.size()];
}

// A position and its half turn with the strategies exchanged give the same
// value, in every phase, with and without hints.
TEST(EvaluatePosition, HalfTurnGivesTheSameValue) {
  const std::vector<EnginePosition> positions = RandomPlayPositions(18150, 40, 110);
  ASSERT_GT(positions.size(), 3000u);
  const std::vector<int> strategies = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 19, 31, 32, -1};
  std::mt19937 rng(77);
  int hinted = 0, changed_by_hint = 0, nonzero[3] = {0, 0, 0};
  for (size_t i = 0; i < positions.size(); ++i) {
    const EnginePosition& p = positions[i];
    const EnginePosition q = Turned(p);
    ASSERT_EQ(CompareWithRebuild(q), "");
    for (int phase = 0; phase < 3; ++phase) {
      const int senkei[2] = {strategies[rng() % strategies.size()], strategies[rng() % strategies.size()]};
      const int turned[2] = {senkei[1], senkei[0]};
      SetupEvalTables(St(), &p, phase, senkei);
      SetupEvalTables(St2(), &q, phase, turned);
      const int hint = PickHint(p, rng);
      const int v = EvaluatePosition(St(), &p, hint);
      ASSERT_EQ(v, EvaluatePosition(St2(), &q, TurnedHint(hint)))
          << "position " << i << " phase " << phase << " hint " << hint;
      if (v != 0) ++nonzero[phase];
      if (hint != 0) {
        ++hinted;
        if (v != EvaluatePosition(St(), &p, 0)) ++changed_by_hint;
      }
    }
  }
  // The sample reaches the terms at all: most values are not 0, and some
  // hints change the value.
  for (int phase = 0; phase < 3; ++phase) EXPECT_GT(nonzero[phase], static_cast<int>(positions.size()) / 2);
  EXPECT_GT(hinted, 100);
  EXPECT_GT(changed_by_hint, 0);
}


// ---------------------------------------------------------------------------
// Fixtures

using Pieces = std::vector<std::pair<int, uint8_t>>;
using Hands = std::vector<std::pair<int, int>>;

int Eval(const Pieces& pieces, int phase, const Hands& hands = {}, int hint = 0, int senkei0 = 6, int senkei1 = 6,
         int teban = 0) {
  const EngineSetup setup = SetupOf(pieces, hands, teban);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  const int senkei[2] = {senkei0, senkei1};
  SetupEvalTables(St(), &p, phase, senkei);
  return EvaluatePosition(St(), &p, hint);
}

Pieces With(Pieces base, const Pieces& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Each case: the value of base plus `more` minus the value of base plus
// `instead`, in one phase.
struct DiffCase {
  const char* what;
  Pieces base;
  Pieces more;
  Pieces instead;
  int phase;
  int expected;
};

void RunDiffCases(const std::vector<DiffCase>& cases) {
  for (const DiffCase& c : cases) {
    const int with = Eval(With(c.base, c.more), c.phase);
    const int without = Eval(With(c.base, c.instead), c.phase);
    EXPECT_EQ(with - without, c.expected) << c.what;
  }
}

constexpr uint8_t kTokin = EKOMA_FU | EKOMA_NARI;
constexpr uint8_t kNariGin = EKOMA_GI | EKOMA_NARI;
constexpr uint8_t kDragon = EKOMA_HI | EKOMA_NARI;

TEST(EvaluatePosition, Rooks) {
  const Pieces kings = {{94, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  const Pieces far_kings = {{99, S(EKOMA_OU)}, {11, G(EKOMA_OU)}};
  RunDiffCases({
      // Open file to the far edge from 28: reach[l = 0] + span[n = 8] +
      // mobility (1 left, 7 right, 1 behind).
      {"open file, phase 0", kings, {{28, S(EKOMA_HI)}}, {}, 0, 10 + 7 + 5},
      {"open file, phase 1", kings, {{28, S(EKOMA_HI)}}, {}, 1, 30 + 16 + 10},
      {"open file, phase 2", kings, {{28, S(EKOMA_HI)}}, {}, 2, 120 + 20 + 10},
      // Own pawn right behind: reach 30 + span[6] 14 + mobility[8] 10 - 150.
      {"own pawn behind", With(kings, {{27, S(EKOMA_FU)}}), {{26, S(EKOMA_HI)}}, {}, 1, 30 + 14 + 10 - 150},
      // A dragon on rank 3 looks past the king's file to the silver on 33:
      // d = 2, b = 0: trunc(160 * 1.2 * 0.9).
      {"dragon along rank 3", {{19, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{93, S(kDragon)}, {33, G(EKOMA_GI)}}, {{33, G(EKOMA_GI)}}, 1, 172},
      // Two rooks on rank 2: the first meets the second (connected), the
      // second hits the gold (d = 2, b = 0: 233), which counts twice.
      {"connected rooks with an attack", With(far_kings, {{52, S(EKOMA_HI)}, {32, G(EKOMA_KI)}}),
       {{72, S(EKOMA_HI)}}, {{72, S(EKOMA_KI)}}, 1, 233},
      // Connected through a dragon while no attack was recorded: adds 0.
      {"connected rooks without an attack", With(far_kings, {{35, S(EKOMA_HI)}}), {{75, S(kDragon)}},
       {{75, S(EKOMA_KI)}}, 1, 0},
  });

  // An enemy dragon in the camp of a rook at home, under strategies 3 or 4
  // or against 5 or 7: -90, and -100 more when nothing covers the rook.
  const Pieces dragon = {{28, S(EKOMA_HI)}, {77, G(kDragon)}, {51, G(EKOMA_OU)}};
  const Pieces exposed = With(dragon, {{59, S(EKOMA_OU)}});
  const Pieces covered = With(dragon, {{39, S(EKOMA_OU)}});
  const int base = Eval(exposed, 0);
  EXPECT_EQ(Eval(exposed, 0, {}, 0, 3, 6) - base, -190);
  EXPECT_EQ(Eval(exposed, 0, {}, 0, 4, 6) - base, -190);
  EXPECT_EQ(Eval(exposed, 0, {}, 0, 6, 5) - base, -190);
  EXPECT_EQ(Eval(exposed, 0, {}, 0, 6, 7) - base, -190);
  EXPECT_EQ(Eval(exposed, 0, {}, 0, 6, 4) - base, 0);
  EXPECT_EQ(Eval(exposed, 1, {}, 0, 3, 6) - Eval(exposed, 1), 0);
  EXPECT_EQ(Eval(covered, 0, {}, 0, 3, 6) - Eval(covered, 0), -90);
}

TEST(EvaluatePosition, BishopsAtTheEdge) {
  const Pieces kings = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  RunDiffCases({
      // No board square beyond either forward diagonal: the bishop's own
      // square, rank 1, l = 0.
      {"corner 11, phase 0", kings, {{11, S(EKOMA_KA)}}, {}, 0, 11},
      {"corner 91, phase 1", kings, {{91, S(EKOMA_KA)}}, {}, 1, 14},
      {"corner 11, phase 2", kings, {{11, S(EKOMA_KA)}}, {}, 2, 16},
      {"second player's corner 99", kings, {{99, G(EKOMA_KA)}}, {}, 0, -11},
      // On file 1: the outer diagonal ends at once (l = rank 5 - 1 = 4, 7),
      // the inner one at the own gold on 24 (l = 3, 8).
      {"edge file, inner blocked", With(kings, {{24, S(EKOMA_KI)}}), {{15, S(EKOMA_KA)}}, {}, 0, 8},
      // Through an enemy pawn to a silver: trunc(5 * 0.9 + reach[5] 6).
      {"through a pawn", With(kings, {{66, G(EKOMA_FU)}, {44, G(EKOMA_GI)}}), {{88, S(EKOMA_KA)}}, {}, 0, 10},
  });
}

TEST(EvaluatePosition, PawnsOpeningTable) {
  struct Case {
    const char* what;
    Pieces pieces;
    Hands hands;
    int expected;
  };
  const Pieces kings = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  const std::vector<Case> cases = {
      {"kings alone", {}, {}, 0},
      {"file 1", {{14, S(EKOMA_FU)}}, {}, 0},
      {"file 9", {{94, S(EKOMA_FU)}}, {}, 0},
      {"second player's file 9", {{16, G(EKOMA_FU)}}, {}, 0},
      {"rank 4 halved", {{24, S(EKOMA_FU)}}, {}, 12},
      {"rank 4 backed by a gold", {{24, S(EKOMA_FU)}, {25, S(EKOMA_KI)}}, {}, 65},
      {"rank 4 behind a promoted silver", {{24, S(EKOMA_FU)}, {25, S(kNariGin)}}, {}, 32},
      {"rank 3", {{23, S(EKOMA_FU)}}, {}, 16},
      {"rank 8", {{28, S(EKOMA_FU)}}, {}, -38},
      // Facing pawns two apart: both blocked; 20 halved, and the second
      // player's -38.
      {"pawns two apart", {{24, S(EKOMA_FU)}, {22, G(EKOMA_FU)}}, {}, 10 + 38},
      {"pawns in hand", {}, {{0, EKOMA_FU}, {0, EKOMA_FU}, {0, EKOMA_FU}}, 29},
      {"many pawns in hand", {}, {{1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}}, -90},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(With(kings, c.pieces), 0, c.hands), c.expected) << c.what;
}

TEST(EvaluatePosition, SilversByCountAndPhase) {
  const Pieces kings = {{69, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  const Pieces one = With(kings, {{22, S(EKOMA_GI)}});
  // One silver: max(lone-silver U[8][d = 3] = -47, table 0 at 22 = -37).
  EXPECT_EQ(Eval(one, 0), -37);
  EXPECT_EQ(Eval(one, 1), Eval(kings, 1));
  EXPECT_EQ(Eval(one, 2), Eval(kings, 2));
  // With the king on file 5 the lone-silver value is 0.
  EXPECT_EQ(Eval({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {22, S(EKOMA_GI)}}, 0), 0);
  // Two silvers in the middle game: the principal one (farther from the
  // king) by table 1.
  const Pieces two = With(one, {{95, S(EKOMA_GI)}});
  EXPECT_EQ(Eval(two, 1) - Eval(kings, 1), -23);
  EXPECT_EQ(Eval(two, 2), Eval(With(kings, {{95, S(EKOMA_GI)}}), 2));
}

TEST(EvaluatePosition, PrincipalSilverChoice) {
  struct Case {
    const char* what;
    Pieces pieces;
    int expected;  // square of the chosen silver, 0 none
  };
  const std::vector<Case> cases = {
      {"class wins over distance", {{68, S(EKOMA_OU)}, {28, S(EKOMA_HI)}, {57, S(EKOMA_GI)}, {87, S(EKOMA_GI)}}, 57},
      {"without a rook the distance", {{68, S(EKOMA_OU)}, {57, S(EKOMA_GI)}, {87, S(EKOMA_GI)}}, 87},
      {"a dragon is no rook here", {{68, S(EKOMA_OU)}, {28, S(kDragon)}, {57, S(EKOMA_GI)}, {87, S(EKOMA_GI)}}, 87},
      {"beyond the rook", {{68, S(EKOMA_OU)}, {38, S(EKOMA_HI)}, {57, S(EKOMA_GI)}, {27, S(EKOMA_GI)}}, 27},
      {"equal distance, further back", {{68, S(EKOMA_OU)}, {77, S(EKOMA_GI)}, {59, S(EKOMA_GI)}}, 59},
      {"promoted silvers do not count", {{68, S(EKOMA_OU)}, {57, S(kNariGin)}}, 0},
      {"no king", {{57, S(EKOMA_GI)}, {51, G(EKOMA_OU)}}, 0},
  };
  for (const Case& c : cases) {
    const EngineSetup setup = SetupOf(c.pieces);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    const int id = PrincipalSilver(&p, 0);
    const int got = id < 0 ? 0 : p.koma[id].file * 10 + p.koma[id].rank;
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(EvaluatePosition, KingShelter) {
  struct Case {
    const char* what;
    Pieces pieces;
    Hands hands;
    int phase;
    int expected;
  };
  // The first player's king alone in the centre, every neighbour empty and
  // held by the king only (weights 3 behind + 2 level + 6 ahead in phase
  // 1); the second player's king in the corner (weights 1 + 2 + 2, x = 2
  // since the first player holds nothing).
  const Pieces kings = {{55, S(EKOMA_OU)}, {11, G(EKOMA_OU)}};
  const std::vector<Case> cases = {
      {"gold in the opponent's hand: x = 1", {}, {{1, EKOMA_KI}}, 1, -11 * 11 + 5 * 7},
      {"only a rook in the opponent's hand: x = 2", {}, {{1, EKOMA_HI}}, 1, -11 * 7 + 5 * 7},
      {"endgame weights", {}, {{1, EKOMA_KI}}, 2, -42 * 11 + 21 * 7},
      // The square with the enemy pawn carries nothing; the pawn itself
      // scores 3 (blocked, rank 6 for its side).
      {"enemy piece beside the king", {{54, G(EKOMA_FU)}}, {{1, EKOMA_KI}}, 1, -9 * 11 - 3 + 5 * 7},
      // An own gold attacked once and held by the king only: 690 / 25; the
      // squares it holds beside it carry nothing.
      {"own piece attacked", {{54, S(EKOMA_KI)}, {53, G(EKOMA_FU)}}, {{1, EKOMA_KI}}, 1, -5 * 11 - 27 - 1 + 5 * 7},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(With(kings, c.pieces), c.phase, c.hands), c.expected) << c.what;
}

TEST(EvaluatePosition, SideTermsOnlyUnderARookThreat) {
  const Pieces pieces = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {28, S(EKOMA_HI)}};
  const EngineSetup setup = SetupOf(pieces, {{1, EKOMA_HI}});
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  EXPECT_EQ(EvaluateSideTerms(&p, 0), -300);
  EXPECT_EQ(Eval(pieces, 0, {{1, EKOMA_HI}}) - Eval(pieces, 0), -300);
  EXPECT_EQ(Eval(pieces, 1, {{1, EKOMA_HI}}) - Eval(pieces, 1), 0);
}

TEST(EvaluatePosition, SideTermsByPiece) {
  struct Case {
    const char* what;
    Pieces pieces;
    int expected;
  };
  const Pieces kings = {{79, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  const std::vector<Case> cases = {
      {"rook at home", {{28, S(EKOMA_HI)}}, -300},
      {"dragon at home", {{27, S(kDragon)}}, -300},
      {"rook out", {{26, S(EKOMA_HI)}}, 0},
      {"bishop not attacked", {{88, S(EKOMA_KA)}}, -100},
      {"bishop attacked", {{88, S(EKOMA_KA)}, {87, G(EKOMA_FU)}}, 0},
      {"bishop in the enemy camp", {{33, S(EKOMA_KA)}}, 0},
      {"knight five files away on the back rank", {{29, S(EKOMA_KE)}}, -250},
      {"knight four files away", {{39, S(EKOMA_KE)}}, 0},
      {"knight off the back rank", {{27, S(EKOMA_KE)}}, 0},
      {"lance six files away", {{19, S(EKOMA_KY)}}, -250},
      {"lance five files away", {{29, S(EKOMA_KY)}}, 0},
      {"gold beside its king", {{69, S(EKOMA_KI)}}, 0},
  };
  for (const Case& c : cases) {
    const EngineSetup setup = SetupOf(With(kings, c.pieces));
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    EXPECT_EQ(EvaluateSideTerms(&p, 0), c.expected) << c.what;
  }
  // A lone gold far from both kings is worth less than a gold.
  const EngineSetup far = SetupOf(With(kings, {{19, S(EKOMA_KI)}}));
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &far), 0);
  EXPECT_LT(EvaluateSideTerms(&p, 0), 0);
  // A silver on 39 or 79 beside or below a gold of the castle is left out.
  auto terms = [](const Pieces& pieces) {
    const EngineSetup setup = SetupOf(pieces);
    EnginePosition q;
    EXPECT_EQ(BuildEnginePosition(&q, &setup), 0);
    return EvaluateSideTerms(&q, 0);
  };
  const Pieces left = {{29, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  EXPECT_EQ(terms(With(left, {{39, S(EKOMA_GI)}, {49, S(EKOMA_KI)}})), terms(With(left, {{49, S(EKOMA_KI)}})));
  EXPECT_EQ(terms(With(left, {{39, S(EKOMA_GI)}, {38, S(EKOMA_KI)}})), terms(With(left, {{38, S(EKOMA_KI)}})));
  const Pieces right = {{89, S(EKOMA_OU)}, {51, G(EKOMA_OU)}};
  EXPECT_EQ(terms(With(right, {{79, S(EKOMA_GI)}, {69, S(EKOMA_KI)}})), terms(With(right, {{69, S(EKOMA_KI)}})));
  // The second player's silver on its 79 (board 31) with its gold on 69.
  const Pieces second = {{59, S(EKOMA_OU)}, {21, G(EKOMA_OU)}, {31, G(EKOMA_GI)}, {41, G(EKOMA_KI)}};
  const EngineSetup s2 = SetupOf(second);
  const EngineSetup s2_without = SetupOf({{59, S(EKOMA_OU)}, {21, G(EKOMA_OU)}, {41, G(EKOMA_KI)}});
  EnginePosition a, b;
  ASSERT_EQ(BuildEnginePosition(&a, &s2), 0);
  ASSERT_EQ(BuildEnginePosition(&b, &s2_without), 0);
  EXPECT_EQ(EvaluateSideTerms(&a, 1), EvaluateSideTerms(&b, 1));
}

// A tokin against a promoted silver on the same square (the same moves,
// no tokin term), in the endgame with the kings far away.
TEST(EvaluatePosition, TokinsNearTheEnemyKing) {
  const Pieces kings = {{99, S(EKOMA_OU)}, {91, G(EKOMA_OU)}};
  auto tokin_on = [&](int at, const Pieces& others, int expected, const char* what) {
    return DiffCase{what, With(kings, others), {{at, S(kTokin)}}, {{at, S(kNariGin)}}, 2, expected};
  };
  RunDiffCases({
      tokin_on(33, {}, 0, "nothing near"),
      tokin_on(33, {{34, G(EKOMA_GI)}}, 150, "a major behind"),
      tokin_on(33, {{35, G(EKOMA_KI)}, {45, S(EKOMA_GI)}}, 150, "behind held, a major two behind"),
      tokin_on(33, {{35, G(EKOMA_KI)}}, 0, "behind not held"),
      tokin_on(33, {{44, G(EKOMA_KA)}, {45, S(EKOMA_GI)}}, 150, "behind held, a major behind toward the king"),
      tokin_on(33, {{43, G(EKOMA_KI)}}, 150, "a major beside toward the king"),
      tokin_on(33, {{23, G(EKOMA_KI)}}, 0, "a major beside away from the king"),
      tokin_on(33, {{53, G(EKOMA_KA)}}, 150, "beside held, a major two files on"),
      tokin_on(33, {{53, G(EKOMA_KA)}, {52, G(EKOMA_GI)}}, 0, "beside not held"),
      tokin_on(33, {{34, G(EKOMA_GI)}, {43, G(EKOMA_KI)}}, 150, "at most 150"),
      tokin_on(33, {{34, G(EKOMA_FU)}}, 0, "a pawn is no major"),
      tokin_on(94, {{95, G(EKOMA_GI)}}, 0, "on the enemy king's file"),
      // On its own back rank the squares behind are walls.
      tokin_on(39, {}, 0, "own back rank"),
      tokin_on(39, {{49, G(EKOMA_KI)}}, 150, "own back rank, a major beside"),
      tokin_on(19, {{38, G(EKOMA_KA)}}, 0, "own back rank, held beside, no major"),
  });
}

// A gold against a tokin (the same moves, not a minor) beside the king.
TEST(EvaluatePosition, KingPatternsTable) {
  struct Case {
    int king;
    Pieces golds;  // the first is replaced by a tokin in the reference
    int expected;
  };
  const std::vector<Case> cases = {
      {29, {{18, 0}}, -240}, {39, {{28, 0}}, -240}, {28, {{18, 0}}, -225},     {38, {{28, 0}}, -210},
      {88, {{98, 0}}, -225}, {79, {{88, 0}}, -240}, {69, {{79, 0}, {78, 0}}, -210}, {49, {{38, 0}}, 0},
      {49, {{38, 0}, {39, 0}}, -210}, {59, {{48, 0}}, 0},
  };
  for (const Case& c : cases) {
    Pieces with = {{c.king, S(EKOMA_OU)}, {11, G(EKOMA_OU)}};
    Pieces instead = with;
    for (size_t i = 0; i < c.golds.size(); ++i) {
      with.push_back({c.golds[i].first, S(EKOMA_KI)});
      instead.push_back({c.golds[i].first, i == 0 ? S(kTokin) : S(EKOMA_KI)});
    }
    EXPECT_EQ(Eval(with, 2) - Eval(instead, 2), c.expected) << "king " << c.king;
    EXPECT_EQ(Eval(with, 1) - Eval(instead, 1), 0) << "king " << c.king;
  }
}

// A king on 17 shut in by its own pieces on 16 and 26, worked out whole:
// -300; shelter 18 and 28 at x = 2 (3 * 7 each); the flank square 28 held
// by the king alone -50; the second player's king in its corner 21 * 7.
TEST(EvaluatePosition, EdgeKingShutIn) {
  const Pieces shut = {{17, S(EKOMA_OU)}, {16, S(EKOMA_KI)}, {26, S(EKOMA_KI)}, {91, G(EKOMA_OU)}};
  EXPECT_EQ(Eval(shut, 2), -300 - 42 - 50 + 147);
  // Turned: the same value for the second player's king on its 17.
  const Pieces turned = {{93, G(EKOMA_OU)}, {94, G(EKOMA_KI)}, {84, G(EKOMA_KI)}, {19, S(EKOMA_OU)}};
  EXPECT_EQ(Eval(turned, 2, {}, 0, 6, 6, 1), -300 - 42 - 50 + 147);
}

TEST(EvaluatePosition, SilverHint) {
  // The principal silver on 96 (farther from the king than the one on
  // 48); the second player may drop a pawn on 95, which its lance holds.
  const Pieces base = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {96, S(EKOMA_GI)},
                       {48, S(EKOMA_GI)}, {85, S(EKOMA_KE)}, {91, G(EKOMA_KY)}};
  const Hands pawn = {{1, EKOMA_FU}};
  const int hint = 9 * 16 + 6;
  // Every diagonal neighbour holds an own piece or is a wall: no retreat
  // to compare with, the value stays.
  const Pieces shut = With(base, {{87, S(EKOMA_FU)}});
  EXPECT_EQ(Eval(shut, 0, pawn, hint), Eval(shut, 0, pawn, 0));
  // The one retreat is covered by a knight: the silver value falls.
  const Pieces open = With(base, {{75, G(EKOMA_KE)}});
  EXPECT_LT(Eval(open, 0, pawn, hint), Eval(open, 0, pawn, 0) - 500);
  // Not for another square, without a pawn in hand, with the square ahead
  // taken, or when the lance does not hold 95.
  EXPECT_EQ(Eval(open, 0, pawn, hint - 1), Eval(open, 0, pawn, 0));
  EXPECT_EQ(Eval(open, 0, {}, hint), Eval(open, 0, {}, 0));
  const Pieces ahead = With(open, {{95, G(EKOMA_KY)}});
  EXPECT_EQ(Eval(ahead, 0, pawn, hint), Eval(ahead, 0, pawn, 0));
  const Pieces no_lance = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {96, S(EKOMA_GI)},
                           {48, S(EKOMA_GI)}, {85, S(EKOMA_KE)}, {75, G(EKOMA_KE)}};
  EXPECT_EQ(Eval(no_lance, 0, pawn, hint), Eval(no_lance, 0, pawn, 0));
}

TEST(EvaluatePosition, KnightHint) {
  // A knight on 35 whose jump squares 23 and 43 the opponent holds; the
  // opponent has a pawn to drop on 34.
  const Pieces base = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {35, S(EKOMA_KE)}, {22, G(EKOMA_GI)}, {42, G(EKOMA_KI)}};
  const Hands pawn = {{1, EKOMA_FU}};
  const int hint = EVAL_HINT_KNIGHT + 3;
  EXPECT_EQ(Eval(base, 0, pawn, hint) - Eval(base, 0, pawn, 0), -100);
  EXPECT_EQ(Eval(base, 1, pawn, hint) - Eval(base, 1, pawn, 0), 0);
  EXPECT_EQ(Eval(base, 0, pawn, hint + 1), Eval(base, 0, pawn, 0));
  // The knight's side can answer with a pawn of its own on 34.
  EXPECT_EQ(Eval(base, 0, {{1, EKOMA_FU}, {0, EKOMA_FU}}, hint), Eval(base, 0, {{1, EKOMA_FU}, {0, EKOMA_FU}}, 0));
  // One jump square is free.
  const Pieces free_jump = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {35, S(EKOMA_KE)}, {22, G(EKOMA_GI)}};
  EXPECT_EQ(Eval(free_jump, 0, pawn, hint), Eval(free_jump, 0, pawn, 0));
  // On the edge file the wall stands for one jump square.
  const Pieces edge = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {15, S(EKOMA_KE)}, {22, G(EKOMA_GI)}};
  EXPECT_EQ(Eval(edge, 0, pawn, EVAL_HINT_KNIGHT + 1) - Eval(edge, 0, pawn, 0), -100);
}

TEST(EvaluatePosition, BishopInHandAgainstARookOn33) {
  const Pieces pieces = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {33, G(EKOMA_HI)}};
  EXPECT_EQ(Eval(pieces, 0, {{0, EKOMA_KA}}) - Eval(pieces, 0), 100);
  // Covered by the first player, or only the second player to move.
  const Pieces covered = With(pieces, {{34, S(EKOMA_FU)}});
  EXPECT_EQ(Eval(covered, 0, {{0, EKOMA_KA}}) - Eval(covered, 0), 0);
  EXPECT_EQ(Eval(pieces, 0, {{0, EKOMA_KA}}, 0, 6, 6, 1) - Eval(pieces, 0, {}, 0, 6, 6, 1), 0);
}

TEST(EvaluatePosition, ExposedGoldAndTheRookInHand) {
  // A gold on 57 two steps ahead of its king, open to the right along its
  // rank: the opponent's rook in hand lowers it further.
  const Pieces exposed = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {57, S(EKOMA_KI)}};
  for (int phase = 1; phase <= 2; ++phase) {
    EXPECT_LT(Eval(exposed, phase, {{1, EKOMA_HI}}), Eval(exposed, phase)) << phase;
  }
  // Next to the king it is covered and the rook in hand changes nothing.
  const Pieces covered = {{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {58, S(EKOMA_KI)}};
  EXPECT_EQ(Eval(covered, 1, {{1, EKOMA_HI}}), Eval(covered, 1));
}

}  // namespace
