/*
 * Finds checking moves, answers to check and pins on a shogi position by working outward from a
 * king's square. Constant tables say where each kind of piece must stand to attack a king, and the
 * generators turn them for the side to move. GenerateChecks runs a CheckGenerator whose passes
 * share the state's duplicate table, so a move found by two passes is written once, and the table
 * is back to -1 at the end. The evasion functions share one walk that feeds a sink, which either
 * records moves or stops at the first. Pin and discovered-check decisions all rest on
 * FindPinDirection, called with different kings and sides.
 */
#include "engine/checks.h"

#include <cstdlib>
#include <initializer_list>

#include "engine/board_geometry.h"
#include "engine/engine_state.h"
#include "engine/move_list.h"
#include "engine/trace_output.h"

// ---------------------------------------------------------------------------
// Tables

namespace {

struct Offset {
  int8_t df;
  int8_t dr;
};

// Appends the steps and rays in the order given, which later becomes the order in which moves are
// tried. The constants below are constexpr, so more than eight steps or four rays would fail to
// compile instead of overrunning the arrays.
constexpr CheckPattern Pattern(std::initializer_list<Offset> steps, std::initializer_list<int> rays) {
  CheckPattern p{};
  for (const Offset& s : steps) {
    p.steps[p.step_count][0] = s.df;
    p.steps[p.step_count][1] = s.dr;
    ++p.step_count;
  }
  for (int d : rays) p.rays[p.ray_count++] = static_cast<uint8_t>(d);
  return p;
}

// Rays 0 to 3 run along files and ranks, 4 to 7 along diagonals. Flipping bit 1 reverses a ray, so
// 3 and 1 are the two ends of one file.
constexpr CheckPattern kRookPattern = Pattern({}, {3, 1, 0, 2});
constexpr CheckPattern kBishopPattern = Pattern({}, {7, 6, 4, 5});
constexpr CheckPattern kGoldPattern = Pattern({{0, -1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {0, 1}}, {});
constexpr CheckPattern kSilverPattern = Pattern({{0, -1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}}, {});
constexpr CheckPattern kKnightPattern = Pattern({{1, -2}, {-1, -2}}, {});
constexpr CheckPattern kLancePattern = Pattern({}, {3});
constexpr CheckPattern kPawnPattern = Pattern({{0, -1}}, {});
constexpr CheckPattern kKingPattern =
    Pattern({{0, -1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, 1}}, {});
// A promoted rook or bishop keeps its rays and gains the four neighbouring squares its slides do
// not cover.
constexpr CheckPattern kDragonPattern = Pattern({{1, -1}, {-1, -1}, {-1, 1}, {1, 1}}, {3, 1, 0, 2});
constexpr CheckPattern kHorsePattern = Pattern({{0, -1}, {1, 0}, {-1, 0}, {0, 1}}, {7, 6, 4, 5});

constexpr std::array<CheckPattern, 32> MakeCheckPatterns() {
  std::array<CheckPattern, 32> t{};
  t[EKOMA_HI] = kRookPattern;
  t[EKOMA_KA] = kBishopPattern;
  t[EKOMA_KI] = kGoldPattern;
  t[EKOMA_GI] = kSilverPattern;
  t[EKOMA_KE] = kKnightPattern;
  t[EKOMA_KY] = kLancePattern;
  t[EKOMA_FU] = kPawnPattern;
  t[EKOMA_OU] = kKingPattern;
  t[EKOMA_HI | EKOMA_NARI] = kDragonPattern;
  t[EKOMA_KA | EKOMA_NARI] = kHorsePattern;
  // The promoted minor pieces all move like a gold. The loop relies on their kind numbers being
  // consecutive from EKOMA_GI to EKOMA_FU.
  for (int kind = EKOMA_GI; kind <= EKOMA_FU; ++kind) t[kind | EKOMA_NARI] = kGoldPattern;
  return t;
}

// Builds one destination list; the to array has room for three offsets at most.
constexpr StepCheckList L(std::initializer_list<Offset> to) {
  StepCheckList l{};
  for (const Offset& o : to) {
    l.to[l.count][0] = o.df;
    l.to[l.count][1] = o.dr;
    ++l.count;
  }
  return l;
}

// The empty list: its count of 0 makes the destination loop in StepChecks do nothing.
constexpr StepCheckList N{};

// Names the lists by position so that each table row reads as columns. The promoting list of the
// gold class stays empty because those pieces cannot promote.
constexpr StepCheckSource Src(int df, int dr, StepCheckList gold, StepCheckList silver_promoting,
                              StepCheckList silver, StepCheckList knight_promoting, StepCheckList knight,
                              StepCheckList pawn_promoting, StepCheckList pawn) {
  StepCheckSource s{};
  s.df = static_cast<int8_t>(df);
  s.dr = static_cast<int8_t>(dr);
  s.lists[STEP_CLASS_GOLD][0] = gold;
  s.lists[STEP_CLASS_SILVER][1] = silver_promoting;
  s.lists[STEP_CLASS_SILVER][0] = silver;
  s.lists[STEP_CLASS_KNIGHT][1] = knight_promoting;
  s.lists[STEP_CLASS_KNIGHT][0] = knight;
  s.lists[STEP_CLASS_PAWN][1] = pawn_promoting;
  s.lists[STEP_CLASS_PAWN][0] = pawn;
  return s;
}

}  // namespace

const std::array<CheckPattern, 32> CheckPatterns = MakeCheckPatterns();

// The lance, rook, bishop, their promoted rook and bishop forms, and the king get -1. SliderChecks
// handles the sliding pieces, and a king can only give check by uncovering one.
int StepCheckClass(int kind) {
  switch (kind) {
    case EKOMA_KI:
    case EKOMA_GI | EKOMA_NARI:
    case EKOMA_KE | EKOMA_NARI:
    case EKOMA_KY | EKOMA_NARI:
    case EKOMA_FU | EKOMA_NARI:
      return STEP_CLASS_GOLD;
    case EKOMA_GI: return STEP_CLASS_SILVER;
    case EKOMA_KE: return STEP_CLASS_KNIGHT;
    case EKOMA_FU: return STEP_CLASS_PAWN;
    default: return -1;
  }
}

// Columns: gold-like, silver promoting, silver, knight promoting, knight,
// pawn promoting, pawn.
const StepCheckSource StepCheckTable[STEP_CHECK_SOURCES] = {
    Src(-1, 1, N, N, N, L({{0, -1}}), N, L({{-1, 0}}), N),
    Src(1, 1, N, N, N, L({{0, -1}}), N, L({{1, 0}}), N),
    Src(-2, 1, L({{-1, 1}, {-1, 0}}), L({{-1, 0}}), N, N, N, N, N),
    Src(2, 1, L({{1, 1}, {1, 0}}), L({{1, 0}}), N, N, N, N, N),
    Src(0, 2, L({{0, 1}, {-1, 1}, {1, 1}}), L({{0, 1}, {-1, 1}, {1, 1}}), L({{0, 1}, {-1, 1}, {1, 1}}),
        L({{-1, 0}, {1, 0}}), N, L({{0, 1}}), L({{0, 1}})),
    Src(-1, 2, L({{0, 1}, {-1, 1}}), L({{0, 1}, {-1, 1}}), L({{0, 1}, {-1, 1}}), N, N, L({{-1, 1}}), N),
    Src(1, 2, L({{0, 1}, {1, 1}}), L({{0, 1}, {1, 1}}), L({{0, 1}, {1, 1}}), N, N, L({{1, 1}}), N),
    Src(-2, 2, L({{-1, 1}}), L({{-1, 1}}), L({{-1, 1}}), L({{-1, 0}}), N, N, N),
    Src(2, 2, L({{1, 1}}), L({{1, 1}}), L({{1, 1}}), L({{1, 0}}), N, N, N),
    Src(-1, 0, N, L({{0, 1}, {0, -1}}), L({{0, 1}, {-1, -1}}), N, N, N, N),
    Src(1, 0, N, L({{0, 1}, {0, -1}}), L({{0, 1}, {1, -1}}), N, N, N, N),
    Src(-2, 0, L({{-1, 0}}), L({{-1, 1}}), L({{-1, 1}, {-1, -1}}), N, N, N, N),
    Src(2, 0, L({{1, 0}}), L({{1, 1}}), L({{1, 1}, {1, -1}}), N, N, N, N),
    Src(0, 3, N, N, N, L({{1, 1}, {-1, 1}}), N, N, N),
    Src(-1, 3, N, N, N, L({{0, 1}}), N, N, N),
    Src(1, 3, N, N, N, L({{0, 1}}), N, N, N),
    Src(-2, 3, N, N, N, L({{-1, 1}}), N, N, N),
    Src(2, 3, N, N, N, L({{1, 1}}), N, N, N),
    Src(0, -1, N, L({{-1, 0}, {1, 0}}), N, N, N, N, N),
    Src(-1, -1, L({{0, -1}, {-1, 0}}), N, N, N, N, N, N),
    Src(1, -1, L({{0, -1}, {1, 0}}), N, N, N, N, N, N),
    Src(-2, -1, N, L({{-1, 0}}), N, N, N, N, N),
    Src(2, -1, N, L({{1, 0}}), N, N, N, N, N),
    Src(0, 4, N, N, N, N, L({{-1, 2}, {1, 2}}), N, N),
    Src(-2, 4, N, N, N, N, L({{-1, 2}}), N, N),
    Src(2, 4, N, N, N, N, L({{1, 2}}), N, N),
    Src(0, -2, L({{0, -1}}), N, L({{-1, -1}, {1, -1}}), N, N, N, N),
    Src(-1, -2, N, L({{0, -1}}), N, N, N, N, N),
    Src(1, -2, N, L({{0, -1}}), N, N, N, N, N),
    Src(-2, -2, N, N, L({{-1, -1}}), N, N, N, N),
    Src(2, -2, N, N, L({{1, -1}}), N, N, N, N),
};

namespace {

// Sets both promotion entries of every from-to pair. Zero could not serve as the empty mark,
// because 0 is a valid index, that of the first move in the list.
constexpr void FillGouteHash(GouteHashTable& t) {
  for (auto& a : t) {
    for (auto& b : a) {
      for (auto& c : b) {
        for (auto& d : c) d = {-1, -1};
      }
    }
  }
}

}  // namespace

// The table has 9 * 9 * 9 * 9 * 2 = 13122 entries of four bytes, 52488 bytes in all. It needs this
// full fill only once, since CheckGenerator::Run resets just the entries it used.
void ClearGouteHash(EngineState& state) {
  TraceLog("sizeof(Goute_hash)=%d", static_cast<int>(sizeof(state.Goute_hash)));
  FillGouteHash(state.Goute_hash);
}

// ---------------------------------------------------------------------------
// Board helpers

namespace {

inline const AttackRecord& AttackAt(const EnginePosition* p, int f, int r) { return p->attack[SquareIndex(f, r)]; }

// True when a piece of side with this code slides toward the king along
// direction d (d is the direction from the king toward the piece).
inline bool SlidesBackAlong(EnginePieceCode code, int side, int d) {
  // The base kind ignores promotion, so dragons and horses count as sliders here. The lance is
  // tested by its full kind, because a promoted lance no longer slides.
  const int base = EngineBaseKind(code);
  if (base == EKOMA_HI) return d < 4;
  if (base == EKOMA_KA) return d >= 4;
  // A sente lance moves toward lower ranks, so it must stand on the higher-rank side of the king,
  // direction 1; a gote lance stands on direction 3.
  return EngineKind(code) == EKOMA_KY && d == (side == 0 ? 1 : 3);
}

// Direction of a move by the signs of its file and rank differences.
inline int MoveDirection(int ff, int fr, int tf, int tr) { return StepDirection[4 + 3 * Sign(tf - ff) + Sign(tr - fr)]; }

// Needed because MoveDirection looks only at signs: a jump of (1, -2) would read as the diagonal
// (1, -1) and seem to follow a diagonal pin.
inline bool IsKnightJump(int ff, int fr, int tf, int tr) {
  return std::abs(tf - ff) == 1 && std::abs(tr - fr) == 2;
}

// The pin test of a board move: a pinned piece may move only along its line,
// and a pinned knight not at all.
inline bool PinAllows(int pin, int ff, int fr, int tf, int tr) {
  if (pin < 0) return true;
  if (IsKnightJump(ff, fr, tf, tr)) return false;
  // Setting bit 1 on both sides makes opposite directions equal, so a pinned piece may move toward
  // its king or toward the pinner. With pin 3, directions 1 and 3 both pass, as 1 | 2 = 3.
  return (MoveDirection(ff, fr, tf, tr) | 2) == (pin | 2);
}

// True when an unpromoted piece of this code may promote on the move.
inline bool MayPromote(EnginePieceCode code, int side, int fr, int tr) {
  const int kind = EngineKind(code);
  // Gold and king have no promoted form. One end of the move inside the zone is enough, so a piece
  // may also promote while leaving it.
  return kind != EKOMA_KI && kind < EKOMA_OU && (InZone(side, fr) || InZone(side, tr));
}

}  // namespace

// ---------------------------------------------------------------------------
// Pins

int FindPinDirection(const EnginePosition* p, int a, int kf, int kr, int pf, int pr, int id) {
  // Side a must be 0 or 1. The id range test also turns away the values that mark squares without
  // a piece.
  if (!IsBoardSquare(kf, kr) || id < 0 || id >= PIECE_ID_COUNT || (a & ~1) != 0) return -1;
  const int dx = pf - kf, dr = pr - kr;
  // The piece must share a file, rank or diagonal with the king; otherwise the signs below would
  // name a line it is not on.
  if ((dx == 0 && dr == 0) || (dx != 0 && dr != 0 && std::abs(dx) != std::abs(dr))) return -1;
  const int d = StepDirection[4 + 3 * Sign(dx) + Sign(dr)];
  const int fs = RayDirections[d][0], rs = RayDirections[d][1];
  int f = kf + fs, r = kr + rs;
  // No bounds test is made here or in the second walk, so both rely on the cells around the board
  // not holding PIECE_ID_EMPTY.
  while (p->ban[f][r] == PIECE_ID_EMPTY) {
    f += fs;
    r += rs;
  }
  // Another piece stands nearer the king, so this one neither shields nor blocks anything on the
  // line.
  if (p->ban[f][r] != id) return -1;
  do {
    f += fs;
    r += rs;
  } while (p->ban[f][r] == PIECE_ID_EMPTY);
  // Example: king on (5, 9), piece on (5, 7), enemy rook on (5, 3). The first walk stops at the
  // piece, the second at the rook, and the result is 3, the direction of falling rank.
  const int beyond = p->ban[f][r];
  if (beyond >= PIECE_ID_COUNT) return -1;
  const EnginePieceCode code = p->koma[beyond].code;
  if (!IsOwnedBy(code, a) || !SlidesBackAlong(code, a, d)) return -1;
  return d;
}

// ---------------------------------------------------------------------------
// Checks

namespace {

// Serves one Run call. While it works, a table entry other than -1 is the index in buffer_ of the
// board move with those squares and that promotion choice.
class CheckGenerator {
 public:
  CheckGenerator(GouteHashTable& table, const EnginePosition* p, EngineMove* buffer, int capacity)
      : table_(table), p_(p), buffer_(buffer), out_(p, buffer, capacity) {}

