// The store's own rules, on the in-memory store: section paths, user key
// words, integers, deletion order and the failure switches.
#include <gtest/gtest.h>

#include <set>

#include "platform/memory_settings_store.h"

using kvs::platform::MemorySettingsStore;
using kvs::platform::SettingsContents;
using kvs::platform::SettingsKeyWord;
using kvs::platform::SettingsStore;

TEST(SettingsStore, SectionPathsSplitOnlyAtWholeBackslashes) {
  using P = SettingsStore::Path;
  // ソ, 十 and 表 end in the byte 0x5C.
  EXPECT_EQ(SettingsStore::SplitSection("User\\ソ十表\\棋譜鑑賞"), P({"User", "ソ十表", "棋譜鑑賞"}));
  EXPECT_EQ(SettingsStore::SplitSection("User"), P({"User"}));
  EXPECT_EQ(SettingsStore::SplitSection(""), P());
  // A leading, trailing or doubled backslash would leave an empty section name, and 0x81 is a lead
  // byte with its trail byte missing. Such paths give nullopt, which differs from the valid empty
  // path that "" gives above.
  for (const char* bad : {"User\\", "\\User", "User\\\\A", "A\\\x81", "A\xFF"})
    EXPECT_EQ(SettingsStore::SplitSection(bad), std::nullopt) << bad;
}

TEST(SettingsStore, KeyWordsOfDistinctNamesAreDistinctSingleSections) {
  // The list pairs names that a careless encoding would merge: "" with "(null)", "A" with "%41",
  // and the bytes 81 20 with the text form "\x81%20". "A" and "a" must stay apart too.
  const std::string names[] = {"A\\棋譜鑑賞", "..", ".", "A/B", "(null)", "%41", "A", "a", "",
                               "ソ", "表示", "A B", "\x81", "\x81\x20", "\x81%20", "\\",
                               "\\@\\", "名人"};
  std::set<std::string> seen;
  for (const std::string& name : names) {
    const std::string key = SettingsKeyWord(name);
    EXPECT_TRUE(seen.insert(key).second) << "key word taken twice: " << key;
    // Exactly two parts means the key word holds no backslash that would split it, so a user name
    // such as "A\棋譜鑑賞" cannot reach into the section of user "A".
    std::optional<SettingsStore::Path> path = SettingsStore::SplitSection("User\\" + key);
    ASSERT_TRUE(path) << key;
    EXPECT_EQ(path->size(), 2u) << key;
    EXPECT_NE(key, ".");
    EXPECT_NE(key, "..");
    EXPECT_EQ(key.find('/'), std::string::npos);
  }
  EXPECT_EQ(SettingsKeyWord(""), "(null)");
  EXPECT_EQ(SettingsKeyWord("Ab-_9"), "Ab-_9");
  // The empty name already owns the bare word "(null)", so a user really called that has the
  // parentheses escaped as hex: 28 and 29.
  EXPECT_EQ(SettingsKeyWord("(null)"), "%28null%29");
  EXPECT_EQ(SettingsKeyWord("ソ"), "ソ");
  EXPECT_EQ(SettingsKeyWord("a.b"), "a%2Eb");
}

TEST(SettingsStore, DeletingOneUsersTreeLeavesEveryOtherKey) {
  const std::string names[] = {"A\\棋譜鑑賞", "..", "A/B", "(null)", "%41", "", "ソ", "A"};
  for (const std::string& victim : names) {
    // A new store for each victim keeps one round's deletion from hiding a loss in the next.
    MemorySettingsStore store;
    for (const std::string& name : names) {
      const std::string section = "User\\" + SettingsKeyWord(name);
      ASSERT_TRUE(store.WriteProfileString(section, "Name", name));
      // The second value sits one section deeper, so the deletion has to take a nested section
      // along as well.
      ASSERT_TRUE(store.WriteProfileInt(section + "\\棋譜鑑賞", "Mode", 1));
    }
    ASSERT_TRUE(store.WriteProfileString("User", "LastUser", "A"));
    std::map<std::string, std::string> before = SettingsContents(store);
    const std::string victim_section = "User\\" + SettingsKeyWord(victim);
    EXPECT_TRUE(store.DeleteSection(victim_section));
    std::map<std::string, std::string> after = SettingsContents(store);
    for (const auto& [key, value] : before) {
      // The closing backslash in the prefix matters: without it, deleting user "A" would also
      // claim the keys of any user whose key word merely begins with A.
      if (key.rfind(victim_section + "\\", 0) == 0) {
        EXPECT_EQ(after.count(key), 0u) << key;
      } else {
        EXPECT_EQ(after[key], value) << "lost " << key << " deleting " << victim_section;
      }
    }
    // Eight users with two values each, plus LastUser, make 17 entries. The victim's two go and 15
    // stay.
    EXPECT_EQ(after.size(), before.size() - 2);
  }
}

