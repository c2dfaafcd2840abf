// The whole update against temporary installations, prompts scripted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <map>
#include <vector>

#include "engine/book/book_file.h"
#include "tests/updater/updater_test_support.h"
#include "updater/joseki_table.h"
#include "updater/update_flow.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace {

using namespace updatertest;
using namespace kvs::updater;

// Answers prompts from a script (OK when it runs out) and keeps a trace.
class ScriptedUi : public UpdateUi {
 public:
  std::deque<int> answers;
  // When the queue is empty, choosing a file counts as cancelled too.
  std::deque<std::string> chosen_files;  // empty string: cancel
  std::vector<std::string> prompts;      // waiting prompts, in order
  // The last text set for each control; earlier texts are overwritten.
  std::map<int, std::string> items;

  void SetItemText(int control, const std::string& text) override { items[control] = text; }
  int AskUser(const std::string& text, int mode) override {
    // Other modes do not wait for the user: they get the latest answer again, are not recorded in
    // prompts and use up nothing from the script.
    if (mode != kAskOk && mode != kAskOkCancel) return last_;
    prompts.push_back(text);
    // Set afresh for each waiting prompt, so a script that has run out answers OK and does not
    // repeat its last entry.
    last_ = kAnswerOk;
    if (!answers.empty()) {
      last_ = answers.front();
      answers.pop_front();
    }
    return last_;
  }
  bool ChooseExecutable(const Edition&, std::string* path) override {
    // A cancelling empty string stays at the front, so later calls are cancelled as well. The path
    // is left alone then.
    if (chosen_files.empty() || chosen_files.front().empty()) return false;
    *path = chosen_files.front();
    chosen_files.pop_front();
    return true;
  }
  bool Shown(const std::string& text) const {
    for (const std::string& p : prompts) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Counts prompts that contain the text, not occurrences: a prompt holding it twice adds 1.
  int CountShown(const std::string& text) const {
    int n = 0;
    for (const std::string& p : prompts) n += p.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  // Kept between calls for the modes that do not wait; kAnswerNone until the first waiting prompt
  // is answered.
  int last_ = kAnswerNone;
};

// The size covers the data without the 8 bytes before it: "WAVEone" gives a size of 7 and a chunk
// of 15 bytes.
std::string Chunk(const std::string& data) {
  std::string c = "RIFF";
  Put32(&c, static_cast<uint32_t>(data.size()));
  return c + data;
}

// The bytes are read as unsigned, so 0xFF adds 255 on platforms with signed char too. The total
// wraps at 32 bits.
uint32_t Sum(const std::string& bytes) {
  uint32_t s = 0;
  for (unsigned char c : bytes) s += c;
  return s;
}

// A temporary installation of the game with one book, a package beside the
// updater and a work area for the work folder.
class UpdateFlow : public ::testing::Test {
 protected:
  // A fatal ASSERT in here keeps the test body from running, so the tests can rely on the book
  // having been saved.
  void SetUp() override {
    WriteText(dir.In("kvshogi"), "old program");
    chmod(dir.In("kvshogi").c_str(), 0755);
    WriteText(dir.In("data/readme.txt"), "old readme");
    JosekiTable t;
    ASSERT_EQ(t.Create(101), 0);
    const uint16_t codes[] = {11, 12};
    const uint32_t attrs[] = {1, 2};
    // The first two numbers are the key that Find takes and that BookPatch names: (200, 2) is
    // there to be deleted, (100, 1) to survive.
    ASSERT_EQ(t.Put(100, 1, 2, codes, attrs), 0);
    ASSERT_EQ(t.Put(200, 2, 1, codes, attrs), 0);
    ASSERT_EQ(t.Save(dir.In("data/f1_000.jdb")), 0);
    // The exact bytes are kept to compare with the backup, to compute the book's sum and to put
    // the book back in CutAndGarbledPackages.
    old_book = ReadText(dir.In("data/f1_000.jdb"));
    // Must exist before WorkAreaEmpty looks at it, as fs::is_empty throws for a missing folder.
    fs::create_directories(dir.Outside("tmp"));

    Edition e;
    e.title = "kvshogi";
    e.exe = "kvshogi";
    e.update_file = "kvshogi.upd";
    e.patch_file = "kvshogi.pat";
    e.book_folder = "data";
    // With its real sum the book counts as the known old version;
    // UnknownBookVersionIsReportedAndPatchedAsOld overwrites old_sum to get the other case.
    e.books.push_back({"data/f1_000.jdb", Sum(old_book), 1});
    options.editions.push_back(e);
    options.own_folder = dir.Outside("updater-folder");
    options.target = dir.install();
    options.temp_root = dir.Outside("tmp");
    options.package = dir.Outside("updpack.dat");
  }

  // Builds a patch for one book: its name field, the positions to delete, then the positions to
  // insert. The deleted key is in the book from SetUp and the inserted one is not, so both changes
  // can be seen with Find.
  std::string BookPatch() const {
    std::string p = Field("f1_000.jdb", kPatchNameSize);
    Put32(&p, 200);  // delete (200, 2)
    Put32(&p, 2);
    // A pair of zeros closes the deletions; another at the end closes the insertions.
    Put32(&p, 0);
    Put32(&p, 0);
    Put32(&p, 300);  // insert (300, 3) with one move
    Put32(&p, 3);
    p.push_back(1);
    Put16(&p, 77);
    Put32(&p, 7);
    Put32(&p, 0);
    Put32(&p, 0);
    return p;
  }

  // Covers a program, an existing file, a file whose folder is missing, and a sound archive.
  // Sound.dll is installed as an ordinary record, and the clips are then taken from it; "junk" and
  // "gap" must be passed over to find the two chunks.
  std::string UpdateData() const {
    return UpdateRecord("kvshogi", "new program") + UpdateRecord("data\\readme.txt", "new readme") +
           UpdateRecord("data\\more\\new.txt", "in a new folder") +
           UpdateRecord("Sound.dll", "junk" + Chunk("WAVEone") + "gap" + Chunk("WAVEtwo"));
  }

  // Replaces the earlier package, so one test can run several in turn.
  void WritePackage(const std::vector<Member>& members) { WriteText(options.package, Tar(members)); }

  // The work folder is made below tmp, so anything left there means that a run did not clean up.
  bool WorkAreaEmpty() const { return fs::is_empty(dir.Outside("tmp")); }

  // A new fixture is built for each test, so changes to the tree, the options or the script do not
  // reach the next one.
  TempInstall dir;
  std::string old_book;
  UpdateOptions options;
  ScriptedUi ui;
};

TEST_F(UpdateFlow, PackageUpdatesFilesBookAndVoices) {
  WritePackage({{"kvshogi.upd", UpdateData()}, {"kvshogi.pat", BookPatch()}});
  EXPECT_EQ(RunUpdate(ui, options), kUpdOk);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "new program");
  EXPECT_EQ(ReadText(dir.In("kvshogi.bak")), "old program");
  struct stat st;
  ASSERT_EQ(stat(dir.In("kvshogi").c_str(), &st), 0);
  // The data file carries no modes, so the execute bit must come from the program that was
  // replaced.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(ReadText(dir.In("data/readme.txt")), "new readme");
  EXPECT_EQ(ReadText(dir.In("data/more/new.txt")), "in a new folder");
  EXPECT_EQ(ReadText(dir.In("data/f1_000.jdb.bak")), old_book);
  EXPECT_EQ(kvs::book::CheckBookFile(dir.In("data/f1_000.jdb")), "");
  JosekiTable book;
  ASSERT_EQ(book.Load(dir.In("data/f1_000.jdb")), 0);
  EXPECT_NE(book.Find(100, 1), nullptr);
  EXPECT_EQ(book.Find(200, 2), nullptr);
  // Fatal on failure, since the next check dereferences the result.
  ASSERT_NE(book.Find(300, 3), nullptr);
  EXPECT_EQ(book.Find(300, 3)->codes[0], 77);
  EXPECT_EQ(ReadText(dir.In("wave/00000.wav")), Chunk("WAVEone"));
  EXPECT_EQ(ReadText(dir.In("wave/00001.wav")), Chunk("WAVEtwo"));
  EXPECT_TRUE(WorkAreaEmpty());
  EXPECT_EQ(ReadText(dir.sentinel()), "sentinel");
  // Prompts: the notice, the confirmation, the log, the final report.
  ASSERT_EQ(ui.prompts.size(), 4u);
  EXPECT_NE(ui.prompts[1].find(" の下で見つけました。"), std::string::npos);
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(ui.prompts[2].rfind("以下のファイルが更新されました", 0), 0u);
  EXPECT_NE(ui.prompts[2].find("\r\n\tf1_000.jdb"), std::string::npos);
  EXPECT_NE(ui.prompts[2].find("\r\n\t音声ファイル"), std::string::npos);
  EXPECT_EQ(ui.prompts[3], UpdateResultText(kUpdOk));
  EXPECT_EQ(ui.items[kIdStep4], "●");
  EXPECT_EQ(ui.items[kIdEdition], "kvshogi");
}

TEST_F(UpdateFlow, NothingToDoOrCancelledEndsWith13) {
  // The package has no member named after the edition's update or patch file, so there is nothing
  // to apply.
  WritePackage({{"other.upd", UpdateData()}});
  EXPECT_EQ(RunUpdate(ui, options), kUpdNothingDone);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "old program");

