// kvmate: solves mate problems, one a line as "SFEN [PLIES]" (the attacker
// to move; "#" starts a comment), or a record file's position.
//
//   kvmate [-t SECONDS] [-m MEGABYTES] [FILE...]      (standard input without FILE)
//
// One line per problem: mate/nomate/unknown, the length in plies, nodes,
// milliseconds and the line in coordinate form. Every reported line is
// replayed with the record library's rules; a line that fails is reported as
// "error" and the exit status is 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/position_key.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tests/engine/kifu_bridge.h"

namespace {

struct Options {
  uint32_t limit = 1000;  // 10 ms units
  int64_t table_kb = 64 * 1024;
};

// The solution line from the solver's table: the proven move at each
// attacker node, and at each defender node the evasion whose proof is
// longest by the table's own line.
int LineFrom(TsumeSolver& solver, EngineState& engine, EnginePosition* p, std::vector<EngineMove>* line, int depth) {
  if (depth > 200) return -1;
  TsumeKey key;
  solver.TsumeHashKey(p, &key);
  EngineMove m{};
  if (solver.FindTsumeBestMove(p, key, &m) == 0 && solver.SearchTsume(p, &m, 1000) != TSUME_SOLVED) return -1;
  line->push_back(m);
  DoMove(engine, p, &m, 0);
  EngineMove replies[MAX_ENGINE_MOVES];
  int n = 0;
  GenerateEvasions(p, &n, replies);
  int best = 0;
  std::vector<EngineMove> best_line;
  for (int i = 0; i < n; ++i) {
    std::vector<EngineMove> sub{replies[i]};
    DoMove(engine, p, &replies[i], 0);
    const int len = LineFrom(solver, engine, p, &sub, depth + 2);
    UndoMove(engine, p, &replies[i], 0);
    if (len < 0) {
      UndoMove(engine, p, &m, 0);
      return -1;
    }
    if (len + 1 > best) {
      best = len + 1;
      best_line = sub;
    }
  }
  UndoMove(engine, p, &m, 0);
  line->insert(line->end(), best_line.begin(), best_line.end());
  return best + 1;
}

// Replays the line with the record rules: every attacker move a legal check,
// every defence legal, the end a mate that no pawn drop gave.
std::string Verify(const EngineSetup& setup, const std::vector<EngineMove>& line) {
  KifuPosition kp = enginetest::KifuPositionOf(setup);
  for (size_t i = 0; i < line.size(); ++i) {
    const EngineMove& m = line[i];
    KifuMove k;
    if (m.from_x == MOVE_DROP) {
      k.Set(static_cast<int>(kp.teban) == 0 ? 11 : 12, 0, m.to_x, m.to_y, KomaCode(), KomaCode(), 0, 0);
      k.from_rank = static_cast<int8_t>(enginetest::KifuCodeOf(static_cast<uint8_t>(EngineBaseKind(m.my_koma) | EKOMA_SENTE)));
    } else {
      k.Set(m.from_x, m.from_y, m.to_x, m.to_y, KomaCode(), KomaCode(), m.nari, 0);
    }
    if (!kp.CompleteMove(k) || kp.IsLegalMove(k, true) == 0) return "illegal move " + FormatCoordinateMove(m);
    const int mover = kp.teban;
    KifuPosition next = kp;
    if (next.MakeMove(k) != 1 || next.InCheck(mover)) return "illegal move " + FormatCoordinateMove(m);
    if (i % 2 == 0 && !next.InCheck(next.teban)) return "no check: " + FormatCoordinateMove(m);
    if (i % 2 == 0 && m.from_x == MOVE_DROP && EngineBaseKind(m.my_koma) == EKOMA_FU && !next.HasEvasion()) {
      return "mate by a pawn drop";
    }
    kp = next;
  }
  if (line.size() % 2 == 0 || kp.HasEvasion()) return "the line does not end in mate";
  return "";
}

bool SolveOne(const std::string& sfen, const Options& o, int index) {
  EngineSetup setup;
  if (!ParseSfen(sfen, &setup)) {
    std::printf("%d error unreadable position\n", index);
    return false;
  }
  auto engine = NewEngineState();
  SetRandomSeed(*engine, 20261216u);
  TsumeSolver solver(*engine);
  if (solver.AllocTsumeHash(o.table_kb) == 0) {
    std::printf("%d error no memory for the table\n", index);
    return false;
  }
  EnginePosition p;
  if (BuildEnginePosition(&p, &setup) != 0) {
    std::printf("%d error position refused\n", index);
    return false;
  }
  const EnginePosition before = p;
  EngineMove first{};
  const uint32_t t0 = TsumeSolver::SteadyTick();
  const int result = solver.SearchTsume(&p, &first, o.limit);
  const uint32_t ms = TsumeSolver::SteadyTick() - t0;
  if (std::memcmp(&p, &before, sizeof(p)) != 0) {
    std::printf("%d error the solver changed the position\n", index);
    return false;
  }
  if (result != TSUME_SOLVED) {
    const char* word = result == TSUME_NOMATE ? "nomate" : result == TSUME_ILLEGAL ? "illegal" : "unknown";
    std::printf("%d %s - %u %u\n", index, word, solver.Visits(), ms);
    return true;
  }
  std::vector<EngineMove> line;
  if (LineFrom(solver, *engine, &p, &line, 0) < 0) {
    std::printf("%d mate ? %u %u (line lost from the table)\n", index, solver.Visits(), ms);
    return true;
  }
  const std::string why = Verify(setup, line);
  std::printf("%d %s %zu %u %u", index, why.empty() ? "mate" : "error", line.size(), solver.Visits(), ms);
  for (const EngineMove& m : line) std::printf(" %s", FormatCoordinateMove(m).c_str());
  if (!why.empty()) std::printf("  # %s", why.c_str());
  std::printf("\n");
  return why.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-t" || a == "-m") && i + 1 < argc) {
      const double v = std::atof(argv[++i]);
      if (a == "-t") o.limit = static_cast<uint32_t>(v * 100);
      if (a == "-m") o.table_kb = static_cast<int64_t>(v * 1024);
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: kvmate [-t SECONDS] [-m MEGABYTES] [FILE...]\n");
      return 0;
    } else {
      files.push_back(a);
    }
  }
  bool ok = true;
  int index = 0;
  auto run = [&](std::istream& in) {
    std::string text;
    while (std::getline(in, text)) {
      const size_t hash = text.find('#');
      if (hash != std::string::npos) text.resize(hash);
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      ok = SolveOne(text, o, ++index) && ok;
      std::fflush(stdout);
    }
  };
  if (files.empty()) {
    run(std::cin);
  } else {
    for (const std::string& f : files) {
      std::ifstream in(f);
      if (!in) {
        std::fprintf(stderr, "kvmate: cannot open %s\n", f.c_str());
        ok = false;
        continue;
      }
      run(in);
    }
  }
  return ok ? 0 : 1;
}
