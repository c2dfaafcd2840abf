/*
 * Tests reading and writing of KIF header text, from single lines up to whole headers. The reading
 * tests feed literal text through an in-memory stream; HeaderRead runs ReadKifHeader in its
 * constructor, so a test only looks at the fields and the result it leaves. A header has no end
 * mark of its own: it ends at the first line that is not part of it, and that line is handed back
 * in line for the caller to go on with. The writing tests share a fixture with a scratch directory
 * and compare exact text. The last test joins both halves by writing positions, reading them back
 * and writing them again.
 */
#include "records/kifu_header.h"

#include <gtest/gtest.h>

#include <string>

#include "records/kifu_record.h"
#include "tests/records/kif_test_util.h"

namespace {

using testutil::MemoryInput;

// What ReadKifHeader fills, owned by the test.
struct HeaderRead {
  KifuMoveNode root;
  KifuPosition start;
  TextString names[2];
  TextString date;
  TextString title;
  TextString event;
  // Keys and values alternate, so pair i sits at 2i and 2i + 1.
  TextStringList extra;
  // The line that ended the header, such as the column line or a first line of moves.
  TextString line;
  int result = 0;

  explicit HeaderRead(const std::string& text) {
    // The position is even before the read, so a text without handicap or board lines is judged
    // against a known start.
    start.SetInitial(TEAI_HIRATE);
    MemoryInput in(text);
    result = ReadKifHeader(in, line, root, start, names, date, title, event, extra);
  }
};

KifuPosition Even() {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  return p;
}

const std::string kColumns = std::string(KifColumnHeader) + "\n";

TEST(KifLineTest, SkipsBlankAndCommentLinesAndTrimsTheRest) {
  // Lines starting with # are dropped, but #% lines are returned. The first read passes a blank
  // line, a line of blanks and a comment; the third skips nothing and returns a last line that has
  // no line end.
  MemoryInput in("\n   \r\n# comment\n#% label a  \r\n#\n* x \t\r\nlast");
  TextString line;
  ASSERT_EQ(ReadKifLine(in, line), 0);
  EXPECT_STREQ(line.GetText(), "#% label a");
  ASSERT_EQ(ReadKifLine(in, line), 0);
  EXPECT_STREQ(line.GetText(), "* x");
  ASSERT_EQ(ReadKifLine(in, line), 0);
  EXPECT_STREQ(line.GetText(), "last");
  // End of input is reported by -1, not by an empty line.
  EXPECT_EQ(ReadKifLine(in, line), -1);

  // A lead byte cut off from its second byte never takes the line end or
  // the text after the next read with it.
  MemoryInput odd("*ab\x82\r\n*c \x82\n\x82\r\r\nx\x88");
  ASSERT_EQ(ReadKifLine(odd, line), 0);
  EXPECT_STREQ(line.GetText(), "*ab");
  // Dropping the lone lead byte uncovers the blank before it, and that is trimmed as well, leaving
  // *c.
  ASSERT_EQ(ReadKifLine(odd, line), 0);
  EXPECT_STREQ(line.GetText(), "*c");
  ASSERT_EQ(ReadKifLine(odd, line), 0);
  EXPECT_STREQ(line.GetText(), "\x82\r");  // a pair, whatever it means
  ASSERT_EQ(ReadKifLine(odd, line), 0);
  EXPECT_STREQ(line.GetText(), "x");
  EXPECT_EQ(ReadKifLine(odd, line), -1);
}

TEST(KifHeaderTest, ColumnLineAloneGivesTheEvenStart) {
  // The move row after the column line shows where the header stops: line must hold the column
  // line, not the move.
  HeaderRead h(kColumns + "   1 ７六歩(77)\n");
  ASSERT_EQ(h.result, 0);
  EXPECT_STREQ(h.line.GetText(), KifColumnHeader);
  EXPECT_TRUE(h.start.Equals(Even()));
  EXPECT_EQ(h.start.teaiwari, TEAI_HIRATE);
}

TEST(KifHeaderTest, KeysNamesExtraPairsCommentsAndTheEndingLine) {
  HeaderRead h(
      "開始日時：2024/01/02 10:00\n表題：タイトル\n棋戦：某棋戦\n場所：東京\n"
      "持ち時間：なし\n先手：甲\n後手：乙\n*一行目\n*\n*三行目\n空：\n"
      "▲７六歩 △３四歩\n");
  ASSERT_EQ(h.result, 0);
  EXPECT_STREQ(h.line.GetText(), "▲７六歩 △３四歩");
  EXPECT_STREQ(h.date.GetText(), "2024/01/02 10:00");
  EXPECT_STREQ(h.title.GetText(), "タイトル");
  EXPECT_STREQ(h.event.GetText(), "某棋戦");
  EXPECT_STREQ(h.names[0].GetText(), "甲");
  EXPECT_STREQ(h.names[1].GetText(), "乙");
  // 場所, 持ち時間 and 空 have no field of their own, so three pairs make six entries. The empty value of
  // 空 is stored too, which keeps keys and values in step.
  ASSERT_EQ(h.extra.Count(), 6);
  EXPECT_STREQ(h.extra.Get(0).GetText(), "場所");
  EXPECT_STREQ(h.extra.Get(1).GetText(), "東京");
  EXPECT_STREQ(h.extra.Get(2).GetText(), "持ち時間");
  EXPECT_STREQ(h.extra.Get(3).GetText(), "なし");
  EXPECT_STREQ(h.extra.Get(4).GetText(), "空");
  EXPECT_STREQ(h.extra.Get(5).GetText(), "");
  // The leading * is removed and the lines are joined with \r\n. A bare * counts as an empty line,
  // so the gap in the comment survives.
  EXPECT_STREQ(h.root.comment.GetText(), "一行目\r\n\r\n三行目");
}

TEST(KifHeaderTest, SideToMoveWordsAndHandicapLines) {
  HeaderRead gote("後手番\n" + kColumns);
  ASSERT_EQ(gote.result, 0);
  KifuPosition expected = Even();
  expected.teban = 1;
  EXPECT_TRUE(gote.start.Equals(expected));

  // The value ends in a full-width blank, which must not keep the handicap name from being
  // recognised.
  HeaderRead kaku("手合割：角落ち　\n" + kColumns);
  ASSERT_EQ(kaku.result, 0);
  EXPECT_EQ(kaku.start.teaiwari, TEAI_KAKU);
  // In a handicap game side 1 gives the pieces and moves first, so its bishop is gone from 2,2 and
  // teban is 1 without any line saying so.
  EXPECT_EQ(kaku.start.teban, 1);
  EXPECT_TRUE(kaku.start.GetSquare(2, 2).IsEmpty());

  // A side-to-move line after the handicap line overrides the turn that the handicap implies.
  HeaderRead shitate("手合割：香落ち\n下手番\n" + kColumns);
  ASSERT_EQ(shitate.result, 0);
  EXPECT_EQ(shitate.start.teban, 0);

  // An unknown handicap name fails the whole header instead of leaving the even start in place.
  EXPECT_EQ(HeaderRead("手合割：五枚落ち\n" + kColumns).result, -1);
}

TEST(KifHeaderTest, MateProblemGivesTheDefenderEveryOtherPiece) {
  std::string board = "| ・ ・ ・ ・v玉 ・ ・ ・ ・|一\n";
  // These rows have no rank kanji after the closing bar; their order alone gives the rank.
  for (int r = 2; r <= 9; ++r) board += "| ・ ・ ・ ・ ・ ・ ・ ・ ・|\n";
  HeaderRead mate("先手の持駒：飛　金\n" + board + kColumns);
  ASSERT_EQ(mate.result, 0);
  const KifuPosition& p = mate.start;
  EXPECT_EQ(p.GetSquare(5, 1).GetValue(), KOMA_GOTE | KOMA_OU);
  EXPECT_EQ(p.GetHandCount(KIFU_GROUP_SENTE, KOMA_HI), 1);
  EXPECT_EQ(p.GetHandCount(KIFU_GROUP_SENTE, KOMA_KI), 1);
  // Indexed by kind, with entry 0 unused: the full set less what the first side holds. Of four
  // golds 4 - 1 = 3 remain and of two rooks 2 - 1 = 1; the other kinds are complete.
  const int gote_hand[8] = {0, 18, 4, 4, 4, 3, 2, 1};
  for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) {
    EXPECT_EQ(p.GetHandCount(KIFU_GROUP_GOTE, kind), gote_hand[kind]) << kind;
    EXPECT_EQ(p.GetHandCount(KIFU_GROUP_BOX, kind), 0) << kind;
  }
  // Only one king is on the board. The other cannot be held in hand, so it stays in the box.
  EXPECT_EQ(p.GetHandCount(KIFU_GROUP_BOX, KOMA_OU), 1);
  EXPECT_EQ(p.teaiwari, TEAI_TSUME);
}

