#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_pruning.h"
#include "engine/position_key.h"
#include "engine/root_search.h"
#include "engine/search_driver.h"
#include "engine/tsume_probe.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"

namespace {

// Each reading of the mate solver's clock moves it on by a millisecond: a
// probe's time limit is a fixed amount of work, whatever the machine's load.
uint32_t CountingTick() {
  static uint32_t ms = 0;
  return ++ms;
}

struct Fixture {
  std::unique_ptr<EngineState> state = NewEngineState();
  std::unique_ptr<TsumeSolver> solver;
  EnginePosition p{};

  explicit Fixture(const std::string& sfen) {
    SetRandomSeed(*state, 7);
    InitZobristKeys(*state);
    EngineSetup setup{};
    EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0) << sfen;
    InitPlyAttackLog(*state);
  }
  void WithSolver() {
    solver = std::make_unique<TsumeSolver>(*state);
    EXPECT_EQ(solver->AllocTsumeHash(4 * 1024), 1);
    solver->Tick = &CountingTick;
  }
  std::vector<EngineMove> Moves() {
    std::vector<EngineMove> v(MAX_ENGINE_MOVES);
    int n = 0;
    GenerateAllMoves(&p, &n, v.data(), MAX_ENGINE_MOVES);
    v.resize(static_cast<size_t>(n));
    return v;
  }
};

std::string Text(const EngineMove& m) { return FormatCoordinateMove(m); }

std::vector<std::string> Texts(const EngineMove* head) {
  std::vector<std::string> out;
  for (const EngineMove* m = head; m != nullptr; m = m->next) out.push_back(Text(*m));
  return out;
}

std::vector<std::string> Texts(const ScoreNode* head) {
  std::vector<std::string> out;
  for (const ScoreNode* n = head; n != nullptr; n = n->next) out.push_back(Text(*n->move));
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v) {
    if (x == s) return true;
  }
  return false;
}

const EngineMove* FindMove(const std::vector<EngineMove>& moves, const std::string& text) {
  for (const EngineMove& m : moves) {
    if (Text(m) == text) return &m;
  }
  ADD_FAILURE() << "no move " << text;
  return nullptr;
}

TEST(SearchDriverTime, StopRulesAtTheBudgetEdges) {
  struct Case {
    int32_t budget;
    int depth;
    int32_t elapsed;
    int stop;
  };
  const Case cases[] = {
      {499, 2, 100000, 0}, {499, 9, 100000, 0},  // small budgets never stop
      {500, 2, 334, 1},    {500, 2, 333, 0},
      {3000, 2, 2000, 0},  {3000, 2, 2001, 1},   // two thirds of the budget
      {3000, 7, 1999, 0},  {3000, 8, 750, 0},    {3000, 8, 751, 1},  // a quarter from depth 8 on
      {3000, 9, 751, 1},
  };
  Fixture f("4k4/9/9/9/9/9/9/9/4K4 b - 1");
  for (const Case& c : cases) {
    SetThinkTime(*f.state, c.budget);
    EXPECT_EQ(ShouldStopDeepening(*f.state, c.depth, c.elapsed), c.stop)
        << c.budget << " " << c.depth << " " << c.elapsed;
  }
}

TEST(SearchDriverTime, StopClearsTheAllowanceAndTheSolverLimit) {
  Fixture f("4k4/9/9/9/9/9/9/9/4K4 b - 1");
  f.WithSolver();
  f.state->ConsiderationAllowance = 6000;
  SetThinkTime(*f.state, 1200);
  EXPECT_EQ(f.state->ThinkBudget.load(), 1200);
  EXPECT_EQ(f.state->ConsiderationAllowance.load(), 6000);
  SetThinkTime(*f.state, 0);
  EXPECT_EQ(f.state->ThinkBudget.load(), 0);
  EXPECT_EQ(f.state->ConsiderationAllowance.load(), 0);
  int32_t alpha = 0, beta = 0;
  GetRootWindow(&alpha, &beta);
  EXPECT_EQ(alpha, -1000000);
  EXPECT_EQ(beta, 1000000);
}

int64_t think_clock_ms = 0;
uint32_t solver_readings = 0;

