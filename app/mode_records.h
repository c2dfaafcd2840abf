// The progress records and remembered choices of the play modes, each kept
// per user in a section of its own below "User\\<key word>". Every load
// takes the user's section ("User\\<key word>"), answers 1 and falls back
// as its comment says; every save answers 1 when its writes succeeded and
// leaves the record in memory unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvs::platform {
class SettingsStore;
}

// Record viewing and famous mate problems, section "棋譜鑑賞".
struct KifuViewSettings {
  int autoplay = 1;            // start automatic replay after a record is chosen
  std::string filename;        // the record last chosen (CP932)
  int clearkifu_tsume = 1;     // clear the solution of an opened mate problem
  std::string filename_tsume;  // the mate problem last opened (CP932)

  // Missing values take their defaults; the switches read as 0/1.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  // Attempts every value; 0 when any write failed.
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
};

// The mate-problem dojo, section "詰将棋道場".
struct TsumeDojoRecord {
  static constexpr int kLevels = 3;
  static constexpr int kProblems = 16;
  int Level = 0;                      // 0 to 2
  int results[kLevels][kProblems] = {};  // 0 not tried, 1 failed, 2 solved
  // The problem table from the training data file; never stored here.
  int problems[kLevels][kProblems][3] = {};

  // A "Level" outside 0..2 reads as 0. "Result" (48 characters '0' + value)
  // is taken only at its exact length with every value 0..2, else all
  // results are 0.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
};

// The street-shogi dojo, section "大道棋道場".
struct DaidoDojoRecord {
  static constexpr int kLevels = 2;
  static constexpr int kProblems = 16;
  int level = 0;                          // 0 or 1
  int money = 10000;                      // in Ｇ
  int results[kLevels][kProblems] = {};  // 0 not tried, 1 failed, 2 solved

  // The check number stored with level and money (0 to 9972).
  static int CheckNumber(int level, int money);

  // "Data" (level, money, check number) and "Result" (32 characters) are
  // taken together only when the check matches, the level is 0 or 1 and
  // every result is 0..2; otherwise the whole record takes its defaults.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
};

// The certification office, section "認定所".
struct NinteiRecord {
  static constexpr int kRanks = 11;  // ７級 to 四段
  int rank = 0;
  int problemState[3] = {};  // the current rank's problems: 0 not tried, 1 failed, 2 solved
  int score[kRanks][3][2] = {};  // per rank and problem: times solved, times failed

  // Any value that does not parse, a rank outside 0..10 or a problem state
  // outside 0..2 resets the whole record.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
  int Reset();
};

// The record-analysis dialog's values, section "棋譜解析".
struct AnalysisSettings {
  int rangeMode = 0;     // 0 the whole record, 1 a range of plies
  int fromPly = 0;
  int toPly = 999;
  int seconds = 5;       // think time per position
  int commentMates = 1;  // write whether a mate exists into the comments
  int importLines = 1;   // import found mate lines into the record

  // Unless six numbers are read, all take their defaults; the two switches
  // read and write as 0/1.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
};

// The tournament, section "将棋大会". No mode reads it; it is loaded,
// checked and saved so that the user's texts survive.
struct TaikaiRecord {
  static constexpr int kTournaments = 6;
  static constexpr int kColumns = 4;  // 平手, 角落ち, 飛車落ち, 二枚落ち
  static constexpr int kParts = 3;
  struct League {  // tournaments 0 to 2
    uint8_t table[12];  // byte [i + 4j]
    uint8_t values[8];  // a new-draw flag, then the opponents' order
  };
  struct Match {  // tournaments 3 to 5
    int column;     // the chosen handicap column
    int open;       // the handicap columns open
    uint8_t table[kColumns][64];  // byte [x + 8y]
    uint8_t player[kColumns][9];  // the first eight are stored
  };
  int dialog[3] = {1, 0, 1};
  // Won, withdrawn, entered, games won, games lost, further games played.
  int score[kTournaments][kColumns][6] = {};
  League leagues[kParts];
  Match matches[kParts];

  TaikaiRecord();

  // "Dialog" and each "Score%d:%d" cell fall back on their own; a league or
  // match part that does not read whole takes its reset.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int LoadTable(kvs::platform::SettingsStore& store, std::string_view user_section, int part);
  int LoadMatches(kvs::platform::SettingsStore& store, std::string_view user_section, int part);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
  int SaveTable(kvs::platform::SettingsStore& store, std::string_view user_section, int part) const;
  int SaveMatches(kvs::platform::SettingsStore& store, std::string_view user_section,
                  int part) const;
  int Reset();
  int ResetTable(int part);    // table 0, values 255 (a new draw is due)
  int ResetMatches(int part);  // column 0, one open, tables 0, players 255
};

// The best-of-seven match, section "７番勝負". No mode reads it.
struct NanabanRecord {
  static constexpr int kRivals = 7;
  int opponent = 0;  // 0 to 6
  // Per rival: games 1 to 7 (0 not played, 1 won, other lost), then the
  // match state (0 none, 1 to 7 the game due, 8 won, 9 lost, 10+ withdrawn).
  int8_t games[kRivals][8];
  // Per rival: matches won, lost, withdrawn, games won, lost.
  int8_t totals[kRivals][5];

  NanabanRecord() { Reset(); }

  // An "Opp" that does not read is 0; one outside 0..6, or a rival's
  // "Score%d" or "TScore%d" that does not read whole, resets the record.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
  int Reset();
};

// The flavour dojo, section "甘辛激辛道場". No mode reads it; the opponent
// table comes from the training data file and is kept apart.
struct AmakaraDojoRecord {
  static constexpr int kCourses = 3;  // 甘口, 辛口, 激辛
  static constexpr int kRows = 14;    // ７級 to 七段
  struct Course {
    int a, b, c;
    int rows[kRows][5];  // games won, games lost, three further values
  };
  Course courses[kCourses];

  AmakaraDojoRecord() { Reset(); }

  // Any value that does not read whole resets all three courses.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  // Attempts every value; 0 when any write failed.
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
  int Reset();
  int ResetCourse(int course);  // a = -1, b = c = 0, rows 0
};

// The opening dojo, section "定跡道場". No mode reads it.
struct JosekiDojoRecord {
  static constexpr int kFamilies = 2;  // both static rook, ranging rook
  static constexpr int kModes = 2;     // by level, by time per move
  static constexpr int kPanels = 16;
  static constexpr int kScores = 20;   // four groups of five
  int family = 0;
  int challengeMode = 0;
  int switches[2] = {1, 0};  // read and written as 0/1
  int lastSet[kFamilies][kModes] = {};  // 0 先手, 1 後手
  // The next challenge 0 to 2, or 3 conquered.
  int panels[kFamilies][kModes][kPanels][2] = {};
  int panelScores[kFamilies][kModes][kPanels][2][kScores] = {};

  // The panel text of a family (64 characters and a check character), and
  // the values read back from one; false, with `values` unchanged, when the
  // text is not 65 such characters or its check fails. Values are written
  // to six bits.
  static std::string PanelText(int family, const int (&values)[kModes][kPanels][2]);
  static bool ReadPanelText(int family, std::string_view text, int (&values)[kModes][kPanels][2]);

  // "Selection" falls back to its defaults on its own; any failure in the
  // panel or score texts of either family clears both families' panels and
  // scores.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
};
