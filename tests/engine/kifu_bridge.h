// Test support: record-model positions and moves on the engine side, for
// cross-checks of the engine's rules against the record library's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine_position.h"
#include "engine/kifu_convert.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"

namespace enginetest {

// Record piece code (kind in bits 0..3, 0x10 the second player) to engine
// code; 0 for an empty cell.
inline uint8_t EngineCodeOf(uint8_t kifu) { return KifuToEnginePiece(kifu); }

// Engine code to record code (the inverse of EngineCodeOf); 0 for a code
// without an owner bit.
inline uint8_t KifuCodeOf(uint8_t engine) {
  return (engine & EKOMA_OWNERS) == 0 ? 0 : EngineToKifuPiece(engine);
}

// The engine setup of a record position.
inline void SetupOfKifuPosition(const KifuPosition& kp, EngineSetup* out) { KifuToEngineSetup(kp, out); }

// The engine position of a record position. False when the engine refuses it.
inline bool ImportKifuPosition(const KifuPosition& kp, EnginePosition* position) {
  EngineSetup setup;
  SetupOfKifuPosition(kp, &setup);
  return BuildEnginePosition(position, &setup) == 0;
}

// The record position of an engine setup, piece box recounted.
inline KifuPosition KifuPositionOf(const EngineSetup& setup) { return EngineToKifuPosition(setup); }

// A key that names a move the same way on both sides: source square (0 and
// the engine kind for a drop), destination and promotion.
inline int MoveKey(int from_file, int from_rank, int to_file, int to_rank, int promote) {
  return (((from_file * 10 + from_rank) * 10 + to_file) * 10 + to_rank) * 2 + (promote != 0 ? 1 : 0);
}

inline int MoveKey(const EngineMove& m) {
  if (m.from_x == MOVE_DROP) return MoveKey(0, m.my_koma & 0x0F, m.to_x, m.to_y, 0);
  return MoveKey(m.from_x, m.from_y, m.to_x, m.to_y, m.nari);
}

inline int MoveKey(const KifuMove& m) {
  if (m.IsDrop()) return MoveKey(0, EngineCodeOf(static_cast<uint8_t>(m.from_rank)) & 0x0F, m.to_file, m.to_rank, 0);
  return MoveKey(m.from_file, m.from_rank, m.to_file, m.to_rank, m.promote);
}

inline std::string DescribeKey(int key) {
  const int promote = key % 2;
  key /= 2;
  const int tr = key % 10, tf = key / 10 % 10, fr = key / 100 % 10, ff = key / 1000;
  if (ff == 0) return "drop kind " + std::to_string(fr) + " to " + std::to_string(tf) + std::to_string(tr);
  return std::to_string(ff) + std::to_string(fr) + "-" + std::to_string(tf) + std::to_string(tr) + (promote ? "+" : "");
}

}  // namespace enginetest