TEST(SettingsStore, IntegersAreCheckedWhenRead) {
  MemorySettingsStore store;
  struct Case {
    const char* stored;
    int read;
  };
  // The default of -1 marks a refused text. Blanks around the number are accepted, but trailing
  // letters, hex and fractions are not. 4294967297 is 2^32 + 1, so a reader that merely cut it to
  // 32 bits would return 1 instead.
  const Case cases[] = {{"12", 12},   {"-3", -3},        {" 7 ", 7},        {"7x", -1},
                        {"", -1},     {"4294967297", -1}, {"-2147483648", INT32_MIN},
                        {"0x1F", -1}, {"1.5", -1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(store.WriteProfileString("S", "V", c.stored));
    EXPECT_EQ(store.GetProfileInt("S", "V", -1), c.read) << c.stored;
  }
  EXPECT_TRUE(store.WriteProfileInt("S", "V", INT32_MIN));
  EXPECT_EQ(store.GetProfileString("S", "V"), "-2147483648");
  EXPECT_EQ(store.GetProfileInt("S", "Missing", 9), 9);
  // A malformed section path reads like a missing value: the caller gets the default back.
  EXPECT_EQ(store.GetProfileInt("S\\\\T", "V", 9), 9);
}

TEST(SettingsStore, RefusesWhatItCannotGiveBack) {
  MemorySettingsStore store;
  // The explicit length 3 keeps the zero byte in the string; built from the bare literal it would
  // end after "a".
  EXPECT_FALSE(store.WriteProfileString("S", "V", std::string("a\0b", 3)));
  EXPECT_FALSE(store.WriteProfileString("S", "V", "lone lead \x81"));
  EXPECT_FALSE(store.WriteProfileString("S", "", "x"));
  EXPECT_FALSE(store.WriteProfileString("", "V", "x"));
  EXPECT_FALSE(store.WriteProfileString("S\\", "V", "x"));
  // A refused write must leave no trace, so the store is still empty after all five.
  EXPECT_TRUE(SettingsContents(store).empty());
}

TEST(SettingsStore, SectionDeletionGoesDepthFirstAndStopsAtAFailure) {
  MemorySettingsStore store;
  ASSERT_TRUE(store.WriteProfileInt("U\\A", "v", 1));
  ASSERT_TRUE(store.WriteProfileInt("U\\A\\X", "v", 1));
  ASSERT_TRUE(store.WriteProfileInt("U\\B", "v", 1));
  ASSERT_TRUE(store.WriteProfileInt("U", "own", 1));
  // This value lies deepest under the first subsection, so its deletion is the first one tried and
  // its failure shows the order.
  store.FailValue("U\\A\\X", "v");
  EXPECT_FALSE(store.DeleteSection("U"));
  // Nothing after the failing deletion was touched: A's own value, B and
  // the section's own value (values go after subsections) are all there.
  EXPECT_EQ(SettingsContents(store),
            (std::map<std::string, std::string>{
                {"U\\A\\X\\v", "1"}, {"U\\A\\v", "1"}, {"U\\B\\v", "1"}, {"U\\own", "1"}}));
  store.ClearFailures();
  EXPECT_TRUE(store.DeleteSection("U"));
  EXPECT_TRUE(SettingsContents(store).empty());
  // The empty path lists the top level, which proves that the section U itself went and not just
  // its values.
  EXPECT_TRUE(store.ListSubsections("").empty());
  // Deleting a section that is already gone counts as success, so a deletion can be repeated.
  EXPECT_TRUE(store.DeleteSection("U"));
}

TEST(SettingsStore, MemoryStoreKeepsOnlyWhatAFlushMadeDurable) {
  MemorySettingsStore store;
  ASSERT_TRUE(store.WriteProfileString("S", "a", "1"));
  ASSERT_TRUE(store.Flush());
  ASSERT_TRUE(store.WriteProfileString("S", "b", "2"));
  // A failed flush loses nothing at once: b stays readable until the store is reopened, which goes
  // back to the last good flush, holding only a.
  store.FailFlush(true);
  EXPECT_FALSE(store.Flush());
  EXPECT_EQ(store.GetProfileString("S", "b"), "2");
  store.Reopen();
  EXPECT_EQ(store.GetProfileString("S", "a"), "1");
  EXPECT_EQ(store.GetProfileString("S", "b", "none"), "none");
  // The switch covers one value for both writing and deleting; its neighbour c in the same section
  // still accepts a write.
  store.FailValue("S", "a");
  EXPECT_FALSE(store.WriteProfileString("S", "a", "3"));
  EXPECT_FALSE(store.DeleteValue("S", "a"));
  EXPECT_TRUE(store.WriteProfileString("S", "c", "3"));
}
