/*
 * Checks a move record against a position and finds the piece ids a move should carry. Validate
 * runs the shared tests on codes and destination, then hands a drop to CheckDrop and any other
 * move to CheckBoardMove; both end in CheckIds, which recomputes the ids with FillMovePieceIds and
 * compares. The order matters: codes and squares are range-checked before they index the hand,
 * board or attack tables. The first failed test writes its reason through ErrorText and returns 1,
 * so one rejection gives one reason.
 */
#include "engine/move_validation.h"

#include <cstdarg>
#include <cstdio>

#include "engine/board_geometry.h"
#include "engine/trace_output.h"

namespace {


// The kind of a code: the code without its owner bits.
int KindOf(EnginePieceCode code) { return code & ~EKOMA_OWNERS & 0xFF; }

// The promoted kinds are listed apart so that a promoted gold is refused; the king and the empty
// code are outside the list too.
bool IsCapturableKind(int kind) {
  return (kind >= EKOMA_HI && kind <= EKOMA_FU) || kind == (EKOMA_HI | EKOMA_NARI) ||
         kind == (EKOMA_KA | EKOMA_NARI) || (kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI));
}

bool IsMovableKind(int kind) { return kind == EKOMA_OU || IsCapturableKind(kind); }

// An unpromoted knight, lance or pawn of side that could never move from
// this rank.
bool IsDeadEnd(EnginePieceCode code, int side, int rank) {
  const int kind = EngineKind(code);
  const int far = side == 0 ? rank : 10 - rank;  // 1 = the far rank
  if (kind == EKOMA_KE) return far <= 2;
  return (kind == EKOMA_KY || kind == EKOMA_FU) && far == 1;
}

// True when every cell strictly between the two squares is empty (the
// squares lie on a common line, or are a step or a knight's jump apart).
bool PathIsClear(const EnginePosition* p, int fx, int fy, int tx, int ty) {
  const int dx = tx - fx, dy = ty - fy;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  // Two cases need no walk: a knight's jump (differences 1 and 2) and a neighbouring square. A
  // lance going from rank 9 to rank 5 has ranks 8, 7 and 6 tested.
  if ((adx != 0 && ady != 0 && adx != ady) || (adx <= 1 && ady <= 1)) return true;
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  for (int f = fx + sx, r = fy + sy; f != tx || r != ty; f += sx, r += sy) {
    if (p->ban[f][r] != PIECE_ID_EMPTY) return false;
  }
  return true;
}

// Builds the error text in the caller's buffer. used_ is the length so far, and the text stays
// NUL-terminated whenever the buffer has at least one byte.
class ErrorText {
 public:
  ErrorText(char* out, size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
  }

  // Writes the error line; always answers 1 (rejected).
  int Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    Append(" ***** Error: ");
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
    Append("\n");
    return 1;
  }

  int FailId(const char* text, int wrong, int correct) {
    Fail("%s", text);
    char line[64];
    std::snprintf(line, sizeof(line), "  wrong: %d,  correct: %d\n", wrong, correct);
    Append(line);
    return 1;
  }

 private:
  void Append(const char* text) { Appendf("%s", text); }
  void Appendf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
  }
  void AppendV(const char* format, va_list args) {
    if (used_ + 1 >= size_) return;
    const int n = std::vsnprintf(out_ + used_, size_ - used_, format, args);
    // vsnprintf returns the length it wanted, not what fitted. With 10 bytes left and 30 wanted,
    // used_ grows by 9, to size_ - 1, and later appends return at once.
    if (n > 0) used_ += static_cast<size_t>(n) < size_ - used_ ? static_cast<size_t>(n) : size_ - used_ - 1;
  }

  char* out_;
  size_t size_;
  size_t used_ = 0;
};

int CheckIds(const EnginePosition* p, const EngineMove* m, ErrorText* e) {
  EngineMove filled = *m;
  // The ids are filled into a copy, so the caller's record keeps its own ids for the comparison
  // and the error line.
  FillMovePieceIds(p, &filled);
  if (filled.my_number != m->my_number) return e->FailId("my_number is wrong.", m->my_number, filled.my_number);
  if (filled.his_number != m->his_number) return e->FailId("his_Number is wrong.", m->his_number, filled.his_number);
  return 0;
}

int CheckDrop(const EnginePosition* p, const EngineMove* m, int s, ErrorText* e) {
  const int tx = m->to_x, ty = m->to_y;
  const int kind = EngineBaseKind(m->my_koma);
  if ((m->my_koma & EKOMA_NARI) != 0) return e->Fail("Mochigoma must be narazu. (my_koma = %d)", m->my_koma);
  // Kings never enter a hand (and the hand table has no row for them).
  if (kind > EKOMA_FU || p->mochigoma[s][kind] == 0) {
    return e->Fail("There's no such mochigoma as %d(= my_koma).", m->my_koma);
  }
  // An empty cell holds id 40, whose koma record carries KomaNASHI, so the board lookup needs no
  // separate branch for it.
  if (p->koma[p->ban[tx][ty]].code != KomaNASHI) return e->Fail("There's a koma at (to_x, to_y) = (%d, %d).", tx, ty);
  if (m->his_koma != KomaNASHI) return e->Fail("His_koma must be KomaNASHI. (his_koma = %d)", m->his_koma);
  if (kind == EKOMA_FU && p->fuRank[s][tx] != 0) return e->Fail("2fu found. ->(%d,%d)", tx, ty);
  if (IsDeadEnd(m->my_koma, s, ty)) return e->Fail("行き場のない駒を打つ手");
  return CheckIds(p, m, e);
}

