// The start menu, the first start, the settings sheet and the users page,
// used through the X server as a person uses them: the machine measured once
// and the menu offered over the board; items lit under the pointer and the
// show-at-start switch; board edit after its one-point advice; the sheet's
// five pages, a font size and a replay speed kept, a replay speed between
// the slider's steps shown and kept as stored, a refused memory value;
// users added, refused, renamed and deleted, and what the settings file
// holds afterwards; the version box's names lit and opened.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "install_copy.h"
#include "kvshogi_session.h"
#include "process.h"

namespace kvs::desktop {
namespace {

using MenuScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kSettingsFile[] = ".config/kvshogi/settings.ini";
constexpr char kSpeedTitle[] = "速度計測";
constexpr char kStartMenuTitle[] = "スタートメニュー";
constexpr char kAdviceTitle[] = "ワンポイント";
constexpr char kSheetTitle[] = "各種設定";
constexpr char kAddUserTitle[] = "新規ユーザ登録";
constexpr char kRenameUserTitle[] = "ユーザ名変更";
constexpr char kVersionTitle[] = "翠嶺将棋４Quor③ミナモのﾊﾞｰｼﾞｮﾝ情報";

// The start menu's picture and its ten items, as the design lays them out
// (client coordinates of the menu window).
constexpr int kMenuWidth = 480;
constexpr int kMenuHeight = 360;
constexpr Rect kItems[10] = {
    {24, 72, 136, 60},  {172, 72, 136, 60},  {320, 72, 136, 60},  {24, 144, 136, 60}, {172, 144, 136, 60},
    {320, 144, 136, 60}, {24, 216, 136, 60}, {172, 216, 136, 60}, {320, 216, 136, 60}, {24, 300, 276, 36}};
enum Item { kNormalGame = 0, kKifuView = 4, kBoardEdit = 6, kSettings = 7, kExit = 8, kSwitch = 9 };

// The sheet's pages, in the order of their tabs.
enum Page { kSoundPage, kDesignPage, kComputerPage, kOtherPage, kUserPage, kPages };

// --- pictures ---------------------------------------------------------------------

// The toolkit's ticked check boxes are filled with its blue.
bool IsTickBlue(Rgb c) { return c.b > 180 && c.r < 120 && c.b - c.r > 90; }

// --- windows ----------------------------------------------------------------------

// A window of the program's with the title, shown now.
std::optional<WindowInfo> Titled(Desktop& d, int pid, const std::string& title) {
  for (const WindowInfo& w : d.Windows()) {
    if (w.pid == pid && w.title == title && w.managed && w.mapped && !w.HasState("HIDDEN")) return w;
  }
  return std::nullopt;
}

std::optional<WindowInfo> WaitWindowShown(Desktop& d, int pid, const std::string& title, int guard_ms = kGuardMs) {
  std::optional<WindowInfo> box;
  d.WaitUntil([&] { return (box = Titled(d, pid, title)).has_value(); }, guard_ms);
  return box;
}

// The same once it is activated and drawn (two captures alike).
std::optional<WindowInfo> WaitReady(Desktop& d, int pid, const std::string& title, int guard_ms = kGuardMs) {
  std::optional<WindowInfo> box = WaitWindowShown(d, pid, title, guard_ms);
  if (!box) return std::nullopt;
  ActivateAndSettle(d, *box);
  return box;
}

// A message box of the program's over `owner`: shown, its picture kept,
// answered with `key`; the owner stays.
AssertionResult AnswerMessage(Desktop& d, int pid, const WindowInfo& owner, const std::string& key, const std::string& shot) {
  const std::optional<WindowInfo> box = WaitReady(d, pid, kProgramTitle);
  if (!box) return AssertionFailure() << "no message box " << d.Shot(shot + "-missing");
  d.Shot(shot);
  d.Key(key);
  if (!d.WaitForWindowGone(box->id)) return AssertionFailure() << "the message box stays";
  if (!d.FindWindow(owner.id)) return AssertionFailure() << "\"" << owner.title << "\" closed with the message";
  d.Activate(owner);
  d.WaitUntil([&] { return d.ActiveWindow() == owner.id; });
  return AssertionSuccess();
}

// The box is centred on the main window: within a few pixels across, and up
// and down within its title bar's height.
AssertionResult CentredOn(const WindowInfo& main, const WindowInfo& box) {
  const Point a = box.frame.center(), b = main.frame.center();
  if (std::abs(a.x - b.x) > 4 || std::abs(a.y - b.y) > box.extents.top + 2) {
    return AssertionFailure() << box.title << " at " << box.frame << " is not centred on the main window " << main.frame;
  }
  return AssertionSuccess();
}

// Ends the program by its close box and waits for it.
AssertionResult CloseProgram(Session& s) {
  const std::optional<WindowInfo> main = s.Main();
  if (!main) return AssertionFailure() << "no main window";
  s.desktop().ClickCloseButton(*main);
  const std::optional<ExitStatus> status = s.program().WaitExit();
  if (!status) return AssertionFailure() << "the program goes on after its close box";
  if (status->signalled || status->code != 0) return AssertionFailure() << "ended with " << *status;
  return AssertionSuccess();
}

// Text typed as a keyboard with those letters types it: Unicode keysyms.
void TypeUnicode(Desktop& d, const std::vector<const char*>& keysyms) {
  for (const char* k : keysyms) d.Key(k);
}
const std::vector<const char*> kHanako = {"U82B1", "U5B50"};  // 花子
const std::vector<const char*> kTaro = {"U592A", "U90CE"};    // 太郎

// --- the start menu -----------------------------------------------------------------

Rect ItemRect(const WindowInfo& menu, int item) {
  const Rect& r = kItems[item];
  return {menu.client.x + r.x, menu.client.y + r.y, r.width, r.height};
}

Image ItemPicture(Desktop& d, const WindowInfo& menu, int item) { return d.Capture(ItemRect(menu, item)); }

// Whether the item shows as it does in `look` (a picture of the item).
bool ItemLooks(Desktop& d, const WindowInfo& menu, int item, const Image& look) {
  return !ItemPicture(d, menu, item).Differs(look, look.Bounds(), 8);
}

void ClickItem(Desktop& d, const WindowInfo& menu, int item) {
  const Point p = ItemRect(menu, item).center();
  RestPointer(d, p);
  d.Click(p);
}

// ﾌｧｲﾙ → スタートメニュー: the menu, drawn, with the pointer away from it.
std::optional<WindowInfo> OpenStartMenu(Session& s) {
  PointerAway(s.desktop());
  s.MenuKeys('f', 'n');
  return WaitReady(s.desktop(), s.program().pid(), kStartMenuTitle);
}

// Chooses an item: the menu closes.
AssertionResult Choose(Desktop& d, const WindowInfo& menu, int item) {
  ClickItem(d, menu, item);
  if (!d.WaitForWindowGone(menu.id)) return AssertionFailure() << "item " << item << " did not close the menu";
  PointerAway(d);
  return AssertionSuccess();
}

// --- the settings sheet ---------------------------------------------------------------

// ﾌｧｲﾙ → 各種設定: its access key is shared with 棋譜を開く, so the second
// press reaches it and Return chooses it.
std::optional<WindowInfo> OpenSheet(Session& s) {
  PointerAway(s.desktop());
  s.MenuKeys('f', 'o');
  s.desktop().Key("o");
  s.desktop().Key("Return");
  return WaitReady(s.desktop(), s.program().pid(), kSheetTitle);
}

// The tabs' labels: the first band of dark letters from the top of the
// sheet, split where the gaps are wider than between letters.
std::vector<Point> TabCentres(const Image& sheet, const WindowInfo& box) {
  auto dark = [](Rgb c) { return c.Luma() < 100; };
  const int w = sheet.width();
  const auto bands = Runs(sheet.height() / 3, [&](int y) { return sheet.Fraction({4, y, w - 8, 1}, dark) > 0.0; });
  if (bands.empty()) return {};
  const auto [top, bottom] = bands.front();
  std::vector<Point> tabs;
  for (const auto& [x0, x1] : Runs(w - 8, [&](int x) {
         return sheet.Fraction({x + 4, top, 1, bottom - top}, dark) > 0.0;
       }, 12)) {
    tabs.push_back({box.client.x + 4 + (x0 + x1) / 2, box.client.y + (top + bottom) / 2});
  }
  return tabs;
}

// The sheet with its tabs found.
struct Sheet {
  WindowInfo box;
  std::vector<Point> tabs;
  int page = kSoundPage;  // the page shown: the first when the sheet opens
};

std::optional<Sheet> OpenSheetWithTabs(Session& s) {
  const std::optional<WindowInfo> box = OpenSheet(s);
  if (!box) return std::nullopt;
  Sheet sheet{*box, TabCentres(s.desktop().Capture(box->client), *box), kSoundPage};
  if (sheet.tabs.size() != kPages) {
    ADD_FAILURE() << sheet.tabs.size() << " tabs found " << s.desktop().Shot("tabs-not-found");
    return std::nullopt;
  }
  return sheet;
}

// A page shown by a click on its tab; the page's first control then has the
// keyboard, and Tab goes through the rest in their order. Another page than
// the one shown counts once the picture has changed and stays as it is.
Image ShowPage(Desktop& d, Sheet& sheet, int page) {
  const Image shown = d.Capture(sheet.box.client);
  d.Click(sheet.tabs[static_cast<std::size_t>(page)]);
  PointerAway(d);
  const bool other = page != sheet.page;
  std::optional<Image> before;
  int alike = 0;
  d.WaitUntil([&] {
    Image now = d.Capture(sheet.box.client);
    alike = before && !now.Differs(*before, now.Bounds()) ? alike + 1 : 0;
    const bool done = alike >= 2 && (!other || now.Differs(shown, now.Bounds()));
    before = std::move(now);
    return done;
  });
  sheet.page = page;
  return *before;
}

// Where the font size is written on the design page: rows of dark letters
// are the tabs, 背景, 駒, then フォントサイズ with the size in its box to the
// right.
std::optional<Point> FontSizeBox(const Image& page, const WindowInfo& box) {
  auto dark = [](Rgb c) { return c.Luma() < 100; };
  const int w = page.width();
  const auto bands = Runs(page.height(), [&](int y) { return page.Fraction({4, y, w - 8, 1}, dark) > 0.0; });
  if (bands.size() < 4) return std::nullopt;
  const auto [top, bottom] = bands[3];
  const auto runs = Runs(w - 8, [&](int x) { return page.Fraction({x + 4, top, 1, bottom - top}, dark) > 0.0; }, 12);
  if (runs.size() < 2) return std::nullopt;
  return Point{box.client.x + 4 + (runs.back().first + runs.back().second) / 2, box.client.y + (top + bottom) / 2};
}

void Tabs(Desktop& d, int count) {
  for (int i = 0; i < count; ++i) d.Key("Tab");
}

// Which of the pages the sheet shows: the nearest picture.
int PageShown(const Image& now, const std::vector<Image>& pages) {
  int best = -1;
  double least = 2.0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const double diff = DiffFraction(now, pages[i]);
    if (diff < least) {
      least = diff;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// --- the settings file ------------------------------------------------------------------

// The settings file by group ("@user/(null)"; the file's '\' before Japanese
// letters left out) and entry, values with their escapes undone.
using Settings = std::map<std::string, std::map<std::string, std::string>>;

Settings ReadSettings(const std::string& text) {
  Settings settings;
  std::istringstream lines(text);
  std::string line, group;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      group.erase(std::remove(group.begin(), group.end(), '\\'), group.end());
      settings[group];
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      std::string value;
      for (std::size_t i = eq + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
      }
      settings[group][line.substr(0, eq)] = value;
    }
  }
  return settings;
}

std::optional<std::string> Entry(const Settings& settings, const std::string& group, const std::string& entry) {
  const auto g = settings.find(group);
  if (g == settings.end()) return std::nullopt;
  const auto e = g->second.find(entry);
  if (e == g->second.end()) return std::nullopt;
  return e->second;
}

// ---------------------------------------------------------------------------------------

// The first start: the machine is measured, then the start menu comes up
// over the board; items light under the pointer, the switch toggles, and
// 対局 opens the new-game dialog. The file keeps the speed and the switch:
// turned off, the next start shows neither box; turned on again (and the
// menu closed by Escape), the start after shows the menu and measures
// nothing.
TEST_F(MenuScenario, FirstStartMeasuresThenOffersTheStartMenu) {
  Desktop& d = desktop();
  ProgramOptions first;
  first.firstStart = true;
  PointerAway(d);
  Program& kvshogi = Launch(first);
  const int pid = kvshogi.pid();

  const std::optional<WindowInfo> speed = WaitWindowShown(d, pid, kSpeedTitle);
  ASSERT_TRUE(speed) << "no speed measurement " << Shot("no-speed-box");
  Shot("speed-measurement");
  // Its bar steps once a second; a quick machine may answer before.
  const Image at_start = d.Capture(speed->client);
  bool moved = false;
  d.WaitUntil([&] {
    const bool differs = d.Capture(speed->client).Differs(at_start, at_start.Bounds(), 8);
    if (!d.FindWindow(speed->id)) return true;
    moved = differs;
    return moved;
  });
  if (moved) Shot("speed-progress");
  else std::cout << "note: the measurement answered before the bar's first step\n";
  ASSERT_TRUE(d.WaitForWindowGone(speed->id)) << "the measurement does not end";

  std::optional<WindowInfo> menu = WaitReady(d, pid, kStartMenuTitle);
  ASSERT_TRUE(menu) << "no start menu after the measurement " << Shot("no-start-menu");
  const std::optional<WindowInfo> main = WaitForMainWindow(kvshogi);
  ASSERT_TRUE(main);
  EXPECT_TRUE(CentredOn(*main, *speed));
  EXPECT_EQ(menu->client.width, kMenuWidth);
  EXPECT_EQ(menu->client.height, kMenuHeight);
  EXPECT_TRUE(CentredOn(*main, *menu));
  Shot("start-menu");

  // Items light under the pointer, one at a time; the switch does not.
  std::vector<Image> plain;
  for (int i = 0; i < 10; ++i) plain.push_back(ItemPicture(d, *menu, i));
  for (int item : {kNormalGame, kKifuView, kExit}) {
    SCOPED_TRACE(item);
    RestPointer(d, ItemRect(*menu, item).center());
    EXPECT_TRUE(d.WaitUntil([&] { return !ItemLooks(d, *menu, item, plain[static_cast<std::size_t>(item)]); }, 10000))
        << "not lit " << Shot("item-not-lit-" + std::to_string(item));
    for (int other = 0; other < 10; ++other) {
      if (other != item) {
        EXPECT_TRUE(ItemLooks(d, *menu, other, plain[static_cast<std::size_t>(other)])) << "item " << other << " lit too";
      }
    }
  }
  Shot("item-8-lit");
  RestPointer(d, ItemRect(*menu, kSwitch).center());
  EXPECT_TRUE(d.WaitUntil([&] { return ItemLooks(d, *menu, kExit, plain[kExit]); }, 10000)) << "終了 stays lit";
  EXPECT_TRUE(ItemLooks(d, *menu, kSwitch, plain[kSwitch])) << "the switch lit by the pointer";

  // The switch: on at a first start, off after a click.
  d.Click(ItemRect(*menu, kSwitch).center());
  EXPECT_TRUE(d.WaitUntil([&] { return !ItemLooks(d, *menu, kSwitch, plain[kSwitch]); }, 10000))
      << "the switch did not change";
  ASSERT_TRUE(d.FindWindow(menu->id)) << "the switch closed the menu";
  const Image switch_off = ItemPicture(d, *menu, kSwitch);
  Shot("switch-off");

  // 対局: the new-game dialog, cancelled.
  ASSERT_TRUE(Choose(d, *menu, kNormalGame));
  const std::optional<WindowInfo> game = WaitReady(d, pid, kNewGameTitle);
  ASSERT_TRUE(game) << "no new-game dialog " << Shot("no-new-game");
  Shot("new-game-dialog");
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(game->id));

