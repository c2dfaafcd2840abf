// selfplay: kvthink against itself, level n against level n - 1, sides
// alternating; every move is checked with the record library's rules and
// every game adjudicated (mate, resignation, repetition, move cap). Prints
// the score of each pairing and the wall-clock answer times of each level,
// measured from sending go to reading the answer.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/monotonic_clock.h"
#include "tools/kvthink/sfen_position.h"

using kvs::kvthink::FormatMove;
using kvs::kvthink::LegalMoves;
using kvs::kvthink::ParseMove;
using kvs::kvthink::ParseSfen;

namespace {

struct Options {
  std::string engine;
  std::vector<std::string> engine_args;
  int low = 0;   // pairings low+1 vs low .. high vs high-1
  int high = 1;
  int games = 2;  // per pairing
  int byoyomi = 200;
  int maintime = 0;          // each side's main time at the start, ms
  bool strict_time = false;  // an answer over the clock loses the game
  int max_plies = 256;
  int jobs = 1;
  std::string start = "startpos";  // or an SFEN
  bool verbose = false;
};

// One kvthink process with pipes both ways.
class Engine {
 public:
  // Makes one pipe for each direction and forks. True means that the process was created, not that
  // the program ran: a failed execv shows up later, when the engine gives no answer.
  bool Start(const Options& options) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0) return false;
    if (pipe(from_child) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return false;
    }
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // The pipe ends become the child's standard input and output, and the originals are closed.
      // If the child kept to_child[1], it would hold its own input open and miss the end of the
      // stream.
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(options.engine.c_str()));
      for (const std::string& a : options.engine_args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv needs a null pointer after the last argument.
      argv.push_back(nullptr);
      execv(options.engine.c_str(), argv.data());
      // Reached only when execv failed. _exit leaves the stdio buffers copied from the parent
      // unflushed, so their content is not written twice.
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    return true;
  }

  // write may take only part of the text, so the loop carries on from done. False means that the
  // engine can no longer be written to; main ignores SIGPIPE so that this arrives as an error.
  bool Send(const std::string& line) {
    std::string text = line;
    text.push_back('\n');
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // One line within the time; false on a timeout or the end of the stream.
  bool ReadLine(int timeout_ms, std::string* line) {
    for (;;) {
      // One read can bring several lines or part of one. Complete lines are served from buffer_
      // first, and the remainder waits there for the next call.
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      pollfd p{out_, POLLIN, 0};
      const int ready = poll(&p, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Ends the process; its exit status (-1 when it had to be killed).
  int Stop() {
    // pid_ is 0 before a start and after a stop, so a second call, such as the destructor's after
    // an explicit Stop, does nothing.
    if (pid_ <= 0) return 0;
    Send("quit");
    close(in_);
    int status = 0;
    // Gives the engine 100 waits of 50 ms, about five seconds, to leave by itself.
    for (int i = 0; i < 100; ++i) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        close(out_);
        pid_ = 0;
        // Death by a signal is reported as 128 plus its number, as shells do, so it cannot be
        // taken for a normal exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(50000);
    }
    // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows collects the
    // process.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    close(out_);
    pid_ = 0;
    return -1;
  }

  // Covers the early return of PlayGame when the second engine does not start.
  ~Engine() { Stop(); }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Concatenation without the "literal" + std::string form.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// First and second mean the order of moving from the start position, not the level. Workers send
// these values to the parent as plain integers.
enum Outcome { kFirstWins, kSecondWins, kDraw, kFault };

// One answer as the referee's clock saw it.
struct AnswerTime {
  int level = 0;
  int64_t elapsed_us = 0;  // from sending go to reading the answer
  int limit_ms = 0;        // main time left plus the byo-yomi
  int depth = 0;           // as the engine reported it (0: book or mate)
};

struct GameResult {
  int high = 0;          // the stronger level of the pairing
  bool high_first = true;
  Outcome outcome = kDraw;
  int plies = 0;
  std::string reason;
  std::vector<AnswerTime> times;
};

// Asks about the side to move after the move, that is, whether the opponent of the side that just
// moved is in check.
bool GivesCheck(const KifuPosition& after) { return after.InCheck(after.teban); }

// Plays one game as referee. It keeps its own position, sends the whole move list to the engine
// whose turn it is, times the answer, checks it and applies it until an end condition is met.
// Start problems, missing or malformed answers, illegal moves and bad exits become kFault, which
// the summary keeps apart from wins, losses and draws.
GameResult PlayGame(const Options& options, int high, bool high_first) {
  GameResult result;
  result.high = high;
  result.high_first = high_first;
  KifuPosition position;
  int number = 1;
  std::string error;
  const std::string sfen = options.start == "startpos" ? kvs::kvthink::kStartSfen : options.start;
  if (!ParseSfen(sfen, &position, &number, &error)) {
    result.outcome = kFault;
    result.reason = Cat({"bad start position: ", error});
    return result;
  }
  const std::string prefix =
      options.start == "startpos" ? std::string("position startpos") : Cat({"position sfen ", options.start});
  // players[s]: the engine playing side s of the start position's side to move order.
  Engine engines[2];
  // Index 0 moves first. For high = 3 with high_first false the levels are {2, 3}.
  const int levels[2] = {high_first ? high : high - 1, high_first ? high - 1 : high};
  for (int s = 0; s < 2; ++s) {
    if (!engines[s].Start(options)) {
      result.outcome = kFault;
      result.reason = "cannot start the engine";
      return result;
    }
    engines[s].Send(Cat({"setoption level ", std::to_string(levels[s])}));
    engines[s].Send(Cat({"setoption byoyomi ", std::to_string(options.byoyomi)}));
  }
  // Main time left to each engine; the byo-yomi starts when it is gone.
  int main_left[2] = {options.maintime, options.maintime};
  // An SFEN may give the move to either side, so engines are matched to sides relative to this
  // one.
  const int first_side = position.teban;  // the side the "first" engine plays
  std::string moves;
  // keys[k] is the position after k moves and checks[k] tells whether move k gave check; both grow
  // together. seen counts how often each key has occurred.
  std::map<std::string, int> seen;
  std::vector<std::string> keys;
  std::vector<bool> checks;
  // The start counts as the first occurrence of its position.
  keys.push_back(kvs::kvthink::FormatSfen(position, 1));
  checks.push_back(false);
  seen[keys.back()] = 1;
  // Catches an engine that hangs and is far above the playing limit: the defaults give 10 * 200 +
  // 0 + 60000 = 62000 ms.
  const int timeout = 10 * options.byoyomi + options.maintime + 60000;
  for (int ply = 0;; ++ply) {
    result.plies = ply;
    const int mover_index = position.teban == first_side ? 0 : 1;
    const Outcome mover_wins = mover_index == 0 ? kFirstWins : kSecondWins;
    const Outcome mover_loses = mover_index == 0 ? kSecondWins : kFirstWins;
    // Tested before the move cap, so a mate delivered by the last permitted move still counts as a
    // win.
    if (LegalMoves(position).empty()) {
      result.outcome = mover_loses;
      result.reason = "mate";
      break;
    }
    if (ply >= options.max_plies) {
      result.outcome = kDraw;
      result.reason = "move cap";
      break;
    }
    Engine& engine = engines[mover_index];
    std::string line;
    // moves starts with a space when it is not empty, so the text reads "position ... moves"
    // followed by the moves.
    bool sent = engine.Send(moves.empty() ? prefix : Cat({prefix, " moves", moves}));
    // The remaining main time changes with every answer, so it is sent again before each go.
    if (sent && options.maintime > 0) {
      sent = engine.Send(Cat({"setoption maintime ", std::to_string(main_left[mover_index])}));
    }
    // The clock is read after the position and option lines are written, so their sending is not
    // charged to the engine.
    const int64_t go_us = MonotonicUs();
    if (!sent || !engine.Send("go") || !engine.ReadLine(timeout, &line)) {
      result.outcome = kFault;
      result.reason = "engine gave no answer (crash or hang)";
      break;
    }
    AnswerTime answer;
    answer.level = levels[mover_index];
    answer.elapsed_us = MonotonicUs() - go_us;
    answer.limit_ms = main_left[mover_index] + options.byoyomi;
    const size_t depth_at = line.find(" depth ");
    // 7 is the length of " depth ". Without that field the depth stays 0.
    if (depth_at != std::string::npos) answer.depth = std::atoi(line.c_str() + depth_at + 7);
    result.times.push_back(answer);
    // Rounds up to whole milliseconds: 200001 us is charged as 201 ms.
    const int used_ms = static_cast<int>((answer.elapsed_us + 999) / 1000);
    // Use beyond the main time falls on the byo-yomi, which is not carried over. From 1000 ms,
    // answers of 300 and 900 ms leave 700 and then 0.
    main_left[mover_index] = std::max(0, main_left[mover_index] - used_ms);
    if (options.verbose) {
      std::fprintf(stderr, "[L%d] %s (wall %.1f ms)\n", levels[mover_index], line.c_str(), answer.elapsed_us / 1000.0);
    }
    // rfind with position 0 tests only whether the line begins with the text.
    if (line.rfind("bestmove ", 0) != 0) {
      result.outcome = kFault;
      result.reason = Cat({"unexpected answer: ", line});
      break;
    }
    // Comes before the answer is interpreted, so a late move or a late resignation loses on time.
    // The 64-bit product is needed because a long main time in microseconds exceeds an int.
    if (options.strict_time && answer.elapsed_us > int64_t{1000} * answer.limit_ms) {
      result.outcome = mover_loses;
      result.reason = "time";
      break;
    }
    // 9 is the length of "bestmove "; the move ends at the next space or at the end of the line.
    const size_t end = line.find(' ', 9);
    const std::string text = line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
    if (text == "resign") {
      result.outcome = mover_loses;
      result.reason = "resignation";
      break;
    }
    KifuMove move;
    if (!ParseMove(position, text, &move, &error)) {
      result.outcome = kFault;
      result.reason = Cat({"illegal move ", text, " (", error, ")"});
      break;
    }
    position.MakeMove(move);
    moves += Cat({" ", FormatMove(move)});
    // Must follow MakeMove, since GivesCheck looks at the position that the move produced.
    checks.push_back(GivesCheck(position));
    const std::string key = kvs::kvthink::FormatSfen(position, 1);
    keys.push_back(key);
    if (++seen[key] >= 4) {
      // Fourfold repetition: a draw, unless one side gave check with every
      // move since the first time; that side loses.
      size_t first = 0;
      while (keys[first] != key) ++first;
      bool mover_all_checks = true;
      bool other_all_checks = true;
      // Starts one past the first occurrence because checks[first] belongs to the move that led
      // into it, before the repeated stretch. With first = 0 and 13 keys, moves 12, 10, ... are
      // the mover's and 11, 9, ... the other side's.
      for (size_t k = first + 1; k < keys.size(); ++k) {
        // Moves of the side that just moved have the same parity as the last.
        const bool by_mover = (keys.size() - 1 - k) % 2 == 0;
        if (by_mover && !checks[k]) mover_all_checks = false;
        if (!by_mover && !checks[k]) other_all_checks = false;
      }
      // If both sides checked throughout, this first test decides and the side that just moved
      // loses.
      if (mover_all_checks) {
        result.outcome = mover_loses;
        result.reason = "perpetual check";
      } else if (other_all_checks) {
        result.outcome = mover_wins;
        result.reason = "perpetual check";
      } else {
        result.outcome = kDraw;
        result.reason = "repetition";
      }
      // This exit comes after the move was applied, so it counts; the other exits leave the loop
      // before their move is made.
      result.plies = ply + 1;
      break;
    }
  }
  for (int s = 0; s < 2; ++s) {
    const int status = engines[s].Stop();
    // A bad exit turns even a finished game into a fault, but an earlier fault keeps its own
    // reason.
    if (status != 0 && result.outcome != kFault) {
      result.outcome = kFault;
      result.reason = Cat({"engine exited with status ", std::to_string(status)});
    }
  }
  if (options.verbose) std::fprintf(stderr, "game:%s\n", moves.c_str());
  return result;
}

// The answer times of each level: percentiles of the wall time, the answers
// later than their limit and the smallest margin left (negative: late).
void PrintAnswerTimes(std::map<int, std::vector<AnswerTime>>& times) {
  std::printf("\nlevel  answers  searched   p50 ms   p90 ms   p99 ms   max ms  over limit  least margin ms\n");
  for (auto& [level, list] : times) {
    if (list.empty()) continue;
    // Sorts the caller's list in place; the percentiles and the maximum read from its back depend
    // on this order.
    std::sort(list.begin(), list.end(),
              [](const AnswerTime& a, const AnswerTime& b) { return a.elapsed_us < b.elapsed_us; });
    auto at = [&](double q) {
      // Picks an actual sample without interpolation. With 10 answers p50 is list[5], and p90 and
      // p99 are both list[9]; the min keeps the index inside the list.
      const size_t k = std::min(list.size() - 1, static_cast<size_t>(q * static_cast<double>(list.size())));
      return list[k].elapsed_us / 1000.0;
    };
    int searched = 0;
    int over = 0;
    int64_t least = INT64_MAX;
    for (const AnswerTime& t : list) {
      if (t.depth > 0) ++searched;
      const int64_t margin = int64_t{1000} * t.limit_ms - t.elapsed_us;
      if (margin < 0) ++over;
      least = std::min(least, margin);
    }
    std::printf("L%d   %8zu %9d %8.1f %8.1f %8.1f %8.1f %11d %16.1f\n", level, list.size(), searched, at(0.5),
                at(0.9), at(0.99), list.back().elapsed_us / 1000.0, over, least / 1000.0);
  }
}

// The whole text must be a number in low..high, otherwise *out keeps its value. Empty text fails
// too, which rejects "--levels 2-".
bool ReadInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

void Usage() {
  std::fprintf(stderr,
               "usage: selfplay --engine KVTHINK [--levels LOW-HIGH] [--games N] [--byoyomi MS]\n"
               "                [--maintime MS] [--strict-time] [--max-plies N] [--jobs J] [--start SFEN]\n"
               "                [--verbose] [-- ENGINE-ARGS...]\n"
               "  plays level n against n-1 for n = LOW+1..HIGH, N games a pairing, sides alternating;\n"
               "  --strict-time: an answer later than the main time left plus the byo-yomi loses\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // text.
    const bool has_value = i + 1 < argc;
    if (a == "--engine" && has_value) {
      options.engine = argv[++i];
    } else if (a == "--levels" && has_value) {
      const std::string v = argv[++i];
      const size_t dash = v.find('-');
      // Splits at the first dash, and high must exceed low so that there is at least one pairing:
      // "0-3" plays 1-0, 2-1 and 3-2.
      if (dash == std::string::npos || !ReadInt(v.substr(0, dash).c_str(), 0, 5, &options.low) ||
          !ReadInt(v.substr(dash + 1).c_str(), 0, 5, &options.high) || options.high <= options.low) {
        Usage();
        return 2;
      }
    } else if (a == "--games" && has_value) {
      if (!ReadInt(argv[++i], 1, 100000, &options.games)) return Usage(), 2;
    } else if (a == "--byoyomi" && has_value) {
      if (!ReadInt(argv[++i], 10, 3600000, &options.byoyomi)) return Usage(), 2;
    } else if (a == "--maintime" && has_value) {
      if (!ReadInt(argv[++i], 0, 36000000, &options.maintime)) return Usage(), 2;
    } else if (a == "--strict-time") {
      options.strict_time = true;
    } else if (a == "--max-plies" && has_value) {
      if (!ReadInt(argv[++i], 1, 10000, &options.max_plies)) return Usage(), 2;
    } else if (a == "--jobs" && has_value) {
      if (!ReadInt(argv[++i], 1, 64, &options.jobs)) return Usage(), 2;
    } else if (a == "--start" && has_value) {
      options.start = argv[++i];
    } else if (a == "--verbose") {
      options.verbose = true;
    } else if (a == "--") {
      // Everything after "--" goes to the engine untouched, even words that look like options of
      // this program.
      for (++i; i < argc; ++i) options.engine_args.push_back(argv[i]);
    } else {
      Usage();
      return 2;
    }
  }
  if (options.engine.empty()) {
    Usage();
    return 2;
  }
  // Set before the forks so that the workers inherit it. Writing to an engine that has died then
  // makes Send return false instead of ending the worker.
  signal(SIGPIPE, SIG_IGN);

  // The schedule: every pairing, its games with sides alternating.
  struct Slot {
    int high;
    bool high_first;
  };
  std::vector<Slot> schedule;
  for (int high = options.low + 1; high <= options.high; ++high) {
    // The higher level moves first in games 0, 2, 4 and so on; an odd number of games gives it one
    // more first move.
    for (int g = 0; g < options.games; ++g) schedule.push_back({high, g % 2 == 0});
  }

  // Workers play every jobs-th game and report one line per game.
  std::vector<int> pipes;
  std::vector<pid_t> workers;
  // Each worker is a forked process with its own copy of the schedule and a pipe back to the
  // parent. With 3 jobs, worker 0 plays slots 0, 3, 6 and worker 1 plays 1, 4, 7, so no slot is
  // shared.
  for (int w = 0; w < options.jobs; ++w) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(fds[0]);
      FILE* out = fdopen(fds[1], "w");
      for (size_t k = static_cast<size_t>(w); k < schedule.size(); k += static_cast<size_t>(options.jobs)) {
        const GameResult r = PlayGame(options, schedule[k].high, schedule[k].high_first);
        // The answer times go out as lines beginning with 't'; the result line begins with a
        // digit, and the parent tells them apart by that.
        for (const AnswerTime& t : r.times) {
          std::fprintf(out, "t %d %lld %d %d\n", t.level, static_cast<long long>(t.elapsed_us), t.limit_ms, t.depth);
        }
        std::fprintf(out, "%d %d %d %d %s\n", r.high, r.high_first ? 1 : 0, static_cast<int>(r.outcome), r.plies,
                     r.reason.c_str());
        // Without the flush results would sit in the worker's buffer, and the parent could not
        // report a game when it ends.
        std::fflush(out);
      }
      std::fclose(out);
      // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
      // parent.
      _exit(0);
    }
    // The parent must give up its copy of the write end, or fgets below would not see the end of
    // the stream after the worker exits.
    close(fds[1]);
    pipes.push_back(fds[0]);
    workers.push_back(pid);
  }

  struct Tally {
    int wins = 0, losses = 0, draws = 0, faults = 0, plies = 0, games = 0;
  };
  std::map<int, Tally> tally;
  std::map<int, std::vector<AnswerTime>> times;  // by level
  int faults = 0;
  // The pipes are drained one after another, so game lines come out grouped by worker, not in
  // schedule order.
  for (int fd : pipes) {
    FILE* in = fdopen(fd, "r");
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) {
      if (line[0] == 't') {
        AnswerTime t;
        long long us = 0;
        if (std::sscanf(line, "t %d %lld %d %d", &t.level, &us, &t.limit_ms, &t.depth) == 4) {
          t.elapsed_us = us;
          times[t.level].push_back(t);
        }
        continue;
      }
      int high = 0, high_first = 0, outcome = 0, plies = 0;
      int used = 0;
      // %n stores how many characters were consumed and does not add to the result, so 4 is a full
      // match and line + used is where the free-text reason starts.
      if (std::sscanf(line, "%d %d %d %d %n", &high, &high_first, &outcome, &plies, &used) < 4) continue;
      std::string reason = line + used;
      if (!reason.empty() && reason.back() == '\n') reason.pop_back();
      Tally& t = tally[high];
      ++t.games;
      t.plies += plies;
      const char* verdict = "draw";
      if (outcome == kFault) {
        ++t.faults;
        ++faults;
        verdict = "FAULT";
      } else if (outcome == kDraw) {
        ++t.draws;
      } else if ((outcome == kFirstWins) == (high_first != 0)) {
        // The higher level won if it moved first and the first side won, or moved second and the
        // second side won; comparing the two truth values covers both.
        ++t.wins;
        verdict = "higher level wins";
      } else {
        ++t.losses;
        verdict = "lower level wins";
      }
      std::printf("L%d (%s) vs L%d: %s after %d plies (%s)\n", high, high_first ? "first" : "second", high - 1,
                  verdict, plies, reason.c_str());
      std::fflush(stdout);
    }
    std::fclose(in);
  }
  // Runs after every pipe has reached its end, so no worker can still be blocked writing results
  // while the parent waits for it.
  for (pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
  }

  std::printf("\npairing   games  wins  losses  draws  faults  score  avg plies   (byoyomi %d ms, cap %d plies)\n",
              options.byoyomi, options.max_plies);
  for (const auto& [high, t] : tally) {
    // Faulted games are left out of the score, and a draw counts half: 10 games with 1 fault, 5
    // wins and 2 draws score 100 * 6 / 9 = 66.7%.
    const int decided = t.games - t.faults;
    const double score = decided > 0 ? 100.0 * (t.wins + 0.5 * t.draws) / decided : 0.0;
    std::printf("L%d-L%d   %6d %5d %7d %6d %7d %5.1f%% %9.1f\n", high, high - 1, t.games, t.wins, t.losses, t.draws,
                t.faults, score, t.games > 0 ? static_cast<double>(t.plies) / t.games : 0.0);
  }
  PrintAnswerTimes(times);
  // A single faulted game makes the run fail, whatever the scores are.
  return faults == 0 ? 0 : 1;
}
