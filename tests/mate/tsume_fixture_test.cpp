// The fixture problems whose point is a rule: checked by brute force with
// the record library's rules, so that each one holds what its tag says.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/position_key.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/mate/tsume_line_check.h"
#include "tests/records/random_play.h"

namespace {

// An unpromoted rook, bishop or pawn move that could have promoted.
bool IsNonPromotion(const KifuPosition& kp, const KifuMove& m) {
  if (m.IsDrop() || m.promote) return false;
  const int kind = m.piece.GetKind();
  if (kind != KOMA_HI && kind != KOMA_KA && kind != KOMA_FU) return false;
  return kp.IsLegalMove(m, false) == 3;
}

// A mate in at most `plies` plies by the side to move, with the record
// rules; without_non_promotion leaves out the attacker's non-promotions.
bool BruteMate(const KifuPosition& kp, int plies, bool without_non_promotion) {
  for (const KifuMove& m : testutil::LegalMoves(kp)) {
    if (without_non_promotion && IsNonPromotion(kp, m)) continue;
    KifuPosition next = kp;
    next.MakeMove(m);
    if (!next.InCheck(next.teban)) continue;
    const std::vector<KifuMove> replies = testutil::LegalMoves(next);
    if (replies.empty()) return true;
    if (plies < 3) continue;
    bool all = true;
    for (const KifuMove& r : replies) {
      KifuPosition after = next;
      after.MakeMove(r);
      if (!BruteMate(after, plies - 2, without_non_promotion)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// A pawn drop that leaves the defender no legal move: the mate the rules
// forbid.
bool HasForbiddenPawnDropMate(const KifuPosition& kp) {
  std::vector<KifuMove> buffer(KifuPosition::kMoveBufferSize);
  const int n = kp.GenerateMoves(buffer.data(), static_cast<int>(buffer.size()), -1, -1, -1, -1, 0xFF, 0xFF, -1, -1);
  for (int i = 0; i < n; ++i) {
    const KifuMove& m = buffer[static_cast<size_t>(i)];
    if (!m.IsDrop() || m.piece.GetKind() != KOMA_FU) continue;
    KifuPosition next = kp;
    if (!next.MakeMove(m) || next.InCheck(kp.teban)) continue;
    if (next.InCheck(next.teban) && testutil::LegalMoves(next).empty()) return true;
  }
  return false;
}

struct Tagged {
  std::string sfen;
  int plies;
  bool non_promotion;
  bool pawn_drop_trap;
};

std::vector<Tagged> TaggedFixtures() {
  std::vector<Tagged> out;
  std::ifstream in(std::string(KVS_TEST_DATA_DIR) + "/tsume_problems.txt");
  std::string text;
  while (std::getline(in, text)) {
    const size_t hash = text.find('#');
    if (hash == std::string::npos) continue;
    const std::string note = text.substr(hash);
    text.resize(hash);
    std::istringstream fields(text);
    std::string board, side, hand, number;
    int plies = -1;
    if (!(fields >> board >> side >> hand >> number >> plies)) continue;
    const bool np = note.find("non-promotion") != std::string::npos;
    const bool trap = note.find("pawn-drop trap") != std::string::npos;
    if (np || trap) out.push_back({board + " " + side + " " + hand + " " + number, plies, np, trap});
  }
  return out;
}

TEST(TsumeFixtures, TaggedProblemsHoldWhatTheirTagSays) {
  int non_promotion = 0, trap = 0;
  for (const Tagged& t : TaggedFixtures()) {
    ASSERT_LE(t.plies, 5) << "brute force is kept to short problems: " << t.sfen;
    EngineSetup setup;
    ASSERT_TRUE(ParseSfen(t.sfen, &setup)) << t.sfen;
    const KifuPosition kp = enginetest::KifuPositionOf(setup);
    // The stated length is the shortest mate.
    EXPECT_TRUE(BruteMate(kp, t.plies, false)) << t.sfen;
    if (t.plies >= 3) {
      EXPECT_FALSE(BruteMate(kp, t.plies - 2, false)) << t.sfen;
    }

    auto engine = NewEngineState();
    SetRandomSeed(*engine, 20261216u);
    TsumeSolver solver(*engine);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    const TsumeLine* line = nullptr;
    int length = 0;
    ASSERT_EQ(solver.SolveTsumeProblem(&p, &line, &length, 4096, 100000), TSUME_SOLVED) << t.sfen;
    ASSERT_EQ(length, t.plies) << t.sfen;
    EXPECT_EQ(matetest::CheckTsumeLine(setup, line->moves, length), "") << t.sfen;

    if (t.non_promotion) {
      ++non_promotion;
      // Without the non-promotion there is no mate, not even a longer one.
      EXPECT_FALSE(BruteMate(kp, t.plies + 2, true)) << t.sfen;
      bool uses = false;
      KifuPosition replay = kp;
      for (int i = 0; i < length; ++i) {
        const EngineMove& m = line->moves[i];
        for (const KifuMove& k : testutil::LegalMoves(replay)) {
          if (enginetest::MoveKey(k) != enginetest::MoveKey(m)) continue;
          uses = uses || (i % 2 == 0 && IsNonPromotion(replay, k));
          replay.MakeMove(k);
          break;
        }
      }
      EXPECT_TRUE(uses) << "the solver's line keeps every piece promoted: " << t.sfen;
    }
    if (t.pawn_drop_trap) {
      ++trap;
      EXPECT_TRUE(HasForbiddenPawnDropMate(kp)) << t.sfen;
    }
  }
  EXPECT_GE(non_promotion, 1);
  EXPECT_GE(trap, 1);
}

}  // namespace
