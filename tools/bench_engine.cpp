// Speed of the engine's basic operations over positions from seeded random
// play: make and take back, all moves, checks, evasions, and a perft.
// Built only when Google Benchmark is installed; not part of the tests.
//   build/<dir>/bench_engine [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/checks.h"
#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/exchange.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/tactical_tests.h"

namespace {

struct MoveBuffer {
  EngineMove records[MAX_ENGINE_MOVES];
};

// The legal moves of the side to move.
std::vector<EngineMove> LegalMoves(EngineState& engine, EnginePosition* p) {
  MoveBuffer buf;
  int n = 0;
  EngineMove* head = GenerateAllMoves(p, &n, buf.records);
  head = FilterLegalMoves(engine, p, head, &n, -1);
  std::vector<EngineMove> out;
  for (EngineMove* m = head; m != nullptr; m = m->next) out.push_back(*m);
  return out;
}

// Positions met along random games from the start position, the same set on
// every run.
const std::vector<EnginePosition>& SamplePositions() {
  static const std::vector<EnginePosition> positions = [] {
    std::vector<EnginePosition> out;
    const std::unique_ptr<EngineState> engine = NewEngineState();
    std::mt19937 rng(20240601u);
    for (int game = 0; game < 24; ++game) {
      EnginePosition p;
      SetInitialPosition(&p);
      for (int ply = 0; ply < 120; ++ply) {
        const std::vector<EngineMove> moves = LegalMoves(*engine, &p);
        if (moves.empty()) break;
        out.push_back(p);
        // Captures now and then, so that hands fill and drops appear.
        std::vector<const EngineMove*> captures;
        for (const EngineMove& m : moves) {
          if (m.his_koma != KomaNASHI) captures.push_back(&m);
        }
        const EngineMove& mv = !captures.empty() && rng() % 3 == 0 ? *captures[rng() % captures.size()]
                                                                  : moves[rng() % moves.size()];
        DoMove(*engine, &p, &mv, 0);
      }
    }
    return out;
  }();
  return positions;
}

// The positions after each of a sample position's checks in which the
// checked side is to move, for the evasion benchmarks.
const std::vector<EnginePosition>& CheckedPositions() {
  static const std::vector<EnginePosition> positions = [] {
    std::vector<EnginePosition> out;
    const std::unique_ptr<EngineState> engine = NewEngineState();
    MoveBuffer buf;
    for (EnginePosition p : SamplePositions()) {
      int n = 0;
      EngineMove* head = GenerateChecks(*engine, &p, &n, buf.records);
      for (EngineMove* m = head; m != nullptr && out.size() < 4000; m = m->next) {
        EnginePosition q = p;
        DoMove(*engine, &q, m, 0);
        out.push_back(q);
      }
    }
    return out;
  }();
  return positions;
}

void BM_DoUndoMove(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::vector<EnginePosition> positions = SamplePositions();
  std::vector<std::vector<EngineMove>> moves;
  for (EnginePosition& p : positions) moves.push_back(LegalMoves(*engine, &p));
  const int log = static_cast<int>(state.range(0));
  int64_t made = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < positions.size(); ++i) {
      EnginePosition& p = positions[i];
      for (const EngineMove& m : moves[i]) {
        engine->SearchPly = 0;
        DoMove(*engine, &p, &m, log);
        UndoMove(*engine, &p, &m, log);
      }
      made += static_cast<int64_t>(moves[i].size());
    }
    benchmark::DoNotOptimize(positions.data());
  }
  state.SetItemsProcessed(made);
}
BENCHMARK(BM_DoUndoMove)->Arg(0)->Arg(1);

