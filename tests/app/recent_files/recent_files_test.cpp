// The recent-file list without a window: order, repeats, the size limit,
// the stored form and what a damaged settings file gives back.
#include "app/recent_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/charset.h"
#include "platform/memory_settings_store.h"
#include "platform/settings_file/settings_file_store.h"

namespace {

using Paths = std::vector<std::string>;
using kvs::platform::MemorySettingsStore;

TEST(RecentFileList, NewestFirstWithoutRepeatsUpToFour) {
  RecentFileList list;
  for (const char* path : {"/k/a.kif", "/k/b.kif", "/k/c.kif", "/k/d.kif", "/k/e.kif"}) list.Add(path);
  EXPECT_EQ(list.Entries(), (Paths{"/k/e.kif", "/k/d.kif", "/k/c.kif", "/k/b.kif"}));

  list.Add("/k/c.kif");  // moves up, nothing drops off
  EXPECT_EQ(list.Entries(), (Paths{"/k/c.kif", "/k/e.kif", "/k/d.kif", "/k/b.kif"}));
  list.Add("/k/c.kif");
  EXPECT_EQ(list.Entries().size(), 4u);

  for (const char* unusable : {"", "a.kif", "./a.kif", "/k/tab\there.kif", "/k/line\nbreak.kif"}) {
    list.Add(unusable);
  }
  list.Add(std::string(5000, '/'));
  EXPECT_EQ(list.Entries(), (Paths{"/k/c.kif", "/k/e.kif", "/k/d.kif", "/k/b.kif"}));

  list.Remove(1);
  list.Remove(7);
  EXPECT_EQ(list.Entries(), (Paths{"/k/c.kif", "/k/d.kif", "/k/b.kif"}));
}

TEST(RecentFileList, AbsoluteForms) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a.kif", "/home/u/a.kif"},
      {"./kifu//a.kif", "/home/u/kifu/a.kif"},
      {"../b.kif", "/home/u/../b.kif"},  // ".." may pass through a link
      {"/x/./y.kif", "/x/y.kif"},
      {"//x/y.kif", "/x/y.kif"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecentFileList::Absolute(c.path, "/home/u/"), c.expected) << c.path;
}

// Written through the settings file and read back by a store opened anew on
// the same file, as the next run does.
TEST(RecentFileList, FileRoundTripKeepsOrderAndDropsStaleEntries) {
  char pattern[] = "/tmp/kvs-recent-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string file = folder + "/settings.ini";
  const std::string japanese = kvs::platform::Cp932ToUtf8("/home/u/棋譜/名局 & 解説.kif");
  const std::string hangul = "/home/u/\xED\x95\x9C.kif";  // no CP932 form
  {
    kvs::platform::FileSettingsStore store(file);
    RecentFileList list;
    for (const std::string& path : {std::string("/a.kif"), std::string("/b.csa"), hangul, japanese}) list.Add(path);
    ASSERT_TRUE(list.Save(store));
    ASSERT_TRUE(store.Flush());
  }
  {
    kvs::platform::FileSettingsStore store(file);
    RecentFileList list;
    list.Load(store);
    EXPECT_EQ(list.Entries(), (Paths{japanese, "/b.csa", "/a.kif"}));

    // A shorter list clears the entries it no longer uses.
    list.Remove(0);
    list.Remove(0);
    ASSERT_TRUE(list.Save(store));
    ASSERT_TRUE(store.Flush());
  }
  kvs::platform::FileSettingsStore store(file);
  RecentFileList list;
  list.Load(store);
  EXPECT_EQ(list.Entries(), (Paths{"/a.kif"}));
  EXPECT_EQ(store.GetProfileString(RecentFileList::kSection, "File2", "none"), "none");
  std::filesystem::remove_all(folder);
}

