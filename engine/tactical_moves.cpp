/*
 * Generates the captures, promotions, drops and quiet moves that create a threat, for a search
 * node with a given remaining depth. GenerateTacticalMoves builds a TacticalView, hands it to
 * GenerateHorizonTactics when no depth is left, and otherwise runs Tactical, which goes through
 * the hand first and then the pieces on the board. Each generator filters a destination by attack
 * counts and then counts or scores the targets reached from it; survivors are written through the
 * view's Emit calls. The rules share the depth, the game phase and the forward direction, and
 * mostly loosen as depth grows. Tactical reads the position without changing it, so the attack
 * counts are those before the candidate is played.
 */
#include "engine/tactical_moves.h"

#include <cstdlib>
#include <initializer_list>

#include "engine/tactical_view.h"
#include "engine/value_tables.h"

namespace {

// ---------------------------------------------------------------------------
// Rule tables

// By game phase 0 / 1 / 2.
constexpr int kGoldGain[3] = {50, 250, 300};     // gold or silver move: emit at this gain
// These lower limits apply besides kGoldGain: in phase 0 a gain of 40 fails the 50 but passes the
// 10 once the remaining depth is 3.
constexpr int kGoldGainDeep[3] = {10, 120, 160};  // gold, from remaining depth 3
constexpr int kSilverGainDeep[3] = {20, 60, 160};  // silver, from remaining depth 3

// Steps as (file step, rank step toward the enemy).
struct Step {
  // Only the rank step is turned by the side's forward direction. The file step is used as it
  // stands, which works for both sides because each step list is symmetric from left to right.
  int8_t df;
  int8_t dr;
};
// The position in this list is the step's index in the follow-up sets, so reordering it means
// rewriting those sets too.
constexpr Step kGoldSteps[6] = {{0, 1}, {1, 1}, {1, 0}, {0, -1}, {-1, 0}, {-1, 1}};
// These indexes are used three ways: as the step taken in both silver follow-up tables, as the
// members of kSilverFollowUps and as the key of kSilverForwardStep.
constexpr Step kSilverSteps[5] = {{0, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};

// A set of step indexes.
struct StepSet {
  // Only the first n entries count; the rest are zero, which is itself a valid step index. As an
  // example, a gold stepping straight forward has the set {0, 1, 5}, the three squares ahead,
  // because the squares beside its destination were already attacked from where it stood.
  uint8_t n;
  uint8_t at[6];
};
// Gold: the gold steps newly attacked from the destination, by the step
// taken.
constexpr StepSet kGoldFollowUps[6] = {{3, {0, 1, 5}},    {4, {0, 1, 2, 5}}, {3, {1, 2, 3}},
                                       {3, {2, 3, 4}},    {3, {3, 4, 5}},    {4, {0, 1, 4, 5}}};
// Silver that promotes: gold steps from the destination, by the step taken.
constexpr StepSet kPromotedSilverFollowUps[5] = {
    {3, {0, 1, 5}}, {5, {0, 1, 2, 3, 5}}, {5, {0, 1, 2, 3, 4}}, {5, {0, 2, 3, 4, 5}}, {5, {0, 1, 3, 4, 5}}};
// Silver that stays: silver steps from the destination, by the step taken.
constexpr StepSet kSilverFollowUps[5] = {
    {5, {0, 1, 2, 3, 4}}, {4, {0, 1, 2, 4}}, {4, {0, 1, 2, 3}}, {4, {0, 2, 3, 4}}, {4, {0, 1, 3, 4}}};
// A silver drop on a step square of these indexes touching an enemy promoted
// minor is vetoed at low depth (its forward steps).
constexpr bool kSilverForwardStep[5] = {true, true, false, false, true};

// A set of directions of RayDirections.
struct DirSet {
  int n;
  int at[4];
};
// Indexes 4 to 7 of RayDirections are the diagonals and 0 to 3 the straight lines; the loops in
// this class depend on that split.
constexpr DirSet kDiagonals = {4, {4, 5, 6, 7}};

int Abs(int x) { return x < 0 ? -x : x; }

// A range test, so it depends on the kind codes running without a stranger between promoted silver
// and promoted pawn.
bool IsPromotedMinor(int kind) { return kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI); }
bool IsGoldLike(int kind) { return kind == EKOMA_KI || IsPromotedMinor(kind); }
bool IsRookKind(int kind) { return kind == EKOMA_HI || kind == (EKOMA_HI | EKOMA_NARI); }
bool IsBishopKind(int kind) { return kind == EKOMA_KA || kind == (EKOMA_KA | EKOMA_NARI); }
bool IsMajorKind(int kind) { return IsRookKind(kind) || IsBishopKind(kind); }

// One generator run. It borrows the view, which must outlive it, and carries no results of its
// own: the written records and their count live in the view.
class Tactical {
 public:
  explicit Tactical(TacticalView& v) : v_(v), p_(v.p), s_(v.s), o_(v.o), fwd_(v.fwd), d_(v.d) {
    // Phase indexes the three-entry gain tables, so a value outside 0..2 is replaced by the middle
    // phase.
    phase_ = v.phase < 0 || v.phase > 2 ? 1 : v.phase;
  }

  // The order of the calls fixes the order of the records: drops by kind from rook to pawn, then
  // board moves by piece id.
  void Run() {
    const uint8_t* hand = p_->mochigoma[s_];
    if (hand[EKOMA_HI] > 0) RookDrops();
    if (hand[EKOMA_KA] > 0) BishopDrops();
    if (hand[EKOMA_KI] > 0) StepDrops(EKOMA_KI);
    if (hand[EKOMA_GI] > 0) StepDrops(EKOMA_GI);
    if (hand[EKOMA_KE] > 0) KnightDrops();
    if (hand[EKOMA_KY] > 0) LanceDrops();
    if (hand[EKOMA_FU] > 0) PawnDrops();
    for (int id = 0; id < PIECE_ID_COUNT; ++id) {
      const KomaRecord& k = p_->koma[id];
      // Pieces in hand or out of the game keep their id but have no board square, so they are
      // skipped here.
      if (!IsBoardSquare(k.file, k.rank) || !v_.Own(k.code)) continue;
      const int kind = EngineKind(k.code);
      if (IsRookKind(kind)) {
        RookMoves(id);
      } else if (IsBishopKind(kind)) {
        BishopMoves(id);
      } else if (IsGoldLike(kind)) {
        GoldMoves(id);
      } else if (kind == EKOMA_GI) {
        SilverMoves(id);
      } else if (kind == EKOMA_KE) {
        KnightMoves(id);
      } else if (kind == EKOMA_KY) {
        LanceMoves(id);
      } else if (kind == EKOMA_FU) {
        PawnMoves(id);
      } else if (kind == EKOMA_OU) {
        KingMoves(id);
      }
    }
  }

 private:
  // --- Small facts -----------------------------------------------------------

