#include "engine/tactical_moves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_validation.h"
#include "engine/tactical_tests.h"
#include "engine/value_tables.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

std::string Text(const EngineMove& m) {
  std::string s = m.from_x == 0 ? "drop " + std::to_string(m.my_koma & 0x0F)
                                : std::to_string(m.from_x) + std::to_string(m.from_y);
  s += "-" + std::to_string(m.to_x) + std::to_string(m.to_y);
  if (m.nari != 0) s += "+";
  return s;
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
    const int length = 20 + static_cast<int>(rng() % 120);
    bool over = false;
    for (int ply = 0; ply < length && !over; ++ply) {
      const std::vector<EngineMove> moves = Legal(engine, &p);
      if (moves.empty()) {
        over = true;
        break;
      }
      DoMove(engine, &p, Pick(rng, moves, rng() % 3 == 0), 0);
    }
    if (over) continue;
    InitPlyAttackLog(engine);
    Node node;
    EnginePosition q = p;
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      const std::vector<EngineMove> moves = Legal(engine, &q);
      if (moves.empty()) {
        ok = false;
        break;
      }
      node.moves[i] = *Pick(rng, moves, i == 1);
      DoMove(engine, &q, &node.moves[i], 1);
    }
    if (!ok || Legal(engine, &q).empty()) continue;
    node.position = q;
    const EngineMove& last = node.moves[1];
    node.threat_key = static_cast<uint32_t>(last.from_x | (last.from_y << 4) | (last.to_x << 8) | (last.to_y << 12));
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
  ForRandomNodes(*engine, 2026, 150, [&](const Node& node, std::mt19937& rng) {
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
    for (int phase = 0; phase <= 2; ++phase) {
      SetPhase(*engine, phase);
      for (const int depth : {-2, 0, 1, 2, 3, 4, 5, 6, 8}) {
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
  EXPECT_GT(nodes, 100);
  EXPECT_GT(written, 10000);
  EXPECT_GT(filtered_out, 100);
}

}  // namespace
