/*
 * Checks the one-byte piece code and the tables built on it. The low four bits hold the kind,
 * where promotion adds 8, and 0x10 marks gote. GetName and Parse are tested separately and then
 * against each other, and the full set of pieces is counted on the even start position.
 */
#include "records/koma_code.h"

#include <gtest/gtest.h>

#include <string>

#include "records/kifu_position.h"

namespace {

TEST(KomaCode, NamesInEveryStyle) {
  struct Case {
    int code;
    const char* names[4];
  };
  // The columns are the board name in one character, the name with two characters for promoted
  // minor pieces, the CSA code and a letter. No style shows the side, as 0x12 gives a plain lance.
  // Kind 13, a gold plus 8, is named like an empty square.
  const Case cases[] = {
      {0, {"・", "　", "--", "."}},      {1, {"歩", "歩", "FU", "p"}},
      {0x12, {"香", "香", "KY", "l"}},   {8, {"玉", "玉", "OU", "k"}},
      {9, {"と", "と", "TO", "P"}},      {10, {"杏", "成香", "NY", "L"}},
      {0x1B, {"圭", "成桂", "NK", "N"}}, {12, {"全", "成銀", "NG", "S"}},
      {13, {"・", "　", "--", "."}},     {14, {"馬", "馬", "UM", "B"}},
      {0x1F, {"龍", "龍", "RY", "R"}},
  };
  for (const Case& c : cases) {
    for (int style = 0; style < 4; ++style) {
      EXPECT_EQ(std::string(KomaCode(c.code).GetName(style)), c.names[style])
          << "code " << c.code << " style " << style;
    }
  }
  EXPECT_EQ(std::string(KomaCode(1).GetName(4)), "");
  EXPECT_EQ(std::string(KomaCode(1).GetName(-1)), "");
  // Just the low byte of the value is kept.
  EXPECT_EQ(KomaCode(0x1234).GetValue(), 0x34);
}

TEST(KomaCode, ParseNamesAndMarks) {
  struct Case {
    int start;
    const char* text;
    int read;
    int result;
  };
  // Parse returns the bytes it used, so "成香x" gives 4. A piece name replaces the kind and keeps
  // the side bit, whereas a side mark or an empty square resets the whole value. A mark therefore
  // has to be parsed before the name behind it.
  const Case cases[] = {
      {0x10, "ou", 2, 0x18},    // CSA code in any case keeps the side bit
      {0x12, "Fu", 2, 0x11},    // only the side bit of the old value is kept
      {0x03, "RY", 2, 0x0F},    {0x10, "um", 2, 0x1E},
      {0x05, "+FU", 0, 0x05},   // nothing read: unchanged
      {0x05, "XX", 0, 0x05},    {0x05, "F", 0, 0x05},
      {0x05, "", 0, 0x05},      {0x10, "成銀", 4, 0x1C},
      {0x00, "成香x", 4, 0x0A}, {0x10, "歩", 2, 0x11},
      {0x00, "王", 2, 0x08},    {0x00, "竜", 2, 0x0F},
      {0x10, "龍", 2, 0x1F},    {0x00, "全", 2, 0x0C},
      {0x00, "成", 0, 0x00},    {0x15, "▲", 2, 0x00},
      {0x05, "△", 2, 0x10},    {0x05, "▽", 2, 0x10},
      {0x15, "　", 2, 0x00},    {0x15, "・", 2, 0x00},
      {0x15, "六", 0, 0x15},
  };
  for (const Case& c : cases) {
    KomaCode k(c.start);
    EXPECT_EQ(k.Parse(c.text), c.read) << c.text;
    EXPECT_EQ(k.GetValue(), c.result) << c.text;
  }
  KomaCode k(3);
  EXPECT_EQ(k.Parse(nullptr), 0);
  EXPECT_EQ(k.GetValue(), 3);
}

TEST(KomaCode, EveryBoardAndCsaNameParsesBack) {
  for (int kind = 1; kind <= 15; ++kind) {
    // Kind 13 has the name of an empty square and cannot come back as itself.
    if (kind == 13) continue;
    for (int style : {0, 1, 2}) {
      for (int side : {0, 0x10}) {
        // Starts with nothing but the side bit, which must survive the parsing.
        KomaCode k(side);
        const char* name = KomaCode(kind).GetName(style);
        EXPECT_EQ(k.Parse(name), static_cast<int>(std::string(name).size()));
        EXPECT_EQ(k.GetValue(), side | kind) << name;
      }
    }
  }
}

// The full set is what the even start holds, kind by kind, every promoted
// kind counted as its base kind.
TEST(KomaCode, FullSetIsTheEvenStart) {
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  int on_board[9] = {};
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = start.GetSquare(file, rank);
      if (!k.IsEmpty()) ++on_board[UnpromotedKind(k.GetKind())];
    }
  }
  int total = 0;
  for (int kind = 1; kind <= 8; ++kind) {
    EXPECT_EQ(FullSetCount(kind), on_board[kind]) << kind;
    EXPECT_EQ(UnpromotedKind(kind), kind);
    // Gold and king do not promote. For the king, 8 + 8 = 16 would even run into the side bit.
    if (kind != KOMA_KI && kind != KOMA_OU) {
      EXPECT_EQ(UnpromotedKind(kind + KOMA_PROMOTED), kind);
    }
    total += FullSetCount(kind);
  }
  EXPECT_EQ(total, 40);
  EXPECT_EQ(FullSetCount(0), 0);
  // Promoted kinds have no count of their own; they must be reduced with UnpromotedKind first.
  EXPECT_EQ(FullSetCount(KOMA_KA + KOMA_PROMOTED), 0);

  // Ranks 0 and 10 lie just off the board and belong to neither zone.
  for (int rank = 0; rank <= 10; ++rank) {
    EXPECT_EQ(KifuPosition::InPromotionZone(0, rank), rank >= 1 && rank <= 3) << rank;
    EXPECT_EQ(KifuPosition::InPromotionZone(1, rank), rank >= 7 && rank <= 9) << rank;
  }
}

}  // namespace
