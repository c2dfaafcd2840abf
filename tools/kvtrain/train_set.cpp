// Sources, indexes and the written files of the training sets.
#include "tools/kvtrain/train_set.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/charset.h"
#include "records/kifu_position.h"
#include "records/text_string.h"

namespace fs = std::filesystem;

namespace {

// Grade names of tsume.dat's third number, index 0 to 6.
const char* const kGradeNames[] = {"なし", "初段", "二段", "三段", "四段", "五段", "六段"};

// Special words that may follow a move number without being a move.
const char* const kSpecialWords[] = {"中断", "詰み", "投了", "切れ負け", "反則負け", "反則勝ち",
                                     "負け", "勝ち", "千日手", "引き分け", "持将棋"};

// Blank lines are kept, so a caller that counts the results gets the source's own line numbers.
// The trimming drops a trailing TAB too: an index line with a title and nothing behind its TAB
// arrives without the TAB. Working by bytes does not split a CP932 character, whose second byte is
// 0x40 or above.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Digits in ASCII or full width at p; -1 when there are none.
int ParseNumberAt(const char* p) {
  // Reading stops at the first character that is no digit, so text behind the number is ignored:
  // "15分" gives 15. The two widths may be mixed within one number. The flag any tells a real 0
  // from no digits at all.
  int value = 0;
  bool any = false;
  for (;;) {
    if (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      ++p;
      any = true;
      continue;
    }
    int digit = 0;
    const int used = ParseZenkakuDigit(p, &digit);
    if (used > 0 && digit >= 0) {
      value = value * 10 + digit;
      p += used;
      any = true;
      continue;
    }
    break;
  }
  return any ? value : -1;
}

// "５一" or "51": file * 10 + rank, -1 when not a square.
int ParseSquare(const char* p) {
  // The second character is looked at only once the first has proved to be a digit, so an empty
  // string is not read past its end. Text behind the two digits is ignored.
  if (p[0] >= '1' && p[0] <= '9' && p[1] >= '1' && p[1] <= '9') return (p[0] - '0') * 10 + (p[1] - '0');
  int file = 0, rank = 0;
  const int used = ParseZenkakuDigit(p, &file);
  if (used <= 0) return -1;
  if (ParseKanjiNumber(p + used, &rank) <= 0) return -1;
  // Keeps the result within 11 to 99 with no zero digit, the range SquareName can turn back into
  // text.
  if (file < 1 || file > 9 || rank < 1 || rank > 9) return -1;
  return file * 10 + rank;
}

// The header lines the tool reads ("#" lines, which the record library
// skips): 手数, 目安, 段位 and 目標.
void ReadHeaderLines(TrainProblem* p) {
  // The text and the literals compared here are both CP932. Lines with an unknown name, or without
  // the full-width colon, are passed over as ordinary remarks. When a name comes twice the later
  // value stands, but an error noted for the earlier one stays.
  for (const std::string& line : SplitLines(p->cp932)) {
    if (line.empty() || line[0] != '#') continue;
    std::string key = line.substr(1);
    while (!key.empty() && key[0] == ' ') key.erase(0, 1);
    const size_t colon = key.find("：");
    if (colon == std::string::npos) continue;
    const std::string name = key.substr(0, colon);
    std::string value = key.substr(colon + std::strlen("："));
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    const std::string shown = kvs::platform::Cp932ToUtf8(line);
    if (name == "手数") {
      // A length of 0 is refused like a missing number, since a problem needs at least one move;
      // the minutes below may be 0.
      p->length = ParseNumberAt(value.c_str());
      if (p->length < 1) p->header_errors.push_back("unreadable length line: " + shown);
    } else if (name == "目安") {
      p->minutes = ParseNumberAt(value.c_str());
      if (p->minutes < 0) p->header_errors.push_back("unreadable minutes line: " + shown);
    } else if (name == "段位") {
      // Cleared first, so that an unknown name is noticed even after an earlier good line. The
      // whole value must match, which works because SplitLines has cut trailing blanks. The index
      // is the grade: "二段" gives 2.
      p->grade = -1;
      for (int g = 0; g < 7; ++g) {
        if (value == kGradeNames[g]) p->grade = g;
      }
      if (p->grade < 0) p->header_errors.push_back("unknown grade: " + shown);
    } else if (name == "目標") {
      p->goal = ParseSquare(value.c_str());
      if (p->goal < 0) p->header_errors.push_back("unreadable goal square: " + shown);
    }
  }
}

// "%node" or "%leaf" line of an index source: depth from the indent (two
// blanks a level), title, and the field behind the TAB.
struct IndexLine {
  int depth = 0;
  bool group = false;
  std::string title;
  std::string field;
};

// Splits one line, for example two blanks, "%node Castles", a TAB and "3" into depth 1, group
// true, title "Castles" and field "3". The out struct must be fresh: a leaf leaves group at its
// default, and on false some members may already be set.
bool ParseIndexLine(const std::string& line, IndexLine* out, std::string* error) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent % 2 != 0) {
    *error = "indent is not a multiple of two blanks";
    return false;
  }
  out->depth = static_cast<int>(indent / 2);
  const std::string rest = line.substr(indent);
  if (rest.compare(0, 5, "%node") == 0) {
    out->group = true;
  } else if (rest.compare(0, 5, "%leaf") != 0) {
    *error = "neither %node nor %leaf";
    return false;
  }
  std::string body = rest.substr(5);
  while (!body.empty() && body[0] == ' ') body.erase(0, 1);
  const size_t tab = body.find('\t');
  // A line whose field is empty ends here too, as SplitLines has already cut its trailing TAB.
  if (tab == std::string::npos) {
    *error = "no TAB between the title and its field";
    return false;
  }
  out->title = body.substr(0, tab);
  out->field = body.substr(tab + 1);
  // The written index separates title and field by a single TAB, so a second one would make
  // ReadDirFile cut the line in the wrong place.
  if (out->field.find('\t') != std::string::npos) {
    *error = "the title holds a TAB";
    return false;
  }
  if (out->title.empty()) {
    *error = "empty title";
    return false;
  }
  return true;
}

