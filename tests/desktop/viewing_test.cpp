// Record viewing from the installed collection, its commentary playback and
// the review after a game, used through the X server as a person uses them.
// The collection is written by the test into an install folder of its own:
// a copy of the executable beside links to the build's data.
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "install_copy.h"
#include "kvshogi_session.h"
#include "process.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using ViewingScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kSelectTitle[] = "棋譜選択";
constexpr char kOverviewTitle[] = "棋譜鑑賞";
constexpr const char* kReviewTitle = kReviewPaneTitle;

// ---- the collection

std::string Cp932(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string in(utf8), out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  const std::size_t done = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not CP932: " + in);
  out.resize(out.size() - dst_left);
  return out;
}

// A move twice over: as the record writes it and as squares (file, rank).
struct RecordMove {
  const char* text;
  int from_file, from_rank, to_file, to_rank;
};

struct RecordFile {
  const char* file;   // inside the kifu folder
  const char* title;  // in the index
  int handicap;       // TEAI_...
  std::vector<RecordMove> moves;
  std::vector<std::pair<int, const char*>> comments;  // (ply, text); ply 0 is the start

  KifuPosition At(int ply) const {
    KifuPosition p;
    p.SetInitial(handicap);
    for (int i = 0; i < ply; ++i) {
      const RecordMove& m = moves.at(static_cast<std::size_t>(i));
      KifuMove move(m.from_file, m.from_rank, m.to_file, m.to_rank, 0, 0, 0, SASHITE_NORMAL);
      if (!p.CompleteMove(move) || p.MakeMove(move) == 0) throw std::logic_error(std::string("bad move ") + m.text);
    }
    return p;
  }
  int length() const { return static_cast<int>(moves.size()); }

  // KIF text, CP932 with CR LF.
  std::string Kif() const {
    std::string utf8;
    auto line = [&](const std::string& l) { utf8 += l + "\r\n"; };
    auto comments_at = [&](int ply) {
      for (const auto& [at, text] : comments) {
        if (at == ply) line(std::string("*") + text);
      }
    };
    line("# 鑑賞用の棋譜");
    line("開始日時：2026/12/17");
    if (handicap == TEAI_HIRATE) {
      line("手合割：平手");
      line("先手：甲野");
      line("後手：乙山");
    } else {
      line("手合割：香落ち");
      line("下手：丙川");
      line("上手：丁田");
    }
    line("手数----指手---------消費時間--");
    comments_at(0);
    for (int i = 0; i < length(); ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%4d ", i + 1);
      line(number + std::string(moves[static_cast<std::size_t>(i)].text) + "   ( 0:01/00:00:01)");
      comments_at(i + 1);
    }
    return Cp932(utf8);
  }
};

// Two records in a group, the commented one at the top level; a line that
// is no entry goes first.
const RecordFile kAigakari{"aigakari.kif",
                           "相掛かりの出だし",
                           TEAI_HIRATE,
                           {{"２六歩(27)", 2, 7, 2, 6},
                            {"８四歩(83)", 8, 3, 8, 4},
                            {"２五歩(26)", 2, 6, 2, 5},
                            {"８五歩(84)", 8, 4, 8, 5},
                            {"７八金(69)", 6, 9, 7, 8},
                            {"３二金(41)", 4, 1, 3, 2}},
                           {{1, "飛車先を突く。"}}};
const RecordFile kKyoOchi{"kyoochi.kif",
                          "香落ちの出だし",
                          TEAI_KYO,
                          {{"３四歩(33)", 3, 3, 3, 4},
                           {"７六歩(77)", 7, 7, 7, 6},
                           {"４四歩(43)", 4, 3, 4, 4},
                           {"２六歩(27)", 2, 7, 2, 6}},
                          {}};
const RecordFile kLecture{"lecture.kif",
                          "解説付きの一局",
                          TEAI_HIRATE,
                          {{"７六歩(77)", 7, 7, 7, 6},
                           {"３四歩(33)", 3, 3, 3, 4},
                           {"２六歩(27)", 2, 7, 2, 6},
                           {"８四歩(83)", 8, 3, 8, 4},
                           {"２五歩(26)", 2, 6, 2, 5},
                           {"８五歩(84)", 8, 4, 8, 5}},
                          {{0, "解説付きの一局です。"}, {2, "角道を開け合う。"}, {5, "飛車先を伸ばす。"}}};

