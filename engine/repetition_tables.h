// The record of the current search path and the record of the game's
// earlier positions, both fixed arrays with chained buckets.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/position_key.h"

// ---------------------------------------------------------------------------
// Search path

constexpr int SEARCH_PATH_SIZE = 600;  // bucket heads and records

struct SearchPathEntry {
  uint32_t key0;
  uint32_t key1;
  int32_t value_a;  // the search stores the ply
  int32_t value_b;  // 1 on the current path, 0 one move away
  SearchPathEntry* prev;
  SearchPathEntry* next;
};

// The records form a stack: records 0 .. depth - 1 are in use, each linked
// into the bucket (key0 + key1) mod 600, newest at the bucket's head.
struct SearchPathTableData {
  SearchPathEntry* heads[SEARCH_PATH_SIZE];
  SearchPathEntry entries[SEARCH_PATH_SIZE];
  int depth;
};

// The state's SearchPathTable holds one.

// All heads null, depth 0.
void ClearPathTable(EngineState& state);
// Pushes a record; 0 when stored, 1 when the table is full.
int PushPathEntry(EngineState& state, const PositionKey* key, int32_t value_a, int32_t value_b);
// The newest record with the key, or null.
const SearchPathEntry* FindPathEntry(const EngineState& state, const PositionKey* key);
// Pops the records from `depth` up; a depth not below the current one changes
// nothing, a negative one empties the stack.
void TruncatePathTable(EngineState& state, int depth);

// ---------------------------------------------------------------------------
// Game history

constexpr int GAME_HISTORY_SIZE = 1500;  // bucket heads and records

struct GameHistoryEntry {
  uint32_t key0;  // key0 XOR the side to move
  uint32_t key1;
  int32_t count;  // occurrences of the position
  GameHistoryEntry* next;
};

// Records 0 .. count - 1 are in use, filled in order, each linked at the
// head of the bucket ((key0 XOR side) + key1) mod 1500.
struct GameHistoryTableData {
  GameHistoryEntry* heads[GAME_HISTORY_SIZE];
  GameHistoryEntry entries[GAME_HISTORY_SIZE];
  int count;
};

// The state's GameHistoryTable holds one.

// All heads null, count 0.
void ClearGameHistory(EngineState& state);
// The record of the key with `side` (0 or 1) to move, or null.
const GameHistoryEntry* FindGameHistory(const EngineState& state, const PositionKey* key, int side);
// Counts one more occurrence of the position with its side to move; a full
// table records nothing.
void RecordGameHistory(EngineState& state, const EnginePosition* position);
