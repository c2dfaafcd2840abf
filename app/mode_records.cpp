/*
 * Loads and saves per-user settings and results of the program's play modes, one settings-store
 * section per mode, with the section name built by ModeSection from the user's section and a mode
 * title. Save turns numbers into ':' lists or character tables, and Load checks their shape before
 * taking them. Missing or malformed data is no error for a record's Load: it falls back to
 * defaults and still answers 1. Save answers 0 when a write fails and does not undo earlier
 * writes. Reading and writing helpers form pairs that must change together.
 */
#include "app/mode_records.h"

#include <cstdint>
#include <vector>

#include "app/stored_text.h"
#include "platform/number_text.h"
#include "platform/settings_store.h"

namespace {

using kvs::app::ModeSection;
using kvs::app::NumberList;
using kvs::platform::ScanInt32List;
using kvs::platform::SettingsStore;

// Flags are stored as 0 or 1; any other nonzero number, such as 7 or -1, becomes 1.
int Bool(int value) { return value != 0 ? 1 : 0; }

// A table of one character per entry ('0' plus the value): taken only when
// the text has exactly `count` characters, each giving 0..2.
bool ReadResults(std::string_view text, int* out, int count) {
  if (text.size() != static_cast<size_t>(count)) return false;
  // Two passes, so that a refused text leaves `out` untouched. The unsigned cast keeps bytes from
  // 0x80 up positive, which makes them fail the upper limit whatever the sign of char.
  for (int i = 0; i < count; ++i) {
    const int value = static_cast<unsigned char>(text[static_cast<size_t>(i)]) - '0';
    if (value < 0 || value > 2) return false;
  }
  for (int i = 0; i < count; ++i) out[i] = text[static_cast<size_t>(i)] - '0';
  return true;
}

// Inverse of ReadResults: 0, 2, 1 becomes "021". Values must lie in 0..2, since one character
// outside that range makes ReadResults refuse the whole text.
std::string ResultText(const int* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + values[i]);
  return text;
}

}  // namespace

// ---- 棋譜鑑賞 ----------------------------------------------------------------

int KifuViewSettings::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, "棋譜鑑賞");
  autoplay = Bool(store.GetProfileInt(section, "autoplay", 1));
  filename = store.GetProfileString(section, "filename", "");
  clearkifu_tsume = Bool(store.GetProfileInt(section, "clearkifu_tsume", 1));
  filename_tsume = store.GetProfileString(section, "filename_tsume", "");
  return 1;
}

int KifuViewSettings::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, "棋譜鑑賞");
  bool ok = store.WriteProfileInt(section, "autoplay", Bool(autoplay));
  // The write stands before `&& ok`, so it runs even after an earlier one failed; the other way
  // round, one failure would skip the remaining keys.
  ok = store.WriteProfileString(section, "filename", filename) && ok;
  ok = store.WriteProfileInt(section, "clearkifu_tsume", Bool(clearkifu_tsume)) && ok;
  ok = store.WriteProfileString(section, "filename_tsume", filename_tsume) && ok;
  return ok ? 1 : 0;
}

// ---- 詰将棋道場 --------------------------------------------------------------

int TsumeDojoRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, "詰将棋道場");
  Level = store.GetProfileInt(section, "Level", 0);
  // Level and results are checked apart: a level out of range becomes 0 while a good result table
  // is still kept.
  if (Level < 0 || Level >= kLevels) Level = 0;
  if (!ReadResults(store.GetProfileString(section, "Result", ""), &results[0][0],
                   kLevels * kProblems)) {
    for (auto& row : results)
      for (int& r : row) r = 0;
  }
  return 1;
}

int TsumeDojoRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, "詰将棋道場");
  if (!store.WriteProfileInt(section, "Level", Level)) return 0;
  return store.WriteProfileString(section, "Result", ResultText(&results[0][0], kLevels * kProblems))
             ? 1
             : 0;
}

// ---- 大道棋道場 --------------------------------------------------------------

