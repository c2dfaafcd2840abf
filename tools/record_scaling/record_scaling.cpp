// Reads generated records of growing size and prints the read times, so that
// the growth with the size can be seen: every reader should take time in
// proportion to its input.
//
//   kvs_record_scaling [--min N] [--max N] [--only TEXT] [--folder DIR]
//
// Sizes double from 10000 to 80000 lines or plies (or from --min to --max);
// --only keeps the records whose name holds TEXT ("KIF comment", "one line").
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "records/kifu_stream.h"

namespace {

const char* const kKifHeader =
    "手合割：平手\r\n"
    "先手：甲\r\n"
    "後手：乙\r\n"
    "手数----指手---------消費時間--\r\n";

// A silver shuffle: the position repeats every four plies.
const char* const kKifShuffle[4] = {"４八銀(39)", "６二銀(71)", "３九銀(48)", "７一銀(62)"};
const char* const kKi2Shuffle[4] = {"▲４八銀", "△６二銀", "▲３九銀", "△７一銀"};

std::string KifMoveLine(int number, const char* text) {
  char line[96];
  std::snprintf(line, sizeof line, "%4d %s   ( 0:01/00:00:%02d)\r\n", number, text, number % 60);
  return line;
}

// KIF: one move, then n comment lines on it.
std::string KifComments(int n) {
  std::string text = kKifHeader;
  text += KifMoveLine(1, kKifShuffle[0]);
  for (int i = 0; i < n; ++i) text += "*この手の解説、その" + std::to_string(i) + "\r\n";
  return text;
}

// KIF: n plies of the silver shuffle.
std::string KifRepeats(int n) {
  std::string text = kKifHeader;
  for (int i = 0; i < n; ++i) text += KifMoveLine(i + 1, kKifShuffle[i % 4]);
  return text;
}

// KI2: n plies of the shuffle, six moves to a line.
std::string Ki2Repeats(int n) {
  std::string text = kKifHeader;
  for (int i = 0; i < n; ++i) {
    text += kKi2Shuffle[i % 4];
    text += (i % 6 == 5 || i == n - 1) ? "\r\n" : "　";
  }
  return text;
}

// KI2: n plies of the shuffle on one line.
std::string Ki2OneLine(int n) {
  std::string text = kKifHeader;
  for (int i = 0; i < n; ++i) {
    text += kKi2Shuffle[i % 4];
    text += ' ';
  }
  text += "\r\n";
  return text;
}

// KI2: one move, then n comment lines on it.
std::string Ki2Comments(int n) {
  std::string text = kKifHeader;
  text += "▲４八銀\r\n";
  for (int i = 0; i < n; ++i) text += "*この手の解説、その" + std::to_string(i) + "\r\n";
  return text;
}

struct Case {
  const char* name;
  const char* unit;
  std::function<std::string(int)> make;
  int (KifuRecord::*read)(KifuInputStream&, bool);
  // What the record must hold after the read: plies on the first line, or
  // the bytes of the first move's comment.
  std::function<long(const KifuRecord&)> measure;
  std::function<long(int)> expected;
};

long Plies(const KifuRecord& record) {
  long n = 0;
  for (const KifuPositionNode* at = record.root->next; at != nullptr && at->child_count > 0;
       at = at->children[0]->next) {
    ++n;
  }
  return n;
}

long FirstComment(const KifuRecord& record) {
  const KifuPositionNode* start = record.root->next;
  return start->child_count > 0 ? start->children[0]->comment.GetLength() : -1;
}

// Bytes of the comment made of n lines "この手の解説、その<i>" joined by CR LF.
long CommentBytes(int n) {
  long bytes = 0;
  for (int i = 0; i < n; ++i) bytes += 18 + static_cast<long>(std::to_string(i).size());
  return bytes + 2L * (n - 1);
}

// Milliseconds of a clock (<chrono> does not build with the CP932
// literals): the monotonic wall clock, or the process's processor time,
// which a busy machine disturbs less.
double NowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Generates the record of size n, reads it and prints one row; the exit
// code of the child: 0, 1 for a wrong result, 2 when the file failed.
int Measure(const Case& c, int n, const std::string& path) {
  const std::string text = c.make(n);
  if (!WriteFile(path, text)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 2;
  }
  KifuRecord record;
  KifuFileInput in;
  if (in.Open(path.c_str()) != 0) return 2;
  const double begin = NowMs(CLOCK_MONOTONIC);
  const double cpu_begin = NowMs(CLOCK_PROCESS_CPUTIME_ID);
  const int result = (record.*c.read)(in, false);
  const double cpu = NowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu_begin;
  const double ms = NowMs(CLOCK_MONOTONIC) - begin;
  in.Close();
  const long got = result == 0 ? c.measure(record) : -1;
  const bool ok = got == c.expected(n);
  std::printf("%-24s %8d %10zu %10.1f %10.1f %12.2f", c.name, n, text.size(), ms, cpu,
              cpu * 10000.0 / n);
  if (!ok) std::printf("  WRONG RESULT: %ld, expected %ld", got, c.expected(n));
  std::printf("\n");
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int max = 80000;
  std::string folder = "/tmp";
  int min = 10000;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--max") == 0) max = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--min") == 0) min = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  const std::vector<Case> cases = {
      {"KIF comment lines", "lines", KifComments, &KifuRecord::ReadKif, FirstComment, CommentBytes},
      {"KI2 comment lines", "lines", Ki2Comments, &KifuRecord::ReadKi2, FirstComment, CommentBytes},
      {"KIF repeating plies", "plies", KifRepeats, &KifuRecord::ReadKif, Plies,
       [](int n) { return static_cast<long>(n); }},
      {"KI2 repeating plies", "plies", Ki2Repeats, &KifuRecord::ReadKi2, Plies,
       [](int n) { return static_cast<long>(n); }},
      {"KI2 plies on one line", "plies", Ki2OneLine, &KifuRecord::ReadKi2, Plies,
       [](int n) { return static_cast<long>(n); }},
  };
  const std::string path = folder + "/kvs_record_scaling_" + std::to_string(::getpid()) + ".txt";
  bool all_ok = true;
  std::printf("%-24s %8s %10s %10s %10s %12s\n", "record", "size", "bytes", "wall ms", "cpu ms",
              "cpu per 10k");
  for (const Case& c : cases) {
    if (!only.empty() && std::strstr(c.name, only.c_str()) == nullptr) continue;
    for (int n = min; n <= max; n *= 2) {
      // Each read runs in a child process of its own, as a program that
      // opens one file would: what earlier reads left in the allocator does
      // not count.
      std::fflush(stdout);
      const pid_t child = fork();
      if (child < 0) return 2;
      if (child == 0) std::_Exit(Measure(c, n, path));
      int status = 0;
      if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        all_ok = false;
      }
    }
  }
  std::remove(path.c_str());
  return all_ok ? 0 : 1;
}
