/*
 * Checks the shogi rules of KifuPosition by playing moves on hand-built boards and on positions
 * met in seeded random games. A test places pieces or starts from an initial setup, builds a move,
 * and compares what legality, make, unmake, check, mate and declaration queries report with
 * expected values. Where tables would be too small, the methods check each other: the generator
 * against the legality test, the check test against king captures, unmake against make. Squares in
 * the tables are file times ten plus rank, so 55 is file 5, rank 5. Piece bytes hold the kind in
 * the low four bits and 0x10 for gote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "records/kifu_position.h"
#include "tests/records/position_util.h"
#include "tests/records/random_play.h"

namespace {

using testutil::LegalMoves;
using testutil::MakePosition;
using testutil::PlayRandomMoves;
using testutil::Put;

// The defaults describe a plain move: captured 0 says the destination is empty, and the trailing 0
// handed to the constructor is the move type. A drop uses from_file 11 for sente's hand or 12 for
// gote's, and from_rank then carries the kind, so Move(11, 1, 5, 5, 0x01) drops a pawn on 5-5.
KifuMove Move(int from_file, int from_rank, int to_file, int to_rank, int piece, int captured = 0,
              int promote = 0) {
  return KifuMove(from_file, from_rank, to_file, to_rank, piece, captured, promote, 0);
}

// The defaults switch each filter off: -1 for squares, promotion and side, 0xFF for piece and
// captured. A side of -1 means the side to move. The buffer starts at kMoveBufferSize and is cut
// to the returned count, so callers can compare whole vectors.
std::vector<KifuMove> Generate(const KifuPosition& p, int from_file = -1, int from_rank = -1,
                               int to_file = -1, int to_rank = -1, int piece = 0xFF,
                               int captured = 0xFF, int promote = -1, int side = -1) {
  std::vector<KifuMove> moves(KifuPosition::kMoveBufferSize);
  const int n = p.GenerateMoves(moves.data(), static_cast<int>(moves.size()), from_file, from_rank,
                                to_file, to_rank, piece, captured, promote, side);
  moves.resize(static_cast<size_t>(n));
  return moves;
}

// Positions met along a few seeded random games, with hands filling up.
std::vector<KifuPosition> SamplePositions() {
  std::vector<KifuPosition> out;
  // Odd seeds start from setup 771 and even ones from setup 0, so both kinds of opening feed the
  // tests. The seeds are fixed, which makes a failure repeatable.
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    KifuPosition p;
    p.SetInitial(seed % 2 == 0 ? 0 : 771);
    testutil::SplitMix64 rng(seed * 977);
    for (int ply = 0; ply < 160; ++ply) {
      const std::vector<KifuMove> legal = LegalMoves(p);
      if (legal.empty()) break;
      // The snapshot is taken before the move, so ply 0 adds the starting position itself. With
      // 160 plies a game gives at most 20 positions, 120 over the six seeds. The break above comes
      // first, so a position without legal moves is never sampled.
      if (ply % 8 == 0) out.push_back(p);
      p.MakeMove(legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))]);
    }
  }
  return out;
}

TEST(KifuRules, CompleteMoveFillsPieceAndCaptured) {
  KifuPosition p;
  p.SetInitial(0);
  // Gives gote a bishop in hand for the drop from file 12 below; sente's hand stays without one,
  // which the first refused move relies on.
  p.counts[1][6] = 1;
  // The piece and captured bytes and the type start out wrong on purpose: completion must
  // overwrite them from the board and reset the type, yet keep the promote flag, which the board
  // cannot supply.
  KifuMove m = Move(7, 7, 7, 6, 0x55, 0x44, 1);
  m.type = SASHITE_TORYO;
  ASSERT_TRUE(p.CompleteMove(m));
  EXPECT_EQ(m.piece.GetValue(), 0x01);
  EXPECT_EQ(m.captured.GetValue(), 0x00);
  EXPECT_EQ(m.promote, 1);
  EXPECT_EQ(m.type, SASHITE_NORMAL);

  // The pawn on 7-7 has not moved and still blocks this diagonal. Completion succeeds anyway,
  // because it fills in what stands on the two squares and leaves reach to IsLegalMove.
  m = Move(8, 8, 2, 2, 0);
  ASSERT_TRUE(p.CompleteMove(m));
  EXPECT_EQ(m.piece.GetValue(), 0x06);
  EXPECT_EQ(m.captured.GetValue(), 0x16);

  // For a drop the kind comes from the source rank and the side from the source file: file 12 with
  // rank 6 gives 0x16.
  m = Move(12, 6, 5, 5, 0);
  ASSERT_TRUE(p.CompleteMove(m));
  EXPECT_EQ(m.piece.GetValue(), 0x16);

  // Into a hand or the box: the rank becomes the unpromoted kind.
  Put(p, 55, 0x0E);
  m = Move(5, 5, 13, 0, 0);
  ASSERT_TRUE(p.CompleteMove(m));
  EXPECT_EQ(m.to_rank, 6);
  EXPECT_EQ(m.captured.GetValue(), 0);

  // Hand ranks 0 and 9 and source files 10 and 14 name no piece. File 13 was accepted as a
  // destination above, but 0 and 15 are not, and neither is rank 10 on the board.
  const KifuMove refused[] = {
      Move(11, 6, 5, 5, 0),  // sente's hand holds no bishop
      Move(5, 4, 5, 3, 0),   // empty square
      Move(10, 1, 5, 5, 0), Move(14, 1, 5, 5, 0), Move(11, 0, 5, 5, 0),
      Move(11, 9, 5, 5, 0), Move(0, 7, 5, 5, 0),  Move(7, 7, 7, 10, 0),
      Move(7, 7, 0, 6, 0),  Move(7, 7, 15, 6, 0),
  };
  // Each move is copied out of the const array because CompleteMove writes into its argument.
  for (KifuMove r : refused) EXPECT_FALSE(p.CompleteMove(r)) << int(r.from_file) << int(r.from_rank);
}

// IsLegalMove answers with a class: 0 is illegal, 1 plain only, 2 promotion only, 3 either. With
// strict off the promote flag is ignored; with strict on a flag that does not fit the class turns
// the answer into 0. A pawn going from 5-2 to 5-1 is class 2, so strict gives 0 without the flag
// and 2 with it.
TEST(KifuRules, PromotionClasses) {
  struct Case {
    const char* what;
    int teban;
    std::vector<std::pair<int, int>> pieces;
    KifuMove move;
    int loose;           // strict off
    int strict_plain;    // strict on, promote flag off
    int strict_promote;  // strict on, promote flag on
  };
  // Promotion is open when either end of the move lies in the mover's zone, ranks 1 to 3 for sente
  // and 7 to 9 for gote, and is forced where the plain piece could never move again. The bishop
  // that stays on 5-5 names itself as captured, so the bytes agree with the board and the refusal
  // has to come from the movement rule.
  const Case cases[] = {
      {"pawn to the last rank", 0, {{52, 0x01}}, Move(5, 2, 5, 1, 0x01), 2, 0, 2},
      {"pawn into the zone", 0, {{54, 0x01}}, Move(5, 4, 5, 3, 0x01), 3, 3, 3},
      {"pawn outside the zone", 0, {{56, 0x01}}, Move(5, 6, 5, 5, 0x01), 1, 1, 0},
      {"silver into the zone", 0, {{54, 0x04}}, Move(5, 4, 5, 3, 0x04), 3, 3, 3},
      {"silver out of the zone", 0, {{43, 0x04}}, Move(4, 3, 5, 4, 0x04), 3, 3, 3},
      {"gold into the zone", 0, {{54, 0x05}}, Move(5, 4, 5, 3, 0x05), 1, 1, 0},
      {"dragon inside the zone", 0, {{52, 0x0F}}, Move(5, 2, 1, 2, 0x0F), 1, 1, 0},
      {"king into the zone", 0, {{54, 0x08}}, Move(5, 4, 4, 3, 0x08), 1, 1, 0},
      {"knight to rank 2", 0, {{54, 0x03}}, Move(5, 4, 4, 2, 0x03), 2, 0, 2},
      {"knight to rank 3", 0, {{55, 0x03}}, Move(5, 5, 6, 3, 0x03), 3, 3, 3},
      {"lance to the last rank", 0, {{59, 0x02}}, Move(5, 9, 5, 1, 0x02), 2, 0, 2},
      {"bishop long into the zone", 0, {{99, 0x06}}, Move(9, 9, 3, 3, 0x06), 3, 3, 3},
      {"gote pawn to rank 9", 1, {{58, 0x11}}, Move(5, 8, 5, 9, 0x11), 2, 0, 2},
      {"gote silver into its zone", 1, {{56, 0x14}}, Move(5, 6, 4, 7, 0x14), 3, 3, 3},
      {"gote knight to rank 8", 1, {{56, 0x13}}, Move(5, 6, 6, 8, 0x13), 2, 0, 2},
      {"gote pawn outside its zone", 1, {{54, 0x11}}, Move(5, 4, 5, 5, 0x11), 1, 1, 0},
      {"gote pawn backwards", 1, {{54, 0x11}}, Move(5, 4, 5, 3, 0x11), 0, 0, 0},
      {"sente lance backwards", 0, {{55, 0x02}}, Move(5, 5, 5, 7, 0x02), 0, 0, 0},
      {"lance over a piece", 0, {{59, 0x02}, {56, 0x11}}, Move(5, 9, 5, 4, 0x02), 0, 0, 0},
      {"rook over a piece", 0, {{19, 0x07}, {15, 0x01}}, Move(1, 9, 1, 2, 0x07), 0, 0, 0},
      {"rook to a square beside a piece", 0, {{19, 0x07}, {15, 0x11}}, Move(1, 9, 1, 5, 0x07, 0x11),
       1, 1, 0},
      {"bishop to its own square", 0, {{55, 0x06}}, Move(5, 5, 5, 5, 0x06, 0x06), 0, 0, 0},
      {"bishop along a file", 0, {{55, 0x06}}, Move(5, 5, 5, 3, 0x06), 0, 0, 0},
      {"horse one step sideways", 0, {{55, 0x0E}}, Move(5, 5, 4, 5, 0x0E), 1, 1, 0},
      {"horse two steps sideways", 0, {{55, 0x0E}}, Move(5, 5, 3, 5, 0x0E), 0, 0, 0},
      {"knight sideways jump", 0, {{55, 0x03}}, Move(5, 5, 7, 4, 0x03), 0, 0, 0},
      {"silver straight back", 0, {{55, 0x04}}, Move(5, 5, 5, 6, 0x04), 0, 0, 0},
      {"gold diagonally back", 0, {{55, 0x05}}, Move(5, 5, 4, 6, 0x05), 0, 0, 0},
      {"tokin straight back", 0, {{55, 0x09}}, Move(5, 5, 5, 6, 0x09), 1, 1, 0},
      {"kind 13 cell counts as empty", 0, {{59, 0x02}, {56, 0x0D}}, Move(5, 9, 5, 4, 0x02), 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No kings are placed, so these verdicts rest on piece movement, blocking and promotion alone.
    KifuPosition p = MakePosition({}, c.teban);
    for (const auto& [sq, code] : c.pieces) Put(p, sq, code);
    KifuMove m = c.move;
    EXPECT_EQ(p.IsLegalMove(m, false), c.loose);
    // The flag is still 0 here; it is raised for the third check only after both plain checks have
    // run.
    EXPECT_EQ(p.IsLegalMove(m, true), c.strict_plain);
    m.promote = 1;
    EXPECT_EQ(p.IsLegalMove(m, true), c.strict_promote);
  }
}

TEST(KifuRules, DropRules) {
  // The tokin on 5-3 and the pawn on 4-7 separate the two readings of the double-pawn rule: file 5
  // stays open to a pawn drop because a tokin does not count, while file 4 is closed.
  KifuPosition p = MakePosition({{53, 0x09}, {47, 0x01}, {22, 0x14}}, 0);
  for (int kind = 1; kind <= 7; ++kind) p.counts[0][kind] = 1;
  // Gote holds a pawn too, so the drop from file 12 is refused because sente is to move and not
  // because that hand is empty.
  p.counts[1][1] = 1;
  struct Case {
    const char* what;
    KifuMove move;
    int expected;
  };
  const Case cases[] = {
      {"pawn beside a tokin", Move(11, 1, 5, 5, 0x01), 1},
      {"second pawn on a file", Move(11, 1, 4, 5, 0x01), 0},
      {"pawn on the last rank", Move(11, 1, 6, 1, 0x01), 0},
      {"lance on the last rank", Move(11, 2, 6, 1, 0x02), 0},
      {"knight on rank 2", Move(11, 3, 6, 2, 0x03), 0},
      {"knight on rank 3", Move(11, 3, 6, 3, 0x03), 1},
      {"gold on rank 1", Move(11, 5, 6, 1, 0x05), 1},
      {"onto a piece", Move(11, 6, 2, 2, 0x06, 0x14), 0},
      {"onto a piece, captured not named", Move(11, 6, 2, 2, 0x06), 0},
      {"from gote's hand", Move(12, 1, 5, 5, 0x01), 0},
      {"kind differs from the rank", Move(11, 1, 5, 5, 0x07), 0},
      {"promoted piece", Move(11, 1, 5, 5, 0x09), 0},
      {"king", Move(11, 8, 5, 5, 0x08), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(p.IsLegalMove(c.move, true), c.expected);
    // Strictness changes nothing for these drops, since their promote flag is off. It matters for
    // the flagged rook drop below, where loose checking ignores the flag and strict checking
    // refuses it.
    EXPECT_EQ(p.IsLegalMove(c.move, false), c.expected);
  }
  KifuMove promoted_drop = Move(11, 7, 5, 5, 0x07, 0, 1);
  EXPECT_EQ(p.IsLegalMove(promoted_drop, false), 1);
  EXPECT_EQ(p.IsLegalMove(promoted_drop, true), 0);

  // A kind the hand does not hold is refused, so no count goes negative.
  p.counts[0][7] = 0;
  // Taken after the rook count is set to 0, so the comparison shows that the refused drop left the
  // hand untouched.
  const KifuPosition before = p;
  EXPECT_EQ(p.IsLegalMove(Move(11, 7, 5, 5, 0x07), true), 0);
  EXPECT_EQ(p.MakeMove(Move(11, 7, 5, 5, 0x07)), 0);
  EXPECT_TRUE(p.Equals(before));
}

TEST(KifuRules, MovesThatMisnameThePositionAreRefused) {
  // Records read from files reach the rules: a move must name the piece on
  // its source and what stands on its destination.
  KifuPosition p;
  p.SetInitial(0);
  const KifuPosition before = p;
  const KifuMove refused[] = {
      Move(7, 7, 7, 6, 0x07),        // a rook where a pawn stands
      Move(7, 7, 7, 6, 0x11),        // the other side's piece
      Move(7, 6, 7, 5, 0x01),        // nothing on the source
      Move(7, 7, 7, 6, 0x01, 0x11),  // captures what is not there
      Move(8, 8, 2, 2, 0x06, 0),     // captures without naming it
      Move(8, 8, 2, 2, 0x06, 0x17),  // names the wrong piece
      Move(7, 7, 7, 6, 0x21),        // stray bits in the piece byte
      Move(7, 7, 7, 10, 0x01),       Move(7, 7, 0, 6, 0x01), Move(0, 0, 7, 6, 0x01),
      Move(7, 10, 7, 9, 0x01),
  };
  for (const KifuMove& m : refused) {
    EXPECT_EQ(p.IsLegalMove(m, false), 0);
    // MakeMove does its own checking and returns 0 without touching the position, so a caller that
    // skips IsLegalMove cannot corrupt the board.
    EXPECT_EQ(p.MakeMove(m), 0);
    EXPECT_TRUE(p.Equals(before));
  }
  // The same board after ▲７六歩 △３四歩: the bishop exchange is legal.
  ASSERT_EQ(p.MakeMove(Move(7, 7, 7, 6, 0x01)), 1);
  ASSERT_EQ(p.MakeMove(Move(3, 3, 3, 4, 0x11)), 1);
  // The two pawn moves emptied 7-7 and 3-3, which opens the diagonal. Rank 2 is in sente's zone
  // and a bishop may decline promotion, so the class is 3 and strict checking accepts the flagged
  // form as well.
  EXPECT_EQ(p.IsLegalMove(Move(8, 8, 2, 2, 0x06, 0x16), false), 3);
  EXPECT_EQ(p.IsLegalMove(Move(8, 8, 2, 2, 0x06, 0x16, 1), true), 3);
  EXPECT_EQ(p.teban, 0);
  // A side to move other than 0 or 1 makes even this legal exchange illegal.
  p.teban = 5;
  EXPECT_EQ(p.IsLegalMove(Move(8, 8, 2, 2, 0x06, 0x16), false), 0);
}

TEST(KifuRules, MakeAndUnmakeRestoreThePositionAndHash) {
  // Promotion with capture, by both sides, then every legal move of sampled
  // positions.
  KifuPosition p = MakePosition({{59, 0x08}, {51, 0x18}, {24, 0x06}, {18, 0x17}, {88, 0x1C}}, 0);
  // This move captures nothing; it turns the bishop into a horse on 1-3, so that the next move has
  // a promoted piece to capture.
  const KifuMove promote_capture = Move(2, 4, 1, 3, 0x06, 0, 1);
  KifuPosition q = p;
  ASSERT_EQ(q.MakeMove(promote_capture), 1);
  EXPECT_EQ(q.GetSquare(1, 3).GetValue(), 0x0E);
  // Gote's rook may promote because it leaves rank 8, inside gote's zone, although it lands on
  // rank 3.
  ASSERT_EQ(q.MakeMove(Move(1, 8, 1, 3, 0x17, 0x0E, 1)), 1);
  EXPECT_EQ(q.GetSquare(1, 3).GetValue(), 0x1F);
  // The captured horse 0x0E enters the hand as kind 6, a plain bishop.
  EXPECT_EQ(q.counts[1][6], 1);
  // The hand no longer knows that the bishop was a horse. Unmake can restore it only from the
  // captured byte 0x0E in the move, so moves must be kept with that byte intact and undone newest
  // first.
  ASSERT_EQ(q.UnmakeMove(Move(1, 8, 1, 3, 0x17, 0x0E, 1)), 1);
  ASSERT_EQ(q.UnmakeMove(promote_capture), 1);
  EXPECT_TRUE(q.Equals(p));

  int checked = 0;
  for (const KifuPosition& start : SamplePositions()) {
    uint32_t h0[2];
    // The hash is taken once per sampled position and must come back in both 32-bit words after
    // every make and unmake pair.
    start.ComputeHash(h0);
    for (const KifuMove& m : Generate(start)) {
      KifuPosition r = start;
      ASSERT_EQ(r.MakeMove(m), 1);
      EXPECT_EQ(r.teban, 1 - start.teban);
      ASSERT_EQ(r.UnmakeMove(m), 1);
      ASSERT_TRUE(r.Equals(start));
      uint32_t h1[2];
      r.ComputeHash(h1);
      ASSERT_EQ(h0[0], h1[0]);
      ASSERT_EQ(h0[1], h1[1]);
      ++checked;
    }
  }
  // Guards against an empty sample, with which the loops above would pass without testing
  // anything.
  EXPECT_GT(checked, 1000);
}

TEST(KifuRules, UnmakeRefusesMovesThatDoNotMatch) {
  KifuPosition p;
  p.SetInitial(0);
  ASSERT_EQ(p.MakeMove(Move(7, 7, 7, 6, 0x01)), 1);
  const KifuPosition after = p;
  // The position is the one right after the pawn went from 7-7 to 7-6. Each entry contradicts it
  // on one point, such as 6-9, which still holds its gold, and a refused unmake must change
  // nothing.
  const KifuMove refused[] = {
      Move(7, 7, 7, 5, 0x01),        // the destination does not hold the piece
      Move(7, 7, 7, 6, 0x01, 0, 1),  // not promoted there
      Move(7, 7, 7, 6, 0x01, 0x16),  // captured a bishop the hand does not hold
      Move(6, 9, 7, 6, 0x01),        // the source is occupied
      Move(11, 2, 7, 6, 0x02),       // a lance drop where a pawn stands
      Move(12, 1, 7, 6, 0x01),       // a drop from the other side's hand       Move(7, 7, 7, 0, 0x01), Move(0, 0, 0, 0, 0x08),
  };
  for (const KifuMove& m : refused) {
    EXPECT_EQ(p.UnmakeMove(m), 0) << int(m.from_file) << int(m.from_rank);
    EXPECT_TRUE(p.Equals(after));
  }
  // A captured piece of the mover's own side cannot be given back.
  KifuPosition q = MakePosition({{55, 0x07}}, 1);
  // The board is set as if sente's rook had just captured on 5-5: gote is to move and the pawn
  // sits in sente's hand. Undoing means giving that pawn back to the other side, which is why 0x01
  // is refused and 0x11 accepted.
  q.counts[0][1] = 1;
  const KifuPosition q_before = q;
  EXPECT_EQ(q.UnmakeMove(Move(5, 6, 5, 5, 0x07, 0x01)), 0);
  EXPECT_TRUE(q.Equals(q_before));
  EXPECT_EQ(q.UnmakeMove(Move(5, 6, 5, 5, 0x07, 0x11)), 1);
  EXPECT_EQ(q.GetSquare(5, 5).GetValue(), 0x11);
  EXPECT_EQ(q.GetSquare(5, 6).GetValue(), 0x07);
  // The pawn leaves the hand when it returns to 5-5, and the turn goes back to sente, who made the
  // move.
  EXPECT_EQ(q.counts[0][1], 0);
  EXPECT_EQ(q.teban, 0);
}

TEST(KifuRules, CapturedKingGoesToItsOwnSlot) {
  KifuPosition p = MakePosition({{59, 0x08}, {52, 0x18}, {53, 0x07}}, 0);
  const KifuPosition before = p;
  const KifuMove take = Move(5, 3, 5, 2, 0x07, 0x18);
  ASSERT_EQ(p.MakeMove(take), 1);
  // The king is kind 8, the same bit that marks promotion on other kinds. Stripping that bit, as
  // is done for a captured horse, would give 0 and count the king in slot 0.
  EXPECT_EQ(p.counts[0][0], 0);
  EXPECT_EQ(p.counts[0][8], 1);
  // A position with a king in hand can be made and unmade but does not count as valid.
  EXPECT_FALSE(p.IsValid());
  ASSERT_EQ(p.UnmakeMove(take), 1);
  EXPECT_TRUE(p.Equals(before));
}

TEST(KifuRules, InCheckByEveryAttacker) {
  struct Case {
    const char* what;
    int king;      // square of sente's king
    int attacker;  // square of the gote piece
    int code;
    bool check;
  };
  // Gote pieces attack towards rank 9, so in front of sente's king means a lower rank. A gote
  // knight on 4-3 reaches rank 5 on files 3 and 5 and therefore checks the king on 5-5, while one
  // on 4-7 does not.
  const Case cases[] = {
      {"pawn in front", 55, 54, 0x11, true},
      {"pawn behind", 55, 56, 0x11, false},
      {"knight", 55, 43, 0x13, true},
      {"knight other side", 55, 63, 0x13, true},
      {"knight behind", 55, 47, 0x13, false},
      {"silver diagonally behind", 55, 46, 0x14, true},
      {"silver beside", 55, 45, 0x14, false},
      {"gold beside", 55, 45, 0x15, true},
      {"gold diagonally behind", 55, 46, 0x15, false},
      {"gold behind", 55, 56, 0x15, true},
      {"tokin diagonally in front", 55, 64, 0x19, true},
      {"lance far in front", 55, 51, 0x12, true},
      {"lance far behind", 55, 59, 0x12, false},
      {"promoted lance far in front", 55, 51, 0x1A, false},
      {"rook far beside", 55, 15, 0x17, true},
      {"rook diagonal", 55, 44, 0x17, false},
      {"bishop far", 55, 11, 0x16, true},
      {"bishop beside", 55, 45, 0x16, false},
      {"horse beside", 55, 45, 0x1E, true},
      {"dragon diagonally", 55, 44, 0x1F, true},
      {"dragon far behind", 55, 59, 0x1F, true},
      {"own rook", 55, 15, 0x07, false},
      {"king beside", 55, 45, 0x18, true},
      {"edge: knight from off-board files", 11, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KifuPosition p = MakePosition({{c.king, 0x08}});
    // Attacker 0 means no attacker at all. The king in the corner on 1-1 then shows that looking
    // at squares past the edge does not report a check.
    if (c.attacker != 0) Put(p, c.attacker, c.code);
    EXPECT_EQ(p.InCheck(0), c.check);
    // The same seen from gote's side.
    KifuPosition f = p;
    // Flipping turns the board round and swaps the sides, so the king now belongs to gote and the
    // answer must be the same when asked for side 1.
    f.Flip();
    EXPECT_EQ(f.InCheck(1), c.check);
    // The adjacent gote king is left out because it really is attacked by sente's king. In all
    // other cases gote has no king, and a side without one is never in check.
    if (c.code != 0x18) {
      EXPECT_FALSE(p.InCheck(1));  // no gote king
    }
  }
  // A piece between blocks; a kind-13 cell does not.
  KifuPosition p = MakePosition({{55, 0x08}, {15, 0x17}, {35, 0x01}});
  EXPECT_FALSE(p.InCheck(0));
  // The rook on 1-5 aims along rank 5 at the king on 5-5. A pawn on 3-5 stops it, but kind 13 is
  // read as an empty square and lets it through.
  Put(p, 35, 0x0D);
  EXPECT_TRUE(p.InCheck(0));
  EXPECT_FALSE(KifuPosition().InCheck(0));
  // A side number other than 0 or 1 gives false.
  EXPECT_FALSE(p.InCheck(2));
}

TEST(KifuRules, InCheckAgreesWithKingCapturesOfTheGenerator) {
  int checks = 0;
  for (const KifuPosition& p : SamplePositions()) {
    for (int side = 0; side < 2; ++side) {
      // A side is in check exactly when the other side has a move that captures a king. The side
      // is passed explicitly, so the attacker's moves are generated even when it is not his turn.
      const bool captures = !Generate(p, -1, -1, -1, -1, 0xFF, KOMA_OU, -1, 1 - side).empty();
      EXPECT_EQ(p.InCheck(side), captures);
      checks += captures ? 1 : 0;
    }
  }
  // Positions right after a check are also met.
  for (uint64_t seed = 20; seed < 40; ++seed) {
    KifuPosition p;
    p.SetInitial(0);
    PlayRandomMoves(p, seed, 120);
    for (int side = 0; side < 2; ++side) {
      const bool captures = !Generate(p, -1, -1, -1, -1, 0xFF, KOMA_OU, -1, 1 - side).empty();
      EXPECT_EQ(p.InCheck(side), captures);
      checks += captures ? 1 : 0;
    }
  }
  // Agreement on false alone would prove little, so at least one real check has to occur.
  EXPECT_GT(checks, 0);
}

TEST(KifuRules, GeneratorAgreesWithLegalityOfEveryCandidate) {
  // Every from/to/promote combination that IsLegalMove accepts (strict) is
  // generated exactly once, and nothing else is.
  for (const KifuPosition& p : SamplePositions()) {
    std::vector<KifuMove> expected;
    for (int from = 0; from < 2; ++from) {
      for (int ff = 1; ff <= 12; ++ff) {
        for (int fr = 1; fr <= 9; ++fr) {
          // Files 1 to 9 are board squares and 11 and 12 the two hands, where the rank is a kind
          // from 1 to 7. File 10 is skipped, and the tests on from let each candidate through
          // once. Both hands are tried, so drops from the wrong one must fall to the legality
          // test.
          if (ff == 10 || (ff > 10 && (fr > 7 || from == 1))) continue;
          if (ff <= 9 && from == 1) continue;
          for (int tr = 1; tr <= 9; ++tr) {
            for (int tf = 1; tf <= 9; ++tf) {
              for (int promote = 0; promote < 2; ++promote) {
                KifuMove m = Move(ff, fr, tf, tr, 0, 0, promote);
                // Completing first makes the piece and captured bytes match the position, so a
                // later refusal comes from the rules and not from a misnamed move.
                if (!p.CompleteMove(m)) continue;
                if (p.IsLegalMove(m, true) != 0) expected.push_back(m);
              }
            }
          }
        }
      }
    }
    std::vector<KifuMove> generated = Generate(p);
    // Within one position the source, the destination and the promote flag identify a move.
    // Sorting by them removes the order difference but keeps duplicates, so a move generated twice
    // makes the vectors unequal.
    auto key = [](const KifuMove& m) {
      return std::make_tuple(m.from_file, m.from_rank, m.to_file, m.to_rank, m.promote);
    };
    auto less = [&](const KifuMove& a, const KifuMove& b) { return key(a) < key(b); };
    std::sort(expected.begin(), expected.end(), less);
    std::sort(generated.begin(), generated.end(), less);
    ASSERT_EQ(generated, expected);
  }
}

TEST(KifuRules, GeneratorOrder) {
  // Drops by kind, rank, file; then board moves by source rank and file;
  // steps in their fixed order, then slides by direction; a non-promoting
  // move before its promoting twin.
  KifuPosition p = MakePosition({{33, 0x04}, {93, 0x11}, {14, 0x02}, {55, 0x07}, {57, 0x01},
                                 {96, 0x08}, {12, 0x18}, {53, 0x11}},
                                0);
  p.counts[0][3] = 1;
  // Limiting the destination to rank 3 leaves ten moves, short enough to list in full while still
  // covering drops, a step and a slide. The lance on rank 4 comes before the rook on rank 5
  // because sources are scanned by rank.
  const std::vector<KifuMove> moves = Generate(p, -1, -1, -1, 3);
  std::vector<std::tuple<int, int, int, int, int>> got;
  for (const KifuMove& m : moves) {
    got.emplace_back(m.from_file, m.from_rank, m.to_file, m.to_rank, m.promote);
  }
  const std::vector<std::tuple<int, int, int, int, int>> expected = {
      // knight drops on rank 3, files ascending (3 and 5 and 9 taken)
      {11, 3, 1, 3, 0}, {11, 3, 2, 3, 0}, {11, 3, 4, 3, 0}, {11, 3, 6, 3, 0},
      {11, 3, 7, 3, 0}, {11, 3, 8, 3, 0},
      // lance on 1-4: one step forward, both forms
      {1, 4, 1, 3, 0}, {1, 4, 1, 3, 1},
      // rook on 5-5: slide up to the gote pawn on 5-3
      {5, 5, 5, 3, 0}, {5, 5, 5, 3, 1},
  };
  EXPECT_EQ(got, expected);

  // The silver stands inside the zone, so even its retreats to rank 4 may promote: five
  // destinations in two forms give ten moves.
  const std::vector<KifuMove> silver = Generate(p, 3, 3);
  std::vector<std::tuple<int, int, int>> silver_got;
  for (const KifuMove& m : silver) silver_got.emplace_back(m.to_file, m.to_rank, m.promote);
  const std::vector<std::tuple<int, int, int>> silver_expected = {
      {2, 2, 0}, {2, 2, 1}, {3, 2, 0}, {3, 2, 1}, {4, 2, 0},
      {4, 2, 1}, {2, 4, 0}, {2, 4, 1}, {4, 4, 0}, {4, 4, 1},
  };
  EXPECT_EQ(silver_got, silver_expected);

  // Gote: offsets in rank are turned, offsets in file are not.
  KifuPosition g = MakePosition({{55, 0x15}}, 1);
  std::vector<std::pair<int, int>> gold;
  for (const KifuMove& m : Generate(g)) gold.emplace_back(m.to_file, m.to_rank);
  const std::vector<std::pair<int, int>> gold_expected = {{4, 6}, {5, 6}, {6, 6}, {4, 5}, {6, 5},
                                                          {5, 4}};
  EXPECT_EQ(gold, gold_expected);
}

// Whether a knight must promote depends on the rank it lands on and not on the file. From 1-3 it
// can still jump on, so the plain move stays available; on files 1 and 9 it merely has one jump
// left instead of two.
TEST(KifuRules, KnightOnAnEdgeFileKeepsItsPlainMove) {
  KifuPosition p = MakePosition({{25, 0x03}, {85, 0x13}}, 0);
  std::vector<std::tuple<int, int, int>> got;
  for (const KifuMove& m : Generate(p)) got.emplace_back(m.to_file, m.to_rank, m.promote);
  const std::vector<std::tuple<int, int, int>> expected = {{1, 3, 0}, {1, 3, 1}, {3, 3, 0},
                                                           {3, 3, 1}};
  EXPECT_EQ(got, expected);
  got.clear();
  // Changing the side to move is enough to list gote's knight moves, since the generator uses the
  // pieces of that side and passes over sente's knight.
  p.teban = 1;
  for (const KifuMove& m : Generate(p)) got.emplace_back(m.to_file, m.to_rank, m.promote);
  const std::vector<std::tuple<int, int, int>> gote_expected = {{7, 7, 0}, {7, 7, 1}, {9, 7, 0},
                                                                {9, 7, 1}};
  EXPECT_EQ(got, gote_expected);
}

TEST(KifuRules, GeneratorFiltersSelectASubsetInOrder) {
  struct Filter {
    int from_file, from_rank, to_file, to_rank, piece, captured, promote, side;
  };
  // Only -1 and 0xFF switch a filter off. Other values that match nothing still filter: source
  // file 0 and destination file 10 give an empty list, and source rank 0 leaves just the drops.
  const Filter filters[] = {
      {7, -1, -1, -1, 0xFF, 0xFF, -1, -1},    {-1, 7, -1, -1, 0xFF, 0xFF, -1, -1},
      {-1, -1, 5, -1, 0xFF, 0xFF, -1, -1},    {-1, -1, -1, 4, 0xFF, 0xFF, -1, -1},
      {-1, -1, 4, 4, 0xFF, 0xFF, -1, -1},     {-1, -1, -1, -1, 0x01, 0xFF, -1, -1},
      {-1, -1, -1, -1, 0x19, 0xFF, -1, -1},   {-1, -1, -1, -1, 0xFF, 0x00, -1, -1},
      {-1, -1, -1, -1, 0xFF, 0x0D, -1, -1},   {-1, -1, -1, -1, 0xFF, 0x11, -1, -1},
      {-1, -1, -1, -1, 0xFF, 0xFF, 0, -1},    {-1, -1, -1, -1, 0xFF, 0xFF, 1, -1},
      {11, -1, -1, -1, 0xFF, 0xFF, -1, -1},   {12, -1, -1, -1, 0xFF, 0xFF, -1, -1},
      {-1, -1, -1, -1, 0xFF, 0xFF, -1, 0},    {-1, -1, -1, -1, 0xFF, 0xFF, -1, 1},
      {12, -1, -1, -1, 0x16, 0xFF, -1, 1},    {0, -1, -1, -1, 0xFF, 0xFF, -1, -1},
      {-1, 0, -1, -1, 0xFF, 0xFF, -1, -1},    {-1, -1, 10, -1, 0xFF, 0xFF, -1, -1},
  };
  for (const KifuPosition& p : SamplePositions()) {
    for (const Filter& f : filters) {
      const int side = (f.side == 0 || f.side == 1) ? f.side : p.teban;
      // The expected list is built by filtering the complete list for the same side in its own
      // order, so the comparison covers the order as well as the selection.
      const std::vector<KifuMove> all = Generate(p, -1, -1, -1, -1, 0xFF, 0xFF, -1, side);
      std::vector<KifuMove> expected;
      for (const KifuMove& m : all) {
        const bool drop = m.from_file > 9;
        if (f.from_file != -1 && m.from_file != f.from_file) continue;
        // The from-rank filter leaves drops alone.
        if (f.from_rank != -1 && !drop && m.from_rank != f.from_rank) continue;
        if (f.to_file != -1 && m.to_file != f.to_file) continue;
        if (f.to_rank != -1 && m.to_rank != f.to_rank) continue;
        // The piece filter compares the kind alone and ignores the side bit. Thus 0x19 selects
        // tokin moves of whichever side is being generated.
        if (f.piece != 0xFF && m.piece.GetKind() != (f.piece & 0x0F)) continue;
        const int target = m.captured.IsEmpty() ? 0 : m.captured.GetKind();
        // A captured filter of 0 or of kind 13 asks for moves that take nothing, so 0x00 and 0x0D
        // select the same list. The 0xFF wildcard has to be tested before this masked value is
        // used.
        const int wanted = (f.captured & 0x0F) == 13 ? 0 : (f.captured & 0x0F);
        if (f.captured != 0xFF && target != wanted) continue;
        if (f.promote != -1 && m.promote != f.promote) continue;
        expected.push_back(m);
      }
      // The side goes in as the table has it, so the generator itself must turn -1 into the side
      // to move.
      EXPECT_EQ(Generate(p, f.from_file, f.from_rank, f.to_file, f.to_rank, f.piece, f.captured,
                         f.promote, f.side),
                expected)
          << f.from_file << " " << f.from_rank << " " << f.to_file << " " << f.to_rank << " "
          << f.piece << " " << f.captured << " " << f.promote << " " << f.side;
    }
  }
  // Drops of the other side's hand give nothing.
  KifuPosition p;
  p.SetInitial(0);
  p.teban = 1;
  p.counts[0][2] = 1;
  p.counts[1][2] = 1;
  // Sente's hand does hold a lance, but gote is to move, so file 11 yields nothing.
  EXPECT_TRUE(Generate(p, 11).empty());
  EXPECT_FALSE(Generate(p, 12).empty());
}

TEST(KifuRules, GeneratorNeverWritesPastItsCapacity) {
  // A board read from a file can hold far more than a full set: every square
  // a dragon of the side to move, with full hands.
  KifuPosition p = MakePosition({}, 0);
  // Dragons stand on the odd files of the odd ranks, 25 in all. The 56 empty squares between them
  // leave room for slides and for drops of seven kinds.
  for (int r = 1; r <= 9; r += 2) {
    for (int f = 1; f <= 9; f += 2) p.SetSquare(f, r, 0x0F);
  }
  for (int kind = 1; kind <= 7; ++kind) p.counts[0][kind] = 5;
  const int total = static_cast<int>(Generate(p).size());
  // Ten slots more than the known total, so this reference list is complete and not itself cut
  // short.
  std::vector<KifuMove> big(static_cast<size_t>(total) + 10);
  ASSERT_EQ(p.GenerateMoves(big.data(), static_cast<int>(big.size()), -1, -1, -1, -1, 0xFF, 0xFF,
                            -1, -1),
            total);
  EXPECT_GT(total, 400);
  for (int capacity : {0, 1, 17, 300}) {
    // The extra last slot holds a sentinel, so a write just past the capacity would change it.
    std::vector<KifuMove> small(static_cast<size_t>(capacity) + 1);
    const KifuMove sentinel(99, 99, 99, 99, 0x5A, 0x5A, 9, 9);
    small.back() = sentinel;
    const int n = p.GenerateMoves(small.data(), capacity, -1, -1, -1, -1, 0xFF, 0xFF, -1, -1);
    EXPECT_EQ(n, capacity);
    EXPECT_EQ(small.back(), sentinel);
    // A cut list is the beginning of the full one: a small capacity drops moves from the end and
    // does not alter the order.
    for (int i = 0; i < n; ++i) EXPECT_EQ(small[static_cast<size_t>(i)], big[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(p.GenerateMoves(nullptr, 10, -1, -1, -1, -1, 0xFF, 0xFF, -1, -1), 0);

  // Packed full: 81 own pieces and hands, far beyond any buffer.
  KifuPosition full = MakePosition({}, 0);
  // Sente dragons take the 41 squares where file and rank add up to an even number, and gote
  // horses the other 40. With no empty square left, each dragon move is a capture on a
  // neighbouring square.
  for (int r = 1; r <= 9; ++r) {
    for (int f = 1; f <= 9; ++f) full.SetSquare(f, r, (r + f) % 2 == 0 ? 0x0F : 0x1E);
  }
  std::vector<KifuMove> heap(KifuPosition::kMoveBufferSize);
  const int n = full.GenerateMoves(heap.data(), static_cast<int>(heap.size()), -1, -1, -1, -1,
                                   0xFF, 0xFF, -1, -1);
  EXPECT_LE(n, KifuPosition::kMoveBufferSize);
  EXPECT_GT(n, 0);
}

// Gote's king on 5-1 and two gote knights beside it; sente's golds on 4-3
// and 6-3 guard 5-2. A sente pawn dropped on 5-2 mates.
KifuPosition PawnDropMatePosition() {
  // The golds also cover 4-2 and 6-2 and the knights occupy 4-1 and 6-1, so the king has no flight
  // square. The knights jump to rank 3 and cannot take on 5-2. The helper leaves the pawn in hand;
  // callers make the drop themselves.
  KifuPosition p = MakePosition({{51, 0x18}, {41, 0x13}, {61, 0x13}, {43, 0x05}, {63, 0x05},
                                 {59, 0x08}},
                                0);
  p.counts[0][1] = 1;
  return p;
}

TEST(KifuRules, PawnDropMate) {
  const KifuMove drop = Move(11, 1, 5, 2, 0x01);
  KifuPosition p = PawnDropMatePosition();
  ASSERT_EQ(p.MakeMove(drop), 1);
  EXPECT_TRUE(p.InCheck(1));
  // The question is asked after the drop has been made, when the mated side is to move. The move
  // is passed along because the board alone cannot tell a dropped pawn from one that was pushed.
  EXPECT_TRUE(p.IsPawnDropMate(drop));
  EXPECT_FALSE(p.HasEvasion());

  // A move type other than 0, or a piece other than the pawn, is not one.
  KifuMove special = drop;
  special.type = SASHITE_TORYO;
  EXPECT_FALSE(p.IsPawnDropMate(special));
  // A pawn pushed from 5-3 would lead to the same board, but mate by a pawn move on the board is
  // allowed.
  EXPECT_FALSE(p.IsPawnDropMate(Move(5, 3, 5, 2, 0x01)));

  // Without the gold on 6-3 the king takes the pawn.
  KifuPosition q = PawnDropMatePosition();
  // The gold on 4-3 still guards 5-2, but nothing covers 6-2 any more, so the king can step there.
  Put(q, 63, 0);
  ASSERT_EQ(q.MakeMove(drop), 1);
  EXPECT_FALSE(q.IsPawnDropMate(drop));
  EXPECT_TRUE(q.HasEvasion());

  // A gote piece that can take the pawn.
  KifuPosition r = PawnDropMatePosition();
  // A gote gold on 4-1 reaches 5-2 diagonally forward, which the knight it replaces could not do.
  Put(r, 41, 0x15);
  ASSERT_EQ(r.MakeMove(drop), 1);
  EXPECT_FALSE(r.IsPawnDropMate(drop));

  // Gote's pawn drop against sente's king, seen the other way round.
  KifuPosition g = PawnDropMatePosition();
  // Each rank becomes ten minus itself, so the king on 5-1 turns up as sente's on 5-9 and the
  // mating square 5-2 becomes 5-8. The turn is then set to gote, who now holds the pawn.
  g.Flip();
  g.teban = 1;
  const KifuMove gote_drop = Move(12, 1, 5, 8, 0x11);
  ASSERT_EQ(g.MakeMove(gote_drop), 1);
  EXPECT_TRUE(g.IsPawnDropMate(gote_drop));

  // A pawn dropped with the king not in front is not a pawn-drop mate.
  KifuPosition s = PawnDropMatePosition();
  const KifuMove aside = Move(11, 1, 9, 5, 0x01);
  ASSERT_EQ(s.MakeMove(aside), 1);
  EXPECT_FALSE(s.IsPawnDropMate(aside));
}

TEST(KifuRules, HasEvasion) {
  // Mate by a gold drop on the head of the king.
  KifuPosition p = MakePosition({{11, 0x18}, {13, 0x01}, {59, 0x08}}, 0);
  p.counts[0][5] = 1;
  // The pawn on 1-3 protects the gold on 1-2, and the gold covers 2-1 and 2-2, so the cornered
  // king can neither take nor flee.
  ASSERT_EQ(p.MakeMove(Move(11, 5, 1, 2, 0x05)), 1);
  EXPECT_FALSE(p.HasEvasion());
  // Unsupported, the gold can be taken.
  KifuPosition q = MakePosition({{11, 0x18}, {59, 0x08}}, 0);
  q.counts[0][5] = 1;
  ASSERT_EQ(q.MakeMove(Move(11, 5, 1, 2, 0x05)), 1);
  EXPECT_TRUE(q.HasEvasion());
  KifuPosition start;
  start.SetInitial(0);
  // No check is needed: the answer is true whenever the side to move has a legal move, and false
  // for an invalid side to move.
  EXPECT_TRUE(start.HasEvasion());
  start.teban = 7;
  EXPECT_FALSE(start.HasEvasion());
}

TEST(KifuRules, Validity) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> pieces;
    int teban;
    int teaiwari;
    bool valid;
  };
  // The value 1024 excuses a missing sente king but not a second one. The gote gold on 5-8 checks
  // the king on 5-9: that is valid with sente to move, but with gote to move the king could simply
  // be captured, so the position is refused.
  const Case cases[] = {
      {"two kings", {{59, 0x08}, {51, 0x18}}, 0, 0, true},
      {"mate problem without sente king", {{51, 0x18}, {52, 0x05}}, 0, 1024, true},
      {"no sente king", {{51, 0x18}}, 0, 0, false},
      {"no gote king", {{59, 0x08}}, 0, 0, false},
      {"two sente kings", {{59, 0x08}, {58, 0x08}, {51, 0x18}}, 0, 0, false},
      {"two sente kings in a mate problem", {{59, 0x08}, {58, 0x08}, {51, 0x18}}, 0, 1024, false},
      {"two pawns on a file", {{59, 0x08}, {51, 0x18}, {17, 0x01}, {15, 0x01}}, 0, 0, false},
      {"pawn and tokin on a file", {{59, 0x08}, {51, 0x18}, {17, 0x01}, {15, 0x09}}, 0, 0, true},
      {"pawns of both sides on a file", {{59, 0x08}, {51, 0x18}, {17, 0x01}, {13, 0x11}}, 0, 0,
       true},
      {"sente pawn on rank 1", {{59, 0x08}, {51, 0x18}, {11, 0x01}}, 0, 0, false},
      {"sente lance on rank 1", {{59, 0x08}, {51, 0x18}, {11, 0x02}}, 0, 0, false},
      {"sente knight on rank 2", {{59, 0x08}, {51, 0x18}, {12, 0x03}}, 0, 0, false},
      {"sente knight on rank 3", {{59, 0x08}, {51, 0x18}, {13, 0x03}}, 0, 0, true},
      {"gote knight on rank 8", {{59, 0x08}, {51, 0x18}, {18, 0x13}}, 0, 0, false},
      {"gote pawn on rank 9", {{59, 0x08}, {51, 0x18}, {19, 0x11}}, 0, 0, false},
      {"gote tokin on rank 9", {{59, 0x08}, {51, 0x18}, {19, 0x19}}, 0, 0, true},
      {"three bishops", {{59, 0x08}, {51, 0x18}, {11, 0x06}, {12, 0x0E}, {13, 0x16}}, 0, 0, false},
      {"side to move in check", {{59, 0x08}, {51, 0x18}, {58, 0x15}}, 0, 0, true},
      {"side not to move in check", {{59, 0x08}, {51, 0x18}, {58, 0x15}}, 1, 0, false},
      {"both in check", {{59, 0x08}, {51, 0x18}, {58, 0x15}, {52, 0x05}}, 0, 0, false},
      {"no side to move", {{59, 0x08}, {51, 0x18}}, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KifuPosition p = MakePosition({}, c.teban);
    for (const auto& [sq, code] : c.pieces) Put(p, sq, code);
    // Recount puts the pieces not placed on the board or in a hand into the box, and without it
    // the totals would fail before the rule under test is reached. With three bishops it leaves
    // the box at 2 - 3 = -1.
    p.Recount();
    p.teaiwari = c.teaiwari;
    EXPECT_EQ(p.IsValid(), c.valid);
  }
  for (int code : {0, 1, 256, 512, 513, 768, 771, 783, 831, 1023, 1024}) {
    KifuPosition p;
    p.SetInitial(code);
    EXPECT_TRUE(p.IsValid()) << code;
  }

  // Hands and box: a king in a hand, more than a full set, and a negative
  // box count left by Recount (19 pawns balance the totals).
  KifuPosition p;
  p.SetInitial(0);
  // The initial board already has all 18 pawns, so one in hand makes 19. Recount balances that
  // with a box count of -1, and the position has to be refused for the negative count although the
  // totals now add up.
  p.counts[0][1] = 1;
  EXPECT_FALSE(p.IsValid());
  p.Recount();
  EXPECT_EQ(p.counts[2][1], -1);
  EXPECT_FALSE(p.IsValid());
  p.counts[0][1] = 0;
  p.Recount();
  EXPECT_TRUE(p.IsValid());
  p.counts[1][8] = 1;
  EXPECT_FALSE(p.IsValid());
  p.counts[1][8] = 0;
  p.counts[2][8] = 1;  // a third king in the box
  EXPECT_FALSE(p.IsValid());
  p.counts[2][8] = 0;
  // The same trap without Recount: four knights on the board, one in hand and -1 in the box still
  // add up to four.
  p.counts[2][3] = -1;
  p.counts[0][3] = 1;
  EXPECT_FALSE(p.IsValid());
}

// Sente's king on 5-2 with ten more pieces in the camp; hand pawns make up
// the points.
KifuPosition DeclarationPosition(int hand_pawns) {
  // In the camp the rook and the bishop count five points each and the eight other pieces one
  // each, giving 18; the king counts neither as a point nor among the ten. Nine hand pawns
  // therefore make 27.
  KifuPosition p = MakePosition({{52, 0x08}, {11, 0x07}, {21, 0x06}, {31, 0x05}, {41, 0x05},
                                 {61, 0x04}, {71, 0x04}, {81, 0x03}, {91, 0x03}, {13, 0x09},
                                 {23, 0x09}, {58, 0x18}},
                                0);
  // 10 + 8 on the board.
  p.counts[0][1] = static_cast<int8_t>(hand_pawns);
  return p;
}

TEST(KifuRules, DeclarationVerdicts) {
  struct Case {
    const char* what;
    int hand_pawns;
    int rule;
    bool gote;
    int verdict;
    int points;
  };
  // The verdict depends on the side and the rule as well as on the points. Under rule 27, 27
  // points give sente 1 but gote 3, and sente needs 28 for verdict 2. Under rule 24, sente gets 4
  // with 27 and 2 with 31. A verdict of 0 for too few points still reports the points.
  const Case cases[] = {
      {"sente 27 under 27", 9, 27, false, 1, 27},
      {"gote 27 under 27", 9, 27, true, 3, 27},
      {"sente 27 under 24", 9, 24, false, 4, 27},
      {"sente 31 under 24", 13, 24, false, 2, 31},
      {"sente 28 under 27", 10, 27, false, 2, 28},
      {"sente 26 under 27", 8, 27, false, 0, 26},
      {"gote 24 under 24", 6, 24, true, 4, 24},
      {"gote 23 under 24", 5, 24, true, 0, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KifuPosition p = DeclarationPosition(c.hand_pawns);
    if (c.gote) {
      // After the flip the same pieces are gote's and stand on ranks 7 to 9, so they count towards
      // gote's declaration.
      p.Flip();
      p.teban = 1;
    }
    int points = 0;
    EXPECT_EQ(p.DeclarationPoints(c.rule, points), c.verdict);
    EXPECT_EQ(points, c.points);
  }

  int points = 0;
  // The box counts for gote only.
  KifuPosition g = DeclarationPosition(5);
  // A rook in the box is worth five points. Sente stays at 18 + 5 = 23 and falls short of 24,
  // while the flipped position gives gote 23 + 5 = 28.
  g.counts[2][7] = 1;
  EXPECT_EQ(g.DeclarationPoints(24, points), 0);
  EXPECT_EQ(points, 23);
  g.Flip();
  g.teban = 1;
  EXPECT_EQ(g.DeclarationPoints(24, points), 4);
  EXPECT_EQ(points, 28);

  // Refusals with points -1: the king outside the camp, in check, or too
  // few pieces in the camp.
  KifuPosition outside = DeclarationPosition(20);
  // Twenty hand pawns bring 38 points, so none of these refusals can come from the score. Moving
  // the king from 5-2 to 5-4 takes it just out of the three-rank camp.
  Put(outside, 52, 0);
  Put(outside, 54, 0x08);
  EXPECT_EQ(outside.DeclarationPoints(24, points), 0);
  EXPECT_EQ(points, -1);
  KifuPosition check = DeclarationPosition(20);
  // A gold may step straight back, so the gote gold on 5-3 checks the king on 5-2.
  Put(check, 53, 0x15);
  EXPECT_EQ(check.DeclarationPoints(24, points), 0);
  EXPECT_EQ(points, -1);
  KifuPosition few = DeclarationPosition(20);
  // Removing one knight leaves nine pieces in the camp besides the king, one fewer than the ten
  // required.
  Put(few, 91, 0);
  EXPECT_EQ(few.DeclarationPoints(24, points), 0);
  EXPECT_EQ(points, -1);
  KifuPosition none = MakePosition({}, 0);
  EXPECT_EQ(none.DeclarationPoints(24, points), 0);
  EXPECT_EQ(points, -1);
}

TEST(RandomPlay, IsRepeatableAndLegal) {
  KifuPosition a;
  a.SetInitial(0);
  KifuPosition b;
  b.SetInitial(0);
  const std::vector<KifuMove> ma = PlayRandomMoves(a, 42, 80);
  const std::vector<KifuMove> mb = PlayRandomMoves(b, 42, 80);
  EXPECT_EQ(ma, mb);
  EXPECT_TRUE(a.Equals(b));
  KifuPosition replay;
  replay.SetInitial(0);
  for (const KifuMove& m : ma) {
    // Strict legality may return 1, 2 or 3, depending on whether promotion is barred, forced or
    // optional, so any value from 1 up is accepted.
    ASSERT_GE(replay.IsLegalMove(m, true), 1);
    ASSERT_EQ(replay.MakeMove(m), 1);
    // MakeMove has already passed the turn, so 1 - teban is the side that just moved, and it must
    // not have left its own king in check.
    ASSERT_FALSE(replay.InCheck(1 - replay.teban));
    EXPECT_TRUE(replay.IsValid());
  }
  // Taking every move back returns to the start.
  for (auto it = ma.rbegin(); it != ma.rend(); ++it) ASSERT_EQ(replay.UnmakeMove(*it), 1);
  KifuPosition start;
  start.SetInitial(0);
  EXPECT_TRUE(replay.Equals(start));
}

}  // namespace
