/*
 * Parses a line-based text whose sections come in a fixed order: backgrounds with their layouts,
 * piece sets, then two menus. Parse clears earlier results and passes one Reader through the Read
 * methods; each call of Next may replace the Reader's tokens, so they must be used before the next
 * call. A mismatch goes to Fail, whose false return stops the chain, while entries read up to then
 * stay in the public members. The lookup methods turn a setting or window size into an index and
 * fall back to 0.
 */
#include "ui/design_config.h"

#include <fstream>

namespace kvs::ui {

// Reads whole lines and splits them into tokens; counts lines for the
// failure report.
class DesignConfig::Reader {
 public:
  explicit Reader(std::istream& in) : m_in(in) {}

  enum class Line { kTokens, kEmpty, kEnd };

  // The next line that is not a comment. kEnd at the end of the file and for
  // a line that starts with a NUL byte.
  Line Next() {
    std::string line;
    while (std::getline(m_in, line)) {
      ++m_lineNo;
      // Only a "#" in the first column makes a comment; after a leading blank it is an ordinary
      // token.
      if (!line.empty() && line[0] == '#') continue;
      // The tokens of the line before are still there on this return, so callers must test the
      // result before they look at them.
      if (!line.empty() && line[0] == '\0') return Line::kEnd;
      Split(line);
      return tokens.empty() ? Line::kEmpty : Line::kTokens;
    }
    ++m_lineNo;
    tokens.clear();
    return Line::kEnd;
  }

  int LineNo() const { return m_lineNo; }
  std::vector<std::string> tokens;

 private:
  void Split(const std::string& line) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      // Blanks at the end of a line leave start equal to i, and no empty token is added for them.
      if (i > start) tokens.emplace_back(line, start, i - start);
    }
  }
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  std::istream& m_in;
  int m_lineNo = 0;
};

