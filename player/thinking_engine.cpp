/*
 * Turns a game or mate-problem request into an engine answer, trying quick sources before the full
 * search. computer_chuban copies the time settings, records the earlier positions, rebuilds the
 * current one and passes it to ThinkMove, which tries a king capture, the opening book, a short
 * mate search and then iterative deepening. GameInit prepares the book, tables and masks the
 * thinks share, and GameExit releases them. Stop and ponder-hit calls reach a running search
 * through its time words and the mate solver's limit.
 */
#include "player/thinking_engine.h"

#include <cstring>
#include <mutex>

#include "engine/checks.h"
#include "engine/evaluation.h"
#include "engine/kifu_convert.h"
#include "engine/make_move.h"
#include "engine/monotonic_clock.h"
#include "engine/move_list.h"
#include "engine/move_validation.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"
#include "engine/search.h"
#include "engine/search_driver.h"
#include "engine/search_records.h"
#include "engine/tsume_probe.h"
#include "engine/value_tables.h"
#include "mate/taisen.h"
#include "mate/tsume.h"

namespace {

// The request's clock: monotonic milliseconds in 32 bits.
uint32_t NowMs() { return static_cast<uint32_t>(MonotonicMs()); }

// Indexed by the strategy setting, 0 to 10; SenkeiSettingMaskOf answers other settings without
// touching the table.
constexpr SenkeiMask kSettingMasks[11] = {0x1fffff, 0x8fad3, 0x5f92c, 0x4000f801, 0x4,    0x10000,
                                          0x4,      0x100,   0x80,    0x240,      0x13};

// Weights of the book's move levels in a game and in the dojos.
constexpr int kGameWeights[4] = {20, 10, 1, 0};
constexpr int kDojoWeights[4] = {20, 10, 5, 0};

// Values that ThinkMove hands to computer_chuban besides 0 (a move) and 1
// (the strategy database could not be read).
constexpr int kThinkNoMove = -1;
// Negative, so that they cannot be mistaken for the 0 and 1 ThinkMove also returns;
// computer_chuban translates them for its caller.
constexpr int kThinkWin = -5;
constexpr int kThinkCancelled = -6;

// The newest game move, read on the position after it, fits that position:
// the mover of the right side and code stands on the destination, the source
// is empty again, a captured piece is in the mover's hand.
bool FitsPositionAfter(const EnginePosition* p, const EngineMove* m, int mover) {
  // Tested first because my_number indexes the piece table below.
  if (m->my_number >= PIECE_ID_COUNT) return false;
  const EnginePieceCode mover_code = m->my_koma;
  if (EngineBaseKind(mover_code) < EKOMA_HI || EngineBaseKind(mover_code) > EKOMA_OU) return false;
  if ((mover_code & EKOMA_OWNERS) != EngineSideBit(mover)) return false;
  if (m->nari != 0) {
    const int kind = EngineBaseKind(mover_code);
    // A promoting move must start from an unpromoted piece, and gold and king have no promoted
    // form.
    if ((mover_code & EKOMA_NARI) != 0 || kind == EKOMA_KI || kind == EKOMA_OU) return false;
  }
  // my_koma is the piece before the move, so after a promotion the position must show the same
  // code with EKOMA_NARI added.
  const EnginePieceCode after = static_cast<EnginePieceCode>(mover_code | (m->nari != 0 ? EKOMA_NARI : 0));
  if (p->koma[m->my_number].code != after) return false;
  if (m->from_x == MOVE_DROP) {
    if (m->nari != 0 || (mover_code & EKOMA_NARI) != 0 || m->his_koma != KomaNASHI) return false;
    // For a drop, from_y holds the piece in the game record's coding instead of a row, and it must
    // name the same kind as my_koma.
    if (EngineBaseKind(mover_code) != EngineBaseKind(KifuToEnginePiece(static_cast<uint8_t>(m->from_y)))) {
      return false;
    }
  } else {
    if (!IsBoardSquare(m->from_x, m->from_y)) return false;
    if (p->ban[m->from_x][m->from_y] != PIECE_ID_EMPTY) return false;
    if (m->from_x == m->to_x && m->from_y == m->to_y) return false;
  }
  if (m->his_koma != KomaNASHI) {
    const int kind = EngineBaseKind(m->his_koma);
    if (kind < EKOMA_HI || kind > EKOMA_FU) return false;
    // The captured piece still carries its old owner, the opponent of the mover, although it now
    // counts in the mover's hand.
    if ((m->his_koma & EKOMA_OWNERS) != EngineSideBit(mover ^ 1)) return false;
    if (p->mochigoma[mover][kind] < 1) return false;
  }
  return true;
}

// Converts the history entry against the position after it, checks it and
// takes it back. False when the entry does not fit (the position may then be
// unusable and is rebuilt by the caller).
bool TakeBackGameMove(EngineState& state, EnginePosition* p, const HistoryMove* entry, EngineMove* out) {
  if (ImportMove(p, entry, out) != 0) return false;
  // The position is the one after the move, so the side to move there is the mover's opponent.
  const int mover = p->teban ^ 1;
  if (!FitsPositionAfter(p, out, mover)) return false;
  UndoMove(state, p, out, 0);
  // The move can be tested as a legal one only now, on the position it was played from.
  if (ValidateMove(p, out) != 0) return false;
  // BuildSearchPosition sets the one link the search needs afterwards.
  out->prev = nullptr;
  out->next = nullptr;
  return true;
}

// Counts from the newest entry and stops at the first invalid one, since taking moves back allows
// no gap: valid flags 1, 1, 0, 1 give 2.
int ValidHistoryCount(const ComputerRequest& request) {
  if (request.history == nullptr) return 0;
  int count = 0;
  while (count < request.history_count && request.history[count].valid != 0) ++count;
  return count;
}

}  // namespace