// The check number guards level and money against hand edits: the eight
// bytes of level and money (low byte first, level first) are folded as
// h = (h * 131 + byte + 1) mod 9973 from h = 7411, so it has at most four
// digits and changes with any single byte.
int DaidoDojoRecord::CheckNumber(int level_value, int money_value) {
  // The casts to unsigned make the shifts well defined for negative numbers. With level 0 and
  // money 0 the first byte gives 7411 * 131 + 0 + 1 = 970842, which is 3461 mod 9973; seven more
  // bytes follow. h stays below 9973, so the product cannot overflow 32 bits.
  uint32_t h = 7411;
  for (uint32_t word : {static_cast<uint32_t>(level_value), static_cast<uint32_t>(money_value)}) {
    for (int i = 0; i < 4; ++i) h = (h * 131 + ((word >> (8 * i)) & 0xFF) + 1) % 9973;
  }
  return static_cast<int>(h);
}

int DaidoDojoRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, "大道棋道場");
  const auto data = ScanInt32List(store.GetProfileString(section, "Data", ""), ':', 3);
  // Results go to a local table until everything is checked. The level range, the check number and
  // the result table must all hold; if one fails, level, money and results go back to their
  // defaults together.
  int read[kLevels][kProblems] = {};
  const bool valid = data && (*data)[0] >= 0 && (*data)[0] < kLevels &&
                     (*data)[2] == CheckNumber((*data)[0], (*data)[1]) &&
                     ReadResults(store.GetProfileString(section, "Result", ""), &read[0][0],
                                 kLevels * kProblems);
  *this = DaidoDojoRecord{};
  if (valid) {
    level = (*data)[0];
    money = (*data)[1];
    for (int l = 0; l < kLevels; ++l)
      for (int p = 0; p < kProblems; ++p) results[l][p] = read[l][p];
  }
  return 1;
}

int DaidoDojoRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, "大道棋道場");
  const int data[3] = {level, money, CheckNumber(level, money)};
  if (!store.WriteProfileString(section, "Data", NumberList(data, data + 3))) return 0;
  return store.WriteProfileString(section, "Result", ResultText(&results[0][0], kLevels * kProblems))
             ? 1
             : 0;
}

// ---- 認定所 ------------------------------------------------------------------

int NinteiRecord::Reset() {
  *this = NinteiRecord{};
  return 1;
}

int NinteiRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, "認定所");
  // Filled piece by piece and copied over only when every list was good, so a bad score row cannot
  // leave a mix of new and old data; instead the whole record is reset.
  NinteiRecord read;
  const auto data = ScanInt32List(store.GetProfileString(section, "Data", ""), ':', 4);
  bool ok = data && (*data)[0] >= 0 && (*data)[0] < kRanks;
  if (ok) {
    read.rank = (*data)[0];
    for (int i = 0; i < 3; ++i) {
      const int state = (*data)[static_cast<size_t>(i) + 1];
      ok = ok && state >= 0 && state <= 2;
      read.problemState[i] = state;
    }
  }
  for (int r = 0; ok && r < kRanks; ++r) {
    const auto row =
        ScanInt32List(store.GetProfileString(section, "Score" + std::to_string(r), ""), ':', 6);
    ok = row.has_value();
    // Six numbers fill three pairs in storage order: i = 3 goes to [1][1], i = 4 to [2][0]. Save
    // writes the same order by walking the row through one pointer.
    for (int i = 0; ok && i < 6; ++i) read.score[r][i / 2][i % 2] = (*row)[static_cast<size_t>(i)];
  }
  if (ok) {
    *this = read;
  } else {
    Reset();
  }
  return 1;
}

int NinteiRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, "認定所");
  const int data[4] = {rank, problemState[0], problemState[1], problemState[2]};
  if (!store.WriteProfileString(section, "Data", NumberList(data, data + 4))) return 0;
  for (int r = 0; r < kRanks; ++r) {
    const int* row = &score[r][0][0];
    if (!store.WriteProfileString(section, "Score" + std::to_string(r), NumberList(row, row + 6)))
      return 0;
  }
  return 1;
}

// ---- 棋譜解析 ----------------------------------------------------------------

