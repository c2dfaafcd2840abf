/*
 * Runs the engine on one worker thread, which the UI thread drives through a single-order mailbox
 * guarded by command_mutex_. Handshake commands block until the worker acknowledges them; searches
 * return at once and report later through a posted window message. A state word, shared with the
 * engine through request_, tells whether a think or a ponder is queued, starting, running or done.
 * Whoever ends a search changes that word under computer_state_lock, so a stop and an answer
 * cannot both take effect. Where both locks are needed, command_mutex_ is taken first.
 */
#include "app/computer_call.h"

#include <cstdio>
#include <utility>

#include "platform/paths.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

using kvs::platform::MB_ICONEXCLAMATION;
using kvs::platform::PostResult;

namespace {

// Measured from the start of the search, so a quick reply is held back until this much time has
// passed; the ponder answer delay below is a full sleep instead.
constexpr uint32_t kThinkMinimumMs = 950;
constexpr uint32_t kPonderAnswerDelayMs = 900;
constexpr uint32_t kPollMs = 20;
// A mate line is far shorter; the bound only keeps a faulty engine from
// looping for ever.
constexpr int kMaxMateLine = 4096;

constexpr const char* kTextNoBookMemory = "メモリ不足で定跡ファイルが読み込めません";
constexpr const char* kTextNoEngineFile =
    "コンピュータ思考に必要なファイルが見つかりません。\n"
    "data フォルダ以下が壊れていると考えられます。\n"
    "直ちにゲームを終了してください。";
constexpr const char* kTextPostFailed =
    "ウィンドウメッセージを送信できません。\nシステムが不安定です。";
constexpr const char* kTextNoMeasureNow = "対局中などには測定できません";

ResultMove Resignation() {
  ResultMove move;
  move.type = SASHITE_TORYO;
  return move;
}

// The move node before the given one along the selected parents.
const KifuMoveNode* PreviousMove(const KifuMoveNode* node) {
  const KifuPositionNode* owner = node->owner;
  return owner != nullptr ? owner->GetParent(owner->parent_selected) : nullptr;
}

// The ply is that of the position after the move. A null node or one without a following position
// gives 0, which is what ends the walk in BuildHistory.
int PlyOf(const KifuMoveNode* node) {
  return node != nullptr && node->next != nullptr ? node->next->ply : 0;
}

// The game's moves from the current one back to the first, newest first,
// after `free_slots` empty entries, ended by the terminator.
std::vector<HistoryMove> BuildHistory(const GameState& game, int free_slots) {
  // With three moves played and one free slot the list is: empty, move 3, move 2, move 1,
  // terminator. Sakiyomi uses the free slot for the reply it expects.
  std::vector<HistoryMove> list(static_cast<std::size_t>(free_slots));
  list.reserve(static_cast<std::size_t>(free_slots + PlyOf(game.current) + 1));
  for (const KifuMoveNode* node = game.current; PlyOf(node) > 0; node = PreviousMove(node)) {
    HistoryMove entry;
    ConvertMoveForEngine(entry, node->move);
    list.push_back(entry);
  }
  list.push_back(HistoryMove{});
  return list;
}

}  // namespace

void ConvertMoveForEngine(HistoryMove& target, const KifuMove& source) {
  // A source file of 10 or more is not a board column and reaches the engine as 0. Moves of a type
  // other than SASHITE_NORMAL are still copied, but with valid set to 0.
  target.from_file = static_cast<uint8_t>(source.from_file >= 10 ? 0 : source.from_file);
  target.from_rank = static_cast<uint8_t>(source.from_rank);
  target.to_file = static_cast<uint8_t>(source.to_file);
  target.to_rank = static_cast<uint8_t>(source.to_rank);
  target.piece = source.piece.GetValue();
  target.captured = source.captured.GetValue();
  target.promote = static_cast<uint8_t>(source.promote);
  target.valid = source.type == SASHITE_NORMAL ? 1 : 0;
}

int PostMessage_Repeat(kvs::platform::MessageTarget* window, uint32_t message, intptr_t wparam,
                       intptr_t lparam, kvs::platform::TickSource& ticks) {
  // No window counts as delivered, so the caller shows no error. Otherwise up to 20 attempts are
  // made with 50 ms between them, which can block the calling thread for about 950 ms.
  if (window == nullptr) return 1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) ticks.Sleep(50);
    if (window->Post(message, wparam, lparam) != PostResult::kFailed) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// UI thread

