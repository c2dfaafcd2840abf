/*
 * Paints the pictures of the design in memory and hands each back as a Picture. Each Render
 * function sizes a Canvas, paints it from back to front through the small helpers, and ends in
 * Grab, which copies the pixels out before the Canvas frees its cairo objects. The piece and
 * accessory sheets are read back keyed, the other pictures opaque. The cairo context carries
 * colour, line width and current path from one step to the next, so the order of calls matters.
 * Grain and random scenery come from a seeded Lcg, so adding, dropping or moving one draw changes
 * all that follows it.
 */
#include "tools/design/render.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace kvs::design {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Owns one cairo surface and the context that draws on it. The members are initialised in the
// order they are declared, so surface has to stay above cr, which is created from it. Copying is
// deleted because two copies would destroy the same handles.
struct Canvas {
  Canvas(int w, int h)
      : width(w), height(h), surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  int width, height;
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Splits 0xRRGGBB into cairo's 0 to 1 channels: 0xff9030 gives 1.0, 144/255 and 48/255. The colour
// stays the source for later fills, strokes and text until another is set.
void SetColour(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

// Blends each channel by itself, t = 0 giving a and t = 1 giving b. Mix(0xffb0c8, 0xffffff, 0.5)
// takes green from 176 to 215.5, rounded to 216, and yields 0xffd8e4. The clamp keeps a t outside
// 0 to 1 from spilling into the neighbouring channel.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
  auto ch = [&](int s) {
    const double v = ((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t;
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << s;
  };
  return ch(16) | ch(8) | ch(0);
}

// Text centred in a box (align 0 left, 1 centre, 2 right), as high as `px`.
void Text(cairo_t* cr, const std::string& utf8, const char* family, double px, double x, double y, double w, double h,
          int align, bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  // An absolute size is in device units, not points, so the font map's resolution does not change
  // the height.
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Placement goes by the ink box, not the logical one, so the visible strokes are centred
  // whatever the font's side bearings and line height. Subtracting ink.x and ink.y cancels the
  // ink's offset within the layout: with w 100, ink.width 40 and ink.x 3, the layout starts at x +
  // 27. Nothing is clipped or shrunk, so text wider than the box runs over its edges.
  double tx = x + (align == 0 ? 0 : align == 1 ? (w - ink.width) / 2 : w - ink.width) - ink.x;
  double ty = y + (h - ink.height) / 2 - ink.y;
  cairo_move_to(cr, std::round(tx), std::round(ty));
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// Reads the canvas back. Opaque pictures take every pixel; sheets mark
// pixels that are mostly transparent as key and take the rest opaque, so
// no edge is blended towards the key colour.
// The clock panels' face, which the accessory sheet is drawn on.
constexpr std::uint32_t kClockFace = 0x101418;

Picture Grab(Canvas& c, bool keyed) {
  // Pending drawing has to reach the surface before its memory is read directly.
  cairo_surface_flush(c.surface);
  Picture p;
  p.width = c.width;
  p.height = c.height;
  p.keyed = keyed;
  p.rgb.resize(static_cast<std::size_t>(c.width) * c.height);
  p.key.assign(p.rgb.size(), 0);
  const unsigned char* data = cairo_image_surface_get_data(c.surface);
  const int stride = cairo_image_surface_get_stride(c.surface);
  for (int y = 0; y < c.height; ++y) {
    // Rows are stepped by cairo's stride in bytes, which need not be the width times four. Each
    // pixel is a native-endian 32-bit word with alpha in the top byte, so the shifts below hold on
    // either byte order.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < c.width; ++x) {
      const std::uint32_t v = row[x];
      const std::uint32_t a = v >> 24;
      const std::size_t i = static_cast<std::size_t>(y) * c.width + x;
      // The cut lies at alpha 160 of 255: 159 becomes key, 160 is kept and turns fully opaque.
      if (keyed && a < 160) {
        p.key[i] = 1;
        p.rgb[i] = 0;
        continue;
      }
      // Reached only by unkeyed pictures; it keeps the division by alpha below from dividing by
      // zero.
      if (a == 0) {
        p.rgb[i] = 0;
        continue;
      }
      // Cairo stores colours already multiplied by alpha; this divides it out again, rounding to
      // nearest. A stored 100 at alpha 200 gives (25500 + 100) / 200 = 128. The minimum keeps a
      // channel within its eight bits.
      auto un = [&](int s) { return std::min<std::uint32_t>(255, (((v >> s) & 255) * 255 + a / 2) / a) << s; };
      p.rgb[i] = un(16) | un(8) | un(0);
    }
  }
  return p;
}

// A small deterministic generator for grain and scenery.
struct Lcg {
  // The state wraps modulo 2^32 by unsigned arithmetic. Next drops the low eight bits, the least
  // random ones in such a generator, and returns a value from 0 up to but not including 1.
  std::uint32_t state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  }
};

// Fills a rectangle with a diagonal gradient and lays h / 3 faint sine waves over it as grain.
// Each wave takes six numbers from rng, which is passed by reference, so a later rectangle
// continues the sequence and gets a different grain.
void WoodRect(cairo_t* cr, double x, double y, double w, double h, std::uint32_t wood, std::uint32_t grain, Lcg& rng) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  // The clip cuts off waves that leave the rectangle; without the restore at the end it would
  // limit everything drawn afterwards.
  cairo_clip(cr);
  cairo_pattern_t* pat = cairo_pattern_create_linear(x, y, x + w, y + h);
  cairo_pattern_add_color_stop_rgb(pat, 0, ((wood >> 16) & 255) / 255.0, ((wood >> 8) & 255) / 255.0, (wood & 255) / 255.0);
  const std::uint32_t deeper = Mix(wood, grain, 0.25);
  cairo_pattern_add_color_stop_rgb(pat, 1, ((deeper >> 16) & 255) / 255.0, ((deeper >> 8) & 255) / 255.0, (deeper & 255) / 255.0);
  cairo_set_source(cr, pat);
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
  const int lines = static_cast<int>(h / 3);
  for (int i = 0; i < lines; ++i) {
    const double y0 = y + rng.Next() * h;
    const double amp = 1 + rng.Next() * 4, phase = rng.Next() * 6.28, freq = 0.004 + rng.Next() * 0.01;
    cairo_move_to(cr, x, y0 + amp * std::sin(phase));
    // Running to w + 8 puts the last point beyond the right edge, so no wave stops short: for w =
    // 100 the points end at 104.
    for (double t = 8; t <= w + 8; t += 8) cairo_line_to(cr, x + t, y0 + amp * std::sin(phase + t * freq));
    SetColour(cr, grain, 0.08 + rng.Next() * 0.18);
    cairo_set_line_width(cr, 0.6 + rng.Next() * 1.2);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The half-pixel inset puts the one-pixel edge exactly on the outermost pixels: for x = 10 and w =
// 20 the path runs from 10.5 to 29.5 and the stroke covers 10 to 11 and 29 to 30.
void Panel(cairo_t* cr, double x, double y, double w, double h, std::uint32_t fill, std::uint32_t edge) {
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  SetColour(cr, fill);
  cairo_fill_preserve(cr);
  SetColour(cr, edge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

}  // namespace

// Reads the layout by index: v[0] is the size that line widths and bands scale with, v[1] and v[2]
// the canvas, v[5] to v[8] the squares and the board's corner. From v[9] on come the stands, clock
// panels and name plates, each as two corners followed by one shared size.
Picture RenderBoard(const DesignSource& /*src*/, const BackgroundSpec& bg, const LayoutValues& v) {
  const int w = v[1], h = v[2], a = v[0];
  Canvas c(w, h);
  cairo_t* cr = c.cr;
  SetColour(cr, bg.surround);
  cairo_paint(cr);
  // Woven surround: fine diagonal lines, 8 pixels apart so that the view's
  // 32-pixel edge strips repeat without a seam.
  SetColour(cr, bg.surroundLine, 0.6);
  cairo_set_line_width(cr, 1);
  // The start is the height rounded up to a multiple of 8, taken negative, so the diagonals also
  // cover the lower left corner: h = 100 starts at -104.
  for (int d = -((h + 7) / 8) * 8; d < w; d += 8) {
    cairo_move_to(cr, d, 0);
    cairo_line_to(cr, d + h, h);
  }
  cairo_stroke(cr);
  // The seed depends on the size and the wood colour only, so the same pair repeats the same
  // grain.
  Lcg rng{static_cast<std::uint32_t>(a * 7919 + bg.wood)};
  const int label = a / 2;
  const int bx = v[7], by = v[8], sw = v[5], sh = v[6];
  // The board with the band the view writes its labels in, a shadow under
  // it; the left band is what the layout left between the board and the
  // upper hand's column.
  const int leftBand = std::min(label, bx - v[11] - v[13] - std::max(2, a / 16));
  SetColour(cr, 0x000000, 0.35);
  cairo_rectangle(cr, bx - leftBand + 3, by - label + 3, 9 * sw + leftBand + label, 9 * sh + 2 * label);
  cairo_fill(cr);
  WoodRect(cr, bx - leftBand, by - label, 9 * sw + leftBand + label, 9 * sh + 2 * label, bg.wood, bg.grain, rng);
  SetColour(cr, bg.ink);
  // Whole-number division: a = 96 gives 3, and anything below 64 gives 1.
  const double lw = std::max(1, a / 32);
  cairo_set_line_width(cr, lw);
  for (int i = 0; i <= 9; ++i) {
    // A line of odd width is centred on half a pixel so that its edges fall between pixels and
    // stay sharp. The tenth line moves inwards by its own width: at width 1 it covers the last
    // pixel column or row inside the nine squares.
    const double off = std::fmod(lw, 2.0) == 1.0 ? 0.5 : 0.0;
    cairo_move_to(cr, bx + i * sw + off - (i == 9 ? lw : 0), by);
    cairo_line_to(cr, bx + i * sw + off - (i == 9 ? lw : 0), by + 9 * sh);
    cairo_move_to(cr, bx, by + i * sh + off - (i == 9 ? lw : 0));
    cairo_line_to(cr, bx + 9 * sw, by + i * sh + off - (i == 9 ? lw : 0));
  }
  cairo_stroke(cr);
  for (int i : {3, 6})
    for (int j : {3, 6}) {
      // The lower limit of 1.5 takes over below a = 21, where a / 14 would make the dots too
      // faint.
      cairo_arc(cr, bx + i * sw, by + j * sh, std::max(1.5, a / 14.0), 0, 2 * kPi);
      cairo_fill(cr);
    }
  // Piece stands, clock panels and name plates.
  for (int side = 0; side < 2; ++side) {
    const int hx = side ? v[11] : v[9], hy = side ? v[12] : v[10];
    SetColour(cr, 0x000000, 0.35);
    cairo_rectangle(cr, hx + 2, hy + 2, v[13], v[14]);
    cairo_fill(cr);
    WoodRect(cr, hx, hy, v[13], v[14], Mix(bg.wood, bg.grain, 0.3), bg.grain, rng);
    SetColour(cr, bg.ink, 0.8);
    cairo_rectangle(cr, hx + 0.5, hy + 0.5, v[13] - 1, v[14] - 1);
    cairo_stroke(cr);
    const int cx = side ? v[17] : v[15], cy = side ? v[18] : v[16];
    // This face has to equal the background of RenderAccessories, otherwise its glyphs would show
    // as boxes on the panel.
    Panel(cr, cx, cy, v[19], v[20], kClockFace, 0x8090a0);
    const int nx = side ? v[23] : v[21], ny = side ? v[24] : v[22];
    Panel(cr, nx, ny, v[25], v[26], 0xf4ecd8, 0x6a5030);
  }
  return Grab(c, false);
}

// Draws 15 pieces in two rows of cells a pixels square. Column 0 gets no piece, so Grab turns it
// wholly into key.
Picture RenderPieces(const DesignSource& src, const PieceSetSpec& set, int a) {
  Canvas c(16 * a, 2 * a);
  cairo_t* cr = c.cr;
  // Column = piece code & 15; row 0 upright, row 1 turned for the upper side.
  // Column 13 holds the kings of the turned board: the view swaps it with
  // column 8 when gote sits below, so each king keeps its side's face.
  static const int kColumns[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 13};
  // Indexed by column, not by k. Columns 9 to 12, 14 and 15 repeat the scale found eight columns
  // earlier, so the red-faced form is as large as its black one; both king columns use 1.0.
  static const double kScale[16] = {0, 0.80, 0.84, 0.87, 0.90, 0.91, 0.95, 0.95, 1.0,
                                    0.80, 0.84, 0.87, 0.90, 1.0, 0.95, 0.95};
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 15; ++k) {
      const int col = kColumns[k];
      const bool king = col == 8 || col == 13;
      cairo_save(cr);
      // The origin moves to the cell's centre before any turn, so the lower row is the same
      // drawing rotated in place, face included.
      cairo_translate(cr, col * a + a / 2.0, row * a + a / 2.0);
      if (row == 1) cairo_rotate(cr, kPi);
      const double f = kScale[col];
      const double pw = a * f * 0.84, ph = a * f * 0.94;
      // All pieces stand on the same base line and differ in height above it. For a = 100 a king
      // has ph 94 and reaches from 46 below the centre to 48 above it.
      const double bottom = a * 0.46, top = bottom - ph;
      cairo_move_to(cr, 0, top);
      cairo_line_to(cr, pw * 0.40, top + ph * 0.20);
      cairo_line_to(cr, pw * 0.5, bottom);
      cairo_line_to(cr, -pw * 0.5, bottom);
      cairo_line_to(cr, -pw * 0.40, top + ph * 0.20);
      cairo_close_path(cr);
      cairo_pattern_t* pat = cairo_pattern_create_linear(-pw / 2, top, pw / 2, bottom);
      cairo_pattern_add_color_stop_rgb(pat, 0, 0.98, 0.88, 0.62);
      cairo_pattern_add_color_stop_rgb(pat, 1, 0.86, 0.70, 0.42);
      cairo_set_source(cr, pat);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(pat);
      SetColour(cr, 0x3a2410);
      cairo_set_line_width(cr, std::max(1.0, a / 28.0));
      cairo_stroke(cr);
      std::string face = king ? src.pieceFaces[7] : src.pieceFaces[static_cast<std::size_t>(k)];
      // Sente's king stands upright in column 8 and turned in column 13.
      if (king && (col == 8) != (row == 0)) face = src.goteKing;
      const bool promoted = col >= 9 && !king;
      SetColour(cr, promoted ? 0xc81010 : 0x101010);
      // The face gets the lower 78 percent of the piece, which begins just under the shoulders at
      // 20 percent, where the outline is wide enough.
      const double box = ph * 0.78;
      Text(cr, face, set.family.c_str(), box * 0.80, -pw / 2, bottom - box, pw, box, 1, king);
      cairo_restore(cr);
    }
  Picture p = Grab(c, true);
  // The first stored pixel (bottom-left) is the key.
  for (int x = 0; x < p.width; ++x) p.key[static_cast<std::size_t>(p.height - 1) * p.width + x] = 1;
  return p;
}

// Lays out three rows of height R: five captions, then 14 small cells with digits, slash, colon,
// mark and arrow, then the large digits and colon.
Picture RenderAccessories(const DesignSource& src, const LayoutValues& v) {
  const int R = v[36], caption = v[35], small = v[33], large = v[32], mark = v[31], arrow = v[34];
  // The widest row decides: caption 80, small 20 and large 30 give 400, 280 and 360, so 400.
  const int w = std::max({5 * caption, 14 * small, 12 * large});
  Canvas c(w, 3 * R);
  cairo_t* cr = c.cr;
  // Drawn on the panel's own face rather than on the key: small glyphs keep
  // their smoothed edges and thin strokes, which a cut at the key would drop.
  SetColour(cr, kClockFace);
  cairo_paint(cr);
  const std::uint32_t text = 0xf0f0f0, digit = 0xffd860;
  for (int k = 0; k < 5; ++k) {
    SetColour(cr, text);
    Text(cr, src.captions[static_cast<std::size_t>(k)], "IPAexGothic", R * 0.72, k * caption + 2, 0, caption - 2, R, 0, false);
  }
  for (int g = 0; g < 10; ++g) {
    SetColour(cr, digit);
    Text(cr, std::string(1, static_cast<char>('0' + g)), "IPAexGothic", R * 0.78, g * small, R, small, R, 1, false);
    Text(cr, std::string(1, static_cast<char>('0' + g)), "IPAexGothic", R * 0.92, g * large, 2 * R, large, R, 1, true);
  }
  SetColour(cr, digit);
  Text(cr, "/", "IPAexGothic", R * 0.7, 10 * small, R, small, R, 1, false);
  // Both colons are centred in the left half of their cell, so a half-width cut holds the whole
  // glyph.
  Text(cr, ":", "IPAexGothic", R * 0.78, 11 * small, R, small / 2, R, 1, false);
  Text(cr, ":", "IPAexGothic", R * 0.92, 11 * large, 2 * R, large / 2, R, 1, true);
  // Count mark and arrow.
  SetColour(cr, 0xff9030);
  // The dot sits at the left of cell 12 in a box as wide as mark, one pixel clear of it: mark 12
  // and R 20 give radius 5.
  cairo_arc(cr, 12 * small + mark / 2.0, R + R / 2.0, std::max(1.5, std::min(mark, R) / 2.0 - 1), 0, 2 * kPi);
  cairo_fill(cr);
  SetColour(cr, 0x60e0ff);
  cairo_move_to(cr, 13 * small + 1, R + R * 0.2);
  cairo_line_to(cr, 13 * small + arrow - 1, R + R * 0.5);
  cairo_line_to(cr, 13 * small + 1, R + R * 0.8);
  cairo_close_path(cr);
  cairo_fill(cr);
  Picture p = Grab(c, true);
  // The canvas was painted opaque, so Grab has keyed nothing and this row is the only key in the
  // sheet.
  for (int x = 0; x < p.width; ++x) p.key[static_cast<std::size_t>(p.height - 1) * p.width + x] = 1;
  return p;
}

// Draws the title and all items in one state, lit or unlit, at the rectangles given in
// src.menuItems.
Picture RenderMenu(const DesignSource& src, bool lit) {
  Canvas c(src.menuWidth, src.menuHeight);
  cairo_t* cr = c.cr;
  cairo_pattern_t* pat = cairo_pattern_create_linear(0, 0, 0, src.menuHeight);
  cairo_pattern_add_color_stop_rgb(pat, 0, 0.10, 0.24, 0.16);
  cairo_pattern_add_color_stop_rgb(pat, 1, 0.04, 0.10, 0.08);
  cairo_set_source(cr, pat);
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
  SetColour(cr, 0xf8f0d8);
  Text(cr, src.menuTitle, "IPAexMincho", 30, 0, 12, src.menuWidth, 44, 1, true);
  for (std::size_t i = 0; i < src.menuItems.size(); ++i) {
    const MenuItemSpec& m = src.menuItems[i];
    const double x = m.left, y = m.top, w = m.right - m.left, h = m.bottom - m.top;
    // The tenth item is a tick box with a label, ticked when lit. It is picked by position, so
    // reordering the items gives the box to another one.
    if (i == 9) {
      const double box = h * 0.6, bxx = x + 4, byy = y + (h - box) / 2;
      Panel(cr, bxx, byy, box, box, lit ? 0xfff4c0 : 0xe8e0c8, lit ? 0xd0a020 : 0x706050);
      if (lit) {
        SetColour(cr, 0xc01818);
        cairo_set_line_width(cr, 3);
        cairo_move_to(cr, bxx + box * 0.2, byy + box * 0.5);
        cairo_line_to(cr, bxx + box * 0.42, byy + box * 0.75);
        cairo_line_to(cr, bxx + box * 0.82, byy + box * 0.22);
        cairo_stroke(cr);
      }
      SetColour(cr, lit ? 0xfff0a0 : 0xe0e0d0);
      // The label starts 10 pixels after the box, and its width of w - box - 14 ends it exactly at
      // the item's right edge.
      Text(cr, m.label, "IPAexGothic", h * 0.45, bxx + box + 10, y, w - box - 14, h, 0, false);
      continue;
    }
    const double r = 8;
    // Without a new sub-path the first arc would be joined by a line to the point Text left
    // behind, and the stroke would show it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    // Cairo links each arc to the end of the one before with a straight line, which makes the
    // sides of the button.
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, y, 0, y + h);
    if (lit) {
      cairo_pattern_add_color_stop_rgb(face, 0, 1.0, 0.93, 0.70);
      cairo_pattern_add_color_stop_rgb(face, 1, 0.93, 0.74, 0.36);
    } else {
      cairo_pattern_add_color_stop_rgb(face, 0, 0.90, 0.78, 0.52);
      cairo_pattern_add_color_stop_rgb(face, 1, 0.72, 0.56, 0.32);
    }
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    SetColour(cr, lit ? 0xffd040 : 0x3a2410);
    cairo_set_line_width(cr, lit ? 3 : 1.5);
    cairo_stroke(cr);
    SetColour(cr, lit ? 0xa00000 : 0x201008);
    // size() counts bytes, and kana and kanji take three each in UTF-8, so size / 3 is the number
    // of characters, with one more for margin. For w = 200 and h = 60, four characters are held to
    // 25.2 by the height, nine to 20 by the width.
    Text(cr, m.label, "IPAexMincho", std::min(h * 0.42, w / (m.label.size() / 3.0 + 1)), x, y, w, h, 1, true);
  }
  return Grab(c, false);
}

// Paints one 360-pixel scene chosen by name; a name that matches none of the tests gets the
// castle. The index only seeds rng, so it changes sea, blossom and moon but not mountain or
// castle.
Picture RenderGrid(const std::string& scene, int index) {
  const int n = 360;
  Canvas c(n, n);
  cairo_t* cr = c.cr;
  Lcg rng{static_cast<std::uint32_t>(977 + index * 131)};
  // Covers the whole canvas, so it has to come first in each scene; it also leaves no transparent
  // pixel for Grab.
  auto sky = [&](std::uint32_t top, std::uint32_t bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, n);
    cairo_pattern_add_color_stop_rgb(p, 0, ((top >> 16) & 255) / 255.0, ((top >> 8) & 255) / 255.0, (top & 255) / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, ((bottom >> 16) & 255) / 255.0, ((bottom >> 8) & 255) / 255.0, (bottom & 255) / 255.0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  };
  if (scene == "mountain") {
    sky(0x3a78c8, 0xcfe6f8);
    SetColour(cr, 0x4a5a88);
    cairo_move_to(cr, 20, 280); cairo_line_to(cr, 180, 70); cairo_line_to(cr, 340, 280); cairo_close_path(cr); cairo_fill(cr);
    SetColour(cr, 0xffffff);
    // The cap's lower corners lie on the flanks: 40 pixels out from the peak the slope of 210 /
    // 160 has dropped 52.5, which gives 123.
    cairo_move_to(cr, 140, 123); cairo_line_to(cr, 180, 70); cairo_line_to(cr, 220, 123);
    cairo_line_to(cr, 200, 115); cairo_line_to(cr, 180, 130); cairo_line_to(cr, 160, 115); cairo_close_path(cr); cairo_fill(cr);
    SetColour(cr, 0x3c8a40);
    cairo_move_to(cr, 0, 360); cairo_curve_to(cr, 80, 250, 200, 320, 360, 260); cairo_line_to(cr, 360, 360); cairo_close_path(cr); cairo_fill(cr);
  } else if (scene == "sea") {
    sky(0xf08040, 0xffd890);
    SetColour(cr, 0xfff0c0);
    cairo_arc(cr, 250, 170, 40, 0, 2 * kPi); cairo_fill(cr);
    SetColour(cr, 0x1a4a80);
    // Drawn after the sun, whose disc reaches down to 210, so the water from 190 on hides its
    // lower part.
    cairo_rectangle(cr, 0, 190, n, 170); cairo_fill(cr);
    cairo_set_line_width(cr, 3);
    for (int i = 0; i < 40; ++i) {
      const double x = rng.Next() * n, y = 200 + rng.Next() * 150;
      SetColour(cr, 0xd0e8ff, 0.5 + rng.Next() * 0.5);
      cairo_move_to(cr, x, y); cairo_curve_to(cr, x + 10, y - 8, x + 20, y - 8, x + 30, y); cairo_stroke(cr);
    }
  } else if (scene == "blossom") {
    sky(0xfde8ef, 0xf7c8d8);
    SetColour(cr, 0x5a3420);
    cairo_set_line_width(cr, 12);
    cairo_move_to(cr, 0, 320); cairo_curve_to(cr, 120, 260, 200, 200, 360, 120); cairo_stroke(cr);
    cairo_set_line_width(cr, 6);
    cairo_move_to(cr, 150, 250); cairo_curve_to(cr, 180, 170, 160, 110, 200, 40); cairo_stroke(cr);
    for (int i = 0; i < 90; ++i) {
      // One draw places both coordinates: about 60 percent of the blossoms follow the large
      // branch, within 40 pixels of a line falling 0.55 per pixel, and the rest gather round the
      // twig.
      const double t = rng.Next();
      const double x = t < 0.6 ? rng.Next() * n : 140 + rng.Next() * 80;
      const double y = t < 0.6 ? 320 - x * 0.55 + (rng.Next() - 0.5) * 80 : 40 + rng.Next() * 210;
      SetColour(cr, Mix(0xffb0c8, 0xffffff, rng.Next() * 0.6));
      cairo_arc(cr, x, y, 6 + rng.Next() * 8, 0, 2 * kPi); cairo_fill(cr);
    }
  } else if (scene == "moon") {
    sky(0x08102a, 0x283860);
    for (int i = 0; i < 70; ++i) {
      SetColour(cr, 0xffffff, 0.4 + rng.Next() * 0.6);
      cairo_arc(cr, rng.Next() * n, rng.Next() * 220, 0.8 + rng.Next(), 0, 2 * kPi); cairo_fill(cr);
    }
    SetColour(cr, 0xfff4c0);
    cairo_arc(cr, 240, 110, 56, 0, 2 * kPi); cairo_fill(cr);
    SetColour(cr, 0x101810);
    cairo_move_to(cr, 0, 360);
    // The outline runs from corner to corner with heights between 250 and 300, so the fill makes a
    // ragged dark ground.
    for (int x = 0; x <= n; x += 6) cairo_line_to(cr, x, 300 - rng.Next() * 50);
    cairo_line_to(cr, n, 360); cairo_close_path(cr); cairo_fill(cr);
  } else {  // castle
    sky(0x5aa0e0, 0xe8f4ff);
    SetColour(cr, 0x707070);
    cairo_move_to(cr, 60, 360); cairo_line_to(cr, 90, 270); cairo_line_to(cr, 270, 270); cairo_line_to(cr, 300, 360); cairo_close_path(cr); cairo_fill(cr);
    // Each tier is left edge, right edge and wall height, from the bottom up.
    const double tiers[4][3] = {{100, 260, 40}, {120, 240, 36}, {140, 220, 32}, {158, 202, 30}};
    double y = 270;
    for (const auto& t : tiers) {
      SetColour(cr, 0xf8f8f0);
      cairo_rectangle(cr, t[0], y - t[2], t[1] - t[0], t[2]); cairo_fill(cr);
      SetColour(cr, 0x2a3a4a);
      cairo_move_to(cr, t[0] - 14, y - t[2] + 6); cairo_line_to(cr, t[1] + 14, y - t[2] + 6);
      cairo_line_to(cr, t[1] - 4, y - t[2] - 6); cairo_line_to(cr, t[0] + 4, y - t[2] - 6); cairo_close_path(cr); cairo_fill(cr);
      // The next wall starts at the top of this roof: from 270 a wall of 40 ends at 230, its roof
      // spans 236 to 224, and y becomes 224.
      y -= t[2] + 6;
    }
  }
  return Grab(c, false);
}

Picture RenderCertificate(const CertificateStyle& style) {
  const int w = 260, h = 172;
  Canvas c(w, h);
  cairo_t* cr = c.cr;
  SetColour(cr, 0xfbf6e6);
  cairo_paint(cr);
  SetColour(cr, style.frame);
  cairo_set_line_width(cr, 3);
  cairo_rectangle(cr, 4.5, 4.5, w - 9, h - 9);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 9.5, 9.5, w - 19, h - 19);
  cairo_stroke(cr);
  for (int cx : {14, w - 14})
    for (int cy : {14, h - 14}) {
      // With centre 14 and radius 4 the corner dots just touch the inside of the thin frame at 10.
      cairo_arc(cr, cx, cy, 4, 0, 2 * kPi);
      cairo_fill(cr);
    }
  // The seal in the lower right corner, below the text areas.
  SetColour(cr, style.seal, 0.85);
  cairo_rectangle(cr, w - 44, h - 32, 18, 18);
  cairo_fill(cr);
  SetColour(cr, 0xfbf6e6);
  cairo_set_line_width(cr, 1.5);
  // A paper-coloured outline 2.5 pixels inside the 18-pixel seal, the same on all four sides.
  cairo_rectangle(cr, w - 41.5, h - 29.5, 13, 13);
  cairo_stroke(cr);
  return Grab(c, false);
}

}  // namespace kvs::design
