/*
 * Turns a command line into stored state or an engine think, and the think's result into an answer
 * line. Handle splits the line and passes the words to Position, SetOption or Go; the first two
 * store what Go later puts into one engine request. game_active_ ties them together: Position
 * clears it when the new moves do not continue the old game, and Go then runs StartGame first, so
 * that GameInit precedes computer_chuban. The strategy word of each side is kept in senkei_ from
 * one think to the next.
 */
#include "tools/kvthink/think_session.h"

#include <algorithm>
#include <cstdio>

#include "engine/monotonic_clock.h"
#include "tools/kvthink/sfen_position.h"

namespace kvs::kvthink {

namespace {

uint32_t NowMs() { return static_cast<uint32_t>(MonotonicMs()); }

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// A whole non-negative decimal number up to the limit.
bool ReadNumber(std::string_view text, int64_t limit, int64_t* value) {
  // Twelve digits fit easily in an int64_t, so the sum below cannot overflow and the limit can
  // wait until after the loop.
  if (text.empty() || text.size() > 12) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > limit) return false;
  *value = n;
  return true;
}

std::string Error(const std::string& reason) {
  std::string out = "error ";
  out += reason;
  return out;
}

}  // namespace

HistoryMove ToHistoryMove(const KifuMove& m) {
  HistoryMove h;
  // A record drop names a hand in from_file, while the engine's history marks a drop with 0 there;
  // from_rank goes over unchanged and holds the piece kind.
  h.from_file = static_cast<uint8_t>(m.IsDrop() ? 0 : m.from_file);
  h.from_rank = static_cast<uint8_t>(m.from_rank);
  h.to_file = static_cast<uint8_t>(m.to_file);
  h.to_rank = static_cast<uint8_t>(m.to_rank);
  h.piece = m.piece.GetValue();
  h.captured = m.captured.GetValue();
  h.promote = static_cast<uint8_t>(m.promote != 0 ? 1 : 0);
  h.valid = 1;
  return h;
}

std::vector<HistoryMove> HistoryOf(const std::vector<KifuMove>& moves) {
  std::vector<HistoryMove> history;
  history.reserve(moves.size() + 1);
  for (size_t k = moves.size(); k > 0; --k) history.push_back(ToHistoryMove(moves[k - 1]));
  // Also gives the engine a readable first entry when no move has been played yet.
  history.push_back(HistoryMove{});
  return history;
}

KifuMove ResultToMove(const KifuPosition& position, const ResultMove& r) {
  KifuMove move(r.from_file, r.from_rank, r.to_file, r.to_rank, 0, 0, r.promote, SASHITE_NORMAL);
  if (move.IsDrop()) {
    // For a drop, from_rank is the piece kind and from_file tells the hand, so the two make up the
    // piece without a look at the board.
    move.piece = KomaCode(r.from_rank | (r.from_file == KIFU_GOTE_HAND ? KOMA_GOTE : 0));
  } else if (!position.CompleteMove(move)) {
    move.piece = KomaCode(0);
  }
  // The engine's squares have not been checked at this point, so the bounds test must come before
  // the board is read.
  if (KifuPosition::IsSquare(move.to_file, move.to_rank)) {
    move.captured = position.GetSquare(move.to_file, move.to_rank);
  }
  return move;
}

EngineClock EngineClockOf(int32_t maintime_ms, int32_t byoyomi_ms) {
  const int64_t total = int64_t{maintime_ms} + byoyomi_ms;
  // With 0 and 1000 ms the margin is 100: byou is 90 and mochi 0. With 5000 and 60 ms the byo-yomi
  // gives its 60 and the main time the other 40: byou 0, mochi 496. With 0 and 100 ms the margin
  // is half, 50, leaving byou 5.
  const int64_t margin = std::min<int64_t>(kAnswerMarginMs, total / 2);
  const int64_t off_byoyomi = std::min<int64_t>(margin, byoyomi_ms);
  EngineClock clock;
  clock.byou = static_cast<int32_t>((byoyomi_ms - off_byoyomi) / 10);
  clock.mochi = static_cast<int32_t>((maintime_ms - (margin - off_byoyomi)) / 10);
  clock.deadline = clock.mochi + clock.byou;
  return clock;
}

