#include "engine/tactical_moves.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_validation.h"
#include "engine/tactical_tests.h"
#include "engine/value_tables.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

std::string Text(const EngineMove& m) {
  char text[32];
  if (m.from_x == 0) {
    std::snprintf(text, sizeof(text), "drop %d-%d%d", m.my_koma & 0x0F, m.to_x, m.to_y);
  } else {
    std::snprintf(text, sizeof(text), "%d%d-%d%d%s", m.from_x, m.from_y, m.to_x, m.to_y, m.nari != 0 ? "+" : "");
  }
  return text;
}

bool SameRecord(const EngineMove& a, const EngineMove& b) {
  return a.from_x == b.from_x && (a.from_x == 0 || a.from_y == b.from_y) && a.to_x == b.to_x && a.to_y == b.to_y &&
         a.my_number == b.my_number && a.his_number == b.his_number && a.my_koma == b.my_koma &&
         a.his_koma == b.his_koma && a.nari == b.nari;
}

std::vector<EngineMove> Generate(const EngineState& engine, const EnginePosition& p, const EngineMove* previous,
                                 const EngineMove* threat, int depth, int capacity = MAX_ENGINE_MOVES) {
  std::vector<EngineMove> buffer(MAX_ENGINE_MOVES + 1);
  EngineMove guard{};
  guard.from_x = 99;
  for (EngineMove& m : buffer) m = guard;
  const int n = GenerateTacticalMoves(engine, &p, previous, threat, depth, buffer.data(), capacity);
  EXPECT_LE(n, capacity);
  for (size_t i = static_cast<size_t>(n); i < buffer.size(); ++i) EXPECT_EQ(buffer[i].from_x, 99) << "write past the count";
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

// The node of a search after random play: the last two moves made with the
// attack log, the search's per-ply records set, and a threat key made from
// the opponent's last move.
struct Node {
  EnginePosition position;
  EngineMove moves[2];
  uint32_t threat_key;
};

std::vector<EngineMove> Legal(EngineState& engine, EnginePosition* p) {
  EngineMove buffer[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = GenerateAllMoves(p, &n, buffer);
  head = FilterLegalMoves(engine, p, head, &n, -1);
  std::vector<EngineMove> out;
  for (EngineMove* m = head; m != nullptr; m = m->next) out.push_back(*m);
  return out;
}

const EngineMove* Pick(std::mt19937& rng, const std::vector<EngineMove>& moves, bool prefer_capture) {
  std::vector<const EngineMove*> captures;
  for (const EngineMove& m : moves) {
    if (m.his_koma != KomaNASHI) captures.push_back(&m);
  }
  if (prefer_capture && !captures.empty()) return captures[rng() % captures.size()];
  return &moves[rng() % moves.size()];
}

// Random games from the start; every few plies a node: the state's log and
// per-ply records as the search leaves them at ply 3.
template <class Visit>
void ForRandomNodes(EngineState& engine, unsigned seed, int games, Visit&& visit) {
  std::mt19937 rng(seed);
  for (int game = 0; game < games; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    for (int ply = 0; ply < 160; ++ply) {
      const std::vector<EngineMove> moves = Legal(engine, &p);
      if (moves.empty()) break;
      DoMove(engine, &p, Pick(rng, moves, rng() % 3 == 0), 0);
      engine.SearchPly = 0;
      if (ply < 12 || rng() % 6 != 0) continue;
      InitPlyAttackLog(engine);
      Node node;
      EnginePosition q = p;
      bool ok = true;
      for (int i = 0; i < 2 && ok; ++i) {
        const std::vector<EngineMove> replies = Legal(engine, &q);
        if (replies.empty()) {
          ok = false;
          break;
        }
        node.moves[i] = *Pick(rng, replies, i == 1);
        DoMove(engine, &q, &node.moves[i], 1);
      }
      if (!ok || Legal(engine, &q).empty()) {
        engine.SearchPly = 0;
        continue;
      }
      node.position = q;
      const EngineMove& last = node.moves[1];
      node.threat_key =
          static_cast<uint32_t>(last.from_x | (last.from_y << 4) | (last.to_x << 8) | (last.to_y << 12));
      if (last.his_koma != KomaNASHI && EngineBaseKind(last.his_koma) != EKOMA_FU) {
        node.threat_key |= static_cast<uint32_t>(EngineBaseKind(last.his_koma)) << 16;
      }
      engine.NodePly = 3;
      *PlyMove(engine, 1) = node.moves[0];
      *PlyMove(engine, 2) = node.moves[1];
      visit(node, rng);
      engine.SearchPly = 0;
    }
  }
}

void SetPhase(EngineState& engine, int phase) {
  engine.GamePhase = phase;
  LoadKingDistanceWorking(&engine.KingDistanceTables, phase == 0 ? 1 : phase);
}

// The threat filter's verdict on a record as each form asks it.
bool FilterAccepts(const EngineState& engine, const EnginePosition& p, const EngineMove* previous,
                   const EngineMove& threat, int depth, const EngineMove& m) {
  const bool drop = m.from_x == 0;
  const bool lance = !drop && EngineKind(m.my_koma) == EKOMA_KY;
  const bool threat_lance = threat.from_x > 0 && EngineKind(threat.my_koma) == EKOMA_KY && threat.from_x == m.from_x &&
                            threat.to_y != m.to_y;
  if (depth > 0) {
    if (lance && threat_lance) return false;
    return MoveAnswersThreat(engine, &p, previous, m.my_number, m.nari, drop ? 1 : 0, m.to_x, m.to_y, depth) != 0;
  }
  if (lance && m.nari == 0 && m.his_koma != KomaNASHI && threat_lance) return false;
  const int code = drop ? EngineBaseKind(m.my_koma) : m.my_koma;
  return MoveCreatesThreat(engine, &p, code, m.nari, drop ? 1 : 0, m.to_x, m.to_y) != 0;
}

TEST(TacticalMoves, RandomNodesGiveValidRecordsOnceAndTheFilterOnlyRemoves) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  int64_t written = 0, filtered_out = 0, nodes = 0;
  ForRandomNodes(*engine, 2026, 48, [&](const Node& node, std::mt19937& rng) {
    const EnginePosition& p = node.position;
    const EngineMove* previous = PlyMove(*engine, 2);
    // A lance move as the node's threat move now and then.
    EngineMove threat = node.moves[1];
    if (rng() % 2 == 0) {
      threat.from_x = static_cast<int8_t>(rng() % 9 + 1);
      threat.to_y = static_cast<int8_t>(rng() % 9 + 1);
      threat.my_koma = static_cast<EnginePieceCode>(EKOMA_KY | EngineSideBit(p.teban ^ 1));
    }
    ++nodes;
    const EnginePosition before = p;
    // Each node in one phase at the horizon and at three depths above it.
    const int phase = static_cast<int>(rng() % 3);
    SetPhase(*engine, phase);
    {
      const int depths[4] = {-static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % 2),
                             3 + static_cast<int>(rng() % 3), 6 + static_cast<int>(rng() % 3)};
      for (const int depth : depths) {
        SCOPED_TRACE("phase " + std::to_string(phase) + " depth " + std::to_string(depth));
        engine->ThreatKey = 0;
        const std::vector<EngineMove> all = Generate(*engine, p, previous, &threat, depth);
        ASSERT_EQ(std::memcmp(&before, &p, sizeof(p)), 0);
        for (size_t i = 0; i < all.size(); ++i) {
          ASSERT_EQ(IsMoveValid(&p, &all[i]), 1) << Text(all[i]);
          for (size_t j = 0; j < i; ++j) ASSERT_FALSE(SameRecord(all[i], all[j])) << "twice: " << Text(all[i]);
        }
        written += static_cast<int64_t>(all.size());
        // A smaller buffer holds the same first records.
        if (all.size() > 1) {
          const int cap = static_cast<int>(rng() % all.size());
          const std::vector<EngineMove> head = Generate(*engine, p, previous, &threat, depth, cap);
          ASSERT_EQ(head.size(), static_cast<size_t>(cap));
          for (int i = 0; i < cap; ++i) ASSERT_TRUE(SameRecord(head[static_cast<size_t>(i)], all[static_cast<size_t>(i)]));
        }
        engine->ThreatKey = node.threat_key;
        const std::vector<EngineMove> got = Generate(*engine, p, previous, &threat, depth);
        std::vector<EngineMove> want;
        for (const EngineMove& m : all) {
          if (FilterAccepts(*engine, p, previous, threat, depth, m)) want.push_back(m);
        }
        filtered_out += static_cast<int64_t>(all.size() - want.size());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(SameRecord(got[i], want[i])) << Text(got[i]);
        engine->ThreatKey = 0;
      }
    }
  });
  EXPECT_GT(nodes, 1000);
  EXPECT_GT(written, 10000);
  EXPECT_GT(filtered_out, 100);
}

