// The side to move's view of a position shared by the two forms of the
// tactical generator: cells (wall beyond the board), attack counts that
// answer 0 off the board, exchange values, and the writer that applies the
// form's threat filter before appending a record. Internal to the engine.
#pragma once

#include "engine/board_geometry.h"
#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/move_list.h"
#include "engine/stage_moves.h"
#include "engine/tactical_tests.h"

class TacticalView {
 public:
  TacticalView(const EngineState& state_in, const EnginePosition* position, const EngineMove* previous_move,
               const EngineMove* threat_move, int depth, bool horizon, EngineMove* buffer, int capacity)
      : state(state_in),
        p(position),
        s(position->teban),
        o(1 - position->teban),
        fwd(position->teban == 0 ? -1 : 1),
        d(depth),
        phase(state_in.GamePhase),
        threat_mode(state_in.ThreatKey != 0),
        previous(previous_move),
        threat(threat_move),
        horizon_(horizon),
        buffer_(buffer),
        capacity_(buffer == nullptr || capacity < 0 ? 0 : capacity) {
    king = KingSquare(position, o, &kf, &kr);
  }

  const EngineState& state;
  const EnginePosition* p;
  const int s, o, fwd, d, phase;
  const bool threat_mode;
  const EngineMove* previous;
  const EngineMove* threat;
  bool king = false;
  int kf = 0, kr = 0;

  // Cells. Anything off the board reads as the wall, also beyond the ring.
  EnginePieceCode At(int f, int r) const { return CellCode(p, f, r); }
  int IdAt(int f, int r) const { return IsBoardSquare(f, r) ? p->ban[f][r] : PIECE_ID_WALL; }
  bool Empty(int f, int r) const { return IsEmptySquare(p, f, r); }
  static bool IsPiece(EnginePieceCode c) { return c != KomaNASHI && c != EKOMA_WALL; }
  bool Own(EnginePieceCode c) const { return IsPiece(c) && IsOwnedBy(c, s); }
  bool Enemy(EnginePieceCode c) const { return IsPiece(c) && IsOwnedBy(c, o); }
  bool OwnAt(int f, int r) const { return Own(At(f, r)); }
  bool EnemyAt(int f, int r) const { return Enemy(At(f, r)); }

  // Enemy camp of the side to move (where it promotes) and its own camp.
  bool InCamp(int r) const { return InZone(s, r); }
  bool InOwnCamp(int r) const { return InZone(o, r); }

  // Attack counts; 0 for any cell off the board.
  int Att(int side, int f, int r) const {
    return IsBoardSquare(f, r) ? p->attack[SquareIndex(f, r)].total[side] : 0;
  }
  int Dir(int side, int f, int r) const {
    return IsBoardSquare(f, r) ? p->attack[SquareIndex(f, r)].direct[side] : 0;
  }
  // The side's cheapest direct attacker, -1 when none.
  int First(int side, int f, int r) const {
    if (!IsBoardSquare(f, r)) return -1;
    const AttackRecord& a = p->attack[SquareIndex(f, r)];
    return a.direct[side] > 0 ? a.ids[side][0] : -1;
  }
  // Exchange value of side starting on (f, r), where kind k stands, with
  // its piece a; *gain receives the first capture's gain (0 when a never
  // captures). 0 off the board or without a piece.
  int See(int side, int k, int f, int r, int a, int* gain = nullptr) const {
    int g = 0;
    const int v = IsBoardSquare(f, r) && a >= 0 ? ExchangeValue(state, p, side, k, f, r, a, &g) : 0;
    if (gain != nullptr) *gain = g;
    return v;
  }
  // Gain of a move of the side to move without exchange, by the phase's
  // values.
  int MoveGain(int kind, int captured_kind, int ff, int fr, int tf, int tr, int promote) const {
    return phase == 0 ? EstimateMoveGain(p, s, kind, captured_kind, ff, fr, tf, tr, promote)
                      : MoveValueGain(state, p, s, kind, captured_kind, ff, fr, tf, tr, promote);
  }