  int Run() {
    s_ = p_->teban;
    o_ = s_ ^ 1;
    if (!KingSquare(p_, o_, &g_, &i_)) return 0;
    KingSquare(p_, s_, &b_, &c_);  // a missing own king pins nothing
    // The patterns are written for a gote attacker, so their offsets are taken as they stand for
    // gote and negated for sente.
    h_ = s_ == 1 ? 1 : -1;
    // The order of these four passes is the order of the finished list, except that a discovered
    // check found again only adds its flag to the earlier record.
    Drops();
    StepChecks();
    SliderChecks();
    DiscoveredChecks();
    // Every entry set above belongs to a written board move.
    for (int n = 0; n < out_.count(); ++n) {
      const EngineMove& m = buffer_[n];
      // Drops never enter the table and have no from square to index it with, so they are skipped.
      // Leaving an entry set would make the next call take a new move for a duplicate.
      if (m.from_x != MOVE_DROP) Entry(m.from_x, m.from_y, m.to_x, m.to_y, m.nari) = -1;
    }
    return out_.count();
  }

 private:
  int32_t& Entry(int ff, int fr, int tf, int tr, int nari) { return table_[ff - 1][fr - 1][tf - 1][tr - 1][nari]; }

  bool Own(int f, int r) const { return IsOwnedBy(CodeAt(p_, f, r), s_); }

