// The file store against the in-memory store, and the file store alone on
// real files: its place, damaged files and flushes that cannot succeed.
#include "platform/settings_file/settings_file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/debug.h>
#include <wx/string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "platform/memory_settings_store.h"
#include "settings_test_env.h"

namespace fs = std::filesystem;
using kvs::platform::CleanSettingsText;
using kvs::platform::FileSettingsStore;
using kvs::platform::MemorySettingsStore;
using kvs::platform::SettingsContents;
using kvs::platform::SettingsStore;

namespace {

// A path that cannot be opened reads as an empty string, without a failure of its own. Binary mode
// keeps the bytes as they are, so files can be compared exactly.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes missing parent folders and empties an existing file before writing. Given a path below
// SettingsFile(), it therefore turns the settings path itself into a folder, which one test uses.
void WriteFile(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Any assertion inside the toolkit fails the test instead of showing a box.
void FailOnToolkitAssert(const wxString& file, int line, const wxString& func,
                         const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file.utf8_string() << ":" << line << " "
                << func.utf8_string() << " " << cond.utf8_string() << " " << msg.utf8_string();
}

// The assertion handler belongs to the whole process, so TearDown puts the previous one back for
// whatever runs next.
class SettingsFileStore : public kvs::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    previous_handler_ = wxSetAssertHandler(FailOnToolkitAssert);
  }
  void TearDown() override {
    wxSetAssertHandler(previous_handler_);
    TempHome::TearDown();
  }
  wxAssertHandler_t previous_handler_ = nullptr;
};

// Sections that are easy to mix up in a file: pairs that differ only in case, dots, percent signs,
// blanks at the ends and brackets. In code page 932 the second byte of ソ, 表 and 十 is 0x5C, the
// same as the backslash between levels.
const char* const kSections[] = {
    "User", "User\\(null)", "User\\ソ", "User\\A\\棋譜鑑賞", "User\\A", "User\\a",
    "User\\..", "User\\A%5C", "Settings", "User\\表\\十", "User\\ A ", "[x]"};
// Names that would mean something else if written plainly. "%41" and "@a" look like escapes
// already, so the escape signs need escaping too; otherwise both could decode to the letter A.
const char* const kNames[] = {"KomaType", "komatype", "Score0:1", "A=B", "[x]", " sp ",
                              "..", "a/b", "ソ", "#c", "%41", "@a", "LastUser", "Ｋｏｍａ"};
// Values that are easily changed on the way to disk: quotes, comment signs, blanks at the ends,
// line breaks and a last backslash that could join the next line. "$HOME" and its like would
// change if variables were expanded.
const char* const kValues[] = {
    "", "plain", "a\\b", "\\", "ends\\", "\"quoted\"", "\"", "a\"b", "x=y", "#hash", ";semi",
    "[group]", "  lead and trail  ", " ", "line1\nline2", "cr\rlf\r\n", "tab\there",
    "$HOME", "${HOME}/x", "%HOME%", "ソ十表\\ソ", "棋譜\\@\\名人", "-2147483648", "0"};

}  // namespace

TEST_F(SettingsFileStore, DefaultPathFollowsTheConfigHome) {
  EXPECT_EQ(FileSettingsStore::DefaultPath(), SettingsFile());
  // A relative folder must not be used, since the file's place would then follow the working
  // directory. The answer is the same as with the variable unset.
  for (const char* unusable : {"relative/config", ""}) {
    setenv("XDG_CONFIG_HOME", unusable, 1);
    EXPECT_EQ(FileSettingsStore::DefaultPath(), home_ + "/.config/kvshogi/settings.ini");
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(FileSettingsStore::DefaultPath(), home_ + "/.config/kvshogi/settings.ini");
}

TEST_F(SettingsFileStore, NamesInTheFileDecodeBackAndIgnoreCase) {
  for (const char* name : kNames) {
    const std::string encoded = FileSettingsStore::EncodeName(name);
    EXPECT_EQ(FileSettingsStore::DecodeName(encoded), name) << encoded;
    // Upper-case letters appear only as the hex digits of %XX escapes.
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] == '%') {
        // Together with the loop's own step this passes the three characters of an escape: from
        // "%" at 0 in "%2E%2E" to the next "%" at 3.
        i += 2;
      } else {
        EXPECT_FALSE(encoded[i] >= 'A' && encoded[i] <= 'Z') << encoded;
      }
    }
  }
  // A capital is written as @ and its small letter, so names that differ only in case stay
  // distinct even where the file's reader ignores case.
  EXPECT_EQ(FileSettingsStore::EncodeName("KomaType"), "@koma@type");
  EXPECT_EQ(FileSettingsStore::EncodeName(".."), "%2E%2E");
  // Decoding takes just the spelling that encoding writes: small hex digits and a bare capital are
  // both refused.
  EXPECT_EQ(FileSettingsStore::DecodeName("%2e%2e"), std::nullopt);
  EXPECT_EQ(FileSettingsStore::DecodeName("KomaType"), std::nullopt);
}