ComputerCall::ComputerCall(EngineEntryPoints& engine, kvs::platform::MessageBoxService& boxes,
                           kvs::platform::TickSource& ticks)
    : engine_(engine), boxes_(boxes), ticks_(ticks) {
  ponder_position.SetInitial(TEAI_HIRATE);
  // Set before the thread starts, since the worker hands request_ to the engine.
  request_.state = &computer_state_;
  // Waiting for the first acknowledgement ensures that the engine is initialised, and consumes the
  // event so that a later Handshake cannot mistake it for its own. If the thread does not start,
  // Issue does nothing and Handshake answers -1.
  if (thread_.Start([this] { CompThread(); }, kStackSize)) {
    std::unique_lock<std::mutex> lock(command_mutex_);
    command_cv_.wait(lock, [this] { return done_event_; });
    done_event_ = false;
  }
}

ComputerCall::~ComputerCall() {
  if (!thread_.Joinable()) return;
  Stop();
  // A mate search stores its time limit as it begins, over a stop that came
  // just before: it is stopped until the worker takes the exit.
  Issue(COMP_EXIT, Order{});
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(command_mutex_);
      // The flag drops when the worker takes the exit order. The worker runs one command at a
      // time, so no search can be under way by then.
      if (!request_event_) break;
    }
    engine_.computer_tsume_stop();
    ticks_.Sleep(kPollMs);
  }
  {
    std::unique_lock<std::mutex> lock(command_mutex_);
    command_cv_.wait(lock, [this] { return done_event_; });
    done_event_ = false;
  }
  thread_.Join();
}

int ComputerCall::MapStrategy(int strategy) {
  if (strategy < 0) return 0;
  // Strategies 0 to 2 pass unchanged and 3 becomes 4, 4 becomes 5 and so on; the engine is never
  // given 3 from here. Negative values become 0.
  return strategy >= 3 ? strategy + 1 : strategy;
}

void ComputerCall::Issue(int command, Order order, std::optional<int32_t> new_state) {
  if (!thread_.Joinable()) return;
  std::lock_guard<std::mutex> lock(command_mutex_);
  // The mailbox holds one order, so a new one replaces an order not yet taken. If the replaced
  // order owned the state word, the word is cleared; otherwise it would announce a search that
  // nobody will run, and Stop would poll for ever.
  if (request_event_ && HoldsState(command_, order_)) {
    std::lock_guard<std::mutex> state_lock(computer_state_.computer_state_lock);
    computer_state_.computer_state.store(0);
  }
  // Set before the order is published and under the same command lock, so the worker cannot take a
  // search whose state is not yet in place.
  if (new_state) {
    std::lock_guard<std::mutex> state_lock(computer_state_.computer_state_lock);
    computer_state_.computer_state.store(*new_state);
  }
  command_ = command;
  order_ = std::move(order);
  request_event_ = true;
  command_cv_.notify_all();
}

// The worker finishes its current command before it reaches this one, so a long search should be
// stopped first or the caller waits it out. There is one done flag for all commands, so only one
// handshake may be pending at a time.
int ComputerCall::Handshake(int command, Order order) {
  if (!thread_.Joinable()) return -1;
  Issue(command, std::move(order));
  std::unique_lock<std::mutex> lock(command_mutex_);
  command_cv_.wait(lock, [this] { return done_event_; });
  done_event_ = false;
  return acknowledgement_;
}

int ComputerCall::Handshake(int command) { return Handshake(command, Order{}); }

bool ComputerCall::HoldsState(int command, const Order& order) const {
  // Only these orders own the state word. Defence, mate search and speed measurement run without
  // it, so Stop does not withdraw them.
  return command == COMP_CHUBAN || command == COMP_SAKIYOMI ||
         (command == COMP_ANSWER && order.as_think);
}