  // A ray direction of a pattern turned for side s.
  int Turned(int d) const { return s_ == 1 ? d : d ^ 2; }


  // Emits the board move once; a move that uncovers a check carries
  // CHECK_DISCOVERED in its value, whether it also checks directly or not.
  void Board(int ff, int fr, int tf, int tr, int nari, bool discovered = false) {
    int32_t& e = Entry(ff, fr, tf, tr, nari);
    if (e != -1) {
      // The move was already written as a direct check or along another line, so only its flag is
      // added.
      if (discovered) buffer_[e].value |= CHECK_DISCOVERED;
      return;
    }
    // The count before writing is the index the new record will get. It is stored only when the
    // writer accepts the move, so the table never points at an unwritten record.
    const int index = out_.count();
    if (out_.Board(p_->ban[ff][fr], ff, fr, tf, tr, nari)) {
      e = index;
      if (discovered) buffer_[index].value = CHECK_DISCOVERED;
    }
  }

  // Looks from the own king for an enemy slider behind the piece. When the own king is missing the
  // result is -1, which PinAllows reads as free to move.
  int Pin(int f, int r) const { return FindPinDirection(p_, o_, b_, c_, f, r, p_->ban[f][r]); }

  void Drops() {
    for (int kind = EKOMA_FU; kind >= EKOMA_HI; --kind) {
      const int id = DropId(p_, s_, kind);
      if (id < 0) continue;
      const CheckPattern& cp = CheckPatterns[kind];
      for (int k = 0; k < cp.step_count; ++k) {
        const int f = g_ + cp.steps[k][0] * h_, r = i_ + cp.steps[k][1] * h_;
        if (!IsBoardSquare(f, r) || p_->ban[f][r] != PIECE_ID_EMPTY) continue;
        // A side may not have two unpromoted pawns on one file; a nonzero entry rules the file out
        // for a pawn drop.
        if (kind == EKOMA_FU && p_->fuRank[s_][f] != 0) continue;
        if (IsDeadEnd(kind, s_, r)) continue;
        out_.Drop(kind, id, f, r);
      }
      for (int k = 0; k < cp.ray_count; ++k) {
        const int d = Turned(cp.rays[k]);
        const int fs = RayDirections[d][0], rs = RayDirections[d][1];
        // Every empty square up to the first piece gives check. With the enemy king on (5, 1) and
        // the next piece on (5, 6), a sente rook can drop on (5, 2) to (5, 5).
        for (int f = g_ + fs, r = i_ + rs; p_->ban[f][r] == PIECE_ID_EMPTY; f += fs, r += rs) {
          if (!IsDeadEnd(kind, s_, r)) out_.Drop(kind, id, f, r);
        }
      }
    }
  }

