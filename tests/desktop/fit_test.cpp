// Texts that must stand whole on the screen: the move list's lines at the
// font sizes a user may choose, the branch list's lines and title, and the
// version box's lines, read back from the screen.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using FitScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kRecordName[] = "branch.bkf";
constexpr char kSettingsFile[] = ".config/kvshogi/settings.ini";
constexpr char kBranchTitle[] = "分岐選択";
constexpr char kVersionTitle[] = "翠嶺将棋４Quor③ミナモのﾊﾞｰｼﾞｮﾝ情報";

// A record with comments, times and an alternative at ply 4, from the
// record library's test data.
std::string FixtureBytes() {
  std::ifstream in(fs::path(KVS_RECORD_FIXTURES) / kRecordName, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// kvshogi on a copy of the record, its panes' font at `points`.
ProgramOptions OnRecord(int points) {
  ProgramOptions options;
  options.files = {{kRecordName, FixtureBytes()},
                   {kSettingsFile, std::string(kMeasuredSettings) + "@font@point=" + std::to_string(points) + "\n"}};
  options.args = {kRecordName};
  return options;
}

// --- lines of a list -------------------------------------------------------------

// The band of rows where at least half of each row has the selection's
// colour: the selected line, from its first pixel row to its last.
struct Band {
  int top = 0;
  int height = 0;
};
std::optional<Band> SelectedBand(const Image& list, const std::function<bool(Rgb)>& selection) {
  const auto runs = Runs(list.height(), [&](int y) { return list.Fraction({0, y, list.width(), 1}, selection) > 0.5; });
  if (runs.empty()) return std::nullopt;
  return Band{runs.front().first, runs.front().second - runs.front().first};
}

// The lines of a list of fixed-height lines, one of them selected: each
// line fully inside the picture whose text (columns [left, right)) has ink
// must keep its first and last pixel rows clear of it, or the characters
// lose their heads or feet there. `lines` tells how many were looked at.
AssertionResult LinesStandWhole(const Image& list, const Band& selected, int left, int right, int* lines) {
  const int h = selected.height;
  *lines = 0;
  if (h < 4) return AssertionFailure() << "a line of " << h << " pixels";
  auto ink = [&](int y, int row) {
    const bool chosen = y == selected.top;
    // Light letters on the selection, dark ones elsewhere.
    return list.Fraction({left, row, right - left, 1}, [chosen](Rgb c) { return chosen ? c.Luma() > 200 : c.Luma() < 110; });
  };
  std::ostringstream cut;
  for (int y = selected.top % h; y + h <= list.height(); y += h) {
    double text = 0;
    for (int row = y; row < y + h; ++row) text += ink(y, row);
    if (text == 0) continue;
    ++*lines;
    if (ink(y, y) > 0 || ink(y, y + h - 1) > 0) {
      cut << " the line at " << y << " (" << (ink(y, y) > 0 ? "head" : "") << (ink(y, y + h - 1) > 0 ? " feet" : "")
          << ")";
    }
  }
  if (!cut.str().empty()) return AssertionFailure() << "lines " << h << " pixels high cut their text:" << cut.str();
  return AssertionSuccess();
}

bool IsNavy(Rgb c) { return c.Near({0, 0, 128}, 12); }

// Any mark on white: the thin strokes of small Mincho kanji are drawn light.
constexpr int kMark = 230;

// The glyphs of a line of dark text on white: runs of columns with a mark,
// left to right.
std::vector<std::pair<int, int>> Glyphs(const Image& picture, const Rect& line) {
  return Runs(line.width, [&](int x) { return picture.InkFraction({line.x + x, line.y, 1, line.height}, kMark) > 0; });
}

// The horizontal bars of a glyph (columns [left, right) of the line): runs
// of pixel rows marked across most of its width. 三 has three, 二 two, 六
// one.
int Bars(const Image& picture, const Rect& line, std::pair<int, int> glyph) {
  const Rect columns{line.x + glyph.first, line.y, glyph.second - glyph.first, line.height};
  return static_cast<int>(Runs(line.height, [&](int y) {
                            return picture.InkFraction({columns.x, columns.y + y, columns.width, 1}, kMark) >= 0.5;
                          }).size());
}

// A glyph as text, for the failure messages: '#' dark, '+' light, '.' none.
std::string Sketch(const Image& picture, const Rect& line, std::pair<int, int> glyph) {
  std::string out = "\n";
  for (int y = line.y; y < line.bottom(); ++y) {
    for (int x = line.x + glyph.first; x < line.x + glyph.second; ++x) {
      const int luma = picture.Pixel(x, y).Luma();
      out += luma < 120 ? '#' : luma < kMark ? '+' : '.';
    }
    out += '\n';
  }
  return out;
}

// The kanji of the rank in a move list line "N：△6二銀" (one-digit ply):
// the fifth glyph, after the ply, the colon, the mark and the file.
AssertionResult RankKanjiWhole(const Image& picture, const Rect& line, int bars, const std::string& name) {
  const auto glyphs = Glyphs(picture, line);
  if (glyphs.size() < 5) return AssertionFailure() << name << ": " << glyphs.size() << " glyphs in the line";
  const int seen = Bars(picture, line, glyphs[4]);
  if (seen != bars) {
    return AssertionFailure() << name << " shows " << seen << " bars where it has " << bars
                              << Sketch(picture, line, glyphs[4]);
  }
  return AssertionSuccess();
}

// 編集 → 分岐先変更 → 選択, by mouse: the branch list, shown and at rest.
std::optional<WindowInfo> OpenBranchList(Session& s) {
  Desktop& d = s.desktop();
  const int pid = s.program().pid();
  const std::optional<WindowInfo> edit = s.OpenMenuByMouse(kMenuEdit);
  if (!edit) return std::nullopt;
  const std::vector<Rect> rows = MenuRows(d.Capture(edit->client));
  if (rows.size() < 5) return std::nullopt;
  // Resting the pointer on the entry opens its submenu.
  d.MoveMouse(edit->client.x + edit->client.width / 3 - 4, edit->client.y + rows[4].center().y);
  d.MoveMouse(edit->client.x + edit->client.width / 3, edit->client.y + rows[4].center().y);
  const std::optional<WindowInfo> sub = WaitForMenu(
      d, pid, [&](const WindowInfo& w) { return w.client.x >= edit->client.x + edit->client.width / 2; }, 10000);
  if (!sub) return std::nullopt;
  const std::vector<Rect> items = MenuRows(d.Capture(sub->client));
  if (items.size() != 3) return std::nullopt;
  d.Click(sub->client.x + sub->client.width / 3, sub->client.y + items[2].center().y);
  return WaitSteady(d, pid, kBranchTitle);
}

// The move list at each font size the user may choose from the smallest
// to a large one: every line holds its whole text, with the line selected
// (white on navy) and the plain ones (black on white).
TEST_F(FitScenario, TheMoveListsLinesHoldTheirWholeText) {
  for (const int points : {6, 9, 12, 24}) {
    SCOPED_TRACE(points);
    Program& kvshogi = Launch(OnRecord(points));
    const int pid = kvshogi.pid();
    Session s(desktop(), kvshogi);
    ASSERT_TRUE(s.Open());
    const std::optional<WindowInfo> pane = WaitSteady(desktop(), pid, kKifuPaneTitle);
    ASSERT_TRUE(pane) << "no move list";
    // Line 0 clicked: the record's start, selected.
    desktop().Click(pane->client.x + pane->client.width / 2, pane->client.y + 3);
    std::optional<Band> band;
    Image list;
    ASSERT_TRUE(desktop().WaitUntil([&] {
      list = desktop().Capture(pane->client);
      band = SelectedBand(list, IsNavy);
      return band && band->top == 0;
    })) << "line 0 is not shown selected " << Shot("not-selected-" + std::to_string(points));
    Shot("move-list-" + std::to_string(points) + "pt");
    const int h = band->height;
    int lines = 0;
    // The move text and the seconds; the marks and a scroll bar left out.
    EXPECT_TRUE(LinesStandWhole(list, *band, 2 * (h * 3 / 4), list.width() - 24, &lines));
    EXPECT_GE(lines, std::min(4, list.height() / h)) << "lines with text read";
    // The kanji of the ranks keep their thin strokes: 二 of line 1, 六 of
    // line 2 and 三 of line 5, as far as the pane shows them.
    const int left = 2 * (h * 3 / 4);
    for (const auto& [line, bars, name] : {std::tuple{1, 2, "二"}, {2, 1, "六"}, {5, 3, "三"}}) {
      // At 6 points a kanji is too small for its bars to be told apart.
      if (points < 9 || (line + 1) * h > list.height()) continue;
      EXPECT_TRUE(RankKanjiWhole(list, {left, line * h, 8 * h, h}, bars, name)) << "line " << line;
    }
    ASSERT_TRUE(kvshogi.Signal(SIGTERM));
    ASSERT_TRUE(kvshogi.WaitExit());
  }
}

// The branch list at ply 4 of the record: its title whole in the title bar,
// and both its lines whole.
TEST_F(FitScenario, TheBranchListShowsItsTitleAndLinesWhole) {
  Program& kvshogi = Launch(OnRecord(9));
  const int pid = kvshogi.pid();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  const std::optional<WindowInfo> pane = WaitSteady(desktop(), pid, kKifuPaneTitle);
  ASSERT_TRUE(pane) << "no move list";
  // Line 4 of the move list: read off line 0's height once selected.
  desktop().Click(pane->client.x + pane->client.width / 2, pane->client.y + 3);
  std::optional<Band> band;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    band = SelectedBand(desktop().Capture(pane->client), IsNavy);
    return band && band->top == 0;
  }));
  desktop().Click(pane->client.x + pane->client.width / 2, pane->client.y + 4 * band->height + band->height / 2);
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<Band> now = SelectedBand(desktop().Capture(pane->client), IsNavy);
    return now && now->top == 4 * band->height;
  }));

  const std::optional<WindowInfo> branches = OpenBranchList(s);
  ASSERT_TRUE(branches) << "no branch list " << Shot("no-branch-list");
  desktop().Activate(*branches);
  desktop().WaitUntil([&] { return desktop().ActiveWindow() == branches->id; }, 5000);
  Shot("branch-list");
  // The title in the bar between the window manager's icon and its three
  // buttons: four kanji, some four times as wide as they are high, where a
  // cut one ("分…") is about half as wide.
  {
    const Image bar = desktop().Capture({branches->frame.x, branches->frame.y, branches->frame.width,
                                         branches->client.y - branches->frame.y});
    const int top = branches->extents.top;
    const Rect label{top + 4, 0, bar.width() - 4 * top - 8, bar.height()};
    auto text = [](Rgb c) { return c.Luma() > 235; };
    const auto columns = Runs(label.width, [&](int x) { return bar.Fraction({label.x + x, 0, 1, bar.height()}, text) > 0; }, 8);
    const auto rows = Runs(bar.height(), [&](int y) { return bar.Fraction({label.x, y, label.width, 1}, text) > 0; }, 2);
    ASSERT_FALSE(columns.empty() || rows.empty()) << "no title " << Shot("no-title");
    const int width = columns.back().second - columns.front().first;
    const int height = rows.back().second - rows.front().first;
    EXPECT_GE(width, 3 * height) << "the title is cut: " << width << " by " << height << " pixels";
  }
  // Both moves, each line whole: 六 with its bar.
  const Image list = desktop().Capture(branches->client);
  const auto lines = Runs(list.height(), [&](int y) { return list.InkFraction({0, y, list.width() - 24, 1}, 160) > 0; }, 3);
  ASSERT_GE(lines.size(), 3u) << "the button and two lines";
  for (std::size_t i = lines.size() - 2; i < lines.size(); ++i) {
    const Rect line{0, lines[i].first, list.width() - 24, lines[i].second - lines[i].first};
    const auto glyphs = Glyphs(list, line);
    // "▲2六歩", with the list's border before it.
    ASSERT_GE(glyphs.size(), 4u) << "line " << i;
    const auto six = glyphs[glyphs.size() - 2];
    EXPECT_EQ(Bars(list, line, six), 1) << "六 of line " << i << " lost its bar" << Sketch(list, line, six);
  }
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(branches->id));
}

