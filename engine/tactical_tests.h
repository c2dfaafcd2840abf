// Quick tactical judgements around the enemy king: whether a mate in one
// may exist or does exist, and which checks cannot mate.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"

struct EngineState;

// [class 0..9][neighbour 0..7]: bit j is set when a piece of the class on
// neighbour i of the enemy king takes neighbour j from it. Neighbour i lies
// at (df, dr x forward of the attacker) for (0, +1), (+1, +1), (+1, 0),
// (+1, -1), (0, -1), (-1, -1), (-1, 0), (-1, +1).
extern const uint8_t KingCoverMasks[10][8];
// Class of a kind (code without owner bits) for KingCoverMasks.
int KingCoverClass(int kind);
// By kind: bits of the piece's moves; the moves of kind a are among those of
// kind b when mask(a) & mask(b) == mask(a).
extern const uint8_t PieceMoveMask[32];

// 0 when the side to move has certainly no mate in one by a check next to
// the enemy king, 1 when it may have one. MateInOnePretest counts x-ray
// attackers as well; MayMateInOne, the mate solvers' form, counts direct
// attackers only. Both answer 0 without an enemy king. They are quick
// filters, not proofs: a defender of the checker's square that is pinned
// still counts as able to take back, so such a mate may be answered 0.
int MateInOnePretest(const EnginePosition* position);
int MayMateInOne(const EnginePosition* position);

// Takes out of the check list the checks that cannot mate at once (the king
// takes an unsupported checker next to it, or steps to a free neighbour off
// the line of a distant check); *count drops by one per check taken out.
// Returns the new head.
EngineMove* FilterMovesNearKing(const EnginePosition* position, EngineMove* head, int* count);

// 1 when the check of the side to move (not yet made) certainly does not
// mate, 0 when it may.
int CheckMayMate(const EnginePosition* position, const EngineMove* move);

// 1 when the side to move has a check after which the opponent has no
// evasion; a pawn drop never counts (mate by a pawn drop is not allowed).
// Every check that FilterMovesNearKing keeps is tried (the pretests are not
// consulted, so no mate is missed). The position is unchanged afterwards;
// the state's SearchPly is restored. *mate, when given, receives the mating
// check.
int HasMateInOne(EngineState& state, EnginePosition* position, EngineMove* mate = nullptr);

// Takes out of the list the moves that would undo the last two game moves
// in one of four ways (r1 the opponent's last move, r2 the side to move's
// move before it); with either missing (null or a pass) the list is
// returned unchanged. *count drops by one per move taken out.
EngineMove* FilterMovesAgainstReference(EngineMove* head, int* count, const EngineMove* r1, const EngineMove* r2);

// Threat keys: a capture p by the opponent onto the square where the side
// to move's previous move m went. Bits 0..7 p's source, 8..15 the
// destination, 16..23 the base kind m captured (not a pawn), 24..31 m's
// destination file when m was a quiet move of an unpromoted pawn; 0 none.
// EncodeThreatMove also appends the squares behind m's source along the
// lines of the side to move's sliders to the threat list.
uint32_t EncodeThreatMove(EngineState& state, const EnginePosition* position, const EngineMove* m, const EngineMove* p);
uint32_t EncodeMoveKey(const EngineMove* m, const EngineMove* p);
// The key of a capture prepared over two opponent moves: m4 the side to
// move's own move, m3 the opponent's move before the null move, p its last.
uint32_t EncodeRecaptureKey(const EngineMove* m4, const EngineMove* m3, const EngineMove* p);
// Appends to the threat list of the state's SearchPly, at its old end, the
// squares from (file, rank) away from each slider of the side to move that
// attacks it along a line, up to and including the first opponent piece.
void AddInterpositionSquares(EngineState& state, const EnginePosition* position, int file, int rank);

// With the state's ThreatKey pending (nonzero): 1 when the candidate move
// of the side to move bears on the threat: it drops the piece or pawn the
// key names, lands on or covers a square of the threat list, or sets up
// one of the pawn-and-rook patterns; else 0. p is the opponent's last move
// (PlyMoves at NodePly - 1); the side to move's move before it is read from
// PlyMoves. A depth value above 3 widens the test. moving_id is the piece
// that moves (for a drop the id on top of its hand stack).
int MoveAnswersThreat(const EngineState& state, const EnginePosition* position, const EngineMove* p, int moving_id,
                      int promote, int is_drop, int to_file, int to_rank, int depth_value);
// 1 when the candidate drops the key's pawn or captured kind, lands on a
// square of the threat list, or from its destination covers a listed square
// holding an opponent piece or reaches the threat source along a line.
int MoveCreatesThreat(const EngineState& state, const EnginePosition* position, int moving_code, int promote,
                      int is_drop, int to_file, int to_rank);
