#include "records/text_string.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string S(const TextString& t) { return std::string(t.GetText(), static_cast<size_t>(t.GetLength())); }

TEST(TextString, EmptyStringsShareOneBufferAndCopiesAreExact) {
  TextString a;
  TextString b(nullptr);
  EXPECT_TRUE(a.IsSharedEmpty());
  EXPECT_EQ(a.GetText(), b.GetText());
  EXPECT_EQ(a.GetCapacity(), 0);

  TextString c("abc");
  EXPECT_EQ(c.GetCapacity(), 4);
  TextString d(c);
  EXPECT_NE(d.GetText(), c.GetText());
  EXPECT_EQ(d.GetCapacity(), 4);
  EXPECT_EQ(S(d), "abc");

  TextString e;
  e.AssignString(c);
  EXPECT_EQ(S(e), "abc");
  e.AssignString(a);
  EXPECT_TRUE(e.IsSharedEmpty());
}

// The buffer of empty strings is shared by every thread: no public name
// reaches the fields, and every member that shortens or empties a string
// leaves the shared buffer alone.
template <typename T>
concept ExposesFields = requires(T t) { t.text; } || requires(T t) { t.length; } ||
                        requires(T t) { t.capacity; };
static_assert(!ExposesFields<TextString>);

TEST(TextString, NothingWritesTheSharedEmptyBuffer) {
  TextString a;
  EXPECT_FALSE(a.Shorten(0));
  EXPECT_FALSE(a.TrimRight());
  EXPECT_FALSE(a.TrimLeft());
  EXPECT_EQ(a.EraseFront(1), 0);
  TextString rest("x");
  EXPECT_EQ(a.SplitAtChar(",", rest), -1);
  a.SetZenkakuNumber(0);  // writes into a buffer of its own
  EXPECT_FALSE(a.IsSharedEmpty());
  TextString b;
  EXPECT_TRUE(b.IsSharedEmpty());
  EXPECT_EQ(b.GetText()[0], '\0');

  TextString c("abc");
  EXPECT_FALSE(c.Shorten(3));
  EXPECT_FALSE(c.Shorten(-1));
  EXPECT_TRUE(c.Shorten(1));
  EXPECT_EQ(S(c), "a");
  EXPECT_EQ(c.GetCapacity(), 4);
}

TEST(TextString, ResetAndReserve) {
  TextString s("hello");
  s.Reset(-1);
  EXPECT_EQ(S(s), "hello");
  s.Reset(0);
  EXPECT_TRUE(s.IsSharedEmpty());
  s.Reset(10);
  EXPECT_EQ(s.GetCapacity(), 10);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_FALSE(s.IsSharedEmpty());

  TextString r("ab");
  r.Reserve(2);
  EXPECT_EQ(r.GetCapacity(), 3);
  r.Reserve(20);
  EXPECT_EQ(r.GetCapacity(), 20);
  EXPECT_EQ(S(r), "ab");
}

TEST(TextString, TrimRight) {
  TextString empty;
  EXPECT_FALSE(empty.TrimRight());
  EXPECT_TRUE(empty.IsSharedEmpty());

  TextString s("abc　 ");  // full-width space, then ASCII blank
  int cap = s.GetCapacity();
  EXPECT_TRUE(s.TrimRight());
  EXPECT_EQ(S(s), "abc");
  EXPECT_EQ(s.GetCapacity(), cap);

  TextString blanks("\t　 ");
  EXPECT_TRUE(blanks.TrimRight());
  EXPECT_EQ(blanks.GetLength(), 0);

  TextString none("abc");
  EXPECT_FALSE(none.TrimRight());

  // Second bytes are never taken for blanks on their own.
  TextString kanji("歩〇");
  EXPECT_FALSE(kanji.TrimRight());
}

TEST(TextString, TrimLeft) {
  TextString s(" 　abc");
  EXPECT_TRUE(s.TrimLeft());
  EXPECT_EQ(S(s), "abc");

  // Stops at the first two-byte character that is not the full-width space.
  TextString t("　歩　 x");
  EXPECT_TRUE(t.TrimLeft());
  EXPECT_EQ(S(t), "歩　 x");

  TextString u("x ");
  EXPECT_FALSE(u.TrimLeft());
}

TEST(TextString, TrimDoesNotReadPastALoneLeadByte) {
  TextString s("ab\x82");
  EXPECT_FALSE(s.TrimRight());
  EXPECT_EQ(s.GetLength(), 3);
}

