/*
 * Checks CSA text handling from the bottom up: splitting input into statements, parsing one move
 * or position statement, writing one move or board, then whole records through ReadCsa and
 * WriteCsa. Record tests feed text through a MemoryInput or a data file, flatten the resulting
 * tree with ReadLine into moves with seconds plus a separate end move, and compare that with the
 * expected line. CheckTree then confirms that the links and positions of the tree agree. Round
 * trips take the opposite path first: a record is filled, written to a MemoryOutput, and its text
 * is read into a fresh record. Failure cases start from a record or move with known contents, so
 * that a partial change shows.
 */
#include "records/kifu_csa.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/records/kif_test_util.h"
#include "tests/records/position_util.h"
#include "tests/records/record_format_util.h"

namespace {

using testutil::MemoryInput;
using testutil::MemoryOutput;

KifuPosition EvenStart() {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  return p;
}

// Copies by the stored length, so a stray NUL inside the text makes a comparison fail instead of
// silently cutting the string short.
std::string S(const TextString& t) { return std::string(t.GetText(), static_cast<size_t>(t.GetLength())); }

TEST(CsaStatements, SplitAtCommasSkippingBlanksAndComments) {
  // A comment behind a statement ends at the next comma, so -3334FU after 'between still counts. A
  // line that opens with a comment, even after blanks, is dropped whole, which is why T3 and
  // +5756FU do not appear. The lone commas give no empty statements, and %TORYO is returned
  // although no line end follows it.
  MemoryInput in(
      "+7776FU,'between, -3334FU ,+2726FU\r\n\n   \n  'a comment line, T3,+5756FU\n,,\n%TORYO");
  TextString statement;
  TextString rest;
  std::vector<std::string> got;
  while (SplitCsaLine(in, statement, rest)) got.push_back(S(statement));
  EXPECT_EQ(got, (std::vector<std::string>{"+7776FU", "-3334FU", "+2726FU", "%TORYO"}));
  // Asking again after the end of the input must keep returning false.
  EXPECT_FALSE(SplitCsaLine(in, statement, rest));
}

TEST(CsaStatements, MoveStatementsAgainstTheEvenStart) {
  const KifuPosition start = EvenStart();
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; a refused statement has to leave the caller's move as it was.
    KifuMove expected;
  };
  // The parser checks the piece and its owner, not how the piece travels: +1911KY passes over the
  // pawns on 17 and 13 and still parses, with the captured KY taken from the destination square. A
  // drop, written with source 00, gets source file 11 for the + side and 12 for the - side; for KA
  // the source rank is 6.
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
    // Every field starts as 1, a value no expected move has throughout, so any write made before a
    // statement is refused shows up against the saved copy.
    KifuMove move(1, 1, 1, 1, 1, 1, 1, 1);
    const KifuMove before = move;
    EXPECT_EQ(ParseCsaMove(TextString(c.text), start, move), c.ok) << c.text;
    EXPECT_EQ(move, c.ok ? c.expected : before) << c.text;
  }
}

// End statements carry no sign, so the owner of the king comes from teban of the position: with
// teban 1 it is the king with KOMA_GOTE. The word is matched by its beginning, so %CHUDANxyz still
// counts as %CHUDAN.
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
  // The digit after P is the rank. Cells are three characters wide and run from file 9 down to
  // file 1, so the first cell lands on 9,1 and the fifth on 5,1.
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
  // Only an empty last cell may lose its final character; -K or a lone sign in ninth place refuses
  // the row. Rank 1 already holds pieces from the first statement, so blank cells applied before
  // the cut was noticed would clear squares and break the comparison.
  for (const char* row : {"P1", "P1 * ", "P1-KY-KE-GI-KI-OU-KI-GI-KE", "P1 *  *  *  *  *  *  *  * -K",
                          "P1 *  *  *  *  *  *  *  * -"}) {
    ApplyCsaPositionStatement(TextString(row), p);
    EXPECT_TRUE(p.Equals(before)) << row;
  }
}

