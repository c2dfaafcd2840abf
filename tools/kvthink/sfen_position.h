// Positions and moves as text for the engine harness and the self-play
// driver: SFEN positions ("BOARD SIDE HANDS [NUMBER]", "startpos") on the
// record model's position, coordinate moves (7g7f, 8h2b+, P*5e) and the full
// rules of a game move (no move into check, no pawn-drop mate). The codec and
// the rules are the record library's (records/sfen.h, records/legal_moves.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/legal_moves.h"
#include "records/sfen.h"

namespace kvs::kvthink {

// The even start and the standard handicap starts as SFEN.
extern const char kStartSfen[];

// Reads an SFEN position; the move number (1 when absent) goes to *number.
// False, with the reason in *error, for any malformed or impossible position:
// wrong ranks or files, unknown letters, more pieces than one set holds, not
// exactly one king a side, two unpromoted pawns of a side on a file, a piece
// that could never move again, the side not to move in check.
inline bool ParseSfen(std::string_view text, KifuPosition* position, int* number, std::string* error) {
  return ParseSfenPosition(text, SfenCheck::kGame, position, number, error);
}
inline std::string FormatSfen(const KifuPosition& position, int number) {
  return FormatSfenPosition(position, number);
}

// Reads a coordinate move and checks it against every rule of the game; on
// success *move is complete (piece and capture filled) and can be made.
inline bool ParseMove(const KifuPosition& position, std::string_view text, KifuMove* move, std::string* error) {
  return ParseCoordinateMove(position, text, move, error);
}
inline std::string FormatMove(const KifuMove& move) { return FormatCoordinateMove(move); }

// The rules in full: the record library's move rules, the mover's king not
// left in check and no mate by a dropped pawn.
inline bool IsFullyLegal(const KifuPosition& position, const KifuMove& move) {
  return IsFullyLegalMove(position, move);
}
// Every legal move of the side to move.
inline std::vector<KifuMove> LegalMoves(const KifuPosition& position) { return FullyLegalMoves(position); }

// The opening book for the position's start: 0 the even game, 1 a handicap
// (some pieces are in the box).
int BookOfPosition(const KifuPosition& position);

}  // namespace kvs::kvthink