// ---------------------------------------------------------------------------
// Fixtures: sente to move unless said otherwise, kings on 99 and 11 unless
// placed.

struct Fixture {
  std::vector<std::pair<int, uint8_t>> pieces;
  std::vector<std::pair<int, int>> hands;
};

class TacticalFixture : public ::testing::Test {
 protected:
  EnginePosition Build(const Fixture& fx) {
    EngineSetup setup = SetupOf(fx.pieces, fx.hands);
    bool kings[2] = {false, false};
    for (const auto& [sq, code] : fx.pieces) {
      if ((code & 0x0F) == EKOMA_OU) kings[(code & 0x20) != 0 ? 0 : 1] = true;
    }
    if (!kings[0]) setup.board[9][9] = S(EKOMA_OU);
    if (!kings[1]) setup.board[1][1] = G(EKOMA_OU);
    EnginePosition p;
    EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
    return p;
  }
  std::vector<EngineMove> Run(const Fixture& fx, int depth, int phase = 0) {
    SetPhase(*engine, phase);
    engine->ThreatKey = 0;
    position = Build(fx);
    std::vector<EngineMove> out = Generate(*engine, position, nullptr, nullptr, depth);
    for (const EngineMove& m : out) EXPECT_EQ(IsMoveValid(&position, &m), 1) << Text(m);
    return out;
  }
  // Records from `from` (two digits; 0 a drop of `kind`) to `to` with the
  // promotion flag.
  static int Count(const std::vector<EngineMove>& list, int from, int to, int nari, int kind = 0) {
    int n = 0;
    for (const EngineMove& m : list) {
      const bool src = from == 0 ? m.from_x == 0 && (m.my_koma & 0x0F) == kind : m.from_x * 10 + m.from_y == from;
      if (src && m.to_x * 10 + m.to_y == to && m.nari == nari) ++n;
    }
    return n;
  }
  static bool Has(const std::vector<EngineMove>& list, int from, int to, int nari, int kind = 0) {
    return Count(list, from, to, nari, kind) > 0;
  }

