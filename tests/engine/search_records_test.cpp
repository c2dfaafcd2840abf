/*
 * Tests the records a search keeps: packed moves, the position hash, score lists and their move
 * filters, the principal variation, the root best move and the path table. Most tests fill a
 * record through its own functions, read it back and compare it with a result worked out
 * separately, such as a standard stable sort or a key computed after really making the move.
 * Limits get the same attention: full tables, plies outside the arrays, empty lists and codes that
 * do not fit the position. Random input comes from fixed seeds, so a failure repeats.
 */
#include "engine/search_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

TEST(SearchRecords, PackedMovesRoundTripOverRandomGames) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::mt19937 rng(31);
  int checked = 0;
  for (int game = 0; game < 6; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    for (int ply = 0; ply < 120; ++ply) {
      EngineMove buffer[MAX_ENGINE_MOVES];
      int n = 0;
      EngineMove* head = GenerateAllMoves(&p, &n, buffer);
      // A null list means that the side to move has no legal move, so the game ends before its 120
      // plies.
      head = FilterLegalMoves(*engine, &p, head, &n, -1);
      if (head == nullptr) break;
      // The list is copied to a vector because a random pick needs an index. The pointers lead
      // into buffer, so they hold for this ply only.
      std::vector<EngineMove*> moves;
      for (EngineMove* m = head; m != nullptr; m = m->next) moves.push_back(m);
      for (EngineMove* m : moves) {
        const PackedMove packed = PackMove(m);
        ASSERT_GE(packed, 0);
        EngineMove back;
        ASSERT_EQ(UnpackMove(&p, packed, &back), 0);
        // A move with from_x 0 has no source square, so its from_y is not kept in the code and
        // comes back as 0, whatever the generator left there.
        EXPECT_TRUE(back.from_x == m->from_x && back.from_y == (m->from_x == 0 ? 0 : m->from_y) &&
                    back.to_x == m->to_x && back.to_y == m->to_y && back.my_number == m->my_number &&
                    back.his_number == m->his_number && back.my_koma == m->my_koma && back.his_koma == m->his_koma &&
                    back.nari == m->nari);
        // Bits 16 to 22 of the code hold the moving piece, and this pins that layout for code that
        // reads the bits directly.
        EXPECT_EQ((packed >> 16) & 0x7F, m->my_koma);
        ++checked;
      }
      // When captures exist, about half the picks are forced to be one. That puts pieces in hand,
      // so later plies also pack drops.
      std::vector<EngineMove*> captures;
      for (EngineMove* m : moves) {
        if (m->his_koma != KomaNASHI) captures.push_back(m);
      }
      EngineMove* pick =
          !captures.empty() && rng() % 2 == 0 ? captures[rng() % captures.size()] : moves[rng() % moves.size()];
      DoMove(*engine, &p, pick, 0);
    }
  }
  // Games can end early, so this guards against a run that passes because it compared too few
  // moves.
  EXPECT_GT(checked, 10000);
  EnginePosition p;
  SetInitialPosition(&p);
  EngineMove out;
  // A pass is a valid value here: it packs to PACKED_MOVE_NONE, and unpacking that returns 0 for
  // success, not a refusal.
  EXPECT_EQ(PackMove(&(out = MakePass())), PACKED_MOVE_NONE);
  EXPECT_EQ(UnpackMove(&p, PACKED_MOVE_NONE, &out), 0);
  EXPECT_EQ(out.from_x, MOVE_PASS);
  // Codes that do not fit the position are refused: an empty source, a
  // drop of a kind not in hand, a wrong captured code.
  EngineMove bad = MakeBoardMove(p, 7, 7, 7, 6, 0);
  // At the start a pawn stands on 77, so a code that claims a silver there contradicts the board
  // and must be refused.
  bad.my_koma = EKOMA_GI | EKOMA_SENTE;
  EXPECT_EQ(UnpackMove(&p, PackMove(&bad), &out), -1);
  EXPECT_EQ(out.from_x, MOVE_PASS);
  EngineMove drop{};
  drop.from_x = MOVE_DROP;
  drop.to_x = 5;
  drop.to_y = 5;
  drop.my_koma = EKOMA_KI | EKOMA_SENTE;
  // Both hands are empty in the initial position, so there is no gold to drop.
  EXPECT_EQ(UnpackMove(&p, PackMove(&drop), &out), -1);
  // Bits 16 to 22 are zero here, so the code names no moving piece.
  EXPECT_EQ(UnpackMove(&p, 0x0055, &out), -1);
}