TEST(KifHeaderTest, HandsLines) {
  struct Case {
    const char* value;
    int result;
    int pawns;
    int golds;
  };
  const Case cases[] = {
      {"歩二　歩三", 0, 3, 0},      // a count is set, not added
      {"金二歩十八", 0, 18, 2},     // no separator needed
      {"  金　 歩 ", 0, 1, 1},      // blanks of both widths
      {"なし", 0, 0, 0},
      {"", 0, 0, 0},
      {"KI FU", 0, 1, 1},          // letter codes
      {"成香", -1, 0, 0},           // a two-character name
      {"と二", -1, 0, 0},           // a promoted one-kanji name changes nothing
      {"龍", -1, 0, 0},
      {"玉", -1, 0, 0},             // no king in hand
      {"歩十九", -1, 0, 0},         // more than the set holds
      {"△歩", -1, 0, 0},
      {"歩\x88", -1, 1, 0},         // a lone lead byte at the end
      {"\x82", -1, 0, 0},
  };
  for (const Case& c : cases) {
    KifuPosition p;
    TextString value(c.value);
    EXPECT_EQ(ParseMochigoma(value, p, 1), c.result) << c.value;
    // The pawn and gold counts are compared only for values that parse.
    if (c.result == 0) {
      EXPECT_EQ(p.GetHandCount(KIFU_GROUP_GOTE, KOMA_FU), c.pawns) << c.value;
      EXPECT_EQ(p.GetHandCount(KIFU_GROUP_GOTE, KOMA_KI), c.golds) << c.value;
    }
    // A hands line may change only the hand of the side passed in, here side 1. The other hand and
    // the box stay at 0 even when parsing fails.
    for (int kind = 0; kind <= 8; ++kind) {
      EXPECT_EQ(p.GetHandCount(KIFU_GROUP_SENTE, kind), 0) << c.value;
      EXPECT_EQ(p.GetHandCount(KIFU_GROUP_BOX, kind), 0) << c.value;
    }
  }
  // A failing hands line fails the header.
  EXPECT_EQ(HeaderRead("後手の持駒：成香\n" + kColumns).result, -1);
}