  Session s(d, kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(CloseProgram(s));
  std::string text = kvshogi.ReadFile(kSettingsFile).value_or("");
  Settings settings = ReadSettings(text);
  const std::string measured = Entry(settings, "@user", "@machine@speed").value_or("0");
  EXPECT_GT(std::atoi(measured.c_str()), 0) << "no machine speed stored";
  EXPECT_EQ(Entry(settings, "@user/(null)", "@auto@menu"), "0");

  // Switched off: the next start shows the board alone. The menu from the
  // ﾌｧｲﾙ menu shows the switch off; on again, and Escape.
  {
    ProgramOptions next;
    next.files = {{kSettingsFile, text}};
    Program& again = Launch(next);
    Session t(d, again);
    ASSERT_TRUE(t.Open());
    EXPECT_TRUE(t.Boxes().empty()) << "a box at a start with the switch off " << Shot("second-start");
    menu = OpenStartMenu(t);
    ASSERT_TRUE(menu) << "ﾌｧｲﾙ → スタートメニュー shows no menu";
    EXPECT_TRUE(ItemLooks(d, *menu, kSwitch, switch_off)) << "the switch is not shown off";
    d.Click(ItemRect(*menu, kSwitch).center());
    EXPECT_TRUE(d.WaitUntil([&] { return ItemLooks(d, *menu, kSwitch, plain[kSwitch]); }, 10000))
        << "the switch is not shown on again " << Shot("switch-not-on");
    d.Key("Escape");
    ASSERT_TRUE(d.WaitForWindowGone(menu->id)) << "Escape did not close the menu";
    ASSERT_TRUE(CloseProgram(t));
    text = again.ReadFile(kSettingsFile).value_or("");
    settings = ReadSettings(text);
    EXPECT_EQ(Entry(settings, "@user/(null)", "@auto@menu"), "1") << "the switch closed by Escape is not kept";
    EXPECT_EQ(Entry(settings, "@user", "@machine@speed"), measured);
  }

  // Switched on: the menu at the start, and no measurement before it.
  ProgramOptions third;
  third.files = {{kSettingsFile, text}};
  Program& last = Launch(third);
  const int last_pid = last.pid();
  std::optional<WindowInfo> shown = d.WaitForWindow([&](const WindowInfo& w) {
    return w.pid == last_pid && (w.title == kSpeedTitle || w.title == kStartMenuTitle);
  });
  ASSERT_TRUE(shown) << "no start menu at the start " << Shot("third-start");
  EXPECT_EQ(shown->title, kStartMenuTitle) << "measured again";
  menu = WaitReady(d, last_pid, kStartMenuTitle);
  ASSERT_TRUE(menu);
  Shot("third-start-menu");
  menu = d.FindWindow(menu->id);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(CentredOn(*WaitForMainWindow(last), *menu)) << "the menu at the start is not over the board";
  EXPECT_TRUE(ItemLooks(d, *menu, kSwitch, plain[kSwitch])) << "the switch is not shown on";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(menu->id));
  EXPECT_FALSE(Titled(d, last_pid, kSpeedTitle));
}

// The start menu from the ﾌｧｲﾙ menu: 局面編集 first shows the one-point
// advice, whose box unticked keeps it away the next time; 設定 opens the
// settings sheet; 終了 ends the program, which saves on the way.
TEST_F(MenuScenario, StartMenuChoicesBoardEditSettingsAndExit) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const int pid = kvshogi.pid();

