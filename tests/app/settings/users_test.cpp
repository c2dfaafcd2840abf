// The user operations on the settings block: switching, adding, deleting
// and renaming, against what the store holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app_settings_util.h"
#include "platform/memory_settings_store.h"
#include "platform/settings_file/settings_file_store.h"

using kvs::platform::MemorySettingsStore;
using kvs::testing::MakeSettings;

namespace {

// Users A, B and C added after a first start, each stored with its own
// KifuSpeed and a mode record; the first start's unnamed user, listed
// before them, is deleted again.
void AddThreeUsers(AppSettings& s) {
  for (const char* name : {"A", "B", "C"}) {
    s.AddUser(name);
    s.KifuSpeed = 600 + name[0];
    s.nintei.rank = name[0] - 'A' + 1;
    s.SaveUser();
  }
  ASSERT_EQ(s.users, (std::vector<std::string>{"", "A", "B", "C"}));
  s.DeleteUser(0);
}

class Users : public ::testing::Test {
 protected:
  Users() : s(MakeSettings(&store)) {
    s.Load();
    AddThreeUsers(s);
  }
  int Stored(const std::string& name) { return store.GetProfileInt(AppSettings::UserSection(name), "KifuSpeed", -1); }
  bool HasKey(const std::string& name) {
    const std::vector<std::string> keys = store.ListSubsections("User");
    return std::find(keys.begin(), keys.end(), kvs::platform::SettingsKeyWord(name)) != keys.end();
  }

  MemorySettingsStore store;
  AppSettings s;
};

TEST_F(Users, SwitchingSavesTheCurrentUserAndLoadsTheOther) {
  s.KifuSpeed = 1234;  // changed in memory, not yet saved
  EXPECT_EQ(s.SelectUser(0), 1);
  EXPECT_EQ(s.currentUser, "A");
  EXPECT_EQ(s.KifuSpeed, 600 + 'A');
  EXPECT_EQ(s.nintei.rank, 1);
  EXPECT_EQ(Stored("C"), 1234);
  // The same user again: saved and reloaded alike.
  s.KifuSpeed = 777;
  EXPECT_EQ(s.SelectUser(0), 1);
  EXPECT_EQ(s.KifuSpeed, 777);
  // A position outside the list changes nothing but the save.
  EXPECT_EQ(s.SelectUser(3), 0);
  EXPECT_EQ(s.SelectUser(-1), 0);
  EXPECT_EQ(s.currentUser, "A");
}

TEST(UsersDelete, DeletingPicksTheNextCurrentUser) {
  const struct {
    const char* name;
    int current;  // position made current first
    int deleted;
    const char* after;
    bool unsavedKept;  // the current user's values in memory stay
    std::vector<std::string> left;
  } cases[] = {
      {"the current middle user: the next one", 1, 1, "C", false, {"A", "C"}},
      {"the current last user: the one before", 2, 2, "B", false, {"A", "B"}},
      {"another user: the current stays loaded", 0, 2, "A", true, {"A", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettingsStore store;
    AppSettings t = MakeSettings(&store);
    t.Load();
    AddThreeUsers(t);
    t.SelectUser(c.current);
    t.KifuSpeed = 999;
    const std::string deleted = t.users[c.deleted];
    EXPECT_EQ(t.DeleteUser(c.deleted), 1);
    EXPECT_EQ(t.users, c.left);
    EXPECT_EQ(t.currentUser, c.after);
    EXPECT_EQ(t.KifuSpeed, c.unsavedKept ? 999 : 600 + c.after[0]);
    EXPECT_EQ(store.GetProfileInt(AppSettings::UserSection(deleted), "KifuSpeed", -1), -1);
    EXPECT_EQ(t.DeleteUser(5), 0);
  }
}

TEST_F(Users, AnAddedNameThatWasDeletedStartsWithDefaults) {
  s.DeleteUser(0);
  EXPECT_FALSE(HasKey("A"));
  s.AddUser("A");
  EXPECT_EQ(s.KifuSpeed, 500);
  EXPECT_EQ(s.nintei.rank, 0);
}

TEST_F(Users, RenamingWritesEverythingUnderTheNewNameAndRemovesTheOld) {
  s.SelectUser(0);
  EXPECT_EQ(s.RenameUser(0, "D"), 1);
  EXPECT_EQ(s.users, (std::vector<std::string>{"D", "B", "C"}));
  EXPECT_EQ(s.currentUser, "D");
  EXPECT_FALSE(HasKey("A"));
  EXPECT_EQ(Stored("D"), 600 + 'A');
  NinteiRecord stored;
  stored.Load(store, AppSettings::UserSection("D"));
  EXPECT_EQ(stored.rank, 1);
  EXPECT_EQ(s.RenameUser(3, "E"), 0);
}

TEST_F(Users, ARenameWhoseSaveFailsKeepsTheOldKey) {
  s.SelectUser(1);
  store.FailFlush(true);
  s.RenameUser(1, "E");
  EXPECT_TRUE(HasKey("B"));
  EXPECT_EQ(Stored("B"), 600 + 'B');
  // The values are still in memory; the next save that works keeps them.
  store.FailFlush(false);
  EXPECT_EQ(s.SaveUser(), 1);
  EXPECT_EQ(Stored("E"), 600 + 'B');
}

TEST(UsersFirstStart, AddingSavesUnderNullThenStartsTheNewNameWithDefaults) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  s.KifuSpeed = 1500;
  s.AddUser("新人");
  EXPECT_EQ(store.GetProfileInt("User\\(null)", "KifuSpeed", -1), 1500);
  EXPECT_EQ(s.KifuSpeed, 500);
  // The unnamed user stays in the list, and with it what was kept.
  EXPECT_EQ(s.users, (std::vector<std::string>{"", "新人"}));
  EXPECT_EQ(s.SelectUser(0), 1);
  EXPECT_EQ(s.currentUser, "");
  EXPECT_EQ(s.KifuSpeed, 1500);
  // So does a current user the list lacks.
  s.currentUser = std::string(1, 'X');
  s.AddUser("B");
  EXPECT_EQ(s.users, (std::vector<std::string>{"", "新人", "X", "B"}));
}

}  // namespace

namespace {

// The same operations on the settings file, read back from disk after each
// step: what a later start would find.
TEST(UsersOnFile, OperationsReachTheFile) {
  std::string path = ::testing::TempDir();
  path.append("kvs-users-settings.ini");
  std::remove(path.c_str());
  auto reread = [&](const std::string& name) {
    kvs::platform::FileSettingsStore file(path);
    return file.GetProfileInt(AppSettings::UserSection(name), "KifuSpeed", -1);
  };
  kvs::platform::FileSettingsStore store(path);
  AppSettings s = MakeSettings(&store);
  s.Load();
  AddThreeUsers(s);
  EXPECT_EQ(reread("B"), 600 + 'B');

  // The current user outside the list: the page switches to the selected
  // entry before renaming it, so each keeps its own values.
  s.currentUser = std::string(1, 'X');  // (a literal here trips a false -Wrestrict of GCC 12)
  s.KifuSpeed = 1999;
  s.SaveUser();
  s.SelectUser(0);
  s.RenameUser(0, "D");
  EXPECT_EQ(reread("D"), 600 + 'A');
  EXPECT_EQ(reread("A"), -1);
  EXPECT_EQ(reread("X"), 1999);

  s.DeleteUser(1);  // B, not current
  EXPECT_EQ(reread("B"), -1);
  EXPECT_EQ(s.currentUser, "D");
  EXPECT_EQ(s.users, (std::vector<std::string>{"D", "C"}));
  std::remove(path.c_str());
}

}  // namespace