// A mate probe is over by the think's deadline: its limit is cut to the time
// left less the unit the solver runs past it, and no probe starts when that
// leaves nothing; without a deadline the limit stands.
TEST(SearchDriverTime, MateProbesEndByTheDeadline) {
  struct Case {
    int32_t deadline;
    int32_t elapsed;  // 10 ms units
    int32_t limit;
    int32_t want;
  };
  const Case cases[] = {
      {THINK_NO_DEADLINE, 5000, 150, 150},
      {100, 0, 5, 5},   {100, 90, 150, 9}, {100, 94, 5, 5},
      {100, 98, 0, 0},  {100, 99, 0, -1},  {100, 100, 5, -1}, {100, 130, 5, -1},
  };
  // A mate by a gold drop.
  Fixture f("4k4/9/4P4/9/9/9/9/9/9 b G2r2b3g4s4n4l17p 1");
  f.WithSolver();
  f.solver->Tick = [] { return ++solver_readings; };
  f.state->ClockMs = [] { return think_clock_ms; };
  for (const Case& c : cases) {
    think_clock_ms = 1000000;
    ResetSearchWords(*f.state);
    think_clock_ms += int64_t{10} * c.elapsed;
    f.state->ThinkDeadline = c.deadline;
    EXPECT_EQ(ProbeLimitBeforeDeadline(*f.state, c.limit), c.want) << c.deadline << " " << c.elapsed << " " << c.limit;
    EngineMove mate{};
    const uint32_t readings = solver_readings;
    const int r = TsumeProbe(*f.state, &f.p, &mate, c.limit);
    if (c.want < 0) {
      EXPECT_EQ(r, TSUME_TIMEOUT) << c.elapsed;
      EXPECT_EQ(solver_readings, readings) << "no probe past the deadline";
    } else {
      EXPECT_EQ(r, TSUME_SOLVED) << c.elapsed;
      EXPECT_EQ(Text(mate), "G*5b");
    }
  }
}

TEST(SearchDriverOrder, DangerousPawnPush) {
  // Sente's king on 5h with its pawn on 5f; gote's pawn has come to 5e, 6e
  // or 3e (from the rank above), or was dropped.
  struct Case {
    std::string sfen;
    std::string last;  // from file, from rank, to file, to rank; from file 0 a drop
    int expect;
  };
  const Case cases[] = {
      {"4k4/9/9/9/4p4/4P4/9/4K4/9 b - 1", "5455", 1},
      {"4k4/9/9/9/3p5/3P5/9/4K4/9 b - 1", "6465", 1},   // a file beside the king
      {"4k4/9/9/9/6p2/6P2/9/4K4/9 b - 1", "3435", 0},   // two files away
      {"4k4/9/9/9/4p4/9/9/4K4/9 b - 1", "5455", 0},     // no own pawn behind it
      {"4k4/9/9/9/4p4/4P4/9/4K4/9 b - 1", "0055", 0},   // a drop
      {"4k4/9/9/4p4/4P4/9/9/4K4/9 b - 1", "5354", 0},   // four ranks in front
      {"4k4/9/9/9/9/4p4/4P4/4K4/9 b - 1", "5556", 1},   // two ranks in front
  };
  for (const Case& c : cases) {
    Fixture f(c.sfen);
    EngineMove m{};
    m.from_x = static_cast<int8_t>(c.last[0] - '0');
    m.from_y = static_cast<int8_t>(c.last[1] - '0');
    m.to_x = static_cast<int8_t>(c.last[2] - '0');
    m.to_y = static_cast<int8_t>(c.last[3] - '0');
    m.my_koma = EKOMA_FU | EKOMA_GOTE;
    EXPECT_EQ(IsDangerousPawnPush(&f.p, &m), c.expect) << c.sfen << " " << c.last;
  }
}

int FlagsAfter(Fixture& f, const std::string& move) {
  const std::vector<EngineMove> moves = f.Moves();
  const EngineMove* m = FindMove(moves, move);
  if (m == nullptr) return -1;
  EngineMove copy = *m;
  DoMove(*f.state, &f.p, &copy, 1);
  const int flags = KingZoneDangerFlags(*f.state, &f.p, &copy);
  UndoMove(*f.state, &f.p, &copy, 1);
  return flags;
}

