/*
 * Works out what the program under test is showing by testing the colours of captured pixels.
 * FindMainLayout splits the window into bars and board view, FindBoard finds the nine by nine grid
 * inside a view, and BoardReader passes squares of that grid through Look, which reduces each to
 * occupied, upright, promoted and a coarse shape. Learn must first see a known position before
 * unpromoted kinds can be told apart; until then a square is judged by occupancy, direction and
 * promotion. The waiting helpers poll until successive captures or frames agree, since a window
 * can be mapped before it is painted or sized.
 */
#include "kvshogi_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace kvs::desktop {

namespace {

// The grid on which a piece's strokes are compared.
constexpr int kShapeCells = 16;

// Darkness alone is not enough: a dark green such as (20, 60, 20) is turned away because 60 is
// more than 20 + 10, so a shadowed part of the surround cannot lengthen a line.
bool IsLine(Rgb c) {
  // The board's lines are near-black brown; the surround is green.
  return c.Luma() < 90 && static_cast<int>(c.g) <= static_cast<int>(c.r) + 10;
}

// Serves both the key cursor's frame and the letters of promoted pieces. The last test asks for a
// clear lead of red over green: (150, 90, 90) passes the first three but leads by 60, so it is not
// red.
bool IsRed(Rgb c) { return c.r > 140 && c.g < 100 && c.b < 100 && c.r - c.g > 70; }

// One channel over the limit is enough, and a difference of exactly `by` still counts as the same
// colour.
bool Differs(Rgb a, Rgb b, int by) {
  return std::abs(a.r - b.r) > by || std::abs(a.g - b.g) > by || std::abs(a.b - b.b) > by;
}

// Bands of rows (or columns) where the test holds, as [first, last] pairs.
std::vector<std::pair<int, int>> Bands(const std::vector<bool>& on) {
  // Both ends are inclusive, so a band's size is last - first + 1. For off, on, on, off, on the
  // result is {1, 2} and {4, 4}.
  std::vector<std::pair<int, int>> bands;
  for (int i = 0; i < static_cast<int>(on.size()); ++i) {
    if (!on[static_cast<std::size_t>(i)]) continue;
    if (!bands.empty() && bands.back().second == i - 1) {
      bands.back().second = i;
    } else {
      bands.emplace_back(i, i);
    }
  }
  return bands;
}

// Half-open, unlike the pairs from Bands, so length() needs no + 1 and a default Run is empty.
struct Run {
  int start = 0;
  int end = 0;  // one past
  int length() const { return end - start; }
};

// Scans x0 up to but not including x1. The first of several equally long runs is kept, and a row
// without line pixels gives an empty run at 0.
Run LongestRun(const Image& image, int y, int x0, int x1) {
  Run best, current;
  for (int x = x0; x < x1; ++x) {
    if (IsLine(image.Pixel(x, y))) {
      if (current.length() == 0) current.start = x;
      current.end = x + 1;
      if (current.length() > best.length()) best = current;
    } else {
      current = {};
    }
  }
  return best;
}

// The tool bar's buttons in a picture of the bar: columns whose middle rows
// differ from the bar's own colour; parts a few pixels apart make one
// picture, and a separator is a thin line.
std::vector<Point> ToolCentres(const Image& bar, const Rect& where) {
  // `bar` has its own coordinates starting at 0, while `where` is the bar's place on the screen;
  // the centres returned are screen points, ready to be clicked.
  std::vector<Point> tools;
  if (bar.width() < 2 || bar.height() < 16) return tools;
  // The bar's own colour is taken from its second column at mid-height, so that spot has to be
  // free of any button picture.
  const Rgb background = bar.Pixel(1, bar.height() / 2);
  std::vector<bool> ink(static_cast<std::size_t>(bar.width()), false);
  for (int bx = 0; bx < bar.width(); ++bx) {
    for (int by = bar.height() / 2 - 8; by <= bar.height() / 2 + 8; ++by) {
      if (Differs(bar.Pixel(bx, by), background, 24)) {
        ink[static_cast<std::size_t>(bx)] = true;
        break;
      }
    }
  }
  std::vector<std::pair<int, int>> groups;
  for (const auto& band : Bands(ink)) {
    // With inclusive ends, a difference of 4 means three blank columns between. Bands {10, 14} and
    // {18, 25} differ by 4 and become one group {10, 25}, whose width is 16 and whose centre is
    // column 17.
    if (!groups.empty() && band.first - groups.back().second <= 4) {
      groups.back().second = band.second;
    } else {
      groups.push_back(band);
    }
  }
  for (const auto& g : groups) {
    const int width = g.second - g.first + 1;
    // Narrower than 5 is a separator; wider than 48 is taken for something other than a single
    // button.
    if (width >= 5 && width <= 48) tools.push_back({where.x + (g.first + g.second) / 2, where.y + bar.height() / 2});
  }
  return tools;
}

}  // namespace

