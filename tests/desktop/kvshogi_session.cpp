#include "kvshogi_session.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace kvs::desktop {

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// How long a stable reading must hold: a captured piece flies to its hand
// after the move is drawn.
constexpr int kStableReads = 2;

}  // namespace

AssertionResult Session::Open() {
  const int pid = program_.pid();
  std::optional<WindowInfo> main =
      d_.WaitForWindow([pid](const WindowInfo& w) { return w.managed && w.pid == pid && w.type == "NORMAL"; });
  if (!main) return AssertionFailure() << "no main window; stderr: " << program_.Stderr();
  main_ = *main;
  d_.WaitUntil([&] { return d_.ActiveWindow() == main_.id; });
  std::optional<BoardGeometry> board;
  d_.WaitUntil([&] {
    if (std::optional<WindowInfo> now = d_.FindWindow(main_.id)) main_ = *now;
    board = FindBoard(d_.Capture(), main_.client);
    return board.has_value();
  });
  if (!board) return AssertionFailure() << "no board drawn in " << main_;
  // The move list comes up beside the board once the frame is up; the bars
  // are read once it has taken its place below them.
  // It is given a moment to come up; once shown, it is waited for until it
  // rests there.
  std::optional<Rect> last;
  int same = 0;
  const auto start = std::chrono::steady_clock::now();
  d_.WaitUntil([&] {
    const std::optional<WindowInfo> list = Pane(kKifuPaneTitle);
    if (!list) return std::chrono::steady_clock::now() - start > std::chrono::seconds(10);
    same = last && list->frame == *last ? same + 1 : 0;
    last = list->frame;
    return same >= 4 && list->frame.y >= main_.client.y + 60;
  });
  std::string why;
  std::optional<MainLayout> layout = FindMainLayout(d_, main_, &why);
  if (!layout) return AssertionFailure() << why;
  layout_ = *layout;
  // The board again within the view alone.
  board = FindBoard(d_.Capture(), layout_.view);
  if (!board) return AssertionFailure() << "no board in the view " << layout_.view;
  reader_.emplace(*board);
  position = KifuPosition();
  position.SetInitial(0);
  turned = false;
  moves.clear();
  const Image screen = d_.Capture();
  reader_->Learn(screen, position, turned);
  viewing_mode_ = screen.Crop(layout_.ModePane());
  return AssertionSuccess();
}

bool IsPane(const WindowInfo& w) {
  return w.title == kKifuPaneTitle || w.title == kCommentPaneTitle || w.title == kReviewPaneTitle;
}

std::vector<WindowInfo> Session::Boxes() {
  std::vector<WindowInfo> boxes;
  for (const WindowInfo& w : d_.Windows()) {
    if (w.pid == program_.pid() && w.id != main_.id && w.mapped && !w.HasState("HIDDEN") && !IsPane(w)) {
      boxes.push_back(w);
    }
  }
  return boxes;
}

std::optional<WindowInfo> Session::Pane(const std::string& title) {
  for (const WindowInfo& w : d_.Windows()) {
    if (w.pid == program_.pid() && w.title == title && w.mapped && !w.HasState("HIDDEN")) return w;
  }
  return std::nullopt;
}

std::optional<WindowInfo> Session::WaitForBox(int guard_ms) {
  std::optional<WindowInfo> box;
  d_.WaitUntil(
      [&] {
        const std::vector<WindowInfo> boxes = Boxes();
        if (boxes.empty()) return false;
        box = boxes.back();
        return true;
      },
      guard_ms);
  return box;
}

bool Session::WaitNoBoxes(int guard_ms) {
  return d_.WaitUntil([&] { return Boxes().empty(); }, guard_ms);
}

void Session::FocusMain() {
  // Keys go to the window with the focus; a box that just closed may have
  // left none, and a person then clicks the window first.
  if (d_.ActiveWindow() == main_.id) return;
  d_.Activate(main_);
  d_.WaitUntil([&] { return d_.ActiveWindow() == main_.id; });
}

