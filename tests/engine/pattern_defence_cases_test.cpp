// Fixtures of the pattern and square-defence generators: each case is a
// small position where a rule fires, next to a near miss where it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/defence_moves.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/pattern_moves.h"
#include "engine/stage_moves.h"
#include "engine/tactical_tests.h"
#include "tests/engine/engine_test_support.h"

namespace {

using enginetest::G;
using enginetest::S;
using enginetest::SetupOf;

constexpr int kNari = 0x10;
constexpr int R = EKOMA_HI, B = EKOMA_KA, KI = EKOMA_KI, GI = EKOMA_GI, KE = EKOMA_KE, KY = EKOMA_KY,
              FU = EKOMA_FU, OU = EKOMA_OU;

EnginePosition Build(const std::vector<std::pair<int, uint8_t>>& pieces, const std::vector<std::pair<int, int>>& hands,
                     int teban) {
  const EngineSetup setup = SetupOf(pieces, hands, teban);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

// "57-35", "57-13+", "P*58".
std::string Text(const EngineMove& m) {
  static const char kLetters[] = "?RBGSNLPK";
  if (m.from_x == MOVE_DROP) {
    return std::string(1, kLetters[m.my_koma & 0x0F]) + "*" + std::to_string(m.to_x) + std::to_string(m.to_y);
  }
  return std::to_string(m.from_x) + std::to_string(m.from_y) + "-" + std::to_string(m.to_x) +
         std::to_string(m.to_y) + (m.nari != 0 ? "+" : "");
}

std::vector<std::string> Texts(const EngineMove* moves, int n, const EnginePosition& p) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(IsMoveValid(&p, &moves[i]), 1) << Text(moves[i]);
    out.push_back(Text(moves[i]));
  }
  return out;
}

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }
int CountPrefix(const std::vector<std::string>& v, const std::string& prefix) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

class PatternDefenceCases : public ::testing::Test {
 protected:
  std::vector<std::string> Defence(const EnginePosition& p, int q, int depth, int first_only) {
    const int n = GenerateDefenceMoves(*state, &p, q / 10, q % 10, depth, first_only, buffer, MAX_ENGINE_MOVES);
    return Texts(buffer, n, p);
  }
  std::vector<std::string> Attacking(const EnginePosition& p, int depth = 4) {
    const int n = GenerateAttackingMoves(*state, &p, nullptr, depth, buffer, MAX_ENGINE_MOVES);
    return Texts(buffer, n, p);
  }
  std::vector<std::string> PawnTactics(const EnginePosition& p, const EngineMove* prev, const EngineMove* last,
                                       int ply) {
    const int n = GeneratePawnTacticMoves(*state, &p, prev, last, ply, buffer, MAX_ENGINE_MOVES);
    return Texts(buffer, n, p);
  }

  std::unique_ptr<EngineState> state = NewEngineState();
  EngineMove buffer[MAX_ENGINE_MOVES];
};

// ---------------------------------------------------------------------------
// Square defence

TEST_F(PatternDefenceCases, NothingFromBelowASquareOnTheLastRank) {
  const EnginePosition p = Build({{99, S(OU)}, {11, G(OU)}}, {{0, FU}, {0, KY}}, 0);
  const auto back = Defence(p, 59, 4, 0);
  EXPECT_EQ(CountPrefix(back, "P*"), 0);
  EXPECT_EQ(CountPrefix(back, "L*"), 0);
  const auto near = Defence(p, 58, 4, 0);
  EXPECT_TRUE(Has(near, "P*59"));
}

TEST_F(PatternDefenceCases, PawnDropOnTheBishopsHeadWaitsForDepthSix) {
  // Sente: bishop on 99, the drop square 88 below the threatened 87.
  const EnginePosition sente = Build({{99, S(B)}, {59, S(OU)}, {51, G(OU)}}, {{0, FU}}, 0);
  EXPECT_FALSE(Has(Defence(sente, 87, 5, 0), "P*88"));
  EXPECT_TRUE(Has(Defence(sente, 87, 6, 0), "P*88"));
  // Gote, the same relative squares turned: bishop on 11, drop on 22.
  const EnginePosition gote = Build({{11, G(B)}, {59, S(OU)}, {51, G(OU)}}, {{1, FU}}, 1);
  EXPECT_FALSE(Has(Defence(gote, 23, 5, 0), "P*22"));
  EXPECT_TRUE(Has(Defence(gote, 23, 6, 0), "P*22"));
  // Near miss: the bishop elsewhere leaves the drop at any depth.
  const EnginePosition other = Build({{98, S(B)}, {59, S(OU)}, {51, G(OU)}}, {{0, FU}}, 0);
  EXPECT_TRUE(Has(Defence(other, 87, 1, 0), "P*88"));
}

