// The fixed key table shared by the opening book and the record tree's
// position hash: 2344 pairs of 32-bit words. Entries 0 to 2267 are the board
// entries (28 piece rows of 81 squares, 81 * row + 9 * (rank - 1) + file - 1
// as seen from the side to move; rows 0 to 13 the mover's pieces, 14 to 27
// the opponent's), entries 2268 to 2343 the hand entries (one per count).
// Its values are fixed for good: the book files are built with them.
#pragma once

#include <cstdint>

constexpr int JOSEKI_ZOBRIST_PAIRS = 2344;
constexpr int JOSEKI_ZOBRIST_HAND_BASE = 2268;

extern const uint32_t JosekiZobrist[JOSEKI_ZOBRIST_PAIRS][2];
