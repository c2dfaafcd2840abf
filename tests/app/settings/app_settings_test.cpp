// The settings block on the in-memory store.
#include <gtest/gtest.h>

#include "app_settings_util.h"
#include "platform/memory_settings_store.h"

using kvs::platform::MemorySettingsStore;
using kvs::platform::SettingsContents;
using kvs::testing::FillNonDefault;
using kvs::testing::kMegabyte;
using kvs::testing::MakeSettings;
using kvs::testing::StoredFields;

TEST(AppSettings, FirstStartGivesDefaultsAndSavesUnderNull) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  EXPECT_EQ(s.Load(), 1);
  // The text follows the order of StoredFields: KomaType 0, DesignNo 0, HintLevel 1, KifuSpeed
  // 500, MachineSpeed 0, PtsumeHeapSize 8, and so on. A field added there shifts this literal too.
  // The last part comes from a block that was never loaded, so loading from an empty store must
  // give the same mode records as construction does.
  EXPECT_EQ(StoredFields(s),
            "0 0 1 500 0 8 200 9 1 1 0 1 0 1 1 1 1 1 1 1 1 sound 1101111 user [] users folder "
            "[/opt/kvshogi/user/] certificates 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 normal 0 1 0 5 3 "
            "0 0 5 3 0 1 0 0 0 5 0 blind 1 0 kifuView 1 [] 1 [] tsume 0 " +
                std::string(48, '0') + " daido 0 10000 " + std::string(32, '0') +
                " nintei 0 0 0 0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 "
                "0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0 "
                "analysis 0 0 999 5 1 1" + kvs::testing::ModeRecordFields(AppSettings(nullptr)));
  EXPECT_EQ(s.stateFlags, 0x40000000u);
  EXPECT_EQ(s.computerLevel[0], 3);
  EXPECT_EQ(s.computerLevel[1], 3);
  EXPECT_EQ(s.isComputer[0] | s.isComputer[1] | s.replayDirection, 0);
  EXPECT_EQ(AppSettings::UserSection(s.currentUser), "User\\(null)");
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(store.ListSubsections(""), std::vector<std::string>{"User"});
  EXPECT_EQ(store.ListSubsections("User"), std::vector<std::string>{"(null)"});
  // The fallback "missing" tells a stored empty text from a value that was not written.
  EXPECT_EQ(store.GetProfileString("User", "LastUser", "missing"), "");
  EXPECT_EQ(store.GetProfileString("User", "UsersList", "missing"), "");
  EXPECT_EQ(store.GetProfileInt("User\\(null)", "KifuSpeed", 0), 500);
  EXPECT_EQ(store.GetProfileString("User\\(null)", "Sound"), "1101111");
  // One flush covers the whole save, however many values it writes.
  EXPECT_EQ(store.flush_count(), 1);
}