// Rows of the index tree as first shown: the group opened, then its two
// records, then the third record.
enum TreeRow { kRowGroup, kRowAigakari, kRowKyoOchi, kRowLecture, kTreeRows };

std::string IndexText() {
  std::string utf8 = "鑑賞用の棋譜集\n";
  utf8 += "%node 序盤の研究\t2\n";
  for (const RecordFile* r : {&kAigakari, &kKyoOchi, &kLecture}) {
    utf8 += std::string("%leaf ") + r->title + "\t" + r->file + "\n";
  }
  return Cp932(utf8);
}

// The installation with the collection written into kifu.
void WriteCollection(const InstallCopy& install) {
  install.Write("kifu/kansho.dir", IndexText());
  for (const RecordFile* r : {&kAigakari, &kKyoOchi, &kLecture}) install.Write(std::string("kifu/") + r->file, r->Kif());
}

// ---- windows

// A window of the program shown under that title (panes and boxes alike).
std::optional<WindowInfo> Shown(Desktop& d, int pid, std::string_view title) {
  for (const WindowInfo& w : d.Windows()) {
    if (w.pid == pid && w.mapped && !w.HasState("HIDDEN") && w.title == title) return w;
  }
  return std::nullopt;
}

std::optional<WindowInfo> WaitWindowShown(Desktop& d, int pid, std::string_view title, int guard_ms = kGuardMs) {
  std::optional<WindowInfo> found;
  d.WaitUntil([&] { return (found = Shown(d, pid, title)).has_value(); }, guard_ms);
  return found;
}

// Activates a box (a person clicks it first) and waits until it has the keys.
void Focus(Desktop& d, const WindowInfo& w) {
  d.Activate(w);
  d.WaitUntil([&] { return d.ActiveWindow() == w.id; });
}

AssertionResult BoardShows(Session& s, const KifuPosition& p, const std::string& what) {
  std::string why;
  if (s.desktop().WaitUntil([&] { return s.reader().Shows(s.desktop().Capture(), p, false, &why); })) {
    return AssertionSuccess();
  }
  return AssertionFailure() << "the board does not show " << what << ": " << why << "\n"
                            << s.reader().Describe(s.desktop().Capture());
}

// Runs of rows with dark text inside r (its border left out), top to
// bottom, as (first row, one past the last).
std::vector<std::pair<int, int>> TextRows(const Image& screen, const Rect& r, const std::function<bool(Rgb)>& ink) {
  std::vector<std::pair<int, int>> rows;
  int start = -1;
  for (int y = r.y; y <= r.bottom(); ++y) {
    const bool inked = y < r.bottom() && screen.Fraction({r.x, y, r.width, 1}, ink) > 0.0;
    if (inked && start < 0) start = y;
    if (!inked && start >= 0) {
      if (y - start >= 4) rows.emplace_back(start, y);
      start = -1;
    }
  }
  return rows;
}

bool DarkText(Rgb c) { return c.Luma() < 110; }
// The highlight of a selected line.
bool Highlight(Rgb c) { return c.b > c.r + 60 && c.b > 120; }

// The record choice dialog: the tree in its client, by its place in
// dialog units (4, 40, 200 x 136 of 207 x 179), less its border.
Rect TreeArea(const WindowInfo& dialog) {
  const Rect c = dialog.client;
  return Rect{c.x + c.width * 4 / 207, c.y + c.height * 40 / 179, c.width * 200 / 207, c.height * 136 / 179}.Inset(3);
}

struct TreeView {
  std::vector<std::pair<int, int>> rows;
  int selected = -1;  // the highlighted row
  std::vector<int> text_right;  // each row's last column of text
};

