// The settings block on the settings file, in a temporary home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app_settings_util.h"
#include "platform/memory_settings_store.h"
#include "platform/settings_file/settings_file_store.h"
#include "platform/user_folders.h"
#include "settings_test_env.h"

namespace fs = std::filesystem;
using kvs::platform::FileSettingsStore;
using kvs::testing::FillNonDefault;
using kvs::testing::MakeSettings;
using kvs::testing::StoredFields;

namespace {

// A file that cannot be opened reads as an empty string, since the stream then delivers no
// characters. Binary mode keeps the bytes as they are, which the byte-for-byte comparison of
// damaged files relies on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// std::ofstream does not create folders, so the parent folders are made first; without them the
// write would be lost in silence, as the stream state is not looked at. An existing file is
// replaced as a whole.
void WriteFile(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class AppSettingsFile : public kvs::testing::TempHome {
 protected:
  // Loads a block through a path that should not exist, so no stored value can get in, and returns
  // its StoredFields text as the reference for "nothing saved yet".
  std::string Defaults() {
    FileSettingsStore empty("/nonexistent/settings.ini");
    AppSettings s = MakeSettings(&empty);
    s.Load();
    return StoredFields(s);
  }
};

}  // namespace

TEST_F(AppSettingsFile, SavedBlockComesBackFromANewStore) {
  std::string saved;
  {
    FileSettingsStore store;
    AppSettings s = MakeSettings(&store);
    s.Load();
    FillNonDefault(&s);
    ASSERT_EQ(s.Save(), 1);
    saved = StoredFields(s);
  }
  FileSettingsStore store;
  AppSettings s = MakeSettings(&store);
  ASSERT_EQ(s.Load(), 1);
  EXPECT_EQ(StoredFields(s), saved);
  // A relative XDG_CONFIG_HOME falls back to ~/.config: a new place, so
  // the defaults come back there.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  FileSettingsStore fallback;
  EXPECT_EQ(fallback.path(), home_ + "/.config/kvshogi/settings.ini");
  AppSettings fresh = MakeSettings(&fallback);
  fresh.Load();
  EXPECT_EQ(StoredFields(fresh), Defaults());
  ASSERT_EQ(fresh.Save(), 1);
  EXPECT_TRUE(fs::is_regular_file(home_ + "/.config/kvshogi/settings.ini"));
}

// The same saves on the in-memory store and on the file (read back from
// disk) leave the same tree.
TEST_F(AppSettingsFile, FileHoldsWhatTheMemoryStoreHolds) {
  kvs::platform::MemorySettingsStore memory;
  FileSettingsStore file;
  // The casts give both list elements the same pointer type; without them the type of the braced
  // list could not be deduced from two different classes.
  for (kvs::platform::SettingsStore* store : {static_cast<kvs::platform::SettingsStore*>(&memory),
                                              static_cast<kvs::platform::SettingsStore*>(&file)}) {
    AppSettings s = MakeSettings(store);
    s.Load();
    // Three user sections come out of each pass: the first save runs with an empty current user,
    // the second under the name from FillNonDefault, and SaveUser below under a third name. The
    // count of 3 at the end rests on this.
    ASSERT_EQ(s.Save(), 1);
    FillNonDefault(&s);
    ASSERT_EQ(s.Save(), 1);
    // Written into a section path unchanged, this name would point at the 棋譜鑑賞 section of a user
    // "A".
    s.currentUser = "A\\棋譜鑑賞";
    ASSERT_EQ(s.SaveUser(), 1);
  }
  FileSettingsStore reread;
  EXPECT_EQ(kvs::platform::SettingsContents(reread), kvs::platform::SettingsContents(memory));
  EXPECT_EQ(memory.ListSubsections("User").size(), 3u);
}

// Cut, garbled and random files: Load answers 1, what cannot be read takes
// its default, and a file with unreadable lines is kept at the next save.
TEST_F(AppSettingsFile, DamagedFilesLoad) {
  {
    FileSettingsStore store;
    AppSettings s = MakeSettings(&store);
    FillNonDefault(&s);
    ASSERT_EQ(s.Save(), 1);
  }
  const std::string whole = ReadFile(SettingsFile());
  std::vector<std::string> inputs = {"", "\xFF\xFE\x00\x01", "[User\n\xC3\x28=1\n"};
  for (size_t n = 1; n < whole.size(); n += 3) inputs.push_back(whole.substr(0, n));
  // The seed is fixed, so every run damages the same bytes and a failure can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) {
    std::string mixed = whole;
    for (int k = 0; k < 8; ++k) mixed[rng() % mixed.size()] = static_cast<char>(rng());
    inputs.push_back(mixed);
  }
  for (const std::string& input : inputs) {
    WriteFile(SettingsFile(), input);
    FileSettingsStore store;
    AppSettings s = MakeSettings(&store);
    ASSERT_EQ(s.Load(), 1);
  }