bool ComputerCall::WithdrawPending(int command) {
  std::lock_guard<std::mutex> lock(command_mutex_);
  if (!request_event_ || !HoldsState(command_, order_)) return false;
  // Withdrawing a think also covers an answer that stands in for one. Success means the worker
  // never saw the order, so no message will come from it and no handshake is needed.
  if (command_ != command && !(command == COMP_CHUBAN && command_ == COMP_ANSWER)) return false;
  request_event_ = false;
  command_ = 0;
  order_ = Order{};
  std::lock_guard<std::mutex> state_lock(computer_state_.computer_state_lock);
  computer_state_.computer_state.store(0);
  return true;
}

void ComputerCall::FillFromGame(Order& order, const GameState& game) const {
  order.history = BuildHistory(game, 0);
  game.position->ExportEngineBoard(order.board);
  order.teban = game.position->teban;
}

void ComputerCall::IssueResignation(Window window, bool as_think) {
  Order order;
  order.window = std::move(window);
  order.answer = Resignation();
  order.as_think = as_think;
  IssueAnswer(std::move(order));
}

// An answer given for a think holds the think's state, so that a stop or
// a later request treats it as the think it stands for.
void ComputerCall::IssueAnswer(Order order) {
  if (order.as_think) {
    Issue(COMP_ANSWER, std::move(order), COMPSTATE_THINK | COMPSTATE_REQUESTED);
  } else {
    Issue(COMP_ANSWER, std::move(order));
  }
}

int ComputerCall::GameInit(const std::string& install_folder, const std::string& name_prefix,
                           int handicap, int strategy, int taisen_flag, int refuse_when_active) {
  // An active game is refused only when the caller asks for that; otherwise it is stopped and
  // replaced.
  if (game_active != 0 && refuse_when_active != 0) return 0;
  Stop();
  resign_flag = 0;
  // Handicaps other than these two share book 1, giving a file name of the prefix followed by
  // "001.jdb".
  const int book = handicap == TEAI_HIRATE || handicap == TEAI_TSUME ? handicap : 1;
  char book_name[16];
  std::snprintf(book_name, sizeof book_name, "%03x.jdb", static_cast<unsigned>(book));
  Order order;
  order.game.sdb_path = kvs::platform::JoinPath(install_folder, "data/t2_0.sdb");
  order.game.book_path =
      kvs::platform::JoinPath(install_folder, "joseki/" + name_prefix + book_name);
  order.game.repetition_index = -1;
  order.game.strategy = MapStrategy(strategy);
  order.game.taisen_flag = taisen_flag != 0 ? 1 : 0;
  Handshake(COMP_GAMEINIT, std::move(order));
  {
    // After the handshake the worker has left any earlier search, so clearing the word here cannot
    // race with one. It also drops a ponder result that belongs to the previous game.
    std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
    computer_state_.computer_state.store(0);
  }
  game_active = 1;
  return 1;
}

int ComputerCall::GameExit() {
  resign_flag = 0;
  if (game_active == 0) return 0;
  Stop();
  Handshake(COMP_GAMEEXIT);
  {
    std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
    // A finished ponder outlives its search until someone uses it. Left in place after the game
    // closes, it would make Sakiyomi refuse to start.
    if (computer_state_.computer_state.load() == COMPSTATE_PONDERDONE) {
      computer_state_.computer_state.store(0);
    }
  }
  game_active = 0;
  return 1;
}

// Replaces the target's moves with the mate line found by the last search. The whole line is first
// replayed on a local copy, so one illegal move returns 0 with the target untouched.
int ComputerCall::PTsumeAnswer(GameState* target) {
  if (Handshake(COMP_PTSUMEANSWER) < 0 || target == nullptr) return 0;
  std::vector<::ResultMove> line;
  {
    std::lock_guard<std::mutex> lock(command_mutex_);
    line.swap(fetched_line_);
  }
  if (line.empty()) return 0;
  KifuRecord* record = target->record;
  // A copy, so the value holds while the record's moves are deleted below. With a record the line
  // starts from its root position, not from the position now shown.
  const KifuPosition start = record != nullptr ? record->root->next->position : *target->position;
  KifuPosition local = start;
  std::vector<KifuMove> moves;
  for (const ::ResultMove& m : line) {
    KifuMove move(m.from_file, m.from_rank, m.to_file, m.to_rank, 0, 0, m.promote,
                  SASHITE_NORMAL);
    if (!local.CompleteMove(move) || local.MakeMove(move) != 1) return 0;
    moves.push_back(move);
  }
  // Without a record there is nothing to fill in; 1 then only says that a playable line exists.
  if (record == nullptr) return 1;
  record->DeleteAllMoves();
  target->current = record->root;
  *target->position = start;
  for (std::size_t e = 0; e < moves.size(); ++e) {
    if (record->AddMoveAtPly(static_cast<int>(e), moves[e], 0, nullptr, -1) == nullptr) break;
  }
  target->modified = 1;
  return 1;
}

