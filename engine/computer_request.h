// What the computer-player thread and the engine exchange: the request
// block, the think result, the game's moves, the result codes, the shared
// think/ponder state word and the table of the engine's entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "records/engine_board_image.h"

// Results of computer_chuban.
constexpr int CHUBAN_OK = 0;
constexpr int CHUBAN_WIN = -1;        // the side not to move is in check
constexpr int CHUBAN_NOMOVE = -2;     // no move, or the history failed validation
constexpr int CHUBAN_NOFILE = -3;     // the strategy database could not be read
constexpr int CHUBAN_CANCELLED = -4;  // the request was withdrawn during set-up

// Results of computer_ptsume when solving (answer index -2).
constexpr int PTSUME_NOMATE = 0;
constexpr int PTSUME_TIMEOUT = -1;
constexpr int PTSUME_ILLEGAL = -2;
constexpr int PTSUME_LIMIT = -3;
constexpr int PTSUME_NOMEMORY = -4;

// Kinds of a think.
constexpr int THINK_BOOK = 0;
constexpr int THINK_OPENING = 1;
constexpr int THINK_MIDDLE = 2;
constexpr int THINK_END = 3;
constexpr int THINK_TSUME = 4;

// computer_state: the low three bits are the kind of search, bits 3-5 its
// phase; 4 marks a finished ponder search that holds a move.
constexpr int32_t COMPSTATE_THINK = 1;
constexpr int32_t COMPSTATE_PONDER = 2;
constexpr int32_t COMPSTATE_PONDERDONE = 4;
constexpr int32_t COMPSTATE_REQUESTED = 0x08;
constexpr int32_t COMPSTATE_STARTING = 0x10;
constexpr int32_t COMPSTATE_RUNNING = 0x18;
constexpr int32_t COMPSTATE_KIND_MASK = 0x07;
constexpr int32_t COMPSTATE_PHASE_MASK = 0x38;

// The PackedMove meaning "no move".
constexpr int32_t PACKED_NO_MOVE = -2;

// Four words in the layout of a record move's analysis.
struct ThinkResult {
  int32_t score = 0;    // from the first player's view; 9999999 no score
  int32_t senkei = 0;   // strategy number (in: the previous one)
  int32_t yosoku = 0;   // in: nonzero for a ponder; out: predicted reply (PackedMove)
  int32_t kind = 0;     // THINK_*
  bool operator==(const ThinkResult&) const = default;
};
static_assert(sizeof(ThinkResult) == 16);

// One move of the game as the engine reads it; valid 0 ends the list.
struct HistoryMove {
  uint8_t from_file = 0;  // 0 for a drop
  uint8_t from_rank = 0;  // for a drop the kind
  uint8_t to_file = 0;
  uint8_t to_rank = 0;
  uint8_t piece = 0;      // record piece code
  uint8_t captured = 0;   // record piece code, 0 none
  uint8_t promote = 0;
  uint8_t valid = 0;
  bool operator==(const HistoryMove&) const = default;
};
static_assert(sizeof(HistoryMove) == 8);

// The answer move, in the eight-byte layout of a record move: a drop has
// from file 11 (first player's hand) or 12 and the kind as from rank. The
// engine writes bytes 0-3 and the promotion flag; the thread sets type
// (0 a move, 2 resignation, 7 the computer wins).
struct ResultMove {
  int8_t from_file = 0;
  int8_t from_rank = 0;
  int8_t to_file = 0;
  int8_t to_rank = 0;
  uint8_t piece = 0;
  uint8_t captured = 0;
  int8_t promote = 0;
  int8_t type = 0;
  bool operator==(const ResultMove&) const = default;
};
static_assert(sizeof(ResultMove) == 8);

// The think/ponder state that the UI thread, the computer-player thread and
// the engine's search share. The proxy owns it; the engine reaches it
// through the request.
struct ComputerState {
  std::atomic<int32_t> computer_state{0};
  std::mutex computer_state_lock;

  int32_t Kind() const { return computer_state.load() & COMPSTATE_KIND_MASK; }
  int32_t Phase() const { return computer_state.load() & COMPSTATE_PHASE_MASK; }
};