TEST(SearchDriverOrder, KingZoneDangerFlags) {
  struct Case {
    std::string sfen;
    std::string move;
    int expect;
  };
  const Case cases[] = {
      // A gold dropped next to the enemy king adds attacks around it.
      {"4k4/9/9/9/9/9/9/9/4K4 b G 1", "G*5c", KZ_ENEMY_KING},
      // Taking a silver returns the capture flag alone.
      {"4k4/4s4/4G4/9/9/9/9/9/4K4 b - 1", "5c5b", KZ_CAPTURE},
      // Taking a pawn is not a capture of note; the king's new square has
      // lost the king's own cover.
      {"4k4/9/9/9/9/9/9/4p4/4K4 b - 1", "5i5h", KZ_OWN_KING},
      // A gold that guarded the king walks away.
      {"4k4/9/9/9/9/9/9/3G5/4K4 b - 1", "6h7g", KZ_OWN_KING},
      // A quiet move far from both kings.
      {"4k4/9/9/9/9/9/P8/9/4K4 b - 1", "9g9f", 0},
      // A drop into the king's crowded block.
      {"8k/9/9/9/9/9/3SGS3/3G1G3/4K4 b P 1", "P*5h", KZ_OWN_KING},
  };
  for (const Case& c : cases) {
    Fixture f(c.sfen);
    EXPECT_EQ(FlagsAfter(f, c.move), c.expect) << c.sfen << " " << c.move;
  }
}

TEST(SearchDriverOrder, LanceDropsMoveBehindDeeperDrops) {
  // Gote's pawn on 5c; sente's pawn on 5h. Behind a drop on 5d the drops
  // on 5f and 5g qualify (5g is the front neighbour of the pawn); the last
  // of them takes the drop behind it.
  Fixture f("4k4/9/4p4/9/9/9/9/4P4/K8 b L 1");
  const std::vector<EngineMove> moves = f.Moves();
  std::vector<EngineMove> picked;
  for (const char* t : {"L*5d", "9i9h", "L*5f", "L*5g", "L*4d"}) {
    const EngineMove* m = FindMove(moves, t);
    ASSERT_NE(m, nullptr);
    picked.push_back(*m);
  }
  std::array<ScoreNode, MAX_SCORE_NODES> nodes{};
  ScoreNode* head = MakeScoreList(nodes.data(), picked.data(), static_cast<int>(picked.size()), NODE_TYPE_ROOT);
  head = AdjustRootOrder(&f.p, head, head);
  EXPECT_EQ(Texts(head), (std::vector<std::string>{"9i9h", "L*5f", "L*5g", "L*5d", "L*4d"}));
  // The walk goes on after the moved node's new place; the order is
  // stable under a second pass from the second node.
  head = AdjustRootOrder(&f.p, head, head->next);
  EXPECT_EQ(Texts(head), (std::vector<std::string>{"9i9h", "L*5f", "L*5g", "L*5d", "L*4d"}));

  // With the cell directly behind the drop occupied nothing moves.
  Fixture g("4k4/9/4p4/9/4P4/9/9/9/K8 b L 1");
  const std::vector<EngineMove> gm = g.Moves();
  std::vector<EngineMove> gp = {*FindMove(gm, "L*5d"), *FindMove(gm, "L*5f")};
  head = MakeScoreList(nodes.data(), gp.data(), 2, NODE_TYPE_ROOT);
  head = AdjustRootOrder(&g.p, head, head);
  EXPECT_EQ(Texts(head), (std::vector<std::string>{"L*5d", "L*5f"}));
}

TEST(SearchDriverOrder, RookRetreatGoesBehindASafeDeeperRetreat) {
  // Sente's rook on 2d; retreats to 2g (third rank), 2f, 2h, 2i.
  Fixture f("4k4/9/9/7R1/9/9/9/9/K8 b - 1");
  const std::vector<EngineMove> moves = f.Moves();
  std::vector<EngineMove> picked;
  for (const char* t : {"2d2g", "2d2e", "2d2h", "2d2f", "2d2i", "9i9h"}) picked.push_back(*FindMove(moves, t));
  std::array<ScoreNode, MAX_SCORE_NODES> nodes{};
  ScoreNode* head = MakeScoreList(nodes.data(), picked.data(), static_cast<int>(picked.size()), NODE_TYPE_ROOT);
  head = AdjustRootOrder(&f.p, head, head);
  // The last later safe retreat to ranks 6, 8 or 9 is 2i.
  EXPECT_EQ(Texts(head), (std::vector<std::string>{"2d2e", "2d2h", "2d2f", "2d2i", "2d2g", "9i9h"}));

  // A gote bishop on 3h covering 2i leaves 2h as the target.
  Fixture g("4k4/9/9/7R1/9/9/9/6b2/K8 b - 1");
  const std::vector<EngineMove> gm = g.Moves();
  picked.clear();
  for (const char* t : {"2d2g", "2d2h", "2d2i"}) picked.push_back(*FindMove(gm, t));
  head = MakeScoreList(nodes.data(), picked.data(), 3, NODE_TYPE_ROOT);
  head = AdjustRootOrder(&g.p, head, head);
  EXPECT_EQ(Texts(head), (std::vector<std::string>{"2d2h", "2d2g", "2d2i"}));
}

