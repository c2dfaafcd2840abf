// The per-mode records of the settings block on the in-memory store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_settings_util.h"
#include "platform/memory_settings_store.h"

using kvs::platform::MemorySettingsStore;
using kvs::testing::MakeSettings;

namespace {

// The tests here leave the current user empty, and an empty name is stored as "(null)".
constexpr char kUser[] = "User\\(null)";

std::string Section(const char* mode) { return std::string(kUser) + "\\" + mode; }

// A block loaded from a store holding `values` (section -> name -> text).
struct Loaded {
  // The store is declared before the block because members are built in this order and destroyed
  // in reverse: the block is given a store that exists and does not outlive it.
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  explicit Loaded(const std::vector<std::vector<std::string>>& values) {
    for (const auto& v : values) EXPECT_TRUE(store.WriteProfileString(v[0], v[1], v[2]));
    s.Load();
  }
};

std::vector<int> Values(const NormalGameSettings& n) {
  return std::vector<int>(n.values, n.values + NormalGameSettings::kCount);
}

}  // namespace

TEST(NormalGameSettings, DataTexts) {
  const std::vector<int> defaults = {0, 1, 0, 5, 3, 0, 0, 5, 3, 0, 1, 0, 0, 0, 5, 0};
  struct Case {
    const char* data;  // nullptr: missing
    std::vector<int> loaded;
  };
  // Two kinds of failure are told apart. If sixteen numbers cannot be read, the whole text is
  // dropped and all defaults apply. If they can, each value is checked by itself: in the row
  // starting "2:-1:2:10000", the first ten numbers all fall back, the 5 and -3 of the two switches
  // become 1, and the 1 after them is kept.
  const Case cases[] = {
      {nullptr, defaults},
      {"", defaults},
      {"1:0:1:30:5:10:1:9999:1:2:0:1:1:8:0", defaults},  // fifteen numbers
      {"1:0:1:30:5:10:1:9999:1:2:0:1:1:8:0:2", {1, 0, 1, 30, 5, 10, 1, 9999, 1, 2, 0, 1, 1, 8, 0, 2}},
      // More numbers and text after the sixteenth are ignored.
      {"1:0:1:30:5:10:1:9999:1:2:0:1:1:8:0:2:7:junk", {1, 0, 1, 30, 5, 10, 1, 9999, 1, 2, 0, 1, 1, 8, 0, 2}},
      // Octal and hexadecimal forms.
      {"0:1:1:010:0x4:0xA:1:0x10:01:00:1:1:0:0x8:04:0x2", {0, 1, 1, 8, 4, 10, 1, 16, 1, 0, 1, 1, 0, 8, 4, 2}},
      // Outside its list, each value takes its own default; the switches
      // read as 0/1.
      {"2:-1:2:10000:6:11:-1:-5:-1:-1:5:-3:1:9:6:3", {0, 1, 0, 5, 3, 0, 0, 5, 3, 0, 1, 1, 1, 0, 5, 0}},
      {"1:0:1:0:0:0:1:0:0:0:0:0:0:0:0:0", {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Malformed texts.
      {"1:0:1:30:5:10:1:9999:1:2:0:1:1:8:0:x", defaults},
      {"1:0:1:30:5:10:1:9999:1:2:0:1:1:8::2", defaults},
      {"1:0:1:30:5:10:1:99999999999:1:2:0:1:1:8:0:2", defaults},
      {"1;0;1;30;5;10;1;9999;1;2;0;1;1;8;0;2", defaults},
      {"09:0:1:30:5:10:1:9999:1:2:0:1:1:8:0:2", defaults},  // "0" then '9', not ':'
      {"-:0:1:30:5:10:1:9999:1:2:0:1:1:8:0:2", defaults},
      {"ソ十表:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15", defaults},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> stored;
    if (c.data) stored.push_back({Section("通常対局"), "data", c.data});
    Loaded l(stored);
    EXPECT_EQ(Values(l.s.normalGame), c.loaded) << (c.data ? c.data : "(missing)");
  }
}

TEST(NormalGameSettings, SaveAndLoad) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  // The 7 and -2 stand at clearRecord and detailed, which are switches; the others lie in their
  // lists. The last value must have one digit: the loop over the cuts below expects the sixteenth
  // number to be gone as soon as one character is missing.
  const std::vector<int> chosen = {1, 1, 1, 120, 2, 3, 0, 0, 5, 10, 7, -2, 1, 4, 1, 1};
  for (int i = 0; i < NormalGameSettings::kCount; ++i) s.normalGame[i] = chosen[static_cast<size_t>(i)];
  ASSERT_EQ(s.Save(), 1);
  const std::string saved = store.GetProfileString(Section("通常対局"), "data");
  EXPECT_EQ(saved, "1:1:1:120:2:3:0:0:5:10:1:1:1:4:1:1");
  // The switches are written as 0/1 whatever the block held.
  EXPECT_EQ(s.normalGame[NormalGameSettings::clearRecord], 7);
  AppSettings loaded = MakeSettings(&store);
  loaded.Load();
  std::vector<int> expected = chosen;
  expected[NormalGameSettings::clearRecord] = 1;
  expected[NormalGameSettings::detailed] = 1;
  EXPECT_EQ(Values(loaded.normalGame), expected);

  // Every cut of the saved text misses a number: the defaults come back.
  for (size_t n = 0; n < saved.size(); ++n) {
    Loaded cut({{Section("通常対局"), "data", saved.substr(0, n)}});
    EXPECT_EQ(Values(cut.s.normalGame), Values(NormalGameSettings{})) << saved.substr(0, n);
  }

  // A failed write fails the save.
  MemorySettingsStore failing;
  failing.FailValue(Section("通常対局"), "data");
  AppSettings f = MakeSettings(&failing);
  f.Load();
  EXPECT_EQ(f.Save(), 0);
  EXPECT_EQ(failing.GetProfileString(kUser, "KomaType"), "0");
}

TEST(BlindLevel, Texts) {
  struct Case {
    const char* stored;
    int first, level;
  };
  // Both numbers are needed and they are decimal: in "0x1:2" the reader takes the 0 and then meets
  // 'x' where ':' has to be, so both values take their defaults, 1 and 0. Text after the second
  // number is ignored, as in "3:7:9x".
  for (const Case& c : {Case{nullptr, 1, 0}, Case{"2:5", 2, 5}, Case{"4", 1, 0}, Case{"3:7:9x", 3, 7},
                        Case{"x:1", 1, 0}, Case{"0x1:2", 1, 0}, Case{"-4:-1", -4, -1}}) {
    std::vector<std::vector<std::string>> stored;
    if (c.stored) stored.push_back({kUser, "BlindLevel", c.stored});
    Loaded l(stored);
    EXPECT_EQ(l.s.BlindLevel[0], c.first) << (c.stored ? c.stored : "-");
    EXPECT_EQ(l.s.BlindLevel[1], c.level) << (c.stored ? c.stored : "-");
    ASSERT_EQ(l.s.SaveBlindLevel(kUser), 1);
    EXPECT_EQ(l.store.GetProfileString(kUser, "BlindLevel"),
              std::to_string(c.first) + ":" + std::to_string(c.level));
  }
}

TEST(KifuViewSettings, ReadsSwitchesAsBoolsAndSavesEveryValue) {
  Loaded l({{Section("棋譜鑑賞"), "autoplay", "5"},
            {Section("棋譜鑑賞"), "clearkifu_tsume", "x"},
            {Section("棋譜鑑賞"), "filename", "/棋譜/ソ.kif"}});
  // A number other than 0 counts as on, so 5 loads as 1. The 'x' of the other switch is no number
  // and gives the default, which is 1 as well.
  EXPECT_EQ(l.s.kifuView.autoplay, 1);
  EXPECT_EQ(l.s.kifuView.clearkifu_tsume, 1);
  EXPECT_EQ(l.s.kifuView.filename, "/棋譜/ソ.kif");
  EXPECT_EQ(l.s.kifuView.filename_tsume, "");

  // A failed write does not stop the others.
  MemorySettingsStore store;
  store.FailValue(Section("棋譜鑑賞"), "autoplay");
  KifuViewSettings k{0, "a", 3, "b"};
  EXPECT_EQ(k.Save(store, kUser), 0);
  EXPECT_EQ(store.GetProfileString(Section("棋譜鑑賞"), "filename"), "a");
  EXPECT_EQ(store.GetProfileString(Section("棋譜鑑賞"), "clearkifu_tsume"), "1");
  EXPECT_EQ(store.GetProfileString(Section("棋譜鑑賞"), "filename_tsume"), "b");
  EXPECT_EQ(k.clearkifu_tsume, 3);
}

TEST(TsumeDojoRecord, LevelAndResultTexts) {
  std::string results;
  // Three rows of sixteen results, one character each, with '0' to '2' as the allowed ones.
  for (int i = 0; i < 48; ++i) results += static_cast<char>('0' + i % 3);
  std::string low = results;
  low[0] = '/';
  struct Case {
    const char* level;
    std::string result;
    int loaded_level;
    bool results_kept;
  };
  // Level and Result fall back separately: a level outside 0 to 2 becomes 0 and leaves the
  // results, and a result text with a wrong length or character becomes all 0 and leaves the
  // level.
  const Case cases[] = {
      {"2", results, 2, true},
      {"1", results.substr(0, 47), 1, false},
      {"1", results + "0", 1, false},
      {"1", "", 1, false},
      {"3", results, 0, true},
      {"-1", results, 0, true},
      {"x", results, 0, true},
      {"2", results.substr(0, 47) + "3", 2, false},
      {"2", low, 2, false},
  };
  for (const Case& c : cases) {
    Loaded l({{Section("詰将棋道場"), "Level", c.level}, {Section("詰将棋道場"), "Result", c.result}});
    EXPECT_EQ(l.s.tsumeDojo.Level, c.loaded_level) << c.level << ' ' << c.result;
    std::string loaded;
    for (const auto& row : l.s.tsumeDojo.results)
      for (int r : row) loaded += static_cast<char>('0' + r);
    EXPECT_EQ(loaded, c.results_kept ? results : std::string(48, '0')) << c.result;
  }
}

TEST(DaidoDojoRecord, TakenOnlyWithItsCheck) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  s.daidoDojo.level = 1;
  s.daidoDojo.money = 12345;
  s.daidoDojo.results[1][15] = 2;
  ASSERT_EQ(s.Save(), 1);
  const std::string data = store.GetProfileString(Section("大道棋道場"), "Data");
  const std::string result = store.GetProfileString(Section("大道棋道場"), "Result");
  ASSERT_EQ(result.size(), 32u);
  EXPECT_EQ(data.rfind("1:12345:", 0), 0u);
  const int check = DaidoDojoRecord::CheckNumber(1, 12345);
  EXPECT_GE(check, 0);
  EXPECT_LE(check, 9999);
  {
    Loaded l({{Section("大道棋道場"), "Data", data}, {Section("大道棋道場"), "Result", result}});
    EXPECT_EQ(l.s.daidoDojo.level, 1);
    EXPECT_EQ(l.s.daidoDojo.money, 12345);
    EXPECT_EQ(l.s.daidoDojo.results[1][15], 2);
  }
  // Hand edits and damage: the whole record falls back.
  const std::string check_text = std::to_string(check);
  // The first rows change level, money or check number alone, so the three no longer agree, or
  // leave numbers out. The result rows are too short, too long or hold a 3. The last two carry the
  // right check number for a level of 2 and -1, which shows that the range is tested as well.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"1:99999:" + check_text, result},
      {"0:12345:" + check_text, result},
      {"1:12345:" + std::to_string(check + 1), result},
      {"1:12345", result},
      {"", result},
      {data, result.substr(0, 31)},
      {data, result + "0"},
      {data, result.substr(0, 31) + "3"},
      {"2:12345:" + std::to_string(DaidoDojoRecord::CheckNumber(2, 12345)), result},
      {"-1:12345:" + std::to_string(DaidoDojoRecord::CheckNumber(-1, 12345)), result},
  };
  for (const auto& [d, r] : bad) {
    Loaded l({{Section("大道棋道場"), "Data", d}, {Section("大道棋道場"), "Result", r}});
    EXPECT_EQ(l.s.daidoDojo.level, 0) << d << ' ' << r;
    EXPECT_EQ(l.s.daidoDojo.money, 10000) << d << ' ' << r;
    EXPECT_EQ(l.s.daidoDojo.results[1][15], 0) << d << ' ' << r;
  }
  // Text after the three numbers is ignored.
  Loaded longer({{Section("大道棋道場"), "Data", data + ":7junk"}, {Section("大道棋道場"), "Result", result}});
  EXPECT_EQ(longer.s.daidoDojo.money, 12345);
}

