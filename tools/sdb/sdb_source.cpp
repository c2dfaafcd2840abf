// Parser of the readable strategy-database sources (data/sdb/*.sdt); the
// language is described in data/sdb/README.md.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tools/sdb/sdb_data.h"

namespace kvs::sdb {
namespace {

// Bounds the magnitude of a number in the sources. With the largest phase weight, 1000%, one such
// number contributes at most 1000000, which is exactly kMaxEntry.
constexpr long long kMaxSourceValue = 100000;
constexpr long long kMaxEntry = 1000000;

using PhaseTables = std::array<Table, kPhases>;

// Cuts the line at '#' and splits the rest at spaces, tabs and carriage returns, so files with
// CRLF line ends parse the same. A blank or comment-only line gives an empty list, which File and
// Grid skip.
std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> out;
  size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// Reads an optional sign and decimal digits that must fill the whole of s. The sign is handled
// here because from_chars does not accept '+'. On failure *v is unchanged.
bool ParseInt(std::string_view s, long long* v) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Without the digit test "+-5" would pass, since from_chars accepts a minus sign itself.
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  long long x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (x > kMaxSourceValue) return false;
  *v = neg ? -x : x;
  return true;
}

// The first character must be a letter or underscore, so a table name cannot be read as a number;
// Lookup depends on this to tell names from strategies.
bool IsName(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '-';
  });
}

// v × percent / 100, rounded half away from zero.
long long Weighted(long long v, int percent) {
  long long n = v * percent;
  long long q = n / 100, r = n % 100;
  // Division truncates toward zero, so the remainder has the sign of n. For v = 5 at 50%, n = 250
  // gives q = 2 and r = 50, rounded to 3; v = -5 gives -3.
  if (2 * (r < 0 ? -r : r) >= 100) q += n < 0 ? -1 : 1;
  return q;
}

// Executes the sources statement by statement. A heading selects target_, a phase statement sets
// weight_, and row statements change the target under those weights. One Parser serves all files,
// so named tables and strategies from an earlier file can be parents in a later one.
class Parser {
 public:
  explicit Parser(Database* db) : db_(db) {}

  bool File(const SourceFile& file, std::string* error) {
    file_ = &file;
    lines_.clear();
    std::istringstream in(file.text);
    for (std::string l; std::getline(in, l);) lines_.push_back(l);
    // Clearing the target makes each file begin with its own heading; rows cannot run on into the
    // last table of the file before.
    target_ = nullptr;
    // line_ is a member because Grid moves it forward over the ranks it consumes; the loop then
    // goes on after the board.
    for (line_ = 0; line_ < lines_.size(); ++line_) {
      std::vector<std::string> t = Tokens(lines_[line_]);
      if (t.empty()) continue;
      if (!Statement(t)) {
        *error = file.name + ":" + std::to_string(err_line_ + 1) + ": " + msg_;
        return false;
      }
    }
    return true;
  }

 private:
  // Returns false so that callers can write return Fail(...). The line is noted at this moment,
  // counted from 0; File adds 1 for the message.
  bool Fail(std::string msg) {
    msg_ = std::move(msg);
    err_line_ = line_;
    return false;
  }

  bool Statement(const std::vector<std::string>& t) {
    if (t[0] == "table" || t[0] == "strategy") return Begin(t);
    if (t[0] == "phase") return Phase(t);
    if (t[0].size() == 1 && RowOfLetter(t[0][0]) >= 0) return RowStatement(t);
    return Fail("unknown statement '" + t[0] + "'");
  }

  bool Begin(const std::vector<std::string>& t) {
    if (t.size() != 2 && !(t.size() == 4 && t[2] == "from"))
      return Fail("expected '" + t[0] + " NAME [from PARENT]'");
    // Zero-initialised, so a table without a parent starts with 0 on every square.
    PhaseTables start{};
    if (t.size() == 4) {
      // The parent is looked up before the new table is registered, so a table cannot name itself,
      // and a parent has to be defined earlier in the sources.
      const PhaseTables* parent = Lookup(t[3]);
      if (parent == nullptr) return Fail("unknown parent '" + t[3] + "'");
      // A full copy: changes to the new table leave the parent alone.
      start = *parent;
    }
    if (t[0] == "table") {
      if (!IsName(t[1])) return Fail("bad table name '" + t[1] + "'");
      if (named_.count(t[1]) != 0) return Fail("table '" + t[1] + "' defined twice");
      // Inserting into a std::map does not move its other elements, so this pointer stays valid as
      // more tables are added.
      target_ = &named_[t[1]];
    } else {
      long long n = -1;
      if (!ParseInt(t[1], &n) || n < 0 || n >= kStrategies)
        return Fail("strategy number must be 0.." + std::to_string(kStrategies - 1));
      if (db_->defined[n]) return Fail("strategy " + t[1] + " defined twice");
      db_->defined[n] = true;
      target_ = &db_->tables[n];
    }
    *target_ = start;
    // The phase selection does not carry over from the table before: each heading starts with all
    // phases at 100%.
    for (int p = 0; p < kPhases; ++p) weight_[p] = 100;
    return true;
  }

