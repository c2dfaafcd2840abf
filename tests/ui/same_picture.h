// Comparing pictures the toolkit scaled or drew with partly transparent
// pixels: the same picture allowing for its rounding.
#pragma once

#include <cstdlib>

#include <wx/image.h>

namespace kvs::testpic {

inline bool SamePicture(const wxImage& a, const wxImage& b) {
  if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize() || !a.HasAlpha() || !b.HasAlpha()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      if (std::abs(a.GetAlpha(x, y) - b.GetAlpha(x, y)) > 2) return false;
      if (a.GetAlpha(x, y) < 128) continue;
      if (std::abs(a.GetRed(x, y) - b.GetRed(x, y)) > 4 || std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 4 ||
          std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) > 4)
        return false;
    }
  return true;
}

}  // namespace kvs::testpic