SenkeiMask SenkeiSettingMaskOf(int setting) {
  if (setting >= 0 && setting <= 10) return kSettingMasks[setting];
  return SENKEI_MASK_ANY;
}

// Levels 0 and 1 stay below depth 3, so ThinkMove also skips its mate search for them. A level
// outside 0 to 4 gets 9.
int MaxSearchDepthOfLevel(int level) {
  switch (level) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 7;
    default: return 9;
  }
}

// Both solvers are built from *state_, and members are initialised in the order the class declares
// them, so state_ has to be declared before the solvers.
ThinkingEngine::ThinkingEngine()
    : state_(NewEngineState()),
      tsume_(std::make_unique<TsumeSolver>(*state_)),
      taisen_(std::make_unique<TaisenSolver>(*state_)) {
  // Keys for a think that comes before any game start.
  InitZobristKeys(*state_);
}

ThinkingEngine::~ThinkingEngine() {
  GameExit();
  computer_exit();
}

int32_t ThinkingEngine::MaxSearchDepth() const { return state_->MaxSearchDepth; }

// ---------------------------------------------------------------------------
// Process and game

int ThinkingEngine::computer_init(const EngineInitRecord& record) {
  // Closes trace files left from an earlier call, whose handles would otherwise be overwritten.
  computer_exit();
  int result = 1;
  // The trace files are opened as the caller asks; nothing is written there.
  if (!record.tree_path.empty()) {
    trace_tree_ = std::fopen(record.tree_path.c_str(), "w");
    // A trace file that does not open turns the result to 0, but the rest of the set-up still
    // runs.
    if (trace_tree_ == nullptr) result = 0;
  }
  if (!record.log_path.empty()) {
    trace_log_ = std::fopen(record.log_path.c_str(), "w");
    if (trace_log_ == nullptr) result = 0;
  }
  SetRandomSeed(*state_, NowMs());
  if (book_ != nullptr) {
    JosekiFree(book_);
    book_ = nullptr;
  }
  // A starting value: computer_chuban replaces it with the depth of the request's level.
  state_->MaxSearchDepth = record.default_depth < 2 ? 8 : record.default_depth;
  return result;
}

