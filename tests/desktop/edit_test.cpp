// Board edit and record edit used through the X server as a person uses
// them: set-ups and piece transfers from the 編集 menu, pieces dragged from
// a hand, moves entered by mouse, a special move inserted, a move's time
// changed (a pasted negative value refused) and moves deleted.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "clipboard.h"
#include "kvshogi_session.h"
#include "records/game_state.h"
#include "records/kifu_record.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using EditScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kSpecialMoveTitle[] = "特殊指し手の挿入";
constexpr char kMoveTimeTitle[] = "時間設定";

// Rows of the 編集 menu as drawn (separators are no rows).
enum EditRow : std::size_t {
  kRowStartPositions = 6,  // 初期局面 ▸
  kRowTransfers = 7,       // 駒の移動 ▸
  kEditRows = 15,
};
constexpr std::size_t kRokumaiItem = 7;      // 六枚落ち (&7) of ten
constexpr std::size_t kBoardToGoteItem = 1;  // 盤→後手持駒 (&G) of four

// --- menus ----------------------------------------------------------------------

// 編集 → a submenu → one of its items, by mouse: the pointer rests on the
// entry until its submenu opens, then clicks the item.
AssertionResult EditSubmenu(Session& s, std::size_t entry, std::size_t item, std::size_t items,
                            const std::string& shot) {
  Desktop& d = s.desktop();
  const int pid = s.program().pid();
  const std::optional<WindowInfo> edit = s.OpenMenuByMouse(kMenuEdit);
  if (!edit) return AssertionFailure() << "編集 did not open";
  const std::vector<Rect> rows = MenuRows(d.Capture(edit->client));
  if (rows.size() != kEditRows) return AssertionFailure() << "編集 shows " << rows.size() << " rows";
  const int y = edit->client.y + rows[entry].center().y;
  d.MoveMouse(edit->client.x + edit->client.width / 3 - 4, y);
  d.MoveMouse(edit->client.x + edit->client.width / 3, y);
  const std::optional<WindowInfo> sub = WaitForMenu(
      d, pid, [&](const WindowInfo& w) { return w.client.x >= edit->client.x + edit->client.width / 2; }, 10000);
  if (!sub) return AssertionFailure() << "no submenu from row " << entry;
  const std::vector<Rect> sub_rows = MenuRows(d.Capture(sub->client));
  if (sub_rows.size() != items) return AssertionFailure() << "the submenu shows " << sub_rows.size() << " rows";
  d.Shot(shot);
  d.Click(sub->client.x + sub->client.width / 3, sub->client.y + sub_rows[item].center().y);
  if (!WaitNoMenu(d, pid)) return AssertionFailure() << "the menu stays";
  return AssertionSuccess();
}

// --- the board and the hands ------------------------------------------------------

AssertionResult WaitShows(Session& s, const KifuPosition& p, const std::string& what) {
  std::string why;
  if (s.desktop().WaitUntil([&] { return s.reader().Shows(s.desktop().Capture(), p, false, &why); })) {
    return AssertionSuccess();
  }
  return AssertionFailure() << what << " is not shown: " << why << "\n" << s.reader().Describe(s.desktop().Capture());
}

// Pieces of one kind in a hand overlap or lie closer than this many columns;
// the two kinds of a row lie further apart.
constexpr int kPieceGap = 6;

// The pieces a hand shows: what differs from the picture of the empty hand,
// as rows of pieces (bands of changed rows) split into groups (runs of
// changed columns), one group per kind. Screen coordinates.
std::vector<Rect> HandGroups(const Image& empty, const Image& now, const Rect& area) {
  auto changed = [&](int x, int y) { return !empty.Pixel(x, y).Near(now.Pixel(x, y), 40); };
  std::vector<Rect> groups;
  int y = area.y;
  while (y < area.bottom()) {
    auto row_changed = [&](int row) {
      for (int x = area.x; x < area.right(); ++x) {
        if (changed(x, row)) return true;
      }
      return false;
    };
    if (!row_changed(y)) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < area.bottom() && row_changed(y)) ++y;
    const int bottom = y;
    if (bottom - top < 8) continue;  // a speck, not a piece
    int x = area.x;
    while (x < area.right()) {
      auto column_changed = [&](int column) {
        for (int row = top; row < bottom; ++row) {
          if (changed(column, row)) return true;
        }
        return false;
      };
      if (!column_changed(x)) {
        ++x;
        continue;
      }
      const int left = x;
      int end = x;
      while (x < area.right() && x - end < kPieceGap) {
        if (column_changed(x)) end = x + 1;
        ++x;
      }
      x = end;
      if (end - left >= 8) groups.push_back({left, top, end - left, bottom - top});
    }
  }
  return groups;
}

