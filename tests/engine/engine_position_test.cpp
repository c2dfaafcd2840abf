/*
 * Tests how a position is built from a setup and how its derived tables follow from the board:
 * attack records, pawn files, tokin lists and hand stacks. Most cases pass an EngineSetup to
 * BuildEnginePosition and compare the result with literal ids or with CompareWithRules, which
 * works the attacks out afresh from the piece codes and returns an empty string on agreement. The
 * literal ids depend on the order in which a build numbers the pieces, so a change there breaks
 * many expectations at once.
 */
#include "engine/engine_position.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "engine/engine_state.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// Each side's ids lie in one array: the direct attackers first, up to direct[side], then the x-ray
// ones up to total[side]. With direct 10 and total 17 the x-ray part is slots 10 to 16.
std::vector<int> AttackersOf(const EnginePosition& p, int file, int rank, int side, bool xray) {
  const AttackRecord& rec = p.attack[SquareIndex(file, rank)];
  const int begin = xray ? rec.direct[side] : 0;
  const int end = xray ? rec.total[side] : rec.direct[side];
  return std::vector<int>(rec.ids[side] + begin, rec.ids[side] + end);
}

TEST(EnginePosition, WallIdsAndStartPosition) {
  EnginePosition p;
  SetInitialPosition(&p);
  // (file, rank, id): wall cells, then pieces of the start.
  const int cells[][3] = {{0, 0, 71},  {0, 10, 41}, {10, 10, 51}, {0, 9, 80}, {9, 0, 62}, {9, 10, 50},
                          {10, 0, 61}, {5, 9, 0},   {5, 1, 1},    {2, 8, 2},  {2, 2, 5},  {9, 7, 22},
                          {1, 3, 39},  {5, 5, 40}};
  for (const auto& c : cells) EXPECT_EQ(p.ban[c[0]][c[1]], c[2]) << c[0] << "-" << c[1];
  std::set<int> walls;
  for (int f = 0; f <= 10; ++f) {
    for (int r = 0; r <= 10; ++r) {
      const int id = p.ban[f][r];
      const bool edge = f == 0 || f == 10 || r == 0 || r == 10;
      ASSERT_EQ(edge, id >= PIECE_ID_WALL) << f << "-" << r;
      if (!edge) continue;
      walls.insert(id);
      EXPECT_EQ(p.koma[id].file, f);
      EXPECT_EQ(p.koma[id].rank, r);
      EXPECT_EQ(p.koma[id].code, EKOMA_WALL);
    }
  }
  // The border of an 11 by 11 grid has 121 - 81 = 40 cells, so no two of them share an id, and
  // each wall record can name its own square.
  EXPECT_EQ(walls.size(), 40u);
  EXPECT_EQ(p.koma[PIECE_ID_EMPTY].code, KomaNASHI);
  EXPECT_EQ(p.teban, 0);

  // Codes and pawn files of the start.
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p.koma[id];
    EXPECT_EQ(p.ban[k.file][k.rank], id);
    EXPECT_EQ(k.code, PieceIdKind[id] | (k.rank >= 6 ? EKOMA_SENTE : EKOMA_GOTE));
  }
  for (int f = 1; f <= 9; ++f) {
    EXPECT_EQ(p.fuRank[0][f], 7);
    EXPECT_EQ(p.fuRank[1][f], 3);
  }
  EXPECT_EQ(p.tokinList[0].count, 0);
  EXPECT_EQ(p.mochiCount[0] + p.mochiCount[1], 0);

  // 5-8 is held by the golds, the rook and the king, cheapest first.
  EXPECT_EQ(AttackersOf(p, 5, 8, 0, false), (std::vector<int>{6, 7, 2, 0}));
  EXPECT_EQ(p.attack[SquareIndex(5, 8)].total[0], 4);
  EXPECT_EQ(AttackersOf(p, 2, 7, 0, false), (std::vector<int>{2}));
  EXPECT_EQ(p.attack[SquareIndex(5, 7)].direct[0], 0);
  EXPECT_EQ(p.attack[SquareIndex(5, 7)].total[0], 0);
  EXPECT_EQ(AttackersOf(p, 5, 2, 1, false), (std::vector<int>{8, 9, 3, 1}));
  EXPECT_EQ(CompareWithRules(p), "");
}