int ThinkingEngine::computer_exit() {
  if (trace_tree_ != nullptr) std::fclose(trace_tree_);
  if (trace_log_ != nullptr) std::fclose(trace_log_);
  trace_tree_ = nullptr;
  trace_log_ = nullptr;
  return 1;
}

// Here 0 means success and 1 that memory for the book ran out, the reverse of computer_init.
// Another failure to load the book is not reported; book_ stays null and thinks go on without a
// book.
int ThinkingEngine::GameInit(const EngineGameRecord& record) {
  GameExit();
  int result = 0;
  if (!record.book_path.empty()) {
    JosekiBook* book = nullptr;
    const int loaded = JosekiInit(record.book_path.c_str(), &book);
    if (loaded == JOSEKI_LOADED) {
      book_ = book;
    } else if (loaded == JOSEKI_NO_MEMORY) {
      result = 1;
    }
  }
  // A path the engine cannot hold leaves the database unreadable: the think
  // reports it rather than reading some other file.
  if (SetSdbFile(*state_, record.sdb_path) != 0) SetSdbFile(*state_, "");

  // The engine's game start.
  repetition_index_ = record.repetition_index;
  RepetitionScore = -70;
  ClearGameHistory(*state_);
  InitZobristKeys(*state_);
  ClearGouteHash(*state_);
  tsume_->AllocTsumeHash(8192);
  for (int side = 0; side < 2; ++side) {
    SenkeiSettingMask[side] = SenkeiSettingMaskOf(record.strategy);
    // ThinkMove replaces this mask after each book move, so the book choices of one game build on
    // each other, separately for each side.
    SenkeiBookMask[side] = SENKEI_MASK_ANY;
  }
  params_.senkei = 0;
  senkei_out_ = 0;
  if (record.taisen_flag != 0) {
    taisen_->DisableTaisenHash();
    // Tells GameExit that FreeTaisenHash is due.
    taisen_disabled_ = true;
  }
  tsume_table_set_up_ = true;
  return result;
}

// The flags and the book pointer are cleared with what they guard, so a repeated call, as from
// GameInit after an explicit exit, frees nothing twice.
int ThinkingEngine::GameExit() {
  if (taisen_disabled_) {
    taisen_->FreeTaisenHash();
    taisen_disabled_ = false;
  }
  if (book_ != nullptr) {
    JosekiFree(book_);
    book_ = nullptr;
  }
  if (tsume_table_set_up_) {
    tsume_->FreeTsumeHash();
    tsume_table_set_up_ = false;
  }
  // The mate queries of one game (a record's analysis) share one table.
  tsume_->ReleaseQueryTable();
  return 1;
}

int ThinkingEngine::computer_measure_speed() {
  const int32_t units = MeasureMachineSpeed(*state_);
  // This drops the book and tables of a game already set up, so measure before GameInit, not
  // during a game.
  GameExit();
  return 10 * units;
}

// ---------------------------------------------------------------------------
// Positions from the request

int ThinkingEngine::RecordHistory(const ComputerRequest& request) {
  EnginePosition position;
  if (ImportPosition(&position, &request.board, request.teban) != 0) return CHUBAN_NOMOVE;
  ClearGameHistory(*state_);
  // Records the newest position first and then the one before each move taken back: three valid
  // moves give four positions.
  RecordGameHistory(*state_, &position);
  const int count = ValidHistoryCount(request);
  for (int i = 0; i < count; ++i) {
    EngineMove move{};
    // The history may be partly filled at this point; computer_chuban gives up on the think, and
    // the next call clears it.
    if (!TakeBackGameMove(*state_, &position, &request.history[i], &move)) return CHUBAN_NOMOVE;
    RecordGameHistory(*state_, &position);
  }
  return 0;
}

