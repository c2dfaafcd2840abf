// kvs_check_joseki: plays every line of the opening-book sources and
// searches each position the books hold with the engine at a fixed depth.
// A book move (level 0 to 2: one the chooser can play) whose value is more
// than the margin below the engine's best move there fails, with its file,
// line, ply, position and both values. The search's work is fixed (depth,
// and the mate solver's clock counted in work, not time), so every machine
// gets the same answers.
//
// Usage: kvs_check_joseki [--data FOLDER] [--depth N] [--margin M] SOURCE...
//   FOLDER holds data/t2_0.sdb (the build's program folder by default).
//   Depth 6 and margin 500 by default: more than six pawns (a pawn is 78),
//   less than any piece lost for nothing, which costs its value on the board
//   and again in the other player's hand (a lance about 420 + 440).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/formation.h"
#include "engine/kifu_convert.h"
#include "engine/monotonic_clock.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"
#include "engine/search.h"
#include "engine/search_records.h"
#include "mate/tsume.h"
#include "mate/tsume_problem.h"
#include "tools/joseki/joseki_source.h"
#include "tools/kvthink/sfen_position.h"

namespace {

using kvs::kvthink::FormatMove;
using kvs::kvthink::FormatSfen;
using kvs::kvthink::LegalMoves;

constexpr int32_t kNoClock = 1000000;  // 10 ms units: the clock never ends a search
constexpr int32_t kMate = 100000;      // a won or lost position, past any material

// The mate solver's clock moves a millisecond per reading: its probes end
// after a fixed amount of work.
uint32_t CountedTick() {
  static uint32_t ms = 0;
  return ++ms;
}

class Searcher {
 public:
  bool Open(const std::string& folder, std::string* why) {
    SetRandomSeed(*engine_, 20261217u);
    InitZobristKeys(*engine_);
    ClearGameHistory(*engine_);
    InitPlyAttackLog(*engine_);
    if (SetSdbFile(*engine_, SdbPathInFolder(folder)) != 0) {
      *why = "cannot read the strategy database in " + folder;
      return false;
    }
    tsume_->Tick = &CountedTick;
    if (tsume_->AllocTsumeHash(8192) == 0) {
      *why = "no memory for the mate table";
      return false;
    }
    return true;
  }

  // The value of the position for the side to move, searched to depth; the
  // engine's best move in *best (when one was searched). A single legal
  // move is played without using up depth.
  int32_t Value(const KifuPosition& position, int depth, std::string* best) {
    const std::vector<KifuMove> moves = LegalMoves(position);
    if (moves.empty()) return -kMate;
    if (moves.size() == 1) {
      if (best != nullptr) *best = FormatMove(moves[0]);
      KifuPosition next = position;
      next.MakeMove(moves[0]);
      return -Value(next, depth, nullptr);
    }
    EngineBoardImage image{};
    position.ExportEngineBoard(image);
    EnginePosition p;
    if (ImportPosition(&p, &image, position.teban) != 0) std::abort();
    PvRecord pv{};
    ThinkBudgetWords words;
    words.budget = kNoClock;
    int strategy = 0, failure = 0;
    ++searches_;
    const int32_t score =
        IterativeDeepening(*engine_, &p, depth, nullptr, &pv, &strategy, 0, SENKEI_MASK_ANY, words, &failure);
    if (failure != 0) std::abort();
    if (best != nullptr && pv.length >= 1) {
      EngineMove m{};
      if (UnpackMove(&p, pv.moves[1], &m) == 0) *best = FormatCoordinateMove(m);
    }
    return std::clamp(score, -kMate, kMate);
  }

  // The value of a move for the side that plays it.
  int32_t MoveValue(const KifuPosition& position, const KifuMove& move, int depth) {
    KifuPosition next = position;
    next.MakeMove(move);
    return -Value(next, depth - 1, nullptr);
  }

  long searches() const { return searches_; }

