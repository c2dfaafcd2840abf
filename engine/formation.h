// Formation tables: each side's piece-square table of the think, chosen by
// strategy and game phase from the strategy database file (t2_0.sdb), with a
// two-slot cache per side and a scratch copy for trying an adjustment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct EngineState;

constexpr int FORMATION_ROWS = 9;
constexpr int FORMATION_SQUARES = 81;
constexpr int FORMATION_INTS = FORMATION_ROWS * FORMATION_SQUARES;  // 729
constexpr int FORMATION_PHASES = 3;
constexpr int FORMATION_STRATEGIES = 32;
// Bytes of one table in the file, and the file's size with every table.
constexpr long SDB_TABLE_BYTES = FORMATION_INTS * 4;  // 2916
constexpr long SDB_FILE_BYTES = 3 + FORMATION_STRATEGIES * FORMATION_PHASES * SDB_TABLE_BYTES;
// The longest path SDBFILE holds, terminator included.
constexpr size_t SDB_PATH_MAX = 8192;

// Rows: 0 rook, 1 bishop, 2 gold group, 3 silver, 4 knight, 5 lance, 6 pawn,
// 7 king, 8 dragon and horse. Columns: (file - 1) * 9 + (rank - 1), absolute.
using FormationRows = std::array<std::array<int32_t, FORMATION_SQUARES>, FORMATION_ROWS>;

// Row by piece kind (code without owner bits, 32 entries); -1 for no row.
extern const int8_t FormationRowOfKind[32];

struct FormationCacheEntry {
  int32_t phase = -1;
  int32_t senkei = -1;  // -1: the slot is empty
  FormationRows data{};
};

struct FormationState {
  FormationRows FormationTable[2]{};         // the active table of each side
  FormationCacheEntry cache[2][2];           // [side][slot]
  FormationRows scratch{};                   // SaveFormationTable's copy
  std::string SDBFILE;                       // path of the strategy database
};

// The database's path inside a program folder: "<folder>/data/t2_0.sdb".
std::string SdbPathInFolder(std::string_view folder);
// Sets SDBFILE. Returns 0, or -1 (nothing changed) for a path too long for
// SDB_PATH_MAX or holding a NUL byte.
int SetSdbFile(EngineState& state, std::string_view path);

// Fills both active tables with the tables of (phase, senkei[side]) from the
// cache or the file. 0 on success; 1 when the file cannot be opened, lacks
// the magic "SDB" or ends before a needed table, and for a phase or strategy
// outside the file (0..2, 0..31).
int LoadFormationTables(EngineState& state, int phase, const int senkei[2]);
// Copies the cached tables that match into the active tables; returns the
// sum of (side + 1) over the sides that found none.
int FormationCacheLookup(EngineState& state, int phase, const int senkei[2]);
// The slot of side that receives a table read for (phase, strategy); its key
// is written at once.
int FormationCacheSlot(EngineState& state, int side, int phase, int strategy);

void SaveFormationTable(EngineState& state, int side);
void RestoreFormationTable(EngineState& state, int side);