  const PhaseTables* Lookup(const std::string& name) const {
    long long n = -1;
    // Anything that parses as a number means a strategy, and it must already be defined; other
    // text is searched among the named tables.
    if (ParseInt(name, &n)) {
      if (n < 0 || n >= kStrategies || !db_->defined[n]) return nullptr;
      return &db_->tables[n];
    }
    auto it = named_.find(name);
    return it == named_.end() ? nullptr : &it->second;
  }

  bool Phase(const std::vector<std::string>& t) {
    if (target_ == nullptr) return Fail("'phase' before any table");
    if (t.size() < 2) return Fail("expected 'phase P[:W%]...'");
    // -1 marks a phase that rows leave alone, and each phase statement replaces the whole
    // selection. "phase 0 1:50%" gives {100, 50, -1}. A weight of 0 still selects the phase:
    // additions then change nothing, but '=' stores its value.
    std::array<int, kPhases> w{-1, -1, -1};
    for (size_t i = 1; i < t.size(); ++i) {
      std::string_view s = t[i];
      int percent = 100;
      size_t colon = s.find(':');
      if (colon != std::string_view::npos) {
        std::string_view ws = s.substr(colon + 1);
        long long v = 0;
        // At least one character must stand before the '%', so "1:%" is rejected.
        if (ws.size() < 2 || ws.back() != '%' || !ParseInt(ws.substr(0, ws.size() - 1), &v) ||
            v < 0 || v > 1000)
          return Fail("bad phase weight '" + t[i] + "'");
        percent = static_cast<int>(v);
        s = s.substr(0, colon);
      }
      if (s == "all") {
        // Items apply from left to right and later ones override: "all:50% 2" gives {50, 50, 100}.
        for (int p = 0; p < kPhases; ++p) w[p] = percent;
      } else if (s.size() == 1 && s[0] >= '0' && s[0] < '0' + kPhases) {
        w[s[0] - '0'] = percent;
      } else {
        return Fail("bad phase '" + t[i] + "'");
      }
    }
    weight_ = w;
    return true;
  }

  // Both kinds of row statement write through here. The limit applies to the resulting entry, not
  // just to the number added, and keeps the cast to int32 exact.
  bool Store(int phase, int index, long long v) {
    if (v > kMaxEntry || v < -kMaxEntry) return Fail("value out of range");
    (*target_)[phase][index] = static_cast<std::int32_t>(v);
    return true;
  }

  bool RowStatement(const std::vector<std::string>& t) {
    if (target_ == nullptr) return Fail("row before any table");
    int row = RowOfLetter(t[0][0]);
    // A lone '=' or '+' announces a full board on the lines that follow; otherwise every token is
    // a change to one square.
    if (t.size() == 2 && (t[1] == "=" || t[1] == "+")) return Grid(row, t[1] == "+");
    if (t.size() < 2) return Fail("expected '= ', '+ ' or square changes after the row");
    for (size_t i = 1; i < t.size(); ++i) {
      const std::string& op = t[i];
      // A change is file digit, rank digit, operator and number: "76+30" adds 30 at file 7, rank
      // 6. The minimum length of 4 ensures that num below has a first character to test.
      if (op.size() < 4 || op[0] < '1' || op[0] > '9' || op[1] < '1' || op[1] > '9' ||
          (op[2] != '=' && op[2] != '+' && op[2] != '-'))
        return Fail("bad square change '" + op + "'");
      long long v = 0;
      std::string_view num = std::string_view(op).substr(3);
      // After '+' or '-' a second sign is refused, while "76=-5" is allowed because '=' carries no
      // sign of its own.
      if (op[2] != '=' && (num[0] == '+' || num[0] == '-'))
        return Fail("bad square change '" + op + "'");
      if (!ParseInt(num, &v)) return Fail("bad number in '" + op + "'");
      int index = Index(row, op[0] - '0', op[1] - '0');
      for (int p = 0; p < kPhases; ++p) {
        if (weight_[p] < 0) continue;
        long long cur = (*target_)[p][index];
        // '=' stores the number as written and ignores the weight; '+' and '-' scale it first.
        // "76-15" at 50% adds Weighted(-15, 50) = -8.
        long long next = op[2] == '=' ? v : cur + Weighted(op[2] == '+' ? v : -v, weight_[p]);
        if (!Store(p, index, next)) return false;
      }
    }
    return true;
  }

