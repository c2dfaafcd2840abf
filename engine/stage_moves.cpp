/*
 * Supplies the tests, the list writer and the duplicate removal that the stage generators share. A
 * generator asks the square and threat tests about a candidate, writes it through StageWriter, and
 * can then compact the finished array with one of the two removers. Board, Drop and Append take
 * their record from Next, so the capacity is enforced in one place. Both removers rest on
 * SameStageMove. The order-keeping one also needs StageMoveSlot and a StageDuplicateTable that
 * lives on between calls, because its stamps count upwards.
 */
#include "engine/stage_moves.h"

#include "engine/engine_state.h"
#include "engine/move_list.h"
#include "engine/tactical_tests.h"

bool IsSafeSquare(const EnginePosition* p, int side, int file, int rank, int id_limit) {
  const AttackRecord* a = SquareAttackRecord(p, file, rank);
  if (a == nullptr) return false;
  const int o = side ^ 1;
  if (a->direct[o] == 0) return true;
  // At least one direct attacker of the opponent exists here, so ids[o][0] holds a real piece id.
  return a->ids[o][0] < id_limit && a->total[side] >= 2;
}

int IsNewlyAttacked(const EngineState& state, int side, int file, int rank) {
  // The log row is SearchPly - 1: ply 1 reads row 0, while ply 0 gives row -1 and answers 0.
  const int row = state.SearchPly - 1;
  if (row < 0 || row >= PLY_ATTACK_LOG_PLIES || !IsBoardSquare(file, rank)) return 0;
  const PlyAttackLogEntry& e = state.PlyAttackLog[row][SquareIndex(file, rank)];
  return e.delta[side] < 0 || e.delta[side ^ 1] > 0 ? 1 : 0;
}

int IsThreatSquare(const EngineState& state, int file, int rank) {
  const int ply = state.SearchPly;
  // Unlike the attack log above, these lists are indexed by the ply itself, so 1 and
  // PLY_ATTACK_LOG_PLIES are both valid.
  if (ply < 1 || ply > PLY_ATTACK_LOG_PLIES || !IsBoardSquare(file, rank)) return 0;
  int guard = 0;
  // The cap of 81 steps, one for each square of the board, ends the walk even if the older links
  // form a loop.
  for (const PlyAttackLogEntry* e = state.ThreatSquareList[ply]; e != nullptr && guard < 81; e = e->older, ++guard) {
    if (e->file == file && e->rank == rank) return 1;
  }
  return 0;
}

int PassesThreatFilter(const EngineState& state, const EnginePosition* p, const EngineMove* last, int moving_id,
                       int promote, int is_drop, int to_file, int to_rank, int depth_value) {
  if (state.ThreatKey == 0) return 1;
  return MoveAnswersThreat(state, p, last, moving_id, promote, is_drop, to_file, to_rank, depth_value);
}

// The count rises as soon as a record is handed out, so callers must finish their refusals first;
// a later failure would leave a blank record in the list.
EngineMove* StageWriter::Next() {
  if (count_ >= capacity_) {
    full_ = true;
    return nullptr;
  }
  EngineMove* m = &buffer_[count_++];
  *m = EngineMove{};
  return m;
}

bool StageWriter::Board(int id, int to_file, int to_rank, int nari) {
  if (id < 0 || id >= PIECE_ID_COUNT || !IsBoardSquare(to_file, to_rank)) return false;
  const KomaRecord& k = p_->koma[id];
  // A piece that is not standing on the board has no square to move from.
  if (!IsBoardSquare(k.file, k.rank)) return false;
  EngineMove* m = Next();
  if (m == nullptr) return false;
  const int target = p_->ban[to_file][to_rank];
  m->from_x = k.file;
  m->from_y = k.rank;
  m->to_x = static_cast<int8_t>(to_file);
  m->to_y = static_cast<int8_t>(to_rank);
  m->my_number = static_cast<uint8_t>(id);
  m->his_number = static_cast<uint8_t>(target);
  m->my_koma = k.code;
  m->his_koma = p_->koma[target].code;
  m->nari = nari != 0 ? 1 : 0;
  return true;
}