TEST(KifBoardTest, RowsAndTheirFaults) {
  std::string rest;
  // ReadKifBoard takes the first row as an argument and reads the other eight from the stream, so
  // rest holds rows two to nine.
  for (int r = 2; r <= 9; ++r) rest += "| ・ ・ ・ ・ ・ ・ ・ ・ ・|\n";
  {
    KifuPosition p;
    MemoryInput in(rest);
    ASSERT_EQ(ReadKifBoard(in, p, "|v香v桂v銀v金v玉v金v銀v桂v香|一"), 0);
    // This rank reads the same from both ends, so it cannot show the direction of the files; the
    // next block does that.
    const int back[10] = {0, KOMA_KY, KOMA_KE, KOMA_GI, KOMA_KI, KOMA_OU,
                          KOMA_KI, KOMA_GI, KOMA_KE, KOMA_KY};
    for (int f = 1; f <= 9; ++f) EXPECT_EQ(p.GetSquare(f, 1).GetValue(), KOMA_GOTE | back[f]);
  }
  {
    // Promoted one-kanji names, letter codes and both empty marks.
    KifuPosition p;
    MemoryInput in(rest);
    ASSERT_EQ(ReadKifBoard(in, p, "| と 杏v圭 全 馬v竜 龍 FU 　|"), 0);
    // Cells run from file 9 on the left to file 1 on the right. A promoted piece is its kind plus
    // 8: a pawn gives 1 + 8 = 9, a rook 7 + 8 = 15, whether written 竜 or 龍.
    EXPECT_EQ(p.GetSquare(9, 1).GetValue(), 9);
    EXPECT_EQ(p.GetSquare(8, 1).GetValue(), 10);
    EXPECT_EQ(p.GetSquare(7, 1).GetValue(), KOMA_GOTE | 11);
    EXPECT_EQ(p.GetSquare(4, 1).GetValue(), KOMA_GOTE | 15);
    EXPECT_EQ(p.GetSquare(3, 1).GetValue(), 15);
    EXPECT_EQ(p.GetSquare(2, 1).GetValue(), KOMA_FU);
    EXPECT_EQ(p.GetSquare(1, 1).GetValue(), 0);
  }
  const char* bad_rows[] = {
      "|v香v桂v銀v金v玉v金v銀v桂|一",   // a cell missing
      "v香v桂v銀v金v玉v金v銀v桂v香",    // no bar
      "|v香v桂v銀v金v玉v金v銀v桂v成",   // a name that is no piece
      "|v香v桂v銀v金v玉v金v銀v桂 ▲|",   // a side mark is no cell
      "| ・ ・ ・ ・ ・ ・ ・ ・ \x88",     // a lone lead byte where the last name ends
  };
  for (const char* row : bad_rows) {
    KifuPosition p;
    // The remaining rows are the good ones from above, so -1 can only come from the first row.
    MemoryInput in(rest);
    EXPECT_EQ(ReadKifBoard(in, p, row), -1) << row;
  }
  {
    // The input ends before the ninth row.
    KifuPosition p;
    MemoryInput in("| ・ ・ ・ ・ ・ ・ ・ ・ ・|\n");
    EXPECT_EQ(ReadKifBoard(in, p, "| ・ ・ ・ ・ ・ ・ ・ ・ ・|"), -1);
  }
}

