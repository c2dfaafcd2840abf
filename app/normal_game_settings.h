// The values of the new-game dialog as last confirmed.
#pragma once

#include <string_view>

namespace kvs::platform {
class SettingsStore;
}

// The new-game dialog's sixteen values, kept per user in section "通常対局"
// as the text "data": the user as the first player against the computer at
// its top level, without clocks, from the even start, until changed.
struct NormalGameSettings {
  enum {
    senteIsComputer, goteIsComputer, senteTimed, senteMinutes, senteByoyomi, senteConsider,
    goteTimed, goteMinutes, goteByoyomi, goteConsider, clearRecord, detailed,
    fromCurrentPosition, handicap, level, strategy, kCount
  };
  static constexpr int kDefaults[kCount] = {0, 1, 0, 5, 3, 0, 0, 5, 3, 0, 1, 0, 0, 0, 5, 0};
  int values[kCount] = {0, 1, 0, 5, 3, 0, 0, 5, 3, 0, 1, 0, 0, 0, 5, 0};
  int& operator[](int i) { return values[i]; }
  int operator[](int i) const { return values[i]; }

  // `user_section` is "User\\<key word>". Unless all sixteen numbers are
  // read ("%i" each), all take their defaults; a number outside its list
  // takes its own default, and the two switches read as 0/1. Answers 1.
  int Load(kvs::platform::SettingsStore& store, std::string_view user_section);
  // Writes "data" (the two switches as 0/1); 1 when the write succeeded.
  int Save(kvs::platform::SettingsStore& store, std::string_view user_section) const;
};