// The indent is not written; a reader finds the nesting from the counts alone. The count is the
// one the source states, not the number of children, so the two must agree for the groups to close
// where the source closes them.
void AppendDir(const std::vector<IndexEntry>& entries, std::string* out) {
  for (const IndexEntry& e : entries) {
    if (e.group) {
      *out += "%node " + e.title + "\t" + std::to_string(e.count) + "\n";
      AppendDir(e.children, out);
    } else {
      *out += "%leaf " + e.title + "\t" + e.file + "\n";
    }
  }
}

std::string PathOf(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

bool MakeFolders(const std::string& file) {
  // create_directories answers false when the folders already exist, so success is judged by the
  // error code instead of the result.
  std::error_code error;
  fs::create_directories(fs::path(file).parent_path(), error);
  return !error;
}

// Depth first, in source order. The pointers lead into the entries themselves, so the tree must
// outlive them and must not change while they are in use.
void CollectLeaves(const std::vector<IndexEntry>& entries, std::vector<const IndexEntry*>* out) {
  for (const IndexEntry& e : entries) {
    if (e.group) {
      CollectLeaves(e.children, out);
    } else {
      out->push_back(&e);
    }
  }
}

}  // namespace

// Names the first lack only. The dojo kind kDaido needs nothing but its length; 0 minutes and
// grade 0 count as given, because -1 marks a missing value.
std::string MissingHeaders(const TrainProblem& p) {
  if (p.length < 1) return "no length header line";
  if (p.kind == TrainSetKind::kTsume && (p.minutes < 0 || p.grade < 0)) return "no minutes or grade header line";
  if (p.kind == TrainSetKind::kNintei && p.goal < 0) return "no goal square header line";
  return "";
}

const char* SetFolder(TrainSetKind kind) {
  switch (kind) {
    case TrainSetKind::kTsume: return "tsume";
    case TrainSetKind::kDaido: return "daido";
    default: return "nintei";
  }
}

