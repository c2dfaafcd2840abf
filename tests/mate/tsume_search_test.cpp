// The proof-number search against the record library's rules: every proof
// the solver reports is replayed as a whole tree (each attacker move a legal
// check, every legal defence followed to a mate that is not a pawn-drop
// mate), and small random positions are compared with a brute-force search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/position_key.h"
#include "engine/tsume_probe.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/records/random_play.h"

namespace {

using enginetest::KifuPositionOf;
using enginetest::MoveKey;

constexpr uint32_t kNoLimit = 100000;  // 1000 s: the tests never wait on the clock

// The engine is declared before the solver because the solver is built on *engine and members are
// destroyed in reverse order, so the engine outlives it. The seed is set before the table is
// allocated, so each new Solver starts from the same random state.
struct Solver {
  std::unique_ptr<EngineState> engine = NewEngineState();
  std::unique_ptr<TsumeSolver> solver = std::make_unique<TsumeSolver>(*engine);
  explicit Solver(int64_t kb = 16 * 1024) {
    SetRandomSeed(*engine, 99);
    EXPECT_EQ(solver->AllocTsumeHash(kb), 1);
  }
};

EngineSetup SetupOf(const std::string& sfen) {
  EngineSetup setup;
  EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
  return setup;
}

// Replays the solver's proof from an attacker node; answers the longest
// forced line in plies, or -1 when a step breaks the rules.
class ProofChecker {
 public:
  ProofChecker(TsumeSolver& solver, EngineState& engine) : solver_(solver), engine_(engine) {}

  // Takes the solver's move for this node, checks it with the record rules, then hands the
  // position to Defender, which calls back here for each reply. The engine position p is changed
  // in place while kp is copied at each step, so both must always receive the same move. The
  // result is the defender's longest line plus one ply.
  int Attacker(EnginePosition* p, KifuPosition& kp, int depth, std::string* why) {
    // nodes_ counts over the whole proof tree, while depth counts plies on the current path.
    // Together they end the recursion even if the stored moves lead round in a cycle.
    if (++nodes_ > 200000 || depth > 60) {
      *why = "proof too large";
      return -1;
    }
    TsumeKey key;
    solver_.SetAttacker(p->teban);
    solver_.TsumeHashKey(p, &key);
    EngineMove m{};
    // The search runs only when the table lookup answers 0. A node with no stored move is thus
    // proven anew, and it counts as a broken proof only if that search fails too.
    if (solver_.FindTsumeBestMove(p, key, &m) == 0 && solver_.SearchTsume(p, &m, kNoLimit) != TSUME_SOLVED) {
      *why = "a node of the proof is not proven: " + FormatCoordinateMove(m);
      return -1;
    }
    const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
    // The two libraries have different move types, so moves are matched by MoveKey, and the record
    // library's own move is the one played on kp.
    const auto it = std::find_if(legal.begin(), legal.end(), [&](const KifuMove& k) { return MoveKey(k) == MoveKey(m); });
    if (it == legal.end()) {
      *why = "attacker move not legal: " + FormatCoordinateMove(m);
      return -1;
    }
    KifuPosition next = kp;
    next.MakeMove(*it);
    if (!next.InCheck(next.teban)) {
      *why = "attacker move is no check: " + FormatCoordinateMove(m);
      return -1;
    }
    DoMove(engine_, p, &m, 0);
    const int below = Defender(p, next, depth + 1, m, why);
    // The undo comes before the result is looked at, so p is restored on a failed branch as well.
    UndoMove(engine_, p, &m, 0);
    return below < 0 ? -1 : below + 1;
  }

  // Follows every legal reply, not just the solver's choice, since a mate holds only if no defence
  // escapes. Attacker has already made sure that the side to move is in check, so an empty move
  // list means mate and not merely a lack of moves.
  int Defender(EnginePosition* p, KifuPosition& kp, int depth, const EngineMove& last, std::string* why) {
    const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
    if (legal.empty()) {
      if (last.from_x == MOVE_DROP && EngineBaseKind(last.my_koma) == EKOMA_FU) {
        *why = "mate by a pawn drop";
        return -1;
      }
      return 0;
    }
    EngineMove buffer[MAX_ENGINE_MOVES];
    int count = 0;
    GenerateEvasions(p, &count, buffer);
    int longest = 0;
    for (const KifuMove& k : legal) {
      // The match runs from the record library's moves to the engine's, so an evasion the engine
      // misses is reported. Surplus engine moves would pass unnoticed here.
      const EngineMove* m = std::find_if(buffer, buffer + count, [&](const EngineMove& e) { return MoveKey(e) == MoveKey(k); });
      if (m == buffer + count) {
        *why = "an evasion the engine does not generate";
        return -1;
      }
      KifuPosition next = kp;
      next.MakeMove(k);
      EngineMove copy = *m;
      DoMove(engine_, p, &copy, 0);
      const int below = Attacker(p, next, depth + 1, why);
      UndoMove(engine_, p, &copy, 0);
      if (below < 0) return -1;
      // Replies that lead to attacker lines of 1 and 3 plies count as 2 and 4 here. The longer one
      // wins, and the attacker node above answers 5.
      longest = std::max(longest, below + 1);
    }
    return longest;
  }