TEST(SearchRecords, PositionHashStoresFindsAndFills) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  const PositionKey k{12345u, 678u};
  EXPECT_EQ(FindPositionHash(engine, &k, 2, 7), nullptr);
  // Key, ply and source file together identify an entry. The arguments after them are its
  // contents: value, sequence, move and kind.
  PositionHashEntry* e = StorePositionHash(engine, &k, 2, 7, 0, 0, 0x1234, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(FindPositionHash(engine, &k, 2, 7), e);
  // Another ply or another source file is another entry.
  EXPECT_EQ(FindPositionHash(engine, &k, 3, 7), nullptr);
  EXPECT_EQ(FindPositionHash(engine, &k, 2, 0), nullptr);
  PositionHashEntry* pass = StorePositionHash(engine, &k, 2, MOVE_PASS, 0, 0, PACKED_MOVE_NONE, 0);
  ASSERT_NE(pass, nullptr);
  EXPECT_NE(pass, e);
  EXPECT_EQ(FindPositionHash(engine, &k, 2, MOVE_PASS), pass);
  // A mate mark stays when a later best-move store passes value 0; the move
  // and kind are always replaced, the sequence only by a nonzero byte.
  EXPECT_EQ(StorePositionHash(engine, &k, 2, 7, HASH_VALUE_MATED, 4, 0x2222, HASH_KIND_MATE), e);
  EXPECT_EQ(StorePositionHash(engine, &k, 2, 7, 0, 0, 0x3333, 1), e);
  EXPECT_EQ(e->value, HASH_VALUE_MATED);
  EXPECT_EQ(e->sequence, 4);
  EXPECT_EQ(e->move, 0x3333);
  EXPECT_EQ(e->kind, 1);
  // A threat record: a capture from 34 to 33, and the pass form.
  EXPECT_EQ(EncodeHashThreat(3, 4, 3, 3), 0x8000 | (34 << 8) | 33);
  // The mate mark yields to a store that brings a value of its own; only a value of 0 leaves the
  // old one in place.
  StorePositionHash(engine, &k, 2, 7, HASH_VALUE_THREAT_PASS, 0, 0, 0);
  EXPECT_EQ(e->value, HASH_VALUE_THREAT_PASS);
  // Updates count as stores: five calls so far have made just two entries, e and pass.
  EXPECT_EQ(engine.PositionHash.stores, 5);

  // Keys that share a bucket are told apart.
  const PositionKey s1{POSITION_HASH_BUCKETS, 0u}, s2{0u, POSITION_HASH_BUCKETS};
  PositionHashEntry* e1 = StorePositionHash(engine, &s1, 4, 1, 0, 0, 41, 0);
  PositionHashEntry* e2 = StorePositionHash(engine, &s2, 4, 1, 0, 0, 42, 0);
  ASSERT_TRUE(e1 != nullptr && e2 != nullptr && e1 != e2);
  EXPECT_EQ(FindPositionHash(engine, &s1, 4, 1)->move, 41);
  EXPECT_EQ(FindPositionHash(engine, &s2, 4, 1)->move, 42);
  // The table fills and then refuses new entries while finding and updating
  // the old ones.
  auto key_of = [](int32_t i) {
    // The multiplier is odd, so modulo 2^32 each i gives a different first word, and the unsigned
    // product may wrap without harm. The second word starts at 99, which keeps these keys apart
    // from fresh, {1, 1}.
    return PositionKey{static_cast<uint32_t>(i) * 2654435761u, 99u + static_cast<uint32_t>(i)};
  };
  // The loop runs on the table's own count, since the four entries made above already take up
  // room. The last i stored is therefore POSITION_HASH_ENTRIES - 5, and the highest index looked
  // up below stays under it.
  for (int32_t i = 0; engine.PositionHash.used < POSITION_HASH_ENTRIES; ++i) {
    const PositionKey ki = key_of(i);
    ASSERT_NE(StorePositionHash(engine, &ki, i % 20, 1, i, 0, i, 0), nullptr);
  }
  const PositionKey fresh{1u, 1u};
  EXPECT_EQ(StorePositionHash(engine, &fresh, 2, 1, 0, 0, 5, 0), nullptr);
  EXPECT_EQ(FindPositionHash(engine, &fresh, 2, 1), nullptr);
  for (int32_t i : {0, 1, 7, 4321, POSITION_HASH_ENTRIES - 8}) {
    const PositionKey ki = key_of(i);
    PositionHashEntry* found = FindPositionHash(engine, &ki, i % 20, 1);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->move, i);
  }
  // Filling the table does not move entries, so the pointer from the first store is still the
  // right one.
  EXPECT_EQ(FindPositionHash(engine, &k, 2, 7), e);
  ClearPositionHash(engine);
  EXPECT_EQ(FindPositionHash(engine, &k, 2, 7), nullptr);
  // The same store was refused while the table was full; after the clear there is room again.
  EXPECT_NE(StorePositionHash(engine, &fresh, 2, 1, 0, 0, 5, 0), nullptr);
}

