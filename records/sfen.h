// Positions as SFEN text ("BOARD SIDE HANDS [NUMBER]") and moves in
// coordinate form (7g7f, 8h2b+, P*5e) on the record model.
#pragma once

#include <string>
#include <string_view>

#include "records/kifu_move.h"
#include "records/kifu_position.h"

// What a reader asks of the position beyond the form of the text.
enum class SfenCheck {
  // A game position: no more pieces than one set holds (hands included),
  // exactly one king a side, no two unpromoted pawns of a side on a file, no
  // piece that could never move, the side not to move not in check; a hand
  // count is 1 or more.
  kGame,
  // A mate problem: the board and hands as written, kings optional; a hand
  // holds up to 18 of a kind, and a count of 0 stands for no count ("0P" is
  // one pawn).
  kProblem,
};

// Reads three or four fields parted by spaces or tabs; the move number (1
// when absent) goes to *number. Pieces in neither the board nor a hand are
// in the box. False, with the reason in *error, when the text is malformed
// or the position fails the check; *position and *number are then as they
// were. number and error may be null.
bool ParseSfenPosition(std::string_view text, SfenCheck check, KifuPosition* position, int* number,
                       std::string* error);
// Hands in the order R B G S N L P, the first player's first; "-" for none.
std::string FormatSfenPosition(const KifuPosition& position, int number);

// Reads a coordinate move of the side to move and checks it by the full
// rules (IsFullyLegalMove); on success *move is complete and can be made.
bool ParseCoordinateMove(const KifuPosition& position, std::string_view text, KifuMove* move,
                         std::string* error);
std::string FormatCoordinateMove(const KifuMove& move);