TEST(NinteiRecord, AnyBadValueResetsTheWholeRecord) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  s.Load();
  s.nintei.rank = 4;
  s.nintei.problemState[1] = 2;
  s.nintei.score[10][2][1] = 9;
  ASSERT_EQ(s.Save(), 1);
  EXPECT_EQ(store.GetProfileString(Section("認定所"), "Data"), "4:0:2:0");
  // Six numbers to a score text, two for each of three problems; score[10][2][1] is the last of
  // them.
  EXPECT_EQ(store.GetProfileString(Section("認定所"), "Score10"), "0:0:0:0:0:9");
  const auto saved = kvs::platform::SettingsContents(store);

  struct Case {
    const char* name;
    const char* text;
  };
  // The cases are a score text with five numbers instead of six, an empty one, a rank past 10 or
  // below 0, a problem state past 2, a list that is too short and a text with a part that is no
  // number.
  const Case cases[] = {{"Score5", "1:2:3:4:5"}, {"Score0", ""},    {"Data", "11:0:0:0"},
                        {"Data", "-1:0:0:0"},    {"Data", "4:0:3:0"}, {"Data", "4:0:2"},
                        {"Score10", "0:0:0:0:0:x"}};
  for (const Case& c : cases) {
    MemorySettingsStore damaged;
    for (const auto& [key, value] : saved) {
      // The section part of the key holds backslashes itself, so only the last one separates the
      // value's name.
      const size_t cut = key.rfind('\\');
      ASSERT_TRUE(damaged.WriteProfileString(key.substr(0, cut), key.substr(cut + 1), value));
    }
    ASSERT_TRUE(damaged.WriteProfileString(Section("認定所"), c.name, c.text));
    AppSettings l = MakeSettings(&damaged);
    l.Load();
    // The rank is in "Data" and the last score in "Score10", so in each case at least one checked
    // field belongs to a value that was intact and was reset with the rest.
    EXPECT_EQ(l.nintei.rank, 0) << c.name << ' ' << c.text;
    EXPECT_EQ(l.nintei.problemState[1], 0) << c.name << ' ' << c.text;
    EXPECT_EQ(l.nintei.score[10][2][1], 0) << c.name << ' ' << c.text;
  }
  AppSettings l = MakeSettings(&store);
  l.Load();
  EXPECT_EQ(l.nintei.rank, 4);
  EXPECT_EQ(l.nintei.score[10][2][1], 9);
  EXPECT_EQ(l.nintei.Reset(), 1);
  EXPECT_EQ(l.nintei.score[10][2][1], 0);
}