int AnalysisSettings::Load(SettingsStore& store, std::string_view user_section) {
  const auto read = ScanInt32List(
      store.GetProfileString(ModeSection(user_section, "棋譜解析"), "Setting", ""), ':', 6);
  *this = AnalysisSettings{};
  // The defaults are already in place here, so a missing or malformed list leaves them in full.
  // The two flags are brought to 0 or 1; the other four numbers are taken as stored.
  if (read) {
    rangeMode = (*read)[0];
    fromPly = (*read)[1];
    toPly = (*read)[2];
    seconds = (*read)[3];
    commentMates = Bool((*read)[4]);
    importLines = Bool((*read)[5]);
  }
  return 1;
}

int AnalysisSettings::Save(SettingsStore& store, std::string_view user_section) const {
  const int values[6] = {rangeMode, fromPly, toPly, seconds, Bool(commentMates), Bool(importLines)};
  return store.WriteProfileString(ModeSection(user_section, "棋譜解析"), "Setting",
                                  NumberList(values, values + 6))
             ? 1
             : 0;
}

namespace {

using kvs::platform::ScanInt32;

// `count` numbers, each followed by ':' ("%d:" each); text after the last
// ':' is ignored.
bool ReadTerminated(std::string_view text, int* out, int count) {
  // ScanInt32 moves `text` past the number it read, leaving the ':' in front. Numbers go to `out`
  // as they come, so after false the first entries may already be changed and the caller must not
  // use them.
  for (int i = 0; i < count; ++i) {
    const auto value = ScanInt32(&text);
    if (!value || text.empty() || text.front() != ':') return false;
    text.remove_prefix(1);
    out[i] = *value;
  }
  return true;
}

// A byte table two characters to a byte: '0' plus the high four bits, then
// '0' plus the low four bits.
void AppendByte(std::string* text, uint8_t byte) {
  *text += static_cast<char>('0' + (byte >> 4));
  *text += static_cast<char>('0' + (byte & 15));
}

// Inverse of AppendByte: 0xAB is written as ":;" ('0' + 10, '0' + 11) and read back as 10 * 16 +
// 11 = 171. Other characters are not refused but folded into a byte. The caller must make sure
// that at + 1 lies inside the text.
uint8_t ByteAt(std::string_view text, size_t at) {
  const int high = static_cast<unsigned char>(text[at]) - '0';
  const int low = static_cast<unsigned char>(text[at + 1]) - '0';
  return static_cast<uint8_t>((high * 16 + low) & 0xFF);
}

}  // namespace

// ---- 将棋大会 ----------------------------------------------------------------

namespace {
constexpr char kTaikai[] = "将棋大会";
}

TaikaiRecord::TaikaiRecord() { Reset(); }

// Gives the same dialog and score values that Load uses for missing text, so a reset record and
// one loaded from an empty store agree on them. A change of defaults has to be made in both
// places.
int TaikaiRecord::Reset() {
  dialog[0] = 1;
  dialog[1] = 0;
  dialog[2] = 1;
  for (auto& row : score)
    for (auto& cell : row)
      for (int& v : cell) v = 0;
  for (int part = 0; part < kParts; ++part) {
    ResetTable(part);
    ResetMatches(part);
  }
  return 1;
}

int TaikaiRecord::ResetTable(int part) {
  if (part < 0 || part >= kParts) return 0;
  League& league = leagues[part];
  for (uint8_t& b : league.table) b = 0;
  for (uint8_t& b : league.values) b = 255;
  return 1;
}

int TaikaiRecord::ResetMatches(int part) {
  if (part < 0 || part >= kParts) return 0;
  Match& match = matches[part];
  match.column = 0;
  match.open = 1;
  for (int p = 0; p < kColumns; ++p) {
    for (uint8_t& b : match.table[p]) b = 0;
    for (int i = 0; i < 8; ++i) match.player[p][i] = 255;
    // Slot 8 gets 0 where the eight before it get 255. It is not saved, so after a load it has
    // this value.
    match.player[p][8] = 0;
  }
  return 1;
}

int TaikaiRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, kTaikai);
  const auto read = ScanInt32List(store.GetProfileString(section, "Dialog", ""), ':', 3);
  dialog[0] = read ? (*read)[0] : 1;
  dialog[1] = read ? (*read)[1] : 0;
  dialog[2] = read ? (*read)[2] : 1;
  // Each score cell has a key of its own, such as "Score0:0", and falls back to zeros alone.
  // League tables and matches are loaded per part in the same way, so damage to one key does not
  // clear the rest of the record.
  for (int r = 0; r < kTournaments; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::string name = "Score" + std::to_string(r) + ":" + std::to_string(c);
      const auto cell = ScanInt32List(store.GetProfileString(section, name, ""), ':', 6);
      for (int i = 0; i < 6; ++i) score[r][c][i] = cell ? (*cell)[static_cast<size_t>(i)] : 0;
    }
  }
  for (int part = 0; part < kParts; ++part) LoadTable(store, user_section, part);
  for (int part = 0; part < kParts; ++part) LoadMatches(store, user_section, part);
  return 1;
}

int TaikaiRecord::LoadTable(SettingsStore& store, std::string_view user_section, int part) {
  if (part < 0 || part >= kParts) return 0;
  const std::string section = ModeSection(user_section, kTaikai);
  const std::string n = std::to_string(part);
  const auto values = ScanInt32List(store.GetProfileString(section, "TData" + n, ""), ':', 8, true);
  const std::string table = store.GetProfileString(section, "TWinTab" + n, "");
  // Twelve bytes at two characters each make 24. Both keys must be good, or the part's values and
  // table are reset together.
  if (!values || table.size() != 24) return ResetTable(part);
  League& league = leagues[part];
  for (int i = 0; i < 8; ++i)
    league.values[i] = static_cast<uint8_t>((*values)[static_cast<size_t>(i)] & 0xFF);
  size_t at = 0;
  // Stored order differs from memory order: the first three bytes go to table[0], table[4] and
  // table[8], the next three to 1, 5 and 9. SaveTable walks the loops the same way, and the two
  // must stay in step.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j, at += 2) league.table[i + 4 * j] = ByteAt(table, at);
  return 1;
}

int TaikaiRecord::LoadMatches(SettingsStore& store, std::string_view user_section, int part) {
  if (part < 0 || part >= kParts) return 0;
  const std::string section = ModeSection(user_section, kTaikai);
  // Resetting first makes each early return below leave the part at its defaults. The stored text
  // is collected in `read`, a copy of the reset match, and assigned only after the last column has
  // passed.
  ResetMatches(part);
  Match read = matches[part];
  const std::string n = std::to_string(part);
  const auto data = ScanInt32List(store.GetProfileString(section, "MData" + n, ""), ':', 2);
  if (!data) return 1;
  read.column = (*data)[0];
  read.open = (*data)[1];
  for (int p = 0; p < kColumns; ++p) {
    // The key suffix is the column, then the part: column 1 of part 0 would give "MPlayer10".
    const std::string pc = std::to_string(p) + n;
    const auto player = ScanInt32List(store.GetProfileString(section, "MPlayer" + pc, ""), ':', 8);
    if (!player) return 1;
    for (int i = 0; i < 8; ++i)
      read.player[p][i] = static_cast<uint8_t>((*player)[static_cast<size_t>(i)] & 0xFF);
    const std::string table = store.GetProfileString(section, "MWinTab" + pc, "");
    // 64 bytes at two characters each make 128. They are stored x by x, so the second one goes to
    // table[p][8].
    if (table.size() != 128) return 1;
    size_t at = 0;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y, at += 2) read.table[p][x + 8 * y] = ByteAt(table, at);
  }
  matches[part] = read;
  return 1;
}

int TaikaiRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, kTaikai);
  if (!store.WriteProfileString(section, "Dialog", NumberList(dialog, dialog + 3))) return 0;
  for (int r = 0; r < kTournaments; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::string name = "Score" + std::to_string(r) + ":" + std::to_string(c);
      if (!store.WriteProfileString(section, name, NumberList(score[r][c], score[r][c] + 6)))
        return 0;
    }
  }
  for (int part = 0; part < kParts; ++part)
    if (!SaveTable(store, user_section, part)) return 0;
  for (int part = 0; part < kParts; ++part)
    if (!SaveMatches(store, user_section, part)) return 0;
  return 1;
}