// The letter the board reader gives a square (view column and row): "r" a
// turned rook, "P" an upright pawn, "." empty.
std::string Letter(const BoardReader& reader, const Image& screen, int column, int row) {
  const std::string all = reader.Describe(screen);
  // Nine cells of three characters a line, right-aligned.
  const std::string cell = all.substr(static_cast<std::size_t>(row * 28 + column * 3), 3);
  const std::size_t first = cell.find_first_not_of(' ');
  return first == std::string::npos ? "" : cell.substr(first);
}

// --- record edit ----------------------------------------------------------------

struct Ply {
  int from_file, from_rank, to_file, to_rank;
};

AssertionResult EnterRecordEdit(Session& s) {
  s.MenuKeys('e', 'k');
  if (!s.desktop().WaitUntil([&] { return !s.ModeIsViewing(); })) {
    return AssertionFailure() << "棋譜編集 did not leave record viewing";
  }
  return AssertionSuccess();
}

// A move dragged on the board; the board then shows the position after it.
AssertionResult DragMove(Session& s, const Ply& ply) {
  KifuMove move(ply.from_file, ply.from_rank, ply.to_file, ply.to_rank, 0, 0, 0, SASHITE_NORMAL);
  if (!s.position.CompleteMove(move)) return AssertionFailure() << "no piece to move";
  const BoardGeometry& g = s.reader().geometry();
  const ViewSquare from = ViewOf(ply.from_file, ply.from_rank, false);
  const ViewSquare to = ViewOf(ply.to_file, ply.to_rank, false);
  s.desktop().Drag(g.Centre(from.column, from.row), g.Centre(to.column, to.row));
  s.position.MakeMove(move);
  s.moves.push_back(move);
  return s.BoardAgrees();
}

// The move list pane as read off its picture: the selected line is the navy
// band, which gives the line height; lines count from the top to the first
// one without text.
struct MoveList {
  int line_height = 0;
  int selected = -1;
  int lines = 0;
};

bool IsNavy(Rgb c) { return c.Near({0, 0, 128}, 12); }

std::optional<MoveList> ReadMoveList(Desktop& d, const WindowInfo& pane) {
  const Image picture = d.Capture(pane.client);
  MoveList list;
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
  if (top < 0) return std::nullopt;
  const int h = bottom - top;
  if (h < 8 || top % h != 0) return std::nullopt;
  list.line_height = h;
  list.selected = top / h;
  for (int i = 0; (i + 1) * h <= picture.height(); ++i) {
    const Rect line{0, i * h, w, h};
    const bool text = i == list.selected
                          ? picture.Fraction(line, [](Rgb c) { return c.Luma() > 140; }) > 0.005
                          : picture.InkFraction(line, 160) > 0.005;
    if (!text) break;
    ++list.lines;
  }
  return list;
}

// The move list once it shows `lines` lines with line `selected` selected.
std::optional<MoveList> WaitForList(Session& s, int lines, int selected, std::string* why) {
  std::optional<WindowInfo> pane;
  std::optional<MoveList> list;
  s.desktop().WaitUntil([&] {
    pane = s.Pane(kKifuPaneTitle);
    list = pane ? ReadMoveList(s.desktop(), *pane) : std::nullopt;
    return list && list->lines == lines && list->selected == selected;
  });
  if (list && list->lines == lines && list->selected == selected) return list;
  *why = !pane   ? std::string("no move list")
         : !list ? std::string("no selected line in the move list")
                 : std::to_string(list->lines) + " lines with line " + std::to_string(list->selected) +
                       " selected, where " + std::to_string(lines) + " with line " + std::to_string(selected) +
                       " were expected";
  return std::nullopt;
}