  // Reads the next nine non-blank lines as ranks 1 to 9, each with files 9 to 1. With add the
  // values are weighted and added, otherwise they replace the entries unweighted.
  bool Grid(int row, bool add) {
    size_t head = line_;
    for (int rank = 1; rank <= 9; ++rank) {
      std::vector<std::string> t;
      while (t.empty()) {
        if (++line_ >= lines_.size()) {
          // Puts the error on the row statement that opened the board instead of past the end of
          // the file.
          line_ = head;
          return Fail("board cut off: " + std::to_string(rank - 1) + " of 9 ranks");
        }
        t = Tokens(lines_[line_]);
      }
      if (t.size() != 9) return Fail("a rank needs 9 values, found " + std::to_string(t.size()));
      for (int col = 0; col < 9; ++col) {
        // A dot keeps the square's present value, inherited or set earlier, even when the board
        // replaces values.
        if (t[col] == ".") continue;
        long long v = 0;
        if (!ParseInt(t[col], &v)) return Fail("bad value '" + t[col] + "'");
        int index = Index(row, 9 - col, rank);
        for (int p = 0; p < kPhases; ++p) {
          if (weight_[p] < 0) continue;
          long long next = add ? (*target_)[p][index] + Weighted(v, weight_[p]) : v;
          if (!Store(p, index, next)) return false;
        }
      }
    }
    return true;
  }

  Database* db_;
  // These tables serve as parents only; they are not part of the Database and so do not reach the
  // output file.
  std::map<std::string, PhaseTables> named_;
  PhaseTables* target_ = nullptr;
  std::array<int, kPhases> weight_{100, 100, 100};
  const SourceFile* file_ = nullptr;
  std::vector<std::string> lines_;
  size_t line_ = 0;
  size_t err_line_ = 0;
  std::string msg_;
};

}  // namespace

int RowOfLetter(char c) {
  // The position in kRowLetters is the row number in the table, so 'S' gives 3. Lower-case letters
  // are not found.
  size_t i = kRowLetters.find(c);
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

bool ReadSourceFolder(const std::string& folder, std::vector<SourceFile>* files,
                      std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> paths;
  // The error_code forms report failure through ec instead of throwing; a failure in mid-listing
  // ends the loop and is caught by the test after it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".sdt") paths.push_back(it->path());
  }
  if (ec) {
    *error = folder + ": " + ec.message();
    return false;
  }
  if (paths.empty()) {
    *error = folder + ": no .sdt source";
    return false;
  }
  // Directory order is unspecified. Sorting fixes the parse order, which matters because parents
  // must come before the tables built on them.
  std::sort(paths.begin(), paths.end());
  files->clear();
  for (const fs::path& p : paths) {
    SourceFile f;
    f.name = p.filename().string();
    if (!ReadWholeFile(p.string(), &f.text, error)) return false;
    files->push_back(std::move(f));
  }
  return true;
}

bool ParseSources(const std::vector<SourceFile>& files, Database* db, std::string* error) {
  *db = Database{};
  Parser parser(db);
  for (const SourceFile& f : files) {
    if (!parser.File(f, error)) return false;
  }
  return true;
}

bool CheckComplete(const Database& db, std::string* error) {
  std::string missing;
  for (int s = 0; s < kStrategies; ++s) {
    // Collects every gap before failing, so one run names all the missing strategies.
    if (db.defined[s]) continue;
    if (!missing.empty()) missing += ' ';
    missing += std::to_string(s);
  }
  if (missing.empty()) return true;
  *error = "strategies without a table: " + missing;
  return false;
}

}  // namespace kvs::sdb
