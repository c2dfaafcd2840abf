// An engine for tests of the computer-player thread: it takes the state
// handshakes as the real engine does, answers from a script, and holds a
// think or a mate search until the test lets it go or a stop arrives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/computer_request.h"
#include "platform/ticks.h"

namespace testutil {

// Waits on the computer player's thread end when their condition holds; the
// guard only catches a hang (the scripted engine answers at once, the clock
// is fake), so it can be long.
constexpr std::chrono::milliseconds kHangGuard = std::chrono::minutes(1);

// The scripted engine's predicted-reply code: four bits each for from file
// (11/12 for a drop), from rank (kind), to file, to rank; bit 30 promotes.
inline int32_t Pack(int from_file, int from_rank, int to_file, int to_rank, int promote = 0) {
  return from_file | from_rank << 4 | to_file << 8 | to_rank << 12 | promote << 30;
}

inline ResultMove Answer(int from_file, int from_rank, int to_file, int to_rank, int promote = 0) {
  ResultMove m;
  m.from_file = static_cast<int8_t>(from_file);
  m.from_rank = static_cast<int8_t>(from_rank);
  m.to_file = static_cast<int8_t>(to_file);
  m.to_rank = static_cast<int8_t>(to_rank);
  m.promote = static_cast<int8_t>(promote);
  m.piece = 0x55;  // bytes the engine does not write stay as they were
  return m;
}

class ScriptedEngine : public EngineEntryPoints {
 public:
  struct Think {
    int result = CHUBAN_OK;
    ResultMove move = Answer(3, 3, 3, 4);
    ThinkResult out{120, 7, Pack(2, 7, 2, 6), THINK_MIDDLE};
    uint32_t advance_ms = 0;   // the clock moves this much during the call
    bool book = false;         // answered before the handshakes (book, win)
    bool hold_setup = false;   // waits in the set-up phase for a stop or Release
    bool hold_search = false;  // searches until a stop or Release
    int search_us = 0;         // real time the search takes unless stopped
    bool fail_in_setup = false;  // returns the result from the set-up phase
  };
  struct Mate {
    int result = 3;
    std::vector<ResultMove> line;
    bool hold = false;  // searches until computer_tsume_stop (then -1) or Release
    int search_us = 0;  // real time the search takes unless stopped (then -1)
    // Begins only once a stop has come, and then holds: a solver that
    // stores its time limit as it begins, over a stop just before.
    bool late_limit = false;
  };
  // A copy of what a call received.
  struct Seen {
    ComputerRequest request;
    std::vector<HistoryMove> history;  // up to and with the terminator
    int32_t state = 0;                 // computer_state on entry
  };
  struct Hit {
    int32_t mochi, byou, kouryo, tesuu;
    int32_t state;  // computer_state while the UI thread holds the lock
  };

  explicit ScriptedEngine(kvs::platform::FakeTicks& ticks) : ticks_(ticks) {}

  // --- script ---
  void AddThink(const Think& t) { Locked([&] { thinks_.push_back(t); }); }
  void AddMate(const Mate& m) { Locked([&] { mates_.push_back(m); }); }
  // What to answer once the script is used up.
  void SetThinkMaker(std::function<Think()> f) { Locked([&] { think_maker_ = std::move(f); }); }
  void SetMateMaker(std::function<Mate()> f) { Locked([&] { mate_maker_ = std::move(f); }); }
  void SetGameInitResult(int r) { Locked([&] { game_init_result_ = r; }); }
  void SetTaisen(int result, ResultMove move, uint32_t advance_ms) {
    Locked([&] {
      taisen_result_ = result;
      taisen_move_ = move;
      taisen_advance_ = advance_ms;
    });
  }
  // Lets one held think or mate search go on.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
    cv_.notify_all();
  }

