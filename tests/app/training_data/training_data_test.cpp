// The training data files ("tsume.dat", "akg.dat") and the certificate date
// codes and stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/training_data.h"
#include "app_settings_util.h"
#include "platform/memory_settings_store.h"

namespace fs = std::filesystem;

namespace {

// An install folder of its own for each test; the data files go into its
// data/ folder.
class InstallFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into the array, so it must be a writable copy and not a
    // pointer to the literal. Each test gets a folder that did not exist before.
    char pattern[] = "/tmp/kvs-training-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/data");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the CRLF and NUL bytes of the cases as written, and trunc replaces the
    // file of the case before.
    std::ofstream out(root_ + "/data/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string root_;
};

// ---- tsume.dat ----------------------------------------------------------

constexpr int kTsumeEntries = kTsumeLevels * kTsumeProblemsPerLevel;

// Wrapping the table lets the helpers return it by value. at turns the running number of a data
// line into level and problem: 17 is level 1, problem 1, and 47 the last cell, level 2, problem
// 15.
struct Tsume {
  TsumeProblemTable t;
  int* at(int n) { return t[n / kTsumeProblemsPerLevel][n % kTsumeProblemsPerLevel]; }
};

// Negative, and different in every cell: no valid entry looks like it.
Tsume TsumeSentinel() {
  Tsume s;
  // Entry 0 gets -1000, -1001, -1002 and entry 1 starts at -1003, so a cell that was moved or half
  // written cannot pass for an untouched one.
  for (int n = 0; n < kTsumeEntries; ++n)
    for (int k = 0; k < 3; ++k) s.at(n)[k] = -1000 - 3 * n - k;
  return s;
}

// Entry n of the generated files: every value different, the grade (a
// single digit) last, so a line cut short never reads as a whole one.
std::vector<int> TsumeExpected(int n) { return {2 * n + 1, 3 * n, n % 7}; }

// Entry 1 gives "%data 3 3 1". The numbers follow the reader's rules: the first is odd and above
// 0, the second at least 0 and the third within 0 to 6.
std::string TsumeLine(int n) {
  const std::vector<int> e = TsumeExpected(n);
  return "%data " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " +
         std::to_string(e[2]) + "\n";
}

std::string TsumeFile(int lines) {
  std::string text;
  for (int n = 0; n < lines; ++n) text += TsumeLine(n);
  return text;
}

// The number of entries at the front that hold the generated values; every
// entry after them must still hold the sentinel.
int TsumeFilled(Tsume& table) {
  Tsume sentinel = TsumeSentinel();
  int filled = 0;
  while (filled < kTsumeEntries &&
         std::vector<int>(table.at(filled), table.at(filled) + 3) == TsumeExpected(filled))
    ++filled;
  for (int n = filled; n < kTsumeEntries; ++n) {
    EXPECT_EQ(std::vector<int>(table.at(n), table.at(n) + 3),
              std::vector<int>(sentinel.at(n), sentinel.at(n) + 3))
        << "entry " << n;
  }
  return filled;
}

using TsumeTable = InstallFolder;

TEST_F(TsumeTable, TakesTheFirst48DataLines) {
  struct Case {
    int lines;
    int answer;
    int filled;
  };
  // The answer is 1 only for a full table of 48. A file of 47 lines answers 0 but leaves its 47
  // entries in the table, and lines beyond the 48th are ignored.
  for (const Case& c : {Case{50, 1, 48}, Case{48, 1, 48}, Case{47, 0, 47}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.lines);
    Write("tsume.dat", TsumeFile(c.lines));
    Tsume table = TsumeSentinel();
    EXPECT_EQ(LoadTsumeTable(table.t, root_), c.answer);
    EXPECT_EQ(TsumeFilled(table), c.filled);
  }
}

