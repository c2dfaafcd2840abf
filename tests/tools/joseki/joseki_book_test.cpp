// The opening books as built: every position of every source line is found
// by the engine's key with exactly the moves the lines play there, and the
// source reader stops at faulty lines with their file and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine_state.h"
#include "engine/joseki.h"
#include "engine/kifu_convert.h"
#include "engine/strategy.h"
#include "tools/joseki/joseki_source.h"

namespace {

using kvs::joseki::SourceLine;

// The build passes the paths as one string joined by '|'. Empty entries are dropped, so "a||b"
// gives two files.
std::vector<std::string> SourceFiles() {
  std::vector<std::string> files;
  std::stringstream list(KVS_JOSEKI_SOURCES);
  std::string file;
  while (std::getline(list, file, '|')) {
    if (!file.empty()) files.push_back(file);
  }
  return files;
}

// One vector goes through all the calls and collects the lines of every file. A file that fails is
// reported and the remaining ones are still read.
std::vector<SourceLine> ReadAllSources() {
  std::vector<SourceLine> lines;
  for (const std::string& file : SourceFiles()) {
    std::string error;
    EXPECT_TRUE(kvs::joseki::ReadSourceFile(file, &lines, &error)) << error;
  }
  return lines;
}

// A move as the board shows it: source square (0 and the record kind for a
// drop), destination, promotion.
using BoardMove = std::tuple<int, int, int, int, int>;

// Promotion is reduced to 0 or 1 so that tuples from the record and from the book compare equal.
// The move 7g7f becomes {7, 7, 7, 6, 0}.
BoardMove BoardMoveOf(const KifuMove& m) {
  if (m.IsDrop()) return {0, m.piece.GetKind(), m.to_file, m.to_rank, 0};
  return {m.from_file, m.from_rank, m.to_file, m.to_rank, m.promote != 0 ? 1 : 0};
}

// The book move turned back to the board for the side to move, its drop kind
// in the record numbering.
BoardMove BoardMoveOf(const kvs::book::BookMove& b, int side) {
  // Book moves are stored as seen by the side to move, so for side 1 both coordinates turn through
  // 10 - x: a stored 7g7f is 3c3d on the board.
  auto board = [side](int x) { return side == 1 ? 10 - x : x; };
  // A source file of 0 marks a drop, and the source rank then carries the kind counted the other
  // way: 7 stands for record kind 1.
  if (b.from_file == 0) return {0, 8 - b.from_rank, board(b.to_file), board(b.to_rank), 0};
  return {board(b.from_file), board(b.from_rank), board(b.to_file), board(b.to_rank), b.promote};
}

// All that the source lines say about one position, merged over every line that reaches it. The
// position itself is kept so that the engine can later work out its own key from it.
struct Expected {
  std::map<BoardMove, int> level;  // lowest level of each move
  std::map<BoardMove, uint32_t> attributes;
  KifuPosition position;
};

TEST(JosekiBooks, EveryLineIsFoundWithItsMovesAtEveryLevel) {
  const std::vector<SourceLine> lines = ReadAllSources();
  ASSERT_GT(lines.size(), 20u);
  auto state = NewEngineState();
  // A fixed seed makes the random choices of JosekiChoose the same on each run.
  SetRandomSeed(*state, 7);
  for (int level = 0; level < kvs::joseki::kBookLevels; ++level) {
    for (int handicap = 0; handicap < 2; ++handicap) {
      // What the lines say, gathered here on their own.
      std::map<std::pair<uint32_t, uint32_t>, Expected> expected;
      for (const SourceLine& line : lines) {
        // Handicap 0 takes only lines from the even start and 1 takes all the others. A line with
        // first_book 2 is left out of books 0 and 1.
        if ((line.start != TEAI_HIRATE) != (handicap != 0) || line.first_book > level) continue;
        KifuPosition p = kvs::joseki::StartPosition(line.start);
        // Each book follows a line only as far as its level's ply cap. The position after the last
        // move taken gets no entry from this line, since the line plays nothing there.
        for (size_t i = 0; i < line.moves.size() && static_cast<int>(i) < kvs::joseki::PlyCap(level); ++i) {
          uint32_t key[2];
          // The key is taken before the move is made, so the move is filed under the position it
          // is played from. Lines that transpose into the same position share one entry.
          p.ComputeHash(key);
          Expected& e = expected[{key[0], key[1]}];
          e.position = p;
          const BoardMove m = BoardMoveOf(line.moves[i].move);
          auto [it, fresh] = e.level.try_emplace(m, line.moves[i].level);
          // When several lines play the same move here, the lowest level wins, while their
          // attributes are combined with OR below.
          if (!fresh) it->second = std::min(it->second, line.moves[i].level);
          // This must come before MakeMove, because p.teban still names the side that is playing
          // this move.
          e.attributes[m] |= line.attributes[p.teban];
          ASSERT_EQ(p.MakeMove(line.moves[i].move), 1);
        }
      }
      ASSERT_FALSE(expected.empty());

      char path[256];
      // Level 2 with handicap 1 gives f2_001.jdb.
      std::snprintf(path, sizeof path, "%s/f%d_%03x.jdb", KVS_JOSEKI_DIR, level, handicap);
      ASSERT_EQ(kvs::book::CheckBookFile(path), "") << path;
      JosekiBook* book = nullptr;
      ASSERT_EQ(JosekiInit(path, &book), JOSEKI_LOADED) << path;
      // With equal counts and every expected position found below, the book has no room for
      // positions that the lines never reach.
      EXPECT_EQ(book->image.nk, expected.size()) << path;

      for (const auto& [key, e] : expected) {
        // The engine finds the position by its own key of its own position.
        EngineBoardImage image;
        e.position.ExportEngineBoard(image);
        EnginePosition position;
        ASSERT_EQ(ImportPosition(&position, &image, e.position.teban), 0);
        uint16_t* codes = nullptr;
        uint32_t* attributes = nullptr;
        const int n = JosekiLookup(book, &position, &codes, &attributes);
        // The count rules out missing moves and the membership check below rules out foreign ones,
        // provided the book lists no move twice.
        ASSERT_EQ(static_cast<size_t>(n), e.level.size()) << path;
        for (int i = 0; i < n; ++i) {
          const kvs::book::BookMove b = JosekiDecodeMove(codes[i]);
          const BoardMove m = BoardMoveOf(b, e.position.teban);
          ASSERT_EQ(e.level.count(m), 1u) << path;
          EXPECT_EQ(b.level, e.level.at(m));
          EXPECT_EQ(attributes[i], e.attributes.at(m));
        }
        // The choice plays one of them, as the record's rules allow.
        EngineMove chosen;
        const int playable = JosekiChoose(*state, book, &position, JosekiLevelWeights[JOSEKI_WEIGHTS_GAME],
                                          &chosen, nullptr, SENKEI_MASK_ANY);
        bool any_weight = false;
        // Moves of level 3 carry no weight in a game, so a position with nothing but such moves
        // must yield no choice, although the lookup finds it.
        for (const auto& [m, lv] : e.level) any_weight = any_weight || lv < 3;
        ASSERT_EQ(playable, any_weight ? 1 : 0) << path;
        if (playable == 1) {
          ResultMove r;
          ExportResultMove(&chosen, e.position.teban, &r);
          // The engine's answer is rebuilt as a record move so that the record library, and not
          // the engine, judges whether it is legal.
          KifuMove km(r.from_file, r.from_rank, r.to_file, r.to_rank, 0, 0, r.promote, SASHITE_NORMAL);
          // A drop has no source square to take the piece from, so its code is built from the kind
          // in from_rank and the side in bit 4: kind 1 for side 1 is 0x11.
          if (km.IsDrop()) km.piece = KomaCode(r.from_rank | (e.position.teban << 4));
          ASSERT_TRUE(km.IsDrop() || e.position.CompleteMove(km));
          // The move has not been made on e.position, so the destination still holds the piece
          // being taken, if there is one.
          km.captured = e.position.GetSquare(km.to_file, km.to_rank);
          EXPECT_GT(e.position.IsLegalMove(km, true), 0);
          EXPECT_EQ(e.level.count(BoardMoveOf(km)), 1u);
        }
      }
      JosekiFree(book);
    }
  }
}

// The book of each level holds the lower level's positions and more.
TEST(JosekiBooks, HigherLevelsHoldMore) {
  for (int handicap = 0; handicap < 2; ++handicap) {
    uint32_t previous = 0;
    for (int level = 0; level < kvs::joseki::kBookLevels; ++level) {
      char path[256];
      std::snprintf(path, sizeof path, "%s/f%d_%03x.jdb", KVS_JOSEKI_DIR, level, handicap);
      JosekiBook* book = nullptr;
      ASSERT_EQ(JosekiInit(path, &book), JOSEKI_LOADED);
      // Only the numbers of positions are compared, and equal numbers pass. Levels must run
      // upwards, since previous carries the count of the level below.
      EXPECT_GE(book->image.nk, previous) << path;
      previous = book->image.nk;
      JosekiFree(book);
    }
    // Here previous holds the count of the highest level, which must exceed 150 for the even start
    // and 60 for handicaps.
    EXPECT_GT(previous, handicap == 0 ? 150u : 60u);
  }
}

TEST(JosekiSources, FaultsAreReportedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* error;  // after "path:"
  };
  const char* head = "start even\nsente yagura\ngote yagura\n";
  // Moves are numbered from 1 across both sides. In the second bishop case sente holds only the
  // bishop taken on 2b and drops it at move 5, so the drop at move 7 has nothing in hand. In the
  // king case gote's pawn reaches 5e at move 4 and guards 5f, which the king enters at move 9.
  const Case cases[] = {
      {"line 7g7f 3c3d 7f7d\n", "4: move 3 '7f7d': not a move of the side to move"},
      {"line 7g7f+\n", "4: move 1 '7g7f+': this piece cannot promote here"},
      {"line 7g7f 3c3d 8h2b+ 3a2b P*5e\n", "4: move 5 'P*5e': not a move of the side to move"},
      {"line 7g7f 3c3d 8h2b+ 3a2b B*5e 5a4b B*3c\n", "4: move 7 'B*3c': not a move of the side to move"},
      {"line 7g7f:4\n", "4: move 1 '7g7f:4': level must be 0 to 3"},
      {"line 7g\n", "4: move 1 '7g': not a move in coordinate form"},
      {"line 5g5f 5c5d 5f5e 5d5e 5i5h 5e5f 5h6h 5f5g 6h7h 5g5h+\n", ""},
      {"line 5g5f 5c5d 5f5e 5d5e 5i5h 5a5b 5h5g 9c9d 5g5f\n", "4: move 9 '5g5f': the move leaves the king in check"},
      {"level 5\n", "4: level takes one value 0 to 3"},
      {"start odd\n", "4: unknown start position"},
      {"sente castle\n", "4: unknown strategy 'castle'"},
      {"move 7g7f\n", "4: unknown statement 'move'"},
  };
  for (const Case& c : cases) {
    const std::string path = testing::TempDir() + "/joseki_source.jsk";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(head, f);
    std::fputs(c.text, f);
    std::fclose(f);
    std::vector<SourceLine> lines;
    std::string error;
    const bool ok = kvs::joseki::ReadSourceFile(path, &lines, &error);
    // An empty expected message marks the one line that must be read without a fault.
    if (c.error[0] == '\0') {
      EXPECT_TRUE(ok) << c.text << error;
    } else {
      EXPECT_FALSE(ok) << c.text;
      // The whole message is compared, so a change of wording in the reader has to be repeated in
      // the table.
      EXPECT_EQ(error, path + ":" + c.error);
    }
    std::remove(path.c_str());
  }
  std::vector<SourceLine> lines;
  std::string error;
  const std::string path = testing::TempDir() + "/joseki_before.jsk";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# nothing yet\n\nline 7g7f\n", f);
  std::fclose(f);
  EXPECT_FALSE(kvs::joseki::ReadSourceFile(path, &lines, &error));
  EXPECT_EQ(error, path + ":3: a line before any start");
  std::remove(path.c_str());
}

}  // namespace
