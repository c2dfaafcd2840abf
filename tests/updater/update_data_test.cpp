// Update data files applied to a temporary installation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "tests/updater/updater_test_support.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace {

using namespace updatertest;
using namespace kvs::updater;

// UpdateBytes turns a list of these into the bytes of a data file, which Apply then feeds to
// ApplyFileUpdates. The declared length is kept apart from the contents so that a test can make
// the two disagree.
struct Record {
  std::string name;  // CP932 bytes
  std::string contents;
  // Because -2 is taken as the marker, a test that wants a negative length in the file needs
  // another value, such as -5.
  int32_t length = -2;  // -2: the contents' length
};

std::string UpdateBytes(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    // A name of kUpdateNameSize bytes or more fills the field and leaves no closing NUL; a shorter
    // one is padded with NULs.
    out += r.name.size() >= kUpdateNameSize ? r.name.substr(0, kUpdateNameSize) : Field(r.name, kUpdateNameSize);
    // Put32 stores the low byte first, so -5 goes out as FB FF FF FF.
    Put32(&out, static_cast<uint32_t>(r.length == -2 ? static_cast<int32_t>(r.contents.size()) : r.length));
    out += r.contents;
  }
  return out;
}

// The data file lies beside the installation and is removed again before returning, so callers can
// compare the whole root, or count its entries, without meeting it. A caller that passes no log
// gets a scratch one.
int Apply(const TempInstall& dir, const std::string& bytes, std::string* log = nullptr) {
  WriteText(dir.Outside("u.upd"), bytes);
  std::string scratch;
  int r = ApplyFileUpdates(dir.Outside("u.upd"), dir.install(), log != nullptr ? log : &scratch);
  fs::remove(dir.Outside("u.upd"));
  return r;
}

// The mask drops the file type and keeps the permission and set-id bits. A failed stat gives 0,
// which no test here expects as a mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ApplyFileUpdates, ReplacesFilesWithBackupsKeepingModes) {
  TempInstall dir;
  WriteText(dir.In("kvshogi"), "old program");
  chmod(dir.In("kvshogi").c_str(), 0755);
  WriteText(dir.In("data/a.txt"), "old a");
  // A backup from an earlier update is already in the way; it must give place to "old a", not
  // block the update.
  WriteText(dir.In("data/a.txt.bak"), "older backup");
  WriteText(dir.In("empty.dat"), "not empty yet");
  std::string log;
  // "表" is 0x95 0x5C in CP932: its second byte is no separator.
  const std::string hyo = "\x95\x5C.txt";
  EXPECT_EQ(Apply(dir,
                  UpdateBytes({{"kvshogi", "new program"},
                               {"data\\a.txt", "new a"},
                               {"new\\deep\\n.txt", "fresh"},
                               {"empty.dat", "", 0},
                               {hyo, "kanji"}}),
                  &log),
            kUpdOk);
  EXPECT_EQ(ReadText(dir.In("kvshogi")), "new program");
  EXPECT_EQ(ReadText(dir.In("kvshogi.bak")), "old program");
  EXPECT_EQ(ModeOf(dir.In("kvshogi")), 0755u);
  EXPECT_EQ(ReadText(dir.In("data/a.txt")), "new a");
  EXPECT_EQ(ReadText(dir.In("data/a.txt.bak")), "old a");
  EXPECT_EQ(ReadText(dir.In("new/deep/n.txt")), "fresh");
  EXPECT_FALSE(fs::exists(dir.In("new/deep/n.txt.bak")));
  EXPECT_EQ(ReadText(dir.In("empty.dat")), "");
  EXPECT_EQ(ReadText(dir.In("empty.dat.bak")), "not empty yet");
  EXPECT_EQ(ReadText(dir.In("\xE8\xA1\xA8.txt")), "kanji");  // UTF-8 on disk
  // The log keeps the names as the data file spells them, in CP932 and with backslashes, while the
  // disk has UTF-8 and slashes. Each name is preceded by CR LF and a tab.
  EXPECT_EQ(log, "\r\n\tkvshogi\r\n\tdata\\a.txt\r\n\tnew\\deep\\n.txt\r\n\tempty.dat\r\n\t" + hyo);
  EXPECT_EQ(ReadText(dir.sentinel()), "sentinel");
}