int ComputerCall::Stop() {
  if (computer_state_.Kind() == COMPSTATE_PONDER) return SakiyomiStop();
  // From here on the cases follow the order's progress: still in the mailbox, taken but not begun,
  // in set-up, running. Once withdrawal fails the worker has the order, and the wait below lasts
  // until the phase leaves REQUESTED.
  if (WithdrawPending(COMP_CHUBAN)) return 1;
  while (computer_state_.Phase() == COMPSTATE_REQUESTED) ticks_.Sleep(kPollMs);
  if (computer_state_.Phase() == COMPSTATE_STARTING) {
    // The stop is given during set-up, then the phase is polled until the engine moves on or Think
    // clears the word. StopRunning then ends whatever is left and answers 0 if the think is
    // already over.
    engine_.computer_chuban_stop();
    while (computer_state_.Phase() == COMPSTATE_STARTING) ticks_.Sleep(kPollMs);
  }
  return StopRunning(COMPSTATE_THINK);
}

int ComputerCall::SakiyomiStop() {
  if (computer_state_.Kind() != COMPSTATE_PONDER) return 0;
  if (WithdrawPending(COMP_SAKIYOMI)) return 1;
  return StopRunning(COMPSTATE_PONDER);
}

int ComputerCall::StopRunning(int kind) {
  {
    std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
    // Checked again under the lock because the worker may have finished and posted in the
    // meantime. In that case 0 tells the caller that the move message is already on its way.
    if (computer_state_.Kind() != kind) return 0;
    engine_.computer_chuban_stop();
    computer_state_.computer_state.store(0);
  }
  // Sent after the lock is released: the worker needs that lock to finish its search, so waiting
  // here while holding it would deadlock. Once this returns, the search has ended.
  Handshake(COMP_STOP);
  return 1;
}

int ComputerCall::TsumeStop() {
  // A mate query stores its time limit as it begins, over a stop that came
  // just before: the stop is repeated until the query queued or running has
  // answered.
  for (;;) {
    engine_.computer_tsume_stop();
    {
      std::lock_guard<std::mutex> lock(command_mutex_);
      const bool queued = request_event_ && command_ == COMP_PTSUME;
      if (!queued && !mate_running_) break;
    }
    ticks_.Sleep(kPollMs);
  }
  return 1;
}

