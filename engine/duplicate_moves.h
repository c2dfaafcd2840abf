// Removing repeated records from a generated move array, for the stage
// generators whose rules can produce one move twice.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"

// True when two records stand for one move: same source file, target square,
// promotion flag, mover's code and captured code, and the same source rank
// for board moves; any two passes are equal.
bool SameGeneratedMove(const EngineMove& a, const EngineMove& b);

// A slot per byte hash of a record. A slot that carries the current call's
// stamp has seen a record in this call, so only then are earlier records
// compared; slots never need clearing because every call takes a new stamp.
struct DuplicateStampTable {
  uint64_t serial = 0;
  uint64_t stamp[256] = {};
};

// The slot of a record: equal records share a slot.
int DuplicateSlot(const EngineMove& move);

// Takes out of the first count records every one equal to an earlier one;
// the later records move up, keeping their order. Returns the number left.
int RemoveDuplicateMoves(DuplicateStampTable& table, EngineMove* moves, int count);