void Session::MenuKeys(char menu, char item) {
  // The menu is opened again until it shows: keys typed while the focus was
  // still on its way to the main window went elsewhere.
  d_.WaitUntil([&] {
    FocusMain();
    d_.Key(std::string("alt+") + menu);
    if (WaitForMenu(d_, program_.pid(), {}, 10000)) return true;
    d_.Key("Escape");
    WaitNoMenu(d_, program_.pid(), 5000);
    return false;
  });
  d_.Key(std::string(1, item));
}

std::optional<WindowInfo> Session::OpenMenuByMouse(Menu menu) {
  d_.Click(layout_.MenuTitle(static_cast<std::size_t>(menu)));
  const int x = layout_.menu_x.at(static_cast<std::size_t>(menu));
  return WaitForMenu(d_, program_.pid(), [x](const WindowInfo& w) { return w.client.x == x; }, 10000);
}

bool Session::ToolEnabled(Tool tool) {
  const Point at = layout_.tools.at(static_cast<std::size_t>(tool));
  const Image button = d_.Capture({at.x - 14, at.y - 14, 28, 28});
  const Rgb background = d_.Capture({layout_.tool_bar.x + 1, at.y, 1, 1}).Pixel(0, 0);
  int most = 0;
  for (int y = 0; y < button.height(); ++y) {
    for (int x = 0; x < button.width(); ++x) {
      const Rgb c = button.Pixel(x, y);
      most = std::max({most, std::abs(c.r - background.r), std::abs(c.g - background.g),
                       std::abs(c.b - background.b)});
    }
  }
  // Disabled pictures are drawn at half strength: about 115 at most from the
  // bar's colour, enabled ones 200 and more.
  return most >= 160;
}

AssertionResult Session::ClickTool(Tool tool) {
  if (!d_.WaitUntil([&] { return ToolEnabled(tool); })) {
    return AssertionFailure() << "tool " << static_cast<int>(tool) << " stays disabled";
  }
  d_.Click(layout_.tools.at(static_cast<std::size_t>(tool)));
  return AssertionSuccess();
}

AssertionResult Session::MenuKeysWhenFirstEnabled(char menu, char item) {
  bool done = false;
  d_.WaitUntil([&] {
    FocusMain();
    d_.Key(std::string("alt+") + menu);
    const std::optional<WindowInfo> popup = WaitForMenu(d_, program_.pid());
    if (!popup) return false;
    // Dark letters, or the highlight that the keyboard puts on the first
    // item it can choose.
    const Image rows = d_.Capture(popup->client);
    const double enabled = rows.Fraction({0, 0, rows.width(), std::min(24, rows.height())}, [](Rgb c) {
      return c.Luma() < 100 || (c.b > c.r + 60 && c.b > 150);
    });
    if (enabled > 0.0) {
      d_.Key(std::string(1, item));
      return done = true;
    }
    d_.Key("Escape");
    WaitNoMenu(d_, program_.pid(), 5000);
    return false;
  });
  if (!done) return AssertionFailure() << "the menu's first item stays disabled";
  return AssertionSuccess();
}

bool Session::ModeIsViewing() {
  const Rect pane = layout_.ModePane();
  return !d_.Capture(pane).Differs(viewing_mode_, {0, 0, pane.width, pane.height}, 8);
}

bool Session::ModePaneHasText() { return d_.Capture(layout_.ModePane()).InkFraction({0, 0, 200, 200}, 110) > 0.01; }

Point Session::Centre(int file, int rank) const {
  const ViewSquare v = ViewOf(file, rank, turned);
  return reader_->geometry().Centre(v.column, v.row);
}

