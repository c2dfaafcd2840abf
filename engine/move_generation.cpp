#include "engine/move_generation.h"

#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "engine/move_pruning.h"
#include "engine/move_validation.h"

namespace {

// (file step on the board, step toward the enemy camp).
struct ForwardStep {
  int8_t file_step;
  int8_t forward;
};

constexpr ForwardStep kGoldSteps[6] = {{0, 1}, {1, 1}, {1, 0}, {0, -1}, {-1, 0}, {-1, 1}};
constexpr ForwardStep kSilverSteps[5] = {{0, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
constexpr ForwardStep kKnightSteps[2] = {{-1, 2}, {1, 2}};
// King steps on the board, the same for both sides.
constexpr int8_t kKingSteps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

inline int RankStep(int side, int forward) { return side == 0 ? -forward : forward; }

// True when the side's piece may go to the cell: empty or an enemy piece
// other than the king (an own piece or the wall is never a target, and a
// king is never captured).
bool IsTarget(const EnginePosition* p, int side, int file, int rank) {
  const EnginePieceCode code = p->koma[p->ban[file][rank]].code;
  return !IsOwnedBy(code, side) && EngineKind(code) != EKOMA_OU;
}

// The moves of one piece of the side to move standing on the board. With
// safe_king, king steps leave out squares the opponent attacks directly.
void PieceMoves(const EnginePosition* p, int id, bool safe_king, MoveWriter* out) {
  const int s = p->teban;
  const KomaRecord& k = p->koma[id];
  const int f = k.file, r = k.rank;
  const int kind = EngineKind(k.code);

  // Slides along directions [first, first + 4), then single steps along
  // [steps, steps + 4) when steps is not -1. The unpromoted slider promotes
  // whenever it may.
  auto slider = [&](int first, int steps) {
    const bool unpromoted = (kind & EKOMA_NARI) == 0;
    for (int d = first; d < first + 4; ++d) {
      const int fs = RayDirections[d][0], rs = RayDirections[d][1];
      for (int tf = f + fs, tr = r + rs; IsTarget(p, s, tf, tr); tf += fs, tr += rs) {
        out->Board(id, f, r, tf, tr, unpromoted && (InZone(s, r) || InZone(s, tr)) ? 1 : 0);
        if (p->ban[tf][tr] != PIECE_ID_EMPTY) break;
      }
    }
    if (steps < 0) return;
    for (int d = steps; d < steps + 4; ++d) {
      const int tf = f + RayDirections[d][0], tr = r + RayDirections[d][1];
      if (IsTarget(p, s, tf, tr)) out->Board(id, f, r, tf, tr, 0);
    }
  };

  switch (kind) {
    case EKOMA_HI: slider(0, -1); break;
    case EKOMA_HI | EKOMA_NARI: slider(0, 4); break;
    case EKOMA_KA: slider(4, -1); break;
    case EKOMA_KA | EKOMA_NARI: slider(4, 0); break;
    case EKOMA_KI:
    case EKOMA_GI | EKOMA_NARI:
    case EKOMA_KE | EKOMA_NARI:
    case EKOMA_KY | EKOMA_NARI:
    case EKOMA_FU | EKOMA_NARI:
      for (const ForwardStep& st : kGoldSteps) {
        const int tf = f + st.file_step, tr = r + RankStep(s, st.forward);
        if (IsTarget(p, s, tf, tr)) out->Board(id, f, r, tf, tr, 0);
      }
      break;
    case EKOMA_GI:
      for (const ForwardStep& st : kSilverSteps) {
        const int tf = f + st.file_step, tr = r + RankStep(s, st.forward);
        if (!IsTarget(p, s, tf, tr)) continue;
        if (InZone(s, r) || InZone(s, tr)) out->Board(id, f, r, tf, tr, 1);
        out->Board(id, f, r, tf, tr, 0);
      }
      break;
    case EKOMA_KE:
      for (const ForwardStep& st : kKnightSteps) {
        const int tf = f + st.file_step, tr = r + RankStep(s, st.forward);
        // A knight next to the edge would jump past the wall cells.
        if (tr < 0 || tr > 10 || !IsTarget(p, s, tf, tr)) continue;
        if (InZone(s, r) || InZone(s, tr)) out->Board(id, f, r, tf, tr, 1);
        if (!IsDeadEnd(EKOMA_KE, s, tr)) out->Board(id, f, r, tf, tr, 0);
      }
      break;
    case EKOMA_KY: {
      const int rs = RankStep(s, 1);
      for (int tr = r + rs; IsTarget(p, s, f, tr); tr += rs) {
        if (InZone(s, tr)) out->Board(id, f, r, f, tr, 1);
        if (!IsDeadEnd(EKOMA_KY, s, tr)) out->Board(id, f, r, f, tr, 0);
        if (p->ban[f][tr] != PIECE_ID_EMPTY) break;
      }
      break;
    }
    case EKOMA_FU: {
      const int tr = r + RankStep(s, 1);
      if (IsTarget(p, s, f, tr)) out->Board(id, f, r, f, tr, InZone(s, tr) ? 1 : 0);
      break;
    }
    case EKOMA_OU:
      for (const auto& st : kKingSteps) {
        const int tf = f + st[0], tr = r + st[1];
        if (!IsTarget(p, s, tf, tr)) continue;
        if (safe_king && p->attack[SquareIndex(tf, tr)].direct[s ^ 1] != 0) continue;
        out->Board(id, f, r, tf, tr, 0);
      }
      break;
    default: break;
  }
}

}  // namespace

EngineMove* GenerateAllMoves(const EnginePosition* p, int* count, EngineMove* buffer, int capacity) {
  const int s = p->teban;
  MoveWriter out(p, buffer, capacity);
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
    const int id = DropId(p, s, kind);
    if (id < 0) continue;
    for (int file = 1; file <= 9; ++file) {
      if (kind == EKOMA_FU && p->fuRank[s][file] != 0) continue;
      for (int rank = 1; rank <= 9; ++rank) {
        if (p->ban[file][rank] == PIECE_ID_EMPTY && !IsDeadEnd(kind, s, rank)) out.Drop(kind, id, file, rank);
      }
    }
  }
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (IsBoardSquare(k.file, k.rank) && IsOwnedBy(k.code, s)) PieceMoves(p, id, true, &out);
  }
  return LinkRecords(buffer, out.count(), count);
}

