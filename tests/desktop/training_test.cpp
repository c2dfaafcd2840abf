// The training modes used through the X server as a person uses them: the
// mate-problem dojo (a problem failed by running out of plies, one solved,
// the grid after each), the street-shogi dojo (a prize won, the solution's
// commentary, the money next time), the certification (its lobby, the score
// table's sorting, a problem won, the save question when a problem replaces
// a changed record) and the certificates (earned by the last
// problem of a level, then seen in their list).
//
// The problems are read from the files beside the program with the record
// library; the user's moves follow their solutions, and where the computer's
// defence leaves the recorded line the test finds the mate itself.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kvshogi_session.h"
#include "records/game_state.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using TrainingScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kTsumeTitle[] = "詰将棋道場";  // the level dialog, the start box, the refusal
constexpr char kDaidoTitle[] = "大道棋道場";
constexpr char kDaidoCommentaryTitle[] = "大道棋道場解説";
constexpr char kGridTitle[] = "問題選択";
constexpr char kLobbyTitle[] = "棋力認定所";
constexpr char kScoreTitle[] = "棋力認定所成績";
constexpr char kNinteiStartTitle[] = "認定所";
constexpr char kCertificateTitle[] = "賞状";
constexpr char kListTitle[] = "獲得賞状一覧";
constexpr char kSettingsFile[] = ".config/kvshogi/settings.ini";

// The grid of the two dojos: 4 x 4 cells over 360 x 360 pixels.
constexpr int kGridSide = 360;
constexpr int kCellSide = kGridSide / 4;

// --- pictures ---------------------------------------------------------------------

bool IsPureRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }

// A dialog's face: its colour in the bottom-left corner.
Rgb Face(const Image& dialog) { return dialog.Pixel(2, dialog.height() - 3); }

// The bands of rows of a dialog's picture with anything on them besides the
// face, and in one band the runs of columns with something on them: the
// controls of a row, left to right.
std::vector<std::pair<int, int>> RowBands(const Image& dialog) {
  const Rgb face = Face(dialog);
  return Runs(dialog.height(), [&](int y) {
    return dialog.Fraction({2, y, dialog.width() - 4, 1}, [&](Rgb c) { return !c.Near(face, 20); }) > 0.0;
  });
}
std::vector<Rect> ControlsIn(const Image& dialog, std::pair<int, int> band) {
  const Rgb face = Face(dialog);
  std::vector<Rect> controls;
  for (const auto& [x0, x1] : Runs(dialog.width(), [&](int x) {
         return x >= 2 && x < dialog.width() - 2 &&
                dialog.Fraction({x, band.first, 1, band.second - band.first}, [&](Rgb c) { return !c.Near(face, 20); }) >
                    0.0;
       })) {
    if (x1 - x0 >= 20) controls.push_back({x0, band.first, x1 - x0, band.second - band.first});
  }
  return controls;
}

// --- windows ----------------------------------------------------------------------

// A box of the program's with the title, once it is shown, activated and
// drawn (two captures alike).
std::optional<WindowInfo> WaitTitled(Session& s, const std::string& title, int guard_ms = kGuardMs) {
  Desktop& d = s.desktop();
  std::optional<WindowInfo> box;
  d.WaitUntil([&] {
    for (const WindowInfo& w : s.Boxes()) {
      if (w.title == title && w.managed) box = w;
    }
    return box.has_value();
  }, guard_ms);
  if (!box) return std::nullopt;
  ActivateAndSettle(d, *box);
  return box;
}

// The box is centred on the main window: within a few pixels across, and
// up and down within its title bar's height (the toolkit places the box
// before the window manager has framed it).
AssertionResult CentredOnMain(Session& s, const WindowInfo& box) {
  const std::optional<WindowInfo> main = s.Main();
  if (!main) return AssertionFailure() << "no main window";
  const Point a = box.frame.center(), b = main->frame.center();
  if (std::abs(a.x - b.x) > 4 || std::abs(a.y - b.y) > box.extents.top + 2) {
    return AssertionFailure() << box.title << " at " << box.frame << " is not centred on the main window "
                              << main->frame;
  }
  return AssertionSuccess();
}

// Answers a message box of the program's with Return.
AssertionResult AnswerBox(Session& s, const std::string& title, const std::string& shot) {
  const std::optional<WindowInfo> box = WaitTitled(s, title);
  if (!box) return AssertionFailure() << "no box \"" << title << "\" " << s.desktop().Shot(shot + "-missing");
  s.desktop().Shot(shot);
  s.desktop().Key("Return");
  if (!s.desktop().WaitForWindowGone(box->id)) return AssertionFailure() << "the box \"" << title << "\" stays";
  return AssertionSuccess();
}

// 対局 → 道場巡り → the item by its access key.
void TrainingMenu(Session& s, char item) {
  s.MenuKeys('g', 'd');
  const int game_x = s.layout().menu_x[kMenuGame];
  WaitForMenu(s.desktop(), s.program().pid(), [&](const WindowInfo& w) { return w.client.x > game_x + 40; });
  s.desktop().Key(std::string(1, item));
}

// --- the settings file ------------------------------------------------------------

// An entry of the settings file in the group whose path ends with `group`
// (file names: "@result" for "Result"; the file escapes Japanese letters
// with '\').
std::optional<std::string> SettingsEntry(const Program& program, const std::string& group, const std::string& entry) {
  const std::optional<std::string> text = program.ReadFile(kSettingsFile);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  bool in_group = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      line.erase(std::remove(line.begin(), line.end(), '\\'), line.end());
      const std::string tail = "/" + group + "]";
      in_group = line == "[" + group + "]" ||
                 (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
    } else if (in_group && line.rfind(entry + "=", 0) == 0) {
      return line.substr(entry.size() + 1);
    }
  }
  return std::nullopt;
}

// The entry once `holds` is true of it, or as it is when the guard passes:
// the program writes the file as the dojo's state changes, not always
// before its next box shows.
std::optional<std::string> SettingsEntryWhen(Desktop& d, const Program& program, const std::string& group,
                                             const std::string& entry,
                                             const std::function<bool(const std::string&)>& holds) {
  std::optional<std::string> value;
  d.WaitUntil([&] { return (value = SettingsEntry(program, group, entry)) && holds(*value); });
  return value;
}

std::function<bool(const std::string&)> Begins(const std::string& prefix) {
  return [prefix](const std::string& value) { return value.rfind(prefix, 0) == 0; };
}