TreeView ReadTree(const Image& screen, const Rect& tree) {
  TreeView v;
  v.rows = TextRows(screen, tree, [](Rgb c) { return DarkText(c) || Highlight(c); });
  double most = 0.05;
  for (std::size_t i = 0; i < v.rows.size(); ++i) {
    const Rect row{tree.x, v.rows[i].first, tree.width, v.rows[i].second - v.rows[i].first};
    const double share = screen.Fraction(row, Highlight);
    if (share > most) {
      most = share;
      v.selected = static_cast<int>(i);
    }
    int right = tree.x;
    for (int x = tree.x; x < tree.right(); ++x) {
      if (screen.Fraction({x, row.y, 1, row.height}, [](Rgb c) { return DarkText(c) || Highlight(c); }) > 0.0) {
        right = x;
      }
    }
    v.text_right.push_back(right);
  }
  return v;
}

// 対局 → 棋譜鑑賞: the record choice, once its tree shows `rows` rows (all
// of them with the group open; two when a record at the top level is
// preselected and the group stays closed).
AssertionResult OpenRecordChoice(Session& s, WindowInfo* dialog, TreeView* tree, std::size_t rows = kTreeRows) {
  if (AssertionResult r = s.MenuKeysWhenFirstEnabled('g', 'v'); !r) return r;
  std::optional<WindowInfo> w = WaitWindowShown(s.desktop(), s.program().pid(), kSelectTitle);
  if (!w) return AssertionFailure() << "no record choice";
  *dialog = *w;
  Focus(s.desktop(), *w);
  if (!s.desktop().WaitUntil([&] {
        *tree = ReadTree(s.desktop().Capture(), TreeArea(*dialog));
        return tree->rows.size() == rows;
      })) {
    return AssertionFailure() << "the tree shows " << tree->rows.size() << " rows, not " << rows;
  }
  return AssertionSuccess();
}

// The autoplay check box, by its place in dialog units (8, 24, 10 x 10):
// its square filled with the highlight colour when it is on.
Rect CheckBoxArea(const WindowInfo& dialog) {
  const Rect c = dialog.client;
  return {c.x + c.width * 8 / 207, c.y + c.height * 24 / 179, c.width * 10 / 207, c.height * 10 / 179};
}

bool AutoplayOn(Desktop& d, const WindowInfo& dialog) {
  const Image box = d.Capture(CheckBoxArea(dialog));
  return box.Fraction(box.Bounds(), Highlight) > 0.2;
}

// Sets the check box by a click on it when it is not as wanted.
AssertionResult SetAutoplay(Desktop& d, const WindowInfo& dialog, bool on) {
  if (AutoplayOn(d, dialog) != on) d.Click(CheckBoxArea(dialog).center());
  if (!d.WaitUntil([&] { return AutoplayOn(d, dialog) == on; })) {
    return AssertionFailure() << "the autoplay check box stays " << (on ? "off" : "on");
  }
  return AssertionSuccess();
}

// The tree's row under the pointer: a click on its title.
void ClickRow(Desktop& d, const TreeView& tree, int row) {
  const auto [top, bottom] = tree.rows.at(static_cast<std::size_t>(row));
  d.Click(tree.text_right.at(static_cast<std::size_t>(row)) - 4, (top + bottom) / 2);
}

// The lines the kifu pane lists.
int KifuPaneLines(Session& s) {
  const std::optional<WindowInfo> pane = Shown(s.desktop(), s.program().pid(), kKifuPaneTitle);
  if (!pane) return -1;
  return static_cast<int>(
      TextRows(s.desktop().Capture(), pane->client.Inset(2), [](Rgb c) { return DarkText(c) || Highlight(c); })
          .size());
}

// A record chosen in the dialog is loaded for viewing: its start on the
// board, its moves in the kifu pane and the dialog gone.
AssertionResult Loaded(Session& s, const WindowInfo& dialog, const RecordFile& record) {
  if (!s.desktop().WaitForWindowGone(dialog.id)) return AssertionFailure() << "the record choice stays open";
  if (AssertionResult r = BoardShows(s, record.At(0), std::string(record.file) + "'s start"); !r) return r;
  int lines = -1;
  if (!s.desktop().WaitUntil([&] { return (lines = KifuPaneLines(s)) == record.length() + 1; })) {
    return AssertionFailure() << "the kifu pane lists " << lines << " lines for " << record.length() << " moves";
  }
  if (!s.ModeIsViewing()) return AssertionFailure() << "the mode pane does not show record viewing";
  return AssertionSuccess();
}

