/*
 * Checks the drawing steps of tool-bar icons and draws them with cairo and pango into a square
 * image, handed back as pixels or written as a PNG. ReadIconStep turns one line's words into an
 * IconStep and guarantees the number count and order that the drawing code then indexes without
 * checking again. Drawing walks the steps in order, with the ink and pen carried from one step to
 * the next, on a surface scaled so that coordinates stay in grid units at any pixel size. A new
 * keyword has to be added in three places: IsIconStep, ReadIconStep and Draw.
 */
#include "tools/design/icons.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>

namespace kvs::design {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The whole token must be a number, so 12px is refused, as are infinities, NaN and values outside
// -1000 to 1000. *out is set only on success.
bool Number(const std::string& token, double* out) {
  if (token.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  if (end != token.c_str() + token.size() || !std::isfinite(v) || v < -1000 || v > 1000) return false;
  *out = v;
  return true;
}

// Appends to out->numbers and may leave some values there when a later one fails. The caller must
// have checked that args holds from + count entries.
bool Numbers(const std::vector<std::string>& args, std::size_t from, std::size_t count, IconStep* out) {
  for (std::size_t i = from; i < from + count; ++i) {
    double v = 0;
    if (!Number(args[i], &v)) return false;
    out->numbers.push_back(v);
  }
  return true;
}

bool FillWord(const std::string& word, bool* fill) {
  if (word == "fill") {
    *fill = true;
    return true;
  }
  if (word == "outline") {
    *fill = false;
    return true;
  }
  return false;
}

// Splits 0xRRGGBB into cairo's 0 to 1 range; 0x20 becomes 32 / 255, about 0.125.
void Source(cairo_t* cr, unsigned rgb, double alpha) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

// Text centred on its ink in the box.
void Glyph(cairo_t* cr, const std::string& utf8, const char* family, double px, double x, double y, double w,
           double h, bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  // An absolute size is in drawing units, not points, so the text grows with the surface's scale
  // like the shapes do.
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  const double iw = ink.width / static_cast<double>(PANGO_SCALE), ih = ink.height / static_cast<double>(PANGO_SCALE);
  // Pango draws from the layout's origin, while the ink begins at ink.x, so that offset is taken
  // off. In a box 24 wide, ink 10 wide with ink.x 1 is drawn from x + 6 and its ink starts at x +
  // 7.
  cairo_move_to(cr, x + (w - iw) / 2 - ink.x / static_cast<double>(PANGO_SCALE),
                y + (h - ih) / 2 - ink.y / static_cast<double>(PANGO_SCALE));
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// A shogi piece standing in the box (its point up), turned by `angle`
// degrees about its centre, the face in the current ink.
void Piece(cairo_t* cr, const IconStep& s, unsigned ink, double alpha) {
  const double x = s.numbers[0], y = s.numbers[1], w = s.numbers[2], h = s.numbers[3];
  // Saving and restoring confines the shift, the turn and the outline's width of 1 to this piece;
  // without it the following steps would be turned as well and lose their pen width.
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_rotate(cr, s.numbers[4] * kPi / 180);
  const double top = -h / 2, bottom = h / 2;
  cairo_move_to(cr, 0, top);
  cairo_line_to(cr, w * 0.40, top + h * 0.22);
  cairo_line_to(cr, w * 0.5, bottom);
  cairo_line_to(cr, -w * 0.5, bottom);
  cairo_line_to(cr, -w * 0.40, top + h * 0.22);
  cairo_close_path(cr);
  cairo_pattern_t* wood = cairo_pattern_create_linear(-w / 2, top, w / 2, bottom);
  cairo_pattern_add_color_stop_rgb(wood, 0, 0.98, 0.88, 0.62);
  cairo_pattern_add_color_stop_rgb(wood, 1, 0.84, 0.66, 0.38);
  cairo_set_source(cr, wood);
  // Keeps the path after filling, so that the same outline can be stroked below.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(wood);
  cairo_set_source_rgb(cr, 0.23, 0.14, 0.06);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The wood pattern and the outline colour have replaced the source, so the ink is set again for
  // the face.
  Source(cr, ink, alpha);
  const double face = h * 0.62;
  // The face's box ends 6 per cent of the height above the base. With h 20 the base is at 10 and
  // the box runs from -3.6 to 8.8.
  Glyph(cr, s.text, "IPAexMincho", face * 0.95, -w / 2, bottom - face - h * 0.06, w, face, true);
  cairo_restore(cr);
}

// Reads x, y pairs from index `from`, which needs at least one pair there; ReadIconStep makes sure
// of two for a line and three for a polygon.
void Path(cairo_t* cr, const std::vector<double>& n, std::size_t from, bool close) {
  cairo_move_to(cr, n[from], n[from + 1]);
  for (std::size_t i = from + 2; i + 1 < n.size(); i += 2) cairo_line_to(cr, n[i], n[i + 1]);
  if (close) cairo_close_path(cr);
}

// Both calls also clear the current path, so nothing of this shape is left for the next step.
void Finish(cairo_t* cr, bool fill) {
  if (fill) {
    cairo_fill(cr);
  } else {
    cairo_stroke(cr);
  }
}

// A square surface of `size` pixels whose drawing units are the icon grid's.
struct Surface {
  explicit Surface(int size)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size)), cr(cairo_create(surface)) {
    cairo_scale(cr, static_cast<double>(size) / kIconSize, static_cast<double>(size) / kIconSize);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The destructor releases both handles, so a copy would release them a second time.
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  // Must stay declared before cr: members are initialised in this order, and cr is created from
  // surface.
  cairo_surface_t* surface;
  cairo_t* cr;
};

void Draw(const IconSpec& icon, cairo_t* cr) {
  unsigned ink = 0x202020;
  double alpha = 1;
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const IconStep& s : icon.steps) {
    const std::vector<double>& n = s.numbers;
    // Sets the source anew for each step, because a piece or an earlier colour may have changed
    // it. An ink step only updates the two variables and shows from the next step on.
    Source(cr, ink, alpha);
    if (s.op == "ink") {
      ink = static_cast<unsigned>(n[0]);
      // An ink without an opacity goes back to fully opaque and does not keep the previous value.
      alpha = n.size() > 1 ? n[1] / 100 : 1;
    } else if (s.op == "pen") {
      cairo_set_line_width(cr, n[0]);
    } else if (s.op == "line") {
      Path(cr, n, 0, false);
      cairo_stroke(cr);
    } else if (s.op == "poly") {
      Path(cr, n, 0, true);
      Finish(cr, s.fill);
    } else if (s.op == "box") {
      const double x = n[0], y = n[1], w = n[2], h = n[3], r = n.size() > 4 ? n[4] : 0;
      if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
      } else {
        // Each arc is joined to the one before by a straight line, which makes the sides; the
        // angles grow clockwise as y points down, starting at the top right corner.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
        cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
      }
      Finish(cr, s.fill);
    } else if (s.op == "ring") {
      // Without a new sub-path cairo would draw a line from the current point, such as the one a
      // glyph leaves behind, to the start of the circle.
      cairo_new_sub_path(cr);
      cairo_arc(cr, n[0], n[1], n[2], 0, 2 * kPi);
      Finish(cr, s.fill);
    } else if (s.op == "arc") {
      cairo_new_sub_path(cr);
      // Angles are in degrees, with 0 to the right and 90 downwards. Cairo adds full turns to an
      // end angle below the start, so 270 to 90 draws the right half.
      cairo_arc(cr, n[0], n[1], n[2], n[3] * kPi / 180, n[4] * kPi / 180);
      cairo_stroke(cr);
    } else if (s.op == "piece") {
      Piece(cr, s, ink, alpha);
    } else if (s.op == "glyph") {
      Glyph(cr, s.text, "IPAexGothic", n[4], n[0], n[1], n[2], n[3], true);
    }
  }
  // Pending drawing has to reach the image before DrawIcon reads its memory directly.
  cairo_surface_flush(cairo_get_target(cr));
}

}  // namespace