class KifPositionWriteTest : public ::testing::Test {
 protected:
  std::string Write(const KifuPosition& p) {
    return testutil::WrittenText(dir_, [&p](KifuOutputStream& out) { WriteKifPosition(p, out); });
  }
  // The position is passed apart from the record, so a test can pair names and header fields with
  // any position.
  std::string WriteHeader(const KifuRecord& r, const KifuPosition& p) {
    return testutil::WrittenText(dir_,
                                 [&](KifuOutputStream& out) { WriteKifHeader(r, p, out); });
  }
  testutil::ScratchDir dir_{"position"};
};

TEST_F(KifPositionWriteTest, StandardStartsTakeOneLine) {
  // 平手 is padded with two full-width blanks to the four characters of 飛車落ち.
  EXPECT_EQ(Write(Even()), "手合割：平手　　\r\n");
  KifuPosition p;
  p.SetInitial(TEAI_HISHA);
  EXPECT_EQ(Write(p), "手合割：飛車落ち\r\n");
}

TEST_F(KifPositionWriteTest, EvenStartWithGoteToMoveWritesTheWholeBlock) {
  KifuPosition p = Even();
  // The handicap line alone implies that the first side moves. With the turn reversed it no longer
  // describes the position, so hands, board and a turn line follow.
  p.teban = 1;
  const std::string expected =
      "手合割：平手　　\r\n"
      "後手の持駒：なし\r\n"
      "  ９ ８ ７ ６ ５ ４ ３ ２ １\r\n"
      "+---------------------------+\r\n"
      "|v香v桂v銀v金v玉v金v銀v桂v香|一\r\n"
      "| ・v飛 ・ ・ ・ ・ ・v角 ・|二\r\n"
      "|v歩v歩v歩v歩v歩v歩v歩v歩v歩|三\r\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|四\r\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|五\r\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六\r\n"
      "| 歩 歩 歩 歩 歩 歩 歩 歩 歩|七\r\n"
      "| ・ 角 ・ ・ ・ ・ ・ 飛 ・|八\r\n"
      "| 香 桂 銀 金 玉 金 銀 桂 香|九\r\n"
      "+---------------------------+\r\n"
      "先手の持駒：なし\r\n"
      "後手番\r\n";
  EXPECT_EQ(Write(p), expected);
}

