// The device side of DibSurface: the area converted to RGB and blitted.
#include <cstdlib>
#include <cstring>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>

#include "ui/dib_surface.h"

namespace kvs::ui {

bool DibSurface::Draw(wxDC& dc, int x, int y) const {
  return DrawPart(dc, x, y, 0, 0, m_nWidth, m_nHeight);
}

bool DibSurface::DrawPart(wxDC& dc, int dx, int dy, int sx, int sy, int w, int h) const {
  const int sx0 = sx, sy0 = sy;
  std::vector<std::uint8_t> rgb;
  if (!ToRgb(&sx, &sy, &w, &h, &rgb)) return false;
  // The clipped area keeps its place on the device.
  dx += sx - sx0;
  dy += sy - sy0;
  auto* data = static_cast<unsigned char*>(std::malloc(rgb.size()));
  if (data == nullptr) return false;
  std::memcpy(data, rgb.data(), rgb.size());
  wxImage image(w, h, data);  // takes the block
  wxBitmap bitmap(image);
  if (!bitmap.IsOk()) return false;
  dc.DrawBitmap(bitmap, dx, dy, false);
  return true;
}

}  // namespace kvs::ui
