// The settings sheet through the document: the settings shown in its units
// and stored back on OK with the hints their changes need.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/kvs_doc.h"
#include "platform/memory_settings_store.h"
#include "recording_view.h"

namespace {

class OptionsView : public RecordingView {
 public:
  int RunOptionsSheet(OptionSheetValues& values) override {
    shown.push_back(values);
    if (edit) edit(values);
    return answer;
  }
  std::vector<OptionSheetValues> shown;
  std::function<void(OptionSheetValues&)> edit;
  int answer = 1;
};

class DocOptionsTest : public ::testing::Test {
 protected:
  DocOptionsTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
    settings.physicalMemory = [] { return uint64_t{2048} << 20; };
    doc.SetView(&view);
  }
  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  OptionsView view;
};

TEST_F(DocOptionsTest, TheSheetShowsTheSettingsInItsUnits) {
  settings.KifuSpeed = 1000;
  settings.AnimationSpeed = 300;
  settings.PtsumeHeapSize = 64;
  settings.Sound[3] = 0;
  view.answer = 2;
  doc.OnOptions();
  ASSERT_EQ(view.shown.size(), 1u);
  const OptionSheetValues& v = view.shown[0];
  EXPECT_EQ(v.kifuSpeedSteps, 5);
  EXPECT_EQ(v.animationSteps, 3);
  EXPECT_EQ(v.tsumeMemory, 64);
  EXPECT_EQ(v.tsumeMemoryLimit, 2048 - 32);
  EXPECT_EQ(v.sound[3], 0);
  EXPECT_EQ(v.sound[0], 1);

  // 32 MB are kept for the rest; below 40 MB the limit is 8.
  settings.physicalMemory = [] { return uint64_t{128} << 20; };
  doc.OnOptions();
  EXPECT_EQ(view.shown.back().tsumeMemoryLimit, 96);
  settings.physicalMemory = [] { return uint64_t{39} << 20; };
  doc.OnOptions();
  EXPECT_EQ(view.shown.back().tsumeMemoryLimit, 8);
}

TEST_F(DocOptionsTest, OkStoresEverythingWithTheHintsOfWhatChanged) {
  const struct {
    const char* name;
    std::function<void(OptionSheetValues&)> edit;
    int hints;
  } cases[] = {
      {"nothing changed", [](OptionSheetValues&) {}, -1},
      {"a board design", [](OptionSheetValues& v) { v.designNo = 1; }, UPDATE_DESIGN},
      {"a piece set", [](OptionSheetValues& v) { v.komaType = 2; }, UPDATE_DESIGN},
      {"the font", [](OptionSheetValues& v) { v.fontPoint = 14; }, 0x1840},
      {"both", [](OptionSheetValues& v) { v.fontPoint = 11; v.designNo = 2; }, 0x1840 | UPDATE_DESIGN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.hints.clear();
    view.edit = c.edit;
    doc.OnOptions();
    if (c.hints < 0) {
      EXPECT_TRUE(view.hints.empty());
    } else {
      EXPECT_EQ(view.hints, std::vector<int>{c.hints});
    }
  }
  EXPECT_EQ(settings.FontPoint, 11);
  EXPECT_EQ(settings.DesignNo, 2);
}

TEST_F(DocOptionsTest, TheSheetsUnitsComeBackAndASpeedMeasuredCountsEvenOnCancel) {
  view.edit = [](OptionSheetValues& v) {
    v.kifuSpeedSteps = 0;
    v.animationSteps = 6;
    v.sound[2] = 5;  // any non-zero is on
    v.jishogiType = 0;
    v.machineSpeed = 4321;
  };
  doc.OnOptions();
  EXPECT_EQ(settings.KifuSpeed, 50);  // the slider's 0 is the fastest, 50 ms
  EXPECT_EQ(settings.AnimationSpeed, 600);
  EXPECT_EQ(settings.Sound[2], 1);
  EXPECT_EQ(settings.JishogiType, 0);
  EXPECT_EQ(settings.MachineSpeed, 4321);

  view.answer = 2;
  view.edit = [](OptionSheetValues& v) {
    v.machineSpeed = 1234;
    v.fontPoint = 30;
  };
  doc.OnOptions();
  EXPECT_EQ(settings.MachineSpeed, 1234);
  EXPECT_NE(settings.FontPoint, 30);
}

// A stored value between the sliders' steps is shown at its step and comes
// back unchanged while the slider stays there; a slider moved stores its
// step, and a value outside the slider's range gives way to what it shows.
TEST_F(DocOptionsTest, AValueBetweenTheStepsComesBackUnlessItsSliderMoved) {
  const struct {
    const char* what;
    int kifuSpeed, animation;  // stored
    int kifuStep, animationStep;  // the sliders on OK; -1 as shown
    int shownStored;
    int kifuAfter, animationAfter;
  } cases[] = {
      {"untouched", 500, 250, -1, -1, 500, 500, 250},
      {"moved", 500, 250, 3, 1, 500, 600, 100},
      {"moved to the fastest", 500, 250, 0, 0, 500, 50, 0},
      {"moved and back", 1900, 550, 9, 5, 1900, 1900, 550},
      {"whole steps", 1200, 300, -1, -1, 1200, 1200, 300},
      {"beyond the slider", 5000, 900, 10, 6, -1, 2000, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.KifuSpeed = c.kifuSpeed;
    settings.AnimationSpeed = c.animation;
    view.edit = [&](OptionSheetValues& v) {
      if (c.kifuStep >= 0) v.kifuSpeedSteps = c.kifuStep;
      if (c.animationStep >= 0) v.animationSteps = c.animationStep;
    };
    doc.OnOptions();
    EXPECT_EQ(view.shown.back().kifuSpeedSteps, c.kifuSpeed / 200);
    EXPECT_EQ(view.shown.back().kifuSpeedStored, c.shownStored);
    EXPECT_EQ(settings.KifuSpeed, c.kifuAfter);
    EXPECT_EQ(settings.AnimationSpeed, c.animationAfter);
  }
}

}  // namespace