TEST(EnginePosition, TablesAgreeWithEachOther) {
  for (int d = 0; d < 8; ++d) {
    const int fs = RayDirections[d][0], rs = RayDirections[d][1];
    // The two steps, each -1 to 1, index a 3 by 3 grid: (0, -1) gives 4 + 0 - 1 = 3. The centre,
    // 4, is no step at all and must hold -1.
    EXPECT_EQ(StepDirection[4 + 3 * fs + rs], d);
    // Directions are numbered so that flipping bit 1 turns one round: 0 and 2, 1 and 3, 4 and 6, 5
    // and 7 are opposites.
    EXPECT_EQ(RayDirections[d ^ 2][0], -fs);
    EXPECT_EQ(RayDirections[d ^ 2][1], -rs);
  }
  EXPECT_EQ(StepDirection[4], -1);
  // Forward is towards lower ranks for sente and higher ranks for gote; seen from the owner both
  // are direction 3, which lets one reach table serve both sides.
  EXPECT_EQ(OwnerFrameDirection(0, 0, -1), 3);
  EXPECT_EQ(OwnerFrameDirection(1, 0, 1), 3);

  // The reach of a kind in each direction is what its move row gives.
  for (int kind = 0; kind < 32; ++kind) {
    int reach[8] = {};
    const PieceMoveRow& row = PieceMoveTable[kind];
    for (int i = 0; i < row.count; ++i) {
      const PieceMove& m = row.moves[i];
      if (m.forward < -1 || m.forward > 1) continue;  // the knight's jump
      // A reach of 2 is a slide, 1 a single step, 0 none. The sign flips because a sente piece
      // moving forward goes down in rank.
      reach[OwnerFrameDirection(0, m.file_step, -m.forward)] = m.slides ? 2 : 1;
    }
    for (int d = 0; d < 8; ++d) EXPECT_EQ(DirectionReach[kind][d], reach[d]) << "kind " << kind << " d " << d;
    // And the move rows say what the test's own description says.
    const std::vector<Step> want = MovesOf(kind);
    // DescribeMoves lists no step twice, so equal counts and every described step found leave no
    // room for an extra move in the row.
    EXPECT_EQ(static_cast<size_t>(row.count), want.size()) << "kind " << kind;
    for (const Step& s : want) {
      bool found = false;
      for (int i = 0; i < row.count; ++i) {
        found = found || (row.moves[i].file_step == s.df && row.moves[i].forward == s.fwd &&
                          (row.moves[i].slides != 0) == s.slide);
      }
      EXPECT_TRUE(found) << "kind " << kind;
    }
  }
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const int kind = PieceIdKind[id];
    EXPECT_GE(id, FirstPieceId[kind]);
    EXPECT_LT(id, FirstPieceId[kind] + PieceIdCount[kind]);
  }
}

struct Placement {
  int file, rank;
  uint8_t code;
};

struct RuleCase {
  const char* name;
  std::vector<Placement> pieces;
  int file, rank, side;
  std::vector<int> direct, xray;
};