// Steps back up to two moves from the board and plays them again, so the position ends where it
// began with its last moves in engine form. With two moves the order is: undo newest, undo older,
// play older, play newest. *last and its link point into the caller's moves array, which must
// outlive the search; without history *last stays null.
int ThinkingEngine::BuildSearchPosition(const ComputerRequest& request, EnginePosition* position,
                                        EngineMove moves[2], EngineMove** last) {
  *last = nullptr;
  if (ImportPosition(position, &request.board, request.teban) != 0) return CHUBAN_NOMOVE;
  const int count = ValidHistoryCount(request);
  if (count == 0) return 0;
  std::memset(moves, 0, 2 * sizeof(EngineMove));
  if (!TakeBackGameMove(*state_, position, &request.history[0], &moves[0])) return CHUBAN_NOMOVE;
  if (count >= 2) {
    if (!TakeBackGameMove(*state_, position, &request.history[1], &moves[1])) return CHUBAN_NOMOVE;
    DoMove(*state_, position, &moves[1], 0);
    // The search reads the move before the last one through its link.
    moves[0].prev = &moves[1];
  }
  DoMove(*state_, position, &moves[0], 0);
  *last = &moves[0];
  return 0;
}

// ---------------------------------------------------------------------------
// Thinking

int ThinkingEngine::computer_chuban(ComputerRequest& request) {
  params_.request_time = request.request_time;
  params_.mochi = request.mochi;
  params_.byou = request.byou;
  params_.kouryo = request.kouryo;
  params_.tesuu = request.tesuu;
  // result.senkei is both input and output: the strategy comes in here, and the think's strategy
  // goes back through it when a move is found.
  params_.senkei = request.result.senkei;
  params_.level = request.level;
  params_.deadline = request.deadline;
  state_->MaxSearchDepth = MaxSearchDepthOfLevel(request.level);
  last_think_ = ThinkStatistics{};

  // RecordHistory takes moves back on a position of its own, so BuildSearchPosition imports the
  // board again.
  const int recorded = RecordHistory(request);
  EnginePosition position;
  EngineMove moves[2];
  EngineMove* last = nullptr;
  const int built = recorded != 0 ? recorded : BuildSearchPosition(request, &position, moves, &last);
  // Taking the game's moves back and forth moved the depth counter.
  state_->SearchPly = 0;
  if (built != 0) return CHUBAN_NOMOVE;
  const int senkei[2] = {params_.senkei, params_.senkei};
  params_.stage = ComputeStage(&position, senkei);
  state_->Stage = params_.stage;

  EngineMove out{};
  // On entry a non-zero yosoku means pondering. It is read here, before ThinkMove clears the field
  // and reuses it for the predicted reply.
  const int result = ThinkMove(request, &position, last, &out, request.result.yosoku != 0);
  switch (result) {
    case 0:
      ExportResultMove(&out, request.teban, &request.result_move);
      request.result.senkei = senkei_out_;
      return CHUBAN_OK;
    case 1:
      return CHUBAN_NOFILE;
    case kThinkWin:
      return CHUBAN_WIN;
    case kThinkCancelled:
      return CHUBAN_CANCELLED;
    default:
      return CHUBAN_NOMOVE;
  }
}

// Counts in units of 10 ms from request_time. With a deadline of 100 and 123 ms spent, (123 + 9) /
// 10 is 13 and 87 units are left. The unsigned subtraction stays right when the clock wraps.
int32_t ThinkingEngine::DeadlineLeft(bool ponder) const {
  if (params_.deadline < 0 || ponder) return THINK_NO_DEADLINE;
  // Part of a unit spent counts as a whole one: the deadline is never late.
  const int32_t spent = static_cast<int32_t>((NowMs() - params_.request_time + 9u) / 10u);
  // A deadline already passed gives 0, not a negative number.
  return params_.deadline > spent ? params_.deadline - spent : 0;
}

