#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/defence_moves.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/search_records.h"
#include "engine/stage_moves.h"
#include "engine/threat_replies.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/stage_test_support.h"

namespace {

using namespace enginetest;
using namespace stagetest;

std::vector<EngineMove> Replies(const EngineState& state, const EnginePosition* p, const ThreatLine& line, int ply,
                                int depth_limit, int capacity = MAX_ENGINE_MOVES) {
  std::vector<EngineMove> buffer(static_cast<size_t>(capacity));
  const int n = GenerateThreatReplies(state, p, &line, ply, depth_limit, buffer.data(), capacity);
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

bool Contains(const std::vector<EngineMove>& moves, const EngineMove& m) {
  return std::any_of(moves.begin(), moves.end(), [&](const EngineMove& x) { return SameStageMove(x, m); });
}

// A threat line from random legal play after a pass by the side to move;
// sometimes the answer is a pass and sometimes the line is short.
ThreatLine RandomLine(EngineState& state, EnginePosition* p, std::mt19937& rng) {
  ThreatLine line{};
  const EngineMove pass = MakePass();
  std::vector<EngineMove> made;
  DoMove(state, p, &pass, 0);
  made.push_back(pass);
  const int want = static_cast<int>(rng() % 4);
  while (line.count < want) {
    const std::vector<EngineMove> moves = LegalMoves(state, p);
    EngineMove m = pass;
    if (line.count == 1 && rng() % 5 == 0) {
      // The side to move passes in the line.
    } else if (!moves.empty()) {
      std::vector<const EngineMove*> captures;
      for (const EngineMove& x : moves) {
        if (x.his_koma != KomaNASHI) captures.push_back(&x);
      }
      m = !captures.empty() && rng() % 2 == 0 ? *captures[rng() % captures.size()] : moves[rng() % moves.size()];
    } else {
      break;
    }
    if (m.from_x != MOVE_PASS && IsMoveLegal(p, &m) == 0) break;
    line.moves[line.count++] = PackMove(&m);
    DoMove(state, p, &m, 0);
    made.push_back(m);
  }
  while (!made.empty()) {
    UndoMove(state, p, &made.back(), 0);
    made.pop_back();
  }
  return line;
}

TEST(ThreatLineReplies, RandomLinesGiveValidRecordsWithoutRepeats) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  std::mt19937 rng(4067);
  RandomNode node(*state, rng);
  int written = 0, answers = 0, lines = 0;
  for (int i = 0; i < 400; ++i) {
    state->GamePhase = static_cast<int>(rng() % 3);
    if (!node.Make(static_cast<int>(rng() % 90) + 6, static_cast<int>(rng() % 2) + 1)) continue;
    EnginePosition* p = node.position();
    if (InCheck(*p, p->teban)) continue;
    const EnginePosition before = *p;
    const ThreatLine line = RandomLine(*state, p, rng);
    ASSERT_EQ(std::memcmp(&before, p, sizeof(before)), 0);
    const int ply = static_cast<int>(rng() % 6) + 1;
    const int depth_limit = ply + static_cast<int>(rng() % 7);
    const std::vector<EngineMove> got = Replies(*state, p, line, ply, depth_limit);
    ASSERT_EQ(std::memcmp(&before, p, sizeof(before)), 0) << "position changed";
    for (size_t a = 0; a < got.size(); ++a) {
      ASSERT_EQ(IsMoveValid(p, &got[a]), 1) << Describe(got[a]);
      for (size_t b = 0; b < a; ++b) ASSERT_FALSE(SameStageMove(got[a], got[b])) << "repeated " << Describe(got[a]);
    }
    // The line's answer is among the replies when it is playable.
    if (line.count > 1 && line.moves[1] != PACKED_MOVE_NONE) {
      EngineMove answer;
      // After move 1 the answer may not fit the position as it stands.
      if (UnpackMove(p, line.moves[1], &answer) == 0 && IsMoveValid(p, &answer) != 0) {
        EXPECT_TRUE(Contains(got, answer)) << Describe(answer);
        ++answers;
      }
    }
    // A smaller buffer: never written past, every record still valid.
    if (!got.empty()) {
      const int cap = static_cast<int>(rng() % got.size());
      GuardedBuffer small(cap);
      const int n = GenerateThreatReplies(*state, p, &line, ply, depth_limit, small.data(), cap);
      ASSERT_LE(n, cap);
      ASSERT_TRUE(small.GuardIntact()) << "wrote past the capacity " << cap;
      for (int k = 0; k < n; ++k) ASSERT_EQ(IsMoveValid(p, &small.records[static_cast<size_t>(k)]), 1);
    }
    written += static_cast<int>(got.size());
    lines += line.count > 0 ? 1 : 0;
  }
  state->GamePhase = 0;
  EXPECT_GT(lines, 200);
  EXPECT_GT(written, 500);
  EXPECT_GT(answers, 20);
}

EnginePosition Position(const std::vector<std::pair<int, uint8_t>>& pieces,
                        const std::vector<std::pair<int, int>>& hands = {}, int teban = 0) {
  const EngineSetup setup = SetupOf(pieces, hands, teban);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

// The packed form of a move of the given codes; a drop has source 0.
PackedMove Packed(int from, int to, int mover, int captured = 0) {
  EngineMove m{};
  m.from_x = static_cast<int8_t>(from / 10);
  m.from_y = static_cast<int8_t>(from % 10);
  m.to_x = static_cast<int8_t>(to / 10);
  m.to_y = static_cast<int8_t>(to % 10);
  m.my_koma = static_cast<uint8_t>(mover);
  m.his_koma = static_cast<uint8_t>(captured);
  return PackMove(&m);
}

TEST(ThreatLineReplies, TheLinesOwnAnswer) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  // Gote threatens the gold on 55 with a silver from 43; the line's answer
  // is a pawn push on the far wing that nothing else offers.
  const EnginePosition p = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, S(EKOMA_KI)}, {43, G(EKOMA_GI)},
                                     {97, S(EKOMA_FU)}});
  const PackedMove threat = Packed(43, 44, G(EKOMA_GI));
  const PackedMove answer = Packed(97, 96, S(EKOMA_FU));
  EngineMove push;
  ASSERT_EQ(UnpackMove(&p, answer, &push), 0);
  EXPECT_TRUE(Contains(Replies(*state, &p, ThreatLine{2, {threat, answer, 0}}, 3, 6), push));
  EXPECT_FALSE(Contains(Replies(*state, &p, ThreatLine{1, {threat, answer, 0}}, 3, 6), push));
  // An answer that no longer fits the position (no pawn on 87) adds nothing.
  const std::vector<EngineMove> stale = Replies(*state, &p, ThreatLine{2, {threat, Packed(87, 86, S(EKOMA_FU)), 0}}, 3, 6);
  EXPECT_EQ(stale.size(), Replies(*state, &p, ThreatLine{1, {threat, 0, 0}}, 3, 6).size());
  // Nothing at all for an empty line or a line of passes.
  EXPECT_TRUE(Replies(*state, &p, ThreatLine{0, {threat, answer, 0}}, 3, 6).empty());
  EXPECT_TRUE(Replies(*state, &p, ThreatLine{1, {PACKED_MOVE_NONE, 0, 0}}, 3, 6).empty());
}