// First case traced: the lance on 5-8 attacks 5-7 to 5-4 directly. The rook on 5-9 attacks 5-8,
// and as the lance slides the same way it goes on as an x-ray up to the enemy pawn on 5-4. A gold
// in the lance's place moves one step only, so the x-ray ends after 5-7. An enemy king is passed
// for one cell, counted as direct, since a king stepping back along the line would still be
// attacked.
TEST(EnginePosition, AttackRulesOnLines) {
  // Ids: rooks 2, 3 and bishops 4, 5 in board order (rank outer, file inner);
  // gold 6, knight 14, lance 18, pawn 22.
  const std::vector<RuleCase> cases = {
      {"rook behind own lance: x-ray up to the first enemy",
       {{5, 9, S(1)}, {5, 8, S(6)}, {5, 4, G(7)}}, 5, 4, 0, {18}, {2}},
      {"rook behind own lance: nothing beyond the enemy", {{5, 9, S(1)}, {5, 8, S(6)}, {5, 4, G(7)}}, 5, 3, 0, {}, {}},
      {"rook behind own gold: one x-ray beyond it", {{5, 9, S(1)}, {5, 8, S(3)}}, 5, 7, 0, {6}, {2}},
      {"rook behind own gold: no more", {{5, 9, S(1)}, {5, 8, S(3)}}, 5, 6, 0, {}, {}},
      {"bishop through the enemy king onto an enemy piece", {{9, 9, S(2)}, {5, 5, G(8)}, {4, 4, G(7)}}, 4, 4, 0, {4},
       {}},
      {"bishop through the enemy king onto an own piece", {{9, 9, S(2)}, {5, 5, G(8)}, {4, 4, S(3)}}, 4, 4, 0, {4},
       {}},
      {"only one cell beyond the king", {{9, 9, S(2)}, {5, 5, G(8)}}, 3, 3, 0, {}, {}},
      {"king at the edge", {{5, 5, S(2)}, {1, 1, G(8)}}, 1, 1, 0, {4}, {}},
      {"rook behind own horse on a rank", {{9, 5, S(1)}, {8, 5, S(0x12)}}, 7, 5, 0, {4}, {2}},
      {"rook behind own horse: no more", {{9, 5, S(1)}, {8, 5, S(0x12)}}, 6, 5, 0, {}, {}},
      {"bishop behind own dragon on a diagonal", {{9, 9, S(2)}, {8, 8, S(0x11)}}, 7, 7, 0, {2}, {4}},
      {"bishop behind own dragon: no more", {{9, 9, S(2)}, {8, 8, S(0x11)}}, 6, 6, 0, {}, {}},
      {"rook behind own dragon continues", {{9, 5, S(1)}, {8, 5, S(0x11)}, {4, 5, G(7)}}, 4, 5, 0, {2}, {3}},
      {"rook behind own dragon stops at the enemy", {{9, 5, S(1)}, {8, 5, S(0x11)}, {4, 5, G(7)}}, 3, 5, 0, {}, {}},
      {"a knight blocks every line", {{5, 9, S(1)}, {5, 8, S(5)}}, 5, 7, 0, {}, {}},
      {"an x-ray line ends at the enemy king", {{5, 9, S(1)}, {5, 8, S(6)}, {5, 5, G(8)}}, 5, 4, 0, {18}, {}},
      {"a gote lance through the sente king", {{1, 1, G(6)}, {1, 5, S(8)}}, 1, 6, 1, {18}, {}},
      {"own pieces are protected", {{5, 9, S(1)}, {5, 5, S(7)}}, 5, 5, 0, {2}, {}},
  };
  for (const RuleCase& c : cases) {
    EngineSetup setup = EmptySetup();
    for (const Placement& pl : c.pieces) setup.board[pl.file][pl.rank] = pl.code;
    EnginePosition p;
    // Ids follow the board scan, not the order of the list: with the dragon on 8-5 and the rook on
    // 9-5, the dragon gets 2 and the rook 3. Kings may be missing.
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0) << c.name;
    EXPECT_EQ(AttackersOf(p, c.file, c.rank, c.side, false), c.direct) << c.name;
    EXPECT_EQ(AttackersOf(p, c.file, c.rank, c.side, true), c.xray) << c.name;
    EXPECT_EQ(CompareWithRules(p), "") << c.name;
  }
}

TEST(EnginePosition, CrowdedSquareKeepsItsOrder) {
  // Seventeen sente attackers of 5-5: ten direct, seven x-ray.
  EngineSetup setup = EmptySetup();
  const std::vector<Placement> pieces = {
      {5, 6, S(6)}, {5, 7, S(6)}, {5, 8, S(6)}, {5, 9, S(6)}, {4, 6, S(3)}, {3, 7, S(2)}, {6, 6, S(3)},
      {7, 7, S(2)}, {4, 5, S(3)}, {3, 5, S(1)}, {6, 5, S(0x17)}, {7, 5, S(1)}, {5, 4, S(0x17)},
      {4, 4, S(4)}, {6, 4, S(4)}, {4, 7, S(5)}, {6, 7, S(5)}, {5, 1, G(8)}, {4, 3, G(5)}};
  for (const Placement& pl : pieces) setup.board[pl.file][pl.rank] = pl.code;
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const AttackRecord& rec = p.attack[SquareIndex(5, 5)];
  // Direct are the lance on 5-6, three golds, two tokins, two silvers and two knights.
  EXPECT_EQ(rec.direct[0], 10);
  // The x-ray seven are the three lances behind the first, the bishops behind the golds on 4-6 and
  // 6-6, and the rooks behind 4-5 and 6-5.
  EXPECT_EQ(rec.total[0], 17);
  EXPECT_EQ(AttackersOf(p, 5, 5, 1, false), (std::vector<int>{14}));
  EXPECT_EQ(CompareWithRules(p), "");
}