  // Looks at each listed square near the enemy king for an own stepping piece, then tries that
  // row's destinations. For sente with the king on (5, 2), a gold on (5, 4) matches source (0, 2)
  // and may go to (5, 3), (4, 3) or (6, 3).
  void StepChecks() {
    const int sign = -h_;  // the table is written for sente
    for (const StepCheckSource& src : StepCheckTable) {
      const int sf = g_ + src.df * sign, sr = i_ + src.dr * sign;
      if (!IsBoardSquare(sf, sr)) continue;
      const int id = p_->ban[sf][sr];
      if (id >= PIECE_ID_COUNT) continue;
      const EnginePieceCode code = p_->koma[id].code;
      if (!IsOwnedBy(code, s_)) continue;
      const int kind = EngineKind(code);
      const int cls = StepCheckClass(kind);
      if (cls < 0) continue;
      const int pin = Pin(sf, sr);
      // Promoting moves come before plain ones from the same square.
      for (int nari = 1; nari >= 0; --nari) {
        if (nari == 1 && cls == STEP_CLASS_GOLD) continue;
        const StepCheckList& list = src.lists[cls][nari];
        for (int k = 0; k < list.count; ++k) {
          const int tf = g_ + list.to[k][0] * sign, tr = i_ + list.to[k][1] * sign;
          if (!IsBanCell(tf, tr) || Own(tf, tr)) continue;
          // The lists describe geometry only, so whether the promotion is allowed depends on the
          // actual ranks and is tested here.
          if (nari == 1 && !InZone(s_, sr) && !InZone(s_, tr)) continue;
          if (nari == 0 && IsDeadEnd(kind, s_, tr)) continue;
          if (!PinAllows(pin, sf, sr, tf, tr)) continue;
          Board(sf, sr, tf, tr, nari);
        }
      }
    }
  }