TEST_F(PatternDefenceCases, RookDropOnlyWithoutGoldOrSilverAndAtMostOnce) {
  const EnginePosition rook_only = Build({{99, S(OU)}, {11, G(OU)}}, {{0, R}}, 0);
  EXPECT_EQ(CountPrefix(Defence(rook_only, 55, 4, 0), "R*"), 1);
  for (int held : {KI, GI}) {
    const EnginePosition with = Build({{99, S(OU)}, {11, G(OU)}}, {{0, R}, {0, held}}, 0);
    EXPECT_EQ(CountPrefix(Defence(with, 55, 4, 0), "R*"), 0) << held;
  }
}

TEST_F(PatternDefenceCases, FirstOnlyStopsBoardMovesAfterASafePawnPushAndKeepsOneDrop) {
  // Pawn 57 can step to 56 under 55; the gold on 47 could step to 46.
  const EnginePosition p = Build({{57, S(FU)}, {47, S(KI)}, {99, S(OU)}, {11, G(OU)}}, {{0, KI}, {0, GI}}, 0);
  const auto first = Defence(p, 55, 4, 1);
  EXPECT_TRUE(Has(first, "57-56"));
  EXPECT_FALSE(Has(first, "47-46"));
  EXPECT_EQ(CountPrefix(first, "G*") + CountPrefix(first, "S*"), 1);
  const auto all = Defence(p, 55, 4, 0);
  EXPECT_TRUE(Has(all, "57-56"));
  EXPECT_TRUE(Has(all, "47-46"));
  EXPECT_GT(CountPrefix(all, "G*") + CountPrefix(all, "S*"), 1);
}

TEST_F(PatternDefenceCases, UnmaskingRunsLastEvenInFirstOnlyMode) {
  // Bishop 57 in front of the rook 59 on the file below 55.
  const EnginePosition p = Build({{57, S(B)}, {59, S(R)}, {99, S(OU)}, {11, G(OU)}}, {{0, KI}}, 0);
  const auto got = Defence(p, 55, 4, 1);
  EXPECT_EQ(CountPrefix(got, "G*"), 1);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2], "57-68");
  EXPECT_EQ(got.back(), "57-48");
  // Near miss: a knight behind the bishop has no line to open.
  const EnginePosition knight = Build({{57, S(B)}, {59, S(KE)}, {99, S(OU)}, {11, G(OU)}}, {{0, KI}}, 0);
  const auto none = Defence(knight, 55, 4, 1);
  EXPECT_FALSE(Has(none, "57-68"));
  EXPECT_FALSE(Has(none, "57-48"));
}