// Green has to lead red by more than 25 and blue by more than 15, which leaves out greys and
// browns at any brightness.
bool IsSurround(Rgb c) { return c.g > c.r + 25 && c.g > c.b + 15; }

// Searches one corner of the view: the right 22 percent of the lower half, or the left 22 percent
// of the upper half. The result is the bounding box, in screen coordinates, of the dark pixels
// there that are not surround, so any other dark pixel in that corner would widen it.
std::optional<Rect> ClockPanel(const Image& screen, const Rect& view, bool lower) {
  const int x0 = lower ? view.x + view.width * 78 / 100 : view.x;
  const int x1 = lower ? view.right() : view.x + view.width * 22 / 100;
  const int y0 = lower ? view.y + view.height / 2 : view.y;
  const int y1 = lower ? view.bottom() : view.y + view.height / 2;
  int left = x1, top = y1, right = -1, bottom = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb c = screen.Pixel(x, y);
      if (c.Luma() >= 45 || IsSurround(c)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // `right` keeps its starting -1 when no dark pixel was met, which means there is no panel.
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

// `where` narrows the choice when several menus could match; an empty function accepts any. Each
// poll judges the first matching popup and no other. Gives nullopt if none settles within
// guard_ms.
std::optional<WindowInfo> WaitForMenu(Desktop& desktop, int pid, const std::function<bool(const WindowInfo&)>& where,
                                      int guard_ms) {
  // A menu is mapped before it is painted, and until then the screen shows
  // what was under it. It counts once its light face is up and stays as it is.
  std::optional<WindowInfo> found;
  std::optional<Image> previous;
  const bool shown = desktop.WaitUntil(
      [&] {
        for (const WindowInfo& w : desktop.Popups()) {
          if (w.pid == pid && w.type == "POPUP_MENU" && w.client.width > 20 && (!where || where(w))) {
            Image face = desktop.Capture(w.client);
            const Rect all{0, 0, face.width(), face.height()};
            // Light rows, or the highlight the keyboard puts on one of them.
            const bool painted = face.Fraction(all, [](Rgb c) {
              return c.Luma() > 200 || (c.b > c.r + 60 && c.b > 150);
            }) > 0.7;
            // Compares with the previous poll, so it must be worked out before `found` and
            // `previous` are overwritten below. The same window id is required, otherwise two
            // different menus could pass for one steady menu, and the sizes are checked before the
            // pixels.
            const bool steady = painted && found && found->id == w.id && previous &&
                                previous->width() == face.width() && previous->height() == face.height() &&
                                !face.Differs(*previous, all);
            found = w;
            previous = std::move(face);
            return steady;
          }
        }
        return false;
      },
      guard_ms);
  // `found` is filled as soon as a menu is seen, even one not yet steady, so the result of the
  // wait decides and not `found`.
  if (!shown) return std::nullopt;
  return found;
}

// True once no menu of this process is left among the popups; false if one is still up after
// guard_ms.
bool WaitNoMenu(Desktop& desktop, int pid, int guard_ms) {
  return desktop.WaitUntil(
      [&] {
        for (const WindowInfo& w : desktop.Popups()) {
          if (w.pid == pid && w.type == "POPUP_MENU") return false;
        }
        return true;
      },
      guard_ms);
}

Rect MainLayout::ModePane() const {
  // The pane is as wide as its longest text, "棋譜鑑賞" (four wide letters).
  return {status_bar.x + 2, status_bar.y + 2, std::min(64, status_bar.width - 4), status_bar.height - 4};
}

// menu_x holds the left edge of each opened menu, which stands in for its title's left edge; 12
// pixels further right lands on the title. An index past the menus recorded throws
// std::out_of_range.
Point MainLayout::MenuTitle(std::size_t menu) const {
  return {menu_x.at(menu) + 12, menu_bar.y + menu_bar.height / 2};
}

// Drives the program as well as looking at it: it opens the menus with real keys, so `main` must
// be the window that receives them. On failure `why`, if given, gets the reason, and a menu may
// still be open.
std::optional<MainLayout> FindMainLayout(Desktop& desktop, const WindowInfo& main, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<MainLayout> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  MainLayout layout;
  layout.client = main.client;
  // Captured before a menu is opened, since a menu hanging over the view would cover the green
  // column scanned below.
  const Image screen = desktop.Capture();
  const int x = main.client.x + 2;
  int top = -1, bottom = -1;
  // The first green pixel from above and the last from below bound the view. What lies between
  // them in this column does not matter.
  for (int y = main.client.y; y < main.client.bottom(); ++y) {
    if (IsSurround(screen.Pixel(x, y))) {
      top = y;
      break;
    }
  }
  for (int y = main.client.bottom() - 1; y >= main.client.y; --y) {
    if (IsSurround(screen.Pixel(x, y))) {
      bottom = y + 1;
      break;
    }
  }
  if (top < 0 || bottom <= top) return fail("no board view (green surround) in the window");
  layout.view = {main.client.x, top, main.client.width, bottom - top};
  layout.status_bar = {main.client.x, bottom, main.client.width, main.client.bottom() - bottom};

  // The menus, from where each opens: Alt+F opens the first, Right the next.
  const int pid = main.pid;
  desktop.Key("alt+f");
  std::optional<WindowInfo> first = WaitForMenu(desktop, pid, {}, 10000);
  if (!first) return fail("Alt+F opened no menu");
  // The bar's height comes from where the first menu begins: a client area at y 100 with its menu
  // at y 122 gives a bar 22 high.
  layout.menu_bar = {main.client.x, main.client.y, main.client.width, first->client.y - main.client.y};
  layout.menu_x.push_back(first->client.x);
  for (int i = 1; i < 5; ++i) {
    const int previous = layout.menu_x.back();
    desktop.Key("Right");
    // The former menu may still be up just after the key, so a menu counts as the next one only
    // when its x differs from the last recorded.
    std::optional<WindowInfo> next =
        WaitForMenu(desktop, pid, [&](const WindowInfo& w) { return w.client.x != previous; }, 10000);
    if (!next) return fail("Right did not move to the next menu");
    layout.menu_x.push_back(next->client.x);
  }
  desktop.Key("Escape");
  // The tool bar lies under the open menu, so the menu has to be gone before the bar is captured.
  WaitNoMenu(desktop, pid);

  layout.tool_bar = {main.client.x, layout.menu_bar.bottom(), main.client.width, top - layout.menu_bar.bottom()};
  if (layout.tool_bar.height < 16) return fail("no tool bar between the menu bar and the view");
  // The buttons, once the bar is drawn and stays as it is.
  std::vector<Point> previous;
  // Two polls running must find the same non-empty list of centres. If that never happens the
  // layout is still returned, with the centres of the last poll, which may be none.
  desktop.WaitUntil([&] {
    layout.tools = ToolCentres(desktop.Capture(layout.tool_bar), layout.tool_bar);
    const bool settled = !layout.tools.empty() && layout.tools == previous;
    previous = layout.tools;
    return settled;
  });
  return layout;
}

// Both edges are rounded from the grid's origin, not by adding a rounded width, so neighbours
// share an edge and no error builds up. With a grid 400 wide, column 0 spans 0 to 44, column 1
// spans 44 to 89, and column 8 ends at exactly 400.
Rect BoardGeometry::Square(int column, int row) const {
  const double w = grid.width / 9.0, h = grid.height / 9.0;
  const int left = grid.x + static_cast<int>(std::lround(column * w));
  const int right = grid.x + static_cast<int>(std::lround((column + 1) * w));
  const int upper = grid.y + static_cast<int>(std::lround(row * h));
  const int lower = grid.y + static_cast<int>(std::lround((row + 1) * h));
  return {left, upper, right - left, lower - upper};
}

// Looks for the board by its ten horizontal lines and then confirms it by the ten vertical ones.
// The grid returned is in screen coordinates; nullopt means no set of lines passed all the tests.
std::optional<BoardGeometry> FindBoard(const Image& screen, const Rect& view) {
  const Rect area = view.Intersect(screen.Bounds());
  // Rows crossed by a long thin dark line.
  const int min_run = area.width * 3 / 10;
  std::vector<bool> long_row(static_cast<std::size_t>(area.height), false);
  std::vector<Run> runs(static_cast<std::size_t>(area.height));
  for (int y = 0; y < area.height; ++y) {
    const Run r = LongestRun(screen, area.y + y, area.x, area.right());
    runs[static_cast<std::size_t>(y)] = r;
    // A row qualifies when its longest dark run covers 30 percent of the view, for example 240
    // pixels in a view 800 wide. Letters and clocks are shorter than that as a rule.
    long_row[static_cast<std::size_t>(y)] = r.length() >= min_run;
  }
  struct Line {
    int y;
    Run run;
  };
  std::vector<Line> lines;
  for (const auto& band : Bands(long_row)) {
    if (band.second - band.first + 1 > 6) continue;  // a dark block, not a line
    // A line may be several pixels thick; its middle row stands for it, with the run measured on
    // that row.
    const int mid = (band.first + band.second) / 2;
    lines.push_back({area.y + mid, runs[static_cast<std::size_t>(mid)]});
  }
  // Ten lines of the same extent, evenly spaced.
  for (std::size_t i = 0; i + 9 < lines.size(); ++i) {
    // Collects the lines whose two ends lie within 3 pixels of line i's. Other long lines in the
    // view have different ends and drop out; exactly ten must remain.
    std::vector<Line> same{lines[i]};
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (std::abs(lines[j].run.start - lines[i].run.start) <= 3 &&
          std::abs(lines[j].run.end - lines[i].run.end) <= 3) {
        same.push_back(lines[j]);
      }
    }
    if (same.size() != 10) continue;
    // Ten lines enclose nine gaps. Each line may stray 3 pixels from its even place, which allows
    // for rounding, and a pitch of 8 or less is too small to be a board.
    const double pitch = (same.back().y - same.front().y) / 9.0;
    bool even = pitch > 8;
    for (std::size_t k = 0; k < same.size() && even; ++k) {
      even = std::abs(same[k].y - (same.front().y + pitch * static_cast<double>(k))) <= 3;
    }
    if (!even) continue;
    BoardGeometry g;
    // The run includes the pixels of both outer lines, so the distance between them is one less: a
    // run from 100 to 460 is 361 long and gives a width of 360.
    g.grid = {same.front().run.start, same.front().y, same.front().run.length() - 1, same.back().y - same.front().y};
    // The vertical lines must be there too.
    bool columns = true;
    for (int c = 0; c <= 9 && columns; ++c) {
      const int cx = g.grid.x + static_cast<int>(std::lround(c * g.grid.width / 9.0));
      int dark = 0;
      for (int y = g.grid.y; y < g.grid.bottom(); ++y) {
        // Looks up to 2 pixels to either side of the expected column, to allow for rounding and
        // line thickness. The break counts a row once however thick the line is.
        for (int dx = -2; dx <= 2; ++dx) {
          if (IsLine(screen.Pixel(cx + dx, y))) {
            ++dark;
            break;
          }
        }
      }
      // A tenth of the rows may be missing, so a line partly hidden does not lose the board.
      columns = dark >= g.grid.height * 9 / 10;
    }
    if (columns) return g;
  }
  return std::nullopt;
}

// Judges a single square from its pixels, without knowing what should stand there. The fields
// after `occupied` keep their defaults on an empty square, so callers must test `occupied` before
// relying on direction or shape.
SquareLook Look(const Image& screen, const Rect& square) {
  SquareLook look;
  // The edges: the key cursor's frame lies just inside the lines.
  const Rect edge = square.Inset(1);
  for (int y = edge.y; y < edge.bottom(); ++y) {
    for (int x = edge.x; x < edge.right(); ++x) {
      const bool border = x < edge.x + 4 || x >= edge.right() - 4 || y < edge.y + 4 || y >= edge.bottom() - 4;
      // Counts red within 4 pixels of the rim. This includes any red letter that reaches so far,
      // so the count is a measure for KeyCursor to weigh and not yet proof of a frame.
      if (border && IsRed(screen.Pixel(x, y))) ++look.red_frame;
    }
  }
  // Inside: the lines and the star points at the corners left out.
  const Rect inner = square.Inset(std::max(3, square.width / 9));
  std::vector<int> lumas;
  lumas.reserve(static_cast<std::size_t>(inner.width * inner.height));
  int red = 0;
  for (int y = inner.y; y < inner.bottom(); ++y) {
    for (int x = inner.x; x < inner.right(); ++x) {
      const Rgb c = screen.Pixel(x, y);
      lumas.push_back(c.Luma());
      if (IsRed(c)) ++red;
    }
  }
  if (lumas.empty()) return look;
  std::vector<int> sorted = lumas;
  // Takes the brightness that nine tenths of the pixels do not exceed, so a few glaring pixels
  // have no say. nth_element reorders its input, hence the copy: `lumas` must stay in pixel order
  // for the look-ups below.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() * 9 / 10), sorted.end());
  const int bright = sorted[sorted.size() * 9 / 10];
  // Strokes (letters and outline) are near black; the wood and the piece
  // are far lighter, and so is the darkened wood of the last move's square
  // (its piece keeps its colour).
  const int threshold = std::min(bright * 45 / 100, 72);
  int dark = 0;
  std::vector<bool> dark_rows(static_cast<std::size_t>(inner.height), false);
  std::vector<bool> dark_columns(static_cast<std::size_t>(inner.width), false);
  for (int y = 0; y < inner.height; ++y) {
    for (int x = 0; x < inner.width; ++x) {
      if (lumas[static_cast<std::size_t>(y * inner.width + x)] >= threshold) continue;
      ++dark;
      dark_rows[static_cast<std::size_t>(y)] = true;
      dark_columns[static_cast<std::size_t>(x)] = true;
    }
  }
  const int area = inner.width * inner.height;
  // Three percent dark pixels make a piece, one percent red pixels a promoted one. In an inner
  // area of 35 by 35, that is 1225 pixels, it takes 37 dark and 13 red.
  look.occupied = dark * 100 >= area * 3;
  look.promoted = look.occupied && red * 100 >= area;
  if (!look.occupied) return look;
  // The piece is the widest unbroken band of rows and of columns with
  // strokes; specks beside it (a line's edge, a darkened square's rim) are
  // left out.
  auto widest = [](const std::vector<bool>& on) {
    // Starts as a band of negative length, so even a band of a single row replaces it. An occupied
    // square has at least one dark pixel, so a real band is found both ways.
    std::pair<int, int> best{0, -1};
    for (const auto& band : Bands(on)) {
      if (band.second - band.first > best.second - best.first) best = band;
    }
    return best;
  };
  const auto [top, bottom] = widest(dark_rows);
  const auto [left, right] = widest(dark_columns);
  // A piece is wide at its foot and pointed at its head: the foot's line is
  // the wider end.
  const int band = std::max(2, (bottom - top + 1) * 15 / 100);
  // Distance between the outermost strokes in the given rows. Rows without any stroke give a
  // negative value, which counts as narrower than any real end.
  auto spread = [&](int from, int to) {
    int lo = inner.width, hi = -1;
    for (int y = from; y <= to; ++y) {
      for (int x = 0; x < inner.width; ++x) {
        if (lumas[static_cast<std::size_t>(y * inner.width + x)] < threshold) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
    }
    return hi - lo;
  };
  // Equal ends count as not upright.
  look.upright = spread(top, top + band) < spread(bottom - band, bottom);
  // The strokes on a fixed grid over the piece's extent.
  look.shape.assign(kShapeCells * kShapeCells, false);
  const int w = right - left + 1, h = bottom - top + 1;
  for (int cy = 0; cy < kShapeCells; ++cy) {
    for (int cx = 0; cx < kShapeCells; ++cx) {
      // Stretches the piece's extent over 16 by 16 cells, so that size and small shifts do not
      // affect the comparison. For a piece 30 wide, cell 0 covers column 0 and cell 1 covers
      // columns 1 and 2.
      const int x0 = left + cx * w / kShapeCells, x1 = left + (cx + 1) * w / kShapeCells;
      const int y0 = top + cy * h / kShapeCells, y1 = top + (cy + 1) * h / kShapeCells;
      int n = 0, d = 0;
      // When the piece is smaller than 16 pixels, integer division can leave a cell empty; the max
      // gives it one pixel all the same, so n is never 0.
      for (int y = y0; y < std::max(y1, y0 + 1); ++y) {
        for (int x = x0; x < std::max(x1, x0 + 1); ++x) {
          ++n;
          if (lumas[static_cast<std::size_t>(y * inner.width + x)] < threshold) ++d;
        }
      }
      // A cell is set when at least 30 percent of its pixels are strokes.
      look.shape[static_cast<std::size_t>(cy * kShapeCells + cx)] = d * 10 >= n * 3;
    }
  }
  return look;
}

// Turns a file and rank, both from 1, into a column and row from 0, counted from the top left as
// drawn. File 7, rank 7 is column 2, row 6, and on a turned board column 6, row 2.
ViewSquare ViewOf(int file, int rank, bool turned) {
  return turned ? ViewSquare{file - 1, 9 - rank} : ViewSquare{9 - file, rank - 1};
}

namespace {

// Number of cells that differ. Unequal sizes, such as an empty shape against a learnt one, give
// 256, the greatest distance there is.
int ShapeDistance(const std::vector<bool>& a, const std::vector<bool>& b) {
  if (a.size() != b.size()) return kShapeCells * kShapeCells;
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d += a[i] != b[i] ? 1 : 0;
  return d;
}

}  // namespace

// The screen must really show `p`, turned as stated, because each shape is filed under the kind
// the position names. Earlier shapes are dropped first. Kinds that do not stand on the board in
// `p` stay unlearnt.
void BoardReader::Learn(const Image& screen, const KifuPosition& p, bool turned) {
  for (auto& side : shapes_) {
    for (auto& s : side) s.clear();
  }
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const KomaCode k = p.GetSquare(file, rank);
      if (k.IsEmpty() || k.GetKind() > KOMA_OU) continue;
      const ViewSquare v = ViewOf(file, rank, turned);
      const SquareLook look = Look(screen, geometry_.Square(v.column, v.row));
      // Filed by the direction seen, since the same letter upside down makes a different shape.
      // The first square found for a kind supplies its shape and later ones are ignored.
      auto& slot = shapes_[look.upright ? 1 : 0][static_cast<std::size_t>(k.GetKind())];
      if (slot.empty()) slot = look.shape;
    }
  }
  learnt_ = true;
  learnt_turned_ = turned;
}

