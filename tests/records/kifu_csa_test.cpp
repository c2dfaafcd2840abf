#include "records/kifu_csa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/records/memory_stream.h"
#include "tests/records/position_util.h"

namespace {

using testutil::MemoryInput;
using testutil::MemoryOutput;

KifuPosition EvenStart() {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  return p;
}

std::string S(const TextString& t) { return std::string(t.GetText(), static_cast<size_t>(t.GetLength())); }

TEST(CsaStatements, SplitAtCommasSkippingBlanksAndComments) {
  MemoryInput in("+7776FU,'between, -3334FU ,+2726FU\r\n\n   \n'only a comment\n,,\n%TORYO");
  TextString statement;
  TextString rest;
  std::vector<std::string> got;
  while (SplitCsaLine(in, statement, rest)) got.push_back(S(statement));
  EXPECT_EQ(got, (std::vector<std::string>{"+7776FU", "-3334FU", "+2726FU", "%TORYO"}));
  EXPECT_FALSE(SplitCsaLine(in, statement, rest));
}

TEST(CsaStatements, MoveStatementsAgainstTheEvenStart) {
  const KifuPosition start = EvenStart();
  struct Case {
    const char* text;
    bool ok;
    KifuMove expected;
  };
  const Case cases[] = {
      {"+7776FU", true, KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, 0)},
      {"+7776TO", true, KifuMove(7, 7, 7, 6, KOMA_FU, 0, 1, 0)},  // promotion: legality is later
      {"+1911KY", true, KifuMove(1, 9, 1, 1, KOMA_KY, KOMA_KY | KOMA_GOTE, 0, 0)},
      {"-3334FU", true, KifuMove(3, 3, 3, 4, KOMA_FU | KOMA_GOTE, 0, 0, 0)},
      {"+0055KA", true, KifuMove(11, 6, 5, 5, KOMA_KA, 0, 0, 0)},
      {"-0055KA", true, KifuMove(12, 6, 5, 5, KOMA_KA | KOMA_GOTE, 0, 0, 0)},
      {"+7776fu", true, KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, 0)},
      {"-7776FU", false, {}},  // the sign does not own the piece
      {"+7776KI", false, {}},  // another kind, not its promotion
      {"+8822TO", false, {}},
      {"+2829HI", false, {}},  // own piece on the destination
      {"+5556FU", false, {}},  // empty source
      {"+0055OU", false, {}},  // no king in hand
      {"+0055UM", false, {}},
      {"+0555FU", false, {}},
      {"+7706FU", false, {}},
      {"+7776F", false, {}},
      {"+7776", false, {}},
      {"+", false, {}},
      {"+7776XX", false, {}},
      {"%KACHI", false, {}},
      {"T12", false, {}},
  };
  for (const Case& c : cases) {
    KifuMove move(1, 1, 1, 1, 1, 1, 1, 1);
    const KifuMove before = move;
    EXPECT_EQ(ParseCsaMove(TextString(c.text), start, move), c.ok) << c.text;
    EXPECT_EQ(move, c.ok ? c.expected : before) << c.text;
  }
}

TEST(CsaStatements, EndStatementsTakeTheKingOfTheSideToMove) {
  KifuPosition p = EvenStart();
  p.teban = 1;
  const struct {
    const char* text;
    int type;
  } cases[] = {{"%TORYO", SASHITE_TORYO}, {"%CHUDAN", SASHITE_CHUDAN},
               {"%SENNICHITE", SASHITE_SENNICHITE}, {"%CHUDANxyz", SASHITE_CHUDAN}};
  for (const auto& c : cases) {
    KifuMove move;
    ASSERT_TRUE(ParseCsaMove(TextString(c.text), p, move)) << c.text;
    EXPECT_EQ(move, KifuMove(0, 0, 0, 0, KOMA_OU | KOMA_GOTE, 0, 0, c.type)) << c.text;
  }
}

TEST(CsaPosition, RowsAreReadOnlyWhenTheyHoldNineCells) {
  KifuPosition p;
  ApplyCsaPositionStatement(TextString("P1-KY-KE-GI-KI-OU-KI-GI-KE-KY"), p);
  EXPECT_EQ(p.GetSquare(9, 1), KomaCode(KOMA_KY | KOMA_GOTE));
  EXPECT_EQ(p.GetSquare(5, 1), KomaCode(KOMA_OU | KOMA_GOTE));
  // The statement trim takes the blank behind the last empty cell.
  ApplyCsaPositionStatement(TextString("P5 * +UM *  *  *  *  * -FU *"), p);
  EXPECT_EQ(p.GetSquare(8, 5), KomaCode(KOMA_KA + KOMA_PROMOTED));
  EXPECT_EQ(p.GetSquare(2, 5), KomaCode(KOMA_FU | KOMA_GOTE));
  EXPECT_TRUE(p.GetSquare(1, 5).IsEmpty());
  // Unknown codes are empty squares.
  ApplyCsaPositionStatement(TextString("P7+XX * +FU *  *  *  *  *  * "), p);
  EXPECT_TRUE(p.GetSquare(9, 7).IsEmpty());
  EXPECT_EQ(p.GetSquare(7, 7), KomaCode(KOMA_FU));

  // Short rows, or a piece cell cut short, change nothing.
  const KifuPosition before = p;
  for (const char* row : {"P1", "P1 * ", "P1-KY-KE-GI-KI-OU-KI-GI-KE", "P1 *  *  *  *  *  *  *  * -K",
                          "P1 *  *  *  *  *  *  *  * -"}) {
    ApplyCsaPositionStatement(TextString(row), p);
    EXPECT_TRUE(p.Equals(before)) << row;
  }
}