TEST(CsaPosition, PiecesInHandAndOnSquares) {
  KifuPosition p;
  ApplyCsaPositionStatement(TextString("P+00FU"), p);
  // Repeated statements add up: the second pawn joins the first instead of replacing the count.
  ApplyCsaPositionStatement(TextString("P+00FU"), p);
  EXPECT_EQ(p.GetHandCount(0, KOMA_FU), 2);
  // KI is taken before the king is met, and GI behind it is never reached.
  ApplyCsaPositionStatement(TextString("P-00KI00OU00GI"), p);  // the king ends the statement
  EXPECT_EQ(p.GetHandCount(1, KOMA_KI), 1);
  EXPECT_EQ(p.GetHandCount(1, KOMA_GI), 0);
  // One statement can mix squares and hand pieces: 55RY goes on the board, 00KA into the hand. The
  // single 0 left at the end is too short for another group and does not undo the earlier ones.
  ApplyCsaPositionStatement(TextString("P-55RY00KA0"), p);
  EXPECT_EQ(p.GetSquare(5, 5), KomaCode(KOMA_HI + KOMA_PROMOTED + KOMA_GOTE));
  EXPECT_EQ(p.GetHandCount(1, KOMA_KA), 1);
  ApplyCsaPositionStatement(TextString("P+00TO"), p);  // promoted pieces are no hand pieces
  // The square 0A is not taken as 00, so no KI reaches the hand.
  ApplyCsaPositionStatement(TextString("P+0AKI"), p);
  EXPECT_EQ(p.GetHandCount(0, KOMA_KI), 0);

  // A hand never holds more than the whole set of a kind.
  std::string many = "P+";
  for (int i = 0; i < 40; ++i) many += "00HI";
  ApplyCsaPositionStatement(TextString(many.c_str()), p);
  // The limit applies to the hand alone: the promoted HI placed on 5,5 above is not subtracted,
  // and 40 statements' worth of HI still end at 2.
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
  // Each kind in hand gets its own line with 00 repeated per piece, so two FU become P+00FU00FU;
  // the + side comes before the - side. Empty cells keep their trailing blank, which makes each
  // row nine full cells. The last line is the side to move, - for teban 1.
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
  // Source file 12 marks a drop, so the source is written as 00 and not as 126.
  WriteCsaMove(KifuMove(12, 6, 5, 5, KOMA_KA | KOMA_GOTE, 0, 0, 0), 0, nullptr, out);
  // CSA names the piece as it stands after the move: KA with promote 1 is written UM. The next
  // call gives UM as well, there because the piece was promoted before it moved.
  WriteCsaMove(KifuMove(8, 8, 2, 2, KOMA_KA, KOMA_KA | KOMA_GOTE, 1, 0), 12, nullptr, out);
  WriteCsaMove(KifuMove(2, 2, 8, 8, KOMA_KA + KOMA_PROMOTED + KOMA_GOTE, KOMA_KA, 0, 0), 3, nullptr, out);
  EXPECT_EQ(out.Text(), "-0055KA,T0,'\n+8822UM,T12,'\n-2288UM,T3,'\n");
}

TEST(CsaWriter, EndStatementsByType) {
  // Indexed by the type value; slot 0 is a placeholder, since the loop starts at 1. Types 12, 13
  // and 15 write nothing, and type 14 writes the bare word without a comment. The 5 seconds passed
  // in do not appear in any of these lines.
  const char* const expected[16] = {
      nullptr, "%CHUDAN,'tsumi\n", "%TORYO\n", "%CHUDAN,'timeout\n", "%CHUDAN,'lose\n",
      "%CHUDAN,'lose(foul)\n", "%CHUDAN,'win(foul)\n", "%CHUDAN,'win\n", "%CHUDAN,'jishogi\n",
      "%SENNICHITE,'draw\n", "%SENNICHITE,'sente win\n", "%SENNICHITE,'gote win\n", "",
      "", "%CHUDAN\n", ""};
  for (int type = 1; type <= 15; ++type) {
    MemoryOutput out;
    WriteCsaMove(KifuMove(0, 0, 0, 0, KOMA_OU, 0, 0, type), 5, nullptr, out);
    EXPECT_EQ(out.Text(), expected[type]) << type;
  }
}

}  // namespace