TEST(SearchRecords, SortScoreListIsStableAndListsRelink) {
  std::mt19937 rng(5);
  // Static storage keeps these full-size arrays off the stack.
  static EngineMove moves[MAX_SCORE_NODES];
  static ScoreNode nodes[MAX_SCORE_NODES];
  for (int n : {0, 1, 2, 17, MAX_SCORE_NODES}) {
    ScoreNode* head = MakeScoreList(nodes, moves, n, 3);
    std::vector<std::pair<int, int>> want;  // (score, index)
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(nodes[i].type, 3);
      // Five possible scores over many nodes force ties, and only ties can show whether the sort
      // is stable.
      nodes[i].score = static_cast<int32_t>(rng() % 5);
      want.push_back({nodes[i].score, i});
    }
    // The reference order is highest score first, with equal scores in their original order.
    std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first > b.first; });
    head = SortScoreList(head);
    int i = 0;
    const ScoreNode* prev = nullptr;
    for (ScoreNode* s = head; s != nullptr; s = s->next, ++i) {
      // Stops the walk if the relinked list has a cycle or too many nodes; the check after the
      // loop catches lost ones.
      ASSERT_LT(i, n);
      // Nodes are relinked, not moved in the array, so the offset from nodes is the original
      // index.
      EXPECT_EQ(s - nodes, want[static_cast<size_t>(i)].second);
      EXPECT_EQ(s->prev, prev);
      prev = s;
    }
    EXPECT_EQ(i, n);
  }
  // Marked nodes go, the head included.
  ScoreNode* head = MakeScoreList(nodes, moves, 5, 0);
  nodes[0].score = SCORE_NONE;
  nodes[3].score = SCORE_NONE;
  head = RemoveMarkedNodes(head);
  std::vector<long> left;
  for (ScoreNode* s = head; s != nullptr; s = s->next) left.push_back(s - nodes);
  EXPECT_EQ(left, (std::vector<long>{1, 2, 4}));
  // Node 0 was the head and is gone, so node 1 must become a proper head with no link back to it.
  EXPECT_EQ(head->prev, nullptr);
}

