/*
 * Exercises a shogi position: its starting layouts, piece accounting, hashing, export and free
 * editing. A square holds a kind in its low four bits (promotion adds 8) and the second player's
 * side in bit 0x10, while counts[0], counts[1] and counts[2] hold the two hands and the piece box.
 * Expected values come from tables written out here or from a second calculation in BookKey and
 * Totals, so the class is not compared with itself alone. The tests keep no shared state; each
 * builds its own position, changes fields directly where that is shorter, and then calls the
 * method under test.
 */
#include "records/kifu_position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/joseki_zobrist.h"
#include "tests/records/position_util.h"
#include "tests/records/random_play.h"

namespace {

using testutil::MakePosition;
using testutil::PiecesOnBoard;
using testutil::Put;

// One row of expected results for SetInitial. The codes add up from bits: 513 is 512 (rook) plus 1
// (the lance on 11), and 783 is 771 plus 12 for the two knights.
struct Handicap {
  int code;
  int teban;
  // Squares are written file * 10 + rank, so 82 is file 8, rank 2.
  std::vector<int> empty;  // squares the handicap empties
  // Index 0 is no piece and stays 0. Initializers may stop early because the remaining elements
  // become zero.
  int box[9];              // piece box by kind
};

const Handicap kHandicaps[] = {
    {0, 0, {}, {}},
    {1, 1, {11}, {0, 0, 1}},
    {256, 1, {22}, {0, 0, 0, 0, 0, 0, 1}},
    {512, 1, {82}, {0, 0, 0, 0, 0, 0, 0, 1}},
    {513, 1, {11, 82}, {0, 0, 1, 0, 0, 0, 0, 1}},
    {768, 1, {22, 82}, {0, 0, 0, 0, 0, 0, 1, 1}},
    {771, 1, {11, 91, 22, 82}, {0, 0, 2, 0, 0, 0, 1, 1}},
    {783, 1, {11, 91, 21, 81, 22, 82}, {0, 0, 2, 2, 0, 0, 1, 1}},
    {831, 1, {11, 91, 21, 81, 31, 71, 22, 82}, {0, 0, 2, 2, 2, 0, 1, 1}},
    {1023, 1, {11, 91, 21, 81, 31, 71, 41, 61, 22, 82}, {0, 0, 2, 2, 2, 2, 1, 1}},
    {1024, 0, {59}, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
};

TEST(KifuPosition, EvenStartLayout) {
  KifuPosition p;
  p.SetInitial(0);
  EXPECT_EQ(PiecesOnBoard(p), 40);
  // Index 0 is padding so that the file number can be the index. The row reads the same from both
  // ends, so one array serves both back ranks once the side bit is masked off: 0x12 becomes 0x02.
  const int gote_back[10] = {0, 0x12, 0x13, 0x14, 0x15, 0x18, 0x15, 0x14, 0x13, 0x12};
  for (int f = 1; f <= 9; ++f) {
    EXPECT_EQ(p.GetSquare(f, 1).GetValue(), gote_back[f]);
    EXPECT_EQ(p.GetSquare(f, 9).GetValue(), gote_back[f] & 0x0F);
    EXPECT_EQ(p.GetSquare(f, 3).GetValue(), 0x11);
    EXPECT_EQ(p.GetSquare(f, 7).GetValue(), 0x01);
    for (int r = 4; r <= 6; ++r) EXPECT_EQ(p.GetSquare(f, r).GetValue(), 0);
  }
  // Bishop and rook are placed by a half turn of the board, not by a mirror: gote's bishop on 22
  // faces sente's on 88, and the rooks stand on 82 and 28.
  EXPECT_EQ(p.GetSquare(2, 2).GetValue(), 0x16);
  EXPECT_EQ(p.GetSquare(8, 2).GetValue(), 0x17);
  EXPECT_EQ(p.GetSquare(2, 8).GetValue(), 0x07);
  EXPECT_EQ(p.GetSquare(8, 8).GetValue(), 0x06);
  // The board array is 11 by 11, with a border around the 81 squares. Index 12 is file 1, rank 1;
  // index 10 is file 10, rank 0, which lies in the border and must hold 0xFF.
  for (int i = 0; i < 121; ++i) {
    const int f = i % 11;
    const int r = i / 11;
    if (!KifuPosition::IsSquare(f, r)) {
      EXPECT_EQ(p.board[i].GetValue(), 0xFF) << i;
    }
  }
}

TEST(KifuPosition, EveryHandicapSetUp) {
  for (const Handicap& h : kHandicaps) {
    SCOPED_TRACE(h.code);
    KifuPosition even;
    even.SetInitial(0);
    KifuPosition p;
    p.SetInitial(h.code);
    EXPECT_EQ(p.teaiwari, h.code);
    EXPECT_EQ(p.teban, h.teban);
    for (int kind = 0; kind <= 8; ++kind) {
      EXPECT_EQ(p.counts[0][kind], 0);
      EXPECT_EQ(p.counts[1][kind], 0);
      EXPECT_EQ(p.counts[2][kind], h.box[kind]) << "kind " << kind;
    }
    // The sum of box and board has to stay 40, so a piece that was removed but not boxed, or boxed
    // but not removed, shows up here or in the box counts above.
    EXPECT_EQ(PiecesOnBoard(p), 40 - static_cast<int>(h.empty.size()));
    for (int sq : h.empty) EXPECT_TRUE(p.GetSquare(sq / 10, sq % 10).IsEmpty()) << sq;
    // Every removed piece is accounted for: recounting finds the same code.
    KifuPosition q = p;
    // Recount works on a copy so that its box can be compared with the one SetInitial wrote. The
    // code needs its own check because Equals does not look at it.
    q.Recount();
    EXPECT_EQ(q.teaiwari, h.code);
    EXPECT_TRUE(q.Equals(p));
  }
  // Codes outside the table: bits above 1024 remove nothing.
  KifuPosition p;
  // The nonzero code still gives the second player the first move, but the board is full, so
  // Recount derives 0 from the pieces and drops the 2048.
  p.SetInitial(2048);
  EXPECT_EQ(p.teban, 1);
  EXPECT_EQ(PiecesOnBoard(p), 40);
  p.Recount();
  EXPECT_EQ(p.teaiwari, 0);
}

TEST(KifuPosition, EqualityIgnoresHandicapCode) {
  KifuPosition a;
  a.SetInitial(0);
  KifuPosition b;
  b.CopyFrom(a);
  // The code differs while everything else is equal, which isolates it. Below, teban and the box
  // count are each put back before the next change, so a difference can come from one field only.
  b.teaiwari = 2048;
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Differs(b));
  b.teban = 1;
  EXPECT_TRUE(a.Differs(b));
  b.teban = 0;
  b.counts[2][1] = 1;
  EXPECT_TRUE(a.Differs(b));
  b.counts[2][1] = 0;
  Put(b, 55, 1);
  EXPECT_FALSE(a.Equals(b));
}

TEST(KifuPosition, RecountDerivesTheHandicapCode) {
  struct Case {
    const char* what;
    // Serves twice: as the number of pieces of each kind to lift off the board, and as the box
    // Recount must then report.
    int box[9];
    int expected;
  };
  // Pieces taken off an even start by the test (into the box through
  // Recount), and the code Recount gives.
  const Case cases[] = {
      {"nothing", {}, 0},
      {"one pawn", {0, 1}, 2048},
      {"lances, knights, bishop, rook", {0, 0, 2, 2, 0, 0, 1, 1}, 783},
      {"one knight", {0, 0, 0, 1}, 2048},
      {"both golds only", {0, 0, 0, 0, 0, 2}, 2048},
      {"rook and lance", {0, 0, 1, 0, 0, 0, 0, 1}, 513},
      {"ten pieces", {0, 0, 2, 2, 2, 2, 1, 1}, 1023},
      {"both bishops", {0, 0, 0, 0, 0, 0, 2}, 2048},
      {"a king", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 1024},
      {"both kings", {0, 0, 0, 0, 0, 0, 0, 0, 2}, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KifuPosition p;
    p.SetInitial(0);
    for (int kind = 1; kind <= 8; ++kind) {
      // The scan starts at rank 1, so gote's pieces go first. For "a king" it lifts the one on 51,
      // whereas handicap 1024 empties 59; both give 1024, so the code follows from the box counts
      // and not from which square is empty.
      int left = c.box[kind];
      for (int r = 1; r <= 9 && left > 0; ++r) {
        for (int f = 1; f <= 9 && left > 0; ++f) {
          if (p.GetSquare(f, r).GetKind() == kind) {
            p.SetSquare(f, r, 0);
            --left;
          }
        }
      }
      // Stops the case if the board held fewer pieces than asked for, since the expected code
      // would then mean nothing.
      ASSERT_EQ(left, 0);
    }
    p.Recount();
    EXPECT_EQ(p.teaiwari, c.expected);
    for (int kind = 1; kind <= 8; ++kind) EXPECT_EQ(p.counts[2][kind], c.box[kind]);
  }

  // Hands and promoted pieces count as their kind; an extra pawn gives a
  // negative box count and code 2048.
  KifuPosition p;
  p.SetInitial(0);
  // The pawn from 77 moves to a hand and the bishop on 88 is replaced by its promoted form, 6 + 8
  // = 0x0E. Seventeen pawns on the board plus one in hand make 18, so the box stays empty.
  Put(p, 77, 0);
  p.counts[1][1] = 1;
  Put(p, 88, 0x0E);
  p.Recount();
  EXPECT_EQ(p.teaiwari, 0);
  EXPECT_EQ(p.counts[2][1], 0);
  EXPECT_EQ(p.counts[2][6], 0);
  // With 17 pawns on the board and one in each hand there are 19, and 18 - 19 gives the box count
  // of -1.
  p.counts[0][1] = 1;
  p.Recount();
  EXPECT_EQ(p.counts[2][1], -1);
  EXPECT_EQ(p.teaiwari, 2048);
}

// The key as the opening book describes it: entry ((row * 9) + r) * 9 + f,
// with (f, r) counted from 0 and turned for the second player.
void BookKey(const KifuPosition& p, uint32_t out[2]) {
  // Rows by piece: rook, bishop, gold, silver, knight, lance, pawn, king,
  // dragon, horse, promoted silver, promoted knight, promoted lance, tokin.
  const int order[14] = {7, 6, 5, 4, 3, 2, 1, 8, 15, 14, 12, 11, 10, 9};
  // Hand entries follow the same piece order as the first seven board rows. The sizes below add up
  // to 38, the number of entries for one player's hand.
  const int hand_kind[7] = {7, 6, 5, 4, 3, 2, 1};
  const int hand_size[7] = {2, 2, 4, 4, 4, 4, 18};
  out[0] = out[1] = 0;
  const int s = p.teban;
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const KomaCode k = p.GetSquare(file, rank);
      for (int row = 0; row < 14; ++row) {
        // An empty square has kind 0, which is in no row, so it adds nothing to the key.
        if (order[row] != k.GetKind()) continue;
        // Rows 0 to 13 belong to the side to move and 14 to 27 to the other side. With gote to
        // move, its pawn on 33 gives row 6, f = 6, r = 6 and entry (6 * 9 + 6) * 9 + 6 = 546, the
        // same as sente's pawn on 77 with sente to move.
        const int full_row = row + (k.GetSide() == s ? 0 : 14);
        const int f = s == 0 ? file - 1 : 9 - file;
        const int r = s == 0 ? rank - 1 : 9 - rank;
        const int e = (full_row * 9 + r) * 9 + f;
        out[0] ^= JosekiZobrist[e][0];
        out[1] ^= JosekiZobrist[e][1];
      }
    }
  }
  for (int who = 0; who < 2; ++who) {
    // The board part takes 28 rows of 81 entries, so the hands begin at 2268. The hand of the side
    // to move comes first and the other one 38 entries later.
    int e = 2268 + 38 * who;
    const int group = who == 0 ? s : 1 - s;
    for (int i = 0; i < 7; ++i) {
      // A count picks one entry rather than one per piece. Pawns start 20 entries into a hand, so
      // two pawns held by the side to move use entry 2268 + 20 + 1 = 2289.
      const int n = p.counts[group][hand_kind[i]];
      if (n > 0) {
        out[0] ^= JosekiZobrist[e + n - 1][0];
        out[1] ^= JosekiZobrist[e + n - 1][1];
      }
      e += hand_size[i];
    }
  }
}

