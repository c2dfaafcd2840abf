/*
 * Works out what captures, drops and plain moves are worth without playing them on the board. The
 * core is a private class that lets both sides capture in turn on one square, records the running
 * balance after each capture, and folds the record backwards so that a side may stop when going on
 * would hurt it. The public functions combine it with the piece, hand and king-distance tables to
 * pick captures, price drops and score move lists. A GamePhase of 0 selects fixed piece values,
 * any other phase the king-distance values where a kind has them.
 */
#include "engine/exchange.h"

#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/engine_state.h"
#include "engine/move_list.h"
#include "engine/value_tables.h"

namespace {

// Plays out one exchange on a borrowed position; a null model means fixed piece values. Run has to
// set the target square before Next and Pinned are used, since both read it.
class Exchange {
 public:
  Exchange(const EnginePosition* p, const KingDistanceWorking* model) : p_(p), model_(model) {}

  int Run(int a, int k0, int sf, int sr, int d, int* first_gain) {
    *first_gain = 0;
    if (!IsBoardSquare(sf, sr) || (a & ~1) != 0) return 0;
    const int e = a ^ 1;
    sf_ = sf;
    sr_ = sr;
    const AttackRecord& rec = p_->attack[SquareIndex(sf, sr)];
    Side sides[2];
    // a's order: d first, then its list without d.
    Side& sa = sides[0];
    // d must be in a's list: it then moves to the front and the length stays rec.total[a]. With
    // ids 7, 12, 20 and d 12 the order becomes 12, 7, 20.
    sa.count = 0;
    sa.ids[sa.count++] = static_cast<uint8_t>(d);
    for (int i = 0; i < rec.total[a]; ++i) {
      if (rec.ids[a][i] != d) sa.ids[sa.count++] = rec.ids[a][i];
    }
    sa.direct = rec.direct[a];
    sa.total = sa.count;
    Side& se = sides[1];
    se.count = rec.total[e];
    for (int i = 0; i < se.count; ++i) se.ids[i] = rec.ids[e][i];
    se.direct = rec.direct[e];
    se.total = se.count;

    int gains[2 * ATTACK_SLOTS + 2];
    int n = 0;
    // v is a's balance as if the piece now on the square were already gone, so e's piece k0 counts
    // in a's favour from the start.
    int v = k0 != 0 ? Bv(e, k0, sf, sr) : 0;
    int k = k0;
    for (;;) {
      // a's turn.
      int l, m, ff, fr;
      if (!Next(&sa, a, &l, &m, &ff, &fr)) break;
      if (EngineKind(static_cast<EnginePieceCode>(k)) == EKOMA_OU) {
        gains[n++] = SCORE_MATE;
        break;
      }
      // The victim leaves the board and enters a's hand, and the attacker trades its value at the
      // origin for its value here. A victim worth 100 on the board and 80 in hand and an attacker
      // steady at 500 give g = 180, after which v becomes -320.
      const int g = v + (k != 0 ? Hv(a, k) : 0) - Bv(a, l, ff, fr) + Bv(a, m, sf, sr);
      if (n == 0) *first_gain = g;
      gains[n++] = g;
      v = g - Bv(a, m, sf, sr);
      k = m;
      // e's turn.
      if (!Next(&se, e, &l, &m, &ff, &fr)) {
        if (n == 1) return gains[0];
        break;
      }
      // a captured with its king and e can take back, so that capture gets the worst score. As the
      // first capture it is the result; later it makes a stop one step earlier.
      if (k == EKOMA_OU) {
        gains[n - 1] = -SCORE_MATE;
        break;
      }
      const int h = v - Hv(e, k) + Bv(e, l, ff, fr) - Bv(e, m, sf, sr);
      gains[n++] = h;
      v = h + Bv(e, m, sf, sr);
      k = m;
    }
    if (n == 0) return 0;
    int r = gains[n - 1];
    // The side that would make capture i + 1 chooses between stopping at gains[i] and going on to
    // r. Gains of 180, -770, 200 give a the larger of -770 and 200, then e the smaller of 180 and
    // 200, so e declines and the result is 180. The first capture has no such choice, so results
    // can be negative.
    for (int i = n - 2; i >= 0; --i) {
      // Capture i + 1 was e's when i + 1 is odd.
      if ((i + 1) % 2 == 1) {
        r = gains[i] < r ? gains[i] : r;
      } else {
        r = gains[i] > r ? gains[i] : r;
      }
    }
    return r;
  }