TEST(SearchDriverOrder, TruncateKeepsTheFirstNodeAndWhatPruningKeeps) {
  const char* positions[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
      "lnsgkgsnl/9/ppppppppp/9/9/9/PPPPPPPPP/9/LNSGKGSNL b RBrb 1",
      "l6nl/5gk2/3p1p1p1/p1p1p1p1p/9/P1P1P1P1P/1P1P1P3/2G6/LN2K3L b RBGSNPrbgssnp 1",
  };
  for (const char* sfen : positions) {
    Fixture f(sfen);
    std::vector<EngineMove> moves = f.Moves();
    for (int depth : {2, 3, 5}) {
      std::array<ScoreNode, MAX_SCORE_NODES> nodes{};
      ScoreNode* head = MakeScoreList(nodes.data(), moves.data(), static_cast<int>(moves.size()), NODE_TYPE_ROOT);
      std::vector<std::string> expect = {Text(moves[0])};
      for (size_t i = 1; i < moves.size(); ++i) {
        if (IsPrunableMove(*f.state, &f.p, &moves[i], depth) == 0) expect.push_back(Text(moves[i]));
      }
      const int kept = TruncateRootList(*f.state, &f.p, head, depth);
      EXPECT_EQ(kept, static_cast<int>(expect.size())) << sfen << " depth " << depth;
      EXPECT_EQ(Texts(head), expect) << sfen << " depth " << depth;
    }
  }
}

TEST(RootMoves, MateInOneFilterIgnoresPawnDropMates) {
  // After any quiet sente move a drop on 1h mates sente's king on 1i; with
  // a pawn that drop may not be played, so the quiet moves stay.
  Fixture pawn("k8/9/9/9/9/9/P7g/7S1/7NK b p 1");
  std::array<EngineMove, MAX_ENGINE_MOVES> buf{};
  int n = 0;
  EngineMove* head = GenerateAllMoves(&pawn.p, &n, buf.data(), MAX_ENGINE_MOVES);
  head = FilterLegalMoves(*pawn.state, &pawn.p, head, &n, -1);
  const int before = n;
  head = RemoveMovesAllowingMateInOne(*pawn.state, &pawn.p, head, &n);
  EXPECT_EQ(n, before);
  EXPECT_TRUE(Contains(Texts(head), "9g9f"));

  Fixture gold("k8/9/9/9/9/9/P7g/7S1/7NK b g 1");
  head = GenerateAllMoves(&gold.p, &n, buf.data(), MAX_ENGINE_MOVES);
  head = FilterLegalMoves(*gold.state, &gold.p, head, &n, -1);
  head = RemoveMovesAllowingMateInOne(*gold.state, &gold.p, head, &n);
  const std::vector<std::string> kept = Texts(head);
  EXPECT_FALSE(Contains(kept, "9g9f"));
  EXPECT_TRUE(Contains(kept, "2h1g"));  // taking the gold leaves no mate
  EXPECT_EQ(static_cast<int>(kept.size()), n);
}

TEST(RootMoves, PreScoresOfMatesAndPawnDropMates) {
  // Gote's king on 1a, boxed in by its knight and silver; sente's gold on
  // 1c covers 1b.
  Fixture gold("7nk/7s1/8G/9/9/9/9/9/K8 b GP 1");
  std::array<EngineMove, MAX_ENGINE_MOVES> buf{};
  int n = 0;
  EngineMove* list = GenerateAllMoves(&gold.p, &n, buf.data(), MAX_ENGINE_MOVES);
  list = FilterLegalMoves(*gold.state, &gold.p, list, &n, -1);
  ASSERT_NE(list, nullptr);
  std::array<ScoreNode, MAX_SCORE_NODES> nodes{};
  ScoreNode* head = MakeRootList(nodes.data(), list, NODE_TYPE_ROOT);
  ScoreRootMoves(*gold.state, &gold.p, head);
  bool after = false;
  int mates = 0;
  for (const ScoreNode* s = head; s != nullptr; s = s->next) {
    const std::string t = Text(*s->move);
    if (after) {
      EXPECT_EQ(s->score, 0) << t;
    }
    if (s->score == 1000000) {
      ++mates;
      after = true;
      EXPECT_EQ(t, "G*1b");
    }
  }
  EXPECT_EQ(mates, 1);

  Fixture pawn("7nk/7s1/8G/9/9/9/9/9/K8 b P 1");
  list = GenerateAllMoves(&pawn.p, &n, buf.data(), MAX_ENGINE_MOVES);
  list = FilterLegalMoves(*pawn.state, &pawn.p, list, &n, -1);
  head = MakeRootList(nodes.data(), list, NODE_TYPE_ROOT);
  ScoreRootMoves(*pawn.state, &pawn.p, head);
  head = SortScoreList(head);
  for (const ScoreNode* s = head; s != nullptr; s = s->next) {
    EXPECT_LT(s->score, 1000000) << Text(*s->move);
    if (Text(*s->move) == "P*1b") {
      EXPECT_EQ(s->score, -1000000);
    }
  }
  EXPECT_NE(Text(*head->move), "P*1b");
}

}  // namespace

