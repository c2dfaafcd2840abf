// bench_view [benchmark options]: the board view's drawing at forced screen
// depths, with the shipped design and bitmaps.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gui/screen.h"
#include "ui/shogi_view_base.h"

namespace {

using kvs::ui::CShogiViewBase;

// Copies nothing: the glide's cost without a screen.
class NullDevice : public kvs::ui::ViewDevice {
 public:
  // An empty body leaves only the view's own work in the timing, as no pixels are handed on to a
  // window.
  void Blit(const kvs::ui::DibSurface&, int, int, int, int, int, int) override {}
};

// The function-local static is loaded on the first call only, so later views share one
// configuration and reading the file is not repeated for each benchmark.
const kvs::ui::DesignConfig& Design() {
  static kvs::ui::DesignConfig config = [] {
    kvs::ui::DesignConfig c;
    c.Load(std::string(KVS_DATA_ROOT) + "/data/configQ3.dat");
    return c;
  }();
  return config;
}

// One prepared view per benchmark run. The depth is forced before InitGraphics and SetDesign, so
// that both run under it, and the destructor sets it back to 0 so that it does not carry over into
// the next benchmark.
struct View {
  explicit View(int bits) : view(std::string(KVS_DATA_ROOT) + "/", Design()) {
    kvs::platform::gui::ForceScreenDepth(bits);
    ready = view.InitGraphics(0, 0);
    view.SetDesign(1600, 1200);
    int board[81] = {}, hands[18] = {};
    // Squares are stored row by row, nine to a row, so the loop fills rows 0, 2, 6 and 8; bit 0x10
    // marks the pieces of the side on rows 0 and 2.
    const int back[9] = {2, 3, 4, 5, 8, 5, 4, 3, 2};
    for (int f = 0; f < 9; ++f) {
      board[f] = back[f] | 0x10;
      board[18 + f] = 1 | 0x10;
      board[54 + f] = 1;
      board[72 + f] = back[f];
    }
    hands[1] = 4;
    view.SetPosition(board, hands);
    view.SetNames("先手", "後手");
  }
  ~View() { kvs::platform::gui::ForceScreenDepth(0); }
  CShogiViewBase view;
  bool ready = false;
};

void BM_SetDesign(benchmark::State& state) {
  View v(static_cast<int>(state.range(0)));
  // Without its bitmaps the view has nothing to draw, so the run is reported as an error instead
  // of as a misleadingly quick time.
  if (!v.ready) return state.SkipWithError("no bitmaps");
  for (auto _ : state) {
    v.view.m_nBackWidth = 0;  // a new size each time: the buffer is made again
    v.view.SetDesign(1600, 1200);
  }
}

void BM_DrawSquare(benchmark::State& state) {
  View v(static_cast<int>(state.range(0)));
  if (!v.ready) return state.SkipWithError("no bitmaps");
  for (auto _ : state) v.view.DrawSquare(nullptr, 4, 8, 0);
}

void BM_ClockPanel(benchmark::State& state) {
  View v(static_cast<int>(state.range(0)));
  if (!v.ready) return state.SkipWithError("no bitmaps");
  ClockState clocks[2];
  clocks[0].phase = 2;
  clocks[0].time = 3725;
  clocks[0].byoyomi = 30;
  clocks[0].counts_left = 3;
  int t = 3725;
  for (auto _ : state) {
    // The time drops by one on each pass so that the panel never gets the same value twice
    // running; after 0 it starts again at 3725.
    clocks[0].time = --t < 0 ? t = 3725 : t;
    v.view.DrawInfoPanels(0, clocks);
  }
}

// One glide step without waiting, there and back.
void BM_AnimationStep(benchmark::State& state) {
  View v(static_cast<int>(state.range(0)));
  if (!v.ready) return state.SkipWithError("no bitmaps");
  NullDevice device;
  for (auto _ : state) {
    v.view.AnimateMove(device, 2, 6, 2, 5, 0, 1, -1);
    v.view.AnimateMove(device, 2, 5, 2, 6, 0, 1, -1);
  }
  // Each pass makes two moves, the second undoing the first, so the item rate counts single moves.
  state.SetItemsProcessed(2 * state.iterations());
}

// The argument is the screen depth in bits, which each benchmark reads back through
// state.range(0).
BENCHMARK(BM_SetDesign)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSquare)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockPanel)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimationStep)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
