/*
 * Scores a position as the side to move's material minus the opponent's, where material is
 * formation entry plus board value for pieces on the board and count-dependent values for pieces
 * in hand. EvaluateStatic sums this from scratch; the two incremental entry points work out kings
 * and hand counts before and after a move and let Delta apply the difference. Board values depend
 * on state.GamePhase and on tables that SetupPhaseWeights changes in place, so a running value is
 * valid only while both stay as they were. The stage and the king-guard sums are separate measures
 * that are not added to the score.
 */
#include "engine/evaluation.h"

#include <algorithm>
#include <cstdlib>

#include "engine/board_geometry.h"

namespace {

// Sum of the hand cost of n non-pawn pieces.
int32_t HandCountCost(int n) {
  int32_t sum = 0;
  // Entry i is the cost of the (i + 1)th piece: three pieces cost entries 0 + 1 + 2, and dropping
  // one gives back entry 2, which is the step Delta takes. A set has 20 pieces besides kings and
  // pawns, hence the limit.
  for (int i = 0; i < n && i < 20; ++i) sum += HandCountPenalty[i];
  return sum;
}

// Value of the (index + 1)th piece of its kind in hand, so the second pawn is worth
// HandPieceValue[7][1]. A kind or index outside the table yields 0.
int32_t HandValue(int kind, int index) {
  return kind >= 1 && kind <= 7 && index >= 0 && index < 18 ? HandPieceValue[kind][index] : 0;
}

// Formation entry plus board value of a piece.
int32_t PieceTerm(const EngineState& state, int side, int kind, int file, int rank, const int kf[2], const int kr[2]) {
  return FormationValue(state, side, kind, file, rank) +
         BoardPieceValue(state, side, kind, file, rank, kf, kr);
}

// 0x14 to 0x17 are the promoted silver, knight, lance and pawn, which move like a gold; the
// promoted rook and bishop (0x11, 0x12) stay out.
bool IsGoldGroup(int kind) { return kind == EKOMA_KI || (kind >= 0x14 && kind <= 0x17); }

// The change of a move shared by both incremental forms. The caller gives
// the kings before and after the move and the counts after it.
struct MoveCounts {
  int held_after;      // mover's count of the dropped or captured base kind after the move
  int non_pawn_after;  // mover's mochiCount after the move
};

// v is seen from the mover's opponent, so whatever the mover gains is subtracted and whatever the
// mover loses is added. Terms before the move use the old king squares and terms after it the new
// ones, otherwise a king move would be valued against the wrong square.
int Delta(const EngineState& state, const EnginePosition* p, const EngineMove* mv, int m, int v, const MoveCounts& n,
          const int kf_before[2], const int kr_before[2], const int kf_after[2], const int kr_after[2],
          bool position_is_after) {
  const int o = 1 - m;
  if (mv->from_x == MOVE_PASS) return v;
  const int kind = EngineKind(mv->my_koma);
  if (mv->from_x == MOVE_DROP) {
    v += HandValue(kind, n.held_after) - PieceTerm(state, m, kind, mv->to_x, mv->to_y, kf_after, kr_after);
    if (kind != EKOMA_FU) v -= HandCountPenalty[std::clamp(n.non_pawn_after, 0, 19)];
    return v;
  }
  const int promoted = mv->nari != 0 ? (kind | EKOMA_NARI) : kind;
  v += PieceTerm(state, m, kind, mv->from_x, mv->from_y, kf_before, kr_before) -
       PieceTerm(state, m, promoted, mv->to_x, mv->to_y, kf_after, kr_after);
  if (mv->his_koma != KomaNASHI) {
    // The captured piece leaves the board at its promoted value but enters the hand as its base
    // kind: a taken tokin is removed as kind 0x17 and gained as a pawn. With held_after 2 the new
    // piece is number two, hence index 1.
    const int captured = EngineKind(mv->his_koma);
    const int base = EngineBaseKind(mv->his_koma);
    v -= PieceTerm(state, o, captured, mv->to_x, mv->to_y, kf_before, kr_before) + HandValue(base, n.held_after - 1);
    if (base != EKOMA_FU) v += HandCountPenalty[std::clamp(n.non_pawn_after - 1, 0, 19)];
  }
  // In phase 0 BoardPieceValue ignores the kings, so a king move shifts no other piece's value.
  if (EngineBaseKind(mv->my_koma) != EKOMA_OU || state.GamePhase == 0) return v;

  // The king moved: re-value the pieces whose value follows it.
  int delta[2] = {0, 0};
  for (int id = 6; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k)) continue;
    // Before the move the captured piece is still on the board, and its whole term was already
    // taken off above; re-valuing it would count it twice. After the move it is in a hand and the
    // test above skips it.
    if (!position_is_after && id == mv->his_number) continue;
    const int pk = EngineKind(k.code);
    const int owner = EngineOwnerSide(k.code);
    bool revalue = IsGoldGroup(pk);
    if ((pk == EKOMA_GI || pk == EKOMA_KE) && state.GamePhase == 2 && owner == o) {
      const int cls = KingDistanceClass[pk];
      // Ranks in front of the mover's old king count positive: a sente king on rank 9 and a silver
      // on rank 7 give u = 2, row 10. Adding 8 maps -8..8 to rows 0..16.
      const int u = (k.rank - kr_before[m]) * ForwardRankStep(m);
      const int c = std::abs(k.file - kf_before[m]);
      const int entry = state.KingDistanceTables.EnemyKingValue[m][cls][8 + u][c];
      // An enemy silver or knight is re-valued only if its entry against the old king square
      // reached this limit; below it the piece keeps its former value.
      revalue = entry >= (pk == EKOMA_GI ? 470 : 100);
    }
    if (!revalue) continue;
    delta[owner] += BoardPieceValue(state, owner, pk, k.file, k.rank, kf_after, kr_after) -
                    BoardPieceValue(state, owner, pk, k.file, k.rank, kf_before, kr_before);
  }
  return v + delta[o] - delta[m];
}

}  // namespace

