// Answers to threats that the search has already seen: the replies to the
// opponent's line after a null move, escapes for pieces that the last move
// attacked, and the building blocks both use. None of them changes the
// position; each writes at most capacity records, unlinked, into the
// caller's buffer and returns the number written.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"

struct EngineState;

// The opponent's best line against a pass: move 1 the threat, move 2 the
// side to move's answer in that line, move 3 the opponent's next move
// (PACKED_MOVE_NONE a pass). A count outside 0..THREAT_LINE_MOVES is held
// to that range.
constexpr int THREAT_LINE_MOVES = 3;
struct ThreatLine {
  int32_t count;
  PackedMove moves[THREAT_LINE_MOVES];
};

// Replies to the threat moves of the line (moves 1 and 3): escapes of the
// piece on the threatened square (or, for a bishop attacked along a
// diagonal by a bishop, its moves along the other diagonal), the defence of
// the square, near the root the line reinforcements, a drop onto the square
// of a threatened drop and interpositions on the attackers' lines, room for
// a piece that the line wins later; then the line's own answer when it is
// playable. Equal records are removed (the last record fills each gap).
// The remaining depth is depth_limit - ply.
int GenerateThreatReplies(const EngineState& state, const EnginePosition* position, const ThreatLine* line, int ply,
                          int depth_limit, EngineMove* buffer, int capacity);

// Escapes (first-only mode) of the side to move's pieces that the move just
// made put under attack and that would be lost, then, above remaining depth
// 2 and when the opponent controls a free square next to the king, room
// around the king. No escape lands on the excluded square (file 0: none).
int GenerateThreatenedPieceMoves(const EngineState& state, const EnginePosition* position, int remaining_depth,
                                 int excluded_file, int excluded_rank, EngineMove* buffer, int capacity);

// Moves of the side to move's piece on (file, rank) to safer squares; 0 when
// the square holds none. With first_only set the generator stops once it has
// a move onto a square that the opponent does not attack directly. A king
// escape never lands on a square the opponent attacks directly.
int GenerateEscapeMoves(const EnginePosition* position, int file, int rank, int remaining_depth, int first_only,
                        int excluded_file, int excluded_rank, EngineMove* buffer, int capacity);

// Moves of the side to move's bishop on (file, rank), attacked along a
// diagonal by an enemy bishop on (threat_file, threat_rank), along its other
// diagonal (forward first, then backward), without captures.
int GenerateBishopLineMoves(const EnginePosition* position, int file, int rank, int threat_file, int threat_rank,
                            int first_only, EngineMove* buffer, int capacity);

// The side to move's rooks and bishops moving onto the lines along which
// its pieces attack (file, rank).
int GenerateLineReinforcements(const EnginePosition* position, int file, int rank, EngineMove* buffer, int capacity);

// All moves of the side to move's pieces that stand where the piece on
// (file, rank) could go (for a slider the first piece along each line).
int GenerateClearingMoves(const EnginePosition* position, int file, int rank, EngineMove* buffer, int capacity);
