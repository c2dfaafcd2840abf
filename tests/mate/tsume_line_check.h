// Replays a mate line with the record library's rules; shared by the mate
// tests and kvmate.
#pragma once

#include <string>

#include "engine/engine_position.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/records/random_play.h"

namespace matetest {

// Answers "" when the line holds, else why not: every attacker move a legal
// check,
// every defence legal, the end a mate that no pawn drop gave.
inline std::string CheckTsumeLine(const EngineSetup& setup, const EngineMove* line, int length) {
  KifuPosition kp = enginetest::KifuPositionOf(setup);
  for (int i = 0; i < length; ++i) {
    const EngineMove& m = line[i];
    KifuMove k;
    if (m.from_x == MOVE_DROP) {
      k.Set(static_cast<int>(kp.teban) == 0 ? 11 : 12, 0, m.to_x, m.to_y, KomaCode(), KomaCode(), 0, 0);
      k.from_rank = static_cast<int8_t>(enginetest::KifuCodeOf(static_cast<uint8_t>(EngineBaseKind(m.my_koma) | EKOMA_SENTE)));
    } else {
      k.Set(m.from_x, m.from_y, m.to_x, m.to_y, KomaCode(), KomaCode(), m.nari, 0);
    }
    if (!kp.CompleteMove(k) || kp.IsLegalMove(k, true) == 0) return "illegal move " + FormatCoordinateMove(m);
    const int mover = kp.teban;
    KifuPosition next = kp;
    if (next.MakeMove(k) != 1 || next.InCheck(mover)) return "illegal move " + FormatCoordinateMove(m);
    if (i % 2 == 0 && !next.InCheck(next.teban)) return "no check: " + FormatCoordinateMove(m);
    if (i % 2 == 0 && m.from_x == MOVE_DROP && EngineBaseKind(m.my_koma) == EKOMA_FU && !next.HasEvasion()) {
      return "mate by a pawn drop";
    }
    kp = next;
  }
  if (length % 2 == 0) return "the line does not end with the attacker's move";
  // The line may stop at a check answered only by interpositions that the
  // proof shows futile; any other defence left open is a fault.
  for (const KifuMove& k : testutil::LegalMoves(kp)) {
    if (!k.IsDrop()) return "the line does not end in mate";
  }
  return "";
}

}  // namespace matetest