// A window of the program that came up besides the known ones.
std::optional<WindowInfo> WaitForNewBox(Session& s, const std::vector<WindowInfo>& before) {
  std::optional<WindowInfo> found;
  s.desktop().WaitUntil([&] {
    for (const WindowInfo& w : s.Boxes()) {
      const bool known = std::any_of(before.begin(), before.end(), [&](const WindowInfo& b) { return b.id == w.id; });
      if (!known && w.managed) {
        found = w;
        return true;
      }
    }
    return false;
  });
  return found;
}

// A box of the program's own, activated, once it has the focus.
std::optional<WindowInfo> ActiveBox(Session& s, const std::string& title) {
  std::optional<WindowInfo> box = s.WaitForBox();
  if (!box || box->title != title) return std::nullopt;
  s.desktop().Activate(*box);
  s.desktop().WaitUntil([&] { return s.desktop().ActiveWindow() == box->id; });
  return box;
}

// Saved under a new name: the whole path typed into the save dialog.
AssertionResult SaveAs(Session& s, const fs::path& path) {
  Desktop& d = s.desktop();
  d.Activate(s.main());
  d.WaitUntil([&] { return d.ActiveWindow() == s.main().id; });
  d.Key("ctrl+s");
  std::optional<WindowInfo> dialog = WaitForNewBox(s, {});
  if (!dialog) return AssertionFailure() << "no save dialog";
  d.Activate(*dialog);
  d.WaitUntil([&] { return d.ActiveWindow() == dialog->id; });
  d.Key("ctrl+a");
  d.TypeText(path.string());
  // Return may first take the name box's completion; then the Save button.
  d.Key("Return");
  if (!d.WaitForWindowGone(dialog->id, 3000)) d.Key("alt+s");
  if (!d.WaitForWindowGone(dialog->id)) return AssertionFailure() << "the save dialog stays";
  if (!d.WaitUntil([&] { return fs::exists(path); })) return AssertionFailure() << path << " was not written";
  return AssertionSuccess();
}

// --- scenarios --------------------------------------------------------------------

