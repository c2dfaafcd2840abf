// The panes beside the board with a record that has comments, times,
// branches and a join: the move list, the comment pane and the branch list,
// used through the X server as a person uses them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using PaneScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr const char* kKifuTitle = kKifuPaneTitle;
constexpr const char* kCommentTitle = kCommentPaneTitle;
constexpr char kBranchTitle[] = "分岐選択";
constexpr char kRecordName[] = "branch.bkf";

// The record's bytes (CP932), from the record library's test data.
std::string FixtureBytes() {
  const fs::path path = fs::path(__FILE__).parent_path().parent_path() / "records" / "data" / kRecordName;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// kvshogi started on a copy of the record in its HOME (where it runs).
ProgramOptions OnRecord() {
  ProgramOptions options;
  options.files = {{kRecordName, FixtureBytes()}};
  options.args = {kRecordName};
  return options;
}

// The record's main line as a person reads it: 上手 (gote, the upper side)
// moves first in the two-piece handicap.
struct Ply {
  int from_file, from_rank, to_file, to_rank;
};
constexpr Ply kMainLine[] = {{7, 1, 6, 2}, {7, 7, 7, 6}, {5, 3, 5, 4}, {2, 7, 2, 6}, {6, 2, 5, 3},
                             {2, 6, 2, 5}, {4, 3, 4, 4}, {2, 5, 2, 4}, {2, 3, 2, 4}, {2, 8, 2, 4}};
constexpr Ply kOtherFourth = {5, 7, 5, 6};  // the alternative at ply 4

std::optional<KifuPosition> After(const std::vector<Ply>& plies) {
  KifuPosition p;
  p.SetInitial(TEAI_NIMAI);
  for (const Ply& ply : plies) {
    KifuMove m(ply.from_file, ply.from_rank, ply.to_file, ply.to_rank, 0, 0, 0, SASHITE_NORMAL);
    if (!p.CompleteMove(m) || p.MakeMove(m) == 0) return std::nullopt;
  }
  return p;
}

std::optional<KifuPosition> MainLineAfter(int plies) {
  return After(std::vector<Ply>(std::begin(kMainLine), std::begin(kMainLine) + plies));
}

// --- the panes on the screen ---------------------------------------------------

// Colours of the move list's lines: plain lines are black on white with a
// dark red comment mark, green branch marks and navy seconds; the selected
// line is white on navy with brighter marks and yellow seconds.
bool IsNavy(Rgb c) { return c.Near({0, 0, 128}, 12); }
bool Reddish(Rgb c) { return c.r > 100 && c.r - std::max(c.g, c.b) > 60; }
// Thin strokes are drawn light: any clear green tint counts.
bool Greenish(Rgb c) { return c.g > 100 && c.g - std::max(c.r, c.b) > 20; }
bool Bluish(Rgb c) { return c.b > 90 && c.b - std::max(c.r, c.g) > 60 && !IsNavy(c); }
bool Yellowish(Rgb c) { return c.r > 150 && c.g > 150 && c.b < 100; }

// One line of the move list as drawn.
struct ListLine {
  bool text = false;     // the move text has ink
  bool comment = false;  // the first mark cell
  bool branch = false;   // "=" in the second cell: short
  bool join = false;     // "^" over "|": tall
  bool seconds = false;  // the seconds column has its colour
  bool selected = false;
};

// The move list read off the pane's picture: the line height from the
// selected line's navy band, then each line from the top.
struct KifuList {
  Rect client;
  int line_height = 0;
  int selected = -1;
  std::vector<ListLine> lines;  // up to the first empty one

  Point LineCentre(int index) const {
    return {client.x + 2 * (line_height * 3 / 4) + 3 * line_height, client.y + index * line_height + line_height / 2};
  }
};

std::optional<KifuList> ReadKifuList(Desktop& d, const WindowInfo& pane, std::string* why = nullptr) {
  auto fail = [&](const std::string& text) -> std::optional<KifuList> {
    if (why != nullptr) *why = text;
    return std::nullopt;
  };
  const Image picture = d.Capture(pane.client);
  KifuList list;
  list.client = pane.client;
  const int w = picture.width();
  int top = -1, bottom = -1;
  for (int y = 0; y < picture.height(); ++y) {
    if (picture.Fraction({0, y, w, 1}, IsNavy) > 0.5) {
      if (top < 0) top = y;
      bottom = y + 1;
    } else if (top >= 0) {
      break;
    }
  }
  if (top < 0) return fail("no selected line");
  const int h = bottom - top;
  if (h < 8 || top % h != 0) return fail("the selected line's band is " + std::to_string(top) + "+" + std::to_string(h));
  list.line_height = h;
  list.selected = top / h;
  const int cell = h * 3 / 4;
  const int text_left = 2 * cell;
  const int seconds_left = text_left + 8 * h;
  for (int i = 0; (i + 1) * h <= picture.height(); ++i) {
    ListLine line;
    const int y = i * h;
    line.selected = i == list.selected;
    const Rect text{text_left, y, seconds_left - text_left, h};
    // Thin strokes are drawn light: any clear mark counts.
    line.text = line.selected ? picture.Fraction(text, [](Rgb c) { return c.Luma() > 140; }) > 0.005
                              : picture.InkFraction(text, 160) > 0.005;
    if (!line.text) break;
    line.comment = picture.Fraction({0, y, cell, h}, Reddish) > 0.0;
    // The second cell's green rows: "=" keeps to the middle, "^" over "|"
    // reaches from the top to the foot.
    int first = -1, last = -1;
    for (int row = 0; row < h; ++row) {
      if (picture.Fraction({cell, y + row, cell, 1}, Greenish) > 0.0) {
        if (first < 0) first = row;
        last = row;
      }
    }
    if (first >= 0) {
      const bool tall = last - first + 1 >= h / 2;
      line.join = tall;
      line.branch = !tall;
    }
    line.seconds = picture.Fraction({seconds_left, y, w - seconds_left, h}, line.selected ? Yellowish : Bluish) > 0.0;
    list.lines.push_back(line);
  }
  return list;
}

// The board as the record has it at a point, with shapes learnt from the
// handicap start the record opens on.
struct Board {
  BoardReader reader;
  bool Shows(Desktop& d, const KifuPosition& p, std::string* why) const {
    return d.WaitUntil([&] { return reader.Shows(d.Capture(), p, false, why); }, 20000);
  }
};

// --- scenarios --------------------------------------------------------------------------

// The marks each line of the record's main line has: comments on the start
// and plies 1, 10 and 11; alternatives to plies 1, 4 and 11; the position
// after ply 3 is also reached by another order of the same moves.
struct Expected {
  bool comment, branch, join, seconds;
};
constexpr Expected kMainLineMarks[] = {
    {true, false, false, false}, {true, true, false, true},  {false, false, false, true},
    {false, false, true, true},  {false, true, false, true}, {false, false, false, true},
    {false, false, false, true}, {false, false, false, true}, {false, false, false, true},
    {false, false, false, true}, {true, false, false, true}, {true, true, false, true},
};

AssertionResult LinesAre(const KifuList& list, const std::vector<Expected>& expected) {
  if (list.lines.size() != expected.size()) {
    return AssertionFailure() << list.lines.size() << " lines where " << expected.size() << " were expected";
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ListLine& l = list.lines[i];
    const Expected& e = expected[i];
    if (l.comment != e.comment || l.branch != e.branch || l.join != e.join || l.seconds != e.seconds) {
      return AssertionFailure() << "line " << i << ": comment " << l.comment << " branch " << l.branch << " join "
                                << l.join << " seconds " << l.seconds << ", expected " << e.comment << e.branch
                                << e.join << e.seconds;
    }
  }
  return AssertionSuccess();
}

// A point of a window's title bar away from its buttons.
Point TitleGrip(const WindowInfo& w) { return {w.frame.x + 30, w.frame.y + w.extents.top / 2}; }

// A pane shown below the menu bar and the tool bar, beside the board; one
// found over them is a fault, noted, and put back as a person would, with
// 表示 → ウィンドウ再配置, to go on.
std::optional<WindowInfo> EnsurePlaced(Desktop& d, int pid, std::string_view title, const WindowInfo& frame) {
  std::optional<WindowInfo> pane = WaitSteady(d, pid, title);
  if (!pane || pane->frame.y >= frame.client.y + 60) return pane;
  ADD_FAILURE() << "the pane " << *pane << " shows over the menu bar " << d.Shot("misplaced");
  d.Activate(frame);
  d.WaitUntil([&] { return d.ActiveWindow() == frame.id; });
  d.Key("alt+v");
  WaitForMenu(d, pid);
  d.Key("r");
  d.WaitUntil([&] {
    pane = FindTitled(d, pid, title);
    return pane && pane->frame.y >= frame.client.y + 60;
  });
  return WaitSteady(d, pid, title);
}

// The move list read once its line `selected` is shown selected.
std::optional<KifuList> WaitForList(Desktop& d, const WindowInfo& pane, int selected, std::string* why) {
  // Read where the pane stands now: the program may still be putting it in
  // its place.
  std::optional<KifuList> list;
  d.WaitUntil([&] {
    const std::optional<WindowInfo> now = d.FindWindow(pane.id);
    list = ReadKifuList(d, now ? *now : pane, why);
    return list && list->selected == selected;
  });
  if (list && list->selected != selected) {
    if (why != nullptr) *why = "line " + std::to_string(list->selected) + " is selected";
    return std::nullopt;
  }
  return list;
}

// The program on the record, its move list placed beside the board (put
// back there when it is not, with the fault noted), the session opened and
// the board read from the record's start.
AssertionResult OpenOnRecord(Desktop& d, Program& kvshogi, Session& s, std::optional<BoardReader>& reader,
                             std::optional<WindowInfo>& pane) {
  const int pid = kvshogi.pid();
  pane = WaitSteady(d, pid, kKifuTitle);
  if (!pane) return AssertionFailure() << "no move list";
  std::optional<WindowInfo> frame = d.WaitForWindow(
      [pid](const WindowInfo& w) { return w.managed && w.pid == pid && w.type == "NORMAL"; });
  if (!frame) return AssertionFailure() << "no main window";
  pane = EnsurePlaced(d, pid, kKifuTitle, *frame);
  if (!pane) return AssertionFailure() << "no move list after ウィンドウ再配置";
  if (AssertionResult r = s.Open(); !r) return r;
  // Where the list rests once the window is read.
  if (std::optional<WindowInfo> now = d.FindWindow(pane->id)) pane = now;
  reader.emplace(s.reader().geometry());
  const std::optional<KifuPosition> start = MainLineAfter(0);
  if (!start) return AssertionFailure() << "the start position";
  reader->Learn(d.Capture(), *start, false);
  return AssertionSuccess();
}

bool Shows(Desktop& d, const BoardReader& reader, const std::optional<KifuPosition>& p, std::string* why) {
  return p && d.WaitUntil([&] { return reader.Shows(d.Capture(), *p, false, why); }, 20000);
}

// Line 0 clicked (the start, where the record opens) and the list read.
std::optional<KifuList> SelectStart(Desktop& d, const WindowInfo& pane, std::string* why) {
  const Rect at = d.FindWindow(pane.id).value_or(pane).client;
  d.Click(at.x + at.width / 2, at.y + 3);
  return WaitForList(d, pane, 0, why);
}

// The record opens at its start with the move list beside the board: one
// line per ply with its marks and seconds. A click on a line goes there;
// the list moves with the frame, hides on Escape, comes back from the
// menu and is put back in its place by ウィンドウ再配置.
TEST_F(PaneScenario, TheMoveListShowsTheRecordFollowsTheFrameAndHides) {
  Program& kvshogi = Launch(OnRecord());
  const int pid = kvshogi.pid();
  Session s(desktop(), kvshogi);
  std::optional<BoardReader> reader;
  std::optional<WindowInfo> pane;
  ASSERT_TRUE(OpenOnRecord(desktop(), kvshogi, s, reader, pane));
  std::optional<WindowInfo> main = s.Main();
  ASSERT_TRUE(main);
  EXPECT_FALSE(pane->frame.Intersect(main->client).empty()) << "the list " << *pane << " is away from " << *main;
  EXPECT_TRUE(pane->frame.Intersect(s.reader().geometry().grid).empty()) << "the list covers the board";
  Board board{*reader};
  const std::optional<KifuPosition> start = MainLineAfter(0);
  std::string why;
  ASSERT_TRUE(board.Shows(desktop(), *start, &why)) << "the record's start: " << why;

  // Line 0 is the start: a click there selects it and changes nothing.
  std::optional<KifuList> list = SelectStart(desktop(), *pane, &why);
  Shot("list");
  ASSERT_TRUE(list) << why;
  EXPECT_TRUE(LinesAre(*list, std::vector<Expected>(std::begin(kMainLineMarks), std::end(kMainLineMarks))));
  EXPECT_TRUE(board.Shows(desktop(), *start, &why)) << why;

  // Ply 6 by a click on its line.
  desktop().Click(list->LineCentre(6));
  const std::optional<KifuPosition> sixth = MainLineAfter(6);
  ASSERT_TRUE(sixth);
  EXPECT_TRUE(board.Shows(desktop(), *sixth, &why)) << "after a click on line 6: " << why;
  EXPECT_TRUE(WaitForList(desktop(), *pane, 6, &why)) << why;
  Shot("ply-6");

  // Escape with the list focused hides it; the menu shows it again, and
  // its item's check mark follows.
  auto view_menu_mark = [&] {
    desktop().Activate(s.main());
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == s.main().id; });
    desktop().Key("alt+v");
    const std::optional<WindowInfo> menu = WaitForMenu(desktop(), pid);
    double ink = -1;
    if (menu) {
      // The keyboard's highlight moved off the first item, then its check
      // box, before the item's text in the first fifth.
      desktop().Key("Down");
      const auto highlight = [](Rgb c) { return c.b > c.r + 60 && c.b > 150; };
      Image face;
      desktop().WaitUntil(
          [&] {
            face = desktop().Capture(menu->client);
            return face.Fraction({0, 0, face.width(), std::min(20, face.height())}, highlight) == 0.0;
          },
          5000);
      const std::vector<Rect> rows = MenuRows(face);
      if (!rows.empty()) ink = face.InkFraction({0, rows[0].y, face.width() / 5, rows[0].height}, 160);
      Shot("view-menu");
    }
    desktop().Key("Escape");
    WaitNoMenu(desktop(), pid);
    return ink;
  };
  const double checked = view_menu_mark();
  desktop().Click(list->LineCentre(6));
  desktop().WaitUntil([&] { return desktop().ActiveWindow() == pane->id; });
  desktop().Key("Escape");
  EXPECT_TRUE(WaitHidden(desktop(), pid, kKifuTitle)) << "Escape left the list";
  EXPECT_TRUE(board.Shows(desktop(), *sixth, &why)) << why;
  Shot("list-hidden");
  const double unchecked = view_menu_mark();
  EXPECT_GT(checked, unchecked) << "棋譜ウィンドウ's check mark stays";
  s.MenuKeys('v', 'k');
  pane = WaitShown(desktop(), pid, kKifuTitle);
  ASSERT_TRUE(pane) << "棋譜ウィンドウ did not show the list again";
  EXPECT_EQ(view_menu_mark(), checked);

  // Dragged away by its title bar and put back by ウィンドウ再配置.
  const Rect home = pane->frame;
  const Point pane_grip = TitleGrip(*pane);
  desktop().Drag(pane_grip, {pane_grip.x + 300, pane_grip.y - 250});
  ASSERT_TRUE(desktop().WaitUntil([&] {
    pane = FindTitled(desktop(), pid, kKifuTitle);
    return pane && pane->frame.x >= home.x + 200;
  })) << "the list could not be dragged";
  Shot("list-dragged");
  s.MenuKeys('v', 'r');
  EXPECT_TRUE(desktop().WaitUntil([&] {
    pane = FindTitled(desktop(), pid, kKifuTitle);
    return pane && pane->frame == home;
  })) << "ウィンドウ再配置 left the list at " << (pane ? pane->frame : Rect{}) << ", its place is " << home;

  // The frame, no longer maximized, dragged by its title bar: the list
  // keeps its place beside the board.
  desktop().Maximize(*main, false);
  ASSERT_TRUE(desktop().WaitUntil([&] { return (main = s.Main()) && !main->maximized(); }));
  auto offset = [&] {
    const std::optional<WindowInfo> m = s.Main();
    const std::optional<WindowInfo> p = FindTitled(desktop(), pid, kKifuTitle);
    if (!m || !p) return Point{-99999, -99999};
    return Point{p->frame.x - m->client.x, p->frame.y - m->client.y};
  };
  // Settled at the new size (the same for a good many reads): the list in
  // the frame again.
  Point before = offset();
  int same = 0;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const Point now = offset();
    const std::optional<WindowInfo> m = s.Main();
    same = now == before && m && main && m->client == main->client ? same + 1 : 0;
    before = now;
    main = m;
    return same >= 20 && now.x >= 0 && now.y >= 0 && now.x < main->client.width && now.y < main->client.height;
  })) << "the list is not in the frame after it was restored: " << before;
  const Point grip = TitleGrip(*main);
  desktop().Drag(grip, {grip.x - 300, grip.y - 250});
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> m = s.Main();
    return m && m->frame.x != main->frame.x;
  })) << "the frame did not move";
  Shot("frame-moved");
  EXPECT_TRUE(desktop().WaitUntil([&] { return offset() == before; }))
      << "the list moved by " << offset() << " against " << before << " relative to the frame";
}

