// Book patches applied to books in a temporary installation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <vector>

#include "tests/updater/updater_test_support.h"
#include "updater/joseki_table.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace {

using namespace updatertest;
using namespace kvs::updater;

using Moves = std::vector<std::pair<uint16_t, uint32_t>>;
using Model = std::map<std::pair<uint32_t, uint32_t>, Moves>;

// What one patch record asks of one book. A position is keyed by two 32-bit numbers; the pair {0,
// 0} cannot be listed, since PatchBytes writes it as the end mark of both lists.
struct BookChanges {
  std::string name;
  std::vector<std::pair<uint32_t, uint32_t>> deletions;
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, Moves>> insertions;
};

// Writes the records one after another with no header, so the bytes of the first book alone are a
// prefix of a two-book patch. A record with one deletion and one single-move insertion takes 32
// bytes of name, 8 + 8 for the deletion and its end mark, 8 + 1 + 6 for the insertion and 8 for
// its end mark: 71 bytes.
std::string PatchBytes(const std::vector<BookChanges>& books) {
  std::string out;
  for (const BookChanges& b : books) {
    out += Field(b.name, kPatchNameSize);
    for (const auto& d : b.deletions) {
      Put32(&out, d.first);
      Put32(&out, d.second);
    }
    Put32(&out, 0);
    Put32(&out, 0);
    for (const auto& ins : b.insertions) {
      Put32(&out, ins.first.first);
      Put32(&out, ins.first.second);
      // The move count is one byte, so a test may list at most 255 moves for a position.
      out.push_back(static_cast<char>(ins.second.size()));
      for (const auto& m : ins.second) {
        Put16(&out, m.first);
        Put32(&out, m.second);
      }
    }
    Put32(&out, 0);
    Put32(&out, 0);
  }
  return out;
}

// Builds the book through JosekiTable, so chain order and header counts come from the table and
// not from the model. A failed ASSERT leaves only this helper; the calling test runs on.
void WriteBook(const std::string& path, const Model& model) {
  JosekiTable t;
  ASSERT_EQ(t.Create(101), 0);
  for (const auto& [key, moves] : model) {
    std::vector<uint16_t> c;
    std::vector<uint32_t> a;
    for (const auto& m : moves) {
      c.push_back(m.first);
      a.push_back(m.second);
    }
    ASSERT_EQ(t.Put(key.first, key.second, static_cast<int>(c.size()), c.data(), a.data()), 0);
  }
  // The folder has to exist before the save; this is what creates data and data/sub in a fresh
  // installation.
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(t.Save(path), 0);
}

// Flattens the chains into a map, so two books compare equal whatever their bucket order.
// Positions stored without moves don't appear, because the load drops them.
Model ReadBook(const std::string& path) {
  JosekiTable t;
  Model m;
  EXPECT_EQ(t.Load(path), 0) << path;
  for (int b = 0; b < t.bucket_count(); ++b) {
    for (const JosekiEntry& e : t.chain(b)) {
      Moves moves;
      for (int i = 0; i < e.MoveCount(); ++i) moves.push_back({e.codes[i], e.attributes[i]});
      m[{e.key0, e.key1}] = moves;
    }
  }
  return m;
}

// Names in a patch are resolved under book_folder: "a.jdb" means data/a.jdb. The tests hand the
// patch path to ApplyBookPatch directly.
Edition BookEdition() {
  Edition e;
  e.title = "kvshogi";
  e.exe = "kvshogi";
  e.update_file = "kvshogi.upd";
  e.patch_file = "kvshogi.pat";
  e.book_folder = "data";
  return e;
}

// Gives exactly n positions: a repeated key overwrites its entry, so the loop runs on the map's
// size and not on a count of draws. key0 is 1 to 5000, which keeps {0, 0} out, and each position
// has one to three moves, so none is lost on load.
Model RandomModel(std::mt19937& rng, int n) {
  Model m;
  while (static_cast<int>(m.size()) < n) {
    Moves moves;
    for (uint32_t k = 1 + rng() % 3; k > 0; --k) moves.push_back({static_cast<uint16_t>(rng()), rng()});
    m[{rng() % 5000 + 1, rng() % 3}] = moves;
  }
  return m;
}

