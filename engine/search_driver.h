// The search driver's time rules and the ordering and trimming of the root
// move list between iterations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"

struct EngineState;

// Sets the think budget (10 ms units). A budget of 0 is a stop: it also
// clears the consideration allowance and the mate solver's time limit.
void SetThinkTime(EngineState& state, int32_t budget);

// A mate search's limit (10 ms units) cut so that it is over with `left`
// units to go (the solver stops once more than its limit has passed); -1
// when none fits. THINK_NO_DEADLINE leaves the limit as it is.
int32_t CutToTimeLeft(int32_t limit, int32_t left);
// A mate probe's limit cut so that the probe is over by the think's
// deadline; -1 when no probe fits before it.
int32_t ProbeLimitBeforeDeadline(const EngineState& state, int32_t limit);

// 1 when no further iteration should start after finishing one of the depth
// with the elapsed time (10 ms units): never under a budget of 500; after
// two thirds of the budget; from depth 8 on after a quarter of it.
int ShouldStopDeepening(const EngineState& state, int depth, int32_t elapsed);

// The window of every root iteration: a full one.
void GetRootWindow(int32_t* alpha, int32_t* beta);

// 1 when the opponent's last move pushed a pawn onto a file at most one from
// the side to move's king, one to three ranks in front of it, with the side
// to move's own pawn directly behind it (toward the king); else 0.
int IsDangerousPawnPush(const EnginePosition* position, const EngineMove* last);

constexpr int KZ_CAPTURE = 1;       // a piece other than a pawn was taken
constexpr int KZ_ENEMY_KING = 2;    // pressure grew around the opponent's king
constexpr int KZ_OWN_KING = 4;      // the mover's own king lost cover

// Flag bits of a move just made with the attack log (the position is the
// one after it, the opponent to move), read from the log of that move.
int KingZoneDangerFlags(const EngineState& state, const EnginePosition* position, const EngineMove* move);

// Moves a lance drop in front of an enemy piece behind a deeper lance drop
// on the same file, and a rook's quiet retreat to its third rank behind a
// safe retreat further back, walking the list from start. Returns the head,
// which changes only when start is the head and is moved.
ScoreNode* AdjustRootOrder(const EnginePosition* position, ScoreNode* head, ScoreNode* start);

// Takes out, from the second node on, every move the forward pruning drops
// at this iteration depth; returns the number of nodes kept.
int PruneRootList(const EngineState& state, const EnginePosition* position, ScoreNode* head, int depth);
// PruneRootList, then the list is cut after MAX_ENGINE_MOVES nodes; returns
// the number of nodes kept.
int TruncateRootList(const EngineState& state, const EnginePosition* position, ScoreNode* head, int depth);

// The machine speed test: a fixed middle-game position searched to depth 3
// with every move made and taken back nine more times while a 2,000,000-byte
// buffer is written at a wide stride. Returns the time taken in 10 ms units
// (at most a little over 3000).
int32_t MeasureMachineSpeed(EngineState& state);
// One node of the speed test: returns at the depth limit or once more than
// cap (10 ms units) has passed since start_ms; else every move of the side to
// move (its evasions when in check) is tried as described above.
void SpeedTestNode(EngineState& state, EnginePosition* position, int depth, int limit, int32_t cap, int64_t start_ms,
                   uint8_t* buffer, size_t size);
// The fixed position of the speed test, first player to move.
void SpeedTestPosition(EnginePosition* position);
