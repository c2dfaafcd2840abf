// Tool-bar icons: small vector drawings described step by step in the
// design description on a 24 x 24 grid, drawn with cairo into PNG files with
// alpha, at 24 x 24 or scaled to another size (the program's icon for the
// desktop).
#pragma once

#include <string>
#include <vector>

namespace kvs::design {

constexpr int kIconSize = 24;

// One drawing step: its keyword, a fill/outline word where it takes one,
// its numbers and its text (piece faces and glyphs).
struct IconStep {
  std::string op;
  bool fill = false;
  std::vector<double> numbers;
  std::string text;
};

struct IconSpec {
  std::string name;
  std::vector<IconStep> steps;
};

// True for the keywords that add a step to the current icon.
bool IsIconStep(const std::string& key);
// Checks one step's arguments; false with the reason.
bool ReadIconStep(const std::string& key, const std::vector<std::string>& args, IconStep* out, std::string* error);
// A file name part: lower-case letters, digits and '_', at most 32.
bool IsIconName(const std::string& name);
// Draws the icon `size` pixels square; its pixels as premultiplied ARGB,
// top row first.
std::vector<unsigned> DrawIcon(const IconSpec& icon, int size = kIconSize);
// Draws the icon into a PNG file; false when it cannot be written.
bool WriteIconPng(const IconSpec& icon, const std::string& path, int size = kIconSize);

}  // namespace kvs::design
