/*
 * Checks the position key against values worked out independently of the key functions. The
 * engine's generator fills the key table from a seed, and the expected keys are built here by
 * XORing table entries chosen with index arithmetic of the tests' own. The later tests compare
 * three routes to one key: computing it from scratch, updating it before a move is made, and
 * updating it after. Each test needs its own engine state, seeded and then filled, before any key
 * is computed. The last test carries a key through whole random games.
 */
#include "engine/position_key.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// The key words of (entry), read straight from the table.
PositionKey Words(EngineState& engine, int entry) {
  return PositionKey{engine.ZobristKeys[entry][0], engine.ZobristKeys[entry][1]};
}

// XOR both adds and removes an entry: a second call with the same entry restores the key, and
// order does not matter. Only the first two of an entry's three words take part.
void XorInto(EngineState& engine, PositionKey* k, int entry) {
  k->key0 ^= engine.ZobristKeys[entry][0];
  k->key1 ^= engine.ZobristKeys[entry][1];
}

// Table entries written out from the layout: 81 squares of 17 kinds of 2
// owners; a hand of c holding n shares the entry 2 * (153c + n) + owner.
int BoardEntry(int file, int rank, int kind_index, int owner) {
  // Each square owns 34 consecutive entries. The highest index used, kind 15 of owner 1 on 9-9, is
  // 80 * 34 + 30 + 1 = 2751, inside the 2754 entries of the table.
  return ((file - 1) * 9 + (rank - 1)) * 34 + kind_index * 2 + owner;
}
// The stride of 153 is nine squares of 17 kinds, so the counts of a kind begin at entry 306 *
// kind, which is where rank 1 of file kind + 1 begins. That is why hand and board entries
// coincide.
int HandEntry(int kind, int count, int owner) { return (kind * 153 + count) * 2 + owner; }

// Kind index of a code: 1..8 unpromoted, 9..15 promoted (base + 8).
int KindIndexOf(uint8_t code) { return (code & 0x10) != 0 ? (code & 0x0F) + 8 : code & 0x0F; }

// The key of a plain model position.
PositionKey ModelKey(EngineState& engine, const Model& m) {
  PositionKey k{0, 0};
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const uint8_t code = m.board[f][r];
      if (code != 0) XorInto(engine, &k, BoardEntry(f, r, KindIndexOf(code), SideOf(code)));
    }
  }
  // A hand without a piece of some kind still contributes its entry for count 0, so every position
  // has exactly fourteen hand entries: seven kinds for each side.
  for (int s = 0; s < 2; ++s) {
    for (int kind = 1; kind <= 7; ++kind) XorInto(engine, &k, HandEntry(kind, m.hands[s][kind], s));
  }
  return k;
}

PositionKey KeyOf(EngineState& engine, const EnginePosition& p) {
  PositionKey k;
  ComputePositionKey(engine, &p, &k);
  return k;
}

// Prints both words in decimal, joined by a colon, for the failure messages of CheckMoveKeys.
std::string Hex(const PositionKey& k) { return std::to_string(k.key0) + ":" + std::to_string(k.key1); }

TEST(Random, GeneratorSequenceFromSeed) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 0);
  EXPECT_EQ(NextRandom(engine), 65537u);
  EXPECT_EQ(NextRandom(engine), 1713858062u);
  EXPECT_EQ(NextRandom(engine), 3658007223u);
  EXPECT_EQ(engine.RandomState, 3658007223u);
  SetRandomSeed(engine, 0xFFFFFFFFu);
  // The state wraps modulo 2^32: this step is congruent to 65537 - 1664525 = -1598988, which gives
  // 4293368308. The product is formed in 64 bits and the cast does the wrapping.
  EXPECT_EQ(NextRandom(engine), static_cast<uint32_t>(0xFFFFFFFFull * 1664525ull + 65537ull));
}