int ComputerCall::Chuban(Window window, const GameState& game, int mochi, int byou, int kouryo,
                         int tesuu, int level) {
  // A raised resign_flag turns this request into a resignation sent through the worker, so it
  // arrives as the same message as a move. The flag is used up by it.
  if (resign_flag != 0) {
    SakiyomiStop();
    resign_flag = 0;
    IssueResignation(std::move(window), true);
    return 1;
  }
  if (computer_state_.computer_state.load() != 0) {
    if (ponder_position.Equals(*game.position)) {
      // The human played the predicted reply.
      for (;;) {
        const int32_t s = computer_state_.computer_state.load();
        // The ponder has already finished, so its saved move is the answer. The order carries no
        // move of its own, which makes Answer use the saved one.
        if (s == COMPSTATE_PONDERDONE) {
          Order order;
          order.window = std::move(window);
          order.as_think = true;
          IssueAnswer(std::move(order));
          return 1;
        }
        if (s == (COMPSTATE_PONDER | COMPSTATE_RUNNING)) {
          std::unique_lock<std::mutex> lock(computer_state_.computer_state_lock);
          // Read again under the lock, as the ponder may have ended since the first look. If it is
          // still running, the search goes on with the real clock values and its state becomes a
          // think, so Ponder posts the move at its end instead of saving it.
          const int32_t again = computer_state_.computer_state.load();
          if (again == (COMPSTATE_PONDER | COMPSTATE_RUNNING)) {
            engine_.computer_sakiyomi_continue(mochi, byou, kouryo, tesuu);
            computer_state_.computer_state.store(COMPSTATE_THINK | COMPSTATE_RUNNING);
            window_ = std::move(window);
            tesuu_ = tesuu;
            level_ = level;
            return 1;
          }
          // SakiyomiStop takes this same lock, so it has to be released first. A ponder that has
          // just finished goes round the loop and is answered from the saved result.
          lock.unlock();
          if (again == COMPSTATE_PONDERDONE) continue;
          SakiyomiStop();
          break;
        }
        // The ponder ended without a usable move or was cleared, so a fresh think is started
        // below.
        if ((s & COMPSTATE_PONDER) == 0) break;
        while (computer_state_.Phase() == COMPSTATE_REQUESTED) ticks_.Sleep(kPollMs);
        while (computer_state_.Phase() == COMPSTATE_STARTING) ticks_.Sleep(kPollMs);
      }
    } else {
      SakiyomiStop();
    }
  }
  // A think still under way would answer for this request and cancel it.
  if (computer_state_.Kind() == COMPSTATE_THINK) Stop();
  Order order;
  order.window = std::move(window);
  FillFromGame(order, game);
  order.mochi = mochi;
  order.byou = byou;
  order.kouryo = kouryo;
  // Kept for the next ponder, which is started without these values; Taisen also reuses the level.
  order.tesuu = tesuu_ = tesuu;
  order.level = level_ = level;
  // The computer's own previous move carries its strategy.
  const KifuMoveNode* previous = PlyOf(game.current) > 1 ? PreviousMove(game.current) : nullptr;
  order.senkei = previous != nullptr ? previous->analysis.strategy : 0;
  Issue(COMP_CHUBAN, std::move(order), COMPSTATE_THINK | COMPSTATE_REQUESTED);
  return 1;
}

int ComputerCall::ChubanHint(Window window, const GameState& game, int hint_time, int tesuu) {
  // A hint discards a ponder outright, even one on the right position, and searches afresh at
  // level 5 with the hint time passed as byou.
  SakiyomiStop();
  if (computer_state_.Kind() == COMPSTATE_THINK) Stop();
  Order order;
  order.window = std::move(window);
  FillFromGame(order, game);
  order.byou = hint_time;
  order.tesuu = tesuu_ = tesuu;
  order.level = level_ = 5;
  const KifuMoveNode* previous = PlyOf(game.current) > 1 ? PreviousMove(game.current) : nullptr;
  order.senkei = previous != nullptr ? previous->analysis.strategy : 0;
  Issue(COMP_CHUBAN, std::move(order), COMPSTATE_THINK | COMPSTATE_REQUESTED);
  return 1;
}

int ComputerCall::Sakiyomi(Window window, const GameState& game) {
  // Pondering starts only from an idle state; a finished ponder waiting to be used also blocks it.
  if (computer_state_.computer_state.load() != 0) return 0;
  const KifuMoveNode* current = game.current;
  if (PlyOf(current) < 2) return 0;
  const int32_t predicted = current->analysis.predicted_reply;
  if (predicted == 0 || predicted == PACKED_NO_MOVE) return 0;
  int32_t decoded[5] = {0, 0, 0, 0, 0};
  if (engine_.computer_yosoku_convert(predicted, decoded) != 0) return 0;
  KifuMove reply(decoded[0], decoded[1], decoded[2], decoded[3], 0, 0, decoded[4],
                 SASHITE_NORMAL);
  // The predicted move is tried on a copy, so a prediction that does not fit the board ends here
  // with the game unchanged.
  KifuPosition after = *game.position;
  if (!after.CompleteMove(reply) || after.MakeMove(reply) != 1) return 0;
  // This is the position Chuban compares with the real one to learn whether the prediction came
  // true.
  ponder_position = after;
  Order order;
  order.window = std::move(window);
  order.history = BuildHistory(game, 1);
  // The expected reply becomes the newest history entry, ahead of the moves already played, to
  // match the board exported after it.
  ConvertMoveForEngine(order.history[0], reply);
  after.ExportEngineBoard(order.board);
  order.teban = after.teban;
  order.tesuu = tesuu_;
  order.level = level_;
  order.senkei = current->analysis.strategy;
  Issue(COMP_SAKIYOMI, std::move(order), COMPSTATE_PONDER | COMPSTATE_REQUESTED);
  return 1;
}

