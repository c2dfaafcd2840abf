/*
 * Checks the rules behind the main window as plain functions, without opening one: the start-up
 * warning about memory and disk space, when closing is refused, and where and how the window
 * appears. A saved placement goes as text through the settings store and comes back whole or not
 * at all. StartShowCommand then picks the show command from it, and BringOnScreen moves a
 * rectangle that lies on no display.
 */
#include "app/window_rules.h"

#include <gtest/gtest.h>

#include "platform/memory_settings_store.h"

namespace {

TEST(MachineCheck, WarnsBelowTheMinimumOnly) {
  // The limits are 30 MB of memory and 50 MB free, and both values themselves still pass: 30 and
  // 50 give no warning, 29 or 49 do.
  EXPECT_EQ(MachineCheckText(31, 100), std::nullopt);
  EXPECT_EQ(MachineCheckText(30, 50), std::nullopt);
  std::optional<std::string> low = MachineCheckText(29, 100);
  ASSERT_TRUE(low);
  EXPECT_NE(low->find("物理メモリ:29MB、システムドライブの空き:100MB"), std::string::npos);
  EXPECT_TRUE(MachineCheckText(4096, 49));
  // Unknown free space never warns on its own account.
  EXPECT_EQ(MachineCheckText(4096, -1), std::nullopt);
  EXPECT_TRUE(MachineCheckText(29, -1));
  EXPECT_EQ(MegaBytes(uint64_t{31} << 20), 31);
  EXPECT_EQ(MegaBytes(int64_t{-1}), -1);
  // The largest 64-bit count is far more megabytes than an int holds, so the result stops at
  // 2147483647 instead of wrapping round.
  EXPECT_EQ(MegaBytes(~uint64_t{0}), 2147483647);
}

TEST(CloseRule, RefusedInGamesAndCertificationOnly) {
  // Bit 4 alone does not settle it: 4 is refused, but 0xE6 in the list below contains that bit and
  // may close.
  for (uint32_t word : {0x1AA00006u, 0x1AA40006u, 0x18000086u, 0x18001096u, 0x180000A6u, 4u}) {
    EXPECT_TRUE(CloseRefused(word)) << std::hex << word;
  }
  for (uint32_t word : {0x40000000u, 0x08000001u, 0x58000002u, 0x1AB00000u, 0u, 0xE6u}) {
    EXPECT_FALSE(CloseRefused(word)) << std::hex << word;
  }
}

TEST(WindowPos, ExactlyTenNumbersWithin32BitsElseNothing) {
  WindowPlacement p;
  p.flags = WPF_RESTORETOMAXIMIZED;
  p.showCmd = 3;
  p.minX = p.minY = -1;
  p.maxX = p.maxY = -8;
  p.normal = {-1200, 10, 100, 600};
  kvs::platform::MemorySettingsStore store;
  ASSERT_TRUE(SaveWindowPlacement(store, p));
  // The order is flags, showCmd, the minimized and maximized points, then left, top, right and
  // bottom.
  EXPECT_EQ(store.GetProfileString("Settings", "WindowPos"), "2:3:-1:-1:-8:-8:-1200:10:100:600");
  EXPECT_EQ(LoadWindowPlacement(store), p);
  // A restore rectangle smaller than the smallest window (a window caught
  // while it was being mapped) counts as none.
  for (const char* bad : {"", "0:1:0:0:0:0:0:0:640", "0:1:0:0:0:0:0:0:640:480:5",
                          "0:1:0:0:0:0:0:0:640:4294967296", "0:1:0:0:0:0:0:0:640:x",
                          "0:1:0:0:0:0:0:0:640:480:", "text", "2:3:-1:-1:-1:-1:0:0:4:26",
                          "0:1:0:0:0:0:100:100:739:580", "0:1:0:0:0:0:100:100:740:579",
                          "0:1:0:0:0:0:640:480:0:0", "0:1:0:0:0:0:2147483647:0:-2147483648:480"}) {
    // The limits are exact: 100 to 739 is 639 wide and 100 to 579 is 479 high, each one short of
    // the 640 by 480 accepted below.
    store.WriteProfileString("Settings", "WindowPos", bad);
    EXPECT_EQ(LoadWindowPlacement(store), std::nullopt) << bad;
  }
  store.WriteProfileString("Settings", "WindowPos", "0:1:0:0:0:0:100:100:740:580");
  ASSERT_TRUE(LoadWindowPlacement(store));
  EXPECT_EQ(LoadWindowPlacement(store)->normal, (WindowRect{100, 100, 740, 580}));
}

TEST(WindowPos, StartShowCommand) {
  EXPECT_EQ(StartShowCommand(std::nullopt, SW_SHOWNORMAL), SW_SHOWMAXIMIZED);
  WindowPlacement p = DefaultWindowPlacement();
  EXPECT_EQ(p.normal, (WindowRect{0, 0, 640, 480}));
  EXPECT_EQ(StartShowCommand(p, SW_SHOWNORMAL), SW_SHOW);
  p.flags = WPF_RESTORETOMAXIMIZED;
  EXPECT_EQ(StartShowCommand(p, SW_SHOWNORMAL), SW_SHOWMAXIMIZED);
  // p still carries the maximized flag, but it takes effect only when the caller asks for
  // SW_SHOWNORMAL.
  EXPECT_EQ(StartShowCommand(p, 7), SW_SHOW);
}

TEST(WindowPos, LostWindowsComeOntoThePrimaryDisplay) {
  // The first rectangle is the primary display; lost windows go to its corner.
  const std::vector<WindowRect> displays = {{0, 0, 1280, 1024}, {1280, 0, 3200, 1080}};
  // On a display: kept, even partly off it.
  EXPECT_EQ(BringOnScreen({100, 100, 740, 580}, displays), (WindowRect{100, 100, 740, 580}));
  EXPECT_EQ(BringOnScreen({3000, 50, 3640, 530}, displays), (WindowRect{3000, 50, 3640, 530}));
  EXPECT_EQ(BringOnScreen({-300, 10, 340, 490}, displays), (WindowRect{-300, 10, 340, 490}));
  // On a screen since removed, above every display, or absurdly large.
  EXPECT_EQ(BringOnScreen({4000, 100, 4640, 580}, displays), (WindowRect{0, 0, 640, 480}));
  EXPECT_EQ(BringOnScreen({100, -700, 740, -220}, displays), (WindowRect{0, 0, 640, 480}));
  // This one overlaps both displays and is still not kept. Its width does not fit in 32 bits, and
  // the result is cut to the primary display.
  EXPECT_EQ(BringOnScreen({-2147483647, -2147483647, 2147483647, 2147483647}, displays),
            (WindowRect{0, 0, 1280, 1024}));
  // Right and bottom lie before left and top, so there is no size to keep and 640 by 480 is used.
  EXPECT_EQ(BringOnScreen({500, 500, 400, 400}, displays), (WindowRect{0, 0, 640, 480}));
}

}  // namespace
