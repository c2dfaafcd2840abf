// kvtrain: the check fails on each broken fixture, naming the problem and the
// rule, and passes the sound one; what it writes reads back through the
// program's own readers (record files by format, tsume.dat, the index).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/training_data.h"
#include "platform/charset.h"
#include "records/game_state.h"
#include "tools/kvtrain/train_check.h"
#include "tools/kvtrain/train_compose.h"
#include "tools/kvtrain/train_set.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const char* name) { return std::string(KVS_TEST_DATA_DIR) + "/" + name; }

CheckReport RunCheck(const std::string& root) {
  CheckOptions options;
  options.root = root;
  options.budget = 400000;
  std::FILE* out = std::tmpfile();
  TrainChecker checker(options, out);
  CheckReport report = checker.Run();
  std::fclose(out);
  return report;
}

bool Names(const CheckReport& report, const std::string& problem, const std::string& rule) {
  for (const TrainFailure& f : report.failures) {
    if (f.problem == problem && f.rule == rule) return true;
  }
  return false;
}

std::string Listed(const CheckReport& report) {
  std::string out;
  for (const TrainFailure& f : report.failures) out += f.problem + " [" + f.rule + "] " + f.detail + "\n";
  return out;
}

class KvtrainOut : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvtrain-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string root_;
};

}  // namespace

// Each fixture breaks one rule of the sets; the check reports it by problem
// and rule (other rules a fixture breaks as well may be reported besides).
TEST(KvtrainCheck, EachBrokenFixtureFailsNamingProblemAndRule) {
  struct Case {
    const char* fixture;
    const char* problem;
    const char* rule;
  };
  const Case cases[] = {
      {"second_solution", "tsume/0000", train_rule::kSecond},
      {"shorter_mate", "tsume/0000", train_rule::kShorter},
      {"interposition", "tsume/0000", train_rule::kPlayout},
      {"wrong_length", "tsume/0000", train_rule::kTsumeDat},
      {"goal_square", "nintei/0001", train_rule::kNinteiDat},
      {"group_count", "kifu/kansho.dir", train_rule::kIndex},
      {"sente_king", "tsume/0000", train_rule::kPosition},
  };
  for (const Case& c : cases) {
    const CheckReport report = RunCheck(Fixture(c.fixture));
    EXPECT_TRUE(Names(report, c.problem, c.rule)) << c.fixture << ":\n" << Listed(report);
  }
  // The second solution is the only fault of its fixture: the rule alone
  // tells the sound from the unsound.
  const CheckReport second = RunCheck(Fixture("second_solution"));
  EXPECT_EQ(second.failures.size(), 1u) << Listed(second);
}

// The sound fixture (one problem of each set, both collections) passes every
// rule; what is missing is listed, not failed, unless asked for.
TEST(KvtrainCheck, SoundFixturePassesAndListsWhatIsMissing) {
  const CheckReport report = RunCheck(Fixture("pass"));
  EXPECT_TRUE(report.failures.empty()) << Listed(report);
  EXPECT_EQ(report.checked, 5);
  EXPECT_EQ(report.missing.size(), 108u);
  CheckOptions complete;
  complete.root = Fixture("pass");
  complete.complete = true;
  complete.only = "";
  std::FILE* out = std::tmpfile();
  TrainChecker checker(complete, out);
  const CheckReport strict = checker.Run();
  std::fclose(out);
  EXPECT_TRUE(Names(strict, "tsume/0001", train_rule::kMissing));
  EXPECT_FALSE(Names(strict, "tsume/0000", train_rule::kMissing));
}