  std::optional<WindowInfo> menu = OpenStartMenu(s);
  ASSERT_TRUE(menu) << "no start menu " << Shot("no-menu");
  EXPECT_TRUE(CentredOn(s.main(), *menu));
  ASSERT_TRUE(Choose(d, *menu, kBoardEdit));
  const std::optional<WindowInfo> advice = WaitReady(d, pid, kAdviceTitle);
  ASSERT_TRUE(advice) << "no advice before board edit " << Shot("no-advice");
  EXPECT_TRUE(s.ModeIsViewing()) << "board edit before the advice was read";
  const Image ticked = d.Capture(advice->client);
  EXPECT_GT(ticked.Fraction(ticked.Bounds(), IsTickBlue), 0.0) << "the show-again box is not ticked";
  Shot("advice");
  // The check box comes before OK; unticked, and back to OK.
  d.Key("Tab");
  d.Key("space");
  EXPECT_TRUE(d.WaitUntil([&] {
    const Image now = d.Capture(advice->client);
    return now.Fraction(now.Bounds(), IsTickBlue) == 0.0;
  }, 10000)) << "the box stays ticked";
  d.Key("shift+Tab");
  Shot("advice-unticked");
  d.Key("Return");
  ASSERT_TRUE(d.WaitForWindowGone(advice->id)) << "OK did not close the advice";
  EXPECT_TRUE(d.WaitUntil([&] { return !s.ModeIsViewing(); })) << "no board edit " << Shot("no-board-edit");
  Shot("board-edit");
  s.MenuKeys('e', 'q');
  ASSERT_TRUE(d.WaitUntil([&] { return s.ModeIsViewing(); })) << "board edit did not end";

