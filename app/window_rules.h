// Start-up and main-window decisions that need no window: the machine check,
// the close refusal and the stored window placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

// The warning for a machine below the minimum (memory under 30 MB, or free
// space under 50 MB when it is known, free_mb -1 when it is not); nullopt
// when the machine is fine.
std::optional<std::string> MachineCheckText(int memory_mb, int free_mb);
// Bytes in MB, truncated, as a 32-bit count.
int MegaBytes(uint64_t bytes);
int MegaBytes(int64_t bytes);

// The main window may not close in a certification or a game other than
// kind 0xE0.
bool CloseRefused(uint32_t state_word);
extern const char kTextCloseRefused[];

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const WindowRect&) const = default;
};

constexpr int WPF_RESTORETOMAXIMIZED = 2;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;

struct WindowPlacement {
  int flags = 0;
  int showCmd = 0;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  WindowRect normal;
  bool operator==(const WindowPlacement&) const = default;
};

// "Settings"/"WindowPos": ten numbers, each within 32 bits, joined by ':'.
std::optional<WindowPlacement> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const WindowPlacement& placement);
// A stored value whose normal rectangle is smaller than the smallest window
// counts as none.
std::optional<WindowPlacement> LoadWindowPlacement(kvs::platform::SettingsStore& store);
bool SaveWindowPlacement(kvs::platform::SettingsStore& store, const WindowPlacement& placement);

// The smallest main window: the smallest window command and the first
// start's restore size.
constexpr int kMinWindowWidth = 640;
constexpr int kMinWindowHeight = 480;
// A normal rectangle as large as the smallest window, or larger.
bool IsWindowSized(const WindowRect& rect);

// The first start's placement: maximised over a 640 x 480 rectangle at (0, 0).
WindowPlacement DefaultWindowPlacement();

// A normal rectangle that lies on no display (its title bar strip must meet
// one) moves onto the primary display and shrinks to fit in it; one on a
// display is kept. `displays` are the work areas, the primary first.
WindowRect BringOnScreen(const WindowRect& rect, const std::vector<WindowRect>& displays);

// How the frame first shows: maximised when nothing was stored, or when the
// stored window was maximised and the program starts normally.
int StartShowCommand(const std::optional<WindowPlacement>& stored, int start_show);