ThinkSession::ThinkSession(EngineEntryPoints& engine, SessionSettings settings, StatisticsFn statistics)
    : engine_(engine), settings_(std::move(settings)), statistics_(std::move(statistics)) {
  int number = 1;
  // Sets up the even start so that go works before any position command has come.
  ParseSfen(kStartSfen, &start_, &number, nullptr);
  start_number_ = number;
  current_ = start_;
  engine_.computer_init(EngineInitRecord{});
}

ThinkSession::~ThinkSession() {
  if (game_active_) engine_.GameExit();
  engine_.computer_exit();
}

std::string ThinkSession::Handle(std::string_view line, bool* quit) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty()) return "";
  const std::string_view command = words[0];
  if (command == "quit") {
    if (words.size() != 1) return Error("quit takes nothing");
    *quit = true;
    return "";
  }
  if (command == "position") return Position(words);
  if (command == "setoption") return SetOption(words);
  if (command == "go") {
    if (words.size() != 1) return Error("go takes nothing");
    return Go();
  }
  return Error("unknown command");
}

std::string ThinkSession::Position(const std::vector<std::string_view>& words) {
  size_t i = 1;
  if (i >= words.size()) return Error("position needs sfen or startpos");
  KifuPosition start;
  int number = 1;
  std::string reason;
  if (words[i] == "startpos") {
    ParseSfen(kStartSfen, &start, &number, nullptr);
    ++i;
  } else if (words[i] == "sfen") {
    ++i;
    std::string sfen;
    // Words has split the SFEN at its blanks; the fields are joined again with single spaces up to
    // "moves".
    while (i < words.size() && words[i] != "moves") {
      if (!sfen.empty()) sfen.push_back(' ');
      sfen.append(words[i]);
      ++i;
    }
    if (!ParseSfen(sfen, &start, &number, &reason)) return Error(reason);
  } else {
    return Error("position needs sfen or startpos");
  }
  // The new game is built in locals and stored at the end, so that an error return leaves the
  // session as it was.
  std::vector<KifuMove> moves;
  KifuPosition current = start;
  if (i < words.size()) {
    if (words[i] != "moves") return Error("unexpected words after the position");
    for (++i; i < words.size(); ++i) {
      KifuMove move;
      if (!ParseMove(current, words[i], &move, &reason)) {
        return Error(std::string(words[i]) + ": " + reason);
      }
      current.MakeMove(move);
      moves.push_back(move);
    }
  }

  // The same game when the new position starts where the last one did and
  // its moves begin with the last one's moves.
  bool extends = game_active_ && start.Equals(start_) && number == start_number_ && moves.size() >= moves_.size();
  // After 7g7f, the list 7g7f 3c3d goes on with the game, and so does 7g7f again; 2g2f 3c3d or an
  // empty list, as after a takeback, does not.
  for (size_t k = 0; extends && k < moves_.size(); ++k) extends = moves[k] == moves_[k];
  if (!extends) {
    game_active_ = false;
    senkei_[0] = senkei_[1] = 0;
  }
  start_ = start;
  start_number_ = number;
  moves_ = std::move(moves);
  current_ = current;
  return "";
}

std::string ThinkSession::SetOption(const std::vector<std::string_view>& words) {
  if (words.size() != 3) return Error("setoption takes a name and a value");
  int64_t value = 0;
  if (words[1] == "level") {
    if (!ReadNumber(words[2], 5, &value)) return Error("level is 0 to 5");
    level_ = static_cast<int>(value);
  } else if (words[1] == "byoyomi") {
    if (!ReadNumber(words[2], 3600000, &value)) return Error("byoyomi is 0 to 3600000 ms");
    byoyomi_ms_ = static_cast<int32_t>(value);
  } else if (words[1] == "maintime") {
    if (!ReadNumber(words[2], 36000000, &value)) return Error("maintime is 0 to 36000000 ms");
    maintime_ms_ = static_cast<int32_t>(value);
  } else {
    return Error("unknown option");
  }
  return "";
}