  // Again: board edit straight away.
  menu = OpenStartMenu(s);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(Choose(d, *menu, kBoardEdit));
  EXPECT_TRUE(d.WaitUntil([&] { return !s.ModeIsViewing() || Titled(d, pid, kAdviceTitle); }));
  EXPECT_FALSE(Titled(d, pid, kAdviceTitle)) << "the advice again " << Shot("advice-again");
  EXPECT_TRUE(d.WaitUntil([&] { return !s.ModeIsViewing(); })) << "no board edit the second time";
  s.MenuKeys('e', 'q');
  ASSERT_TRUE(d.WaitUntil([&] { return s.ModeIsViewing(); }));

  // 設定: the sheet over the board.
  menu = OpenStartMenu(s);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(Choose(d, *menu, kSettings));
  const std::optional<WindowInfo> sheet = WaitReady(d, pid, kSheetTitle);
  ASSERT_TRUE(sheet) << "設定 opened no sheet " << Shot("no-sheet");
  EXPECT_TRUE(CentredOn(s.main(), *sheet));
  Shot("sheet-from-menu");
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->id));

  // 終了.
  menu = OpenStartMenu(s);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(Choose(d, *menu, kExit));
  const std::optional<ExitStatus> status = kvshogi.WaitExit();
  ASSERT_TRUE(status) << "終了 did not end the program " << Shot("still-running");
  EXPECT_FALSE(status->signalled);
  EXPECT_EQ(status->code, 0);
  const Settings settings = ReadSettings(kvshogi.ReadFile(kSettingsFile).value_or(""));
  EXPECT_EQ(Entry(settings, "@user/(null)", "@one@point@tsume"), "0") << "the advice's box is not kept";
}

