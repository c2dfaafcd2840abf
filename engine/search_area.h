// The work areas of the search path: every main or horizon node takes one
// frame (move buffer, list nodes, tried moves) on entry and gives it back on
// return, so nothing is allocated during a search.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/move_generation.h"
#include "engine/search_records.h"

constexpr int SEARCH_AREA_FRAMES = 64;
constexpr int SEARCH_TRIED_MOVES = 1024;

struct SearchFrame {
  EngineMove moves[MAX_ENGINE_MOVES];
  ScoreNode nodes[MAX_SCORE_NODES];
  PackedMove tried[SEARCH_TRIED_MOVES];
};

struct SearchArea {
  SearchFrame frames[SEARCH_AREA_FRAMES];
  int32_t top = 0;  // frames in use
};

// Takes the next frame of the area for the lifetime of the object; get() is
// null when every frame is in use.
class SearchFrameLease {
 public:
  explicit SearchFrameLease(SearchArea& area)
      : area_(area), frame_(area.top < SEARCH_AREA_FRAMES ? &area.frames[area.top++] : nullptr) {}
  ~SearchFrameLease() {
    if (frame_ != nullptr) --area_.top;
  }
  SearchFrameLease(const SearchFrameLease&) = delete;
  SearchFrameLease& operator=(const SearchFrameLease&) = delete;
  SearchFrame* get() const { return frame_; }

 private:
  SearchArea& area_;
  SearchFrame* frame_;
};