int ThinkingEngine::TsumePreSearch(EnginePosition* position, EngineMove* out, int32_t limit, int32_t left) {
  if (tsume_->TsumeSearchNeeded(position, out) == 0) return 0;
  // A limit above 500 becomes 300, while 500 or less is kept; the time left may then shorten it
  // further.
  limit = CutToTimeLeft(limit > 500 ? 300 : limit, left);
  // With no time left the solver is not started, and ThinkMove goes on to the main search as after
  // any unsolved try.
  if (limit < 0) return TSUME_TIMEOUT;
  tsume_->ClearTsumeHash();
  return SearchTsume(*state_, position, out, limit);
}

int ThinkingEngine::ThinkMove(ComputerRequest& request, EnginePosition* position, const EngineMove* last,
                              EngineMove* out, bool ponder) {
  ThinkResult& result = request.result;
  const int side = position->teban;
  // The side to move can take the king, so the game is decided and no move is exported. Scores in
  // the result are seen from side 0, so a win for side 1 is negative.
  if (AttacksEnemyKing(position)) {
    result.score = side == 0 ? SCORE_MATE : -SCORE_MATE;
    result.yosoku = 0;
    result.kind = THINK_END;
    last_think_.kind = THINK_END;
    return kThinkWin;
  }
  result.yosoku = 0;

  // Level 0 leaves the book once tesuu passes 10; the other levels ask it in each think.
  if (book_ != nullptr && (params_.level != 0 || params_.tesuu <= 10)) {
    // A working copy, stored back only with a found move, so a miss leaves the side's mask as it
    // was.
    uint32_t attribute = SenkeiBookMask[side];
    if (JosekiChoose(*state_, book_, position, kGameWeights, out, &attribute, SenkeiSettingMask[side]) == 1) {
      SenkeiBookMask[side] = attribute;
      result.score = 0;
      result.kind = THINK_BOOK;
      senkei_out_ = 0;
      last_think_.kind = THINK_BOOK;
      return 0;
    }
  }

  int32_t budget = GetMaxTimePly(params_);
  // Read before the search phase: a ponder hit then rewrites the parameters.
  const int32_t allowance = params_.kouryo;
  ComputerState* shared = request.state;
  // Without a shared state there is nobody to cancel through it, and both handshakes are skipped.
  if (shared != nullptr && !ComputerStateBeginSetUp(*shared)) return kThinkCancelled;

  EngineMove mate{};
  int mate_result = TSUME_NOMATE;
  // The mate search gets a twentieth of the budget: 6000 units allow 300, before the deadline cuts
  // it.
  if (state_->MaxSearchDepth >= 3) {
    mate_result = TsumePreSearch(position, &mate, budget / 20, DeadlineLeft(ponder));
  }

  const uint32_t now = NowMs();
  // computer_sakiyomi_continue measures the time already pondered from this tick.
  ThinkStartTick.store(static_cast<int32_t>(now));
  // Takes off the time since the request, the mate search included: 450 ms turn a budget of 3000
  // into 2955.
  budget -= static_cast<int32_t>((now - params_.request_time) / 10u);
  // At 10 ms a unit this is 10000 seconds, enough to ponder until a hit or a stop writes another
  // budget.
  if (ponder) budget = 1000000;
  // The budget words go into the state before the search phase begins: a stop
  // or a ponder hit from the UI thread from then on lands on them, and the
  // search keeps what it finds there.
  SetThinkTime(*state_, budget);
  state_->ConsiderationAllowance.store(allowance);
  // Worked out again because the mate search has used part of the time.
  state_->ThinkDeadline = DeadlineLeft(ponder);

  // Comes before the mate result is used, so a cancelled think does not answer with a move.
  if (shared != nullptr && !ComputerStateBeginSearch(*shared)) return kThinkCancelled;

  if (mate_result == TSUME_SOLVED) {
    result.kind = THINK_TSUME;
    // One above the search's mate: the solver found it before the search.
    result.score = side == 0 ? SCORE_MATE + 1 : -(SCORE_MATE + 1);
    *out = mate;
    last_think_.kind = THINK_TSUME;
    return 0;
  }

  ThinkBudgetWords words;
  words.budget = budget;
  words.allowance = allowance;
  words.extension = 6000;
  words.preset = true;
  PvRecord pv;
  ClearPv(&pv);
  int strategy = params_.senkei;
  int file_failure = 0;
  const int32_t score = IterativeDeepening(*state_, position, state_->MaxSearchDepth, last, &pv, &strategy,
                                           SenkeiBookMask[side], SenkeiSettingMask[side], words, &file_failure);
  // Read before the failure return, so the statistics are filled in that case too.
  last_think_.depth = state_->IterationDepth;
  last_think_.nodes = state_->NodeCount;
  if (file_failure != 0) return 1;

  // The search scores for the side to move, so side 1's score is negated; SCORE_NONE is passed
  // unchanged to stay recognisable.
  result.score = score == SCORE_NONE ? score : side == 0 ? score : -score;
  switch (state_->GamePhase) {
    case 0: result.kind = THINK_OPENING; break;
    case 1: result.kind = THINK_MIDDLE; break;
    default: result.kind = THINK_END; break;
  }
  last_think_.kind = result.kind;
  senkei_out_ = strategy;

  // The search writes the root move as ply 0 (slot 1) and the predicted
  // reply after it.
  if (pv.length < 1 || pv.moves[1] == PACKED_MOVE_NONE || pv.moves[1] == 0) return kThinkNoMove;
  if (UnpackMove(position, pv.moves[1], out) != 0) return kThinkNoMove;
  // Stays in packed form, for computer_yosoku_convert to unpack; 0 tells the caller that no reply
  // was predicted.
  if (pv.length >= 2 && pv.moves[2] != 0 && pv.moves[2] != PACKED_MOVE_NONE) result.yosoku = pv.moves[2];
  return 0;
}