// The sheet opens on its first page (音声) and has five; the font size on
// the design page and the replay speed on the other page, confirmed, change
// the move list's letters and are kept; the sheet then reopens at the page
// shown last; a memory value out of range is refused and the sheet stays;
// Cancel keeps nothing of what was changed.
TEST_F(MenuScenario, SettingsSheetPagesAndValues) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const int pid = kvshogi.pid();
  const std::optional<WindowInfo> list = s.Pane(kKifuPaneTitle);
  ASSERT_TRUE(list);
  const Image letters = d.Capture(list->client);

  std::optional<Sheet> sheet = OpenSheetWithTabs(s);
  ASSERT_TRUE(sheet) << "no sheet " << Shot("no-sheet");
  EXPECT_TRUE(CentredOn(s.main(), sheet->box));
  const Image opened = d.Capture(sheet->box.client);
  Shot("opened");
  std::vector<Image> pages;
  for (int page = 0; page < kPages; ++page) {
    pages.push_back(ShowPage(d, *sheet, page));
    Shot("page-" + std::to_string(page));
  }
  for (int page = 0; page < kPages; ++page) {
    EXPECT_EQ(PageShown(pages[static_cast<std::size_t>(page)], pages), page);
    for (int other = 0; other < page; ++other) {
      EXPECT_GT(DiffFraction(pages[static_cast<std::size_t>(page)], pages[static_cast<std::size_t>(other)]), 0.01)
          << "pages " << other << " and " << page << " look alike";
    }
  }
  EXPECT_EQ(PageShown(opened, pages), kSoundPage) << "the first opening is not on the first page";

  // Font 14 on the design page, the replay speed
  // to its slowest on the other page (ヒント, then the slider).
  const std::optional<Point> font_box = FontSizeBox(ShowPage(d, *sheet, kDesignPage), sheet->box);
  ASSERT_TRUE(font_box) << "no font size box " << Shot("no-font-box");
  d.Click(*font_box);
  d.Key("ctrl+a");
  d.TypeText("14");
  const Image other_before = ShowPage(d, *sheet, kOtherPage);
  Tabs(d, 1);
  d.Key("End");
  EXPECT_TRUE(d.WaitUntil([&] { return DiffFraction(d.Capture(sheet->box.client), other_before) > 0.0; }, 10000))
      << "the slider did not move";
  Shot("replay-slowest");
  d.Key("Return");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id)) << "Return did not confirm the sheet";
  EXPECT_TRUE(d.WaitUntil([&] { return DiffFraction(d.Capture(list->client), letters) > 0.01; }, 10000))
      << "the move list's letters did not change";
  Shot("font-14");

  // Opened again: at the other page. The replay speed back to its fastest
  // and a memory value below 8, refused; the sheet stays, and is cancelled.
  sheet = OpenSheetWithTabs(s);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(PageShown(d.Capture(sheet->box.client), pages), kOtherPage) << Shot("reopened");
  Tabs(d, 1);
  d.Key("Home");
  ShowPage(d, *sheet, kComputerPage);
  // 先読み, 感想, the speed, 再測定, then the memory.
  Tabs(d, 4);
  d.Key("ctrl+a");
  d.TypeText("5");
  d.Key("Return");
  ASSERT_TRUE(AnswerMessage(d, pid, sheet->box, "Return", "memory-refused"));
  EXPECT_EQ(PageShown(d.Capture(sheet->box.client), pages), kComputerPage) << "another page after the refusal";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id)) << "Escape did not cancel the sheet";

  ASSERT_TRUE(CloseProgram(s));
  const Settings settings = ReadSettings(kvshogi.ReadFile(kSettingsFile).value_or(""));
  EXPECT_EQ(Entry(settings, "@user/(null)", "@font@point"), "14");
  EXPECT_EQ(Entry(settings, "@user/(null)", "@kifu@speed"), "2000") << "10 steps of 0.2 seconds, not cancelled";
  EXPECT_EQ(Entry(settings, "@user/(null)", "@ptsume@heap@size"), "8");
}