TEST(AppSettings, UsersListTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"\\@\\A\\@\\\\@\\B", {"A", "", "B"}},
      {"X\\@\\A", {"A"}},
      {"AB", {}},
      {"", {}},
      {"\\@\\", {""}},
      // ソ ends in the byte '\': "ソ@\" is a name, not a separator inside one.
      {"\\@\\ソ@\\@\\表", {"ソ@", "表"}},
      {"\\@\\十\\@\\", {"十", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(AppSettings::ParseUsersList(c.text), c.names) << c.text;
  // A lone backslash inside a name, as in a\b, survives because only the full three-character
  // separator divides names.
  const std::vector<std::string> names = {"名人", "", "ソ@", "a\\b", "表"};
  EXPECT_EQ(AppSettings::ParseUsersList(AppSettings::UsersListText(names)), names);
  // No users is the empty text, while one user with an empty name is a lone separator; the two
  // stay distinct.
  EXPECT_EQ(AppSettings::UsersListText({}), "");
}

TEST(AppSettings, MateSearchMemoryIsClampedToTheMachine) {
  struct Case {
    uint64_t memory;
    const char* stored;  // nullptr: missing
    int loaded;
  };
  // The upper limit is the memory in whole megabytes less 32, but at least 8: 64 MB allows 32, 41
  // MB allows 9, and one byte short of 40 MB counts as 39 and gives 8. A number above the limit is
  // cut to it, so 100 loads as 32. A text that does not fit an int is treated as missing and loads
  // the default 8, not the limit. With 2^62 bytes the limit is beyond an int and the stored number
  // stays.
  const Case cases[] = {
      {64 * kMegabyte, "100", 32},  {64 * kMegabyte, "4", 8},
      {64 * kMegabyte, "32", 32},   {64 * kMegabyte, nullptr, 8},
      {64 * kMegabyte, "-5", 8},    {64 * kMegabyte, "99999999999", 8},
      {39 * kMegabyte, "100", 8},   {40 * kMegabyte - 1, "20", 8},
      {40 * kMegabyte, "20", 8},    {41 * kMegabyte, "20", 9},
      {128 * kMegabyte, "96", 96},  {128 * kMegabyte, "97", 96},
      {0, "50", 8},                 {uint64_t{1} << 50, "2147483647", (1 << 30) - 32},
      {uint64_t{1} << 62, "2147483647", 2147483647},
  };
  for (const Case& c : cases) {
    MemorySettingsStore store;
    if (c.stored) {
      ASSERT_TRUE(store.WriteProfileString("User\\(null)", "PtsumeHeapSize", c.stored));
    }
    AppSettings s = MakeSettings(&store, c.memory);
    s.Load();
    EXPECT_EQ(s.PtsumeHeapSize, c.loaded) << c.memory << " bytes, stored " << (c.stored ? c.stored : "-");
  }
}

TEST(AppSettings, SoundTexts) {
  struct Case {
    const char* stored;
    const char* loaded;
  };
  // One character stands for one of seven switches: '1' is on, 'x' and '0' are off, characters
  // after the seventh are ignored and switches without a character are on. An empty text therefore
  // gives 1111111, unlike a missing value, whose default is 1101111.
  const Case cases[] = {{"11", "1111111"},      {"0", "0111111"},        {"1x", "1011111"},
                        {"", "1111111"},        {"0000000", "0000000"},  {"10101010101", "1010101"},
                        {"1101111", "1101111"}, {"２", "0011111"}};
  for (const Case& c : cases) {
    MemorySettingsStore store;
    ASSERT_TRUE(store.WriteProfileString("User\\(null)", "Sound", c.stored));
    AppSettings s = MakeSettings(&store);
    s.Load();
    std::string loaded;
    for (int on : s.Sound) loaded += static_cast<char>('0' + on);
    EXPECT_EQ(loaded, c.loaded) << c.stored;
  }
}

TEST(AppSettings, StoredBoolsAreNormalisedBothWays) {
  MemorySettingsStore store;
  ASSERT_TRUE(store.WriteProfileInt("User\\(null)", "ShowRange", 5));
  ASSERT_TRUE(store.WriteProfileInt("User\\(null)", "Kansou", -1));
  ASSERT_TRUE(store.WriteProfileInt("User\\(null)", "AutoMenu", 0));
  AppSettings s = MakeSettings(&store);
  s.Load();
  EXPECT_EQ(s.ShowRange, 1);
  EXPECT_EQ(s.Kansou, 1);
  EXPECT_EQ(s.AutoMenu, 0);
  s.TellOute = 7;
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(store.GetProfileString("User\\(null)", "ShowRange"), "1");
  EXPECT_EQ(store.GetProfileString("User\\(null)", "TellOute"), "1");
}

// Certificates: written and read back, and every way the check can fail.
TEST(AppSettings, CertificateTexts) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  const int earned[] = {0, 2, 5, 6, 11, 12, 15};
  // Each date differs by its slot number, so a date that lands in the wrong slot shows up.
  for (int slot : earned) s.certificates[slot] = 866000 + slot;
  ASSERT_EQ(s.Save(), 1);
  const std::string certificate = store.GetProfileString("User\\(null)", "Certificate");
  const std::string dates = store.GetProfileString("User\\(null)", "CertificateDate");
  EXPECT_EQ(dates, "866000:0:866002:0:0:866005:866006:0:0:0:0:866011:866012:0:0:866015");
  ASSERT_GT(certificate.size(), 3u);
  // The first three characters each take one of 64 values counted from '0'; what follows is a
  // decimal number that must match them, as the edited texts below show.
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(certificate[k], '0');
    EXPECT_LE(certificate[k], '0' + 63);
  }
  EXPECT_EQ(certificate.find_first_not_of("0123456789", 3), std::string::npos);

  auto load_with = [](const std::string& cert, const std::string& date_text) {
    MemorySettingsStore other;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a lambda returning
    // the slots cannot do.
    EXPECT_TRUE(other.WriteProfileString("User\\(null)", "Certificate", cert));
    EXPECT_TRUE(other.WriteProfileString("User\\(null)", "CertificateDate", date_text));
    AppSettings loaded = MakeSettings(&other);
    loaded.Load();
    std::vector<int> slots(loaded.certificates, loaded.certificates + 16);
    return slots;
  };
  std::vector<int> expected(16);
  for (int slot : earned) expected[slot] = 866000 + slot;
  EXPECT_EQ(load_with(certificate, dates), expected);

  const std::vector<int> none(16);
  std::string edited = certificate;
  // Flipping the lowest bit keeps the character within '0' to '0' + 63, so the text is well formed
  // and only the number behind it can give the change away.
  edited[1] = static_cast<char>(edited[1] ^ 1);
  const std::string chars = certificate.substr(0, 3);
  // In turn: no number, nothing at all, a changed character, no digits, a number too large for an
  // int, again no number, the number off by one, and a character above the allowed range. The
  // dates are good in each case, yet no certificate may load.
  for (const std::string& bad :
       {certificate.substr(0, 3), std::string(), edited, chars + "x", chars + "99999999999",
        chars, chars + std::to_string(std::stoi(certificate.substr(3)) + 1),
        std::string("\x7F") + certificate.substr(1)}) {
    EXPECT_EQ(load_with(bad, dates), none) << bad;
  }
  // Set flags with a date of 0, and a date text that runs out: the last
  // number repeats for the remaining set flags.
  std::vector<int> short_dates(16);
  // Traced for "7:1:0:3:4:9": slot 0 takes 7, slot 1 skips its 1 because its flag is not set, slot
  // 2 takes 0, and slot 5 takes the last number, 9, which then serves slots 6, 11, 12 and 15.
  short_dates[0] = 7;
  short_dates[2] = 0;
  for (int slot : {5, 6, 11, 12, 15}) short_dates[slot] = 9;
  EXPECT_EQ(load_with(certificate, "7:1:0:3:4:9"), short_dates);
  std::vector<int> garbage(16);
  EXPECT_EQ(load_with(certificate, "x:99999999999:-"), garbage);
}

