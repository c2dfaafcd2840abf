#include "engine/threat_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/stage_moves.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/stage_test_support.h"

namespace {

using namespace enginetest;
using namespace stagetest;

using Gen = std::function<int(EngineMove*, int)>;

std::vector<EngineMove> RunGen(const Gen& gen, int capacity = MAX_ENGINE_MOVES) {
  std::vector<EngineMove> buffer(static_cast<size_t>(capacity));
  const int n = gen(buffer.data(), capacity);
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

// Valid records, the position untouched, and a buffer one record short
// filled with the same prefix and nothing past it.
std::vector<EngineMove> CheckCall(const Gen& gen, const EnginePosition* p, const std::string& what) {
  const EnginePosition before = *p;
  const std::vector<EngineMove> all = RunGen(gen);
  EXPECT_EQ(std::memcmp(&before, p, sizeof(before)), 0) << what << ": position changed";
  for (const EngineMove& m : all) EXPECT_EQ(IsMoveValid(p, &m), 1) << what << " " << Describe(m);
  if (!all.empty()) {
    const int cap = static_cast<int>(all.size()) - 1;
    GuardedBuffer small(cap);
    EXPECT_EQ(gen(small.data(), cap), cap) << what;
    EXPECT_TRUE(small.GuardIntact()) << what << ": wrote past the capacity";
    for (int i = 0; i < cap; ++i) {
      EXPECT_TRUE(SameRecord(small.records[static_cast<size_t>(i)], all[static_cast<size_t>(i)])) << what;
    }
  }
  return all;
}

EnginePosition Position(const std::vector<std::pair<int, uint8_t>>& pieces,
                        const std::vector<std::pair<int, int>>& hands = {}, int teban = 0) {
  const EngineSetup setup = SetupOf(pieces, hands, teban);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

bool MovesLikeAPieceWithoutExclusion(int kind) { return kind == EKOMA_KE || kind == EKOMA_KY || kind == EKOMA_FU; }

// The squares the piece on V clears: those it attacks directly, without a
// dragon's diagonal steps and a horse's orthogonal ones.
bool Clears(const EnginePosition& p, int vf, int vr, int f, int r) {
  const int id = p.ban[vf][vr];
  const int side = EngineOwnerSide(p.koma[id].code);
  const AttackRecord& rec = p.attack[SquareIndex(f, r)];
  if (std::find(rec.ids[side], rec.ids[side] + rec.direct[side], id) == rec.ids[side] + rec.direct[side]) return false;
  const int kind = EngineKind(p.koma[id].code);
  const bool diagonal_step = std::abs(f - vf) == 1 && std::abs(r - vr) == 1;
  const bool orthogonal_step = std::abs(f - vf) + std::abs(r - vr) == 1;
  if (kind == (EKOMA_HI | EKOMA_NARI) && diagonal_step) return false;
  if (kind == (EKOMA_KA | EKOMA_NARI) && orthogonal_step) return false;
  return kind != EKOMA_OU && kind != EKOMA_KY && kind != EKOMA_FU;
}

TEST(ThreatReplies, BuildingBlocksOverRandomPlay) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(2116);
  RandomNode node(*state, rng);
  int escapes = 0, bishop_lines = 0, reinforcements = 0, clearing = 0, stage3 = 0;
  for (int i = 0; i < 160; ++i) {
    state->GamePhase = static_cast<int>(rng() % 3);
    if (!node.Make(static_cast<int>(rng() % 90) + 10, static_cast<int>(rng() % 2) + 1)) continue;
    EnginePosition* p = node.position();
    if (InCheck(*p, p->teban)) continue;
    const int s = p->teban;
    const int depth = static_cast<int>(rng() % 7);
    const int ef = rng() % 2 == 0 ? 0 : static_cast<int>(rng() % 9) + 1;
    const int er = static_cast<int>(rng() % 9) + 1;
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        const EnginePieceCode code = CellCode(p, f, r);
        for (int first_only = 0; first_only < 2; ++first_only) {
          const std::vector<EngineMove> got = CheckCall(
              [&](EngineMove* b, int cap) { return GenerateEscapeMoves(p, f, r, depth, first_only, ef, er, b, cap); },
              p, "escape");
          if (!IsPieceOf(code, s)) {
            ASSERT_TRUE(got.empty());
          }
          for (const EngineMove& m : got) {
            ASSERT_EQ(m.from_x * 10 + m.from_y, f * 10 + r);
            if (m.to_x == ef && m.to_y == er) {
              ASSERT_TRUE(MovesLikeAPieceWithoutExclusion(EngineKind(code)));
            }
            if (EngineKind(code) == EKOMA_OU) {
              ASSERT_EQ(IsMoveLegal(p, &m), 1) << Describe(m);
            }
          }
          escapes += static_cast<int>(got.size());
        }
        // A bishop of s and an enemy bishop or horse on one of its diagonals.
        if (IsPieceOf(code, s) && EngineBaseKind(code) == EKOMA_KA) {
          for (int d = 4; d < 8; ++d) {
            const int id = ScanRay(p, f, r, d);
            if (id >= PIECE_ID_COUNT || !IsPieceOf(p->koma[id].code, s ^ 1)) continue;
            const KomaRecord& t = p->koma[id];
            const std::vector<EngineMove> got = CheckCall(
                [&](EngineMove* b, int cap) { return GenerateBishopLineMoves(p, f, r, t.file, t.rank, 0, b, cap); }, p,
                "bishop line");
            for (const EngineMove& m : got) {
              // Off the attacking line and without captures.
              ASSERT_EQ(m.his_koma, KomaNASHI);
              const int dx = m.to_x - f, dy = m.to_y - r, tx = t.file - f, ty = t.rank - r;
              ASSERT_NE(dx * ty, dy * tx) << Describe(m);
            }
            bishop_lines += static_cast<int>(got.size());
          }
        }
        const std::vector<EngineMove> lines = CheckCall(
            [&](EngineMove* b, int cap) { return GenerateLineReinforcements(p, f, r, b, cap); }, p, "reinforce");
        for (const EngineMove& m : lines) ASSERT_TRUE(EngineBaseKind(m.my_koma) == EKOMA_HI || EngineBaseKind(m.my_koma) == EKOMA_KA);
        reinforcements += static_cast<int>(lines.size());
        // Clearing moves: exactly the moves of s's pieces on the squares
        // that the piece of s on the square attacks, by the attack records.
        const std::vector<EngineMove> cleared =
            CheckCall([&](EngineMove* b, int cap) { return GenerateClearingMoves(p, f, r, b, cap); }, p, "clearing");
        if (IsPieceOf(code, s)) {
          size_t want = 0;
          for (int x = 1; x <= 9; ++x) {
            for (int y = 1; y <= 9; ++y) {
              if (!IsPieceOf(CellCode(p, x, y), s) || !Clears(*p, f, r, x, y)) continue;
              EngineMove moves[64];
              want += static_cast<size_t>(GeneratePieceMoves(p, x, y, moves, 64));
            }
          }
          ASSERT_EQ(cleared.size(), want) << f << r;
          for (const EngineMove& m : cleared) ASSERT_TRUE(Clears(*p, f, r, m.from_x, m.from_y));
        }
        clearing += static_cast<int>(cleared.size());
      }
    }
    const std::vector<EngineMove> threatened = CheckCall(
        [&](EngineMove* b, int cap) { return GenerateThreatenedPieceMoves(*state, p, depth, ef, er, b, cap); }, p,
        "threatened");
    for (const EngineMove& m : threatened) {
      if (m.to_x == ef && m.to_y == er) {
        ASSERT_TRUE(MovesLikeAPieceWithoutExclusion(EngineKind(m.my_koma)));
      }
      if (m.my_number == s) {
        ASSERT_EQ(IsMoveLegal(p, &m), 1) << Describe(m);
      }
    }
    stage3 += static_cast<int>(threatened.size());
    if (HasFatalFailure()) return;
  }
  state->GamePhase = 0;
  EXPECT_GT(escapes, 2000);
  EXPECT_GT(bishop_lines, 10);
  EXPECT_GT(reinforcements, 50);
  EXPECT_GT(clearing, 1000);
  EXPECT_GT(stage3, 20);
}