// A replay speed stored between the slider's 0.2-second steps (a new
// user's 500 ms) is named as it is, not as its step's 0.4 seconds: the page
// differs from the one of a stored 400 ms. Confirmed as shown, each value
// stays as it was stored.
TEST_F(MenuScenario, AReplaySpeedBetweenTheStepsIsShownAndKeptAsStored) {
  Desktop& d = desktop();
  std::optional<Image> whole_step;
  for (const char* stored : {"400", "500"}) {
    SCOPED_TRACE(stored);
    ProgramOptions options;
    if (std::string(stored) != "500") {
      options.files = {{kSettingsFile, std::string(kMeasuredSettings) + "@kifu@speed=" + stored + "\n"}};
    }
    Program& kvshogi = Launch(options);
    Session s(d, kvshogi);
    ASSERT_TRUE(s.Open());
    std::optional<Sheet> sheet = OpenSheetWithTabs(s);
    ASSERT_TRUE(sheet) << "no sheet " << Shot("no-sheet");
    const Image page = ShowPage(d, *sheet, kOtherPage);
    Shot(std::string("other-page-") + stored);
    if (whole_step) {
      EXPECT_GT(DiffFraction(page, *whole_step), 0.0) << "500 ms is shown as 400 ms";
    } else {
      whole_step = page;
    }
    Tabs(d, 1);  // the slider, untouched
    d.Key("Return");
    ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id)) << "Return did not confirm the sheet";
    ASSERT_TRUE(CloseProgram(s));
    const Settings settings = ReadSettings(kvshogi.ReadFile(kSettingsFile).value_or(""));
    EXPECT_EQ(Entry(settings, "@user/(null)", "@kifu@speed"), std::string(stored)) << "a value confirmed unchanged changed";
  }
}

