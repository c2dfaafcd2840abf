// A picture control: owns a back-buffer surface the size of its client
// area, lets the subclass draw into it once, and paints it without ever
// erasing. On 8-bit screens it keeps an identity palette.
#pragma once

#include <memory>

#include <wx/window.h>

#include "ui/dib_surface.h"

namespace kvs::ui {

class PictureStatic : public wxWindow {
 public:
  PictureStatic();
  PictureStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
  ~PictureStatic() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);

  // Records the screen's depth in m_nScreenBits. False for an 8-bit screen
  // without a palette and for a deeper screen with one.
  bool IsPaletteDisplay();
  // (Re)makes palette, pixel block and surface for that size. 1 / 0.
  int CreateBackBuffer(int width, int height);
  // Realises the palette again; repaints when it changed. Always true.
  bool OnQueryNewPalette();

  // Renders the control's picture into m_pSurface.
  virtual void DrawItem() = 0;

  std::unique_ptr<DibSurface> m_pSurface;
  std::unique_ptr<Palette> m_pPalette;
  std::unique_ptr<std::uint8_t[]> m_hDibSection;  // the surface's pixels
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nScreenBits = 0;
  ColourTable m_colourTable{};

 private:
  void OnPaint(wxPaintEvent& event);
  void Init();
};

// DrawText format flags understood by DrawTextFitted.
enum : unsigned {
  DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
};

struct TextRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Draws CP932 text into a surface in a font as high as the rectangle
// divided by `lines` (lines < 1: one more than the line feeds in the text).
// The faces "ＭＳ明朝", "ＭＳ Ｐ明朝", "ＭＳＰゴシック", "ＭＳ Ｐゴシック" and
// their other spellings map to IPAex Mincho and Gothic; no face means
// Gothic. With DT_CALCRECT the rectangle is set to the text's extent and
// nothing is drawn. False when no font of that height can be made.
bool DrawTextFitted(DibSurface& surface, TextRect* rect, bool bold, const char* text, const char* face,
                    bool defaultCharset, unsigned format, int lines, std::uint32_t colour = 0x000000);

// The font family a face name (CP932) is drawn with.
const char* FittedFontFamily(const char* face);

}  // namespace kvs::ui