// Returns 0 when nothing is learnt for this direction. The starting distance of 257 lets even a
// shape that differs in all 256 cells win, and a tie goes to the lower kind. An unlearnt kind
// cannot be returned, so its piece is taken for another.
int BoardReader::NearestKind(const SquareLook& look, bool upright) const {
  int best = 0, best_distance = kShapeCells * kShapeCells + 1;
  for (int kind = 1; kind <= KOMA_OU; ++kind) {
    const auto& shape = shapes_[upright ? 1 : 0][static_cast<std::size_t>(kind)];
    if (shape.empty()) continue;
    const int d = ShapeDistance(look.shape, shape);
    if (d < best_distance) {
      best_distance = d;
      best = kind;
    }
  }
  return best;
}

// Goes from coarse to fine and stops at the first disagreement, which is the one reported. `say`
// returns false, so it can stand as the result itself; `why` may be null.
bool BoardReader::SquareAgrees(const SquareLook& look, KomaCode koma, bool turned, std::string* why) const {
  auto say = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (koma.IsEmpty()) return look.occupied ? say("a piece where the square is empty") : true;
  if (!look.occupied) return say("empty where a piece stands");
  // Side 0 is drawn upright on a board that is not turned; turning the board swaps this for both
  // sides.
  const bool upright = (koma.GetSide() == 0) != turned;
  if (look.upright != upright) return say(upright ? "the piece is turned" : "the piece is upright");
  const bool promoted = koma.GetKind() > KOMA_PROMOTED;
  if (look.promoted != promoted) return say(promoted ? "not promoted" : "promoted");
  // Unpromoted kinds are told apart by their learnt shapes.
  if (!promoted && learnt_ && learnt_turned_ == turned) {
    const int seen = NearestKind(look, upright);
    if (seen != 0 && seen != koma.GetKind()) {
      return say("kind " + std::to_string(seen) + " where kind " + std::to_string(koma.GetKind()) + " stands");
    }
  }
  return true;
}