TEST(SearchRecords, OrderMovesFilters) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  engine.NodePly = 3;
  EngineSetup setup = EmptySetup(0);
  // Boards are indexed by file, then rank. This is the position after both earlier moves below,
  // with the silver already on 48 and the gold on 62.
  setup.board[5][9] = EKOMA_OU | EKOMA_SENTE;
  setup.board[5][1] = EKOMA_OU | EKOMA_GOTE;
  setup.board[4][8] = EKOMA_GI | EKOMA_SENTE;
  setup.board[6][2] = EKOMA_KI | EKOMA_GOTE;
  setup.board[8][8] = EKOMA_KE | EKOMA_SENTE;
  setup.hands[0][EKOMA_FU] = 1;
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  // b: sente's silver went from 37 to 48 two plies up; a: gote's gold then
  // stepped sideways from 72 to 62.
  EngineMove b{};
  b.from_x = 3;
  b.from_y = 7;
  b.to_x = 4;
  b.to_y = 8;
  b.my_koma = EKOMA_GI | EKOMA_SENTE;
  b.his_number = PIECE_ID_EMPTY;
  EngineMove a{};
  a.from_x = 7;
  a.from_y = 2;
  a.to_x = 6;
  a.to_y = 2;
  a.my_koma = EKOMA_KI | EKOMA_GOTE;
  a.his_number = PIECE_ID_EMPTY;
  EngineMove moves[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = GenerateAllMoves(&p, &n, moves);
  ASSERT_NE(head, nullptr);
  // Compares squares only, so a promoting and a plain move between the same squares count as one.
  auto has = [&](const ScoreNode* nodes, int count, int fx, int fy, int tx, int ty) {
    for (int i = 0; i < count; ++i) {
      const EngineMove* m = nodes[i].move;
      if (m->from_x == fx && m->from_y == fy && m->to_x == tx && m->to_y == ty) return true;
    }
    return false;
  };
  static ScoreNode nodes[MAX_SCORE_NODES];
  // The silver straight back to 37 after a reversible gold move: removed.
  int made = OrderMoves(engine, nodes, moves, n, 2, nullptr, 0, &a, &b);
  // Exactly one move goes. The silver's other retreat, 48 to 39, must survive, since it does not
  // undo b.
  EXPECT_EQ(made, n - 1);
  EXPECT_FALSE(has(nodes, made, 4, 8, 3, 7));
  EXPECT_TRUE(has(nodes, made, 4, 8, 3, 9));
  EXPECT_EQ(nodes[0].type, 2);
  // The list must end at the last kept node even though a move was left out.
  EXPECT_EQ(nodes[made - 1].next, nullptr);
  // A knight move as a is not reversible: nothing is removed; nor with a
  // pass among the moves, nor above ply 2.
  EngineMove knight = a;
  // Only the piece code changes and the squares stay those of a, so the result depends on the kind
  // of piece that moved.
  knight.my_koma = EKOMA_KE | EKOMA_GOTE;
  EXPECT_EQ(OrderMoves(engine, nodes, moves, n, 2, nullptr, 0, &knight, &b), n);
  EngineMove pass = MakePass();
  EXPECT_EQ(OrderMoves(engine, nodes, moves, n, 2, nullptr, 0, &pass, &b), n);
  EXPECT_EQ(OrderMoves(engine, nodes, moves, n, 2, nullptr, 0, &a, nullptr), n);
  engine.NodePly = 1;
  EXPECT_EQ(OrderMoves(engine, nodes, moves, n, 2, nullptr, 0, &a, &b), n);
  // Tried moves are dropped, also when several share a slot.
  std::vector<PackedMove> tried;
  for (int i = 0; i < n; i += 3) tried.push_back(PackMove(&moves[i]));
  // With a pass as the opponent's move the reversal filter stays idle, so any shortfall in the
  // count comes from the tried moves alone.
  made = OrderMoves(engine, nodes, moves, n, 2, tried.data(), static_cast<int>(tried.size()), &pass, &b);
  EXPECT_EQ(made, n - static_cast<int>(tried.size()));
  for (int i = 0; i < made; ++i) {
    EXPECT_EQ(std::count(tried.begin(), tried.end(), PackMove(nodes[i].move)), 0);
  }
}

