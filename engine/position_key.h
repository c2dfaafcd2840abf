// The engine's random generator, the table of random key words, and the
// 64-bit key of a position with its update by a move.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"

// ---------------------------------------------------------------------------
// Random numbers (computer-player thread only)

// The generator's state is the EngineState's RandomState.

void SetRandomSeed(EngineState& state, uint32_t seed);
// Advances the state (state * 1664525 + 65537, modulo 2^32) and returns it.
uint32_t NextRandom(EngineState& state);

// ---------------------------------------------------------------------------
// Key words

constexpr int ZOBRIST_KIND_COUNT = 17;  // kind index 0..16
constexpr int ZOBRIST_ENTRY_COUNT = 81 * ZOBRIST_KIND_COUNT * 2;
constexpr int ZOBRIST_HAND_MAX = 18;  // hand counts 0..18 have entries
constexpr uint32_t ZOBRIST_WORD2_MASK = 0xFF800000u;

// The key words are the EngineState's ZobristKeys: three words per entry.
// Words 0 and 1 make the engine's key; word 2 has random bits only in its
// top nine bits and serves the mate solvers.

// Kind index of a piece code: the base kind, plus 8 when promoted.
inline int ZobristKindIndex(EnginePieceCode code) {
  return EngineBaseKind(code) + ((code & EKOMA_NARI) != 0 ? 8 : 0);
}
// Entry of a piece of kind index k and owner o (0 sente, 1 gote) on the
// square index s.
inline int ZobristBoardEntry(int square, int kind_index, int owner) {
  return 2 * (ZOBRIST_KIND_COUNT * square + kind_index) + owner;
}
// Entry of a hand holding `count` pieces of kind 1..7. It is the board entry
// with 17 * s + k = 153 * kind + count; both uses share the words.
inline int ZobristHandEntry(int kind, int count, int owner) { return 2 * (153 * kind + count) + owner; }

// Redraws every entry of the state's key words from its random generator,
// in index order: word 0, word 1, then word 2 masked.
void InitZobristKeys(EngineState& state);

// ---------------------------------------------------------------------------
// Position keys

struct PositionKey {
  uint32_t key0;
  uint32_t key1;
};

inline bool operator==(const PositionKey& a, const PositionKey& b) { return a.key0 == b.key0 && a.key1 == b.key1; }

// The key from scratch, with the state's key words: every piece on the board and, for both sides and
// kinds 1..7, the hand entry of the current count. The side to move is not
// part of it.
void ComputePositionKey(const EngineState& state, const EnginePosition* position, PositionKey* key);
// The key after the move from the key before it, reading the hand counts of
// the position after the move. Applied to the key after the move it gives
// the key before it. `in` and `out` may be the same record; a pass leaves
// the key unchanged.
void UpdateKeyForMove(const EngineState& state, const EnginePosition* position, const PositionKey* in,
                      const EngineMove* move, PositionKey* out);
// The same, reading the hand counts of the position before the move.
void UpdateKeyForUnmove(const EngineState& state, const EnginePosition* position, const PositionKey* in,
                        const EngineMove* move, PositionKey* out);