// Compares the 81 squares of the board and nothing else: pieces in hand and the side to move are
// not looked at. `why` names the first square that disagrees, file before rank, as in "76: not
// promoted".
bool BoardReader::Shows(const Image& screen, const KifuPosition& p, bool turned, std::string* why) const {
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const ViewSquare v = ViewOf(file, rank, turned);
      const SquareLook look = Look(screen, geometry_.Square(v.column, v.row));
      std::string reason;
      if (!SquareAgrees(look, p.GetSquare(file, rank), turned, &reason)) {
        if (why != nullptr) *why = std::to_string(file) + std::to_string(rank) + ": " + reason;
        return false;
      }
    }
  }
  return true;
}

// Plays each legal move on a copy of `before` and keeps those whose board agrees with the screen.
// Gives nullopt if none fits and also if several do, as when nothing is learnt and two kinds could
// have been dropped on the same square.
std::optional<KifuMove> BoardReader::MoveShown(const Image& screen, const KifuPosition& before, bool turned) const {
  std::array<SquareLook, 81> looks;
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const ViewSquare v = ViewOf(file, rank, turned);
      // The squares are read once here and reused, since reading pixels again for each legal move
      // would be slow.
      looks[static_cast<std::size_t>((file - 1) * 9 + rank - 1)] = Look(screen, geometry_.Square(v.column, v.row));
    }
  }
  std::vector<KifuMove> fits;
  for (const KifuMove& m : LegalMoves(before)) {
    KifuPosition after = before;
    after.MakeMove(m);
    bool fit = true;
    for (int file = 1; file <= 9 && fit; ++file) {
      for (int rank = 1; rank <= 9 && fit; ++rank) {
        fit = SquareAgrees(looks[static_cast<std::size_t>((file - 1) * 9 + rank - 1)], after.GetSquare(file, rank),
                           turned, nullptr);
      }
    }
    if (fit) fits.push_back(m);
  }
  if (fits.size() == 1) return fits.front();
  return std::nullopt;
}