// One sequence of writes, deletions, reads and reopenings on both stores:
// every answer and the whole tree must agree, and the file read back from
// disk must hold what the in-memory store made durable.
TEST_F(SettingsFileStore, AgreesWithTheMemoryStore) {
  MemorySettingsStore memory;
  auto file = std::make_unique<FileSettingsStore>();
  // The fixed seed repeats the same steps from run to run, so the step number in a failure's trace
  // can be reached again.
  std::mt19937 rng(20261216);
  auto pick = [&rng](const auto& table) {
    return table[std::uniform_int_distribution<size_t>(0, std::size(table) - 1)(rng)];
  };
  for (int step = 0; step < 1500; ++step) {
    const std::string section = pick(kSections);
    const std::string name = pick(kNames);
    // Out of 100 draws, about 45 write text, 10 write numbers, 10 delete a value, 3 delete a
    // section, 17 read, 10 list and 5 flush and reopen. Section deletions are rare so that the
    // tree can grow.
    const int op = std::uniform_int_distribution<int>(0, 99)(rng);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " " + section +
                 " / " + name);
    if (op < 45) {
      const std::string value = pick(kValues);
      ASSERT_EQ(memory.WriteProfileString(section, name, value),
                file->WriteProfileString(section, name, value));
    } else if (op < 55) {
      // The generator gives 32 unsigned bits, so the cast covers negative numbers too: 4294967295
      // becomes -1.
      const int value = static_cast<int>(rng());
      ASSERT_EQ(memory.WriteProfileInt(section, name, value),
                file->WriteProfileInt(section, name, value));
    } else if (op < 65) {
      ASSERT_EQ(memory.DeleteValue(section, name), file->DeleteValue(section, name));
    } else if (op < 68) {
      ASSERT_EQ(memory.DeleteSection(section), file->DeleteSection(section));
    } else if (op < 85) {
      ASSERT_EQ(memory.GetProfileString(section, name, "?"),
                file->GetProfileString(section, name, "?"));
      // The value is often text and not a number, so this also compares what the two stores make
      // of text that does not parse.
      ASSERT_EQ(memory.GetProfileInt(section, name, 77), file->GetProfileInt(section, name, 77));
    } else if (op < 95) {
      ASSERT_EQ(memory.ListValues(section), file->ListValues(section));
      ASSERT_EQ(memory.ListSubsections(section), file->ListSubsections(section));
    } else {
      ASSERT_TRUE(memory.Flush());
      ASSERT_TRUE(file->Flush());
      memory.Reopen();
      // The new store is built before the assignment destroys the old one, so it reads what Flush
      // wrote and nothing that a destructor might add.
      file = std::make_unique<FileSettingsStore>();
      ASSERT_FALSE(file->damaged());
    }
    if (step % 100 == 99) {
      ASSERT_EQ(SettingsContents(memory), SettingsContents(*file));
    }
  }
  ASSERT_TRUE(memory.Flush());
  ASSERT_TRUE(file->Flush());
  const auto expected = SettingsContents(memory);
  // Two empty trees would agree as well; this makes sure the comparison has something to compare.
  EXPECT_GT(expected.size(), 20u);
  FileSettingsStore reread;
  EXPECT_EQ(SettingsContents(reread), expected);
  EXPECT_EQ(memory.ListSubsections(""), reread.ListSubsections(""));
}

