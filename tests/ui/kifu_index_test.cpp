// The record collection index: groups closing on their counts, the field
// rules, record paths, the nesting limit, and cut or garbled files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ui/kifu_index.h"

namespace kvs::ui {
namespace {

KifuIndex Read(const std::string& text, std::int32_t topEntries = kKifuIndexTopEntries) {
  std::istringstream in(text);
  return ReadKifuIndex(in, topEntries);
}

// The tree as text: a record is title#position=file, a group title[entries].
std::string Shape(const KifuIndex& index, int parent = -1) {
  std::string out;
  for (std::size_t i = 0; i < index.items.size(); ++i) {
    const KifuIndexItem& item = index.items[i];
    if (item.parent != parent) continue;
    if (!out.empty()) out += ' ';
    out += item.title;
    // Appended piece by piece: GCC 12 warns about "x" + std::string here.
    if (item.leaf >= 0) {
      out += '#';
      out += std::to_string(item.leaf);
      out += '=';
      out += index.files.at(static_cast<std::size_t>(item.leaf));
    } else {
      out += '[';
      out += Shape(index, static_cast<int>(i));
      out += ']';
    }
  }
  return out;
}

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// What every index must satisfy, whatever the file held: parents are groups
// read earlier, no deeper than the limit; records are numbered in order.
void ExpectWellFormed(const KifuIndex& index, const std::string& label) {
  std::vector<int> depth(index.items.size(), 0);
  int leaves = 0;
  for (std::size_t i = 0; i < index.items.size(); ++i) {
    const KifuIndexItem& item = index.items[i];
    if (item.parent >= 0) {
      ASSERT_LT(static_cast<std::size_t>(item.parent), i) << label;
      ASSERT_EQ(index.items[static_cast<std::size_t>(item.parent)].leaf, -1) << label;
      depth[i] = depth[static_cast<std::size_t>(item.parent)] + 1;
    }
    if (item.leaf >= 0) {
      ASSERT_EQ(item.leaf, leaves++) << label;
      EXPECT_LE(depth[i], kKifuIndexMaxGroups) << label;
    } else {
      EXPECT_LT(depth[i], kKifuIndexMaxGroups) << label;
    }
  }
  EXPECT_EQ(index.files.size(), static_cast<std::size_t>(leaves)) << label;
}

TEST(KifuIndex, GroupsCloseOnceTheirCountOfEntriesIsRead) {
  const std::string expected = "A[r1#0=r1.kif B[r2#1=r2.kif]] r3#2=r3.kif";
  const std::string lf = "%node A\t2\n%leaf r1\tr1.kif\n%node B\t1\n%leaf r2\tr2.kif\n%leaf r3\tr3.kif\n";
  const std::string crlf = "%node A\t2\r\n%leaf r1\tr1.kif\r\n%node B\t1\r\n%leaf r2\tr2.kif\r\n%leaf r3\tr3.kif";
  const std::string noisy =
      "# 名局集\n\n%node A\t2\r\n  %leaf indented\tno.kif\n%comment x\t1\n%leaf r1\tr1.kif\n"
      "leaf r9\tr9.kif\n%node B\t1\n\r\n%leaf r2\tr2.kif\n%end\n%leaf r3\tr3.kif\n";
  for (const std::string& text : {lf, crlf, noisy}) EXPECT_EQ(Shape(Read(text)), expected) << text;

  // A group's count takes closed sub-groups as one entry each; a group that
  // is still short of its count takes every later line.
  EXPECT_EQ(Shape(Read("%node A\t2\n%node B\t1\n%node C\t1\n%leaf c\tc\n%leaf a\ta\n%leaf t\tt\n")),
            "A[B[C[c#0=c]] a#1=a] t#2=t");
  EXPECT_EQ(Shape(Read("%node Open\t9\n%leaf a\ta\n%node G\t1\n%leaf g\tg\n%leaf b\tb\n")),
            "Open[a#0=a G[g#1=g] b#2=b]");
}

TEST(KifuIndex, ACountThatIsNotAPositiveNumberCountsOne) {
  const std::string records = "%leaf a\tf\n%leaf b\tg\n";
  struct Case {
    std::string node;
    std::string shape;
  };
  const Case cases[] = {
      {"%node G\t0", "G[a#0=f] b#1=g"},
      {"%node G", "G[a#0=f] b#1=g"},
      {"%node G\t", "G[a#0=f] b#1=g"},
      {"%node G\t-3", "G[a#0=f] b#1=g"},
      {"%node G\tabc", "G[a#0=f] b#1=g"},
      {"%node G\tx2", "G[a#0=f] b#1=g"},
      {"%node G\t99999999999", "G[a#0=f] b#1=g"},
      {"%node G\t2", "G[a#0=f b#1=g]"},
      {"%node G\t\t  2", "G[a#0=f b#1=g]"},
      {"%node G\t+2", "G[a#0=f b#1=g]"},
      {"%node G\t2abc", "G[a#0=f b#1=g]"},
      {"%node G\t2 9\t5", "G[a#0=f b#1=g]"},
      {"%node G\t2147483647", "G[a#0=f b#1=g]"},
      // Without a TAB the blank belongs to the title.
      {"%node G 2", "G 2[a#0=f] b#1=g"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(Read(c.node + "\n" + records)), c.shape) << c.node;
}

TEST(KifuIndex, KeywordIsTheFirstFiveCharactersExactly) {
  struct Case {
    std::string text;
    std::string shape;
  };
  const Case cases[] = {
      {"%nodeX\t1\n%leaf a\tf\n", "X[a#0=f]"},
      {"%nodes\t1\n%leaf a\tf\n", "s[a#0=f]"},
      {"%leafz\tz.kif\n", "z#0=z.kif"},
      {"%Node X\t1\n%leaf a\tf\n", "a#0=f"},
      {"%NODE X\t1\n%leaf a\tf\n", "a#0=f"},
      {"%Leaf a\tf\n%LEAF b\tg\n", ""},
      {" %node X\t1\n%leaf a\tf\n", "a#0=f"},
      {"node X\t1\n%nod X\n%leaf a\tf\n", "a#0=f"},
      // Fields: the title keeps its blanks up to the TAB; the second field
      // runs to the next TAB; a missing one is empty.
      {"%leaf  two words \t  name.kif \textra\n", "two words #0=name.kif "},
      {"%leaf\tt\t\tf\n", "t#0=f"},
      {"%leaf only a title\n", "only a title#0="},
      {"%leaf\n", "#0="},
      {"%node A\r2\n%leaf a\tf\n%leaf b\tg\n", "A[a#0=f b#1=g]"},
      {std::string("%leaf a\0b\tf\n%leaf c\tg\n", 22), "a#0= c#1=g"},
      {"%leaf 表題\t表\\十.kif\r\n", "表題#0=表\\十.kif"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(Read(c.text)), c.shape) << c.text;
}

TEST(KifuIndex, RecordPathsAreConvertedBeforeTheyAreJoined) {
  const std::string folder = Utf8(u8"/opt/将棋/kifu");
  // 表 and 十 end in the byte of '\' in CP932.
  EXPECT_EQ(KifuRecordPath(folder, "名局\\表十.kif"), Utf8(u8"/opt/将棋/kifu/名局/表十.kif"));
  EXPECT_EQ(KifuRecordPath(folder, "\\sub\\x.kif"), Utf8(u8"/opt/将棋/kifu/sub/x.kif"));
  EXPECT_EQ(KifuRecordPath(folder + "/", "a.kif"), Utf8(u8"/opt/将棋/kifu/a.kif"));
  // A record without a file name is the folder itself.
  EXPECT_EQ(KifuRecordPath(folder, ""), folder);
}

TEST(KifuIndex, TheLastRecordWithTheGivenPathIsFoundAndPositionsRunAcrossGroups) {
  const std::string folder = "/k/kifu";
  const KifuIndex index =
      Read("%node 一\t2\n%leaf 第一局\tmeikyoku\\表.kif\n%leaf 第二局\tb.kif\n"
           "%node 二\t2\n%leaf 第三局\tc.kif\n%leaf 再掲\tmeikyoku\\表.kif\n%leaf 末\td.kif\n");
  ASSERT_EQ(index.files.size(), 5u);
  const std::string twice = Utf8(u8"/k/kifu/meikyoku/表.kif");
  const int found = FindKifuRecord(index, folder, twice);
  ASSERT_EQ(found, 5);
  EXPECT_EQ(index.items[5].title, "再掲");
  EXPECT_EQ(index.items[5].leaf, 3);
  EXPECT_EQ(FindKifuRecord(index, folder, "/k/kifu/c.kif"), 4);
  // One form only: no match by letter case, by '\', or by the CP932 name.
  for (const std::string& other : {std::string("/k/kifu/C.kif"), std::string("/k/kifu\\c.kif"),
                                   std::string("/k/kifu/meikyoku/表.kif"), std::string("c.kif"), std::string()})
    EXPECT_EQ(FindKifuRecord(index, folder, other), -1) << other;

  // OK on an item: a record gives its path, a group nothing.
  EXPECT_EQ(KifuLeafPath(index.files, index.items[4].leaf, folder), "/k/kifu/c.kif");
  EXPECT_EQ(KifuLeafPath(index.files, 2, folder), "/k/kifu/c.kif");
  EXPECT_EQ(KifuLeafPath(index.files, index.items[0].leaf, folder), std::nullopt);
  EXPECT_EQ(KifuLeafPath(index.files, 5, folder), std::nullopt);
}

std::string Nested(int groups, int count) {
  std::string text;
  for (int i = 0; i < groups; ++i) text += "%node g" + std::to_string(i) + "\t" + std::to_string(count) + "\n";
  return text;
}

TEST(KifuIndex, GroupsBeyondTheNestingLimitAreIgnored) {
  // Forty groups of one entry: the nine deepest are dropped, the record
  // completes the other 31 and the next one is at the top.
  KifuIndex index = Read(Nested(40, 1) + "%leaf deep\td.kif\n%leaf top\tt.kif\n");
  ExpectWellFormed(index, "count 1");
  ASSERT_EQ(index.items.size(), 33u);
  EXPECT_EQ(index.items[30].title, "g30");
  EXPECT_EQ(index.items[31].parent, 30);
  EXPECT_EQ(index.items[32].parent, -1);

  // Groups of two: the records land in the innermost open group, which
  // closes after two of them and counts one in its parent.
  index = Read(Nested(40, 2) + "%leaf a\ta\n%leaf b\tb\n%leaf c\tc\n" + Nested(5, 1) + "%leaf d\td\n");
  ExpectWellFormed(index, "count 2");
  ASSERT_EQ(index.items.size(), 37u);
  EXPECT_EQ(index.items[31].parent, 30);
  EXPECT_EQ(index.items[32].parent, 30);
  EXPECT_EQ(index.items[33].parent, 29);
  // g29 is complete after c and g28 still open: two new groups fit below
  // it, the other three are dropped.
  EXPECT_EQ(index.items[34].parent, 28);
  EXPECT_EQ(index.items[35].parent, 34);
  EXPECT_EQ(index.items[36].parent, 35);
  EXPECT_EQ(index.items[36].leaf, 3);
}

TEST(KifuIndex, ReadingStopsWhenTheTopLevelIsFull) {
  const std::string text = "%leaf a\ta\n%node G\t1\n%leaf b\tb\n%leaf c\tc\n%leaf d\td\n";
  EXPECT_EQ(Shape(Read(text, 3)), "a#0=a G[b#1=b] c#2=c");
  EXPECT_EQ(Shape(Read(text, 2)), "a#0=a G[b#1=b]");

  std::string full;
  for (int i = 0; i <= kKifuIndexTopEntries; ++i) full += "%leaf\n";
  const KifuIndex index = Read(full);
  EXPECT_EQ(index.files.size(), static_cast<std::size_t>(kKifuIndexTopEntries));
}

const std::string kFixture =
    "# 古典詰将棋\r\n"
    "%node 将棋無双\t3\r\n"
    "%leaf 第一番\tmusou\\01.kif\r\n"
    "%node 前半\t2\r\n"
    "%leaf 第二番\tmusou\\02.kif\r\n"
    "%leaf 第三番\tmusou\\十.kif\r\n"
    "%leaf 第四番\tmusou\\04.kif\r\n"
    "\r\n"
    "%node 将棋図巧\t0\r\n"
    "%leaf 第一番\tzukou\\表01.kif\r\n"
    "%other line\r\n"
    "%leaf 付録\tappendix.kif\r\n";

TEST(KifuIndex, EveryCutOfAFileReadsAsThePrefixOfTheWholeTree) {
  const KifuIndex whole = Read(kFixture);
  ASSERT_EQ(Shape(whole),
            "将棋無双[第一番#0=musou\\01.kif 前半[第二番#1=musou\\02.kif 第三番#2=musou\\十.kif] "
            "第四番#3=musou\\04.kif] 将棋図巧[第一番#4=zukou\\表01.kif] 付録#5=appendix.kif");
  for (std::size_t cut = 0; cut <= kFixture.size(); ++cut) {
    const std::string label = "cut at " + std::to_string(cut);
    const KifuIndex part = Read(kFixture.substr(0, cut));
    ExpectWellFormed(part, label);
    ASSERT_LE(part.items.size(), whole.items.size()) << label;
    // All items but the last are whole; the last may have lost the end of
    // its title or file name.
    for (std::size_t i = 0; i < part.items.size(); ++i) {
      const KifuIndexItem& a = part.items[i];
      const KifuIndexItem& b = whole.items[i];
      EXPECT_EQ(a.parent, b.parent) << label;
      EXPECT_EQ(a.leaf, b.leaf) << label;
      if (i + 1 < part.items.size()) EXPECT_EQ(a.title, b.title) << label;
      else EXPECT_TRUE(b.title.starts_with(a.title)) << label;
    }
    for (std::size_t i = 0; i < part.files.size(); ++i) {
      if (i + 1 < part.files.size()) EXPECT_EQ(part.files[i], whole.files[i]) << label;
      else EXPECT_TRUE(whole.files[i].starts_with(part.files[i])) << label;
    }
  }
}

TEST(KifuIndex, GarbledFilesGiveAWellFormedTree) {
  const std::string bytes = std::string("\0\t\r\n% 09-+nl", 12) + "\x81\x5c\xff";
  const std::string pieces[] = {"%node x\t1\n", "%node y\t3\n", "%leaf z\tz\n", "%node\n", "%leaf\t\t\n"};
  std::mt19937 random(20240501);
  for (int round = 0; round < 3000; ++round) {
    std::string text = kFixture;
    const int edits = 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 4) {
        case 0:
          if (at < text.size()) text[at] = bytes[random() % bytes.size()];
          break;
        case 1:
          text.insert(at, 1, bytes[random() % bytes.size()]);
          break;
        case 2:
          text.erase(at, random() % 8);
          break;
        default:
          for (unsigned n = random() % 40; n > 0; --n) text.insert(at, pieces[random() % std::size(pieces)]);
      }
    }
    ExpectWellFormed(Read(text), "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(KifuIndex, AFileReadsAsItsText) {
  char folder[] = "/tmp/kvs-kifu-index-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/" + Utf8(u8"棋譜.dir");
  {
    std::ofstream out(path, std::ios::binary);
    out << kFixture;
  }
  const std::optional<KifuIndex> loaded = LoadKifuIndex(path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(Shape(*loaded), Shape(Read(kFixture)));
  EXPECT_FALSE(LoadKifuIndex(std::string(folder) + "/missing.dir").has_value());
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace kvs::ui