  WritePackage({{"kvshogi.upd", UpdateData()}});
  ScriptedUi cancel;
  // OK for the notice, then Cancel for the confirmation. The final report is still shown, unlike
  // after a cancelled notice.
  cancel.answers = {kAnswerOk, kAnswerCancel};
  EXPECT_EQ(RunUpdate(cancel, options), kUpdNothingDone);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "old program");
  EXPECT_EQ(cancel.prompts.back(), UpdateResultText(kUpdNothingDone));
  EXPECT_TRUE(WorkAreaEmpty());

  // Closing the window at the first notice stops before anything is read.
  ScriptedUi closed;
  closed.answers = {kAnswerCancel};
  EXPECT_EQ(RunUpdate(closed, options), kUpdInterrupted);
  // The notice itself is the one prompt; no report follows it.
  EXPECT_EQ(closed.prompts.size(), 1u);
}

TEST_F(UpdateFlow, OnlyInstalledEditionsOfSeveralAreUpdatedWithoutAsking) {
  Edition other = options.editions[0];
  other.title = "other";
  // This program is not in the installation, so the edition is passed over although the package
  // has data for it.
  other.exe = "other-game";
  other.update_file = "other.upd";
  other.patch_file.clear();
  // Put first, so the run has to go on past an edition it cannot find.
  options.editions.insert(options.editions.begin(), other);
  WritePackage({{"other.upd", UpdateRecord("x", "x")}, {"kvshogi.upd", UpdateRecord("kvshogi", "v2")}});
  EXPECT_EQ(RunUpdate(ui, options), kUpdOk);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "v2");
  // The skipped edition's record would have created x.
  EXPECT_FALSE(fs::exists(dir.In("x")));
  EXPECT_FALSE(ui.Shown(UpdateResultText(kUpdNotFound)));
  // The edition that was found is still confirmed, once.
  EXPECT_EQ(ui.CountShown("の下で見つけました"), 1);
}