// Board edit: 六枚落ち from the set-up submenu (the empty record asks
// nothing), then 盤→後手持駒 leaves the two kings and fills the upper hand
// with one group per kind; one piece dragged from each group onto the board
// shows each kind once, and only the single rook's and bishop's groups
// leave the hand.
TEST_F(EditScenario, HandicapSetUpAndTransferInBoardEdit) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  const BoardGeometry& g = s.reader().geometry();
  const Rect view = s.layout().view;
  // The hands beside the board: the upper one at its left, the lower one at
  // its right; the move list below the upper hand is left out.
  const std::optional<WindowInfo> list = s.Pane(kKifuPaneTitle);
  const int left_bottom = list ? std::min(g.grid.bottom(), list->frame.y) : g.grid.bottom();
  const Rect upper_hand{view.x, view.y, g.grid.x - 8 - view.x, left_bottom - view.y};
  const Rect lower_hand{g.grid.right() + 40, view.y, view.right() - g.grid.right() - 40, view.height};
  const Image empty_hands = desktop().Capture();

  s.MenuKeys('e', 'b');
  ASSERT_TRUE(desktop().WaitUntil([&] { return !s.ModeIsViewing(); })) << "盤面編集 did not start";
  Shot("board-edit");

  // 六枚落ち: the upper side's rook, bishop, lances and knights go.
  ASSERT_TRUE(EditSubmenu(s, kRowStartPositions, kRokumaiItem, 10, "start-position-menu"));
  KifuPosition six;
  six.SetInitial(0);
  for (const auto& [file, rank] : {std::pair{8, 2}, {2, 2}, {9, 1}, {1, 1}, {8, 1}, {2, 1}}) {
    six.SetSquare(file, rank, KomaCode());
  }
  ASSERT_TRUE(WaitShows(s, six, "六枚落ち"));
  EXPECT_TRUE(s.Boxes().empty()) << "a question for a record without moves";
  Shot("rokumai");

  // 盤→後手持駒: the kings stay; every other piece goes to the upper hand,
  // P L N S G B R, one group each.
  ASSERT_TRUE(EditSubmenu(s, kRowTransfers, kBoardToGoteItem, 4, "transfer-menu"));
  KifuPosition kings;
  kings.SetSquare(5, 9, KOMA_OU);
  kings.SetSquare(5, 1, KOMA_OU | KOMA_GOTE);
  ASSERT_TRUE(WaitShows(s, kings, "the two kings alone"));
  std::vector<Rect> groups;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    groups = HandGroups(empty_hands, desktop().Capture(), upper_hand);
    return groups.size() == 7;
  })) << ::testing::PrintToString(groups) << " groups of pieces in the upper hand " << Shot("upper-hand");
  EXPECT_TRUE(HandGroups(empty_hands, desktop().Capture(), lower_hand).empty()) << "the lower hand shows pieces";
  Shot("transferred");

  // One piece of each group onto the fifth rank, files 9 to 3: each lands
  // turned (the upper side's), and a group goes when its piece was the last.
  std::string kinds;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Rect& group = groups[i];
    const Point from{group.x + group.height / 2, group.center().y};
    const int column = static_cast<int>(i);
    const std::size_t before = HandGroups(empty_hands, desktop().Capture(), upper_hand).size();
    desktop().Drag(from, g.Centre(column, 4));
    // Read once the piece has landed and is drawn: the same twice running.
    std::string letter = ".";
    ASSERT_TRUE(desktop().WaitUntil([&] {
      const std::string previous = letter;
      letter = Letter(s.reader(), desktop().Capture(), column, 4);
      return letter != "." && letter == previous;
    })) << "nothing landed from the group at " << group << " " << Shot("drop-" + std::to_string(i));
    ASSERT_EQ(letter.size(), 1u) << letter;
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(letter[0]))) << "an upright " << letter;
    kinds += letter;
    const bool single = letter == "r" || letter == "b";
    std::size_t after = 0;
    EXPECT_TRUE(desktop().WaitUntil([&] {
      after = HandGroups(empty_hands, desktop().Capture(), upper_hand).size();
      return after == (single ? before - 1 : before);
    })) << "after " << letter << " the hand shows " << after << " groups, before " << before;
  }
  Shot("dropped");
  std::string sorted = kinds;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "bglnprs") << "the groups held " << kinds;
  // The board: the kings and the seven pieces, each as read.
  KifuPosition dropped = kings;
  static const std::string kLetters = "plnsgbr";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::size_t kind = kLetters.find(kinds[i]);
    if (kind == std::string::npos) continue;
    dropped.SetSquare(9 - static_cast<int>(i), 5, static_cast<int>(kind + 1) | KOMA_GOTE);
  }
  EXPECT_TRUE(WaitShows(s, dropped, "the dropped pieces"));
  EXPECT_TRUE(HandGroups(empty_hands, desktop().Capture(), lower_hand).empty()) << "the lower hand shows pieces";
}

// The drop-down list in a dialog's picture: the rows between the top and
// bottom borders of the one light box that runs across most of its width.
std::optional<Rect> WideBox(const Image& dialog) {
  std::vector<int> borders;
  for (int y = 0; y < dialog.height(); ++y) {
    if (dialog.Fraction({0, y, dialog.width(), 1}, [](Rgb c) { return c.Luma() < 215; }) > 0.8) borders.push_back(y);
  }
  if (borders.size() < 2 || borders.back() - borders.front() < 12) return std::nullopt;
  return Rect{0, borders.front(), dialog.width(), borders.back() - borders.front() + 1};
}