// Draws the board as seen, for failure messages: capitals for upright pieces, small letters for
// turned ones, "." for an empty square. A promoted piece appears as "+?", because its kind is not
// read from its shape.
std::string BoardReader::Describe(const Image& screen) const {
  static const char kLetters[] = "?PLNSGBRK";
  std::string text;
  for (int row = 0; row < 9; ++row) {
    for (int column = 0; column < 9; ++column) {
      const SquareLook look = Look(screen, geometry_.Square(column, row));
      std::string cell = ".";
      if (look.occupied) {
        // Index 0 is '?', which is what NearestKind gives when it has no shape to compare with.
        char letter = look.promoted ? '?' : kLetters[NearestKind(look, look.upright)];
        if (!look.upright) letter = static_cast<char>(std::tolower(letter));
        cell = std::string(look.promoted ? "+" : "") + letter;
      }
      text += std::string(3 - cell.size(), ' ') + cell;
    }
    text += '\n';
  }
  return text;
}

std::optional<ViewSquare> BoardReader::KeyCursor(const Image& screen) const {
  std::optional<ViewSquare> best;
  int most = 0;
  for (int column = 0; column < 9; ++column) {
    for (int row = 0; row < 9; ++row) {
      const Rect sq = geometry_.Square(column, row);
      const int red = Look(screen, sq).red_frame;
      // The square with the most red wins, provided it has at least twice the square's width, 90
      // pixels for a square 45 wide. This keeps a promoted piece's red letter near the rim from
      // passing as the cursor.
      if (red > most && red >= sq.width * 2) {
        most = red;
        best = ViewSquare{column, row};
      }
    }
  }
  return best;
}