int SetGroups(TrainSetKind kind) {
  if (kind == TrainSetKind::kTsume) return kTrainTsumeLevels;
  return kind == TrainSetKind::kDaido ? kTrainDaidoLevels : kTrainNinteiRanks;
}

int SetProblemsPerGroup(TrainSetKind kind) {
  return kind == TrainSetKind::kNintei ? kTrainNinteiProblems : kTrainDojoProblems;
}

int SetFirstNumber(TrainSetKind kind) { return kind == TrainSetKind::kNintei ? 1 : 0; }

// Both forms give four digits: tsume group 0 number 3 is "tsume/0003", certification rank 10
// problem 2 is "nintei/1002". The same id serves as source path, output path and message prefix.
std::string ProblemId(TrainSetKind kind, int group, int number) {
  char name[32];
  if (kind == TrainSetKind::kNintei) {
    std::snprintf(name, sizeof name, "%s/%02d%02d", SetFolder(kind), group, number);
  } else {
    std::snprintf(name, sizeof name, "%s/%d%03d", SetFolder(kind), group, number);
  }
  return name;
}

std::string ProblemOutputPath(const TrainProblem& p) {
  return "training/" + p.id + (p.kind == TrainSetKind::kNintei ? ".bkf" : ".ckf");
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::error_code error;
  // Opening a folder as a stream can succeed on POSIX systems and fail only when read, so folders
  // are turned away first.
  if (fs::is_directory(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  // An empty file is a success with an empty string: inserting nothing marks the string stream as
  // failed, not the input.
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  if (!MakeFolders(path)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closed before the test, so that an error while flushing the last bytes shows in the result.
  out.close();
  return static_cast<bool>(out);
}

std::string WithCrlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Looks back in the input, not in the output, so a line end that is already CR LF passes
    // unchanged: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string SquareName(int square) {
  // Squares are file * 10 + rank, so 50 has no rank and gives "?", as does the -1 of a missing
  // goal. The check also keeps both indexes below within 1 to 9.
  if (square < 11 || square > 99 || square % 10 == 0) return "?";
  static const char* const kFiles[] = {"", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  static const char* const kRanks[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  return kvs::platform::Cp932ToUtf8(std::string(kFiles[square / 10]) + kRanks[square % 10]);
}

// A line counts when it starts, after blanks, with an ASCII number followed by some text that is
// no special word. "   1 ４八銀(39)" counts; "  12 投了" and a bare "12" do not.
int CountMoveLines(const std::string& cp932) {
  int count = 0;
  for (const std::string& line : SplitLines(cp932)) {
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] < '0' || line[i] > '9') continue;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) continue;
    bool special = false;
    for (const char* word : kSpecialWords) {
      // Compared as a prefix, so a time note behind the word does not turn it into a move.
      if (line.compare(i, std::strlen(word), word) == 0) special = true;
    }
    if (!special) ++count;
  }
  return count;
}

// Unreadable header lines do not make this false; they gather in header_errors for the caller to
// judge. The conversion has to come first, since the header and move scans work on the CP932 text.
bool LoadProblemSource(const std::string& path, TrainProblem* p, std::string* error) {
  std::string utf8;
  if (!ReadWholeFile(path, &utf8)) {
    *error = "cannot read " + path;
    return false;
  }
  if (!kvs::platform::Utf8ToCp932(utf8, &p->cp932)) {
    *error = path + " holds text that CP932 cannot hold";
    return false;
  }
  p->source_path = path;
  ReadHeaderLines(p);
  p->move_lines = CountMoveLines(p->cp932);
  return true;
}

std::vector<TrainProblem> LoadProblems(const std::string& root) {
  std::vector<TrainProblem> out;
  // The order of kinds, groups and numbers is relied on later: FormatTsumeDat writes its lines in
  // this order and the position is the only key. Each slot is pushed even without a source, 48 +
  // 32 + 33 = 113 in all.
  for (TrainSetKind kind : {TrainSetKind::kTsume, TrainSetKind::kDaido, TrainSetKind::kNintei}) {
    for (int g = 0; g < SetGroups(kind); ++g) {
      for (int i = 0; i < SetProblemsPerGroup(kind); ++i) {
        TrainProblem p;
        p.kind = kind;
        p.group = g;
        p.number = i + SetFirstNumber(kind);
        p.id = ProblemId(kind, g, p.number);
        const std::string path = PathOf(root, "training/" + p.id + ".kif");
        std::error_code ec;
        if (fs::exists(path, ec)) {
          std::string error;
          if (!LoadProblemSource(path, &p, &error)) {
            // LoadProblemSource leaves the path empty when it fails. Setting it here makes the
            // slot count as present but faulty, so WriteTrainingData reports it instead of
            // skipping it as missing.
            p.source_path = path;
            p.header_errors.push_back(error);
          }
        }
        out.push_back(std::move(p));
      }
    }
  }
  return out;
}

// A bad line is noted and skipped, and reading goes on, so one run lists the errors of the whole
// source.
bool ParseIndexSource(const std::string& utf8, TrainIndex* index) {
  std::string cp932;
  if (!kvs::platform::Utf8ToCp932(utf8, &cp932)) {
    index->errors.push_back("text that CP932 cannot hold");
    return false;
  }
  // The open groups by depth; each holds the entry list to append to.
  std::vector<std::vector<IndexEntry>*> open = {&index->top};
  int number = 0;
  for (const std::string& line : SplitLines(cp932)) {
    // Counted before blank and "#" lines are skipped, so messages name the line an editor shows.
    ++number;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    IndexLine parsed;
    std::string error;
    if (!ParseIndexLine(line, &parsed, &error)) {
      index->errors.push_back("line " + std::to_string(number) + ": " + error);
      continue;
    }
    // The list holds the top plus one entry for each open group, so a line may go at most one
    // level below the last group. After a leaf at depth 1 the size is 2, and a line at depth 2 is
    // refused.
    if (parsed.depth >= static_cast<int>(open.size())) {
      index->errors.push_back("line " + std::to_string(number) + ": indented below no group");
      continue;
    }
    // Closes the groups at this depth and deeper before the append. This order matters: appending
    // may move the entries of that list, and a pointer to the children of one of them would then
    // dangle. Lists further out do not grow while an inner group is open.
    open.resize(static_cast<size_t>(parsed.depth) + 1);
    IndexEntry e;
    e.group = parsed.group;
    e.title = parsed.title;
    e.line = number;
    if (parsed.group) {
      // A field that is no number gives 0. The count is stored as stated and not compared with the
      // children here.
      e.count = std::atoi(parsed.field.c_str());
    } else {
      e.file = parsed.field;
    }
    open.back()->push_back(std::move(e));
    if (parsed.group) {
      // The size is still that of the levels above the new group, so depths 0 to 30 pass and depth
      // 31 is the first one refused.
      if (open.size() > 31) {
        index->errors.push_back("line " + std::to_string(number) + ": groups nest deeper than 31");
      }
      open.push_back(&open.back()->back().children);
    }
  }
  return index->errors.empty();
}

std::vector<TrainIndex> LoadIndexes(const std::string& root) {
  std::vector<TrainIndex> out;
  for (const char* name : {"kansho", "edotsume"}) {
    TrainIndex index;
    index.name = name;
    const std::string path = PathOf(root, std::string("kifu/") + name + ".idx");
    std::string utf8;
    std::error_code ec;
    if (fs::exists(path, ec)) {
      index.source_path = path;
      if (!ReadWholeFile(path, &utf8)) {
        index.errors.push_back("cannot read " + path);
      } else {
        // The result can be ignored, because the errors stay in the index and WriteTrainingData
        // looks at them there.
        ParseIndexSource(utf8, &index);
      }
    }
    out.push_back(std::move(index));
  }
  return out;
}

std::vector<IndexEntry> ReadDirFile(const std::string& cp932) {
  std::vector<IndexEntry> top;
  struct Level {
    std::vector<IndexEntry>* list;
    int remaining;
  };
  // The top list has no stated count, so it gets a very large one. The last level is the innermost
  // open group.
  std::vector<Level> levels = {{&top, 1048576}};
  // Takes the next field from *at on, first skipping blanks and TABs. A blank inside the field
  // does not end it, so titles may hold blanks.
  auto field = [](const std::string& text, size_t* at) {
    while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t' || text[*at] == '\r' || text[*at] == '\n')) {
      ++*at;
    }
    const size_t start = *at;
    while (*at < text.size() && text[*at] != '\t' && text[*at] != '\r' && text[*at] != '\n') ++*at;
    return text.substr(start, *at - start);
  };
  for (const std::string& line : SplitLines(cp932)) {
    if (line.size() < 5 || line[0] != '%') continue;
    const std::string keyword = line.substr(0, 5);
    const bool group = keyword == "%node";
    if (!group && keyword != "%leaf") continue;
    size_t at = 5;
    IndexEntry e;
    e.group = group;
    e.title = field(line, &at);
    const std::string second = field(line, &at);
    if (group) {
      // At least 1, because the remaining count is tested only after a leaf: a group stays open
      // until its first entry has been read.
      e.count = std::max(1, std::atoi(second.c_str()));
      levels.back().list->push_back(std::move(e));
      // Deeper groups than the format's 31 stay closed; their entries land
      // in the innermost open group.
      IndexEntry& opened = levels.back().list->back();
      // The pointer stays good while the group is open, since its parent's list gets no new entry
      // until the group is popped.
      if (levels.size() <= 31) levels.push_back({&opened.children, opened.count});
      continue;
    }
    e.file = second;
    levels.back().list->push_back(std::move(e));
    --levels.back().remaining;
    // A group that fills up counts as one entry of its parent, which may fill up in turn. With an
    // outer count of 2 holding a leaf and a group of 1, the leaf leaves 1; the inner group's leaf
    // then closes the inner group and with it the outer.
    while (levels.back().remaining < 1) {
      if (levels.size() == 1) return top;
      levels.pop_back();
      --levels.back().remaining;
    }
  }
  return top;
}