// ---------------------------------------------------------------------------
// Signals from the UI thread

int ThinkingEngine::computer_chuban_stop() {
  // Either the main search or the mate solver may be running, so both get a time of 0.
  SetThinkTime(*state_, 0);
  tsume_->SetTsumeTimeLimit(0);
  return 1;
}

int ThinkingEngine::computer_tsume_stop() {
  tsume_->SetTsumeTimeLimit(0);
  return 1;
}

int ThinkingEngine::computer_sakiyomi_continue(int32_t mochi, int32_t byou, int32_t kouryo, int32_t tesuu) {
  // The worker does not touch the think parameters while its search runs; the
  // caller holds computer_state_lock, taken by the worker before the search.
  params_.mochi = mochi;
  params_.byou = byou;
  params_.kouryo = kouryo;
  params_.tesuu = tesuu;
  const uint32_t since = NowMs() - static_cast<uint32_t>(ThinkStartTick.load());
  // The budget counts from ThinkStartTick, so the time pondered is added: an allotment of 2000
  // units after 30 seconds becomes 5000.
  const int32_t budget = GetMaxTimePly(params_) + static_cast<int32_t>(since / 10u);
  int32_t limit = 0;
  // A mate probe may be running at this moment, so its limit is set by kind. A budget of 1500
  // gives 5, 10 or 75; from 3000 on the limits stay at 10, 20 and 150.
  switch (state_->MateProbeKind.load()) {
    case 1: limit = budget > 3000 ? 10 : budget / 300; break;
    case 2: limit = budget > 3000 ? 20 : 2 * (budget / 300); break;
    default: limit = budget > 3000 ? 150 : budget / 20; break;
  }
  state_->ConsiderationAllowance.store(kouryo);
  SetThinkTime(*state_, budget);
  // A negative limit would turn into a huge unsigned one, so it is raised to 0.
  tsume_->SetTsumeTimeLimit(static_cast<uint32_t>(limit < 0 ? 0 : limit));
  return 1;
}

// ---------------------------------------------------------------------------
// Dojos and mate problems