  // Moves of the pass's movers among the direct attackers of (tf, tr):
  // promoted ones without promotion; unpromoted ones promoting when they
  // may, and also without promotion when `plain` is set.
  void SliderMovesTo(int tf, int tr, int pass, bool plain) {
    // Works backward from a checking square: the attack record already lists the pieces that reach
    // it, so no slide has to be traced from the mover.
    const AttackRecord& rec = AttackAt(p_, tf, tr);
    for (int k = 0; k < rec.direct[s_]; ++k) {
      const int id = rec.ids[s_][k];
      const KomaRecord& piece = p_->koma[id];
      const EnginePieceCode code = piece.code;
      const bool mover = pass == 0   ? EngineBaseKind(code) == EKOMA_HI
                         : pass == 1 ? EngineBaseKind(code) == EKOMA_KA
                                     : EngineKind(code) == EKOMA_KY;
      if (!mover) continue;
      if (!PinAllows(Pin(piece.file, piece.rank), piece.file, piece.rank, tf, tr)) continue;
      const bool promoted = (code & EKOMA_NARI) != 0;
      // Pass 3 looks along the lance's ray, where a lance that promoted would no longer reach the
      // king; promoting lances belong to pass 2.
      if (!promoted && pass != 3 && MayPromote(code, s_, piece.rank, tr)) {
        Board(piece.file, piece.rank, tf, tr, 1);
      }
      if ((promoted || plain) && !IsDeadEnd(EngineKind(code), s_, tr)) Board(piece.file, piece.rank, tf, tr, 0);
    }
  }

