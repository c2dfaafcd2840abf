// The strategy database: the source language, the built file, and the shogi
// sense of the tables the engine plays by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sdb/sdb_data.h"
#include "tools/sdb/sdb_print.h"

namespace kvs::sdb {
namespace {

// Checks the strategy tables on three levels: the text language they are written in, the binary
// image they are stored in, and the shogi sense of their values. Small inline sources go through
// ParseSources, and where needed CheckComplete and Serialize, while the shogi tests look up single
// entries with V in the database that Built parses once from the real source folder and shares.
// The row constants must keep the order of rows inside a table: K is 7, and the layout test skips
// seven rows to reach it.
enum Row { R, B, G, S, N, L, P, K, D };

// A source holding every strategy (all zero) after the given text, so that
// small fixtures pass the completeness check.
std::vector<SourceFile> Fixture(const std::string& text) {
  std::string all;
  // Strategies inherit from t, so the given text must define a table of that name. Whatever it
  // sets there shows up in each strategy, which is why the layout test finds the same values in 0
  // and 31.
  for (int s = 0; s < kStrategies; ++s) all += "strategy " + std::to_string(s) + " from t\n";
  return {{"a.sdt", text}, {"b.sdt", all}};
}

const Database& Built() {
  // Parsed on the first call and kept for the whole run. The lambda returns a value, so it can
  // only use EXPECT, not ASSERT: after a failure the later tests still run, on whatever was
  // parsed.
  static const Database db = [] {
    std::vector<SourceFile> files;
    Database d;
    std::string error;
    EXPECT_TRUE(ReadSourceFolder(KVS_SDB_SOURCE_DIR, &files, &error)) << error;
    EXPECT_TRUE(ParseSources(files, &d, &error)) << error;
    EXPECT_TRUE(CheckComplete(d, &error)) << error;
    return d;
  }();
  return db;
}

// Entry of row at the square fr (file, rank) seen from the owner.
int V(int strategy, int phase, int row, int fr) {
  // The square is written as two digits, so 59 splits into file 5 and rank 9.
  return Built().tables[strategy][phase][Index(row, fr / 10, fr % 10)];
}

TEST(SdbFile, BuiltFileIsTheSourcesImage) {
  std::string image, error;
  ASSERT_TRUE(ReadWholeFile(KVS_SDB_FILE, &image, &error)) << error;
  // 3 bytes of magic, then 32 strategies of 3 phases, each 9 rows of 81 four-byte values: 3 + 32 *
  // 3 * 2916 = 279939.
  ASSERT_EQ(image.size(), 279939u);
  EXPECT_EQ(image.substr(0, 3), "SDB");
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two binary strings
  // of some 280 KB.
  EXPECT_TRUE(image == Serialize(Built())) << "t2_0.sdb is not built from data/sdb";
  for (int s = 0; s < kStrategies; ++s) {
    for (int p = 0; p < kPhases; ++p) {
      Table t{};
      ASSERT_TRUE(ReadTable(image, s, p, &t)) << s << "/" << p;
      EXPECT_EQ(t, Built().tables[s][p]) << s << "/" << p;
      for (int row = 0; row < kRows; ++row) {
        bool any = false;
        for (int sq = 0; sq < kSquares; ++sq) {
          int v = t[row * kSquares + sq];
          any |= v != 0;
          // Bounds the size of the shipped values on both sides; a slipped digit in a source shows
          // up here with its row.
          EXPECT_LE(std::abs(v), 600) << s << "/" << p << " row " << kRowLetters[row];
        }
        EXPECT_TRUE(any) << "empty row " << kRowLetters[row] << " in " << s << "/" << p;
      }
    }
  }
}

TEST(SdbFile, LayoutAndDamagedImages) {
  // The first value of a block is the owner's file 9, rank 1; the last, file
  // 1, rank 9. Offsets are computed here from the file layout alone.
  Database db;
  std::string error;
  // The phase line limits the changes to phase 2, so the other phases of the same tables must stay
  // zero.
  ASSERT_TRUE(ParseSources(Fixture("table t\nphase 2\nK 91=100 19=-7\n"), &db, &error)) << error;
  ASSERT_TRUE(CheckComplete(db, &error)) << error;
  std::string image = Serialize(db);
  ASSERT_EQ(image.size(), kFileSize);
  auto at = [&](size_t offset) {
    // Values are 32-bit, low byte first: -7 is stored as F9 FF FF FF. The casts to unsigned char
    // keep a byte of 0x80 or more from spreading its sign over the higher bytes.
    return static_cast<int>(static_cast<unsigned char>(image[offset]) |
                            static_cast<unsigned char>(image[offset + 1]) << 8 |
                            static_cast<unsigned char>(image[offset + 2]) << 16 |
                            static_cast<unsigned char>(image[offset + 3]) << 24);
  };
  for (int s : {0, 31}) {
    // Skips the magic, the tables before phase 2 of strategy s, and the seven rows before K: 8103
    // for strategy 0 and 279291 for 31, which leaves exactly the rows K and D before the end of
    // the file.
    size_t block = 3 + (3 * s + 2) * 2916 + 7 * 324;
    EXPECT_EQ(at(block), 100);
    EXPECT_EQ(at(block + 80 * 4), -7);
    EXPECT_EQ(at(block - 2 * 2916), 0);  // phase 0 untouched
  }

  Table t{};
  EXPECT_TRUE(ReadTable(image, 31, 2, &t));
  EXPECT_EQ(t[Index(K, 9, 1)], 100);
  EXPECT_FALSE(ReadTable("SDB", 0, 0, &t));
  EXPECT_FALSE(ReadTable("", 0, 0, &t));
  // With the last byte gone only the last table is cut. The reader refuses that one but still
  // reads the table before it, so it checks the range asked for and not the whole file size.
  EXPECT_FALSE(ReadTable(image.substr(0, kFileSize - 1), 31, 2, &t));
  EXPECT_TRUE(ReadTable(image.substr(0, kFileSize - 1), 31, 1, &t));
  std::string wrong = image;
  wrong[2] = 'C';
  EXPECT_FALSE(HasMagic(wrong));
  EXPECT_FALSE(ReadTable(wrong, 0, 0, &t));
  EXPECT_FALSE(ReadTable(image, 32, 0, &t));
  EXPECT_FALSE(ReadTable(image, 0, 3, &t));
}

TEST(SdbSource, InheritanceWeightsAndGrids) {
  // Blank and comment lines inside a board do not count as ranks. In u the percentages scale what
  // is added in phases 1 and 2, while a plain "=" writes its number unscaled.
  const std::string text =
      "table t\n"
      "phase 0\n"
      "G =  # comment\n"
      " 1 2 3 4 5 6 7 8 9\n"
      "\n"
      " # a comment line inside the board\n"
      " . . . . . . . . .\n"
      " . . . . . . . . .\n . . . . . . . . .\n . . . . . . . . .\n"
      " . . . . . . . . .\n . . . . . . . . .\n . . . . . . . . .\n"
      "-1 . . . . . . . -9\n"
      "table u from t\n"
      "phase 0 1:150% 2:50%\n"
      "G 91+3 19-3\n"
      "K +\n"
      ". . . . . . . . .\n. . . . . . . . .\n. . . . . . . . .\n. . . . . . . . .\n"
      ". . . . . . . . .\n. . . . . . . . .\n. . . . . . . . .\n. . . . . . . . .\n"
      ". . . . 5 . . . .\n"
      "K 59=1\n";
  Database db;
  std::string error;
  std::vector<SourceFile> files = {{"a.sdt", text + "strategy 5 from u\nphase 1\nK 59+1\n"}};
  ASSERT_TRUE(ParseSources(files, &db, &error)) << error;
  // Parsing accepts a source that lacks strategies; only the completeness check refuses it,
  // listing the missing numbers, here without 5.
  EXPECT_FALSE(CheckComplete(db, &error));
  EXPECT_NE(error.find("0 1 2 3 4 6"), std::string::npos) << error;
  const auto& s5 = db.tables[5];
  EXPECT_EQ(s5[0][Index(G, 9, 1)], 4);    // 1 + 3
  EXPECT_EQ(s5[0][Index(G, 1, 1)], 9);
  EXPECT_EQ(s5[0][Index(G, 1, 9)], -12);  // -9 - 3
  EXPECT_EQ(s5[1][Index(G, 9, 1)], 5);    // 0 + 3 × 1.5 = 4.5, half away from zero
  EXPECT_EQ(s5[1][Index(G, 1, 9)], -5);
  EXPECT_EQ(s5[2][Index(G, 9, 1)], 2);    // 1.5 → 2
  EXPECT_EQ(s5[0][Index(K, 5, 9)], 1);    // set after the weighted add
  // The "=" puts 1 in all three phases, replacing the weighted 5 of the board. The strategy then
  // adds 1 in phase 1 alone, giving 2; had "=" been scaled, 1.5 + 1 would not round to 2.
  EXPECT_EQ(s5[1][Index(K, 5, 9)], 2);
  EXPECT_EQ(s5[2][Index(K, 5, 9)], 1);
  EXPECT_EQ(s5[0][Index(G, 5, 5)], 0);
}

TEST(SdbSource, GarbledSourcesFailWithTheirLine) {
  // The message need only occur somewhere in the error. A short rank is reported at its own line,
  // but a board that ends early at the line that opened it. In the last case each number is
  // accepted by itself; the tenfold add brings the value to 99999 + 999990 = 1099989, which is out
  // of range.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"K 59=1\n", "a.sdt:1: row before any table"},
      {"table t\nphase 3\n", "a.sdt:2: bad phase '3'"},
      {"table t\nphase 1:50\n", "a.sdt:2: bad phase weight"},
      {"table t\nfoo 1\n", "a.sdt:2: unknown statement 'foo'"},
      {"table t\ntable t\n", "a.sdt:2: table 't' defined twice"},
      {"table t\nstrategy 1 from t\nstrategy 1 from t\n", "a.sdt:3: strategy 1 defined twice"},
      {"strategy 32\n", "a.sdt:1: strategy number must be 0..31"},
      {"strategy 1 from 2\n", "a.sdt:1: unknown parent '2'"},
      {"table t from nothing\n", "unknown parent 'nothing'"},
      {"table t\nK 09=1\n", "a.sdt:2: bad square change '09=1'"},
      {"table t\nK 59=x\n", "a.sdt:2: bad number"},
      {"table t\nK 59+-1\n", "a.sdt:2: bad square change"},
      {"table t\nK 59=1000001\n", "a.sdt:2: bad number"},
      {"table t\nK\n", "a.sdt:2: expected"},
      {"table t\nK =\n1 2 3 4 5 6 7 8\n", "a.sdt:3: a rank needs 9 values, found 8"},
      {"table t\nK =\n1 2 3 4 5 6 7 8 z\n", "a.sdt:3: bad value 'z'"},
      {"table t\nK +\n. . . . . . . . .\n", "a.sdt:2: board cut off: 1 of 9 ranks"},
      {"table t\nphase 0:1000%\nK 59=99999 59+99999\n", "a.sdt:3: value out of range"},
  };
  for (const Case& c : cases) {
    Database db;
    std::string error;
    EXPECT_FALSE(ParseSources({{"a.sdt", c.text}}, &db, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
  }
}

// The king's castle square beats its start (59) and the other wing's mirror
// square, in the opening and the middle game.
TEST(SdbShogi, KingsCastleOnTheirWing) {
  struct Case {
    int strategy, castle;
  } cases[] = {{1, 88}, {31, 88}, {2, 79}, {3, 28}, {4, 28}, {5, 78}, {6, 28}, {7, 88},
               {8, 99}, {9, 19}, {11, 28}, {17, 28}, {19, 19}, {21, 88}, {18, 48}, {10, 58},
               {15, 78}, {13, 78}};
  for (const Case& c : cases) {
    // Reflects the file and keeps the rank: 88 gives 28. A castle on file 5 is its own mirror, so
    // 58 skips the comparison below.
    int mirror = (10 - c.castle / 10) * 10 + c.castle % 10;
    for (int p : {0, 1}) {
      EXPECT_GT(V(c.strategy, p, K, c.castle), V(c.strategy, p, K, 59) + 30)
          << c.strategy << " phase " << p;
      if (mirror != c.castle) {
        EXPECT_GT(V(c.strategy, p, K, c.castle), V(c.strategy, p, K, mirror) + 30)
            << c.strategy << " phase " << p;
      }
      // Subtracting 2 lowers only the rank digit, 88 to 86, which stays on the file because the
      // castles listed are on rank 8 or 9.
      EXPECT_LT(V(c.strategy, p, K, c.castle - 2), V(c.strategy, p, K, 59))
          << "king two ranks up, " << c.strategy;
    }
  }
  // The general table has no preferred wing, but castles either way.
  for (int p : {0, 1}) {
    EXPECT_EQ(V(0, p, K, 28), V(0, p, K, 88));
    EXPECT_GT(V(0, p, K, 28), V(0, p, K, 59) + 30);
  }
}

// Ranging strategies want the rook on their file; static ones keep it home.
TEST(SdbShogi, RookFiles) {
  struct Case {
    int strategy, square;
  } ranging[] = {{3, 68}, {4, 88}, {6, 78}, {9, 68}, {11, 78}, {17, 58}, {19, 68}, {15, 48}};
  for (const Case& c : ranging) {
    for (int p : {0, 1}) {
      // 28 is the rook's starting square; the chosen file must beat it by at least 20 in both
      // phases.
      EXPECT_GE(V(c.strategy, p, R, c.square), V(c.strategy, p, R, 28) + 20) << c.strategy;
    }
  }
  // Static strategies are checked in the opening only, and any lead over the other files is
  // enough.
  for (int s : {1, 2, 5, 7, 8, 13, 21, 31}) {
    for (int sq : {58, 68, 78, 88}) EXPECT_GT(V(s, 0, R, 28), V(s, 0, R, sq)) << s << " " << sq;
  }
}

// The castle pieces stand better on their castle squares than at home, and
// the pawn in front of the castle loses by advancing.
TEST(SdbShogi, CastlePiecesAndPawnCover) {
  struct Case {
    int strategy, row, home, castle;
  } pieces[] = {
      {3, S, 39, 38}, {3, G, 69, 58}, {1, S, 79, 77}, {1, G, 69, 78}, {1, G, 49, 67},
      {8, S, 79, 88}, {8, G, 69, 79}, {8, L, 99, 98}, {9, L, 19, 18}, {9, S, 39, 28},
      {9, G, 49, 39}, {7, S, 79, 78}, {6, G, 49, 38}, {5, G, 49, 58}, {21, S, 79, 87},
      {2, S, 79, 77}, {2, N, 29, 37},
  };
  for (const Case& c : pieces) {
    for (int p : {0, 1}) {
      // No margin is asked for, but the order must hold in both phases.
      EXPECT_GT(V(c.strategy, p, c.row, c.castle), V(c.strategy, p, c.row, c.home))
          << c.strategy << " row " << kRowLetters[c.row] << " phase " << p;
    }
  }
  struct Push {
    int strategy, home;
  } pushes[] = {{3, 27}, {4, 27}, {9, 17}, {9, 27}, {1, 87}, {8, 97}, {8, 87}, {7, 87},
                {31, 87}, {19, 17}, {2, 67}};
  for (const Push& c : pushes) {
    for (int p : {0, 1}) {
      // One less in the rank digit is one step forward for the owner, 27 to 26.
      EXPECT_LT(V(c.strategy, p, P, c.home - 1), V(c.strategy, p, P, c.home))
          << c.strategy << " pawn " << c.home << " phase " << p;
    }
  }
  // Mino and yagura push the pawns their castles are built behind.
  EXPECT_GT(V(1, 0, P, 76), V(1, 0, P, 77));
  EXPECT_GT(V(1, 0, P, 66), V(1, 0, P, 67));
  EXPECT_GT(V(3, 0, P, 66), V(3, 0, P, 67));
}

// In the opening the general table's knights and lances sit at the levels the
// opening rules write for a king on the centre file, so that nothing jumps
// when those rules take over.
TEST(SdbShogi, GeneralMinorPiecesMatchTheOpeningRules) {
  // The arrays start at the first rank where the piece may stand unpromoted, 3 for a knight and 2
  // for a lance, hence the index offsets below. Knights on the edge files sit about 60 lower than
  // the inner ones.
  const int knight_inner[] = {-80, -76, -75, -76, -77, -79, -79};  // ranks 3..9
  const int knight_edge[] = {-139, -136, -135, -136, -137, -139, -139};
  const int lance_edge[] = {-136, -135, -133, -130, -124, -112, -111, -110};  // ranks 2..9
  for (int rank = 3; rank <= 9; ++rank) {
    for (int file = 2; file <= 8; ++file)
      EXPECT_NEAR(V(0, 0, N, file * 10 + rank), knight_inner[rank - 3], 5) << file << rank;
    for (int file : {1, 9}) EXPECT_NEAR(V(0, 0, N, file * 10 + rank), knight_edge[rank - 3], 5);
  }
  for (int rank = 2; rank <= 9; ++rank) {
    for (int file : {1, 9}) EXPECT_NEAR(V(0, 0, L, file * 10 + rank), lance_edge[rank - 2], 5);
  }
}

TEST(SdbPrint, DiagramRowsAreRanksFromFileNine) {
  Table t{};
  for (int rank = 1; rank <= 9; ++rank) {
    // Each entry holds the name of its own square, so a swapped or mirrored axis is visible in the
    // printout.
    for (int file = 1; file <= 9; ++file) t[Index(K, file, rank)] = file * 10 + rank;
  }
  std::string text = FormatRow(t, K, nullptr);
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  // One heading line and nine ranks. Only the first 45 characters of a rank are compared, nine
  // columns of five.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1].substr(0, 45), "   91   81   71   61   51   41   31   21   11");
  EXPECT_EQ(lines[9].substr(0, 45), "   99   89   79   69   59   49   39   29   19");
  Table base = t;
  // With a base the row prints table minus base: lowering the base by 7 shows as +7, and equal
  // entries as dots.
  base[Index(K, 5, 9)] -= 7;
  text = FormatRow(t, K, &base);
  EXPECT_NE(text.find("    .    .    .    .    7    .    .    .    .  "), std::string::npos) << text;
}

}  // namespace
}  // namespace kvs::sdb