namespace {

TEST(RootMoves, GeneratedMovesAreTheLegalMoves) {
  // Quiet, crowded and in-check positions: the root list holds only legal
  // moves, never nothing while a legal move exists, and a lone legal move
  // is answered alone.
  const char* positions[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
      "l6nl/5gk2/3p1p1p1/p1p1p1p1p/9/P1P1P1P1P/1P1P1P3/2G6/LN2K3L b RBGSNPrbgssnp 1",
      "4k4/9/9/9/9/9/9/9/r3K4 b - 1",      // in check on the back rank
      "4k4/9/9/9/4r4/9/9/9/4K4 b G 1",     // in check along the file, a drop to interpose
      "8k/9/9/9/9/9/9/1r7/K8 b - 1",       // one legal move
  };
  for (const char* sfen : positions) {
    Fixture f(sfen);
    f.WithSolver();
    SetThinkTime(*f.state, 600);
    std::vector<EngineMove> all = f.Moves();
    int legal = 0;
    for (const EngineMove& m : all) legal += IsMoveLegal(&f.p, &m);
    std::array<EngineMove, MAX_ENGINE_MOVES> buf{};
    int n = -1;
    const EngineMove* head = GenerateRootMoves(*f.state, &f.p, &n, buf.data(), nullptr, nullptr, 3);
    int walked = 0;
    for (const EngineMove* m = head; m != nullptr; m = m->next) {
      ++walked;
      EXPECT_EQ(IsMoveLegal(&f.p, m), 1) << sfen << " " << Text(*m);
    }
    EXPECT_EQ(walked, n) << sfen;
    EXPECT_EQ(n > 0, legal > 0) << sfen;
    if (legal == 1) {
      EXPECT_EQ(n, 1) << sfen;
    }
    EXPECT_EQ(f.state->AllLose, 0) << sfen;
  }
}

TEST(RootMoves, PassMateIsProbedFromDepthThree) {
  // A gold drop on 1h mates sente's boxed king if sente passes.
  for (const char* hand : {"g", "p"}) {
    const std::string sfen = std::string("k8/9/9/9/9/9/P7g/7S1/7NK b ").append(hand).append(" 1");
    for (int depth : {2, 3}) {
      Fixture f(sfen);
      f.WithSolver();
      SetThinkTime(*f.state, 2000);
      std::array<EngineMove, MAX_ENGINE_MOVES> buf{};
      int n = 0;
      GenerateRootMoves(*f.state, &f.p, &n, buf.data(), nullptr, nullptr, depth);
      // A pawn drop may not mate: only the gold threatens.
      EXPECT_EQ(f.state->PassMate, depth >= 3 && hand[0] == 'g' ? 1 : 0) << sfen << " depth " << depth;
      EXPECT_GT(n, 0);
    }
  }
}

TEST(RootMoves, MateThreatOfAQuietMoveIsRecorded) {
  // Gote's king on 1a is boxed in by its knight and silver; sente's gold
  // on 1c covers 1b. After 9g9f and a quiet 9b9c, G*1b mates.
  Fixture f("7nk/p6s1/8G/9/9/9/P8/9/K8 b G 1");
  f.WithSolver();
  SetThinkTime(*f.state, 3000);
  f.state->NodePly = 1;
  ClearPositionHash(*f.state);
  std::vector<EngineMove> moves = f.Moves();
  EngineMove move = *FindMove(moves, "9g9f");
  PositionKey root{};
  ComputePositionKey(*f.state, &f.p, &root);
  SearchContext child{};
  DoMove(*f.state, &f.p, &move, 1);
  UpdateKeyForMove(*f.state, &f.p, &root, &move, &child.key);
  child.position = &f.p;
  std::vector<EngineMove> replies = f.Moves();
  EngineMove reply = *FindMove(replies, "9b9c");
  EXPECT_EQ(RecordMateThreat(*f.state, &f.p, &child, &move, &reply), 1);
  ASSERT_NE(child.hash_entry, nullptr);
  EXPECT_EQ(child.hash_entry->value, EncodeHashThreat(9, 2, 9, 3));
  // The position after the reply is marked as lost for gote.
  PositionKey after{};
  DoMove(*f.state, &f.p, &reply, 1);
  UpdateKeyForMove(*f.state, &f.p, &child.key, &reply, &after);
  const PositionHashEntry* lost = FindPositionHash(*f.state, &after, 3, reply.from_x);
  UndoMove(*f.state, &f.p, &reply, 1);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->value, HASH_VALUE_MATED);
  // Taking the gold on 1c answers the threat.
  EngineMove guard = *FindMove(replies, "2b1c");
  SearchContext other = child;
  other.hash_entry = nullptr;
  EXPECT_EQ(RecordMateThreat(*f.state, &f.p, &other, &move, &guard), 0);
  EXPECT_EQ(other.hash_entry, nullptr);
  UndoMove(*f.state, &f.p, &move, 1);
}

}  // namespace