  std::unique_ptr<EngineState> engine = NewEngineState();
  EnginePosition position;
};

TEST_F(TacticalFixture, DropsFollowTheirCountsAndDepths) {
  // A pawn drop under a gold on a square only gote attacks: from depth 2;
  // with a rook of sente's on the file also at depth 1.
  const Fixture lone = {{{53, G(EKOMA_KI)}}, {{0, EKOMA_FU}}};
  EXPECT_FALSE(Has(Run(lone, 1), 0, 54, 0, EKOMA_FU));
  EXPECT_TRUE(Has(Run(lone, 2), 0, 54, 0, EKOMA_FU));
  const Fixture backed = {{{53, G(EKOMA_KI)}, {57, S(EKOMA_HI)}}, {{0, EKOMA_FU}}};
  EXPECT_TRUE(Has(Run(backed, 1), 0, 54, 0, EKOMA_FU));

  // A rook drop in the camp next to the king is emitted at once, whatever
  // its other lines hit; two squares off the king it needs depth 5.
  const Fixture adjacent = {{{52, G(EKOMA_OU)}, {54, S(EKOMA_FU)}, {73, G(EKOMA_FU)}, {33, S(EKOMA_KI)}},
                            {{0, EKOMA_HI}}};
  EXPECT_TRUE(Has(Run(adjacent, 1), 0, 53, 0, EKOMA_HI));
  const Fixture apart = {{{51, G(EKOMA_OU)}}, {{0, EKOMA_HI}}};
  EXPECT_FALSE(Has(Run(apart, 1), 0, 81, 0, EKOMA_HI));
  EXPECT_TRUE(Has(Run(apart, 5), 0, 81, 0, EKOMA_HI));

  // A bishop drop attacking a rook outside the camp is emitted from depth
  // 4, but never where gote's exchange on the square gains more than 600.
  const Fixture fork = {{{73, G(EKOMA_HI)}, {37, G(EKOMA_KI)}}, {{0, EKOMA_KA}}};
  EXPECT_TRUE(Has(Run(fork, 4), 0, 55, 0, EKOMA_KA));
  const Fixture guarded = {{{73, G(EKOMA_HI)}, {37, G(EKOMA_KI)}, {54, G(EKOMA_FU)}}, {{0, EKOMA_KA}}};
  const std::vector<EngineMove> out = Run(guarded, 8);
  int gain = 0;
  ASSERT_GT(ExchangeValue(*engine, &position, 1, EKOMA_KA, 5, 5, position.ban[5][4], &gain), 600);
  EXPECT_FALSE(Has(out, 0, 55, 0, EKOMA_KA));

  // A gold drop whose step squares hold a tokin is vetoed up to depth 4 and
  // judged from depth 5 (here two more targets).
  const Fixture tokin = {{{54, G(EKOMA_FU | kNari)}, {44, G(EKOMA_GI)}, {64, G(EKOMA_KI)}, {56, S(EKOMA_FU)}},
                         {{0, EKOMA_KI}}};
  EXPECT_FALSE(Has(Run(tokin, 4), 0, 55, 0, EKOMA_KI));
  EXPECT_TRUE(Has(Run(tokin, 5), 0, 55, 0, EKOMA_KI));
  const Fixture no_tokin = {{{44, G(EKOMA_GI)}, {64, G(EKOMA_KI)}, {56, S(EKOMA_FU)}}, {{0, EKOMA_KI}}};
  EXPECT_TRUE(Has(Run(no_tokin, 4), 0, 55, 0, EKOMA_KI));

  // Without pieces in hand only board moves come.
  for (const EngineMove& m : Run({{{57, S(EKOMA_HI)}, {53, G(EKOMA_KI)}}, {}}, 6)) EXPECT_NE(m.from_x, 0);
}