// The titles and file names are CP932 already, as is the heading literal, so the result is CP932
// throughout. ReadDirFile skips the heading because it does not start with "%".
std::string FormatDirFile(const std::vector<IndexEntry>& top) {
  std::string out = "# ";
  out += "棋譜選択の索引";
  out += "\n";
  AppendDir(top, &out);
  return WithCrlf(out);
}

Scratch::Scratch() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kvtrain.XXXXXX";
  // mkdtemp writes the real name over the X characters, so it needs a writable copy that ends in a
  // zero byte. If it fails path_ stays empty, and ReadKifText then answers false.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

Scratch::~Scratch() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

bool Scratch::ReadKifText(const std::string& cp932, GameState* game) {
  if (path_.empty()) return false;
  // A new serial number for each call gives each text its own name, even if an earlier file could
  // not be removed; the destructor clears what is left.
  const std::string file = PathOf(path_, "record" + std::to_string(++serial_) + ".kif");
  if (!WriteWholeFile(file, cp932)) return false;
  const bool ok = OpenRecord(file, KIFU_FORMAT_KIF, game);
  std::error_code error;
  fs::remove(file, error);
  return ok;
}

bool OpenRecord(const std::string& path, int format, GameState* game) {
  int code = format;
  return game->OpenFile(path.c_str(), code, false);
}

