// The solver's keys, table and move codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/position_key.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/engine_test_support.h"

namespace {

// These tests pin down the mate solver's hash table, its position keys, its packed move codes and
// its capture that hands the piece back. Most of them turn an SFEN string into a position, the
// position into a key, and then store numbers under that key and look them up. The key depends on
// the attacker set in the solver, so SetAttacker comes before TsumeHashKey. The larger tests use
// seeded random streams and compare incremental results with ones rebuilt from scratch, or one
// table with another. Each Fixture has its own engine and table, so nothing stored in one test
// reaches another.
struct Fixture {
  std::unique_ptr<EngineState> engine = NewEngineState();
  // The solver is built on a reference to the engine, so it must stay declared after it: members
  // are built in this order and destroyed in reverse.
  std::unique_ptr<TsumeSolver> solver = std::make_unique<TsumeSolver>(*engine);
  // The size is in kilobytes and an entry takes 28 bytes, so 1 gives 1024 / 28 = 36 entries.
  Fixture(int64_t kb = 64) {
    SetRandomSeed(*engine, 12345);
    EXPECT_EQ(solver->AllocTsumeHash(kb), 1);
  }
};

// EXPECT is used because gtest's ASSERT macros need a function returning void. A bad string is
// therefore reported, but the position is still returned and the test goes on.
EnginePosition FromSfen(const std::string& sfen) {
  EngineSetup setup;
  EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0) << sfen;
  return p;
}

// This leaves side 0, the upper-case side of the SFEN, as the solver's attacker, so later calls in
// the same test see that setting too.
TsumeKey KeyOf(TsumeSolver& s, const std::string& sfen) {
  const EnginePosition p = FromSfen(sfen);
  s.SetAttacker(0);
  TsumeKey k;
  s.TsumeHashKey(&p, &k);
  return k;
}

// Proof and disproof pass between hands on one board in opposite directions. A mate found with G
// and P also holds with G and 2P, and a failure with G and S also holds with S alone. A lookup
// answers 3 for the exact key, 4 when just other hands on the same board were met, and 0 when
// nothing was.
TEST(TsumeTable, RicherAttackerInheritsAProofAndPoorerADisproof) {
  Fixture f;
  TsumeSolver& s = *f.solver;
  const std::string board = "4k4/9/4P4/9/9/9/9/9/9 b ";
  const EnginePosition one = FromSfen(board + "GP 1");
  s.SetAttacker(0);
  TsumeKey k1, k2;
  s.TsumeHashKey(&one, &k1);
  EngineMove mate{};
  mate.from_x = MOVE_DROP;
  mate.to_x = 5;
  mate.to_y = 2;
  mate.my_koma = EKOMA_KI | EKOMA_SENTE;
  // A proof is stored as pn 0 with dn TSUME_INF. The move is kept with it, and a stored proof
  // without a move would read back as a mate already on the board.
  ASSERT_EQ(s.StoreTsumeHash(k1, 0, TSUME_INF, &mate, 0), 1);
  k2 = KeyOf(s, board + "G2P 1");
  int pn, dn, terminal, mark;
  EXPECT_EQ(s.LookupTsumeHash(k2, &pn, &dn, &terminal, &mark), 4);
  EXPECT_EQ(pn, 0);
  EXPECT_EQ(dn, TSUME_INF);
  EngineMove found{};
  const EnginePosition two = FromSfen(board + "G2P 1");
  // There is no entry for G2P itself, so the move comes from the GP entry and is decoded against
  // the richer position.
  EXPECT_EQ(s.FindTsumeBestMove(&two, k2, &found), 4);
  EXPECT_EQ(FormatCoordinateMove(found), "G*5b");
  // The poorer side learns nothing from a proof.
  EXPECT_EQ(s.LookupTsumeHash(KeyOf(s, board + "G 1"), &pn, &dn, &terminal, &mark), 4);
  // The answer is still 4 because the board matched, but pn is the plain starting value 1 instead
  // of the stored 0.
  EXPECT_EQ(pn, 1);

  const TsumeKey gs = KeyOf(s, board + "GS 1");
  ASSERT_EQ(s.StoreTsumeHash(gs, TSUME_INF, 0, nullptr, 1), 1);
  EXPECT_EQ(s.LookupTsumeHash(KeyOf(s, board + "S 1"), &pn, &dn, &terminal, &mark), 4);
  EXPECT_EQ(dn, 0);
  EXPECT_EQ(pn, TSUME_INF);
  EXPECT_EQ(mark, 1) << "the pawn-drop mark comes with a disproof";
}