// Record edit from the even start: ▲7六歩 and △3四歩 dragged, then 特殊手挿入
// with 投了 picked from the drop-down list of twelve: the move list gets a
// third move line while the second stays selected, and the saved record
// ends with the resignation.
TEST_F(EditScenario, ASpecialMoveInsertedInRecordEdit) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(EnterRecordEdit(s));
  ASSERT_TRUE(DragMove(s, {7, 7, 7, 6}));
  ASSERT_TRUE(DragMove(s, {3, 3, 3, 4}));
  std::string why;
  std::optional<MoveList> list = WaitForList(s, 3, 2, &why);
  ASSERT_TRUE(list) << why << " " << Shot("two-moves");
  const std::optional<WindowInfo> pane = s.Pane(kKifuPaneTitle);
  ASSERT_TRUE(pane);
  const Image before = desktop().Capture(pane->client);
  Shot("two-moves");

  s.MenuKeys('e', 's');
  const std::optional<WindowInfo> dialog = ActiveBox(s, kSpecialMoveTitle);
  ASSERT_TRUE(dialog) << "no special-move dialog " << Shot("no-special-move-dialog");
  Shot("special-move-dialog");
  // The drop-down list by a click: twelve entries.
  const std::optional<Rect> choice = WideBox(desktop().Capture(dialog->client));
  ASSERT_TRUE(choice) << "no drop-down list in the dialog";
  desktop().Click(dialog->client.x + dialog->client.width / 2, dialog->client.y + choice->center().y);
  std::optional<WindowInfo> popup;
  std::vector<Rect> entries;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    for (const WindowInfo& w : desktop().Popups()) {
      if (w.pid != kvshogi.pid() || w.client.height < 100) continue;
      popup = w;
      entries = MenuRows(desktop().Capture(w.client));
      return entries.size() == 12;
    }
    return false;
  })) << (popup ? std::to_string(entries.size()) + " entries" : "no list dropped down") << " "
      << Shot("drop-down");
  Shot("drop-down");
  // 投了, the second entry.
  desktop().Click(popup->client.x + popup->client.width / 3, popup->client.y + entries[1].center().y);
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> now = desktop().FindWindow(popup->id);
    return !now || !now->mapped;
  })) << "the list stays dropped down";
  // The board drawn again where the list (white) hung below the dialog.
  const Rect below{popup->client.x, dialog->frame.bottom(), popup->client.width,
                   popup->client.bottom() - dialog->frame.bottom()};
  EXPECT_TRUE(desktop().WaitUntil([&] {
    const Image under = desktop().Capture(below);
    return under.Fraction(under.Bounds(), [](Rgb c) { return c.Luma() > 240; }) < 0.3;
  })) << "the board under the list is not drawn again";
  Shot("toryo-chosen");
  // 挿入: the left button below the list (Return would drop the list
  // down again, the list keeping the focus).
  // The dialog and its list read where they are now.
  std::vector<Rect> buttons;
  Rect face = dialog->client;
  ASSERT_TRUE(desktop().WaitUntil([&] {
    const std::optional<WindowInfo> now = desktop().FindWindow(dialog->id);
    if (!now) return false;
    face = now->client;
    const Image picture = desktop().Capture(face);
    const std::optional<Rect> drop = WideBox(picture);
    buttons = drop ? ButtonsBelow(picture, drop->bottom() + 4) : std::vector<Rect>{};
    return buttons.size() == 2;
  })) << buttons.size() << " buttons below the list " << Shot("buttons");
  desktop().Click(face.x + buttons[0].center().x, face.y + buttons[0].center().y);
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id)) << "the dialog stays after 挿入 " << Shot("insert");

  // A new last line; the cursor stays on the second move.
  list = WaitForList(s, 4, 2, &why);
  EXPECT_TRUE(list) << why << " " << Shot("no-new-line");
  const Image after = desktop().Capture(pane->client);
  EXPECT_FALSE(after.Differs(before, {0, 0, pane->client.width, 3 * list.value_or(MoveList{}).line_height}, 8))
      << "the lines before the new one changed";
  EXPECT_TRUE(s.BoardAgrees()) << "the board moved";
  Shot("special-move-inserted");

  // The saved record ends with 投了 after the two moves.
  const fs::path saved = kvshogi.home() / "special.kif";
  ASSERT_TRUE(SaveAs(s, saved));
  GameState game;
  int format = 0;
  ASSERT_TRUE(game.OpenFile(saved.string().c_str(), format, false));
  ASSERT_EQ(game.record->GetLineLength(), 3);
  EXPECT_EQ(game.record->GetLineNode(1)->move.type, SASHITE_NORMAL);
  EXPECT_EQ(game.record->GetLineNode(2)->move.type, SASHITE_NORMAL);
  EXPECT_EQ(game.record->GetLineNode(3)->move.type, SASHITE_TORYO);
}