// What --write lays out is read the way the modes read it: the dojo file as
// code 6, the certification file by extension, tsume.dat by LoadTsumeTable,
// nintei.dat line by line, the index by the dialog's rule.
TEST_F(KvtrainOut, WrittenFilesReadBackThroughTheProgramsReaders) {
  std::vector<std::string> errors;
  ASSERT_TRUE(WriteTrainingData(Fixture("pass"), root_, &errors)) << (errors.empty() ? "" : errors[0]);

  Scratch scratch;
  std::vector<TrainProblem> sources = LoadProblems(Fixture("pass"));
  GameState source;
  ASSERT_TRUE(scratch.ReadKifText(sources[0].cp932, &source));

  GameState dojo;
  int format = KIFU_FORMAT_CKF;
  ASSERT_TRUE(dojo.OpenFile((root_ + "/training/tsume/0000.ckf").c_str(), format, false));
  EXPECT_TRUE(dojo.position->Equals(*source.position));
  EXPECT_EQ(MainLine(dojo), MainLine(source));
  EXPECT_EQ(MainLine(dojo).size(), 3u);
  EXPECT_STREQ(dojo.record->root->comment.GetText(), source.record->root->comment.GetText());
  // Encoded: no record text in the clear, no line breaks.
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(root_ + "/training/tsume/0000.ckf", &bytes));
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find("手合割"), std::string::npos);

  GameState nintei;
  int by_extension = 0;
  ASSERT_TRUE(nintei.OpenFile((root_ + "/training/nintei/0003.bkf").c_str(), by_extension, false));
  EXPECT_EQ(MainLine(nintei).size(), 5u);
  EXPECT_EQ(nintei.position->GetSquare(1, 1).GetValue(), KOMA_OU | KOMA_GOTE);

  TsumeProblemTable table{};
  table[0][1][0] = 99;
  EXPECT_EQ(LoadTsumeTable(table, root_), 0) << "one problem of 48";
  EXPECT_EQ(table[0][0][0], 3);
  EXPECT_EQ(table[0][0][1], 1);
  EXPECT_EQ(table[0][0][2], 0);
  EXPECT_EQ(table[0][1][0], 99);

  std::string dat;
  ASSERT_TRUE(ReadWholeFile(root_ + "/data/nintei.dat", &dat));
  EXPECT_EQ(dat, "62 62 11\r\n");
  const std::optional<NinteiGoal> goal = ReadNinteiGoal(root_, 0, 2);
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->file, 1);
  EXPECT_EQ(goal->rank, 1);
  ASSERT_TRUE(ReadWholeFile(root_ + "/data/tsume.dat", &dat));
  EXPECT_NE(dat.find("%data 3 1 0\r\n"), std::string::npos);

  std::string dir;
  ASSERT_TRUE(ReadWholeFile(root_ + "/kifu/kansho.dir", &dir));
  const std::vector<IndexEntry> tree = ReadDirFile(dir);
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].children.size(), 1u);
  EXPECT_EQ(tree[0].children[0].file, "kansho/game001.kif");
  GameState game;
  ASSERT_TRUE(game.OpenFile((root_ + "/kifu/kansho/game001.kif").c_str(), by_extension, false));
  EXPECT_EQ(MainLine(game).size(), 4u);
}

// The index as the dialog reads it: a group closes when its count of entries
// has been read (a closing group counts as one entry of its parent), a count
// below 1 counts as 1; the written form of a tree reads back as that tree.
TEST(KvtrainIndex, DirReaderClosesGroupsByTheirCounts) {
  const std::vector<IndexEntry> read =
      ReadDirFile("%node A\t2\r\n%leaf r1\tf1\r\n%node B\t1\r\n%leaf r2\tf2\r\n%leaf r3\tf3\r\n"
                  "%node C\r\n%leaf r4\tf4\r\n%leaf r5\tf5\r\n%NODE D\t1\r\n");
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].title, "A");
  ASSERT_EQ(read[0].children.size(), 2u);
  EXPECT_EQ(read[0].children[1].title, "B");
  ASSERT_EQ(read[0].children[1].children.size(), 1u);
  EXPECT_EQ(read[0].children[1].children[0].file, "f2");
  EXPECT_EQ(read[1].file, "f3");
  EXPECT_EQ(read[2].title, "C");
  EXPECT_EQ(read[2].children.size(), 1u) << "no count: one entry";
  EXPECT_EQ(read[3].file, "f5");

  TrainIndex index;
  ASSERT_TRUE(ParseIndexSource("# comment\n%node G\t2\n  %node H\t1\n    %leaf a\tx/a.kif\n  %leaf b\tx/b.kif\n"
                               "%leaf c\tx/c.kif\n",
                               &index));
  const std::vector<IndexEntry> back = ReadDirFile(FormatDirFile(index.top));
  ASSERT_EQ(back.size(), 2u);
  ASSERT_EQ(back[0].children.size(), 2u);
  EXPECT_EQ(back[0].children[0].children[0].file, "x/a.kif");
  EXPECT_EQ(back[0].children[1].file, "x/b.kif");
  EXPECT_EQ(back[1].file, "x/c.kif");

  // A TAB inside a title, an indent below no group: refused with the line.
  TrainIndex bad;
  EXPECT_FALSE(ParseIndexSource("%leaf a\tb\tc.kif\n    %leaf d\te.kif\n", &bad));
  ASSERT_EQ(bad.errors.size(), 2u);
  EXPECT_EQ(bad.errors[0].rfind("line 1:", 0), 0u);
  EXPECT_EQ(bad.errors[1].rfind("line 2:", 0), 0u);
}

