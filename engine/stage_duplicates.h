// The stamp table of the stage generators' order-keeping duplicate removal
// (see RemoveDuplicatesKeepOrder in engine/stage_moves.h).
#pragma once

#include <cstdint>

// 256 slots, each the stamp of the last call that put a record there. Owned
// by the think's state; never cleared, since every call takes a new stamp.
struct StageDuplicateTable {
  uint64_t slot_stamp[256];
  uint64_t stamp;
};
