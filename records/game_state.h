// The document's game: the record, the current move and position, and the
// players' clocks replayed from the record.
#pragma once

#include <cstdint>

#include "records/kifu_position.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

// Clock phases.
constexpr int CLOCK_PHASE_FREE = 0;      // no limit: time counts up
constexpr int CLOCK_PHASE_MAIN = 2;      // main time running
constexpr int CLOCK_PHASE_BYOYOMI = 3;   // byo-yomi
constexpr int CLOCK_PHASE_COUNTING = 4;  // a consideration minute running (the view's clock)

// One player's clock: seven signed 32-bit words.
struct ClockState {
  // Main time and byo-yomi in seconds, count in minutes; all three 0 mean
  // no limit.
  void Init(int main, int byoyomi_seconds, int count_minutes);

  int32_t main_time = -1;   // -1 for no limit
  int32_t byoyomi = 0;      // seconds
  int32_t count = 0;        // extra minutes of consideration
  int32_t last_charge = 0;  // seconds
  int32_t phase = CLOCK_PHASE_FREE;
  int32_t time = 0;         // used (phase 0), left (2), used of the period (3)
  int32_t counts_left = 0;
};

static_assert(sizeof(ClockState) == 28);

class GameState {
 public:
  GameState();
  ~GameState();
  GameState(const GameState&) = delete;
  GameState& operator=(const GameState&) = delete;

  void NewGame(int code);
  // 0, or SASHITE_SENNICHITE, SASHITE_SENNICHITE_GOTEOUTE or
  // SASHITE_SENNICHITE_SENTEOUTE when the current position occurs for the
  // fourth time along the current line.
  int CheckSennichite() const;
  // Replays both clocks (sente's first) from the moves' seconds up to the
  // current node.
  void ComputeClocks(ClockState (&clocks)[2]) const;
  // Appends the other record's selected line from the node's next position
  // below the current node; false at the first position that differs.
  bool PasteLine(const KifuMoveNode* node, bool select);
  void ClearComments();

  // Fields in the documented order.
  KifuRecord* record;
  KifuPosition* position;  // the position after the current node
  KifuMoveNode* current;
  uint8_t modified = 0;
  TextString path;
  int32_t lectureMode = 0;
};
