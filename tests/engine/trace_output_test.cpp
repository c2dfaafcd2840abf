/*
 * Pins down the exact text that the trace formatters produce for moves, boards and position tags.
 * Each formatter fills a buffer owned by the caller, and the tests compare that buffer with
 * literal strings, so a change of one space or mark fails here. The move cases build bare records
 * without a position, while the diagram, tag and dump tests share one sparse position with uneven
 * hands. The logging and dump calls take no buffer, so they are checked by return value or just by
 * running.
 */
#include "engine/trace_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// The returned length equals strlen only while the text fits; 128 bytes is ample for these moves.
std::string MoveText(const EngineMove& mv) {
  char text[128];
  const int n = FormatTraceMove(&mv, text, sizeof(text));
  EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
  return text;
}

// Fields not set here stay zero. The code is the piece before the move: a plain code with nari 1
// prints the promotion mark, while a code that already holds kNari prints the promoted piece's own
// name.
EngineMove Move(int ff, int fr, int tf, int tr, uint8_t code, int nari = 0) {
  EngineMove mv{};
  mv.from_x = static_cast<int8_t>(ff);
  mv.from_y = static_cast<int8_t>(fr);
  mv.to_x = static_cast<int8_t>(tf);
  mv.to_y = static_cast<int8_t>(tr);
  mv.my_koma = code;
  mv.nari = static_cast<uint8_t>(nari);
  return mv;
}

TEST(TraceOutput, SinkWritesNothingAndAnswersZero) {
  EXPECT_EQ(TraceLog("V = %.1f\n", 2.5), 0);
  EXPECT_EQ(TraceLog("plain"), 0);
}

TEST(TraceOutput, MoveTexts) {
  EXPECT_EQ(MoveText(Move(7, 7, 7, 6, S(EKOMA_FU))), "▲７六歩(77)");
  EXPECT_EQ(MoveText(Move(2, 4, 2, 3, S(EKOMA_FU), 1)), "▲２三歩成(24)");
  // An origin of 0,0 is a drop: the drop mark replaces the origin in brackets.
  EXPECT_EQ(MoveText(Move(0, 0, 5, 5, G(EKOMA_KA))), "△５五角打");
  EXPECT_EQ(MoveText(Move(2, 2, 8, 8, G(EKOMA_KA | kNari))), "△８八馬(22)");
  EXPECT_EQ(MoveText(Move(1, 1, 1, 2, S(EKOMA_HI | kNari))), "▲１二龍(11)");
  EXPECT_EQ(MoveText(Move(3, 3, 3, 4, G(EKOMA_GI | kNari))), "△３四全(33)");
  EXPECT_EQ(MoveText(Move(3, 3, 3, 4, G(EKOMA_KE | kNari))), "△３四圭(33)");
  EXPECT_EQ(MoveText(Move(3, 3, 3, 4, G(EKOMA_KY | kNari))), "△３四杏(33)");
  EXPECT_EQ(MoveText(Move(3, 3, 3, 4, G(EKOMA_FU | kNari))), "△３四と(33)");
  EXPECT_EQ(MoveText(Move(5, 9, 5, 8, S(EKOMA_OU))), "▲５八玉(59)");
  // A from_x of -2 is a pass, and the squares are not printed. The side mark still comes from the
  // piece code, so code 0, without sente's bit, reads as gote.
  EXPECT_EQ(MoveText(Move(-2, 0, 0, 0, S(EKOMA_FU))), "▲パス");
  EXPECT_EQ(MoveText(Move(-2, 0, 0, 0, 0)), "△パス");
  // Squares outside the board.
  EXPECT_EQ(MoveText(Move(1, 1, 0, 0, S(EKOMA_KI))), "▲----金(11)");
  // File 10 has no numeral and becomes dashes, but rank 10 is written digit by digit, as 27 is
  // below.
  EXPECT_EQ(MoveText(Move(1, 1, 10, 10, S(EKOMA_KI))), "▲--一〇金(11)");
  EXPECT_EQ(MoveText(Move(1, 1, 4, 27, S(EKOMA_KI))), "▲４二七金(11)");
  EXPECT_EQ(MoveText(Move(1, 1, 4, -3, S(EKOMA_KI))), "▲４--金(11)");
  EXPECT_EQ(MoveText(Move(1, 1, 4, 4, S(0x0B))), "▲４四？(11)");
}