TEST(TextString, EraseFront) {
  TextString s("abcdef");
  EXPECT_EQ(s.EraseFront(-1), 0);
  EXPECT_EQ(s.EraseFront(2), 2);
  EXPECT_EQ(S(s), "cdef");
  EXPECT_EQ(s.EraseFront(100), 4);
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(TextString, SplitAtAndSplitAtChar) {
  TextString out("junk");
  TextString s("key=value");
  EXPECT_EQ(s.SplitAt("", out), -1);
  EXPECT_TRUE(out.IsSharedEmpty());
  EXPECT_EQ(s.SplitAt(nullptr, out), -1);
  EXPECT_EQ(s.SplitAt("=", out), 0);
  EXPECT_EQ(S(s), "key");
  EXPECT_EQ(S(out), "value");

  TextString tail("abc：");
  EXPECT_EQ(tail.SplitAt("：", out), 0);
  EXPECT_EQ(S(tail), "abc");
  EXPECT_EQ(out.GetLength(), 0);

  TextString empty;
  EXPECT_EQ(empty.SplitAt("x", out), -1);

  // 十 is 8F 5C; the separator "\" matches its second byte as a plain byte
  // sequence, but never at a character start.
  TextString a("十\\x");
  EXPECT_EQ(a.SplitAt("\\", out), 0);
  EXPECT_EQ(a.GetLength(), 1);
  EXPECT_EQ(out.GetLength(), 2);  // "\x" behind the hit inside 十

  TextString b("十\\x");
  EXPECT_EQ(b.SplitAtChar("\\", out), 0);
  EXPECT_EQ(S(b), "十");
  EXPECT_EQ(S(out), "x");

  TextString c("十");
  EXPECT_EQ(c.SplitAtChar("\\", out), -1);
  EXPECT_EQ(S(c), "十");
}

TEST(TextString, FindWalksCharacters) {
  TextString s("十a\\b");  // 8F 5C 'a' '\' 'b'
  EXPECT_EQ(s.Find('\\', 0), 3);
  EXPECT_EQ(s.Find('\\', 4), -1);
  EXPECT_EQ(s.Find('a', 5), -1);
  EXPECT_EQ(s.Find('a', 100), -1);
  EXPECT_EQ(s.Find(0x8F, 0), 0);
  EXPECT_EQ(s.Find(0x100 + 'a', 0), 2);  // only the low 8 bits count

  // A path walked folder by folder, one past each hit.
  TextString path("C:\\表\\x");  // 表 is 95 5C
  int hits = 0;
  for (int i = path.Find('\\', 0); i >= 0; i = path.Find('\\', i + 1)) ++hits;
  EXPECT_EQ(hits, 2);
}

TEST(TextString, AssignAndAppendFromOwnBuffer) {
  TextString s("abcdef");
  s.Assign(s.GetText() + 2);
  EXPECT_EQ(S(s), "cdef");

  TextString t("xyz");
  t.Append(t.GetText());  // the source lives in the buffer being grown
  EXPECT_EQ(S(t), "xyzxyz");
  t.Append(t.GetText() + 3);
  EXPECT_EQ(S(t), "xyzxyzxyz");

  TextString u;
  u.Append(nullptr);
  EXPECT_TRUE(u.IsSharedEmpty());
  u.Append("");
  EXPECT_TRUE(u.IsSharedEmpty());
  u.AppendInt(-42);
  EXPECT_EQ(S(u), "-42");
  u.Assign(nullptr);
  EXPECT_TRUE(u.IsSharedEmpty());
}

TEST(TextStringList, ChunksAndOutOfRange) {
  TextStringList list;
  EXPECT_EQ(&list.Get(0), &EmptyTextString);
  for (int i = 0; i < 40; ++i) {
    TextString s;
    s.AppendInt(i);
    list.Append(s);
  }
  EXPECT_EQ(list.Count(), 40);
  EXPECT_EQ(&list.Get(-1), &EmptyTextString);
  EXPECT_EQ(&list.Get(40), &EmptyTextString);
  EXPECT_EQ(S(list.Get(15)), "15");
  EXPECT_EQ(S(list.Get(16)), "16");  // first slot of the second chunk
  EXPECT_EQ(S(list.Get(39)), "39");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(&list.Get(0), &EmptyTextString);
  list.Append(TextString("again"));
  EXPECT_EQ(S(list.Get(0)), "again");
}

// A record file may carry any number of extra header lines: a long list
// appends, answers and frees itself chunk by chunk, without walking or
// recursing down the whole chain each time.
TEST(TextStringList, LongListsKeepEveryString) {
  constexpr int kCount = 400000;
  auto list = std::make_unique<TextStringList>();
  for (int i = 0; i < kCount; ++i) {
    TextString s;
    s.AppendInt(i);
    list->Append(s);
  }
  EXPECT_EQ(list->Count(), kCount);
  for (int i : {0, 15, 16, 17, 31, 32, kCount / 2, kCount - 17, kCount - 16, kCount - 1}) {
    EXPECT_EQ(S(list->Get(i)), std::to_string(i));
  }
  EXPECT_EQ(&list->Get(kCount), &EmptyTextString);
  list->Append(TextString("last"));
  EXPECT_EQ(list->Count(), kCount + 1);
  EXPECT_EQ(S(list->Get(kCount)), "last");
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(&list->Get(16), &EmptyTextString);
  for (int i = 0; i < 20; ++i) list->Append(TextString("x"));
  EXPECT_EQ(list->Count(), 20);
  EXPECT_EQ(S(list->Get(19)), "x");
  list.reset();
}

TEST(Numerals, KanjiWriter) {
  struct Case {
    int n;
    const char* text;
  };
  const Case cases[] = {
      {0, "〇"},     {1, "一"},       {9, "九"},         {10, "十"},
      {18, "十八"},  {20, "二十"},     {110, "百十"},      {1024, "千二十四"},
      {2305, "二千三百五"}, {9999, "九千九百九十九"}, {-5, "－五"}, {1000, "千"},
      {10000, "一万"}, {12345, "一万二千三百四十五"},
  };
  TextString s("previous text");
  for (const Case& c : cases) {
    s.SetKanjiNumber(c.n);
    EXPECT_EQ(S(s), c.text) << c.n;
  }
}

TEST(Numerals, ZenkakuWriter) {
  struct Case {
    int n;
    const char* text;
  };
  const Case cases[] = {{0, "０"}, {7, "７"}, {10, "１０"}, {105, "１０５"}, {-3, "－３"}, {-2147483647 - 1, "－２１４７４８３６４８"}};
  TextString s;
  for (const Case& c : cases) {
    s.SetZenkakuNumber(c.n);
    EXPECT_EQ(S(s), c.text) << c.n;
  }
}

TEST(Numerals, Parsers) {
  struct Case {
    const char* text;
    int value;
    int used;
  };
  const Case kanji[] = {
      {"〇", 0, 2}, {"一", 1, 2}, {"九歩", 9, 2}, {"十", 10, 2}, {"十九", 19, 4},
      {"二十", 2, 2}, {"x", 0, 0}, {"", 0, 0}, {"\x8F", 0, 0},
  };
  for (const Case& c : kanji) {
    int v = -1;
    EXPECT_EQ(ParseKanjiNumber(c.text, &v), c.used) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  const Case zen[] = {{"０", 0, 2}, {"５六", 5, 2}, {"９", 9, 2}, {"5", 0, 0}, {"一", 0, 0}, {"\x82", 0, 0}};
  for (const Case& c : zen) {
    int v = -1;
    EXPECT_EQ(ParseZenkakuDigit(c.text, &v), c.used) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Each 十 adds ten and the numeral after it: a record line made of a long
// run of them is read in one pass, however long it is.
TEST(Numerals, LongRunsOfTenAreReadWithoutRecursion) {
  std::string run;
  for (int i = 0; i < 3; ++i) run += "十";
  int v = -1;
  EXPECT_EQ(ParseKanjiNumber((run + "五x").c_str(), &v), 8);
  EXPECT_EQ(v, 35);
  EXPECT_EQ(ParseKanjiNumber((run + "〇").c_str(), &v), 8);
  EXPECT_EQ(v, 30);

  std::string line;
  const int kCount = 4000000;
  line.reserve(static_cast<size_t>(kCount) * 2 + 2);
  for (int i = 0; i < kCount; ++i) line += "十";
  line += "一";
  EXPECT_EQ(ParseKanjiNumber(line.c_str(), &v), kCount * 2 + 2);
  EXPECT_EQ(v, kCount * 10 + 1);
}

}  // namespace
