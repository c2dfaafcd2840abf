#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/move_validation.h"
#include "engine/position_key.h"
#include "engine/positional.h"
#include "engine/repetition_tables.h"
#include "engine/root_search.h"
#include "engine/search.h"
#include "engine/search_child.h"
#include "engine/search_tables.h"
#include "engine/tactical_tests.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"

namespace {

constexpr int32_t kMate = 1000000;

// Each reading of the mate solver's clock moves it on by a millisecond: a
// probe's time limit is a fixed amount of work, whatever the machine's load.
uint32_t CountingTick() {
  static uint32_t ms = 0;
  return ++ms;
}

// A position searched as the root would: the root context, then the moves
// of a path played with the records the searches keep, then one node
// searched directly.
struct Path {
  std::unique_ptr<EngineState> state = NewEngineState();
  std::unique_ptr<TsumeSolver> solver;
  EnginePosition p{};
  std::deque<SearchContext> contexts;
  std::deque<EngineMove> moves;
  std::deque<ScoreNode> nodes;
  KillerList killers{};
  MateThreat threats[2]{};

  explicit Path(const std::string& sfen, int depth = 2) {
    SetRandomSeed(*state, 11);
    InitZobristKeys(*state);
    EngineSetup setup{};
    EXPECT_TRUE(ParseSfen(sfen, &setup)) << sfen;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0) << sfen;
    InitPlyAttackLog(*state);
    ResetSearchWords(*state);
    ClearPositionHash(*state);
    ClearPathTable(*state);
    const int senkei[2] = {0, 0};
    SetupEvalTables(*state, &p, 0, senkei);
    state->GamePhase = 0;
    // A budget the clock never reaches; without a solver no probe finds a
    // mate.
    state->ThinkBudget = 1 << 30;
    state->RootSide = p.teban;
    state->RootInCheck = SideInCheck(&p, p.teban);
    state->IterationDepth = depth;
    state->IterationBestScore = SCORE_NONE;
    SearchContext root{};
    root.position = &p;
    root.base_value = EvaluateStatic(*state, &p);
    root.value = root.base_value;
    root.kakoi[0] = ComputeKakoiSum(&p, 0);
    root.kakoi[1] = ComputeKakoiSum(&p, 1);
    ComputePositionKey(*state, &p, &root.key);
    contexts.push_back(root);
    RecordRootPositions(*state, root);
    EngineMove pass{};
    pass.from_x = MOVE_PASS;
    state->PlyMoves[0] = pass;
    state->NodePly = 1;
    for (MateThreat& t : threats) t.key[0] = t.key[1] = t.key[2] = 0;
  }

  void WithSolver() {
    solver = std::make_unique<TsumeSolver>(*state);
    EXPECT_EQ(solver->AllocTsumeHash(4 * 1024), 1);
    solver->Tick = &CountingTick;
  }

  std::vector<EngineMove> LegalMoves() {
    std::vector<EngineMove> v(MAX_ENGINE_MOVES);
    int n = 0;
    GenerateAllMoves(&p, &n, v.data(), MAX_ENGINE_MOVES);
    v.resize(static_cast<size_t>(n));
    std::vector<EngineMove> legal;
    for (const EngineMove& m : v)
      if (IsMoveLegal(&p, &m) != 0) legal.push_back(m);
    return legal;
  }

  EngineMove Find(const std::string& text) {
    for (const EngineMove& m : LegalMoves())
      if (FormatCoordinateMove(m) == text) return m;
    ADD_FAILURE() << "no move " << text;
    EngineMove pass{};
    pass.from_x = MOVE_PASS;
    return pass;
  }

  // Plays the move at the current ply as a searched move of the given node
  // type, with the path records, the child context and the tally.
  void Play(EngineMove m, int type = NODE_TYPE_ROOT) {
    const int ply = state->NodePly;
    moves.push_back(m);
    EngineMove* move = &moves.back();
    EngineMove& rec = state->PlyMoves[ply];
    rec = *move;
    rec.spare = 0;
    SetPlyFlags(rec, (SideInCheck(&p, p.teban) ? PLY_FLAG_IN_CHECK : 0) | (type << PLY_FLAG_TYPE_SHIFT));
    DoMove(*state, &p, move, 1);
    PositionKey key{};
    UpdateKeyForMove(*state, &p, &contexts.back().key, move, &key);
    if (ply < PATH_DEPTH_PLIES) RecordSliderPositions(*state, &p, &key, ply);
    SearchContext child{};
    MakeChildContext(*state, contexts.back(), move, key, ply + 1, &child);
    contexts.push_back(child);
    UpdateCaptureTally(*state, ply, move);
    nodes.push_back(ScoreNode{move, 0, 0, type, 0, nullptr, nullptr});
    state->NodePly = ply + 1;
  }
  void Play(const std::string& text, int type = NODE_TYPE_ROOT) { Play(Find(text), type); }
  void Unplay() {
    UndoMove(*state, &p, &moves.back(), 1);
    moves.pop_back();
    nodes.pop_back();
    contexts.pop_back();
    state->NodePly -= 1;
  }