int GeneratePieceMoves(const EnginePosition* p, int file, int rank, EngineMove* buffer, int capacity) {
  if (!IsBoardSquare(file, rank)) return 0;
  const int id = p->ban[file][rank];
  if (id >= PIECE_ID_COUNT || !IsOwnedBy(p->koma[id].code, p->teban)) return 0;
  MoveWriter out(p, buffer, capacity);
  PieceMoves(p, id, false, &out);
  return out.count();
}

EngineMove* UnlinkMove(EngineMove* move, EngineMove* head) {
  if (move == nullptr) return head;
  if (move == head) head = move->next;
  if (move->prev != nullptr) move->prev->next = move->next;
  if (move->next != nullptr) move->next->prev = move->prev;
  return head;
}

int IsMoveValid(const EnginePosition* p, const EngineMove* m) {
  const int s = p->teban;
  if (m->from_x == MOVE_PASS) return KingAttacked(p, s) ? 0 : 1;
  // The record must fit the position as a whole (codes, squares, the
  // mover's attack on the target, ids), so that making it keeps the
  // position sound; and a promotion must be one the rules allow here.
  char no_text[1];
  if (ValidateMoveWithText(p, m, no_text, sizeof(no_text)) != 0) return 0;
  if (m->from_x != MOVE_DROP && m->nari != 0 && !InZone(s, m->from_y) && !InZone(s, m->to_y)) return 0;
  return 1;
}

namespace {

// What legality needs of the mover's king, found once per position: its
// square, its checkers and, per source square, the pin direction.
class LegalityTest {
 public:
  explicit LegalityTest(const EnginePosition* p) : p_(p), s_(p->teban) {
    has_king_ = KingSquare(p, s_, &kf_, &kr_);
    if (!has_king_) return;
    const AttackRecord& rec = p->attack[SquareIndex(kf_, kr_)];
    checkers_ = rec.direct[s_ ^ 1];
    if (checkers_ == 1) {
      const KomaRecord& c = p->koma[rec.ids[s_ ^ 1][0]];
      cf_ = c.file;
      cr_ = c.rank;
    }
    for (auto& d : pin_) d = kUnknown;
  }

