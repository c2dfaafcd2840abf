/*
 * Compacts a move array in place, keeping the first of equal records; the stamped byte hash only
 * decides whether the kept records must be searched, and field equality decides what is dropped,
 * so a collision costs time but loses no move.
 */
#include "engine/duplicate_moves.h"

bool SameGeneratedMove(const EngineMove& a, const EngineMove& b) {
  if (a.from_x == MOVE_PASS || b.from_x == MOVE_PASS) return a.from_x == b.from_x;
  if (a.from_x != b.from_x || a.to_x != b.to_x || a.to_y != b.to_y) return false;
  if (a.from_x != MOVE_DROP && a.from_y != b.from_y) return false;
  return a.nari == b.nari && a.my_koma == b.my_koma && a.his_koma == b.his_koma;
}

int DuplicateSlot(const EngineMove& move) {
  if (move.from_x == MOVE_PASS) return 0;
  // The source rank of a drop carries no meaning, so it stays out of the hash.
  const unsigned from_y = move.from_x == MOVE_DROP ? 0u : static_cast<uint8_t>(move.from_y);
  unsigned h = static_cast<uint8_t>(move.from_x);
  h = h * 31u + from_y;
  h = h * 31u + static_cast<uint8_t>(move.to_x);
  h = h * 31u + static_cast<uint8_t>(move.to_y);
  // The captured code is compared for equality but not hashed, which can only make unequal records
  // share a slot.
  h = h * 31u + move.my_koma;
  h = h * 31u + move.nari;
  return static_cast<int>((h ^ (h >> 8)) & 0xFFu);
}

int RemoveDuplicateMoves(DuplicateStampTable& table, EngineMove* moves, int count) {
  if (moves == nullptr || count <= 0) return 0;
  // Counting up before use makes the first stamp 1, so a zeroed slot does not pass for one already
  // seen.
  const uint64_t stamp = ++table.serial;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const int slot = DuplicateSlot(moves[i]);
    bool repeated = false;
    if (table.stamp[slot] == stamp) {
      for (int j = 0; j < kept && !repeated; ++j) repeated = SameGeneratedMove(moves[j], moves[i]);
    } else {
      table.stamp[slot] = stamp;
    }
    if (repeated) continue;
    if (kept != i) moves[kept] = moves[i];
    ++kept;
  }
  return kept;
}