// --- problems ---------------------------------------------------------------------

fs::path ProgramFolder() {
  const char* other = std::getenv("KVS_DESKTOP_PROGRAM");
  return fs::path(other != nullptr && other[0] != '\0' ? other : KVS_PROGRAM).parent_path();
}

// A problem as the program reads it: the start and the solution's moves.
struct Problem {
  KifuPosition start;
  std::vector<KifuMove> line;
};

std::optional<Problem> ReadProblem(const std::string& relative, int format) {
  GameState game;
  const std::string path = (ProgramFolder() / relative).string();
  if (!game.OpenFile(path.c_str(), format, false)) return std::nullopt;
  Problem p;
  p.start = game.record->root->next->position;
  for (int ply = 1; ply <= game.record->GetLineLength(); ++ply) {
    const KifuMove& m = game.record->GetLineNode(ply)->move;
    if (m.type != SASHITE_NORMAL) break;
    p.line.push_back(m);
  }
  return p;
}

// A move of the attacker (the side to move, sente) that mates within
// `plies`, by the rules alone; the legal moves are tried in their order.
std::optional<KifuMove> MateWithin(const KifuPosition& p, int plies) {
  for (const KifuMove& m : LegalMoves(p)) {
    KifuPosition after = p;
    after.MakeMove(m);
    if (!after.InCheck(1)) continue;
    const std::vector<KifuMove> replies = LegalMoves(after);
    bool mates = replies.empty();
    if (!mates && plies >= 3) {
      mates = std::all_of(replies.begin(), replies.end(), [&](const KifuMove& r) {
        KifuPosition next = after;
        next.MakeMove(r);
        return MateWithin(next, plies - 2).has_value();
      });
    }
    if (mates) return m;
  }
  return std::nullopt;
}

// The first board move (no drop) of the position that gives check and
// leaves the defender a reply (`check`), or that gives no check.
std::optional<KifuMove> BoardMove(const KifuPosition& p, bool check) {
  for (const KifuMove& m : LegalMoves(p)) {
    if (m.IsDrop()) continue;
    KifuPosition after = p;
    after.MakeMove(m);
    if (after.InCheck(1) != check) continue;
    if (check && LegalMoves(after).empty()) continue;
    return m;
  }
  return std::nullopt;
}

// --- the lower hand ------------------------------------------------------------------

// The lower hand beside the board, and its picture when it is empty (at the
// even start); its pieces are what differs from that picture.
struct LowerHand {
  Rect area;
  Image empty;
};

std::optional<LowerHand> ReadLowerHand(Session& s) {
  const Image screen = s.desktop().Capture();
  const Rect view = s.layout().view;
  // Right of the board and its rank numbers: the longest light run down the
  // middle of that column is the hand's wood (the clock below it is dark).
  const int left = s.reader().geometry().grid.right() + 40;
  const int middle = (left + view.right()) / 2;
  std::pair<int, int> wood{0, 0};
  for (const auto& run : Runs(view.height, [&](int y) {
         const Rgb c = screen.Pixel(middle, view.y + y);
         return c.Luma() > 100 && !IsSurround(c);
       })) {
    if (run.second - run.first > wood.second - wood.first) wood = run;
  }
  if (wood.second - wood.first < view.height / 5) return std::nullopt;
  LowerHand hand;
  hand.area = {left, view.y + wood.first, view.right() - left, wood.second - wood.first};
  hand.empty = screen.Crop(hand.area);
  return hand;
}

// The groups of pieces the hand shows, one a kind: bands of changed rows
// split at gaps of changed columns. They come in the order the hand is laid
// out: rook, bishop, gold, silver, knight, lance, pawn.
std::vector<Rect> HandPieces(const LowerHand& hand, const Image& now) {
  auto changed = [&](int x, int y) { return !hand.empty.Pixel(x, y).Near(now.Pixel(x, y), 40); };
  std::vector<Rect> groups;
  const int w = hand.area.width, h = hand.area.height;
  for (const auto& [top, bottom] : Runs(h, [&](int y) {
         for (int x = 0; x < w; ++x) {
           if (changed(x, y)) return true;
         }
         return false;
       })) {
    if (bottom - top < 8) continue;
    for (const auto& [left, right] : Runs(w, [&](int x) {
           for (int y = top; y < bottom; ++y) {
             if (changed(x, y)) return true;
           }
           return false;
         }, 6)) {
      if (right - left >= 8) groups.push_back({hand.area.x + left, hand.area.y + top, right - left, bottom - top});
    }
  }
  return groups;
}

// --- playing a problem --------------------------------------------------------------

// A drop dragged from the lower hand onto its square; returns when the board
// shows it, or a box came over it.
AssertionResult PlayDrop(Session& s, const LowerHand& hand, const KifuMove& move) {
  Desktop& d = s.desktop();
  if (!d.WaitUntil([&] { return s.ToolEnabled(kToolResign); })) return AssertionFailure() << "never the user's turn";
  std::vector<int> held;
  for (int kind = KOMA_HI; kind >= KOMA_FU; --kind) {
    if (s.position.GetHandCount(KIFU_GROUP_SENTE, kind) > 0) held.push_back(kind);
  }
  const auto at = std::find(held.begin(), held.end(), move.piece.GetKind());
  if (at == held.end()) return AssertionFailure() << FormatMove(move) << ": no such piece in hand";
  std::vector<Rect> groups;
  if (!d.WaitUntil([&] { return (groups = HandPieces(hand, d.Capture(hand.area))).size() == held.size(); }, 10000)) {
    return AssertionFailure() << "the lower hand " << hand.area << " shows " << groups.size() << " kinds, not "
                              << held.size() << ", differing in "
                              << DiffFraction(hand.empty, d.Capture(hand.area)) << " of its pixels";
  }
  const Rect& group = groups[static_cast<std::size_t>(at - held.begin())];
  const ViewSquare to = ViewOf(move.to_file, move.to_rank, false);
  d.Drag({group.x + group.height / 2, group.center().y}, s.reader().geometry().Centre(to.column, to.row));
  KifuPosition after = s.position;
  after.MakeMove(move);
  bool shown = false;
  d.WaitUntil([&] {
    const Image screen = d.Capture();
    shown = s.reader().Shows(screen, after, false) || s.reader().MoveShown(screen, after, false).has_value();
    return shown || !s.Boxes().empty();
  });
  if (!shown && s.Boxes().empty()) return AssertionFailure() << FormatMove(move) << " is not shown";
  s.position = after;
  s.moves.push_back(move);
  return AssertionSuccess();
}