// A record's save stops at its first failed write.
TEST(ModeRecords, SaveStopsAtTheFirstFailedWrite) {
  MemorySettingsStore store;
  store.FailValue(Section("認定所"), "Score3");
  store.FailValue(Section("詰将棋道場"), "Level");
  store.FailValue(Section("大道棋道場"), "Data");
  NinteiRecord n;
  EXPECT_EQ(n.Save(store, kUser), 0);
  EXPECT_EQ(store.ListValues(Section("認定所")),
            (std::vector<std::string>{"Data", "Score0", "Score1", "Score2"}));
  EXPECT_EQ(TsumeDojoRecord{}.Save(store, kUser), 0);
  EXPECT_EQ(DaidoDojoRecord{}.Save(store, kUser), 0);
  // Level and Data are the first values their records write, so nothing of either record gets into
  // the store.
  EXPECT_TRUE(store.ListValues(Section("詰将棋道場")).empty());
  EXPECT_TRUE(store.ListValues(Section("大道棋道場")).empty());

  store.FailValue(Section("将棋大会"), "Score0:1");
  store.FailValue(Section("７番勝負"), "TScore0");
  store.FailValue(Section("定跡道場"), "SCOREAIIBISHA");
  EXPECT_EQ(TaikaiRecord{}.Save(store, kUser), 0);
  EXPECT_EQ(NanabanRecord{}.Save(store, kUser), 0);
  EXPECT_EQ(JosekiDojoRecord{}.Save(store, kUser), 0);
  // What is stored shows the order of writing: the dialog and then the scores here; for the next
  // record each rival's Score and TScore together; and for the last one the selection and the
  // first family's panels before its scores.
  EXPECT_EQ(store.ListValues(Section("将棋大会")), (std::vector<std::string>{"Dialog", "Score0:0"}));
  EXPECT_EQ(store.ListValues(Section("７番勝負")), (std::vector<std::string>{"Opp", "Score0"}));
  EXPECT_EQ(store.ListValues(Section("定跡道場")), (std::vector<std::string>{"AIIBISHA", "Selection"}));
}