 private:
  struct Side {
    uint8_t ids[ATTACK_SLOTS];
    int count = 0;
    int direct = 0;
    int total = 0;
    int consumed = 0;
    int used = 0;
    bool skipped = false;
  };

  // The side's next usable attacker: its kind l, its kind m after the
  // capture and its square; false when the side has none left.
  bool Next(Side* side, int s, int* l, int* m, int* ff, int* fr) {
    for (;;) {
      // Direct attackers are all tried, but later entries only while none was skipped, because
      // they may stand behind a piece that stays put. With 2 direct of 3 and the first pinned, the
      // second is used and the third is not.
      const bool may = side->consumed < side->direct || (!side->skipped && side->used < side->total);
      if (!may || side->consumed >= side->count) return false;
      const int id = side->ids[side->consumed++];
      const KomaRecord& f = p_->koma[id];
      if (Pinned(s, id)) {
        side->skipped = true;
        continue;
      }
      ++side->used;
      int kind = EngineKind(f.code);
      // A rook or bishop starting in the zone counts as promoted beforehand, so its capture earns
      // no promotion gain.
      if ((kind == EKOMA_HI || kind == EKOMA_KA) && InZone(s, f.rank)) kind |= EKOMA_NARI;
      *l = kind;
      *m = (kind & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU && (InZone(s, f.rank) || InZone(s, sr_))
               ? kind | EKOMA_NARI
               : kind;
      *ff = f.file;
      *fr = f.rank;
      return true;
    }
  }

  // True when the attacker id of side s is pinned against its king on a
  // line that does not pass through the square.
  bool Pinned(int s, int id) const {
    if (id == s) return false;  // the king
    int kf, kr;
    if (!KingSquare(p_, s, &kf, &kr)) return false;
    const KomaRecord& f = p_->koma[id];
    const int fs = Sign(kf - f.file), rs = Sign(kr - f.rank);
    if (fs == 0 && rs == 0) return false;
    int x = f.file + fs, y = f.rank + rs;
    // The frame around the board is not empty and ends the walk. A piece out of line with its
    // king, such as (3,5) against (5,9), steps diagonally and misses it, so the test after the
    // loop also settles alignment.
    while (p_->ban[x][y] == PIECE_ID_EMPTY) {
      x += fs;
      y += rs;
    }
    if (p_->ban[x][y] != s) return false;
    x = f.file - fs;
    y = f.rank - rs;
    while (p_->ban[x][y] == PIECE_ID_EMPTY) {
      x -= fs;
      y -= rs;
    }
    const int pinner = p_->ban[x][y];
    if (pinner >= PIECE_ID_COUNT) return false;
    const EnginePieceCode code = p_->koma[pinner].code;
    if (!IsOwnedBy(code, s ^ 1)) return false;
    const bool orthogonal = fs == 0 || rs == 0;
    const int base = EngineBaseKind(code);
    bool slides = orthogonal ? base == EKOMA_HI : base == EKOMA_KA;
    if (EngineKind(code) == EKOMA_KY) {
      // A lance attacks along the line when its forward step points toward the king.
      const int forward = (s ^ 1) == 0 ? -1 : 1;
      slides = slides || (fs == 0 && rs == forward);
    }
    if (!slides) return false;
    // The square on the line through the piece leaves the pin harmless.
    const int dx = sf_ - f.file, dy = sr_ - f.rank;
    // Diagonals use a cross product. With direction (1,-1) the offset (2,-2) gives -2 on both
    // sides and is on the line, while (2,1) gives -2 against 1.
    const bool on_line = (fs == 0 ? dx == 0 : rs == 0 ? dy == 0 : dx * rs == dy * fs);
    return !on_line;
  }

  int Bv(int s, int kind, int f, int r) const {
    const int cls = KingDistanceClass[kind & 31];
    if (model_ != nullptr && cls >= 0) return KingDistanceValue(*model_, p_, s, cls, f, r);
    return PieceValue[kind & 31];
  }

  // The mask strips promotion, so a captured promoted piece counts as its base kind. Entry c
  // prices the copy that joins c already held; the counts are the position's and do not change
  // during the exchange.
  int Hv(int s, int kind) const {
    const int base = kind & 0x0F;
    if (base < EKOMA_HI || base > EKOMA_FU) return 0;
    const int c = p_->mochigoma[s][base];
    return c < 18 ? HandPieceValue[base][c] : 0;
  }

  const EnginePosition* p_;
  const KingDistanceWorking* model_;
  int sf_ = 0, sr_ = 0;
};

int Value(const EngineState& state, int s, int kind, const EnginePosition* p, int f, int r) {
  const int cls = KingDistanceClass[kind & 31];
  if (cls >= 0) return KingDistanceValue(state.KingDistanceTables, p, s, cls, f, r);
  return PieceValue[kind & 31];
}

int HandGain(const EnginePosition* p, int s, int kind) {
  const int base = kind & 0x0F;
  if (base < EKOMA_HI || base > EKOMA_FU) return 0;
  const int c = p->mochigoma[s][base];
  return c < 18 ? HandPieceValue[base][c] : 0;
}

}  // namespace

int ExchangeValueMaterial(const EnginePosition* p, int a, int k0, int file, int rank, int d, int* first_gain) {
  Exchange x(p, nullptr);
  return x.Run(a, k0, file, rank, d, first_gain);
}

int ExchangeValueModel(const EngineState& state, const EnginePosition* p, int a, int k0, int file, int rank, int d,
                       int* first_gain) {
  Exchange x(p, &state.KingDistanceTables);
  return x.Run(a, k0, file, rank, d, first_gain);
}

int ExchangeValue(const EngineState& state, const EnginePosition* p, int a, int k0, int file, int rank, int d,
                  int* first_gain) {
  return state.GamePhase != 0 ? ExchangeValueModel(state, p, a, k0, file, rank, d, first_gain)
                              : ExchangeValueMaterial(p, a, k0, file, rank, d, first_gain);
}

int DropValue(const EngineState& state, const EnginePosition* p, int s, int k, int file, int rank, int* before) {
  k &= 0x0F;
  *before = 0;
  if (k < EKOMA_HI || k > EKOMA_FU || !IsBoardSquare(file, rank)) return 0;
  int v = state.GamePhase != 0 && KingDistanceClass[k] >= 0 ? Value(state, s, k, p, file, rank) : PieceValue[k];
  // Swaps the fixed board value for the first hand entry. With fixed values and one such piece in
  // hand, the next subtraction removes that same entry and the drop is worth 0 before any
  // recapture.
  if ((k == EKOMA_HI || k == EKOMA_KA) && InZone(s, rank)) v += HandPieceValue[k][0] - PieceValue[k];
  const int c = p->mochigoma[s][k];
  // The piece leaving the hand is priced as the last copy, the entry a capture adds when it
  // becomes the c-th. Other counts fall back to entry 0.
  v -= HandPieceValue[k][c >= 1 && c <= 18 ? c - 1 : 0];
  *before = v;
  const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
  const int o = s ^ 1;
  if (rec.direct[o] == 0) return v;
  int gain;
  const int x = ExchangeValue(state, p, o, k, file, rank, rec.ids[o][0], &gain);
  // The opponent takes back only when it gains: v 40 with x 100 gives -60, with x -30 it stays 40.
  return x > 0 ? v - x : v;
}

int BestCaptureMove(const EngineState& state, const EnginePosition* p, EngineMove* out) {
  const int s = p->teban, o = s ^ 1;
  int best = 0;
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const int target = p->ban[file][rank];
      if (target >= PIECE_ID_COUNT || !IsOwnedBy(p->koma[target].code, o)) continue;
      const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
      for (int i = 0; i < rec.direct[s]; ++i) {
        const int id = rec.ids[s][i];
        int gain;
        const int x = ExchangeValue(state, p, s, EngineKind(p->koma[target].code), file, rank, id, &gain);
        if (x <= best) continue;
        best = x;
        const KomaRecord& f = p->koma[id];
        const int kind = EngineKind(f.code);
        out->from_x = f.file;
        out->from_y = f.rank;
        out->to_x = static_cast<int8_t>(file);
        out->to_y = static_cast<int8_t>(rank);
        out->my_number = static_cast<uint8_t>(id);
        out->my_koma = f.code;
        out->his_number = static_cast<uint8_t>(target);
        out->his_koma = p->koma[target].code;
        out->nari =
            (kind & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU && (InZone(s, f.rank) || InZone(s, rank))
                ? 1
                : 0;
      }
    }
  }
  return best > 0 ? 1 : 0;
}