int TaikaiRecord::SaveTable(SettingsStore& store, std::string_view user_section, int part) const {
  if (part < 0 || part >= kParts) return 0;
  const std::string section = ModeSection(user_section, kTaikai);
  const std::string n = std::to_string(part);
  const League& league = leagues[part];
  if (!store.WriteProfileString(section, "TData" + n, NumberList(league.values, league.values + 8)))
    return 0;
  std::string table;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) AppendByte(&table, league.table[i + 4 * j]);
  return store.WriteProfileString(section, "TWinTab" + n, table) ? 1 : 0;
}

int TaikaiRecord::SaveMatches(SettingsStore& store, std::string_view user_section,
                              int part) const {
  if (part < 0 || part >= kParts) return 0;
  const std::string section = ModeSection(user_section, kTaikai);
  const std::string n = std::to_string(part);
  const Match& match = matches[part];
  const int data[2] = {match.column, match.open};
  if (!store.WriteProfileString(section, "MData" + n, NumberList(data, data + 2))) return 0;
  for (int p = 0; p < kColumns; ++p) {
    const std::string pc = std::to_string(p) + n;
    if (!store.WriteProfileString(section, "MPlayer" + pc,
                                  NumberList(match.player[p], match.player[p] + 8)))
      return 0;
    std::string table;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) AppendByte(&table, match.table[p][x + 8 * y]);
    if (!store.WriteProfileString(section, "MWinTab" + pc, table)) return 0;
  }
  return 1;
}

// ---- ７番勝負 ----------------------------------------------------------------

int NanabanRecord::Reset() {
  opponent = 0;
  for (auto& rival : games) {
    for (int g = 0; g < 7; ++g) rival[g] = 0;
    // Entry 7 starts at 1, unlike the seven before it, so a plain zero fill of the row would not
    // equal a reset.
    rival[7] = 1;
  }
  for (auto& rival : totals)
    for (int8_t& v : rival) v = 0;
  return 1;
}

int NanabanRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, "７番勝負");
  const std::string opp = store.GetProfileString(section, "Opp", "");
  std::string_view rest = opp;
  NanabanRecord read;
  // Missing or unreadable text counts as rival 0 here, unlike the lists below, where it fails the
  // load. A number outside 0..kRivals - 1 also fails it, and then the whole record is reset.
  read.opponent = ScanInt32(&rest).value_or(0);
  bool ok = read.opponent >= 0 && read.opponent < kRivals;
  for (int i = 0; ok && i < kRivals; ++i) {
    const std::string n = std::to_string(i);
    const auto g = ScanInt32List(store.GetProfileString(section, "Score" + n, ""), ':', 8);
    const auto t = ScanInt32List(store.GetProfileString(section, "TScore" + n, ""), ':', 5);
    ok = g && t;
    // Masking and casting folds the number into a signed byte: -1 becomes 255 and then -1 again,
    // while 200 becomes -56.
    for (int k = 0; ok && k < 8; ++k)
      read.games[i][k] = static_cast<int8_t>((*g)[static_cast<size_t>(k)] & 0xFF);
    for (int k = 0; ok && k < 5; ++k)
      read.totals[i][k] = static_cast<int8_t>((*t)[static_cast<size_t>(k)] & 0xFF);
  }
  if (ok) {
    *this = read;
  } else {
    Reset();
  }
  return 1;
}

int NanabanRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, "７番勝負");
  if (!store.WriteProfileString(section, "Opp", std::to_string(opponent))) return 0;
  for (int i = 0; i < kRivals; ++i) {
    const std::string n = std::to_string(i);
    if (!store.WriteProfileString(section, "Score" + n, NumberList(games[i], games[i] + 8)) ||
        !store.WriteProfileString(section, "TScore" + n, NumberList(totals[i], totals[i] + 5)))
      return 0;
  }
  return 1;
}

// ---- 甘辛激辛道場 ------------------------------------------------------------