// Runs a list generator over the sample positions, counting the records.
template <class Generator>
void RunGenerator(benchmark::State& state, Generator generate, const char* per_position) {
  const std::vector<EnginePosition>& positions = SamplePositions();
  MoveBuffer buf;
  int64_t generated = 0;
  for (auto _ : state) {
    for (const EnginePosition& p : positions) {
      int n = 0;
      benchmark::DoNotOptimize(generate(&p, &n, buf.records));
      generated += n;
    }
  }
  const int64_t visited = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size());
  state.SetItemsProcessed(visited);
  state.counters[per_position] = static_cast<double>(generated) / static_cast<double>(visited);
}

void BM_GenerateAllMoves(benchmark::State& state) {
  RunGenerator(
      state, [](const EnginePosition* p, int* n, EngineMove* b) { return GenerateAllMoves(p, n, b); },
      "moves/position");
}
BENCHMARK(BM_GenerateAllMoves);

void BM_FilterLegalMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::vector<EnginePosition> positions = SamplePositions();
  MoveBuffer buf;
  for (auto _ : state) {
    for (EnginePosition& p : positions) {
      int n = 0;
      EngineMove* head = GenerateAllMoves(&p, &n, buf.records);
      benchmark::DoNotOptimize(FilterLegalMoves(*engine, &p, head, &n, -1));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_FilterLegalMoves);

void BM_GenerateChecks(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  RunGenerator(
      state, [&](const EnginePosition* p, int* n, EngineMove* b) { return GenerateChecks(*engine, p, n, b); },
      "checks/position");
}
BENCHMARK(BM_GenerateChecks);

void BM_GenerateEvasions(benchmark::State& state) {
  const std::vector<EnginePosition>& positions = CheckedPositions();
  MoveBuffer buf;
  for (auto _ : state) {
    for (const EnginePosition& p : positions) {
      int n = 0;
      benchmark::DoNotOptimize(GenerateEvasions(&p, &n, buf.records));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_GenerateEvasions);

void BM_HasEvasion(benchmark::State& state) {
  const std::vector<EnginePosition>& positions = CheckedPositions();
  for (auto _ : state) {
    for (const EnginePosition& p : positions) benchmark::DoNotOptimize(HasEvasion(&p));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_HasEvasion);

void BM_HasMateInOne(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::vector<EnginePosition> positions = SamplePositions();
  int64_t mates = 0;
  for (auto _ : state) {
    mates = 0;
    for (EnginePosition& p : positions) mates += HasMateInOne(*engine, &p);
  }
  state.counters["mates"] = static_cast<double>(mates);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_HasMateInOne);

// The exchange value of every capture and of every move onto an attacked
// square, by the variant of the phase given as the argument.
void BM_ExchangeValue(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  engine->GamePhase = static_cast<int32_t>(state.range(0));
  LoadKingDistanceWorking(&engine->KingDistanceTables, engine->GamePhase == 0 ? 1 : engine->GamePhase);
  const std::vector<EnginePosition>& positions = SamplePositions();
  int64_t evaluated = 0;
  for (auto _ : state) {
    for (const EnginePosition& p : positions) {
      const int a = p.teban;
      for (int f = 1; f <= 9; ++f) {
        for (int r = 1; r <= 9; ++r) {
          const EnginePieceCode code = p.koma[p.ban[f][r]].code;
          if (code != KomaNASHI && IsOwnedBy(code, a)) continue;
          const AttackRecord& rec = p.attack[SquareIndex(f, r)];
          if (rec.direct[a] == 0 || (code == KomaNASHI && rec.direct[a ^ 1] == 0)) continue;
          int first;
          benchmark::DoNotOptimize(ExchangeValue(*engine, &p, a, EngineKind(code), f, r, rec.ids[a][0], &first));
          ++evaluated;
        }
      }
    }
  }
  state.SetItemsProcessed(evaluated);
}
BENCHMARK(BM_ExchangeValue)->Arg(0)->Arg(2);

// Leaf count of the engine's legal moves (rook, bishop and pawn moves that
// may promote are counted promoting only).
int64_t Perft(EngineState& engine, EnginePosition* p, int depth, MoveBuffer* buffers) {
  int n = 0;
  EngineMove* head = GenerateAllMoves(p, &n, buffers->records);
  head = FilterLegalMoves(engine, p, head, &n, -1);
  if (depth == 1) return n;
  int64_t leaves = 0;
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    DoMove(engine, p, m, 0);
    leaves += Perft(engine, p, depth - 1, buffers + 1);
    UndoMove(engine, p, m, 0);
  }
  return leaves;
}

void BM_Perft(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::vector<MoveBuffer> buffers(static_cast<size_t>(depth));
  const std::unique_ptr<EngineState> engine = NewEngineState();
  EnginePosition p;
  SetInitialPosition(&p);
  int64_t leaves = 0;
  for (auto _ : state) leaves = Perft(*engine, &p, depth, buffers.data());
  state.counters["leaves"] = static_cast<double>(leaves);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * leaves);
}
BENCHMARK(BM_Perft)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// ---------------------------------------------------------------------------
// EvaluatePosition over the sample positions, by the phase given as the
// argument (strategies 1 and 3, no hint).
#include "engine/positional.h"

namespace {

void BM_EvaluatePosition(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  const int phase = static_cast<int>(state.range(0));
  const int senkei[2] = {1, 3};
  const std::vector<EnginePosition>& positions = SamplePositions();
  SetupEvalTables(*engine, &positions.front(), phase, senkei);
  for (auto _ : state) {
    for (const EnginePosition& p : positions) benchmark::DoNotOptimize(EvaluatePosition(*engine, &p, 0));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_EvaluatePosition)->DenseRange(0, 2);
}  // namespace

// ---------------------------------------------------------------------------
// The main search's pattern and square-defence stage generators over the
// sample positions: discovered attacks, pawn tactics, square defence of
// every own piece, and the king-threat replies after a logged move.
#include <cstring>

#include "engine/defence_moves.h"
#include "engine/pattern_moves.h"

namespace {

bool SideInCheck(const EnginePosition& p, int side) {
  const KomaRecord& k = p.koma[side];
  return k.file >= 1 && k.file <= 9 && p.attack[SquareIndex(k.file, k.rank)].direct[side ^ 1] > 0;
}

// A node reached by a move made with the attack log: the position after
// it, the move, and the log row the move wrote.
struct LoggedNode {
  EnginePosition position;
  EngineMove last;
  PlyAttackLogEntry row[81];
};

const std::vector<LoggedNode>& LoggedNodes() {
  static const std::vector<LoggedNode> nodes = [] {
    std::vector<LoggedNode> out;
    const std::unique_ptr<EngineState> engine = NewEngineState();
    std::mt19937 rng(1919u);
    for (EnginePosition p : SamplePositions()) {
      const std::vector<EngineMove> moves = LegalMoves(*engine, &p);
      if (moves.empty()) continue;
      const EngineMove m = moves[rng() % moves.size()];
      engine->SearchPly = 0;
      DoMove(*engine, &p, &m, 1);
      if (!SideInCheck(p, p.teban)) {
        out.emplace_back();
        out.back().position = p;
        out.back().last = m;
        std::memcpy(out.back().row, engine->PlyAttackLog[0], sizeof(out.back().row));
      }
      UndoMove(*engine, &p, &m, 1);
    }
    return out;
  }();
  return nodes;
}

void BM_GenerateAttackingMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  MoveBuffer buf;
  int64_t calls = 0, written = 0;
  const std::vector<LoggedNode>& nodes = LoggedNodes();  // built before the timing
  for (auto _ : state) {
    for (const LoggedNode& node : nodes) {
      written += GenerateAttackingMoves(*engine, &node.position, &node.last, 4, buf.records, MAX_ENGINE_MOVES);
      ++calls;
    }
  }
  state.counters["moves_per_call"] = calls > 0 ? static_cast<double>(written) / static_cast<double>(calls) : 0.0;
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_GenerateAttackingMoves);

// Arg: the game phase (0 runs every rule, 1 only the pawn rules).
void BM_GeneratePawnTacticMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  engine->GamePhase = static_cast<int32_t>(state.range(0));
  MoveBuffer buf;
  int64_t calls = 0, written = 0;
  const std::vector<LoggedNode>& nodes = LoggedNodes();  // built before the timing
  for (auto _ : state) {
    for (const LoggedNode& node : nodes) {
      written += GeneratePawnTacticMoves(*engine, &node.position, nullptr, &node.last, 2, buf.records,
                                         MAX_ENGINE_MOVES);
      ++calls;
    }
  }
  state.counters["moves_per_call"] = calls > 0 ? static_cast<double>(written) / static_cast<double>(calls) : 0.0;
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_GeneratePawnTacticMoves)->Arg(0)->Arg(1);

// Every square holding a piece of the side to move; Arg: first-only mode.
void BM_GenerateDefenceMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  const int first_only = static_cast<int>(state.range(0));
  MoveBuffer buf;
  int64_t calls = 0, written = 0;
  const std::vector<LoggedNode>& nodes = LoggedNodes();  // built before the timing
  for (auto _ : state) {
    for (const LoggedNode& node : nodes) {
      const EnginePosition& p = node.position;
      for (int f = 1; f <= 9; ++f) {
        for (int r = 1; r <= 9; ++r) {
          const EnginePieceCode code = p.koma[p.ban[f][r]].code;
          if (code == KomaNASHI || !IsOwnedBy(code, p.teban)) continue;
          written += GenerateDefenceMoves(*engine, &p, f, r, 4, first_only, buf.records, MAX_ENGINE_MOVES);
          ++calls;
        }
      }
    }
  }
  state.counters["moves_per_call"] = calls > 0 ? static_cast<double>(written) / static_cast<double>(calls) : 0.0;
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_GenerateDefenceMoves)->Arg(0)->Arg(1);

// The log row of each node is copied into the state before the call (81
// entries), which the figure includes.
void BM_GenerateKingThreatReplies(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  engine->SearchPly = 1;
  MoveBuffer buf;
  int64_t calls = 0, written = 0;
  const std::vector<LoggedNode>& nodes = LoggedNodes();  // built before the timing
  for (auto _ : state) {
    for (const LoggedNode& node : nodes) {
      std::memcpy(engine->PlyAttackLog[0], node.row, sizeof(node.row));
      int used = 0;
      written += GenerateKingThreatReplies(*engine, &node.position, &used, 4, buf.records, MAX_ENGINE_MOVES);
      ++calls;
    }
  }
  state.counters["moves_per_call"] = calls > 0 ? static_cast<double>(written) / static_cast<double>(calls) : 0.0;
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_GenerateKingThreatReplies);
}  // namespace