  // True when the piece id, which attacks (f, r) directly, can move there:
  // a slider's line that runs through the enemy king lists the cell beyond
  // it as attacked, but nothing may pass the king.
  bool Reaches(int id, int f, int r) const {
    const KomaRecord& k = p->koma[id];
    const int df = f - k.file, dr = r - k.rank;
    const int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
    if (adf > 1 || adr > 1) {
      if (df != 0 && dr != 0 && adf != adr) return true;  // a knight's jump
      const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
      for (int x = k.file + sf, y = k.rank + sr; x != f || y != r; x += sf, y += sr) {
        if (p->ban[x][y] != PIECE_ID_EMPTY) return false;
      }
    }
    return true;
  }
  bool IsDirectAttacker(int id, int f, int r) const {
    if (!IsBoardSquare(f, r)) return false;
    const AttackRecord& a = p->attack[SquareIndex(f, r)];
    for (int i = 0; i < a.direct[s]; ++i) {
      if (a.ids[s][i] == id) return true;
    }
    return false;
  }

  // Writing. Each Emit applies the form's threat filter, then appends; the
  // "unless written" forms first look for an equal record.
  int count() const { return count_; }
  bool EmitDrop(int kind, int f, int r) {
    const int id = DropId(p, s, kind);
    if (id < 0 || !Empty(f, r) || !Accepts(id, kind, 0, true, f, r)) return false;
    return Append(DropRecord(kind, id, f, r));
  }
  bool EmitBoard(int id, int f, int r, int nari) {
    if (!IsBoardSquare(f, r) || !Accepts(id, EngineKind(p->koma[id].code), nari, false, f, r)) return false;
    return Append(BoardRecord(id, f, r, nari));
  }
  bool EmitDropUnlessWritten(int kind, int f, int r) {
    const int id = DropId(p, s, kind);
    if (id < 0 || !Empty(f, r) || Written(DropRecord(kind, id, f, r))) return false;
    return EmitDrop(kind, f, r);
  }
  bool EmitBoardUnlessWritten(int id, int f, int r, int nari) {
    if (!IsBoardSquare(f, r) || Written(BoardRecord(id, f, r, nari))) return false;
    return EmitBoard(id, f, r, nari);
  }

 private:
  bool Accepts(int id, int kind, int nari, bool drop, int f, int r) const {
    if (!threat_mode) return true;
    if (horizon_) return MoveCreatesThreat(state, p, drop ? kind : p->koma[id].code, nari, drop ? 1 : 0, f, r) != 0;
    return PassesThreatFilter(state, p, previous, id, nari, drop ? 1 : 0, f, r, d) != 0;
  }
  EngineMove DropRecord(int kind, int id, int f, int r) const {
    EngineMove m{};
    m.from_x = MOVE_DROP;
    m.to_x = static_cast<int8_t>(f);
    m.to_y = static_cast<int8_t>(r);
    m.my_number = static_cast<uint8_t>(id);
    m.his_number = PIECE_ID_EMPTY;
    m.my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(s));
    return m;
  }
  EngineMove BoardRecord(int id, int f, int r, int nari) const {
    EngineMove m{};
    const KomaRecord& k = p->koma[id];
    const int target = p->ban[f][r];
    m.from_x = k.file;
    m.from_y = k.rank;
    m.to_x = static_cast<int8_t>(f);
    m.to_y = static_cast<int8_t>(r);
    m.my_number = static_cast<uint8_t>(id);
    m.his_number = static_cast<uint8_t>(target);
    m.my_koma = k.code;
    m.his_koma = p->koma[target].code;
    m.nari = static_cast<uint8_t>(nari);
    return m;
  }
  bool Written(const EngineMove& m) const {
    for (int i = 0; i < count_; ++i) {
      const EngineMove& w = buffer_[i];
      if (w.to_x == m.to_x && w.to_y == m.to_y && w.my_koma == m.my_koma && w.from_x == m.from_x &&
          (m.from_x == MOVE_DROP || w.from_y == m.from_y) && w.nari == m.nari) {
        return true;
      }
    }
    return false;
  }
  bool Append(const EngineMove& m) {
    if (count_ >= capacity_) return false;
    buffer_[count_++] = m;
    return true;
  }

  const bool horizon_;
  EngineMove* buffer_;
  const int capacity_;
  int count_ = 0;
};

// The form at remaining depth 0 or less.
void GenerateHorizonTactics(TacticalView& v);