namespace {

// An optionally signed decimal number from the start of the token; a token
// without one counts as 0. False when the number does not fit 32 bits.
bool TokenNumber(const std::string& token, std::int32_t* out) {
  // Parsing stops at the first character that is not a digit: "12px" gives 12.
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10 + (token[i] - '0');
    // Checked after each digit so that a long token cannot overflow value. 2147483648 passes here
    // because it is valid after a minus sign; the check below refuses it without one.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

// Token i as a number; false when it is missing or too large.
bool NumberAt(const std::vector<std::string>& tokens, std::size_t i, std::int32_t* out) {
  return i < tokens.size() && TokenNumber(tokens[i], out);
}

}  // namespace

bool DesignConfig::Fail(const Reader& in, const std::string& expected) {
  m_errorLine = in.LineNo();
  m_errorText = "line " + std::to_string(in.LineNo()) + ": expected " + expected;
  return false;
}

bool DesignConfig::Load(const std::string& path) {
  m_errorLine = 0;
  m_errorText.clear();
  std::ifstream file(path, std::ios::binary);
  if (path.empty() || !file) {
    // m_errorLine stays 0 here, which tells an unopened file from a parse failure, where the line
    // is at least 1.
    m_errorText = "cannot open " + path;
    return false;
  }
  return Parse(file);
}

bool DesignConfig::Parse(std::istream& file) {
  backgroundCount = 0;
  backgrounds.clear();
  komaCount = 0;
  komaNames.clear();
  menus = {};
  m_errorLine = 0;
  m_errorText.clear();
  Reader in(file);
  return ReadBackgrounds(in) && ReadKomaSets(in) && ReadMenu(in, &menus[0]) && ReadMenu(in, &menus[1]);
}

bool DesignConfig::ReadBackgrounds(Reader& in) {
  std::int32_t n = 0;
  // The order of the tests matters: tokens[0] exists only after kTokens. A blank line gives kEmpty
  // and fails here, while comment lines have been skipped by Next.
  if (in.Next() != Reader::Line::kTokens || in.tokens[0] != "%background" || !NumberAt(in.tokens, 1, &n) || n < 1)
    return Fail(in, "\"%background\" and a count of at least 1");
  for (std::int32_t i = 0; i < n; ++i) {
    if (!ReadBackground(in)) return false;
  }
  return true;
}

bool DesignConfig::ReadBackground(Reader& in) {
  std::int32_t count = 0;
  if (in.Next() != Reader::Line::kTokens || in.tokens[0] != "%data" || !NumberAt(in.tokens, 1, &count) ||
      count < 1 || in.tokens.size() < 3)
    return Fail(in, "\"%data\", a layout count of at least 1 and a background name");
  DesignBackground background;
  background.name = in.tokens[2];
  // Elements are added as they are read: the count sizes nothing.
  backgrounds.push_back(background);
  // The counter grows with the vector, so the two agree even when a later item fails.
  ++backgroundCount;
  for (std::int32_t i = 0; i < count; ++i) {
    DesignLayout layout;
    if (!ReadItem(in, &layout)) return false;
    backgrounds.back().layouts.push_back(layout);
    ++backgrounds.back().layoutCount;
  }
  return true;
}

bool DesignConfig::ReadItem(Reader& in, DesignLayout* layout) {
  // Skips whatever stands before the next "%item", blank lines included. The layout count must
  // therefore be exact: one that is too large reads on past the next "%data" line into the items
  // of the following background.
  for (;;) {
    const Reader::Line line = in.Next();
    if (line == Reader::Line::kEnd) return Fail(in, "\"%item\" and 37 layout numbers");
    if (line == Reader::Line::kTokens && in.tokens[0] == "%item") break;
  }
  int have = 0;
  std::size_t from = 1;
  for (;;) {
    // The numbers may run over several lines. The first line starts at token 1, behind "%item",
    // and later ones at token 0; tokens after the 37th on the same line are ignored.
    for (std::size_t t = from; t < in.tokens.size() && have < DesignLayout::kValues; ++t) {
      if (!TokenNumber(in.tokens[t], &(*layout)[have])) return Fail(in, "a layout number of at most 32 bits");
      ++have;
    }
    if (have == DesignLayout::kValues) return true;
    if (in.Next() == Reader::Line::kEnd) return Fail(in, "37 layout numbers after \"%item\"");
    from = 0;
  }
}

bool DesignConfig::ReadKomaSets(Reader& in) {
  std::int32_t n = 0;
  if (in.Next() != Reader::Line::kTokens || in.tokens[0] != "%koma" || !NumberAt(in.tokens, 1, &n) || n < 1)
    return Fail(in, "\"%koma\" and a count of at least 1");
  for (std::int32_t i = 0; i < n; ++i) {
    if (in.Next() != Reader::Line::kTokens || in.tokens[0] != "%data" || in.tokens.size() < 2)
      return Fail(in, "\"%data\" and a piece-set name");
    komaNames.push_back(in.tokens[1]);
    ++komaCount;
  }
  return true;
}

bool DesignConfig::ReadMenu(Reader& in, DesignMenu* menu) {
  std::int32_t n = 0, w = 0, h = 0;
  if (in.Next() != Reader::Line::kTokens || in.tokens[0] != "%menu" || !NumberAt(in.tokens, 1, &n) ||
      !NumberAt(in.tokens, 2, &w) || !NumberAt(in.tokens, 3, &h) || n < 1 || w < 1 || h < 1)
    return Fail(in, "\"%menu\" with a count, a width and a height of at least 1");
  menu->width = w;
  menu->height = h;
  for (std::int32_t i = 0; i < n; ++i) {
    DesignRect r;
    // Left and right, or top and bottom, are not compared with each other; each number only has to
    // be 0 or more.
    if (in.Next() != Reader::Line::kTokens || in.tokens[0] != "%data" || !NumberAt(in.tokens, 1, &r.left) ||
        !NumberAt(in.tokens, 2, &r.top) || !NumberAt(in.tokens, 3, &r.right) || !NumberAt(in.tokens, 4, &r.bottom) ||
        r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0)
      return Fail(in, "\"%data\" and four menu numbers of at least 0");
    menu->rects.push_back(r);
    ++menu->count;
  }
  return true;
}

int DesignConfig::FindLayout(int background, int width, int height) const {
  const int b = BackgroundIndex(background);
  // BackgroundIndex gives 0 for an empty list too, so this test guards the access below when
  // nothing was loaded.
  if (b >= static_cast<int>(backgrounds.size())) return 0;
  const auto& layouts = backgrounds[static_cast<std::size_t>(b)].layouts;
  // Searches from the end, so the last layout whose minimum size fits wins, and larger layouts
  // belong later in the file. With minimum widths 0, 800 and 1024 and enough height, a width of
  // 900 gives 1. Layout 0 is the fallback, and its minimums are not tested.
  for (int i = static_cast<int>(layouts.size()) - 1; i >= 1; --i) {
    const DesignLayout& l = layouts[static_cast<std::size_t>(i)];
    if (l[kMinWidth] <= width && l[kMinHeight] <= height) return i;
  }
  return 0;
}

int DesignConfig::BackgroundIndex(int designNo) const {
  return designNo >= 0 && designNo < static_cast<int>(backgrounds.size()) ? designNo : 0;
}

int DesignConfig::KomaIndex(int komaType) const {
  return komaType >= 0 && komaType < static_cast<int>(komaNames.size()) ? komaType : 0;
}

}  // namespace kvs::ui