AssertionResult PlayMove(Session& s, const LowerHand& hand, const KifuMove& move) {
  SCOPED_TRACE(FormatMove(move));
  return move.IsDrop() ? PlayDrop(s, hand, move) : s.Play(move, Input::kDrag);
}

// After the user's move: the computer's reply shown (and followed), or a
// box over the board (the game's end or a refusal), not answered.
enum class Next { kReply, kBox };
AssertionResult WaitForNext(Session& s, Next* next) {
  Desktop& d = s.desktop();
  std::optional<KifuMove> seen;
  int stable = 0;
  const bool done = d.WaitUntil([&] {
    if (!s.Boxes().empty()) {
      *next = Next::kBox;
      return true;
    }
    const std::optional<KifuMove> now = s.reader().MoveShown(d.Capture(), s.position, false);
    stable = now && seen && FormatMove(*now) == FormatMove(*seen) ? stable + 1 : 0;
    seen = now;
    if (seen && stable >= 2) {
      *next = Next::kReply;
      return true;
    }
    return false;
  });
  if (!done) return AssertionFailure() << "no reply and no box " << d.Shot("no-reply");
  if (*next == Next::kReply) {
    s.position.MakeMove(*seen);
    s.moves.push_back(*seen);
  }
  return AssertionSuccess();
}

// Plays the problem's solution against the computer until a box comes (the
// game's end): the recorded move while the game follows the record, else a
// mate found within the plies left.
AssertionResult Solve(Session& s, const LowerHand& hand, const Problem& p, int plies) {
  for (int ply = 0; ply < plies; ply += 2) {
    bool on_line = s.moves.size() < p.line.size();
    for (std::size_t i = 0; on_line && i < s.moves.size(); ++i) {
      on_line = FormatMove(s.moves[i]) == FormatMove(p.line[i]);
    }
    std::optional<KifuMove> move = on_line ? std::optional<KifuMove>(p.line[s.moves.size()])
                                           : MateWithin(s.position, plies - ply);
    if (!move) return AssertionFailure() << "no mate found after the defence left the recorded line";
    if (AssertionResult r = PlayMove(s, hand, *move); !r) return r;
    Next next;
    if (AssertionResult r = WaitForNext(s, &next); !r) return r;
    if (next == Next::kBox) return AssertionSuccess();
  }
  return AssertionFailure() << "the game goes on after the mate";
}

// Waits for the problem's start box (caption given), closed by itself or
// by its button, and for the board to show the problem.
AssertionResult StartBox(Session& s, const std::string& caption, bool press, const KifuPosition& start,
                         const std::string& shot) {
  Desktop& d = s.desktop();
  const std::optional<WindowInfo> box = WaitTitled(s, caption);
  if (!box) return AssertionFailure() << "no start box \"" << caption << "\" " << d.Shot(shot + "-missing");
  d.Shot(shot);
  // At the lower hand's left, the upper hand's top: beside the board, high.
  const BoardGeometry& g = s.reader().geometry();
  if (box->frame.x < g.grid.right() || box->frame.y > g.grid.y + g.grid.height / 2) {
    return AssertionFailure() << "the start box " << box->frame << " is not beside the board's top right "
                              << g.grid;
  }
  if (press) d.Key("Return");  // 開始(&S), its only button
  if (!d.WaitForWindowGone(box->id)) return AssertionFailure() << "the start box stays";
  std::string why;
  if (!d.WaitUntil([&] { return s.reader().Shows(d.Capture(), start, false, &why); })) {
    return AssertionFailure() << "the problem is not shown: " << why << "\n" << s.reader().Describe(d.Capture());
  }
  s.position = start;
  s.moves.clear();
  return AssertionSuccess();
}

// --- the problem grid ------------------------------------------------------------------

struct Grid {
  WindowInfo box;
  Rect area;  // the grid's 360 x 360 pixels on the screen
  // Cell i in the grid's own picture, and on the screen.
  static Rect Local(int i) { return {(i % 4) * kCellSide, (i / 4) * kCellSide, kCellSide, kCellSide}; }
  Rect Cell(int i) const { return {area.x + Local(i).x, area.y + Local(i).y, kCellSide, kCellSide}; }
  Image Picture(Desktop& d) const { return d.Capture(area); }
  Image CellPicture(Desktop& d, int i) const { return d.Capture(Cell(i)); }
};

// The grid fills the selection dialog's lower part, its frame as wide all
// round; a cell still covered has a light top and left edge and a dark
// bottom and right one.
std::optional<Grid> WaitForGrid(Session& s, const std::string& shot) {
  Desktop& d = s.desktop();
  PointerAway(d);
  const std::optional<WindowInfo> box = WaitTitled(s, kGridTitle);
  if (!box) {
    d.Shot(shot + "-missing");
    return std::nullopt;
  }
  const int frame = (box->client.width - kGridSide) / 2;
  Grid grid{*box, {box->client.x + frame, box->client.bottom() - frame - kGridSide, kGridSide, kGridSide}};
  d.Shot(shot);
  return grid;
}

bool CellCovered(const Image& cell) {
  const int n = cell.width();
  return cell.Pixel(n / 2, 0).Luma() > 230 && cell.Pixel(0, n / 2).Luma() > 230 && cell.Pixel(n / 2, n - 1).Luma() < 40 &&
         cell.Pixel(n - 1, n / 2).Luma() < 40;
}

double RedShare(const Image& cell) { return cell.Fraction(cell.Bounds(), IsPureRed); }

// Red pixels along the cell's one-pixel outline.
double RedOutline(const Image& cell) {
  const int n = cell.width();
  int red = 0;
  for (int i = 0; i < n; ++i) {
    red += IsPureRed(cell.Pixel(i, 0)) + IsPureRed(cell.Pixel(i, n - 1)) + IsPureRed(cell.Pixel(0, i)) +
           IsPureRed(cell.Pixel(n - 1, i));
  }
  return red / (4.0 * n);
}

void ChooseCell(Session& s, const Grid& grid, int i) { s.desktop().Click(grid.Cell(i).center()); }

// --- the certification's dialogs ------------------------------------------------------

// Whether a button shows its text in full black (enabled) rather than grey.
bool ButtonEnabled(const Image& button) { return button.InkFraction(button.Bounds(), 80) > 0.0; }

