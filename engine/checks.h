// Checks, evasions and pins on an engine position: the checking moves of the
// side to move, its answers to a check, whether a move gives check, and
// whether a piece is pinned or would uncover a check.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_position.h"
#include "engine/move_generation.h"

// ---------------------------------------------------------------------------
// Geometry tables

// From where a piece of one kind attacks a king, written for a gote
// attacker: the piece on (king file + df, king rank + dr) attacks it, and so
// does a piece anywhere along ray direction d from the king (the first
// occupied square included). For a sente attacker both deltas change sign
// and d becomes d ^ 2.
struct CheckPattern {
  uint8_t step_count;
  int8_t steps[8][2];
  uint8_t ray_count;
  uint8_t rays[4];
};

// By kind 0..31 (code without owner bits); rows other than the piece kinds
// are empty. The king row doubles as the king's steps, taken as written.
extern const std::array<CheckPattern, 32> CheckPatterns;

// Step classes of the step-check table; a kind without a class has -1.
constexpr int STEP_CLASS_GOLD = 0;  // gold and the promoted minor pieces
constexpr int STEP_CLASS_SILVER = 1;
constexpr int STEP_CLASS_KNIGHT = 2;
constexpr int STEP_CLASS_PAWN = 3;
constexpr int STEP_CLASS_COUNT = 4;
int StepCheckClass(int kind);

struct StepCheckList {
  uint8_t count;
  int8_t to[3][2];  // destinations as offsets from the king, in order tried
};

// A square near the enemy king, as an offset in sente's orientation (for
// gote both deltas change sign), with the destinations from which a piece of
// each class that stands there gives check: lists[class][1] promoting,
// lists[class][0] not.
struct StepCheckSource {
  int8_t df;
  int8_t dr;
  StepCheckList lists[STEP_CLASS_COUNT][2];
};

constexpr int STEP_CHECK_SOURCES = 31;
extern const StepCheckSource StepCheckTable[STEP_CHECK_SOURCES];

// ---------------------------------------------------------------------------
// Duplicate table

// [from file - 1][from rank - 1][to file - 1][to rank - 1][nari]: the list
// index of the board move being built, -1 none. All -1 between calls (a
// fresh EngineState holds it cleared).
using GouteHashTable = std::array<std::array<std::array<std::array<std::array<int32_t, 2>, 9>, 9>, 9>, 9>;

// Fills the state's Goute_hash with -1.
void ClearGouteHash(EngineState& state);

// ---------------------------------------------------------------------------
// Generators and tests
//
// The generators write EngineMove records from buffer[0] on, never more
// than capacity (a debug build asserts when a list does not fit), link them
// as array neighbours, store the count and return buffer, or nullptr with
// count 0 when there is none.

// The direction d from the king (kf, kr) toward the piece's square when the
// piece id is the first piece met along d and the next one beyond it is a
// piece of side a that slides back along d; -1 otherwise, also without a
// king on the board. With the piece's own king and a its opponent, d means
// the piece is pinned; with the enemy king and a the piece's side, moving
// the piece off d uncovers a check.
int FindPinDirection(const EnginePosition* position, int a, int kf, int kr, int pf, int pr, int id);

// Value flag of a generated check that uncovers a slider's check.
constexpr int16_t CHECK_DISCOVERED = 0x40;

// The checking moves of the side to move: drops, direct checks by stepping
// pieces and sliders, and discovered checks, each once; moves of pinned
// pieces off their line and king steps onto attacked squares are left out.
// A move's value is CHECK_DISCOVERED when it uncovers a check (it may also
// check directly), else 0.
// Not left out, though illegal: pawn drops that give mate, and, when the
// side to move is itself in check, moves that do not answer that check. A
// caller that wants only legal moves must drop them itself.
// Nothing when the opponent's king is not on the board.
// The state's duplicate table is used and left all -1.
EngineMove* GenerateChecks(EngineState& state, const EnginePosition* position, int* count, EngineMove* buffer,
                           int capacity = MAX_ENGINE_MOVES);

// The moves of the side to move that answer a check: captures of the
// checker, king steps, and interpositions on a slider's line. Only king
// steps when the side to move is not in check or is checked by more than one
// piece; nothing when its king is not on the board.
EngineMove* GenerateEvasions(const EnginePosition* position, int* count, EngineMove* buffer,
                             int capacity = MAX_ENGINE_MOVES);

// 1 when GenerateEvasions would give at least one move, else 0.
int HasEvasion(const EnginePosition* position);

// The evasions that give check to the opponent's king.
EngineMove* GenerateCheckingEvasions(const EnginePosition* position, int* count, EngineMove* buffer,
                                     int capacity = MAX_ENGINE_MOVES);

// 1 when the move of the side to move, not yet made, gives check to the
// opponent's king; 0 otherwise, for a pass, or when that king is not on the
// board.
int MoveGivesCheck(const EnginePosition* position, const EngineMove* move);

// Nonzero when the move, not yet made, gives check to a king on (kf, kr);
// 0 otherwise, for a pass, or when the square is off the board.
int EvasionGivesCheck(const EnginePosition* position, const EngineMove* move, int kf, int kr);
