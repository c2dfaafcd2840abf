// The bracket wrap with a measurer that counts bytes: fixed cases, and
// random CP932 text checked against what the generator knows of it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ui/bracket_wrap.h"
#include "ui/pane_text.h"

namespace kvs::ui {
namespace {

int Bytes(std::string_view s) { return static_cast<int>(s.size()); }

// Wraps a copy of the text in a buffer of exactly its size, so that a read
// past its end is reported.
std::string Wrap(std::string_view text, int limit, WrapBreaks breaks) {
  const std::size_t n = text.size();
  std::unique_ptr<char[]> exact(new char[n == 0 ? 1 : n]);
  if (n > 0) std::memcpy(exact.get(), text.data(), n);
  return WrapBrackets(std::string_view(exact.get(), n), limit, breaks, Bytes);
}

TEST(BracketWrap, BreaksOnlyWhereBracketsAllow) {
  constexpr WrapBreaks LF = WrapBreaks::kLineFeed, CRLF = WrapBreaks::kCrLfOrLineFeed;
  // The two-byte characters below end in the codes of "[" and "{".
  ASSERT_EQ(std::string("ー"), "\x81\x5B");
  ASSERT_EQ(std::string("ボ"), "\x83\x7B");
  struct Case {
    const char* what;
    std::string text;
    int limit;
    WrapBreaks breaks;
    std::string want;
  };
  const Case cases[] = {
      {"every chunk of abc(def)ghi on a line", "abc(def)ghi", 1, LF, "a\r\nb\r\nc\r\n(d\r\ne\r\nf)\r\ng\r\nh\r\ni"},
      {"abc(def)ghi in four", "abc(def)ghi", 4, LF, "abc\r\n(de\r\nf)gh\r\ni"},
      {"wide enough: as it was", "abc(def)ghi", 11, LF, "abc(def)ghi"},
      {"two opening brackets and x are one chunk", "a[{x", 2, LF, "a\r\n[{x"},
      {"closing brackets stay with the character before", "ab)]", 1, LF, "a\r\nb)]"},
      {"a chunk wider than the line stays whole", "x<<<<y", 2, LF, "x\r\n<<<<y"},
      {"a closing bracket after a break is a chunk of its own", "ab\n)", 3, LF, "ab\r\n)"},
      {"a break after an opening bracket ends its chunk", "x(\ny", 100, LF, "x(\r\ny"},
      {"trail bytes 0x5B and 0x7B are no brackets", "ーボx", 2, LF, "ー\r\nボ\r\nx"},
      {"half-width kana are one byte each", "ｱｲｳ", 2, LF, "ｱｲ\r\nｳ"},
      {"a lead byte at the end stands alone", "a\x82", 1, LF, "a\r\n\x82"},
      {"a lead byte at the end, wide enough", "ab\xE0", 10, CRLF, "ab\xE0"},
      {"a break is measured with the line after it", "ab\ncd", 3, LF, "ab\r\nc\r\nd"},
      {"review: A LF B", "A\nB", 100, LF, "A\r\nB"},
      {"review: a CR is an ordinary character", "A\r\nB", 100, LF, "A\r\r\nB"},
      {"overview: A CR LF B", "A\r\nB", 100, CRLF, "A\r\nB"},
      {"overview: A LF B", "A\nB", 100, CRLF, "A\r\nB"},
      {"overview: a lone CR is an ordinary character", "A\rB", 100, CRLF, "A\rB"},
      {"overview: CR CR LF", "A\r\r\nB", 3, CRLF, "A\r\r\nB"},
      {"empty", "", 5, LF, ""},
      {"empty, no room", "", 0, CRLF, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, c.limit, c.breaks), c.want) << c.what;
}

// A character the generator made, with what it is.
struct Gen {
  enum Kind { kChar, kOpen, kClose, kLf, kCrLf, kCr };
  std::string bytes;
  Kind kind;
};

// A character of the text as the wrap should see it.
struct Seen {
  std::string out;  // its bytes in the wrapped text
  bool lineBreak, open, close;
};

std::vector<Gen> RandomText(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto lead = [&] { return static_cast<char>(pick(2) == 0 ? 0x81 + pick(0x1F) : 0xE0 + pick(0x1D)); };
  std::vector<Gen> text;
  const int length = pick(40);
  for (int i = 0; i < length; ++i) {
    switch (pick(9)) {
      case 0: text.push_back({std::string(1, "([{<"[pick(4)]), Gen::kOpen}); break;
      case 1: text.push_back({std::string(1, ")]}>"[pick(4)]), Gen::kClose}); break;
      case 2: {
        const int k = pick(3);
        text.push_back(k == 0 ? Gen{"\n", Gen::kLf} : k == 1 ? Gen{"\r\n", Gen::kCrLf} : Gen{"\r", Gen::kCr});
        break;
      }
      case 3: {
        // Trail bytes that look like brackets, often.
        static const unsigned char kTrails[] = {0x5B, 0x5D, 0x7B, 0x7D};
        const char trail = static_cast<char>(pick(2) == 0 ? kTrails[pick(4)]
                                             : pick(2) == 0 ? 0x40 + pick(0x3F) : 0x80 + pick(0x7D));
        text.push_back({std::string{lead(), trail}, Gen::kChar});
        break;
      }
      case 4: text.push_back({std::string(1, static_cast<char>(0xA1 + pick(0x3F))), Gen::kChar}); break;
      default: text.push_back({std::string(1, static_cast<char>('a' + pick(26))), Gen::kChar}); break;
    }
  }
  if (pick(2) == 0) text.push_back({std::string(1, lead()), Gen::kChar});
  return text;
}

std::vector<Seen> AsSeen(const std::vector<Gen>& text, WrapBreaks breaks) {
  const bool crlf = breaks == WrapBreaks::kCrLfOrLineFeed;
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Gen::Kind k = text[i].kind;
    if (k == Gen::kLf || (k == Gen::kCrLf && crlf)) {
      seen.push_back({"\r\n", true, false, false});
    } else if (k == Gen::kCrLf) {
      seen.push_back({"\r", false, false, false});
      seen.push_back({"\r\n", true, false, false});
    } else if (k == Gen::kCr && crlf && i + 1 < text.size() && text[i + 1].kind == Gen::kLf) {
      seen.push_back({"\r\n", true, false, false});  // CR then LF make one break
      ++i;
    } else {
      seen.push_back({text[i].bytes, false, k == Gen::kOpen, k == Gen::kClose});
    }
  }
  return seen;
}

// Where "\r\n" was put into `want` to give `got` (offsets into want), a
// character of want matched wherever it can be; false when got is not want
// with "\r\n" put in.
bool Insertions(const std::string& got, const std::string& want, std::vector<std::size_t>* at) {
  const std::size_t n = got.size(), m = want.size();
  // can[i][j]: got from i on is want from j on with breaks put in.
  std::vector<std::vector<char>> can(n + 1, std::vector<char>(m + 1, 0));
  can[n][m] = 1;
  for (std::size_t i = n + 1; i-- > 0;)
    for (std::size_t j = m + 1; j-- > 0;) {
      if (i == n && j == m) continue;
      const bool match = i < n && j < m && got[i] == want[j] && can[i + 1][j + 1];
      const bool put = i + 1 < n && got[i] == '\r' && got[i + 1] == '\n' && can[i + 2][j];
      can[i][j] = match || put;
    }
  if (!can[0][0]) return false;
  std::size_t i = 0, j = 0;
  while (i < n) {
    if (j < m && got[i] == want[j] && can[i + 1][j + 1]) {
      ++i;
      ++j;
    } else {
      at->push_back(j);
      i += 2;
    }
  }
  return true;
}

TEST(BracketWrap, RandomTextComesBackWithoutTheInsertedBreaks) {
  std::mt19937 rng(20240611);
  int inserted = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<Gen> text = RandomText(rng);
    std::string input;
    for (const Gen& g : text) input += g.bytes;
    for (WrapBreaks breaks : {WrapBreaks::kLineFeed, WrapBreaks::kCrLfOrLineFeed}) {
      const std::vector<Seen> seen = AsSeen(text, breaks);
      std::string want;
      // Where each character starts in want, and what the boundary there
      // allows: a break after an opening bracket or before a closing one
      // (unless a line break comes first) splits a chunk.
      std::vector<int> allowed;  // by offset: 1 a break may go here
      for (std::size_t k = 0; k < seen.size(); ++k) {
        allowed.resize(want.size(), 0);
        const bool tied = k > 0 && !seen[k - 1].lineBreak && (seen[k - 1].open || seen[k].close);
        allowed.push_back(k > 0 && !tied && !seen[k].lineBreak ? 1 : 0);
        want += seen[k].out;
      }
      allowed.resize(want.size() + 1, 0);
      const int limit = static_cast<int>(rng() % 24);
      SCOPED_TRACE(testing::Message() << "round " << round << " limit " << limit << " breaks "
                                      << static_cast<int>(breaks));
      const std::string got = Wrap(input, limit, breaks);
      std::vector<std::size_t> at;
      ASSERT_TRUE(Insertions(got, want, &at)) << "wrapped text is not the input with breaks put in";
      for (std::size_t p : at) EXPECT_EQ(allowed[p], 1) << "break put in at " << p;
      inserted += static_cast<int>(at.size());
      EXPECT_EQ(Wrap(input, INT_MAX, breaks), want);
    }
  }
  EXPECT_GT(inserted, 1000);  // the narrow limits did break lines
}

TEST(BracketWrap, LineEndsNormalise) {
  EXPECT_EQ(NormalizeLineEnds("a\r\nb\nc\rd\r\r\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
  EXPECT_EQ(NormalizeLineEnds("a\r\nb\nc\rd", "\n"), "a\nb\nc\nd");
  // Text already in the stored form goes through both ways unchanged.
  const std::string stored = "一行目\r\n\r\n三行目ー\r\n";
  EXPECT_EQ(NormalizeLineEnds(NormalizeLineEnds(stored, "\n")), stored);
  EXPECT_EQ(NormalizeLineEnds(""), "");
}

}  // namespace
}  // namespace kvs::ui