  // Invalid UTF-8 in the middle: the other lines still load, and the save
  // keeps the damaged file beside the new one.
  std::string damaged = whole;
  const size_t at = damaged.find("@koma@type");
  ASSERT_NE(at, std::string::npos);
  damaged.insert(at, "\xFF\xFE junk\n");
  WriteFile(SettingsFile(), damaged);
  FileSettingsStore store;
  AppSettings s = MakeSettings(&store);
  ASSERT_EQ(s.Load(), 1);
  // 2 comes from FillNonDefault and the default is 0, so the entry right after the junk line was
  // read.
  EXPECT_EQ(s.KomaType, 2);
  EXPECT_EQ(s.currentUser, "ソ十表");
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(ReadFile(SettingsFile() + ".damaged"), damaged);
  FileSettingsStore reread;
  EXPECT_FALSE(reread.damaged());
}

TEST_F(AppSettingsFile, SaveThatCannotFlushAnswersZeroAndChangesNothing) {
  // A plain file where the settings folder has to be keeps the store from making its file. Unlike
  // missing write permission, this also stops root.
  WriteFile(config_ + "/kvshogi", "plain file");
  FileSettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  FillNonDefault(&s);
  EXPECT_EQ(s.Save(), 0);
  EXPECT_EQ(s.SaveUser(), 0);
  EXPECT_EQ(ReadFile(config_ + "/kvshogi"), "plain file");
  // A default-built iterator marks the end, so this counts the entries: one means that the failed
  // saves left no other file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1);
}

TEST_F(AppSettingsFile, DefaultRecordFolder) {
  const std::string install = root_ + "/install";
  fs::create_directories(install);
  EXPECT_EQ(kvs::platform::DefaultRecordFolder(install), install + "/user/");
  fs::create_directories(install + "/user");
  EXPECT_EQ(kvs::platform::DefaultRecordFolder(install), install + "/user/");
  // An install folder that cannot hold the folder: the data home's.
  WriteFile(root_ + "/file", "x");
  EXPECT_EQ(kvs::platform::DefaultRecordFolder(root_ + "/file"),
            home_ + "/.local/share/kvshogi/user/");
  setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  EXPECT_EQ(kvs::platform::DefaultRecordFolder(root_ + "/file"), root_ + "/data/kvshogi/user/");
  // A relative data home is not used, like a relative XDG_CONFIG_HOME; the folder below the home
  // is the answer again.
  setenv("XDG_DATA_HOME", "rel", 1);
  EXPECT_EQ(kvs::platform::DefaultRecordFolder(root_ + "/missing"),
            home_ + "/.local/share/kvshogi/user/");
  if (geteuid() != 0) {
    chmod(install.c_str(), 0500);
    fs::remove(install + "/user");
    EXPECT_EQ(kvs::platform::DefaultRecordFolder(install), home_ + "/.local/share/kvshogi/user/");
    chmod(install.c_str(), 0700);
  }
}