  int32_t Node(int32_t alpha, int32_t beta, PvRecord* pv, int extension = 0) {
    pv->length = state->NodePly - 1;
    pv->exact = 1;
    pv->stage = 12;
    return SearchNode(*state, &contexts.back(), &nodes.back(), 0, extension, alpha, beta, pv, &killers, 0, threats);
  }
  int32_t Node(int32_t alpha = -kMate, int32_t beta = kMate) {
    PvRecord pv{};
    return Node(alpha, beta, &pv);
  }
  int32_t Horizon(int32_t alpha, int32_t beta, int pattern, int* kind) {
    PvRecord pv{};
    pv.length = state->NodePly - 1;
    return SearchHorizon(*state, &contexts.back(), &nodes.back(), 0, 0, alpha, beta, &pv, pattern, kind, threats);
  }
};

EngineMove Drop(const EnginePosition& p, int kind, int file, int rank) {
  EngineMove m{};
  m.from_x = MOVE_DROP;
  m.to_x = static_cast<int8_t>(file);
  m.to_y = static_cast<int8_t>(rank);
  m.my_koma = static_cast<EnginePieceCode>(kind | EngineSideBit(p.teban));
  FillMovePieceIds(&p, &m);
  return m;
}

// ---------------------------------------------------------------------------

TEST(MainSearch, NoEvasionLosesExceptAfterAPawnDrop) {
  // Gote's king on 1a: its knight blocks 2a and sente's gold on 2c covers
  // 1b and 2b. A drop on 1b mates, but a pawn may not mate by a drop.
  struct Case {
    int kind;
    int32_t expected;
  };
  const Case cases[] = {{EKOMA_FU, kMate}, {EKOMA_KI, -kMate}};
  for (const Case& c : cases) {
    Path path("7nk/9/7G1/9/9/9/9/9/K8 b GP 1");
    path.Play(Drop(path.p, c.kind, 1, 2));
    ASSERT_EQ(SideInCheck(&path.p, 1), 1);
    EXPECT_EQ(path.Node(), c.expected) << c.kind;
    int kind = -1;
    EXPECT_EQ(path.Horizon(-kMate, kMate, 0, &kind), c.expected) << c.kind;
  }
}

// A mate in one at the horizon is the node's variation, so that a caller
// that passed learns the threat it has to answer; the value comes from a
// move (kind 2).
TEST(MainSearch, HorizonMateInOneIsItsVariation) {
  // Gote's king on 1a, boxed by its knight; sente's gold on 2c covers 1b and
  // 2b, and sente holds a gold and a pawn.
  Path path("7nk/9/7G1/9/p8/9/9/9/K8 w GP 1");
  path.Play("9e9f");
  PvRecord pv{};
  pv.length = path.state->NodePly - 1;
  int kind = -1;
  const int ply = path.state->NodePly;
  EXPECT_EQ(SearchHorizon(*path.state, &path.contexts.back(), &path.nodes.back(), 0, 0, -kMate, kMate, &pv, 0, &kind,
                          path.threats),
            kMate);
  EXPECT_EQ(kind, 2);
  ASSERT_EQ(pv.length, ply);
  EngineMove mate{};
  ASSERT_EQ(UnpackMove(&path.p, pv.moves[ply], &mate), 0);
  ASSERT_NE(mate.from_x, MOVE_PASS);
  // The variation's move mates: legal, a check, and no evasion after it.
  ASSERT_NE(IsMoveLegal(&path.p, &mate), 0) << FormatCoordinateMove(mate);
  DoMove(*path.state, &path.p, &mate, 0);
  EXPECT_EQ(SideInCheck(&path.p, 1), 1) << FormatCoordinateMove(mate);
  EXPECT_EQ(HasEvasion(&path.p), 0) << FormatCoordinateMove(mate);
  UndoMove(*path.state, &path.p, &mate, 0);
}

