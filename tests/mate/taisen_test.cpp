// The depth-limited defence search: its mates against the proof-number
// solver's on the fixture problems, and the dojo's choice of defence against
// a brute-force search with the record library's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/position_key.h"
#include "mate/taisen.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/mate/tsume_line_check.h"
#include "tests/records/random_play.h"

namespace {

struct FixtureProblem {
  std::string sfen;
  int plies;
  std::string note;
};

std::vector<FixtureProblem> ReadFixtures() {
  std::vector<FixtureProblem> out;
  std::ifstream in(std::string(KVS_TEST_DATA_DIR) + "/tsume_problems.txt");
  std::string text;
  while (std::getline(in, text)) {
    std::string note;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
      note = text.substr(hash + 1);
      text.resize(hash);
    }
    std::istringstream fields(text);
    std::string board, side, hand, number;
    int plies = -1;
    if (!(fields >> board >> side >> hand >> number >> plies)) continue;
    out.push_back({board + " " + side + " " + hand + " " + number, plies, note});
  }
  return out;
}

struct Dojo {
  std::unique_ptr<EngineState> engine = NewEngineState();
  std::unique_ptr<TaisenSolver> solver = std::make_unique<TaisenSolver>(*engine);
  EngineSetup setup{};
  EnginePosition p{};
  explicit Dojo(const std::string& sfen) {
    SetRandomSeed(*engine, 5);
    EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0) << sfen;
  }
};

// Both solvers on every fixture problem of at most 9 plies: the same
// answer; the depth-limited search finds the shortest mate, so no longer
// than the proof's line and none two plies shorter; its refined line
// replays to mate with the record rules.
TEST(TaisenSearch, AgreesWithTheProofNumberSolverOnShortFixtures) {
  int compared = 0;
  for (const FixtureProblem& f : ReadFixtures()) {
    if (f.plies > 9) continue;
    ++compared;
    Dojo d(f.sfen);
    const EnginePosition before = d.p;
    EngineMove line[TAISEN_LINE_MAX];
    int tekazu = -1;
    const int limit = f.plies > 0 ? f.plies : 9;
    const int r = d.solver->TaisenSearch(&d.p, &tekazu, line, limit);
    EXPECT_EQ(std::memcmp(&d.p, &before, sizeof(d.p)), 0) << f.sfen;
    if (f.plies == 0) {
      EXPECT_EQ(r, TAISEN_NOMATE) << f.sfen;
      continue;
    }
    ASSERT_EQ(r, TAISEN_MATE) << f.sfen;
    EXPECT_LE(tekazu, f.plies) << f.sfen;
    EXPECT_EQ(tekazu % 2, 1) << f.sfen;
    EXPECT_EQ(matetest::CheckTsumeLine(d.setup, line, tekazu), "") << f.sfen;
    if (tekazu >= 3) {
      Dojo shorter(f.sfen);
      int t = -1;
      EXPECT_EQ(shorter.solver->TaisenSearch(&shorter.p, &t, line, tekazu - 2), TAISEN_NOMATE) << f.sfen;
    }
  }
  EXPECT_GE(compared, 12);
}

}  // namespace

