// Conversions between the application's pieces, positions and moves and the
// engine's: piece codes both ways, the board image into an engine position,
// a game move into an engine move, the engine's answer back into the
// eight-byte move of the request block, and record positions and moves to
// and from the engine's.
#pragma once

#include <cstdint>

#include "engine/computer_request.h"
#include "engine/engine_position.h"
#include "records/engine_board_image.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"

// Application code (1 pawn .. 8 king, +8 promoted, 0x10 the second player)
// to engine code; 0 for an empty cell or a code that names no piece.
EnginePieceCode KifuToEnginePiece(uint8_t kifu);
// Engine code to application code, a code without owner bits (a piece in
// hand) as the first player's; 0 for anything that is no piece.
uint8_t EngineToKifuPiece(EnginePieceCode engine);

// The engine position of a board image with the given side to move. Returns
// 0, or -1 when the image is refused (a code that names no piece, a second
// king of one side, more pieces of a kind than a set holds, a side other than
// 0 or 1); the position is unusable then.
int ImportPosition(EnginePosition* position, const EngineBoardImage* image, int side);

// One game move as the engine records it, read on the position after the
// move: the mover's id from the destination, the captured piece's id from the
// top of its kind's hand stack (40 when nothing was taken). Returns 0, or -1
// when the entry does not fit the position (squares off the board, a drop
// kind that is no hand piece, nothing on the destination).
int ImportMove(const EnginePosition* position, const HistoryMove* entry, EngineMove* out);

// The answer move in the request block's form: a board move with its source
// square, a drop with 11 (first player) or 12 and the application kind; type
// 0. The two bytes the engine does not own are left as they are.
void ExportResultMove(const EngineMove* move, int side, ResultMove* out);

// The engine setup of a record position: board, hands and side to move as
// they are, a cell that names no piece left empty. Nothing is checked.
void KifuToEngineSetup(const KifuPosition& position, EngineSetup* setup);
// The record position of an engine setup, the piece box recounted; a board
// code without an owner bit is left empty.
KifuPosition EngineToKifuPosition(const EngineSetup& setup);

// The engine's own record of a record move, as its generator writes it on
// the position; a non-promotion that the generator leaves out (rook, bishop
// or pawn in the zone) is the promoting move with nari cleared. False when
// the generator has no such move.
bool KifuToEngineMove(const EnginePosition* position, const KifuMove& move, EngineMove* out);
// The record move of an engine move, completed on the record position (a
// drop from the hand of the side to move). False when the position has
// nothing to move there.
bool EngineToKifuMove(const KifuPosition& position, const EngineMove& move, KifuMove* out);