TEST(ApplyFileUpdates, CutContentsRestoreThatFileAndKeepEarlierOnes) {
  TempInstall dir;
  WriteText(dir.In("a"), "old a");
  WriteText(dir.In("b"), "old b");
  std::string bytes = UpdateBytes({{"a", "new a"}, {"b", "new contents of b"}});
  // Record b still declares 17 bytes, but 14 are left.
  bytes.resize(bytes.size() - 3);
  // The length now passes the end: refused before b is touched.
  EXPECT_EQ(Apply(dir, bytes), kUpdDataDamaged);
  // Records are applied one by one: a was finished before b was found damaged, and it is not
  // rolled back.
  EXPECT_EQ(ReadText(dir.In("a")), "new a");
  EXPECT_EQ(ReadText(dir.In("a.bak")), "old a");
  EXPECT_EQ(ReadText(dir.In("b")), "old b");
  EXPECT_FALSE(fs::exists(dir.In("b.bak")));
}

TEST(ApplyFileUpdates, NamesLeavingTheInstallationAreRefusedBeforeAnyWrite) {
  TempInstall dir;
  WriteText(dir.In("keep"), "keep");
  WriteText(dir.Outside("victim"), "victim");
  // A link inside the installation that leads to its parent, so "out/victim" has no ".." in it and
  // still names a file outside.
  fs::create_symlink(dir.root(), dir.In("out"));
  fs::create_directories(dir.In("sub"));
  fs::create_symlink("../keep", dir.In("sub/inner"));
  // Taken of the root, not just of the installation, so that a write landing beside it shows up as
  // well.
  const Snapshot before = Snap(dir.root());
  // Parent steps with either separator, absolute and drive names, a way out through a link, names
  // that give no file, and names that cannot be decoded or reached.
  const std::string names[] = {
      "../victim", "..\\victim", "sub\\..\\..\\victim", "/tmp/victim", "\\victim", "C:\\victim",
      "C:victim",  "out/victim", "out\\victim",         "", ".", "sub/",
      std::string(kUpdateNameSize, 'x'),  // no NUL
      "\x81",                             // a lone lead byte
      "keep/below",                       // through a file
  };
  for (const std::string& name : names) {
    EXPECT_EQ(Apply(dir, UpdateBytes({{name, "x"}})), kUpdDataDamaged) << name;
    EXPECT_EQ(Snap(dir.root()), before) << name;
  }
  // A link that stays inside is followed.
  EXPECT_EQ(Apply(dir, UpdateBytes({{"sub\\inner", "via link"}})), kUpdOk);
  EXPECT_EQ(ReadText(dir.In("sub/inner")), "via link");
  // The new contents took the place of the link itself: sub/inner now reads differently from keep,
  // which was not written through.
  EXPECT_EQ(ReadText(dir.In("keep")), "keep");
  EXPECT_EQ(ReadText(dir.Outside("victim")), "victim");
}

TEST(ApplyFileUpdates, LengthBeyondTheFileOrMissingFile) {
  TempInstall dir;
  WriteText(dir.In("a"), "old");
  EXPECT_EQ(Apply(dir, UpdateBytes({{"a", "abc", 0x7FFFFFFF}})), kUpdDataDamaged);
  EXPECT_EQ(ReadText(dir.In("a")), "old");
  EXPECT_FALSE(fs::exists(dir.In("a.bak")));
  // The 63 trailing bytes are one short of a record head (60 for the name and 4 for the length, as
  // in UpdateRecord), so they are not taken for another record.
  EXPECT_EQ(Apply(dir, UpdateBytes({{"a", "", -5}}) + std::string(63, 'z')), kUpdOk);  // L < 0: empty
  EXPECT_EQ(ReadText(dir.In("a")), "");
  std::string log;
  // Called directly, since Apply would create the data file first.
  EXPECT_EQ(ApplyFileUpdates(dir.Outside("none"), dir.install(), &log), kUpdDataMissing);
}