void FindKings(const EnginePosition* p, int king_file[2], int king_rank[2]) {
  king_file[0] = king_file[1] = 0;
  king_rank[0] = king_rank[1] = 0;
  // Ids 0 and 1 are the kings but are not tied to a side, so the owner bit decides which slot is
  // filled. Callers recognise a missing king by file 0.
  for (int id = 0; id < 2; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k) || EngineBaseKind(k.code) != EKOMA_OU) continue;
    const int side = EngineOwnerSide(k.code);
    king_file[side] = k.file;
    king_rank[side] = k.rank;
  }
}

int32_t BoardPieceValue(const EngineState& state, int side, int kind, int file, int rank, const int king_file[2],
                        const int king_rank[2]) {
  kind &= 0x1F;
  const int cls = KingDistanceClass[kind];
  if (state.GamePhase != 0 && cls >= 0) {
    return KingDistanceValueWithKings(state.KingDistanceTables, side, cls, file, rank, king_file, king_rank);
  }
  return PieceValue[kind];
}

// Pawn counts weigh one half and the sum is cut to an integer before the board extras are added: a
// rook and three pawns in hand give 3 + 1.5, cut to 4, and one promoted piece on the board makes
// it 7.
int ComputeStage(const EnginePosition* p, const int senkei[2]) {
  int s1 = 0, bishops = 0, pawns = 0;
  for (int side = 0; side < 2; ++side) {
    for (int kind : {EKOMA_HI, EKOMA_KI, EKOMA_GI, EKOMA_KE, EKOMA_KY}) s1 += 3 * p->mochigoma[side][kind];
    bishops += p->mochigoma[side][EKOMA_KA];
    pawns += p->mochigoma[side][EKOMA_FU];
  }
  const int own = senkei[p->teban & 1];
  if (own != 2 && own != 10) s1 += bishops;
  int extra = 0;
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k)) continue;
    const int side = EngineOwnerSide(k.code);
    const bool in_enemy_camp = side == 0 ? k.rank <= 3 : k.rank >= 7;
    const bool unpromoted_pawn = EngineKind(k.code) == EKOMA_FU;
    if (unpromoted_pawn) {
      if (in_enemy_camp) {
        ++pawns;
      } else {
        // Outside the enemy camp the square ahead is always on the board. Of two pawns standing
        // face to face each counts the other, so the pair adds 1 after halving.
        const int ahead = k.rank + ForwardRankStep(side);
        const int there = p->ban[k.file][ahead];
        if (there < PIECE_ID_COUNT && EngineKind(p->koma[there].code) == EKOMA_FU) ++pawns;
      }
    }
    if ((k.code & EKOMA_NARI) != 0) {
      extra += 3;
    } else if (in_enemy_camp) {
      extra += unpromoted_pawn ? 1 : 3;
    }
  }
  const int stage = static_cast<int>(pawns * 0.5 + s1) + extra;
  return std::min(stage, 45);
}