  void SliderChecks() {
    // Each pass uses the pattern the piece has after the move: dragon, horse, promoted lance, then
    // plain lance. The third has steps only, the fourth a ray only.
    static constexpr int kEntry[4] = {EKOMA_HI | EKOMA_NARI, EKOMA_KA | EKOMA_NARI, EKOMA_KY | EKOMA_NARI, EKOMA_KY};
    for (int pass = 0; pass < 4; ++pass) {
      const CheckPattern& cp = CheckPatterns[kEntry[pass]];
      for (int k = 0; k < cp.step_count; ++k) {
        const int f = g_ + cp.steps[k][0] * h_, r = i_ + cp.steps[k][1] * h_;
        if (!IsBoardSquare(f, r) || Own(f, r)) continue;
        // Step squares check only in promoted form: a rook diagonally next to the king attacks it
        // only as a dragon. Hence plain is false here and true on the rays.
        SliderMovesTo(f, r, pass, false);
      }
      for (int k = 0; k < cp.ray_count; ++k) {
        const int d = Turned(cp.rays[k]);
        const int fs = RayDirections[d][0], rs = RayDirections[d][1];
        // The first occupied square is still a destination when an enemy piece stands there, as a
        // capture. The walk relies on the cells around the board counting as own.
        for (int f = g_ + fs, r = i_ + rs; !Own(f, r); f += fs, r += rs) {
          SliderMovesTo(f, r, pass, true);
          if (p_->ban[f][r] != PIECE_ID_EMPTY) break;
        }
      }
    }
  }

  // One destination of a discovering piece.
  void DiscoveredMove(int pf, int pr, int tf, int tr, EnginePieceCode code, bool king, int pin) {
    if (Own(tf, tr)) return;
    if (king) {
      // The king is bound by attacked squares, not by pins, so it takes this test in place of
      // PinAllows.
      if (AttackAt(p_, tf, tr).direct[o_] != 0) return;
    } else if (!PinAllows(pin, pf, pr, tf, tr)) {
      return;
    }
    if (!king && (code & EKOMA_NARI) == 0 && MayPromote(code, s_, pr, tr)) Board(pf, pr, tf, tr, 1, true);
    if ((code & EKOMA_NARI) != 0 || !IsDeadEnd(EngineKind(code), s_, tr)) Board(pf, pr, tf, tr, 0, true);
  }

  // From the enemy king, each direction must meet an own piece first and an own slider aimed back
  // at the king second. All moves of the first piece that leave the line then uncover check.
  void DiscoveredChecks() {
    for (int m = 0; m < 8; ++m) {
      const int fs = RayDirections[m][0], rs = RayDirections[m][1];
      int f = g_ + fs, r = i_ + rs;
      while (p_->ban[f][r] == PIECE_ID_EMPTY) {
        f += fs;
        r += rs;
      }
      const int pid = p_->ban[f][r];
      if (pid >= PIECE_ID_COUNT || !IsOwnedBy(p_->koma[pid].code, s_)) continue;
      const int pf = f, pr = r;
      do {
        f += fs;
        r += rs;
      } while (p_->ban[f][r] == PIECE_ID_EMPTY);
      const int qid = p_->ban[f][r];
      if (qid >= PIECE_ID_COUNT) continue;
      const EnginePieceCode qcode = p_->koma[qid].code;
      if (!IsOwnedBy(qcode, s_) || !SlidesBackAlong(qcode, s_, m)) continue;

      const EnginePieceCode code = p_->koma[pid].code;
      const bool king = EngineBaseKind(code) == EKOMA_OU;
      const int pin = king ? -1 : Pin(pf, pr);
      const CheckPattern& cp = CheckPatterns[EngineKind(code)];
      for (int k = 0; k < cp.step_count; ++k) {
        // A pattern tells where an attacker stands as seen from the king, so the negated offset is
        // the piece's own move. The gote pawn's (0, -1) becomes a step of (0, 1).
        const int mf = -cp.steps[k][0] * h_, mr = -cp.steps[k][1] * h_;
        // A knight's step always leaves the line. It must also skip the lookup: (1, 2) would give
        // index 4 + 3 + 2 = 9, outside the 0 to 8 that unit steps produce.
        const bool unit = std::abs(mf) <= 1 && std::abs(mr) <= 1;
        if (unit && (StepDirection[4 + 3 * mf + mr] | 2) == (m | 2)) continue;
        const int tf = pf + mf, tr = pr + mr;
        if (!IsBanCell(tf, tr)) continue;
        DiscoveredMove(pf, pr, tf, tr, code, king, pin);
      }
      for (int k = 0; k < cp.ray_count; ++k) {
        // The piece's travel direction is the reverse of the ray seen from the king, so the turn
        // is applied to the opposite side from Turned.
        const int d = s_ == 1 ? cp.rays[k] ^ 2 : cp.rays[k];
        // Sliding along the line, either way, keeps the slider behind it blocked.
        if ((d | 2) == (m | 2)) continue;
        const int ds = RayDirections[d][0], dr = RayDirections[d][1];
        for (int tf = pf + ds, tr = pr + dr; !Own(tf, tr); tf += ds, tr += dr) {
          DiscoveredMove(pf, pr, tf, tr, code, king, pin);
          if (p_->ban[tf][tr] != PIECE_ID_EMPTY) break;
        }
      }
    }
  }