// What the composer prints is a source file that, with an introduction
// added, passes every rule of the check.
TEST_F(KvtrainOut, ComposedProblemPassesTheCheck) {
  ComposeOptions options;
  options.length = 3;
  options.seed = 7;
  options.tries = 2000;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_EQ(Compose(options, out), 1);
  std::fclose(out);
  std::string problem(text, size);
  std::free(text);
  problem = problem.substr(problem.find('\n') + 1);
  const size_t column = problem.find(kvs::platform::Cp932ToUtf8("手数----"));
  ASSERT_NE(column, std::string::npos);
  problem.insert(column, "*intro\n");
  fs::create_directories(root_ + "/training/tsume");
  ASSERT_TRUE(WriteWholeFile(root_ + "/training/tsume/0000.kif", problem));
  const CheckReport report = RunCheck(root_);
  EXPECT_EQ(report.checked, 1);
  EXPECT_TRUE(report.failures.empty()) << Listed(report) << problem;
}

// The shipped files the build laid out beside the program, opened the way
// the modes open them: the dojo problems by "%d%03d.ckf" as code 6, the
// certification problems by "%02d%02d.bkf" by extension, tsume.dat through
// LoadTsumeTable, nintei.dat through ReadNinteiGoal.
TEST(KvtrainShipped, EveryWrittenFileOpensAsTheModesOpenIt) {
  const std::string root = KVS_TRAIN_DATA_ROOT;
  const std::vector<TrainProblem> sources = LoadProblems(KVS_TRAIN_SOURCE_DIR);
  TsumeProblemTable table{};
  const int complete = LoadTsumeTable(table, root);
  int opened = 0;
  bool all_tsume = true;
  for (const TrainProblem& p : sources) {
    if (p.source_path.empty()) {
      if (p.kind == TrainSetKind::kTsume) all_tsume = false;
      continue;
    }
    char name[64];
    int format = KIFU_FORMAT_CKF;
    if (p.kind == TrainSetKind::kNintei) {
      std::snprintf(name, sizeof name, "/training/nintei/%02d%02d.bkf", p.group, p.number);
      format = 0;
    } else {
      std::snprintf(name, sizeof name, "/training/%s/%d%03d.ckf", SetFolder(p.kind), p.group, p.number);
    }
    GameState game;
    ASSERT_TRUE(game.OpenFile((root + name).c_str(), format, false)) << name;
    EXPECT_EQ(static_cast<int>(MainLine(game).size()), p.length) << name;
    ++opened;
    if (p.kind == TrainSetKind::kTsume) {
      EXPECT_EQ(table[p.group][p.number][0], p.length) << name;
      EXPECT_EQ(table[p.group][p.number][1], p.minutes) << name;
      EXPECT_EQ(table[p.group][p.number][2], p.grade) << name;
    }
    if (p.kind == TrainSetKind::kNintei) {
      // The goal as the certification reads it: line rank + 1, number
      // p.number of three.
      const std::optional<NinteiGoal> goal = ReadNinteiGoal(root, p.group, p.number - 1);
      ASSERT_TRUE(goal) << name;
      EXPECT_EQ(game.position->GetSquare(goal->file, goal->rank).GetValue(), KOMA_OU | KOMA_GOTE) << name;
    }
  }
  EXPECT_EQ(complete, all_tsume ? 1 : 0);
  std::printf("opened %d shipped problem files\n", opened);
}

namespace {

void CollectLeaves(const std::vector<IndexEntry>& entries, std::vector<std::string>* files) {
  for (const IndexEntry& e : entries) {
    if (e.group) CollectLeaves(e.children, files);
    else files->push_back(e.file);
  }
}

// Every record a shipped index names opens from where the record choice
// looks for it (the install's kifu/ folder), by its extension, with moves.
TEST(KvtrainShipped, EveryCollectionRecordOpensFromItsIndex) {
  const std::string root = KVS_TRAIN_DATA_ROOT;
  for (const char* index : {"kansho.dir", "edotsume.dir"}) {
    SCOPED_TRACE(index);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(root + "/kifu/" + index, &text));
    std::vector<std::string> files;
    CollectLeaves(ReadDirFile(text), &files);
    EXPECT_FALSE(files.empty());
    for (const std::string& file : files) {
      GameState game;
      int format = 0;
      ASSERT_TRUE(game.OpenFile((root + "/kifu/" + file).c_str(), format, false)) << file;
      EXPECT_FALSE(MainLine(game).empty()) << file;
    }
  }
}

}  // namespace