// The engine's first step before a search: a think goes 9 -> 17; a ponder
// goes from the requested to the starting phase under the lock. False when
// the state is no longer the requested one: the think is cancelled.
inline bool ComputerStateBeginSetUp(ComputerState& state) {
  int32_t expected = COMPSTATE_THINK | COMPSTATE_REQUESTED;
  if (state.computer_state.compare_exchange_strong(expected,
                                                   COMPSTATE_THINK | COMPSTATE_STARTING)) {
    return true;
  }
  std::lock_guard<std::mutex> lock(state.computer_state_lock);
  const int32_t value = state.computer_state.load();
  if ((value & COMPSTATE_PHASE_MASK) != COMPSTATE_REQUESTED) return false;
  state.computer_state.store((value & COMPSTATE_KIND_MASK) | COMPSTATE_STARTING);
  return true;
}

// The second step, just before the search: 17 -> 25, or a ponder from the
// starting to the running phase under the lock. False: cancelled.
inline bool ComputerStateBeginSearch(ComputerState& state) {
  int32_t expected = COMPSTATE_THINK | COMPSTATE_STARTING;
  if (state.computer_state.compare_exchange_strong(expected,
                                                   COMPSTATE_THINK | COMPSTATE_RUNNING)) {
    return true;
  }
  std::lock_guard<std::mutex> lock(state.computer_state_lock);
  const int32_t value = state.computer_state.load();
  if ((value & COMPSTATE_PHASE_MASK) != COMPSTATE_STARTING) return false;
  state.computer_state.store((value & COMPSTATE_KIND_MASK) | COMPSTATE_RUNNING);
  return true;
}

// The request block. Times are in 10 ms units.
struct ComputerRequest {
  uint32_t request_time = 0;  // millisecond tick when the thread took the request
  int32_t mochi = 0;          // main time left; the mate search's time limit
  int32_t byou = 0;           // byo-yomi; a hint's time
  int32_t kouryo = 0;         // consideration allowance (0 none)
  int32_t tesuu = 0;          // move number; mate table MB; dojo depth limit - 1
  int32_t teban = 0;          // side to move of the board
  int32_t level = 0;          // 0..4; 5 for a hint
  int32_t answer_index = 0;   // mate search: -2 solve, n fetch move n, -1 forget
  // A think must be over this long after request_time whatever its time
  // rules (a strict clock); -1 none.
  int32_t deadline = -1;
  ThinkResult result;
  int32_t history_count = 0;  // entries before the terminator
  const HistoryMove* history = nullptr;  // newest first, ended by valid 0
  EngineBoardImage board{};
  ResultMove result_move;
  ComputerState* state = nullptr;  // the proxy's computer_state and its lock
};

struct EngineInitRecord {
  std::string tree_path;  // empty: no trace file
  std::string log_path;
  int32_t default_depth = -1;
};

struct EngineGameRecord {
  std::string sdb_path;
  std::string book_path;
  int32_t repetition_index = -1;
  int32_t strategy = 0;
  int32_t taisen_flag = 0;
  bool operator==(const EngineGameRecord&) const = default;
};

// The engine's entry points. All run on the computer-player thread except
// the two stops and the ponder hit, which the UI thread calls while a search
// runs, and computer_yosoku_convert, which touches no state.
class EngineEntryPoints {
 public:
  virtual ~EngineEntryPoints() = default;

  virtual int computer_init(const EngineInitRecord& record) = 0;
  // Bit 0 of the result: the opening book did not fit in memory.
  virtual int GameInit(const EngineGameRecord& record) = 0;
  virtual int GameExit() = 0;
  virtual int computer_exit() = 0;
  // Milliseconds.
  virtual int computer_measure_speed() = 0;
  virtual int computer_chuban(ComputerRequest& request) = 0;
  virtual int computer_taisen(ComputerRequest& request) = 0;
  virtual int computer_ptsume(ComputerRequest& request) = 0;
  // out: from file (11/12 for a drop), from rank (kind for a drop), to file,
  // to rank, promotion. -1 for PACKED_NO_MOVE, else 0.
  virtual int computer_yosoku_convert(int32_t packed, int32_t out[5]) const = 0;

  // UI thread. The ponder hit is called with computer_state_lock held
  // (state 26, then set to 25): it must not take the lock itself.
  virtual int computer_chuban_stop() = 0;
  virtual int computer_tsume_stop() = 0;
  virtual int computer_sakiyomi_continue(int32_t mochi, int32_t byou, int32_t kouryo,
                                         int32_t tesuu) = 0;
};