TEST(AnalysisSettings, SettingTexts) {
  struct Case {
    const char* stored;
    std::vector<int> loaded;
  };
  const std::vector<int> defaults = {0, 0, 999, 5, 1, 1};
  // The last two numbers are switches, so 7 and -2 load as 1. "0x1" loads as 0, because the
  // decimal reading stops at the 'x' and nothing after the sixth number is looked at. In
  // BlindLevel the same text fails, since a ':' has to follow it there.
  const Case cases[] = {{nullptr, defaults},
                        {"1:20:140:30:0:0", {1, 20, 140, 30, 0, 0}},
                        {"1:20:140:30:0", defaults},
                        {"1:20:140:30:0:7:8", {1, 20, 140, 30, 0, 1}},
                        {"1:20:140:30:-2:0x1", {1, 20, 140, 30, 1, 0}},
                        {"1:20:x:30:0:0", defaults}};
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> stored;
    if (c.stored) stored.push_back({Section("棋譜解析"), "Setting", c.stored});
    Loaded l(stored);
    const AnalysisSettings& a = l.s.analysis;
    EXPECT_EQ((std::vector<int>{a.rangeMode, a.fromPly, a.toPly, a.seconds, a.commentMates, a.importLines}),
              c.loaded)
        << (c.stored ? c.stored : "-");
  }
}

// ---- the modes without a way in ---------------------------------------------