TEST(CsaPosition, PiecesInHandAndOnSquares) {
  KifuPosition p;
  ApplyCsaPositionStatement(TextString("P+00FU"), p);
  ApplyCsaPositionStatement(TextString("P+00FU"), p);
  EXPECT_EQ(p.GetHandCount(0, KOMA_FU), 2);
  ApplyCsaPositionStatement(TextString("P-00KI00OU00GI"), p);  // the king ends the statement
  EXPECT_EQ(p.GetHandCount(1, KOMA_KI), 1);
  EXPECT_EQ(p.GetHandCount(1, KOMA_GI), 0);
  ApplyCsaPositionStatement(TextString("P-55RY00KA0"), p);
  EXPECT_EQ(p.GetSquare(5, 5), KomaCode(KOMA_HI + KOMA_PROMOTED + KOMA_GOTE));
  EXPECT_EQ(p.GetHandCount(1, KOMA_KA), 1);
  ApplyCsaPositionStatement(TextString("P+00TO"), p);  // promoted pieces are no hand pieces
  ApplyCsaPositionStatement(TextString("P+0AKI"), p);
  EXPECT_EQ(p.GetHandCount(0, KOMA_KI), 0);

  // A hand never holds more than the whole set of a kind.
  std::string many = "P+";
  for (int i = 0; i < 40; ++i) many += "00HI";
  ApplyCsaPositionStatement(TextString(many.c_str()), p);
  EXPECT_EQ(p.GetHandCount(0, KOMA_HI), 2);
}

TEST(CsaWriter, BoardBlockWithHands) {
  KifuPosition p = EvenStart();
  p.counts[0][KOMA_FU] = 2;
  p.counts[0][KOMA_KI] = 1;
  p.counts[1][KOMA_HI] = 1;
  p.teban = 1;
  MemoryOutput out;
  WriteCsaBoard(p, out);
  EXPECT_EQ(out.Text(),
            "P1-KY-KE-GI-KI-OU-KI-GI-KE-KY\n"
            "P2 * -HI *  *  *  *  * -KA * \n"
            "P3-FU-FU-FU-FU-FU-FU-FU-FU-FU\n"
            "P4 *  *  *  *  *  *  *  *  * \n"
            "P5 *  *  *  *  *  *  *  *  * \n"
            "P6 *  *  *  *  *  *  *  *  * \n"
            "P7+FU+FU+FU+FU+FU+FU+FU+FU+FU\n"
            "P8 * +KA *  *  *  *  * +HI * \n"
            "P9+KY+KE+GI+KI+OU+KI+GI+KE+KY\n"
            "P+00FU00FU\n"
            "P+00KI\n"
            "P-00HI\n"
            "-\n");
}

TEST(CsaWriter, MoveLines) {
  MemoryOutput out;
  WriteCsaMove(KifuMove(12, 6, 5, 5, KOMA_KA | KOMA_GOTE, 0, 0, 0), 0, out);
  WriteCsaMove(KifuMove(8, 8, 2, 2, KOMA_KA, KOMA_KA | KOMA_GOTE, 1, 0), 12, out);
  WriteCsaMove(KifuMove(2, 2, 8, 8, KOMA_KA + KOMA_PROMOTED + KOMA_GOTE, KOMA_KA, 0, 0), 3, out);
  EXPECT_EQ(out.Text(), "-0055KA,T0,'\n+8822UM,T12,'\n-2288UM,T3,'\n");
}

TEST(CsaWriter, EndStatementsByType) {
  const char* const expected[16] = {
      nullptr, "%CHUDAN,'tsumi\n", "%TORYO\n", "%CHUDAN,'timeout\n", "%CHUDAN,'lose\n",
      "%CHUDAN,'lose(foul)\n", "%CHUDAN,'win(foul)\n", "%CHUDAN,'win\n", "%CHUDAN,'jishogi\n",
      "%SENNICHITE,'draw\n", "%SENNICHITE,'sente win\n", "%SENNICHITE,'gote win\n", "",
      "", "%CHUDAN\n", ""};
  for (int type = 1; type <= 15; ++type) {
    MemoryOutput out;
    WriteCsaMove(KifuMove(0, 0, 0, 0, KOMA_OU, 0, 0, type), 5, out);
    EXPECT_EQ(out.Text(), expected[type]) << type;
  }
}

}  // namespace