  GouteHashTable& table_;
  const EnginePosition* p_;
  EngineMove* buffer_;
  MoveWriter out_;
  int s_ = 0, o_ = 1;
  int g_ = 0, i_ = 0;  // the enemy king
  int b_ = 0, c_ = 0;  // the own king (off the board when missing)
  int h_ = 1;
};

}  // namespace

EngineMove* GenerateChecks(EngineState& state, const EnginePosition* p, int* count, EngineMove* buffer, int capacity) {
  CheckGenerator gen(state.Goute_hash, p, buffer, capacity);
  return LinkRecords(buffer, gen.Run(), count);
}

// ---------------------------------------------------------------------------
// Evasions

namespace {

// Walks the evasions of the side to move in list order, calling
// sink.Board(id, ff, fr, tf, tr, nari) and sink.Drop(kind, id, tf, tr); a
// sink answers false to stop the walk. Answers false when stopped.
template <class Sink>
bool ForEachEvasion(const EnginePosition* p, Sink& sink) {
  const int s = p->teban, o = s ^ 1;
  int b, c;
  // True means the walk was not stopped, so a missing king counts as having no evasion.
  if (!KingSquare(p, s, &b, &c)) return true;
  const AttackRecord& at_king = AttackAt(p, b, c);
  const int n = at_king.direct[o];

  // A non-king piece of s that is not pinned, to (tf, tr) with each
  // promotion choice it has.
  auto piece_to = [&](int id, int tf, int tr) {
    const KomaRecord& k = p->koma[id];
    if (EngineBaseKind(k.code) == EKOMA_OU) return true;
    // A pinned piece cannot help at all: even along its line it stays between its king and the
    // pinner, while the checker attacks from elsewhere.
    if (FindPinDirection(p, o, b, c, k.file, k.rank, id) != -1) return true;
    if ((k.code & EKOMA_NARI) == 0 && MayPromote(k.code, s, k.rank, tr)) {
      if (!sink.Board(id, k.file, k.rank, tf, tr, 1)) return false;
    }
    if ((k.code & EKOMA_NARI) != 0 || !IsDeadEnd(EngineKind(k.code), s, tr)) {
      if (!sink.Board(id, k.file, k.rank, tf, tr, 0)) return false;
    }
    return true;
  };

  // Only a single checker can be captured or blocked.
  const int x = n == 1 ? at_king.ids[o][0] : -1;
  int xf = 0, xr = 0;
  if (x >= 0) {
    xf = p->koma[x].file;
    xr = p->koma[x].rank;
    const AttackRecord& at_x = AttackAt(p, xf, xr);
    for (int k = 0; k < at_x.direct[s]; ++k) {
      if (!piece_to(at_x.ids[s][k], xf, xr)) return false;
    }
  }

  const CheckPattern& steps = CheckPatterns[EKOMA_OU];
  for (int k = 0; k < steps.step_count; ++k) {
    const int tf = b + steps.steps[k][0], tr = c + steps.steps[k][1];
    // Capturing an undefended checker with the king is found here, as piece_to leaves the king
    // out. The test for own pieces also has to reject cells outside the board, since no range test
    // is made.
    if (IsOwnedBy(CodeAt(p, tf, tr), s) || AttackAt(p, tf, tr).direct[o] != 0) continue;
    // The side number is passed as the piece id of that side's king.
    if (!sink.Board(s, b, c, tf, tr, 0)) return false;
  }

  if (x < 0) return true;
  const EnginePieceCode xcode = p->koma[x].code;
  const int xbase = EngineBaseKind(xcode);
  // Pawn, knight, silver, gold and promoted minor checks cannot be blocked, so the walk is
  // complete.
  if (xbase != EKOMA_HI && xbase != EKOMA_KA && EngineKind(xcode) != EKOMA_KY) return true;
  const int dx = xf - b, dr = xr - c;
  if (dx != 0 && dr != 0 && std::abs(dx) != std::abs(dr)) return true;
  const int fs = Sign(dx), rs = Sign(dr);
  // Goes from the king toward the checker. With the king on (5, 9) and a lance on (5, 5), the
  // squares are (5, 8), (5, 7) and (5, 6); an adjacent checker leaves none.
  for (int f = b + fs, r = c + rs; (f != xf || r != xr) && p->ban[f][r] == PIECE_ID_EMPTY; f += fs, r += rs) {
    // On each square all drops come before the board moves.
    for (int kind = EKOMA_FU; kind >= EKOMA_HI; --kind) {
      const int id = DropId(p, s, kind);
      if (id < 0 || IsDeadEnd(kind, s, r)) continue;
      if (kind == EKOMA_FU && p->fuRank[s][f] != 0) continue;
      if (!sink.Drop(kind, id, f, r)) return false;
    }
    const AttackRecord& at = AttackAt(p, f, r);
    for (int k = 0; k < at.direct[s]; ++k) {
      if (!piece_to(at.ids[s][k], f, r)) return false;
    }
  }
  return true;
}

// Refuses the first move offered, so the walk ends there and its false result means that an
// evasion exists. No buffer is needed.
struct FirstEvasion {
  bool Board(int, int, int, int, int, int) { return false; }
  bool Drop(int, int, int, int) { return false; }
};

}  // namespace

EngineMove* GenerateEvasions(const EnginePosition* p, int* count, EngineMove* buffer, int capacity) {
  MoveWriter out(p, buffer, capacity);
  // The writer is the sink. Should it answer false, the walk ends and the moves written so far
  // still form the list.
  ForEachEvasion(p, out);
  return LinkRecords(buffer, out.count(), count);
}

int HasEvasion(const EnginePosition* p) {
  FirstEvasion first;
  return ForEachEvasion(p, first) ? 0 : 1;
}

EngineMove* GenerateCheckingEvasions(const EnginePosition* p, int* count, EngineMove* buffer, int capacity) {
  *count = 0;
  int g, i;
  if (!KingSquare(p, p->teban ^ 1, &g, &i)) return nullptr;
  int n = 0;
  // Capacity limits the full evasion list, before filtering, so the buffer needs room for evasions
  // that do not give check.
  GenerateEvasions(p, &n, buffer, capacity);
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    if (EvasionGivesCheck(p, &buffer[k], g, i) == 0) continue;
    // Packs the kept moves to the front in their old order: indexes 0, 2 and 5 become 0, 1 and 2.
    // The links are made again afterwards, because they must follow the new positions.
    if (kept != k) buffer[kept] = buffer[k];
    ++kept;
  }
  return LinkRecords(buffer, kept, count);
}

