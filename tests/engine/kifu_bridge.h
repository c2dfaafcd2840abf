// Test support: record-model positions and moves on the engine side, for
// cross-checks of the engine's rules against the record library's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine_position.h"
#include "records/engine_board_image.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"

namespace enginetest {

// Record piece code (kind in bits 0..3, 0x10 the second player) to engine
// code; 0 for an empty cell.
inline uint8_t EngineCodeOf(uint8_t kifu) {
  static const uint8_t kKinds[16] = {0, 7, 6, 5, 4, 3, 2, 1, 8, 0x17, 0x16, 0x15, 0x14, 0, 0x12, 0x11};
  const uint8_t kind = kKinds[kifu & 0x0F];
  if (kind == 0) return 0;
  return static_cast<uint8_t>(kind | ((kifu & 0x10) != 0 ? 0x40 : 0x20));
}

// Engine code to record code (the inverse of EngineCodeOf).
inline uint8_t KifuCodeOf(uint8_t engine) {
  if (engine == 0) return 0;
  for (int v = 0; v < 32; ++v) {
    if (v != 0 && EngineCodeOf(static_cast<uint8_t>(v)) == engine) return static_cast<uint8_t>(v);
  }
  return 0;
}

// The engine setup of a record position, through the engine board image.
inline void SetupOfKifuPosition(const KifuPosition& kp, EngineSetup* out) {
  EngineBoardImage image;
  kp.ExportEngineBoard(image);
  EngineSetup setup;
  std::memset(&setup, 0, sizeof(setup));
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      setup.board[file][rank] = EngineCodeOf(image.bytes[EngineBoardImage::Square(file, rank)]);
    }
  }
  for (int kind = 1; kind <= 7; ++kind) {
    const int engine_kind = EngineCodeOf(static_cast<uint8_t>(kind)) & 0x0F;
    setup.hands[0][engine_kind] = image.bytes[EngineBoardImage::Count(0, kind)];
    setup.hands[1][engine_kind] = image.bytes[EngineBoardImage::Count(1, kind)];
  }
  setup.teban = static_cast<uint8_t>(kp.teban);
  *out = setup;
}

// The engine position of a record position. False when the engine refuses it.
inline bool ImportKifuPosition(const KifuPosition& kp, EnginePosition* position) {
  EngineSetup setup;
  SetupOfKifuPosition(kp, &setup);
  return BuildEnginePosition(position, &setup) == 0;
}

// The record position of an engine setup, piece box recounted.
inline KifuPosition KifuPositionOf(const EngineSetup& setup) {
  KifuPosition kp;
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) kp.SetSquare(file, rank, KifuCodeOf(setup.board[file][rank]));
  }
  for (int side = 0; side < 2; ++side) {
    for (int kind = 1; kind <= 7; ++kind) {
      kp.counts[side][KifuCodeOf(static_cast<uint8_t>(kind | 0x20))] = static_cast<int8_t>(setup.hands[side][kind]);
    }
  }
  kp.teban = setup.teban;
  kp.Recount();
  return kp;
}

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