void ThinkSession::StartGame() {
  if (game_active_) engine_.GameExit();
  EngineGameRecord record;
  if (!settings_.data_folder.empty()) {
    record.sdb_path = settings_.data_folder + "/data/t2_0.sdb";
    if (settings_.use_book) {
      char name[32];
      // Level 3 gives /joseki/f3_000.jdb for the even game and /joseki/f3_001.jdb for a handicap.
      std::snprintf(name, sizeof name, "/joseki/f%d_%03d.jdb", level_, BookOfPosition(start_));
      record.book_path = settings_.data_folder + name;
    }
  }
  record.repetition_index = -1;
  engine_.GameInit(record);
  game_active_ = true;
  // Go compares this with level_, so a level changed in mid-game brings a new game start with the
  // other level's book.
  game_level_ = level_;
  ++game_starts_;
}

std::string ThinkSession::Go() {
  // The clock runs from the go line on.
  const uint32_t started = NowMs();
  // A side with no legal move is answered here and the engine is not asked.
  if (LegalMoves(current_).empty()) return "bestmove resign score -1000000 depth 0 nodes 0 time 0";
  if (!game_active_ || game_level_ != level_) StartGame();

  std::vector<HistoryMove> history = HistoryOf(moves_);

  ComputerRequest request;
  request.request_time = started;
  const EngineClock clock = EngineClockOf(maintime_ms_, byoyomi_ms_);
  request.mochi = clock.mochi;
  request.byou = clock.byou;
  request.kouryo = 0;
  request.deadline = clock.deadline;
  // The number of the move about to be made: start number 1 and two moves played give 3.
  request.tesuu = start_number_ + static_cast<int32_t>(moves_.size());
  request.teban = current_.teban;
  request.level = level_;
  request.result.senkei = senkei_[current_.teban & 1];
  request.history = history.data();
  request.history_count = static_cast<int32_t>(moves_.size());
  current_.ExportEngineBoard(request.board);

  const int result = engine_.computer_chuban(request);
  // Unsigned subtraction stays right when the 32-bit millisecond count wraps between the two
  // readings.
  const uint32_t elapsed = NowMs() - started;
  int32_t depth = 0;
  int64_t nodes = 0;
  if (statistics_) statistics_(&depth, &nodes);

  std::string move_text;
  int32_t score = 0;
  if (result == CHUBAN_OK) {
    const KifuMove move = ResultToMove(current_, request.result_move);
    // Checked before senkei_ is stored, so an illegal answer gives an error line and leaves the
    // side's strategy word alone.
    if (!IsFullyLegal(current_, move)) {
      std::string reason = "the engine answered an illegal move ";
      reason += FormatMove(move);
      return Error(reason);
    }
    move_text = FormatMove(move);
    senkei_[current_.teban & 1] = request.result.senkei;
    score = request.result.score;
    if (score == 9999999) score = 0;
    // The sign turns for gote, 120 becoming -120; the resign score below is -1000000 for both
    // sides.
    if (current_.teban != 0) score = -score;
  } else if (result == CHUBAN_NOFILE) {
    return Error("the strategy database cannot be read");
  } else {
    move_text = "resign";
    score = -1000000;
  }
  char tail[128];
  std::snprintf(tail, sizeof tail, " score %d depth %d nodes %lld time %u", static_cast<int>(score),
                static_cast<int>(depth), static_cast<long long>(nodes), static_cast<unsigned>(elapsed));
  std::string out = "bestmove ";
  out += move_text;
  out += tail;
  return out;
}

}  // namespace kvs::kvthink
