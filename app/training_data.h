// The training modes' data files in the install folder's data/ folder
// ("tsume.dat": the mate-problem dojo's problems; "akg.dat": the flavour
// dojo's opponents) and the date codes of the certificate slots.
//
// Both files are text, read line by line. A line whose first word is a
// keyword ("%time", "%data") carries arguments after it; every other line is
// skipped. A malformed keyword line ends the reading there: what was read
// before it stays, the rest of the table keeps what it held.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string_view>

// [level][problem] = {mate length in plies (positive, odd), minutes shown in
// the title (0 or more), grade 0 none, 1 to 6 初段 to 六段}.
constexpr int kTsumeLevels = 3;
constexpr int kTsumeProblemsPerLevel = 16;
constexpr int kTsumeGradeMax = 6;
using TsumeProblemTable = int[kTsumeLevels][kTsumeProblemsPerLevel][3];

// A time per section, and entries[3 * section + course][row] = {the last
// number of the data line, the handicap code of its word, the line's six
// front numbers in order}.
struct AkgOpponentTable {
  static constexpr int kSections = 2;
  static constexpr int kCourses = 3;
  static constexpr int kRows = 14;
  static constexpr int kLinesPerSection = kCourses * kRows;
  int sectionTime[kSections] = {};
  int entries[kSections * kCourses][kRows][8] = {};
};

// Longest handicap word of "akg.dat"; a longer word ends the reading.
constexpr int kAkgWordMax = 15;

// Reads "<install folder>/data/tsume.dat" into `problems`: 1 when all 48
// entries were read. "%data <length> <minutes> <grade>" fills the entries in
// order; a line with fewer numbers, a length that is not a positive odd
// number, negative minutes or a grade outside 0..6 ends the reading. A file
// that does not open answers 0 and changes nothing.
int LoadTsumeTable(TsumeProblemTable& problems);
int LoadTsumeTable(TsumeProblemTable& problems, std::string_view install_folder);

// Reads "<install folder>/data/akg.dat" into `opponents`: 1 when both
// sections were complete. Each section is a "%time <number>" line followed
// by 42 "%data n1 n2 n3 n4 n5 n6 WORD n7" lines (WORD one of HIRATE, KYOU,
// KAKU, HISHA, HIKYOU, 2MAI, 4MAI, 6MAI, upper case). A line with fewer
// items or an unknown word ends the reading.
int LoadAkgTable(AkgOpponentTable& opponents);
int LoadAkgTable(AkgOpponentTable& opponents, std::string_view install_folder);

// The certification's goal: the square of the second player's king in
// problem `problem` (0..2) of rank `rank` (0..10), from line rank + 1 of
// "<install folder>/data/nintei.dat" ("%d %d %d", each file * 10 + rank).
// nullopt when the file does not open, the line is missing or short, or a
// number names no board square.
struct NinteiGoal {
  int file;
  int rank;
};
std::optional<NinteiGoal> ReadNinteiGoal(std::string_view install_folder, int rank, int problem);

// (year * 13 + month) * 33 + day; 0 (not earned) for a date outside year 1
// and on, month 1..12, day 1..31, or whose code does not fit an int.
int CertificateDateCode(int year, int month, int day);

struct CertificateDate {
  int year;
  int month;
  int day;
};
CertificateDate DecodeCertificateDate(int code);

// The clock certificate stamps read, in seconds since the epoch; the stamp
// takes its local date. An empty function puts back the system clock.
void SetCertificateClock(std::function<std::time_t()> clock);
std::time_t CertificateClockNow();
