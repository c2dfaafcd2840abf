// What the search's stage generators share: squares seen from the side to
// move, the attack facts they test, the threat filter, the writer of their
// unlinked output that never passes the buffer's capacity, and the two ways
// of removing equal records from a finished list.
#pragma once

#include <cstdint>

#include "engine/board_geometry.h"
#include "engine/engine_position.h"
#include "engine/stage_duplicates.h"

struct EngineState;

// ---------------------------------------------------------------------------
// Squares seen from a side

// The code on the side's relative square (f, r), with CellCode's rules.
inline EnginePieceCode RelativeCode(const EnginePosition* p, int side, int rel_file, int rel_rank) {
  return CellCode(p, RelativeFile(side, rel_file), RelativeRank(side, rel_rank));
}

// True for a piece of the side (never for a wall cell or an empty one).
inline bool IsPieceOf(EnginePieceCode code, int side) {
  return code != KomaNASHI && code != EKOMA_WALL && IsOwnedBy(code, side);
}

// True for the side's unpromoted piece of the base kind.
inline bool IsPlain(EnginePieceCode code, int side, int kind) {
  return code == static_cast<EnginePieceCode>(kind | EngineSideBit(side));
}

// True when a board move of the code from from_rank to to_rank may promote:
// an unpromoted piece other than a gold or king, one of the ranks in the
// mover's zone.
inline bool CanPromoteMove(EnginePieceCode code, int side, int from_rank, int to_rank) {
  const int kind = EngineKind(code);
  if ((kind & EKOMA_NARI) != 0 || kind == EKOMA_KI || kind == EKOMA_OU || kind < EKOMA_HI || kind > EKOMA_OU) {
    return false;
  }
  const auto zone = [side](int r) { return side == 0 ? r >= 1 && r <= 3 : r >= 7 && r <= 9; };
  return zone(from_rank) || zone(to_rank);
}

// The attack record of a board square; null for a wall cell or anything
// off the board (records exist for the 81 squares only).
inline const AttackRecord* SquareAttackRecord(const EnginePosition* p, int file, int rank) {
  if (file < 1 || file > 9 || rank < 1 || rank > 9) return nullptr;
  return &p->attack[SquareIndex(file, rank)];
}

// Direct and total attacker counts of the side on a square; 0 off the board.
inline int DirectCount(const EnginePosition* p, int side, int file, int rank) {
  const AttackRecord* a = SquareAttackRecord(p, file, rank);
  return a != nullptr ? a->direct[side] : 0;
}
inline int TotalCount(const EnginePosition* p, int side, int file, int rank) {
  const AttackRecord* a = SquareAttackRecord(p, file, rank);
  return a != nullptr ? a->total[side] : 0;
}
// The side's cheapest direct attacker of a square, -1 when it has none.
inline int CheapestAttacker(const EnginePosition* p, int side, int file, int rank) {
  const AttackRecord* a = SquareAttackRecord(p, file, rank);
  return a != nullptr && a->direct[side] > 0 ? a->ids[side][0] : -1;
}

// A square is safe for the side below an id limit (14 or 22) when the
// opponent has no direct attacker on it, or the opponent's cheapest direct
// attacker has an id below the limit and the side's total count there is at
// least 2. False off the board.
bool IsSafeSquare(const EnginePosition* position, int side, int file, int rank, int id_limit);

// 1 when the entry of the square in the attack log of the move just made
// (the row below the state's SearchPly) shows fewer attackers of the side or
// more of its opponent; 0 otherwise, off the board, or when that row lies
// outside the log.
int IsNewlyAttacked(const EngineState& state, int side, int file, int rank);

// ---------------------------------------------------------------------------
// Threat filter

// 1 when the square is on the threat list of the state's SearchPly, else 0
// (an empty list, a SearchPly outside the lists, a square off the board).
int IsThreatSquare(const EngineState& state, int file, int rank);

// The filter of the stage generators: 1 while the state's ThreatKey is 0;
// with a pending threat, what MoveAnswersThreat answers for the candidate.
// last is the opponent's last move; moving_id the piece that moves (a drop:
// the id on top of its stack).
int PassesThreatFilter(const EngineState& state, const EnginePosition* position, const EngineMove* last,
                       int moving_id, int promote, int is_drop, int to_file, int to_rank, int depth_value);

// ---------------------------------------------------------------------------
// Writing a stage list

// Writes records one after another from the start of the buffer, unlinked
// (prev and next null, value 0), and never past the capacity: a record that
// does not fit is dropped and full() turns true. A target off the board or
// an id outside the pieces is refused as well, so that no walk that ends on
// the wall can write a move onto it.
class StageWriter {
 public:
  StageWriter(const EnginePosition* p, EngineMove* buffer, int capacity)
      : p_(p), buffer_(buffer), capacity_(buffer == nullptr || capacity < 0 ? 0 : capacity) {}

  int count() const { return count_; }
  bool full() const { return full_; }
  const EnginePosition* position() const { return p_; }

  // The board move of the piece id from its square; the captured piece is
  // read from the target. False when nothing was written.
  bool Board(int id, int to_file, int to_rank, int nari);
  // The drop of the side to move's piece of the base kind, with the id on
  // top of its hand stack. False when the side holds none or the buffer is
  // full.
  bool Drop(int kind, int to_file, int to_rank);
  // A copy of a finished record (links and value cleared).
  bool Append(const EngineMove& move);

 private:
  EngineMove* Next();

  const EnginePosition* p_;
  EngineMove* buffer_;
  int capacity_;
  int count_ = 0;
  bool full_ = false;
};

// The threat filter bound to one generator call: the state, the opponent's
// last move and the depth value that every candidate of the call passes.
struct ThreatFilter {
  const EngineState& state;
  const EnginePosition* position;
  const EngineMove* last;
  int depth_value;

  bool Board(int id, int promote, int to_file, int to_rank) const {
    return PassesThreatFilter(state, position, last, id, promote, 0, to_file, to_rank, depth_value) != 0;
  }
  // The drop of the base kind; the id is the one on top of the hand stack.
  bool Drop(int drop_id, int to_file, int to_rank) const {
    return PassesThreatFilter(state, position, last, drop_id, 0, 1, to_file, to_rank, depth_value) != 0;
  }
};

// ---------------------------------------------------------------------------
// Equal records

// Two stage records are equal when from_x, to_x, to_y, nari, my_koma and
// his_koma are, and from_y too for board moves; two passes are equal.
bool SameStageMove(const EngineMove& a, const EngineMove& b);

// Each record equal to an earlier one is overwritten by the current last
// record and the count drops by one; the moved record is then compared in
// its new place. The order of the rest changes. Returns the new count.
int RemoveDuplicatesSwapLast(EngineMove* moves, int count);

// The slot of a record: equal records share one.
int StageMoveSlot(const EngineMove& move);

// Each record equal to an earlier one is removed and the later ones move up,
// order kept; a record is compared with the earlier ones only when its slot
// already carries this call's stamp. Returns the new count.
int RemoveDuplicatesKeepOrder(StageDuplicateTable& table, EngineMove* moves, int count);