namespace {

// Only the first listed direct attacker is tried. The square must hold a piece, because its id
// indexes koma without a check here; both callers test that beforehand.
int BestCaptureOn(const EngineState& state, const EnginePosition* p, int file, int rank, int r) {
  const int s = p->teban;
  const AttackRecord& rec = p->attack[SquareIndex(file, rank)];
  if (rec.direct[s] == 0) return r;
  int gain;
  const int x =
      ExchangeValue(state, p, s, EngineKind(p->koma[p->ban[file][rank]].code), file, rank, rec.ids[s][0], &gain);
  return x > r ? x : r;
}

}  // namespace

int BestCaptureGain(const EngineState& state, const EnginePosition* p) {
  const int o = p->teban ^ 1;
  // The start value doubles as the answer for no capture. The list version starts at -10000, so
  // the two results need different tests.
  int r = -100000;
  for (int id = 2; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsBoardSquare(k.file, k.rank) || !IsOwnedBy(k.code, o)) continue;
    r = BestCaptureOn(state, p, k.file, k.rank, r);
  }
  return r;
}

int BestCaptureGainInList(const EngineState& state, const EnginePosition* p) {
  const int o = p->teban ^ 1;
  int r = -10000;
  if (state.SearchPly < 1 || state.SearchPly > PLY_ATTACK_LOG_PLIES) return r;
  int guard = 0;
  for (const PlyAttackLogEntry* e = state.ThreatSquareList[state.SearchPly]; e != nullptr && guard < 81;
       e = e->older, ++guard) {
    const int target = p->ban[e->file][e->rank];
    if (target >= PIECE_ID_COUNT || EngineKind(p->koma[target].code) == EKOMA_OU ||
        !IsOwnedBy(p->koma[target].code, o)) {
      continue;
    }
    r = BestCaptureOn(state, p, e->file, e->rank, r);
  }
  return r;
}