TEST(EnginePosition, RandomPositionsFollowTheRules) {
  std::mt19937 rng(2101);
  for (int i = 0; i < 400; ++i) {
    // Every second setup drops the playable limits, so doubled pawns and pieces that cannot move
    // may occur and must build as well.
    const EngineSetup setup = RandomSetup(rng, i % 2 == 0);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    ASSERT_EQ(CompareWithRules(p), "") << "position " << i;
    ASSERT_EQ(CompareWithRebuild(p), "") << "position " << i;
    EngineSetup back;
    ReadEngineSetup(&p, &back);
    ASSERT_EQ(std::memcmp(&back, &setup, sizeof(setup)), 0) << "position " << i;
    // Every piece of the set is on the board, in a hand or in the box.
    int in_hand = 0;
    for (int id = 0; id < PIECE_ID_COUNT; ++id) in_hand += p.koma[id].file == 0;
    int held = 0;
    for (int k = 1; k <= 7; ++k) held += setup.hands[0][k] + setup.hands[1][k];
    EXPECT_EQ(in_hand, held);
  }
}

TEST(EnginePosition, PawnTablesAndHandStacks) {
  EngineSetup setup = EmptySetup();
  setup.board[5][5] = S(7);
  setup.board[5][7] = S(7);    // a second pawn on the file: the higher id counts
  setup.board[3][3] = S(0x17);
  setup.board[7][7] = G(0x17);
  setup.board[2][4] = G(7);
  setup.hands[0][1] = 1;
  setup.hands[1][7] = 2;
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  // Board ids by rank: 3-3 tokin 22, 2-4 pawn 23, 5-5 pawn 24, 5-7 pawn 25, 7-7 tokin 26.
  EXPECT_EQ(p.fuRank[0][5], 7);
  EXPECT_EQ(p.fuRank[0][3], 0);
  EXPECT_EQ(p.fuRank[1][2], 4);
  EXPECT_EQ(p.tokinList[0].count, 1);
  EXPECT_EQ(p.tokinList[0].ids[0], 22);
  EXPECT_EQ(p.tokinList[1].count, 1);
  EXPECT_EQ(p.tokinList[1].ids[0], 26);
  EXPECT_EQ(p.mochiCount[0], 1);
  // Gote's two pawns do not show here, because mochiCount leaves pawns out.
  EXPECT_EQ(p.mochiCount[1], 0);
  EXPECT_EQ(p.mochiIds[FirstPieceId[1]], 2);
  // Both sides share one stack per kind, starting at the kind's first id. Pawns 22 to 26 are on
  // the board, so the hand takes 27 and 28 and the rest go to the box.
  EXPECT_EQ(p.mochiIds[22], 27);
  EXPECT_EQ(p.mochiIds[23], 28);
  EXPECT_EQ(p.koma[29].file, -1);  // the box
  EXPECT_EQ(p.koma[3].file, -1);
  EXPECT_EQ(p.koma[0].file, -1);   // kings off the board stay absent

  // One gote pawn in hand, two pawns off the board: the lower id is held.
  EnginePosition q;
  SetInitialPosition(&q);
  for (int id : {38, 39}) {
    // The cell has to be cleared while koma still holds its square; the next line overwrites the
    // file.
    q.ban[q.koma[id].file][q.koma[id].rank] = PIECE_ID_EMPTY;
    q.koma[id].file = 0;
  }
  q.mochigoma[1][EKOMA_FU] = 1;
  RebuildHandStacks(&q);
  EXPECT_EQ(q.mochiIds[22], 38);
  EXPECT_EQ(q.koma[38].file, 0);
  EXPECT_EQ(q.koma[39].file, -1);
  EXPECT_EQ(q.mochiIds[23], 0);
}