bool IsIconStep(const std::string& key) {
  for (const char* k : {"ink", "pen", "line", "poly", "box", "ring", "arc", "piece", "glyph"})
    if (key == k) return true;
  return false;
}

// With no dot or slash allowed, the name cannot lead out of the icon folder or bring its own
// extension.
bool IsIconName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Clears *out, then fills it for the given keyword. In each condition the argument count comes
// first and the parsing before the range tests, because the later terms index what the earlier
// ones have checked or appended.
bool ReadIconStep(const std::string& key, const std::vector<std::string>& args, IconStep* out, std::string* error) {
  *out = IconStep{};
  out->op = key;
  const std::size_t n = args.size();
  auto bad = [&](const char* what) {
    *error = key + ": " + what;
    return false;
  };
  if (key == "ink") {
    if (n < 1 || n > 2 || args[0].size() != 6 ||
        args[0].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return bad("needs a colour RRGGBB and perhaps an opacity in per cent");
    // The colour is kept as a double among the numbers, which holds a 24-bit value exactly, and
    // Draw converts it back.
    out->numbers.push_back(static_cast<double>(std::stoul(args[0], nullptr, 16)));
    if (n == 2 && (!Numbers(args, 1, 1, out) || out->numbers[1] < 0 || out->numbers[1] > 100))
      return bad("the opacity runs from 0 to 100");
    return true;
  }
  if (key == "pen") {
    if (n != 1 || !Numbers(args, 0, 1, out) || out->numbers[0] <= 0) return bad("needs a width above 0");
    return true;
  }
  if (key == "line") {
    if (n < 4 || n % 2 != 0 || !Numbers(args, 0, n, out)) return bad("needs two or more points");
    return true;
  }
  if (key == "poly") {
    // The count is odd because of the leading word: 1 + 3 pairs makes the minimum of 7.
    if (n < 7 || n % 2 == 0 || !FillWord(args[0], &out->fill) || !Numbers(args, 1, n - 1, out))
      return bad("needs fill or outline and three or more points");
    return true;
  }
  if (key == "box") {
    // After the leading word, numbers[2] and numbers[3] are the width and height; the optional
    // radius is numbers[4], and 0 or less draws square corners.
    if ((n != 5 && n != 6) || !FillWord(args[0], &out->fill) || !Numbers(args, 1, n - 1, out) ||
        out->numbers[2] <= 0 || out->numbers[3] <= 0)
      return bad("needs fill or outline, X Y W H and perhaps a corner radius");
    return true;
  }
  if (key == "ring") {
    if (n != 4 || !FillWord(args[0], &out->fill) || !Numbers(args, 1, 3, out) || out->numbers[2] <= 0)
      return bad("needs fill or outline, a centre and a radius");
    return true;
  }
  if (key == "arc") {
    if (n != 5 || !Numbers(args, 0, 5, out) || out->numbers[2] <= 0)
      return bad("needs a centre, a radius and two angles");
    return true;
  }
  if (key == "piece") {
    if (n != 6 || !Numbers(args, 0, 5, out) || out->numbers[2] <= 0 || out->numbers[3] <= 0)
      return bad("needs X Y W H, an angle and a face");
    out->text = args[5];
    return true;
  }
  if (key == "glyph") {
    // Only the text size must be above 0. The box merely centres the text, so a W and H of 0
    // centre it on the point X, Y.
    if (n != 6 || !Numbers(args, 0, 5, out) || out->numbers[4] <= 0) return bad("needs X Y W H, a size and a text");
    out->text = args[5];
    return true;
  }
  return bad("unknown drawing step");
}

std::vector<unsigned> DrawIcon(const IconSpec& icon, int size) {
  if (size <= 0) return {};
  Surface s(size);
  Draw(icon, s.cr);
  const unsigned char* data = cairo_image_surface_get_data(s.surface);
  const int stride = cairo_image_surface_get_stride(s.surface);
  std::vector<unsigned> pixels;
  pixels.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    // Rows are found through the stride, which cairo chooses and which need not be taken as four
    // bytes times the width.
    const auto* row = reinterpret_cast<const unsigned*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    pixels.insert(pixels.end(), row, row + size);
  }
  return pixels;
}

// The target folder must exist already, as cairo does not create it; both callers in the design
// tool make it first.
bool WriteIconPng(const IconSpec& icon, const std::string& path, int size) {
  if (size <= 0) return false;
  Surface s(size);
  Draw(icon, s.cr);
  return cairo_surface_write_to_png(s.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace kvs::design
