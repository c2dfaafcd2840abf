// The UI thread's proxy for the thinking engine: one worker thread runs
// every engine entry point; long requests answer by posted messages.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/computer_request.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "platform/ticks.h"
#include "records/game_state.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"

// Command words and their acknowledgements (synchronous commands).
constexpr int COMP_EXIT = 10;          // acknowledgement 1
constexpr int COMP_GAMEINIT = 11;      // 2
constexpr int COMP_GAMEEXIT = 12;      // 3
constexpr int COMP_PTSUMEANSWER = 13;  // 4
constexpr int COMP_STOP = 14;          // 5
constexpr int COMP_CHUBAN = 15;        // answered by WM_COMPUTERMOVE
constexpr int COMP_SAKIYOMI = 16;      // WM_COMPUTERMOVE when the ponder became the think
constexpr int COMP_TAISEN = 17;        // WM_COMPUTERMOVE
constexpr int COMP_PTSUME = 18;        // WM_MATERESULT
constexpr int COMP_MEASURE = 19;       // WM_SPEEDTESTRESULT
constexpr int COMP_ANSWER = 20;        // WM_COMPUTERMOVE

// Posted answers (lParam 0).
constexpr uint32_t WM_COMPUTERMOVE = 0x486;     // wParam 0: see ComputerCall::ResultMove
constexpr uint32_t WM_MATERESULT = 0x487;       // wParam: mate length or PTSUME_*
constexpr uint32_t WM_SPEEDTESTRESULT = 0x48c;  // wParam: milliseconds

// Fills one history entry from a record move.
void ConvertMoveForEngine(HistoryMove& target, const KifuMove& source);

// Posts the message, trying up to 20 times 50 ms apart while the target
// refuses it. 1 when delivered or dropped by a revoked (or absent) target,
// 0 when every try failed.
int PostMessage_Repeat(kvs::platform::MessageTarget* window, uint32_t message, intptr_t wparam,
                       intptr_t lparam, kvs::platform::TickSource& ticks);

class ComputerCall {
 public:
  // Where an answer goes: the window (or test) that asked; it may be
  // revoked before the answer comes, which then is dropped.
  using Window = std::shared_ptr<kvs::platform::MessageTarget>;

  static constexpr std::size_t kStackSize = 8388608;
  static constexpr int32_t kNoMateLimit = 864000000;  // 100 days in 10 ms units

  // The engine and the message-box service must outlive the object. Starts
  // the worker and waits until it is ready; check HasThread.
  ComputerCall(EngineEntryPoints& engine, kvs::platform::MessageBoxService& boxes,
               kvs::platform::TickSource& ticks = kvs::platform::SystemTicks());
  // Stops any search, ends the worker and waits for it.
  ~ComputerCall();
  ComputerCall(const ComputerCall&) = delete;
  ComputerCall& operator=(const ComputerCall&) = delete;

  bool HasThread() const { return thread_.Joinable(); }

  // Every operation below runs on the UI thread.

  // install_folder is a file-system path; name_prefix starts the book's
  // name ("f5_" gives joseki/f5_000.jdb). 0 when a game is active and
  // refuse_when_active is set; else stops any think or ponder, starts the
  // engine's game and answers 1.
  int GameInit(const std::string& install_folder, const std::string& name_prefix, int handicap,
               int strategy, int taisen_flag, int refuse_when_active);
  // 0 when no game is active; else stops any think or ponder, ends the
  // engine's game and answers 1.
  int GameExit();
  // Replaces the target's moves by the last mate search's line, played from
  // the record's start (without a record, on a copy of the position only).
  // 1 when the whole line replays; 0 and nothing changed otherwise.
  int PTsumeAnswer(GameState* target);
  int Stop();
  int SakiyomiStop();
  int TsumeStop();
  int Chuban(Window window, const GameState& game, int mochi, int byou, int kouryo, int tesuu,
             int level);
  int ChubanHint(Window window, const GameState& game, int hint_time, int tesuu);
  int Sakiyomi(Window window, const GameState& game);
  int PTsume(Window window, const GameState& game, int side, int table_mb, int time_limit);
  int Taisen(Window window, const GameState& game, int mochi, int byou, int kouryo, int tesuu);
  int MeasureSpeed(Window window, const std::string& install_folder);
  void EndMeasure();

