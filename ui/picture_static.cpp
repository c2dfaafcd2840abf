/*
 * Paints a control from a back buffer that a subclass fills. The first paint makes the buffer at
 * the client size and calls DrawItem once; later paints only copy it. CreateBackBuffer ties
 * together the screen depth, colour table, pixel block and surface, and the surface draws into
 * pixels the control owns.
 */
#include "ui/picture_static.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "platform/gui/screen.h"

namespace kvs::ui {

PictureStatic::PictureStatic() { Init(); }

PictureStatic::PictureStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
  Init();
  Create(parent, id, pos, size);
}

void PictureStatic::Init() {
  // The table starts with the screen's static colours at its ends.
  Palette scratch;
  CreateIdentityPalette(scratch, m_colourTable);
}

PictureStatic::~PictureStatic() = default;

bool PictureStatic::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
  // The back buffer covers the whole client area: nothing is erased.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxWindow::Create(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE)) return false;
  Bind(wxEVT_PAINT, &PictureStatic::OnPaint, this);
  return true;
}

bool PictureStatic::IsPaletteDisplay() {
  const platform::gui::ScreenInfo screen = platform::gui::GetScreenInfo();
  // Recorded whatever the answer is; CreateBackBuffer calls this for the depth alone and ignores
  // the result.
  m_nScreenBits = screen.bitsPerPixel;
  if (screen.bitsPerPixel == 8 && !screen.paletteDevice) return false;
  if (screen.bitsPerPixel > 8 && screen.paletteDevice) return false;
  return true;
}

int PictureStatic::CreateBackBuffer(int width, int height) {
  if (m_nScreenBits == 0) IsPaletteDisplay();
  // Screens of fewer than 8 bits are served like 8-bit ones.
  const int depth = m_nScreenBits <= 8 ? 8 : m_nScreenBits;
  if (depth == 8) {
    m_pPalette = std::make_unique<Palette>();
    CreateIdentityPalette(*m_pPalette, m_colourTable);
  }
  auto surface = std::make_unique<DibSurface>(depth);
  width = std::max(width, 1);
  height = std::max(height, 1);
  // Checked before the size is worked out, so an oversized request allocates no pixels and leaves
  // the old surface in place.
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) return 0;
  const long long size = static_cast<long long>(DibSurface::StrideFor(surface->BitsPerPixel(), width)) * height;
  auto bits = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
  if (!surface->Create(width, height, bits.get())) return 0;
  // The old surface uses the old pixel block, so it must go before the next line frees that block.
  m_pSurface.reset();
  m_hDibSection = std::move(bits);
  m_pSurface = std::move(surface);
  if (depth == 8) m_pSurface->MergePalette(m_colourTable, 0, 0, 0);
  m_nWidth = width;
  m_nHeight = height;
  return 1;
}

void PictureStatic::OnPaint(wxPaintEvent&) {
  if (!m_pSurface) {
    const wxSize client = GetClientSize();
    if (CreateBackBuffer(client.GetWidth(), client.GetHeight())) DrawItem();
  }
  // A paint handler must create its wxPaintDC even when there is nothing to draw. After a failed
  // buffer, the next paint tries again.
  wxPaintDC dc(this);
  if (m_pSurface) m_pSurface->DrawPart(dc, 0, 0, 0, 0, m_nWidth, m_nHeight);
}

bool PictureStatic::OnQueryNewPalette() {
  if (m_nScreenBits != 8 || !m_pPalette) return true;
  // Works on a copy, so m_colourTable stays as it is and only a real difference in the entries
  // causes a repaint.
  ColourTable table = m_colourTable;
  Palette fresh;
  CreateIdentityPalette(fresh, table);
  if (fresh.Entries() != m_pPalette->Entries()) {
    *m_pPalette = fresh;
    Refresh(true);
  }
  return true;
}

}  // namespace kvs::ui