// The lobby's two rows of buttons below its welcome text and rank line: 問題(1),
// 問題(2), 問題(3), 成績(&S); then ７級からやり直し, 終了. Screen rectangles.
std::vector<std::vector<Rect>> LobbyButtons(Desktop& d, const WindowInfo& lobby) {
  const Image picture = d.Capture(lobby.client);
  const std::vector<std::pair<int, int>> bands = RowBands(picture);
  std::vector<std::vector<Rect>> rows;
  for (std::size_t b = bands.size() >= 2 ? bands.size() - 2 : 0; b < bands.size(); ++b) {
    std::vector<Rect> row = ControlsIn(picture, bands[b]);
    for (Rect& r : row) r = {lobby.client.x + r.x, lobby.client.y + r.y, r.width, r.height};
    rows.push_back(row);
  }
  return rows;
}

// The score table's list: its white body, the header's text band and the
// bands of its rows' texts, in the table's picture.
struct ScoreList {
  Rect body;
  std::pair<int, int> header;
  std::vector<std::pair<int, int>> rows;
  // The "#" and "段級" texts of row i, inside the row's focus frame.
  Rect Names(int i) const {
    const int centre = (rows[static_cast<std::size_t>(i)].first + rows[static_cast<std::size_t>(i)].second) / 2;
    return {body.x + 4, centre - 6, 60, 13};
  }
};

std::optional<ScoreList> ReadScoreList(const Image& table) {
  auto white = [&](int y) { return table.Fraction({0, y, table.width(), 1}, [](Rgb c) { return c.Luma() > 250; }) > 0.5; };
  std::pair<int, int> body{0, 0};
  // The focus frame's dotted line across a row does not end the body.
  for (const auto& run : Runs(table.height(), white, 4)) {
    if (run.second - run.first > body.second - body.first) body = run;
  }
  if (body.second - body.first < 100) return std::nullopt;
  const int middle = (body.first + body.second) / 2;
  int left = 0;
  while (left < table.width() && table.Pixel(left, middle).Luma() <= 250) ++left;
  ScoreList list;
  list.body = {left, body.first, table.width() - 2 * left, body.second - body.first};
  const auto bands = Runs(list.body.height, [&](int y) {
    return table.InkFraction({left, list.body.y + y, 100, 1}, 120) > 0.0;
  });
  if (bands.empty()) return std::nullopt;
  list.header = {list.body.y + bands[0].first, list.body.y + bands[0].second};
  for (std::size_t i = 1; i < bands.size(); ++i) {
    list.rows.push_back({list.body.y + bands[i].first, list.body.y + bands[i].second});
  }
  return list;
}

// --- the certificate list -------------------------------------------------------------

// The icons of the certificate list: compact pictures 16 to 40 pixels each
// way (the group boxes' lines, the captions and the button are no icons),
// in reading order. Rectangles in the dialog's picture.
std::vector<Rect> CertificateIcons(const Image& dialog) {
  const Rgb face = Face(dialog);
  const int w = dialog.width(), h = dialog.height();
  std::vector<int> seen(static_cast<std::size_t>(w * h), 0);
  std::vector<Rect> parts;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[static_cast<std::size_t>(y * w + x)] || dialog.Pixel(x, y).Near(face, 30)) continue;
      int x0 = x, x1 = x, y0 = y, y1 = y;
      std::vector<Point> todo{{x, y}};
      seen[static_cast<std::size_t>(y * w + x)] = 1;
      while (!todo.empty()) {
        const Point p = todo.back();
        todo.pop_back();
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x + dx, ny = p.y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[static_cast<std::size_t>(ny * w + nx)]) continue;
            if (dialog.Pixel(nx, ny).Near(face, 30)) continue;
            seen[static_cast<std::size_t>(ny * w + nx)] = 1;
            todo.push_back({nx, ny});
          }
        }
      }
      if (x1 - x0 < 48 && y1 - y0 < 48) parts.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
  }
  // Parts a few pixels apart make one picture.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < parts.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < parts.size() && !merged; ++j) {
        if (parts[i].Inset(-3).Intersect(parts[j]).empty()) continue;
        const int x0 = std::min(parts[i].x, parts[j].x), y0 = std::min(parts[i].y, parts[j].y);
        const int x1 = std::max(parts[i].right(), parts[j].right()), y1 = std::max(parts[i].bottom(), parts[j].bottom());
        parts[i] = {x0, y0, x1 - x0, y1 - y0};
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  std::vector<Rect> icons;
  for (const Rect& r : parts) {
    if (r.width >= 16 && r.height >= 16 && r.width <= 40 && r.height <= 40) icons.push_back(r);
  }
  std::sort(icons.begin(), icons.end(), [](const Rect& a, const Rect& b) {
    return std::abs(a.y - b.y) > 8 ? a.y < b.y : a.x < b.x;
  });
  return icons;
}

// =====================================================================================