namespace {

TEST(RootMoves, MovedPieceSafety) {
  // Gote to move after sente's piece reached 5f (recorded as from 5g).
  struct Case {
    const char* sfen;
    int safe;
  };
  const Case cases[] = {
      {"4k4/9/9/9/9/4P4/9/9/4K4 w - 1", 1},         // nothing attacks it
      {"4k4/9/9/9/4s4/4G4/9/9/4K4 w - 1", 0},       // an undefended gold under a silver
      {"4k4/9/9/4r4/9/4P4/4G4/9/4K4 w - 1", 1},     // the rook would take a defended pawn
      {"4k4/9/9/9/4s4/4G4/4P4/9/4K4 w - 1", 0},     // silver for gold still wins
  };
  for (const Case& c : cases) {
    Fixture f(c.sfen);
    SetThinkTime(*f.state, 0);  // no mate probe
    ClearPositionHash(*f.state);
    EngineMove move{};
    move.from_x = 5;
    move.from_y = 7;
    move.to_x = 5;
    move.to_y = 6;
    move.my_number = f.p.ban[5][6];
    move.my_koma = f.p.koma[move.my_number].code;
    SearchContext child{};
    child.position = &f.p;
    ComputePositionKey(*f.state, &f.p, &child.key);
    const EnginePosition before = f.p;
    EXPECT_EQ(MovedPieceIsSafe(*f.state, &f.p, &child, &move), c.safe) << c.sfen;
    EXPECT_EQ(std::memcmp(&before, &f.p, sizeof before), 0) << c.sfen;
  }
}

}  // namespace

namespace {

TEST(SpeedTest, FixedPositionAndNodeWalk) {
  Fixture f("lks5l/3gg2r1/pbnps1ppp/4p4/9/P3nP3/1PPP2PPP/1KB2R3/LNSG2SNL b G3Pp 1");
  EnginePosition speed{};
  SpeedTestPosition(&speed);
  EXPECT_EQ(std::memcmp(&speed, &f.p, sizeof speed), 0);

  // One ply with a small buffer: every cell the stride reaches is written,
  // and the position comes back unchanged.
  std::vector<uint8_t> buffer(1000, 0xEE);
  const EnginePosition before = speed;
  SpeedTestNode(*f.state, &speed, 0, 1, 3000, 0x7fffffffffffLL, buffer.data(), buffer.size());
  EXPECT_EQ(std::memcmp(&before, &speed, sizeof speed), 0);
  size_t written = 0;
  for (uint8_t b : buffer) written += b != 0xEE ? 1 : 0;
  EXPECT_GT(written, 0u);

  // Past the time cap nothing is done.
  std::vector<uint8_t> untouched(1000, 0xEE);
  SpeedTestNode(*f.state, &speed, 0, 3, 0, 0, untouched.data(), untouched.size());
  EXPECT_EQ(untouched, std::vector<uint8_t>(1000, 0xEE));
}

}  // namespace