std::string FormatTsumeDat(const std::vector<TrainProblem>& problems) {
  std::string out = "# 詰将棋道場の問題表: 手数 目安の分 段位 (0 なし, 1 初段 .. 6 六段)\n";
  for (const TrainProblem& p : problems) {
    if (p.kind != TrainSetKind::kTsume) continue;
    if (p.source_path.empty()) break;
    char line[96];
    std::snprintf(line, sizeof line, "# %s\n%%data %d %d %d\n", p.id.c_str(), p.length, p.minutes, p.grade);
    out += line;
  }
  return WithCrlf(out);
}

std::string FormatNinteiDat(const std::vector<TrainProblem>& problems) {
  std::string out;
  for (int rank = 0; rank < kTrainNinteiRanks; ++rank) {
    int goals[kTrainNinteiProblems] = {-1, -1, -1};
    for (const TrainProblem& p : problems) {
      if (p.kind == TrainSetKind::kNintei && p.group == rank && !p.source_path.empty()) {
        // Certification problems count from 1, the array from 0.
        goals[p.number - 1] = p.goal;
      }
    }
    // A rank needs all three goals. The first rank that lacks one ends the table, since a line's
    // position is its rank.
    if (goals[0] < 0 || goals[1] < 0 || goals[2] < 0) break;
    char line[48];
    std::snprintf(line, sizeof line, "%d %d %d\n", goals[0], goals[1], goals[2]);
    out += line;
  }
  return WithCrlf(out);
}