// ---------------------------------------------------------------------------
// Tesuji seeding over the sample positions (each seeded as a root, ply 1, so
// that every pattern runs), with the table emptied once per pass.
#include "engine/position_key.h"
#include "engine/search_records.h"
#include "engine/tactical_moves.h"
#include "engine/tesuji.h"
#include "engine/value_tables.h"

namespace {

// The tactical generator above the horizon (remaining depth 4) and at it
// (depth 0), middle-game values, no pending threat.
void BM_GenerateTacticalMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  engine->GamePhase = 1;
  LoadKingDistanceWorking(&engine->KingDistanceTables, 1);
  const int depth = static_cast<int>(state.range(0));
  const std::vector<EnginePosition>& positions = SamplePositions();
  MoveBuffer buf;
  int64_t written = 0;
  for (auto _ : state) {
    written = 0;
    for (const EnginePosition& p : positions) {
      written += GenerateTacticalMoves(*engine, &p, nullptr, nullptr, depth, buf.records);
    }
  }
  state.counters["moves/position"] = static_cast<double>(written) / static_cast<double>(positions.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_GenerateTacticalMoves)->Arg(4)->Arg(0);

void BM_SeedTesujiMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  SetRandomSeed(*engine, 1);
  InitZobristKeys(*engine);
  std::vector<EnginePosition> positions = SamplePositions();
  std::vector<PositionKey> keys(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) ComputePositionKey(*engine, &positions[i], &keys[i]);
  int64_t seeds = 0;
  for (auto _ : state) {
    ClearPositionHash(*engine);
    for (size_t i = 0; i < positions.size(); ++i) SeedTesujiMoves(*engine, &positions[i], &keys[i], 1);
    seeds = engine->PositionHash.used;
  }
  state.counters["seeds"] = static_cast<double>(seeds);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_SeedTesujiMoves);
}  // namespace