TEST_F(TacticalFixture, BoardMovesIntoTheCamp) {
  // An unpromoted rook or bishop entering the camp always promotes; a quiet
  // move short of it needs its census.
  const std::vector<EngineMove> rook = Run({{{58, S(EKOMA_HI)}}, {}}, 1);
  for (const int to : {53, 52, 51}) {
    EXPECT_TRUE(Has(rook, 58, to, 1)) << to;
    EXPECT_FALSE(Has(rook, 58, to, 0)) << to;
  }
  EXPECT_FALSE(Has(rook, 58, 55, 0));
  const std::vector<EngineMove> bishop = Run({{{77, S(EKOMA_KA)}, {91, G(EKOMA_OU)}}, {}}, 1);
  for (const int to : {33, 22, 11}) {
    EXPECT_TRUE(Has(bishop, 77, to, 1)) << to;
    EXPECT_FALSE(Has(bishop, 77, to, 0)) << to;
  }
  // A knight into the camp: promoting, and on the third rank also not.
  const std::vector<EngineMove> knight3 = Run({{{55, S(EKOMA_KE)}}, {}}, 1);
  EXPECT_TRUE(Has(knight3, 55, 43, 1));
  EXPECT_TRUE(Has(knight3, 55, 43, 0));
  EXPECT_TRUE(Has(knight3, 55, 63, 0));
  const std::vector<EngineMove> knight2 = Run({{{54, S(EKOMA_KE)}}, {}}, 1);
  EXPECT_TRUE(Has(knight2, 54, 42, 1));
  EXPECT_FALSE(Has(knight2, 54, 42, 0));
  // A promoting silver is followed by its twin when the unpromoted silver
  // would keep a gold behind it; a knight there gives no twin.
  const std::vector<EngineMove> twin = Run({{{44, S(EKOMA_GI)}, {32, G(EKOMA_KA)}, {24, G(EKOMA_KI)}}, {}}, 1);
  ASSERT_TRUE(Has(twin, 44, 33, 1));
  EXPECT_TRUE(Has(twin, 44, 33, 0));
  for (size_t i = 0; i + 1 < twin.size(); ++i) {
    if (twin[i].from_x == 4 && twin[i].to_x == 3 && twin[i].to_y == 3 && twin[i].nari == 1) {
      EXPECT_EQ(twin[i + 1].nari, 0);
      EXPECT_EQ(twin[i + 1].to_x * 10 + twin[i + 1].to_y, 33);
    }
  }
  const std::vector<EngineMove> no_twin = Run({{{44, S(EKOMA_GI)}, {32, G(EKOMA_KA)}, {24, G(EKOMA_KE)}}, {}}, 1);
  ASSERT_TRUE(Has(no_twin, 44, 33, 1));
  EXPECT_FALSE(Has(no_twin, 44, 33, 0));
}