TEST_F(SettingsFileStore, FolderIsMadeOnTheFirstFlushOnly) {
  FileSettingsStore store;
  EXPECT_EQ(store.GetProfileString("User", "LastUser", "none"), "none");
  EXPECT_FALSE(fs::exists(config_ + "/kvshogi"));
  ASSERT_TRUE(store.WriteProfileString("User", "LastUser", "名人"));
  EXPECT_FALSE(fs::exists(config_ + "/kvshogi"));
  ASSERT_TRUE(store.Flush());
  EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
  // The mask leaves out bits such as set-group-ID, which a new folder can inherit from its parent;
  // what remains must be 0700.
  EXPECT_EQ(fs::status(config_ + "/kvshogi").permissions() & fs::perms::all, fs::perms::owner_all);
  // Only the file itself is in the folder: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_ + "/kvshogi"), fs::directory_iterator()), 1);
  EXPECT_EQ(FileSettingsStore().GetProfileString("User", "LastUser"), "名人");
}

TEST_F(SettingsFileStore, FlushThatCannotSucceedChangesNothing) {
  {
    // A plain file stands where the folder belongs, so the folder cannot be made.
    WriteFile(config_ + "/kvshogi", "not a folder");
    FileSettingsStore store;
    ASSERT_TRUE(store.WriteProfileInt("User", "MachineSpeed", 5));
    EXPECT_FALSE(store.Flush());
    EXPECT_EQ(ReadFile(config_ + "/kvshogi"), "not a folder");
    // The change stays in memory and is flushed once the way is clear.
    fs::remove(config_ + "/kvshogi");
    EXPECT_TRUE(store.Flush());
    EXPECT_EQ(FileSettingsStore().GetProfileInt("User", "MachineSpeed", 0), 5);
  }
  fs::remove_all(config_);
  // Now settings.ini is itself a folder with a file in it, so a regular file cannot take its
  // place. The single entry counted at the end shows that the failed flush left no temporary file
  // beside it.
  WriteFile(SettingsFile() + "/inside", "x");
  FileSettingsStore store;
  ASSERT_TRUE(store.WriteProfileInt("User", "MachineSpeed", 5));
  EXPECT_FALSE(store.Flush());
  EXPECT_TRUE(fs::is_directory(SettingsFile()));
  EXPECT_EQ(ReadFile(SettingsFile() + "/inside"), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(config_ + "/kvshogi"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileStore, CleaningKeepsReadableLines) {
  struct Case {
    const char* text;
    const char* kept;
    bool damaged;
  };
  // Line ends of each kind become "\n", and a missing last one is added. A bad line is dropped
  // whole and the others keep their blanks; a broken header goes without the values below it. A
  // single backslash at the end is an unfinished escape, whereas two are a complete one. Bytes
  // that are not valid UTF-8 also cost the whole line.
  const Case cases[] = {
      {"[a]\r\nx=1\r\n", "[a]\nx=1\n", false},
      {"\xEF\xBB\xBF[a]\rx=1", "[a]\nx=1\n", false},
      {"; note\n# note\n\n  [a] # c\n", "; note\n# note\n\n  [a] # c\n", false},
      {"[a\nx=1\n", "x=1\n", true},
      {"[a] junk\nx=1\n", "x=1\n", true},
      {"novalue\nx=1\n", "x=1\n", true},
      {"=1\n x =2\n", " x =2\n", true},
      {"x=ends\\\ny=\\\\\n", "y=\\\\\n", true},
      {"x=\xFF\xFE\ny=\xE6\x97\xA5\n", "y=\xE6\x97\xA5\n", true},
      {"x=\xED\xA0\x80\n", "", true},
  };
  for (const Case& c : cases) {
    bool damaged = false;
    EXPECT_EQ(CleanSettingsText(c.text, &damaged), c.kept) << c.text;
    EXPECT_EQ(damaged, c.damaged) << c.text;
  }
  bool damaged = false;
  // The explicit length carries the text past its zero byte, where a plain literal would have
  // ended at "x=a". The line with that byte is dropped.
  EXPECT_EQ(CleanSettingsText(std::string_view("x=a\0b\ny=1", 9), &damaged), "y=1\n");
  EXPECT_TRUE(damaged);
}

TEST_F(SettingsFileStore, DamagedFileIsKeptBesideTheNewOne) {
  {
    FileSettingsStore store;
    ASSERT_TRUE(store.WriteProfileString("User", "LastUser", "A"));
    ASSERT_TRUE(store.WriteProfileInt("User\\A", "KomaType", 3));
    ASSERT_TRUE(store.Flush());
  }
  std::string bytes = ReadFile(SettingsFile());
  // Two bad lines follow the good ones, so the values saved above must still load although the
  // file counts as damaged.
  bytes += "\xFF\xFE garbage\n[broken\n";
  WriteFile(SettingsFile(), bytes);
  {
    FileSettingsStore store;
    EXPECT_TRUE(store.damaged());
    EXPECT_EQ(store.GetProfileString("User", "LastUser"), "A");
    EXPECT_EQ(store.GetProfileInt("User\\A", "KomaType", 0), 3);
    ASSERT_TRUE(store.WriteProfileInt("User\\A", "KomaType", 4));
    ASSERT_TRUE(store.Flush());
    EXPECT_FALSE(store.damaged());
  }
  // The kept copy is the file as it was before the flush, bad lines included, not the cleaned
  // text.
  EXPECT_EQ(ReadFile(SettingsFile() + ".damaged"), bytes);
  FileSettingsStore again;
  EXPECT_FALSE(again.damaged());
  EXPECT_EQ(again.GetProfileInt("User\\A", "KomaType", 0), 4);
  // A second damaged-free save leaves the kept copy alone.
  ASSERT_TRUE(again.Flush());
  EXPECT_EQ(ReadFile(SettingsFile() + ".damaged"), bytes);
}

TEST_F(SettingsFileStore, UnreadableFileIsKeptAside) {
  fs::create_directories(config_ + "/kvshogi");
  // Opening a FIFO for reading normally blocks until a writer comes, so a store that simply opened
  // this path would hang the test.
  ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0600), 0);
  FileSettingsStore store;
  EXPECT_TRUE(store.damaged());
  EXPECT_TRUE(store.ListSubsections("").empty());
  ASSERT_TRUE(store.WriteProfileInt("User", "MachineSpeed", 3));
  ASSERT_TRUE(store.Flush());
  // The FIFO itself now bears the other name, and a new regular file has taken its place.
  EXPECT_TRUE(fs::is_fifo(SettingsFile() + ".damaged"));
  EXPECT_TRUE(fs::is_regular_file(SettingsFile()));
  EXPECT_EQ(FileSettingsStore().GetProfileInt("User", "MachineSpeed", 0), 3);
}