// 使用時間変更 on the first move: '-' typed is not taken (the value 1 goes
// through); "-1" pasted from the clipboard is refused with a box and the
// dialog stays; an empty box is refused with another box; 0 goes through.
// The lower clock (the first player's, whose move it is) follows each
// accepted value; the move list keeps its seconds until it is rebuilt.
TEST_F(EditScenario, AMoveTimeRefusesAPastedNegativeValue) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(EnterRecordEdit(s));
  ASSERT_TRUE(DragMove(s, {7, 7, 7, 6}));
  ASSERT_TRUE(DragMove(s, {3, 3, 3, 4}));
  ASSERT_TRUE(s.ClickTool(kToolPrev));
  std::string why;
  ASSERT_TRUE(WaitForList(s, 3, 1, &why)) << why;
  const std::optional<Rect> clock = ClockPanel(desktop().Capture(), s.layout().view, true);
  ASSERT_TRUE(clock) << "no lower clock";
  const Rect clock_bounds{0, 0, clock->width, clock->height};
  const Image zero_seconds = desktop().Capture(*clock);
  Shot("first-move");

  auto open_dialog = [&]() {
    s.MenuKeys('e', 'u');
    return ActiveBox(s, kMoveTimeTitle);
  };
  // Typed: '-' is dropped and 1 is taken.
  std::optional<WindowInfo> dialog = open_dialog();
  ASSERT_TRUE(dialog) << "no move-time dialog " << Shot("no-move-time-dialog");
  Shot("move-time-dialog");
  const Image untyped = desktop().Capture(dialog->client);
  desktop().Key("ctrl+a");
  desktop().TypeText("-1");
  desktop().WaitUntil([&] { return desktop().Capture(dialog->client).Differs(untyped, untyped.Bounds(), 60); }, 5000);
  Shot("typed-minus-one");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id)) << "typed \"-1\" was not taken as 1 " << Shot("typed");
  EXPECT_TRUE(s.WaitNoBoxes());
  // The clock redrawn, read the same twice running.
  Image one_second = zero_seconds;
  EXPECT_TRUE(desktop().WaitUntil([&] {
    const Image now = desktop().Capture(*clock);
    const bool steady = now.Differs(zero_seconds, clock_bounds, 60) && !now.Differs(one_second, clock_bounds, 0);
    one_second = now;
    return steady;
  })) << "the clock does not show the new time";
  Shot("one-second");

  // Pasted: "-1" is refused, and the dialog stays.
  dialog = open_dialog();
  ASSERT_TRUE(dialog) << "no move-time dialog the second time";
  {
    ClipboardText clipboard(desktop().display_name(), "-1");
    const Image before_paste = desktop().Capture(dialog->client);
    desktop().Key("ctrl+a");
    desktop().Key("ctrl+v");
    ASSERT_TRUE(desktop().WaitUntil([&] { return clipboard.served() > 0; }))
        << "the dialog did not ask for the clipboard";
    desktop().WaitUntil(
        [&] { return desktop().Capture(dialog->client).Differs(before_paste, before_paste.Bounds(), 60); }, 5000);
    Shot("pasted-minus-one");
    desktop().Key("Return");
    std::optional<WindowInfo> refusal = WaitForNewBox(s, {*dialog});
    ASSERT_TRUE(refusal) << "no refusal for -1";
    EXPECT_EQ(refusal->title, kProgramTitle);
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == refusal->id; });
    Shot("negative-refused");
    const Image negative = desktop().Capture(refusal->client);
    desktop().Key("Return");
    ASSERT_TRUE(desktop().WaitForWindowGone(refusal->id));
    const std::optional<WindowInfo> still = desktop().FindWindow(dialog->id);
    ASSERT_TRUE(still && still->mapped) << "the dialog closed after the refusal";
    // Drawn again with its two buttons where the box was.
    EXPECT_TRUE(desktop().WaitUntil([&] {
      return desktop().ActiveWindow() == dialog->id &&
             ButtonsBelow(desktop().Capture(dialog->client), dialog->client.height * 2 / 3).size() == 2;
    })) << "the dialog does not take the focus back";
    Shot("dialog-still-open");

    // Empty: refused with the other text.
    desktop().Key("ctrl+a");
    desktop().Key("BackSpace");
    desktop().Key("Return");
    refusal = WaitForNewBox(s, {*dialog});
    ASSERT_TRUE(refusal) << "no refusal for an empty box";
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == refusal->id; });
    Shot("empty-refused");
    EXPECT_TRUE(desktop().Capture(refusal->client).Differs(negative, negative.Bounds(), 60))
        << "the same box for an empty value as for -1";
    desktop().Key("Return");
    ASSERT_TRUE(desktop().WaitForWindowGone(refusal->id));
    desktop().WaitUntil([&] { return desktop().ActiveWindow() == dialog->id; });
  }
  EXPECT_FALSE(desktop().Capture(*clock).Differs(one_second, clock_bounds, 60)) << "a refusal changed the time";
  // 0 goes through.
  desktop().Key("ctrl+a");
  desktop().TypeText("0");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id)) << "0 was refused " << Shot("zero");
  EXPECT_TRUE(s.WaitNoBoxes());
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Capture(*clock).Differs(zero_seconds, clock_bounds, 60); }))
      << "the clock does not show 0 seconds again";
  Shot("zero-seconds");
}