TEST(MainSearch, AbortAndPlyCap) {
  Path path("4k4/9/9/9/9/9/4P4/9/4K4 b - 1");
  path.Play("5g5f");
  path.state->AbortSearch = 1;
  int kind = -1;
  EXPECT_EQ(path.Node(), -SCORE_NONE);
  EXPECT_EQ(path.Horizon(-kMate, kMate, 0, &kind), -SCORE_NONE);
  path.state->AbortSearch = 0;

  // At the cap both nodes answer the context's static value.
  const int ply = path.state->NodePly;
  path.state->NodePly = SEARCH_PLY_CAP;
  const int64_t nodes = path.state->NodeCount;
  EXPECT_EQ(path.Node(), path.contexts.back().value);
  EXPECT_EQ(path.Horizon(-kMate, kMate, 0, &kind), path.contexts.back().value);
  EXPECT_LE(path.state->NodeCount - nodes, 2);
  path.state->NodePly = ply;
}

TEST(MainSearch, ExtensionsStopAtThePlyCap) {
  // A node a few plies below the cap with an extension far beyond the
  // records: its children go down to the cap and no further, the variation
  // stays within its slots and the position comes back unchanged.
  Path path("ln1g1gsnl/1r1sk2b1/p1pppp1pp/1p4p2/9/2P4P1/PP1PPPP1P/1B2S2R1/LNSGKG1NL b - 1", 2);
  path.Play("7f7e");
  const EngineMove played = path.state->PlyMoves[1];
  EngineMove pass{};
  pass.from_x = MOVE_PASS;
  for (int ply = 1; ply < SEARCH_PLY_CAP - 3; ++ply) path.state->PlyMoves[ply] = pass;
  path.state->PlyMoves[SEARCH_PLY_CAP - 3] = played;
  path.state->NodePly = SEARCH_PLY_CAP - 2;
  const EnginePosition before = path.p;
  PvRecord pv{};
  const int32_t v = path.Node(-kMate, kMate, &pv, 60);
  EXPECT_GT(v, -kMate);
  EXPECT_LT(v, kMate);
  EXPECT_LE(pv.length, PV_SLOTS);
  EXPECT_NE(PlyFlags(path.state->PlyMoves[SEARCH_PLY_CAP - 1]), 0);
  EXPECT_EQ(PlyFlags(path.state->PlyMoves[SEARCH_PLY_CAP]), 0);
  EXPECT_EQ(std::memcmp(&before, &path.p, sizeof before), 0);
  EXPECT_EQ(path.state->NodePly, SEARCH_PLY_CAP - 2);
  EXPECT_EQ(path.state->SearchFrames.top, 0);
}

TEST(MainSearch, CaptureTallyOfPlyMinusOne) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  CaptureTallyOf(*state, -1) = 3;
  EngineMove take{};
  take.from_x = 5;
  take.from_y = 5;
  take.to_x = 5;
  take.to_y = 4;
  take.his_koma = EKOMA_KI | EKOMA_GOTE;
  UpdateCaptureTally(*state, 1, &take);
  EXPECT_EQ(CaptureTallyOf(*state, 1), 3 + CaptureTallyPoints[EKOMA_KI]);
  EngineMove drop = take;
  drop.from_x = MOVE_DROP;
  drop.his_koma = KomaNASHI;
  UpdateCaptureTally(*state, 3, &drop);
  EXPECT_EQ(CaptureTallyOf(*state, 3), CaptureTallyOf(*state, 1));
  // Plies outside the records are held to them.
  CaptureTallyOf(*state, -5) = 1;
  EXPECT_EQ(CaptureTallyOf(*state, -1), 1);
  CaptureTallyOf(*state, 500) = 2;
  EXPECT_EQ(CaptureTallyOf(*state, SEARCH_PLY_LIMIT - 1), 2);
}

