// The settings block: the option values, the users, the earned certificates
// and the run-time words of the game under way, loaded from and saved to the
// settings store ("User" for the machine's values, "User\\<key word>" for
// each user's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mode_records.h"
#include "app/normal_game_settings.h"
#include "app/training_data.h"
#include "platform/settings_store.h"
#include "records/game_state.h"

// The values a stored setting may take where other parts use it as an index
// or a size. The block keeps what the file holds (a hand-edited file may hold
// anything); every user checks the value against its range before use.
struct SettingRange {
  int min;
  int max;
  constexpr bool Contains(int value) const { return value >= min && value <= max; }
};

// Shown when the settings block could not be saved.
constexpr char kTextSettingsNotSaved[] =
    "レジストリにゲームデータを保存できません。ディスク容量が足りないかアクセス権限がない可能性があります。";

class AppSettings {
 public:
  // Between the names of the users list text.
  static constexpr char UsersListSeparator[] = "\\@\\";
  static constexpr int kSoundSwitches = 7;
  static constexpr int kCertificateSlots = 16;

  // Valid ranges. KomaType and DesignNo index the design file's piece-set
  // and background lists: valid from 0 to the list's length - 1.
  static constexpr SettingRange kHintLevelRange{0, 2};
  static constexpr SettingRange kKifuSpeedRange{50, 2000};  // milliseconds
  static constexpr SettingRange kAnimationSpeedRange{0, 600};
  static constexpr SettingRange kFontPointRange{6, 72};
  static constexpr SettingRange kByoYomiTypeRange{0, 1};  // the two voices
  static constexpr bool IsListIndex(int value, int list_length) {
    return value >= 0 && value < list_length;
  }

  // The store must outlive the block.
  explicit AppSettings(kvs::platform::SettingsStore* store);

  // Loads everything for the user named by "LastUser" and sets the run-time
  // words that start-up sets. Answers 1.
  int Load();
  // Loads the per-user values for `name`, or for the current user when no
  // name is given. Answers 1.
  int LoadUser(std::optional<std::string_view> name = std::nullopt);
  // Writes everything and flushes the store; 1 only when every write and the
  // flush succeeded. Every write is attempted even after one failed.
  int Save();
  // Writes the per-user values for `name` (the current user when none is
  // given) and flushes; 1 only when every write and the flush succeeded.
  int SaveUser(std::optional<std::string_view> name = std::nullopt);

  // "BlindLevel" = "%d:%d" in `user_section` ("User\\<key word>"); unless
  // two numbers are read, 1 and 0. Load answers 1, save 1 when written.
  int LoadBlindLevel(std::string_view user_section);
  int SaveBlindLevel(std::string_view user_section) const;

  // The users (app_users.cpp). Switching saves the current user's values
  // first and loads the other's; 0 for a position outside the list.
  int SelectUser(int position);
  // Saves the current user, then makes the new name current with what is
  // stored under it (defaults for a new name). Answers 1.
  int AddUser(const std::string& name);
  // Removes the name and its values; when it was current, the user now at
  // its position (or the last) becomes current. The values are not saved
  // first. 0 for a position outside the list.
  int DeleteUser(int position);
  // Renames the entry and makes it current; the values are written under
  // the new name, and the old name's section goes only after that save
  // succeeded. 0 for a position outside the list.
  int RenameUser(int position, const std::string& name);
  // Deletes the user's section with everything below it.
  void DeleteUserKey(const std::string& name);

  // The store the block is kept in (the user operations delete key trees).
  kvs::platform::SettingsStore* store() const { return store_; }

  // "User\\<key word>" for a user's name.
  static std::string UserSection(std::string_view name);
  // The users list text of `users`, and the names in such a text.
  static std::string UsersListText(const std::vector<std::string>& users);
  static std::vector<std::string> ParseUsersList(std::string_view text);