int AmakaraDojoRecord::ResetCourse(int course) {
  if (course < 0 || course >= kCourses) return 0;
  Course& c = courses[course];
  c.a = -1;
  c.b = 0;
  c.c = 0;
  for (auto& row : c.rows)
    for (int& v : row) v = 0;
  return 1;
}

int AmakaraDojoRecord::Reset() {
  for (int i = 0; i < kCourses; ++i) ResetCourse(i);
  return 1;
}

namespace {
std::string AmakaraName(int course) { return "data" + std::to_string(course); }
// Rows get names such as "data0r3": course 0, row 3.
std::string AmakaraName(int course, int row) {
  return AmakaraName(course) + "r" + std::to_string(row);
}
}  // namespace

int AmakaraDojoRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, "甘辛激辛道場");
  // Filled in full before `courses` is touched. One bad list in any course resets all of them, not
  // just its own.
  Course read[kCourses];
  for (int i = 0; i < kCourses; ++i) {
    const auto abc = ScanInt32List(store.GetProfileString(section, AmakaraName(i), ""), ':', 3);
    if (!abc) return Reset();
    read[i].a = (*abc)[0];
    read[i].b = (*abc)[1];
    read[i].c = (*abc)[2];
    for (int r = 0; r < kRows; ++r) {
      const auto row =
          ScanInt32List(store.GetProfileString(section, AmakaraName(i, r), ""), ':', 5);
      if (!row) return Reset();
      for (int k = 0; k < 5; ++k) read[i].rows[r][k] = (*row)[static_cast<size_t>(k)];
    }
  }
  for (int i = 0; i < kCourses; ++i) courses[i] = read[i];
  return 1;
}

int AmakaraDojoRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, "甘辛激辛道場");
  bool ok = true;
  for (int i = 0; i < kCourses; ++i) {
    const Course& c = courses[i];
    const int abc[3] = {c.a, c.b, c.c};
    // Tries every key even after a failure and reports it at the end, as the write comes before
    // `&& ok`.
    ok = store.WriteProfileString(section, AmakaraName(i), NumberList(abc, abc + 3)) && ok;
    for (int r = 0; r < kRows; ++r)
      ok = store.WriteProfileString(section, AmakaraName(i, r),
                                    NumberList(c.rows[r], c.rows[r] + 5)) &&
           ok;
  }
  return ok ? 1 : 0;
}

// ---- 定跡道場 ----------------------------------------------------------------

// The panel text guards a family's 64 panel values against hand edits.
// Value k (in `panels` order) is written as '0' + ((v + m(k)) mod 64) with
// the mask m(k) = (37k + 23 * family + 11) mod 64; the 65th character is
// '0' + ((29 + 5 * family + sum of (2k + 1) * u(k)) mod 64), u(k) being the
// six-bit value of character k. The weights are odd, so a change of any one
// character changes the check.
namespace {

constexpr char kJoseki[] = "定跡道場";
constexpr const char* kFamilyNames[JosekiDojoRecord::kFamilies] = {"AIIBISHA", "FURIBISHA"};
constexpr int kPanelValues = JosekiDojoRecord::kModes * JosekiDojoRecord::kPanels * 2;
constexpr int kScoreValues = kPanelValues * JosekiDojoRecord::kScores;

// Family 0 gets masks 11, 48, 21 for k = 0, 1, 2, and family 1 starts at 34. Changing a factor
// makes panel text already stored decode to other values, and the check would not notice, because
// it covers the characters, not the values.
int PanelMask(int family, int k) { return (37 * k + 23 * family + 11) & 63; }

// With 64 characters '0' the sum is 29 for family 0, giving 'M', and 34 for family 1, giving 'R'.
// That offset makes text copied from one family's key to the other's fail.
char PanelCheck(int family, const int* six_bit) {
  int sum = 29 + 5 * family;
  for (int k = 0; k < kPanelValues; ++k) sum += (2 * k + 1) * six_bit[k];
  return static_cast<char>('0' + (sum & 63));
}

}  // namespace

