// The printer set-up's stored paper and orientation: written and read back,
// and what damaged values give.
#include "app/frame/print_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_settings_store.h"

namespace {

using kvs::platform::MemorySettingsStore;

// Saves wxPrintData into a settings store in memory and loads it into another object, to pin down
// what survives. Paper and orientation are kept as numbers under two keys of the Settings section.
// Loading changes only what it can read as a known value, so the data passed in supplies the
// defaults.
TEST(PrintSetup, PaperAndOrientationRoundTrip) {
  const struct {
    wxPaperSize paper;
    wxPrintOrientation orientation;
  } cases[] = {{wxPAPER_A3, wxLANDSCAPE}, {wxPAPER_B5, wxPORTRAIT}, {wxPAPER_LETTER, wxLANDSCAPE}};
  for (const auto& c : cases) {
    MemorySettingsStore store;
    wxPrintData chosen;
    chosen.SetPaperId(c.paper);
    chosen.SetOrientation(c.orientation);
    ASSERT_TRUE(SavePrintSetup(store, chosen));
    wxPrintData read;
    LoadPrintSetup(store, read);
    EXPECT_EQ(read.GetPaperId(), c.paper);
    EXPECT_EQ(read.GetOrientation(), c.orientation);
  }
}

TEST(PrintSetup, CustomSizesAsTheirKnownPaperOrNotAtAll) {
  MemorySettingsStore store;
  wxPrintData custom;
  custom.SetPaperId(wxPAPER_NONE);
  custom.SetPaperSize(wxSize(297, 420));  // millimetres: A3
  ASSERT_TRUE(SavePrintSetup(store, custom));
  // The size alone was given, and it is stored as the id of the paper that has it.
  EXPECT_EQ(store.GetProfileInt("Settings", "PrintPaper", 0), wxPAPER_A3);

  custom.SetPaperSize(wxSize(123, 321));
  ASSERT_TRUE(SavePrintSetup(store, custom));
  // The default comes back, so the key is gone: an unknown size removes the A3 stored before, and
  // the save still succeeds.
  EXPECT_EQ(store.GetProfileString("Settings", "PrintPaper", "none"), "none");
}

TEST(PrintSetup, DamagedValuesKeepWhatTheDataHeld) {
  // Only the first row is sound. The others hold words, numbers out of range, one too big for 32
  // bits, trailing letters and empty text.
  const struct {
    std::string paper;
    const char* orientation;
    wxPaperSize expected_paper;
    wxPrintOrientation expected_orientation;
  } cases[] = {
      {std::to_string(wxPAPER_A3), "2", wxPAPER_A3, wxLANDSCAPE},
      {"A4", "landscape", wxPAPER_B5, wxPORTRAIT},
      {"0", "0", wxPAPER_B5, wxPORTRAIT},
      {"-9", "3", wxPAPER_B5, wxPORTRAIT},
      {"99999", "-1", wxPAPER_B5, wxPORTRAIT},
      {"99999999999", "2x", wxPAPER_B5, wxPORTRAIT},
      {"", "", wxPAPER_B5, wxPORTRAIT},
  };
  for (const auto& c : cases) {
    MemorySettingsStore store;
    store.WriteProfileString("Settings", "PrintPaper", c.paper);
    store.WriteProfileString("Settings", "PrintOrientation", c.orientation);
    wxPrintData data;
    // Differs from the sound row in both values, so a value kept can be told from one read.
    data.SetPaperId(wxPAPER_B5);
    data.SetOrientation(wxPORTRAIT);
    LoadPrintSetup(store, data);
    EXPECT_EQ(data.GetPaperId(), c.expected_paper) << c.paper;
    EXPECT_EQ(data.GetOrientation(), c.expected_orientation) << c.orientation;
  }
}

TEST(PrintSetup, AFailedWriteIsReported) {
  MemorySettingsStore store;
  store.FailValue("Settings", "PrintOrientation");
  wxPrintData data;
  data.SetPaperId(wxPAPER_A4);
  EXPECT_FALSE(SavePrintSetup(store, data));
  // The failure does not undo the other value: the paper is stored although the save reports
  // false.
  EXPECT_EQ(store.GetProfileInt("Settings", "PrintPaper", 0), wxPAPER_A4);
}

}  // namespace
