/*
 * Maps a move type to its fixed text by table lookup.
 */
#include "records/kifu_move.h"

namespace {

// Indexed by SASHITE_ value, so the order must match those constants: 14 gives 中断.
const char* const kSashiteTexts[16] = {
    "",         "詰み",     "投了",     "切れ負け", "負け",
    "反則負け", "反則勝ち", "勝ち",     "持将棋",   "千日手",
    "千日手-後手連続王手",  "千日手-先手連続王手",  "== 対局開始 ==",
    "待った",   "中断",     "再開"};

}  // namespace

const char* SashiteText(int type) {
  if (type < 0 || type > 15) return nullptr;
  return kSashiteTexts[type];
}