TEST(KifuPosition, HashFollowsTheBookKeyAndIgnoresTheBox) {
  KifuPosition p;
  p.SetInitial(0);
  // The pieces need not add up to a real set, because the hash only reads what is there. The
  // changes bring in promoted pieces, empty squares and pieces in both hands.
  Put(p, 77, 0);
  Put(p, 33, 0x09);
  Put(p, 88, 0x0E);
  Put(p, 22, 0);
  p.counts[0][6] = 1;
  p.counts[1][1] = 2;
  p.counts[1][7] = 1;
  for (int teban : {0, 1}) {
    p.teban = teban;
    uint32_t h[2];
    uint32_t expected[2];
    p.ComputeHash(h);
    BookKey(p, expected);
    EXPECT_EQ(h[0], expected[0]);
    EXPECT_EQ(h[1], expected[1]);
    KifuPosition q = p;
    // Changes nothing but the box, so an equal hash shows that the box stays out of the key.
    q.counts[2][3] = 3;
    uint32_t hq[2];
    q.ComputeHash(hq);
    EXPECT_EQ(hq[0], h[0]);
    EXPECT_EQ(hq[1], h[1]);
  }
  uint32_t a[2];
  uint32_t b[2];
  p.teban = 0;
  p.ComputeHash(a);
  p.teban = 1;
  p.ComputeHash(b);
  // The key is the pair of words. One equal word would be no failure, so the test rejects only a
  // match in both.
  EXPECT_FALSE(a[0] == b[0] && a[1] == b[1]);
}