AssertionResult Session::StartGame(const std::function<AssertionResult(const WindowInfo&)>& in_dialog) {
  if (AssertionResult r = MenuKeysWhenFirstEnabled('g', 'n'); !r) return r;
  std::optional<WindowInfo> box = WaitForBox();
  if (!box || box->title != kNewGameTitle) {
    return AssertionFailure() << "no new-game dialog" << (box ? ": another window " : "")
                              << (box ? box->title : std::string());
  }
  d_.Activate(*box);
  if (in_dialog) {
    if (AssertionResult r = in_dialog(*box); !r) return r;
  } else {
    d_.Key("Return");  // 対局開始, the default button
  }
  if (!d_.WaitForWindowGone(box->id)) return AssertionFailure() << "the new-game dialog stays";
  // A record not saved is offered for saving: not saved here.
  // The game starts, or the question comes first.
  d_.WaitUntil([&] { return !Boxes().empty() || !ModeIsViewing(); });
  if ((box = WaitForBox(0)) && box->title == kSaveQuestionTitle) {
    d_.Activate(*box);
    d_.Key("alt+n");
    if (!d_.WaitForWindowGone(box->id)) return AssertionFailure() << "the save question stays";
  }
  KifuPosition even;
  even.SetInitial(0);
  if (!d_.WaitUntil([&] { return !ModeIsViewing(); })) return AssertionFailure() << "the mode stays record viewing";
  std::string why;
  if (!d_.WaitUntil([&] { return reader_->Shows(d_.Capture(), even, turned, &why); })) {
    return AssertionFailure() << "the even start is not shown: " << why;
  }
  position = even;
  moves.clear();
  return AssertionSuccess();
}

void Session::KeysTo(ViewSquare from, ViewSquare to) {
  for (int c = from.column; c < to.column; ++c) d_.Key("Right");
  for (int c = from.column; c > to.column; --c) d_.Key("Left");
  for (int r = from.row; r < to.row; ++r) d_.Key("Down");
  for (int r = from.row; r > to.row; --r) d_.Key("Up");
}

AssertionResult Session::KeyMove(const KifuMove& move) {
  // The first key shows the cursor where it was; read it off the board.
  std::optional<ViewSquare> at = reader_->KeyCursor(d_.Capture());
  if (!at) {
    d_.Key("Up");
    d_.WaitUntil([&] { return (at = reader_->KeyCursor(d_.Capture())).has_value(); }, 10000);
    if (!at) return AssertionFailure() << "no key cursor shown";
  }
  const ViewSquare from = ViewOf(move.from_file, move.from_rank, turned);
  const ViewSquare to = ViewOf(move.to_file, move.to_rank, turned);
  KeysTo(*at, from);
  std::optional<ViewSquare> now;
  d_.WaitUntil(
      [&] {
        now = reader_->KeyCursor(d_.Capture());
        return now && now->column == from.column && now->row == from.row;
      },
      10000);
  if (!now || now->column != from.column || now->row != from.row) {
    return AssertionFailure() << "the key cursor did not reach the piece to move";
  }
  d_.Key("Return");
  KeysTo(from, to);
  d_.Key("Return");
  return AssertionSuccess();
}

AssertionResult Session::AnswerPrompt(const KifuMove& move, Input input) {
  std::optional<WindowInfo> prompt = WaitForBox();
  if (!prompt) return AssertionFailure() << "no promotion prompt for " << FormatMove(move);
  if (prompt->decorated()) return AssertionFailure() << "the promotion prompt has a frame: " << *prompt;
  // At the square: the prompt touches the destination or lies against it.
  const Rect square = reader_->geometry().Square(ViewOf(move.to_file, move.to_rank, turned).column,
                                                 ViewOf(move.to_file, move.to_rank, turned).row);
  const Rect near{square.x - square.width, square.y - square.height, square.width * 3, square.height * 3};
  if (near.Intersect(prompt->frame).empty()) {
    return AssertionFailure() << "the promotion prompt " << prompt->frame << " is away from the square " << square;
  }
  d_.Shot("promotion-prompt");
  if (input == Input::kKeys) {
    d_.Key(move.promote != 0 ? "Return" : "Escape");
  } else {
    // The promoted piece on the left half, the unpromoted on the right.
    const Rect r = prompt->client;
    d_.Click(r.x + (move.promote != 0 ? r.width / 4 : r.width * 3 / 4), r.y + r.height / 2);
  }
  if (!d_.WaitForWindowGone(prompt->id)) return AssertionFailure() << "the promotion prompt stays";
  return AssertionSuccess();
}

