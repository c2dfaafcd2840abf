/*
 * Keeps a new-game dialog's values as one text in the user's section. Load lays down the defaults
 * first and then overlays each number that passes its own range, so a damaged text costs as little
 * as possible; Save writes the same order back and normalises just the two switches.
 */
#include "app/normal_game_settings.h"

#include <cstdint>

#include "app/stored_text.h"
#include "platform/number_text.h"
#include "platform/settings_store.h"

namespace {

constexpr char kSection[] = "通常対局";

struct Range {
  int min, max;
};
// The list each value indexes; the two switches are normalised instead.
constexpr Range kRanges[NormalGameSettings::kCount] = {
    {0, 1}, {0, 1},                                  // players
    {0, 1}, {0, 9999}, {0, 5}, {0, 10},              // first player's clock
    {0, 1}, {0, 9999}, {0, 5}, {0, 10},              // second player's clock
    {0, 1}, {0, 1},                                  // switches
    {INT32_MIN, INT32_MAX}, {0, 8}, {0, 5}, {0, 2},  // start, handicap, level, strategy
};

int Bool(int value) { return value != 0 ? 1 : 0; }

}  // namespace

int NormalGameSettings::Load(kvs::platform::SettingsStore& store, std::string_view user_section) {
  for (int i = 0; i < kCount; ++i) values[i] = kDefaults[i];
  const std::string text =
      store.GetProfileString(kvs::app::ModeSection(user_section, kSection), "data", "");
  const auto read = kvs::platform::ScanInt32List(text, ':', kCount, true);
  if (!read) return 1;
  for (int i = 0; i < kCount; ++i) {
    const int value = (*read)[static_cast<size_t>(i)];
    // Any non-zero switch counts as on, so a stored 7 reads as 1, while a 7 for level (0 to 5) is
    // refused and leaves its default 5.
    if (i == clearRecord || i == detailed) {
      values[i] = Bool(value);
    } else if (value >= kRanges[i].min && value <= kRanges[i].max) {
      values[i] = value;
    }
  }
  return 1;
}

int NormalGameSettings::Save(kvs::platform::SettingsStore& store,
                             std::string_view user_section) const {
  // Save is const, so the switches are normalised in a copy.
  int written[kCount];
  for (int i = 0; i < kCount; ++i)
    written[i] = i == clearRecord || i == detailed ? Bool(values[i]) : values[i];
  return store.WriteProfileString(kvs::app::ModeSection(user_section, kSection), "data",
                                  kvs::app::NumberList(written, written + kCount))
             ? 1
             : 0;
}
