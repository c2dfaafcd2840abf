// The 176-byte image of a position that the engine imports.
#pragma once

#include <cstdint>

// 11 rows of 16 bytes, all 0xFF except: byte 16 * rank + file (file and rank
// 1 to 9) holds the piece code of the square (0 empty), and bytes
// 16 * kind + 11, + 12, + 13 hold the counts of kind 1 to 8 in the first
// player's hand, the second player's hand and the piece box.
struct EngineBoardImage {
  static constexpr int kSize = 176;
  static constexpr int Square(int file, int rank) { return 16 * rank + file; }
  static constexpr int Count(int group, int kind) { return 16 * kind + 11 + group; }

  uint8_t bytes[kSize];
};

static_assert(sizeof(EngineBoardImage) == 176);