TEST(ApplyFileUpdates, FailedWritesAndMovesRestoreOrKeepTheTarget) {
  TempInstall dir;
  WriteText(dir.In("a"), "old a");
  chmod(dir.In("a").c_str(), 0700);
  // Written before the limit is lowered, because the limit holds for the test's own writes too.
  // The contents are 21 bytes against a limit of 4.
  WriteText(dir.Outside("long.upd"), UpdateBytes({{"a", "longer than the limit"}}));
  {
    FileSizeLimit limit(4);
    std::string log;
    EXPECT_EQ(ApplyFileUpdates(dir.Outside("long.upd"), dir.install(), &log), kUpdAccessDenied);
  }
  EXPECT_EQ(ReadText(dir.In("a")), "old a");
  // The unusual mode 0700 shows that the old file came back with its permissions.
  EXPECT_EQ(ModeOf(dir.In("a")), 0700u);
  EXPECT_FALSE(fs::exists(dir.In("a.bak")));
  // The backup name is a folder: the target cannot be moved aside.
  fs::create_directories(dir.In("a.bak/x"));
  EXPECT_EQ(Apply(dir, UpdateBytes({{"a", "new"}})), kUpdAccessDenied);
  EXPECT_EQ(ReadText(dir.In("a")), "old a");
  // The target is a folder.
  fs::create_directories(dir.In("d/x"));
  EXPECT_EQ(Apply(dir, UpdateBytes({{"d", "new"}})), kUpdAccessDenied);
  EXPECT_TRUE(fs::is_directory(dir.In("d/x")));
}

// Every cut and byte change: a result code, nothing outside touched, and
// every file either new, or old with no backup, or restored.
TEST(ApplyFileUpdates, CutAndGarbledDataFiles) {
  TempInstall dir;
  const std::string bytes = UpdateBytes({{"a", "new a"}, {"sub\\b", std::string(70, 'b')}, {"c", "cc"}});
  // Starts each input from the same two old files; c has no old version, so its record creates a
  // file.
  auto reset = [&] {
    fs::remove_all(dir.install());
    WriteText(dir.In("a"), "old a");
    WriteText(dir.In("sub/b"), "old b");
  };
  auto check = [&](const std::string& data) {
    reset();
    int r = Apply(dir, data);
    EXPECT_TRUE(r == kUpdOk || r == kUpdDataDamaged || r == kUpdAccessDenied) << r;
    EXPECT_EQ(ReadText(dir.sentinel()), "sentinel");
    size_t outside = 0;
    for (auto& e : fs::directory_iterator(dir.root())) {
      (void)e;
      ++outside;
    }
    EXPECT_EQ(outside, 2u);  // install and sentinel only
    for (const char* name : {"a", "sub/b"}) {
      std::string path = dir.In(name);
      if (fs::exists(path + ".bak")) {
        // The last letter of the name picks the old text: "sub/b" gives "old b".
        EXPECT_EQ(ReadText(path + ".bak"), std::string("old ") + name[std::string(name).size() - 1]);
      }
    }
  };
  // Runs from the empty file up to and including the whole one.
  for (size_t n = 0; n <= bytes.size(); ++n) check(bytes.substr(0, n));
  // The odd step makes i alternate between even and odd, so both masks are used. 0x2E turns a
  // padding NUL into a dot, and 0x80 flips the top bit, which makes an ASCII byte non-ASCII.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    std::string bad = bytes;
    bad[i] = static_cast<char>(bad[i] ^ (i % 2 ? 0x80 : 0x2E));
    check(bad);
  }
}

}  // namespace
