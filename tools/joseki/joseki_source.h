// Readable opening-book sources and the book files built from them.
//
// A source file holds opening lines, one per "line" statement, as moves in
// coordinate form (7g7f, 8h2b+, P*5e), played from a start position. Each
// statement before a line sets what the following lines carry:
//   start <even|lance|bishop|rook|rook-lance|two|four|six>
//   books <0..5>        the lowest book level whose file holds the lines
//   sente <strategy...> strategies the first player's moves suit
//   gote <strategy...>  the same for the second player's moves
//   level <0..3>        the moves' level (weight in the choice; 3: never
//                       played); a move may carry its own as 7g7f:1
// '#' starts a comment. Every move is checked with the record library's
// rules when the file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/book/book_file.h"
#include "records/kifu_position.h"

namespace kvs::joseki {

constexpr int kBookLevels = 6;

struct SourceMove {
  KifuMove move;
  int level = 0;
};

struct SourceLine {
  std::string file;
  int line_number = 0;
  int start = TEAI_HIRATE;  // handicap code of the start position
  int first_book = 0;       // lowest book level that holds the line
  uint32_t attributes[2] = {0, 0};  // by the side that moves
  std::vector<SourceMove> moves;
};

// The plies of a line that the book of a level holds.
int PlyCap(int book_level);

// The attribute bits of a strategy name ("yagura", "shiken", ...), or of a
// number 1..21 or 31; 0 when it names none.
uint32_t StrategyBits(const std::string& name);

// Parses a coordinate move of the side to move in the position; false with
// the reason when it is no legal move there (board rules, the king left in
// check, a pawn drop that mates, a promotion the rules do not allow or
// require).
bool ParseCoordinateMove(const KifuPosition& position, const std::string& text, KifuMove* move,
                         std::string* why);

// Reads a source file and checks every move. False with "file:line: reason"
// at the first fault.
bool ReadSourceFile(const std::string& path, std::vector<SourceLine>* lines, std::string* error);

// The start position of a line.
KifuPosition StartPosition(int start);

// The book of a level for the even game (handicap false) or the handicaps:
// every position of the lines it holds with the moves played there (the same
// move in several lines once, with the lowest level and all their
// strategies). Keys and move codes are seen from the side to move.
std::vector<book::BookEntry> CollectBook(const std::vector<SourceLine>& lines, int book_level,
                                         bool handicap);

// The book code of a record move played by the side to move.
uint16_t BookCodeOf(const KifuMove& move, int side, int level);

// A bucket count for a book of n positions.
uint32_t BucketCountFor(size_t positions);

}  // namespace kvs::joseki