  bool Legal(const EngineMove* m) {
    if (!has_king_) return true;
    if (m->from_x == MOVE_PASS) return checkers_ == 0;
    if (m->from_x != MOVE_DROP && p_->ban[m->from_x][m->from_y] == s_) {
      // The king: its destination must not be attacked. The attack records
      // carry a slider's line one cell through the king, so a step away
      // along the checking line counts as attacked too.
      return p_->attack[SquareIndex(m->to_x, m->to_y)].direct[s_ ^ 1] == 0;
    }
    if (checkers_ >= 2 || (checkers_ == 1 && !Resolves(m->to_x, m->to_y))) return false;
    if (m->from_x == MOVE_DROP) return true;
    const int d = PinDirection(m->from_x, m->from_y);
    return d < 0 || OnRay(d, m->to_x, m->to_y);
  }

 private:
  static constexpr int8_t kUnknown = -2;

  // True when a piece arriving on (f, r) captures the single checker or
  // stands between it and the king.
  bool Resolves(int f, int r) const {
    if (f == cf_ && r == cr_) return true;
    const int dx = cf_ - kf_, dr = cr_ - kr_;
    if (dx != 0 && dr != 0 && std::abs(dx) != std::abs(dr)) return false;  // a knight
    const int fs = Sign(dx), rs = Sign(dr);
    for (int x = kf_ + fs, y = kr_ + rs; x != cf_ || y != cr_; x += fs, y += rs) {
      if (x == f && y == r) return true;
    }
    return false;
  }

  int PinDirection(int f, int r) {
    int8_t& d = pin_[SquareIndex(f, r)];
    if (d == kUnknown) d = static_cast<int8_t>(FindPinDirection(p_, s_ ^ 1, kf_, kr_, f, r, p_->ban[f][r]));
    return d;
  }

  // True when (f, r) lies on the ray from the king along direction d.
  bool OnRay(int d, int f, int r) const {
    const int dx = f - kf_, dr = r - kr_;
    if (dx == 0 && dr == 0) return false;
    if (dx != 0 && dr != 0 && std::abs(dx) != std::abs(dr)) return false;
    return Sign(dx) == RayDirections[d][0] && Sign(dr) == RayDirections[d][1];
  }

  const EnginePosition* p_;
  int s_;
  bool has_king_ = false;
  int kf_ = 0, kr_ = 0;
  int checkers_ = 0;
  int cf_ = 0, cr_ = 0;  // the checker when there is one
  int8_t pin_[81] = {};
};

}  // namespace

int IsMoveLegal(const EnginePosition* p, const EngineMove* m) {
  LegalityTest test(p);
  return test.Legal(m) ? 1 : 0;
}

EngineMove* FilterLegalMoves(EngineState& state, EnginePosition* p, EngineMove* head, int* count, int depth) {
  LegalityTest test(p);
  EngineMove* next = nullptr;
  for (EngineMove* m = head; m != nullptr; m = next) {
    next = m->next;
    if ((depth != -1 && IsPrunableMove(state, p, m, depth) != 0) || !test.Legal(m)) {
      head = UnlinkMove(m, head);
      --*count;
    }
  }
  return head;
}

int ScanRay(const EnginePosition* p, int file, int rank, int direction) {
  if (!IsBoardSquare(file, rank) || direction < 0 || direction > 7) return PIECE_ID_WALL;
  const int fs = RayDirections[direction][0], rs = RayDirections[direction][1];
  int id;
  do {
    file += fs;
    rank += rs;
    id = p->ban[file][rank];
  } while (id == PIECE_ID_EMPTY);
  return id;
}

void RemoveDropsToSameSquare(EngineMove* move, int* count) {
  if (move == nullptr) return;
  for (EngineMove* m = move->next; m != nullptr; m = m->next) {
    if (m->from_x == MOVE_DROP && m->to_x == move->to_x && m->to_y == move->to_y) {
      UnlinkMove(m, move);
      --*count;
    }
  }
}
