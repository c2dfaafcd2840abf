#include "engine/engine_interface.h"

#include <algorithm>

#include "engine/kifu_convert.h"

namespace {

// Steps of the main time, by the first band whose threshold the main time
// exceeds. Columns: move <= 50 at stage 0, move <= 50 later, moves 51..100,
// move 101 on; 0 where a column has no band.
struct TimeBand {
  int32_t above;
  int32_t step[4];
};
constexpr TimeBand kTimeBands[] = {
    {480000, {7260, 9860, 16060, 48060}}, {240000, {3660, 4960, 8060, 24060}},
    {180000, {2760, 3760, 6060, 18060}},  {120000, {1860, 2560, 4060, 0}},
    {60000, {1160, 2160, 2760, 6060}},    {30000, {660, 1560, 2160, 4060}},
    {20000, {360, 1060, 1660, 2560}},     {10000, {260, 560, 860, 1060}},
};

int32_t LowStep(int column, int32_t mochi) {
  if (column == 2) return mochi > 5000 ? 360 : 160;
  if (column == 3) return mochi > 4000 ? 560 : mochi > 2000 ? 260 : 160;
  return 160;
}

}  // namespace

int32_t GetMaxTimePly(const ThinkParameters& p) {
  const int32_t m = p.mochi;
  const int32_t y = p.byou;
  if (m == 0) return y;
  const int column = p.tesuu <= 50 ? (p.stage == 0 ? 0 : 1) : p.tesuu <= 100 ? 2 : 3;
  int32_t step = -1;
  for (const TimeBand& band : kTimeBands) {
    if (m > band.above && band.step[column] != 0) {
      step = band.step[column];
      break;
    }
  }
  if (step < 0) step = LowStep(column, m);
  if (step < m) return std::max(step, y);
  if (y > 0 || m < 100) return m + y;
  return m - 40;
}

int computer_yosoku_convert(PackedMove packed, int32_t out[5]) {
  // Any other negative code is no move either: it cannot come from a move.
  if (packed < 0) return -1;
  const uint32_t v = static_cast<uint32_t>(packed);
  if ((v & 0xF) == 0) {
    const uint8_t kifu = EngineToKifuPiece(static_cast<EnginePieceCode>((v >> 16) & 0x7F));
    out[0] = kifu < 16 ? 11 : 12;
    out[1] = kifu & 0x0F;
  } else {
    out[0] = static_cast<int32_t>(v & 0xF);
    out[1] = static_cast<int32_t>((v >> 4) & 0xF);
  }
  out[2] = static_cast<int32_t>((v >> 8) & 0xF);
  out[3] = static_cast<int32_t>((v >> 12) & 0xF);
  out[4] = static_cast<int32_t>((v >> 30) & 1);
  return 0;
}