int ThinkingEngine::computer_taisen(ComputerRequest& request) {
  EnginePosition position;
  EngineMove moves[2];
  EngineMove* last = nullptr;
  // Just the last two moves are rebuilt; unlike computer_chuban, this call records no game
  // history.
  const int built = BuildSearchPosition(request, &position, moves, &last);
  state_->SearchPly = 0;
  if (built != 0) return CHUBAN_NOMOVE;
  const int senkei[2] = {0, 0};
  params_.stage = ComputeStage(&position, senkei);
  state_->Stage = params_.stage;

  EngineMove out{};
  bool found = false;
  if (book_ != nullptr) {
    // A throwaway mask, so that a dojo's book lookup leaves SenkeiBookMask of the game alone.
    uint32_t scratch = SENKEI_MASK_ANY;
    found = JosekiChoose(*state_, book_, &position, kDojoWeights, &out, &scratch, SENKEI_MASK_ANY) == 1;
  }
  if (!found) {
    // Marks the move as empty beforehand, so that a solver that finds nothing can be told from one
    // that wrote a move.
    out.from_x = TAISEN_NO_MOVE;
    taisen_->TaisenTsume(&position, last, &out, request.tesuu + 1);
    if (out.from_x == TAISEN_NO_MOVE) return CHUBAN_NOMOVE;
  }
  ExportResultMove(&out, request.teban, &request.result_move);
  return 0;
}

int ThinkingEngine::computer_ptsume(ComputerRequest& request) {
  // The index chooses the action: -1 forgets the kept answer, 0 or more exports one move of it,
  // and a lower number solves the board. A solve that returns 5 is followed by calls with 0 to 4.
  const int index = request.answer_index;
  if (index == -1) {
    tsume_answer_.clear();
    tsume_answer_kept_ = false;
    return 0;
  }
  if (index >= 0) {
    if (!tsume_answer_kept_ || index >= static_cast<int>(tsume_answer_.size())) return -1;
    const EngineMove& move = tsume_answer_[static_cast<size_t>(index)];
    // A drop takes its owner from the piece code and not from request.teban, so it is exported for
    // the side that made it.
    const int owner = move.from_x == MOVE_DROP ? EngineOwnerSide(move.my_koma) : request.teban;
    ExportResultMove(&move, owner, &request.result_move);
    return 0;
  }
  // The old answer goes before the new solve, so a failed solve leaves no moves of an earlier
  // problem to fetch.
  tsume_answer_.clear();
  tsume_answer_kept_ = false;
  request.request_time = NowMs();
  EnginePosition position;
  if (ImportPosition(&position, &request.board, request.teban) != 0) return PTSUME_ILLEGAL;
  const TsumeLine* line = nullptr;
  int length = 0;
  // In this call tesuu sets the table size in units of 1024 KB, at least one: 4 gives 4096.
  // Widening first keeps a large value from overflowing.
  const int64_t size_kb = static_cast<int64_t>(request.tesuu < 1 ? 1 : request.tesuu) * 1024;
  // mochi serves as the solver's time limit here, and a negative one counts as 0.
  const uint32_t limit = request.mochi < 0 ? 0u : static_cast<uint32_t>(request.mochi);
  const int result = tsume_->SolveTsumeProblem(&position, &line, &length, size_kb, limit);
  switch (result) {
    case TSUME_SOLVED:
      if (line != nullptr && length > 0) {
        // Copied, because the moves are fetched by later calls and should not depend on the
        // solver's own line.
        tsume_answer_.assign(line->moves, line->moves + length);
        tsume_answer_kept_ = true;
      }
      return length;
    case TSUME_NOMATE: return PTSUME_NOMATE;
    case TSUME_ILLEGAL: return PTSUME_ILLEGAL;
    case TSUME_LIMIT: return PTSUME_LIMIT;
    case TSUME_TIMEOUT: return PTSUME_TIMEOUT;
    default: return PTSUME_NOMEMORY;
  }
}

int ThinkingEngine::computer_yosoku_convert(int32_t packed, int32_t out[5]) const {
  // The leading :: selects the free function; without it the method would call itself without end.
  return ::computer_yosoku_convert(packed, out);
}