// Lines that are not "%data" lines change nothing wherever they stand.
TEST_F(TsumeTable, OtherLinesAreSkipped) {
  // Grade 9 is above the limit, so if one of these lines were taken for a data line the reading
  // would stop there and the count would drop. The "%data 1 1 1" behind the # in the loop holds
  // valid numbers and would push the later entries along by one.
  std::string noisy = "; 詰将棋道場の問題表\n\n%time 9 9 9\n %data 9 9 9\n%DATA 9 9 9\n";
  for (int n = 0; n < kTsumeEntries; ++n) {
    if (n % 5 == 0) noisy += "%datax 9 9 9\n\r\n#\t%data 1 1 1\n";
    std::string line = TsumeLine(n);
    if (n % 3 == 0) {  // CRLF
      line.back() = '\r';
      line.push_back('\n');
    }
    if (n % 4 == 0) std::replace(line.begin(), line.end(), ' ', '\t');  // tabs
    noisy += line;
  }
  noisy += "trailing text without a line end";
  Write("tsume.dat", noisy);
  Tsume table = TsumeSentinel();
  EXPECT_EQ(LoadTsumeTable(table.t, root_), 1);
  EXPECT_EQ(TsumeFilled(table), kTsumeEntries);
}

TEST_F(TsumeTable, AcceptedForms) {
  struct Case {
    std::string line;
    std::vector<int> entry;
  };
  // INT_MAX is still accepted. 05 is read as decimal 5, words after the third number are ignored,
  // and "7-0+1" splits at the signs into 7, 0 and 1.
  const Case cases[] = {
      {"%data 1 0 0", {1, 0, 0}},
      {"%data 2147483647 2147483647 6", {2147483647, 2147483647, 6}},
      {"%data   +3  05 6 and then some words", {3, 5, 6}},
      {"%data 7-0+1", {7, 0, 1}},  // "%d %d %d" needs no blank between signed numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write("tsume.dat", c.line + "\n" + TsumeFile(kTsumeEntries).substr(TsumeLine(0).size()));
    Tsume table = TsumeSentinel();
    EXPECT_EQ(LoadTsumeTable(table.t, root_), 1);
    EXPECT_EQ(std::vector<int>(table.at(0), table.at(0) + 3), c.entry);
    EXPECT_EQ(std::vector<int>(table.at(47), table.at(47) + 3), TsumeExpected(47));
  }
}

// A bad "%data" line ends the reading there: the lines after it are not read
// even though they are good.
TEST_F(TsumeTable, BadLineEndsTheReading) {
  // A line is bad when a number is missing, when the first is even or below 1, when another is
  // negative or when the grade exceeds 6. Numbers beyond an int are refused too and must not wrap:
  // 4294967299 is 2 to the 32nd plus 3 and would come out as a valid 3.
  const char* bad[] = {
      "%data 3 5",          "%data",          "%data 3 5 7",         "%data 4 5 1",
      "%data 0 5 1",        "%data -3 5 1",   "%data 3 -1 1",        "%data 3 5 -1",
      "%data 4294967299 5 1", "%data 3 5 2147483648", "%data 3 -2147483649 1",
      "%data - 5 1",        "%data 3 + 1",    "%data x 5 1",         "%data 3,5,1",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    std::string text = TsumeFile(10) + line + "\n";
    for (int n = 10; n < kTsumeEntries; ++n) text += TsumeLine(n);
    Write("tsume.dat", text);
    Tsume table = TsumeSentinel();
    EXPECT_EQ(LoadTsumeTable(table.t, root_), 0);
    EXPECT_EQ(TsumeFilled(table), 10);
  }
}

TEST_F(TsumeTable, FileThatDoesNotOpenChangesNothing) {
  Tsume table = TsumeSentinel();
  EXPECT_EQ(LoadTsumeTable(table.t, root_), 0);  // no tsume.dat
  EXPECT_EQ(TsumeFilled(table), 0);
  EXPECT_EQ(LoadTsumeTable(table.t, root_ + "/nowhere"), 0);
  EXPECT_EQ(TsumeFilled(table), 0);
  // On Linux some open calls accept a folder and fail only at the first read, so this case can
  // take another path through the reader than a missing file.
  fs::create_directories(root_ + "/data/tsume.dat");  // a folder by that name
  EXPECT_EQ(LoadTsumeTable(table.t, root_), 0);
  EXPECT_EQ(TsumeFilled(table), 0);
}

