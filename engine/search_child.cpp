/*
 * Prepares what a child node needs once its move has been made on the shared position: its value,
 * key, hash entry, capture tally and the mate threats of both sides. MakeChildContext must run
 * before MakeChildThreats, which reads the hash entry it looked up. As the move is already made,
 * teban is the side to answer and the mover is the other side.
 */
#include "engine/search_child.h"

#include <algorithm>

#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/move_validation.h"
#include "engine/stage_moves.h"
#include "engine/tsume_probe.h"
#include "engine/value_tables.h"

int32_t& CaptureTallyOf(EngineState& state, int ply) {
  static_assert(sizeof(state.CaptureTally) / sizeof(state.CaptureTally[0]) == SEARCH_PLY_LIMIT + 1);
  // Ply -1 is slot 0, and lower plies are clamped to it. Plies 0 and 1 therefore both start from
  // that slot when UpdateCaptureTally looks two plies back.
  return state.CaptureTally[std::clamp(ply, -1, SEARCH_PLY_LIMIT - 1) + 1];
}

void UpdateCaptureTally(EngineState& state, int ply, const EngineMove* move) {
  int32_t points = 0;
  if (move->from_x >= 1 && move->his_koma != KomaNASHI) points = CaptureTallyPoints[EngineBaseKind(move->his_koma)];
  CaptureTallyOf(state, ply) = CaptureTallyOf(state, ply - 2) + points;
}

int32_t KingGuardTerm(int mover, const double sums[2]) {
  return KingGuardPenalty(sums[mover]) - KingGuardPenalty(sums[mover ^ 1]);
}

void MakeChildContext(EngineState& state, const SearchContext& parent, const EngineMove* move,
                      const PositionKey& child_key, int child_ply, SearchContext* child) {
  EnginePosition* p = parent.position;
  const int mover = p->teban ^ 1;
  child->position = p;
  // The parent's value is from the mover's view, so it is negated for the child, where the
  // opponent is to move.
  child->base_value = EvaluateMoveDelta(state, move, p, -parent.base_value);
  child->value = child->base_value;
  child->kakoi[0] = parent.kakoi[0];
  child->kakoi[1] = parent.kakoi[1];
  if (state.GamePhase != 0) {
    UpdateKakoiSums(mover, p, move, child->kakoi);
    child->value += KingGuardTerm(mover, child->kakoi);
  }
  child->positional_added = 0;
  child->key = child_key;
  child->hash_entry = FindPositionHash(state, &child_key, child_ply, move->from_x);
}

int DecodeThreatMove(const EnginePosition* p, int32_t code, EngineMove* out) {
  *out = PassMoveWithEmptyIds();
  if ((code & HASH_VALUE_MATED) == HASH_VALUE_MATED) return 0;
  const int side = p->teban;
  // Origin and target are each file x 10 + rank: 0x4D4C holds 77 and 76, a move from 7,7 to 7,6.
  // An origin file of 0 marks a drop, with the piece kind as the second digit.
  const int from = (code >> 8) & 0x7F;
  const int to = code & 0xFF;
  EngineMove m{};
  m.from_x = static_cast<int8_t>(from / 10);
  m.from_y = static_cast<int8_t>(from % 10);
  m.to_x = static_cast<int8_t>(to / 10);
  m.to_y = static_cast<int8_t>(to % 10);
  if (m.to_x < 1 || m.to_x > 9 || m.to_y < 1 || m.to_y > 9) return -1;
  if (m.from_x == MOVE_DROP) {
    const int kind = m.from_y;
    // The range test comes first because kind is then used as an index into the hand.
    if (kind < EKOMA_HI || kind > EKOMA_FU || p->mochigoma[side][kind] == 0) return -1;
    m.from_y = 0;
    m.my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(side));
  } else {
    if (m.from_y < 1 || m.from_y > 9) return -1;
    const EnginePieceCode code_from = CellCode(p, m.from_x, m.from_y);
    if (!IsPieceOf(code_from, side)) return -1;
    m.my_koma = code_from;
    m.nari = CanPromoteMove(code_from, side, m.from_y, m.to_y) ? 1 : 0;
  }
  const EnginePieceCode target = CellCode(p, m.to_x, m.to_y);
  if (IsPieceOf(target, side)) return -1;
  m.his_koma = target == KomaNASHI ? KomaNASHI : target;
  FillMovePieceIds(p, &m);
  *out = m;
  return 0;
}

void ClearMateThreat(MateThreat* threat) {
  threat->key[0] = threat->key[1] = threat->key[2] = 0;
  threat->move = PassMoveWithEmptyIds();
  threat->ply = 0;
}

void MakeChildThreats(EngineState& state, const SearchContext& child, int gives_check, int ply,
                      const MateThreat parent[2], MateThreat out[2]) {
  const EnginePosition* p = child.position;
  const int o = p->teban;
  const int s = o ^ 1;
  const PositionHashEntry* e = child.hash_entry;
  const bool recorded = e != nullptr && (e->value & HASH_VALUE_THREAT) != 0 && (e->value & HASH_VALUE_MATED) != 0;
  if (recorded) {
    MateThreat t{};
    MateThreatKey(state, p, s, t.key);
    // A code that does not fit this board leaves a zero first key word, as in an emptied record.
    if (DecodeThreatMove(p, e->value, &t.move) != 0) t.key[0] = 0;
    t.ply = ply;
    out[o] = t;
  } else {
    out[o] = parent[o];
  }
  if (gives_check)
    out[s] = parent[s];
  else
    ClearMateThreat(&out[s]);
}