TEST(MainSearch, RepetitionOnThePath) {
  // Sente's king walks 9e-8e-8f-9e while gote's rook goes 1f-1a-1b-1f, the
  // last with check: the evasion to 9e at ply 7 repeats the position after
  // ply 1. Sente moved out of check before, so it is a plain repetition:
  // -70 for the root side, +70 when the repeating side is the opponent. The
  // other evasions leave sente a rook down.
  const int root_sides[] = {0, 1};
  for (int root_side : root_sides) {
    Path path("4k4/9/9/K8/9/8r/9/9/9 b - 1", 3);
    for (const char* m : {"9d9e", "1f1a", "9e8e", "1a1b", "8e8f", "1b1f"}) path.Play(m);
    ASSERT_EQ(path.state->NodePly, 7);
    path.state->RootSide = root_side;
    PvRecord pv{};
    const int32_t v = path.Node(-kMate, kMate, &pv);
    const int32_t expected = root_side == 0 ? RepetitionScore : -RepetitionScore;
    EXPECT_EQ(v, expected) << root_side;
    EngineMove best{};
    ASSERT_EQ(UnpackMove(&path.p, pv.moves[7], &best), 0);
    EXPECT_EQ(FormatCoordinateMove(best), "8f9e");
  }
}

TEST(HorizonSearch, PerpetualCheckWinsForTheEvadingSide) {
  // Every gote move a check: sente's evasion that repeats the position
  // after ply 1 wins.
  Path path("4k4/9/9/9/K7r/9/9/9/9 b - 1", 3);
  ASSERT_EQ(SideInCheck(&path.p, 0), 1);
  for (const char* m : {"9e9f", "1e1f", "9f9e", "1f1e"}) path.Play(m);
  int kind = -1;
  EXPECT_EQ(path.Horizon(-kMate, kMate, 0, &kind), kMate);
}

TEST(HorizonSearch, PendingThreatDoesNotHideEvasions) {
  // Gote's rook checks sente's king down the 9th file; the king has free
  // squares. A pending threat that none of the evasions answers does not
  // make it a mate.
  Path path("8r/4k4/9/9/9/9/9/9/K8 w - 1", 2);
  path.Play("1a9a");
  ASSERT_EQ(SideInCheck(&path.p, 0), 1);
  path.state->ThreatKey = 0x0102;
  int kind = -1;
  const int32_t v = path.Horizon(-kMate, kMate, 0, &kind);
  EXPECT_GT(v, -kMate);
  EXPECT_LT(v, kMate);
}

TEST(HorizonSearch, EmptyGenerationStandsPatOrLoses) {
  // Nothing to capture or promote: the stand pat, unless a threat is
  // pending or the line carries an exchange pattern.
  struct Case {
    uint32_t threat_key;
    int pattern;
    bool stands;
  };
  const Case cases[] = {{0, 0, true}, {0x0102, 0, false}, {0, 2, false}};
  for (const Case& c : cases) {
    Path path("4k4/9/9/9/9/9/4P4/9/4K4 b - 1", 2);
    path.Play("5i4h");
    path.Play("5a4b");
    path.state->ThreatKey = c.threat_key;
    int kind = -1;
    const int32_t v = path.Horizon(-kMate, kMate, c.pattern, &kind);
    if (c.stands) {
      EXPECT_EQ(v, path.contexts.back().value);
      EXPECT_EQ(kind, 1);
    } else {
      EXPECT_EQ(v, -kMate) << c.threat_key << " " << c.pattern;
    }
  }
}

TEST(HorizonSearch, OnlyIllegalCapturesStillStandPat) {
  // Sente's silver on 5h is pinned against its king by the rook on 5a: its
  // capture of the loose gold is illegal, and sente keeps its stand pat.
  Path path("4r3k/9/9/9/9/9/5g3/4S4/4K4 w - 1", 2);
  path.Play("1a1b");
  int kind = -1;
  const int32_t v = path.Horizon(-kMate, kMate, 0, &kind);
  EXPECT_EQ(v, path.contexts.back().value);
}

TEST(MainSearch, TesujiSeedExtendsByItsSequenceByte) {
  // A seeded child searches as deep as the same child handed the extension
  // by its caller: same value, same number of nodes.
  const char* sfen = "ln1g1gsnl/1r1sk2b1/p1pppp1pp/1p4p2/9/2P4P1/PP1PPPP1P/1B2S2R1/LNSGKG1NL b - 1";
  int32_t values[2];
  int64_t counts[2];
  for (int seeded = 0; seeded < 2; ++seeded) {
    Path path(sfen, 2);
    EngineMove m = path.Find("7f7e");
    if (seeded) {
      // The key after the move, stored as a seed of two extra plies.
      DoMove(*path.state, &path.p, &m, 0);
      PositionKey key{};
      UpdateKeyForMove(*path.state, &path.p, &path.contexts.back().key, &m, &key);
      UndoMove(*path.state, &path.p, &m, 0);
      StorePositionHash(*path.state, &key, 2, m.from_x, 0, 2, 0, HASH_KIND_SEEDED);
    }
    path.Play(m);
    ASSERT_EQ(path.contexts.back().hash_entry != nullptr, seeded == 1);
    PvRecord pv{};
    const int64_t before = path.state->NodeCount;
    values[seeded] = path.Node(-kMate, kMate, &pv, seeded ? 0 : 2);
    counts[seeded] = path.state->NodeCount - before;
  }
  EXPECT_EQ(values[0], values[1]);
  EXPECT_EQ(counts[0], counts[1]);
}