// Every prefix of a real file, and random bytes, load without a crash, a
// sanitizer report or a toolkit assertion; what loads can be flushed and
// read back the same.
TEST_F(SettingsFileStore, CutAndRandomFilesLoad) {
  {
    FileSettingsStore store;
    for (const char* section : {"User", "User\\ソ", "User\\A\\棋譜鑑賞"})
      for (const char* name : {"KomaType", "Score0:1"})
        ASSERT_TRUE(store.WriteProfileString(section, name, "  \"v\\al=ue\"\n#;[x]"));
    ASSERT_TRUE(store.Flush());
  }
  const std::string whole = ReadFile(SettingsFile());
  ASSERT_GT(whole.size(), 100u);
  std::vector<std::string> inputs;
  // Runs from the empty file to the whole one, both included.
  for (size_t n = 0; n <= whole.size(); ++n) inputs.push_back(whole.substr(0, n));
  std::mt19937 rng(7);
  for (int i = 0; i < 60; ++i) {
    std::string noise(std::uniform_int_distribution<size_t>(1, 400)(rng), '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    inputs.push_back(noise);
    std::string mixed = whole;
    // Overwrites up to five bytes, as a position may be drawn twice. The result is still close to
    // a real file and gets further into the reader than pure noise.
    for (int k = 0; k < 5; ++k) mixed[rng() % mixed.size()] = static_cast<char>(rng());
    inputs.push_back(mixed);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    WriteFile(SettingsFile(), inputs[i]);
    FileSettingsStore store;
    // For most inputs, loading and listing without a failure is the whole test.
    const std::map<std::string, std::string> loaded = SettingsContents(store);
    // Saving what loaded and reading it back gives the same (on a sample:
    // each flush syncs the disk).
    if (i % 8 != 0) continue;
    ASSERT_TRUE(store.Flush());
    // Reads through a second store, so the comparison is with the disk and not with what the first
    // still has in memory.
    ASSERT_EQ(SettingsContents(*std::make_unique<FileSettingsStore>()), loaded);
    // Takes away the copy that a damaged input leaves, so the next sample starts without one.
    // Nothing happens when there is no copy.
    fs::remove(SettingsFile() + ".damaged");
  }
}
