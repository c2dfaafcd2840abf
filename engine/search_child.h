// What the root and the main search both do before searching a child: the
// child's context (incremental value, king-guard terms, key and hash
// entry), the capture tally of the path and the child's mate-threat
// records.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/position_key.h"
#include "engine/search_records.h"

struct EngineState;

// The score of a position repeated on the search path, from the view of
// the root side's move that repeats it.
constexpr int32_t RepetitionScore = -70;

// The capture tally of the ply (points of the pieces the side that moved at
// that ply has taken along the path); plies -1 .. SEARCH_PLY_LIMIT - 1, any
// other ply is held to that range.
int32_t& CaptureTallyOf(EngineState& state, int ply);
// The tally of the move made at ply: the points of a board move's capture
// added to the same side's tally two plies up; a drop or a pass carries
// that tally on unchanged.
void UpdateCaptureTally(EngineState& state, int ply, const EngineMove* move);

// The king-guard part of a value seen from the side to move after a move by
// mover: the mover's penalty minus the side to move's.
int32_t KingGuardTerm(int mover, const double sums[2]);

// The context of the child after the move, which has been made on the
// parent's position (the child shares it): base value from the parent's
// base, the king-guard sums and terms when the game phase is not 0, the
// positional term not yet added, the key, and the transposition entry of
// (key, child_ply, the move's from_x).
void MakeChildContext(EngineState& state, const SearchContext& parent, const EngineMove* move,
                      const PositionKey& child_key, int child_ply, SearchContext* child);

// The threatened move of a threat code of the transposition table (a pass
// for HASH_VALUE_THREAT_PASS), for the side to move of the position: the
// pieces and ids from the board, promotion when the piece may promote on
// that line. 0, or -1 when the code does not name a move of that side (out
// is a pass then).
int DecodeThreatMove(const EnginePosition* position, int32_t code, EngineMove* out);

// The child's mate-threat records after the mover's move (the position is
// the one after it): the side to move's record becomes the threat that the
// child's entry records (solver key of the position, the decoded move, ply),
// or the parent's record of that side when the entry records none; the
// mover's record is kept when the move gives check, else emptied.
void MakeChildThreats(EngineState& state, const SearchContext& child, int gives_check, int ply,
                      const MateThreat parent[2], MateThreat out[2]);

// An empty mate-threat record.
void ClearMateThreat(MateThreat* threat);