TEST(TraceOutput, MoveTextIsCutToTheBuffer) {
  const EngineMove mv = Move(7, 7, 7, 6, S(EKOMA_FU));
  const std::string full = MoveText(mv);
  char small[6];
  std::memset(small, 'x', sizeof(small));
  // The result is the full length, 16 bytes in UTF-8, although only 5 and the terminator fit. The
  // cut counts bytes, so it lands inside the second character. The 'x' fill shows that the
  // terminator is really written.
  EXPECT_EQ(FormatTraceMove(&mv, small, sizeof(small)), static_cast<int>(full.size()));
  EXPECT_EQ(std::string(small), full.substr(0, 5));
  EXPECT_EQ(FormatTraceMove(&mv, nullptr, 0), static_cast<int>(full.size()));
}

// A mate problem: no sente king, a promoted piece, hands on both sides.
EnginePosition Problem() {
  // Gote's eleven pawns force a two-character count, and its single rook shows a piece printed
  // without one.
  const EngineSetup setup = SetupOf({{51, G(EKOMA_OU)}, {41, G(EKOMA_KI)}, {53, S(EKOMA_FU | kNari)}, {99, S(EKOMA_KY)}},
                                    {{0, EKOMA_KI}, {0, EKOMA_FU}, {0, EKOMA_FU}, {1, EKOMA_HI}, {1, EKOMA_FU},
                                     {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU},
                                     {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}, {1, EKOMA_FU}},
                                    1);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

TEST(TraceOutput, BoardDiagram) {
  const EnginePosition p = Problem();
  char text[1024];
  const int n = FormatTraceBoard(&p, text, sizeof(text));
  const std::string want =
      "[後手番]\n"
      "後手の持駒：飛　歩十一\n"
      "  ９ ８ ７ ６ ５ ４ ３ ２ １\n"
      "+---------------------------+\n"
      "| ・ ・ ・ ・v玉v金 ・ ・ ・|一\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|二\n"
      "| ・ ・ ・ ・ と ・ ・ ・ ・|三\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|四\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|五\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|七\n"
      "| ・ ・ ・ ・ ・ ・ ・ ・ ・|八\n"
      "| 香 ・ ・ ・ ・ ・ ・ ・ ・|九\n"
      "+---------------------------+\n"
      "先手の持駒：金　歩二\n";
  EXPECT_EQ(std::string(text), want);
  EXPECT_EQ(n, static_cast<int>(want.size()));

  EnginePosition empty_hands;
  SetInitialPosition(&empty_hands);
  FormatTraceBoard(&empty_hands, text, sizeof(text));
  const std::string start(text);
  // The nested find locates the second newline, so just the first two lines are compared.
  EXPECT_EQ(start.substr(0, start.find('\n', start.find('\n') + 1) + 1), "[先手番]\n後手の持駒：なし\n");
  EXPECT_NE(start.find("|v香v桂v銀v金v玉v金v銀v桂v香|一\n"), std::string::npos);
  EXPECT_NE(start.find("| ・ 角 ・ ・ ・ ・ ・ 飛 ・|八\n"), std::string::npos);
  EXPECT_NE(start.find("先手の持駒：なし\n"), std::string::npos);
}

TEST(TraceOutput, PositionTags) {
  const EnginePosition p = Problem();
  char text[1024];
  FormatTracePositionTags(&p, text, sizeof(text));
  // Squares run from file 9 to file 1 within each rank, lower case for gote and upper case for
  // sente.
  std::string ban;
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 9; file >= 1; --file) {
      if (rank == 1 && file == 5) ban += " ou";
      else if (rank == 1 && file == 4) ban += " ki";
      else if (rank == 9 && file == 9) ban += " KY";
      else ban += " ？";  // empty squares and the tokin have no code here
    }
  }
  // Unlike the diagram, the tags list every hand piece kind, zero counts included.
  const std::string want = "<teban>gote</teban>\n"
                           "<mochi-gote> hi 1 ka 0 ki 0 gi 0 ke 0 ky 0 fu 11</mochi-gote>\n"
                           "<ban>" + ban + "</ban>\n"
                           "<mochi-sente> HI 0 KA 0 KI 1 GI 0 KE 0 KY 0 FU 2</mochi-sente>\n";
  EXPECT_EQ(std::string(text), want);
}

TEST(TraceOutput, DumpsRunOnAnyPosition) {
  const EnginePosition p = Problem();
  const EngineMove mv = Move(5, 3, 5, 2, S(EKOMA_FU | kNari));
  TraceMove(&mv);
  TraceBoard(&p);
  TracePositionTags(&p);
}

}  // namespace