// Rows of text in a menu's picture: bands of rows with dark or grey
// letters, separators (thin lines) left out.
std::vector<Rect> MenuRows(const Image& menu) {
  std::vector<Rect> rows;
  int start = -1;
  // Runs one step past the last row, where `ink` is false, so that a band reaching the bottom is
  // closed too.
  for (int y = 0; y <= menu.height(); ++y) {
    const bool ink = y < menu.height() && menu.Fraction({4, y, menu.width() - 8, 1}, [](Rgb c) {
                                           return c.Luma() < 170;
                                         }) > 0.0;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      if (y - start >= 6) rows.push_back({0, start, menu.width(), y - start});
      start = -1;
    }
  }
  return rows;
}

// Pictures of different size, or of no width, count as wholly different.
double DiffFraction(const Image& a, const Image& b, int tolerance) {
  if (a.width() != b.width() || a.height() != b.height() || a.width() == 0) return 1.0;
  int differ = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!a.Pixel(x, y).Near(b.Pixel(x, y), tolerance)) ++differ;
    }
  }
  return static_cast<double>(differ) / (a.width() * a.height());
}

// Half-open pairs, unlike Bands. A gap smaller than `join` is bridged: with join 4, a run ending
// at 10 takes in 13. `join` must be at least 1, otherwise even neighbouring indices would stay
// apart.
std::vector<std::pair<int, int>> Runs(int n, const std::function<bool(int)>& on, int join) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < n; ++i) {
    if (!on(i)) continue;
    if (!runs.empty() && i - runs.back().second < join) {
      runs.back().second = i + 1;
    } else {
      runs.push_back({i, i + 1});
    }
  }
  return runs;
}