TEST(ZobristKeys, FilledInIndexOrderWithMaskedThirdWord) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 4242);
  InitZobristKeys(engine);
  uint64_t state = 4242;
  auto draw = [&] {
    // A second implementation of the generator. The mask keeps the state to 32 bits, and the
    // product of such a state with the multiplier fits in 64 bits, so nothing is lost before
    // masking.
    state = (state * 1664525 + 65537) & 0xFFFFFFFFu;
    return static_cast<uint32_t>(state);
  };
  uint32_t word2_bits = 0;
  for (int e = 0; e < 2754; ++e) {
    ASSERT_EQ(engine.ZobristKeys[e][0], draw()) << e;
    ASSERT_EQ(engine.ZobristKeys[e][1], draw()) << e;
    // The mask applies to the stored word only. The generator goes on from the unmasked draw,
    // otherwise the next entry's first word would differ.
    ASSERT_EQ(engine.ZobristKeys[e][2], draw() & 0xFF800000u) << e;
    word2_bits |= engine.ZobristKeys[e][2];
  }
  // Each of the nine upper bits was set in at least one entry, so the third words are not merely
  // zero, which a mask check alone could not tell.
  EXPECT_EQ(word2_bits, 0xFF800000u);
  EXPECT_EQ(engine.RandomState, static_cast<uint32_t>(state));  // 8262 draws, no more
}

TEST(PositionKey, StartPositionIsBoardAndEmptyHandEntries) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 1);
  InitZobristKeys(engine);
  EnginePosition p;
  SetInitialPosition(&p);
  PositionKey want{0, 0};
  int pieces = 0;
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const uint8_t code = p.koma[p.ban[f][r]].code;
      if (code == 0) continue;
      // The low four bits serve as the kind index directly because no piece is promoted at the
      // start; a promoted one would need the shift by 8 of KindIndexOf.
      XorInto(engine, &want, BoardEntry(f, r, code & 0x0F, (code & 0x20) != 0 ? 0 : 1));
      ++pieces;
    }
  }
  for (int s = 0; s < 2; ++s) {
    for (int kind = 1; kind <= 7; ++kind) XorInto(engine, &want, HandEntry(kind, 0, s));
  }
  EXPECT_EQ(pieces, 40);
  EXPECT_EQ(KeyOf(engine, p), want);
  p.teban = 1;
  EXPECT_EQ(KeyOf(engine, p), want);  // the side to move is not part of the key
}

TEST(PositionKey, HandEntriesShareBoardEntries) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 77);
  InitZobristKeys(engine);
  // One rook in sente's hand is entry 2 * 154 = 308: a sente rook on 2-1.
  EXPECT_EQ(HandEntry(EKOMA_HI, 1, 0), BoardEntry(2, 1, EKOMA_HI, 0));
  // The engine's own index functions must show the same overlap as the arithmetic above.
  EXPECT_EQ(ZobristHandEntry(EKOMA_HI, 1, 0), ZobristBoardEntry(SquareIndex(2, 1), EKOMA_HI, 0));
  const EngineSetup setup = SetupOf({{21, S(EKOMA_HI)}, {55, G(EKOMA_OU)}}, {{0, EKOMA_HI}});
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  // The rook and the hand of one rook cancel; what remains is the king and
  // the other thirteen empty hands.
  PositionKey want = Words(engine, BoardEntry(5, 5, EKOMA_OU, 1));
  for (int s = 0; s < 2; ++s) {
    for (int kind = 1; kind <= 7; ++kind) {
      if (!(s == 0 && kind == EKOMA_HI)) XorInto(engine, &want, HandEntry(kind, 0, s));
    }
  }
  EXPECT_EQ(KeyOf(engine, p), want);
}