// Mirrors each change in a std::map and expects the patched books to match. It also pins the side
// effects: the backups equal the old files byte for byte, the file mode 0640 survives the
// replacement, and the log lists the names as the patch spells them, backslash included.
TEST(BookPatch, AppliesChangesLikeAMapAndKeepsBackups) {
  TempInstall dir;
  std::mt19937 rng(9);
  Model a = RandomModel(rng, 200), b = RandomModel(rng, 50);
  WriteBook(dir.In("data/a.jdb"), a);
  WriteBook(dir.In("data/sub/b.jdb"), b);
  chmod(dir.In("data/a.jdb").c_str(), 0640);
  const std::string old_a = ReadText(dir.In("data/a.jdb"));
  const std::string old_b = ReadText(dir.In("data/sub/b.jdb"));

  BookChanges ca{"a.jdb", {}, {}}, cb{"sub\\b.jdb", {}, {}};
  Model expect_a = a, expect_b = b;
  // About a quarter of the positions go. The loop walks a while erasing from its copy expect_a, so
  // the iterator stays valid.
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (rng() % 4 == 0) {
      ca.deletions.push_back(it->first);
      expect_a.erase(it->first);
    }
  }
  // Keys reach up to 6000 while the book's stop at 5000, so the insertions mix new and existing
  // positions. A key deleted above may come back here; the model agrees because a record's
  // deletions are applied before its insertions.
  for (int i = 0; i < 40; ++i) {
    std::pair<uint32_t, uint32_t> key{rng() % 6000 + 1, rng() % 3};
    Moves moves{{static_cast<uint16_t>(i), static_cast<uint32_t>(i)}};
    ca.insertions.push_back({key, moves});
    expect_a[key] = moves;  // an existing key gets its moves replaced
  }
  auto replaced = b.begin()->first;
  cb.insertions.push_back({replaced, {{9, 9}, {10, 10}}});
  expect_b[replaced] = {{9, 9}, {10, 10}};
  WriteText(dir.In("p.pat"), PatchBytes({ca, cb}));

  std::string log;
  EXPECT_EQ(ApplyBookPatch(dir.In("p.pat"), dir.install(), &log, BookEdition()), kUpdOk);
  EXPECT_EQ(ReadBook(dir.In("data/a.jdb")), expect_a);
  EXPECT_EQ(ReadBook(dir.In("data/sub/b.jdb")), expect_b);
  EXPECT_EQ(kvs::book::CheckBookFile(dir.In("data/a.jdb")), "");
  EXPECT_EQ(ReadText(dir.In("data/a.jdb.bak")), old_a);
  EXPECT_EQ(ReadText(dir.In("data/sub/b.jdb.bak")), old_b);
  struct stat st;
  ASSERT_EQ(stat(dir.In("data/a.jdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(log, "\r\n\ta.jdb\r\n\tsub\\b.jdb");
}

// The deletion of {77, 77} finds nothing, which turns the answer into kUpdDamagedOrDone, yet {1,
// 1} is still removed and the book is still saved.
TEST(BookPatch, AbsentDeletionStillSavesTheOtherChangesAndAnswers12) {
  TempInstall dir;
  WriteBook(dir.In("data/a.jdb"), {{{1, 1}, {{1, 1}}}, {{2, 2}, {{2, 2}}}});
  BookChanges c{"a.jdb", {{1, 1}, {77, 77}}, {{{3, 3}, {}}}};
  WriteText(dir.In("p.pat"), PatchBytes({c}));
  std::string log;
  EXPECT_EQ(ApplyBookPatch(dir.In("p.pat"), dir.install(), &log, BookEdition()), kUpdDamagedOrDone);
  // The position without moves is saved, and dropped by the next load.
  Model after = ReadBook(dir.In("data/a.jdb"));
  EXPECT_EQ(after, (Model{{{2, 2}, {{2, 2}}}}));
}

// The second record works on the book the first one saved. Each record makes its own backup under
// the same name, so at the end the .bak file holds the state between the two, with {1, 1} and {2,
// 2}, and the original is gone.
TEST(BookPatch, TwoRecordsForOneBookApplyInTurn) {
  TempInstall dir;
  WriteBook(dir.In("data/a.jdb"), {{{1, 1}, {{1, 1}}}});
  const std::string original = ReadText(dir.In("data/a.jdb"));
  BookChanges first{"a.jdb", {}, {{{2, 2}, {{2, 2}}}}};
  BookChanges second{"a.jdb", {{1, 1}}, {}};
  WriteText(dir.In("p.pat"), PatchBytes({first, second}));
  std::string log;
  EXPECT_EQ(ApplyBookPatch(dir.In("p.pat"), dir.install(), &log, BookEdition()), kUpdOk);
  EXPECT_EQ(ReadBook(dir.In("data/a.jdb")), (Model{{{2, 2}, {{2, 2}}}}));
  EXPECT_NE(ReadText(dir.In("data/a.jdb.bak")), original);  // the second backup
  EXPECT_EQ(ReadBook(dir.In("data/a.jdb.bak")), (Model{{{1, 1}, {{1, 1}}}, {{2, 2}, {{2, 2}}}}));
}

// No call here may change a file, which the two snapshots prove. The patch files are written after
// the first snapshot, so each has to be removed before the second.
TEST(BookPatch, EmptyOrMissingPatchAndBadNames) {
  TempInstall dir;
  WriteBook(dir.In("data/a.jdb"), {{{1, 1}, {{1, 1}}}});
  // A valid book outside the data folder gives the escaping names a real target, and the link
  // offers a way there without any "..".
  WriteText(dir.Outside("out.jdb"), ReadText(dir.In("data/a.jdb")));
  fs::create_symlink(dir.root(), dir.In("data/link"));
  const Snapshot before = Snap(dir.root());
  std::string log;
  // 31 bytes are one short of a name field, so the patch holds no record and counts as done.
  WriteText(dir.Outside("empty.pat"), std::string(31, 'x'));
  EXPECT_EQ(ApplyBookPatch(dir.Outside("empty.pat"), dir.install(), &log, BookEdition()), kUpdOk);
  EXPECT_EQ(ApplyBookPatch(dir.Outside("none.pat"), dir.install(), &log, BookEdition()), kUpdDataMissing);
  const std::string names[] = {"..\\out.jdb", "../out.jdb", "/etc/passwd", "C:\\a.jdb", "link/out.jdb",
                               std::string(32, 'a'), std::string(1, '\0') + "a.jdb"};
  for (const std::string& name : names) {
    // The name of 32 characters goes in raw and fills the field with no closing zero. The 16 zero
    // bytes that follow are two empty lists, so the name is the one thing wrong with each patch.
    std::string bytes = name.size() >= 32 ? name : Field(name, kPatchNameSize);
    bytes += std::string(16, '\0');
    WriteText(dir.Outside("bad.pat"), bytes);
    EXPECT_EQ(ApplyBookPatch(dir.Outside("bad.pat"), dir.install(), &log, BookEdition()), kUpdDamagedOrDone) << name;
    std::filesystem::remove(dir.Outside("bad.pat"));
  }
  std::filesystem::remove(dir.Outside("empty.pat"));
  EXPECT_EQ(Snap(dir.root()), before);
}

// Every cut and byte change of a two-book patch: a result code, each book
// either as it was or as the whole patch leaves it, nothing else touched.
TEST(BookPatch, CutAndGarbledPatchesLeaveBooksWholeOrRestored) {
  TempInstall dir;
  std::mt19937 rng(4);
  Model a = RandomModel(rng, 20), b = RandomModel(rng, 10);
  BookChanges ca{"a.jdb", {a.begin()->first}, {{{9999, 1}, {{1, 2}}}}};
  BookChanges cb{"b.jdb", {b.begin()->first}, {{{9998, 2}, {{3, 4}, {5, 6}}}}};
  const std::string patch = PatchBytes({ca, cb});
  Model pa = a, pb = b;
  // Keys 9999 and 9998 lie above RandomModel's 5000, so both insertions are sure to be new
  // positions.
  pa.erase(a.begin()->first);
  pa[{9999, 1}] = {{1, 2}};
  pb.erase(b.begin()->first);
  pb[{9998, 2}] = {{3, 4}, {5, 6}};

  // Rebuilds both books for each run. Removing the data folder also clears old backups, which
  // would otherwise pass for the work of this run.
  auto run = [&](const std::string& bytes) {
    fs::remove_all(dir.In("data"));
    WriteBook(dir.In("data/a.jdb"), a);
    WriteBook(dir.In("data/b.jdb"), b);
    WriteText(dir.Outside("p.pat"), bytes);
    std::string log;
    int r = ApplyBookPatch(dir.Outside("p.pat"), dir.install(), &log, BookEdition());
    EXPECT_TRUE(r == kUpdOk || r == kUpdDamagedOrDone) << r;
    EXPECT_EQ(ReadText(dir.sentinel()), "sentinel");
    for (auto [name, before] : {std::pair{"a.jdb", &a}, std::pair{"b.jdb", &b}}) {
      std::string path = dir.In(std::string("data/") + name);
      EXPECT_EQ(kvs::book::CheckBookFile(path), "");
      // A backup shows that the book was replaced, and then the backup must hold the old contents;
      // with no backup the book itself must. The new contents aren't compared here, since a
      // changed byte can still form a valid patch with other moves.
      if (fs::exists(path + ".bak")) {
        EXPECT_EQ(ReadBook(path + ".bak"), *before);
      } else {
        EXPECT_EQ(ReadBook(path), *before);
      }
    }
    return r;
  };
  EXPECT_EQ(run(patch), kUpdOk);
  EXPECT_EQ(ReadBook(dir.In("data/a.jdb")), pa);
  EXPECT_EQ(ReadBook(dir.In("data/b.jdb")), pb);
  for (size_t n = 0; n < patch.size(); ++n) {
    int r = run(patch.substr(0, n));
    // A cut inside the first record leaves both books as they were.
    if (n < 32) {
      EXPECT_EQ(r, kUpdOk);
    }
    // The first record is 71 bytes long, so cuts at 32 to 70 end inside it, and a.jdb must not
    // even have been moved aside.
    if (n >= 32 && n < PatchBytes({ca}).size()) {
      EXPECT_FALSE(fs::exists(dir.In("data/a.jdb.bak"))) << n;
    }
  }
  // Samples every third byte. XOR with a nonzero value is sure to change it, and the checks are
  // those inside run.
  for (size_t i = 0; i < patch.size(); i += 3) {
    std::string bad = patch;
    bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    run(bad);
  }
  EXPECT_EQ(fs::exists(dir.Outside("a.jdb")), false);
}

TEST(BookPatch, UnreadableBookAnswers12AndAFailedSavePutsTheOldBookBack) {
  TempInstall dir;
  WriteText(dir.In("data/a.jdb"), "JoSeKi3");  // cut header
  BookChanges c{"a.jdb", {}, {{{5, 5}, {{5, 5}}}}};
  WriteText(dir.Outside("p.pat"), PatchBytes({c}));
  std::string log;
  EXPECT_EQ(ApplyBookPatch(dir.Outside("p.pat"), dir.install(), &log, BookEdition()), kUpdDamagedOrDone);
  EXPECT_EQ(ReadText(dir.In("data/a.jdb")), "JoSeKi3");

  // A backup name taken by a folder: the book cannot be moved aside, 16,
  // the book untouched.
  WriteBook(dir.In("data/a.jdb"), {{{1, 1}, {{1, 1}}}});
  const std::string before = ReadText(dir.In("data/a.jdb"));
  // The inner folder x keeps the backup folder from being empty, so it can't simply be removed or
  // replaced by a rename.
  fs::create_directories(dir.In("data/a.jdb.bak/x"));
  EXPECT_EQ(ApplyBookPatch(dir.Outside("p.pat"), dir.install(), &log, BookEdition()), kUpdAccessDenied);
  EXPECT_EQ(ReadText(dir.In("data/a.jdb")), before);
  fs::remove_all(dir.In("data/a.jdb.bak"));

  // A write that fails (file size limit): 16, the old book put back.
  {
    // A book of 101 buckets takes at least 20 + 6 * 101 = 626 bytes, so a limit of 64 stops the
    // save partway, after the old book was moved aside.
    FileSizeLimit limit(64);
    EXPECT_EQ(ApplyBookPatch(dir.Outside("p.pat"), dir.install(), &log, BookEdition()), kUpdAccessDenied);
  }
  EXPECT_EQ(ReadText(dir.In("data/a.jdb")), before);
  EXPECT_FALSE(fs::exists(dir.In("data/a.jdb.bak")));
}

}  // namespace