// The mate-problem dojo at level 0: problem 5 played with a quiet move (refused
// and taken back) and two checks that do not mate runs out of plies and shows
// the red cross, and cannot be chosen again while others are untried; problem 2
// solved by mouse uncovers its cell, which the pointer marks with a red frame
// while over it. The settings file holds both results.
TEST_F(TrainingScenario, MateProblemDojoFailAndSolve) {
  constexpr int kFailed = 4, kSolved = 1;
  const std::optional<Problem> failing = ReadProblem("training/tsume/0004.ckf", KIFU_FORMAT_CKF);
  const std::optional<Problem> solving = ReadProblem("training/tsume/0001.ckf", KIFU_FORMAT_CKF);
  ASSERT_TRUE(failing && solving) << "the problem files beside the program";
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const std::optional<LowerHand> hand = ReadLowerHand(s);
  ASSERT_TRUE(hand);

  TrainingMenu(s, 't');
  std::optional<WindowInfo> level = WaitTitled(s, kTsumeTitle);
  ASSERT_TRUE(level) << "no level dialog " << Shot("no-level-dialog");
  EXPECT_TRUE(CentredOnMain(s, *level));
  Shot("level-dialog");
  d.Key("Return");  // 対戦開始 with level 0, the level of a new user
  std::optional<Grid> grid = WaitForGrid(s, "fresh-grid");
  ASSERT_TRUE(grid);
  EXPECT_TRUE(CentredOnMain(s, grid->box));
  const Image fresh = grid->Picture(d);
  for (int i = 0; i < 16; ++i) {
    const Image cell = fresh.Crop(Grid::Local(i));
    EXPECT_TRUE(CellCovered(cell)) << "cell " << i + 1 << " is not drawn as a button";
    EXPECT_EQ(RedShare(cell), 0.0) << "cell " << i + 1;
  }

  // Problem 5: a quiet move is refused and taken back.
  ChooseCell(s, *grid, kFailed);
  ASSERT_TRUE(StartBox(s, kTsumeTitle, true, failing->start, "start-box-pressed"));
  EXPECT_FALSE(s.ModeIsViewing());
  const std::optional<KifuMove> quiet = BoardMove(s.position, false);
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(s.Play(*quiet, Input::kDrag));
  ASSERT_TRUE(AnswerBox(s, kTsumeTitle, "give-check"));
  s.position = failing->start;
  s.moves.clear();
  ASSERT_TRUE(s.BoardAgrees()) << "the quiet move was not taken back";
  // Two checks that do not mate: the plies run out with the second reply.
  for (int turn = 0; turn < 2; ++turn) {
    const std::optional<KifuMove> check = BoardMove(s.position, true);
    ASSERT_TRUE(check) << "no check without mate in\n" << s.reader().Describe(d.Capture());
    ASSERT_TRUE(PlayMove(s, *hand, *check));
    Next next;
    ASSERT_TRUE(WaitForNext(s, &next));
    if (turn == 0) {
      ASSERT_EQ(next, Next::kReply) << "the game ended before its plies ran out";
    }
  }
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "over-plies"));  // 手数オーバーです。コンピュータの勝ちです。
  grid = WaitForGrid(s, "grid-after-failure");
  ASSERT_TRUE(grid);
  EXPECT_GT(RedShare(grid->CellPicture(d, kFailed)), 0.02) << "no red cross on the failed cell";
  for (int i = 0; i < 16; ++i) {
    if (i == kFailed) continue;
    EXPECT_LT(DiffFraction(grid->CellPicture(d, i), fresh.Crop(Grid::Local(i))), 0.01)
        << "cell " << i + 1 << " changed";
  }
  EXPECT_EQ(SettingsEntryWhen(d, kvshogi, kTsumeTitle, "@result", Begins("0000100000000000")).value_or("").substr(0, 16),
            "0000100000000000");

  // The failed problem cannot be chosen while others are untried.
  ChooseCell(s, *grid, kFailed);
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "not-choosable"));  // その問題は選択できません
  ASSERT_TRUE(d.FindWindow(grid->box.id)) << "the grid closed";

  // Problem 2 solved by mouse; its start box closes by itself.
  ChooseCell(s, *grid, kSolved);
  ASSERT_TRUE(StartBox(s, kTsumeTitle, false, solving->start, "start-box"));
  ASSERT_TRUE(Solve(s, *hand, *solving, 3));
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "mated"));  // 詰みです。あなたの勝ちです。
  grid = WaitForGrid(s, "grid-after-solve");
  ASSERT_TRUE(grid);
  const Image uncovered = grid->CellPicture(d, kSolved);
  EXPECT_GT(DiffFraction(uncovered, fresh.Crop(Grid::Local(kSolved))), 0.5)
      << "the solved cell still shows its button";
  EXPECT_FALSE(CellCovered(uncovered));
  EXPECT_GT(RedShare(grid->CellPicture(d, kFailed)), 0.02) << "the red cross went";
  EXPECT_EQ(SettingsEntryWhen(d, kvshogi, kTsumeTitle, "@result", Begins("0200100000000000")).value_or("").substr(0, 16),
            "0200100000000000");

  // The pointer over the solved cell frames it in red; over another cell the
  // frame goes.
  RestPointer(d, grid->Cell(kSolved).center());
  EXPECT_TRUE(d.WaitUntil([&] { return RedOutline(grid->CellPicture(d, kSolved)) > 0.9; }, 10000))
      << "no red frame over the solved cell " << Shot("no-hover-frame");
  Shot("hover");
  RestPointer(d, grid->Cell(kSolved + 1).center());
  EXPECT_TRUE(d.WaitUntil([&] { return DiffFraction(grid->CellPicture(d, kSolved), uncovered, 8) == 0.0; }, 10000))
      << "the red frame stays " << Shot("hover-stays");
  EXPECT_LT(RedOutline(grid->CellPicture(d, kSolved + 1)), 0.1) << "an unsolved cell is framed";

  // 終了 leaves the grid; the level dialog's ｷｬﾝｾﾙ the dojo.
  PointerAway(d);
  d.Activate(grid->box);
  d.Key("alt+q");
  ASSERT_TRUE(d.WaitForWindowGone(grid->box.id));
  level = WaitTitled(s, kTsumeTitle);
  ASSERT_TRUE(level) << "no level dialog after the grid";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(level->id));
  KifuPosition even;
  even.SetInitial(0);
  s.position = even;
  s.moves.clear();
  EXPECT_TRUE(s.BoardAgrees()) << "the dojo did not leave an empty record";
  EXPECT_TRUE(d.WaitUntil([&] { return s.ModeIsViewing(); }));
  EXPECT_TRUE(s.Boxes().empty());
  EXPECT_EQ(SettingsEntryWhen(d, kvshogi, kTsumeTitle, "@level", [](const std::string& v) { return v == "0"; }), "0");
}