AssertionResult Session::Play(const KifuMove& move, Input input) {
  if (move.IsDrop()) return AssertionFailure() << "drops are not played from the hands here";
  // The user's turn shows on the tool bar: 投了 is offered only then, with
  // the greeting or the reading of a move over.
  if (!d_.WaitUntil([&] { return ToolEnabled(kToolResign); })) {
    return AssertionFailure() << "it never becomes the user's turn";
  }
  switch (input) {
    case Input::kDrag:
      d_.Drag(Centre(move.from_file, move.from_rank), Centre(move.to_file, move.to_rank));
      break;
    case Input::kClicks:
      d_.Click(Centre(move.from_file, move.from_rank));
      d_.Click(Centre(move.to_file, move.to_rank));
      break;
    case Input::kKeys:
      if (AssertionResult r = KeyMove(move); !r) return r;
      break;
  }
  if (position.IsLegalMove(move, false) == 3) {
    if (AssertionResult r = AnswerPrompt(move, input); !r) return r;
  }
  KifuPosition after = position;
  after.MakeMove(move);
  // Shown, or already answered (the computer's reply may follow at once),
  // or the game ended with it.
  std::string why;
  bool shown = false;
  d_.WaitUntil([&] {
    const Image screen = d_.Capture();
    if (reader_->Shows(screen, after, turned, &why)) return shown = true;
    if (reader_->MoveShown(screen, after, turned)) return shown = true;
    return !Boxes().empty();
  });
  position = after;
  moves.push_back(move);
  if (!shown && Boxes().empty()) return AssertionFailure() << FormatMove(move) << " is not shown: " << why;
  return AssertionSuccess();
}

AssertionResult Session::WaitForReply(Turn* turn) {
  std::optional<KifuMove> seen;
  int stable = 0;
  bool ended = false;
  bool result_answered = false;
  const bool done = d_.WaitUntil([&] {
    if (!Boxes().empty()) {
      // A box over the game: "王手です" goes on with it; the result box
      // comes once the game has gone back to record viewing.
      std::optional<WindowInfo> box = WaitForBox();
      d_.Shot("box-" + std::to_string(moves.size()));
      d_.Activate(*box);
      d_.Key("Return");
      d_.WaitForWindowGone(box->id);
      if (ModeIsViewing()) result_answered = ended = true;
      return ended;
    }
    if (ModeIsViewing()) {
      ended = true;
      return true;
    }
    const std::optional<KifuMove> now = reader_->MoveShown(d_.Capture(), position, turned);
    if (now && seen && *now == *seen) {
      ++stable;
    } else {
      stable = 0;
    }
    seen = now;
    return seen.has_value() && stable >= kStableReads;
  });
  if (!done) return AssertionFailure() << "no reply and no end";
  if (ended) {
    // The mode is shown before the box that names the winner.
    if (!result_answered) {
      if (AssertionResult r = AnswerResultBox(); !r) return r;
    } else if (AssertionResult r = CloseReviewPane(15000); !r) {
      return r;
    }
    // The computer's last move may be what ended the game: the board shows
    // the game as followed, or one move on (once the box is off it).
    std::optional<KifuMove> last;
    d_.WaitUntil([&] {
      const Image screen = d_.Capture();
      if (reader_->Shows(screen, position, turned)) return true;
      last = reader_->MoveShown(screen, position, turned);
      return last.has_value();
    });
    if (last) {
      position.MakeMove(*last);
      moves.push_back(*last);
    }
    *turn = Turn::kEnded;
    return AssertionSuccess();
  }
  position.MakeMove(*seen);
  moves.push_back(*seen);
  *turn = Turn::kReply;
  return AssertionSuccess();
}