std::vector<EngineMove> DropsOn(const std::vector<EngineMove>& moves, int square) {
  std::vector<EngineMove> out;
  for (const EngineMove& m : moves) {
    if (m.from_x == MOVE_DROP && m.to_x * 10 + m.to_y == square) out.push_back(m);
  }
  return out;
}

TEST(ThreatLineReplies, DropOntoTheSquareOfADropThreat) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  // Gote threatens to drop a gold on 58, next to sente's king on 59.
  const PackedMove threat = Packed(0, 58, G(EKOMA_KI));
  const ThreatLine line{1, {threat, 0, 0}};
  const EnginePosition gold_and_rook =
      Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {57, G(EKOMA_FU)}}, {{0, EKOMA_KI}, {0, EKOMA_HI}, {1, EKOMA_KI}});
  const std::vector<EngineMove> with_gold = DropsOn(Replies(*state, &gold_and_rook, line, 2, 5), 58);
  ASSERT_EQ(with_gold.size(), 1u);
  EXPECT_EQ(with_gold[0].my_koma, S(EKOMA_KI));
  // Only a rook in hand: nothing is dropped there.
  const EnginePosition rook_only =
      Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {57, G(EKOMA_FU)}}, {{0, EKOMA_HI}, {1, EKOMA_KI}});
  EXPECT_TRUE(DropsOn(Replies(*state, &rook_only, line, 2, 5), 58).empty());
  // Beyond ply 4 the drop is not tried either.
  EXPECT_TRUE(DropsOn(Replies(*state, &gold_and_rook, line, 5, 8), 58).empty());
}

TEST(ThreatLineReplies, PawnThreatToAGoldSkipsTheDefence) {
  const std::unique_ptr<EngineState> state = NewEngineState();
  // Sente's gold on 55 with a knight in hand (a knight drop on 47 or 67
  // would defend 55); gote's pawn on 54 takes it in the line, or a silver
  // from 44 does in the near miss.
  const EnginePosition p = Position({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {55, S(EKOMA_KI)}, {54, G(EKOMA_FU)},
                                     {44, G(EKOMA_GI)}},
                                    {{0, EKOMA_KE}});
  EngineMove defence[MAX_ENGINE_MOVES];
  const int nd = GenerateDefenceMoves(*state, &p, 5, 5, 3, 0, defence, MAX_ENGINE_MOVES);
  ASSERT_GT(nd, 0);
  EngineMove escape[MAX_ENGINE_MOVES];
  const int ne = GenerateEscapeMoves(&p, 5, 5, 3, 0, 0, 0, escape, MAX_ENGINE_MOVES);
  ASSERT_GT(ne, 0);
  auto only_escapes = [&](const std::vector<EngineMove>& got) {
    for (const EngineMove& m : got) {
      if (!Contains(std::vector<EngineMove>(escape, escape + ne), m)) return false;
    }
    return true;
  };
  // Beyond ply 4 (no reinforcements or interpositions): the escapes alone.
  const std::vector<EngineMove> pawn = Replies(*state, &p, ThreatLine{1, {Packed(54, 55, G(EKOMA_FU), S(EKOMA_KI))}}, 5, 8);
  EXPECT_EQ(pawn.size(), static_cast<size_t>(ne));
  EXPECT_TRUE(only_escapes(pawn));
  const std::vector<EngineMove> silver =
      Replies(*state, &p, ThreatLine{1, {Packed(44, 55, G(EKOMA_GI), S(EKOMA_KI))}}, 5, 8);
  for (int i = 0; i < nd; ++i) EXPECT_TRUE(Contains(silver, defence[i])) << Describe(defence[i]);
  EXPECT_FALSE(only_escapes(silver));
}

}  // namespace