  // The answer of a think, dojo defence or resignation, complete once
  // WM_COMPUTERMOVE has arrived: a move to complete against the reader's
  // position (type 0), a resignation (2) or a win (7).
  KifuMove ResultMove() const;
  ThinkResult Result() const { return request_.result; }
  int32_t State() const { return computer_state_.computer_state.load(); }

  // The strategy choice as the engine's game start takes it.
  static int MapStrategy(int strategy);

  // Set by the view's command that makes the computer resign: the next
  // think or dojo answer is a resignation.
  int32_t resign_flag = 0;
  // 1 between a successful GameInit and GameExit.
  int32_t game_active = 0;
  // The position after the predicted reply of the last ponder request.
  KifuPosition ponder_position;

 private:
  // One request as the UI thread built it; the worker copies it into the
  // request block when it takes the command.
  struct Order {
    Window window;
    int32_t mochi = 0;
    int32_t byou = 0;
    int32_t kouryo = 0;
    int32_t tesuu = 0;
    int32_t teban = 0;
    int32_t level = 0;
    int32_t senkei = 0;
    std::vector<HistoryMove> history;  // ends with the terminator
    EngineBoardImage board{};
    std::optional<::ResultMove> answer;  // COMP_ANSWER: none gives the finished ponder's
    bool as_think = false;  // COMP_ANSWER of a think: in state 9, stopped like a think
    EngineGameRecord game;             // COMP_GAMEINIT
  };

  // --- UI thread ---
  // Writes the command and its order for the worker, replacing one not yet
  // taken (a replaced think or ponder returns the state to 0); new_state,
  // when given, is stored at the same time.
  void Issue(int command, Order order, std::optional<int32_t> new_state = std::nullopt);
  // Issues a synchronous command and waits for its acknowledgement; -1
  // without a worker.
  int Handshake(int command, Order order);
  int Handshake(int command);
  // Takes back a think (or an answer standing for one) or a ponder request
  // that the worker has not taken yet.
  bool WithdrawPending(int command);
  // Stops a running think or ponder of the kind (under the state lock) and
  // waits for the worker's acknowledgement; 0 when none of that kind runs.
  int StopRunning(int kind);
  // A command whose request holds computer_state: a think, a ponder, or an
  // answer standing for a think.
  bool HoldsState(int command, const Order& order) const;
  // Board, side to move and history of the game's current position.
  void FillFromGame(Order& order, const GameState& game) const;
  void IssueResignation(Window window, bool as_think);
  void IssueAnswer(Order order);

  // --- worker ---
  void CompThread();
  void Acknowledge(int32_t code);
  void LoadRequest(Order& order, uint32_t t0);
  // Type and squares of the result move after a think; the message for a
  // missing file.
  void FinishThinkMove(int result);
  void PadTo(uint32_t t0, uint32_t ms);
  void Post(const Window& window, uint32_t message, intptr_t wparam);
  void Think(Order& order);
  void Ponder(Order& order);
  void Defend(Order& order);
  void SolveMate(Order& order);
  void FetchMateLine();
  void Answer(Order& order);

  EngineEntryPoints& engine_;
  kvs::platform::MessageBoxService& boxes_;
  kvs::platform::TickSource& ticks_;

  // computer_state and computer_state_lock; the lock also guards window_.
  ComputerState computer_state_;
  Window window_;  // where the running think or ponder answers

  // The command word and the two events.
  std::mutex command_mutex_;
  std::condition_variable command_cv_;
  int32_t command_ = 0;
  bool request_event_ = false;
  // A mate query taken by the worker and not yet answered.
  bool mate_running_ = false;
  bool done_event_ = false;
  int32_t acknowledgement_ = 0;
  Order order_;
  std::vector<::ResultMove> fetched_line_;  // COMP_PTSUMEANSWER's answer

  // UI thread: what the last think wrote, which a ponder reuses.
  int32_t tesuu_ = 0;
  int32_t level_ = 0;

  // Worker only.
  ComputerRequest request_;
  std::vector<HistoryMove> history_;
  ThinkResult saved_ponder_result_;
  ::ResultMove saved_ponder_move_;
  int32_t mate_teban_ = 0;

  kvs::platform::Thread thread_;
};