// The street-shogi dojo: the level dialog shows the money held; problem 7 won
// with its solution pays the prize, replays the solution with its comments,
// and goes back to the grid by way of "メニューに戻ります"; the level dialog then
// shows the new sum, and so does the next start.
TEST_F(TrainingScenario, StreetShogiDojoPrizeAndReplay) {
  constexpr int kProblem = 6;
  const std::optional<Problem> problem = ReadProblem("training/daido/0006.ckf", KIFU_FORMAT_CKF);
  ASSERT_TRUE(problem) << "the problem file beside the program";
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const std::optional<LowerHand> hand = ReadLowerHand(s);
  ASSERT_TRUE(hand);

  PointerAway(d);
  TrainingMenu(s, 'd');
  std::optional<WindowInfo> level = WaitTitled(s, kDaidoTitle);
  ASSERT_TRUE(level) << "no level dialog " << Shot("no-level-dialog");
  EXPECT_TRUE(CentredOnMain(s, *level));
  const Image at_start = d.Capture(level->client);  // 所持金： 10000 Ｇ
  Shot("level-dialog");
  d.Key("Return");
  std::optional<Grid> grid = WaitForGrid(s, "fresh-grid");
  ASSERT_TRUE(grid);
  const Image fresh = grid->Picture(d);

  ChooseCell(s, *grid, kProblem);
  ASSERT_TRUE(StartBox(s, kDaidoTitle, true, problem->start, "start-box"));
  ASSERT_TRUE(Solve(s, *hand, *problem, static_cast<int>(problem->line.size())));
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "mated"));  // 詰みです。あなたの勝ちです。
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "prize"));  // 懸賞金として 1000Ｇ を得ました

  // The solution from its start, with the first comment in the dojo's
  // commentary box; its キャンセル ends the replay.
  std::optional<WindowInfo> comment = WaitTitled(s, kDaidoCommentaryTitle);
  ASSERT_TRUE(comment) << "no commentary " << Shot("no-commentary");
  s.position = problem->start;
  s.moves.clear();
  EXPECT_TRUE(s.BoardAgrees()) << "the replay does not start from the problem";
  Shot("commentary");
  EXPECT_TRUE(CommentaryButtonsWhole(d, *comment));
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(comment->id));
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "back-to-menu"));  // メニューに戻ります
  grid = WaitForGrid(s, "grid-after-prize");
  ASSERT_TRUE(grid);
  EXPECT_GT(DiffFraction(grid->CellPicture(d, kProblem), fresh.Crop(Grid::Local(kProblem))), 0.5)
      << "the solved cell still shows its button";
  const std::optional<std::string> data = SettingsEntryWhen(d, kvshogi, kDaidoTitle, "@data", Begins("0:11000:"));
  EXPECT_EQ(data.value_or("").rfind("0:11000:", 0), 0u) << data.value_or("no money in the settings");
  EXPECT_EQ(SettingsEntryWhen(d, kvshogi, kDaidoTitle, "@result", Begins("0000002000000000")).value_or("").substr(0, 16),
            "0000002000000000");

  // Back in the level dialog: the money shown changed.
  d.Activate(grid->box);
  d.Key("alt+q");
  ASSERT_TRUE(d.WaitForWindowGone(grid->box.id));
  PointerAway(d);
  level = WaitTitled(s, kDaidoTitle);
  ASSERT_TRUE(level);
  const Image after_prize = d.Capture(level->client);
  Shot("level-dialog-after-prize");
  EXPECT_GT(DiffFraction(after_prize, at_start, 60), 0.0) << "the money shown did not change";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(level->id));

  // The next start shows the same sum.
  d.ClickCloseButton(*s.Main());
  ASSERT_TRUE(kvshogi.WaitExit()) << "the program goes on after its close button";
  const std::optional<std::string> settings = kvshogi.ReadFile(kSettingsFile);
  ASSERT_TRUE(settings);
  ProgramOptions again;
  again.files = {{kSettingsFile, *settings}};
  Program& next = Launch(again);
  Session t(d, next);
  ASSERT_TRUE(t.Open());
  PointerAway(d);
  TrainingMenu(t, 'd');
  level = WaitTitled(t, kDaidoTitle);
  ASSERT_TRUE(level);
  Shot("level-dialog-next-start");
  EXPECT_EQ(DiffFraction(d.Capture(level->client), after_prize, 8), 0.0) << "another sum at the next start";
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(level->id));
}

// The certification: the lobby's buttons; 成績 opens the score table, whose
// "#" header sorts the ranks backwards and then back; problem 1 of ７級 won
// against the computer, and the lobby then offers it no more.
TEST_F(TrainingScenario, CertificationLobbyScoreTableAndAProblem) {
  const std::optional<Problem> problem = ReadProblem("training/nintei/0001.bkf", 0);
  ASSERT_TRUE(problem) << "the problem file beside the program";
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  const std::optional<LowerHand> hand = ReadLowerHand(s);
  ASSERT_TRUE(hand);

  PointerAway(d);
  TrainingMenu(s, 'r');
  std::optional<WindowInfo> lobby = WaitTitled(s, kLobbyTitle);
  ASSERT_TRUE(lobby) << "no lobby " << Shot("no-lobby");
  EXPECT_TRUE(CentredOnMain(s, *lobby));
  Shot("lobby");
  std::vector<std::vector<Rect>> buttons = LobbyButtons(d, *lobby);
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_EQ(buttons[0].size(), 4u) << "問題(1) 問題(2) 問題(3) 成績";
  ASSERT_EQ(buttons[1].size(), 2u) << "７級からやり直し 終了";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ButtonEnabled(d.Capture(buttons[0][static_cast<std::size_t>(i)]))) << i;
  // Enter does nothing here.
  d.Key("Return");
  EXPECT_FALSE(d.WaitForWindowGone(lobby->id, 1000)) << "Enter closed the lobby";

  // The score table over the lobby; "#" twice: 11 .. 1, then 1 .. 11 again.
  d.Click(buttons[0][3].center());
  std::optional<WindowInfo> table = WaitTitled(s, kScoreTitle);
  ASSERT_TRUE(table) << "no score table " << Shot("no-score-table");
  PointerAway(d);
  Shot("score-table");
  std::optional<ScoreList> list;
  ASSERT_TRUE(d.WaitUntil([&] {
    list = ReadScoreList(d.Capture(table->client));
    return list && list->rows.size() == 11;
  }, 10000)) << "the table does not show eleven rows: "
             << (list ? ::testing::PrintToString(list->body) + " header " + std::to_string(list->header.first) + " rows " +
                            std::to_string(list->rows.size()) + " first " + std::to_string(list->rows.empty() ? -1 : list->rows[0].first)
                      : std::string("no list"));
  auto names = [&] {
    const Image now = d.Capture(table->client);
    std::vector<Image> rows;
    for (int i = 0; i < 11; ++i) rows.push_back(now.Crop(list->Names(i)));
    return rows;
  };
  const std::vector<Image> ascending = names();
  // Two points of the "#" header far enough apart that two clicks make no
  // double click.
  const int header_y = table->client.y + (list->header.first + list->header.second) / 2;
  const Point header{table->client.x + list->body.x + 4, header_y};
  const Point header_again{table->client.x + list->body.x + 14, header_y};
  auto rows_are = [&](bool reversed) {
    const std::vector<Image> now = names();
    for (int i = 0; i < 11; ++i) {
      if (DiffFraction(now[static_cast<std::size_t>(i)], ascending[static_cast<std::size_t>(reversed ? 10 - i : i)], 40) >
          0.0) {
        return false;
      }
    }
    return true;
  };
  d.Click(header);
  PointerAway(d);
  EXPECT_TRUE(d.WaitUntil([&] { return rows_are(true); }, 10000)) << "not sorted backwards " << Shot("sorted-no");
  Shot("sorted-backwards");
  d.Click(header_again);
  PointerAway(d);
  EXPECT_TRUE(d.WaitUntil([&] { return rows_are(false); }, 10000)) << "not sorted back " << Shot("sorted-back-no");
  d.Activate(*table);
  d.Key("alt+c");
  ASSERT_TRUE(d.WaitForWindowGone(table->id)) << "閉じる did not close the table";
  ASSERT_TRUE(d.FindWindow(lobby->id)) << "the lobby closed with the table";

  // Problem 1: its start box names the goal; the gold drops mate.
  d.Click(buttons[0][0].center());
  ASSERT_TRUE(StartBox(s, kNinteiStartTitle, false, problem->start, "start-box"));
  ASSERT_TRUE(Solve(s, *hand, *problem, static_cast<int>(problem->line.size())));
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "won"));
  PointerAway(d);
  lobby = WaitTitled(s, kLobbyTitle);
  ASSERT_TRUE(lobby) << "no lobby after the problem " << Shot("no-lobby-after");
  Shot("lobby-after-problem-1");
  buttons = LobbyButtons(d, *lobby);
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_EQ(buttons[0].size(), 4u);
  EXPECT_FALSE(ButtonEnabled(d.Capture(buttons[0][0]))) << "問題(1) is offered again";
  EXPECT_TRUE(ButtonEnabled(d.Capture(buttons[0][1])));
  EXPECT_TRUE(ButtonEnabled(d.Capture(buttons[0][2])));
  EXPECT_EQ(SettingsEntryWhen(d, kvshogi, kNinteiStartTitle, "@data", [](const std::string& v) { return v == "0:2:0:0"; }),
            "0:2:0:0");
  EXPECT_EQ(
      SettingsEntryWhen(d, kvshogi, kNinteiStartTitle, "@score0", [](const std::string& v) { return v == "1:0:0:0:0:0"; }),
      "1:0:0:0:0:0");
  // A click on the disabled button starts nothing.
  d.Click(buttons[0][0].center());
  EXPECT_FALSE(d.WaitForWindowGone(lobby->id, 1000)) << "the solved problem started again";

  d.Click(buttons[1][1].center());  // 終了
  ASSERT_TRUE(d.WaitForWindowGone(lobby->id));
  EXPECT_TRUE(s.WaitNoBoxes());
}