  // Puts today's date code (the certificate clock's local date) into the
  // certificate slot; a slot that already holds a date keeps it, and a slot
  // number outside 0..15 changes nothing. Defined in training_data.cpp.
  void StampCertificate(int slot);

  // ---- stored per user --------------------------------------------------
  int KomaType = 0;         // piece set: IsListIndex(KomaType, piece sets)
  int DesignNo = 0;         // board design: IsListIndex(DesignNo, backgrounds)
  int HintLevel = 1;        // kHintLevelRange
  int KifuSpeed = 500;      // kKifuSpeedRange
  int MachineSpeed = 0;     // in "User": the machine's, not a user's
  int PtsumeHeapSize = 8;   // MB; clamped when read
  int AnimationSpeed = 200; // kAnimationSpeedRange
  int FontPoint = 9;        // kFontPointRange
  int ByoYomiType = 1;      // kByoYomiTypeRange
  int JishogiType = 1;      // non-zero: 27-point rule
  int ShowRange = 0;
  int AutoMenu = 1;
  // Use voice, read moves, wait for the reading, read during replay,
  // byo-yomi voice, piece sound, greetings.
  int Sound[kSoundSwitches] = {1, 1, 0, 1, 1, 1, 1};
  int TellOute = 0;
  int AnimGame = 1;
  int AnimPlay = 1;
  int AnimEdit = 1;
  int Sakiyomi = 1;
  int Kansou = 1;
  int OnePointTsume = 1;
  int WarningSound0 = 1;
  int WarningSound1 = 1;
  std::string currentUser;         // in "User" as "LastUser"
  std::vector<std::string> users;  // in "User" as "UsersList"
  std::string KifuFolder;          // CP932; ends with '/'
  // Slot 0-2 mate-problem dojo levels, 3-4 street-shogi dojo levels, 5-15
  // certification ranks: 0 or the date code of the day it was earned.
  int certificates[kCertificateSlots] = {};
  // Blindfold dojo: a first value and the level 0 to 7, "BlindLevel" in the
  // user's section.
  int BlindLevel[2] = {1, 0};
  // The per-mode records, each in a section below the user's.
  KifuViewSettings kifuView;
  NormalGameSettings normalGame;
  TaikaiRecord taikai;
  NanabanRecord nanaban;
  AmakaraDojoRecord amakaraDojo;
  // The flavour dojo's opponents from data/akg.dat (none shipped: a missing
  // file leaves the table as it was).
  AkgOpponentTable akgOpponents;
  JosekiDojoRecord josekiDojo;
  NinteiRecord nintei;
  TsumeDojoRecord tsumeDojo;
  DaidoDojoRecord daidoDojo;
  AnalysisSettings analysis;

  // ---- run-time words, never stored --------------------------------------
  int overviewRect[4] = {};  // left, top, right, bottom
  int overviewShown = 0;
  uint32_t stateFlags = 0;
  int isComputer[2] = {};
  int computerLevel[2] = {};
  int strategyChoice = 0;
  int illegalMoveAllowance = 0;
  int blindRuleLevel = 0;
  int replayDirection = 0;
  ClockState clocks[2];
  int runValue = 0;
  int runPly = 0;
  int analysisEndPly = 0;
  int analysisSeconds = 0;
  int analysisOptions[2] = {};

  // ---- what the block asks of the machine (replaceable in tests) ---------
  // Total physical memory in bytes.
  std::function<uint64_t()> physicalMemory;
  // The record folder used when none is stored (CP932, ending with '/').
  std::function<std::string()> defaultKifuFolder;

 private:
  // Writes the per-user values; true when every write succeeded.
  bool WriteUser(std::optional<std::string_view> name);

  kvs::platform::SettingsStore* store_;
};

// The "Certificate" text of a set of slots, and the earned flags it carries
// (nullopt when its check fails).
std::string CertificateText(const int (&slots)[AppSettings::kCertificateSlots]);
std::optional<std::vector<bool>> CertificateFlags(std::string_view text);