namespace {

// The record of one of the four modes without a way in.
int LoadRecord(AppSettings* s, MemorySettingsStore& store, const std::string& mode) {
  // The amakara record is the last branch and takes any name that matches none of the others, so
  // `mode` has to be one of the four. Only this record is read; the rest of the block keeps what
  // it has.
  return mode == "将棋大会"   ? s->taikai.Load(store, kUser)
         : mode == "７番勝負" ? s->nanaban.Load(store, kUser)
         : mode == "定跡道場" ? s->josekiDojo.Load(store, kUser)
                              : s->amakaraDojo.Load(store, kUser);
}
int SaveRecord(const AppSettings& s, MemorySettingsStore& store, const std::string& mode) {
  return mode == "将棋大会"   ? s.taikai.Save(store, kUser)
         : mode == "７番勝負" ? s.nanaban.Save(store, kUser)
         : mode == "定跡道場" ? s.josekiDojo.Save(store, kUser)
                              : s.amakaraDojo.Save(store, kUser);
}

// A store holding a saved block with every field off its default.
struct Saved {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  Saved() {
    kvs::testing::FillNonDefault(&s);
    // FillNonDefault sets a user name; with it cleared, the save goes to the section that kUser
    // names, where Get and LoadWith look.
    s.currentUser.clear();
    EXPECT_EQ(s.Save(), 1);
  }
  std::string Get(const char* mode, const std::string& name) {
    return store.GetProfileString(Section(mode), name, "(missing)");
  }
  // The records as loaded after `name` in `mode` was set to `text`
  // (nullptr: deleted); the stored value is put back afterwards.
  // With `mode_only`, only the record of `mode` is loaded (one of the four
  // modes without a way in).
  AppSettings LoadWith(const char* mode, const std::string& name, const char* text,
                       bool mode_only = false) {
    // `name` must be in the store already: for a missing one Get returns "(missing)", and that
    // text would be written back as if it had been stored.
    const std::string kept = Get(mode, name);
    if (text) {
      EXPECT_TRUE(store.WriteProfileString(Section(mode), name, text));
    } else {
      store.DeleteValue(Section(mode), name);
    }
    // The load has to come before the stored value is put back. The returned block still points to
    // this store, so it must not load or save after the Saved object is gone.
    AppSettings l = MakeSettings(&store);
    if (mode_only) {
      EXPECT_EQ(LoadRecord(&l, store, mode), 1);
    } else {
      EXPECT_EQ(l.Load(), 1);
    }
    EXPECT_TRUE(store.WriteProfileString(Section(mode), name, kept));
    return l;
  }
};

}  // namespace

TEST(ModeRecords, NewUserStartsWithResetRecords) {
  MemorySettingsStore store;
  AppSettings s = MakeSettings(&store);
  // Filling the block first makes sure that the load really replaces the records: values left over
  // from FillNonDefault would show up in the checks below.
  kvs::testing::FillNonDefault(&s);
  s.currentUser.clear();
  ASSERT_EQ(s.LoadUser("新人"), 1);
  EXPECT_EQ(s.taikai.dialog[0], 1);
  EXPECT_EQ(s.taikai.score[2][1][4], 0);
  EXPECT_EQ(s.taikai.leagues[1].values[7], 255);
  EXPECT_EQ(s.taikai.matches[2].open, 1);
  EXPECT_EQ(s.taikai.matches[2].player[3][0], 255);
  EXPECT_EQ(s.nanaban.opponent, 0);
  EXPECT_EQ(s.nanaban.games[6][7], 1);
  EXPECT_EQ(s.amakaraDojo.courses[2].a, -1);
  EXPECT_EQ(s.josekiDojo.switches[0], 1);
  EXPECT_EQ(s.josekiDojo.panels[1][1][15][1], 0);
  // Saved in the program's own forms.
  ASSERT_EQ(s.Save(), 1);
  // LoadUser left the current user empty, so the save just done went under "(null)" and not under
  // the new name; the texts are looked up there.
  auto get = [&](const char* mode, const char* name) {
    return store.GetProfileString(Section(mode), name, "(missing)");
  };
  EXPECT_EQ(get("将棋大会", "Dialog"), "1:0:1");
  EXPECT_EQ(get("将棋大会", "Score5:3"), "0:0:0:0:0:0");
  EXPECT_EQ(get("将棋大会", "TData0"), "255:255:255:255:255:255:255:255");
  EXPECT_EQ(get("将棋大会", "TWinTab2"), std::string(24, '0'));
  EXPECT_EQ(get("将棋大会", "MData1"), "0:1");
  EXPECT_EQ(get("将棋大会", "MPlayer31"), "255:255:255:255:255:255:255:255");
  EXPECT_EQ(get("将棋大会", "MWinTab02"), std::string(128, '0'));
  EXPECT_EQ(get("７番勝負", "Opp"), "0");
  EXPECT_EQ(get("７番勝負", "Score6"), "0:0:0:0:0:0:0:1");
  EXPECT_EQ(get("７番勝負", "TScore0"), "0:0:0:0:0");
  EXPECT_EQ(get("甘辛激辛道場", "data1"), "-1:0:0");
  EXPECT_EQ(get("甘辛激辛道場", "data2r13"), "0:0:0:0:0");
  EXPECT_EQ(get("定跡道場", "Selection"), "0:0:1:0:0:0:0:0:");
  // One character for each of 2 modes * 16 panels * 2 numbers makes 64, and the text has one
  // character beyond those.
  EXPECT_EQ(get("定跡道場", "AIIBISHA").size(), 65u);
  // A score of 0 takes two characters, "0:", and a family has 2 * 16 * 2 * 20 = 1280 scores;
  // longer numbers make the text longer.
  EXPECT_EQ(get("定跡道場", "SCOREFURIBISHA").size(), 2u * 1280);
  EXPECT_EQ(store.ListValues(Section("定跡道場")).size(), 5u);
  // One dialog, 6 * 4 score cells, a data and a table text for each of three league parts, and for
  // each of three matches one data text, four players and four tables.
  EXPECT_EQ(store.ListValues(Section("将棋大会")).size(), 1u + 24 + 6 + 3 * 9);
}

