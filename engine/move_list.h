// Writing the engine's generated move lists: records into a caller's buffer,
// never past its capacity, then linked as array neighbours; and the small
// board rules the generators share. Internal to the engine.
#pragma once

#include <cassert>

#include "engine/board_geometry.h"
#include "engine/engine_position.h"

inline bool InZone(int side, int rank) { return side == 0 ? rank >= 1 && rank <= 3 : rank >= 7 && rank <= 9; }

// True when an unpromoted piece of the base kind could never move again on
// the rank: knights on the last two ranks, lances and pawns on the last.
// Any other kind (a promoted one included) answers false.
inline bool IsDeadEnd(int base_kind, int side, int rank) {
  const int from_far_edge = side == 0 ? rank : 10 - rank;  // 1 = the last rank
  if (base_kind == EKOMA_KE) return from_far_edge <= 2;
  return (base_kind == EKOMA_KY || base_kind == EKOMA_FU) && from_far_edge <= 1;
}

// The square of the side's king, or false when that king is not on the board
// (a mate problem has no attacking king); the outputs are then untouched.
inline bool KingSquare(const EnginePosition* p, int side, int* file, int* rank) {
  const KomaRecord& king = p->koma[side];
  if (!IsBoardSquare(king.file, king.rank)) return false;
  *file = king.file;
  *rank = king.rank;
  return true;
}

// True when side's king is on the board and the other side attacks it
// directly.
inline bool KingAttacked(const EnginePosition* p, int side) {
  int file, rank;
  return KingSquare(p, side, &file, &rank) && p->attack[SquareIndex(file, rank)].direct[side ^ 1] != 0;
}

// True when the side to move attacks the enemy king: the side that just
// moved left its king in check.
inline bool AttacksEnemyKing(const EnginePosition* p) { return KingAttacked(p, p->teban ^ 1); }

// Id of the piece a drop of the kind uses, or -1 when the side holds none
// (or the hand counts exceed the kind's ids, which no sound position has).
inline int DropId(const EnginePosition* p, int side, int kind) {
  if (kind < EKOMA_HI || kind > EKOMA_FU || p->mochigoma[side][kind] == 0) return -1;
  const int height = p->mochigoma[0][kind] + p->mochigoma[1][kind];
  if (height > PieceIdCount[kind]) return -1;
  return p->mochiIds[FirstPieceId[kind] + height - 1];
}

// Writes records into the caller's buffer and never past its capacity (a
// debug build asserts when a record does not fit).
class MoveWriter {
 public:
  MoveWriter(const EnginePosition* p, EngineMove* buffer, int capacity)
      : p_(p), buffer_(buffer), capacity_(buffer == nullptr || capacity < 0 ? 0 : capacity) {}

  int count() const { return count_; }

  // The drop of the piece id of the kind; false when the buffer is full.
  bool Drop(int kind, int id, int file, int rank) {
    EngineMove* m = Next();
    if (m == nullptr) return false;
    m->from_x = MOVE_DROP;
    m->from_y = 0;
    m->to_x = static_cast<int8_t>(file);
    m->to_y = static_cast<int8_t>(rank);
    m->my_number = static_cast<uint8_t>(id);
    m->his_number = PIECE_ID_EMPTY;
    m->my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(p_->teban));
    m->his_koma = KomaNASHI;
    return true;
  }

  // The move of the piece id from (file, rank); false when the buffer is full.
  bool Board(int id, int file, int rank, int to_file, int to_rank, int nari) {
    EngineMove* m = Next();
    if (m == nullptr) return false;
    const int target = p_->ban[to_file][to_rank];
    m->from_x = static_cast<int8_t>(file);
    m->from_y = static_cast<int8_t>(rank);
    m->to_x = static_cast<int8_t>(to_file);
    m->to_y = static_cast<int8_t>(to_rank);
    m->my_number = static_cast<uint8_t>(id);
    m->his_number = static_cast<uint8_t>(target);
    m->my_koma = p_->koma[id].code;
    m->his_koma = p_->koma[target].code;
    m->nari = static_cast<uint8_t>(nari);
    return true;
  }

 private:
  EngineMove* Next() {
    if (count_ >= capacity_) {
      assert(!"move buffer full");
      return nullptr;
    }
    EngineMove* m = &buffer_[count_++];
    m->prev = nullptr;
    m->next = nullptr;
    m->value = 0;
    m->spare = 0;
    m->nari = 0;
    return m;
  }

  const EnginePosition* p_;
  EngineMove* buffer_;
  int capacity_;
  int count_ = 0;
};

// Links the first n records of the buffer as array neighbours, stores n in
// the count and returns the head, or nullptr when n is 0.
inline EngineMove* LinkRecords(EngineMove* buffer, int n, int* count) {
  for (int i = 0; i < n; ++i) {
    buffer[i].prev = i > 0 ? &buffer[i - 1] : nullptr;
    buffer[i].next = i + 1 < n ? &buffer[i + 1] : nullptr;
  }
  *count = n;
  return n > 0 ? buffer : nullptr;
}