// CompareTsumeHands gives 1 when the first hand is richer, 2 when the second is, and 0 when
// neither can be used for the other: mixed hands, another board or another side to move.
// HandSuperior looks past the turn and accepts equal hands, hence 1 for a key and its turned copy.
TEST(TsumeTable, KeysIgnoreTheDefendersHandAndCompareOnlyTheAttackers) {
  Fixture f;
  TsumeSolver& s = *f.solver;
  const TsumeKey a = KeyOf(s, "4k4/9/9/9/9/9/9/9/9 b G2p 1");
  const TsumeKey b = KeyOf(s, "4k4/9/9/9/9/9/9/9/9 b Grb 1");
  EXPECT_TRUE(a == b);
  TsumeKey turned = a;
  turned.w[2] ^= TSUME_TURN_BIT;
  EXPECT_EQ(TsumeSolver::HandSuperior(a, turned), 1);
  EXPECT_EQ(TsumeSolver::CompareTsumeHands(a, turned), 0);
  const TsumeKey richer = KeyOf(s, "4k4/9/9/9/9/9/9/9/9 b GS 1");
  EXPECT_EQ(TsumeSolver::CompareTsumeHands(richer, a), 1);
  EXPECT_EQ(TsumeSolver::CompareTsumeHands(a, richer), 2);
  EXPECT_EQ(TsumeSolver::HandSuperior(a, richer), 0);
  const TsumeKey other = KeyOf(s, "4k4/9/9/9/9/9/9/9/9 b S2P 1");
  // One hand has the silver and a gold, the other the silver and two pawns, so neither contains
  // the other.
  EXPECT_EQ(TsumeSolver::CompareTsumeHands(richer, other), 0) << "fields going both ways";
  const TsumeKey moved = KeyOf(s, "3k5/9/9/9/9/9/9/9/9 b G 1");
  EXPECT_EQ(TsumeSolver::CompareTsumeHands(richer, moved), 0) << "another board";
}

TEST(TsumeTable, StoredNumbersOnlyGrowAndProofsStay) {
  Fixture f;
  TsumeSolver& s = *f.solver;
  const TsumeKey k = KeyOf(s, "4k4/9/9/9/9/9/9/9/9 b G 1");
  int pn, dn, terminal, mark;
  ASSERT_EQ(s.StoreTsumeHash(k, 5, 7, nullptr, 0), 1);
  // Each number keeps its own maximum: after (5, 7) and (9, 3) the entry holds (9, 7), a pair that
  // was never stored as such.
  s.StoreTsumeHash(k, 9, 3, nullptr, 0);
  EXPECT_EQ(s.LookupTsumeHash(k, &pn, &dn, &terminal, &mark), 3);
  EXPECT_EQ(pn, 9);
  EXPECT_EQ(dn, 7);
  // Smaller numbers change nothing, yet the mark is still taken over from this store.
  s.StoreTsumeHash(k, 2, 2, nullptr, 1);
  s.LookupTsumeHash(k, &pn, &dn, &terminal, &mark);
  EXPECT_EQ(pn, 9);
  EXPECT_EQ(dn, 7);
  EXPECT_EQ(mark, 1);
  s.StoreTsumeHash(k, TSUME_INF, 4, nullptr, 0);
  s.LookupTsumeHash(k, &pn, &dn, &terminal, &mark);
  EXPECT_EQ(pn, TSUME_INF);
  EXPECT_EQ(dn, 0) << "an infinite pn is a disproof";

  const TsumeKey p = KeyOf(s, "4k4/9/9/9/9/9/9/9/9 b S 1");
  s.StoreTsumeHash(p, 0, TSUME_INF, nullptr, 0);
  // The first result is final: neither the opposite result nor the open numbers 40 and 40 may
  // displace the proof.
  s.StoreTsumeHash(p, TSUME_INF, 0, nullptr, 0);
  s.StoreTsumeHash(p, 40, 40, nullptr, 0);
  EXPECT_EQ(s.LookupTsumeHash(p, &pn, &dn, &terminal, &mark), 3);
  EXPECT_EQ(pn, 0);
  EXPECT_EQ(terminal, 1) << "a proof without a move is a mate on the board";
}