TEST_F(KifPositionWriteTest, HandsAreWrittenFromRookToPawn) {
  KifuPosition p;
  p.SetSquare(5, 1, KOMA_GOTE | KOMA_OU);
  p.counts[0][KOMA_HI] = 1;
  p.counts[0][KOMA_KI] = 2;
  p.counts[0][KOMA_FU] = 18;
  // The square and the counts were set directly, not by a move or a parser, so Recount runs before
  // the position is written.
  p.Recount();
  const std::string text = Write(p);
  // No handicap name fits, so the handicap wording is used.
  EXPECT_NE(text.find("\r\n下手の持駒：飛　金二　歩十八　\r\n"), std::string::npos) << text;
}

TEST_F(KifPositionWriteTest, HandicapGameUsesUwateWording) {
  KifuRecord record;
  record.names[0] = "下の人";
  record.names[1] = "上の人";
  KifuPosition p;
  p.SetInitial(TEAI_NIMAI);
  // The silver move leaves the standard start, so the whole block is written, still headed by the
  // handicap name. Side 1 moved first, which makes it 下手番.
  ASSERT_EQ(p.MakeMove(KifuMove(7, 1, 6, 2, KOMA_GOTE | KOMA_GI, 0, 0, SASHITE_NORMAL)), 1);
  const std::string text = WriteHeader(record, p);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("手合割：二枚落ち\r\n上手の持駒：なし\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n下手の持駒：なし\r\n下手番\r\n下手：下の人\r\n上手：上の人\r\n"),
            std::string::npos)
      << text;
  p.teban = 1;
  EXPECT_NE(WriteHeader(record, p).find("\r\n上手番\r\n"), std::string::npos);

  // Even games keep 先手 and 後手, names written also when empty.
  EXPECT_EQ(WriteHeader(KifuRecord(), Even()), "手合割：平手　　\r\n先手：\r\n後手：\r\n");
}

TEST_F(KifPositionWriteTest, HeaderFieldsAndPairsInOrder) {
  KifuRecord record;
  record.date = "2024/05/01";
  record.event = "棋戦名";
  record.headers->Append("場所");
  record.headers->Append("東京");
  record.headers->Append("備考");
  record.headers->Append("");
  // Date and event come first, then the pairs, the position and the names. The unset title gets no
  // line, while the empty 備考 and the empty names do.
  EXPECT_EQ(WriteHeader(record, Even()),
            "対局日：2024/05/01\r\n棋戦：棋戦名\r\n場所：東京\r\n備考：\r\n"
            "手合割：平手　　\r\n先手：\r\n後手：\r\n");
}

// Positions written and read back come back equal, through every handicap
// and through set-up positions.
TEST_F(KifPositionWriteTest, WrittenPositionsReadBackEqual) {
  std::vector<KifuPosition> positions;
  for (int code : {TEAI_HIRATE, TEAI_KYO, TEAI_KAKU, TEAI_HISHA, TEAI_HIKYO, TEAI_NIMAI,
                   TEAI_YONMAI, TEAI_ROKUMAI, TEAI_HACHIMAI, TEAI_JUMAI}) {
    KifuPosition p;
    p.SetInitial(code);
    positions.push_back(p);
    // The same start with the other side to move does not fit the one-line form, so both forms are
    // read back for each handicap.
    p.teban ^= 1;
    positions.push_back(p);
  }
  KifuPosition moved = Even();
  moved.MakeMove(KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, SASHITE_NORMAL));
  moved.MakeMove(KifuMove(3, 3, 3, 4, KOMA_GOTE | KOMA_FU, 0, 0, SASHITE_NORMAL));
  // The bishop captures on 2,2 and promotes, which puts a promoted piece on the board and a bishop
  // in hand.
  moved.MakeMove(KifuMove(8, 8, 2, 2, KOMA_KA, KOMA_GOTE | KOMA_KA, 1, SASHITE_NORMAL));
  moved.Recount();
  positions.push_back(moved);
  KifuPosition odd = Even();
  odd.SetSquare(5, 7, 0);  // a set-up with no handicap name
  odd.Recount();
  positions.push_back(odd);

  for (const KifuPosition& p : positions) {
    const std::string text = Write(p);
    HeaderRead h(text + kColumns);
    ASSERT_EQ(h.result, 0) << text;
    EXPECT_TRUE(h.start.Equals(p)) << text;
    // Comparing the text again also covers the handicap name and the side wording, whatever Equals
    // looks at.
    EXPECT_EQ(Write(h.start), text);
  }
}

}  // namespace