// ﾍﾙﾌﾟ → バージョン情報: each line of text well inside its group's frame.
TEST_F(FitScenario, TheVersionBoxKeepsItsLinesInsideTheirFrames) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  PointerAway(desktop());
  s.MenuKeys('h', 'a');
  const std::optional<WindowInfo> box = WaitSteady(desktop(), kvshogi.pid(), kVersionTitle);
  ASSERT_TRUE(box) << "no version box " << Shot("no-version-box");
  ActivateAndSettle(desktop(), *box);
  Shot("version-box");
  // The frames: long straight runs of a line colour, apart from the face
  // and the text.
  const Image face = desktop().Capture(box->client);
  const int w = face.width(), h = face.height();
  const Rgb ground = face.Pixel(2, h / 2);
  auto line_colour = [&](int x, int y) {
    const Rgb c = face.Pixel(x, y);
    return c.Luma() >= 150 && !c.Near(ground, 10);
  };
  std::vector<bool> frame(static_cast<std::size_t>(w * h), false);
  for (int x = 0; x < w; ++x) {
    for (const auto& [a, b] : Runs(h, [&](int y) { return line_colour(x, y); })) {
      if (b - a >= 20) for (int y = a; y < b; ++y) frame[static_cast<std::size_t>(y * w + x)] = true;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (const auto& [a, b] : Runs(w, [&](int x) { return line_colour(x, y); })) {
      if (b - a >= 40) for (int x = a; x < b; ++x) frame[static_cast<std::size_t>(y * w + x)] = true;
    }
  }
  // The lines of text right of the icon, the groups' titles (which stand
  // on a frame's line) left out: each keeps 6 pixels clear of the frames.
  constexpr int kClear = 6;
  const auto text_lines = Runs(h, [&](int y) { return face.InkFraction({w / 5, y, w - w / 5, 1}, 110) > 0; }, 2);
  int touching = 0, lines = 0;
  Point first;
  for (const auto& [top, bottom] : text_lines) {
    bool title = false;
    for (int y = top; y < bottom && !title; ++y) {
      int run = 0;
      for (int x = 0; x < w && run < 40; ++x) run = frame[static_cast<std::size_t>(y * w + x)] ? run + 1 : 0;
      title = run >= 40;
    }
    if (title) continue;
    ++lines;
    for (int y = top; y < bottom; ++y) {
      for (int x = w / 5; x < w; ++x) {
        if (face.Pixel(x, y).Luma() >= 110) continue;
        bool near = false;
        for (int dy = -(kClear - 1); dy < kClear && !near; ++dy) {
          for (int dx = -(kClear - 1); dx < kClear && !near; ++dx) {
            const int u = x + dx, v = y + dy;
            near = u >= 0 && v >= 0 && u < w && v < h && frame[static_cast<std::size_t>(v * w + u)];
          }
        }
        if (near && touching++ == 0) first = {x, y};
      }
    }
  }
  // Version, two names, ＯＳ and メモリ (the OK button's label too).
  EXPECT_GE(lines, 5);
  EXPECT_EQ(touching, 0) << "text within " << kClear - 1 << " pixels of a frame, first at " << first << " of the box";
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(box->id));
}

}  // namespace
}  // namespace kvs::desktop
