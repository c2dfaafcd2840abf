// Tesuji seeding: thirteen fixed combinations, each a few squares seen from
// the side to move and a forcing sequence of three moves (one of them four).
// A matching pattern stores the key of the position at the end of its
// sequence in the transposition table as a seed (value 0, no move, kind
// HASH_KIND_SEEDED, sequence byte = moves - 1), so that the main search
// extends its look there. The board and the attack records are never
// touched; only the hand counts and the side to move change, and only
// inside one StoreTesujiSequence call.
#pragma once

#include "engine/engine_position.h"
#include "engine/position_key.h"
#include "engine/search_records.h"

struct EngineState;

constexpr int TESUJI_PATTERN_COUNT = 13;
// Pattern k runs only at plies up to TesujiPlyLimit[k].
extern const int TesujiPlyLimit[TESUJI_PATTERN_COUNT];

// Tests every pattern whose ply limit allows it on the position (key is its
// key, ply counted 1 at the root) and stores a seed for each sequence found.
// The position is the same on return as on entry. Returns 0.
int SeedTesujiMoves(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);

// One pattern each: stores a seed per matching sequence, nothing when a
// condition fails. They do not look at the ply limit.
void TesujiPattern0(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern1(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern2(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern3(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern4(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern5(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern6(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern7(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern8(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern9(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern10(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern11(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);
void TesujiPattern12(EngineState& state, EnginePosition* position, const PositionKey* key, int ply);

// The key after the n moves (of which only from_x, from_y, to_x, to_y,
// my_koma, his_koma and nari are read) is stored at ply + n with the last
// move's from_x. Returns the entry, or null when the table is full. The
// position's hands and side to move are restored before the return.
PositionHashEntry* StoreTesujiSequence(EngineState& state, EnginePosition* position, const PositionKey* key, int ply,
                                       const EngineMove* moves, int n);

// The hand counts and side to move after (or before) the move; nothing else
// of the position changes.
void ApplyMoveToHands(EnginePosition* position, const EngineMove* move);
void UndoMoveOnHands(EnginePosition* position, const EngineMove* move);