// Six small steps around p, each on a different pixel from the one before, so that each is a real
// movement. The last leaves the pointer at p.x + 1, p.y + 1.
void RestPointer(Desktop& d, Point p) {
  for (int k = 0; k < 6; ++k) d.MoveMouse(p.x + k % 3 - 1, p.y + k % 2);
}

void PointerAway(Desktop& d) { d.MoveMouse(d.screen().right() - 2, d.screen().bottom() - 2); }

namespace {

// Whether the box's edge, a few pixels in, is the toolkit's light face all
// round: a box is mapped before it is drawn and until then shows what was
// under it.
bool FaceAllRound(const Image& box) {
  if (box.width() < 12 || box.height() < 12) return false;
  const Rgb face = box.Pixel(3, box.height() - 4);
  // A face has to be light and nearly neutral; a coloured picture under an undrawn box fails here.
  if (face.Luma() < 200 || std::abs(face.r - face.b) > 24) return false;
  const auto near = [&](Rgb c) { return c.Near(face, 12); };
  const int w = box.width(), h = box.height();
  // The average of the four sides: if one is wholly different the result is at most 0.75, so all
  // four have to be nearly complete.
  const double edge = (box.Fraction({3, 3, w - 6, 1}, near) + box.Fraction({3, h - 4, w - 6, 1}, near) +
                       box.Fraction({3, 3, 1, h - 6}, near) + box.Fraction({w - 4, 3, 1, h - 6}, near)) / 4;
  return edge > 0.9;
}

}  // namespace

// Call this before sending keys to a box. It reports nothing: if either wait runs out it simply
// returns.
void ActivateAndSettle(Desktop& d, const WindowInfo& box) {
  d.Activate(box);
  d.WaitUntil([&] { return d.ActiveWindow() == box.id; });
  // Drawn: the toolkit's face all round and a few captures alike; a box
  // that is a picture to its edges only once it stays alike a while longer.
  std::optional<Image> before;
  int alike = 0;
  d.WaitUntil([&] {
    Image now = d.Capture(box.client);
    // Counts captures equal to the one before and starts again at any change. Three repeats mean
    // four captures alike, and twelve mean thirteen.
    alike = before && !now.Differs(*before, now.Bounds()) ? alike + 1 : 0;
    const bool drawn = alike >= (FaceAllRound(now) ? 3 : 12);
    before = std::move(now);
    return drawn;
  });
}

// Cuts the part of the dialog from `top` down into columns that hold anything but the face colour.
// The rectangles have the full height of that part, not the buttons' own. Runs under 20 pixels
// wide are dropped, and the last step, where `ink` is forced false, closes a run at the right
// edge.
std::vector<Rect> ButtonsBelow(const Image& dialog, int top) {
  const Rgb face = dialog.Pixel(2, dialog.height() - 3);
  const Rect band{0, top, dialog.width(), dialog.height() - top};
  std::vector<Rect> buttons;
  int start = -1;
  for (int x = 4; x <= dialog.width() - 4; ++x) {
    const bool ink = x < dialog.width() - 4 &&
                     dialog.Fraction({x, band.y, 1, band.height}, [&](Rgb c) { return !c.Near(face, 20); }) > 0.0;
    if (ink && start < 0) start = x;
    if (!ink && start >= 0) {
      if (x - start >= 20) buttons.push_back({start, band.y, x - start, band.height});
      start = -1;
    }
  }
  return buttons;
}

