#include "engine/tactical_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

std::vector<EngineMove> Legal(EngineState& engine, EnginePosition* p) {
  EngineMove buffer[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = GenerateAllMoves(p, &n, buffer);
  head = FilterLegalMoves(engine, p, head, &n, -1);
  std::vector<EngineMove> out;
  for (EngineMove* m = head; m != nullptr; m = m->next) out.push_back(*m);
  return out;
}

bool InCheck(const EnginePosition& p, int side) {
  const KomaRecord& k = p.koma[side];
  return k.file >= 1 && k.file <= 9 && p.attack[SquareIndex(k.file, k.rank)].direct[side ^ 1] > 0;
}

// The mates in one by brute force: every legal move that gives check and
// leaves the opponent no legal reply, pawn drops left out.
std::vector<EngineMove> MatesByBruteForce(EngineState& engine, EnginePosition* p) {
  std::vector<EngineMove> mates;
  for (const EngineMove& m : Legal(engine, p)) {
    if (m.from_x == MOVE_DROP && EngineBaseKind(m.my_koma) == EKOMA_FU) continue;
    DoMove(engine, p, &m, 0);
    if (InCheck(*p, p->teban) && Legal(engine, p).empty()) mates.push_back(m);
    UndoMove(engine, p, &m, 0);
  }
  return mates;
}

// Checks HasMateInOne and the check tests on one position; counts mates.
std::string CheckPosition(EngineState& engine, EnginePosition* p, int* mates_seen) {
  const EnginePosition before = *p;
  const std::vector<EngineMove> mates = MatesByBruteForce(engine, p);
  const int got = HasMateInOne(engine, p);
  if (std::memcmp(&before, p, sizeof(before)) != 0 || engine.SearchPly != 0) return "position or ply changed";
  if (got != (mates.empty() ? 0 : 1)) {
    return "HasMateInOne " + std::to_string(got) + ", brute force finds " + std::to_string(mates.size());
  }
  *mates_seen += mates.empty() ? 0 : 1;
  // No mating check is ever filtered out or called certainly not mating.
  EngineMove buffer[600];
  int n = 0;
  EngineMove* head = GenerateChecks(engine, p, &n, buffer, 600);
  head = FilterMovesNearKing(p, head, &n);
  for (const EngineMove& m : mates) {
    if (CheckMayMate(p, &m) != 0) return "CheckMayMate rules out a mate";
    bool kept = false;
    for (EngineMove* c = head; c != nullptr && !kept; c = c->next) {
      kept = c->from_x == m.from_x && c->from_y == m.from_y && c->to_x == m.to_x && c->to_y == m.to_y &&
             c->nari == m.nari && c->my_koma == m.my_koma;
    }
    if (!kept && !(m.nari == 0 && (EngineBaseKind(m.my_koma) == EKOMA_HI || EngineBaseKind(m.my_koma) == EKOMA_KA))) {
      return "FilterMovesNearKing drops a mate";
    }
  }
  return "";
}

TEST(TacticalTests, MateInOneAgreesWithBruteForce) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  std::mt19937 rng(777);
  int positions = 0, mates = 0;
  // Random set-ups, a third of them without the attacking king.
  for (int i = 0; i < 2500; ++i) {
    EngineSetup setup = RandomSetup(rng, true);
    if (i % 3 == 0) RemoveKing(&setup, setup.teban);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    if (InCheck(p, p.teban ^ 1)) continue;
    ASSERT_EQ(CheckPosition(engine, &p, &mates), "") << "setup " << i;
    ++positions;
  }
  // Random games, captures preferred so that hands fill.
  for (int game = 0; game < 20; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    for (int ply = 0; ply < 150; ++ply) {
      ASSERT_EQ(CheckPosition(engine, &p, &mates), "") << "game " << game << " ply " << ply;
      ++positions;
      const std::vector<EngineMove> moves = Legal(engine, &p);
      if (moves.empty()) break;
      std::vector<const EngineMove*> captures;
      for (const EngineMove& m : moves) {
        if (m.his_koma != KomaNASHI) captures.push_back(&m);
      }
      const EngineMove& pick =
          !captures.empty() && rng() % 2 == 0 ? *captures[rng() % captures.size()] : moves[rng() % moves.size()];
      DoMove(engine, &p, &pick, 0);
      engine.SearchPly = 0;
    }
  }
  EXPECT_GT(positions, 3000);
  EXPECT_GT(mates, 100) << positions;
}