 private:
  std::unique_ptr<EngineState> engine_ = NewEngineState();
  std::unique_ptr<TsumeSolver> tsume_ = std::make_unique<TsumeSolver>(*engine_);
  long searches_ = 0;
};

struct Options {
  std::string data = KVS_DATA_ROOT_DIR;
  int depth = 6;
  int32_t margin = 500;
  std::vector<std::string> sources;
};

bool ReadNumber(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

double Seconds() { return static_cast<double>(MonotonicUs()) * 1e-6; }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    int number = 0;
    if (a == "--data" && has_value) {
      o.data = argv[++i];
    } else if (a == "--depth" && has_value && ReadNumber(argv[i + 1], 2, 8, &number)) {
      o.depth = number;
      ++i;
    } else if (a == "--margin" && has_value && ReadNumber(argv[i + 1], 1, 100000, &number)) {
      o.margin = number;
      ++i;
    } else if (!a.empty() && a[0] != '-') {
      o.sources.push_back(a);
    } else {
      std::fprintf(stderr,
                   "usage: kvs_check_joseki [--data FOLDER] [--depth 2..8] [--margin 1..100000] SOURCE...\n");
      return 2;
    }
  }
  if (o.sources.empty()) {
    std::fprintf(stderr, "kvs_check_joseki: no source file\n");
    return 2;
  }
  std::vector<kvs::joseki::SourceLine> lines;
  for (const std::string& path : o.sources) {
    std::string error;
    if (!kvs::joseki::ReadSourceFile(path, &lines, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  Searcher searcher;
  std::string why;
  if (!searcher.Open(o.data, &why)) {
    std::fprintf(stderr, "kvs_check_joseki: %s\n", why.c_str());
    return 1;
  }

  const double started = Seconds();
  const int plies = kvs::joseki::PlyCap(kvs::joseki::kBookLevels - 1);
  struct Best {
    std::string move;
    int32_t value = 0;
  };
  std::map<std::string, Best> best_of;         // position (SFEN) -> the engine's choice
  std::map<std::string, bool> checked;         // position and move, checked once
  int failures = 0;
  for (const kvs::joseki::SourceLine& line : lines) {
    KifuPosition position = kvs::joseki::StartPosition(line.start);
    const size_t cap = std::min(line.moves.size(), static_cast<size_t>(plies));
    for (size_t ply = 0; ply < cap; ++ply) {
      const kvs::joseki::SourceMove& sm = line.moves[ply];
      const std::string sfen = FormatSfen(position, 1);
      const std::string text = FormatMove(sm.move);
      if (sm.level < 3 && checked.emplace(sfen + " " + text, true).second) {
        const int32_t value = searcher.MoveValue(position, sm.move, o.depth);
        auto found = best_of.find(sfen);
        if (found == best_of.end()) {
          // The engine's choice, valued as the book move is: one ply down.
          Best b{text, value};
          std::string choice;
          searcher.Value(position, o.depth, &choice);
          for (const KifuMove& m : LegalMoves(position)) {
            if (FormatMove(m) == choice && choice != text) b = Best{choice, searcher.MoveValue(position, m, o.depth)};
          }
          found = best_of.emplace(sfen, b).first;
        }
        if (value > found->second.value) found->second = Best{text, value};
        if (found->second.value - value > o.margin) {
          ++failures;
          std::printf("%s:%d: ply %zu %s loses %d against %s (book move %d, best %d) in %s\n", line.file.c_str(),
                      line.line_number, ply + 1, text.c_str(), found->second.value - value,
                      found->second.move.c_str(), value, found->second.value, sfen.c_str());
        }
      }
      position.MakeMove(sm.move);
    }
  }
  std::printf("# %zu positions, %zu book moves, %ld searches at depth %d, margin %d: %d failed, %.1f s\n",
              best_of.size(), checked.size(), searcher.searches(), o.depth, o.margin, failures,
              Seconds() - started);
  return failures == 0 ? 0 : 1;
}