int ComputerCall::PTsume(Window window, const GameState& game, int side, int table_mb,
                         int time_limit) {
  Order order;
  order.window = std::move(window);
  game.position->ExportEngineBoard(order.board);
  order.teban = side;
  // Order fields are reused for a mate search: tesuu carries the table size in megabytes and mochi
  // the time limit, with 0 turned into kNoMateLimit.
  order.tesuu = table_mb;
  order.mochi = time_limit != 0 ? time_limit : kNoMateLimit;
  Issue(COMP_PTSUME, std::move(order));
  return 1;
}

int ComputerCall::Taisen(Window window, const GameState& game, int mochi, int byou, int kouryo,
                         int tesuu) {
  if (resign_flag != 0) {
    resign_flag = 0;
    IssueResignation(std::move(window), false);
    return 1;
  }
  Order order;
  order.window = std::move(window);
  FillFromGame(order, game);
  order.mochi = mochi;
  order.byou = byou;
  order.kouryo = kouryo;
  order.tesuu = tesuu_ = tesuu;
  // Taisen has no level argument and takes the one left by the last think or hint. The state word
  // is not claimed, so the result is posted even after a Stop.
  order.level = level_;
  Issue(COMP_TAISEN, std::move(order));
  return 1;
}

int ComputerCall::MeasureSpeed(Window window, const std::string& install_folder) {
  // The measurement needs an open engine game, so a dummy one is started, but only if no game is
  // active. EndMeasure has to close it afterwards, or the next measurement is refused.
  if (GameInit(install_folder, "dmy", 0, 0, 0, 1) == 0) {
    boxes_.Show(kTextNoMeasureNow, MB_ICONEXCLAMATION);
    return 0;
  }
  Order order;
  order.window = std::move(window);
  Issue(COMP_MEASURE, std::move(order));
  return 1;
}

void ComputerCall::EndMeasure() { GameExit(); }

KifuMove ComputerCall::ResultMove() const {
  // Read it once WM_COMPUTERMOVE has arrived and before issuing another search, since loading the
  // next request clears the move.
  const ::ResultMove& m = request_.result_move;
  return KifuMove(m.from_file, m.from_rank, m.to_file, m.to_rank, 0, 0, m.promote, m.type);
}

// ---------------------------------------------------------------------------
// Worker

void ComputerCall::CompThread() {
  engine_.computer_init(EngineInitRecord{});
  bool game = false;
  Acknowledge(0);
  for (;;) {
    int32_t command = 0;
    Order order;
    {
      std::unique_lock<std::mutex> lock(command_mutex_);
      command_cv_.wait(lock, [this] { return request_event_; });
      // Taking the order empties the mailbox at once, so the UI thread can queue the next command
      // while this one runs.
      request_event_ = false;
      command = command_;
      command_ = 0;
      // Set under the same lock that clears the request, so TsumeStop finds a mate search either
      // queued or running, with no gap between the two.
      mate_running_ = command == COMP_PTSUME;
      order = std::move(order_);
      order_ = Order{};
    }
    switch (command) {
      case COMP_EXIT:
        if (game) engine_.GameExit();
        engine_.computer_exit();
        Acknowledge(1);
        return;
      case COMP_GAMEINIT:
        // A set low bit reports that the book did not fit in memory. The game still counts as
        // open, so it is closed later as usual.
        if ((engine_.GameInit(order.game) & 1) != 0) {
          boxes_.Post(kTextNoBookMemory, MB_ICONEXCLAMATION);
        }
        game = true;
        Acknowledge(2);
        break;
      case COMP_GAMEEXIT:
        engine_.GameExit();
        game = false;
        Acknowledge(3);
        break;
      case COMP_PTSUMEANSWER:
        FetchMateLine();
        Acknowledge(4);
        break;
      case COMP_STOP:
        // Nothing to do: reaching this command is itself the proof that the previous one has
        // returned.
        Acknowledge(5);
        break;
      case COMP_CHUBAN:
        Think(order);
        break;
      case COMP_SAKIYOMI:
        Ponder(order);
        break;
      case COMP_TAISEN:
        Defend(order);
        break;
      case COMP_PTSUME:
        SolveMate(order);
        break;
      case COMP_MEASURE:
        Post(order.window, WM_SPEEDTESTRESULT, engine_.computer_measure_speed());
        break;
      case COMP_ANSWER:
        Answer(order);
        break;
      default:
        break;
    }
  }
}