// Lines of text in the comment pane: bands of rows with dark letters.
int CommentLines(const Image& edit) {
  int lines = 0, run = 0;
  const Rect inside = edit.Bounds().Inset(3);
  for (int y = inside.y; y <= inside.bottom(); ++y) {
    const bool ink = y < inside.bottom() && edit.InkFraction({inside.x, y, inside.width, 1}, 110) > 0.0;
    if (ink) {
      ++run;
      continue;
    }
    if (run >= 5) ++lines;
    run = 0;
  }
  return lines;
}

// Pixels of the two pictures that differ clearly: the blinking caret alone
// makes a few dozen.
int ChangedPixels(const Image& a, const Image& b) {
  int changed = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      if (!a.Pixel(x, y).Near(b.Pixel(x, y), 60)) ++changed;
    }
  }
  return changed;
}

// The comment pane shown from the menu follows the move; it takes no typing
// while the record is viewed. In record editing typed text becomes the
// move's comment, stays with the move and is saved with the record.
TEST_F(PaneScenario, TheCommentPaneShowsAndInRecordEditingKeepsTheMovesComment) {
  Program& kvshogi = Launch(OnRecord());
  const int pid = kvshogi.pid();
  Session s(desktop(), kvshogi);
  std::optional<BoardReader> reader;
  std::optional<WindowInfo> pane;
  ASSERT_TRUE(OpenOnRecord(desktop(), kvshogi, s, reader, pane));
  std::string why;
  std::optional<KifuList> list = SelectStart(desktop(), *pane, &why);
  ASSERT_TRUE(list) << why;

  s.MenuKeys('v', 'c');
  std::optional<WindowInfo> comment = EnsurePlaced(desktop(), pid, kCommentTitle, s.main());
  ASSERT_TRUE(comment) << "コメントウィンドウ showed no comment pane";
  EXPECT_TRUE(comment->frame.Intersect(s.reader().geometry().grid).empty()) << "the comment pane covers the board";
  auto lines_at = [&](int ply) {
    desktop().Click(list->LineCentre(ply));
    int lines = -1;
    EXPECT_TRUE(WaitForList(desktop(), *pane, ply, &why)) << why;
    desktop().WaitUntil([&] {
      const int now = CommentLines(desktop().Capture(comment->client));
      const bool steady = now == lines;
      lines = now;
      return steady;
    });
    return lines;
  };
  // The start's one line, ply 1's one, none at ply 6, two at ply 10.
  for (const auto& [ply, lines] : {std::pair{0, 1}, {1, 1}, {6, 0}, {10, 2}}) {
    EXPECT_EQ(lines_at(ply), lines) << "ply " << ply;
  }
  EXPECT_TRUE(Shows(desktop(), *reader, MainLineAfter(10), &why)) << why;
  Shot("comment-ply-10");

  // Viewing: typing into the pane changes nothing.
  // `taken`: the text is to show, and is waited for.
  auto type_into_comment = [&](const std::string& text, bool taken) {
    const Image before = desktop().Capture(comment->client);
    desktop().Click(comment->client.x + comment->client.width - 20, comment->client.bottom() - 8);
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == comment->id; });
    desktop().Key("ctrl+End");
    desktop().TypeText(text);
    // What typing shows, once the pane has taken it.
    int changed = 0;
    desktop().WaitUntil(
        [&] {
          const int now = ChangedPixels(before, desktop().Capture(comment->client));
          const bool steady = now == changed && (!taken || now >= 60);
          changed = now;
          return steady;
        },
        taken ? kGuardMs : 5000);
    return changed;
  };
  EXPECT_LT(type_into_comment(" typed while viewing", false), 60) << "the comment took keys in record viewing";
  EXPECT_EQ(CommentLines(desktop().Capture(comment->client)), 2);

  // Record editing: the pane takes the text as ply 6's comment.
  s.MenuKeys('e', 'k');
  ASSERT_TRUE(desktop().WaitUntil([&] { return !s.ModeIsViewing(); })) << "棋譜編集 did not start record editing";
  comment = WaitSteady(desktop(), pid, kCommentTitle);
  ASSERT_TRUE(comment) << "the comment pane is not shown in record editing";
  EXPECT_EQ(lines_at(6), 0);
  EXPECT_GT(type_into_comment("kvs note six", true), 60) << "the comment takes no keys in record editing";
  EXPECT_EQ(CommentLines(desktop().Capture(comment->client)), 1);
  const Image typed = desktop().Capture(comment->client);
  Shot("comment-typed");
  ASSERT_TRUE(s.ClickTool(kToolNext));
  EXPECT_TRUE(Shows(desktop(), *reader, MainLineAfter(7), &why)) << why;
  EXPECT_TRUE(desktop().WaitUntil([&] { return CommentLines(desktop().Capture(comment->client)) == 0; }))
      << "ply 7 shows a comment";
  ASSERT_TRUE(s.ClickTool(kToolPrev));
  EXPECT_TRUE(Shows(desktop(), *reader, MainLineAfter(6), &why)) << why;
  EXPECT_TRUE(desktop().WaitUntil([&] { return ChangedPixels(typed, desktop().Capture(comment->client)) < 60; }))
      << "ply 6's comment was not kept";
  // The move list marks the comment.
  list = WaitForList(desktop(), *pane, 6, &why);
  ASSERT_TRUE(list) << why;
  ASSERT_GT(list->lines.size(), 6u);
  EXPECT_TRUE(list->lines[6].comment) << "line 6 has no comment mark";

  // Saved under the record's own name: the comment is a "*" line after
  // ply 6's move, and the record's other comments are all still there.
  const fs::path file = kvshogi.home() / kRecordName;
  const std::string original = FixtureBytes();
  desktop().Activate(s.main());
  desktop().WaitUntil([&] { return desktop().ActiveWindow() == s.main().id; });
  desktop().Key("ctrl+s");
  std::string saved;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    saved = kvshogi.ReadFile(kRecordName).value_or("");
    return saved.find("*kvs note six") != std::string::npos;
  })) << "the comment was not saved in " << file << "; boxes: " << s.Boxes().size();
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  };
  const std::vector<std::string> now = lines_of(saved);
  const auto note = std::find(now.begin(), now.end(), "*kvs note six");
  ASSERT_NE(note, now.end());
  auto move_line = note;
  while (move_line != now.begin() && !move_line->empty() && (*move_line)[0] == '*') --move_line;
  EXPECT_EQ(move_line->rfind("   6 ", 0), 0u) << "the comment follows: " << *move_line;
  for (const std::string& line : lines_of(original)) {
    if (!line.empty() && line[0] == '*') {
      EXPECT_NE(std::find(now.begin(), now.end(), line), now.end()) << "a comment was lost";
    }
  }

  // 編集終了: viewing again, and the pane read-only again.
  s.MenuKeys('e', 'q');
  EXPECT_TRUE(desktop().WaitUntil([&] { return s.ModeIsViewing(); })) << "編集終了 did not end record editing";
  comment = FindTitled(desktop(), pid, kCommentTitle);
  ASSERT_TRUE(comment && Shown(*comment));
  EXPECT_LT(type_into_comment(" again", false), 60) << "the comment took keys after 編集終了";
}

