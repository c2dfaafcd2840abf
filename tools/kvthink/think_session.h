// The line protocol of the engine harness: positions, options and thinks,
// one command per line, one answer line per command that answers. The game
// (the engine's strategy words and book masks, the history) carries over as
// long as each new position extends the previous one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/computer_request.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"

namespace kvs::kvthink {

// A game move as the engine's history reads it.
HistoryMove ToHistoryMove(const KifuMove& move);
// The history of a game, newest first, ended by an entry with valid 0.
std::vector<HistoryMove> HistoryOf(const std::vector<KifuMove>& moves);
// The engine's answer as a complete game move of the position (piece and
// capture filled); check it with IsFullyLegal.
KifuMove ResultToMove(const KifuPosition& position, const ResultMove& result);

// Time kept back from the clock for kvthink's own start and stop: reading
// go, stopping the search, the end of the think and writing the answer.
constexpr int32_t kAnswerMarginMs = 100;

// The engine's clock for one move, 10 ms units: the main time left and the
// byo-yomi less the answer margin (kAnswerMarginMs, or half their sum when
// that is less), taken off the byo-yomi first. The deadline, their sum,
// is when the engine's answer must be out whatever its time rules.
struct EngineClock {
  int32_t mochi = 0;
  int32_t byou = 0;
  int32_t deadline = 0;
};
EngineClock EngineClockOf(int32_t maintime_ms, int32_t byoyomi_ms);

struct SessionSettings {
  std::string data_folder;  // holds data/t2_0.sdb and joseki/
  bool use_book = true;
};

class ThinkSession {
 public:
  // depth and nodes of the last think, asked after each one.
  using StatisticsFn = std::function<void(int32_t* depth, int64_t* nodes)>;

  ThinkSession(EngineEntryPoints& engine, SessionSettings settings, StatisticsFn statistics);
  ~ThinkSession();

  // Answers one line: "" when the command answers nothing. *quit is set by
  // "quit". A malformed command answers "error ..." and changes nothing.
  std::string Handle(std::string_view line, bool* quit);

  int Level() const { return level_; }
  int32_t ByoyomiMs() const { return byoyomi_ms_; }
  int32_t MainTimeMs() const { return maintime_ms_; }
  const KifuPosition& Current() const { return current_; }
  size_t MoveCount() const { return moves_.size(); }
  // Game starts the engine has been given so far.
  int GameStarts() const { return game_starts_; }

 private:
  std::string Position(const std::vector<std::string_view>& words);
  std::string SetOption(const std::vector<std::string_view>& words);
  std::string Go();
  void StartGame();

  EngineEntryPoints& engine_;
  SessionSettings settings_;
  StatisticsFn statistics_;

  int level_ = 3;
  int32_t byoyomi_ms_ = 1000;
  int32_t maintime_ms_ = 0;

  KifuPosition start_;
  int start_number_ = 1;
  std::vector<KifuMove> moves_;
  KifuPosition current_;

  bool game_active_ = false;  // the engine holds this game
  int game_level_ = -1;       // the level whose book the engine holds
  int game_starts_ = 0;
  int32_t senkei_[2] = {0, 0};
};

}  // namespace kvs::kvthink