TEST(MainSearch, KillersFromAnotherPositionAreNotPlayed) {
  // Killer moves that do not fit the position (no piece there, a capture of
  // an empty square) are passed over: the search leaves the position as it
  // found it and agrees with the search without them.
  int32_t values[2];
  for (int with_killers = 0; with_killers < 2; ++with_killers) {
    Path path("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 2);
    path.Play("7g7f");
    if (with_killers) {
      EngineMove ghost{};
      ghost.from_x = 5;
      ghost.from_y = 5;
      ghost.to_x = 5;
      ghost.to_y = 6;
      ghost.my_koma = EKOMA_GI | EKOMA_GOTE;  // no silver on 5e
      EngineMove empty_take{};
      empty_take.from_x = 2;
      empty_take.from_y = 2;
      empty_take.to_x = 5;
      empty_take.to_y = 5;
      empty_take.my_koma = EKOMA_KA | EKOMA_GOTE;
      empty_take.his_koma = EKOMA_FU | EKOMA_SENTE;  // nothing on 5e
      path.killers.count = 2;
      path.killers.moves[0] = PackMove(&ghost);
      path.killers.moves[1] = PackMove(&empty_take);
    }
    const EnginePosition before = path.p;
    values[with_killers] = path.Node();
    EXPECT_EQ(std::memcmp(&before, &path.p, sizeof before), 0);
  }
  EXPECT_EQ(values[0], values[1]);
}

// The searched value of every root move against the legal replies: a move
// after which the opponent has no legal move mates (a pawn drop loses
// instead); a move that leaves replies is no loss (the opponent cannot
// mate here).
TEST(MainSearch, ImmediateMatesAgreeWithTheLegalMoves) {
  const char* positions[] = {
      "7nk/9/7G1/9/9/9/9/9/K8 b GP 1",
      "4k4/9/4P4/9/9/9/9/9/4K4 b G2S 1",
      "6snl/6gk1/6ppp/9/9/9/9/9/K8 b RG 1",
  };
  for (const char* sfen : positions) {
    Path path(sfen, 2);
    for (const EngineMove& m : path.LegalMoves()) {
      path.Play(m);
      const std::vector<EngineMove> replies = path.LegalMoves();
      const bool pawn_drop = m.from_x == MOVE_DROP && EngineBaseKind(m.my_koma) == EKOMA_FU;
      const int32_t v = -path.Node();
      const std::string text = std::string(sfen) + " " + FormatCoordinateMove(m);
      if (replies.empty()) {
        EXPECT_EQ(v, pawn_drop ? -kMate : kMate) << text;
      } else {
        EXPECT_GT(v, -kMate) << text;
      }
      path.Unplay();
    }
  }
}

TEST(MainSearch, RecordedMateThreatSkipsTheMovesItStillMates) {
  // Gote's king on 1a is boxed in by its knight and silver; sente's gold on
  // 1c covers 1b. After 9g9f a quiet 9b9c lets G*1b mate: the root records
  // that threat, and the node below marks the moves after which the stored
  // mate still works (the null move among them) as lost, while a capture of
  // the gold answers it.
  Path path("7nk/p6s1/8G/9/9/9/P8/9/K8 b G 1", 2);
  path.WithSolver();
  EngineMove push = path.Find("9g9f");
  path.Play(push);
  EngineMove reply = path.Find("9b9c");
  ASSERT_EQ(RecordMateThreat(*path.state, &path.p, &path.contexts.back(), &push, &reply), 1);
  MateThreat root_threats[2];
  ClearMateThreat(&root_threats[0]);
  ClearMateThreat(&root_threats[1]);
  MakeChildThreats(*path.state, path.contexts.back(), 0, 1, root_threats, path.threats);
  ASSERT_NE(path.threats[1].key[0], 0u);
  EXPECT_EQ(FormatCoordinateMove(path.threats[1].move), "9b9c");
  EXPECT_EQ(path.threats[0].key[0], 0u);

  // A budget too small for a probe of its own: the stored proof alone
  // finds the mates.
  path.state->ThinkBudget = 299;
  PvRecord pv{};
  path.Node(-kMate, kMate, &pv);
  EngineMove best{};
  ASSERT_EQ(UnpackMove(&path.p, pv.moves[2], &best), 0);
  EXPECT_EQ(best.to_x * 10 + best.to_y, 13) << FormatCoordinateMove(best);
  auto marked = [&path](EngineMove m) {
    DoMove(*path.state, &path.p, &m, 0);
    PositionKey key{};
    UpdateKeyForMove(*path.state, &path.p, &path.contexts.back().key, &m, &key);
    UndoMove(*path.state, &path.p, &m, 0);
    const PositionHashEntry* e = FindPositionHash(*path.state, &key, 3, m.from_x);
    return e != nullptr && e->value == HASH_VALUE_MATED;
  };
  EngineMove pass{};
  pass.from_x = MOVE_PASS;
  pass.my_number = PIECE_ID_EMPTY;
  pass.his_number = PIECE_ID_EMPTY;
  EXPECT_TRUE(marked(pass));
  EXPECT_FALSE(marked(path.Find("2b1c")));
  EXPECT_FALSE(marked(path.Find("2a1c")));
}

// A plain root over the legal moves with the node below each.
std::string BestRootMove(Path& path, int32_t* score) {
  int32_t alpha = -kMate;
  std::string best;
  for (const EngineMove& m : path.LegalMoves()) {
    path.Play(m);
    const int32_t v = -path.Node(-kMate, -alpha);
    path.Unplay();
    if (v > alpha || best.empty()) {
      alpha = std::max(alpha, v);
      best = FormatCoordinateMove(m);
    }
  }
  *score = alpha;
  return best;
}

TEST(MainSearch, FixedDepthFindsTheWinningMove) {
  struct Case {
    const char* sfen;
    int depth;
    const char* best;  // the move, or the start of its text
    int32_t at_least;
  };
  const Case cases[] = {
      // An undefended rook on the bishop's diagonal.
      {"4k4/9/9/5r3/9/9/9/1B7/4K4 b - 1", 2, "8h4d", 500},
      {"4k4/9/9/5r3/9/9/9/1B7/4K4 b - 1", 3, "8h4d", 500},
      // A gold drop mates; the pawn drop on the same square may not.
      {"7nk/9/7G1/9/9/9/9/9/K8 b GP 1", 2, "G*", kMate},
  };
  for (const Case& c : cases) {
    Path path(c.sfen, c.depth);
    int32_t score = 0;
    const std::string best = BestRootMove(path, &score);
    EXPECT_EQ(best.rfind(c.best, 0), 0u) << c.sfen << " " << c.depth << " " << best;
    EXPECT_GE(score, c.at_least) << c.sfen << " " << c.depth;
  }
}

// The nodes and scores of fixed searches: a change in the search's
// behaviour shows here as a deliberate change of these figures.
TEST(MainSearch, NodeCountSignature) {
  struct Case {
    const char* sfen;
    int depth;
    int64_t nodes;
    int32_t score;
  };
  const Case cases[] = {
      {"ln1g1gsnl/1r1sk2b1/p1pppp1pp/1p4p2/9/2P4P1/PP1PPPP1P/1B2S2R1/LNSGKG1NL b - 1", 3, 188, 15},
      {"ln1g1gsnl/1r1sk2b1/p1pppp1pp/1p4p2/9/2P4P1/PP1PPPP1P/1B2S2R1/LNSGKG1NL b - 1", 5, 398, 15},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 3, 92, 9},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 5, 118, 3},
      {"ln1g1gsnl/1r1sk2b1/p1pppp1pp/1p4p2/9/2P4P1/PP1PPPP1P/1B2S2R1/LNSGKG1NL b - 1", 7, 7962, 19},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 7, 483, 13},
  };
  for (const Case& c : cases) {
    Path path(c.sfen, c.depth);
    int32_t score = 0;
    BestRootMove(path, &score);
    EXPECT_EQ(path.state->NodeCount, c.nodes) << c.sfen;
    EXPECT_EQ(score, c.score) << c.sfen;
  }
}

}  // namespace
