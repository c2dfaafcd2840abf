/*
 * Turns plain numbers and stored text into start-up and window decisions without touching a real
 * window. A stored placement passes ParseWindowPos and the size test before LoadWindowPlacement
 * hands it on; BringOnScreen can then fit its rectangle to the displays, and StartShowCommand
 * picks a show command from it. SaveWindowPlacement writes the same text form that the parser
 * reads. The functions keep no state between calls.
 */
#include "app/window_rules.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/number_text.h"

namespace {

constexpr char kSection[] = "Settings";
constexpr char kEntry[] = "WindowPos";
constexpr char kTextMachineCheck[] =
    "最低動作保証：物理メモリ:32MB以上、システムドライブの空き:50MB以上\n"
    "推奨動作保証：物理メモリ:48MB以上、システムドライブの空き:80MB以上\n"
    "環境検出結果：物理メモリ:%dMB、システムドライブの空き:%dMB\n\n"
    "ご使用になっている環境は、最低動作保証環境を満たしていない可能性があります。\n"
    "このままお使いになる場合、動作が不安定になり、強制終了をする場合があります。\n"
    "ハードディスク中の余計なファイルを削除したり、ハードディスクや物理メモリの増設を行うことをお勧めします。\n\n"
    "このまま実行を続けますか？";

// Below this many pixels of the title strip on a display the window counts
// as lost.
constexpr int kVisibleStrip = 32;

}  // namespace

const char kTextCloseRefused[] = "対局中、認定中は終了できません。\n投了してから終了してください。";

std::optional<std::string> MachineCheckText(int memory_mb, int free_mb) {
  if (memory_mb >= 30 && (free_mb >= 50 || free_mb == -1)) return std::nullopt;
  // Each %d grows from 2 characters to at most 11, 18 more in all, so 32 spare bytes are enough.
  char text[sizeof kTextMachineCheck + 32];
  std::snprintf(text, sizeof text, kTextMachineCheck, memory_mb, free_mb);
  return std::string(text);
}

int MegaBytes(uint64_t bytes) {
  return static_cast<int>(std::min<uint64_t>(bytes >> 20, std::numeric_limits<int>::max()));
}

// The cast selects the unsigned overload; without it this would call itself. Negative sizes become
// -1, which MachineCheckText takes as unknown.
int MegaBytes(int64_t bytes) { return bytes < 0 ? -1 : MegaBytes(static_cast<uint64_t>(bytes)); }

bool CloseRefused(uint32_t word) {
  const uint32_t mode = word & 0x0F;
  // 0xE6 may close, 0x16 may not; a low digit of 4 refuses whatever the upper bits hold.
  return mode == 4 || (mode == 6 && (word & 0xF0) != 0xE0);
}

std::optional<WindowPlacement> ParseWindowPos(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::optional<std::vector<int32_t>> n = kvs::platform::ParseInt32List(text, ':', 10);
  if (!n) return std::nullopt;
  const std::vector<int32_t>& v = *n;
  WindowPlacement p;
  // The order must match FormatWindowPos, or saved placements come back with fields swapped.
  p.flags = v[0];
  p.showCmd = v[1];
  p.minX = v[2];
  p.minY = v[3];
  p.maxX = v[4];
  p.maxY = v[5];
  p.normal = {v[6], v[7], v[8], v[9]};
  return p;
}

std::string FormatWindowPos(const WindowPlacement& p) {
  // Ten numbers of up to 11 characters, nine colons and the NUL need at most 120 bytes.
  char text[160];
  std::snprintf(text, sizeof text, "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", p.flags, p.showCmd, p.minX,
                p.minY, p.maxX, p.maxY, p.normal.left, p.normal.top, p.normal.right,
                p.normal.bottom);
  return text;
}

bool IsWindowSized(const WindowRect& rect) {
  // Widening first keeps the difference of two extreme stored coordinates from overflowing.
  return static_cast<int64_t>(rect.right) - rect.left >= kMinWindowWidth &&
         static_cast<int64_t>(rect.bottom) - rect.top >= kMinWindowHeight;
}

std::optional<WindowPlacement> LoadWindowPlacement(kvs::platform::SettingsStore& store) {
  std::optional<WindowPlacement> stored = ParseWindowPos(store.GetProfileString(kSection, kEntry));
  if (stored && !IsWindowSized(stored->normal)) return std::nullopt;
  return stored;
}

bool SaveWindowPlacement(kvs::platform::SettingsStore& store, const WindowPlacement& placement) {
  return store.WriteProfileString(kSection, kEntry, FormatWindowPos(placement));
}

WindowPlacement DefaultWindowPlacement() {
  WindowPlacement p;
  p.normal = {0, 0, 640, 480};
  return p;
}

WindowRect BringOnScreen(const WindowRect& rect, const std::vector<WindowRect>& displays) {
  if (displays.empty()) return rect;
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  if (width > 0 && height > 0) {
    for (const WindowRect& d : displays) {
      const int64_t strip_left = std::max<int64_t>(rect.left, d.left);
      const int64_t strip_right = std::min<int64_t>(rect.right, d.right);
      // With a display from 0 to 1080, tops 0 to 1063 count as inside.
      const bool top_inside = rect.top >= d.top && rect.top < d.bottom - kVisibleStrip / 2;
      if (top_inside && strip_right - strip_left >= kVisibleStrip) return rect;
    }
  }
  const WindowRect& primary = displays.front();
  const int64_t want_w = width > 0 ? width : 640;
  const int64_t want_h = height > 0 ? height : 480;
  // The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order.
  const int w = static_cast<int>(std::clamp<int64_t>(want_w, 1, std::max(1, primary.Width())));
  const int h = static_cast<int>(std::clamp<int64_t>(want_h, 1, std::max(1, primary.Height())));
  return {primary.left, primary.top, primary.left + w, primary.top + h};
}

int StartShowCommand(const std::optional<WindowPlacement>& stored, int start_show) {
  if (!stored) return SW_SHOWMAXIMIZED;
  // Only the flag decides here; the stored showCmd is not consulted.
  if ((stored->flags & WPF_RESTORETOMAXIMIZED) != 0 && start_show == SW_SHOWNORMAL) {
    return SW_SHOWMAXIMIZED;
  }
  return SW_SHOW;
}
