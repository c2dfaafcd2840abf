/*
 * Keeps two hash tables of positions in fixed arrays, chained by pointers into those same arrays.
 * The search path grows and shrinks as a stack, while the game history only grows until it is
 * cleared. Each must be cleared before its first use, and a plain memberwise copy of the state
 * would leave the links pointing into the old one.
 */
#include "engine/repetition_tables.h"

#include "engine/engine_state.h"

namespace {

// The sum wraps at 2^32 before the remainder is taken. Different keys can share a bucket, as (1,
// 2) and (2, 1) both do in bucket 3, so lookups compare both words.
int PathBucket(uint32_t key0, uint32_t key1) { return static_cast<int>((key0 + key1) % SEARCH_PATH_SIZE); }

int HistoryBucket(uint32_t key0, uint32_t key1) { return static_cast<int>((key0 + key1) % GAME_HISTORY_SIZE); }

}  // namespace

void ClearPathTable(EngineState& state) {
  // Old records may stay in the array: without a head nothing reaches them, and a push overwrites
  // the whole record.
  for (auto& head : state.SearchPathTable.heads) head = nullptr;
  state.SearchPathTable.depth = 0;
}

int PushPathEntry(EngineState& state, const PositionKey* key, int32_t value_a, int32_t value_b) {
  SearchPathTableData& t = state.SearchPathTable;
  if (t.depth >= SEARCH_PATH_SIZE) return 1;
  SearchPathEntry* e = &t.entries[t.depth];
  SearchPathEntry*& head = t.heads[PathBucket(key->key0, key->key1)];
  *e = SearchPathEntry{key->key0, key->key1, value_a, value_b, nullptr, head};
  if (head != nullptr) head->prev = e;
  head = e;
  ++t.depth;
  return 0;
}

const SearchPathEntry* FindPathEntry(const EngineState& state, const PositionKey* key) {
  for (const SearchPathEntry* e = state.SearchPathTable.heads[PathBucket(key->key0, key->key1)]; e != nullptr;
       e = e->next) {
    if (e->key0 == key->key0 && e->key1 == key->key1) return e;
  }
  return nullptr;
}

void TruncatePathTable(EngineState& state, int depth) {
  SearchPathTableData& t = state.SearchPathTable;
  if (depth < 0) depth = 0;
  if (depth >= t.depth) return;
  // Records leave oldest first, so one may still have a newer record ahead of it in its bucket;
  // prev allows unlinking it from the middle.
  for (int i = depth; i < t.depth; ++i) {
    SearchPathEntry* e = &t.entries[i];
    if (e->prev != nullptr) {
      e->prev->next = e->next;
    } else {
      t.heads[PathBucket(e->key0, e->key1)] = e->next;
    }
    if (e->next != nullptr) e->next->prev = e->prev;
  }
  t.depth = depth;
}

void ClearGameHistory(EngineState& state) {
  for (auto& head : state.GameHistoryTable.heads) head = nullptr;
  state.GameHistoryTable.count = 0;
}

namespace {

GameHistoryEntry* FindHistoryEntry(const GameHistoryTableData& t, const PositionKey* key, int side) {
  // The position key leaves out the side to move, so it is mixed in here; RecordGameHistory must
  // build k0 the same way.
  const uint32_t k0 = key->key0 ^ static_cast<uint32_t>(side);
  for (GameHistoryEntry* e = t.heads[HistoryBucket(k0, key->key1)]; e != nullptr; e = e->next) {
    if (e->key0 == k0 && e->key1 == key->key1) return e;
  }
  return nullptr;
}

}  // namespace

const GameHistoryEntry* FindGameHistory(const EngineState& state, const PositionKey* key, int side) {
  return FindHistoryEntry(state.GameHistoryTable, key, side);
}

void RecordGameHistory(EngineState& state, const EnginePosition* position) {
  GameHistoryTableData& t = state.GameHistoryTable;
  // This comes before the lookup, so in a full table even known positions stop being counted.
  if (t.count >= GAME_HISTORY_SIZE) return;
  PositionKey key;
  ComputePositionKey(state, position, &key);
  if (GameHistoryEntry* found = FindHistoryEntry(t, &key, position->teban)) {
    ++found->count;
    return;
  }
  const uint32_t k0 = key.key0 ^ position->teban;
  GameHistoryEntry*& head = t.heads[HistoryBucket(k0, key.key1)];
  t.entries[t.count] = GameHistoryEntry{k0, key.key1, 1, head};
  head = &t.entries[t.count];
  ++t.count;
}