// A sente attack on a gote king in the corner, built from a list of pieces.
EnginePosition Build(std::initializer_list<std::tuple<int, int, int>> pieces, std::initializer_list<int> hand) {
  EngineSetup setup = EmptySetup(0);
  for (const auto& [f, r, code] : pieces) setup.board[f][r] = static_cast<uint8_t>(code);
  for (int kind : hand) ++setup.hands[0][kind];
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

EngineMove Drop(const EnginePosition& p, int kind, int f, int r) { return MakeDrop(p, kind, f, r); }

TEST(TacticalTests, MateInOneCases) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  constexpr int S = EKOMA_SENTE, G = EKOMA_GOTE;
  // Only a pawn drop mates: the king on 11 boxed in by its own pieces and a
  // sente gold guarding 12.
  EnginePosition pawn_only = Build(
      {{1, 1, G | EKOMA_OU}, {2, 1, G | EKOMA_KY}, {2, 2, G | EKOMA_KE}, {1, 3, S | EKOMA_KI}, {5, 9, S | EKOMA_OU}},
      {EKOMA_FU});
  EXPECT_EQ(HasMateInOne(*engine, &pawn_only), 0);
  // The same with a gold in hand: the gold drop on 12 mates.
  EnginePosition gold = Build(
      {{1, 1, G | EKOMA_OU}, {2, 1, G | EKOMA_KY}, {2, 2, G | EKOMA_KE}, {1, 3, S | EKOMA_KI}, {5, 9, S | EKOMA_OU}},
      {EKOMA_KI});
  EXPECT_EQ(MateInOnePretest(&gold), 1);
  EXPECT_EQ(MayMateInOne(&gold), 1);
  EXPECT_EQ(HasMateInOne(*engine, &gold), 1);
  const EngineMove g12 = Drop(gold, EKOMA_KI, 1, 2);
  EXPECT_EQ(CheckMayMate(&gold, &g12), 0);
  // Without the guard the gold is unsupported: the king takes it.
  EnginePosition bare =
      Build({{1, 1, G | EKOMA_OU}, {2, 1, G | EKOMA_KY}, {2, 2, G | EKOMA_KE}, {5, 9, S | EKOMA_OU}}, {EKOMA_KI});
  const EngineMove b12 = Drop(bare, EKOMA_KI, 1, 2);
  EXPECT_EQ(CheckMayMate(&bare, &b12), 1);
  EXPECT_EQ(HasMateInOne(*engine, &bare), 0);
  // A distant rook drop on the king's file leaves the king 21: ruled out
  // and filtered; once 21 is held by gote's own piece the drop may mate.
  EnginePosition rook = Build({{1, 1, G | EKOMA_OU}, {2, 2, G | EKOMA_KE}, {5, 9, S | EKOMA_OU}}, {EKOMA_HI});
  const EngineMove r15 = Drop(rook, EKOMA_HI, 1, 5);
  EXPECT_EQ(CheckMayMate(&rook, &r15), 1);
  EngineMove list[1] = {r15};
  int n = 1;
  EXPECT_EQ(FilterMovesNearKing(&rook, list, &n), nullptr);
  EXPECT_EQ(n, 0);
  EnginePosition boxed =
      Build({{1, 1, G | EKOMA_OU}, {2, 1, G | EKOMA_KY}, {2, 2, G | EKOMA_KE}, {5, 9, S | EKOMA_OU}}, {EKOMA_HI});
  const EngineMove r15b = Drop(boxed, EKOMA_HI, 1, 5);
  EXPECT_EQ(CheckMayMate(&boxed, &r15b), 0);
  EXPECT_EQ(HasMateInOne(*engine, &boxed), 1);
  EXPECT_EQ(MateInOnePretest(&boxed), 0);  // the pretests look only next to the king
}