TEST(ThreatReplies, EscapeCases) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    EnginePosition p;
    int square, first_only;
    V want;
  } cases[] = {
      // A rook that a lance attacks along its file slides along its rank
      // only; a bishop's attack gives no axis, so the file is open too.
      {"lance axis", Position({{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {55, S(EKOMA_HI)}, {52, G(EKOMA_KY)}}), 55, 0,
       V{"55-45", "55-35", "55-25", "55-15", "55-65", "55-75", "55-85", "55-95"}},
      {"no axis", Position({{59, S(EKOMA_OU)}, {91, G(EKOMA_OU)}, {55, S(EKOMA_HI)}, {22, G(EKOMA_KA)}}), 55, 0,
       V{"55-45", "55-35", "55-25", "55-15", "55-56", "55-57", "55-58", "55-65", "55-75", "55-85", "55-95", "55-54",
         "55-53+", "55-52+", "55-51+"}},
      // Attacked along its rank by a rook: file moves only; in first-only
      // mode the walk backward to the edge gives the square before the wall.
      {"rook axis", Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {17, S(EKOMA_HI)}, {47, G(EKOMA_HI)}}), 17, 0,
       V{"17-18", "17-19", "17-16", "17-15", "17-14", "17-13+", "17-12+", "17-11+"}},
      {"rook to the wall", Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {17, S(EKOMA_HI)}, {47, G(EKOMA_HI)}}), 17,
       1, V{"17-19"}},
      // A pawn steps forward only outside the zone.
      {"pawn into the zone", Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {54, S(EKOMA_FU)}}), 54, 0, V{}},
      {"pawn", Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, S(EKOMA_FU)}}), 55, 0, V{"55-54"}},
      // No piece of the side on the square: nothing.
      {"empty square", Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}), 55, 0, V{}},
      {"enemy piece", Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, G(EKOMA_KI)}}), 55, 0, V{}},
      // The king takes the gold steps only (back, then sideways, toward
      // file - 1 first on ranks 5 to 9), none onto the rook's rank.
      {"king", Position({{58, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {17, G(EKOMA_HI)}}), 58, 0,
       V{"58-59", "58-48", "58-68"}},
  };
  for (const Case& c : cases) {
    const int f = c.square / 10, r = c.square % 10;
    const std::vector<EngineMove> got = CheckCall(
        [&](EngineMove* b, int cap) { return GenerateEscapeMoves(&c.p, f, r, 5, c.first_only, 0, 0, b, cap); }, &c.p,
        c.name);
    EXPECT_EQ(Texts(got), c.want) << c.name;
  }
}