void ComputerCall::Acknowledge(int32_t code) {
  std::lock_guard<std::mutex> lock(command_mutex_);
  acknowledgement_ = code;
  done_event_ = true;
  command_cv_.notify_all();
}

void ComputerCall::LoadRequest(Order& order, uint32_t t0) {
  // Moved into a member because request_ keeps only a raw pointer to the entries, which must live
  // as long as the search does.
  history_ = std::move(order.history);
  if (history_.empty()) history_.push_back(HistoryMove{});
  request_.request_time = t0;
  request_.mochi = order.mochi;
  request_.byou = order.byou;
  request_.kouryo = order.kouryo;
  request_.tesuu = order.tesuu;
  request_.teban = order.teban;
  request_.level = order.level;
  request_.history = history_.data();
  // The terminator is not counted: three moves make four entries and a count of 3. The line above
  // ensures at least one entry, so the count cannot become -1.
  request_.history_count = static_cast<int32_t>(history_.size()) - 1;
  request_.board = order.board;
  request_.result_move = ::ResultMove{};
}

void ComputerCall::FinishThinkMove(int result) {
  if (result == CHUBAN_NOFILE) boxes_.Post(kTextNoEngineFile, MB_ICONEXCLAMATION);
  ::ResultMove& move = request_.result_move;
  if (result == CHUBAN_OK) {
    move.type = SASHITE_NORMAL;
    return;
  }
  // Any result but success discards the engine's squares and leaves only a type: a win claim for
  // CHUBAN_WIN, a resignation for the rest, missing files included.
  move = ::ResultMove{};
  move.type = static_cast<int8_t>(result == CHUBAN_WIN ? SASHITE_KACHI : SASHITE_TORYO);
}

void ComputerCall::PadTo(uint32_t t0, uint32_t ms) {
  // Unsigned subtraction stays correct when the tick counter wraps: from 0xFFFFFF00 to 0x64 is 356
  // ms, which leaves 594 of 950 to sleep.
  const uint32_t spent = ticks_.Tick() - t0;
  if (spent < ms) ticks_.Sleep(ms - spent);
}

void ComputerCall::Post(const Window& window, uint32_t message, intptr_t wparam) {
  if (PostMessage_Repeat(window.get(), message, wparam, 0, ticks_) == 0) {
    boxes_.Post(kTextPostFailed, MB_ICONEXCLAMATION);
  }
}

void ComputerCall::Think(Order& order) {
  const uint32_t t0 = ticks_.Tick();
  {
    // window_ needs the lock because Chuban replaces it from the UI thread when a ponder turns
    // into a think.
    std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
    window_ = std::move(order.window);
  }
  LoadRequest(order, t0);
  request_.result.senkei = order.senkei;
  request_.result.yosoku = 0;
  const int result = engine_.computer_chuban(request_);
  history_.clear();
  request_.history = nullptr;
  // Padding comes before the state test below, so a stop given during the wait still suppresses
  // the move.
  PadTo(t0, kThinkMinimumMs);
  if (result == CHUBAN_CANCELLED) return;
  FinishThinkMove(result);
  // Decided and posted under the lock: a stop that finds the state at 0
  // comes after the post. A think state left in its set-up phase by an
  // engine that gave up there ends here too, so that no poll waits on it.
  std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
  const int32_t s = computer_state_.computer_state.load();
  if ((s & COMPSTATE_KIND_MASK) == COMPSTATE_THINK) {
    computer_state_.computer_state.store(0);
    Post(window_, WM_COMPUTERMOVE, 0);
  }
}