EngineMove Board(int ff, int fr, int tf, int tr, int my, int his = KomaNASHI, int nari = 0) {
  EngineMove m{};
  m.from_x = static_cast<int8_t>(ff);
  m.from_y = static_cast<int8_t>(fr);
  m.to_x = static_cast<int8_t>(tf);
  m.to_y = static_cast<int8_t>(tr);
  m.my_koma = static_cast<EnginePieceCode>(my);
  m.his_koma = static_cast<EnginePieceCode>(his);
  m.nari = static_cast<uint8_t>(nari);
  return m;
}

TEST(TacticalTests, ReferenceFilter) {
  constexpr int S = EKOMA_SENTE, G = EKOMA_GOTE;
  // r2: sente's silver 48 -> 37; r1: gote's gold 52 -> 42 sideways.
  const EngineMove r2 = Board(4, 8, 3, 7, S | EKOMA_GI);
  const EngineMove r1 = Board(5, 2, 4, 2, G | EKOMA_KI);
  EngineMove list[3] = {Board(3, 7, 4, 8, S | EKOMA_GI), Board(3, 7, 2, 6, S | EKOMA_GI),
                        Board(5, 9, 5, 8, S | EKOMA_OU)};
  auto run = [&](const EngineMove* a, const EngineMove* b) {
    for (int i = 0; i < 3; ++i) {
      list[i].prev = i > 0 ? &list[i - 1] : nullptr;
      list[i].next = i < 2 ? &list[i + 1] : nullptr;
    }
    int n = 3;
    EngineMove* head = FilterMovesAgainstReference(list, &n, a, b);
    std::vector<int> left;
    for (EngineMove* m = head; m != nullptr; m = m->next) left.push_back(static_cast<int>(m - list));
    EXPECT_EQ(static_cast<int>(left.size()), n);
    return left;
  };
  EXPECT_EQ(run(&r1, &r2), (std::vector<int>{1, 2}));  // the silver straight back goes
  const EngineMove knight = Board(2, 1, 3, 3, G | EKOMA_KE);
  EXPECT_EQ(run(&knight, &r2), (std::vector<int>{0, 1, 2}));  // a knight move is not reversible
  EXPECT_EQ(run(nullptr, &r2), (std::vector<int>{0, 1, 2}));
  // Rule B: r2 dropped a pawn on 55, gote's gold took it from 54; a drop
  // back onto 54 goes.
  EngineMove drop{};
  drop.from_x = MOVE_DROP;
  drop.to_x = 5;
  drop.to_y = 5;
  drop.my_koma = S | EKOMA_FU;
  const EngineMove take = Board(5, 4, 5, 5, G | EKOMA_KI, S | EKOMA_FU);
  list[0] = drop;
  list[0].to_y = 4;
  EXPECT_EQ(run(&take, &drop), (std::vector<int>{1, 2}));
}

