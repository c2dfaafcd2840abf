// Everything a think changes, gathered in one object that its owner passes
// down: the per-ply attack log, the check generator's duplicate table, the
// random generator with the key words drawn from it, and the repetition
// tables. Engine functions that read or write this state take it as their
// first argument. Separate objects (the search's, a mate query's) never
// share anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/checks.h"
#include "engine/engine_position.h"
#include "engine/formation.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"
#include "engine/search_area.h"
#include "engine/search_records.h"
#include "engine/stage_duplicates.h"
#include "engine/value_tables.h"

class MateSolver;

struct EngineState {
  // A fresh state: empty log at depth 0, cleared duplicate table, random
  // state 0 with all key words 0 (InitZobristKeys draws them), empty
  // repetition tables, game phase 0 with the phase 1 working tables loaded,
  // an empty transposition table, search words reset, MaxSearchDepth 8.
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

  // The main search's transposition table.
  PositionHashTable PositionHash;
  // The think's best root move.
  RootBestRecord RootBest;
  // Per ply: the move played from the node (ply 0 the game's last move, ply
  // 1 the root move), the capture tally (by ply + 1, from ply -1 on: use
  // CaptureTallyOf), and for plies 0..5 the path table depth reached.
  EngineMove PlyMoves[SEARCH_PLY_LIMIT];
  int32_t CaptureTally[SEARCH_PLY_LIMIT + 1];
  int32_t PathDepth[PATH_DEPTH_PLIES];

  // Search-wide words, reset at the start of every think.
  int32_t RootSide;
  int32_t RootInCheck;
  int32_t PassMate;  // the opponent would mate if the root side passed
  int32_t AllLose;   // every root evasion loses to a mate
  int32_t AbortSearch;
  // Written by the UI thread while a think runs (stop request, ponder hit).
  std::atomic<int32_t> ThinkBudget{0};             // 10 ms units
  std::atomic<int32_t> ConsiderationAllowance{0};  // 10 ms units
  // 10 ms units of the think's clock by which it must be over, whatever the
  // first iteration's grace or an extension; set before the clock starts.
  int32_t ThinkDeadline = THINK_NO_DEADLINE;
  int32_t ExtensionUsed;
  int32_t IterationBestScore;  // SCORE_NONE until scored at depth 3 or more
  int32_t IterationDepth;
  int32_t NodePly;  // 1 at the root
  uint32_t ThreatKey;
  int64_t NodeCount;
  int64_t DeepeningStartMs;
  int64_t (*ClockMs)() = &MonotonicMs;  // the think clock; tests put in their own
  // Set by the engine interface, kept across thinks.
  int32_t MaxSearchDepth;
  // Written by the search, read by a ponder hit on the UI thread.
  std::atomic<int32_t> MateProbeKind;

  // OrderMoves' tried-move slots (by from file + from rank), stamped so that
  // they never need clearing.
  int64_t TriedStamp[31];
  int16_t TriedHead[31];

  // The mate solver that works on this state's key words, when one exists;
  // the solver sets and clears it.
  MateSolver* Tsume = nullptr;

  // The think's stage 0..45, both sides' active formation tables with their
  // cache and the strategy database's path, and the king-guard sums.
  int32_t Stage;
  FormationState Formation;
  double KakoiSum[2];

  // The positional evaluation's per-think tables: each side's silver square
  // values by absolute square index, its copy of the silver-with-pawn
  // penalty by rank seen from the side, and both sides' strategies.
  int32_t SilverSquareValue[2][81]{};
  int32_t SilverPawnPenalty[2][10]{};
  int32_t EvalSenkei[2]{};

  // The stamp table of the stage generators' order-keeping duplicate removal.
  StageDuplicateTable StageDuplicates{};

  // The frames of the main and horizon nodes on the search path.
  SearchArea SearchFrames;
};

// A fresh state on the heap (the tables are too large for a thread's stack).
std::unique_ptr<EngineState> NewEngineState();