// Saving right after loading writes every value in the block's own form:
// valid values come back unchanged, invalid and missing ones as defaults.
TEST(AppSettings, SaveAfterLoadNormalises) {
  MemorySettingsStore store;
  const std::string user = "User\\" + kvs::platform::SettingsKeyWord("名人");
  ASSERT_TRUE(store.WriteProfileString("User", "LastUser", "名人"));
  ASSERT_TRUE(store.WriteProfileString("User", "UsersList", "junk\\@\\名人\\@\\B"));
  // Digits followed by other text are no number, so this loads the default 0, while the spaces
  // around " 2 " below are accepted.
  ASSERT_TRUE(store.WriteProfileString("User", "MachineSpeed", "12x"));
  ASSERT_TRUE(store.WriteProfileString(user, "KomaType", "3"));
  ASSERT_TRUE(store.WriteProfileString(user, "DesignNo", " 2 "));
  ASSERT_TRUE(store.WriteProfileString(user, "HintLevel", "7"));
  ASSERT_TRUE(store.WriteProfileString(user, "FontPoint", "-4"));
  ASSERT_TRUE(store.WriteProfileString(user, "KifuSpeed", "5000000000"));
  ASSERT_TRUE(store.WriteProfileString(user, "AnimGame", "5"));
  ASSERT_TRUE(store.WriteProfileString(user, "Sound", "1"));
  ASSERT_TRUE(store.WriteProfileString(user, "Certificate", "abc"));
  ASSERT_TRUE(store.WriteProfileString(user, "CertificateDate", "1:2:3"));
  ASSERT_TRUE(store.WriteProfileString(user, "KifuFolder", "/data/棋譜/"));
  // Numbers may be hexadecimal or octal, and each is cut to a byte: 0x10 is 16, 010 is 8, 300 is
  // 300 - 256 = 44 and -1 is 255. The ninth part is ignored.
  ASSERT_TRUE(store.WriteProfileString(user + "\\将棋大会", "TData2", "0x10:010:300:-1:4:5:6:7:x"));
  // Two characters to a byte, kept to eight bits: 'A' is '0' + 17.
  ASSERT_TRUE(store.WriteProfileString(user + "\\将棋大会", "TWinTab2", std::string(24, 'A')));
  ASSERT_TRUE(store.WriteProfileString(user + "\\将棋大会", "Score1:2", "1:2:3:4:5:6:7"));
  ASSERT_TRUE(store.WriteProfileString(user + "\\定跡道場", "Selection", "1:0:5:-3:0:1:0:1:junk"));
  AppSettings s = MakeSettings(&store);
  ASSERT_EQ(s.Load(), 1);
  // Out-of-range index values reach the block as stored; users check them.
  EXPECT_EQ(s.HintLevel, 7);
  EXPECT_FALSE(AppSettings::kHintLevelRange.Contains(s.HintLevel));
  EXPECT_EQ(s.FontPoint, -4);
  EXPECT_FALSE(AppSettings::kFontPointRange.Contains(s.FontPoint));
  ASSERT_EQ(s.Save(), 1);
  const auto saved = SettingsContents(store);
  EXPECT_EQ(saved.at("User\\UsersList"), "\\@\\名人\\@\\B");
  EXPECT_EQ(saved.at("User\\MachineSpeed"), "0");
  EXPECT_EQ(saved.at(user + "\\DesignNo"), "2");
  EXPECT_EQ(saved.at(user + "\\HintLevel"), "7");
  EXPECT_EQ(saved.at(user + "\\KifuSpeed"), "500");
  EXPECT_EQ(saved.at(user + "\\AnimGame"), "1");
  EXPECT_EQ(saved.at(user + "\\Sound"), "1111111");
  EXPECT_EQ(saved.at(user + "\\CertificateDate"), "0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0");
  EXPECT_EQ(saved.at(user + "\\KifuFolder"), "/data/棋譜/");
  EXPECT_EQ(saved.at(user + "\\将棋大会\\TData2"), "16:8:44:255:4:5:6:7");
  std::string table;
  // 'A' twice gives 17 * 16 + 17 = 289, which is 33 in eight bits, or 2 * 16 + 1, so each pair is
  // saved as "21".
  for (int i = 0; i < 12; ++i) table += "21";
  EXPECT_EQ(saved.at(user + "\\将棋大会\\TWinTab2"), table);
  EXPECT_EQ(saved.at(user + "\\将棋大会\\TData1"), "255:255:255:255:255:255:255:255");
  EXPECT_EQ(saved.at(user + "\\将棋大会\\Score1:2"), "1:2:3:4:5:6");
  EXPECT_EQ(saved.at(user + "\\定跡道場\\Selection"), "1:0:1:1:0:1:0:1:");
  EXPECT_EQ(saved.at(user + "\\７番勝負\\Score3"), "0:0:0:0:0:0:0:1");
  EXPECT_EQ(saved.at(user + "\\甘辛激辛道場\\data2"), "-1:0:0");
  // The program's own form is a fixed point: load and save again changes
  // nothing, and the loaded block equals the saved one.
  AppSettings again = MakeSettings(&store);
  again.Load();
  EXPECT_EQ(StoredFields(again), StoredFields(s));
  ASSERT_EQ(again.Save(), 1);
  EXPECT_EQ(SettingsContents(store), saved);
}

