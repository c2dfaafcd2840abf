/*
 * Turns formation tables into CP932 text for a terminal. FormatTable writes the heading, then
 * walks the requested row letters, turns each into a table row with RowOfLetter and lets FormatRow
 * draw its board. An optional base table passes through both and turns the values into
 * differences. No state is kept between calls; the constant name arrays are indexed by strategy,
 * row, file, rank and phase, so their order must match the table layout.
 */
#include "tools/sdb/sdb_print.h"

#include <cstdio>

namespace kvs::sdb {
namespace {

constexpr const char* kNames[kStrategies] = {
    "未決定", "居矢倉", "角換わり", "四間美濃", "攻向飛車", "舟囲い急戦", "相振金無双",
    "ひだり美濃", "いびあな", "振飛車穴熊", "中住まい", "筋違い角(振飛車美濃風の囲い)",
    "２枚落上手", "２枚落下手", "飛車落上手", "飛車落下手", "角落上手", "力戦中飛車", "右玉",
    "振り穴３八金(暫定)", "----", "左銀冠", "----", "----", "----", "----", "----", "----",
    "----", "----", "----", "真矢倉"};

constexpr const char* kRowTitles[kRows] = {
    "飛 rook", "角 bishop", "金 gold, 成銀, 成桂, 成香, と", "銀 silver", "桂 knight",
    "香 lance", "歩 pawn", "玉 king", "竜 dragon, 馬 horse"};

constexpr const char* kFileDigits[9] = {"９", "８", "７", "６", "５", "４", "３", "２", "１"};
constexpr const char* kRankNames[9] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr const char* kPhaseNames[kPhases] = {"opening", "middle game", "endgame"};

}  // namespace

const char* StrategyName(int strategy) {
  return strategy >= 0 && strategy < kStrategies ? kNames[strategy] : "----";
}

std::string FormatRow(const Table& table, int row, const Table* base) {
  std::string out;
  // Three spaces and a full-width digit, two columns wide, line up with the five-column cells
  // below.
  for (const char* d : kFileDigits) out += std::string("   ") + d;
  out += "\n";
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 9; file >= 1; --file) {
      int i = Index(row, file, rank);
      // The wider type keeps the difference of two int32 values from overflowing.
      long long v = table[i];
      if (base != nullptr) v -= (*base)[i];
      char cell[16];
      // The dot stands for equality with the base; without a base a zero is printed as 0.
      if (base != nullptr && v == 0) {
        std::snprintf(cell, sizeof cell, "%5s", ".");
      } else {
        std::snprintf(cell, sizeof cell, "%5lld", v);
      }
      out += cell;
    }
    out += std::string("  ") + kRankNames[rank - 1] + "\n";
  }
  return out;
}

std::string FormatTable(const Table& table, int strategy, int phase, std::string_view rows,
                        const Table* base, int base_strategy) {
  // phase indexes kPhaseNames without a check, so callers must pass 0..2.
  std::string out = "strategy " + std::to_string(strategy) + " " + StrategyName(strategy) +
                    ", phase " + std::to_string(phase) + " (" + kPhaseNames[phase] + ")";
  if (base != nullptr)
    out += ", less strategy " + std::to_string(base_strategy) + " " + StrategyName(base_strategy);
  out += "\nseen from the owner: rank 一 (the enemy's back rank) at the top, file ９ at the left\n";
  for (char c : rows) {
    int row = RowOfLetter(c);
    // Unknown letters are skipped, and a repeated letter prints its board again.
    if (row < 0) continue;
    out += std::string("\n") + c + "  " + kRowTitles[row] + "\n";
    out += FormatRow(table, row, base);
  }
  return out;
}

}  // namespace kvs::sdb