TEST(ThreatReplies, BishopOffTheAttackingDiagonal) {
  // Sente's bishop on 77, gote's on 44: the other diagonal, forward (86,
  // 95) first, then backward (68, 59). A gote pawn on 85 faces 86, so 86 is
  // left out although the gold on 87 guards it.
  auto run = [](const EnginePosition& p, int first_only) {
    return Texts(CheckCall(
        [&](EngineMove* b, int cap) { return GenerateBishopLineMoves(&p, 7, 7, 4, 4, first_only, b, cap); }, &p,
        "bishop line"));
  };
  using V = std::vector<std::string>;
  const EnginePosition faced = Position(
      {{49, S(EKOMA_OU)}, {11, G(EKOMA_OU)}, {77, S(EKOMA_KA)}, {44, G(EKOMA_KA)}, {85, G(EKOMA_FU)}, {87, S(EKOMA_KI)}});
  EXPECT_EQ(run(faced, 0), (V{"77-95", "77-68", "77-59"}));
  EXPECT_EQ(run(faced, 1), (V{"77-95"}));
  // Near miss: the pawn one rank further on.
  const EnginePosition open = Position(
      {{49, S(EKOMA_OU)}, {11, G(EKOMA_OU)}, {77, S(EKOMA_KA)}, {44, G(EKOMA_KA)}, {84, G(EKOMA_FU)}, {87, S(EKOMA_KI)}});
  EXPECT_EQ(run(open, 0), (V{"77-86", "77-95", "77-68", "77-59"}));
  EXPECT_EQ(run(open, 1), (V{"77-86"}));
  // Not a bishop of the side to move, or no diagonal to the attacker.
  EXPECT_EQ(run(Position({{49, S(EKOMA_OU)}, {11, G(EKOMA_OU)}, {77, S(EKOMA_KI)}}), 0), V{});
  EXPECT_TRUE(CheckCall([&](EngineMove* b, int cap) { return GenerateBishopLineMoves(&open, 7, 7, 4, 5, 0, b, cap); },
                        &open, "off the diagonal")
                  .empty());
}

