// The short candidate lists of the search's evasion and recapture stage and
// of the horizon search: evasions, captures onto one square, the horizon's
// captures and promotions, and its captures on the squares of a pending
// threat. None of them changes the position; each writes at most capacity
// records into the caller's buffer.
#pragma once

#include "engine/engine_position.h"

struct EngineState;

// [game phase][horizon index 0..3]: a horizon candidate must gain strictly
// more than this.
extern const int HorizonGainThreshold[3][4];
// The entry for the phase and index: an index below 0 counts as 0 and one
// above 3 as 3; a phase outside 0..2 counts as the nearest phase.
int HorizonThreshold(int game_phase, int horizon_index);

// The moves out of check of the side to move, linked as array neighbours:
// captures of the checker (not by the king, not by a pinned piece), then
// drops and board moves onto the squares between a distant slider and the
// king that the side defends, then king steps onto squares the opponent
// does not attack at all (x-ray included). In double check, and when the
// side is not in check at all, only king steps.
// Rook, bishop and pawn moves that may promote are given promoting only, a
// lance onto the second rank from the far edge likewise. While the state's
// ThreatKey is set every candidate passes the threat filter with last as
// the opponent's last move. Nothing (null, count 0) without a king.
EngineMove* GenerateSearchEvasions(const EngineState& state, const EnginePosition* position, const EngineMove* last,
                                   int* count, EngineMove* buffer, int capacity);

// The captures onto (file, rank), one per direct attacker of the side to
// move, cheapest first, promoting where the attacker may; on a defended
// square the generation stops at the first capture whose exchange value is
// below -400. *best receives the highest exchange value seen, at least 101
// on an undefended piece other than an unpromoted pawn; 0 with no records.
// Returns the number written.
int GenerateCapturesTo(const EngineState& state, const EnginePosition* position, int file, int rank,
                       EngineMove* buffer, int capacity, int* best);

// The horizon search's candidates without a pending threat: promoting pawn
// pushes and captures worth more than the threshold of the horizon index,
// and an unpromoted rook's promotion on the farthest zone square of its file
// that the opponent does not attack. Through the threat filter.
int GenerateHorizonMoves(const EngineState& state, const EnginePosition* position, const EngineMove* last,
                         int horizon_index, EngineMove* buffer, int capacity);

// The horizon search's candidates with a pending threat: on the squares of
// the current threat list, captures worth more than the threshold, and onto
// empty zone squares promoting pawn pushes worth more and rook promotions
// onto undefended squares. No threat filter.
int GenerateThreatCaptures(const EngineState& state, const EnginePosition* position, int horizon_index,
                           EngineMove* buffer, int capacity);
