// The values of the new-game dialog as last confirmed.
#pragma once

// The new-game dialog's sixteen values, at their defaults until the dialog
// and their storage exist: the user as the first player against the
// computer at its top level, without clocks, from the even start.
struct NormalGameSettings {
  enum {
    senteIsComputer, goteIsComputer, senteTimed, senteMinutes, senteByoyomi, senteConsider,
    goteTimed, goteMinutes, goteByoyomi, goteConsider, clearRecord, detailed,
    fromCurrentPosition, handicap, level, strategy, kCount
  };
  int values[kCount] = {0, 1, 0, 5, 3, 0, 0, 5, 3, 0, 1, 0, 0, 0, 5, 0};
  int& operator[](int i) { return values[i]; }
  int operator[](int i) const { return values[i]; }
};
