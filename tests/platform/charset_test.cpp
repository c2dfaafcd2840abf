#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

using kvs::platform::Cp932ToUtf8;
using kvs::platform::Utf8ToCp932;

TEST(Charset, LiteralsAreCp932) {
  // The build converts source literals to CP932: 十 is 8F 5C (its second
  // byte is the ASCII backslash).
  const std::string ju = "十";
  ASSERT_EQ(ju.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(ju[0]), 0x8F);
  EXPECT_EQ(static_cast<unsigned char>(ju[1]), 0x5C);
}

TEST(Charset, FullAndHalfWidthKatakanaRoundTrip) {
  // "ショウギ ｼｮｳｷﾞ ▲７六歩" as UTF-8 bytes, written out so the source
  // charset conversion does not touch it.
  const std::string utf8 =
      "\xE3\x82\xB7\xE3\x83\xA7\xE3\x82\xA6\xE3\x82\xAE "           // ショウギ
      "\xEF\xBD\xBC\xEF\xBD\xAE\xEF\xBD\xB3\xEF\xBD\xB7\xEF\xBE\x9E "  // ｼｮｳｷﾞ
      "\xE2\x96\xB2\xEF\xBC\x97\xE5\x85\xAD\xE6\xAD\xA9";             // ▲７六歩
  std::string cp;
  ASSERT_TRUE(Utf8ToCp932(utf8, &cp));
  // Half-width katakana are single bytes in CP932.
  const std::string expected = "ショウギ ｼｮｳｷﾞ ▲７六歩";
  EXPECT_EQ(cp, expected);
  EXPECT_EQ(static_cast<unsigned char>(cp[9]), 0xBC);  // ｼ
  EXPECT_EQ(Cp932ToUtf8(cp), utf8);
}

TEST(Charset, BadInputIsReplacedNotDropped) {
  // A lone lead byte at the end and a character CP932 does not have.
  EXPECT_EQ(Cp932ToUtf8(std::string("a\x82", 2)), "a\xEF\xBF\xBD");
  std::string cp;
  EXPECT_FALSE(Utf8ToCp932("x\xF0\x9F\x98\x80y", &cp));  // an emoji
  EXPECT_EQ(cp, "x?y");
}

// A broken UTF-8 sequence costs one '?' and only its own bytes: the next
// character is read again from its first byte.
TEST(Charset, Utf8ResynchronisesAfterABrokenSequence) {
  const struct {
    const char* utf8;
    const char* cp932;
  } cases[] = {
      {"a\xE3\x41" "b", "a?Ab"},               // lead byte of three, then ASCII
      {"a\xE3\x82" "A", "a?A"},                // two of three bytes
      {"\xE3" "A\x82" "b", "?A?b"},              // ASCII inside the cut sequence
      {"\xE3\x82\xE3\x82\xB7", "?シ"},        // a whole character after the cut one
      {"\x80x\xBF", "?x?"},                   // stray continuation bytes
      {"\xF0\x9F\x98" "z", "?z"},              // four-byte lead cut short
      {"\xC3" "\xE3\x82\xB7", "?シ"},          // two-byte lead before a character
      {"\xFF\xFE" "z", "??z"},                 // bytes UTF-8 never uses
      {"x\xE3\x82", "x?"},                    // cut at the end
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80.", "??."},  // characters CP932 lacks
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(Utf8ToCp932(c.utf8, &out)) << c.cp932;
    EXPECT_EQ(out, c.cp932) << c.cp932;
  }
}

// ASCII text takes a path of its own; the converter must agree with it.
// Every ASCII byte (NUL included) before a character that only the converter
// reads gives the same bytes in both directions.
TEST(Charset, AsciiAgreesWithTheConverter) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  const std::string kanji = "歩";        // CP932 by the build
  const std::string kanji_utf8 = "\xE6\xAD\xA9";
  EXPECT_EQ(Cp932ToUtf8(ascii), ascii);
  EXPECT_EQ(Cp932ToUtf8(ascii + kanji), ascii + kanji_utf8);
  std::string cp;
  ASSERT_TRUE(Utf8ToCp932(ascii, &cp));
  EXPECT_EQ(cp, ascii);
  ASSERT_TRUE(Utf8ToCp932(ascii + kanji_utf8, &cp));
  EXPECT_EQ(cp, ascii + kanji);
  // The output is replaced, not appended to.
  cp = "old";
  ASSERT_TRUE(Utf8ToCp932("new", &cp));
  EXPECT_EQ(cp, "new");
}