// The users page: 花子 added through the name dialog, "a\@\b" refused; 花子
// renamed to 太郎 (the dialog proposes the name, which as it is is refused);
// the other page then shows the new user's values; "Jiro" added and deleted
// after a No. The file then lists 太郎 alone, with his section, and none of
// 花子's or Jiro's.
TEST_F(MenuScenario, UsersAddedRefusedRenamedAndDeleted) {
  ProgramOptions options;
  options.files = {{kSettingsFile, std::string(kMeasuredSettings) + "@kifu@speed=2000\n"}};
  Program& kvshogi = Launch(options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const int pid = kvshogi.pid();

  std::optional<Sheet> sheet = OpenSheetWithTabs(s);
  ASSERT_TRUE(sheet) << "no sheet " << Shot("no-sheet");
  const Image unnamed_other = ShowPage(d, *sheet, kOtherPage);
  const Image empty = ShowPage(d, *sheet, kUserPage);
  Shot("users-none");

  auto name_dialog = [&](const char* title) {
    std::optional<WindowInfo> dialog = WaitReady(d, pid, title);
    if (!dialog) ADD_FAILURE() << "no \"" << title << "\" " << Shot("no-name-dialog");
    return dialog;
  };
  auto confirm_name = [&](const WindowInfo& dialog) {
    d.Key("Return");
    const bool gone = d.WaitForWindowGone(dialog.id);
    d.Activate(sheet->box);
    d.WaitUntil([&] { return d.ActiveWindow() == sheet->box.id; });
    return gone;
  };

  // 花子.
  d.Key("alt+a");
  std::optional<WindowInfo> dialog = name_dialog(kAddUserTitle);
  ASSERT_TRUE(dialog);
  TypeUnicode(d, kHanako);
  Shot("add-hanako");
  ASSERT_TRUE(confirm_name(*dialog)) << "花子 was refused " << Shot("hanako-refused");
  const Image hanako = d.Capture(sheet->box.client);
  EXPECT_GT(DiffFraction(hanako, empty), 0.0) << "the list does not show 花子";
  Shot("users-hanako");

  // The list's separator in a name: refused, the dialog stays.
  d.Key("alt+a");
  dialog = name_dialog(kAddUserTitle);
  ASSERT_TRUE(dialog);
  d.TypeText("a\\@\\b");
  d.Key("Return");
  ASSERT_TRUE(AnswerMessage(d, pid, *dialog, "Return", "separator-refused"));
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(dialog->id));

  // 名前変更: the name proposed is 花子, refused as it is; 太郎 taken.
  d.Activate(sheet->box);
  d.WaitUntil([&] { return d.ActiveWindow() == sheet->box.id; });
  d.Key("alt+r");
  dialog = name_dialog(kRenameUserTitle);
  ASSERT_TRUE(dialog);
  Shot("rename-proposed");
  d.Key("Return");
  ASSERT_TRUE(AnswerMessage(d, pid, *dialog, "Return", "same-name-refused"));
  d.Key("ctrl+a");
  TypeUnicode(d, kTaro);
  ASSERT_TRUE(confirm_name(*dialog)) << "太郎 was refused";
  EXPECT_TRUE(d.WaitUntil([&] { return DiffFraction(d.Capture(sheet->box.client), hanako) > 0.0; }, 10000))
      << "the list still shows 花子";
  Shot("users-taro");

  // Jiro, then deleted: No keeps him, Yes does not.
  d.Key("alt+a");
  dialog = name_dialog(kAddUserTitle);
  ASSERT_TRUE(dialog);
  d.TypeText("Jiro");
  ASSERT_TRUE(confirm_name(*dialog));
  d.Key("alt+d");
  ASSERT_TRUE(AnswerMessage(d, pid, sheet->box, "alt+n", "delete-question"));
  d.Key("alt+d");
  ASSERT_TRUE(AnswerMessage(d, pid, sheet->box, "alt+y", "delete-yes"));
  Shot("users-after-delete");
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id));

  // The sheet follows the current user: the other page shows 太郎's values.
  sheet = OpenSheetWithTabs(s);
  ASSERT_TRUE(sheet);
  const Image taro_other = ShowPage(d, *sheet, kOtherPage);
  Shot("other-page-taro");
  EXPECT_GT(DiffFraction(taro_other, unnamed_other), 0.0) << "the other page shows the earlier user's values";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id));

  ASSERT_TRUE(CloseProgram(s));
  const std::string text = kvshogi.ReadFile(kSettingsFile).value_or("");
  const Settings settings = ReadSettings(text);
  // The unnamed user of the start keeps a place before him.
  EXPECT_EQ(Entry(settings, "@user", "@users@list"), "\\@\\\\@\\太郎") << text.substr(0, 400);
  EXPECT_EQ(Entry(settings, "@user", "@last@user"), "太郎");
  EXPECT_EQ(Entry(settings, "@user/太郎", "@kifu@speed"), "500") << "太郎 does not start with the defaults";
  EXPECT_EQ(Entry(settings, "@user/(null)", "@kifu@speed"), "2000");
  for (const auto& [group, entries] : settings) {
    EXPECT_EQ(group.find("花子"), std::string::npos) << "花子's section stays: " << group;
    EXPECT_EQ(group.find("@jiro"), std::string::npos) << "Jiro's section stays: " << group;
  }
}

// A first start's progress stays reachable: 太郎 added and renamed 花子,
// the users list still offers the unnamed user of the start, and choosing
// it brings back the values kept under it (the other page's replay speed).
TEST_F(MenuScenario, TheFirstStartsUserStaysInTheListAfterAUserIsAdded) {
  ProgramOptions options;
  options.files = {{kSettingsFile, std::string(kMeasuredSettings) + "@kifu@speed=2000\n"}};
  Program& kvshogi = Launch(options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const int pid = kvshogi.pid();

  std::optional<Sheet> sheet = OpenSheetWithTabs(s);
  ASSERT_TRUE(sheet) << "no sheet " << Shot("no-sheet");
  const Image unnamed_other = ShowPage(d, *sheet, kOtherPage);
  ShowPage(d, *sheet, kUserPage);
  const auto named = [&](const char* title, const std::vector<const char*>& keys) {
    std::optional<WindowInfo> dialog = WaitReady(d, pid, title);
    if (!dialog) return AssertionFailure() << "no \"" << title << "\" " << Shot("no-name-dialog");
    d.Key("ctrl+a");
    TypeUnicode(d, keys);
    d.Key("Return");
    if (!d.WaitForWindowGone(dialog->id)) return AssertionFailure() << "the name was refused " << Shot("refused");
    d.Activate(sheet->box);
    d.WaitUntil([&] { return d.ActiveWindow() == sheet->box.id; }, 5000);
    return AssertionSuccess();
  };
  d.Key("alt+a");
  ASSERT_TRUE(named(kAddUserTitle, kTaro));
  d.Key("alt+r");
  ASSERT_TRUE(named(kRenameUserTitle, kHanako));
  Shot("users-hanako");

  // The list by the keyboard: the page shown again gives it the keys,
  // Return opens it, Up and Return take the entry above 花子.
  ShowPage(d, *sheet, kSoundPage);
  ShowPage(d, *sheet, kUserPage);
  const auto list_open = [&] {
    for (const WindowInfo& w : d.Popups()) {
      if (w.pid == pid || w.type == "COMBO") return true;
    }
    return false;
  };
  d.Key("Return");
  ASSERT_TRUE(d.WaitUntil(list_open)) << "the list does not open " << Shot("list-closed");
  Shot("list-open");
  d.Key("Up");
  d.Key("Return");
  ASSERT_TRUE(d.WaitUntil([&] { return !list_open(); })) << "the list stays open";
  Shot("users-first");
  // The switch is made already: Escape keeps it, and the sheet opened again
  // shows the first start's values.
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id));
  sheet = OpenSheetWithTabs(s);
  ASSERT_TRUE(sheet);
  // Reached from the first page, as before (the tabs' focus alike).
  ShowPage(d, *sheet, kSoundPage);
  const Image first_other = ShowPage(d, *sheet, kOtherPage);
  Shot("other-page-first");
  // From the replay speed down: the tabs and the first box may differ in
  // where the keyboard is.
  const Rect values{0, first_other.height() / 4, first_other.width(), first_other.height() * 3 / 4};
  EXPECT_EQ(DiffFraction(first_other.Crop(values), unnamed_other.Crop(values)), 0.0)
      << "the first start's values are not back";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(sheet->box.id));

  ASSERT_TRUE(CloseProgram(s));
  const std::string text = kvshogi.ReadFile(kSettingsFile).value_or("");
  const Settings settings = ReadSettings(text);
  EXPECT_EQ(Entry(settings, "@user", "@last@user").value_or(""), "") << text.substr(0, 400);
  EXPECT_EQ(Entry(settings, "@user/(null)", "@kifu@speed"), "2000");
  EXPECT_EQ(Entry(settings, "@user/花子", "@kifu@speed"), "500");
}

