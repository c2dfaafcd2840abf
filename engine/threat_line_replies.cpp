/*
 * Turns a stored line of threatening moves into candidate replies for the side to move. Entries 0,
 * 2, 4 and so on are read as threats and entry 1 as the answer to the first; the target square Q
 * of a threat yields escapes, defences and, near the root, blocks and interpositions. The stages
 * append to one buffer through a running count, so a stage's writer must be built after the
 * previous stage's count is added. Duplicates across stages are removed last.
 */
#include "engine/threat_replies.h"

#include <algorithm>
#include <cstdlib>

#include "engine/board_geometry.h"
#include "engine/defence_moves.h"
#include "engine/engine_state.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/stage_moves.h"

namespace {

// ---------------------------------------------------------------------------
// Threat replies

struct LineMove {
  bool pass = true;
  bool drop = false;
  int from_f = 0, from_r = 0, to_f = 0, to_r = 0;
  EnginePieceCode mover = KomaNASHI, captured = KomaNASHI;
};

// Fields are packed low to high: four 4-bit coordinates, then two 7-bit piece codes. Low bits
// 0x6777 mean from (7, 7) to (7, 6), and a from file of 0 marks a drop. The early returns leave
// pass set although some fields are filled, so pass has to be tested first.
LineMove Decode(PackedMove packed) {
  LineMove m;
  if (packed < 0) return m;  // a pass
  const uint32_t v = static_cast<uint32_t>(packed);
  m.from_f = static_cast<int>(v & 0xF);
  m.from_r = static_cast<int>((v >> 4) & 0xF);
  m.to_f = static_cast<int>((v >> 8) & 0xF);
  m.to_r = static_cast<int>((v >> 12) & 0xF);
  m.mover = static_cast<EnginePieceCode>((v >> 16) & 0x7F);
  m.captured = static_cast<EnginePieceCode>((v >> 23) & 0x7F);
  if (!IsBoardSquare(m.to_f, m.to_r)) return m;
  m.drop = m.from_f == 0;
  if (!m.drop && !IsBoardSquare(m.from_f, m.from_r)) return m;
  m.pass = false;
  return m;
}

// The drop that blocks a threatened drop onto the empty Q.
void BlockingDrop(const EnginePosition* p, int qf, int qr, StageWriter* out) {
  const int s = p->teban;
  const int rel = RelativeRank(s, qr);
  auto held = [&](int kind) { return p->mochigoma[s][kind] > 0; };
  int kind = 0;
  // A second unpromoted pawn on a file is illegal, so a nonzero fuRank rules the pawn out. A pawn
  // or lance on relative rank 1, or a knight on rank 1 or 2, could not move again. A held piece
  // that is ruled out falls through to the next kind.
  if (held(EKOMA_FU) && p->fuRank[s][qf] == 0 && rel != 1) {
    kind = EKOMA_FU;
  } else if (held(EKOMA_KY) && rel != 1) {
    kind = EKOMA_KY;
  } else if (held(EKOMA_KE) && rel > 2) {
    kind = EKOMA_KE;
  } else if (held(EKOMA_GI)) {
    kind = EKOMA_GI;
  } else {
    int kf, kr;
    // Gold and bishop are spent on a block only when the king stands next to Q; otherwise kind
    // stays 0 and nothing is dropped.
    if (KingSquare(p, s, &kf, &kr) && std::abs(kf - qf) <= 1 && std::abs(kr - qr) <= 1) {
      if (held(EKOMA_KI)) {
        kind = EKOMA_KI;
      } else if (held(EKOMA_KA)) {
        kind = EKOMA_KA;
      }
    }
  }
  if (kind != 0) out->Drop(kind, qf, qr);
}

// True when the opponent's attacker a reaches Q from two or more squares
// away along a line.
bool AttacksFromDistance(int s, const KomaRecord& a, int qf, int qr) {
  const int dx = qf - a.file, dy = qr - a.rank;
  const int dist = std::max(std::abs(dx), std::abs(dy));
  // An adjacent attacker leaves no square to interpose on. This also rules out the one-step moves
  // of a promoted rook or bishop, so below they count as plain line pieces.
  if (dist < 2) return false;
  const int kind = EngineKind(a.code);
  const bool orthogonal = dx == 0 || dy == 0;
  const bool diagonal = std::abs(dx) == std::abs(dy);
  if (kind == EKOMA_HI || kind == (EKOMA_HI | EKOMA_NARI)) return orthogonal;
  if (kind == EKOMA_KA || kind == (EKOMA_KA | EKOMA_NARI)) return diagonal;
  // A lance ahead of Q as seen from s.
  if (kind == EKOMA_KY) return dx == 0 && RelativeRank(s, a.rank) < RelativeRank(s, qr);
  return false;
}

void Interpositions(const EnginePosition* p, int qf, int qr, StageWriter* out) {
  const int s = p->teban, o = s ^ 1;
  const int back = -ForwardRankStep(s);
  const AttackRecord& rec = p->attack[SquareIndex(qf, qr)];
  for (int i = 0; i < rec.direct[o] && !out->full(); ++i) {
    const KomaRecord& a = p->koma[rec.ids[o][i]];
    if (!AttacksFromDistance(s, a, qf, qr)) continue;
    const int fs = Sign(a.file - qf), rs = Sign(a.rank - qr);
    // Starts next to Q and stops before the attacker: with Q at (5, 5) and a rook at (5, 2) it
    // tries (5, 4), then (5, 3). Squares the side does not attack are passed over, as the
    // interposed piece would lack support.
    for (int x = qf + fs, y = qr + rs; x != a.file || y != a.rank; x += fs, y += rs) {
      if (!IsEmptySquare(p, x, y) || DirectCount(p, s, x, y) == 0) continue;
      const EnginePieceCode below = CellCode(p, x, y + back);
      // The pawn to be pushed is itself one of the counted attackers, so two are needed to leave a
      // guard after the push.
      if (DirectCount(p, s, x, y) >= 2 && IsPlain(below, s, EKOMA_FU)) {
        out->Board(p->ban[x][y + back], x, y, InZone(s, y) ? 1 : 0);
      }
      const int rel = RelativeRank(s, y);
      for (int kind : {EKOMA_FU, EKOMA_KY, EKOMA_KE, EKOMA_GI, EKOMA_KI}) {
        if (p->mochigoma[s][kind] == 0) continue;
        if (kind == EKOMA_FU && (p->fuRank[s][x] != 0 || rel == 1)) continue;
        if (kind == EKOMA_KY && rel == 1) continue;
        if (kind == EKOMA_KE && rel <= 2) continue;
        out->Drop(kind, x, y);
        break;
      }
    }
  }
}

// The dragon on V leaves: along each line, the farthest square it can reach
// that holds no piece of s and that the opponent does not attack directly
// (an unguarded enemy piece at the end taken). One move at most.
void DragonEscape(const EnginePosition* p, int vf, int vr, StageWriter* out) {
  const int s = p->teban, o = s ^ 1;
  const int id = p->ban[vf][vr];
  for (int d = 0; d < 4; ++d) {
    const int fs = RayDirections[d][0], rs = RayDirections[d][1];
    int x = vf + fs, y = vr + rs;
    while (IsEmptySquare(p, x, y)) {
      x += fs;
      y += rs;
    }
    if (!IsBoardSquare(x, y)) {
      x -= fs;  // the wall: start on the last square of the board
      y -= rs;
    }
    // Walking back from the far end tries an enemy piece there before the empty squares. Reaching
    // the dragon's own square means this line offers nothing.
    for (; x != vf || y != vr; x -= fs, y -= rs) {
      const EnginePieceCode code = CellCode(p, x, y);
      if (IsOwnedBy(code, s) || EngineKind(code) == EKOMA_OU || DirectCount(p, o, x, y) != 0) continue;
      out->Board(id, x, y, 0);
      return;
    }
  }
}

}  // namespace

