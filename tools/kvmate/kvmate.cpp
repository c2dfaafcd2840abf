// kvmate: solves mate problems, one a line as "SFEN [PLIES]" (the attacker
// to move; "#" starts a comment), or a record file's position.
//
//   kvmate [-t SECONDS] [-m MEGABYTES] [FILE...]      (standard input without FILE)
//
// A FILE with a record's extension (.kif, .ki2, .csa, ...) is read with the
// record library, and its start position is the problem.
//
// One line per problem: mate/nomate/unknown, the length in plies, nodes,
// milliseconds and the line in coordinate form (the longest defence), then
// a summary: solved count, median and worst time. Every reported line is
// replayed with the record library's rules; a line that fails is reported as
// "error" and the exit status is 1.
//
//   kvmate --dojo SFEN PLIES [MOVE...]
//
// The problem dojo: the attacker's moves so far (coordinate form) against
// the computer's defence. After each attacker move the defence that the
// depth-limited search chooses is played (the attacker must mate within
// PLIES plies in all); one line per exchange: number, attacker move, the
// defence or "mated", and the moves made by that search.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iterator>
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
#include "engine/kifu_convert.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "engine/position_key.h"
#include "mate/taisen.h"
#include "mate/tsume.h"
#include "mate/tsume_line_check.h"
#include "mate/tsume_problem.h"
#include "records/game_state.h"
#include "records/legal_moves.h"
#include "records/sfen.h"

namespace {

struct Options {
  uint32_t limit = 1000;  // 10 ms units
  int64_t table_kb = 64 * 1024;
};

struct Tally {
  int problems = 0;
  int solved = 0;
  std::vector<uint32_t> ms;
  std::vector<uint32_t> setup_ms;
};

bool HasKing(const EnginePosition& p, int side) {
  int file = 0, rank = 0;
  return KingSquare(&p, side, &file, &rank);
}

// One engine and solver for every problem: the query table is set up once
// and emptied between problems, as in a record's analysis. The seed is put
// back before each problem, so each one draws the same keys as on its own.
struct Solver {
  std::unique_ptr<EngineState> engine = NewEngineState();
  TsumeSolver tsume{*engine};
};

bool SolveOne(Solver& solver, const std::string& sfen, const Options& o, int index, Tally* tally) {
  EngineSetup setup;
  std::string error;
  if (!ParseSfen(sfen, &setup, &error)) {
    std::printf("%d error unreadable position: %s\n", index, error.c_str());
    return false;
  }
  SetRandomSeed(*solver.engine, 20261216u);
  EnginePosition p;
  if (BuildEnginePosition(&p, &setup) != 0) {
    std::printf("%d error position refused\n", index);
    return false;
  }
  if (!HasKing(p, p.teban ^ 1)) {
    std::printf("%d error position refused: no defending king\n", index);
    return false;
  }
  if (AttacksEnemyKing(&p)) {
    std::printf("%d error position refused: the defending king is already in check\n", index);
    return false;
  }
  const EnginePosition before = p;
  const TsumeLine* found = nullptr;
  int length = 0;
  const uint32_t t0 = TsumeSolver::SteadyTick();
  const int result = solver.tsume.SolveTsumeProblem(&p, &found, &length, o.table_kb, o.limit);
  const uint32_t ms = TsumeSolver::SteadyTick() - t0;
  const uint32_t setup_ms = std::min(solver.tsume.SetupMs(), ms);
  ++tally->problems;
  tally->ms.push_back(ms);
  tally->setup_ms.push_back(setup_ms);
  if (result == TSUME_SOLVED) ++tally->solved;
  if (std::memcmp(&p, &before, sizeof(p)) != 0) {
    std::printf("%d error the solver changed the position\n", index);
    return false;
  }
  const uint32_t visits = solver.tsume.Visits();
  if (result != TSUME_SOLVED) {
    if (result == TSUME_NOMEMORY) {
      std::printf("%d error no memory for the table\n", index);
      return false;
    }
    const char* word = result == TSUME_NOMATE ? "nomate" : result == TSUME_ILLEGAL ? "illegal" : "unknown";
    std::printf("%d %s - %u %u %u\n", index, word, visits, setup_ms, ms - setup_ms);
    return true;
  }
  const std::vector<EngineMove> line(found->moves, found->moves + length);
  const std::string why = CheckTsumeLine(setup, line.data(), static_cast<int>(line.size()));
  std::printf("%d %s %zu %u %u %u", index, why.empty() ? "mate" : "error", line.size(), visits, setup_ms,
              ms - setup_ms);
  for (const EngineMove& m : line) std::printf(" %s", FormatCoordinateMove(m).c_str());
  if (!why.empty()) std::printf("  # %s", why.c_str());
  std::printf("\n");
  return why.empty();
}


// Finds the legal record move written as text; false when there is none.
bool FindMove(const KifuPosition& kp, const std::string& text, KifuMove* out) {
  for (const KifuMove& k : FullyLegalMoves(kp)) {
    if (FormatCoordinateMove(k) == text) {
      *out = k;
      return true;
    }
  }
  return false;
}

int RunDojo(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "kvmate: --dojo needs SFEN and PLIES\n");
    return 2;
  }
  EngineSetup setup;
  std::string error;
  if (!ParseSfen(args[0], &setup, &error)) {
    std::fprintf(stderr, "kvmate: unreadable position: %s\n", error.c_str());
    return 2;
  }
  const int plies = std::atoi(args[1].c_str());
  if (plies < 1 || plies % 2 == 0) {
    std::fprintf(stderr, "kvmate: PLIES must be odd and positive\n");
    return 2;
  }
  auto engine = NewEngineState();
  SetRandomSeed(*engine, 20261216u);
  TaisenSolver solver(*engine);
  EnginePosition p;
  if (BuildEnginePosition(&p, &setup) != 0) {
    std::fprintf(stderr, "kvmate: position refused\n");
    return 2;
  }
  KifuPosition kp = EngineToKifuPosition(setup);
  for (size_t i = 2; i < args.size(); ++i) {
    const int number = static_cast<int>(i) - 1;
    KifuMove k;
    EngineMove m{};
    if (!FindMove(kp, args[i], &k) || !KifuToEngineMove(&p, k, &m)) {
      std::printf("%d %s error not a legal move\n", number, args[i].c_str());
      return 1;
    }
    kp.MakeMove(k);
    if (!kp.InCheck(kp.teban)) {
      std::printf("%d %s error no check\n", number, args[i].c_str());
      return 1;
    }
    DoMove(*engine, &p, &m, 0);
    if (FullyLegalMoves(kp).empty()) {
      std::printf("%d %s mated\n", number, args[i].c_str());
      return 0;
    }
    const int left = plies - 2 * number;
    if (left < 1) {
      std::printf("%d %s error past the problem's %d plies\n", number, args[i].c_str(), plies);
      return 1;
    }
    EngineMove out{};
    solver.TaisenTsume(&p, &m, &out, left);
    if (out.from_x == TAISEN_NO_MOVE) {
      std::printf("%d %s none %u\n", number, args[i].c_str(), solver.Visits());
      return 0;
    }
    KifuMove reply;
    if (!FindMove(kp, FormatCoordinateMove(out), &reply)) {
      std::printf("%d %s error the defence %s is not legal\n", number, args[i].c_str(),
                  FormatCoordinateMove(out).c_str());
      return 1;
    }
    kp.MakeMove(reply);
    DoMove(*engine, &p, &out, 0);
    std::printf("%d %s %s %u\n", number, args[i].c_str(), FormatCoordinateMove(out).c_str(), solver.Visits());
  }
  return 0;
}

