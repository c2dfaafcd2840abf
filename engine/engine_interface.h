// The engine interface's pure parts: the think parameters copied from a
// request, the per-move time budget and the decoding of a predicted reply
// into the application's move form.
#pragma once

#include <cstdint>

#include "engine/search_records.h"

// Copied from the request before every think (times in 10 ms units); the
// ponder hit replaces mochi, byou, kouryo and tesuu from the UI thread.
struct ThinkParameters {
  uint32_t request_time = 0;
  int32_t mochi = 0;
  int32_t byou = 0;
  int32_t kouryo = 0;
  int32_t tesuu = 0;
  int32_t senkei = 0;  // the incoming strategy
  int32_t level = 0;
  int32_t stage = 0;   // ComputeStage of the position to think on
  int32_t deadline = -1;  // from the request; -1 none
};

// The think budget of one move, 10 ms units: all of the byo-yomi without
// main time, else a step of the main time by its size, the move number and
// the stage, never less than the byo-yomi.
int32_t GetMaxTimePly(const ThinkParameters& parameters);

// Decodes a packed move into {from file (11 / 12 for a drop by the first /
// second player), from rank (the application kind for a drop), to file, to
// rank, promotion}. -1 for PACKED_MOVE_NONE or any other negative code (out
// untouched), else 0.
int computer_yosoku_convert(PackedMove packed, int32_t out[5]);
