// Everything a think changes, gathered in one object that its owner passes
// down: the per-ply attack log, the check generator's duplicate table, the
// random generator with the key words drawn from it, and the repetition
// tables. Engine functions that read or write this state take it as their
// first argument. Separate objects (the search's, a mate query's) never
// share anything.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/checks.h"
#include "engine/engine_position.h"
#include "engine/formation.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"
#include "engine/value_tables.h"

struct EngineState {
  // A fresh state: empty log at depth 0, cleared duplicate table, random
  // state 0 with all key words 0 (InitZobristKeys draws them), empty
  // repetition tables, game phase 0 with the phase 1 working tables loaded.
  EngineState();
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  // Current search depth: DoMove adds 1 and UndoMove subtracts 1 for every
  // move that is not a pass.
  int32_t SearchPly;
  // Written only by logged moves made at SearchPly 0..39; a logged move at
  // any other depth writes no log.
  PlyAttackLogEntry PlyAttackLog[PLY_ATTACK_LOG_PLIES][81];
  // Heads by SearchPly 1..40: head p lists entries of PlyAttackLog[p - 1],
  // linked by the logged capture that raised SearchPly from p - 1 to p.
  PlyAttackLogEntry* ThreatSquareList[PLY_ATTACK_LOG_PLIES + 1];

  // The check generator's duplicate table: all -1 between calls.
  GouteHashTable Goute_hash;

  // State of the random generator.
  uint32_t RandomState;
  // Three words per entry; words 0 and 1 make the engine's key, word 2 has
  // random bits only in its top nine bits and serves the mate solvers.
  uint32_t ZobristKeys[ZOBRIST_ENTRY_COUNT][3];

  SearchPathTableData SearchPathTable;
  GameHistoryTableData GameHistoryTable;

  // The think's game phase (0 opening, 1 middle game, 2 endgame) and the
  // working copies of the king-distance tables for phases 1 and 2.
  int32_t GamePhase;
  KingDistanceWorking KingDistanceTables;

  // The think's stage 0..45, both sides' active formation tables with their
  // cache and the strategy database's path, and the king-guard sums.
  int32_t Stage;
  FormationState Formation;
  double KakoiSum[2];
};

// A fresh state on the heap (the tables are too large for a thread's stack).
std::unique_ptr<EngineState> NewEngineState();
