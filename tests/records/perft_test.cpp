// Move counts by depth from the even start: the generator with the check
// filter must give the published numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "records/kifu_position.h"

namespace {

int64_t Perft(const KifuPosition& p, int depth) {
  KifuMove moves[KifuPosition::kMoveBufferSize];
  const int n = p.GenerateMoves(moves, KifuPosition::kMoveBufferSize, -1, -1, -1, -1, 0xFF, 0xFF,
                                -1, -1);
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    KifuPosition next = p;
    if (!next.MakeMove(moves[i])) {
      ADD_FAILURE() << "generated move refused";
      continue;
    }
    if (next.InCheck(p.teban)) continue;
    total += depth == 1 ? 1 : Perft(next, depth - 1);
  }
  return total;
}

TEST(Perft, EvenStart) {
  KifuPosition p;
  p.SetInitial(0);
  EXPECT_EQ(Perft(p, 1), 30);
  EXPECT_EQ(Perft(p, 2), 900);
  EXPECT_EQ(Perft(p, 3), 25470);
  EXPECT_EQ(Perft(p, 4), 719731);
}

TEST(Perft, TwoThreadsAtOnceAgree) {
  // The generator keeps no shared state: both sides can be searched at once.
  KifuPosition sente;
  sente.SetInitial(0);
  KifuPosition gote = sente;
  gote.Flip();
  gote.teban = 1;
  int64_t a = 0;
  int64_t b = 0;
  std::thread t1([&] { a = Perft(sente, 3); });
  std::thread t2([&] { b = Perft(gote, 3); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, 25470);
  EXPECT_EQ(b, 25470);
}

}  // namespace