// 表示 → ウィンドウ再配置.
void Rearrange(Session& s) { s.MenuKeys('v', 'r'); }

// The program's window read off the screen. The kifu pane sometimes comes
// up over the menu bar at the screen's corner (a fault of the pane's first
// placement); a person then puts the panes back with ウィンドウ再配置.
AssertionResult OpenWithPanesInPlace(Session& s, const WindowInfo& main) {
  Desktop& d = s.desktop();
  d.WaitUntil([&] { return FindBoard(d.Capture(), main.client).has_value(); });
  std::optional<WindowInfo> pane = WaitWindowShown(d, s.program().pid(), kKifuPaneTitle);
  if (pane && pane->frame.y < main.client.y + 60) {
    d.Shot("kifu-pane-misplaced");
    d.Activate(main);
    d.WaitUntil([&] { return d.ActiveWindow() == main.id; });
    d.Key("alt+v");
    WaitForMenu(d, s.program().pid());
    d.Key("r");
    d.WaitUntil([&] {
      pane = Shown(d, s.program().pid(), kKifuPaneTitle);
      return pane && pane->frame.y >= main.client.y + 60;
    });
  }
  return s.Open();
}

// ---- record viewing

// The record choice shows the index as a tree; a group is no choice; the
// record chosen by keys is loaded, and the next time it is preselected.
TEST_F(ViewingScenario, ARecordChosenFromTheCollectionAndPreselectedNextTime) {
  InstallCopy install({"kifu"});
  WriteCollection(install);
  Program& kvshogi = Launch(install.executable(), {});
  Session s(desktop(), kvshogi);
  std::optional<WindowInfo> main = WaitForMainWindow(kvshogi);
  ASSERT_TRUE(main);
  ASSERT_TRUE(OpenWithPanesInPlace(s, *main));

  WindowInfo dialog;
  TreeView tree;
  ASSERT_TRUE(OpenRecordChoice(s, &dialog, &tree));
  Shot("choice-first");
  EXPECT_EQ(tree.selected, -1) << "a row is selected before any choice";
  EXPECT_TRUE(AutoplayOn(desktop(), dialog)) << "autoplay is off for a new user";
  ASSERT_TRUE(SetAutoplay(desktop(), dialog, false));

  // The group by the mouse: OK does nothing with it. Then the second record
  // of the group by the arrow keys, and Return.
  ClickRow(desktop(), tree, kRowGroup);
  ASSERT_TRUE(desktop().WaitUntil([&] { return ReadTree(desktop().Capture(), TreeArea(dialog)).selected == kRowGroup; }))
      << "the click did not select the group";
  desktop().Key("Return");
  desktop().Key("Down");
  desktop().Key("Down");
  ASSERT_TRUE(
      desktop().WaitUntil([&] { return ReadTree(desktop().Capture(), TreeArea(dialog)).selected == kRowKyoOchi; }))
      << "the arrow keys did not reach the handicap record";
  Shot("choice-kyoochi");
  desktop().Key("Return");
  ASSERT_TRUE(Loaded(s, dialog, kKyoOchi));
  Shot("viewing-kyoochi");

  // To the record's end, so that loading it again shows.
  ASSERT_TRUE(s.ClickTool(kToolLast));
  ASSERT_TRUE(BoardShows(s, kKyoOchi.At(kKyoOchi.length()), "the handicap record's end"));

  // The last choice is preselected: its row is highlighted and Return
  // loads it again.
  ASSERT_TRUE(OpenRecordChoice(s, &dialog, &tree));
  Shot("choice-again");
  EXPECT_EQ(tree.selected, kRowKyoOchi);
  EXPECT_FALSE(AutoplayOn(desktop(), dialog)) << "the check box is not as left";
  desktop().Key("Return");
  ASSERT_TRUE(Loaded(s, dialog, kKyoOchi));

  // Another record by a click on its title and Return; then Escape on the
  // dialog changes nothing.
  ASSERT_TRUE(OpenRecordChoice(s, &dialog, &tree));
  ClickRow(desktop(), tree, kRowAigakari);
  ASSERT_TRUE(
      desktop().WaitUntil([&] { return ReadTree(desktop().Capture(), TreeArea(dialog)).selected == kRowAigakari; }));
  desktop().Key("Return");
  ASSERT_TRUE(Loaded(s, dialog, kAigakari));
  Shot("viewing-aigakari");

  ASSERT_TRUE(OpenRecordChoice(s, &dialog, &tree));
  EXPECT_EQ(tree.selected, kRowAigakari);
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog.id));
  ASSERT_TRUE(s.ClickTool(kToolNext));
  EXPECT_TRUE(BoardShows(s, kAigakari.At(1), "the even record's first move after Escape"));
}

