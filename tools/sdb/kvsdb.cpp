// Prints formation tables of the built strategy database as board diagrams.
//   kvsdb [-f FILE] [-d BASE] STRATEGY [PHASE] [ROWS]
//   kvsdb --list
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/charset.h"
#include "tools/sdb/sdb_data.h"
#include "tools/sdb/sdb_print.h"

namespace {

// The explicit byte count makes fwrite write the converted text exactly as it stands, with no
// formatting and no stop at a null byte.
void Print(const std::string& cp932) {
  std::string utf8 = kvs::platform::Cp932ToUtf8(cp932);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int Usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s [-f FILE] [-d BASE] STRATEGY [PHASE] [ROWS]\n"
               "       %s --list\n"
               "  STRATEGY 0..31; PHASE 0..2 (all when left out); ROWS letters of %s\n"
               "  (all when left out): rook, bishop, gold, silver, knight, lance, pawn,\n"
               "  king, dragon/horse. -d prints the difference from strategy BASE.\n"
               "  FILE defaults to %s\n",
               argv0, argv0, std::string(kvs::sdb::kRowLetters).c_str(), KVS_SDB_DEFAULT_FILE);
  return 2;
}

// Takes s only when strtol consumes the whole string and the value lies in lo..hi, so "12x" and ""
// fail. A number too large for long comes back clamped to the limit of long and fails the range
// test. On failure *out stays as it was, and main relies on that when it tries an argument as
// PHASE.
bool Number(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kvs::sdb;
  std::string path = KVS_SDB_DEFAULT_FILE;
  // -1 means that no base was given; every later test for a difference is base_strategy >= 0.
  int base_strategy = -1;
  int argi = 1;
  // Recognised only as the sole argument; with anything after it, the option loop below rejects it
  // as unknown.
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (int s = 0; s < kStrategies; ++s)
      Print(std::to_string(s) + "  " + StrategyName(s) + "\n");
    return 0;
  }
  // Each option takes a value, so the loop needs one more argument after it. A final "-f" without
  // a value falls through to the strategy check and ends in the usage text.
  while (argi + 1 < argc && argv[argi][0] == '-') {
    std::string opt = argv[argi];
    if (opt == "-f") {
      path = argv[argi + 1];
    } else if (opt == "-d") {
      if (!Number(argv[argi + 1], 0, kStrategies - 1, &base_strategy)) return Usage(argv[0]);
    } else {
      return Usage(argv[0]);
    }
    argi += 2;
  }
  int strategy = 0;
  if (argi >= argc || !Number(argv[argi], 0, kStrategies - 1, &strategy)) return Usage(argv[0]);
  ++argi;
  int first_phase = 0, last_phase = kPhases - 1;
  // An argument that is not 0..2 is left in place and tried as ROWS. In "5 RB", RB fails as a
  // phase, first_phase stays 0 and all three phases are printed for rows R and B.
  if (argi < argc && Number(argv[argi], 0, kPhases - 1, &first_phase)) {
    last_phase = first_phase;
    ++argi;
  }
  std::string rows(kRowLetters);
  if (argi < argc) {
    rows = argv[argi++];
    for (char c : rows) {
      if (RowOfLetter(c) < 0) return Usage(argv[0]);
    }
  }
  if (argi != argc) return Usage(argv[0]);

  std::string image, error;
  if (!ReadWholeFile(path, &image, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!HasMagic(image)) {
    std::fprintf(stderr, "%s: not a strategy database\n", path.c_str());
    return 1;
  }
  for (int phase = first_phase; phase <= last_phase; ++phase) {
    Table table{}, base{};
    // The base is read for the same phase as the table, so a difference compares like with like.
    if (!ReadTable(image, strategy, phase, &table) ||
        (base_strategy >= 0 && !ReadTable(image, base_strategy, phase, &base))) {
      std::fprintf(stderr, "%s: the file ends before the table\n", path.c_str());
      return 1;
    }
    if (phase != first_phase) Print("\n");
    Print(FormatTable(table, strategy, phase, rows, base_strategy >= 0 ? &base : nullptr,
                      base_strategy));
  }
  return 0;
}
