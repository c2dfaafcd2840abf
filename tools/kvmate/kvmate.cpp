// kvmate: solves mate problems, one a line as "SFEN [PLIES]" (the attacker
// to move; "#" starts a comment), or a record file's position.
//
//   kvmate [-t SECONDS] [-m MEGABYTES] [FILE...]      (standard input without FILE)
//
// One line per problem: mate/nomate/unknown, the length in plies, nodes,
// milliseconds and the line in coordinate form (the longest defence), then
// a summary: solved count, median and worst time. Every reported line is
// replayed with the record library's rules; a line that fails is reported as
// "error" and the exit status is 1.
#include <algorithm>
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
#include "tests/mate/tsume_line_check.h"

namespace {

struct Options {
  uint32_t limit = 1000;  // 10 ms units
  int64_t table_kb = 64 * 1024;
};

struct Tally {
  int problems = 0;
  int solved = 0;
  std::vector<uint32_t> ms;
};

bool SolveOne(const std::string& sfen, const Options& o, int index, Tally* tally) {
  EngineSetup setup;
  if (!ParseSfen(sfen, &setup)) {
    std::printf("%d error unreadable position\n", index);
    return false;
  }
  auto engine = NewEngineState();
  SetRandomSeed(*engine, 20261216u);
  TsumeSolver solver(*engine);
  EnginePosition p;
  if (BuildEnginePosition(&p, &setup) != 0) {
    std::printf("%d error position refused\n", index);
    return false;
  }
  const EnginePosition before = p;
  const TsumeLine* found = nullptr;
  int length = 0;
  const uint32_t t0 = TsumeSolver::SteadyTick();
  const int result = solver.SolveTsumeProblem(&p, &found, &length, o.table_kb, o.limit);
  const uint32_t ms = TsumeSolver::SteadyTick() - t0;
  ++tally->problems;
  tally->ms.push_back(ms);
  if (result == TSUME_SOLVED) ++tally->solved;
  if (std::memcmp(&p, &before, sizeof(p)) != 0) {
    std::printf("%d error the solver changed the position\n", index);
    return false;
  }
  if (result != TSUME_SOLVED) {
    if (result == TSUME_NOMEMORY) {
      std::printf("%d error no memory for the table\n", index);
      return false;
    }
    const char* word = result == TSUME_NOMATE ? "nomate" : result == TSUME_ILLEGAL ? "illegal" : "unknown";
    std::printf("%d %s - %u %u\n", index, word, solver.Visits(), ms);
    return true;
  }
  const std::vector<EngineMove> line(found->moves, found->moves + length);
  const std::string why = matetest::CheckTsumeLine(setup, line.data(), static_cast<int>(line.size()));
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
  Tally tally;
  auto run = [&](std::istream& in) {
    std::string text;
    while (std::getline(in, text)) {
      const size_t hash = text.find('#');
      if (hash != std::string::npos) text.resize(hash);
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      ok = SolveOne(text, o, ++index, &tally) && ok;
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
  if (!tally.ms.empty()) {
    std::sort(tally.ms.begin(), tally.ms.end());
    std::printf("# solved %d of %d, median %u ms, worst %u ms\n", tally.solved, tally.problems,
                tally.ms[tally.ms.size() / 2], tally.ms.back());
  }
  return ok ? 0 : 1;
}