TEST(NanabanRecord, OppAndRivalTexts) {
  Saved saved;
  const std::string kept = kvs::testing::ModeRecordFields(saved.s);
  NanabanRecord reset;
  struct Case {
    const char* name;
    const char* text;  // nullptr: missing
    int opponent;      // -1: the record is reset
  };
  // The text of Opp decides how much is lost. A number outside the rivals 0 to 6 resets the whole
  // record, while a missing or unreadable one gives 0 and keeps the games. 4294967302 is 2^32 + 6:
  // cut to 32 bits it would pass as 6, but it counts as unreadable. A bad or missing score text
  // resets everything.
  const Case cases[] = {
      {"Opp", "7", -1},           {"Opp", "-1", -1},        {"Opp", nullptr, 0},
      {"Opp", "x", 0},            {"Opp", "4294967302", 0}, {"Opp", "3junk", 3},
      {"Score6", "1:1:1:1:1:1:1", -1}, {"TScore0", "1:2:3:4", -1}, {"TScore6", nullptr, -1},
      {"Score0", "1:2:3:4:5:6:7:4294967296", -1},
  };
  for (const Case& c : cases) {
    const AppSettings l = saved.LoadWith("７番勝負", c.name, c.text);
    const NanabanRecord& n = l.nanaban;
    const std::string what = std::string(c.name) + " " + (c.text ? c.text : "(missing)");
    if (c.opponent < 0) {
      EXPECT_EQ(n.opponent, 0) << what;
      EXPECT_EQ(std::vector<int8_t>(&n.games[0][0], &n.games[0][0] + 56),
                std::vector<int8_t>(&reset.games[0][0], &reset.games[0][0] + 56))
          << what;
      EXPECT_EQ(n.totals[0][0], 0) << what;
    } else {
      EXPECT_EQ(n.opponent, c.opponent) << what;
      AppSettings expected = saved.s;
      expected.nanaban.opponent = c.opponent;
      EXPECT_EQ(kvs::testing::ModeRecordFields(l), kvs::testing::ModeRecordFields(expected)) << what;
    }
  }
  // Bytes keep the low eight bits of what is read.
  const AppSettings l = saved.LoadWith("７番勝負", "Score2", "300:-129:255:0:0:0:0:9");
  // 300 - 256 is 44, -129 + 256 is 127, and 255 is -1 as a signed byte.
  EXPECT_EQ(l.nanaban.games[2][0], 44);
  EXPECT_EQ(l.nanaban.games[2][1], 127);
  EXPECT_EQ(l.nanaban.games[2][2], -1);
  EXPECT_EQ(l.nanaban.games[2][7], 9);
  EXPECT_EQ(kvs::testing::ModeRecordFields(saved.s), kept);
}