TEST(KifuPosition, HashOfFlippedPositionWithOtherSideToMoveIsEqual) {
  KifuPosition p;
  p.SetInitial(0);
  Put(p, 76, 1);
  Put(p, 77, 0);
  Put(p, 24, 0x1F);
  p.counts[0][3] = 2;
  p.counts[1][1] = 5;
  for (int teban : {0, 1}) {
    p.teban = teban;
    KifuPosition q = p;
    q.Flip();
    // Flip leaves teban as it was, so the side to move is switched by hand. Each piece then has
    // the same relation to the mover as before and must reach the same table entries.
    q.teban = 1 - teban;
    uint32_t a[2];
    uint32_t b[2];
    p.ComputeHash(a);
    q.ComputeHash(b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
  }
}

TEST(KifuPosition, HashOfOverfullHandStaysInsideTheTable) {
  KifuPosition p = MakePosition({{59, 8}, {51, 0x18}});
  p.counts[1][1] = 40;  // the opponent's pawns: the last entries of the table
  p.counts[0][7] = 5;
  uint32_t h[2];
  p.ComputeHash(h);
  KifuPosition q = p;
  // A hand beyond the full number must hash like a full one. The opponent's pawn entries run from
  // 2326 to 2343; 40 pawns would give 2365, past the end. Five rooks would stay inside the table
  // but land on a gold entry, 2272.
  q.counts[1][1] = 18;
  q.counts[0][7] = 2;
  uint32_t hq[2];
  q.ComputeHash(hq);
  EXPECT_EQ(h[0], hq[0]);
  EXPECT_EQ(h[1], hq[1]);
}

TEST(KifuPosition, EngineBoardImageLayout) {
  KifuPosition p;
  p.SetInitial(256);
  p.counts[0][1] = 3;
  p.counts[1][7] = 1;
  EngineBoardImage image;
  // Filling the image with a value that is not expected anywhere makes a byte the export fails to
  // write visible.
  std::memset(image.bytes, 0x55, sizeof(image.bytes));
  p.ExportEngineBoard(image);
  for (int i = 0; i < 176; ++i) {
    const int row = i / 16;
    const int col = i % 16;
    // The image has 11 rows of 16 bytes. Column is file and row is rank for the squares; columns
    // 11 to 13 hold the two hands and the box with the kind as row; the rest is 0xFF.
    int expected = 0xFF;
    if (row >= 1 && row <= 9 && col >= 1 && col <= 9) expected = p.GetSquare(col, row).GetValue();
    if (row >= 1 && row <= 8 && col >= 11 && col <= 13) expected = p.counts[col - 11][row];
    EXPECT_EQ(image.bytes[i], expected) << "row " << row << " col " << col;
  }
  EXPECT_EQ(image.bytes[16 * 1 + 11], 3);
  EXPECT_EQ(image.bytes[16 * 7 + 12], 1);
  EXPECT_EQ(image.bytes[16 * 6 + 13], 1);  // the bishop in the box
  EXPECT_EQ(image.bytes[16 * 2 + 2], 0);   // its empty square
}

TEST(KifuPosition, GetHandCountIgnoresSideBitAndRange) {
  KifuPosition p;
  p.counts[1][5] = 3;
  EXPECT_EQ(p.GetHandCount(1, 5), 3);
  // 0x15 is kind 5 with the side bit, which is masked off. A group outside 0 to 2 or a kind above
  // 8 gives 0 instead of reading past the array.
  EXPECT_EQ(p.GetHandCount(1, 0x15), 3);
  EXPECT_EQ(p.GetHandCount(3, 5), 0);
  EXPECT_EQ(p.GetHandCount(-1, 5), 0);
  EXPECT_EQ(p.GetHandCount(1, 9), 0);
}

// Builds an edit from plain numbers. Files 11, 12 and 13 stand for counts[0], counts[1] and
// counts[2], and the rank is then the piece kind, so (11, 1) is a pawn in sente's hand.
KifuMove Edit(int from_file, int from_rank, int to_file, int to_rank, int piece, int captured,
              int promote = 0) {
  return KifuMove(from_file, from_rank, to_file, to_rank, piece, captured, promote, 0);
}

TEST(KifuPosition, ApplyEditMoveRefusalsLeaveThePositionUnchanged) {
  KifuPosition p = MakePosition({{59, 0x08}, {51, 0x18}, {55, 0x14}, {44, 0x01}});
  // The hand does hold a pawn, so the refused pawn moves from it fail for the reason given beside
  // them and not for lack of a piece.
  p.counts[0][1] = 1;
  p.counts[2][5] = 1;
  const KifuPosition before = p;
  const KifuMove refused[] = {
      Edit(5, 1, 11, 8, 0x18, 0),   // gote's king into sente's hand
      Edit(5, 9, 12, 8, 0x08, 0),   // sente's king into gote's hand
      Edit(11, 1, 11, 1, 0x01, 0),  // back into its own hand
      Edit(11, 1, 5, 1, 0x01, 0x18),  // displaced king would go into a hand
      Edit(5, 5, 5, 5, 0x14, 0),    // same square without the promote flag
      Edit(6, 6, 6, 6, 0, 0, 1),    // turning over an empty square
      Edit(11, 2, 3, 3, 0x02, 0),   // a lance the hand does not hold
      Edit(4, 4, 3, 3, 0x06, 0),    // the square holds no bishop
      Edit(4, 4, 5, 5, 0x01, 0),    // the move misnames what is displaced
      Edit(4, 4, 11, 4, 0x01, 0),   // into the hand as the wrong kind
      Edit(4, 4, 10, 1, 0x01, 0),   // not a place
      Edit(4, 4, 0, 4, 0x01, 0),
      Edit(14, 1, 4, 5, 0x01, 0),
      Edit(11, 0, 4, 5, 0x01, 0),
      Edit(11, 9, 4, 5, 0x01, 0),
  };
  for (const KifuMove& m : refused) {
    EXPECT_FALSE(p.ApplyEditMove(m)) << int(m.from_file) << int(m.from_rank) << "->"
                                     << int(m.to_file) << int(m.to_rank);
    // The position is not rebuilt between moves, so a refusal that left a trace would be caught at
    // once.
    EXPECT_TRUE(p.Equals(before));
  }
}

TEST(KifuPosition, ApplyEditMovePlacesSwapsAndDisplaces) {
  // A hand piece dropped on gote's silver sends the silver to that hand.
  KifuPosition p = MakePosition({{55, 0x14}, {59, 0x08}, {51, 0x18}, {44, 0x01}});
  p.counts[0][1] = 1;
  // The displaced silver lands in the hand the pawn came from, counts[0], although it was gote's
  // piece.
  ASSERT_TRUE(p.ApplyEditMove(Edit(11, 1, 5, 5, 0x01, 0x14)));
  EXPECT_EQ(p.GetSquare(5, 5).GetValue(), 0x01);
  EXPECT_EQ(p.counts[0][1], 0);
  EXPECT_EQ(p.counts[0][4], 1);

  // Square to square swaps.
  ASSERT_TRUE(p.ApplyEditMove(Edit(4, 4, 5, 9, 0x01, 0x08)));
  EXPECT_EQ(p.GetSquare(5, 9).GetValue(), 0x01);
  EXPECT_EQ(p.GetSquare(4, 4).GetValue(), 0x08);

  // A promoted piece goes into a hand as its kind; a king into the box.
  Put(p, 33, 0x1B);
  // 0x1B is gote's promoted knight: 0x10 for the side and 11 = 3 + 8 for the kind. It is therefore
  // counted under kind 3.
  ASSERT_TRUE(p.ApplyEditMove(Edit(3, 3, 12, 3, 0x1B, 0)));
  EXPECT_EQ(p.counts[1][3], 1);
  EXPECT_TRUE(p.GetSquare(3, 3).IsEmpty());
  ASSERT_TRUE(p.ApplyEditMove(Edit(5, 1, 13, 8, 0x18, 0)));
  EXPECT_EQ(p.counts[2][8], 1);

  // From the box onto a square holding a king: the king goes to the box.
  p.counts[2][5] = 1;
  ASSERT_TRUE(p.ApplyEditMove(Edit(13, 5, 4, 4, 0x05, 0x08)));
  EXPECT_EQ(p.GetSquare(4, 4).GetValue(), 0x05);
  EXPECT_EQ(p.counts[2][5], 0);
  EXPECT_EQ(p.counts[2][8], 2);

  // One hand to the other.
  ASSERT_TRUE(p.ApplyEditMove(Edit(12, 3, 11, 3, 0x13, 0)));
  EXPECT_EQ(p.counts[1][3], 0);
  EXPECT_EQ(p.counts[0][3], 1);
}

// Pieces of each unpromoted kind on the board, in the hands and in the box.
std::vector<int> Totals(const KifuPosition& p) {
  std::vector<int> t(9, 0);
  for (int r = 1; r <= 9; ++r) {
    for (int f = 1; f <= 9; ++f) {
      const KomaCode k = p.GetSquare(f, r);
      // Kinds 9 to 15 fold back onto 1 to 7, for example 15 to 7. The king is 8 and must keep its
      // own slot, hence the test for greater than 8.
      if (!k.IsEmpty()) ++t[static_cast<size_t>(k.GetKind() > 8 ? k.GetKind() - 8 : k.GetKind())];
    }
  }
  for (int group = 0; group < 3; ++group) {
    for (int kind = 1; kind <= 8; ++kind) t[static_cast<size_t>(kind)] += p.counts[group][kind];
  }
  return t;
}

TEST(KifuPosition, RandomEditsNeitherCreateNorDestroyPieces) {
  // Drags between every kind of place, completed as the board view does.
  testutil::SplitMix64 rng(7);
  KifuPosition p;
  // Starting with pieces in the box lets moves out of a store succeed from the beginning.
  p.SetInitial(831 | 1024);  // a king in the box as well
  const std::vector<int> totals = Totals(p);
  int applied = 0;
  for (int i = 0; i < 4000; ++i) {
    KifuMove m;
    const bool from_store = rng.Below(4) == 0;
    m.from_file = static_cast<int8_t>(from_store ? 11 + rng.Below(3) : 1 + rng.Below(9));
    m.from_rank = static_cast<int8_t>(from_store ? 1 + rng.Below(8) : 1 + rng.Below(9));
    const bool to_store = rng.Below(4) == 0;
    m.to_file = static_cast<int8_t>(to_store ? 11 + rng.Below(3) : 1 + rng.Below(9));
    // Rank 9 can also be drawn for a store, where kinds end at 8, so unusable targets are part of
    // the mix.
    m.to_rank = static_cast<int8_t>(1 + rng.Below(9));
    m.promote = static_cast<int8_t>(rng.Below(2));
    // CompleteMove fills in the pieces the move concerns from the position. A move it cannot
    // complete is skipped and does not count as applied.
    if (!p.CompleteMove(m)) continue;
    const KifuPosition before = p;
    if (p.ApplyEditMove(m)) {
      ++applied;
    } else {
      ASSERT_TRUE(p.Equals(before));
    }
    ASSERT_EQ(Totals(p), totals);
    ASSERT_EQ(p.counts[0][8], 0);
    ASSERT_EQ(p.counts[1][8], 0);
    for (int group = 0; group < 3; ++group) {
      for (int kind = 0; kind <= 8; ++kind) ASSERT_GE(p.counts[group][kind], 0);
    }
  }
  // Without a lower bound the test would still pass if nearly all moves were refused.
  EXPECT_GT(applied, 500);
  // A king can be placed from the box.
  p.SetInitial(1024);
  KifuMove king(13, 8, 5, 5, 0, 0, 0, 0);
  ASSERT_TRUE(p.CompleteMove(king));
  EXPECT_EQ(king.piece.GetValue(), 0x08);
  EXPECT_TRUE(p.ApplyEditMove(king));
  EXPECT_EQ(p.GetSquare(5, 5).GetValue(), 0x08);
  EXPECT_EQ(p.counts[2][8], 0);
}

TEST(KifuPosition, ApplyEditMoveTurnsPiecesOver) {
  KifuPosition p = MakePosition({{55, 0x01}, {44, 0x05}, {33, 0x18}, {22, 0x16}});
  const int pawn_cycle[] = {0x09, 0x11, 0x19, 0x01};
  for (int code : pawn_cycle) {
    // The move has to name the piece now on the square, so the code is read afresh each time. The
    // pawn promotes, changes side unpromoted, promotes again and returns: 0x01, 0x09, 0x11, 0x19,
    // 0x01.
    ASSERT_TRUE(p.ApplyEditMove(Edit(5, 5, 5, 5, p.GetSquare(5, 5).GetValue(), 0, 1)));
    EXPECT_EQ(p.GetSquare(5, 5).GetValue(), code);
  }
  // Gold and king have no promoted form, so turning them over changes the side bit alone.
  ASSERT_TRUE(p.ApplyEditMove(Edit(4, 4, 4, 4, 0x05, 0, 1)));
  EXPECT_EQ(p.GetSquare(4, 4).GetValue(), 0x15);
  ASSERT_TRUE(p.ApplyEditMove(Edit(3, 3, 3, 3, 0x18, 0, 1)));
  EXPECT_EQ(p.GetSquare(3, 3).GetValue(), 0x08);
  ASSERT_TRUE(p.ApplyEditMove(Edit(2, 2, 2, 2, 0x16, 0, 1)));
  EXPECT_EQ(p.GetSquare(2, 2).GetValue(), 0x1E);
  ASSERT_TRUE(p.ApplyEditMove(Edit(2, 2, 2, 2, 0x1E, 0, 1)));
  EXPECT_EQ(p.GetSquare(2, 2).GetValue(), 0x06);
}

TEST(KifuPosition, FlipTurnsTheBoardAndSwapsHands) {
  KifuPosition p = MakePosition({{76, 0x01}, {11, 0x1A}, {59, 0x08}}, 1);
  p.counts[0][2] = 1;
  p.counts[1][6] = 2;
  p.counts[2][3] = 4;
  p.teaiwari = 2048;
  p.Flip();
  // A square (f, r) goes to (10 - f, 10 - r) and the side bit is inverted: 76 with 0x01 becomes 34
  // with 0x11. The hands change places, while box, teban and handicap code stay.
  EXPECT_EQ(p.GetSquare(3, 4).GetValue(), 0x11);
  EXPECT_EQ(p.GetSquare(9, 9).GetValue(), 0x0A);
  EXPECT_EQ(p.GetSquare(5, 1).GetValue(), 0x18);
  EXPECT_TRUE(p.GetSquare(7, 6).IsEmpty());
  EXPECT_EQ(PiecesOnBoard(p), 3);
  EXPECT_EQ(p.counts[1][2], 1);
  EXPECT_EQ(p.counts[0][6], 2);
  EXPECT_EQ(p.counts[0][2], 0);
  EXPECT_EQ(p.counts[2][3], 4);
  EXPECT_EQ(p.teban, 1);
  EXPECT_EQ(p.teaiwari, 2048);
  KifuPosition q = p;
  q.Flip();
  q.Flip();
  EXPECT_TRUE(q.Equals(p));
}

TEST(KifuPosition, BoardToHandAndHandToHand) {
  KifuPosition p;
  p.SetInitial(0);
  Put(p, 33, 0x19);
  p.counts[1][1] = 1;
  p.BoardToHand(1);
  EXPECT_EQ(PiecesOnBoard(p), 2);
  EXPECT_EQ(p.GetSquare(5, 9).GetValue(), 0x08);
  EXPECT_EQ(p.GetSquare(5, 1).GetValue(), 0x18);
  // The kings stay on the board. The 17 other pawns, the promoted one on 33 and the one already in
  // hand make 19.
  const int expected[9] = {0, 19, 4, 4, 4, 4, 2, 2, 0};
  for (int kind = 0; kind <= 8; ++kind) EXPECT_EQ(p.counts[1][kind], expected[kind]);

  p.counts[0][7] = 1;
  // The argument names the hand that receives; the other one is emptied. Rooks: 1 + 2 = 3.
  p.HandToHand(0);
  EXPECT_EQ(p.counts[0][1], 19);
  EXPECT_EQ(p.counts[0][7], 3);
  for (int kind = 0; kind <= 8; ++kind) EXPECT_EQ(p.counts[1][kind], 0);

  // Counts saturate rather than wrap.
  p.counts[1][1] = 120;
  // 120 + 19 would be 139, which is beyond the 127 a signed byte can hold.
  p.HandToHand(1);
  EXPECT_EQ(p.counts[1][1], 127);
  const KifuPosition before = p;
  // The box is not a hand, so group 2 is refused just as -1 is, and nothing moves.
  p.BoardToHand(2);
  p.HandToHand(-1);
  EXPECT_TRUE(p.Equals(before));
}

}  // namespace