// ---- commentary playback

// The box of the commentary: its comment shown, where the comment pane
// stands (the commentary area), over the record at the comment's ply.
AssertionResult CommentBox(Session& s, const RecordFile& record, int ply, const Rect& comment_pane,
                           WindowInfo* box) {
  std::optional<WindowInfo> w = WaitWindowShown(s.desktop(), s.program().pid(), kOverviewTitle);
  if (!w) return AssertionFailure() << "no commentary box for ply " << ply;
  *box = *w;
  if (AssertionResult r = BoardShows(s, record.At(ply), "the commented ply " + std::to_string(ply)); !r) return r;
  if (std::abs(w->frame.x - comment_pane.x) > 8 || std::abs(w->frame.y - comment_pane.y) > 8) {
    return AssertionFailure() << "the box " << w->frame << " is away from the commentary area " << comment_pane;
  }
  // The comment in the panes' dark red; the buttons have none.
  const auto red = [](Rgb c) { return c.r > c.g + 60 && c.r > c.b + 60; };
  if (!s.desktop().WaitUntil([&] { return s.desktop().Capture(w->client).Fraction({0, 0, w->client.width, w->client.height}, red) > 0.001; })) {
    return AssertionFailure() << "no comment in the box at ply " << ply;
  }
  return AssertionSuccess();
}

// Playback stopped: no box is up and the navigation buttons take clicks.
AssertionResult PlainViewing(Session& s) {
  if (!s.desktop().WaitUntil([&] { return s.ToolEnabled(kToolStop) && s.ToolEnabled(kToolFirst); })) {
    return AssertionFailure() << "the navigation buttons stay off";
  }
  if (Shown(s.desktop(), s.program().pid(), kOverviewTitle)) return AssertionFailure() << "a commentary box is up";
  if (!s.ModeIsViewing()) return AssertionFailure() << "the mode pane does not show record viewing";
  return AssertionSuccess();
}

