// Drawing the design pictures with cairo and pango.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/design/design_source.h"

namespace kvs::design {

// A drawn picture: colours 0x00RRGGBB, top row first; `key` marks the
// transparent pixels of a sheet.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::vector<std::uint8_t> key;
  bool keyed = false;
};

Picture RenderBoard(const DesignSource& src, const BackgroundSpec& bg, const LayoutValues& layout);
Picture RenderPieces(const DesignSource& src, const PieceSetSpec& set, int piece);
Picture RenderAccessories(const DesignSource& src, const LayoutValues& layout);
Picture RenderMenu(const DesignSource& src, bool lit);
Picture RenderGrid(const std::string& scene, int index);
Picture RenderCertificate(const CertificateStyle& style);

}  // namespace kvs::design