int MoveValueGain(const EngineState& state, const EnginePosition* p, int side, int kind_before, int captured_kind,
                  int from_file, int from_rank, int to_file, int to_rank, int promote) {
  kind_before &= 31;
  captured_kind &= 31;
  int gain = 0;
  // A rook or bishop already in the zone gets no credit for moving or promoting, in line with the
  // exchange code; only a capture can then add a gain.
  if (!((kind_before == EKOMA_HI || kind_before == EKOMA_KA) && InZone(side, from_rank))) {
    const int after = promote != 0 ? kind_before | EKOMA_NARI : kind_before;
    gain = Value(state, side, after, p, to_file, to_rank) - Value(state, side, kind_before, p, from_file, from_rank);
  }
  if (captured_kind != 0) {
    gain += Value(state, side ^ 1, captured_kind, p, to_file, to_rank) + HandGain(p, side, captured_kind);
  }
  return gain;
}

// Before and after read the same table entry unless the piece promotes, so a quiet plain move
// comes out as 0.
int EstimateMoveGain(const EnginePosition* p, int side, int kind_before, int captured_kind, int /*from_file*/,
                     int from_rank, int /*to_file*/, int /*to_rank*/, int promote) {
  kind_before &= 31;
  captured_kind &= 31;
  int gain = 0;
  if (!((kind_before == EKOMA_HI || kind_before == EKOMA_KA) && InZone(side, from_rank))) {
    const int after = promote != 0 ? kind_before | EKOMA_NARI : kind_before;
    gain = PieceValue[after] - PieceValue[kind_before];
  }
  if (captured_kind != 0) gain += PieceValue[captured_kind] + HandGain(p, side, captured_kind);
  return gain;
}

