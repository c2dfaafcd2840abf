// Text drawn into a surface with pango, in a font as high as its box.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "ui/picture_static.h"

namespace kvs::ui {

// Renders CP932 text into a surface box, sizing the font from the box height and the line count.
// The family is picked from the face name, and pango lays the text out on a private cairo canvas
// the size of the box. Depending on the format flags, the measured extent goes back into the
// rectangle, or the canvas's coverage is blended into the surface pixel by pixel.
const char* FittedFontFamily(const char* face) {
  if (face == nullptr || *face == '\0') return "IPAexGothic";
  // The literals below are CP932, like the face names the program holds.
  if (std::strstr(face, "明朝") != nullptr || std::strstr(face, "Mincho") != nullptr) return "IPAexMincho";
  if (std::strstr(face, "ゴシック") != nullptr || std::strstr(face, "Gothic") != nullptr) return "IPAexGothic";
  return nullptr;
}

bool DrawTextFitted(DibSurface& surface, TextRect* rect, bool bold, const char* text, const char* face,
                    bool /*defaultCharset*/, unsigned format, int lines, std::uint32_t colour) {
  if (rect == nullptr || text == nullptr) return false;
  // With no line count given, the newlines decide; no CP932 second byte is 0x0A, so counting bytes
  // is exact. A box 48 high with "a\nb" gets 2 lines and a font height of 24.
  if (lines < 1) lines = 1 + static_cast<int>(std::count(text, text + std::strlen(text), '\n'));
  const int boxW = rect->right - rect->left, boxH = rect->bottom - rect->top;
  const int fontHeight = boxH / lines;
  if (fontHeight < 1 || boxW < 1 || boxW > kMaxSurfaceSide || boxH > kMaxSurfaceSide) return false;

  std::string utf8 = platform::Cp932ToUtf8(text);
  if ((format & DT_SINGLELINE) != 0) std::replace(utf8.begin(), utf8.end(), '\n', ' ');
  // Pango would break a paragraph at a lone CR, which the line count above does not consider.
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
  const char* family = FittedFontFamily(face);
  // A null family implies a non-null face, since a null face maps to IPAexGothic.
  const std::string otherFamily = family == nullptr ? platform::Cp932ToUtf8(face) : std::string();

  cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, boxW, boxH);
  cairo_t* cr = cairo_create(canvas);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family != nullptr ? family : otherFamily.c_str());
  // A cell height of fontHeight pixels: the em is a little smaller.
  pango_font_description_set_absolute_size(font, fontHeight * 0.86 * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_HEAVY : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8.c_str(), -1);
  pango_layout_set_spacing(layout, 0);
  if ((format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0) {
    pango_layout_set_width(layout, boxW * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  const PangoAlignment align = (format & DT_CENTER) != 0 ? PANGO_ALIGN_CENTER
                               : (format & DT_RIGHT) != 0 ? PANGO_ALIGN_RIGHT
                                                          : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);

  bool ok = true;
  // Measuring draws nothing and keeps the top left corner, but the font size still comes from the
  // height passed in.
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + logical.width;
    rect->bottom = rect->top + logical.height;
  } else {
    double x = 0, y = 0;
    // Without a wrap width pango aligns lines only against one another, so the block is placed
    // here: 60 pixels of text in a box of 100 start at 20 when centred, at 40 when right-aligned.
    if (pango_layout_get_width(layout) < 0) {
      if ((format & DT_CENTER) != 0) x = (boxW - logical.width) / 2.0;
      if ((format & DT_RIGHT) != 0) x = boxW - logical.width;
    }
    if ((format & DT_VCENTER) != 0) y = (boxH - logical.height) / 2.0;
    if ((format & DT_BOTTOM) != 0) y = boxH - logical.height;
    cairo_set_source_rgb(cr, ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
    cairo_move_to(cr, x - logical.x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(canvas);
    // Blend the covered pixels into the surface, clipped to it.
    const unsigned char* data = cairo_image_surface_get_data(canvas);
    const int stride = cairo_image_surface_get_stride(canvas);
    for (int row = 0; row < boxH; ++row) {
      const int sy = rect->top + row;
      if (sy < 0 || sy >= surface.Height()) continue;
      const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
      for (int col = 0; col < boxW; ++col) {
        const int sx = rect->left + col;
        // Only the alpha is taken from the canvas; cairo stores colours premultiplied, so the
        // blend uses the plain colour argument.
        const std::uint32_t a = line[col] >> 24;
        if (a == 0 || sx < 0 || sx >= surface.Width()) continue;
        const std::uint32_t under = surface.PixelColour(sx, sy);
        auto mix = [&](int s) {
          // Adding 127 rounds to the nearest: 200 under 100 at alpha 128 gives 38327 / 255 = 150.
          return ((((under >> s) & 255) * (255 - a) + ((colour >> s) & 255) * a + 127) / 255) << s;
        };
        surface.Fill(sx, sy, 1, 1, surface.Encode(mix(16) | mix(8) | mix(0)));
      }
    }
  }
  // A return added between creating the canvas and this point would have to free these four
  // itself.
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(canvas);
  return ok;
}

}  // namespace kvs::ui