// 現在手以下削除 on the second of three moves keeps the first; board edit's
// set-up over the changed record asks first and Cancel keeps it; 棋譜削除
// asks, No keeps the record and Yes leaves the start alone.
TEST_F(EditScenario, DeletingMovesAndTheRecord) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(EnterRecordEdit(s));
  for (const Ply& ply : {Ply{7, 7, 7, 6}, Ply{3, 3, 3, 4}, Ply{2, 7, 2, 6}}) ASSERT_TRUE(DragMove(s, ply));
  ASSERT_TRUE(s.ClickTool(kToolPrev));
  std::string why;
  ASSERT_TRUE(WaitForList(s, 4, 2, &why)) << why;

  // The second move and the third go; the first stays, and is current.
  s.MenuKeys('e', 'd');
  ASSERT_TRUE(WaitForList(s, 2, 1, &why)) << why << " " << Shot("truncate");
  KifuPosition first;
  first.SetInitial(0);
  first.MakeMove(s.moves[0]);
  EXPECT_TRUE(WaitShows(s, first, "the first move"));
  Shot("truncated");

  // Board edit: 六枚落ち would clear the changed record: asked with three
  // buttons, and Cancel keeps everything.
  const Image record_edit_mode = desktop().Capture(s.layout().ModePane());
  auto in_record_edit = [&] {
    return !desktop().Capture(s.layout().ModePane()).Differs(record_edit_mode, record_edit_mode.Bounds(), 8);
  };
  s.MenuKeys('e', 'b');
  ASSERT_TRUE(desktop().WaitUntil([&] { return !in_record_edit(); })) << "盤面編集 did not start";
  ASSERT_TRUE(EditSubmenu(s, kRowStartPositions, kRokumaiItem, 10, "start-position-menu"));
  std::optional<WindowInfo> question = ActiveBox(s, kProgramTitle);
  ASSERT_TRUE(question) << "no question before the record is cleared " << Shot("no-question");
  EXPECT_EQ(BoxButtons(desktop(), *question), 3u) << "Yes, No and Cancel for a changed record";
  Shot("board-change-question");
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(question->id));
  EXPECT_TRUE(WaitShows(s, first, "the first move after Cancel"));
  EXPECT_TRUE(WaitForList(s, 2, 1, &why)) << why;

  // Back to record edit; 棋譜削除: No, then Yes.
  s.MenuKeys('e', 'k');
  ASSERT_TRUE(desktop().WaitUntil(in_record_edit)) << "棋譜編集 did not start again";
  s.MenuKeys('e', 'c');
  question = ActiveBox(s, kProgramTitle);
  ASSERT_TRUE(question) << "no question before the record is deleted";
  EXPECT_EQ(BoxButtons(desktop(), *question), 2u) << "Yes and No";
  Shot("delete-question");
  desktop().Key("alt+n");
  ASSERT_TRUE(desktop().WaitForWindowGone(question->id));
  EXPECT_TRUE(WaitForList(s, 2, 1, &why)) << "after No: " << why;
  EXPECT_TRUE(WaitShows(s, first, "the first move after No"));

  s.MenuKeys('e', 'c');
  question = ActiveBox(s, kProgramTitle);
  ASSERT_TRUE(question) << "no question the second time";
  desktop().Key("alt+y");
  ASSERT_TRUE(desktop().WaitForWindowGone(question->id));
  EXPECT_TRUE(WaitForList(s, 1, 0, &why)) << "after Yes: " << why;
  KifuPosition even;
  even.SetInitial(0);
  EXPECT_TRUE(WaitShows(s, even, "the start after Yes"));
  Shot("deleted");
}

}  // namespace
}  // namespace kvs::desktop