// --- the version box ------------------------------------------------------------------

// ﾍﾙﾌﾟ → バージョン情報 with both names given addresses: a name lights
// (bold) under the pointer and goes back when the pointer leaves it, and a
// click hands its address to the desktop's opener (a stand-in on PATH that
// notes what it was given). Escape closes the box.
TEST_F(MenuScenario, VersionBoxLinksLightAndOpenTheirAddresses) {
  InstallCopy install({"kvshogi.conf"});
  install.Write("kvshogi.conf",
                "publisher_name=kvshogi project\npublisher_url=https://publisher.example/\n"
                "developer_name=kvshogi developers\ndeveloper_url=https://developers.example/kvshogi\n");
  const std::filesystem::path opened = install.folder() / "opened.txt";
  install.WriteOpener("printf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  ProgramOptions options;
  options.env.push_back({"PATH", install.PathWithOpener()});
  Program& kvshogi = Launch(install.executable(), options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();

  PointerAway(d);
  s.MenuKeys('h', 'a');
  const std::optional<WindowInfo> box = WaitReady(d, kvshogi.pid(), kVersionTitle);
  ASSERT_TRUE(box) << "no version box " << Shot("no-version-box");
  Shot("version-box");

  // The two names are the box's blue text, one line each.
  auto blue = [](Rgb c) { return c.b > c.r + 50 && c.b > c.g + 30; };
  const Image plain = d.Capture(box->client);
  const auto lines = Runs(plain.height(), [&](int y) { return plain.Fraction({0, y, plain.width(), 1}, blue) > 0.0; }, 2);
  ASSERT_EQ(lines.size(), 2u) << "the names are not two blue lines " << Shot("no-links");
  std::vector<Rect> names;
  for (const auto& [top, bottom] : lines) {
    const auto columns = Runs(plain.width(), [&](int x) { return plain.Fraction({x, top, 1, bottom - top}, blue) > 0.0; }, 12);
    ASSERT_FALSE(columns.empty());
    names.push_back({columns.front().first, top, columns.back().second - columns.front().first, bottom - top});
  }
  // A band over a name's line, wide enough for its bold face.
  auto band = [&](const Rect& name) { return Rect{0, std::max(0, name.y - 3), plain.width(), std::min(name.height + 6, plain.height() - std::max(0, name.y - 3))}; };
  auto looks_plain = [&](const Rect& name) { return !d.Capture(box->client).Differs(plain, band(name), 8); };

  for (std::size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(n);
    const Rect& name = names[n];
    RestPointer(d, {box->client.x + name.x + name.width / 2, box->client.y + name.y + name.height / 2});
    EXPECT_TRUE(d.WaitUntil([&] { return !looks_plain(name); }, 10000)) << "not lit " << Shot("name-not-lit");
    EXPECT_TRUE(looks_plain(names[1 - n])) << "the other name lit too";
    Shot("name-lit-" + std::to_string(n));
    RestPointer(d, {box->client.x + 4, box->client.y + 4});
    EXPECT_TRUE(d.WaitUntil([&] { return looks_plain(name); }, 10000)) << "stays lit " << Shot("name-stays-lit");
  }

  // A click on the developer's name opens its address.
  const Rect& developer = names[1];
  const Point at{box->client.x + developer.x + developer.width / 2, box->client.y + developer.y + developer.height / 2};
  RestPointer(d, at);
  d.Click(at);
  std::string text;
  EXPECT_TRUE(d.WaitUntil([&] {
    text = detail::ReadText(opened);
    return !text.empty();
  }, 10000)) << "nothing opened";
  EXPECT_EQ(text, "https://developers.example/kvshogi\n");
  ASSERT_TRUE(d.FindWindow(box->id)) << "the box closed with the click";

  ActivateAndSettle(d, *box);
  d.Key("Escape");
  EXPECT_TRUE(d.WaitForWindowGone(box->id)) << "Escape leaves the box open";
  EXPECT_TRUE(CloseProgram(s));
}

}  // namespace
}  // namespace kvs::desktop
