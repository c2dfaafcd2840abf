// Consistency of a move record with a position, and the piece ids of a move.
#pragma once

#include <cstddef>

#include "engine/engine_position.h"

// 0 when the move fits the position (a pass always fits), 1 when it does
// not: codes, squares, the drop, promotion and dead-end rules, the attack
// records and the piece ids are checked; the mover's own king, the promotion
// zone and pawn-drop mate are not. A rejection is passed to TraceLog with the
// position and the move. Neither argument changes.
int ValidateMove(const EnginePosition* position, const EngineMove* move);

// The same check; on a rejection the error line as ValidateMove traces it
// (" ***** Error: ", the reason, a line end, and for a wrong id a second
// line with the record's and the position's id) is written to out,
// NUL-terminated and cut to fit. out is left empty when the move fits.
int ValidateMoveWithText(const EnginePosition* position, const EngineMove* move, char* out, size_t size);

// Sets my_number (the id on the source square, or for a drop the id on top
// of the kind's hand stack) and his_number (the id on the destination for a
// capture, else 40). Ids that the record's squares or kind cannot name are
// set to 40.
void FillMovePieceIds(const EnginePosition* position, EngineMove* move);
