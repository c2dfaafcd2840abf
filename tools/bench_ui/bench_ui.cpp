// bench_ui: CopyTransparent of one piece cell, the area conversion of one
// board square (what DrawPart hands to the device) and of a whole
// 1600 x 1200 back buffer, at each depth.
#include <benchmark/benchmark.h>

#include <vector>

#include "ui/dib_surface.h"

namespace {

using kvs::ui::DibSurface;

// Leaves column 0 and the lower row wholly in the key colour. Cells 1 to 15 of the upper row get
// an inset square: for a = 64, 48 pixels wide at offset 8, so a copy meets both key and opaque
// pixels.
void Sheet(DibSurface& s, int a) {
  s.Create(16 * a, 2 * a);
  // At 8 bits the pixel value is used directly; 250 stays clear of the squares' 41 to 55.
  const std::uint32_t key = s.BitsPerPixel() == 8 ? 250u : s.Encode(0xFF00FF);
  s.Fill(0, 0, 16 * a, 2 * a, key);
  for (int c = 1; c < 16; ++c) s.Fill(c * a + a / 8, a / 8, a * 3 / 4, a * 3 / 4, s.BitsPerPixel() == 8 ? 40u + c : s.Encode(0xE0C080u + c));
}

void BM_CopyTransparentPieceCell(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0)), a = 64;
  DibSurface sheet(depth), back(depth);
  Sheet(sheet, a);
  back.Create(1600, 1200);
  // The bottom left pixel lies in the lower row, which holds only the key.
  const std::uint32_t key = sheet.Pixel(0, sheet.Height() - 1);
  int i = 0;
  for (auto _ : state) {
    const int col = 1 + (i++ % 15);
    // The largest offsets, 844 and 532, keep the 64-pixel cell inside the back buffer.
    back.CopyTransparent(300 + (i % 9) * 68, 100 + (i % 7) * 72, a, a, sheet, col * a, 0, key);
    benchmark::ClobberMemory();
  }
}

void BM_DrawPartSquareConversion(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  DibSurface back(depth);
  back.Create(1600, 1200);
  std::vector<std::uint8_t> rgb;
  for (auto _ : state) {
    // Set anew each pass because ToRgb takes their addresses.
    int sx = 400, sy = 300, w = 68, h = 72;
    back.ToRgb(&sx, &sy, &w, &h, &rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}

void BM_BackBufferConversion1600x1200(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  DibSurface back(depth);
  back.Create(1600, 1200);
  std::vector<std::uint8_t> rgb;
  for (auto _ : state) {
    int sx = 0, sy = 0, w = 1600, h = 1200;
    back.ToRgb(&sx, &sy, &w, &h, &rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}

}  // namespace

BENCHMARK(BM_CopyTransparentPieceCell)->Arg(8)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(BM_DrawPartSquareConversion)->Arg(8)->Arg(16)->Arg(24)->Arg(32);
// 1,920,000 pixels against the square's 4,896, hence milliseconds.
BENCHMARK(BM_BackBufferConversion1600x1200)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