  EnginePieceCode At(int f, int r) const { return v_.At(f, r); }
  int Att(int side, int f, int r) const { return v_.Att(side, f, r); }
  bool Enemy(EnginePieceCode c) const { return v_.Enemy(c); }
  bool Own(EnginePieceCode c) const { return v_.Own(c); }
  static int Kind(EnginePieceCode c) { return EngineKind(c); }
  bool EnemyOfKind(int f, int r, int kind) const { return Enemy(At(f, r)) && Kind(At(f, r)) == kind; }
  bool EnemyPawn(int f, int r) const { return EnemyOfKind(f, r, EKOMA_FU); }
  // s's attack count on the cell is at least o's.
  bool Holds(int f, int r) const { return Att(s_, f, r) >= Att(o_, f, r); }
  // o's count at most s's.
  bool NotOutnumbered(int f, int r) const { return Att(o_, f, r) <= Att(s_, f, r); }
  // File 0 when there is no enemy king to aim at; as it is below all board files, comparisons with
  // it still give a defined direction.
  int KingFile() const { return v_.king ? v_.kf : 0; }
  bool IsEnemyKingAt(int f, int r) const { return v_.king && f == v_.kf && r == v_.kr; }
  // The own side's step (df, dr toward the enemy) from (f, r).
  int StepFile(int f, const Step& st) const { return f + st.df; }
  int StepRank(int r, const Step& st) const { return r + st.dr * fwd_; }

  // The first cell that is not empty beyond (f, r) along (df, dr); may be a
  // wall cell.
  void FirstPiece(int f, int r, int df, int dr, int* yf, int* yr) const {
    // The step comes before the test, so the starting square itself is never examined. The walk
    // has no bounds check and relies on wall cells around the board not being empty; start it only
    // from a board square.
    do {
      f += df;
      r += dr;
    } while (v_.Empty(f, r));
    *yf = f;
    *yr = r;
  }

  int KingDistance(int side, EnginePieceCode code, int f, int r) const {
    const int cls = KingDistanceClass[Kind(code)];
    // Kinds without a distance table fall back to their plain piece value.
    return cls >= 0 ? KingDistanceValue(v_.state.KingDistanceTables, p_, side, cls, f, r) : PieceValue[Kind(code)];
  }

  // Escape walks of an enemy piece on (pf, pr) along the given directions:
  // over empty cells and cells of the side to move (such a cell is the
  // walk's last); a cell of the opponent ends the walk untested, and so does
  // the wall. A cell that the side to move does not attack (by the given
  // count) is an escape.
  bool HasEscape(int pf, int pr, const DirSet& dirs, bool direct_count) const {
    for (int i = 0; i < dirs.n; ++i) {
      const int dir = dirs.at[i];
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      for (int f = pf + df, r = pr + dr; IsBoardSquare(f, r); f += df, r += dr) {
        const EnginePieceCode c = At(f, r);
        // The opponent's own piece blocks its escape, so this must be tested before the attack
        // count; a piece of the side to move can be captured, so that cell is tested first and
        // ends the walk only afterwards.
        if (Enemy(c)) break;
        const int att = direct_count ? v_.Dir(s_, f, r) : Att(s_, f, r);
        if (att == 0) return true;
        if (c != KomaNASHI) break;
      }
    }
    return false;
  }
  // The two line directions perpendicular to dir (same family).
  static DirSet Perpendicular(int dir) {
    // Directions two apart within a family are opposite, so 0 and 2 form one line and 1 and 3 the
    // other. The default serves 5 and 7.
    switch (dir) {
      case 0: case 2: return {2, {1, 3}};
      case 1: case 3: return {2, {0, 2}};
      case 4: case 6: return {2, {5, 7}};
      default: return {2, {4, 6}};
    }
  }

  // At depth 1 a drop that the opponent can take and nobody supports is not worth a look; deeper
  // searches judge it by each kind's own rules.
  bool CommonDropSkip(int f, int r) const { return d_ == 1 && Att(s_, f, r) == 0 && Att(o_, f, r) > 0; }

  // --- Rook drops --------------------------------------------------------------