// A record changed in record edit: the certification's lobby opens without
// a question, and leaving it keeps the record; the question comes once a
// problem is to replace the record, and 保存しない starts the problem.
TEST_F(TrainingScenario, CertificationAsksToSaveOnlyWhenAProblemReplacesTheRecord) {
  const std::optional<Problem> problem = ReadProblem("training/nintei/0001.bkf", 0);
  ASSERT_TRUE(problem) << "the problem file beside the program";
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  s.MenuKeys('e', 'k');
  ASSERT_TRUE(d.WaitUntil([&] { return !s.ModeIsViewing(); })) << "棋譜編集 did not start";
  KifuMove pawn(7, 7, 7, 6, 0, 0, 0, SASHITE_NORMAL);
  ASSERT_TRUE(s.position.CompleteMove(pawn));
  const BoardGeometry& g = s.reader().geometry();
  d.Drag(g.Centre(ViewOf(7, 7, false).column, ViewOf(7, 7, false).row),
         g.Centre(ViewOf(7, 6, false).column, ViewOf(7, 6, false).row));
  s.position.MakeMove(pawn);
  s.moves.push_back(pawn);
  ASSERT_TRUE(s.BoardAgrees());
  s.MenuKeys('e', 'q');
  ASSERT_TRUE(d.WaitUntil([&] { return s.ModeIsViewing(); })) << "編集終了 did not end record edit";

  PointerAway(d);
  TrainingMenu(s, 'r');
  std::optional<WindowInfo> box = s.WaitForBox();
  ASSERT_TRUE(box) << "no lobby";
  Shot("first-box");
  EXPECT_EQ(box->title, kLobbyTitle) << "asked before the lobby";
  std::optional<WindowInfo> lobby = WaitTitled(s, kLobbyTitle);
  ASSERT_TRUE(lobby) << "no lobby " << Shot("no-lobby");
  std::vector<std::vector<Rect>> buttons = LobbyButtons(d, *lobby);
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_EQ(buttons[1].size(), 2u);
  d.Click(buttons[1][1].center());  // 終了
  ASSERT_TRUE(d.WaitForWindowGone(lobby->id));
  EXPECT_TRUE(s.WaitNoBoxes()) << "a box after the lobby was left " << Shot("after-lobby");
  EXPECT_TRUE(s.BoardAgrees()) << "the record went with the lobby";

  TrainingMenu(s, 'r');
  lobby = WaitTitled(s, kLobbyTitle);
  ASSERT_TRUE(lobby) << "no lobby the second time " << Shot("no-lobby-again");
  buttons = LobbyButtons(d, *lobby);
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_EQ(buttons[0].size(), 4u);
  d.Click(buttons[0][0].center());  // 問題(1)
  const std::optional<WindowInfo> question = WaitTitled(s, kSaveQuestionTitle);
  ASSERT_TRUE(question) << "no question before the problem replaces the record " << Shot("no-question");
  Shot("save-question");
  d.Key("alt+n");  // 保存しない
  ASSERT_TRUE(d.WaitForWindowGone(question->id));
  ASSERT_TRUE(StartBox(s, kNinteiStartTitle, false, problem->start, "start-box"));
}

