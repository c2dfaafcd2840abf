/*
 * Draws a table of random words and XORs chosen entries of it into a 64-bit position key.
 * ComputePositionKey builds the key from the whole board and both hands, while UpdateKey reaches
 * the same key by XORing just the entries a move changes. Both read the state's ZobristKeys, so
 * InitZobristKeys has to run first, and keys made before a redraw can't be compared with keys made
 * after it.
 */
#include "engine/position_key.h"

#include "engine/engine_state.h"

void SetRandomSeed(EngineState& state, uint32_t seed) { state.RandomState = seed; }

uint32_t NextRandom(EngineState& state) {
  state.RandomState = state.RandomState * 1664525u + 65537u;
  return state.RandomState;
}

void InitZobristKeys(EngineState& state) {
  for (auto& entry : state.ZobristKeys) {
    entry[0] = NextRandom(state);
    entry[1] = NextRandom(state);
    entry[2] = NextRandom(state) & ZOBRIST_WORD2_MASK;
  }
}

namespace {

using KeyWords = uint32_t[ZOBRIST_ENTRY_COUNT][3];

void XorEntry(const KeyWords& words, PositionKey* key, int entry) {
  // Entries outside the table come only from malformed codes; they add
  // nothing rather than read past the table.
  if (entry < 0 || entry >= ZOBRIST_ENTRY_COUNT) return;
  // XOR undoes itself: applying the same entry a second time removes it, so one routine serves
  // both to place and to lift a piece.
  key->key0 ^= words[entry][0];
  key->key1 ^= words[entry][1];
}

void XorBoard(const KeyWords& words, PositionKey* key, int file, int rank, int kind_index, int owner) {
  XorEntry(words, key, ZobristBoardEntry(SquareIndex(file, rank), kind_index, owner));
}

// Moves side's hand of kind from one count to another in the key.
void XorHandChange(const KeyWords& words, PositionKey* key, int kind, int count_a, int count_b, int owner) {
  if (kind < EKOMA_HI || kind > EKOMA_FU) return;  // kings never enter a hand
  // A count of 0 has an entry too, and ComputePositionKey includes it, so gaining a first piece
  // must take out entry 0 as well as put in entry 1.
  XorEntry(words, key, ZobristHandEntry(kind, count_a, owner));
  XorEntry(words, key, ZobristHandEntry(kind, count_b, owner));
}

int HandCount(const EnginePosition* p, int owner, int kind) {
  return kind >= EKOMA_HI && kind <= EKOMA_FU ? p->mochigoma[owner][kind] : 0;
}

// The XORs of a move; `after` tells whether the position's hand counts are
// those after the move (else before it).
void UpdateKey(const KeyWords& words, const EnginePosition* p, const PositionKey* in, const EngineMove* m,
               PositionKey* out, bool after) {
  PositionKey key = *in;
  if (m->from_x != MOVE_PASS) {
    const int o = EngineOwnerSide(m->my_koma);
    if (m->from_x == MOVE_DROP) {
      const int c = EngineBaseKind(m->my_koma);
      const int n = HandCount(p, o, c);
      // Dropping the last pawn reads n = 0 after the move and pairs it with 1, or n = 1 before it
      // and pairs it with 0; either way the same two entries are XORed.
      XorHandChange(words, &key, c, n, after ? n + 1 : n - 1, o);
      XorBoard(words, &key, m->to_x, m->to_y, c, o);
    } else {
      XorBoard(words, &key, m->from_x, m->from_y, ZobristKindIndex(m->my_koma), o);
      if (m->his_koma != KomaNASHI) {
        // A captured piece leaves the board under the opponent's owner number with its promotion,
        // but joins the mover's hand as its base kind: a promoted pawn goes out as index 15 and
        // comes in as kind 7.
        XorBoard(words, &key, m->to_x, m->to_y, ZobristKindIndex(m->his_koma), o ^ 1);
        const int c = EngineBaseKind(m->his_koma);
        const int n = HandCount(p, o, c);
        XorHandChange(words, &key, c, n, after ? n - 1 : n + 1, o);
      }
      const int k = m->nari != 0 ? EngineBaseKind(m->my_koma) + 8 : ZobristKindIndex(m->my_koma);
      XorBoard(words, &key, m->to_x, m->to_y, k, o);
    }
  }
  *out = key;
}

}  // namespace

void ComputePositionKey(const EngineState& state, const EnginePosition* p, PositionKey* key) {
  const KeyWords& words = state.ZobristKeys;
  PositionKey k{0, 0};
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const EnginePieceCode code = p->koma[p->ban[file][rank]].code;
      if (code != KomaNASHI) XorBoard(words, &k, file, rank, ZobristKindIndex(code), EngineOwnerSide(code));
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
      XorEntry(words, &k, ZobristHandEntry(kind, p->mochigoma[side][kind], side));
    }
  }
  *key = k;
}

void UpdateKeyForMove(const EngineState& state, const EnginePosition* p, const PositionKey* in, const EngineMove* m,
                      PositionKey* out) {
  UpdateKey(state.ZobristKeys, p, in, m, out, true);
}

void UpdateKeyForUnmove(const EngineState& state, const EnginePosition* p, const PositionKey* in, const EngineMove* m,
                        PositionKey* out) {
  UpdateKey(state.ZobristKeys, p, in, m, out, false);
}