// Autoplay shows each comment in a box at the commentary area and steps on
// with 次へ to the record's end; キャンセル stops it where it is.
TEST_F(ViewingScenario, CommentaryPlaysToTheEndAndStopsOnCancel) {
  InstallCopy install({"kifu"});
  WriteCollection(install);
  Program& kvshogi = Launch(install.executable(), {});
  const int pid = kvshogi.pid();
  Session s(desktop(), kvshogi);
  std::optional<WindowInfo> main = WaitForMainWindow(kvshogi);
  ASSERT_TRUE(main);
  ASSERT_TRUE(OpenWithPanesInPlace(s, *main));

  // Where the comment pane stands: the commentary area's corner. It shows
  // where ウィンドウ再配置 puts it.
  s.MenuKeys('v', 'c');
  std::optional<WindowInfo> pane = WaitWindowShown(desktop(), pid, kCommentPaneTitle);
  ASSERT_TRUE(pane) << "表示 → コメントウィンドウ shows no pane";
  // Where it settles: a window manager may map it elsewhere for an instant.
  std::optional<Rect> last;
  auto since = std::chrono::steady_clock::now();
  desktop().WaitUntil([&] {
    pane = Shown(desktop(), pid, kCommentPaneTitle);
    const auto now = std::chrono::steady_clock::now();
    if (!pane || !last || pane->frame != *last) {
      last = pane ? std::optional<Rect>(pane->frame) : std::nullopt;
      since = now;
      return false;
    }
    return now - since >= std::chrono::seconds(1);
  }, 10000);
  ASSERT_TRUE(pane);
  const Rect shown_at = pane->frame;
  Shot("comment-pane");
  Rearrange(s);
  desktop().WaitUntil([&] {
    pane = Shown(desktop(), pid, kCommentPaneTitle);
    return pane && pane->frame.x > s.layout().view.x + s.layout().view.width / 2;
  });
  ASSERT_TRUE(pane);
  const Rect area = pane->frame;
  EXPECT_TRUE(std::abs(shown_at.x - area.x) <= 8 && std::abs(shown_at.y - area.y) <= 8)
      << "the comment pane came up at " << shown_at << ", away from its place " << area;
  s.MenuKeys('v', 'c');
  ASSERT_TRUE(desktop().WaitForWindowGone(pane->id));

  WindowInfo dialog;
  TreeView tree;
  ASSERT_TRUE(OpenRecordChoice(s, &dialog, &tree));
  ASSERT_TRUE(SetAutoplay(desktop(), dialog, true));
  ClickRow(desktop(), tree, kRowLecture);
  ASSERT_TRUE(
      desktop().WaitUntil([&] { return ReadTree(desktop().Capture(), TreeArea(dialog)).selected == kRowLecture; }));
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog.id));

  for (const auto& [ply, text] : kLecture.comments) {
    SCOPED_TRACE(text);
    WindowInfo box;
    ASSERT_TRUE(CommentBox(s, kLecture, ply, area, &box));
    if (ply == 0) {
      Shot("commentary-start");
      EXPECT_TRUE(CommentaryButtonsWhole(desktop(), box));
    }
    Focus(desktop(), box);
    desktop().Key("Return");  // 次へ, the default button
    ASSERT_TRUE(desktop().WaitForWindowGone(box.id)) << "Return left the box open";
  }
  ASSERT_TRUE(PlainViewing(s));
  EXPECT_TRUE(BoardShows(s, kLecture.At(kLecture.length()), "the record's end"));
  Shot("commentary-end");

  // Again, preselected with autoplay on; cancelled at the second comment.
  ASSERT_TRUE(OpenRecordChoice(s, &dialog, &tree, 2));
  EXPECT_EQ(tree.selected, 1) << "the commented record is not preselected";
  EXPECT_TRUE(AutoplayOn(desktop(), dialog));
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog.id));
  WindowInfo box;
  ASSERT_TRUE(CommentBox(s, kLecture, 0, area, &box));
  Focus(desktop(), box);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(box.id));
  const int second = kLecture.comments.at(1).first;
  ASSERT_TRUE(CommentBox(s, kLecture, second, area, &box));
  Focus(desktop(), box);
  Shot("commentary-cancel");
  desktop().Key("alt+c");  // キャンセル
  ASSERT_TRUE(desktop().WaitForWindowGone(box.id));
  ASSERT_TRUE(PlainViewing(s));
  EXPECT_TRUE(BoardShows(s, kLecture.At(second), "the ply where the playback was cancelled"));
  // The record is the user's to step through again.
  ASSERT_TRUE(s.ClickTool(kToolNext));
  EXPECT_TRUE(BoardShows(s, kLecture.At(second + 1), "the move after a click on 次"));
  EXPECT_TRUE(PlainViewing(s));
}

// ---- the review after a game

// 対局 → 通常対局 at the lowest level (よちよち), the first item of the
// level list: the game starts from the even position.
AssertionResult StartLowestLevelGame(Session& s) {
  Desktop& d = s.desktop();
  if (AssertionResult r = s.MenuKeysWhenFirstEnabled('g', 'n'); !r) return r;
  std::optional<WindowInfo> dialog = WaitWindowShown(d, s.program().pid(), kNewGameTitle);
  if (!dialog) return AssertionFailure() << "no new-game dialog";
  Focus(d, *dialog);
  d.Key("alt+l");
  d.Key("Home");
  d.Shot("new-game-lowest-level");
  d.Key("Return");
  if (!d.WaitForWindowGone(dialog->id)) return AssertionFailure() << "the new-game dialog stays";
  if (!d.WaitUntil([&] { return !s.ModeIsViewing(); })) return AssertionFailure() << "no game started";
  KifuPosition even;
  even.SetInitial(TEAI_HIRATE);
  return BoardShows(s, even, "the even start");
}

