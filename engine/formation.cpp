/*
 * Fills the active tables of both sides for one phase and two strategies. LoadFormationTables
 * checks the keys, takes what the cache holds and opens the file only for a side still lacking its
 * table. LoadSide then claims a slot, reads the table, turns it to board squares and copies it
 * into slot and active table. Callers may change the active tables, since the next lookup copies
 * the cached data over them.
 */
#include "engine/formation.h"

#include <cstdio>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/trace_output.h"

// Kinds 20 to 23 share row 2 with the gold, and kinds 17 and 18 share row 8, so a change to either
// row reaches several kinds.
const int8_t FormationRowOfKind[32] = {
    -1, 0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1,  // 0..15: rook .. king
    -1, 8, 8, -1, 2, 2, 2, 2, -1, -1, -1, -1, -1, -1, -1, -1};  // dragon, horse, promoted minors

namespace {

// Reads one table of the file into rows in file order. False when the file
// ends before its last byte.
bool ReadTable(std::FILE* file, int senkei, int phase, int32_t* out) {
  // Three phase tables per strategy follow the 3-byte magic: strategy 1, phase 2 starts at 3 + 5 *
  // 2916 = 14583.
  const long offset = 3 + (3L * senkei + phase) * SDB_TABLE_BYTES;
  if (std::fseek(file, offset, SEEK_SET) != 0) return false;
  unsigned char bytes[SDB_TABLE_BYTES];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  for (int i = 0; i < FORMATION_INTS; ++i) {
    const unsigned char* b = bytes + 4 * i;
    // Joined lowest byte first, so the host's byte order does not matter: FE FF FF FF gives -2.
    const uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    out[i] = static_cast<int32_t>(u);
  }
  return true;
}

// File order (each row a diagram seen from the owner, its enemy's back rank
// first, each rank from the owner's left) to board squares of side.
void ToBoardLayout(const int32_t* file_order, int side, FormationRows* out) {
  for (int row = 0; row < FORMATION_ROWS; ++row) {
    const int32_t* block = file_order + row * FORMATION_SQUARES;
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        // The first entry of a row lands on file 9, rank 1 (column 72) for side 0 and on file 1,
        // rank 9 (column 8) for side 1.
        const int file = side == 0 ? 9 - j : j + 1;
        const int rank = side == 0 ? i + 1 : 9 - i;
        (*out)[row][9 * (file - 1) + (rank - 1)] = block[9 * i + j];
      }
    }
  }
}

// Reads (phase, senkei) for side into a cache slot and the active table.
// On failure the slot is emptied again, so that no later think takes a
// half-read table for a good one.
bool LoadSide(EngineState& engine, std::FILE* file, int side, int phase, int senkei) {
  const int slot = FormationCacheSlot(engine, side, phase, senkei);
  FormationState& state = engine.Formation;
  FormationCacheEntry& entry = state.cache[side][slot];
  int32_t raw[FORMATION_INTS];
  if (!ReadTable(file, senkei, phase, raw)) {
    entry.phase = -1;
    entry.senkei = -1;
    TraceLog("SDB: table of strategy %d phase %d cannot be read", senkei, phase);
    return false;
  }
  ToBoardLayout(raw, side, &entry.data);
  state.FormationTable[side] = entry.data;
  return true;
}

}  // namespace

std::string SdbPathInFolder(std::string_view folder) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "data/t2_0.sdb";
}

int SetSdbFile(EngineState& engine, std::string_view path) {
  FormationState& state = engine.Formation;
  // The limit counts the terminator, so 8191 characters still pass. A NUL would cut the path short
  // where fopen gets c_str().
  if (path.size() >= SDB_PATH_MAX || path.find('\0') != std::string_view::npos) return -1;
  state.SDBFILE.assign(path);
  return 0;
}

int FormationCacheLookup(EngineState& engine, int phase, const int senkei[2]) {
  FormationState& state = engine.Formation;
  int need = 0;
  for (int side = 0; side < 2; ++side) {
    bool found = false;
    for (const FormationCacheEntry& entry : state.cache[side]) {
      if (entry.senkei >= 0 && entry.phase == phase && entry.senkei == senkei[side]) {
        state.FormationTable[side] = entry.data;
        found = true;
        break;
      }
    }
    // Side 0 counts 1 and side 1 counts 2, so the sum works as a bit mask: 3 means both are
    // missing.
    if (!found) need += side + 1;
  }
  return need;
}

int FormationCacheSlot(EngineState& engine, int side, int phase, int strategy) {
  FormationState& state = engine.Formation;
  FormationCacheEntry* slots = state.cache[side];
  int slot;
  // With both slots full, slot 0 gives way only if its phase is earlier than the new one. If it
  // holds phase 0 and phase 1 comes in, slot 0 is replaced; if it holds phase 1, slot 1 is.
  if (slots[0].senkei == -1) {
    slot = 0;
  } else if (slots[1].senkei == -1) {
    slot = 1;
  } else if (slots[0].phase < phase) {
    slot = 0;
  } else {
    slot = 1;
  }
  slots[slot].phase = phase;
  slots[slot].senkei = strategy;
  return slot;
}

int LoadFormationTables(EngineState& engine, int phase, const int senkei[2]) {
  FormationState& state = engine.Formation;
  if (phase < 0 || phase >= FORMATION_PHASES) return 1;
  for (int side = 0; side < 2; ++side) {
    if (senkei[side] < 0 || senkei[side] >= FORMATION_STRATEGIES) {
      TraceLog("SDB: no table for strategy %d", senkei[side]);
      return 1;
    }
  }
  const int need = FormationCacheLookup(engine, phase, senkei);
  if (need == 0) return 0;
  std::FILE* file = std::fopen(state.SDBFILE.c_str(), "rb");
  if (file == nullptr) {
    TraceLog("SDB: cannot open %s", state.SDBFILE.c_str());
    return 1;
  }
  char magic[3];
  if (std::fread(magic, 1, 3, file) != 3 || std::memcmp(magic, "SDB", 3) != 0) {
    TraceLog("SDB: %s is no strategy database", state.SDBFILE.c_str());
    std::fclose(file);
    return 1;
  }
  bool ok = true;
  if ((need & 1) != 0) ok = LoadSide(engine, file, 0, phase, senkei[0]);
  if (ok && (need & 2) != 0) ok = LoadSide(engine, file, 1, phase, senkei[1]);
  std::fclose(file);
  return ok ? 0 : 1;
}

// Both sides share one scratch copy, so a second save before the restore loses the first, and the
// restore must name the side that was saved.
void SaveFormationTable(EngineState& state, int side) { state.Formation.scratch = state.Formation.FormationTable[side & 1]; }

void RestoreFormationTable(EngineState& state, int side) { state.Formation.FormationTable[side & 1] = state.Formation.scratch; }