// A file cut at any byte gives the entries of the lines before the cut (the
// last one too when only its line end is missing), and nothing else.
TEST_F(TsumeTable, CutFileGivesTheLinesBeforeTheCut) {
  const std::string full = TsumeFile(kTsumeEntries);
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string part = full.substr(0, cut);
    Write("tsume.dat", part);
    Tsume table = TsumeSentinel();
    const int answer = LoadTsumeTable(table.t, root_);
    const int complete = static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    // The cut lies just before a line end, so the line is whole without it. The first line is
    // "%data 1 0 0" with 11 bytes: a cut at 11 gives one entry from no line end, a cut at 10 gives
    // none, and a cut at 12 counts the line end itself.
    const bool last_whole = cut < full.size() && full[cut] == '\n';
    const int filled = TsumeFilled(table);
    EXPECT_EQ(filled, complete + (last_whole ? 1 : 0));
    EXPECT_EQ(answer, filled == kTsumeEntries ? 1 : 0);
  }
}

// Garbled files: whatever is read is a run of valid entries from the front.
TEST_F(TsumeTable, GarbledFilesGiveValidEntriesOnly) {
  const std::string full = TsumeFile(kTsumeEntries);
  const char noise[] = {'\0', '\n', '\r', ' ', '-', '+', '%', '9', '0', 'd', '\x81', '\x5C'};
  std::mt19937 random(20240305);
  for (int round = 0; round < 400; ++round) {
    std::string text = full;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % text.size();
      text[at] = random() % 2 ? noise[random() % sizeof noise] : static_cast<char>(random());
    }
    Write("tsume.dat", text);
    Tsume table = TsumeSentinel();
    const Tsume sentinel = TsumeSentinel();
    const int answer = LoadTsumeTable(table.t, root_);
    int filled = 0;
    while (filled < kTsumeEntries && table.at(filled)[0] != sentinel.t[filled / 16][filled % 16][0])
      ++filled;
    // Noise can drop a line or alter a digit, so the generated values cannot be expected here,
    // only the ranges the reader enforces.
    for (int n = 0; n < filled; ++n) {
      const int* e = table.at(n);
      EXPECT_TRUE(e[0] > 0 && e[0] % 2 == 1 && e[1] >= 0 && e[2] >= 0 && e[2] <= kTsumeGradeMax)
          << "round " << round << " entry " << n << ": " << e[0] << " " << e[1] << " " << e[2];
    }
    for (int n = filled; n < kTsumeEntries; ++n)
      EXPECT_EQ(std::memcmp(table.at(n), sentinel.t[n / 16][n % 16], sizeof(int) * 3), 0);
    EXPECT_EQ(answer, filled == kTsumeEntries ? 1 : 0) << "round " << round;
  }
}

// ---- akg.dat --------------------------------------------------------------

constexpr int kAkgLines = AkgOpponentTable::kSections * AkgOpponentTable::kLinesPerSection;
const char* const kWords[] = {"HIRATE", "KYOU", "KAKU", "HISHA", "HIKYOU", "2MAI", "4MAI", "6MAI"};
const int kCodes[] = {0, 1, 256, 512, 513, 768, 771, 783};

AkgOpponentTable AkgSentinel() {
  AkgOpponentTable t;
  t.sectionTime[0] = -71;
  t.sectionTime[1] = -72;
  int v = -5000;
  for (auto& group : t.entries)
    for (auto& row : group)
      for (int& cell : row) cell = v--;
  return t;
}

int* AkgAt(AkgOpponentTable& t, int line) {  // line 0 .. 83 in reading order
  return t.entries[line / AkgOpponentTable::kRows][line % AkgOpponentTable::kRows];
}

