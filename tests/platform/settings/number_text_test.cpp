/*
 * Checks the readers that turn text into 32-bit numbers, singly and in lists. The parsing
 * functions want the whole text to fit, while the scanning ones read from the front and let other
 * text follow. A scan of one number moves the caller's view past what it read and leaves the view
 * unmoved on failure.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <optional>

using kvs::platform::ParseInt32;
using kvs::platform::ParseInt32List;
using kvs::platform::ScanInt32;

TEST(NumberText, WholeTextTable) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Size is judged by value and not by length: a long run of zeros before 12 is fine, while
  // 2147483648 is one too many. 4294967296 is 2 to the power 32, which would pass as 0 if the sum
  // wrapped.
  const Case cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+8", 8},
      {" 42 \t", 42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"000000000000000000000000012", 12},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, ScanReadsTheFrontAndStaysOnFailure) {
  std::string_view text = "  -12:7x";
  EXPECT_EQ(ScanInt32(&text), -12);
  EXPECT_EQ(text, ":7x");
  std::string_view bad = "9999999999:1";
  // The view must not stop behind the digits that overflowed, so the caller still has the whole
  // text.
  EXPECT_EQ(ScanInt32(&bad), std::nullopt);
  EXPECT_EQ(bad, "9999999999:1");
  std::string_view none = ":5";
  EXPECT_EQ(ScanInt32(&none), std::nullopt);
}

TEST(NumberText, ListNeedsEveryNumberAndNothingElse) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(ParseInt32List("1:-2:3", ':', 3), V({1, -2, 3}));
  EXPECT_EQ(ParseInt32List("1:2", ':', 3), std::nullopt);
  EXPECT_EQ(ParseInt32List("1:2:3:4", ':', 3), std::nullopt);
  EXPECT_EQ(ParseInt32List("1:2:3:", ':', 3), std::nullopt);
  // The last argument allows one separator after the final number, which the line before refuses.
  EXPECT_EQ(ParseInt32List("1:2:3:", ':', 3, true), V({1, 2, 3}));
  EXPECT_EQ(ParseInt32List("1::3", ':', 3), std::nullopt);
  EXPECT_EQ(ParseInt32List("1:5000000000:3", ':', 3), std::nullopt);
}

TEST(NumberText, AnyBaseTable) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
    const char* rest;  // what stays in the text (the whole text on failure)
  };
  // A leading 0 means octal and 0x hexadecimal, so "017" is 8 + 7 = 15. A digit outside the base
  // ends the number: "0778" gives 7 * 8 + 7 = 63 and leaves "8". When no hexadecimal digit follows
  // 0x, just the 0 is read and the x stays.
  const Case cases[] = {
      {"17", 17, ""},
      {" -17:", -17, ":"},
      {"+0", 0, ""},
      {"017", 15, ""},
      {"-017", -15, ""},
      {"08", 0, "8"},
      {"0778", 63, "8"},
      {"0x1f", 31, ""},
      {"0X1F:2", 31, ":2"},
      {"-0x10", -16, ""},
      {"0x7fffffff", INT32_MAX, ""},
      {"-0x80000000", INT32_MIN, ""},
      {"0x80000000", std::nullopt, "0x80000000"},
      {"0xFFFFFFFF", std::nullopt, "0xFFFFFFFF"},
      {"017777777777", INT32_MAX, ""},
      {"020000000000", std::nullopt, "020000000000"},
      {"2147483648", std::nullopt, "2147483648"},
      {"0x000000000000000000001", 1, ""},
      {"0x", 0, "x"},
      {"0xg", 0, "xg"},
      {"-", std::nullopt, "-"},
      {"+:", std::nullopt, "+:"},
      {"-0x", 0, "x"},
      {"x1", std::nullopt, "x1"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    EXPECT_EQ(kvs::platform::ScanInt32AnyBase(&text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(text, c.rest) << '"' << c.text << '"';
  }
  // The decimal reader takes none of the prefixes.
  std::string_view hex = "0x10";
  EXPECT_EQ(ScanInt32(&hex), 0);
  EXPECT_EQ(hex, "x10");
}

TEST(NumberText, ScannedListIgnoresWhatFollows) {
  using kvs::platform::ScanInt32List;
  using V = std::vector<int32_t>;
  EXPECT_EQ(ScanInt32List("1:-2:3", ':', 3), V({1, -2, 3}));
  EXPECT_EQ(ScanInt32List("1:2:3:4junk", ':', 3), V({1, 2, 3}));
  EXPECT_EQ(ScanInt32List("1: 2:3x", ':', 3), V({1, 2, 3}));
  EXPECT_EQ(ScanInt32List("1:2", ':', 3), std::nullopt);
  // Blanks are skipped before a number, as in the line for "1: 2:3x", but not between a number and
  // its separator.
  EXPECT_EQ(ScanInt32List("1 :2:3", ':', 3), std::nullopt);
  EXPECT_EQ(ScanInt32List("1:-:3", ':', 3), std::nullopt);
  EXPECT_EQ(ScanInt32List("1:9999999999:3", ':', 3), std::nullopt);
  // In decimal "010" is 10, but "0x10" reads as 0 and stops at the x, where a separator is due. A
  // count of 1 ends before that point.
  EXPECT_EQ(ScanInt32List("010:0x10:10", ':', 3), std::nullopt);
  EXPECT_EQ(ScanInt32List("010:0x10:10", ':', 1), V({10}));
  EXPECT_EQ(ScanInt32List("010:0x10:10", ':', 3, true), V({8, 16, 10}));
  // With prefixes allowed, "09" is an octal 0 followed by 9, again not a separator.
  EXPECT_EQ(ScanInt32List("09:1", ':', 2, true), std::nullopt);
  EXPECT_EQ(ScanInt32List("", ':', 0), V());
}