TEST(TsumeTable, AFullTableOfResolvedEntriesTakesNothingNew) {
  Fixture f(1);  // 36 entries
  TsumeSolver& s = *f.solver;
  const uint32_t capacity = s.TableCapacity();
  ASSERT_EQ(capacity, 1024u / 28u);
  TsumeKey k{{1, 2, 0}};
  for (uint32_t i = 0; i < capacity; ++i) {
    k.w[0] = i * 2654435761u;
    k.w[1] = i;
    // Odd entries become proofs and even ones disproofs, so none is left that the table may give
    // up.
    ASSERT_EQ(s.StoreTsumeHash(k, i % 2 ? 0 : TSUME_INF, i % 2 ? TSUME_INF : 0, nullptr, 0), 1);
  }
  // No stored key has 999 in this word, so the store needs a new entry and cannot merge into an
  // old one.
  k.w[1] = 999;
  EXPECT_EQ(s.StoreTsumeHash(k, 3, 3, nullptr, 0), 0);
  // One unresolved entry is taken over, and the new key is found.
  TsumeKey open{{7, 5, 0}};
  s.ClearTsumeHash();
  for (uint32_t i = 0; i < capacity; ++i) {
    open.w[1] = i;
    // Entry 3 alone stays open, at 2 and 2, which makes it the one the next store must replace.
    s.StoreTsumeHash(open, i == 3 ? 2 : TSUME_INF, i == 3 ? 2 : 0, nullptr, 0);
  }
  EXPECT_EQ(s.StoreTsumeHash(k, 3, 3, nullptr, 0), 1);
  int pn, dn, terminal, mark;
  EXPECT_EQ(s.LookupTsumeHash(k, &pn, &dn, &terminal, &mark), 3);
  open.w[1] = 3;
  EXPECT_EQ(s.LookupTsumeHash(open, &pn, &dn, &terminal, &mark), 0);
}

TEST(TsumeTable, SizesAreCappedAndAFailedAllocationRefusesToSearch) {
  Fixture f;
  TsumeSolver& s = *f.solver;
  // A size of 0 drops the table the fixture had allocated, which is how the test gets a solver
  // without one.
  EXPECT_EQ(s.AllocTsumeHash(0), 0);
  EXPECT_FALSE(s.HasTable());
  EnginePosition p = FromSfen("4k4/9/4P4/9/9/9/9/9/9 b G 1");
  EngineMove m{};
  EXPECT_EQ(s.SearchTsume(&p, &m, 100), TSUME_NOMEMORY);
  EXPECT_EQ(s.TsumeSearchNeeded(&p, &m), 1);
  EXPECT_EQ(s.AllocTsumeHash(2), 1);
  EXPECT_EQ(s.TableCapacity(), 2048u / 28u);
  // 2 GB and more: computed in 64 bits, then capped.
  EXPECT_EQ(TsumeSolver::CapacityForSize(2 * 1024 * 1024), 2147483648u / 28u);
  EXPECT_EQ(TsumeSolver::CapacityForSize(int64_t{1} << 40), TSUME_MAX_CAPACITY);
  EXPECT_EQ(TsumeSolver::CapacityForSize(-5), 0u);
}