TEST(TaikaiRecord, CellsAndPartsFallBackAlone) {
  Saved saved;
  const TaikaiRecord& stored = saved.s.taikai;
  const TaikaiRecord fresh;
  auto same_league = [](const TaikaiRecord::League& a, const TaikaiRecord::League& b) {
    return std::equal(a.table, a.table + 12, b.table) && std::equal(a.values, a.values + 8, b.values);
  };
  auto same_match = [](const TaikaiRecord::Match& a, const TaikaiRecord::Match& b) {
    return a.column == b.column && a.open == b.open &&
           std::equal(&a.table[0][0], &a.table[0][0] + 256, &b.table[0][0]) &&
           std::equal(&a.player[0][0], &a.player[0][0] + 36, &b.player[0][0]);
  };
  {
    // One bad cell loads as 0, everything else as stored.
    const AppSettings l = saved.LoadWith("将棋大会", "Score3:2", "1:2:3:4:5");
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 6; ++i)
          EXPECT_EQ(l.taikai.score[r][c][i], r == 3 && c == 2 ? 0 : stored.score[r][c][i]);
    EXPECT_TRUE(same_league(l.taikai.leagues[1], stored.leagues[1]));
  }
  {
    // A 23-character "TWinTab1" resets league part 1 only.
    const std::string table = saved.Get("将棋大会", "TWinTab1");
    // A table needs 24 characters, two for each of 12 bytes. The match of the same number must not
    // be touched: leagues and matches are separate parts.
    const AppSettings l = saved.LoadWith("将棋大会", "TWinTab1", table.substr(0, 23).c_str());
    EXPECT_TRUE(same_league(l.taikai.leagues[1], fresh.leagues[1]));
    EXPECT_TRUE(same_league(l.taikai.leagues[0], stored.leagues[0]));
    EXPECT_TRUE(same_league(l.taikai.leagues[2], stored.leagues[2]));
    EXPECT_TRUE(same_match(l.taikai.matches[1], stored.matches[1]));
  }
  // A match part falls back whole at any bad value; the others keep theirs.
  for (const char* name : {"MData2", "MPlayer02", "MPlayer32", "MWinTab32"}) {
    // The last digit of a name is the match and the one before it, where there is one, the column,
    // so all four names belong to match 2. The text "1" is too short for each of them.
    const AppSettings l = saved.LoadWith("将棋大会", name, "1");
    EXPECT_TRUE(same_match(l.taikai.matches[2], fresh.matches[2])) << name;
    EXPECT_TRUE(same_match(l.taikai.matches[1], stored.matches[1])) << name;
    EXPECT_TRUE(same_league(l.taikai.leagues[2], stored.leagues[2])) << name;
  }
  {
    const AppSettings l = saved.LoadWith("将棋大会", "Dialog", "4:5");
    EXPECT_EQ(std::vector<int>(l.taikai.dialog, l.taikai.dialog + 3), (std::vector<int>{1, 0, 1}));
  }
  // "TData%d" reads "%i"; the eight numbers are needed.
  for (const auto& [text, first] : {std::pair{"0x1F:010:0:0:0:0:0:0", 31}, {"1:2:3:4:5:6:7", 255},
                                    {"4294967296:0:0:0:0:0:0:0", 255}, {"09:0:0:0:0:0:0:0", 255}}) {
    // 010 is octal for 8, but "09" stops after the 0, where a ':' has to follow, so the part
    // resets and its first value is 255.
    const AppSettings l = saved.LoadWith("将棋大会", "TData0", text);
    EXPECT_EQ(l.taikai.leagues[0].values[0], first) << text;
  }
  // The whole-record reset.
  TaikaiRecord t = stored;
  EXPECT_EQ(t.Reset(), 1);
  EXPECT_TRUE(same_match(t.matches[0], fresh.matches[0]));
  EXPECT_TRUE(same_league(t.leagues[2], fresh.leagues[2]));
  EXPECT_EQ(t.dialog[2], 1);
  EXPECT_EQ(t.score[5][3][5], 0);
}

TEST(AmakaraDojoRecord, AnyBadValueResetsEveryCourse) {
  Saved saved;
  for (const char* name : {"data0", "data2r13", "data1r0"}) {
    // Two numbers are too few for a course's data text, which has three, and for a row, which has
    // five.
    const AppSettings l = saved.LoadWith("甘辛激辛道場", name, "1:2");
    for (const auto& course : l.amakaraDojo.courses) {
      EXPECT_EQ(course.a, -1) << name;
      EXPECT_EQ(course.c, 0) << name;
      EXPECT_EQ(course.rows[13][4], 0) << name;
    }
  }
  // Its save attempts every value.
  MemorySettingsStore store;
  store.FailValue(Section("甘辛激辛道場"), "data0r3");
  EXPECT_EQ(saved.s.amakaraDojo.Save(store, kUser), 0);
  // Three courses with one data text and 14 rows each make 45 values, less the one that fails.
  EXPECT_EQ(store.ListValues(Section("甘辛激辛道場")).size(), 3u * 15 - 1);
}

