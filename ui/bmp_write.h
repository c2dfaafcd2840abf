// Writing a surface as a BMP file (bottom-up, uncompressed, 8-bit files
// with their full colour table).
#pragma once

#include <ostream>
#include <string>

#include "ui/dib_surface.h"

namespace kvs::ui {

bool WriteBmp(const DibSurface& surface, std::ostream& out);
bool SaveBmp(const DibSurface& surface, const std::string& path);

}  // namespace kvs::ui