TEST(PositionKey, CaptureOfPromotedPieceChangesItsEntries) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 9);
  InitZobristKeys(engine);
  // Sente's silver on 3-3 takes gote's dragon on 2-2 without promoting;
  // sente's rook count goes from 0 to 1, its pawns stay.
  const EngineSetup setup = SetupOf({{33, S(EKOMA_GI)}, {22, G(EKOMA_HI | kNari)}, {59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}},
                                    {{0, EKOMA_FU}, {0, EKOMA_FU}});
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const PositionKey before = KeyOf(engine, p);
  const EngineMove mv = MakeBoardMove(p, 3, 3, 2, 2, 0);
  // Five entries change: the silver leaves 3-3, the dragon leaves 2-2, the entry for no rook in
  // hand is replaced by the one for one rook, and the silver arrives on 2-2. The dragon counts as
  // a plain rook once in hand.
  PositionKey want = before;
  XorInto(engine, &want, BoardEntry(3, 3, EKOMA_GI, 0));
  XorInto(engine, &want, BoardEntry(2, 2, 9, 1));  // the dragon's kind index
  XorInto(engine, &want, HandEntry(EKOMA_HI, 0, 0));
  XorInto(engine, &want, HandEntry(EKOMA_HI, 1, 0));
  XorInto(engine, &want, BoardEntry(2, 2, EKOMA_GI, 0));
  PositionKey unmove;
  // This update is given the position before the move, while UpdateKeyForMove below is given the
  // position after DoMove. Both must reach the same key from the same starting key.
  UpdateKeyForUnmove(engine, &p, &before, &mv, &unmove);
  EXPECT_EQ(unmove, want);
  DoMove(engine, &p, &mv, 0);
  PositionKey after = before;
  UpdateKeyForMove(engine, &p, &after, &mv, &after);  // in and out the same record
  EXPECT_EQ(after, want);
  EXPECT_EQ(KeyOf(engine, p), want);
  // The silver has to be back on 3-3 before the promoting move is built from the position.
  UndoMove(engine, &p, &mv, 0);
  // Promoting on the capture puts the promoted silver's index on 2-2.
  const EngineMove promote = MakeBoardMove(p, 3, 3, 2, 2, 1);
  UpdateKeyForUnmove(engine, &p, &before, &promote, &unmove);
  // The first XOR cancels the unpromoted silver already in the expected key; the second adds the
  // promoted one, index 4 + 8 = 12.
  XorInto(engine, &want, BoardEntry(2, 2, EKOMA_GI, 0));
  XorInto(engine, &want, BoardEntry(2, 2, 12, 0));
  EXPECT_EQ(unmove, want);
}

TEST(PositionKey, PassLeavesKeyUnchanged) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 3);
  InitZobristKeys(engine);
  EnginePosition p;
  SetInitialPosition(&p);
  const PositionKey k = KeyOf(engine, p);
  const EngineMove pass = MakePass();
  // Filled with unrelated words, so that the first check fails if a pass leaves the output
  // unwritten instead of copying the key.
  PositionKey out{1, 2};
  UpdateKeyForMove(engine, &p, &k, &pass, &out);
  EXPECT_EQ(out, k);
  UpdateKeyForUnmove(engine, &p, &k, &pass, &out);
  EXPECT_EQ(out, k);
}

// Counts what the played moves covered, so that the random test cannot pass without having met the
// cases that matter. Moves that are only tried and taken back are not counted.
struct Coverage {
  int drops = 0, promotions = 0, captures = 0, promoted_captured = 0, kingless_games = 0;
};

// Checks a move's keys against a rebuild: the update after the move, the
// update before it and the key from scratch agree, each update undoes
// itself, and taking the move back gives the old key again.
std::string CheckMoveKeys(EngineState& engine, EnginePosition* p, const EngineMove& mv) {
  const PositionKey before = KeyOf(engine, *p);
  PositionKey by_unmove, by_move, back;
  UpdateKeyForUnmove(engine, p, &before, &mv, &by_unmove);
  // Still before the move: applying the same update to its own result must cancel every entry.
  UpdateKeyForUnmove(engine, p, &by_unmove, &mv, &back);
  if (!(back == before)) return "unmove update is not its own inverse";
  DoMove(engine, p, &mv, 0);
  UpdateKeyForMove(engine, p, &before, &mv, &by_move);
  const PositionKey scratch = KeyOf(engine, *p);
  const PositionKey model = ModelKey(engine, ModelOf(*p));
  // The inverse is tested while the move is still on the board, as this update expects. The undo
  // follows before any later return, so the caller gets its position back even when a comparison
  // fails.
  UpdateKeyForMove(engine, p, &by_move, &mv, &back);
  UndoMove(engine, p, &mv, 0);
  if (!(scratch == model)) return "key from scratch " + Hex(scratch) + " differs from the model's " + Hex(model);
  if (!(by_move == scratch)) return "move update " + Hex(by_move) + " differs from scratch " + Hex(scratch);
  if (!(by_unmove == scratch)) return "unmove update " + Hex(by_unmove) + " differs from scratch " + Hex(scratch);
  if (!(back == before)) return "move update is not its own inverse";
  if (!(KeyOf(engine, *p) == before)) return "key after undo differs";
  return "";
}