// Line v of the generated files: the front numbers differ everywhere, the
// words cycle through all eight, the last number is a single digit.
std::vector<int> AkgExpected(int v) {
  std::vector<int> e = {v % 10, kCodes[v % 8]};
  for (int k = 1; k <= 6; ++k) e.push_back(-(v * 10 + k));
  return e;
}

std::string AkgLine(int v) {
  std::string line = "%data";
  for (int k = 1; k <= 6; ++k) {
    line += ' ';
    line += std::to_string(-(v * 10 + k));
  }
  line += ' ';
  line += kWords[v % 8];
  line += ' ';
  line += std::to_string(v % 10);
  line += '\n';
  return line;
}

std::string AkgSection(int s, int lines = AkgOpponentTable::kLinesPerSection) {
  std::string text = "%time " + std::to_string(5 + s) + "\n";
  for (int i = 0; i < lines; ++i) text += AkgLine(s * AkgOpponentTable::kLinesPerSection + i);
  return text;
}

// Entries in reading order holding the generated values; all after them must
// hold the sentinel.
int AkgFilled(AkgOpponentTable& t) {
  AkgOpponentTable sentinel = AkgSentinel();
  int filled = 0;
  while (filled < kAkgLines && std::vector<int>(AkgAt(t, filled), AkgAt(t, filled) + 8) ==
                                   AkgExpected(filled))
    ++filled;
  for (int v = filled; v < kAkgLines; ++v)
    EXPECT_EQ(std::memcmp(AkgAt(t, v), AkgAt(sentinel, v), sizeof(int) * 8), 0) << "line " << v;
  return filled;
}

using AkgTable = InstallFolder;

TEST_F(AkgTable, TwoSectionsFillAllSixGroups) {
  Write("akg.dat", AkgSection(0) + AkgSection(1));
  AkgOpponentTable t = AkgSentinel();
  EXPECT_EQ(LoadAkgTable(t, root_), 1);
  EXPECT_EQ(AkgFilled(t), kAkgLines);
  EXPECT_EQ(t.sectionTime[0], 5);
  EXPECT_EQ(t.sectionTime[1], 6);
  // Section 1, course 2, row 13 is the last line of the file.
  EXPECT_EQ(std::vector<int>(t.entries[5][13], t.entries[5][13] + 8), AkgExpected(83));
}