namespace {

using testutil::LineMove;
using testutil::TestGame;

// Squares are packed as file times ten plus rank, so M(88, 22, KOMA_KA, 0, 1) is a promoting move
// from 8,8 to 2,2. The type is always 0, a normal move.
KifuMove M(int from, int to, int piece, int captured = 0, int promote = 0) {
  return KifuMove(from / 10, from % 10, to / 10, to % 10, piece, captured, promote, 0);
}

// T30 comes before the first move and has nothing to time, while T12 on its own line belongs to
// +7776FU above it. The comment behind -3334FU ends at its comma, and the leftover words are
// passed over as a statement. The second N+ follows the board rows and does not replace the name.
// Anything after %TORYO is not read.
constexpr char kGameFile[] =
    "'=== CSA-Format Kifu File\n"
    "V2.2\n"
    "N+先手の人\n"
    "N-Gote, Second\n"
    "'=== Title: a comment line, Taken whole\n"
    "$EVENT:ignored\n"
    "P1-KY-KE-GI-KI-OU-KI-GI-KE-KY\n"
    "P2 * -HI *  *  *  *  *  *  * \n"
    "P3-FU-FU-FU-FU-FU-FU-FU-FU-FU\n"
    "P4 *  *  *  *  *  *  *  *  * \n"
    "P5 *  *  *  *  *  *  *  *  * \n"
    "P6 *  *  *  *  *  *  *  *  * \n"
    "P7+FU+FU+FU+FU+FU+FU+FU+FU+FU\n"
    "P8 * +KA *  *  *  *  * +HI * \n"
    "P9+KY+KE+GI+KI+OU+KI+GI+KE+KY\n"
    "N+too late\n"
    "-\n"
    "T30\n"
    "-3334FU,T7,'a comment, with a comma\n"
    "+7776FU\n"
    "T12\n"
    "-8384FU,+2726FU,-8485FU\n"
    "+3435FU\n"  // the piece on the source is the opponent's: skipped
    "+2625FU,T-4\n"
    "-4132KI\n"
    "+8822UM,T99999999999\n"
    "%TORYO,'the end\n"
    "+2524FU\n";

TEST(CsaReader, HeaderMovesTimesAndTheEnd) {
  KifuRecord record;
  testutil::MemoryInput in(kGameFile);
  ASSERT_EQ(record.ReadCsa(in, false), 0);
  EXPECT_EQ(S(record.names[0]), "先手の人");
  EXPECT_EQ(S(record.names[1]), "Gote");  // the statement ends at the comma
  const KifuPosition& start = record.root->next->position;
  // No statement names the handicap; it is recognised from the rows, which are the even start
  // without the KA of gote on 2,2. The missing piece is counted in the box.
  EXPECT_EQ(start.teaiwari, TEAI_KAKU);
  EXPECT_EQ(start.teban, 1);
  EXPECT_EQ(start.GetHandCount(KIFU_GROUP_BOX, KOMA_KA), 1);

  KifuMove end;
  const std::vector<LineMove> line = testutil::ReadLine(record, &end, false);
  // Times out of range are clamped: T-4 becomes 0 and T99999999999 becomes INT_MAX. A move without
  // a T statement has 0 seconds. The last move captures nothing because 2,2 was empty from the
  // start.
  const std::vector<LineMove> expected = {
      {M(33, 34, KOMA_FU | KOMA_GOTE), 7},
      {M(77, 76, KOMA_FU), 12},
      {M(83, 84, KOMA_FU | KOMA_GOTE), 0},
      {M(27, 26, KOMA_FU), 0},
      {M(84, 85, KOMA_FU | KOMA_GOTE), 0},
      {M(26, 25, KOMA_FU), 0},
      {M(41, 32, KOMA_KI | KOMA_GOTE), 0},
      {M(88, 22, KOMA_KA, 0, 1), INT_MAX},
  };
  EXPECT_EQ(line, expected);
  // Gote moves first and eight moves were accepted, so gote is to move again and the end takes its
  // king. The skipped +3435FU does not count as a turn.
  EXPECT_EQ(end, KifuMove(0, 0, 0, 0, KOMA_OU | KOMA_GOTE, 0, 0, SASHITE_TORYO));
  EXPECT_EQ(testutil::CheckTree(record), "");
}

// One record is reused for all the failing inputs, so each of them must leave both the moves and
// the name in place for the next. V and $ statements do not count as a header.
TEST(CsaReader, WithoutAHeaderStatementTheRecordStaysAsItWas) {
  KifuRecord record;
  TestGame game;
  game.start.SetInitial(TEAI_HIRATE);
  game.moves = {{M(77, 76, KOMA_FU), 3}};
  testutil::FillRecord(record, game);
  record.names[0] = "kept";
  for (const char* text : {"", "'only\n'comments\n", "\n\n  \n", "'x,'y\nV2\n$A:b\n"}) {
    testutil::MemoryInput in(text);
    EXPECT_EQ(record.ReadCsa(in, false), -1) << text;
    EXPECT_EQ(testutil::ReadLine(record, nullptr, false), game.moves);
    EXPECT_EQ(S(record.names[0]), "kept");
  }
  // A lone side statement is a header: an even start with no moves.
  testutil::MemoryInput in("+\n");
  EXPECT_EQ(record.ReadCsa(in, false), 0);
  EXPECT_TRUE(testutil::ReadLine(record, nullptr, false).empty());
}

// Writing the record and reading it back gives the first line of play with
// its times and its end (the markers that end no game are not written).
TEST(CsaRoundTrip, RandomGamesFromHandicapStarts) {
  // The 24 games use each start four times. End types run through 0 to 15 and then 0 to 7 again,
  // and the length asked for grows from 40 to 270. Seeds depend only on i, so a failing game can
  // be produced again.
  const int codes[] = {TEAI_HIRATE, TEAI_KYO, TEAI_KAKU, TEAI_HIKYO, TEAI_NIMAI, TEAI_ROKUMAI};
  int drops = 0;
  int promotions = 0;
  for (int i = 0; i < 24; ++i) {
    KifuPosition start;
    start.SetInitial(codes[i % 6]);
    TestGame game = testutil::RandomGame(start, 1000 + static_cast<uint64_t>(i), 40 + 10 * i);
    const int end_type = i % 16;
    game.end_type = end_type;
    KifuRecord written;
    testutil::FillRecord(written, game);
    written.names[0] = "sente";
    written.names[1] = "gote, T2";      // a comma would end the name statement
    written.title = "Cup, Tournament";  // comment lines are not split
    testutil::MemoryOutput out;
    ASSERT_EQ(written.WriteCsa(out), 0);

    KifuRecord read;
    testutil::MemoryInput in(out.Text());
    ASSERT_EQ(read.ReadCsa(in, false), 0) << out.Text();
    EXPECT_TRUE(read.root->next->position.Equals(start)) << i;
    EXPECT_EQ(read.root->next->position.teaiwari, codes[i % 6]);
    // The writer stores the comma as a full-width one, which the splitter does not cut at. An
    // ASCII comma would have shortened the name to "gote".
    EXPECT_EQ(S(read.names[1]), "gote， T2");
    KifuMove end;
    EXPECT_EQ(testutil::ReadLine(read, &end, true), game.moves) << out.Text();
    const bool written_end = end_type != SASHITE_KAISHI && end_type != SASHITE_MATTA &&
                             end_type != SASHITE_SAIKAI;
    // When no end statement was written, the reader has no end move to report and the type stays
    // SASHITE_NORMAL.
    const int expected_end = written_end ? end_type : SASHITE_NORMAL;
    EXPECT_EQ(end.type, expected_end) << i;
    EXPECT_EQ(testutil::CheckTree(read), "");
    testutil::CountDropsAndPromotions(game.moves, drops, promotions);
  }
  // Without at least one drop and one promotion among the random games, the round trip would pass
  // without covering those forms of move.
  EXPECT_GT(drops, 0);
  EXPECT_GT(promotions, 0);
}

// The comments behind the end statements that this writer makes tell the
// result; other end statements keep the type of their word.
TEST(CsaReader, EndStatementsWithTheirComments) {
  // The comment counts only on the same line, behind the exact word and with a text that belongs
  // to that word: %CHUDANX is still read as %CHUDAN but loses its comment, and 'tsumi means
  // nothing behind %SENNICHITE. Blanks around the comment are ignored.
  const struct {
    const char* line;
    int type;
  } cases[] = {
      {"%CHUDAN,'tsumi", SASHITE_TSUMI},
      {"%CHUDAN, 'lose(foul) ,+7776FU", SASHITE_HANSOKUMAKE},
      {"%CHUDAN,'win", SASHITE_KACHI},
      {"%SENNICHITE,'gote win", SASHITE_SENNICHITE_SENTEOUTE},
      {"%SENNICHITE", SASHITE_SENNICHITE},
      {"%CHUDAN", SASHITE_CHUDAN},
      {"%CHUDAN,'something else", SASHITE_CHUDAN},
      {"%CHUDAN\n'tsumi", SASHITE_CHUDAN},  // a comment of the next line
      {"%CHUDANX,'tsumi", SASHITE_CHUDAN},
      {"%TORYO,'win", SASHITE_TORYO},
      {"%SENNICHITE,'tsumi", SASHITE_SENNICHITE},
  };
  for (const auto& c : cases) {
    KifuRecord record;
    // One sente move precedes the end, so gote is to move and its king is expected in every case.
    // The size of 1 also shows that +7776FU behind an end statement is not played.
    testutil::MemoryInput in(std::string("+\n+7776FU\n") + c.line + "\n");
    ASSERT_EQ(record.ReadCsa(in, false), 0);
    KifuMove end;
    EXPECT_EQ(testutil::ReadLine(record, &end, true).size(), 1u) << c.line;
    EXPECT_EQ(end, KifuMove(0, 0, 0, 0, KOMA_OU | KOMA_GOTE, 0, 0, c.type)) << c.line;
  }
}

TEST(CsaWriter, RecordWithDropPromotionAndHands) {
  KifuPosition start = testutil::MakePosition(
      {{51, KOMA_OU | KOMA_GOTE}, {59, KOMA_OU}, {88, KOMA_KA}, {11, KOMA_KY | KOMA_GOTE}});
  start.counts[0][KOMA_FU] = 2;
  start.counts[0][KOMA_KI] = 1;
  start.counts[1][KOMA_KA] = 1;
  start.Recount();
  TestGame game;
  game.start = start;
  game.moves = {{M(88, 22, KOMA_KA, 0, 1), 4}, {KifuMove(12, 6, 5, 5, KOMA_KA | KOMA_GOTE, 0, 0, 0), 0}};
  game.end_type = SASHITE_TORYO;
  KifuRecord record;
  testutil::FillRecord(record, game);
  record.date = "2024/01/02";
  // Headers are a flat list of names and values in turn, so these two calls make the single line
  // 場所：東京.
  record.headers->Append("場所");
  record.headers->Append("東京");
  testutil::MemoryOutput out;
  record.WriteCsa(out);
  // N+ and N- are written even when the names are empty.
  EXPECT_EQ(out.Text(),
            "'=== CSA-Format Kifu File\n"
            "'===   saved by 翠嶺将棋４\n"
            "'=== Game Date:2024/01/02\n"
            "'=== 場所：東京\n"
            "N+\n"
            "N-\n"
            "P1 *  *  *  * -OU *  *  * -KY\n"
            "P2 *  *  *  *  *  *  *  *  * \n"
            "P3 *  *  *  *  *  *  *  *  * \n"
            "P4 *  *  *  *  *  *  *  *  * \n"
            "P5 *  *  *  *  *  *  *  *  * \n"
            "P6 *  *  *  *  *  *  *  *  * \n"
            "P7 *  *  *  *  *  *  *  *  * \n"
            "P8 * +KA *  *  *  *  *  *  * \n"
            "P9 *  *  *  * +OU *  *  *  * \n"
            "P+00FU00FU\n"
            "P+00KI\n"
            "P-00KA\n"
            "+\n"
            "+8822UM,T4,'\n"
            "-0055KA,T0,'\n"
            "%TORYO\n");

  testutil::MemoryOutput position_only;
  // The root's next position is the start, and its first child leads to the position after 8822UM.
  // The board must therefore show +UM on 2,2, with the KA of gote still in hand because its drop
  // comes one move later.
  record.WriteCsaPosition(position_only, record.root->next->children[0]->next->position);
  EXPECT_NE(position_only.Text().find("N-\nP1 *  *  *  * -OU *  *  * -KY\nP2 *  *  *  *  *  *  * +UM * \n"),
            std::string::npos);
  // The expected tail is exactly 9 characters, counting both line ends.
  EXPECT_EQ(position_only.Text().substr(position_only.Text().size() - 9), "P-00KA\n-\n");
}

// Handicap games as other programs write them: the even start with the
// removed pieces on the PI line, and the handicap's first player, gote, to
// move.
struct HandicapFixture {
  const char* name;
  int code;
  const char* handicap_line;  // of the KIF header written from it
  // Moves of play only; the end statement is checked through end_type.
  int moves;
  int end_type;
};

const HandicapFixture kHandicapFixtures[] = {
    {"kyo_ochi.csa", TEAI_KYO, "手合割：香落ち", 7, SASHITE_TORYO},
    {"kaku_ochi.csa", TEAI_KAKU, "手合割：角落ち", 6, SASHITE_TORYO},
    {"hisha_ochi.csa", TEAI_HISHA, "手合割：飛車落ち", 8, SASHITE_TORYO},
    {"nimai_ochi.csa", TEAI_NIMAI, "手合割：二枚落ち", 12, SASHITE_CHUDAN},
    {"rokumai_ochi.csa", TEAI_ROKUMAI, "手合割：六枚落ち", 10, SASHITE_TORYO},
};

std::string WriteCsaText(const KifuRecord& record) {
  testutil::MemoryOutput out;
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  EXPECT_EQ(record.WriteCsa(out), 0);
  return out.Text();
}

TEST(CsaHandicap, FixturesOpenWithTheirStartAndEveryMove) {
  for (const HandicapFixture& f : kHandicapFixtures) {
    SCOPED_TRACE(f.name);
    KifuRecord record;
    KifuFileInput in;
    ASSERT_EQ(in.Open(testutil::DataFile(f.name).c_str()), 0);
    ASSERT_EQ(record.ReadCsa(in, false), 0);
    KifuPosition expected;
    expected.SetInitial(f.code);
    const KifuPosition& start = record.root->next->position;
    EXPECT_TRUE(start.Equals(expected));
    EXPECT_EQ(start.teaiwari, f.code);
    EXPECT_EQ(start.teban, 1);
    KifuMove end;
    const std::vector<LineMove> line = testutil::ReadLine(record, &end, false);
    EXPECT_EQ(static_cast<int>(line.size()), f.moves);
    EXPECT_EQ(end.type, f.end_type);
    EXPECT_EQ(testutil::CheckTree(record), "");
  }
}

// CSA to KIF to CSA: the KIF names the handicap, and the CSA written at the
// end is the one written straight from the fixture.
TEST(CsaHandicap, RoundTripThroughKif) {
  for (const HandicapFixture& f : kHandicapFixtures) {
    SCOPED_TRACE(f.name);
    KifuRecord first;
    KifuFileInput in;
    ASSERT_EQ(in.Open(testutil::DataFile(f.name).c_str()), 0);
    ASSERT_EQ(first.ReadCsa(in, false), 0);
    // Taken right after the read, before OrderJoins and the KIF writer run on this record, to
    // serve as the reference text.
    const std::string csa = WriteCsaText(first);

    testutil::MemoryOutput kif;
    first.OrderJoins();
    ASSERT_EQ(first.WriteBkf(kif), 0);
    EXPECT_NE(kif.Text().find(f.handicap_line), std::string::npos) << kif.Text();
    KifuRecord via_kif;
    testutil::MemoryInput kif_in(kif.Text());
    ASSERT_EQ(via_kif.ReadKif(kif_in, false), 0);
    EXPECT_EQ(via_kif.root->next->position.teaiwari, f.code);
    // Comparing whole texts covers names, rows, times and the end statement at once, not only the
    // moves.
    EXPECT_EQ(WriteCsaText(via_kif), csa);

    KifuRecord back;
    testutil::MemoryInput csa_in(csa);
    ASSERT_EQ(back.ReadCsa(csa_in, false), 0);
    EXPECT_EQ(testutil::ReadLine(back, nullptr, true), testutil::ReadLine(first, nullptr, true));
  }
}

TEST(CsaHandicap, PairsMustNameThePieceOnTheirSquare) {
  KifuPosition nimai;
  nimai.SetInitial(TEAI_NIMAI);
  nimai.teban = 0;  // as the side statement of the input says
  KifuPosition even;
  even.SetInitial(TEAI_HIRATE);
  // PI starts from the even position and removes one piece per group of square and kind. Order and
  // letter case do not matter, but each group must match what stands there at that moment: in
  // PI22KA22KA the first group empties 2,2 and the second then fails. A group cut short fails too.
  const struct {
    const char* line;
    const KifuPosition* start;  // nullptr: the read fails
  } cases[] = {
      {"PI", &even},
      {"PI22KA82HI", &nimai},
      {"PI82hi22ka", &nimai},
      {"PI55FU", nullptr},      // empty square
      {"PI22HI", nullptr},      // another piece
      {"PI22KA22KA", nullptr},  // already removed
      {"PI22UM", nullptr},
      {"PI22K", nullptr},
      {"PI2", nullptr},
      {"PI0022KA", nullptr},
      {"PIA2KA", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    KifuRecord record;
    record.names[0] = "kept";
    // N+new comes before the PI line, so a failing read has already seen a new name when it stops;
    // the old name must survive all the same.
    testutil::MemoryInput in(std::string("N+new\n") + c.line + "\n+\n+7776FU\n");
    const int result = record.ReadCsa(in, false);
    if (c.start == nullptr) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(S(record.names[0]), "kept");
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(record.root->next->position.Equals(*c.start));
    EXPECT_EQ(testutil::ReadLine(record, nullptr, false).size(), 1u);
  }

  // Rows and pieces after PI still change the position: a set-up from a
  // handicap start.
  KifuRecord record;
  // The KA set on 5,5 can take on 7,7 only because the later statements were applied on top of the
  // PI start; the single move read confirms it.
  testutil::MemoryInput in("PI82HI22KA\nP+00FU\nP-55KA\n-\n-5577UM\n");
  ASSERT_EQ(record.ReadCsa(in, false), 0);
  const KifuPosition& start = record.root->next->position;
  EXPECT_EQ(start.GetHandCount(0, KOMA_FU), 1);
  EXPECT_EQ(start.GetSquare(5, 5), KomaCode(KOMA_KA | KOMA_GOTE));
  EXPECT_TRUE(start.GetSquare(8, 2).IsEmpty());
  EXPECT_TRUE(start.GetSquare(2, 2).IsEmpty());
  EXPECT_EQ(testutil::ReadLine(record, nullptr, false).size(), 1u);
}

TEST(CsaReader, DamagedInputNeverBreaksTheTree) {
  KifuPosition start;
  start.SetInitial(TEAI_HIKYO);
  TestGame game = testutil::RandomGame(start, 77, 60);
  game.end_type = SASHITE_TORYO;
  KifuRecord written;
  testutil::FillRecord(written, game);
  testutil::MemoryOutput out;
  written.WriteCsa(out);
  std::vector<std::string> inputs = testutil::Prefixes(out.Text());
  for (const std::string& s : testutil::ByteFlips(out.Text(), 5, 400)) inputs.push_back(s);
  // The hand-written game adds forms that the writer does not produce, such as T statements on
  // their own lines and $EVENT.
  for (const std::string& s : testutil::ByteFlips(kGameFile, 6, 400)) inputs.push_back(s);
  for (const std::string& text : inputs) {
    KifuRecord record;
    testutil::MemoryInput in(text);
    const int result = record.ReadCsa(in, false);
    // Damaged text may be accepted or refused, so either result passes. The tree is checked in
    // both cases, because a record must stay consistent after a failed read as well.
    ASSERT_TRUE(result == 0 || result == -1);
    ASSERT_EQ(testutil::CheckTree(record), "") << text;
  }
}

}  // namespace