bool StageWriter::Drop(int kind, int to_file, int to_rank) {
  if (!IsBoardSquare(to_file, to_rank)) return false;
  const int id = DropId(p_, p_->teban, kind);
  if (id < 0) return false;
  EngineMove* m = Next();
  if (m == nullptr) return false;
  m->from_x = MOVE_DROP;
  m->to_x = static_cast<int8_t>(to_file);
  m->to_y = static_cast<int8_t>(to_rank);
  m->my_number = static_cast<uint8_t>(id);
  m->his_number = PIECE_ID_EMPTY;
  m->my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(p_->teban));
  m->his_koma = KomaNASHI;
  return true;
}

bool StageWriter::Append(const EngineMove& move) {
  EngineMove* m = Next();
  if (m == nullptr) return false;
  *m = move;
  m->prev = nullptr;
  m->next = nullptr;
  m->value = 0;
  return true;
}

bool SameStageMove(const EngineMove& a, const EngineMove& b) {
  // A pass equals only another pass, whatever the remaining fields hold.
  if (a.from_x == MOVE_PASS || b.from_x == MOVE_PASS) return a.from_x == b.from_x;
  if (a.from_x != b.from_x || a.to_x != b.to_x || a.to_y != b.to_y) return false;
  if (a.from_x != MOVE_DROP && a.from_y != b.from_y) return false;
  return a.nari == b.nari && a.my_koma == b.my_koma && a.his_koma == b.his_koma;
}

int RemoveDuplicatesSwapLast(EngineMove* moves, int count) {
  int i = 1;
  while (i < count) {
    bool equal = false;
    for (int j = 0; j < i && !equal; ++j) equal = SameStageMove(moves[j], moves[i]);
    if (!equal) {
      ++i;
      continue;
    }
    // The index stays put because the record moved in has not been compared yet. With A A B C,
    // slot 1 receives C, the count becomes 3 and the result is A C B.
    moves[i] = moves[count - 1];
    --count;
  }
  return count;
}

int StageMoveSlot(const EngineMove& m) {
  if (m.from_x == MOVE_PASS) return 0;
  // A drop's from_y takes no part in equality, so it takes none here.
  const unsigned from_y = m.from_x == MOVE_DROP ? 0u : static_cast<uint8_t>(m.from_y);
  unsigned h = static_cast<uint8_t>(m.from_x);
  h = h * 31u + from_y;
  h = h * 31u + static_cast<uint8_t>(m.to_x);
  h = h * 31u + static_cast<uint8_t>(m.to_y);
  h = h * 31u + m.my_koma;
  h = h * 31u + m.nari;
  // Folds the higher bytes into the low one, giving 0..255: 0x012345 yields 0x45 ^ 0x23 ^ 0x01 =
  // 0x67. The captured piece is left out of the hash, so records differing only there share a slot
  // and SameStageMove tells them apart.
  return static_cast<int>((h ^ (h >> 8) ^ (h >> 16)) & 0xFFu);
}

int RemoveDuplicatesKeepOrder(StageDuplicateTable& table, EngineMove* moves, int count) {
  const uint64_t stamp = ++table.stamp;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const int slot = StageMoveSlot(moves[i]);
    bool equal = false;
    // A slot without this call's stamp proves that no earlier record here hashed to it, so the
    // scan over the kept records can be skipped.
    if (table.slot_stamp[slot] == stamp) {
      for (int j = 0; j < kept && !equal; ++j) equal = SameStageMove(moves[j], moves[i]);
    }
    table.slot_stamp[slot] = stamp;
    if (equal) continue;
    if (kept != i) moves[kept] = moves[i];
    ++kept;
  }
  return kept;
}