  void RookDrops() {
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        if (!v_.Empty(f, r) || CommonDropSkip(f, r)) continue;
        // The rook needs at least as many supporters as the opponent has attackers. A pawn
        // directly ahead could capture it, so that square is refused whatever the counts say.
        if (Att(s_, f, r) < Att(o_, f, r) || EnemyPawn(f, r + fwd_)) continue;
        if (v_.InCamp(r) ? RookDropInCamp(f, r) : RookDropOutside(f, r)) v_.EmitDrop(EKOMA_HI, f, r);
      }
    }
  }

  bool RookDropInCamp(int f, int r) const {
    // Adds up what the four lines hit. An attackable gold (3) and an attackable lance (2) make 5
    // and pass at once; a lone gold gives 3, which passes directly only from depth 5 and at depths
    // 2 to 4 depends on the square beside the drop.
    int score = 0;
    for (int dir = 0; dir < 4; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      int pf, pr;
      FirstPiece(f, r, df, dr, &pf, &pr);
      const EnginePieceCode c = At(pf, pr);
      if (!Enemy(c)) continue;
      const int kind = Kind(c);
      if (IsRookKind(kind)) {
        score += phase_ == 2 ? 0 : 3;
      } else if (IsBishopKind(kind)) {
        score += 3;
      } else if (kind == EKOMA_KI || kind == EKOMA_GI || kind == (EKOMA_GI | EKOMA_NARI)) {
        if (NotOutnumbered(pf, pr)) score += 3;
      } else if (kind == EKOMA_FU) {
        if (d_ >= 5 && NotOutnumbered(pf, pr)) score += 1;
      } else if (kind == EKOMA_OU) {
        // The king is the first piece on this line, so a non-empty neighbour means the king stands
        // right beside the rook. Otherwise the check counts fully only if the opponent directly
        // attacks that neighbouring square.
        if (!v_.Empty(f + df, r + dr) || v_.Dir(o_, f + df, r + dr) > 0) return true;
        score += 3;
      } else if (NotOutnumbered(pf, pr)) {
        score += 2;  // knight, lance, their promotions, tokin
      }
    }
    if (score >= 4 || (score == 3 && d_ >= 5)) return true;
    if (d_ == 1 || score == 0) return false;
    // The square beside the drop, away from the king's file.
    const int f2 = f >= KingFile() ? f + 1 : f - 1;
    return !v_.Empty(f2, r) || v_.Dir(o_, f2, r) > 0;
  }

  bool RookDropOutside(int f, int r) const {
    const int forward_dir = s_ == 0 ? 3 : 1;
    int count = 0;
    for (int dir = 0; dir < 4; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      int pf, pr;
      FirstPiece(f, r, df, dr, &pf, &pr);
      const EnginePieceCode c = At(pf, pr);
      const int kind = Kind(c);
      // Lines that end on an own piece matter only forward, where the rook would back up a pawn's
      // advance into the camp or a lance's attack on a piece there.
      if (Own(c)) {
        if (dir != forward_dir) continue;
        if (kind == EKOMA_FU) {
          if (v_.InCamp(pr + fwd_) && Holds(pf, pr + fwd_)) ++count;
        } else if (kind == EKOMA_KY) {
          int qf, qr;
          FirstPiece(pf, pr, df, dr, &qf, &qr);
          const EnginePieceCode q = At(qf, qr);
          if (TacticalView::IsPiece(q) && !Own(q) && v_.InCamp(qr) && Holds(qf, qr)) ++count;
        }
        continue;
      }
      if (!Enemy(c)) continue;
      if (IsRookKind(kind)) {
        // An enemy rook is a target only when it has entered the side's own camp, and only at
        // depth 4 or more outside phase 2. Its escape is looked for across the attacking line,
        // since along that line it stays under the dropped rook's attack.
        if (d_ < 4 || phase_ == 2 || !v_.InOwnCamp(pr)) continue;
        if (HasEscape(pf, pr, Perpendicular(dir), false)) {
          ++count;
        } else {
          return true;  // the invading rook is trapped
        }
      } else if (IsBishopKind(kind)) {
        if (!v_.InOwnCamp(pr)) {
          ++count;
          continue;
        }
        const int escape = BishopEscape(pf, pr, kind, f, r);
        // A horse that can simply take the rook makes this line worthless, so it is neither
        // counted nor treated as trapped.
        if (escape < 0) continue;
        if (escape == 0) return true;
        ++count;
      } else if (kind == EKOMA_FU) {
        if (v_.InCamp(pr) && Holds(pf, pr)) ++count;
      } else if (kind == EKOMA_OU) {
        if (!v_.Empty(f + df, r + dr) || v_.Dir(o_, f + df, r + dr) != 0) return true;
        ++count;
      } else if (Holds(pf, pr)) {
        ++count;
      }
    }
    // A single ordinary target does not justify the drop; the cases that do so alone have returned
    // already.
    return count >= 2;
  }

  // A bishop or horse in s's own camp, attacked by a rook dropped on
  // (sf, sr): 1 when it has an escape, 0 when it is trapped, -1 when the
  // horse can take the rook.
  int BishopEscape(int pf, int pr, int kind, int sf, int sr) const {
    // Only the horse has single straight steps, so they are tried before the diagonal walks that
    // both kinds share.
    if (kind == (EKOMA_KA | EKOMA_NARI)) {
      for (int dir = 0; dir < 4; ++dir) {
        const int nf = pf + RayDirections[dir][0], nr = pr + RayDirections[dir][1];
        if (nf == sf && nr == sr) return -1;
        // Squares on the rook's file or rank are covered by the drop. With the horse on (5, 7) and
        // the rook on (5, 5), (5, 6) and (5, 8) are skipped, while (4, 7) and (6, 7) may be
        // escapes.
        if (!IsBoardSquare(nf, nr) || nf == sf || nr == sr || Enemy(At(nf, nr))) continue;
        if (Att(s_, nf, nr) == 0) return 1;
      }
    }
    return HasEscape(pf, pr, kDiagonals, false) ? 1 : 0;
  }

  // --- Bishop drops ------------------------------------------------------------

  void BishopDrops() {
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        if (!v_.Empty(f, r) || CommonDropSkip(f, r)) continue;
        // Asks See what the opponent gets by taking the new bishop with its first direct attacker,
        // and gives the square up when that exceeds 600. Unlike the rook, the bishop may be
        // dropped where it is outnumbered.
        if (v_.Dir(o_, f, r) > 0 && v_.See(o_, EKOMA_KA, f, r, v_.First(o_, f, r)) > 600) continue;
        if (v_.InCamp(r) ? BishopDropInCamp(f, r) : BishopDropOutside(f, r)) v_.EmitDrop(EKOMA_KA, f, r);
      }
    }
  }

  bool BishopDropInCamp(int f, int r) const {
    // In the enemy camp depth alone can be enough: from 5 on each square that passed the first
    // filters is taken, and at 3 or 4, or at 2 outside phase 2, the same holds while the side has
    // at most two pieces in hand.
    if (d_ >= 5) return true;
    if ((d_ == 3 || d_ == 4 || (d_ == 2 && phase_ != 2)) && p_->mochiCount[s_] <= 2) return true;
    int count = 0;
    for (int dir = 4; dir < 8; ++dir) {
      int pf, pr;
      FirstPiece(f, r, RayDirections[dir][0], RayDirections[dir][1], &pf, &pr);
      const EnginePieceCode c = At(pf, pr);
      if (!Enemy(c)) continue;
      const int kind = Kind(c);
      if (IsRookKind(kind) || kind == EKOMA_OU) {
        ++count;
      } else if (!IsBishopKind(kind) && kind != EKOMA_FU && Holds(pf, pr)) {
        ++count;
      }
    }
    return count >= 2;
  }

  bool BishopDropOutside(int f, int r) const {
    int count = 0;
    for (int dir = 4; dir < 8; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      int pf, pr;
      FirstPiece(f, r, df, dr, &pf, &pr);
      const EnginePieceCode c = At(pf, pr);
      const int kind = Kind(c);
      if (Own(c)) {
        // Two own bishops on one diagonal work together, so the piece beyond the first is the
        // target. It must be defended, yet not by more than the side's attackers, and a pawn
        // counts only inside the camp.
        if (IsBishopKind(kind)) {
          int qf, qr;
          FirstPiece(pf, pr, df, dr, &qf, &qr);
          const EnginePieceCode q = At(qf, qr);
          const int oq = Att(o_, qf, qr);
          if (Enemy(q) && oq > 0 && oq <= Att(s_, qf, qr) && !(Kind(q) == EKOMA_FU && !v_.InCamp(qr))) ++count;
        } else if (IsGoldLike(kind) && dr == fwd_) {
          const int qf = pf + df, qr = pr + dr;
          const int oq = Att(o_, qf, qr);
          if (EnemyAt(qf, qr) && oq > 0 && oq <= Att(s_, qf, qr)) ++count;
        }
        continue;
      }
      if (!Enemy(c)) continue;
      if (IsRookKind(kind)) {
        if (d_ >= 4) return true;
        // The rook can be hit from a square that lies free on its far side. If the cell behind the
        // drop is empty and unattacked, the line counts one and what stands behind the rook is not
        // considered.
        if (v_.Empty(f - df, r - dr) && Att(o_, f - df, r - dr) == 0) {
          ++count;
          continue;
        }
        int qf, qr;
        FirstPiece(pf, pr, df, dr, &qf, &qr);
        const EnginePieceCode q = At(qf, qr);
        const int qk = Kind(q);
        if (!Enemy(q)) {
          ++count;  // own piece or the wall
        } else if (IsRookKind(qk) || qk == EKOMA_OU) {
          return true;
        } else if (IsBishopKind(qk)) {
          ++count;
        } else if (qk == EKOMA_FU || qk == (EKOMA_FU | EKOMA_NARI)) {
          if (Att(s_, qf, qr) < Att(o_, qf, qr)) {
            ++count;
          } else if (v_.InCamp(qr)) {
            return true;
          } else {
            ++count;
          }
        } else if (Holds(qf, qr)) {
          return true;
        } else {
          ++count;
        }
      } else if (IsBishopKind(kind)) {
        // The attacked bishop already sees the drop along their common diagonal, so only the other
        // diagonal is searched for an escape; with none, the drop is written at once.
        if (!HasEscape(pf, pr, Perpendicular(dir), false)) return true;
        ++count;
      } else if (kind == EKOMA_FU) {
        if (v_.InCamp(pr) && Holds(pf, pr)) ++count;
      } else if (kind == EKOMA_OU) {
        if (!v_.Empty(f + df, r + dr) || v_.Dir(o_, f + df, r + dr) != 0) return true;
        ++count;
      } else if (Holds(pf, pr)) {
        ++count;
      }
    }
    return count >= 2;
  }

  bool EnemyAt(int f, int r) const { return Enemy(At(f, r)); }

  // --- Gold and silver drops ---------------------------------------------------

  void StepDrops(int kind) {
    const bool gold = kind == EKOMA_KI;
    const Step* steps = gold ? kGoldSteps : kSilverSteps;
    const int n = gold ? 6 : 5;
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        if (!v_.Empty(f, r) || CommonDropSkip(f, r)) continue;
        // An enemy pawn right ahead can take the piece, so See must rate the opponent's capture at
        // 600 or less.
        if (EnemyPawn(f, r + fwd_) && v_.See(o_, kind, f, r, v_.First(o_, f, r)) > 600) continue;
        const EnginePieceCode own_pawn = static_cast<EnginePieceCode>(EKOMA_FU | EngineSideBit(s_));
        const bool backed = At(f, r - fwd_) == own_pawn;
        // The opponent may have one attacker more than the side: 2 against 1 passes, while 2
        // against 0 needs an own pawn directly behind the square.
        if (!(Att(o_, f, r) <= Att(s_, f, r) + 1 || backed)) continue;
        if (!(d_ >= 3 || Att(s_, f, r) > 0 || Att(o_, f, r) == 0)) continue;
        int count = 0;
        int verdict = 0;  // 1 emit at once, -1 vetoed
        // The first verdict ends the scan, so the order of the steps decides when one neighbour
        // would force the drop and another would veto it.
        for (int i = 0; i < n && verdict == 0; ++i) {
          const int tf = StepFile(f, steps[i]), tr = StepRank(r, steps[i]);
          const EnginePieceCode c = At(tf, tr);
          if (c == EKOMA_WALL) continue;
          if (!Enemy(c)) {
            // From depth 4 it is enough to cover a cell beside the enemy king, or one on the rank
            // in front of it, even when no piece stands there.
            if (d_ >= 4 && v_.king && Abs(tf - v_.kf) <= 1 && (tr == v_.kr || tr + fwd_ == v_.kr)) verdict = 1;
            continue;
          }
          const int k = Kind(c);
          if (k == EKOMA_OU) {
            verdict = 1;
          } else if (IsMajorKind(k) || k == EKOMA_KI || k == EKOMA_GI || k == (EKOMA_GI | EKOMA_NARI)) {
            ++count;
          } else if (k == EKOMA_KE || k == EKOMA_KY) {
            // In phase 2 a knight or lance far from the action is ignored: its distance value for
            // the opponent must be above 100.
            if (Holds(tf, tr) && (phase_ != 2 || KingDistance(o_, c, tf, tr) > 100)) ++count;
          } else if (k == EKOMA_FU) {
            // nothing
          } else if (d_ <= 4 && (gold || kSilverForwardStep[i])) {
            verdict = -1;  // a promoted knight, lance or tokin next to the drop
          } else if (Att(o_, tf, tr) == 0) {
            ++count;
          }
        }
        // Without a verdict two targets suffice at any depth, and a single one from depth 2.
        if (verdict == 1 || (verdict == 0 && (count >= 2 || (count == 1 && d_ >= 2)))) v_.EmitDrop(kind, f, r);
      }
    }
  }

  // --- Knight drops ------------------------------------------------------------

  void KnightDrops() {
    for (int f = 1; f <= 9; ++f) {
      // Seven ranks only: from the last two a knight would have no move, so side 0 goes from rank
      // 9 to 3 and side 1 from 1 to 7.
      for (int i = 0; i < 7; ++i) {
        const int r = s_ == 0 ? 9 - i : 1 + i;  // from the back rank forward
        if (!v_.Empty(f, r) || CommonDropSkip(f, r)) continue;
        // A pawn straight ahead can advance onto the knight, so the square is skipped unless the
        // side already attacks that pawn.
        if (EnemyPawn(f, r + fwd_) && Att(s_, f, r + fwd_) == 0) continue;
        if (KnightDropTargets(f, r)) v_.EmitDrop(EKOMA_KE, f, r);
      }
    }
  }

  bool KnightDropTargets(int f, int r) const {
    const int tr = r + 2 * fwd_;
    for (int t = 0; t < 2; ++t) {
      const int tf = t == 0 ? f - 1 : f + 1;
      const EnginePieceCode c = At(tf, tr);
      if (c == EKOMA_WALL) {
        if (d_ == 1) return false;
        continue;
      }
      if (!Enemy(c)) {
        // An empty or own landing square still counts from depth 4 when it lies on the rank before
        // the enemy king and at most one file away.
        if (d_ >= 4 && v_.king && Abs(tf - v_.kf) <= 1 && tr + fwd_ == v_.kr) return true;
        continue;
      }
      const int k = Kind(c);
      // An enemy knight decides the whole drop either way: whatever the other landing square
      // holds, the answer is yes from depth 2 and no at depth 1.
      if (k == EKOMA_KE) return d_ != 1;
      if (k == EKOMA_OU) return true;
      if (k != EKOMA_FU) {
        if (d_ == 1 && t == 0) continue;
        return true;
      }
      if (d_ == 1) return false;
      if (v_.InCamp(tr) && Holds(tf, tr)) {
        if (phase_ == 2 && d_ <= 4 && KingDistance(o_, c, tf, tr) <= 40) continue;
        return true;
      }
      // The pawn directly before the king has exactly one more defender than attackers, for
      // instance 2 against 1, so the new knight brings the counts level.
      if (d_ >= 4 && v_.king && tf == v_.kf && tr == v_.kr - fwd_ && Att(o_, tf, tr) == Att(s_, tf, tr) + 1) {
        return true;
      }
      if (d_ >= 4 && IsBoardSquare(tf, tr + fwd_)) {
        // Looks one jump further, from the pawn's square: the knight could capture there and then
        // reach the king, or fork two valuable pieces.
        const int br = tr + 2 * fwd_;
        if (IsEnemyKingAt(tf - 1, br) || IsEnemyKingAt(tf + 1, br)) return true;
        if (IsForkTarget(tf - 1, br) && IsForkTarget(tf + 1, br)) return true;
      }
    }
    return false;
  }

  bool IsForkTarget(int f, int r) const {
    const EnginePieceCode c = At(f, r);
    const int k = Kind(c);
    return Enemy(c) && (IsMajorKind(k) || k == EKOMA_KI || k == EKOMA_GI);
  }

  // --- Lance drops -------------------------------------------------------------

  void LanceDrops() {
    const int back_rank = s_ == 0 ? 9 : 1;
    const int second_rank = s_ == 0 ? 2 : 8;
    for (int id = 0; id < PIECE_ID_COUNT; ++id) {
      const KomaRecord& k = p_->koma[id];
      if (!IsBoardSquare(k.file, k.rank) || k.rank == back_rank) continue;
      int start;
      if (Own(k.code)) {
        if (Kind(k.code) != EKOMA_KY) continue;
        int yf, yr;
        FirstPiece(k.file, k.rank, 0, fwd_, &yf, &yr);
        const EnginePieceCode ahead = At(yf, yr);
        // A second lance behind an own one helps only if the first piece ahead of that lance is
        // the opponent's.
        if (ahead == EKOMA_WALL || Own(ahead)) continue;
        start = k.rank - fwd_;
      } else if (Kind(k.code) == EKOMA_FU) {
        if (d_ < 4 || !v_.InCamp(k.rank) || !NotOutnumbered(k.file, k.rank)) continue;
        // The square right before an enemy pawn can be taken by it, so the walk starts one further
        // back: for side 0 a pawn on rank 3 starts it on rank 5.
        start = k.rank - 2 * fwd_;
      } else {
        start = k.rank - fwd_;
      }
      const int f = k.file;
      // Starting on the second rank leaves no cell for a pawn; with one in hand and none on the
      // file, the walk begins a rank lower, which keeps that square free for a pawn drop.
      if (start == second_rank && p_->mochigoma[s_][EKOMA_FU] > 0 && p_->fuRank[s_][f] == 0) start -= fwd_;
      // The opponent holds a pawn and has none on this file, so it could drop one in the lance's
      // way.
      const bool pawn_block = d_ <= 3 && p_->mochigoma[o_][EKOMA_FU] > 0 && p_->fuRank[o_][f] == 0;
      for (int r = start; v_.Empty(f, r); r -= fwd_) {
        // As long as the next square back is also empty and not directly attacked, the lance
        // belongs further back. On an open file side 0 therefore drops on rank 9, where the wall
        // lies behind; with an own pawn on rank 7 it drops on rank 6.
        if (v_.Empty(f, r - fwd_) && v_.Dir(o_, f, r - fwd_) == 0) {
          if (pawn_block && v_.Dir(o_, f, r) > 0 && v_.Dir(s_, f, r) == 0) break;
          continue;
        }
        v_.EmitDropUnlessWritten(EKOMA_KY, f, r);  // two pieces of a file can start one walk
      }
    }
  }

  // --- Pawn drops ----------------------------------------------------------------

  void PawnDrops() {
    for (int f = 1; f <= 9; ++f) {
      // Two unpromoted pawns of one side on a file are illegal in shogi; rank 0 means the file has
      // none.
      if (p_->fuRank[s_][f] != 0) continue;
      // Eight ranks, because a pawn on the last one could never move.
      for (int i = 0; i < 8; ++i) {
        const int r = s_ == 0 ? 9 - i : 1 + i;
        if (!v_.Empty(f, r) || CommonDropSkip(f, r)) continue;
        const int ar = r + fwd_;
        const EnginePieceCode a = At(f, ar);
        bool emit = false;
        if (a == KomaNASHI) {
          // With nothing ahead the drop must prepare something: from depth 4 a step to the square
          // before the king, on its file or the next, or from depth 2 a step into the camp.
          emit = (d_ >= 4 && v_.king && Abs(f - v_.kf) <= 1 && r + 2 * fwd_ == v_.kr) || (v_.InCamp(ar) && d_ >= 2);
        } else if (Enemy(a)) {
          // Attacking a mere pawn is left to depth 3 and more.
          emit = d_ >= 3 || Kind(a) != EKOMA_FU;
        }
        if (emit) v_.EmitDrop(EKOMA_FU, f, r);
      }
    }
  }

  // --- Rook and dragon -------------------------------------------------------------

  // True when a slider's destination is passed over.
  bool PassedOver(int f, int r) const {
    const EnginePieceCode c = At(f, r);
    if (c != KomaNASHI && !(Enemy(c) && Kind(c) == EKOMA_FU)) return false;
    // The slider's own attack is part of the side's count, so equality means the opponent can
    // recapture without the side having support left: 1 against 1 is passed over, 1 against 0 is
    // not. Captures of anything above a pawn have already been let through.
    if (Att(s_, f, r) <= Att(o_, f, r)) return true;
    return c == KomaNASHI && EnemyPawn(f, r + fwd_);
  }

  void RookMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    const bool dragon = Kind(k.code) != EKOMA_HI;
    for (int dir = 0; dir < 4; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      for (int zf = k.file + df, zr = k.rank + dr; IsBoardSquare(zf, zr); zf += df, zr += dr) {
        const EnginePieceCode c = At(zf, zr);
        if (Own(c)) break;
        if (!PassedOver(zf, zr)) {
          const int nari = !dragon && (v_.InCamp(k.rank) || v_.InCamp(zr)) ? 1 : 0;
          // Captures and a promotion on entering the camp are written unconditionally. Quiet
          // moves, and promotions by a rook that already stood in the camp, must show enough
          // targets from their new square.
          if (c != KomaNASHI || (nari != 0 && !v_.InCamp(k.rank))) {
            v_.EmitBoard(id, zf, zr, nari);
          } else if (RookCensusReaches(id, dragon, nari, dir, zf, zr)) {
            v_.EmitBoard(id, zf, zr, nari);
          }
        }
        // A capture ends the slide, after the captured square itself has been considered.
        if (c != KomaNASHI) break;
      }
    }
    if (dragon) DragonSteps(id);
  }

  // Running result for one destination. Both helper functions add to the same object, so their
  // order matters wherever a step asks whether the count is still zero.
  struct Census {
    int count = 0;
    bool horse_escape = false;
  };

  bool RookCensusReaches(int id, bool dragon, int nari, int dir, int zf, int zr) const {
    const KomaRecord& k = p_->koma[id];
    Census census;
    const bool rook_walks = !dragon && nari == 0;
    // The line of movement is left out: what lies along it was in reach before the move, so only
    // the two crossing lines bring new targets.
    const DirSet perpendicular = Perpendicular(dir);
    for (int i = 0; i < perpendicular.n; ++i) {
      const int pd = perpendicular.at[i];
      const int df = RayDirections[pd][0], dr = RayDirections[pd][1];
      int yf, yr;
      FirstPiece(zf, zr, df, dr, &yf, &yr);
      // A dragon already attacks its diagonal neighbours, so such a target is nothing new.
      if (dragon && Abs(yf - k.file) == 1 && Abs(yr - k.rank) == 1) continue;
      RookTarget(&census, yf, yr, dragon, dr == fwd_ && df == 0, rook_walks);
    }
    // A dragon, or a rook that becomes one by this move, also attacks the four diagonal neighbours
    // of the destination.
    if (dragon || nari != 0) {
      for (int dd = 4; dd < 8; ++dd) {
        const int yf = zf + RayDirections[dd][0], yr = zr + RayDirections[dd][1];
        if (At(yf, yr) == KomaNASHI) continue;
        RookTarget(&census, yf, yr, dragon, false, false);
      }
    }
    // The demand falls with depth: two targets at depth 1; at 2 or 3 one in phase 0 and otherwise
    // two; at 4 or 5 one, unless an attacked horse can get away; one beyond that.
    int need;
    if (d_ <= 1) {
      need = 2;
    } else if (d_ <= 3) {
      need = phase_ == 0 ? 1 : 2;
    } else if (d_ <= 5) {
      need = census.horse_escape ? 2 : 1;
    } else {
      need = 1;
    }
    return census.count >= need;
  }

  // One target Y of a rook's census; forward tells that Y lies on the
  // perpendicular line running forward, camp_walk that the mover is an
  // unpromoted rook that does not promote.
  void RookTarget(Census* census, int yf, int yr, bool dragon, bool forward, bool camp_walk) const {
    const EnginePieceCode c = At(yf, yr);
    const int k = Kind(c);
    if (Enemy(c)) {
      if (IsRookKind(k) || k == EKOMA_OU) {
        ++census->count;
        return;
      }
      if (IsBishopKind(k)) {
        // The flag only raises the demand in RookCensusReaches at depths 4 and 5; the horse is
        // still counted under the same rule as a bishop.
        if (k == (EKOMA_KA | EKOMA_NARI) && d_ <= 5 && HasEscape(yf, yr, kDiagonals, true)) {
          census->horse_escape = true;
        }
        if (d_ >= 4 || NotOutnumbered(yf, yr)) ++census->count;
        return;
      }
      if (k == EKOMA_FU && d_ <= 5 && !(v_.InCamp(yr) && !dragon)) return;
      if (NotOutnumbered(yf, yr)) ++census->count;
      // The piece is too well defended to count. If nothing has been found so far, an unpromoted
      // rook may still gain from an unguarded camp square in front of that piece.
      if (census->count == 0 && forward && camp_walk) CampWalk(census, yf, yr, 0, -fwd_);
      return;
    }
    if (!forward) return;
    if (Own(c)) {
      if (IsMajorKind(k)) return;
      if (k == EKOMA_KI || k == EKOMA_GI || k == EKOMA_FU || IsPromotedMinor(k)) {
        if (k == EKOMA_FU && StartRankPawnBeforeRook(yf, yr)) return;
        const int af = yf, ar = yr + fwd_;
        // The rook would stand behind an own piece whose next square has equal counts on both
        // sides, so the added support could tip the balance there.
        if (IsBoardSquare(af, ar) && !Own(At(af, ar)) && Att(o_, af, ar) == Att(s_, af, ar)) {
          ++census->count;
          return;
        }
      } else if (k == EKOMA_KY) {
        int qf, qr;
        FirstPiece(yf, yr, 0, fwd_, &qf, &qr);
        const EnginePieceCode q = At(qf, qr);
        if (TacticalView::IsPiece(q) && !Own(q) && Att(o_, qf, qr) == Att(s_, qf, qr)) {
          ++census->count;
          return;
        }
      }
    }
    // Reached by the wall, by own pieces whose front square gave nothing, and by empty-handed
    // lances; CampWalk itself ignores a target that is off the board.
    if (camp_walk) CampWalk(census, yf, yr, 0, -fwd_);
  }

  // An own pawn on its start rank whose file has a pawn of either side on
  // rank 5 with an unpromoted rook of either side first beyond it.
  bool StartRankPawnBeforeRook(int f, int r) const {
    // For side 0 this is a pawn on rank 7 with a pawn on rank 5 and a rook next beyond it.
    // RookTarget gives such a pawn no credit and no camp walk.
    if (r != (s_ == 0 ? 7 : 3) || EngineKind(At(f, 5)) != EKOMA_FU) return false;
    int yf, yr;
    FirstPiece(f, 5, 0, fwd_, &yf, &yr);
    return Kind(At(yf, yr)) == EKOMA_HI && TacticalView::IsPiece(At(yf, yr));
  }

  // From Y in the enemy camp, back one step at a time while inside the camp:
  // the first square the opponent does not attack counts one.
  void CampWalk(Census* census, int yf, int yr, int df, int dr) const {
    if (!IsBoardSquare(yf, yr) || !v_.InCamp(yr)) return;
    // Y itself is not tested. For side 0 with Y on rank 1, ranks 2 and 3 are tried and the walk
    // stops at rank 4; at most one is added however many squares are free.
    for (int f = yf + df, r = yr + dr; IsBoardSquare(f, r) && v_.InCamp(r); f += df, r += dr) {
      if (Att(o_, f, r) == 0) {
        ++census->count;
        return;
      }
    }
  }

  // Handles the dragon's four diagonal single steps; its straight slides are done in RookMoves.
  void DragonSteps(int id) {
    const KomaRecord& k = p_->koma[id];
    for (int dd = 4; dd < 8; ++dd) {
      const int df = RayDirections[dd][0], dr = RayDirections[dd][1];
      const int yf = k.file + df, yr = k.rank + dr;
      if (!IsBoardSquare(yf, yr)) continue;
      const EnginePieceCode c = At(yf, yr);
      if (Own(c)) continue;
      // A capture above a pawn is always considered. An empty square or a pawn needs strictly more
      // own attackers than defenders, the dragon included among them.
      if (!(Enemy(c) && Kind(c) != EKOMA_FU) && !(Att(o_, yf, yr) < Att(s_, yf, yr))) continue;
      if (c != KomaNASHI) {
        v_.EmitBoard(id, yf, yr, 0);
        continue;
      }
      int count = 0;
      for (int nd = 4; nd < 8; ++nd) {
        const int nf = yf + RayDirections[nd][0], nr = yr + RayDirections[nd][1];
        if (nf == k.file && nr == k.rank) continue;
        // Whatever the dragon attacks directly from where it stands is no gain, so only targets
        // that the step adds are counted.
        if (v_.IsDirectAttacker(id, nf, nr)) continue;
        count += DragonStepTarget(nf, nr);
      }
      for (int ld = 0; ld < 4; ++ld) {
        int qf, qr;
        FirstPiece(yf, yr, RayDirections[ld][0], RayDirections[ld][1], &qf, &qr);
        // A line target within one square of the starting point was already touched by the dragon,
        // so it is left out as well.
        if (Abs(qf - k.file) <= 1 && Abs(qr - k.rank) <= 1) continue;
        count += DragonStepTarget(qf, qr);
      }
      if (count >= 2 || (count == 1 && d_ >= 3)) v_.EmitBoard(id, yf, yr, 0);
    }
  }

  int DragonStepTarget(int f, int r) const {
    const EnginePieceCode c = At(f, r);
    if (!Enemy(c)) return 0;
    const int k = Kind(c);
    if (k == EKOMA_FU && d_ < 4) return 0;
    // An outnumbered attack on a major piece is discounted up to depth 3, yet from depth 4 it
    // counts whatever the defenders.
    if (IsMajorKind(k)) return d_ <= 3 && Att(s_, f, r) < Att(o_, f, r) ? 0 : 1;
    if (k == EKOMA_OU) return 1;
    return Holds(f, r) ? 1 : 0;
  }

  // --- Bishop and horse --------------------------------------------------------------

  void BishopMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    const bool horse = Kind(k.code) != EKOMA_KA;
    for (int dir = 4; dir < 8; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      for (int zf = k.file + df, zr = k.rank + dr; IsBoardSquare(zf, zr); zf += df, zr += dr) {
        const EnginePieceCode c = At(zf, zr);
        if (Own(c)) break;
        if (!PassedOver(zf, zr)) {
          const int nari = !horse && (v_.InCamp(k.rank) || v_.InCamp(zr)) ? 1 : 0;
          // Each promotion is written without a census, even from inside the camp; this differs
          // from the rook, whose promotions must prove themselves when it starts there.
          if (nari != 0 || c != KomaNASHI || BishopCensusReaches(horse, dir, zf, zr)) v_.EmitBoard(id, zf, zr, nari);
        }
        if (c != KomaNASHI) break;
      }
    }
  }

  bool BishopCensusReaches(bool horse, int dir, int zf, int zr) const {
    Census census;
    const DirSet perpendicular = Perpendicular(dir);
    for (int i = 0; i < perpendicular.n; ++i) {
      const int pd = perpendicular.at[i];
      const int df = RayDirections[pd][0], dr = RayDirections[pd][1];
      int yf, yr;
      FirstPiece(zf, zr, df, dr, &yf, &yr);
      if (BishopTarget(&census, yf, yr, df, dr, !horse)) return true;
    }
    // A horse also attacks its straight neighbours. They are passed with direction (0, 0), which
    // switches off the rules for own pieces, the wall and camp walks.
    if (horse) {
      for (int nd = 0; nd < 4; ++nd) {
        const int yf = zf + RayDirections[nd][0], yr = zr + RayDirections[nd][1];
        if (At(yf, yr) == KomaNASHI) continue;
        if (BishopTarget(&census, yf, yr, 0, 0, false)) return true;
      }
    }
    // Two targets are needed up to depth 3 and one from depth 4. A major piece or the king has
    // returned earlier, without any count.
    return census.count >= (d_ <= 3 ? 2 : 1);
  }

  // One target Y of a bishop's census, reached from Z along (df, dr) ((0, 0)
  // for a horse's orthogonal neighbour); camp_walk tells that the mover is
  // an unpromoted bishop. True to emit at once.
  bool BishopTarget(Census* census, int yf, int yr, int df, int dr, bool camp_walk) const {
    const EnginePieceCode c = At(yf, yr);
    const int k = Kind(c);
    const bool on_diagonal = df != 0;
    if (Enemy(c)) {
      if (IsMajorKind(k) || k == EKOMA_OU) return true;
      // Up to depth 3 a pawn in the camp is not a target and ends the matter here, so it does not
      // start a camp walk either.
      if (k == EKOMA_FU && d_ < 4 && v_.InCamp(yr)) return false;
      if (NotOutnumbered(yf, yr)) ++census->count;
      if (census->count == 0 && on_diagonal && camp_walk) CampWalk(census, yf, yr, -df, -dr);
      return false;
    }
    // Own pieces and the wall count only on the diagonal running forward.
    if (!on_diagonal || dr != fwd_) return false;
    if (Own(c)) {
      if (IsMajorKind(k)) return false;
      if (k == EKOMA_KI || k == EKOMA_GI || IsPromotedMinor(k)) {
        const int bf = yf + df, br = yr + dr;
        // The bishop backs up an own gold or silver along the diagonal: equal counts on the next
        // square mean that its support could decide there.
        if (IsBoardSquare(bf, br) && !Own(At(bf, br)) && Att(o_, bf, br) == Att(s_, bf, br)) {
          ++census->count;
          return false;
        }
      }
    }
    if (camp_walk) CampWalk(census, yf, yr, -df, -dr);
    return false;
  }

  // --- Gold and promoted minors ----------------------------------------------------

  // v and g of a step of the piece onto Z.
  void StepValues(int id, int zf, int zr, int nari, int* v, int* g) const {
    const KomaRecord& k = p_->koma[id];
    const int captured = Kind(At(zf, zr));
    // With no direct defender there is no exchange to resolve, so v and g are both the plain gain.
    // Otherwise v is See's result and g is what See writes through the pointer.
    if (v_.Dir(o_, zf, zr) == 0) {
      *v = *g = v_.MoveGain(Kind(k.code), captured, k.file, k.rank, zf, zr, nari);
    } else {
      *v = v_.See(s_, captured, zf, zr, id, g);
    }
  }

  void GoldMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    for (int i = 0; i < 6; ++i) {
      const int zf = StepFile(k.file, kGoldSteps[i]), zr = StepRank(k.rank, kGoldSteps[i]);
      if (!IsBoardSquare(zf, zr) || Own(At(zf, zr))) continue;
      int v, g;
      StepValues(id, zf, zr, 0, &v, &g);
      // Up to depth 3 a step whose exchange loses more than 500 is dropped before its gain or
      // follow-up is asked for.
      if (!(d_ >= 4 || v >= -500)) continue;
      if (g >= kGoldGain[phase_] || (d_ >= 3 && g >= kGoldGainDeep[phase_]) ||
          GoldFollowUp(zf, zr, kGoldFollowUps[i])) {
        v_.EmitBoard(id, zf, zr, 0);
      }
    }
  }

  bool GoldFollowUp(int zf, int zr, const StepSet& set) const {
    for (int j = 0; j < set.n; ++j) {
      const Step& st = kGoldSteps[set.at[j]];
      const int tf = StepFile(zf, st), tr = StepRank(zr, st);
      const EnginePieceCode c = At(tf, tr);
      if (!Enemy(c)) continue;
      const int k = Kind(c);
      // A tokin ends the scan at once, so later steps in the set are not examined: below depth 8
      // it rejects the follow-up even if a better target comes after it.
      if (k == (EKOMA_FU | EKOMA_NARI)) return d_ >= 8;
      if (k != EKOMA_FU) return true;
      if (phase_ != 2 && d_ >= 4 && NotOutnumbered(tf, tr)) return true;
    }
    return false;
  }

  // --- Silver ----------------------------------------------------------------------

  void SilverMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    for (int i = 0; i < 5; ++i) {
      const int zf = StepFile(k.file, kSilverSteps[i]), zr = StepRank(k.rank, kSilverSteps[i]);
      if (!IsBoardSquare(zf, zr) || Own(At(zf, zr))) continue;
      // The silver promotes whenever the move touches the camp at either end; the unpromoted form
      // comes only as the twin below.
      const int nari = v_.InCamp(k.rank) || v_.InCamp(zr) ? 1 : 0;
      int v, g;
      StepValues(id, zf, zr, nari, &v, &g);
      if (!(d_ >= 5 || v >= -500)) continue;
      bool accept = g >= kGoldGain[phase_] || (d_ >= 3 && g >= kSilverGainDeep[phase_]);
      if (!accept) {
        // The sets differ because a promoted silver moves like a gold from its destination. Both
        // are looked up by the step taken, so i must remain the silver step's index.
        accept = nari != 0 ? SilverFollowUp(zf, zr, kGoldSteps, kPromotedSilverFollowUps[i], false)
                           : SilverFollowUp(zf, zr, kSilverSteps, kSilverFollowUps[i], true);
      }
      if (!accept) continue;
      v_.EmitBoard(id, zf, zr, nari);
      if (nari != 0) {
        // The twin without promotion, when the silver would keep a target
        // behind it.
        const EnginePieceCode t = At(zf + kSilverSteps[i].df, zr - fwd_);
        const int base = EngineBaseKind(t);
        if (Enemy(t) && (base == EKOMA_OU || base == EKOMA_HI || base == EKOMA_KA || base == EKOMA_KI)) {
          v_.EmitBoard(id, zf, zr, 0);
        }
      }
    }
  }

  bool SilverFollowUp(int zf, int zr, const Step* steps, const StepSet& set, bool unpromoted) const {
    for (int j = 0; j < set.n; ++j) {
      const Step& st = steps[set.at[j]];
      const int tf = StepFile(zf, st), tr = StepRank(zr, st);
      const EnginePieceCode c = At(tf, tr);
      if (!Enemy(c)) continue;
      if (Kind(c) != EKOMA_FU) return true;
      // Pawns count at any depth in phase 0, from depth 4 in phase 1 and never in phase 2; other
      // enemy pieces have been accepted already.
      if (phase_ == 2 || !(phase_ == 0 || d_ >= 4)) continue;
      const int oa = Att(o_, tf, tr), sa = Att(s_, tf, tr);
      if (!unpromoted) {
        if (oa <= sa) return true;
      } else if (oa <= sa + 1 && (oa <= sa || (tr - 5) * fwd_ < 0)) {
        return true;
      }
    }
    return false;
  }

  // --- Knight, lance, pawn, king ------------------------------------------------------

  void KnightMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    const int zr = k.rank + 2 * fwd_;
    const int last_two = s_ == 0 ? 2 : 8;  // the last rank a knight may stay on is beyond this
    for (const int zf : {k.file - 1, k.file + 1}) {
      if (!IsBoardSquare(zf, zr) || Own(At(zf, zr))) continue;
      if (v_.InCamp(zr)) v_.EmitBoard(id, zf, zr, 1);
      // On its last two ranks a knight could not move again, so there only the promotion is
      // written.
      if (s_ == 0 ? zr <= last_two : zr >= last_two) continue;
      // In the camp the unpromoted twin is written without further tests, so side 0 gets both
      // forms on rank 3. A quiet move outside must threaten something.
      if (At(zf, zr) != KomaNASHI || v_.InCamp(zr) || KnightFollowUp(zf, zr)) v_.EmitBoard(id, zf, zr, 0);
    }
  }

  bool KnightFollowUp(int zf, int zr) const {
    const int tr = zr + 2 * fwd_;
    for (const int tf : {zf - 1, zf + 1}) {
      const EnginePieceCode c = At(tf, tr);
      if (!Enemy(c)) {
        if (d_ == 1) return false;
        continue;
      }
      const int k = Kind(c);
      // Knights attack each other symmetrically, so the target could strike first. It is refused
      // up to depth 2, and up to depth 4 while the mover is still in its own half.
      if (k == EKOMA_KE) {
        if (d_ <= 2 || (d_ <= 4 && (zr - 5) * fwd_ < 0)) return false;
        return true;
      }
      if (k == EKOMA_FU && !NotOutnumbered(tf, tr)) continue;
      return true;
    }
    return false;
  }

  void LanceMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    const EngineMove* t = v_.threat;
    // When the threat is a move by a lance on this same file, the lance's replies are limited to
    // the threat's destination square; the lambda applies that to each move written below.
    const bool threat_lance = v_.threat_mode && t != nullptr && t->from_x == k.file && t->from_x > 0 &&
                              Kind(t->my_koma) == EKOMA_KY;
    auto emit = [&](int zr, int nari) {
      if (threat_lance && t->to_y != zr) return;
      v_.EmitBoard(id, k.file, zr, nari);
    };
    const int f = k.file;
    for (int zr = k.rank + fwd_; IsBoardSquare(f, zr); zr += fwd_) {
      const EnginePieceCode c = At(f, zr);
      if (Own(c)) break;
      const EnginePieceCode ahead = At(f, zr + fwd_);
      const EnginePieceCode two_ahead = At(f, zr + 2 * fwd_);
      bool stay = true;
      if (v_.InCamp(zr)) {
        // A quiet promotion right in front of an enemy piece is left out; a capture there, or a
        // square with no enemy ahead, is written.
        if (!(c == KomaNASHI && Enemy(ahead))) emit(zr, 1);
        // On the second to last rank, 2 for side 0, an unpromoted lance has one step left, so it
        // is not offered.
        if (two_ahead == EKOMA_WALL) stay = false;
      }
      // Staying unpromoted is offered only for captures. Side 0 may do so from rank 4 downwards,
      // and on rank 3 only if an enemy stands on rank 1 with rank 2 empty.
      if (stay && c != KomaNASHI &&
          (IsBoardSquare(f, zr + 3 * fwd_) || (Enemy(two_ahead) && ahead == KomaNASHI))) {
        emit(zr, 0);
      }
      if (c != KomaNASHI || ahead == EKOMA_WALL) break;
    }
  }

  void PawnMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    const int f = k.file, zr = k.rank + fwd_;
    if (!IsBoardSquare(f, zr)) return;
    const EnginePieceCode c = At(f, zr);
    if (Own(c)) return;
    const EnginePieceCode ahead = At(f, zr + fwd_);
    const bool pawn_ahead = TacticalView::IsPiece(ahead) && Kind(ahead) == EKOMA_FU;
    // A quiet push toward a cell with a pawn beyond it is dropped at depth 1, and in phase 2 at
    // depth 2 as well.
    if (!(d_ >= 3 || c != KomaNASHI || !pawn_ahead || (phase_ != 2 && d_ >= 2))) return;
    // In the camp the pawn always promotes; no unpromoted twin is written.
    if (c != KomaNASHI || v_.InCamp(zr)) {
      v_.EmitBoard(id, f, zr, v_.InCamp(zr) ? 1 : 0);
      return;
    }
    if (Enemy(ahead)) {
      v_.EmitBoard(id, f, zr, 0);
      return;
    }
    if (ahead != KomaNASHI) return;
    const int q = s_ == 0 ? zr : 10 - zr;
    // Looks back down the file for the first piece behind the pawn; an own lance or unpromoted
    // rook there supports the advance.
    const int behind = ScanRay(p_, k.file, k.rank, s_ == 0 ? 1 : 3);
    const EnginePieceCode x = behind < PIECE_ID_COUNT ? p_->koma[behind].code : KomaNASHI;
    const bool backed = Own(x) && (Kind(x) == EKOMA_KY || Kind(x) == EKOMA_HI);
    // q is the destination rank as side 0 would see it, so side 1 moving to rank 6 has q = 4. The
    // depth needed rises with the distance: 2 for q = 4, 4 for q = 5 and 6 for q = 6, the last two
    // only with support from behind.
    if ((q <= 4 || backed) && d_ >= 2 * q - 6) {
      v_.EmitBoard(id, f, zr, 0);
      return;
    }
    const EnginePieceCode two = At(f, zr + 2 * fwd_);
    // In phase 0 a pawn may also advance against a knight or bishop two squares beyond its
    // destination, which its next step would attack.
    if (phase_ == 0 && d_ >= 3 && Enemy(two) && (Kind(two) == EKOMA_KE || Kind(two) == EKOMA_KA)) {
      v_.EmitBoard(id, f, zr, 0);
    }
  }

  void KingMoves(int id) {
    const KomaRecord& k = p_->koma[id];
    for (int dir = 0; dir < 8; ++dir) {
      const int zf = k.file + RayDirections[dir][0], zr = k.rank + RayDirections[dir][1];
      // The king enters only squares the opponent does not attack at all, so a defended piece is
      // not captured here.
      if (!IsBoardSquare(zf, zr) || Own(At(zf, zr)) || Att(o_, zf, zr) != 0) continue;
      // A capture qualifies by itself; a quiet step must end next to an enemy piece, which keeps
      // plain king walks out of the list.
      bool near_enemy = At(zf, zr) != KomaNASHI;
      for (int nd = 0; nd < 8 && !near_enemy; ++nd) {
        near_enemy = Enemy(At(zf + RayDirections[nd][0], zr + RayDirections[nd][1]));
      }
      if (near_enemy) v_.EmitBoard(id, zf, zr, 0);
    }
  }

  TacticalView& v_;
  const EnginePosition* p_;
  // Copied from the view once when the run starts; only phase_ may differ from the view's value,
  // since the constructor limits it.
  const int s_, o_, fwd_, d_;
  int phase_;
};

}  // namespace

int GenerateTacticalMoves(const EngineState& state, const EnginePosition* position, const EngineMove* previous,
                          const EngineMove* threat, int remaining_depth, EngineMove* buffer, int capacity) {
  // Depth 0 and below belong to the horizon generator, so the rules in Tactical start at depth 1.
  const bool horizon = remaining_depth <= 0;
  TacticalView view(state, position, previous, threat, remaining_depth, horizon, buffer, capacity);
  if (horizon) {
    GenerateHorizonTactics(view);
  } else {
    Tactical(view).Run();
  }
  // Both paths write through the same view, so its count covers whichever ran and is the number of
  // records in the buffer.
  return view.count();
}