TEST(TacticalTests, ThreatKeysAndInterpositionSquares) {
  constexpr int S = EKOMA_SENTE, G = EKOMA_GOTE;
  // A rook takes a pawn and is taken back: the key has no captured kind.
  const EngineMove rook_takes = Board(2, 8, 2, 4, S | EKOMA_HI, G | EKOMA_FU);
  const EngineMove back = Board(2, 3, 2, 4, G | EKOMA_KI, S | EKOMA_HI);
  EXPECT_EQ(EncodeMoveKey(&rook_takes, &back), 2u + 16u * 3 + 256u * 2 + 4096u * 4);
  // A pawn takes a silver: no threat. A bishop takes a silver: its kind.
  const EngineMove pawn_takes = Board(2, 5, 2, 4, S | EKOMA_FU, G | EKOMA_GI);
  EXPECT_EQ(EncodeMoveKey(&pawn_takes, &back), 0u);
  const EngineMove bishop_takes = Board(4, 6, 2, 4, S | EKOMA_KA, G | EKOMA_GI);
  EXPECT_EQ(EncodeMoveKey(&bishop_takes, &back), 2u + 16u * 3 + 256u * 2 + 4096u * 4 + (4u << 16));
  // A quiet pawn push: its file in the top byte.
  const EngineMove push = Board(2, 5, 2, 4, S | EKOMA_FU);
  EXPECT_EQ(EncodeMoveKey(&push, &back), 2u + 16u * 3 + 256u * 2 + 4096u * 4 + (2u << 24));
  // Another destination: no key.
  const EngineMove elsewhere = Board(3, 3, 3, 4, G | EKOMA_GI);
  EXPECT_EQ(EncodeMoveKey(&push, &elsewhere), 0u);
  EXPECT_EQ(EncodeRecaptureKey(&push, &bishop_takes, &back), 0u);

  // The squares: sente's silver went 55 -> 44, gote's gold took it from 43;
  // sente's rook on 58 looked through 55, so 55 and 54 join the list (53,
  // where the line ends on a gote pawn, is there from the capture).
  const std::unique_ptr<EngineState> engine = NewEngineState();
  EngineSetup setup = EmptySetup(1);
  setup.board[1][9] = S | EKOMA_OU;
  setup.board[9][1] = G | EKOMA_OU;
  setup.board[5][8] = S | EKOMA_HI;
  setup.board[4][4] = S | EKOMA_GI;
  setup.board[4][3] = G | EKOMA_KI;
  setup.board[5][3] = G | EKOMA_FU;
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const EngineMove silver = Board(5, 5, 4, 4, S | EKOMA_GI);
  const EngineMove gold_takes = MakeBoardMove(p, 4, 3, 4, 4, 0);
  DoMove(*engine, &p, &gold_takes, 1);
  std::vector<int> before;
  for (const PlyAttackLogEntry* e = engine->ThreatSquareList[1]; e != nullptr; e = e->older) {
    before.push_back(e->file * 10 + e->rank);
  }
  EXPECT_EQ(EncodeMoveKey(&silver, &gold_takes), 4u + 16u * 3 + 256u * 4 + 4096u * 4);
  // A different destination leaves the list alone.
  EXPECT_EQ(EncodeThreatMove(*engine, &p, &push, &gold_takes), 0u);
  EXPECT_EQ(EncodeThreatMove(*engine, &p, &silver, &gold_takes), 4u + 16u * 3 + 256u * 4 + 4096u * 4);
  std::vector<int> after;
  const PlyAttackLogEntry* newer = nullptr;
  for (const PlyAttackLogEntry* e = engine->ThreatSquareList[1]; e != nullptr; e = e->older) {
    EXPECT_EQ(e->newer, newer);
    newer = e;
    after.push_back(e->file * 10 + e->rank);
  }
  ASSERT_TRUE(std::find(before.begin(), before.end(), 53) != before.end());
  std::vector<int> want = before;
  want.push_back(55);
  want.push_back(54);
  EXPECT_EQ(after, want);

  // The answers to that threat, sente to move.
  engine->ThreatKey = EncodeMoveKey(&silver, &gold_takes);
  engine->NodePly = 3;
  *PlyMove(*engine, 2) = gold_takes;
  const EngineMove* last = PlyMove(*engine, 2);
  const int rook = p.ban[5][8], king = p.ban[1][9];
  EXPECT_EQ(MoveAnswersThreat(*engine, &p, last, rook, 0, 0, 5, 4, 0), 1);  // onto a listed square
  EXPECT_EQ(MoveAnswersThreat(*engine, &p, last, king, 0, 0, 1, 8, 0), 0);
  // A gold dropped on 45 covers the gold on 44; on 66 only the empty 55,
  // which counts only in the wide test.
  const int gold_id = 6;  // the golds other than gote's on 44 lie in the box
  EXPECT_EQ(MoveCreatesThreat(*engine, &p, S | EKOMA_KI, 0, 1, 4, 5), 1);
  EXPECT_EQ(MoveCreatesThreat(*engine, &p, S | EKOMA_KI, 0, 1, 6, 6), 0);
  EXPECT_EQ(MoveCreatesThreat(*engine, &p, S | EKOMA_KI, 0, 1, 5, 5), 1);  // listed itself
  const int box_gold = p.ban[4][4] == gold_id ? 7 : gold_id;
  EXPECT_EQ(MoveAnswersThreat(*engine, &p, last, box_gold, 0, 1, 4, 5, 0), 1);
  EXPECT_EQ(MoveAnswersThreat(*engine, &p, last, box_gold, 0, 1, 6, 6, 0), 0);
  EXPECT_EQ(MoveAnswersThreat(*engine, &p, last, box_gold, 0, 1, 6, 6, 4), 1);
  UndoMove(*engine, &p, &gold_takes, 1);
}

}  // namespace