TEST(EnginePosition, SetupsThatCannotBeRepresentedAreRefused) {
  struct Refusal {
    const char* name;
    std::vector<Placement> pieces;
    int hand_side, hand_kind, hand_count;
    int teban;
  };
  // 0x67 carries both owner bits, and 0xA7 sets 0x80 on top of a sente pawn. Promoted pieces count
  // towards their base kind, so a dragon makes the third rook, and one bishop on the board with
  // two in hand exceeds the two of the set.
  const std::vector<Refusal> refused = {
      {"promoted gold", {{5, 5, S(0x13)}}, 0, 0, 0, 0},
      {"wall code", {{5, 5, EKOMA_WALL}}, 0, 0, 0, 0},
      {"no owner", {{5, 5, 7}}, 0, 0, 0, 0},
      {"both owners", {{5, 5, 0x67}}, 0, 0, 0, 0},
      {"high bit", {{5, 5, 0xA7}}, 0, 0, 0, 0},
      {"kind 9", {{5, 5, S(9)}}, 0, 0, 0, 0},
      {"two sente kings", {{5, 9, S(8)}, {4, 9, S(8)}}, 0, 0, 0, 0},
      {"three rooks", {{1, 5, S(1)}, {2, 5, G(1)}, {3, 5, S(0x11)}}, 0, 0, 0, 0},
      {"pieces in hand beyond the set", {{1, 5, S(2)}}, 1, 2, 2, 0},
      {"side to move", {}, 0, 0, 0, 2},
  };
  for (const Refusal& r : refused) {
    EngineSetup setup = EmptySetup(r.teban);
    for (const Placement& pl : r.pieces) setup.board[pl.file][pl.rank] = pl.code;
    setup.hands[r.hand_side][r.hand_kind] = static_cast<uint8_t>(r.hand_count);
    EnginePosition p;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), -1) << r.name;
  }
  // A whole set with all pawns in play (tokins count as pawns) is taken.
  EngineSetup full = EmptySetup();
  for (int f = 1; f <= 9; ++f) {
    full.board[f][7] = S(7);
    full.board[f][3] = G(0x17);
  }
  full.hands[0][1] = 2;
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &full), 0);
  // Nine pawns and nine tokins use up all eighteen, so one more in hand is refused.
  full.hands[1][7] = 1;
  EXPECT_EQ(BuildEnginePosition(&p, &full), -1);
}

TEST(EnginePosition, FullRecordTakesNoMoreEntries) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  EnginePosition p;
  SetInitialPosition(&p);
  const int sq = SquareIndex(5, 5);
  EnginePosition before = p;
  int stored = 0;
  // None of these pieces attacks 5-5 in the start position; the record serves as a plain
  // container. The insert returns 0 when it stored the id. Going down from 39, the pawns get in
  // first and the king, id 0, comes too late.
  for (int id = PIECE_ID_COUNT - 1; id >= 0; --id) stored += InsertDirectAttacker(engine, &p, 0, 5, 5, id, 0) == 0;
  EXPECT_EQ(stored, ATTACK_SLOTS);
  EXPECT_EQ(p.attack[sq].total[0], ATTACK_SLOTS);
  EXPECT_EQ(p.attack[sq].direct[0], ATTACK_SLOTS);
  EXPECT_EQ(InsertXrayAttacker(engine, &p, 0, 5, 5, 39, 0), 1);
  // The other side's slots and the neighbouring records are untouched.
  EXPECT_EQ(std::memcmp(p.attack[sq].ids[1], before.attack[sq].ids[1], ATTACK_SLOTS), 0);
  EXPECT_EQ(p.attack[sq].total[1], before.attack[sq].total[1]);
  EXPECT_EQ(std::memcmp(&p.attack[sq + 1], &before.attack[sq + 1], sizeof(AttackRecord)), 0);
  // Sorted by rank, then id: the pawns first.
  for (int i = 1; i < ATTACK_SLOTS; ++i) {
    const int a = p.attack[sq].ids[0][i - 1], b = p.attack[sq].ids[0][i];
    // Ids stay below 64, so the rank decides and the id only breaks ties.
    EXPECT_LT(AttackerRank[a] * 64 + a, AttackerRank[b] * 64 + b);
  }
  EXPECT_EQ(RemoveAttacker(engine, &p, 0, 5, 5, 0, 0), 0);  // the king never got in
  EXPECT_EQ(RemoveAttacker(engine, &p, 0, 5, 5, 22, 0), 1);
  // Removal has to zero the freed slot at the end, since CompareWithRules reports non-zero slots
  // past the total.
  EXPECT_EQ(p.attack[sq].ids[0][ATTACK_SLOTS - 1], 0);
  // Out-of-board squares and ids are refused rather than written.
  EXPECT_EQ(InsertDirectAttacker(engine, &p, 0, 0, 5, 2, 0), 1);
  EXPECT_EQ(InsertDirectAttacker(engine, &p, 0, 5, 5, PIECE_ID_EMPTY, 0), 1);
}

}  // namespace
