// kvshogi's main window as a person reads it off the screen: where the menu
// bar, the tool bar's buttons, the board view and the status bar are, where
// the board's squares are, and what each square shows. Nothing here asks
// the program: every answer comes from the pixels and the window manager.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "tools/kvthink/sfen_position.h"

namespace kvs::desktop {

// The program's name in its window titles and message boxes.
inline constexpr char kProgramTitle[] = "翠嶺将棋４Quor③ミナモ";
inline constexpr char kNewGameTitle[] = "通常対局";
inline constexpr char kSaveQuestionTitle[] = "棋譜保存";

// The board's surround, the colour the board view is filled with.
bool IsSurround(Rgb c);

// A clock panel: the dark block at the right of the view's lower half
// (lower) or at the left of its upper half.
std::optional<Rect> ClockPanel(const Image& screen, const Rect& view, bool lower);

// A menu of the program's on the screen, once it shows painted and `where`
// holds for it (any menu when `where` is empty); none when the guard passes.
std::optional<WindowInfo> WaitForMenu(Desktop& desktop, int pid,
                                      const std::function<bool(const WindowInfo&)>& where = {},
                                      int guard_ms = kGuardMs);
// Whether every menu of the program has closed within the guard.
bool WaitNoMenu(Desktop& desktop, int pid, int guard_ms = kGuardMs);

// The parts of the main window.
struct MainLayout {
  Rect client;
  Rect menu_bar;
  Rect tool_bar;
  Rect view;
  Rect status_bar;
  std::vector<int> menu_x;  // each menu title's left edge, from its menu's place
  std::vector<Point> tools;  // the tool bar's buttons, left to right

  // The status bar's first pane, where the mode is named.
  Rect ModePane() const;
  Point MenuTitle(std::size_t menu) const;
};

// Finds the parts: the view is the green-filled area, the status bar what
// lies below it, the menu bar's height is where the first menu opens (the
// menus are opened with Alt+F and the arrow keys, and closed again), and the
// tool bar is the strip between the menu bar and the view, its buttons the
// pictures in it.
std::optional<MainLayout> FindMainLayout(Desktop& desktop, const WindowInfo& main, std::string* why = nullptr);

// The board's squares, from its ten lines each way.
struct BoardGeometry {
  Rect grid;  // from the first line to the last
  // A square by view coordinates: column 0..8 from the left of the screen,
  // row 0..8 from the top.
  Rect Square(int column, int row) const;
  Point Centre(int column, int row) const { return Square(column, row).center(); }
};
std::optional<BoardGeometry> FindBoard(const Image& screen, const Rect& view);

// What one square shows.
struct SquareLook {
  bool occupied = false;
  bool upright = false;   // a piece of the side drawn below
  bool promoted = false;  // red letters
  std::vector<bool> shape;  // the piece's dark strokes on a fixed grid
  int red_frame = 0;        // red pixels along the square's edges (the key cursor)
};
SquareLook Look(const Image& screen, const Rect& square);

// Where a board square of the given file and rank is drawn.
struct ViewSquare {
  int column = 0;
  int row = 0;
};
ViewSquare ViewOf(int file, int rank, bool turned);

// Reads the board of a position whose moves the reader follows: the shapes
// of the kinds are learnt from a start whose pieces are known.
class BoardReader {
 public:
  explicit BoardReader(const BoardGeometry& geometry) : geometry_(geometry) {}
  const BoardGeometry& geometry() const { return geometry_; }

  // Learns each kind's shape, both ways up, from the screen showing p.
  void Learn(const Image& screen, const KifuPosition& p, bool turned);
  // Every square as the position has it: empty or not, whose piece,
  // promoted or not, and (where learnt) of which kind.
  bool Shows(const Image& screen, const KifuPosition& p, bool turned, std::string* why = nullptr) const;
  // The one legal move of `before` after which the screen shows the board;
  // none when there is no such move.
  std::optional<KifuMove> MoveShown(const Image& screen, const KifuPosition& before, bool turned) const;
  // The board as read, a row of nine a line from the top: P L N S G B R K
  // for upright pieces, lower case for turned ones, '+' before a promoted
  // one, '?' for a kind not learnt, '.' for an empty square.
  std::string Describe(const Image& screen) const;
  // The square with the key cursor's red frame, if one is shown.
  std::optional<ViewSquare> KeyCursor(const Image& screen) const;

 private:
  bool SquareAgrees(const SquareLook& look, KomaCode koma, bool turned, std::string* why) const;
  int NearestKind(const SquareLook& look, bool upright) const;

  BoardGeometry geometry_;
  bool learnt_ = false;
  bool learnt_turned_ = false;
  // Shapes of the unpromoted kinds 1..8, upright [1] and turned [0].
  std::array<std::array<std::vector<bool>, 9>, 2> shapes_{};
};

// The legal moves of the side to move, and a move's coordinate form
// ("7g7f", "8h2b+", "P*5e"), as the engine harness has them.
using kvthink::FormatMove;
using kvthink::LegalMoves;

// Rows of text in a menu's picture: bands of rows with dark or grey
// letters, separators (thin lines) left out.
std::vector<Rect> MenuRows(const Image& menu);

// --- pictures and the pointer, for the scenarios' boxes ---

// Share of the pixels of two same-sized pictures that differ by more than
// `tolerance` in some channel (1 for pictures of different sizes).
double DiffFraction(const Image& a, const Image& b, int tolerance = 40);

// Runs of indices in [0, n) where `on` holds, as {first, one past} pairs;
// runs closer than `join` are joined.
std::vector<std::pair<int, int>> Runs(int n, const std::function<bool(int)>& on, int join = 1);

// Rests the pointer on a point as a hand does: there, then a few pixels
// about it.
void RestPointer(Desktop& d, Point p);

// Moves the pointer where it hovers over nothing of the program's boxes.
void PointerAway(Desktop& d);

// Activates a box and waits until it is drawn: the toolkit's face all round
// and steady, or a picture steady a while longer.
void ActivateAndSettle(Desktop& d, const WindowInfo& box);

// The buttons in a row of a dialog's picture below `top`: runs of columns
// where something differs from the dialog's face (a button's borders cross
// each of its columns), left to right.
std::vector<Rect> ButtonsBelow(const Image& dialog, int top);

// The buttons in the lower part of a message box, once it is drawn with
// some.
std::size_t BoxButtons(Desktop& d, const WindowInfo& box);

// The commentary box's three buttons (次へ, スキップ, キャンセル) stand whole
// in the row above its comment: each with both sides inside the box and
// its label clear of them.
::testing::AssertionResult CommentaryButtonsWhole(Desktop& d, const WindowInfo& box);

// The program's top-level windows by title: shown (mapped, not hidden), as
// it is now (shown or not), once shown, once shown and at rest (the same
// place for a few looks, and laid out beyond a few pixels), once hidden.
bool Shown(const WindowInfo& w);
std::optional<WindowInfo> FindTitled(Desktop& d, int pid, std::string_view title);
std::optional<WindowInfo> WaitShown(Desktop& d, int pid, std::string_view title, int guard_ms = kGuardMs);
std::optional<WindowInfo> WaitSteady(Desktop& d, int pid, std::string_view title);
bool WaitHidden(Desktop& d, int pid, std::string_view title);

}  // namespace kvs::desktop