TEST(SearchRecords, PvAndRootBestStayInBounds) {
  PvRecord pv;
  ClearPv(&pv);
  // The move of ply p goes to slot p + 1, and length is the last slot filled: ply 1 writes slot 2
  // and gives length 2. The highest ply accepted is therefore PV_SLOTS - 1.
  EXPECT_EQ(SetPvMove(&pv, 1, 111), 1);
  EXPECT_EQ(pv.moves[2], 111);
  EXPECT_EQ(pv.length, 2);
  EXPECT_EQ(SetPvMove(&pv, PV_SLOTS - 1, 5), 1);
  EXPECT_EQ(SetPvMove(&pv, PV_SLOTS, 5), 0);
  EXPECT_EQ(SetPvMove(&pv, -1, 5), 0);
  EXPECT_EQ(SetPvMove(&pv, 1000, 5), 0);
  PvRecord child;
  ClearPv(&child);
  // Each move equals its ply, so a copied slot shows where it came from. The line runs on to the
  // last slot, and plies beyond it are refused.
  for (int ply = 2; ply < 40; ++ply) SetPvMove(&child, ply, ply);
  child.exact = 1;
  PvRecord parent;
  ClearPv(&parent);
  // The parent's move takes slot 2 and the child's line follows from slot 3, where its ply 2 move
  // sits. Length and the exact flag come from the child, as the parent was just cleared.
  ExtendPv(&parent, 1, 77, &child);
  EXPECT_EQ(parent.moves[2], 77);
  EXPECT_EQ(parent.moves[3], 2);
  EXPECT_EQ(parent.length, PV_SLOTS);
  EXPECT_EQ(parent.exact, 1);
  ExtendPv(&parent, 99, 1, &child);  // outside the slots: nothing written
  EXPECT_EQ(parent.moves[2], 77);

  const std::unique_ptr<EngineState> engine = NewEngineState();
  EngineMove out;
  EXPECT_EQ(GetRootBestMove(*engine, &out), 0);
  EXPECT_EQ(GetRootBestScore(*engine), SCORE_NONE);
  EnginePosition p;
  SetInitialPosition(&p);
  const EngineMove m = MakeBoardMove(p, 7, 7, 7, 6, 0);
  SetRootBestMove(*engine, &m);
  SetRootBestValue(*engine, 4);
  // The node's pointers are all null, so the move read back below can only be the one given to
  // SetRootBestMove. Setting the node must not disturb it.
  ScoreNode node{nullptr, 120, 0, 5, 0, nullptr, nullptr};
  SetRootBestNode(*engine, &node);
  ASSERT_EQ(GetRootBestMove(*engine, &out), 1);
  EXPECT_EQ(PackMove(&out), PackMove(&m));
  EXPECT_EQ(GetRootBestValue(*engine), 4);
  EXPECT_EQ(GetRootBestScore(*engine), 120);
  ResetRootBest(*engine);
  EXPECT_EQ(GetRootBestMove(*engine, &out), 0);
  // Plies run from 0 to SEARCH_PLY_LIMIT - 1; outside that range the answer is null, so callers
  // that compute a ply must check it.
  EXPECT_EQ(PlyMove(*engine, SEARCH_PLY_LIMIT), nullptr);
  EXPECT_EQ(PlyMove(*engine, -1), nullptr);
  ASSERT_NE(PlyMove(*engine, 0), nullptr);
  EXPECT_EQ(PlyMove(*engine, 0)->from_x, MOVE_PASS);

  // Quiet major moves: rook, gold, silver, king, dragon only.
  EXPECT_EQ(IsQuietMajorMove(&m), 0);  // a pawn
  const EngineMove rook = MakeBoardMove(p, 2, 8, 3, 8, 0);
  EXPECT_EQ(IsQuietMajorMove(&rook), 1);
  const EngineMove bishop_path = MakeBoardMove(p, 4, 9, 4, 8, 0);
  EXPECT_EQ(IsQuietMajorMove(&bishop_path), 1);  // the gold
}

