/*
 * Loads the fixed training tables from text files in the install folder's data directory and turns
 * certificate dates into single integers. The two table loaders pull keyword lines through a
 * forward-only reader, hand each line's arguments to an entry parser and store the result straight
 * into the caller's table, giving up at the first entry that does not parse. The goal reader picks
 * one line by its position instead. Certificate stamping takes the time from a replaceable clock,
 * packs the local date and stores it in a settings slot.
 */
#include "app/training_data.h"

#include <time.h>

#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "app/app_settings.h"
#include "platform/number_text.h"
#include "platform/paths.h"
#include "records/kifu_position.h"

namespace {

// The blanks a scan skips before a number or a word.
bool IsScanBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A data file read line by line; hands out the arguments of the lines whose
// first word is a given keyword and skips all others.
class DataLines {
 public:
  DataLines(std::string_view install_folder, std::string_view name)
      : in_(kvs::platform::JoinPath(install_folder, name), std::ios::binary) {}

  bool is_open() const { return in_.is_open(); }

  // The arguments of the next line whose first word is `keyword`, or nullopt
  // at the end of the file.
  std::optional<std::string> Next(std::string_view keyword) {
    // Lines that do not match are consumed, so a later call with another keyword cannot go back to
    // them; callers have to ask in file order.
    std::string line;
    while (std::getline(in_, line)) {
      // A NUL ends the line's text as it ends a C string.
      if (const size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
      // The keyword must start in the first column, since a leading blank makes the first word
      // empty. The stream is binary, so a CR may remain at the line's end; counting it as a word
      // end lets "%data\r" still match, with empty arguments.
      const size_t word_end = line.find_first_of(" \t\n\r");
      const std::string_view first =
          std::string_view(line).substr(0, word_end == std::string::npos ? line.size() : word_end);
      if (first != keyword) continue;
      size_t from = keyword.size();
      while (from < line.size() && IsScanBlank(line[from])) ++from;
      return line.substr(from);
    }
    return std::nullopt;
  }

 private:
  std::ifstream in_;
};

// One "tsume.dat" entry from its arguments; nullopt for a line that ends the
// reading.
std::optional<std::array<int, 3>> TsumeEntry(std::string_view args) {
  std::array<int, 3> entry{};
  for (int& value : entry) {
    const std::optional<int32_t> number = kvs::platform::ScanInt32(&args);
    if (!number) return std::nullopt;
    value = *number;
  }
  const auto [length, minutes, grade] = entry;
  // A mating sequence starts and ends with the attacker's move, so its length is odd: 7 passes, 8
  // ends the reading.
  if (length <= 0 || length % 2 == 0) return std::nullopt;
  if (minutes < 0) return std::nullopt;
  if (grade < 0 || grade > kTsumeGradeMax) return std::nullopt;
  return entry;
}

// The match is exact and case-sensitive; an unknown word yields nullopt and thereby ends the
// table's reading.
std::optional<int> HandicapCode(std::string_view word) {
  static constexpr std::pair<std::string_view, int> kWords[] = {
      {"HIRATE", TEAI_HIRATE}, {"KYOU", TEAI_KYO},    {"KAKU", TEAI_KAKU},
      {"HISHA", TEAI_HISHA},   {"HIKYOU", TEAI_HIKYO}, {"2MAI", TEAI_NIMAI},
      {"4MAI", TEAI_YONMAI},   {"6MAI", TEAI_ROKUMAI},
  };
  for (const auto& [text, code] : kWords) {
    if (word == text) return code;
  }
  return std::nullopt;
}

// One "akg.dat" entry from its arguments (six numbers, the handicap word, a
// number), in table order; nullopt for a line that ends the reading.
std::optional<std::array<int, 8>> AkgEntry(std::string_view args) {
  std::array<int, 8> entry{};
  // The six leading numbers go to places 2 to 7, leaving 0 and 1 for what follows them in the
  // text: "1 2 3 4 5 6 KAKU 9" becomes 9, TEAI_KAKU, 1, 2, 3, 4, 5, 6.
  for (int k = 2; k < 8; ++k) {
    const std::optional<int32_t> number = kvs::platform::ScanInt32(&args);
    if (!number) return std::nullopt;
    entry[static_cast<size_t>(k)] = *number;
  }
  size_t start = 0;
  while (start < args.size() && IsScanBlank(args[start])) ++start;
  size_t end = start;
  while (end < args.size() && !IsScanBlank(args[end])) ++end;
  if (end == start || end - start > static_cast<size_t>(kAkgWordMax)) return std::nullopt;
  const std::optional<int> code = HandicapCode(args.substr(start, end - start));
  if (!code) return std::nullopt;
  // Drops the word so that the last scan begins at the text behind it.
  args.remove_prefix(end);
  const std::optional<int32_t> last = kvs::platform::ScanInt32(&args);
  if (!last) return std::nullopt;
  entry[0] = *last;
  entry[1] = *code;
  return entry;
}

// The setter and the reader share this one object, which is built on first use. No lock guards it,
// so the clock must not be replaced while another thread reads it.
std::function<std::time_t()>& ClockSlot() {
  static std::function<std::time_t()> clock;
  return clock;
}

}  // namespace

int LoadTsumeTable(TsumeProblemTable& problems) {
  return LoadTsumeTable(problems, kvs::platform::InstallFolder());
}

// Entries are stored as they are read, so a result of 0 can leave the table partly overwritten.
// Lines beyond the last needed entry are not looked at.
int LoadTsumeTable(TsumeProblemTable& problems, std::string_view install_folder) {
  DataLines lines(install_folder, "data/tsume.dat");
  if (!lines.is_open()) return 0;
  constexpr int kEntries = kTsumeLevels * kTsumeProblemsPerLevel;
  int n = 0;
  while (n < kEntries) {
    const std::optional<std::string> args = lines.Next("%data");
    if (!args) break;
    const std::optional<std::array<int, 3>> entry = TsumeEntry(*args);
    if (!entry) break;
    int* slot = problems[n / kTsumeProblemsPerLevel][n % kTsumeProblemsPerLevel];
    for (int k = 0; k < 3; ++k) slot[k] = (*entry)[static_cast<size_t>(k)];
    ++n;
  }
  return n == kEntries ? 1 : 0;
}

// The rank is a zero-based line number and there is no keyword, so blank lines count too. All
// three numbers of the line must parse, even when only the first is wanted.
std::optional<NinteiGoal> ReadNinteiGoal(std::string_view install_folder, int rank, int problem) {
  if (rank < 0 || problem < 0 || problem > 2) return std::nullopt;
  std::ifstream in(kvs::platform::JoinPath(install_folder, "data/nintei.dat"), std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::string line;
  for (int n = 0; n <= rank; ++n) {
    if (!std::getline(in, line)) return std::nullopt;
  }
  std::string_view args = line;
  int numbers[3] = {};
  for (int& number : numbers) {
    const std::optional<int32_t> read = kvs::platform::ScanInt32(&args);
    if (!read) return std::nullopt;
    number = *read;
  }
  // The goal indexes the board: a number that names no square is refused.
  const int square = numbers[problem];
  // 76 splits into 7 and 6. The range test keeps the tens digit within 1 to 9 but would let 70
  // through, hence the separate test for zero.
  const NinteiGoal goal{square / 10, square % 10};
  if (square < 11 || square > 99 || goal.rank == 0) return std::nullopt;
  return goal;
}

int LoadAkgTable(AkgOpponentTable& opponents) {
  return LoadAkgTable(opponents, kvs::platform::InstallFolder());
}

int LoadAkgTable(AkgOpponentTable& opponents, std::string_view install_folder) {
  DataLines lines(install_folder, "data/akg.dat");
  if (!lines.is_open()) return 0;
  // Each section is a "%time" line followed by a fixed number of "%data" lines. The search for
  // "%data" passes over any "%time" line, so the line count alone separates the sections. As with
  // the other table, a failure keeps what was already stored.
  for (int s = 0; s < AkgOpponentTable::kSections; ++s) {
    std::optional<std::string> time_args = lines.Next("%time");
    if (!time_args) return 0;
    std::string_view time_text = *time_args;
    const std::optional<int32_t> time = kvs::platform::ScanInt32(&time_text);
    if (!time) return 0;
    opponents.sectionTime[s] = *time;
    for (int i = 0; i < AkgOpponentTable::kLinesPerSection; ++i) {
      const std::optional<std::string> args = lines.Next("%data");
      if (!args) return 0;
      const std::optional<std::array<int, 8>> entry = AkgEntry(*args);
      if (!entry) return 0;
      // The section selects a block of kCourses tables; within it, each run of kRows lines fills
      // one course.
      int* slot = opponents.entries[AkgOpponentTable::kCourses * s + i / AkgOpponentTable::kRows]
                                   [i % AkgOpponentTable::kRows];
      for (int k = 0; k < 8; ++k) slot[k] = (*entry)[static_cast<size_t>(k)];
    }
  }
  return 1;
}

// Packs the date in mixed radix, month below 13 and day below 33, so codes sort by date. 2024-5-17
// gives (2024 * 13 + 5) * 33 + 17 = 868478. Valid dates start at 463, which leaves 0 free to mean
// no date. The day is not checked against the month's length.
int CertificateDateCode(int year, int month, int day) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  // Computed in 64 bits so that a huge year is caught by the INT_MAX test instead of overflowing.
  const int64_t code = (static_cast<int64_t>(year) * 13 + month) * 33 + day;
  return code <= INT_MAX ? static_cast<int>(code) : 0;
}

// Here 429 is 13 * 33: 868478 / 429 = 2024, 868478 / 33 = 26317 with 26317 % 13 = 5, and 868478 %
// 33 = 17. Nothing is validated; code 0 gives all zeros.
CertificateDate DecodeCertificateDate(int code) {
  return {code / 429, (code / 33) % 13, code % 33};
}

// An empty function brings back the system clock.
void SetCertificateClock(std::function<std::time_t()> clock) { ClockSlot() = std::move(clock); }

std::time_t CertificateClockNow() {
  const std::function<std::time_t()>& clock = ClockSlot();
  return clock ? clock() : std::time(nullptr);
}

// The first stamp stays: a slot already holding a positive code is left alone, as it is when the
// date cannot be obtained or packed.
void AppSettings::StampCertificate(int slot) {
  if (slot < 0 || slot >= kCertificateSlots || certificates[slot] > 0) return;
  const std::time_t now = CertificateClockNow();
  std::tm local{};
  tzset();  // localtime_r need not look at TZ itself
  if (localtime_r(&now, &local) == nullptr) return;
  // tm_year counts from 1900, so the limit is tested before the addition below could overflow.
  if (local.tm_year > INT_MAX - 1900) return;
  const int code = CertificateDateCode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (code != 0) certificates[slot] = code;
}