int CheckBoardMove(const EnginePosition* p, const EngineMove* m, int s, ErrorText* e) {
  const int fx = m->from_x, fy = m->from_y, tx = m->to_x, ty = m->to_y;
  if (fx < 1 || fx > 9) return e->Fail("From_x is out of range. (from_x = %d)", fx);
  if (fy < 1 || fy > 9) return e->Fail("From_y is out of range. (from_y = %d)", fy);
  if (p->koma[p->ban[fx][fy]].code != m->my_koma) {
    return e->Fail("There's no my_koma at (from_x, from_y) = (%d, %d).", fx, fy);
  }
  const EnginePieceCode target = p->koma[p->ban[tx][ty]].code;
  if (IsOwnedBy(target, s)) return e->Fail("There's teban's own koma at (to_x, to_y) = (%d, %d).", tx, ty);
  if (target != m->his_koma) return e->Fail("His_koma is wrong. (his_koma = %d)", m->his_koma);
  // Any non-zero flag promotes in make and unmake, so it is checked as one.
  const int kind = EngineKind(m->my_koma);
  if (m->nari != 0) {
    if ((kind & EKOMA_NARI) != 0 || kind == EKOMA_KI || kind == EKOMA_OU) return e->Fail("成れない駒が成ろうとしている");
  } else if (IsDeadEnd(m->my_koma, s, ty)) {
    return e->Fail("行き場のない手 ");
  }
  const AttackRecord& rec = p->attack[SquareIndex(tx, ty)];
  // The clamp keeps the loop inside ids when the count is larger than the number of stored slots.
  // Only direct attackers are searched, so a piece that reaches the square just through another
  // one is refused.
  const int direct = rec.direct[s] < ATTACK_SLOTS ? rec.direct[s] : ATTACK_SLOTS;
  bool attacks = false;
  for (int i = 0; i < direct && !attacks; ++i) {
    const KomaRecord& k = p->koma[rec.ids[s][i]];
    attacks = k.file == fx && k.rank == fy;
  }
  // A slider's line runs one cell through the enemy king; it cannot move
  // there.
  if (!attacks || !PathIsClear(p, fx, fy, tx, ty)) return e->Fail("行けない所に行こうとしている");
  return CheckIds(p, m, e);
}

int Validate(const EnginePosition* p, const EngineMove* m, ErrorText* e) {
  // A pass returns before any other field is read, so its codes and squares can hold anything.
  if (m->from_x == MOVE_PASS) return 0;
  const int s = p->teban;
  const int my_owners = m->my_koma & EKOMA_OWNERS;
  if (!IsMovableKind(KindOf(m->my_koma))) return e->Fail("Undefined koma (my_koma = %d) found.", m->my_koma);
  if (my_owners == 0) return e->Fail("My_koma (my_koma = %d) needs mask of sente or gote.", m->my_koma);
  if (my_owners == EKOMA_OWNERS) {
    return e->Fail("My_koma (my_koma = %d) has both sente mask and gote mask.", m->my_koma);
  }
  if (my_owners != EngineSideBit(s)) return e->Fail("Teban's koma must be moved. (my_koma = %d)", m->my_koma);
  const int his_kind = KindOf(m->his_koma);
  // Kind 0 means no capture. A king is refused here, and a false code put in place of a king fails
  // the later comparison with the board.
  if (his_kind != 0 && !IsCapturableKind(his_kind)) {
    return e->Fail("Undefined koma (his_koma = %d) found.", m->his_koma);
  }
  if (m->to_x < 1 || m->to_x > 9) return e->Fail("To_x is out of range. (to_x = %d)", m->to_x);
  if (m->to_y < 1 || m->to_y > 9) return e->Fail("To_y is out of range. (to_y = %d)", m->to_y);
  if (m->from_x == MOVE_DROP) return CheckDrop(p, m, s, e);
  return CheckBoardMove(p, m, s, e);
}

}  // namespace

int ValidateMoveWithText(const EnginePosition* position, const EngineMove* move, char* out, size_t size) {
  ErrorText text(out, size);
  return Validate(position, move, &text);
}

int ValidateMove(const EnginePosition* position, const EngineMove* move) {
  char text[160];
  if (ValidateMoveWithText(position, move, text, sizeof(text)) == 0) return 0;
  TraceLog("%s", text);
  TracePositionTags(position);
  TraceMove(move);
  TraceLog("\n");
  return 1;
}

void FillMovePieceIds(const EnginePosition* p, EngineMove* m) {
  m->my_number = PIECE_ID_EMPTY;
  m->his_number = PIECE_ID_EMPTY;
  if (m->from_x == MOVE_DROP) {
    const int kind = EngineBaseKind(m->my_koma);
    // Both hands share one stack of ids per kind, so its top lies at the sum of the two counts: 2
    // pawns and 1 pawn give height 3 and index FirstPieceId + 2. The kind is range-checked first
    // because a king has no hand row.
    const int height = kind >= EKOMA_HI && kind <= EKOMA_FU ? p->mochigoma[0][kind] + p->mochigoma[1][kind] : 0;
    if (height > 0 && height <= PieceIdCount[kind]) m->my_number = p->mochiIds[FirstPieceId[kind] + height - 1];
  } else if (IsBoardSquare(m->from_x, m->from_y)) {
    m->my_number = p->ban[m->from_x][m->from_y];
  }
  if (m->his_koma != KomaNASHI && IsBoardSquare(m->to_x, m->to_y)) m->his_number = p->ban[m->to_x][m->to_y];
}