int GenerateThreatReplies(const EngineState& state, const EnginePosition* p, const ThreatLine* line, int ply,
                          int depth_limit, EngineMove* buffer, int capacity) {
  if (line == nullptr || buffer == nullptr || capacity <= 0) return 0;
  const int s = p->teban;
  const int n = std::clamp(static_cast<int>(line->count), 0, THREAT_LINE_MOVES);
  const int r = depth_limit - ply;
  int used = 0;
  auto rest = [&]() { return StageWriter(p, buffer + used, capacity - used); };
  const LineMove answer = n > 1 ? Decode(line->moves[1]) : LineMove{};
  for (int i = 0; i < n && used < capacity; i += 2) {
    const LineMove m = Decode(line->moves[i]);
    if (m.pass) continue;
    const int qf = m.to_f, qr = m.to_r;
    const EnginePieceCode on_q = CellCode(p, qf, qr);
    // 1. The threatened piece moves away.
    if (!m.drop) {
      const bool diagonal = std::abs(qf - m.from_f) == std::abs(qr - m.from_r);
      // A bishop threatened along a diagonal stays on the threatened line if it slides there, so
      // its moves are sought on the other diagonal.
      if (EngineBaseKind(m.mover) == EKOMA_KA && diagonal && IsPlain(on_q, s, EKOMA_KA)) {
        used += GenerateBishopLineMoves(p, qf, qr, m.from_f, m.from_r, 0, buffer + used, capacity - used);
      } else if (on_q != KomaNASHI) {
        used += GenerateEscapeMoves(p, qf, qr, r, 0, 0, 0, buffer + used, capacity - used);
      }
    }
    // 2. The square defended, unless a pawn wins a major piece or a general.
    const int taken = EngineBaseKind(m.captured);
    // Guarding Q helps little when a plain pawn takes a bigger piece, since recapturing wins back
    // just the pawn. Base kinds make a promoted rook count as a rook here, while a promoted pawn
    // as the mover does not qualify.
    const bool pawn_wins = EngineKind(m.mover) == EKOMA_FU && m.captured != KomaNASHI &&
                           (taken == EKOMA_HI || taken == EKOMA_KA || taken == EKOMA_KI || taken == EKOMA_GI);
    if (!pawn_wins && used < capacity) {
      used += GenerateDefenceMoves(state, p, qf, qr, r, 0, buffer + used, capacity - used);
    }
    // 3. Near the root: reinforcements, a drop onto the square first, interpositions.
    if (ply <= 4 && used < capacity) {
      used += GenerateLineReinforcements(p, qf, qr, buffer + used, capacity - used);
      StageWriter out = rest();
      if (m.drop && on_q == KomaNASHI) BlockingDrop(p, qf, qr, &out);
      Interpositions(p, qf, qr, &out);
      used += out.count();
    }
    // 4. Room for a piece that the line wins later.
    if (i > 0 && m.captured != KomaNASHI && EngineKind(m.captured) != EKOMA_FU && EngineKind(m.captured) != EKOMA_KY &&
        used < capacity) {
      int vf = qf, vr = qr;
      // If the answer brought its piece to Q, that piece still stands on its starting square now.
      // With an answer from (2, 8) to (2, 4) and a later capture on (2, 4), V is (2, 8). A dropped
      // answer gives (0, 0), which skips the stage.
      if (!answer.pass && answer.to_f == qf && answer.to_r == qr) {
        vf = answer.drop ? 0 : answer.from_f;
        vr = answer.drop ? 0 : answer.from_r;
      }
      if (IsBoardSquare(vf, vr)) {
        used += GenerateClearingMoves(p, vf, vr, buffer + used, capacity - used);
        StageWriter out = rest();
        const EnginePieceCode on_v = CellCode(p, vf, vr);
        if (ply == 2 && IsPieceOf(on_v, s) && EngineKind(on_v) == (EKOMA_HI | EKOMA_NARI)) DragonEscape(p, vf, vr, &out);
        used += out.count();
      }
    }
  }
  // 5. The line's own answer, when it can be played here.
  if (n > 1 && line->moves[1] != PACKED_MOVE_NONE && used < capacity) {
    EngineMove move;
    // The answer was stored for the position after the first threat, so it must be checked against
    // the present one.
    if (UnpackMove(p, line->moves[1], &move) == 0 && move.from_x != MOVE_PASS && IsMoveValid(p, &move) != 0) {
      StageWriter out = rest();
      out.Append(move);
      used += out.count();
    }
  }
  return RemoveDuplicatesSwapLast(buffer, used);
}