TEST(RecentFileList, DamagedStoredValuesAreSkipped) {
  MemorySettingsStore store;
  const char* section = RecentFileList::kSection;
  // File1 missing; a repeat, a relative path, a control character and an
  // over-long path among good ones.
  store.WriteProfileString(section, "File2", "/k/a.kif");
  store.WriteProfileString(section, "File3", "kifu/b.kif");
  store.WriteProfileString(section, "File4", "/k/a.kif");
  store.WriteProfileString(section, "File5", "/k/beyond-the-size.kif");
  RecentFileList list;
  list.Add("/old/entry.kif");
  list.Load(store);
  EXPECT_EQ(list.Entries(), (Paths{"/k/a.kif"}));

  store.WriteProfileString(section, "File1", "/k/\x01.kif");
  std::string too_long = "/";
  too_long.append(5000, 'x');
  store.WriteProfileString(section, "File3", too_long);
  store.WriteProfileString(section, "File4", "/k/c.kif");
  list.Load(store);
  EXPECT_EQ(list.Entries(), (Paths{"/k/a.kif", "/k/c.kif"}));

  // A list larger than the stored one is read up to its own size.
  RecentFileList longer(5);
  longer.Load(store);
  EXPECT_EQ(longer.Entries(), (Paths{"/k/a.kif", "/k/c.kif", "/k/beyond-the-size.kif"}));
}

TEST(RecentFileList, BytesOfAHandEditedFileThatAreNotText) {
  char pattern[] = "/tmp/kvs-recent-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string file = folder + "/settings.ini";
  {
    kvs::platform::FileSettingsStore store(file);
    store.WriteProfileString(RecentFileList::kSection, "File1", "/k/MARK1.kif");
    store.WriteProfileString(RecentFileList::kSection, "File2", "/k/good.kif");
    store.WriteProfileString(RecentFileList::kSection, "File3", "/k/MARK3.kif");
    ASSERT_TRUE(store.Flush());
  }
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  std::string content = text.str();
  content.replace(content.find("MARK1"), 5, "\xFF\xFE");  // not UTF-8
  content.replace(content.find("MARK3"), 5, "\xED\x95\x9C");  // no CP932 form
  std::ofstream(file, std::ios::trunc) << content;

  kvs::platform::FileSettingsStore store(file);
  RecentFileList list;
  list.Load(store);
  ASSERT_FALSE(list.Entries().empty());
  EXPECT_EQ(std::count(list.Entries().begin(), list.Entries().end(), "/k/good.kif"), 1);
  for (const std::string& path : list.Entries()) EXPECT_TRUE(RecentFileList::IsUsablePath(path)) << path;
  std::filesystem::remove_all(folder);
}

TEST(RecentFileList, MenuLabels) {
  const struct {
    std::size_t index;
    std::string path;
    std::size_t width;
    std::string expected;
  } cases[] = {
      {0, "/k/a.kif", 48, "&1 /k/a.kif"},
      {3, "/k/Tom & Jerry.kif", 48, "&4 /k/Tom && Jerry.kif"},
      {1, "/k/tab\there.kif", 48, "&2 /k/tab?here.kif"},
      {0, "/home/user/records/2024/spring/final.kif", 30, "&1 /home/.../spring/final.kif"},
      {0, "/home/user/records/2024/spring/final.kif", 20, "&1 /home/.../final.kif"},
      // The file name stays whole however long it is.
      {2, "/home/user/a-very-long-record-name.kif", 10, "&3 /home/.../a-very-long-record-name.kif"},
      // Never longer than the path itself.
      {0, "/short-enough/but/long.kif", 12, "&1 /short-enough/but/long.kif"},
      {0, "/two/parts.kif", 4, "&1 /two/parts.kif"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecentFileList::MenuLabel(c.index, c.path, c.width), c.expected) << c.path << " " << c.width;
  }
  // Multi-byte names are cut only between folders.
  const std::string japanese = kvs::platform::Cp932ToUtf8("/棋譜/二〇二四年/春季大会/決勝.kif");
  std::string expected = "&1 ";
  expected += kvs::platform::Cp932ToUtf8("/棋譜/.../決勝.kif");
  EXPECT_EQ(RecentFileList::MenuLabel(0, japanese, 30), expected);
}

}  // namespace