TEST_F(AkgTable, KakuLineAndItsLowerCase) {
  // The two data lines differ only in the case of the word. The first is stored, and the second
  // ends the reading, so row 1 keeps its sentinel.
  Write("akg.dat", "%time 30\n%data 1 2 3 4 5 6 KAKU 7\n%data 1 2 3 4 5 6 kaku 7\n");
  AkgOpponentTable t = AkgSentinel();
  const AkgOpponentTable sentinel = AkgSentinel();
  EXPECT_EQ(LoadAkgTable(t, root_), 0);
  EXPECT_EQ(std::vector<int>(t.entries[0][0], t.entries[0][0] + 8),
            (std::vector<int>{7, 256, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(std::memcmp(t.entries[0][1], sentinel.entries[0][1], sizeof(int) * 8), 0);
  EXPECT_EQ(t.sectionTime[0], 30);
}

TEST_F(AkgTable, OneSectionFillsItsThreeGroups) {
  Write("akg.dat", AkgSection(0));
  AkgOpponentTable t = AkgSentinel();
  EXPECT_EQ(LoadAkgTable(t, root_), 0);
  EXPECT_EQ(AkgFilled(t), AkgOpponentTable::kLinesPerSection);
  EXPECT_EQ(t.sectionTime[0], 5);
  EXPECT_EQ(t.sectionTime[1], -72);
}

// Comments, empty lines and "%data" lines before a section's "%time" line
// change nothing; so does a "%time" line among a section's data lines.
TEST_F(AkgTable, OtherLinesAreSkipped) {
  // The data line before the first "%time" is well formed, so only its place makes the reader skip
  // it. "%timex" and the indented "%time" must not open a section either, or 99 would show up as a
  // time.
  std::string noisy = "; 甘辛激辛道場\n%data 9 9 9 9 9 9 KAKU 9\n\n%timex 99\n %time 99\n";
  for (int s = 0; s < 2; ++s) {
    noisy += "# section\r\n%time " + std::to_string(5 + s) + "\r\n";
    for (int i = 0; i < AkgOpponentTable::kLinesPerSection; ++i) {
      if (i % 6 == 0) noisy += "; 駒落ち\n%DATA 9 9 9 9 9 9 KAKU 9\n";
      // Inside a section the time is already set; taking this line would turn the 5 into 99 or
      // start section 1 too early.
      if (s == 0 && i == 20) noisy += "%time 99\n";
      std::string line = AkgLine(s * AkgOpponentTable::kLinesPerSection + i);
      if (i % 4 == 0) std::replace(line.begin(), line.end(), ' ', '\t');
      noisy += line;
    }
  }
  Write("akg.dat", noisy);
  AkgOpponentTable t = AkgSentinel();
  EXPECT_EQ(LoadAkgTable(t, root_), 1);
  EXPECT_EQ(AkgFilled(t), kAkgLines);
  EXPECT_EQ(t.sectionTime[0], 5);
  EXPECT_EQ(t.sectionTime[1], 6);
}

// A bad "%data" line in the middle of section 0 (course 1, row 6) ends the
// reading: section 1 and its time are not read.
TEST_F(AkgTable, BadLineEndsTheReading) {
  // The word must match one of the eight exactly, so other case or an added character is refused.
  // The rest lack a field, have a word or a lone sign where a number belongs, or hold a number
  // beyond an int.
  const std::string bad[] = {
      "%data 1 2 3 4 5 6 kaku 7",
      "%data 1 2 3 4 5 6 Kaku 7",
      "%data 1 2 3 4 5 6 KAKU_ 7",
      "%data 1 2 3 4 5 6 HIRATEHIRATEHIRA 7",  // 16 bytes: longer than the bound
      "%data 1 2 3 4 5 6 HIRATEHIRATEHIR 7",   // 15 bytes: fits, but no such word
      "%data 1 2 3 4 5 6 KAKU",
      "%data 1 2 3 4 5 6 KAKU x",
      "%data 1 2 3 4 5 6 7",
      "%data 1 2 3 4 5 KAKU 7",
      "%data 1 2 3 4 5 6 KAKU 2147483648",
      "%data 1 2 3 4 5 99999999999 KAKU 7",
      "%data 1 2 3 4 5 - KAKU 7",
      "%data",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    std::string text = "%time 5\n";
    for (int i = 0; i < 20; ++i) text += AkgLine(i);
    text += line + "\n";
    for (int i = 20; i < AkgOpponentTable::kLinesPerSection; ++i) text += AkgLine(i);
    Write("akg.dat", text + AkgSection(1));
    AkgOpponentTable t = AkgSentinel();
    EXPECT_EQ(LoadAkgTable(t, root_), 0);
    EXPECT_EQ(AkgFilled(t), 20);
    EXPECT_EQ(t.sectionTime[0], 5);
    EXPECT_EQ(t.sectionTime[1], -72);
  }
}

TEST_F(AkgTable, TimeLineWithoutANumberEndsTheReading) {
  for (const char* time : {"%time", "%time x", "%time -", "%time 2147483648"}) {
    SCOPED_TRACE(time);
    // substr(8) cuts the 8 bytes of the generated "%time 5" line, its line end included, so the
    // bad time line is the only difference from a file that loads.
    Write("akg.dat", std::string(time) + "\n" + AkgSection(0).substr(8) + AkgSection(1));
    AkgOpponentTable t = AkgSentinel();
    EXPECT_EQ(LoadAkgTable(t, root_), 0);
    EXPECT_EQ(AkgFilled(t), 0);
    EXPECT_EQ(t.sectionTime[0], -71);
  }
}

TEST_F(AkgTable, FileThatDoesNotOpenChangesNothing) {
  AkgOpponentTable t = AkgSentinel();
  EXPECT_EQ(LoadAkgTable(t, root_), 0);
  EXPECT_EQ(AkgFilled(t), 0);
  EXPECT_EQ(t.sectionTime[0], -71);
  EXPECT_EQ(t.sectionTime[1], -72);
}

// Cuts at every byte of the first lines, of the lines around the second
// "%time" line and of the last lines, and around every other line end.
TEST_F(AkgTable, CutFileGivesTheLinesBeforeTheCut) {
  const std::string full = AkgSection(0) + AkgSection(1);
  std::vector<size_t> line_starts = {0};
  for (size_t i = 0; i < full.size(); ++i)
    if (full[i] == '\n') line_starts.push_back(i + 1);  // the last one is full.size()
  std::vector<size_t> cuts;
  for (const auto& [first, last] : {std::pair{0, 3}, std::pair{41, 46}, std::pair{83, 86}})
    for (size_t at = line_starts[first]; at <= line_starts[last]; ++at) cuts.push_back(at);
  // start - 1 cuts before a line end and start behind it. For start 0 the subtraction wraps
  // around, but the check keeps that value out of cuts.
  for (size_t start : line_starts)
    for (size_t at : {start - 1, start})
      if (start > 0) cuts.push_back(at);
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string part = full.substr(0, cut);
    Write("akg.dat", part);
    AkgOpponentTable t = AkgSentinel();
    const int answer = LoadAkgTable(t, root_);
    const bool last_whole = cut < full.size() && full[cut] == '\n';
    // Counts whole lines of both kinds. 43 lines give 42 data lines, 44 still give 42 because the
    // new one is the second time line, and 86 give 84.
    const int lines = static_cast<int>(std::count(part.begin(), part.end(), '\n')) +
                      (last_whole ? 1 : 0);
    // Lines 0 and 43 are the "%time" lines.
    const int data = lines <= 1 ? 0 : lines <= 43 ? lines - 1 : lines - 2;
    EXPECT_EQ(AkgFilled(t), data);
    EXPECT_EQ(t.sectionTime[0], lines >= 1 ? 5 : -71);
    EXPECT_EQ(t.sectionTime[1], lines >= 44 ? 6 : -72);
    EXPECT_EQ(answer, data == kAkgLines ? 1 : 0);
  }
}

TEST_F(AkgTable, GarbledFilesGiveKnownWordsOnly) {
  const std::string full = AkgSection(0) + AkgSection(1);
  const char noise[] = {'\0', '\n', '\r', ' ', '-', '%', '7', 'K', 'a', '\x81', '\x5C'};
  std::mt19937 random(868400);
  for (int round = 0; round < 300; ++round) {
    std::string text = full;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % text.size();
      text[at] = random() % 2 ? noise[random() % sizeof noise] : static_cast<char>(random());
    }
    Write("akg.dat", text);
    AkgOpponentTable t = AkgSentinel();
    AkgOpponentTable sentinel = AkgSentinel();
    const int answer = LoadAkgTable(t, root_);
    int filled = 0;
    // Negative numbers are valid in this table, so a single cell would not be a sure sign; all
    // eight are compared with the sentinel.
    while (filled < kAkgLines && std::memcmp(AkgAt(t, filled), AkgAt(sentinel, filled),
                                             sizeof(int) * 8) != 0)
      ++filled;
    for (int v = 0; v < filled; ++v)
      EXPECT_NE(std::find(std::begin(kCodes), std::end(kCodes), AkgAt(t, v)[1]), std::end(kCodes))
          << "round " << round << " line " << v;
    for (int v = filled; v < kAkgLines; ++v)
      EXPECT_EQ(std::memcmp(AkgAt(t, v), AkgAt(sentinel, v), sizeof(int) * 8), 0);
    EXPECT_EQ(answer, filled == kAkgLines ? 1 : 0) << "round " << round;
  }
}

// ---- certificate dates ----------------------------------------------------

TEST(CertificateDate, CodesAndDecoding) {
  // 2024 * 13 + 3 = 26315, times 33 = 868395, plus 5 = 868400.
  EXPECT_EQ(CertificateDateCode(2024, 3, 5), 868400);
  struct Date {
    int year, month, day;
  };
  // The largest year whose every date fits an int.
  constexpr int kLastYear = static_cast<int>((INT64_C(2147483647) - 12 * 33 - 31) / 429);
  // A year takes 13 * 33 = 429 codes. Months stay below 13 and days below 33, so division and
  // remainder give the parts back. kLastYear comes out as 5005788.
  for (const Date d : {Date{2024, 3, 5}, Date{1, 1, 1}, Date{1999, 12, 31}, Date{2024, 2, 29},
                       Date{2100, 7, 1}, Date{kLastYear, 12, 31}}) {
    SCOPED_TRACE(d.year);
    const int code = CertificateDateCode(d.year, d.month, d.day);
    EXPECT_EQ(code, (static_cast<int64_t>(d.year) * 13 + d.month) * 33 + d.day);
    const CertificateDate back = DecodeCertificateDate(code);
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.month, d.month);
    EXPECT_EQ(back.day, d.day);
  }
  // A date outside the ranges gives 0, the value of an empty certificate slot. The year after
  // kLastYear is refused because its last day no longer fits an int.
  for (const Date d : {Date{2024, 0, 5}, Date{2024, 13, 5}, Date{2024, 3, 0}, Date{2024, 3, 32},
                       Date{0, 3, 5}, Date{-2024, 3, 5}, Date{kLastYear + 1, 12, 31},
                       Date{INT_MAX, 12, 31}}) {
    EXPECT_EQ(CertificateDateCode(d.year, d.month, d.day), 0) << d.year << "-" << d.month;
  }
}

