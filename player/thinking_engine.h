// The engine behind the computer player: one object owns the engine state,
// the mate solvers, the opening book and the game's strategy words, and
// answers the computer-player thread's commands. The two stops and the
// ponder hit come from the UI thread and only touch atomic words.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/computer_request.h"
#include "engine/engine_interface.h"
#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/joseki.h"
#include "engine/strategy.h"

class TsumeSolver;
class TaisenSolver;

// The strategy setting of a game (0 any .. 31) as the mask of strategies the
// engine may aim for.
SenkeiMask SenkeiSettingMaskOf(int setting);

// The deepest iteration for a level: 0 gives 1, 1 gives 2, 2 gives 4, 3 gives
// 6, 4 gives 7, anything else (the hint's 5) 9.
int MaxSearchDepthOfLevel(int level);

// What the last think did, for harnesses and logs.
struct ThinkStatistics {
  int32_t depth = 0;  // last iteration started (0 for a book or mate answer)
  int64_t nodes = 0;
  int32_t kind = THINK_BOOK;
};

class ThinkingEngine : public EngineEntryPoints {
 public:
  ThinkingEngine();
  ~ThinkingEngine() override;
  ThinkingEngine(const ThinkingEngine&) = delete;
  ThinkingEngine& operator=(const ThinkingEngine&) = delete;

  int computer_init(const EngineInitRecord& record) override;
  int GameInit(const EngineGameRecord& record) override;
  int GameExit() override;
  int computer_exit() override;
  int computer_measure_speed() override;
  int computer_chuban(ComputerRequest& request) override;
  int computer_taisen(ComputerRequest& request) override;
  int computer_ptsume(ComputerRequest& request) override;
  int computer_yosoku_convert(int32_t packed, int32_t out[5]) const override;

  int computer_chuban_stop() override;
  int computer_tsume_stop() override;
  int computer_sakiyomi_continue(int32_t mochi, int32_t byou, int32_t kouryo, int32_t tesuu) override;

  const ThinkStatistics& LastThink() const { return last_think_; }
  bool BookLoaded() const { return book_ != nullptr; }
  SenkeiMask SettingMask(int side) const { return SenkeiSettingMask[side & 1]; }
  SenkeiMask BookMask(int side) const { return SenkeiBookMask[side & 1]; }
  int32_t MaxSearchDepth() const;

 private:
  // The position the think starts from and the game's last move linked to
  // the one before it. 0, or CHUBAN_NOMOVE when the image is refused or a
  // history move does not fit it.
  int BuildSearchPosition(const ComputerRequest& request, EnginePosition* position, EngineMove moves[2],
                          EngineMove** last);
  // Every position of the game into the repetition table; CHUBAN_NOMOVE
  // when the history does not lead to the board.
  int RecordHistory(const ComputerRequest& request);
  int ThinkMove(ComputerRequest& request, EnginePosition* position, const EngineMove* last, EngineMove* out,
                bool ponder);
  // 10 ms units left before the request's deadline, rounded down;
  // THINK_NO_DEADLINE for a ponder or a request without one.
  int32_t DeadlineLeft(bool ponder) const;
  // The mate search before the think, over by the deadline left.
  int TsumePreSearch(EnginePosition* position, EngineMove* out, int32_t limit, int32_t left);

  std::unique_ptr<EngineState> state_;
  std::unique_ptr<TsumeSolver> tsume_;
  std::unique_ptr<TaisenSolver> taisen_;

  ThinkParameters params_{};
  // The ponder hit's clock values, handed over from the UI thread.
  std::atomic<int32_t> ThinkStartTick{0};
  int32_t senkei_out_ = 0;

  JosekiBook* book_ = nullptr;
  SenkeiMask SenkeiSettingMask[2] = {0, 0};
  SenkeiMask SenkeiBookMask[2] = {SENKEI_MASK_ANY, SENKEI_MASK_ANY};
  int32_t repetition_index_ = 0;
  int32_t RepetitionScore = -70;

  std::vector<EngineMove> tsume_answer_;
  bool tsume_answer_kept_ = false;
  bool taisen_disabled_ = false;
  bool tsume_table_set_up_ = false;

  std::FILE* trace_tree_ = nullptr;
  std::FILE* trace_log_ = nullptr;

  ThinkStatistics last_think_{};
};