TEST_F(UpdateFlow, AFailingFirstEditionIsTheFinalResult) {
  Edition second = options.editions[0];
  second.title = "second";
  second.update_file = "second.upd";
  second.patch_file.clear();
  // Both editions share the same program and folder, so both are found and differ in the data they
  // apply.
  options.editions.push_back(second);
  std::string damaged = UpdateRecord("kvshogi", "first");
  // The record declares the 5 bytes of "first" and has 3.
  damaged.resize(damaged.size() - 2);
  WritePackage({{"kvshogi.upd", damaged}, {"second.upd", UpdateRecord("data\\readme.txt", "second")}});
  EXPECT_EQ(RunUpdate(ui, options), kUpdDataDamaged);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "old program");
  // The failure does not stop the run: the second edition is applied, yet the result stays that of
  // the first failure.
  EXPECT_EQ(ReadText(dir.In("data/readme.txt")), "second");
  EXPECT_EQ(ui.prompts.back(), UpdateResultText(kUpdDataDamaged));
  EXPECT_EQ(ui.CountShown(UpdateResultText(kUpdDataDamaged)), 2);  // its own report and the final one
  // The name follows the heading directly, so nothing from the failed edition is listed before it.
  EXPECT_TRUE(ui.Shown("以下のファイルが更新されました\r\n\tdata\\readme.txt"));
}

TEST_F(UpdateFlow, SingleEditionBrowsesUntilTheProgramIsChosen) {
  options.target = dir.Outside("nowhere");
  WriteText(dir.Outside("elsewhere/kvshogi.txt"), "not it");
  WritePackage({{"kvshogi.upd", UpdateRecord("kvshogi", "v3")}});
  // The first choice is a file with the wrong name, the second the real program, whose folder then
  // becomes the one to update.
  ui.chosen_files = {dir.Outside("elsewhere/kvshogi.txt"), dir.In("kvshogi")};
  EXPECT_EQ(RunUpdate(ui, options), kUpdOk);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "v3");
  // Once for the missing target folder and once for the wrong choice.
  EXPECT_EQ(ui.CountShown(UpdateResultText(kUpdNotFound)), 2);

  ScriptedUi gives_up;
  // The target is still "nowhere", so the run has to ask, and the cancel ends it with nothing
  // done.
  gives_up.chosen_files = {""};
  EXPECT_EQ(RunUpdate(gives_up, options), kUpdNothingDone);
}