TEST(PositionKey, IncrementalMatchesScratchOverRandomGames) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  SetRandomSeed(engine, 20240);
  InitZobristKeys(engine);
  Coverage seen;
  for (int game = 0; game < 120; ++game) {
    // A seed for each game keeps its moves independent of how many numbers earlier games drew.
    std::mt19937 rng(static_cast<unsigned>(31000 + game));
    EnginePosition p;
    if (game % 4 == 0) {
      SetInitialPosition(&p);
    } else {
      // Of every four games one starts from the initial position, two from random setups with
      // their kings as generated, and one from a random setup where the side to move loses its
      // king.
      EngineSetup setup = RandomSetup(rng, true);
      if (game % 4 == 3) {
        RemoveKing(&setup, setup.teban);  // a mate problem's attacker
        ++seen.kingless_games;
      }
      ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    }
    PositionKey key = KeyOf(engine, p);
    const int plies = 80 + static_cast<int>(rng() % 60);
    for (int ply = 0; ply < plies; ++ply) {
      const std::vector<EngineMove> moves = PseudoLegalMoves(p);
      if (moves.empty()) break;
      // Six random moves are tried and taken back at each ply, so many more moves are checked than
      // are played.
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(CheckMoveKeys(engine, &p, moves[rng() % moves.size()]), "") << "game " << game << " ply " << ply;
      }
      // Favour captures, promotions and drops.
      std::vector<const EngineMove*> favoured;
      for (const EngineMove& mv : moves) {
        // The captured piece is consulted only for moves from a board square. Drops come in
        // through the uniform choice below.
        if ((mv.from_x > 0 && mv.his_koma != 0) || mv.nari != 0) favoured.push_back(&mv);
      }
      EngineMove mv = moves[rng() % moves.size()];
      // In 45 of 100 cases the move comes from the favoured list, if there is one; otherwise the
      // uniform choice stands.
      if (rng() % 100 < 45 && !favoured.empty()) mv = *favoured[rng() % favoured.size()];
      ASSERT_EQ(CheckMoveKeys(engine, &p, mv), "") << "game " << game << " ply " << ply;
      seen.drops += mv.from_x == MOVE_DROP;
      seen.promotions += mv.nari != 0;
      seen.captures += mv.from_x > 0 && mv.his_koma != 0;
      seen.promoted_captured += mv.from_x > 0 && (mv.his_koma & kNari) != 0;
      DoMove(engine, &p, &mv, 0);
      // The running key is updated in place and only after DoMove, since this update reads the
      // position after the move.
      UpdateKeyForMove(engine, &p, &key, &mv, &key);
    }
    // CheckMoveKeys starts from a fresh key each time; only this comparison shows that up to 139
    // chained updates do not drift.
    ASSERT_EQ(key, KeyOf(engine, p)) << "game " << game;
  }
  // The games reached every kind of key change.
  EXPECT_GT(seen.drops, 100);
  EXPECT_GT(seen.promotions, 100);
  EXPECT_GT(seen.captures, 100);
  // The bound is lower because these captures need a promotion first.
  EXPECT_GT(seen.promoted_captured, 20);
  EXPECT_GT(seen.kingless_games, 0);
}

}  // namespace
