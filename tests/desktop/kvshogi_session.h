// kvshogi used as a person uses it: commands from the menus (by keys or by
// mouse) and the tool bar, moves by drag, by two clicks or by the keyboard
// cursor, and the game followed on the board as it is drawn.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvshogi_screen.h"

namespace kvs::desktop {

enum class Input { kDrag, kClicks, kKeys };

// The panes beside the board: tool windows that stay, not boxes.
inline constexpr char kKifuPaneTitle[] = "棋譜";
inline constexpr char kCommentPaneTitle[] = "ｺﾒﾝﾄ";
inline constexpr char kReviewPaneTitle[] = "感想";
bool IsPane(const WindowInfo& w);

// The tool bar's buttons, left to right.
enum Tool {
  kToolMenu, kToolInterrupt, kToolResume, kToolResign, kToolMatta, kToolHint, kToolPeek, kToolMateQuery,
  kToolFirst, kToolRewind, kToolPrev, kToolStop, kToolNext, kToolForward, kToolLast, kToolBranchPrev,
  kToolBranchNext, kToolCount
};

// The menus, left to right.
enum Menu { kMenuFile, kMenuGame, kMenuEdit, kMenuView, kMenuHelp };

class Session {
 public:
  Session(Desktop& desktop, Program& program) : d_(desktop), program_(program) {}

  // Waits for the main window, finds its parts and the board, and keeps the
  // mode pane's look of record viewing (the mode it starts in).
  ::testing::AssertionResult Open();

  Desktop& desktop() { return d_; }
  Program& program() { return program_; }
  const WindowInfo& main() const { return main_; }
  const MainLayout& layout() const { return layout_; }
  const BoardReader& reader() const { return *reader_; }
  std::optional<WindowInfo> Main() { return d_.FindWindow(main_.id); }

  // The program's windows besides the main one and its panes: boxes and the
  // prompt.
  std::vector<WindowInfo> Boxes();
  // A pane by its title, when it is shown.
  std::optional<WindowInfo> Pane(const std::string& title);
  std::optional<WindowInfo> WaitForBox(int guard_ms = kGuardMs);
  bool WaitNoBoxes(int guard_ms = kGuardMs);
  // A menu item by its access keys: Alt+`menu`, then `item`.
  void MenuKeys(char menu, char item);
  // The same once the menu's first item is drawn enabled (opened and closed
  // again until it is, as a person waits for a greyed command).
  ::testing::AssertionResult MenuKeysWhenFirstEnabled(char menu, char item);
  // Opens a menu by a click on its title; the menu's window.
  std::optional<WindowInfo> OpenMenuByMouse(Menu menu);
  // Whether a tool-bar button is drawn enabled (in full colour, where a
  // disabled one is faded).
  bool ToolEnabled(Tool tool);
  // Clicks the button once it is drawn enabled, as a person waits for it.
  ::testing::AssertionResult ClickTool(Tool tool);
  // Whether the mode pane shows record viewing, as it did at the start.
  bool ModeIsViewing();
  // Whether the mode pane shows any text.
  bool ModePaneHasText();

  // The game, followed on the board.
  KifuPosition position;
  bool turned = false;
  std::vector<KifuMove> moves;

  // 対局 → 通常対局 (by keys): the new-game dialog starts the game
  // (Return, or `in_dialog` acts in it and closes it), a record not saved
  // is not saved, the board shows the even start and the mode pane leaves
  // record viewing.
  ::testing::AssertionResult StartGame(
      const std::function<::testing::AssertionResult(const WindowInfo&)>& in_dialog = {});
  // Plays the user's move with the input given; `promote` answers the
  // prompt when the move may promote. Returns when the board shows it (or
  // the game ended with it).
  ::testing::AssertionResult Play(const KifuMove& move, Input input);
  enum class Turn { kReply, kEnded };
  // Waits for the computer's move and follows it, or for the game's end; a
  // box that tells of a check is answered on the way.
  ::testing::AssertionResult WaitForReply(Turn* turn);
  // The board as drawn agrees with the game followed.
  ::testing::AssertionResult BoardAgrees();
  // The end of a game: the box naming the winner is answered (Return) and
  // the mode pane is back to record viewing.
  // A game against the computer then shows its review over the board:
  // unless `keep_review`, the user reads it and closes it by its close box.
  ::testing::AssertionResult AnswerResultBox(bool keep_review = false);
  // The window shows a record opened from a file: the title begins with the
  // file's name, the board shows `start`.
  ::testing::AssertionResult ShowsFileStart(const std::string& file_name, const KifuPosition& start);

  // Closes the review pane when it shows up within `guard_ms`.
  ::testing::AssertionResult CloseReviewPane(int guard_ms);

 private:
  // The main window takes the keys (activated when it has lost the focus).
  void FocusMain();
  Point Centre(int file, int rank) const;
  void KeysTo(ViewSquare from, ViewSquare to);
  ::testing::AssertionResult KeyMove(const KifuMove& move);
  ::testing::AssertionResult AnswerPrompt(const KifuMove& move, Input input);

  Desktop& d_;
  Program& program_;
  WindowInfo main_;
  MainLayout layout_;
  std::optional<BoardReader> reader_;
  Image viewing_mode_;  // the mode pane in record viewing
};

// The rows of labels on the lower clock panel: three (持時間, 秒読み, 考慮)
// for a time setting, two (今回, 消費) for a free clock; 0 when the panel is
// not found.
int ClockLabelRows(Session& s);

// In the new-game dialog (`dialog` as first shown): the detailed layout, and
// a time setting of `minutes` for the first player, typed but not confirmed.
::testing::AssertionResult TypeFirstPlayersMinutes(Desktop& d, const WindowInfo& dialog, std::string_view minutes);

}  // namespace kvs::desktop
