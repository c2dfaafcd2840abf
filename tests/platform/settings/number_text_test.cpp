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
  EXPECT_EQ(ParseInt32List("1:2:3:", ':', 3, true), V({1, 2, 3}));
  EXPECT_EQ(ParseInt32List("1::3", ':', 3), std::nullopt);
  EXPECT_EQ(ParseInt32List("1:5000000000:3", ':', 3), std::nullopt);
}