TEST_F(UpdateFlow, UnknownBookVersionIsReportedAndPatchedAsOld) {
  // The book's real sum no longer matches, so its version is unknown. The mismatch is reported but
  // does not stop the patch.
  options.editions[0].books[0].old_sum = 12345;
  WritePackage({{"kvshogi.upd", UpdateRecord("a", "a")}, {"kvshogi.pat", BookPatch()}});
  EXPECT_EQ(RunUpdate(ui, options), kUpdOk);
  EXPECT_TRUE(ui.Shown(UpdateResultText(kUpdBookVersion)));
  EXPECT_EQ(ReadText(dir.In("data/f1_000.jdb.bak")), old_book);

  // New books are not patched again.
  options.editions[0].books[0].new_sum = Sum(ReadText(dir.In("data/f1_000.jdb")));
  // Read before the second run, which gets the same package and must leave the book byte for byte
  // as it is.
  const std::string patched = ReadText(dir.In("data/f1_000.jdb"));
  ScriptedUi again;
  EXPECT_EQ(RunUpdate(again, options), kUpdOk);
  EXPECT_EQ(ReadText(dir.In("data/f1_000.jdb")), patched);
}

TEST_F(UpdateFlow, PackagesWithForeignMembersAreRefusedWhole) {
  // In order: a parent step, an absolute name, a subfolder, a link, a folder, and the same name
  // twice. The first and last begin with an acceptable member, which must not be applied either.
  const std::vector<std::vector<Member>> bad = {
      {{"kvshogi.upd", UpdateData()}, {"../escape", "x"}},
      {{"/abs", "x"}},
      {{"sub/kvshogi.upd", UpdateData()}},
      {{"kvshogi.upd", "/etc/passwd", AE_IFLNK}},
      {{"dir", "", AE_IFDIR}},
      {{"kvshogi.upd", "a"}, {"kvshogi.upd", "b"}},
  };
  // Taken of the installation alone, since each round rewrites the package in the root.
  const Snapshot before = Snap(dir.install());
  for (const auto& members : bad) {
    WritePackage(members);
    ScriptedUi u;
    EXPECT_EQ(RunUpdate(u, options), kUpdUnpackFailed);
    EXPECT_NE(u.prompts.back().find("\r\nError:"), std::string::npos);
    EXPECT_EQ(Snap(dir.install()), before);
    EXPECT_TRUE(WorkAreaEmpty());
    // A file put into tmp would already fail WorkAreaEmpty; this looks one folder higher.
    EXPECT_FALSE(fs::exists(dir.Outside("escape")));
  }
  fs::remove(options.package);
  ScriptedUi missing;
  EXPECT_EQ(RunUpdate(missing, options), kUpdUnpackFailed);
  EXPECT_TRUE(WorkAreaEmpty());
}

// Cut and garbled packages: a result code, the installation either updated
// or untouched file by file, nothing outside it touched, no work folder left.
TEST_F(UpdateFlow, CutAndGarbledPackages) {
  const std::string package = Tar({{"kvshogi.upd", UpdateData()}, {"kvshogi.pat", BookPatch()}});
  fs::remove_all(dir.In("data/more"));
  // Rebuilds the installation from nothing, so that backups and clips from the previous input
  // cannot satisfy or upset the checks.
  auto run = [&](const std::string& bytes) {
    fs::remove_all(dir.install());
    fs::create_directories(dir.install());
    WriteText(dir.In("kvshogi"), "old program");
    WriteText(dir.In("data/readme.txt"), "old readme");
    WriteText(dir.In("data/f1_000.jdb"), old_book);
    WriteText(options.package, bytes);
    ScriptedUi u;
    int r = RunUpdate(u, options);
    EXPECT_TRUE(r == kUpdOk || r == kUpdUnpackFailed || r == kUpdNothingDone || r == kUpdDataDamaged ||
                r == kUpdDamagedOrDone || r == kUpdUnexpected)
        << r;
    EXPECT_TRUE(WorkAreaEmpty());
    EXPECT_EQ(ReadText(dir.sentinel()), "sentinel");
    for (const char* name : {"kvshogi", "data/readme.txt", "data/f1_000.jdb"}) {
      if (fs::exists(dir.In(name) + ".bak")) {
        // A backup that exists must have contents, as the old files were not empty.
        EXPECT_NE(ReadText(dir.In(name) + ".bak"), "");
      }
    }
    if (r != kUpdOk) {
      // Whatever failed was put back: no file is missing.
      EXPECT_TRUE(fs::exists(dir.In("kvshogi")));
      EXPECT_TRUE(fs::exists(dir.In("data/f1_000.jdb")));
    }
  };
  // 251 does not divide the 512-byte tar block, so the cuts fall at shifting places in it: 251,
  // 502, then 241 bytes into the second block.
  for (size_t n = 0; n < package.size(); n += 251) run(package.substr(0, n));
  for (size_t i = 0; i < package.size(); i += 67) {
    std::string bad = package;
    // In a tar header the change breaks the checksum. Member contents have none, so a change there
    // can get through unpacking and reach the update and patch steps.
    bad[i] = static_cast<char>(bad[i] ^ 0x24);
    run(bad);
  }
}

}  // namespace