// Stamps in the time zone of Japan with a clock the test sets.
class CertificateStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) old_tz_ = tz;
    // POSIX counts zones west of Greenwich as positive, so JST-9 is nine hours ahead of UTC. The
    // change applies to the whole process, and tzset makes the C library read it.
    setenv("TZ", "JST-9", 1);
    tzset();
  }
  void TearDown() override {
    SetCertificateClock(nullptr);
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Seconds since the epoch of a UTC time.
  static std::time_t Utc(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // timegm takes the fields as UTC; mktime would apply the Japanese zone set above and move the
    // result by nine hours.
    return timegm(&tm);
  }
  void SetClock(std::time_t now) {
    SetCertificateClock([now] { return now; });
  }

  std::optional<std::string> old_tz_;
};

// The local date counts, not the UTC one.
TEST_F(CertificateStamp, TakesTheLocalDate) {
  struct Case {
    std::time_t now;
    int code;
  };
  const Case cases[] = {
      {Utc(2024, 3, 4, 15, 30), 868400},  // 5 March 00:30 in Japan
      {Utc(2024, 3, 5, 14, 59), 868400},  // 5 March 23:59
      {Utc(2024, 3, 5, 15, 0), 868401},   // 6 March 00:00
      {Utc(2024, 12, 31, 15, 0), CertificateDateCode(2025, 1, 1)},
  };
  for (const Case& c : cases) {
    // Each case needs a new, empty slot, since a slot that holds a date is not stamped again.
    kvs::platform::MemorySettingsStore store;
    AppSettings s = kvs::testing::MakeSettings(&store);
    SetClock(c.now);
    s.StampCertificate(9);
    EXPECT_EQ(s.certificates[9], c.code) << c.now;
  }
}

