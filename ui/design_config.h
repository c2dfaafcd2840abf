// The design file: backgrounds with their layouts for each window size,
// piece-set names and the start menu's hot rectangles.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kvs::ui {

// Positions and sizes of one board layout, in pixels from the board
// picture's top-left corner.
struct DesignLayout {
  static constexpr int kValues = 37;
  std::array<std::int32_t, kValues> values{};
  std::int32_t operator[](int i) const { return values[static_cast<std::size_t>(i)]; }
  std::int32_t& operator[](int i) { return values[static_cast<std::size_t>(i)]; }
};

// Names of the layout values.
enum DesignValue : int {
  kPieceSize = 0,
  kMinWidth = 3, kMinHeight = 4,
  kSquareWidth = 5, kSquareHeight = 6,
  kBoardX = 7, kBoardY = 8,
  kLowerHandX = 9, kLowerHandY = 10,
  kUpperHandX = 11, kUpperHandY = 12,
  kHandWidth = 13, kHandHeight = 14,
  kLowerClockX = 15, kLowerClockY = 16,
  kUpperClockX = 17, kUpperClockY = 18,
  kClockWidth = 19, kClockHeight = 20,
  kLowerNameX = 21, kLowerNameY = 22,
  kUpperNameX = 23, kUpperNameY = 24,
  kNameWidth = 25, kNameHeight = 26,
  kRecordX = 27, kRecordY = 28,
  kPaneWidth = 29, kPaneHeight = 30,
  kCountMarkWidth = 31, kLargeDigitWidth = 32, kSmallDigitWidth = 33,
  kArrowWidth = 34, kCaptionWidth = 35, kAccessoryRow = 36,
};

struct DesignBackground {
  std::string name;
  int layoutCount = 0;
  std::vector<DesignLayout> layouts;
};

struct DesignRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct DesignMenu {
  std::int32_t width = 0, height = 0;
  int count = 0;
  std::vector<DesignRect> rects;
};

class DesignConfig {
 public:
  // Reads the file at a UTF-8 path. On failure ErrorLine and ErrorText say
  // where and what was expected.
  bool Load(const std::string& path);
  bool Parse(std::istream& file);

  // The layout to use in a background for a client area of that size.
  int FindLayout(int background, int width, int height) const;

  // A design or piece-set number from the settings, or 0 when the file has
  // no such entry.
  int BackgroundIndex(int designNo) const;
  int KomaIndex(int komaType) const;

  int backgroundCount = 0;
  std::vector<DesignBackground> backgrounds;
  int komaCount = 0;
  std::vector<std::string> komaNames;
  std::array<DesignMenu, 2> menus;

  int ErrorLine() const { return m_errorLine; }
  const std::string& ErrorText() const { return m_errorText; }

 private:
  class Reader;
  bool ReadBackgrounds(Reader& in);
  bool ReadBackground(Reader& in);
  bool ReadItem(Reader& in, DesignLayout* layout);
  bool ReadKomaSets(Reader& in);
  bool ReadMenu(Reader& in, DesignMenu* menu);
  bool Fail(const Reader& in, const std::string& expected);

  int m_errorLine = 0;
  std::string m_errorText;
};

}  // namespace kvs::ui