void ScoreMovesStatic(const EngineState& state, const EnginePosition* p, ScoreNode* list) {
  const int s = p->teban;
  // Integer division gives 0 for phase 0 and 1 for both phase 1 and phase 2. With weight 1, a drop
  // with v -60 and before 40 scores -20.
  const int weight = (state.GamePhase + 1) / 2;
  for (ScoreNode* node = list; node != nullptr; node = node->next) {
    const EngineMove* m = node->move;
    if (m == nullptr || m->from_x == MOVE_PASS) {
      node->score = 0;
      continue;
    }
    if (m->from_x == MOVE_DROP) {
      int before;
      const int v = DropValue(state, p, s, EngineBaseKind(m->my_koma), m->to_x, m->to_y, &before);
      node->score = v + weight * before;
      continue;
    }
    const int k0 = EngineKind(m->his_koma);
    if (p->attack[SquareIndex(m->to_x, m->to_y)].direct[s ^ 1] > 0) {
      int gain;
      const int x = ExchangeValue(state, p, s, k0, m->to_x, m->to_y, m->my_number, &gain);
      node->score = x + weight * gain;
      continue;
    }
    // A quiet destination: the move's own gain, and no second term.
    node->score =
        state.GamePhase != 0
            ? MoveValueGain(state, p, s, EngineKind(m->my_koma), k0, m->from_x, m->from_y, m->to_x, m->to_y, m->nari)
            : EstimateMoveGain(p, s, EngineKind(m->my_koma), k0, m->from_x, m->from_y, m->to_x, m->to_y, m->nari);
  }
}

int MakePawnPushMove(const EnginePosition* p, const EngineMove* prev, EngineMove* out) {
  if (prev == nullptr || prev->from_x == MOVE_PASS || !IsBoardSquare(prev->to_x, prev->to_y)) return 0;
  const int s = p->teban;
  const int id = prev->my_number;
  if (id >= PIECE_ID_COUNT || p->ban[prev->to_x][prev->to_y] != id) return 0;
  const KomaRecord& pawn = p->koma[id];
  if (EngineKind(pawn.code) != EKOMA_FU || !IsOwnedBy(pawn.code, s)) return 0;
  const int tf = pawn.file, tr = pawn.rank + (s == 0 ? -1 : 1);
  const int target = p->ban[tf][tr];
  // Empty squares and the frame both hold ids from PIECE_ID_COUNT up, so the first test also
  // covers a pawn facing the edge.
  if (target >= PIECE_ID_COUNT || IsOwnedBy(p->koma[target].code, s) || EngineKind(p->koma[target].code) == EKOMA_OU) {
    return 0;
  }
  out->from_x = static_cast<int8_t>(pawn.file);
  out->from_y = static_cast<int8_t>(pawn.rank);
  out->to_x = static_cast<int8_t>(tf);
  out->to_y = static_cast<int8_t>(tr);
  out->my_number = static_cast<uint8_t>(id);
  out->my_koma = pawn.code;
  out->his_number = static_cast<uint8_t>(target);
  out->his_koma = p->koma[target].code;
  // Testing the target alone is enough: a pawn moves forward, so one that starts in the zone also
  // ends in it.
  out->nari = InZone(s, tr) ? 1 : 0;
  out->next = nullptr;
  return 1;
}
