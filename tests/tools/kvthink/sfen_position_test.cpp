#include "tools/kvthink/sfen_position.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kvs::kvthink;

namespace {

KifuPosition Parse(const std::string& sfen) {
  KifuPosition p;
  int number = 0;
  std::string error;
  EXPECT_TRUE(ParseSfen(sfen, &p, &number, &error)) << sfen << ": " << error;
  return p;
}

}  // namespace

// Every standard start of the record library reads back from its SFEN, and
// the SFEN written from it is the text read.
TEST(SfenPosition, StartsAgreeWithTheRecordLibrary) {
  struct Case {
    int code;
    const char* sfen;
  };
  const Case cases[] = {
      {TEAI_HIRATE, "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1"},
      {TEAI_KYO, "lnsgkgsn1/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_KAKU, "lnsgkgsnl/1r7/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_HISHA, "lnsgkgsnl/7b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_HIKYO, "lnsgkgsn1/7b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_NIMAI, "lnsgkgsnl/9/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_YONMAI, "1nsgkgsn1/9/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_ROKUMAI, "2sgkgs2/9/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_HACHIMAI, "3gkg3/9/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
      {TEAI_JUMAI, "4k4/9/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1"},
  };
  for (const Case& c : cases) {
    KifuPosition expected;
    expected.SetInitial(c.code);
    const KifuPosition read = Parse(c.sfen);
    EXPECT_TRUE(read.Equals(expected)) << c.sfen;
    EXPECT_EQ(read.teaiwari, c.code) << c.sfen;
    EXPECT_EQ(FormatSfen(read, 1), c.sfen);
    EXPECT_EQ(BookOfPosition(read), c.code == TEAI_HIRATE ? 0 : 1) << c.sfen;
  }
}

// Random games: every legal move of the record library is written and read
// back as itself, the position after it round-trips through SFEN, and the
// generated list agrees with a move-by-move check of every move text.
TEST(SfenPosition, RandomGamesRoundTripMovesAndPositions) {
  std::mt19937 random(7);
  for (int game = 0; game < 20; ++game) {
    KifuPosition p = Parse(kStartSfen);
    for (int ply = 0; ply < 120; ++ply) {
      const std::vector<KifuMove> moves = LegalMoves(p);
      if (moves.empty()) break;
      for (const KifuMove& m : moves) {
        KifuMove read;
        std::string error;
        ASSERT_TRUE(ParseMove(p, FormatMove(m), &read, &error)) << FormatSfen(p, 1) << " " << FormatMove(m);
        EXPECT_EQ(read, m);
      }
      // A move text that is not in the list is refused.
      const std::string flipped = FormatMove(moves.front()) + "+";
      KifuMove other;
      bool listed = false;
      for (const KifuMove& m : moves) listed = listed || FormatMove(m) == flipped;
      if (!listed) {
        EXPECT_FALSE(ParseMove(p, flipped, &other, nullptr)) << flipped;
      }

      const KifuMove& chosen = moves[random() % moves.size()];
      ASSERT_EQ(p.MakeMove(chosen), 1);
      const std::string sfen = FormatSfen(p, ply + 2);
      KifuPosition back;
      int number = 0;
      std::string error;
      ASSERT_TRUE(ParseSfen(sfen, &back, &number, &error)) << sfen << ": " << error;
      EXPECT_TRUE(back.Equals(p)) << sfen;
      EXPECT_EQ(number, ply + 2);
    }
  }
}

TEST(SfenPosition, MalformedAndImpossiblePositionsAreRefused) {
  const char* bad[] = {
      "",
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL",        // no side
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL x - 1",  // bad side
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1 b - 1",            // 8 ranks
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL/9 b - 1",
      "lnsgkgsnl/1r6b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",  // 10 files
      "lnsgkgsnl/1r4b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",  // 8 files
      "lnsgkgsnl/1r5x1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",  // letter
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNS+GKGSNL b - 1", // gold promoted
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSG+ b - 1",
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b P 1",  // 19 pawns
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b 0P 1",
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b 2 1",
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b K 1",
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 0",  // move number
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1x",
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1 1",
      "lnsg1gsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",  // one king
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKKSNL b - 1",  // two kings
      "4k4/9/9/9/9/9/P8/P8/4K4 b - 1",                                    // two pawns on a file
      "P3k4/9/9/9/9/9/9/9/4K4 b - 1",                                     // pawn on the last rank
      "4k4/N8/9/9/9/9/9/9/4K4 b - 1",                                     // knight on rank 2
      "4k4/9/9/9/9/9/9/9/4K3l w - 1",                                     // gote lance on its last rank
      "4k4/4R4/9/9/9/9/9/9/4K4 b - 1",                                    // side not to move in check
  };
  for (const char* sfen : bad) {
    KifuPosition p;
    p.SetInitial(TEAI_KAKU);
    const KifuPosition before = p;
    int number = 5;
    std::string error;
    EXPECT_FALSE(ParseSfen(sfen, &p, &number, &error)) << sfen;
    EXPECT_FALSE(error.empty()) << sfen;
    EXPECT_TRUE(p.Equals(before)) << sfen;
    EXPECT_EQ(number, 5) << sfen;
  }
}

TEST(SfenPosition, MoveTextsAndTheRulesOfAGameMove) {
  struct Case {
    const char* sfen;
    const char* move;
    bool legal;
  };
  const Case cases[] = {
      {kStartSfen, "7g7f", true},
      {kStartSfen, "7g7e", false},   // two steps
      {kStartSfen, "7g7f+", false},  // no promotion outside the zone
      {kStartSfen, "3c3d", false},   // the opponent's piece
      {kStartSfen, "5e5d", false},   // empty source
      {kStartSfen, "P*5e", false},   // nothing in hand
      {kStartSfen, "7g7", false},
      {kStartSfen, "7g7f++", false},
      {kStartSfen, "0g7f", false},
      {kStartSfen, "7j7f", false},
      {kStartSfen, "p*5e", false},
      {kStartSfen, "K*5e", false},
      // A bishop exchange: taking with or without promotion.
      {"lnsgkgsnl/1r5b1/pppppp1pp/6p2/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 3", "8h2b+", true},
      {"lnsgkgsnl/1r5b1/pppppp1pp/6p2/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 3", "8h2b", true},
      // A pawn must promote on the last rank; a drop there is refused.
      {"4k4/2P6/9/9/9/9/9/9/4K4 b P 1", "7b7a", false},
      {"4k4/2P6/9/9/9/9/9/9/4K4 b P 1", "7b7a+", true},
      {"4k4/2P6/9/9/9/9/9/9/4K4 b P 1", "P*1a", false},
      {"4k4/9/9/9/9/9/9/9/4K4 b N 1", "N*1b", false},
      {"4k4/9/9/9/9/9/9/9/4K4 b N 1", "N*1c", true},
      // Two pawns on a file; the king may not walk into check.
      {"4k4/9/9/9/9/9/4P4/9/4K4 b P 1", "P*5e", false},
      {"4k4/9/9/9/9/9/9/3r5/4K4 b - 1", "5i6i", false},
      {"4k4/9/9/9/9/9/9/3r5/4K4 b - 1", "5i6h", true},
      // Mate by a dropped pawn is refused; the same pawn giving check with an
      // escape is allowed.
      {"8k/6S2/8G/9/9/9/9/9/4K4 b P 1", "P*1b", false},
      {"8k/9/9/9/9/9/9/9/4K4 b P 1", "P*1b", true},
  };
  for (const Case& c : cases) {
    const KifuPosition p = Parse(c.sfen);
    KifuMove move;
    std::string error;
    EXPECT_EQ(ParseMove(p, c.move, &move, &error), c.legal) << c.sfen << " " << c.move << " " << error;
    if (c.legal) {
      EXPECT_EQ(FormatMove(move), c.move);
      bool listed = false;
      for (const KifuMove& m : LegalMoves(p)) listed = listed || m == move;
      EXPECT_TRUE(listed) << c.move;
    }
  }
}