// The user's move by two clicks, then the computer's reply read off the
// board once it has stood for a few looks.
AssertionResult MoveAndReply(Session& s, KifuPosition& p, KifuMove move) {
  Desktop& d = s.desktop();
  if (!p.CompleteMove(move)) return AssertionFailure() << "no such move";
  if (!d.WaitUntil([&] { return s.ToolEnabled(kToolResign); })) return AssertionFailure() << "not the user's turn";
  const BoardGeometry& g = s.reader().geometry();
  d.Click(g.Centre(9 - move.from_file, move.from_rank - 1));
  d.Click(g.Centre(9 - move.to_file, move.to_rank - 1));
  p.MakeMove(move);
  std::optional<KifuMove> seen;
  int stable = 0;
  if (!d.WaitUntil([&] {
        const std::optional<KifuMove> now = s.reader().MoveShown(d.Capture(), p, false);
        stable = now && seen && *now == *seen ? stable + 1 : 0;
        seen = now;
        return stable >= 2;
      })) {
    return AssertionFailure() << "no reply to " << FormatMove(move);
  }
  p.MakeMove(*seen);
  return AssertionSuccess();
}

// A lost game against the lowest level: the review pane comes up centred
// over the board with its text, and Escape closes it.
TEST_F(ViewingScenario, TheReviewAfterAResignation) {
  Program& kvshogi = Launch();
  const int pid = kvshogi.pid();
  Session s(desktop(), kvshogi);
  std::optional<WindowInfo> main = WaitForMainWindow(kvshogi);
  ASSERT_TRUE(main);
  ASSERT_TRUE(OpenWithPanesInPlace(s, *main));
  ASSERT_TRUE(StartLowestLevelGame(s));
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  ASSERT_TRUE(MoveAndReply(s, p, KifuMove(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL)));
  ASSERT_TRUE(MoveAndReply(s, p, KifuMove(2, 7, 2, 6, 0, 0, 0, SASHITE_NORMAL)));

  // 対局 → 投了, and the box that names the winner.
  ASSERT_TRUE(desktop().WaitUntil([&] { return s.ToolEnabled(kToolResign); }));
  s.MenuKeys('g', 'g');
  std::optional<WindowInfo> result = desktop().WaitForWindow(
      [&](const WindowInfo& w) { return w.managed && w.pid == pid && w.title == kProgramTitle; });
  ASSERT_TRUE(result) << "no box after the resignation";
  Shot("result");
  Focus(desktop(), *result);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitForWindowGone(result->id));

  std::optional<WindowInfo> review = WaitWindowShown(desktop(), pid, kReviewTitle);
  ASSERT_TRUE(review) << "no review pane";
  const Point centre = review->frame.center(), view = s.layout().view.center();
  EXPECT_LE(std::abs(centre.x - view.x), 24) << review->frame << " over the view " << s.layout().view;
  EXPECT_LE(std::abs(centre.y - view.y), 24) << review->frame << " over the view " << s.layout().view;
  // Dark red text on white.
  const auto red = [](Rgb c) { return c.r > c.g + 60 && c.r > c.b + 60; };
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return desktop().Capture(review->client).Fraction({0, 0, review->client.width, review->client.height}, red) > 0.002; }))
      << "the review pane shows no text";
  Shot("review");
  EXPECT_TRUE(s.ModeIsViewing());

  // The pane takes the keys once clicked; Escape hides it.
  Focus(desktop(), *review);
  desktop().Key("Escape");
  EXPECT_TRUE(desktop().WaitForWindowGone(review->id)) << "Escape left the review pane open";
  EXPECT_TRUE(kvshogi.Running());
}

}  // namespace
}  // namespace kvs::desktop