TEST_F(CertificateStamp, OnlyEmptySlotsAreStamped) {
  kvs::platform::MemorySettingsStore store;
  AppSettings s = kvs::testing::MakeSettings(&store);
  SetClock(Utc(2024, 3, 5, 3, 0));
  s.certificates[0] = 860000;
  // A negative value counts as empty like 0 and is overwritten, while the positive 860000 stays.
  s.certificates[1] = -4;
  s.StampCertificate(0);
  s.StampCertificate(1);
  s.StampCertificate(-1);
  s.StampCertificate(AppSettings::kCertificateSlots);
  s.StampCertificate(INT_MIN);
  EXPECT_EQ(s.certificates[0], 860000);
  EXPECT_EQ(s.certificates[1], 868400);
  for (int slot = 2; slot < AppSettings::kCertificateSlots; ++slot) EXPECT_EQ(s.certificates[slot], 0);
}

// A stamp goes through a save and a load: the "Certificate" check passes and
// the date comes back.
TEST_F(CertificateStamp, StampSurvivesSaveAndLoad) {
  kvs::platform::MemorySettingsStore store;
  {
    AppSettings s = kvs::testing::MakeSettings(&store);
    s.Load();
    SetClock(Utc(2024, 3, 5, 3, 0));
    s.StampCertificate(0);   // mate-problem dojo level 0
    s.StampCertificate(4);   // street-shogi dojo level 1
    s.StampCertificate(15);  // the last certification rank
    ASSERT_EQ(s.Save(), 1);
  }
  store.Reopen();
  AppSettings s = kvs::testing::MakeSettings(&store);
  ASSERT_EQ(s.Load(), 1);
  for (int slot = 0; slot < AppSettings::kCertificateSlots; ++slot) {
    const bool stamped = slot == 0 || slot == 4 || slot == 15;
    EXPECT_EQ(s.certificates[slot], stamped ? 868400 : 0) << slot;
  }
  const CertificateDate date = DecodeCertificateDate(s.certificates[15]);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 5);
}

}  // namespace

