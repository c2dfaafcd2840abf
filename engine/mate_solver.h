// What the engine's search asks of a mate solver: a search on its persistent
// table, the confirmation of a recorded mate threat, the solver's key of a
// position and its time limit. The mate library's solver answers it; the
// owner of an engine state and a solver connects them (EngineState::Tsume).
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"

// Result codes of the mate solver.
constexpr int TSUME_SOLVED = 0;
constexpr int TSUME_NOMATE = 2;
constexpr int TSUME_ILLEGAL = 3;   // the side to move already attacks the enemy king
constexpr int TSUME_NOMEMORY = 4;  // no table
constexpr int TSUME_LIMIT = 5;
constexpr int TSUME_TIMEOUT = 6;

class MateSolver {
 public:
  // A mate search of the side to move within the limit (10 ms units) on the
  // persistent table; TSUME_SOLVED with the first mating move in move.
  virtual int SearchTsume(EnginePosition* position, EngineMove* move, uint32_t limit) = 0;
  // Whether the proof stored for a recorded threat carries over to the
  // position (the mating side to move): 0 with the mating move in out, else 1.
  virtual int ConfirmMateThreat(const MateThreat& threat, EnginePosition* position, EngineMove* out,
                                uint32_t limit) = 0;
  // The solver's key of the position with `attacker` as the mating side.
  virtual void MateThreatKey(const EnginePosition* position, int attacker, uint32_t key[3]) = 0;
  // Any thread may set the limit while a search runs (0 stops it).
  virtual void SetTsumeTimeLimit(uint32_t limit) = 0;

 protected:
  ~MateSolver() = default;
};
