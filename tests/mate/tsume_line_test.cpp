// The mate query in its temporary table and the extracted solution line,
// replayed with the record library's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/position_key.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/mate/tsume_line_check.h"

namespace {

constexpr uint32_t kNoLimit = 100000;

struct Query {
  std::unique_ptr<EngineState> engine = NewEngineState();
  std::unique_ptr<TsumeSolver> solver = std::make_unique<TsumeSolver>(*engine);
  EnginePosition p{};
  EngineSetup setup{};
  explicit Query(const std::string& sfen) {
    SetRandomSeed(*engine, 7);
    EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  }
};

TEST(TsumeLine, ExtractedLinesReplayToMateWithTheRecordRules) {
  const struct {
    const char* sfen;
    int length;
  } cases[] = {
      {"4k4/9/4P4/9/9/9/9/9/9 b G2r2b3g4s4n4l17p 1", 1},
      {"4k4/9/9/9/9/9/9/9/9 b 2R 1", 7},
  };
  for (const auto& c : cases) {
    Query q(c.sfen);
    const EnginePosition before = q.p;
    const TsumeLine* line = nullptr;
    int length = -1;
    ASSERT_EQ(q.solver->SolveTsumeProblem(&q.p, &line, &length, 4096, kNoLimit), TSUME_SOLVED) << c.sfen;
    EXPECT_EQ(std::memcmp(&q.p, &before, sizeof(q.p)), 0) << "the position changed";
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(length, c.length) << c.sfen;
    EXPECT_EQ(matetest::CheckTsumeLine(q.setup, line->moves, length), "") << c.sfen;
    EXPECT_FALSE(q.solver->HasTable()) << "the query's table is not left in place";
    EXPECT_TRUE(q.solver->HasQueryTable()) << "the query's table is kept for the next query";
  }
}

TEST(TsumeLine, TheTableInPlaceIsPutBackAfterEveryOutcome) {
  Query q("4k4/9/9/9/9/9/9/9/9 b 2R 1");
  ASSERT_EQ(q.solver->AllocTsumeHash(256), 1);
  EngineMove m{};
  ASSERT_EQ(q.solver->SearchTsume(&q.p, &m, kNoLimit), TSUME_SOLVED);
  const uint32_t capacity = q.solver->TableCapacity();
  const uint32_t used = q.solver->TableUsed();
  const TsumeLine* line = nullptr;
  int length = -1;

  // No memory: a size that gives no entry.
  EXPECT_EQ(q.solver->SolveTsumeProblem(&q.p, &line, &length, 0, kNoLimit), TSUME_NOMEMORY);
  EXPECT_EQ(q.solver->TableCapacity(), capacity);
  EXPECT_EQ(q.solver->TableUsed(), used);
  EXPECT_EQ(line, nullptr);

  // A stop (limit 0 with a clock that moves): timeout, table back.
  static uint32_t fake = 0;
  q.solver->Tick = [] { return fake += 20; };
  Query open("8k/9/9/9/9/9/9/9/9 b 2R2G2b2g4s4n4l18p 1");
  EXPECT_EQ(q.solver->SolveTsumeProblem(&open.p, &line, &length, 1024, 0), TSUME_TIMEOUT);
  EXPECT_EQ(q.solver->TableCapacity(), capacity);
  EXPECT_EQ(q.solver->TableUsed(), used);
  EXPECT_EQ(line, nullptr);
  // The limit counts from the call: a set-up slower than the limit leaves no
  // time to search.
  static int readings = 0;
  q.solver->Tick = [] { return ++readings == 1 ? 0u : 5000u; };
  EXPECT_EQ(q.solver->SolveTsumeProblem(&open.p, &line, &length, 1024, 100), TSUME_TIMEOUT);
  EXPECT_EQ(q.solver->SetupMs(), 5000u);
  EXPECT_EQ(q.solver->TableCapacity(), capacity);
  q.solver->Tick = &TsumeSolver::SteadyTick;

  // The side to move already gives check: refused before any table work.
  Query check("4k4/4P4/9/9/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(q.solver->SolveTsumeProblem(&check.p, &line, &length, 1024, kNoLimit), TSUME_ILLEGAL);
  EXPECT_EQ(q.solver->TableCapacity(), capacity);
  EXPECT_EQ(q.solver->TableUsed(), used);
}

// A proof that cannot be followed again (here a false one put in the table)
// ends the extraction with a refusal instead of endless re-searching.
TEST(TsumeLine, AProofThatCannotBeFollowedAgainIsReportedNotRetried) {
  Query q("4k4/9/9/9/9/9/9/9/9 b R 1");
  ASSERT_EQ(q.solver->AllocTsumeHash(256), 1);
  q.solver->SetAttacker(0);
  EngineMove drop{};
  drop.from_x = MOVE_DROP;
  drop.to_x = 5;
  drop.to_y = 2;
  drop.my_koma = EKOMA_HI | EKOMA_SENTE;
  drop.my_number = static_cast<uint8_t>(q.p.mochiIds[FirstPieceId[EKOMA_HI]]);
  drop.his_number = PIECE_ID_EMPTY;
  TsumeKey key;
  q.solver->TsumeHashKey(&q.p, &key);
  q.solver->StoreTsumeHash(key, 0, TSUME_INF, &drop, 0);
  q.solver->SetTsumeTimeLimit(kNoLimit);
  EXPECT_EQ(q.solver->SolveTsumeWithLine(&q.p), TSUME_LIMIT);
}

}  // namespace

namespace {

struct Answer {
  int result = -1;
  std::vector<std::string> line;
  uint32_t visits = 0;
  std::vector<EngineMove> moves;
  bool operator==(const Answer& o) const { return result == o.result && line == o.line && visits == o.visits; }
};
void PrintTo(const Answer& a, std::ostream* out) {
  *out << "result " << a.result << ", " << a.visits << " nodes:";
  for (const std::string& m : a.line) *out << " " << m;
}

// One solver and its engine; the seed is put back before every query, so
// that each query draws the keys a new solver would.
struct Querier {
  std::unique_ptr<EngineState> engine = NewEngineState();
  TsumeSolver solver{*engine};
  explicit Querier(bool sparse) { solver.SparseHeads = sparse; }
  Answer Ask(const EngineSetup& setup, int64_t kb) {
    SetRandomSeed(*engine, 20261216u);
    EnginePosition p;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
    const TsumeLine* line = nullptr;
    int length = 0;
    Answer a;
    a.result = solver.SolveTsumeProblem(&p, &line, &length, kb, kNoLimit);
    if (a.result == TSUME_SOLVED) {
      a.moves.assign(line->moves, line->moves + length);
      for (const EngineMove& m : a.moves) a.line.push_back(FormatCoordinateMove(m));
    }
    a.visits = solver.Visits();
    return a;
  }
};

// Every problem of the fixture file: solved with the stated length (the
// line the query extracts) and the line replays; the no-mate ones never
// answer mate. A new solver with the plain bucket array answers exactly as
// solvers kept from problem to problem, whose tables (with sparse heads) are
// emptied and reused.
TEST(TsumeLine, FixtureProblemsSolveToTheirStatedLengthAtEveryTableSize) {
  std::ifstream in(std::string(KVS_TEST_DATA_DIR) + "/tsume_problems.txt");
  ASSERT_TRUE(in.good());
  Querier large(true), small(true);
  std::string text;
  int problems = 0;
  while (std::getline(in, text)) {
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream fields(text);
    std::string board, side, hand, number;
    int plies = -1;
    if (!(fields >> board >> side >> hand >> number >> plies)) continue;
    ++problems;
    const std::string sfen = board + " " + side + " " + hand + " " + number;
    EngineSetup setup;
    ASSERT_TRUE(ParseSfen(sfen, &setup)) << sfen;
    const Answer fresh = Querier(false).Ask(setup, 16 * 1024);
    EXPECT_EQ(large.Ask(setup, 256 * 1024), fresh) << sfen;
    EXPECT_EQ(large.Ask(setup, 256 * 1024), fresh) << "asked again: " << sfen;
    EXPECT_EQ(small.Ask(setup, 2 * 1024), fresh) << sfen;
    if (plies == 0) {
      EXPECT_NE(fresh.result, TSUME_SOLVED) << sfen;
      continue;
    }
    ASSERT_EQ(fresh.result, TSUME_SOLVED) << sfen;
    EXPECT_EQ(static_cast<int>(fresh.line.size()), plies) << sfen;
    EXPECT_EQ(matetest::CheckTsumeLine(setup, fresh.moves.data(), plies), "") << sfen;
  }
  EXPECT_GT(problems, 30);
  EXPECT_FALSE(large.solver.HasTable()) << "the persistent table (none) is put back after each query";
  EXPECT_TRUE(large.solver.HasQueryTable());
}

}  // namespace
