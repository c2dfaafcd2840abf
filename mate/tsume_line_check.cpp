/*
 * Replays a solution line with the rules of the game record code, independently of the solver's
 * table, and returns an empty string if it holds or a message naming the first fault.
 */
#include "mate/tsume_line_check.h"

#include "engine/kifu_convert.h"
#include "mate/tsume_problem.h"
#include "records/kifu_position.h"
#include "records/legal_moves.h"

std::string CheckTsumeLine(const EngineSetup& setup, const EngineMove* line, int length) {
  KifuPosition kp = EngineToKifuPosition(setup);
  for (int i = 0; i < length; ++i) {
    const EngineMove& m = line[i];
    KifuMove k;
    if (!EngineToKifuMove(kp, m, &k) || kp.IsLegalMove(k, true) == 0) return "illegal move " + FormatCoordinateMove(m);
    const int mover = kp.teban;
    KifuPosition next = kp;
    if (next.MakeMove(k) != 1 || next.InCheck(mover)) return "illegal move " + FormatCoordinateMove(m);
    // Even indices are the attacker's moves, so each of them must give check.
    if (i % 2 == 0 && !next.InCheck(next.teban)) return "no check: " + FormatCoordinateMove(m);
    if (i % 2 == 0 && m.from_x == MOVE_DROP && EngineBaseKind(m.my_koma) == EKOMA_FU && !next.HasEvasion()) {
      return "mate by a pawn drop";
    }
    kp = next;
  }
  if (length % 2 == 0) return "the line does not end with the attacker's move";
  for (const KifuMove& k : FullyLegalMoves(kp)) {
    // Remaining drops are accepted, because the extraction may end a line before useless
    // interpositions.
    if (!k.IsDrop()) return "the line does not end in mate";
  }
  return "";
}