// A large table's sparse bucket heads against the plain array: one stream of
// stores and lookups (many hands on few boards, more keys than entries, so
// that entries are taken over) answers alike in both, while the sparse heads
// grow, give way to the array and come back after a clear; a cleared table
// answers as a new one.
TEST(TsumeTable, SparseHeadsAnswerAsThePlainArrayThroughFillingAndClearing) {
  auto engine = NewEngineState();
  std::unique_ptr<TsumeSolver> solvers[3];
  for (int i = 0; i < 3; ++i) {
    solvers[i] = std::make_unique<TsumeSolver>(*engine);
    // Solver 1 is the plain-array reference. The switch is set before the allocation, where the
    // layout is chosen.
    solvers[i]->SparseHeads = i != 1;
  }
  const int64_t kb = 2 * 1024;  // more buckets than the sparse threshold
  ASSERT_GT(TsumeSolver::CapacityForSize(kb), uint64_t{TSUME_SPARSE_FROM});
  for (int i = 0; i < 2; ++i) ASSERT_EQ(solvers[i]->AllocTsumeHash(kb), 1);
  EXPECT_TRUE(solvers[0]->HasSparseHeads());
  EXPECT_FALSE(solvers[1]->HasSparseHeads());

  const auto run = [&](uint32_t seed, std::initializer_list<TsumeSolver*> group) {
    std::mt19937 rng(seed);
    const uint32_t capacity = solvers[0]->TableCapacity();
    bool sparse_gave_way = false;
    // The capacity is 2097152 / 28 = 74898 entries, so a run makes 112347 steps, about four in
    // five of them with a store.
    for (uint32_t step = 0; step < capacity + capacity / 2; ++step) {
      const auto draw = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
      TsumeKey key{{draw(5000), draw(20000) * 7919u, draw(64) | draw(4) << 21}};
      const int pn = static_cast<int>(rng() % 12u), dn = static_cast<int>(rng() % 12u);
      const int want = rng() % 5u == 0 ? 0 : 1;
      int stored = -1, found = -1, got[4] = {};
      for (TsumeSolver* s : group) {
        // pn and dn both 0 would claim a proof and a disproof at once, so dn is raised to 1 in
        // that case.
        const int st = want != 0 ? s->StoreTsumeHash(key, pn, dn == 0 && pn == 0 ? 1 : dn, nullptr, pn % 2) : -1;
        int v[4];
        const int f = s->LookupTsumeHash(key, &v[0], &v[1], &v[2], &v[3]);
        // The first solver of the group sets the answers the others must match. On a step without
        // a store, stored stays -1, but found no longer does, so the next solver is still
        // compared.
        if (stored == -1 && found == -1) {
          stored = st;
          found = f;
          std::copy(v, v + 4, got);
        } else {
          ASSERT_EQ(st, stored) << "step " << step;
          ASSERT_EQ(f, found) << "step " << step;
          ASSERT_TRUE(std::equal(v, v + 4, got)) << "step " << step;
        }
      }
      for (TsumeSolver* s : group) ASSERT_EQ(s->TableUsed(), solvers[1]->TableUsed());
      sparse_gave_way = sparse_gave_way || !solvers[0]->HasSparseHeads();
    }
    EXPECT_TRUE(sparse_gave_way);
  };
  run(1, {solvers[0].get(), solvers[1].get()});
  for (int i = 0; i < 2; ++i) solvers[i]->ClearTsumeHash();
  EXPECT_TRUE(solvers[0]->HasSparseHeads()) << "a cleared table starts sparse again";
  ASSERT_EQ(solvers[2]->AllocTsumeHash(kb), 1);
  // Solver 2 has never been used, so agreement here shows that clearing left nothing behind in the
  // other two.
  run(2, {solvers[0].get(), solvers[1].get(), solvers[2].get()});
}

