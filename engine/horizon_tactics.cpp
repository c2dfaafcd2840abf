// The tactical generator at the search horizon: promotions into the enemy
// camp, captures and checks.
#include "engine/board_geometry.h"
#include "engine/line_geometry.h"
#include "engine/tactical_view.h"
#include "engine/value_tables.h"

namespace {

// A promotion or capture is written only above this value, by game phase.
constexpr int kHorizonThreshold[3] = {-100, -100, 150};

// The eight steps from the enemy king to its neighbours, (file, rank) with
// the rank step counted toward the opponent of the side to move.
constexpr int kKingSteps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// By kind: bit j set when a piece of that kind on the king's neighbour j
// gives check.
constexpr uint8_t Steps(std::initializer_list<int> js) {
  uint8_t m = 0;
  for (int j : js) m = static_cast<uint8_t>(m | (1 << j));
  return m;
}
constexpr uint8_t kGoldChecks = Steps({0, 2, 3, 4, 5, 6});
constexpr uint8_t kCheckSteps[32] = {
    0,                       // none
    Steps({0, 2, 4, 6}),     // rook
    Steps({1, 3, 5, 7}),     // bishop
    kGoldChecks,             // gold
    Steps({1, 3, 4, 5, 7}),  // silver
    0,                       // knight
    Steps({4}),              // lance
    Steps({4}),              // pawn
    0,                       // king
    0, 0, 0, 0, 0, 0, 0, 0,  // 9..16
    0xFF,                    // dragon
    0xFF,                    // horse
    0,                       // 19
    kGoldChecks,             // promoted silver
    kGoldChecks,             // promoted knight
    kGoldChecks,             // promoted lance
    kGoldChecks,             // tokin
    0, 0, 0, 0, 0, 0, 0, 0};

bool CanPromoteKind(int kind) { return (kind & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU; }

class Horizon {
 public:
  explicit Horizon(TacticalView& v) : v_(v), t0_(kHorizonThreshold[v.phase < 0 || v.phase > 2 ? 1 : v.phase]) {}

  void Run() {
    PromotionsAndCaptures();
    if (!v_.king) return;
    ContactChecks();
    if (v_.p->mochigoma[v_.s][EKOMA_HI] > 0) DistantDropChecks(EKOMA_HI);
    if (v_.p->mochigoma[v_.s][EKOMA_KA] > 0) DistantDropChecks(EKOMA_KA);
    RookChecks();
    BishopChecks();
  }

 private:
  const EnginePosition* p() const { return v_.p; }

  // A move of the piece promotes when it can and starts or ends in the camp.
  int Promotes(int id, int tr) const {
    const KomaRecord& k = p()->koma[id];
    return CanPromoteKind(EngineKind(k.code)) && (v_.InCamp(k.rank) || v_.InCamp(tr)) ? 1 : 0;
  }

  // --- Promotions and captures ---------------------------------------------

  void PromotionsAndCaptures() {
    for (int id = 0; id < PIECE_ID_COUNT; ++id) {
      const KomaRecord& k = p()->koma[id];
      if (!IsBoardSquare(k.file, k.rank)) continue;
      if (v_.Own(k.code)) {
        switch (EngineKind(k.code)) {
          case EKOMA_HI: RookPromotion(id); break;
          case EKOMA_KA: BishopPromotion(id); break;
          case EKOMA_KE: KnightPromotion(id); break;
          case EKOMA_KY: LancePromotion(id); break;
          case EKOMA_FU: PawnPromotion(id); break;
          default: break;
        }
      } else if (v_.Enemy(k.code) && EngineKind(k.code) != EKOMA_OU && v_.Dir(v_.s, k.file, k.rank) > 0) {
        Captures(k.file, k.rank, k.code);
      }
    }
  }

  // The first cell that is not empty from (f, r) along (df, dr), (f, r)
  // excluded; may be a wall cell.
  void FirstPiece(int f, int r, int df, int dr, int* yf, int* yr) const {
    do {
      f += df;
      r += dr;
    } while (v_.Empty(f, r));
    *yf = f;
    *yr = r;
  }

  void RookPromotion(int id) {
    const KomaRecord& k = p()->koma[id];
    if (v_.InCamp(k.rank)) return;
    int yf, yr;
    FirstPiece(k.file, k.rank, 0, v_.fwd, &yf, &yr);
    // Back from Y toward the rook while inside the camp; a wall cell is
    // never asked about.
    for (int r = yr; r != k.rank; r -= v_.fwd) {
      if (!IsBoardSquare(yf, r)) continue;
      if (!v_.InCamp(r)) return;
      if (v_.OwnAt(yf, r) || v_.Att(v_.o, yf, r) != 0) continue;
      if (r != yr && v_.Empty(yf, r)) v_.EmitBoard(id, yf, r, 1);
      return;
    }
  }

  void BishopPromotion(int id) {
    const KomaRecord& k = p()->koma[id];
    if (!v_.InCamp(k.rank)) {
      for (const int df : {-1, 1}) {
        int yf, yr;
        FirstPiece(k.file, k.rank, df, v_.fwd, &yf, &yr);
        for (int f = yf, r = yr; f != k.file; f -= df, r -= v_.fwd) {
          if (!IsBoardSquare(f, r)) continue;
          if (!v_.InCamp(r)) break;
          if (v_.OwnAt(f, r) || v_.See(v_.s, EngineKind(v_.At(f, r)), f, r, id) <= t0_) continue;
          if (v_.Empty(f, r)) v_.EmitBoard(id, f, r, 1);
          break;
        }
      }
      return;
    }
    int best = -300, bf = 0, br = 0;
    for (int dir = 4; dir < 8; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      int yf, yr;
      FirstPiece(k.file, k.rank, df, dr, &yf, &yr);
      for (int f = yf, r = yr; f != k.file || r != k.rank; f -= df, r -= dr) {
        if (!IsBoardSquare(f, r) || v_.OwnAt(f, r)) continue;
        const int see = v_.See(v_.s, EngineKind(v_.At(f, r)), f, r, id);
        if (see > best) {
          best = see;
          bf = f;
          br = r;
        }
      }
    }
    if (bf != 0 && v_.Empty(bf, br)) v_.EmitBoard(id, bf, br, 1);
  }

  void KnightPromotion(int id) {
    const KomaRecord& k = p()->koma[id];
    const int tr = k.rank + 2 * v_.fwd;
    if (!v_.InCamp(tr)) return;
    for (const int tf : {k.file - 1, k.file + 1}) {
      if (v_.Empty(tf, tr) && v_.See(v_.s, 0, tf, tr, id) > t0_) v_.EmitBoard(id, tf, tr, 1);
    }
  }

  void LancePromotion(int id) {
    const KomaRecord& k = p()->koma[id];
    int yf, yr;
    FirstPiece(k.file, k.rank, 0, v_.fwd, &yf, &yr);
    // The wall counts as standing in the camp.
    if (IsBoardSquare(yf, yr) && !v_.InCamp(yr)) return;
    const int camp_first = v_.s == 0 ? 3 : 7;
    for (int r = v_.InCamp(k.rank) ? k.rank + v_.fwd : camp_first; v_.Empty(k.file, r); r += v_.fwd) {
      if (v_.See(v_.s, 0, k.file, r, id) > t0_) {
        v_.EmitBoard(id, k.file, r, 1);
        return;
      }
    }
  }

  void PawnPromotion(int id) {
    const KomaRecord& k = p()->koma[id];
    const int r = k.rank + v_.fwd;
    if (v_.InCamp(r) && v_.Empty(k.file, r) && v_.See(v_.s, 0, k.file, r, id) > t0_) v_.EmitBoard(id, k.file, r, 1);
  }

  void Captures(int f, int r, EnginePieceCode target) {
    const AttackRecord& a = p()->attack[SquareIndex(f, r)];
    const int kind = EngineKind(target);
    for (int i = 0; i < a.direct[v_.s]; ++i) {
      const int id = a.ids[v_.s][i];
      if (!v_.Reaches(id, f, r)) continue;
      const KomaRecord& k = p()->koma[id];
      const int nari = Promotes(id, r);
      const int value = v_.Dir(v_.o, f, r) == 0 ? v_.MoveGain(EngineKind(k.code), kind, k.file, k.rank, f, r, nari)
                                                 : v_.See(v_.s, kind, f, r, id);
      if (value <= t0_) continue;
      if (nari == 0 && EngineKind(k.code) == EKOMA_KY && ThreatLanceMove(f, r)) continue;
      v_.EmitBoard(id, f, r, nari);
    }
  }

  // In threat mode: the node's threat move is a lance move from the file to
  // a rank other than the given one.
  bool ThreatLanceMove(int file, int rank) const {
    const EngineMove* t = v_.threat;
    return v_.threat_mode && t != nullptr && t->from_x > 0 && EngineKind(t->my_koma) == EKOMA_KY && t->from_x == file &&
           t->to_y != rank;
  }

  // --- Contact checks --------------------------------------------------------

  void ContactChecks() {
    for (int j = 0; j < 8; ++j) {
      const int zf = v_.kf + kKingSteps[j][0], zr = v_.kr + kKingSteps[j][1] * v_.fwd;
      if (!IsBoardSquare(zf, zr) || v_.OwnAt(zf, zr)) continue;
      const EnginePieceCode there = v_.At(zf, zr);
      const AttackRecord& a = p()->attack[SquareIndex(zf, zr)];
      for (int i = 0; i < a.direct[v_.s]; ++i) {
        const int id = a.ids[v_.s][i];
        if (!v_.Reaches(id, zf, zr)) continue;
        const int nari = Promotes(id, zr);
        const int after = EngineKind(p()->koma[id].code) | (nari != 0 ? EKOMA_NARI : 0);
        if ((kCheckSteps[after] & (1 << j)) == 0) continue;
        if (v_.See(v_.s, EngineKind(there), zf, zr, id) > -51) v_.EmitBoardUnlessWritten(id, zf, zr, nari);
      }
      if (there != KomaNASHI) continue;
      for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
        if (p()->mochigoma[v_.s][kind] == 0 || (kCheckSteps[kind] & (1 << j)) == 0) continue;
        if (kind == EKOMA_FU && p()->fuRank[v_.s][zf] != 0) continue;
        if (v_.Dir(v_.o, zf, zr) > 0 && v_.See(v_.o, kind, zf, zr, v_.First(v_.o, zf, zr)) > 50) continue;
        v_.EmitDropUnlessWritten(kind, zf, zr);
      }
    }
  }

  // --- Distant rook and bishop drop checks ---------------------------------

  // Drops of a rook (bishop) on its lines from the king, two or more cells
  // away, that also attack a second target.
  void DistantDropChecks(int kind) {
    const int first_dir = kind == EKOMA_HI ? 0 : 4;
    for (int dir = first_dir; dir < first_dir + 4; ++dir) {
      const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
      if (!v_.Empty(v_.kf + df, v_.kr + dr) || !v_.Empty(v_.kf + 2 * df, v_.kr + 2 * dr)) continue;
      for (int zf = v_.kf + 2 * df, zr = v_.kr + 2 * dr; v_.Empty(zf, zr); zf += df, zr += dr) {
        if (v_.Dir(v_.o, zf, zr) > 0 && v_.See(v_.o, kind, zf, zr, v_.First(v_.o, zf, zr)) >= 1) continue;
        if (SecondTarget(kind, dir, zf, zr)) v_.EmitDrop(kind, zf, zr);
      }
    }
  }

  // True when the drop on Z, checking along dir's line, has a second target.
  bool SecondTarget(int kind, int dir, int zf, int zr) const {
    const int first_dir = kind == EKOMA_HI ? 0 : 4;
    const int back = first_dir + ((dir - first_dir) ^ 2);
    for (int c = first_dir; c < first_dir + 4; ++c) {
      if (c == back) continue;
      int yf, yr;
      FirstPiece(zf, zr, RayDirections[c][0], RayDirections[c][1], &yf, &yr);
      const EnginePieceCode y = v_.At(yf, yr);
      if (!v_.Enemy(y) || EngineKind(y) == EKOMA_FU) continue;
      if (EngineKind(y) == EKOMA_HI) {
        if (kind == EKOMA_HI) return false;
        return true;
      }
      if (kind == EKOMA_KA && EngineKind(y) == EKOMA_KA) return false;
      if (v_.Att(v_.o, yf, yr) == 0 || v_.Att(v_.s, yf, yr) > 0) {
        const int df = RayDirections[dir][0], dr = RayDirections[dir][1];
        if (c == dir && v_.Dir(v_.o, zf - df, zr - dr) == 0) continue;
        return true;
      }
    }
    return false;
  }

  // --- Rook and bishop checks by move -----------------------------------------

  // The capture of an enemy piece Y that stands alone between the slider
  // and the king, not next to the king.
  void CaptureInFront(int id, int df, int dr) {
    const KomaRecord& k = p()->koma[id];
    int yf, yr;
    FirstPiece(k.file, k.rank, df, dr, &yf, &yr);
    const EnginePieceCode y = v_.At(yf, yr);
    if (!v_.Enemy(y) || (yf == v_.kf && yr == v_.kr)) return;
    if (yf + df == v_.kf && yr + dr == v_.kr) return;  // next to the king
    int bf, br;
    FirstPiece(yf, yr, df, dr, &bf, &br);
    if (bf != v_.kf || br != v_.kr) return;
    if (v_.See(v_.s, EngineKind(y), yf, yr, id) < 0) return;
    v_.EmitBoardUnlessWritten(id, yf, yr, Promotes(id, yr));
  }

  // True when the first piece from (f, r) along (df, dr) is the enemy king.
  bool KingFirstFrom(int f, int r, int df, int dr) const {
    int yf, yr;
    FirstPiece(f, r, df, dr, &yf, &yr);
    return yf == v_.kf && yr == v_.kr;
  }

  void RookChecks() {
    for (int id = 2; id <= 3; ++id) {
      const KomaRecord& k = p()->koma[id];
      if (!IsBoardSquare(k.file, k.rank) || !v_.Own(k.code)) continue;
      if (k.file == v_.kf || k.rank == v_.kr) {
        CaptureInFront(id, Sign(v_.kf - k.file), Sign(v_.kr - k.rank));
        continue;
      }
      const bool unpromoted = EngineKind(k.code) == EKOMA_HI;
      const int dist_rank = k.rank > v_.kr ? k.rank - v_.kr : v_.kr - k.rank;
      const int dist_file = k.file > v_.kf ? k.file - v_.kf : v_.kf - k.file;
      if (dist_rank >= 2) {
        const int xf = v_.kf, xr = k.rank;
        if (KingFirstFrom(xf, xr, 0, Sign(v_.kr - xr)) && !v_.OwnAt(xf, xr) && v_.IsDirectAttacker(id, xf, xr) &&
            v_.Reaches(id, xf, xr) && v_.See(v_.s, EngineKind(v_.At(xf, xr)), xf, xr, id) >= 0) {
          v_.EmitBoardUnlessWritten(id, xf, xr, unpromoted && v_.InCamp(k.rank) ? 1 : 0);
        }
      }
      if (dist_file >= 2) {
        const int xf = k.file, xr = v_.kr;
        if (KingFirstFrom(xf, xr, Sign(v_.kf - xf), 0) && !v_.OwnAt(xf, xr) && v_.IsDirectAttacker(id, xf, xr) &&
            v_.Reaches(id, xf, xr) && v_.See(v_.s, EngineKind(v_.At(xf, xr)), xf, xr, id) >= 0) {
          v_.EmitBoardUnlessWritten(id, xf, xr, unpromoted && (v_.InCamp(k.rank) || v_.InCamp(xr)) ? 1 : 0);
        }
      }
    }
  }

  void BishopChecks() {
    for (int id = 4; id <= 5; ++id) {
      const KomaRecord& k = p()->koma[id];
      if (!IsBoardSquare(k.file, k.rank) || !v_.Own(k.code)) continue;
      const int df = v_.kf - k.file, dr = v_.kr - k.rank;
      if (df == dr || df == -dr) {
        CaptureInFront(id, Sign(df), Sign(dr));
        continue;
      }
      BoardSquare crossings[2];
      const int n = DiagonalCrossingSquares(k.file, k.rank, v_.kf, v_.kr, crossings);
      for (int i = 0; i < n; ++i) {
        const int xf = crossings[i].file, xr = crossings[i].rank;
        const int sf = Sign(xf - k.file), sr = Sign(xr - k.rank);
        int yf, yr;
        FirstPiece(k.file, k.rank, sf, sr, &yf, &yr);
        // The first piece stands on X or beyond it: the way to X is free.
        if ((yf - xf) * sf < 0 || (yr - xr) * sr < 0) continue;
        if (v_.OwnAt(xf, xr) || !KingFirstFrom(xf, xr, Sign(v_.kf - xf), Sign(v_.kr - xr))) continue;
        if (v_.See(v_.s, EngineKind(v_.At(xf, xr)), xf, xr, id) < 0) continue;
        v_.EmitBoardUnlessWritten(id, xf, xr, Promotes(id, xr));
      }
    }
  }

  TacticalView& v_;
  const int t0_;
};

}  // namespace

void GenerateHorizonTactics(TacticalView& v) { Horizon(v).Run(); }