TEST(JosekiDojoRecord, PanelTextsAndSelection) {
  Saved saved;
  const JosekiDojoRecord& stored = saved.s.josekiDojo;
  auto panels_and_scores_zero = [](const JosekiDojoRecord& j) {
    // The checks run over the nested arrays as one range: 2 families * 2 modes * 16 panels * 2
    // numbers are 128, and 20 scores for each of these make 2560.
    const int* p = &j.panels[0][0][0][0];
    const int* s = &j.panelScores[0][0][0][0][0];
    return std::all_of(p, p + 128, [](int v) { return v == 0; }) &&
           std::all_of(s, s + 2560, [](int v) { return v == 0; });
  };
  auto selection = [](const JosekiDojoRecord& j) {
    return std::vector<int>{j.family,        j.challengeMode, j.switches[0],  j.switches[1],
                            j.lastSet[0][0], j.lastSet[0][1], j.lastSet[1][0], j.lastSet[1][1]};
  };
  {
    // A damaged FURIBISHA score clears both families but keeps "Selection".
    std::string score = saved.Get("定跡道場", "SCOREFURIBISHA");
    score[score.size() / 2] = 'x';
    const AppSettings l = saved.LoadWith("定跡道場", "SCOREFURIBISHA", score.c_str());
    EXPECT_TRUE(panels_and_scores_zero(l.josekiDojo));
    EXPECT_EQ(selection(l.josekiDojo), selection(stored));
  }
  // "Selection" without its last ':' (or otherwise bad) takes its defaults
  // and leaves the panels alone.
  const std::vector<int> defaults = {0, 0, 1, 0, 0, 0, 0, 0};
  // Eight numbers are needed, each with a ':' behind it, the last one too, so even the first text
  // with its eight good numbers is refused. The others have a missing or bad part or a number
  // beyond 32 bits.
  for (const char* text : {"1:1:0:1:0:1:1:0", "1:1:0:1:0:1:1", "1:1:0:1:0:1:1:x:", "",
                           "1:1:0:1:0:1:4294967296:0:", "1:1:0:1:0:1:-:0:"}) {
    const AppSettings l = saved.LoadWith("定跡道場", "Selection", text);
    EXPECT_EQ(selection(l.josekiDojo), defaults) << text;
    EXPECT_EQ(l.josekiDojo.panelScores[1][1][15][1][19], stored.panelScores[1][1][15][1][19]);
  }
  // One changed character of a panel text, anywhere, clears the panels.
  const std::string text = saved.Get("定跡道場", "AIIBISHA");
  ASSERT_EQ(text.size(), 65u);
  for (size_t at = 0; at < text.size(); ++at) {
    // '0' and 'o' are the ends of the 64 characters counted from '0', '/' and 'p' lie just
    // outside, and '\x81' has the top bit set, which makes it negative where char is signed.
    for (char c : {'0', '1', 'o', 'p', '/', '\x81'}) {
      if (text[at] == c) continue;
      std::string changed = text;
      changed[at] = c;
      int values[2][16][2] = {};
      EXPECT_FALSE(JosekiDojoRecord::ReadPanelText(0, changed, values)) << at << ' ' << c;
    }
  }
  // The same characters moved round by one place: the check notices their order and not only which
  // characters there are.
  const AppSettings l = saved.LoadWith("定跡道場", "AIIBISHA", (text.substr(1) + text[0]).c_str());
  EXPECT_TRUE(panels_and_scores_zero(l.josekiDojo));
  // A family's text does not pass as the other's.
  int values[2][16][2] = {};
  EXPECT_FALSE(JosekiDojoRecord::ReadPanelText(1, text, values));
  EXPECT_TRUE(JosekiDojoRecord::ReadPanelText(0, text, values));
  EXPECT_EQ(values[1][15][1], stored.panels[0][1][15][1]);
}

// Garbage, numbers beyond 32 bits and every cut of every value of the four
// records: the load answers 1, and garbage loads as a missing value does.
TEST(ModeRecords, DamagedValuesLoadWithTheirFallback) {
  Saved saved;
  for (const char* mode : {"将棋大会", "７番勝負", "甘辛激辛道場", "定跡道場"}) {
    for (const std::string& name : saved.store.ListValues(Section(mode))) {
      const std::string text = saved.Get(mode, name);
      // Two fallbacks are needed for comparison. The full load reads the other three modes as
      // saved, while the load of one record leaves them as built, so the two texts differ even
      // when the record itself fell back in the same way.
      const std::string missing = kvs::testing::ModeRecordFields(saved.LoadWith(mode, name, nullptr));
      const std::string missing_alone =
          kvs::testing::ModeRecordFields(saved.LoadWith(mode, name, nullptr, true));
      for (const char* bad : {"", "x", "-", ":::", "ソ十表", "4294967296:4294967296:4294967296"}) {
        EXPECT_EQ(kvs::testing::ModeRecordFields(saved.LoadWith(mode, name, bad)), missing)
            << mode << ' ' << name << ' ' << bad;
      }
      // The fixed-length texts and the ':'-ended lists fall back at every
      // cut; what any other cut loads comes back the same after a save.
      const bool strict = name == "Selection" || name.find("WinTab") != std::string::npos ||
                          name.find("BISHA") != std::string::npos;
      for (size_t n = 0; n < text.size(); ++n) {
        AppSettings l = saved.LoadWith(mode, name, text.substr(0, n).c_str(), true);
        if (strict) {
          EXPECT_EQ(kvs::testing::ModeRecordFields(l), missing_alone) << mode << ' ' << name << ' ' << n;
        } else {
          // A cut list can still be readable: "12:34" cut to "12:3" is two good numbers. No fixed
          // result can be expected then, only that saving what was loaded and loading it again
          // gives the same record.
          MemorySettingsStore again;
          ASSERT_EQ(SaveRecord(l, again, mode), 1);
          AppSettings reloaded = MakeSettings(&again);
          ASSERT_EQ(LoadRecord(&reloaded, again, mode), 1);
          EXPECT_EQ(kvs::testing::ModeRecordFields(reloaded), kvs::testing::ModeRecordFields(l))
              << mode << ' ' << name << ' ' << n;
        }
      }
    }
  }
}