std::size_t BoxButtons(Desktop& d, const WindowInfo& box) {
  // Counted once the box is drawn, the same twice running.
  std::size_t count = 0;
  d.WaitUntil([&] {
    const Image now = d.Capture(box.client);
    const std::size_t previous = count;
    // Looks at the part below 55 percent of the height, row 110 in a box 200 high, so that icon
    // and text above are not counted. An undrawn box counts 0, which cannot end the wait.
    count = FaceAllRound(now) ? ButtonsBelow(now, box.client.height * 55 / 100).size() : 0;
    return count > 0 && count == previous;
  });
  return count;
}

::testing::AssertionResult CommentaryButtonsWhole(Desktop& d, const WindowInfo& box) {
  const Image face = d.Capture(box.client);
  // The first run of rows that are more than nine tenths white is taken as the top of the comment
  // area; what lies above it is the row of buttons.
  const auto white = Runs(face.height(), [&](int y) {
    return face.Fraction({0, y, face.width(), 1}, [](Rgb c) { return c.Luma() > 250; }) > 0.9;
  });
  if (white.empty()) return ::testing::AssertionFailure() << "no comment under the buttons";
  // The comment box's border left out.
  const Rect row{0, 0, face.width(), white.front().first - 4};
  const Rgb ground = face.Pixel(1, 1);
  const auto buttons = Runs(row.width, [&](int x) {
    return face.Fraction({x, 0, 1, row.height}, [&](Rgb c) { return !c.Near(ground, 20); }) > 0;
  });
  if (buttons.size() != 3) return ::testing::AssertionFailure() << buttons.size() << " buttons in a row " << row.height << " high";
  for (const auto& [left, right] : buttons) {
    if (left < 1 || right > face.width() - 1) return ::testing::AssertionFailure() << "a button runs off the box at " << left;
    // Columns are counted from the button's left side, so the label's ends can be compared
    // directly with the button's width.
    const auto label = Runs(right - left, [&](int x) { return face.InkFraction({left + x, 0, 1, row.height}, 100) > 0; });
    if (label.empty()) return ::testing::AssertionFailure() << "a button without a label at " << left;
    // At least 4 clear columns are needed on both sides. In a button 80 wide, a label ending at 77
    // leaves 3 and is reported.
    if (label.front().first < 4 || right - left - label.back().second < 4) {
      return ::testing::AssertionFailure() << "the label of the button at " << left << " reaches its side";
    }
  }
  return ::testing::AssertionSuccess();
}

// A window can be mapped and still carry the HIDDEN state, so both are tested.
bool Shown(const WindowInfo& w) { return w.mapped && !w.HasState("HIDDEN"); }

// The program's window of that title, as it is now (shown or not).
std::optional<WindowInfo> FindTitled(Desktop& d, int pid, std::string_view title) {
  // Top-level windows come first, so one of them is preferred to another window of the same title.
  // The title must match exactly.
  for (const WindowInfo& w : d.TopLevels()) {
    if (w.pid == pid && w.title == title) return w;
  }
  for (const WindowInfo& w : d.Windows()) {
    if (w.pid == pid && w.title == title) return w;
  }
  return std::nullopt;
}

std::optional<WindowInfo> WaitShown(Desktop& d, int pid, std::string_view title, int guard_ms) {
  std::optional<WindowInfo> found;
  d.WaitUntil(
      [&] {
        found = FindTitled(d, pid, title);
        return found && Shown(*found);
      },
      guard_ms);
  // After a wait that ran out, `found` can still hold a window that exists but is not shown.
  if (found && !Shown(*found)) return std::nullopt;
  return found;
}

// Shown and at rest.
std::optional<WindowInfo> WaitSteady(Desktop& d, int pid, std::string_view title) {
  std::optional<WindowInfo> found;
  int same = 0;
  Rect last;
  // Four polls running must find the same frame as the poll before, and hiding or resizing starts
  // the count again. After a timeout the count tells whether `found` may be returned.
  d.WaitUntil([&] {
    found = FindTitled(d, pid, title);
    if (!found || !Shown(*found)) {
      same = 0;
      return false;
    }
    // Mapped before it is given its size: a pane a few pixels big is not
    // laid out yet.
    same = found->frame == last && found->client.width > 40 && found->client.height > 40 ? same + 1 : 0;
    last = found->frame;
    return same >= 4;
  });
  if (same < 4) return std::nullopt;
  return found;
}

// A window that no longer exists counts as hidden.
bool WaitHidden(Desktop& d, int pid, std::string_view title) {
  return d.WaitUntil([&] {
    const std::optional<WindowInfo> w = FindTitled(d, pid, title);
    return !w || !Shown(*w);
  });
}

}  // namespace kvs::desktop