AssertionResult Session::BoardAgrees() {
  std::string why;
  if (d_.WaitUntil([&] { return reader_->Shows(d_.Capture(), position, turned, &why); })) return AssertionSuccess();
  std::ostringstream line;
  for (const KifuMove& m : moves) line << FormatMove(m) << ' ';
  return AssertionFailure() << "the board does not show the game " << line.str() << "(" << why << ")";
}

AssertionResult Session::AnswerResultBox(bool keep_review) {
  std::optional<WindowInfo> box = WaitForBox();
  if (!box) return AssertionFailure() << "no box at the game's end";
  if (box->title != kProgramTitle) return AssertionFailure() << "another box: " << *box;
  d_.Shot("result");
  d_.Activate(*box);
  d_.Key("Return");
  if (!d_.WaitForWindowGone(box->id)) return AssertionFailure() << "the result box stays";
  if (!d_.WaitUntil([&] { return ModeIsViewing(); })) return AssertionFailure() << "the mode is not record viewing";
  if (keep_review) return AssertionSuccess();
  return CloseReviewPane(15000);
}

AssertionResult Session::CloseReviewPane(int guard_ms) {
  std::optional<WindowInfo> pane;
  if (!d_.WaitUntil([&] { return (pane = Pane(kReviewPaneTitle)).has_value(); }, guard_ms)) {
    FocusMain();
    return AssertionSuccess();  // no review for this game
  }
  d_.Shot("review");
  // Its close box: nothing of the click reaches the board under it.
  d_.ClickCloseButton(*pane);
  if (!d_.WaitUntil([&] { return !Pane(kReviewPaneTitle).has_value(); })) {
    return AssertionFailure() << "the review pane stays after its close box";
  }
  // Back to the board, as a person clicks it before going on.
  FocusMain();
  return AssertionSuccess();
}

AssertionResult Session::ShowsFileStart(const std::string& file_name, const KifuPosition& start) {
  std::optional<WindowInfo> main;
  const std::string title = file_name + " - ";
  if (!d_.WaitUntil([&] { return (main = Main()) && main->title.starts_with(title); })) {
    return AssertionFailure() << "the title is \"" << (main ? main->title : "no main window") << "\", not \""
                              << title << "...\"";
  }
  std::string why;
  if (!d_.WaitUntil([&] { return reader().Shows(d_.Capture(), start, false, &why); })) {
    return AssertionFailure() << "the board is not the record's start: " << why << "\n"
                              << reader().Describe(d_.Capture());
  }
  return AssertionSuccess();
}

int ClockLabelRows(Session& s) {
  const std::optional<Rect> panel = ClockPanel(s.desktop().Capture(), s.layout().view, true);
  if (!panel) return 0;
  const Image labels = s.desktop().Capture({panel->x, panel->y, panel->width / 3, panel->height});
  // Runs of rows with light text on the panel's dark ground; thin frame
  // lines are no text.
  int rows = 0, run = 0;
  for (int y = 0; y <= labels.height(); ++y) {
    const Rect line{0, y, labels.width(), 1};
    const bool ink = y < labels.height() && labels.Fraction(line, [](Rgb c) { return c.Luma() < 45; }) > 0.5 &&
                     labels.Fraction(line, [](Rgb c) { return c.Luma() > 150; }) > 0.0;
    if (ink) {
      ++run;
      continue;
    }
    if (run >= 5) ++rows;
    run = 0;
  }
  return rows;
}

::testing::AssertionResult TypeFirstPlayersMinutes(Desktop& d, const WindowInfo& dialog, std::string_view minutes) {
  d.Key("alt+d");
  std::optional<WindowInfo> now;
  if (!d.WaitUntil([&] {
        now = d.FindWindow(dialog.id);
        return now && now->client.height > dialog.client.height + 40;
      })) {
    return ::testing::AssertionFailure() << "no detailed layout";
  }
  d.Key("alt+t");  // the first player's 無制限
  d.Key("Right");  // 時間設定
  d.Key("Tab");    // its minutes
  d.Key("ctrl+a");
  d.TypeText(minutes);
  return ::testing::AssertionSuccess();
}

}  // namespace kvs::desktop