// Record files go through the record library; anything else is a problem list.
bool IsRecordFile(const std::string& path) {
  static const char* const kExtensions[] = {".kif", ".kifu", ".ki2", ".csa", ".bkf",
                                            ".vqk", ".ckf", ".kvs", ".vqf"};
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

// The record's start position as the problem.
bool SolveRecord(Solver& solver, const std::string& path, const Options& o, int index, Tally* tally) {
  GameState game;
  int format = 0;
  if (!game.OpenFile(path.c_str(), format, false)) {
    std::fprintf(stderr, "kvmate: cannot read %s as a record\n", path.c_str());
    return false;
  }
  EngineSetup setup;
  KifuToEngineSetup(*game.position, &setup);
  return SolveOne(solver, FormatSfen(setup), o, index, tally);
}

// A finite number above zero, the whole text.
bool PositiveNumber(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--dojo") == 0) {
    return RunDojo(std::vector<std::string>(argv + 2, argv + argc));
  }
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-t" || a == "-m") {
      double v = 0;
      if (i + 1 >= argc || !PositiveNumber(argv[++i], &v)) {
        std::fprintf(stderr, "kvmate: %s needs a positive number\n", a.c_str());
        return 2;
      }
      if (a == "-t") o.limit = static_cast<uint32_t>(std::clamp(v * 100, 1.0, 4.0e9));
      if (a == "-m") o.table_kb = static_cast<int64_t>(std::clamp(v * 1024, 1.0, 1.0e12));
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: kvmate [-t SECONDS] [-m MEGABYTES] [FILE...]   (problem lists or record files)\n"
                  "       kvmate --dojo SFEN PLIES [MOVE...]\n");
      return 0;
    } else {
      files.push_back(a);
    }
  }
  bool ok = true;
  int index = 0;
  Tally tally;
  Solver solver;
  // Each input must hold at least one problem.
  auto run = [&](std::istream& in, const std::string& name) {
    const int before = index;
    std::string text;
    while (std::getline(in, text)) {
      const size_t hash = text.find('#');
      if (hash != std::string::npos) text.resize(hash);
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      ok = SolveOne(solver, text, o, ++index, &tally) && ok;
      std::fflush(stdout);
    }
    if (in.bad()) {
      std::fprintf(stderr, "kvmate: cannot read %s\n", name.c_str());
      ok = false;
    } else if (index == before) {
      std::fprintf(stderr, "kvmate: no problem read from %s\n", name.c_str());
      ok = false;
    }
  };
  if (files.empty()) {
    run(std::cin, "standard input");
  } else {
    for (const std::string& f : files) {
      std::error_code error;
      if (std::filesystem::is_directory(f, error)) {
        std::fprintf(stderr, "kvmate: %s is a folder, not a file\n", f.c_str());
        ok = false;
        continue;
      }
      if (IsRecordFile(f)) {
        ok = SolveRecord(solver, f, o, ++index, &tally) && ok;
        continue;
      }
      std::ifstream in(f);
      if (!in) {
        std::fprintf(stderr, "kvmate: cannot open %s\n", f.c_str());
        ok = false;
        continue;
      }
      run(in, f);
    }
  }
  if (!tally.ms.empty()) {
    const auto median = [](std::vector<uint32_t> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    std::printf("# solved %d of %d, median %u ms, worst %u ms; table set-up median %u ms, worst %u ms\n",
                tally.solved, tally.problems, median(tally.ms),
                *std::max_element(tally.ms.begin(), tally.ms.end()), median(tally.setup_ms),
                *std::max_element(tally.setup_ms.begin(), tally.setup_ms.end()));
  }
  return ok ? 0 : 1;
}