// Random play: the incremental key equals the key from scratch, and every
// move's code decodes back to the same move, valid in its position.
TEST(TsumeTable, IncrementalKeysAndMoveCodesAgreeWithRebuilds) {
  Fixture f;
  TsumeSolver& s = *f.solver;
  std::mt19937 rng(7);
  int codes = 0;
  for (int game = 0; game < 30; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    // The attacker alternates between games, so the incremental key is tested with either side's
    // hand in it.
    s.SetAttacker(game % 2);
    TsumeKey key;
    s.TsumeHashKey(&p, &key);
    for (int ply = 0; ply < 150; ++ply) {
      EngineMove buffer[MAX_ENGINE_MOVES];
      int count = 0;
      EngineMove* head = GenerateAllMoves(&p, &count, buffer);
      head = FilterLegalMoves(*f.engine, &p, head, &count, -1);
      // With no legal move the game is over, and the modulo by count below would divide by zero.
      if (count == 0) break;
      for (EngineMove* m = head; m != nullptr; m = m->next) {
        EngineMove back{};
        const TsumeMoveCode code = TsumeSolver::EncodeTsumeMove(m);
        // The decoder gets just the position and the code, so the piece numbers and kinds compared
        // below have to be recovered from those.
        ASSERT_EQ(TsumeSolver::DecodeValidTsumeMove(&p, &back, code), 1) << FormatCoordinateMove(*m);
        ASSERT_EQ(FormatCoordinateMove(back), FormatCoordinateMove(*m));
        ASSERT_EQ(back.my_number, m->my_number);
        ASSERT_EQ(back.his_number, m->his_number);
        ASSERT_EQ(back.my_koma, m->my_koma);
        ASSERT_EQ(back.his_koma, m->his_koma);
        ++codes;
      }
      int pick = static_cast<int>(rng() % static_cast<uint32_t>(count));
      EngineMove* m = head;
      while (pick-- > 0) m = m->next;
      // The key is advanced from the move alone, then the position is played on and hashed afresh
      // for comparison.
      s.UpdateTsumeHashKey(&key, m);
      DoMove(*f.engine, &p, m, 0);
      TsumeKey fresh;
      s.TsumeHashKey(&p, &fresh);
      ASSERT_TRUE(key == fresh) << "game " << game << " ply " << ply;
    }
  }
  // At most 30 * 150 = 4500 positions are visited, so this demands over 22 moves on average and
  // fails if the games end early.
  EXPECT_GT(codes, 100000);
}

// The cases cover slides along a whole rank, file or diagonal, and the single steps a promoted
// rook makes diagonally and a promoted bishop makes straight. SFEN lists files from 9 down to 1,
// so the R of "R7K" stands on file 9, rank 9, written 9i.
TEST(TsumeTable, WrappingAndSpecialStepsDecode) {
  struct Case {
    const char* sfen;
    int ff, fr, tf, tr, nari;
    const char* text;
  };
  const Case cases[] = {
      {"k8/9/9/9/9/9/9/9/R7K b - 1", 9, 9, 2, 9, 0, "9i2i"},
      {"k8/9/9/9/9/9/9/9/R7K b - 1", 9, 9, 9, 2, 1, "9i9b+"},
      {"k8/9/9/9/9/4+R4/9/9/8K b - 1", 5, 6, 4, 7, 0, "5f4g"},
      {"k8/9/9/9/9/4+R4/9/9/8K b - 1", 5, 6, 6, 5, 0, "5f6e"},
      {"k8/9/9/9/9/4+B4/9/9/8K b - 1", 5, 6, 5, 7, 0, "5f5g"},
      {"k8/9/9/9/9/4+B4/9/9/8K b - 1", 5, 6, 4, 6, 0, "5f4f"},
      {"k8/9/9/9/9/9/9/9/B7K b - 1", 9, 9, 1, 1, 1, "9i1a+"},
      {"k8/9/9/9/9/9/9/1B7/8K b - 1", 8, 8, 9, 7, 0, "8h9g"},
  };
  Fixture f;
  for (const Case& c : cases) {
    const EnginePosition p = FromSfen(c.sfen);
    EngineMove m{};
    m.from_x = static_cast<int8_t>(c.ff);
    m.from_y = static_cast<int8_t>(c.fr);
    m.to_x = static_cast<int8_t>(c.tf);
    m.to_y = static_cast<int8_t>(c.tr);
    m.nari = static_cast<uint8_t>(c.nari);
    m.my_number = p.ban[c.ff][c.fr];
    m.my_koma = p.koma[m.my_number].code;
    // The target square is empty in each case, and its number is looked up in koma just like a
    // real piece's.
    m.his_number = p.ban[c.tf][c.tr];
    m.his_koma = p.koma[m.his_number].code;
    m.value = 0x40;
    EngineMove back{};
    TsumeSolver::DecodeTsumeMove(&p, &back, TsumeSolver::EncodeTsumeMove(&m));
    EXPECT_EQ(FormatCoordinateMove(back), c.text);
    EXPECT_EQ(back.value, 0x40) << "the discovered-check flag travels with the code";
  }
}