// ---------------------------------------------------------------------------
// Single-move check tests

int EvasionGivesCheck(const EnginePosition* p, const EngineMove* move, int kf, int kr) {
  // A pass record's other fields may hold anything.
  if (move->from_x == MOVE_PASS || !IsBoardSquare(kf, kr)) return 0;
  const int s = p->teban;
  const int h = s == 1 ? 1 : -1;
  // The kind after the move decides the direct check, so a rook that promotes is tested as a
  // dragon, diagonal steps included.
  const int kind = EngineKind(move->my_koma) | (move->nari != 0 ? EKOMA_NARI : 0);
  const CheckPattern& cp = CheckPatterns[kind];
  for (int k = 0; k < cp.step_count; ++k) {
    if (move->to_x == kf + cp.steps[k][0] * h && move->to_y == kr + cp.steps[k][1] * h) return 1;
  }
  for (int k = 0; k < cp.ray_count; ++k) {
    const int d = s == 1 ? cp.rays[k] : cp.rays[k] ^ 2;
    const int fs = RayDirections[d][0], rs = RayDirections[d][1];
    for (int f = kf + fs, r = kr + rs;; f += fs, r += rs) {
      // Tested before the occupancy check, because the destination may hold a piece about to be
      // captured and the board still shows the position before the move.
      if (move->to_x == f && move->to_y == r) return 1;
      if (p->ban[f][r] != PIECE_ID_EMPTY) break;
    }
  }
  // Only a board move can uncover a check; a drop leaves no square empty.
  if (move->from_x >= 1) {
    // Here the king is the enemy's and the side is the mover's own, so a result other than -1
    // means an own slider waits behind the moving piece.
    const int pin = FindPinDirection(p, s, kf, kr, move->from_x, move->from_y, move->my_number);
    if (pin != -1) {
      if (EngineKind(move->my_koma) == EKOMA_KE) return 1;
      // With the king on (5, 1), a silver on (5, 3) and an own rook on (5, 8), the direction is 1.
      // Moving to (4, 2) leaves the file and gives check; moving to (5, 2) does not uncover the
      // rook.
      if ((MoveDirection(move->from_x, move->from_y, move->to_x, move->to_y) | 2) != (pin | 2)) return 1;
    }
  }
  return 0;
}

// Looks up the king for a single move. A caller testing many moves can find the square once and
// use EvasionGivesCheck directly, as GenerateCheckingEvasions does.
int MoveGivesCheck(const EnginePosition* p, const EngineMove* move) {
  int g, i;
  if (!KingSquare(p, p->teban ^ 1, &g, &i)) return 0;
  return EvasionGivesCheck(p, move, g, i);
}