// The certificates: with fifteen problems of the mate-problem dojo's level 0
// solved in an earlier run, the list shows sixteen alike icons; solving the
// last one shows the certificate, closed by a click; the list then shows its
// icon apart, names it under the pointer, and opens it again on a click.
TEST_F(TrainingScenario, CertificateForTheLastProblemOfALevel) {
  constexpr int kLast = 1;
  const std::optional<Problem> problem = ReadProblem("training/tsume/0001.ckf", KIFU_FORMAT_CKF);
  ASSERT_TRUE(problem) << "the problem file beside the program";
  Desktop& d = desktop();
  // An earlier run leaves its settings; fifteen results are set in them.
  std::string settings;
  {
    Program& first = Launch();
    std::optional<WindowInfo> main = WaitForMainWindow(first);
    ASSERT_TRUE(main);
    d.ClickCloseButton(*main);
    ASSERT_TRUE(first.WaitExit());
    settings = first.ReadFile(kSettingsFile).value_or("");
  }
  const std::size_t at = settings.find("@result=000000000000000000000000000000000000000000000000");
  ASSERT_NE(at, std::string::npos) << settings;
  std::string solved(48, '0');
  std::fill(solved.begin(), solved.begin() + 16, '2');
  solved[kLast] = '0';
  settings.replace(at + 8, 48, solved);
  ProgramOptions options;
  options.files = {{kSettingsFile, settings}};
  Program& kvshogi = Launch(options);
  const std::string no_certificate = SettingsEntry(kvshogi, "@user/(null)", "@certificate").value_or("");
  Session s(d, kvshogi);
  ASSERT_TRUE(s.Open());
  const std::optional<LowerHand> hand = ReadLowerHand(s);
  ASSERT_TRUE(hand);

  // The list: sixteen icons, all alike.
  auto open_list = [&](const std::string& shot) {
    PointerAway(d);
    s.MenuKeys('v', 'g');
    const std::optional<WindowInfo> list = WaitTitled(s, kListTitle);
    d.Shot(shot);
    return list;
  };
  std::optional<WindowInfo> list = open_list("list-none-earned");
  ASSERT_TRUE(list) << "no certificate list";
  EXPECT_TRUE(CentredOnMain(s, *list));
  const Image unearned = d.Capture(list->client);
  const std::vector<Rect> icons = CertificateIcons(unearned);
  ASSERT_EQ(icons.size(), 16u) << "icons in the list";
  for (std::size_t i = 1; i < icons.size(); ++i) {
    EXPECT_EQ(DiffFraction(unearned.Crop(icons[i]), unearned.Crop(icons[0]), 8), 0.0) << "icon " << i << " differs";
  }
  d.Key("Return");
  ASSERT_TRUE(d.WaitForWindowGone(list->id));

  // The last problem of level 0.
  TrainingMenu(s, 't');
  std::optional<WindowInfo> level = WaitTitled(s, kTsumeTitle);
  ASSERT_TRUE(level);
  d.Key("Return");
  std::optional<Grid> grid = WaitForGrid(s, "grid-fifteen-solved");
  ASSERT_TRUE(grid);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(CellCovered(grid->CellPicture(d, i)), i == kLast) << "cell " << i + 1;
  ChooseCell(s, *grid, kLast);
  ASSERT_TRUE(StartBox(s, kTsumeTitle, true, problem->start, "start-box"));
  ASSERT_TRUE(Solve(s, *hand, *problem, 3));
  ASSERT_TRUE(AnswerBox(s, kProgramTitle, "mated"));
  std::optional<WindowInfo> certificate = WaitTitled(s, kCertificateTitle);
  ASSERT_TRUE(certificate) << "no certificate " << Shot("no-certificate");
  EXPECT_TRUE(CentredOnMain(s, *certificate));
  Shot("certificate");
  const Image awarded = d.Capture(certificate->client);
  EXPECT_GT(awarded.InkFraction(awarded.Bounds(), 60), 0.01) << "no texts on the certificate";
  d.Click(certificate->client.center());
  ASSERT_TRUE(d.WaitForWindowGone(certificate->id)) << "a click did not close the certificate";
  grid = WaitForGrid(s, "grid-all-solved");
  ASSERT_TRUE(grid);
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(CellCovered(grid->CellPicture(d, i))) << "cell " << i + 1;
  d.Key("alt+q");
  ASSERT_TRUE(d.WaitForWindowGone(grid->box.id));
  level = WaitTitled(s, kTsumeTitle);
  ASSERT_TRUE(level);
  d.Key("Escape");
  ASSERT_TRUE(d.WaitForWindowGone(level->id));
  EXPECT_NE(SettingsEntryWhen(d, kvshogi, "@user/(null)", "@certificate",
                              [&](const std::string& v) { return v != no_certificate; })
                .value_or(no_certificate),
            no_certificate)
      << "the certificate is not stored";
  EXPECT_EQ(SettingsEntryWhen(d, kvshogi, kTsumeTitle, "@result", Begins(std::string(16, '2'))).value_or("").substr(0, 16),
            std::string(16, '2'));

  // The list: the first icon alone changed.
  list = open_list("list-one-earned");
  ASSERT_TRUE(list);
  const Image earned = d.Capture(list->client);
  ASSERT_EQ(CertificateIcons(earned).size(), 16u);
  EXPECT_GT(DiffFraction(earned.Crop(icons[0]), unearned.Crop(icons[0]), 40), 0.05) << "the earned icon looks the same";
  for (std::size_t i = 1; i < icons.size(); ++i) {
    EXPECT_EQ(DiffFraction(earned.Crop(icons[i]), unearned.Crop(icons[i]), 8), 0.0) << "icon " << i << " changed";
  }
  // Its name under the pointer; over an unearned icon the line is empty again.
  const Point first{list->client.x + icons[0].center().x, list->client.y + icons[0].center().y};
  const Point second{list->client.x + icons[1].center().x, list->client.y + icons[1].center().y};
  RestPointer(d, first);
  EXPECT_TRUE(d.WaitUntil([&] { return DiffFraction(d.Capture(list->client), earned, 40) > 0.0; }, 10000))
      << "no name under the pointer";
  Shot("list-hover");
  RestPointer(d, second);
  EXPECT_TRUE(d.WaitUntil([&] { return DiffFraction(d.Capture(list->client), earned, 8) == 0.0; }, 10000))
      << "the name stays over an unearned icon " << Shot("list-hover-stays");
  // A click on it shows the same certificate again.
  d.Click(first);
  certificate = WaitTitled(s, kCertificateTitle);
  ASSERT_TRUE(certificate) << "no certificate from the list " << Shot("no-certificate-from-list");
  Shot("certificate-from-list");
  EXPECT_EQ(DiffFraction(d.Capture(certificate->client), awarded, 8), 0.0) << "another certificate";
  d.Click(certificate->client.center());
  ASSERT_TRUE(d.WaitForWindowGone(certificate->id));
  ASSERT_TRUE(d.FindWindow(list->id)) << "the list closed with the certificate";
  d.Activate(*list);
  d.Key("Return");
  ASSERT_TRUE(d.WaitForWindowGone(list->id));
}

}  // namespace
}  // namespace kvs::desktop