double KingShelterMeasure(const EnginePosition* p) {
  const int s = p->teban & 1;
  const int o = 1 - s;
  int kf[2], kr[2];
  FindKings(p, kf, kr);
  if (kf[s] < 1) return 0.0;
  double m = 0.0;
  // The grid runs from four ranks in front of the king (row 0) to two behind (row 6), with the
  // king's own rank at row 4, and two files to either side with mirrored weights.
  for (int row = 0; row < 7; ++row) {
    const int r = kr[s] + (4 - row) * ForwardRankStep(s);
    for (int f = kf[s] - 2; f <= kf[s] + 2; ++f) {
      const double w = KingShelterWeight[row][std::abs(f - kf[s])];
      if (f < 1 || f > 9 || r < 1 || r > 9) {
        m += 0.5 * w;
        continue;
      }
      const int id = p->ban[f][r];
      const AttackRecord& a = p->attack[SquareIndex(f, r)];
      if (id < PIECE_ID_COUNT) {
        if (EngineOwnerSide(p->koma[id].code) == s) m += KingShelterPieceWeight[EngineKind(p->koma[id].code)] * w;
      } else if (a.direct[s] > 0 && a.direct[o] == 0) {
        m += 0.5 * w;
      }
      // A direct enemy attack costs the full weight whoever stands on the square, so an attacked
      // own piece nets its kind weight minus 1, times w.
      if (a.direct[o] > 0) m -= w;
    }
  }
  const bool enemy_camp = s == 0 ? kr[s] <= 3 : kr[s] >= 7;
  const bool own_camp = s == 0 ? kr[s] >= 7 : kr[s] <= 3;
  if (enemy_camp) m += 5.0;
  if (own_camp) m -= 5.0;
  return m;
}