// The returned piece can be dropped again by the defender, and everything
// comes back byte for byte.
TEST(TsumeTable, CaptureReturningThePieceKeepsTheHandsConsistent) {
  Fixture f;
  TsumeSolver& s = *f.solver;
  std::mt19937 rng(11);
  int walks = 0;
  for (int trial = 0; trial < 300 && walks < 60; ++trial) {
    EngineSetup setup = enginetest::RandomSetup(rng, true);
    EnginePosition p;
    if (BuildEnginePosition(&p, &setup) != 0) continue;
    // The side to move attacks, so a captured piece belongs to the defender and goes back to the
    // defender's hand.
    s.SetAttacker(p.teban);
    EngineMove buffer[MAX_ENGINE_MOVES];
    int count = 0;
    EngineMove* head = GenerateAllMoves(&p, &count, buffer);
    head = FilterLegalMoves(*f.engine, &p, head, &count, -1);
    for (EngineMove* cap = head; cap != nullptr; cap = cap->next) {
      const int kind = EngineBaseKind(cap->his_koma);
      // Just captures by a piece on the board count, and a king cannot go into a hand.
      if (cap->from_x <= 0 || cap->his_koma == KomaNASHI || kind == EKOMA_OU) continue;
      const EnginePosition before = p;
      EngineMove drop{};
      drop.from_x = MOVE_DROP;
      drop.my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(p.teban ^ 1));
      s.MakeCaptureReturnPiece(&p, cap, &drop);
      ASSERT_EQ(p.mochigoma[s.DefenderSide][kind], before.mochigoma[s.DefenderSide][kind] + 1);
      for (int side = 0; side < 2; ++side) {
        int non_pawns = 0;
        for (int k = EKOMA_HI; k < EKOMA_FU; ++k) non_pawns += p.mochigoma[side][k];
        // mochiCount leaves pawns out, so it must equal the sum over the other kinds for both
        // sides after the piece is handed back.
        ASSERT_EQ(p.mochiCount[side], non_pawns);
      }
      // The defender drops it on every empty square it may and takes it back.
      EngineMove replies[MAX_ENGINE_MOVES];
      int n = 0;
      for (EngineMove* r = GenerateAllMoves(&p, &n, replies); r != nullptr; r = r->next) {
        if (r->from_x != MOVE_DROP || EngineBaseKind(r->my_koma) != kind) continue;
        const EnginePosition mid = p;
        DoMove(*f.engine, &p, r, 0);
        EngineSetup seen;
        ReadEngineSetup(&p, &seen);
        EnginePosition rebuilt;
        // The attack counts kept up move by move are compared with those of a position built anew
        // from the same setup.
        ASSERT_EQ(BuildEnginePosition(&rebuilt, &seen), 0);
        for (int sq = 0; sq < 81; ++sq) {
          for (int side = 0; side < 2; ++side) {
            ASSERT_EQ(p.attack[sq].direct[side], rebuilt.attack[sq].direct[side]);
            ASSERT_EQ(p.attack[sq].total[side], rebuilt.attack[sq].total[side]);
          }
        }
        UndoMove(*f.engine, &p, r, 0);
        ASSERT_EQ(std::memcmp(&p, &mid, sizeof(p)), 0);
      }
      // The position must be restored before the next capture is tried, since the whole list was
      // generated from it.
      s.UnmakeCaptureReturnPiece(&p, cap, &drop);
      ASSERT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
      ++walks;
    }
  }
  // Random setups can be rejected or offer no capture, so this makes sure enough captures were
  // really tried.
  EXPECT_GE(walks, 60);
}

}  // namespace