  // --- what happened ---
  std::vector<Seen> Chubans() const { return Copy(chubans_); }
  std::vector<Seen> Taisens() const { return Copy(taisens_); }
  std::vector<Seen> Mates() const { return Copy(mate_solves_); }
  std::vector<Hit> Hits() const { return Copy(hits_); }
  std::vector<EngineGameRecord> GameInits() const { return Copy(game_inits_); }
  int GameExits() const { return Copy(game_exits_); }
  int Exits() const { return Copy(exits_); }
  int ChubanStops() const { return Copy(chuban_stops_); }
  // Thinks and ponders that have returned their answer.
  std::size_t ChubansReturned() const { return Copy(chubans_returned_); }
  std::thread::id Worker() const { return Copy(worker_); }
  // Waits until n calls have reached a hold; false after the guard.
  bool WaitHeld(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kHangGuard, [&] { return held_ >= n; });
  }

  // --- entry points ---
  int computer_init(const EngineInitRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    worker_ = std::this_thread::get_id();
    init_depth_ = record.default_depth;
    return 1;
  }
  int GameInit(const EngineGameRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    game_inits_.push_back(record);
    return game_init_result_;
  }
  int GameExit() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++game_exits_;
    return 1;
  }
  int computer_exit() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++exits_;
    return 1;
  }
  int computer_measure_speed() override { return 4321; }

  int computer_chuban(ComputerRequest& request) override {
    const int result = ScriptedChuban(request);
    Locked([&] { ++chubans_returned_; });
    return result;
  }

  int ScriptedChuban(ComputerRequest& request) {
    Think t;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chubans_.push_back(SeenOf(request));
      if (!thinks_.empty()) {
        t = thinks_.front();
        thinks_.pop_front();
      } else if (think_maker_) {
        t = think_maker_();
      }
    }
    if (!t.book) {
      if (!ComputerStateBeginSetUp(*request.state)) return CHUBAN_CANCELLED;
      if (t.hold_setup) Hold([] { return false; });
      if (t.fail_in_setup) return t.result;
      // The search sets its own budget: a stop during the set-up is lost.
      Locked([&] { stopped_ = false; });
      if (!ComputerStateBeginSearch(*request.state)) return CHUBAN_CANCELLED;
      if (t.hold_search) Hold([&] { return stopped_; });
      if (t.search_us > 0) Search(t.search_us, [&] { return stopped_; });
    }
    ticks_.Advance(t.advance_ms);
    request.result = t.out;
    if (t.result == CHUBAN_OK) {
      request.result_move.from_file = t.move.from_file;
      request.result_move.from_rank = t.move.from_rank;
      request.result_move.to_file = t.move.to_file;
      request.result_move.to_rank = t.move.to_rank;
      request.result_move.promote = t.move.promote;
    }
    return t.result;
  }

  int computer_taisen(ComputerRequest& request) override {
    int result;
    ResultMove move;
    uint32_t advance;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taisens_.push_back(SeenOf(request));
      result = taisen_result_;
      move = taisen_move_;
      advance = taisen_advance_;
    }
    ticks_.Advance(advance);
    if (result == 0) request.result_move = move;
    return result;
  }

  int computer_ptsume(ComputerRequest& request) override {
    if (request.answer_index == -2) {
      Mate m;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        mate_solves_.push_back(SeenOf(request));
        if (!mates_.empty()) {
          m = mates_.front();
          mates_.pop_front();
        } else if (mate_maker_) {
          m = mate_maker_();
        }
      }
      if (m.late_limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return tsume_stopped_; });
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        tsume_stopped_ = false;
      }
      if ((m.hold || m.late_limit) && Hold([&] { return tsume_stopped_; })) return PTSUME_TIMEOUT;
      if (m.search_us > 0 && Search(m.search_us, [&] { return tsume_stopped_; })) {
        return PTSUME_TIMEOUT;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      line_ = m.line;
      return m.result;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.answer_index == -1) {
      line_.clear();
      return 0;
    }
    const auto index = static_cast<std::size_t>(request.answer_index);
    if (request.answer_index < 0 || index >= line_.size()) return -1;
    fetched_tebans_.push_back(request.teban);
    request.result_move = line_[index];
    return 0;
  }
  std::vector<int32_t> FetchedTebans() const { return Copy(fetched_tebans_); }

  int computer_yosoku_convert(int32_t packed, int32_t out[5]) const override {
    if (packed == PACKED_NO_MOVE) return -1;
    out[0] = packed & 15;
    out[1] = packed >> 4 & 15;
    out[2] = packed >> 8 & 15;
    out[3] = packed >> 12 & 15;
    out[4] = packed >> 30 & 1;
    return 0;
  }

  int computer_chuban_stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++chuban_stops_;
    stopped_ = true;
    cv_.notify_all();
    return 1;
  }
  int computer_tsume_stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    tsume_stopped_ = true;
    cv_.notify_all();
    return 1;
  }
  int computer_sakiyomi_continue(int32_t mochi, int32_t byou, int32_t kouryo,
                                 int32_t tesuu) override {
    std::lock_guard<std::mutex> lock(mutex_);
    hits_.push_back({mochi, byou, kouryo, tesuu, state_->computer_state.load()});
    return 1;
  }

 private:
  template <typename F>
  void Locked(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
  }
  template <typename T>
  T Copy(const T& value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value;
  }
  Seen SeenOf(const ComputerRequest& request) {
    state_ = request.state;
    Seen seen{request, {}, request.state->computer_state.load()};
    if (request.history != nullptr) {
      seen.history.assign(request.history, request.history + request.history_count + 1);
    }
    seen.request.history = nullptr;
    return seen;
  }
  // Waits until a stop (the predicate, or a chuban stop during the set-up)
  // or a release; true when it ended by the stop.
  template <typename P>
  bool Hold(P stopped) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    cv_.notify_all();
    const int before = chuban_stops_;
    cv_.wait(lock, [&] { return stopped() || chuban_stops_ != before || releases_ > 0; });
    if (releases_ > 0) {
      --releases_;
      return false;
    }
    return true;
  }

  // Runs for up to us microseconds of real time; true when stopped first.
  template <typename P>
  bool Search(int us, P stopped) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::microseconds(us), stopped);
  }

  kvs::platform::FakeTicks& ticks_;
  std::function<Think()> think_maker_;
  std::function<Mate()> mate_maker_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Think> thinks_;
  std::deque<Mate> mates_;
  std::vector<ResultMove> line_;
  std::vector<Seen> chubans_, taisens_, mate_solves_;
  std::vector<Hit> hits_;
  std::vector<EngineGameRecord> game_inits_;
  std::vector<int32_t> fetched_tebans_;
  ComputerState* state_ = nullptr;
  std::thread::id worker_;
  int init_depth_ = 0;
  int game_init_result_ = 0;
  int taisen_result_ = 0;
  ResultMove taisen_move_ = Answer(5, 1, 4, 2);
  uint32_t taisen_advance_ = 0;
  int game_exits_ = 0, exits_ = 0, chuban_stops_ = 0, releases_ = 0, held_ = 0;
  std::size_t chubans_returned_ = 0;
  bool stopped_ = false, tsume_stopped_ = false;
};

}  // namespace testutil