 private:
  TsumeSolver& solver_;
  EngineState& engine_;
  int nodes_ = 0;
};

struct Outcome {
  int result = -1;
  int plies = -1;  // longest forced line of the proof, when solved
  std::string why;
};

// Each call builds a new solver, so no table entry carries over from an earlier problem. A
// non-empty why means failure whatever the result says, and plies stays -1 unless a mate was
// reported and its proof replayed to the end.
Outcome Solve(const EngineSetup& setup, int64_t kb = 16 * 1024, uint32_t limit = kNoLimit) {
  Solver s(kb);
  Outcome out;
  EnginePosition p;
  if (BuildEnginePosition(&p, &setup) != 0) {
    out.why = "setup refused";
    return out;
  }
  const EnginePosition before = p;
  EngineMove first{};
  out.result = s.solver->SearchTsume(&p, &first, limit);
  // The search makes and takes back moves on p itself. A byte comparison shows whether everything
  // was put back, and the proof is replayed only from an unchanged position.
  if (std::memcmp(&p, &before, sizeof(p)) != 0) out.why = "the position changed";
  if (out.result == TSUME_SOLVED && out.why.empty()) {
    KifuPosition kp = KifuPositionOf(setup);
    ProofChecker checker(*s.solver, *s.engine);
    out.plies = checker.Attacker(&p, kp, 0, &out.why);
  }
  return out;
}

struct Problem {
  const char* name;
  const char* sfen;
  int plies;  // 0: no mate
};

// Problems with their known length.
const Problem kProblems[] = {
    {"head gold", "4k4/9/4P4/9/9/9/9/9/9 b G2r2b3g4s4n4l17p 1", 1},
    {"only a pawn-drop mate", "7nk/7p1/9/7N1/9/9/9/9/9 b P 1", 0},
    {"no check at all", "4k4/9/9/9/9/9/9/9/9 b - 1", 0},
};

class TsumeProblems : public ::testing::TestWithParam<Problem> {};

TEST_P(TsumeProblems, SolvedWithinTheKnownLengthAndTheProofHolds) {
  const Problem& pr = GetParam();
  const Outcome o = Solve(SetupOf(pr.sfen));
  ASSERT_TRUE(o.why.empty()) << o.why;
  if (pr.plies == 0) {
    EXPECT_NE(o.result, TSUME_SOLVED);
    EXPECT_TRUE(o.result == TSUME_NOMATE || o.result == TSUME_LIMIT) << o.result;
    return;
  }
  ASSERT_EQ(o.result, TSUME_SOLVED);
  EXPECT_GE(o.plies, 1);
  EXPECT_LE(o.plies, pr.plies);
  // The attacker makes both the first and the last move, so a forced mate always has an odd
  // length.
  EXPECT_EQ(o.plies % 2, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TsumeProblems, ::testing::ValuesIn(kProblems),
                         [](const ::testing::TestParamInfo<Problem>& param_info) {
                           std::string n = param_info.param.name;
                           // Test names may hold only letters, digits and underscores: "head gold"
                           // becomes "head_gold". The cast is needed because isalnum is undefined
                           // for negative char values.
                           for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

TEST(TsumeSearch, APawnDropMateIsKeptAsAMarkedTerminalMate) {
  Solver s;
  EnginePosition p;
  const EngineSetup setup = SetupOf("7nk/7p1/9/7N1/9/9/9/9/9 b P 1");
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  EngineMove m{};
  EXPECT_EQ(s.solver->SearchTsume(&p, &m, kNoLimit), TSUME_NOMATE);
  // The position after the drop: mated, stored with the pawn-drop mark.
  EngineMove drop{};
  drop.from_x = MOVE_DROP;
  drop.to_x = 1;
  drop.to_y = 2;
  drop.my_koma = EKOMA_FU | EKOMA_SENTE;
  drop.my_number = static_cast<uint8_t>(p.mochiIds[FirstPieceId[EKOMA_FU]]);
  drop.his_number = PIECE_ID_EMPTY;
  TsumeKey key;
  s.solver->TsumeHashKey(&p, &key);
  // The key of the position after the drop is derived from the root's key, without making the move
  // on p.
  s.solver->UpdateTsumeHashKey(&key, &drop);
  int pn, dn, terminal, mark;
  EXPECT_EQ(s.solver->LookupTsumeHash(key, &pn, &dn, &terminal, &mark), 3);
  EXPECT_EQ(pn, 0);
  EXPECT_EQ(terminal, 1);
  EXPECT_EQ(mark, 1);
}

TEST(TsumeSearch, AttackerAlreadyGivingCheckIsRefusedAndAStopAnswersTimeout) {
  Solver s;
  EnginePosition p;
  EngineSetup setup = SetupOf("4k4/4P4/9/9/9/9/9/9/4K4 w - 1");
  // With side 0 to move, its pawn on 5b already attacks the king on 5a, a position that cannot
  // arise in play.
  setup.teban = 0;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  EngineMove m{};
  EXPECT_EQ(s.solver->SearchTsume(&p, &m, kNoLimit), TSUME_ILLEGAL);

  // A clock that jumps 20 ms per reading, limit 0: the search stops at its
  // first clock reading.
  static uint32_t fake = 0;
  s.solver->Tick = [] { return fake += 20; };
  const EngineSetup open = SetupOf("8k/9/9/9/9/9/9/9/9 b 2R2G2b2g4s4n4l18p 1");
  ASSERT_EQ(BuildEnginePosition(&p, &open), 0);
  EXPECT_EQ(s.solver->SearchTsume(&p, &m, 0), TSUME_TIMEOUT);
  // Bounds how many nodes may be visited before the clock is first read.
  EXPECT_LE(s.solver->Visits(), 16u);
}

TEST(TsumeSearch, TheEnginesProbeReachesTheSolverOfItsState) {
  auto engine = NewEngineState();
  EnginePosition p;
  const EngineSetup setup = SetupOf("4k4/9/4P4/9/9/9/9/9/9 b G2r2b3g4s4n4l17p 1");
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  EngineMove m{};
  EXPECT_EQ(TsumeProbe(*engine, &p, &m, 100), TSUME_NOMEMORY) << "no solver, no table";
  {
    TsumeSolver solver(*engine);
    ASSERT_EQ(solver.AllocTsumeHash(1024), 1);
    EXPECT_EQ(TsumeProbe(*engine, &p, &m, 100000), TSUME_SOLVED);
    EXPECT_EQ(FormatCoordinateMove(m), "G*5b");
  }
  EXPECT_EQ(engine->Tsume, nullptr);
}

// Brute force with the record rules: a mate in at most `plies` (odd) plies.
bool BruteMate(const KifuPosition& kp, int plies) {
  for (const KifuMove& m : testutil::LegalMoves(kp)) {
    KifuPosition next = kp;
    next.MakeMove(m);
    // MakeMove passes the turn, so next.teban is the defender. Only checks are tried, as in the
    // solver's proofs.
    if (!next.InCheck(next.teban)) continue;
    const std::vector<KifuMove> replies = testutil::LegalMoves(next);
    if (replies.empty()) return true;  // LegalMoves never offers a pawn-drop mate
    // With one ply left this check cannot be followed up, but a later move in the list may still
    // mate at once, so the loop goes on.
    if (plies < 3) continue;
    bool all = true;
    for (const KifuMove& r : replies) {
      KifuPosition after = next;
      after.MakeMove(r);
      // One check and one reply use up two plies: a call with 3 asks for a mate in 1 after every
      // reply.
      if (!BruteMate(after, plies - 2)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// Random sparse positions: a defending king near an edge, a few attacking
// pieces around it and a few in hand, some of the rest with the defender.
EngineSetup RandomProblem(std::mt19937& rng) {
  EngineSetup s;
  std::memset(&s, 0, sizeof(s));
  // Pieces still available, indexed by engine kind with index 0 unused. Every placement draws from
  // it, so the board and both hands together never exceed a full set.
  int left[8] = {0, 2, 2, 4, 4, 4, 4, 18};
  const int kf = 1 + static_cast<int>(rng() % 9), kr = 1 + static_cast<int>(rng() % 3);
  s.board[kf][kr] = EKOMA_OU | EKOMA_GOTE;
  const int on_board = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < on_board; ++i) {
    // Files reach three to either side of the king, ranks from one above to three below. Clamping
    // gathers pieces at the edge: with the king on file 1, an offset of -3 gives file 1 again.
    const int f = std::clamp(kf + static_cast<int>(rng() % 7) - 3, 1, 9);
    const int r = std::clamp(kr + static_cast<int>(rng() % 5) - 1, 1, 9);
    // An occupied square or a used-up kind is skipped without another try, so fewer than on_board
    // pieces may be placed.
    if (s.board[f][r] != KomaNASHI) continue;
    int kind = 1 + static_cast<int>(rng() % 7);
    if (left[kind] == 0) continue;
    --left[kind];
    const bool defender = rng() % 4 == 0;
    EnginePieceCode code = static_cast<EnginePieceCode>(kind | (defender ? EKOMA_GOTE : EKOMA_SENTE));
    if (!defender && kind <= EKOMA_KA && rng() % 3 == 0) code |= EKOMA_NARI;
    if (kind == EKOMA_FU || kind == EKOMA_KY || kind == EKOMA_KE) {
      // A piece that could never move again must be promoted. For the attacker that is a pawn or
      // lance on rank 1 and a knight on ranks 1 or 2; for the defender, rank 9 and ranks 8 or 9.
      const bool dead = defender ? (r >= (kind == EKOMA_KE ? 8 : 9)) : (r <= (kind == EKOMA_KE ? 2 : 1));
      if (dead) code |= EKOMA_NARI;
    }
    if (code == (EKOMA_FU | (defender ? EKOMA_GOTE : EKOMA_SENTE))) {
      bool second_pawn = false;
      // Two unpromoted pawns of one side may not share a file. The new pawn is not on the board
      // yet, so a match is an earlier one, and the new pawn is promoted instead.
      for (int rr = 1; rr <= 9; ++rr) second_pawn = second_pawn || s.board[f][rr] == code;
      if (second_pawn) code |= EKOMA_NARI;
    }
    s.board[f][r] = code;
  }
  const int in_hand = static_cast<int>(rng() % 3) + 2;
  for (int i = 0; i < in_hand; ++i) {
    const int kind = 1 + static_cast<int>(rng() % 7);
    if (left[kind] == 0) continue;
    --left[kind];
    ++s.hands[0][kind];
  }
  // For each kind the defender holds either all that is left, about one time in six, or none. This
  // has to follow the attacker's draws, which reduce left.
  for (int kind = 1; kind <= 7; ++kind) s.hands[1][kind] = static_cast<uint8_t>(rng() % 6 == 0 ? left[kind] : 0);
  s.teban = 0;
  return s;
}

TEST(TsumeSearch, AgreesWithBruteForceOnRandomPositions) {
  // The seed is fixed and the generator is used without library distributions, so every platform
  // draws the same positions.
  std::mt19937 rng(2024);
  int tried = 0, mates = 0, deeper = 0, unknown = 0;
  while (tried < 100) {
    const EngineSetup setup = RandomProblem(rng);
    const KifuPosition kp = KifuPositionOf(setup);
    // Positions with a king already in check are dropped without counting, so the loop runs until
    // 100 usable ones were compared.
    if (kp.InCheck(1) || kp.InCheck(0)) continue;
    EnginePosition p;
    if (BuildEnginePosition(&p, &setup) != 0) continue;
    ++tried;
    const bool brute3 = BruteMate(kp, 3);
    // Open positions may take long to refute: those end at the limit, which
    // the comparison counts as no answer.
    Outcome o = Solve(setup, 4 * 1024, 20);
    // A mate known from brute force must be found, so only then is the search repeated with the
    // long limit. Other unfinished searches stay unknown.
    if (brute3 && o.result != TSUME_SOLVED) o = Solve(setup, 4 * 1024);
    if (o.result == TSUME_TIMEOUT || o.result == TSUME_LIMIT) ++unknown;
    ASSERT_TRUE(o.why.empty()) << o.why << "\n" << FormatSfen(setup);
    if (brute3) {
      ASSERT_EQ(o.result, TSUME_SOLVED) << FormatSfen(setup);
      ++mates;
    }
    if (o.result == TSUME_SOLVED) {
      ASSERT_GE(o.plies, 1);
      if (!brute3) {
        // Brute force has ruled out every mate within 3 plies, so a proof whose longest line is 3
        // or less would contradict it.
        EXPECT_GT(o.plies, 3) << "brute force misses a short mate? " << FormatSfen(setup);
        ++deeper;
      } else if (BruteMate(kp, 1)) {
        EXPECT_GE(o.plies, 1);
      }
    }
    if (o.result == TSUME_NOMATE) {
      ASSERT_FALSE(brute3);
    }
  }
  // Guards against a run in which hardly any position had a mate and the comparison proved little.
  EXPECT_GT(mates, 10);
  RecordProperty("mates", mates);
  RecordProperty("unknown", unknown);
  RecordProperty("deeper", deeper);
}

}  // namespace