TEST_F(TacticalFixture, HorizonCapturesByPhaseThreshold) {
  // An undefended piece is always taken in phases 0 and 1; in phase 2 only
  // when the gain passes 150.
  int above = 0, below = 0;
  for (const int kind : {EKOMA_FU, EKOMA_KY, EKOMA_KE, EKOMA_GI, EKOMA_KI}) {
    const Fixture fx = {{{58, S(EKOMA_KI)}, {57, G(kind)}, {59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {}};
    for (int phase = 0; phase <= 2; ++phase) {
      const std::vector<EngineMove> out = Run(fx, 0, phase);
      const int gain = phase == 0 ? EstimateMoveGain(&position, 0, EKOMA_KI, kind, 5, 8, 5, 7, 0)
                                  : MoveValueGain(*engine, &position, 0, EKOMA_KI, kind, 5, 8, 5, 7, 0);
      if (phase < 2) {
        EXPECT_TRUE(Has(out, 58, 57, 0)) << kind << " phase " << phase;
      } else {
        EXPECT_EQ(Has(out, 58, 57, 0), gain > 150) << kind;
        (gain > 150 ? above : below) += 1;
      }
    }
  }
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
}

TEST_F(TacticalFixture, HorizonChecks) {
  // Taking the piece next to the king with check: written once.
  const std::vector<EngineMove> take = Run({{{51, G(EKOMA_OU)}, {52, G(EKOMA_GI)}, {55, S(EKOMA_HI)}, {62, S(EKOMA_KI)}}, {}}, 0);
  EXPECT_EQ(Count(take, 55, 52, 1), 1);
  EXPECT_EQ(Count(take, 62, 52, 0), 1);
  // A piece between the rook and the king, not next to the king: taken.
  const std::vector<EngineMove> pin = Run({{{51, G(EKOMA_OU)}, {54, G(EKOMA_GI)}, {57, S(EKOMA_HI)}}, {}}, 0);
  EXPECT_EQ(Count(pin, 57, 54, 0), 1);
  // A pawn drop check is produced even when it mates.
  const std::vector<EngineMove> mate =
      Run({{{11, G(EKOMA_OU)}, {21, G(EKOMA_KE)}, {23, S(EKOMA_KI)}}, {{0, EKOMA_FU}}}, 0);
  EXPECT_TRUE(Has(mate, 0, 12, 0, EKOMA_FU));
  // A rook drop two squares from the king: not alone, yes when it forks an
  // undefended gold.
  EXPECT_FALSE(Has(Run({{{51, G(EKOMA_OU)}}, {{0, EKOMA_HI}}}, 0), 0, 53, 0, EKOMA_HI));
  EXPECT_TRUE(Has(Run({{{51, G(EKOMA_OU)}, {83, G(EKOMA_KI)}}, {{0, EKOMA_HI}}}, 0), 0, 53, 0, EKOMA_HI));
  // A bishop check by a move to the crossing square of the diagonals; the
  // other crossing lies off the board (rank 13).
  const std::vector<EngineMove> cross = Run({{{19, S(EKOMA_KA)}, {99, G(EKOMA_OU)}, {11, S(EKOMA_OU)}}, {}}, 0);
  EXPECT_EQ(Count(cross, 19, 55, 0), 1);
}

TEST_F(TacticalFixture, HorizonBishopInTheCampPromotesOnce) {
  auto promotions = [&](const std::vector<EngineMove>& list) {
    int n = 0;
    for (const EngineMove& m : list) n += m.from_x == 3 && m.from_y == 3 && m.nari == 1 && m.his_koma == 0;
    return n;
  };
  // The king on the other colour, so that no bishop check comes in.
  EXPECT_EQ(promotions(Run({{{33, S(EKOMA_KA)}, {81, G(EKOMA_OU)}}, {}}, 0)), 1);
  // The best square holds an undefended gold: no move to an empty square.
  const std::vector<EngineMove> gold = Run({{{33, S(EKOMA_KA)}, {81, G(EKOMA_OU)}, {22, G(EKOMA_KI)}}, {}}, 0);
  EXPECT_EQ(promotions(gold), 0);
  EXPECT_TRUE(Has(gold, 33, 22, 1));
}

}  // namespace