void SetupPhaseWeights(EngineState& state, const EnginePosition* p, int phase) {
  if (phase != 1 && phase != 2) return;
  // Loading first discards the corner adjustment of an earlier call, so the rule below always
  // starts from the phase's plain tables.
  LoadKingDistanceWorking(&state.KingDistanceTables, phase);
  int kf[2], kr[2];
  FindKings(p, kf, kr);
  for (int side = 0; side < 2; ++side) {
    // Corner rule: a king in its back-rank corner values its guards one
    // file farther as if they were one file nearer.
    const int back_rank = side == 0 ? 9 : 1;
    if (kr[side] == back_rank && (kf[side] == 1 || kf[side] == 9)) {
      for (auto& rows : state.KingDistanceTables.OwnKingValue[side]) {
        for (auto& row : rows) {
          // Going down from column 8 reads each neighbour before it is changed: 50, 30, 40 becomes
          // 50, 50, 40. Going up would carry the 50 through the whole row.
          for (int c = 8; c >= 1; --c) row[c] = std::max(row[c], row[c - 1]);
        }
      }
    }
  }
  const int s = p->teban & 1;
  // The measure includes the camp terms, so a king in its own camp needs more than 21 from the
  // grid to pass 16, one in the enemy camp more than 11.
  if (phase != 2 || kf[s] < 1 || KingShelterMeasure(p) <= 16.0) return;
  // A well sheltered king in the endgame gains little by stepping forward.
  auto& king_row = state.Formation.FormationTable[s][7];
  const int32_t v0 = king_row[SquareIndex(kf[s], kr[s])];
  for (int r = kr[s] + ForwardRankStep(s); r >= 1 && r <= 9; r += ForwardRankStep(s)) {
    for (int f = 1; f <= 9; ++f) {
      // The allowance grows by 70 per rank: one rank ahead is capped at v0 + 70, two at v0 + 140,
      // on all nine files. The king's own rank is not touched, so repeating the cap from the same
      // square changes nothing.
      const int32_t cap = v0 + 70 * std::abs(r - kr[s]);
      int32_t& entry = king_row[SquareIndex(f, r)];
      if (entry > cap) entry = cap;
    }
  }
}

int EvaluateStatic(const EngineState& state, const EnginePosition* p) {
  int kf[2], kr[2];
  FindKings(p, kf, kr);
  int32_t material[2] = {0, 0};
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k)) continue;
    const int side = EngineOwnerSide(k.code);
    material[side] += PieceTerm(state, side, EngineKind(k.code), k.file, k.rank, kf, kr);
  }
  for (int side = 0; side < 2; ++side) {
    for (int kind = 1; kind <= 7; ++kind) {
      for (int j = 0; j < p->mochigoma[side][kind] && j < 18; ++j) material[side] += HandPieceValue[kind][j];
    }
    material[side] -= HandCountCost(p->mochiCount[side]);
  }
  const int s = p->teban & 1;
  return material[s] - material[1 - s];
}

int EvaluateMoveDelta(const EngineState& state, const EngineMove* mv, const EnginePosition* p, int v) {
  if (mv->from_x == MOVE_PASS) return v;
  // The move has been made, so the mover is the side not to move and the hand counts already are
  // the ones Delta wants. Only a king move needs its old square put back.
  const int m = 1 - (p->teban & 1);
  int kf_after[2], kr_after[2];
  FindKings(p, kf_after, kr_after);
  int kf_before[2] = {kf_after[0], kf_after[1]}, kr_before[2] = {kr_after[0], kr_after[1]};
  if (mv->from_x >= 1 && EngineBaseKind(mv->my_koma) == EKOMA_OU) {
    kf_before[m] = mv->from_x;
    kr_before[m] = mv->from_y;
  }
  MoveCounts n{0, p->mochiCount[m]};
  if (mv->from_x == MOVE_DROP) {
    n.held_after = p->mochigoma[m][EngineBaseKind(mv->my_koma)];
  } else if (mv->his_koma != KomaNASHI) {
    n.held_after = p->mochigoma[m][EngineBaseKind(mv->his_koma)];
  }
  return Delta(state, p, mv, m, v, n, kf_before, kr_before, kf_after, kr_after, true);
}

