/*
 * Carries CP932 text into toolkit windows: it converts text, picks fonts, measures lines and draws
 * or wraps the result. Drawing goes straight to Pango and Cairo where the DC offers them, with one
 * shared set of hinting options that native controls can be given as well. For an edit box,
 * ShowWrapped measures characters in a memory DC, has WrapBrackets break the text to the box's
 * usable width, and then fills the box.
 */
#include "ui/pane_text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include <cairo.h>
#include <dlfcn.h>
#include <pango/pangocairo.h>
#include <wx/bitmap.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "platform/charset.h"
#include "ui/picture_static.h"

namespace kvs::ui {

std::string NormalizeLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Skips the second half of a "\r\n" pair so that it counts as one line end; "\n\r" counts as
      // two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineEnd;
    } else if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

void HideOnEscapeAndClose(wxTopLevelWindow& pane) {
  pane.Bind(wxEVT_CHAR_HOOK, [&pane](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) pane.Hide();
    else event.Skip();
  });
  pane.Bind(wxEVT_CLOSE_WINDOW, [&pane](wxCloseEvent& event) {
    // A close that cannot be vetoed must go through, so the default handler gets it. Otherwise the
    // veto tells the caller that the window still exists.
    if (!event.CanVeto()) {
      event.Skip();
      return;
    }
    event.Veto();
    pane.Hide();
  });
}

wxString PaneWx(std::string_view cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

std::string PaneCp932(const wxString& text) { return platform::Utf8ToCp932(std::string(text.utf8_str())); }

wxFont PaneFont(int points, bool bold, const char* face) {
  const char* family = FittedFontFamily(face);
  // A face without a fitted family is asked for by its own name, converted from CP932.
  const wxString name = family != nullptr ? wxString(family) : PaneWx(face);
  return wxFont(wxFontInfo(std::max(points, 1)).FaceName(name).Bold(bold));
}

int FullLineHeight(wxDC& dc) {
  // The tallest of what the lists and boxes show.
  static const wxString sample = PaneWx("▲△玉龍金角歩投了三ぎｷ１２Ｗ|gjpqy");
  wxCoord width = 0, height = 0;
  dc.GetTextExtent(sample, &width, &height);
  // GetCharHeight alone may miss taller faces that the toolkit substitutes for characters the font
  // lacks, so the larger of the two counts.
  return std::max({height, static_cast<int>(dc.GetCharHeight()), 1});
}

int FullLineHeight(const wxFont& font) {
  // A memory DC needs a bitmap selected before it can measure; one pixel is enough, as nothing is
  // drawn.
  wxBitmap bitmap(1, 1);
  wxMemoryDC dc(bitmap);
  dc.SetFont(font);
  return FullLineHeight(dc);
}

namespace {

// Made on the first call and kept for the program's life; callers share the one object and must
// not change or destroy it.
cairo_font_options_t* SlightHinting() {
  static cairo_font_options_t* const options = [] {
    cairo_font_options_t* made = cairo_font_options_create();
    cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_SLIGHT);
    return made;
  }();
  return options;
}

}  // namespace

void DrawTextKeepingStrokes(wxDC& dc, const wxString& text, int x, int y) {
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  auto* cr = gc != nullptr ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
  const wxNativeFontInfo* info = dc.GetFont().IsOk() ? dc.GetFont().GetNativeFontInfo() : nullptr;
  if (cr == nullptr || info == nullptr || info->description == nullptr) {
    dc.DrawText(text, x, y);
    return;
  }
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), SlightHinting());
  // A layout does not notice changes to its context by itself; without this call it could keep
  // results from the old hinting.
  pango_layout_context_changed(layout);
  pango_layout_set_font_description(layout, info->description);
  pango_layout_set_text(layout, text.utf8_str(), -1);
  const wxColour colour = dc.GetTextForeground();
  // The save and restore keep the text colour set here from leaking into later drawing on the same
  // context.
  cairo_save(cr);
  cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                        colour.Alpha() / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

void KeepThinStrokes(wxWindow& control) {
  // The toolkit's own entry point, from the copy the program runs with.
  using SetFontOptions = void (*)(GtkWidget*, const cairo_font_options_t*);
  static const auto set = reinterpret_cast<SetFontOptions>(dlsym(RTLD_DEFAULT, "gtk_widget_set_font_options"));
  GtkWidget* widget = control.GetConnectWidget();
  // Looked up at run time, so a toolkit without the function leaves the control drawing as before.
  if (set != nullptr && widget != nullptr) set(widget, SlightHinting());
}

wxFont PaneWindowFont() { return PaneFont(9, false, "ＭＳ Ｐゴシック"); }

wxTextCtrl* CreatePaneEdit(wxWindow* parent, int id, const wxPoint& at, const wxSize& size) {
  // The scroll bar always takes its room, so the width for text does not
  // change with the text's length.
  return new wxTextCtrl(parent, id, wxString(), at, size,
                        wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxALWAYS_SHOW_SB);
}

int EditTextWidth(const wxTextCtrl& edit) {
  const int width = edit.GetClientSize().x;
  // The toolkit counts the scroll bar of a native text box as client area.
  if (width < edit.GetSize().x) return width;
  // With a 15 pixel scroll bar, a box 300 wide that reports a client width of 300 gives 285, while
  // a reported 285 is returned above unchanged.
  return width - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &edit);
}

std::string ShowWrapped(wxTextCtrl& edit, const wxFont* font, std::string_view text, WrapBreaks breaks) {
  wxBitmap bitmap(1, 1);
  wxMemoryDC dc(bitmap);
  dc.SetFont(font != nullptr ? *font : edit.GetFont());
  // Each character is measured once; a stretch is the sum of its
  // characters, so that long texts do not measure every line over and over.
  std::unordered_map<std::uint16_t, int> widths;
  const TextWidth width = [&dc, &widths](std::string_view stretch) {
    int total = 0;
    for (std::size_t i = 0; i < stretch.size();) {
      const auto lead = static_cast<unsigned char>(stretch[i]);
      // CP932 lead bytes take the next byte with them; 0xA1 to 0xDF are single-byte kana. A lead
      // byte at the very end is measured alone. Keys cannot clash, since two-byte ones start at
      // 0x8100 and single ones end at 0xFF.
      const bool twoBytes = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < stretch.size();
      const std::size_t n = twoBytes ? 2 : 1;
      const auto key = static_cast<std::uint16_t>(
          twoBytes ? (lead << 8) | static_cast<unsigned char>(stretch[i + 1]) : lead);
      auto found = widths.find(key);
      if (found == widths.end()) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(PaneWx(stretch.substr(i, n)), &w, &h);
        found = widths.emplace(key, static_cast<int>(w)).first;
      }
      total += found->second;
      i += n;
    }
    return total;
  };
  const std::string wrapped = WrapBrackets(text, EditTextWidth(edit) - 16, breaks, width);
  // The box reads "\n" as its line break; a lone "\r" is left as it is.
  std::string shown;
  shown.reserve(wrapped.size());
  for (std::size_t i = 0; i < wrapped.size(); ++i) {
    // Only the "\r" of a pair is dropped, and only from the shown copy; the caller gets the text
    // with "\r\n" kept.
    if (wrapped[i] == '\r' && i + 1 < wrapped.size() && wrapped[i + 1] == '\n') continue;
    shown += wrapped[i];
  }
  // ChangeValue, unlike SetValue, sends no text-changed event.
  edit.ChangeValue(PaneWx(shown));
  return wrapped;
}

}  // namespace kvs::ui