// The position after the opponent's move, made through the attack log so
// that the squares it attacks are newly attacked.
struct AfterMove {
  std::unique_ptr<EngineState> state = NewEngineState();
  EnginePosition p;
  EngineMove move{};

  AfterMove(const std::vector<std::pair<int, uint8_t>>& pieces, int from, int to,
            const std::vector<std::pair<int, int>>& hands = {}) {
    p = Position(pieces, hands, 1);
    move = MakeBoardMove(p, from / 10, from % 10, to / 10, to % 10, 0);
    DoMove(*state, &p, &move, 1);
  }
  ~AfterMove() { UndoMove(*state, &p, &move, 1); }

  std::vector<std::string> Stage3(int depth) {
    return Texts(CheckCall(
        [&](EngineMove* b, int cap) { return GenerateThreatenedPieceMoves(*state, &p, depth, 0, 0, b, cap); }, &p,
        "stage 3"));
  }
};

TEST(ThreatReplies, ThreatenedPieces) {
  using V = std::vector<std::string>;
  {
    // A gote rook comes to 75 and attacks sente's rook on 55 along the rank:
    // rook for rook, no escape.
    AfterMove rook({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, S(EKOMA_HI)}, {71, G(EKOMA_HI)}}, 71, 75);
    EXPECT_EQ(rook.Stage3(1), V{});
  }
  {
    // A dragon escapes from anything: first-only, backward down its file.
    AfterMove dragon({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, S(EKOMA_HI | kNari)}, {71, G(EKOMA_HI)}}, 71, 75);
    EXPECT_EQ(dragon.Stage3(1), V{"55-58"});
  }
  {
    // A gote gold comes to 12 against sente's bishop on 13, which the rook
    // on 14 guards. With a gold in sente's hand the opponent's exchange is
    // worth 100: the bishop escapes; without it 85: it stays.
    const std::vector<std::pair<int, uint8_t>> pieces = {
        {59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {13, S(EKOMA_KA)}, {14, S(EKOMA_HI)}, {11, G(EKOMA_KI)}};
    AfterMove worth(pieces, 11, 12, {{0, EKOMA_KI}});
    int gain;
    ASSERT_EQ(ExchangeValue(*worth.state, &worth.p, 1, EKOMA_KA, 1, 3, worth.p.ban[1][2], &gain), 100);
    EXPECT_FALSE(worth.Stage3(1).empty());
    AfterMove cheap(pieces, 11, 12);
    ASSERT_LT(ExchangeValue(*cheap.state, &cheap.p, 1, EKOMA_KA, 1, 3, cheap.p.ban[1][2], &gain), 100);
    EXPECT_EQ(cheap.Stage3(1), V{});
  }
}

TEST(ThreatReplies, KingNeighbourhoodOnlyAboveDepthTwo) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  // Gote's silver on 47 and gold on 37 hold 48 as firmly as sente does: the
  // silver on 49 steps toward the centre onto 58, the king goes to 68 (58
  // and 48 are attacked).
  EnginePosition p = Position({{59, S(EKOMA_OU)}, {49, S(EKOMA_GI)}, {69, S(EKOMA_KI)}, {47, G(EKOMA_GI)},
                               {37, G(EKOMA_KI)}, {51, G(EKOMA_OU)}});
  auto run = [&](int depth) {
    return Texts(CheckCall(
        [&](EngineMove* b, int cap) { return GenerateThreatenedPieceMoves(*state, &p, depth, 0, 0, b, cap); }, &p,
        "neighbourhood"));
  };
  EXPECT_EQ(run(3), (std::vector<std::string>{"49-58", "59-68"}));
  EXPECT_TRUE(run(2).empty());
  // Near miss: without gote's gold sente holds every free neighbour.
  p = Position({{59, S(EKOMA_OU)}, {49, S(EKOMA_GI)}, {69, S(EKOMA_KI)}, {47, G(EKOMA_GI)}, {51, G(EKOMA_OU)}});
  EXPECT_TRUE(run(3).empty());
}

}  // namespace