TEST(AppSettings, EveryFieldSurvivesSaveAndLoad) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  FillNonDefault(&s);
  ASSERT_EQ(s.Save(), 1);
  store.Reopen();
  AppSettings loaded = MakeSettings(&store);
  ASSERT_EQ(loaded.Load(), 1);
  EXPECT_EQ(StoredFields(loaded), StoredFields(s));
  // Another user's values are apart; LoadUser with a name leaves the
  // current user alone.
  ASSERT_EQ(loaded.LoadUser("名人"), 1);
  EXPECT_EQ(loaded.currentUser, "ソ十表");
  // Nothing is stored for this other user, so the defaults replace the block's values, while
  // currentUser keeps the name that was loaded.
  EXPECT_EQ(loaded.KomaType, 0);
  EXPECT_EQ(loaded.KifuFolder, "/opt/kvshogi/user/");
}

TEST(AppSettings, EmptyUserSavesUnderNullWithEmptyLastUser) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  s.users = {"A"};
  s.KomaType = 4;
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(store.GetProfileString("User", "LastUser", "missing"), "");
  EXPECT_EQ(store.GetProfileInt("User\\(null)", "KomaType", 0), 4);
  // A user really named "(null)" has a section of its own.
  s.currentUser = "(null)";
  s.KomaType = 6;
  ASSERT_EQ(s.SaveUser(), 1);
  EXPECT_EQ(store.GetProfileInt("User\\(null)", "KomaType", 0), 4);
  // The parentheses are written as %28 and %29, which keeps this name apart from the "(null)" that
  // stands for an empty one.
  EXPECT_EQ(store.GetProfileInt("User\\%28null%29", "KomaType", 0), 6);
}

