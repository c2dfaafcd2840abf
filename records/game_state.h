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
  void Init(int main_seconds, int byoyomi_seconds, int count_minutes);

  int32_t main_time = -1;   // -1 for no limit
  int32_t byoyomi = 0;      // seconds
  int32_t count = 0;        // extra minutes of consideration
  int32_t last_charge = 0;  // seconds
  int32_t phase = CLOCK_PHASE_FREE;
  int32_t time = 0;         // used (phase 0), left (2), used of the period (3)
  int32_t counts_left = 0;
};

static_assert(sizeof(ClockState) == 28);

// Charges one move's seconds (below 0: none) to a clock: free time counts
// up without overflowing, main time runs down, then byo-yomi, where every
// started minute beyond the byo-yomi uses one count.
void ChargeClock(ClockState& clock, int seconds);

// Record file formats. 0 lets the file name's extension choose.
constexpr int KIFU_FORMAT_KIF = 1;  // .kif, .bkf (read as VQF when not KIF)
constexpr int KIFU_FORMAT_KI2 = 2;  // .ki2
constexpr int KIFU_FORMAT_CSA = 3;  // .csa
constexpr int KIFU_FORMAT_VQK = 4;  // .vqk
constexpr int KIFU_FORMAT_KVS = 5;  // .kvs, read only
constexpr int KIFU_FORMAT_CKF = 6;  // .ckf: KIF through the encoded stream
constexpr int KIFU_FORMAT_VQF = 7;  // .vqf, read only

// The format of the path's extension: what follows its last "." when that is
// exactly three bytes (ASCII letters in any case). -1 when the path has no
// such extension, 0 when the extension is none of the formats'.
int KifuFormatFromPath(const char* path);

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

  // --- Record files (format 0: chosen by the extension, and stored) ---
  // Reads the file into the record; on success the current node is the
  // root, the position the start, the modified flag is cleared, the path
  // stored and the move list rebuilt at ply 0. False with nothing changed.
  bool OpenFile(const char* file_path, int& format, bool merge);
  // Writes the whole record. The file is replaced only once it is written
  // completely: a failed save leaves any old file as it was and answers
  // false. On success the modified flag is cleared and the path stored.
  bool SaveFile(const char* file_path, int& format);
  // Writes the header and the current position, without moves, in the same
  // way; the flag and the path stay.
  bool SavePositionFile(const char* file_path, int& format);

  // Members are built in declaration order and position is copied from the
  // record's start, so record must come first; no other order matters.
  KifuRecord* record;
  KifuPosition* position;  // the position after the current node
  KifuMoveNode* current;
  uint8_t modified = 0;
  TextString path;
  int32_t lectureMode = 0;
};