// The key after the move, by making it.
PositionKey KeyAfter(EngineState& engine, EnginePosition p, const EngineMove& m) {
  // The position is passed by value, so the move is made on a copy and the caller's board stays as
  // it was.
  DoMove(engine, &p, &m, 0);
  PositionKey k;
  ComputePositionKey(engine, &p, &k);
  return k;
}

TEST(SearchRecords, PathRecordsOfTheRootAndTheRooks) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // The keys have to be set up before any position key is computed, and seeding comes before that.
  SetRandomSeed(engine, 3);
  InitZobristKeys(engine);
  EnginePosition p;
  SetInitialPosition(&p);
  SearchContext root{};
  root.position = &p;
  ComputePositionKey(engine, &p, &root.key);
  RecordRootPositions(engine, root);
  // The initial position has 30 legal moves, so the root and its children make 31 records.
  EXPECT_EQ(engine.SearchPathTable.depth, 31);
  // Every ply starts with its mark at 31, so dropping a deeper node's records cannot cut into
  // those of the root.
  for (int ply = 0; ply < PATH_DEPTH_PLIES; ++ply) EXPECT_EQ(engine.PathDepth[ply], 31);
  const SearchPathEntry* e = FindPathEntry(engine, &root.key);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value_b, 1);
  const PositionKey child = KeyAfter(engine, p, MakeBoardMove(p, 7, 7, 7, 6, 0));
  e = FindPathEntry(engine, &child);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value_a, 0);
  EXPECT_EQ(e->value_b, 0);

  // Sente's rook on 28 with no sente pawn on file 2 and a gote pawn on 24:
  // its moves to 27..24 and back to 29 are recorded for ply 2.
  EngineSetup setup = EmptySetup(0);
  setup.board[5][9] = EKOMA_SENTE | EKOMA_OU;
  setup.board[5][1] = EKOMA_GOTE | EKOMA_OU;
  setup.board[2][8] = EKOMA_SENTE | EKOMA_HI;
  setup.board[2][4] = EKOMA_GOTE | EKOMA_FU;
  EnginePosition q;
  ASSERT_EQ(BuildEnginePosition(&q, &setup), 0);
  PositionKey key;
  ComputePositionKey(engine, &q, &key);
  RecordSliderPositions(engine, &q, &key, 2);
  // The sum is the 31 root records, the node itself, four squares up the file and one back. The
  // upward run ends on 24 because the rook takes the pawn there.
  EXPECT_EQ(engine.SearchPathTable.depth, 31 + 1 + 4 + 1);
  // Marks from ply 2 downwards move to the new end, while ply 1 keeps 31, the level to fall back
  // to when ply 2 is recorded again.
  EXPECT_EQ(engine.PathDepth[2], 37);
  EXPECT_EQ(engine.PathDepth[5], 37);
  EXPECT_EQ(engine.PathDepth[1], 31);
  for (int r : {7, 6, 5, 4, 9}) {
    const PositionKey k = KeyAfter(engine, q, MakeBoardMove(q, 2, 8, 2, r, 0));
    e = FindPathEntry(engine, &k);
    ASSERT_NE(e, nullptr) << r;
    // value_a is the ply passed in, against 0 for the child recorded from the root.
    EXPECT_EQ(e->value_a, 2);
    EXPECT_EQ(e->value_b, 0);
  }
  // A second node at ply 2 first drops the records of the first.
  RecordSliderPositions(engine, &p, &root.key, 2);
  // The table falls back to 31 and gains one record for the node. In the initial position the rook
  // on 28 is shut in by its own pawn and knight, so it adds none.
  EXPECT_EQ(engine.SearchPathTable.depth, 32);
}

}  // namespace