TEST(AppSettings, FailedWriteOrFlushFailsTheSaveButEveryWriteIsTried) {
  MemorySettingsStore clean;
  AppSettings reference = MakeSettings(&clean);
  FillNonDefault(&reference);
  ASSERT_EQ(reference.Save(), 1);
  const auto everything = SettingsContents(clean);
  const std::string user = AppSettings::UserSection(reference.currentUser);

  struct Case {
    const char* section;
    const char* entry;
  };
  for (const Case& c : {Case{"User", "LastUser"}, Case{"User", "MachineSpeed"},
                        Case{"", "KomaType"}, Case{"", "Sound"}, Case{"", "KifuFolder"}}) {
    const std::string section = *c.section ? c.section : user;
    MemorySettingsStore store;
    store.FailValue(section, c.entry);
    AppSettings s = MakeSettings(&store);
    FillNonDefault(&s);
    EXPECT_EQ(s.Save(), 0) << c.entry;
    auto expected = everything;
    // Only the failing value may be missing; all others, also those written after it, must be
    // there.
    expected.erase(section + "\\" + c.entry);
    EXPECT_EQ(SettingsContents(store), expected) << c.entry;
    EXPECT_EQ(store.flush_count(), 1);
    if (section == user) {
      EXPECT_EQ(s.SaveUser(), 0);
    } else {
      // SaveUser writes just the user's section, so a failing value directly under "User" does not
      // reach it.
      EXPECT_EQ(s.SaveUser(), 1);
    }
  }
  MemorySettingsStore store;
  store.FailFlush(true);
  AppSettings s = MakeSettings(&store);
  FillNonDefault(&s);
  EXPECT_EQ(s.Save(), 0);
  EXPECT_EQ(s.SaveUser(), 0);
  // The block in memory is unchanged by a failed save.
  EXPECT_EQ(StoredFields(s), StoredFields(reference));
}
