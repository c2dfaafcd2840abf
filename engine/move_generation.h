// Move generation on an engine position, and the list and board utilities
// that the engine's generators share.
//
// Lists: a generator writes EngineMove records one after another from the
// start of the caller's buffer, links them as array neighbours (the first
// record's prev and the last record's next are null), stores the count and
// returns the buffer start, or null with count 0 when there is no move.
#pragma once

#include "engine/engine_position.h"

// The most moves a shogi position offers; every move buffer holds this many.
constexpr int MAX_ENGINE_MOVES = 593;

// All pseudo-legal moves of the side to move: drops (rook to pawn, file by
// file, rank by rank), then board moves by piece id. Rook, bishop and pawn
// moves that may promote are generated promoting only; king steps skip
// squares that the opponent attacks directly; a capture of a king is never
// generated. Moves of pinned pieces and pawn drops that mate are kept.
// Writing stops at capacity (a debug build asserts).
EngineMove* GenerateAllMoves(const EnginePosition* position, int* count, EngineMove* buffer,
                             int capacity = MAX_ENGINE_MOVES);

// The moves of the side-to-move's piece on (file, rank), by the same rules
// except that king steps ignore attacks; the records are not linked.
// Returns the number written; 0 when the square holds no piece of the side
// to move.
int GeneratePieceMoves(const EnginePosition* position, int file, int rank, EngineMove* buffer,
                       int capacity = MAX_ENGINE_MOVES);

// Takes the record out of the list whose head is given and returns the new
// head; the record's own links are left as they were, so a walk standing on
// it can go on to its successor. A null record leaves the list alone.
EngineMove* UnlinkMove(EngineMove* move, EngineMove* head);

// 1 when the stored move can be played in the position, else 0: a pass when
// the mover's king is not attacked; any other move when move validation
// accepts it (codes, squares, the mover's attack on its target, no king
// captured, drop, dead-end and promotion rules, piece ids) and a promotion
// starts or ends in the mover's promotion zone.
int IsMoveValid(const EnginePosition* position, const EngineMove* move);

// Takes out of the list every move that leaves the mover's own king attacked
// and returns the new head; *count drops by one per record taken out. The
// test reads the king's checkers and the pins from the attack records and
// makes no move; the position is not changed. A side without a king on the
// board keeps all its moves. With depth -1 only illegal moves are removed;
// at any other depth (the iteration depth of the search, or 0) also every
// move that IsPrunableMove rejects, which reads the state's formation
// tables and game phase.
EngineMove* FilterLegalMoves(EngineState& state, EnginePosition* position, EngineMove* head, int* count, int depth);

// 1 when the move of the side to move (a move of its own piece that the
// generators could give, a drop or a pass) leaves its king unattacked, else
// 0; always 1 without a king on the board. The same test as
// FilterLegalMoves, for one move.
int IsMoveLegal(const EnginePosition* position, const EngineMove* move);

// The id of the first non-empty cell beyond (file, rank) along direction
// 0..7 of RayDirections: a piece id, or a wall id (41 and above) when the
// edge comes first. A start off the board or a direction outside 0..7 gives
// a wall id.
int ScanRay(const EnginePosition* position, int file, int rank, int direction);

// Takes out every drop after the record whose destination is the record's,
// with *count one lower for each; the record itself and board moves stay.
void RemoveDropsToSameSquare(EngineMove* move, int* count);