namespace {

// The shortest mate by the side to move in at most max_plies plies, with the
// record rules, or 0 when there is none.
bool BruteMate(const KifuPosition& kp, int plies) {
  for (const KifuMove& m : testutil::LegalMoves(kp)) {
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
      if (!BruteMate(after, plies - 2)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

int ShortestMate(const KifuPosition& kp, int max_plies) {
  for (int plies = 1; plies <= max_plies; plies += 2) {
    if (BruteMate(kp, plies)) return plies;
  }
  return 0;
}

std::string KeyText(const KifuMove& k) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d%d%d%d%d", k.from_file, k.from_rank, k.to_file, k.to_rank, k.promote);
  return text;
}

// The record library's move for an engine move of the position.
KifuMove KifuMoveOf(const KifuPosition& kp, const EngineMove& m) {
  for (const KifuMove& k : testutil::LegalMoves(kp)) {
    if (enginetest::MoveKey(k) == enginetest::MoveKey(m)) return k;
  }
  ADD_FAILURE() << "not a legal move: " << FormatCoordinateMove(m);
  return KifuMove{};
}

// The dojo reply after the attacker's check against brute force: for every
// legal defence the shortest mate within the limit is counted (none within
// it counts as longest), and the chosen defence must reach the longest.
// Answers whether some defence would have shortened the mate.
bool ExpectLongestDefence(const std::string& sfen, int limitd) {
  Dojo d(sfen);
  const KifuPosition kp = enginetest::KifuPositionOf(d.setup);
  const EnginePosition before = d.p;
  EngineMove out{};
  EXPECT_EQ(d.solver->TaisenTsume(&d.p, nullptr, &out, limitd), 0) << sfen;
  EXPECT_EQ(std::memcmp(&d.p, &before, sizeof(d.p)), 0) << sfen;
  EXPECT_NE(out.from_x, TAISEN_NO_MOVE) << sfen;
  if (out.from_x == TAISEN_NO_MOVE) return false;
  const KifuMove chosen = KifuMoveOf(kp, out);
  int longest = 0, shortest = 1000, chosen_length = -1;
  std::string lengths;
  for (const KifuMove& k : testutil::LegalMoves(kp)) {
    KifuPosition after = kp;
    after.MakeMove(k);
    const int found = ShortestMate(after, limitd);
    const int length = found == 0 ? 1000 : found;
    longest = std::max(longest, length);
    shortest = std::min(shortest, length);
    if (k == chosen) chosen_length = length;
    char entry[48];
    std::snprintf(entry, sizeof(entry), " %s:%d", KeyText(k).c_str(), found);
    lengths.append(entry);
  }
  EXPECT_EQ(chosen_length, longest) << sfen << " chose " << FormatCoordinateMove(out) << ";" << lengths;
  return shortest < longest;
}

// The fixture problems of up to 7 plies after the first move of their
// line: the defender's choice against the brute-force lengths of all its
// defences.
TEST(TaisenTsume, ChoosesTheDefenceWithTheLongestMate) {
  int meaningful = 0;
  for (const FixtureProblem& f : ReadFixtures()) {
    if (f.plies < 3 || f.plies > 7) continue;
    auto engine = NewEngineState();
    SetRandomSeed(*engine, 20261216u);
    TsumeSolver pn(*engine);
    EngineSetup setup;
    ASSERT_TRUE(ParseSfen(f.sfen, &setup));
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    const TsumeLine* line = nullptr;
    int length = 0;
    ASSERT_EQ(pn.SolveTsumeProblem(&p, &line, &length, 1024, 100000), TSUME_SOLVED) << f.sfen;
    KifuPosition kp = enginetest::KifuPositionOf(setup);
    kp.MakeMove(KifuMoveOf(kp, line->moves[0]));
    EngineSetup after;
    std::memset(&after, 0, sizeof(after));
    DoMove(*engine, &p, &line->moves[0], 0);
    ReadEngineSetup(&p, &after);
    meaningful += ExpectLongestDefence(FormatSfen(after), f.plies - 2) ? 1 : 0;
  }
  EXPECT_GE(meaningful, 4);
}

}  // namespace

namespace {

// The answers without a search or at its edges: a single evasion, a mate by
// a pawn drop, no enemy king, a mate of its own when not in check, and a
// search after the working storage was given back.
TEST(TaisenTsume, AnswersAtTheEdges) {
  EngineMove out{};
  {
    // The king's only evasion is to take the unsupported gold.
    Dojo d("8k/7G1/8P/9/9/9/9/9/9 w - 1");
    EXPECT_EQ(d.solver->TaisenTsume(&d.p, nullptr, &out, 3), 0);
    EXPECT_EQ(FormatCoordinateMove(out), "1a2b") << "the only evasion";
    EXPECT_EQ(d.solver->Visits(), 0u) << "played without a search";
  }
  {
    // Mated by a pawn drop: result 2 and no move.
    Dojo d("7nk/7pP/9/7N1/9/9/9/9/9 w - 1");
    EngineMove drop{};
    drop.from_x = MOVE_DROP;
    drop.to_x = 1;
    drop.to_y = 2;
    drop.my_koma = EKOMA_FU | EKOMA_SENTE;
    EXPECT_EQ(d.solver->TaisenTsume(&d.p, &drop, &out, 3), 2);
    EXPECT_EQ(out.from_x, TAISEN_NO_MOVE);
    EXPECT_EQ(d.solver->TaisenTsume(&d.p, nullptr, &out, 3), 0) << "mated by a board move";
    EXPECT_EQ(out.from_x, TAISEN_NO_MOVE);
  }
  {
    Dojo d("9/9/9/9/9/9/9/9/4K4 b G 1");
    EXPECT_EQ(d.solver->TaisenTsume(&d.p, nullptr, &out, 3), 1) << "no king to mate";
  }
  {
    // Not in check: the first move of its own mate; after the storage is
    // given back the next search takes it again.
    Dojo d("3k5/9/1L7/2+B6/9/9/9/9/9 b 2GP 1");
    d.solver->FreeTaisenHash();
    EXPECT_EQ(d.solver->TaisenTsume(&d.p, nullptr, &out, 3), 0);
    EXPECT_EQ(FormatCoordinateMove(out), "G*5b");
    d.solver->DisableTaisenHash();
    EXPECT_EQ(d.solver->TaisenTsume(&d.p, nullptr, &out, 1), 0);
    EXPECT_EQ(out.from_x, TAISEN_NO_MOVE) << "no mate in one";
  }
}

}  // namespace