std::string JosekiDojoRecord::PanelText(int family_index,
                                        const int (&values)[kModes][kPanels][2]) {
  int six_bit[kPanelValues];
  std::string text;
  for (int k = 0; k < kPanelValues; ++k) {
    // Keeps the low six bits, so a value must lie in 0..63 to come back unchanged. In family 0 at
    // k = 0, value 60 gives 71 & 63 = 7, the character '7'; ReadPanelText computes (7 - 11) & 63 =
    // 60.
    six_bit[k] = ((&values[0][0][0])[k] + PanelMask(family_index, k)) & 63;
    text += static_cast<char>('0' + six_bit[k]);
  }
  return text + PanelCheck(family_index, six_bit);
}

bool JosekiDojoRecord::ReadPanelText(int family_index, std::string_view text,
                                     int (&values)[kModes][kPanels][2]) {
  if (text.size() != static_cast<size_t>(kPanelValues) + 1) return false;
  int six_bit[kPanelValues];
  // All characters, the check included, are tested before the first value is written, so a refusal
  // leaves `values` alone.
  for (int k = 0; k < kPanelValues; ++k) {
    six_bit[k] = static_cast<unsigned char>(text[static_cast<size_t>(k)]) - '0';
    if (six_bit[k] < 0 || six_bit[k] > 63) return false;
  }
  if (text.back() != PanelCheck(family_index, six_bit)) return false;
  for (int k = 0; k < kPanelValues; ++k)
    (&values[0][0][0])[k] = (six_bit[k] - PanelMask(family_index, k)) & 63;
  return true;
}

int JosekiDojoRecord::Load(SettingsStore& store, std::string_view user_section) {
  const std::string section = ModeSection(user_section, kJoseki);
  // A local array, since ReadTerminated may fill part of it before failing; only a complete list
  // reaches the fields. The selection stands apart from the panels below: either can fall back to
  // defaults without the other.
  int selection[8];
  if (ReadTerminated(store.GetProfileString(section, "Selection", ""), selection, 8)) {
    family = selection[0];
    challengeMode = selection[1];
    switches[0] = Bool(selection[2]);
    switches[1] = Bool(selection[3]);
    for (int i = 0; i < 4; ++i) lastSet[i / 2][i % 2] = selection[4 + i];
  } else {
    family = 0;
    challengeMode = 0;
    switches[0] = 1;
    switches[1] = 0;
    for (auto& f : lastSet)
      for (int& side : f) side = 0;
  }

  bool ok = true;
  for (int f = 0; ok && f < kFamilies; ++f) {
    ok = ReadPanelText(f, store.GetProfileString(section, kFamilyNames[f], ""), panels[f]) &&
         ReadTerminated(store.GetProfileString(section, std::string("SCORE") + kFamilyNames[f], ""),
                        &panelScores[f][0][0][0][0], kScoreValues);
  }
  // A failure in the second family comes after the first was already stored in the members, and a
  // score list may be half read. Panels and scores of both families are therefore cleared
  // together.
  if (!ok) {
    int* p = &panels[0][0][0][0];
    for (int i = 0; i < kFamilies * kPanelValues; ++i) p[i] = 0;
    int* s = &panelScores[0][0][0][0][0];
    for (int i = 0; i < kFamilies * kScoreValues; ++i) s[i] = 0;
  }
  return 1;
}

int JosekiDojoRecord::Save(SettingsStore& store, std::string_view user_section) const {
  const std::string section = ModeSection(user_section, kJoseki);
  const int selection[8] = {family,        challengeMode, Bool(switches[0]), Bool(switches[1]),
                            lastSet[0][0], lastSet[0][1], lastSet[1][0],     lastSet[1][1]};
  // Load reads this and the score lists with ReadTerminated, which refuses a list without ':'
  // after its last number.
  if (!store.WriteProfileString(section, "Selection", NumberList(selection, selection + 8, true)))
    return 0;
  for (int f = 0; f < kFamilies; ++f) {
    const int* s = &panelScores[f][0][0][0][0];
    if (!store.WriteProfileString(section, kFamilyNames[f], PanelText(f, panels[f])) ||
        !store.WriteProfileString(section, std::string("SCORE") + kFamilyNames[f],
                                  NumberList(s, s + kScoreValues, true)))
      return 0;
  }
  return 1;
}
