// Tool-bar icons: small vector drawings described step by step in the
// design description, drawn with cairo into 24 x 24 PNG files with alpha.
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
// Draws the icon; its pixels as premultiplied ARGB, top row first.
std::vector<unsigned> DrawIcon(const IconSpec& icon);
// Draws the icon into a PNG file; false when it cannot be written.
bool WriteIconPng(const IconSpec& icon, const std::string& path);

}  // namespace kvs::design