int EvaluateMoveDeltaHorizon(const EngineState& state, const EnginePosition* p, const EngineMove* mv, int v) {
  if (mv->from_x == MOVE_PASS) return v;
  const int m = p->teban & 1;
  int kf_before[2], kr_before[2];
  FindKings(p, kf_before, kr_before);
  int kf_after[2] = {kf_before[0], kf_before[1]}, kr_after[2] = {kr_before[0], kr_before[1]};
  if (mv->from_x >= 1 && EngineBaseKind(mv->my_koma) == EKOMA_OU) {
    kf_after[m] = mv->to_x;
    kr_after[m] = mv->to_y;
  }
  // The hands still show the state before the move, so the counts are predicted: a drop takes one
  // off, a capture adds one, and pawns leave the non-pawn count alone.
  MoveCounts n{0, p->mochiCount[m]};
  if (mv->from_x == MOVE_DROP) {
    const int base = EngineBaseKind(mv->my_koma);
    n.held_after = p->mochigoma[m][base] - 1;
    if (base != EKOMA_FU) n.non_pawn_after = p->mochiCount[m] - 1;
  } else if (mv->his_koma != KomaNASHI) {
    const int base = EngineBaseKind(mv->his_koma);
    n.held_after = p->mochigoma[m][base] + 1;
    if (base != EKOMA_FU) n.non_pawn_after = p->mochiCount[m] + 1;
  }
  return Delta(state, p, mv, m, v, n, kf_before, kr_before, kf_after, kr_after, false);
}

namespace {

double KakoiWeight(int side, int kind, int file, int rank, int kf, int kr) {
  // Positive d lies behind the king, the opposite sign to u in Delta: a sente gold on rank 7 with
  // its king on rank 8 gives d = -1, row 7.
  const int d = (rank - kr) * -ForwardRankStep(side);
  const int c = std::abs(file - kf);
  if (d < -8 || d > 8 || c > 8) return 0.0;
  return KakoiKindWeight[kind & 0x1F] * KakoiOffsetWeight[d + 8][c];
}

}  // namespace

double ComputeKakoiSum(const EnginePosition* p, int side) {
  int kf[2], kr[2];
  FindKings(p, kf, kr);
  double sum = 0.0;
  if (kf[side] < 1) return sum;
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsOnBoard(k) || EngineOwnerSide(k.code) != side) continue;
    sum += KakoiWeight(side, EngineKind(k.code), k.file, k.rank, kf[side], kr[side]);
  }
  return sum;
}

void UpdateKakoiSums(int m, const EnginePosition* p, const EngineMove* mv, double sums[2]) {
  if (mv->from_x == MOVE_PASS) return;
  const int o = 1 - m;
  int kf[2], kr[2];
  FindKings(p, kf, kr);
  // This comes before the king branch because that branch returns early, and a king can capture
  // too. The other side's king has not moved, so its present square is the right reference.
  if (mv->his_koma != KomaNASHI && kf[o] >= 1) {
    sums[o] -= KakoiWeight(o, EngineKind(mv->his_koma), mv->to_x, mv->to_y, kf[o], kr[o]);
  }
  if (mv->from_x >= 1 && EngineBaseKind(mv->my_koma) == EKOMA_OU) {
    // Golds are found by id, so promoted minor pieces, whose ids belong to other kinds, keep the
    // share they had. The golds themselves stood still, so only the king square differs between
    // the two terms.
    for (int id = FirstPieceId[EKOMA_KI]; id < FirstPieceId[EKOMA_KI] + PieceIdCount[EKOMA_KI]; ++id) {
      const KomaRecord& k = p->koma[id];
      if (!IsOnBoard(k) || EngineOwnerSide(k.code) != m) continue;
      const int kind = EngineKind(k.code);
      sums[m] += KakoiWeight(m, kind, k.file, k.rank, mv->to_x, mv->to_y) -
                 KakoiWeight(m, kind, k.file, k.rank, mv->from_x, mv->from_y);
    }
    return;
  }
  if (kf[m] < 1) return;
  const int kind = EngineKind(mv->my_koma);
  // A drop has no origin to remove. A promoting piece leaves with its old kind's weight and
  // arrives with the promoted one.
  if (mv->from_x >= 1) sums[m] -= KakoiWeight(m, kind, mv->from_x, mv->from_y, kf[m], kr[m]);
  const int placed = mv->nari != 0 ? (kind | EKOMA_NARI) : kind;
  sums[m] += KakoiWeight(m, placed, mv->to_x, mv->to_y, kf[m], kr[m]);
}
