// The readable description of the board designs and picture menus, and the
// layout numbers computed from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/design/icons.h"

namespace kvs::design {

struct SizeSpec {
  int piece = 0, minWidth = 0, minHeight = 0, pictureWidth = 0, pictureHeight = 0;
};
struct BackgroundSpec {
  std::string name;  // UTF-8
  std::uint32_t surround = 0, surroundLine = 0, wood = 0, grain = 0, ink = 0;
};
struct PieceSetSpec {
  std::string name, family;
};
struct MenuItemSpec {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string label;
};
struct CertificateStyle {
  std::uint32_t frame = 0, seal = 0;
};

struct DesignSource {
  std::vector<SizeSpec> sizes;
  std::vector<BackgroundSpec> backgrounds;
  std::vector<PieceSetSpec> pieceSets;
  std::vector<std::string> pieceFaces;  // 14: kinds 1..8, 9..12, 14, 15; the king is sente's
  std::string goteKing;
  std::vector<std::string> captions;
  int menuWidth = 0, menuHeight = 0;
  std::string menuTitle;
  std::vector<MenuItemSpec> menuItems;
  std::vector<std::string> grids;
  std::vector<CertificateStyle> certificates;
  std::vector<std::string> fileLabels, rankLabels;
  std::vector<IconSpec> icons;  // tool-bar icons, in the order given
};

// Reads the description; false with a message naming the line.
bool ReadDesignSource(const std::string& path, DesignSource* out, std::string* error);

// The board picture's plain surround on every side, the width of the edge
// strips the view repeats into a larger client area.
constexpr int kSurroundMargin = 32;

// The 37 layout numbers of one size; the picture is the window size's client
// area plus the surround on every side.
using LayoutValues = std::array<int, 37>;
LayoutValues ComputeLayout(const SizeSpec& size);

}  // namespace kvs::design