// A failure is noted and the work goes on with the next item. The result is judged by the whole
// list, so *errors should come in empty: messages from before the call would also make it false.
bool WriteTrainingData(const std::string& root, const std::string& out_root, std::vector<std::string>* errors) {
  Scratch scratch;
  const std::vector<TrainProblem> problems = LoadProblems(root);
  for (const TrainProblem& p : problems) {
    // A missing source is no error; the slot is just not written.
    if (p.source_path.empty()) continue;
    if (!p.header_errors.empty()) {
      errors->push_back(p.id + ": " + p.header_errors.front());
      continue;
    }
    const std::string missing = MissingHeaders(p);
    if (!missing.empty()) {
      errors->push_back(p.id + ": " + missing);
      continue;
    }
    GameState game;
    // The source file itself is UTF-8, so the record library is given the converted CP932 text
    // through a scratch file.
    if (!scratch.ReadKifText(p.cp932, &game)) {
      errors->push_back(p.id + ": the record library does not read " + p.source_path);
      continue;
    }
    const std::string target = PathOf(out_root, ProblemOutputPath(p));
    int format = p.kind == TrainSetKind::kNintei ? 0 : KIFU_FORMAT_CKF;
    if (!MakeFolders(target) || !game.SaveFile(target.c_str(), format)) {
      errors->push_back(p.id + ": cannot write " + target);
    }
  }
  // The two tables are written even when problems above have failed.
  if (!WriteWholeFile(PathOf(out_root, "data/tsume.dat"), FormatTsumeDat(problems))) {
    errors->push_back("cannot write data/tsume.dat");
  }
  if (!WriteWholeFile(PathOf(out_root, "data/nintei.dat"), FormatNinteiDat(problems))) {
    errors->push_back("cannot write data/nintei.dat");
  }
  for (const TrainIndex& index : LoadIndexes(root)) {
    if (index.source_path.empty()) continue;
    // An index with errors is left out whole, its records as well as its .dir file, and only its
    // first error is passed on.
    if (!index.errors.empty()) {
      errors->push_back(index.name + ".idx: " + index.errors.front());
      continue;
    }
    std::vector<const IndexEntry*> leaves;
    CollectLeaves(index.top, &leaves);
    for (const IndexEntry* leaf : leaves) {
      // The index holds the name in CP932; the source and the target are opened under its UTF-8
      // form.
      const std::string name = kvs::platform::Cp932ToUtf8(leaf->file);
      TrainProblem record;
      std::string error;
      // Used here for the conversion to CP932. Collection records need no header lines, so
      // header_errors is not looked at.
      if (!LoadProblemSource(PathOf(root, "kifu/" + name), &record, &error)) {
        errors->push_back(index.name + ": " + error);
        continue;
      }
      GameState game;
      const std::string target = PathOf(out_root, "kifu/" + name);
      int format = 0;
      if (!scratch.ReadKifText(record.cp932, &game)) {
        errors->push_back(index.name + ": the record library does not read " + name);
      } else if (!MakeFolders(target) || !game.SaveFile(target.c_str(), format)) {
        errors->push_back(index.name + ": cannot write " + target);
      }
    }
    // Written even if some of its records failed above; the messages for those are already in
    // *errors.
    if (!WriteWholeFile(PathOf(out_root, "kifu/" + index.name + ".dir"), FormatDirFile(index.top))) {
      errors->push_back("cannot write kifu/" + index.name + ".dir");
    }
  }
  return errors->empty();
}
