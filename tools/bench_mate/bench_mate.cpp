// The mate query as the window asks it: the engine's game start (book and
// strategy database), the query on a table of the given size and the game
// end, each iteration on its own. Sizes: 8 MB (the setting's least), 256 MB,
// 1024 MB and the largest the settings allow (physical memory less 32 MB;
// the solver caps it at about 3.5 GB).
//   build/<dir>/tools/bench_mate/bench_mate [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/thinking_engine.h"
#include "tools/kvthink/sfen_position.h"

namespace {

// The largest mate-table setting, in MB, as the settings clamp it.
int64_t LargestTableMb() {
  const int64_t mb = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE) / 1048576;
  return mb >= 40 ? mb - 32 : 8;
}

struct Problem {
  const char* name;
  const char* sfen;
  int plies;
};

// Two fixture problems with the attacker's king added and the other pieces
// in the defender's hand: a mate in three (G*5b 6a7a G*6b), and one whose
// defender then has knights and golds to interpose (about a million nodes;
// a line of 19 plies).
constexpr Problem kProblems[] = {
    {"mate in 3", "3k5/9/1L7/2+B6/9/9/9/9/4K4 b 2GP2rb2g4s4n3l17p 1", 3},
    {"long mate", "2k6/2s6/2b2+R3/3p5/+B8/9/9/9/4K4 b RSLP4g2s4n3l16p 1", 19},
};

void BM_MateQuery(benchmark::State& state) {
  const Problem& problem = kProblems[static_cast<size_t>(state.range(0))];
  const int64_t mb = state.range(1) == 0 ? LargestTableMb() : state.range(1);
  KifuPosition position;
  int number = 0;
  std::string error;
  if (!kvs::kvthink::ParseSfen(problem.sfen, &position, &number, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ThinkingEngine engine;
  EngineInitRecord init;
  engine.computer_init(init);
  EngineGameRecord game;
  game.sdb_path = std::string(KVS_DATA_ROOT_DIR) + "/data/t2_0.sdb";
  game.book_path = std::string(KVS_DATA_ROOT_DIR) + "/joseki/f5_000.jdb";
  game.repetition_index = -1;
  int plies = 0;
  for (auto _ : state) {
    engine.GameInit(game);
    ComputerRequest request;
    position.ExportEngineBoard(request.board);
    request.teban = position.teban;
    request.tesuu = static_cast<int32_t>(std::min<int64_t>(mb, INT32_MAX));
    request.mochi = 100000;
    request.answer_index = -2;
    plies = engine.computer_ptsume(request);
    engine.GameExit();
  }
  if (plies != problem.plies) {
    state.SkipWithError(("answered " + std::to_string(plies) + " plies").c_str());
    return;
  }
  state.SetLabel(std::string(problem.name) + ", " + std::to_string(mb) + " MB");
}
BENCHMARK(BM_MateQuery)
    ->ArgsProduct({{0, 1}, {8, 256, 1024, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