void ComputerCall::Ponder(Order& order) {
  const uint32_t t0 = ticks_.Tick();
  {
    std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
    window_ = std::move(order.window);
  }
  LoadRequest(order, t0);
  request_.result.senkei = order.senkei;
  request_.result.yosoku = 1;
  const int result = engine_.computer_chuban(request_);
  // Saved because request_ is reused by later commands; Answer puts both the result and the move
  // back.
  saved_ponder_result_ = request_.result;
  history_.clear();
  request_.history = nullptr;
  if (result == CHUBAN_CANCELLED) return;
  FinishThinkMove(result);
  saved_ponder_move_ = request_.result_move;
  std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
  const int32_t s = computer_state_.computer_state.load();
  // The state became a think while the search ran, so the expected reply was played and the move
  // is due at once, without padding.
  if (s == (COMPSTATE_THINK | COMPSTATE_RUNNING) || s == (COMPSTATE_THINK | COMPSTATE_REQUESTED)) {
    computer_state_.computer_state.store(0);
    Post(window_, WM_COMPUTERMOVE, 0);
  } else if (s != 0) {
    // Still a ponder: a normal move is kept for Chuban to collect, while a win or resignation is
    // dropped and will be searched again. A state of 0 means it was stopped, and it stays 0.
    computer_state_.computer_state.store(
        request_.result_move.type == SASHITE_NORMAL ? COMPSTATE_PONDERDONE : 0);
  }
}

void ComputerCall::Defend(Order& order) {
  const uint32_t t0 = ticks_.Tick();
  LoadRequest(order, t0);
  const int result = engine_.computer_taisen(request_);
  history_.clear();
  request_.history = nullptr;
  PadTo(t0, kThinkMinimumMs);
  ::ResultMove& move = request_.result_move;
  if (result == 0) {
    move.type = SASHITE_NORMAL;
  } else {
    move = ::ResultMove{};
    // The defence search has its own result codes: 0 is a move, -1 a win claim and any other value
    // a resignation.
    move.type = static_cast<int8_t>(result == -1 ? SASHITE_KACHI : SASHITE_TORYO);
  }
  Post(order.window, WM_COMPUTERMOVE, 0);
}

void ComputerCall::SolveMate(Order& order) {
  request_.request_time = ticks_.Tick();
  request_.board = order.board;
  request_.teban = mate_teban_ = order.teban;
  request_.tesuu = order.tesuu;
  request_.mochi = order.mochi;
  // answer_index selects what the engine call does: -2 here for the search, then 0 and up in
  // FetchMateLine to read the moves one by one, and -1 after the last.
  request_.answer_index = -2;
  request_.result.senkei = 0;
  request_.history = nullptr;
  request_.history_count = 0;
  const int result = engine_.computer_ptsume(request_);
  {
    std::lock_guard<std::mutex> lock(command_mutex_);
    // Cleared before posting, so TsumeStop need not wait for the message to be delivered.
    mate_running_ = false;
  }
  Post(order.window, WM_MATERESULT, result);
}

void ComputerCall::FetchMateLine() {
  std::vector<::ResultMove> line;
  for (int e = 0; e < kMaxMateLine; ++e) {
    request_.answer_index = e;
    // The side to move alternates from the one the search began with: for side 1 it runs 1, 0, 1
    // and so on.
    request_.teban = (mate_teban_ + e) & 1;
    if (engine_.computer_ptsume(request_) != 0) break;
    ::ResultMove move = request_.result_move;
    move.piece = 0;
    move.captured = 0;
    move.type = SASHITE_NORMAL;
    line.push_back(move);
  }
  request_.answer_index = -1;
  engine_.computer_ptsume(request_);
  // Stored before COMP_PTSUMEANSWER is acknowledged, so PTsumeAnswer finds the complete line when
  // its handshake returns.
  std::lock_guard<std::mutex> lock(command_mutex_);
  fetched_line_ = std::move(line);
}

void ComputerCall::Answer(Order& order) {
  request_.result = saved_ponder_result_;
  request_.result_move = order.answer ? *order.answer : saved_ponder_move_;
  // The delay comes before the state is examined, so a stop or a newer request during it cancels
  // the answer.
  ticks_.Sleep(kPonderAnswerDelayMs);
  if (!order.as_think) {
    Post(order.window, WM_COMPUTERMOVE, 0);
    return;
  }
  // As a think ends: a stop in between leaves nothing to post.
  std::lock_guard<std::mutex> lock(computer_state_.computer_state_lock);
  if (computer_state_.computer_state.load() != (COMPSTATE_THINK | COMPSTATE_REQUESTED)) return;
  computer_state_.computer_state.store(0);
  Post(order.window, WM_COMPUTERMOVE, 0);
}