// The move of the current ply changed to its alternative: from the branch
// list by keys (Escape changes nothing), and round the alternatives with
// the tool bar's buttons both ways.
TEST_F(PaneScenario, TheBranchListAndTheAlternativesWrapAround) {
  Program& kvshogi = Launch(OnRecord());
  const int pid = kvshogi.pid();
  Session s(desktop(), kvshogi);
  std::optional<BoardReader> reader;
  std::optional<WindowInfo> pane;
  ASSERT_TRUE(OpenOnRecord(desktop(), kvshogi, s, reader, pane));
  std::string why;
  std::optional<KifuList> list = SelectStart(desktop(), *pane, &why);
  ASSERT_TRUE(list) << why;
  s.MenuKeys('v', 'c');
  const std::optional<WindowInfo> comment = EnsurePlaced(desktop(), pid, kCommentTitle, s.main());
  ASSERT_TRUE(comment);
  desktop().Click(list->LineCentre(4));
  const std::optional<KifuPosition> main_fourth = MainLineAfter(4);
  const std::optional<KifuPosition> other_fourth = After({kMainLine[0], kMainLine[1], kMainLine[2], kOtherFourth});
  ASSERT_TRUE(main_fourth && other_fourth);
  ASSERT_TRUE(Shows(desktop(), *reader, main_fourth, &why)) << why;

  // 編集 → 分岐先変更 → 選択, by mouse.
  auto open_branch_list = [&]() -> std::optional<WindowInfo> {
    const std::optional<WindowInfo> edit = s.OpenMenuByMouse(kMenuEdit);
    if (!edit) return std::nullopt;
    const std::vector<Rect> rows = MenuRows(desktop().Capture(edit->client));
    if (rows.size() < 5) return std::nullopt;
    // Resting the pointer on the entry opens its submenu.
    desktop().MoveMouse(edit->client.x + edit->client.width / 3 - 4, edit->client.y + rows[4].center().y);
    desktop().MoveMouse(edit->client.x + edit->client.width / 3, edit->client.y + rows[4].center().y);
    const std::optional<WindowInfo> sub = WaitForMenu(
        desktop(), pid, [&](const WindowInfo& w) { return w.client.x >= edit->client.x + edit->client.width / 2; },
        10000);
    if (!sub) return std::nullopt;
    const std::vector<Rect> items = MenuRows(desktop().Capture(sub->client));
    if (items.size() != 3) return std::nullopt;
    desktop().Click(sub->client.x + sub->client.width / 3, sub->client.y + items[2].center().y);
    return WaitSteady(desktop(), pid, kBranchTitle);
  };
  bool on_main = true;
  std::optional<WindowInfo> branches = open_branch_list();
  EXPECT_TRUE(branches) << "no branch list from 編集 → 分岐先変更 → 選択 " << Shot("no-branch-list");
  if (!branches) {
    desktop().Key("Escape");
    desktop().Key("Escape");
    WaitNoMenu(desktop(), pid);
  } else {
    Shot("branch-list");
    // Its corner is the comment area's.
    EXPECT_LE(std::abs(branches->frame.x - comment->frame.x), 8) << *branches << " against " << *comment;
    EXPECT_LE(std::abs(branches->frame.y - comment->frame.y), 8) << *branches << " against " << *comment;
    desktop().Activate(*branches);
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == branches->id; });
    desktop().Key("Escape");
    ASSERT_TRUE(desktop().WaitForWindowGone(branches->id));
    EXPECT_TRUE(Shows(desktop(), *reader, main_fourth, &why)) << "Escape changed the move: " << why;
    list = WaitForList(desktop(), *pane, 4, &why);
    ASSERT_TRUE(list) << why;
    EXPECT_EQ(list->lines.size(), 12u);

    // The second line chosen by keys.
    branches = open_branch_list();
    ASSERT_TRUE(branches) << "no branch list the second time";
    desktop().Activate(*branches);
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == branches->id; });
    desktop().Key("Home");
    desktop().Key("Down");
    Shot("branch-list-second");
    desktop().Key("Return");
    ASSERT_TRUE(desktop().WaitForWindowGone(branches->id));
    EXPECT_TRUE(Shows(desktop(), *reader, other_fourth, &why)) << "the alternative is not shown: " << why;
    // The list follows the alternative, which ends there.
    EXPECT_TRUE(desktop().WaitUntil([&] {
      list = ReadKifuList(desktop(), *pane, &why);
      return list && list->selected == 4 && list->lines.size() == 5;
    })) << (list ? std::to_string(list->lines.size()) + " lines" : why);
    on_main = false;
  }

  // Round the two alternatives: each step changes the move, 次候補 from
  // the second wraps to the first and 前候補 from the first to the second.
  for (const Tool tool : {kToolBranchNext, kToolBranchNext, kToolBranchPrev, kToolBranchPrev}) {
    ASSERT_TRUE(s.ClickTool(tool));
    on_main = !on_main;
    EXPECT_TRUE(Shows(desktop(), *reader, on_main ? main_fourth : other_fourth, &why))
        << (tool == kToolBranchNext ? "次候補" : "前候補") << " to the " << (on_main ? "first" : "second") << ": "
        << why;
  }
}

}  // namespace
}  // namespace kvs::desktop