TEST_F(PatternDefenceCases, RankFiveSupportInTheOpeningAndMiddleGameOnly) {
  // Sente pawn on 55 faced by the pawn on 54 with the enemy rook behind it.
  const EnginePosition p = Build({{55, S(FU)}, {54, G(FU)}, {52, G(R)}, {58, S(KI)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  for (int phase : {0, 1}) {
    state->GamePhase = phase;
    const auto got = Defence(p, 55, 4, 1);
    const std::vector<std::string> want = {"58-67", "58-57", "58-47"};
    EXPECT_EQ(got, want) << "phase " << phase;
  }
  state->GamePhase = 2;
  EXPECT_TRUE(Defence(p, 55, 4, 1).empty());
  // Near miss: a gold, not a rook, behind the enemy pawn.
  state->GamePhase = 0;
  const EnginePosition gold = Build({{55, S(FU)}, {54, G(FU)}, {52, G(KI)}, {58, S(KI)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_TRUE(Defence(gold, 55, 4, 1).empty());
}

TEST_F(PatternDefenceCases, HorseBesideTheSquareOnlyFromTheNextDiagonal) {
  // 56 is orthogonally next to 55: the horse defends it already.
  const EnginePosition beside = Build({{56, S(B | kNari)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_TRUE(Defence(beside, 55, 4, 0).empty());
  // 67 lies on the diagonal next to 55's: onto 45 and 56 along its own
  // diagonal, then its steps onto 55's diagonal, 77 and 66.
  const EnginePosition near = Build({{67, S(B | kNari)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  const std::vector<std::string> want = {"67-45", "67-56", "67-77", "67-66"};
  auto got = Defence(near, 55, 4, 0);
  std::sort(got.begin(), got.end());
  auto sorted = want;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);
}

TEST_F(PatternDefenceCases, BishopCrossingSquarePastTheEdgeIsSkipped) {
  // Bishop 19 and square 99: the second crossing would be rank 13.
  const EnginePosition edge = Build({{19, S(B)}, {91, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_EQ(Defence(edge, 99, 4, 0), std::vector<std::string>{"19-55"});
  // Near miss: bishop 15 and square 95 cross on 51 (promoting) and 59.
  const EnginePosition both = Build({{15, S(B)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  const auto got = Defence(both, 95, 4, 0);
  EXPECT_TRUE(Has(got, "15-51+"));
  EXPECT_TRUE(Has(got, "15-59"));
}

TEST_F(PatternDefenceCases, KnightJumpsFromBesideTheEdgeFile) {
  // Square 95: the knight on 99 jumps to 87; a source two files right would
  // be file 11 and is never read.
  const EnginePosition p = Build({{99, S(KE)}, {19, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_EQ(Defence(p, 95, 4, 0), std::vector<std::string>{"99-87"});
  // Near miss: an enemy pawn above 87 forbids the jump.
  const EnginePosition pawn = Build({{99, S(KE)}, {86, G(FU)}, {19, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_FALSE(Has(Defence(pawn, 95, 4, 0), "99-87"));
}

TEST_F(PatternDefenceCases, LanceDropWalksDownToTheBackRank) {
  // An empty file below 55 and nothing attacking it: the lance goes to 59,
  // where the wall stands below it.
  const EnginePosition open = Build({{99, S(OU)}, {11, G(OU)}}, {{0, KY}}, 0);
  EXPECT_EQ(Defence(open, 55, 4, 0), std::vector<std::string>{"L*59"});
  // Near miss: a piece on 58 stops the lance on 57.
  const EnginePosition blocked = Build({{58, S(KI)}, {99, S(OU)}, {11, G(OU)}}, {{0, KY}}, 0);
  EXPECT_TRUE(Has(Defence(blocked, 55, 4, 0), "L*57"));
  EXPECT_FALSE(Has(Defence(blocked, 55, 4, 0), "L*59"));
}

// ---------------------------------------------------------------------------
// King-threat replies

class KingThreatCases : public PatternDefenceCases {
 protected:
  // Gote plays `move` with the attack log, as the search would; then the
  // replies of sente.
  std::vector<std::string> After(EnginePosition p, int from, int to, int* used = nullptr) {
    state->SearchPly = 0;
    const EngineMove m = enginetest::MakeBoardMove(p, from / 10, from % 10, to / 10, to % 10, 0);
    DoMove(*state, &p, &m, 1);
    int count = 0;
    const int n = GenerateKingThreatReplies(*state, &p, &count, 4, buffer, MAX_ENGINE_MOVES);
    if (used != nullptr) *used = count;
    auto out = Texts(buffer, n, p);
    UndoMove(*state, &p, &m, 1);
    return out;
  }
};

TEST_F(KingThreatCases, InterpositionDropsTheMostValuableKindWhenThePawnCannotGo) {
  // The rook comes to 53 onto the undefended bishop on 57; sente's gold on
  // 46 covers 55 and 56.
  const std::vector<std::pair<int, uint8_t>> board = {
      {93, G(R)}, {57, S(B)}, {46, S(KI)}, {59, S(FU)}, {99, S(OU)}, {11, G(OU)}};
  const auto with_pawn = After(Build(board, {{0, FU}, {0, R}}, 1), 93, 53);
  EXPECT_TRUE(Has(with_pawn, "R*55"));
  EXPECT_TRUE(Has(with_pawn, "R*56"));
  EXPECT_EQ(CountPrefix(with_pawn, "P*"), 0);
  // Near miss: no sente pawn on file 5, so the pawn is dropped.
  auto no_pawn_board = board;
  no_pawn_board[3] = {69, S(FU)};
  const auto pawn = After(Build(no_pawn_board, {{0, FU}, {0, R}}, 1), 93, 53);
  EXPECT_TRUE(Has(pawn, "P*55"));
  EXPECT_TRUE(Has(pawn, "P*56"));
  EXPECT_EQ(CountPrefix(pawn, "R*"), 0);
}

TEST_F(KingThreatCases, IgnoresPiecesAPawnFacesAndEmptySquaresOutsideTheCamp) {
  // The pawn steps to 56 onto sente's gold on 57; its push also newly
  // attacks nothing else of sente.
  const auto gold = After(Build({{55, G(FU)}, {57, S(KI)}, {99, S(OU)}, {11, G(OU)}}, {{0, GI}}, 1), 55, 56);
  EXPECT_TRUE(gold.empty());
  // Near miss: a knight on 57 is defended whatever faces it.
  const auto knight = After(Build({{55, G(FU)}, {57, S(KE)}, {99, S(OU)}, {11, G(OU)}}, {{0, GI}}, 1), 55, 56);
  EXPECT_FALSE(knight.empty());
  // The rook newly attacks the empty 54 to 56 outside the camp and a pawn
  // on 57 that the gold on 58 defends: nothing.
  const auto outside =
      After(Build({{93, G(R)}, {57, S(FU)}, {58, S(KI)}, {99, S(OU)}, {11, G(OU)}}, {{0, GI}}, 1), 93, 53);
  EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
  // Near miss: with the file open the empty camp squares 57 to 59, where the
  // rook would promote, get their defenders.
  const auto camp = After(Build({{93, G(R)}, {99, S(OU)}, {11, G(OU)}}, {{0, GI}}, 1), 93, 53);
  EXPECT_TRUE(Has(camp, "S*48")) << ::testing::PrintToString(camp);
}

TEST_F(KingThreatCases, SquareAttackedOnlyByXrayHasNoExchangeToStart) {
  // The pawn's step onto 56 attacks the knight on 57; then its entry is
  // made an x-ray entry by hand (direct 0, total 1), a record no cheapest
  // direct attacker can open.
  EnginePosition p = Build({{55, G(FU)}, {57, S(KE)}, {99, S(OU)}, {11, G(OU)}}, {{0, GI}}, 1);
  state->SearchPly = 0;
  const EngineMove m = enginetest::MakeBoardMove(p, 5, 5, 5, 6, 0);
  DoMove(*state, &p, &m, 1);
  int used = 0;
  ASSERT_GT(GenerateKingThreatReplies(*state, &p, &used, 4, buffer, MAX_ENGINE_MOVES), 0);
  AttackRecord& rec = p.attack[SquareIndex(5, 7)];
  ASSERT_EQ(rec.direct[1], 1);
  rec.direct[1] = 0;
  EXPECT_EQ(GenerateKingThreatReplies(*state, &p, &used, 4, buffer, MAX_ENGINE_MOVES), 0);
  EXPECT_EQ(used, 0);
  rec.direct[1] = 1;
  UndoMove(*state, &p, &m, 1);
}

TEST_F(KingThreatCases, CountOutIncludesTheRemovedRepeats) {
  // The lance on 52 stays behind the rook as an x-ray attacker of 57, so
  // the interpositions on 55 and 56 come once for each of the two lines.
  const std::vector<std::pair<int, uint8_t>> board = {
      {93, G(R)}, {52, G(KY)}, {57, S(B)}, {46, S(KI)}, {66, S(GI)}, {99, S(OU)}, {11, G(OU)}};
  int used = 0;
  const auto got = After(Build(board, {{0, FU}}, 1), 93, 53, &used);
  EXPECT_GT(used, static_cast<int>(got.size()));
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
}

// ---------------------------------------------------------------------------
// Discovered attacks

TEST_F(PatternDefenceCases, BishopInFrontOfTheRookMovesOnlyWhereItHits) {
  // Rook 59, bishop 57, undefended gold 53.
  const std::vector<std::pair<int, uint8_t>> board = {{59, S(R)}, {57, S(B)}, {53, G(KI)}, {99, S(OU)}, {21, G(OU)}};
  auto got = Attacking(Build(board, {}, 0));
  std::sort(got.begin(), got.end());
  const std::vector<std::string> want = {"57-13+", "57-35", "57-75", "57-93+"};
  EXPECT_EQ(got, want);
  // Near miss: the silver on 62 defends the gold, so the line gives nothing.
  auto defended = board;
  defended.push_back({62, G(GI)});
  EXPECT_TRUE(Attacking(Build(defended, {}, 0)).empty());
}

TEST_F(PatternDefenceCases, GoldInFrontOfTheLanceStepsOffTheFile) {
  const std::vector<std::pair<int, uint8_t>> board = {{59, S(KY)}, {57, S(KI)}, {53, G(R)}, {99, S(OU)}, {11, G(OU)}};
  EXPECT_EQ(Attacking(Build(board, {}, 0)), (std::vector<std::string>{"57-47", "57-67", "57-46", "57-66"}));
  // Near miss: an enemy lance beyond the gold is no target.
  auto lance = board;
  lance[2] = {53, G(KY)};
  EXPECT_TRUE(Attacking(Build(lance, {}, 0)).empty());
}

TEST_F(PatternDefenceCases, ThreatSquareOfTheUnmaskedTargetKeepsTheMove) {
  const EnginePosition p = Build({{59, S(KY)}, {57, S(KI)}, {53, G(R)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  EngineMove pass{};
  pass.from_x = MOVE_PASS;
  for (auto& m : state->PlyMoves) m = pass;
  state->SearchPly = 2;
  state->NodePly = 3;
  const EngineMove* last = &state->PlyMoves[2];
  state->ThreatKey = 1u | (1u << 4) | (9u << 8) | (1u << 12);
  // The list holds only the empty corner 19: every discovered move is
  // judged by the threat test alone.
  PlyAttackLogEntry& corner = state->PlyAttackLog[0][SquareIndex(1, 9)];
  corner.older = corner.newer = nullptr;
  state->ThreatSquareList[2] = &corner;
  int rejected = 0;
  std::vector<std::string> answering;
  for (const char* m : {"57-47", "57-67", "57-46", "57-66"}) {
    const int tf = m[3] - '0', tr = m[4] - '0';
    if (MoveAnswersThreat(*state, &p, last, p.ban[5][7], 0, 0, tf, tr, 4) != 0) {
      answering.push_back(m);
    } else {
      ++rejected;
    }
  }
  ASSERT_GT(rejected, 0);
  const int n1 = GenerateAttackingMoves(*state, &p, last, 4, buffer, MAX_ENGINE_MOVES);
  EXPECT_EQ(Texts(buffer, n1, p), answering);
  // The target's square 53 on the list keeps all four.
  PlyAttackLogEntry& target = state->PlyAttackLog[0][SquareIndex(5, 3)];
  target.older = target.newer = nullptr;
  state->ThreatSquareList[2] = &target;
  const int n2 = GenerateAttackingMoves(*state, &p, last, 4, buffer, MAX_ENGINE_MOVES);
  EXPECT_EQ(Texts(buffer, n2, p), (std::vector<std::string>{"57-47", "57-67", "57-46", "57-66"}));
  state->ThreatSquareList[2] = nullptr;
  state->ThreatKey = 0;
}

TEST_F(PatternDefenceCases, AdvancedRookRuleLooksAtTheFirstEnemyRookOnly) {
  // Gote rook on 54 (sente's relative fourth rank) with its pawn on 53.
  const std::vector<std::pair<int, uint8_t>> board = {
      {54, G(R)}, {53, G(FU)}, {47, S(KI)}, {99, S(OU)}, {11, G(OU)}};
  EXPECT_TRUE(Has(Attacking(Build(board, {}, 0)), "47-46"));
  // Another gote rook earlier on the board takes id 2: the rule looks at it
  // and nothing happens.
  auto two = board;
  two.push_back({92, G(R)});
  EXPECT_FALSE(Has(Attacking(Build(two, {}, 0)), "47-46"));
  // Near miss: that earlier rook is sente's, so the gote rook is examined.
  auto own = board;
  own.push_back({92, S(R)});
  EXPECT_TRUE(Has(Attacking(Build(own, {}, 0)), "47-46"));
}

TEST_F(PatternDefenceCases, AdvancedRookRuleMarksBesideTheEdgeFiles) {
  // Relative file 2 (marks reach file 0) for sente ...
  const std::vector<std::pair<int, uint8_t>> board = {{24, G(R)}, {23, G(FU)}, {17, S(KI)}, {99, S(OU)}, {51, G(OU)}};
  EXPECT_TRUE(Has(Attacking(Build(board, {}, 0)), "17-16"));
  // ... and relative file 8 for gote (marks reach file 10).
  const std::vector<std::pair<int, uint8_t>> turned = {{26, S(R)}, {27, S(FU)}, {13, G(KI)}, {51, G(OU)}, {59, S(OU)}};
  EXPECT_TRUE(Has(Attacking(Build(turned, {}, 1)), "13-14"));
  // Near miss: a gote silver on 14 holds 15 and 25, so file 1 is not marked.
  auto silver = board;
  silver.push_back({14, G(GI)});
  EXPECT_FALSE(Has(Attacking(Build(silver, {}, 0)), "17-16"));
}

// ---------------------------------------------------------------------------
// Pawn tactics

TEST_F(PatternDefenceCases, PawnTacticsByGamePhase) {
  // Rule 1 drops on the gote rook's file 8 (84..87, covered by the rook on
  // 88); rule 9 brings that rook to 78.
  const EnginePosition p = Build({{82, G(R)}, {88, S(R)}, {59, S(OU)}, {51, G(OU)}}, {{0, FU}}, 0);
  state->GamePhase = 2;
  EXPECT_TRUE(PawnTactics(p, nullptr, nullptr, 2).empty());
  state->GamePhase = 1;
  EXPECT_EQ(PawnTactics(p, nullptr, nullptr, 2), (std::vector<std::string>{"P*84", "P*85", "P*86", "P*87"}));
  state->GamePhase = 0;
  const auto opening = PawnTactics(p, nullptr, nullptr, 2);
  EXPECT_TRUE(Has(opening, "P*84"));
  EXPECT_TRUE(Has(opening, "88-78"));
}

TEST_F(PatternDefenceCases, RepeatedPatternMovesAreWrittenOnce) {
  // The silver went 67-56 last: rule 5 (a silver on the sixth rank) and
  // the silver follow-up both advance it.
  state->GamePhase = 0;
  const EnginePosition p = Build({{56, S(GI)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  EngineMove prev = enginetest::MakeBoardMove(p, 5, 6, 5, 6, 0);
  prev.from_x = 6;
  prev.from_y = 7;
  const auto got = PawnTactics(p, &prev, nullptr, 3);
  for (const char* m : {"56-45", "56-55", "56-65"}) {
    EXPECT_EQ(std::count(got.begin(), got.end(), m), 1) << m;
  }
}

TEST_F(PatternDefenceCases, RookBehindTheKnightNeverMovesOntoItsOwnSquare) {
  state->GamePhase = 1;
  // Gote knight 53, sente rook 54, sente pawn 55 right behind: no square.
  const EnginePosition blocked = Build({{53, G(KE)}, {54, S(R)}, {55, S(FU)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_TRUE(PawnTactics(blocked, nullptr, nullptr, 3).empty());
  // Near miss: an open file behind the rook; it retreats to 59.
  const EnginePosition open = Build({{53, G(KE)}, {54, S(R)}, {99, S(OU)}, {11, G(OU)}}, {}, 0);
  EXPECT_EQ(PawnTactics(open, nullptr, nullptr, 3), std::vector<std::string>{"54-59"});
}

TEST(GoldFollowUp, StepsByLastStep) {
  GoldStep out[4];
  ASSERT_EQ(GoldFollowUpSteps(1, -1, out), 4);
  EXPECT_TRUE(out[0].file == 1 && out[0].rank == 0 && out[3].file == -1 && out[3].rank == -1);
  ASSERT_EQ(GoldFollowUpSteps(0, 1, out), 3);
  EXPECT_TRUE(out[0].file == -1 && out[1].rank == 1 && out[2].file == 1);
  EXPECT_EQ(GoldFollowUpSteps(1, 1, out), 0);  // no gold step
}

}  // namespace