// ---------------------------------------------------------------------------
// --- Formation adjusters ----------------------------------------------------
// AdjustFormationTables over the sample positions, by game phase: each call
// starts from the same loaded tables (as a think does after the cache copy)
// and the strategies go round the pairs that have rule sets.
#include "engine/formation_adjust.h"

namespace {

void BM_AdjustFormationTables(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  const int phase = static_cast<int>(state.range(0));
  FormationRows loaded[2];
  std::mt19937 rng(4242u);
  for (FormationRows& table : loaded) {
    for (auto& row : table) {
      for (int32_t& v : row) v = static_cast<int32_t>(rng() % 401) - 200;
    }
  }
  const int pairs[][2] = {{0, 3}, {1, 2}, {3, 5}, {4, 7}, {6, 6}, {8, 9}, {10, 11}, {13, 15}, {17, 19}, {2, 0}};
  const std::vector<EnginePosition>& positions = SamplePositions();
  for (auto _ : state) {
    size_t i = 0;
    for (const EnginePosition& p : positions) {
      engine->Formation.FormationTable[0] = loaded[0];
      engine->Formation.FormationTable[1] = loaded[1];
      AdjustFormationTables(*engine, &p, phase, pairs[i++ % std::size(pairs)]);
      benchmark::DoNotOptimize(engine->Formation.FormationTable[0][0][0]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_AdjustFormationTables)->DenseRange(0, 2);
}  // namespace

// ---------------------------------------------------------------------------
// Stage generators of the search: evasions, captures onto a square, the
// horizon's candidates, threat captures, escapes and the threat replies,
// over the same sample positions.

#include "engine/search_records.h"
#include "engine/evasion_captures.h"
#include "engine/stage_moves.h"
#include "engine/threat_replies.h"

namespace {

void BM_GenerateSearchEvasions(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  const std::vector<EnginePosition>& positions = CheckedPositions();
  MoveBuffer buf;
  int64_t generated = 0;
  for (auto _ : state) {
    for (const EnginePosition& p : positions) {
      int n = 0;
      benchmark::DoNotOptimize(GenerateSearchEvasions(*engine, &p, nullptr, &n, buf.records, MAX_ENGINE_MOVES));
      generated += n;
    }
  }
  const int64_t visited = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size());
  state.SetItemsProcessed(visited);
  state.counters["moves/position"] = static_cast<double>(generated) / static_cast<double>(visited);
}
BENCHMARK(BM_GenerateSearchEvasions);

// Every opponent piece's square of every sample position.
void BM_GenerateCapturesTo(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  const std::vector<EnginePosition>& positions = SamplePositions();
  MoveBuffer buf;
  int64_t squares = 0;
  for (auto _ : state) {
    squares = 0;
    for (const EnginePosition& p : positions) {
      for (int id = 2; id < PIECE_ID_COUNT; ++id) {
        const KomaRecord& k = p.koma[id];
        if (k.file < 1 || !IsOwnedBy(k.code, p.teban ^ 1)) continue;
        int best = 0;
        benchmark::DoNotOptimize(GenerateCapturesTo(*engine, &p, k.file, k.rank, buf.records, MAX_ENGINE_MOVES, &best));
        ++squares;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * squares);
}
BENCHMARK(BM_GenerateCapturesTo);

// The horizon candidates in the phase given as the argument, horizon index 1.
void BM_GenerateHorizonMoves(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  engine->GamePhase = static_cast<int32_t>(state.range(0));
  RunGenerator(
      state,
      [&](const EnginePosition* p, int* n, EngineMove* b) {
        *n = GenerateHorizonMoves(*engine, p, nullptr, 1, b, MAX_ENGINE_MOVES);
        return *n;
      },
      "moves/position");
}
BENCHMARK(BM_GenerateHorizonMoves)->Arg(0)->Arg(1);

// Escapes of every piece of the side to move, full and first-only.
void BM_GenerateEscapeMoves(benchmark::State& state) {
  const std::vector<EnginePosition>& positions = SamplePositions();
  const int first_only = static_cast<int>(state.range(0));
  MoveBuffer buf;
  int64_t pieces = 0;
  for (auto _ : state) {
    pieces = 0;
    for (const EnginePosition& p : positions) {
      for (int id = 0; id < PIECE_ID_COUNT; ++id) {
        const KomaRecord& k = p.koma[id];
        if (k.file < 1 || !IsOwnedBy(k.code, p.teban)) continue;
        benchmark::DoNotOptimize(
            GenerateEscapeMoves(&p, k.file, k.rank, 4, first_only, 0, 0, buf.records, MAX_ENGINE_MOVES));
        ++pieces;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pieces);
}
BENCHMARK(BM_GenerateEscapeMoves)->Arg(0)->Arg(1);

// Line reinforcements and clearing moves for every square holding a piece of
// the side to move.
void BM_LineAndClearingMoves(benchmark::State& state) {
  const std::vector<EnginePosition>& positions = SamplePositions();
  MoveBuffer buf;
  int64_t squares = 0;
  for (auto _ : state) {
    squares = 0;
    for (const EnginePosition& p : positions) {
      for (int id = 0; id < PIECE_ID_COUNT; ++id) {
        const KomaRecord& k = p.koma[id];
        if (k.file < 1 || !IsOwnedBy(k.code, p.teban)) continue;
        benchmark::DoNotOptimize(GenerateLineReinforcements(&p, k.file, k.rank, buf.records, MAX_ENGINE_MOVES));
        benchmark::DoNotOptimize(GenerateClearingMoves(&p, k.file, k.rank, buf.records, MAX_ENGINE_MOVES));
        ++squares;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * squares);
}
BENCHMARK(BM_LineAndClearingMoves);

// One legal move per sample position, made through the attack log as the
// search makes it; the generators that read the log run after it. Arg 0
// times the move and its undo alone, arg 1 adds the threatened-piece stage
// at remaining depth 3, arg 2 the threat captures.
void BM_LoggedStageGenerators(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::vector<EnginePosition> positions = SamplePositions();
  std::vector<EngineMove> moves;
  std::mt19937 rng(1150u);
  for (EnginePosition& p : positions) {
    const std::vector<EngineMove> legal = LegalMoves(*engine, &p);
    moves.push_back(legal.empty() ? EngineMove{} : legal[rng() % legal.size()]);
  }
  const int which = static_cast<int>(state.range(0));
  MoveBuffer buf;
  for (auto _ : state) {
    for (size_t i = 0; i < positions.size(); ++i) {
      if (moves[i].to_x == 0) continue;
      EnginePosition& p = positions[i];
      engine->SearchPly = 0;
      DoMove(*engine, &p, &moves[i], 1);
      if (which == 1) {
        benchmark::DoNotOptimize(GenerateThreatenedPieceMoves(*engine, &p, 3, 0, 0, buf.records, MAX_ENGINE_MOVES));
      } else if (which == 2) {
        benchmark::DoNotOptimize(GenerateThreatCaptures(*engine, &p, 1, buf.records, MAX_ENGINE_MOVES));
      }
      UndoMove(*engine, &p, &moves[i], 1);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_LoggedStageGenerators)->DenseRange(0, 2);

// Threat replies to a line of three moves from play after a pass.
void BM_GenerateThreatReplies(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  std::vector<EnginePosition> positions = SamplePositions();
  std::vector<ThreatLine> lines;
  std::mt19937 rng(1160u);
  const EngineMove pass = PassMove();
  for (EnginePosition& p : positions) {
    ThreatLine line{};
    std::vector<EngineMove> made;
    DoMove(*engine, &p, &pass, 0);
    made.push_back(pass);
    while (line.count < THREAT_LINE_MOVES) {
      const std::vector<EngineMove> legal = LegalMoves(*engine, &p);
      if (legal.empty()) break;
      const EngineMove m = legal[rng() % legal.size()];
      line.moves[line.count++] = PackMove(&m);
      DoMove(*engine, &p, &m, 0);
      made.push_back(m);
    }
    while (!made.empty()) {
      UndoMove(*engine, &p, &made.back(), 0);
      made.pop_back();
    }
    lines.push_back(line);
  }
  MoveBuffer buf;
  int64_t generated = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < positions.size(); ++i) {
      generated += GenerateThreatReplies(*engine, &positions[i], &lines[i], 2, 6, buf.records, MAX_ENGINE_MOVES);
    }
  }
  const int64_t visited = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(positions.size());
  state.SetItemsProcessed(visited);
  state.counters["moves/position"] = static_cast<double>(generated) / static_cast<double>(visited);
}
BENCHMARK(BM_GenerateThreatReplies);

}  // namespace

// ---------------------------------------------------------------------------
// Whole thinks: nodes per second of the iterative deepening at fixed depths
// on fixed middle-game positions, the time a stop takes to end a think once
// its first iteration is over, and the machine speed test's figure.
#ifdef KVS_BENCH_THINKS
#include <atomic>
#include <thread>

#include "engine/formation.h"
#include "engine/monotonic_clock.h"
#include "engine/search.h"
#include "engine/search_driver.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"

namespace {

const char* const kMiddleGames[] = {
    "ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL b - 1",
    "ln3k1nl/1r3sg2/p2ppp1pp/2ps2p2/1p5P1/2PSP4/PPB2PP1P/5GSR1/LN2K2NL w BGp 1",
    "l6nl/3g1kg2/2n1ppsp1/p1pp2p1p/1p5P1/P1PPS1P1P/1PS1PP3/2GK2R2/LN5NL b RBSbg 1",
};
constexpr int32_t kThinkBudget = 100000;  // 10 ms units: the clock never ends these thinks

double MonotonicSeconds() { return static_cast<double>(MonotonicUs()) * 1e-6; }

// A mate-solver clock that moves on a millisecond per reading: probes then
// end after a fixed amount of work instead of at their time limits.
uint32_t CountedTick() {
  static std::atomic<uint32_t> ms{0};
  return ++ms;
}

// A position with its engine state, mate solver and strategy database.
struct ThinkBench {
  std::unique_ptr<EngineState> engine = NewEngineState();
  std::unique_ptr<TsumeSolver> solver;
  EnginePosition p{};

  explicit ThinkBench(const char* sfen) {
    SetRandomSeed(*engine, 7);
    InitZobristKeys(*engine);
    EngineSetup setup{};
    if (!ParseSfen(sfen, &setup) || BuildEnginePosition(&p, &setup) != 0) std::abort();
    InitPlyAttackLog(*engine);
    if (SetSdbFile(*engine, SdbPathInFolder(KVS_DATA_ROOT_DIR)) != 0) std::abort();
    solver = std::make_unique<TsumeSolver>(*engine);
    solver->AllocTsumeHash(16 * 1024);
  }

  int32_t Think(int depth, int32_t budget, int32_t deadline = THINK_NO_DEADLINE) {
    PvRecord pv{};
    ThinkBudgetWords words;
    words.budget = budget;
    words.deadline = deadline;
    int strategy = 0, failure = 0;
    const int32_t score =
        IterativeDeepening(*engine, &p, depth, nullptr, &pv, &strategy, 0, SENKEI_MASK_ANY, words, &failure);
    if (failure != 0) std::abort();
    return score;
  }
};

// One think per position at the depth of the first argument; with the
// second argument 1 the mate probes run on the counted clock, which shows
// the search apart from the probes' time limits (on the real clock an
// undecided probe runs to its limit, B/300 capped at 100 ms).
void BM_ThinkAtDepth(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<ThinkBench>> thinks;
  for (const char* sfen : kMiddleGames) {
    thinks.push_back(std::make_unique<ThinkBench>(sfen));
    if (state.range(1) != 0) thinks.back()->solver->Tick = &CountedTick;
  }
  int64_t nodes = 0;
  for (auto _ : state) {
    for (auto& t : thinks) {
      benchmark::DoNotOptimize(t->Think(depth, kThinkBudget));
      nodes += t->engine->NodeCount;
    }
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
  state.counters["nodes/think"] =
      static_cast<double>(nodes) / static_cast<double>(state.iterations() * static_cast<int64_t>(thinks.size()));
}
BENCHMARK(BM_ThinkAtDepth)->ArgsProduct({{2, 3, 4, 5, 6}, {0, 1}})->Unit(benchmark::kMillisecond);

// A think to depth 9 on another thread (on the positions whose think lasts
// longer), stopped (budget 0) 300 ms in, when its first iteration is long
// over: the time from the stop to the think's end. "stopped" is the share
// of thinks the stop ended (not their own end).
void BM_StopLatency(benchmark::State& state) {
  const char* sfen = kMiddleGames[static_cast<size_t>(state.range(0))];
  int64_t stopped = 0;
  for (auto _ : state) {
    ThinkBench t(sfen);
    std::atomic<double> ended{0.0};
    std::thread search([&] {
      t.Think(9, kThinkBudget);
      ended.store(MonotonicSeconds());
    });
    while (t.engine->ThinkBudget.load() != kThinkBudget) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double stop = MonotonicSeconds();
    SetThinkTime(*t.engine, 0);
    search.join();
    if (t.engine->AbortSearch != 0) ++stopped;
    const double latency = ended.load() - stop;
    state.SetIterationTime(latency > 0 ? latency : 0);
  }
  state.counters["stopped"] = static_cast<double>(stopped) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StopLatency)->DenseRange(1, 2)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// A think to depth 9 whose deadline comes 300 ms on, before its budget: the
// time from the deadline to the think's end, which a caller on a strict
// clock keeps as its margin.
void BM_StopAtDeadline(benchmark::State& state) {
  const char* sfen = kMiddleGames[static_cast<size_t>(state.range(0))];
  constexpr int32_t kDeadline = 30;  // 10 ms units
  for (auto _ : state) {
    ThinkBench t(sfen);
    const double start = MonotonicSeconds();
    t.Think(9, kThinkBudget, kDeadline);
    const double past = MonotonicSeconds() - start - kDeadline / 100.0;
    state.SetIterationTime(past > 0 ? past : 0);
  }
}
BENCHMARK(BM_StopAtDeadline)->DenseRange(1, 2)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// MeasureMachineSpeed's answer in 10 ms units (lower is faster).
void BM_MachineSpeed(benchmark::State& state) {
  const std::unique_ptr<EngineState> engine = NewEngineState();
  int32_t units = 0;
  for (auto _ : state) units = MeasureMachineSpeed(*engine);
  state.counters["units_10ms"] = static_cast<double>(units);
}
BENCHMARK(BM_MachineSpeed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
#endif  // KVS_BENCH_THINKS