// ---- nintei.dat -----------------------------------------------------------

namespace {

using NinteiGoalFile = InstallFolder;

TEST_F(NinteiGoalFile, LineRankPlusOneNamesTheThreeGoals) {
  std::string text;
  for (int r = 0; r <= 10; ++r) {
    char line[32];
    // Line r belongs to rank r. Its numbers are two digits, file then rank of a square: rank 0 has
    // 51, 41 and 99, rank 1 has 52, 40 and 99.
    std::snprintf(line, sizeof line, "%d %d 99\r\n", 51 + r % 3, 41 - r % 2);
    text += line;
  }
  Write("nintei.dat", text);
  // The pair {4, 0} marks a goal the file names but the reader must refuse, because a rank of 0 is
  // no square. nullopt stands for a rank or problem outside the table: the file has 11 lines, so
  // rank 11 has none.
  const struct {
    int rank, problem;
    std::optional<std::pair<int, int>> goal;
  } cases[] = {{0, 0, {{5, 1}}}, {0, 1, {{4, 1}}}, {1, 1, {{4, 0}}} /* 40: no square */, {2, 0, {{5, 3}}},
               {10, 2, {{9, 9}}}, {11, 0, std::nullopt},  {0, 3, std::nullopt}, {-1, 0, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rank << "/" << c.problem);
    const std::optional<NinteiGoal> goal = ReadNinteiGoal(root_, c.rank, c.problem);
    const bool square = c.goal && c.goal->second != 0;
    ASSERT_EQ(goal.has_value(), square);
    if (square) {
      EXPECT_EQ(goal->file, c.goal->first);
      EXPECT_EQ(goal->rank, c.goal->second);
    }
  }
}

TEST_F(NinteiGoalFile, MissingShortOrGarbledLinesGiveNoGoal) {
  EXPECT_FALSE(ReadNinteiGoal(root_, 0, 0));
  // A blank line counts as a line: rank 1 gets the empty second one and not the good third. All
  // three numbers are needed even when problem 0 asks for the first, and each must be exactly two
  // digits, which rules out 510 and -51.
  const struct {
    const char* text;
    int rank;
  } cases[] = {{"51 51\n", 0},          {"51 51 51\n", 1},     {"x 51 51\n", 0},
               {"51 51 51\n\n51 51 51", 1}, {"510 51 51\n", 0}, {"-51 51 51\n", 0}, {"5", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Write("nintei.dat", c.text);
    EXPECT_FALSE(ReadNinteiGoal(root_, c.rank, 0));
  }
}

}  // namespace
