/*
 * Tests the VQK format in layers: the token reader, the readers for the side, hand and board tags,
 * and whole records written to a scratch file and read back. ReadVqkToken turns text into codes,
 * and a tag reader takes over behind its opening tag and consumes input through the closing one.
 * ReadVqk combines them into a start position. Names and moves are written too, but inside
 * brackets and "$" blocks that the token reader skips, so a record read back has its start
 * position without moves and with default names.
 */
#include "records/kifu_vqk.h"

#include "records/kifu_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/records/kif_test_util.h"

namespace {

using testutil::ScratchDir;
using testutil::WriteBytes;

// Collects codes until the reader returns a negative one. Code 0 is a real token, the empty square
// "--", so the loop must not stop on it.
std::vector<int> Tokens(const ScratchDir& folder, const std::string& text) {
  const std::string path = folder.Path("tokens.vqk");
  WriteBytes(path, text);
  KifuFileInput in;
  EXPECT_EQ(in.Open(path.c_str()), 0);
  std::vector<int> codes;
  for (int code = ReadVqkToken(in); code >= 0; code = ReadVqkToken(in)) codes.push_back(code);
  return codes;
}

TEST(VqkTokens, TableOfInputs) {
  ScratchDir folder("vqk");
  // Numbers share the code space with pieces and tags: a number is VQK_NUMBER plus its value,
  // capped at VQK_NUMBER_MAX. "007" therefore gives n + 7.
  const int n = VQK_NUMBER;
  struct Case {
    std::string text;
    std::vector<int> codes;
  };
  // Piece codes add 8 for promotion and 16 for gote, which lower case marks: "fu*" is 1 + 8 + 16 =
  // 25, the same as "to". Text from "#" to the line end, inside square brackets or between two "$"
  // yields nothing, so "$ <kifu>\n+7776FU $KE" leaves the knight alone. An unclosed bracket
  // swallows the rest of the input. Overlong tokens are dropped or capped without harming the
  // token behind them.
  const Case cases[] = {
      {"<teban>sente</teban>", {VQK_TEBAN, VQK_SENTE, VQK_TEBAN_END}},
      {"<mochi-gote> HI 1 </mochi-gote><ban>", {VQK_MOCHI_GOTE, 7, n + 1, VQK_MOCHI_GOTE_END, VQK_BAN}},
      // A "<" after the first byte starts the next token.
      {"FU<ban>gote</ban>", {1, VQK_BAN, VQK_GOTE, VQK_BAN_END}},
      {"FU* fu* to TO ry hi* -- OU ou", {9, 25, 25, 9, 31, 31, 0, 8, 24}},
      // Case matters; unknown tokens are dropped.
      {"Fu fU Sente xyz FU", {1}},
      {"# comment FU\nKY", {2}},
      {"$ <kifu>\n+7776FU $KE", {3}},
      {"[<name teban=sente>FU</name>]KI", {5}},
      {"007 0 12345678901234", {n + 7, n, n + VQK_NUMBER_MAX}},
      // Tabs, control and DEL bytes separate tokens.
      {"FU\tKY\x01KE\x7FGI\r\n", {1, 2, 3, 4}},
      // Outside the brackets an angle token ends at its first ">".
      {"<kifu start=sente>", {}},
      {"<teban>>gote <ban>", {VQK_TEBAN, VQK_BAN}},
      {std::string(300, 'F') + " KA", {6}},
      {std::string(255, '1') + " KA", {n + VQK_NUMBER_MAX, 6}},
      {"", {}},
      {"   \n#only a comment", {}},
      {"[unclosed FU KY", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(folder, c.text), c.codes) << c.text;
  }
}

TEST(VqkTokens, DoubleByteTextIsSkippedWhole) {
  ScratchDir folder("vqk");
  // "ゾ" and "‐" end in the byte of "]", "Ｆ" in that of "e": inside a name
  // and outside, they stay text.
  EXPECT_EQ(Tokens(folder, "[<name teban=gote>ゾ‐FU</name>]KI"), std::vector<int>{5});
  // The full-width letters and the Japanese side word are no tokens; just the ASCII "FU" at the
  // end yields a code.
  EXPECT_EQ(Tokens(folder, "ＦＵ先手FU"), std::vector<int>{1});
  EXPECT_EQ(Tokens(folder, "#ゾ\nKY"), std::vector<int>{2});
}

// Calls one tag reader on a body. The opening tag is absent from the text because the caller of a
// tag reader has already consumed it. Side 0 is sente and 1 is gote.
int ReadTag(const ScratchDir& folder, const std::string& body, int tag, KifuPosition& p) {
  const std::string path = folder.Path("tag.vqk");
  WriteBytes(path, body);
  KifuFileInput in;
  EXPECT_EQ(in.Open(path.c_str()), 0);
  switch (tag) {
    case VQK_TEBAN: return ReadVqkTeban(in, p);
    case VQK_MOCHI_SENTE: return ReadVqkHand(in, 0, p);
    case VQK_MOCHI_GOTE: return ReadVqkHand(in, 1, p);
    default: return ReadVqkBoard(in, p);
  }
}

TEST(VqkTags, BodiesAndTheirFaults) {
  ScratchDir folder("vqk");
  struct Case {
    std::string body;
    int tag;
    int result;
  };
  const std::string board_row = " -- -- -- -- -- -- -- -- --\n";
  std::string board80;
  // One square short of a board, so each case decides with what follows: one piece completes the
  // 81 squares, while a closing tag, two more squares, a number or the end of the input fails.
  for (int i = 0; i < 80; ++i) board80 += " --";
  // A hand takes pairs of an unpromoted piece other than the king and a count within the full set,
  // so 18 pawns pass and 19 fail. The closing tag has to belong to the same side. The side tag
  // needs exactly one side word.
  const Case cases[] = {
      {"gote</teban>", VQK_TEBAN, 0},
      {"sente </teban>", VQK_TEBAN, 0},
      {"gote", VQK_TEBAN, -1},
      {"</teban>", VQK_TEBAN, -1},
      {"FU</teban>", VQK_TEBAN, -1},
      {"sente gote</teban>", VQK_TEBAN, -1},
      {" HI 2 FU 18 </mochi-sente>", VQK_MOCHI_SENTE, 0},
      {" fu 3 ka 1 </mochi-gote>", VQK_MOCHI_GOTE, 0},
      {" </mochi-sente>", VQK_MOCHI_SENTE, 0},
      {" OU 1 </mochi-sente>", VQK_MOCHI_SENTE, -1},
      {" TO 1 </mochi-sente>", VQK_MOCHI_SENTE, -1},
      {" -- 1 </mochi-sente>", VQK_MOCHI_SENTE, -1},
      {" FU KY </mochi-sente>", VQK_MOCHI_SENTE, -1},
      {" FU 1 </mochi-gote>", VQK_MOCHI_SENTE, -1},
      {" FU 19 </mochi-sente>", VQK_MOCHI_SENTE, -1},
      {" HI 3 </mochi-sente>", VQK_MOCHI_SENTE, -1},
      {" FU 1", VQK_MOCHI_SENTE, -1},
      {board80 + " FU</ban>", VQK_BAN, 0},
      {board80 + "</ban>", VQK_BAN, -1},
      {board80 + " -- --</ban>", VQK_BAN, -1},
      {board80 + " 5</ban>", VQK_BAN, -1},
      {board80 + " --", VQK_BAN, -1},
  };
  for (const Case& c : cases) {
    KifuPosition p;
    EXPECT_EQ(ReadTag(folder, c.body, c.tag, p), c.result) << c.body;
  }
}

TEST(VqkTags, ValuesLandInThePosition) {
  ScratchDir folder("vqk");
  // The same position goes through the readers in turn, so each one must leave alone what it does
  // not read.
  KifuPosition p;
  ASSERT_EQ(ReadTag(folder, "gote</teban>", VQK_TEBAN, p), 0);
  EXPECT_EQ(p.teban, 1);
  // The repeated pawn entry replaces the first one. Adding them up would give 21, more than the 18
  // pawns of a full set.
  ASSERT_EQ(ReadTag(folder, " HI 2 FU 18 FU 3 </mochi-sente>", VQK_MOCHI_SENTE, p), 0);
  EXPECT_EQ(p.counts[0][KOMA_HI], 2);
  EXPECT_EQ(p.counts[0][KOMA_FU], 3);  // the last count of a kind holds
  ASSERT_EQ(ReadTag(folder, " ka 1 </mochi-gote>", VQK_MOCHI_GOTE, p), 0);
  EXPECT_EQ(p.counts[1][KOMA_KA], 1);
  EXPECT_EQ(p.counts[0][KOMA_KA], 0);

  // Rank 1 first, each rank from file 9 to file 1.
  std::string board = " ky FU* -- -- -- -- -- -- to\n";
  for (int i = 1; i < 9; ++i) board += " -- -- -- -- -- -- -- -- --\n";
  // A row ends in " --\n", so the last square name starts 3 bytes before the end and is 2 bytes
  // long. The king thus lands on file 1 of rank 9.
  board.replace(board.size() - 3, 2, "OU");
  ASSERT_EQ(ReadTag(folder, board + "</ban>", VQK_BAN, p), 0);
  EXPECT_EQ(p.GetSquare(9, 1), KomaCode(KOMA_GOTE | KOMA_KY));
  EXPECT_EQ(p.GetSquare(8, 1), KomaCode(9));
  EXPECT_EQ(p.GetSquare(1, 1), KomaCode(KOMA_GOTE | 9));
  EXPECT_EQ(p.GetSquare(1, 9), KomaCode(KOMA_OU));
  EXPECT_TRUE(p.GetSquare(5, 5).IsEmpty());
}

TEST(VqkBoard, WrittenBoardReadsBack) {
  ScratchDir folder("vqk");
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  // The edits leave a position that needs every part of the format: an empty square, promoted
  // pieces of both sides, both hands and gote to move.
  p.SetSquare(7, 7, 0);
  p.SetSquare(2, 2, KOMA_GOTE | 14);
  p.SetSquare(3, 3, 9);
  p.counts[0][KOMA_FU] = 2;
  p.counts[0][KOMA_HI] = 1;
  p.counts[1][KOMA_KA] = 1;
  p.counts[1][KOMA_GI] = 3;
  p.teban = 1;
  const std::string path = folder.Path("board.vqk");
  {
    KifuFileOutput out;
    ASSERT_EQ(out.Open(path.c_str()), 0);
    WriteVqkBoard(p, out);
    ASSERT_EQ(out.Close(), 0);
  }
  const std::string text = testutil::ReadBytes(path);
  // The 22 bytes are the 19 of the side tag, the line end and the next "<", which shows that
  // another tag follows directly.
  EXPECT_EQ(text.substr(0, 22), "<teban>gote</teban>\r\n<");
  // Hands list the stronger kinds first, bishop before silver and rook before pawn, and leave out
  // kinds with a count of 0.
  EXPECT_NE(text.find("<mochi-gote> KA 1 GI 3 </mochi-gote>\r\n"), std::string::npos);
  EXPECT_NE(text.find("<mochi-sente> HI 1 FU 2 </mochi-sente>\r\n"), std::string::npos);
  EXPECT_NE(text.find("<ban>\r\n ky ke gi ki ou ki gi ke ky\r\n -- hi -- -- -- -- -- um --\r\n"),
            std::string::npos);

  KifuFileInput in;
  ASSERT_EQ(in.Open(path.c_str()), 0);
  KifuPosition back;
  int tag;
  while ((tag = ReadVqkToken(in)) >= 0) {
    // Starting at -1 makes a token that none of the four readers handles fail the test. After a
    // reader returns, the next token must be an opening tag again.
    int result = -1;
    if (tag == VQK_TEBAN) result = ReadVqkTeban(in, back);
    if (tag == VQK_MOCHI_SENTE) result = ReadVqkHand(in, 0, back);
    if (tag == VQK_MOCHI_GOTE) result = ReadVqkHand(in, 1, back);
    if (tag == VQK_BAN) result = ReadVqkBoard(in, back);
    ASSERT_EQ(result, 0) << tag;
  }
  // The third group of counts is copied from the source, so that the comparison judges what the
  // tags carry: squares, hands and the side to move.
  for (int kind = 0; kind <= 8; ++kind) back.counts[2][kind] = p.counts[2][kind];
  EXPECT_TRUE(back.Equals(p));
}

// Writes the text to a file and reads it into the given record, so a test can read several texts
// into one record and see what a failure leaves behind.
int ReadVqkText(const ScratchDir& folder, KifuRecord& record, const std::string& text) {
  const std::string path = folder.Path("record.vqk");
  WriteBytes(path, text);
  KifuFileInput in;
  EXPECT_EQ(in.Open(path.c_str()), 0);
  return record.ReadVqk(in, false);
}

KifuPosition EvenStart() {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  return p;
}

TEST(VqkRecord, TebanAloneKeepsTheEvenStart) {
  ScratchDir folder("vqk");
  KifuRecord record;
  // A date set beforehand shows that a successful read clears old headers.
  record.date = "2024/01/01";
  ASSERT_EQ(ReadVqkText(folder, record, "# only the side\n<teban>gote</teban>\n"), 0);
  KifuPosition expected = EvenStart();
  expected.teban = 1;
  const KifuPosition& start = record.root->next->position;
  EXPECT_TRUE(start.Equals(expected));
  EXPECT_EQ(start.teaiwari, TEAI_HIRATE);
  EXPECT_EQ(record.root->next->child_count, 0);
  EXPECT_TRUE(record.names[0].Equals("sente"));
  EXPECT_TRUE(record.names[1].Equals("gote"));
  EXPECT_TRUE(record.title.Equals("CSA Format"));
  EXPECT_TRUE(record.date.IsEmpty());
  EXPECT_TRUE(record.event.IsEmpty());
  // The new start position must also be found through the position table, not just through the
  // tree.
  EXPECT_EQ(record.table->FindNode(record.root->next), record.root->next);
}

TEST(VqkRecord, StrayTokensAndBadBodiesKeepTheRecord) {
  ScratchDir folder("vqk");
  KifuRecord record;
  // Gote to move serves as the marker. A bad text that begins with "<teban>sente" would turn it to
  // 0 if the fault were noticed after the record had been changed.
  ASSERT_EQ(ReadVqkText(folder, record, "<teban>gote</teban>"), 0);
  std::string nine_golds;
  for (int rank = 1; rank <= 9; ++rank) {
    // Fills rank 5 with golds and leaves the rest empty. The board has its 81 squares and closes
    // properly, so the fault lies in the piece count alone: nine golds against the four of a set.
    for (int file = 0; file < 9; ++file) nine_golds += rank == 5 ? " KI" : " --";
  }
  const char* bad[] = {
      "</ban>", "sente", "FU", "12", "</teban>", "<teban>sente", "<mochi-sente> OU 1 </mochi-sente>",
      "<teban>gote</teban><mochi-gote> FU 1", "<mochi-gote> FU 1 </mochi-gote> gote",
  };
  for (const char* text : bad) {
    EXPECT_EQ(ReadVqkText(folder, record, text), -1) << text;
    EXPECT_EQ(record.root->next->position.teban, 1) << text;
    EXPECT_TRUE(record.names[1].Equals("gote"));
  }
  // Nine golds on the board: more than the full set.
  EXPECT_EQ(ReadVqkText(folder, record, "<ban>" + nine_golds + "</ban>"), -1);
  EXPECT_EQ(record.root->next->position.teban, 1);
}

TEST(VqkRecord, WrittenRecordReadsBackAsItsStart) {
  ScratchDir folder("vqk");
  KifuRecord record;
  KifuPosition start = EvenStart();
  // The bishop of gote goes from 22 to its hand, while the lance from 11 goes to neither hand.
  // Recount follows these direct edits.
  start.SetSquare(2, 2, 0);
  start.SetSquare(1, 1, 0);
  start.counts[1][KOMA_KA] = 1;
  start.Recount();
  ASSERT_TRUE(record.root->next->child_count == 0);
  record.root->next->position = start;
  // The name holds a character whose second byte is that of "]" and then a real "]". The writer
  // turns only the real one into its full-width form; otherwise the bracket would close early and
  // "FU" would become a stray token.
  record.names[0] = "先手ゾ]FU";
  record.names[1] = "後手";
  record.date = "2024/05/06";
  // The line break is written as a space. Left as it is, it would end the comment line and put
  // "KA" where tokens are read.
  record.title = "表題\nKA";
  record.headers->Append("場所");
  record.headers->Append("東京");
  const int g = KOMA_GOTE;
  // The four moves cover a plain move, a drop from the hand, a capture with promotion and a
  // resignation. In the file the drop has the origin 00, the promotion shows as the new piece UM,
  // and the resignation has no time.
  const KifuMove moves[] = {
      KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, 0),
      KifuMove(KIFU_GOTE_HAND, KOMA_KA, 5, 5, g | KOMA_KA, 0, 0, 0),
      KifuMove(8, 8, 3, 3, KOMA_KA, g | KOMA_FU, 1, 0),
      KifuMove(0, 0, 0, 0, g | KOMA_OU, 0, 0, SASHITE_TORYO),
  };
  KifuPositionNode* at = record.root->next;
  int seconds = 3;
  for (const KifuMove& m : moves) {
    // AddMove returns the move node, and its next is the position the following move hangs on. The
    // times count up from 3, which gives T3, T4 and T5.
    at = at->AddMove(m, seconds++, nullptr, 0, record.table, JoinPolicy::None(), true)->next;
  }
  // A variation is not written.
  record.root->next->AddMove(KifuMove(2, 7, 2, 6, KOMA_FU, 0, 0, 0), 9, nullptr, -1, record.table,
                             JoinPolicy::None(), false);

  const std::string path = folder.Path("game.vqk");
  {
    KifuFileOutput out;
    ASSERT_EQ(out.Open(path.c_str()), 0);
    EXPECT_EQ(record.WriteVqk(out), 0);
    ASSERT_EQ(out.Close(), 0);
  }
  const std::string text = testutil::ReadBytes(path);
  const std::string head =
      "#=== VQK Format\r\n#===   saved by 翠嶺将棋４\r\n#=== Game Date：2024/05/06\r\n"
      "#=== Title：表題 KA\r\n#=== 場所：東京\r\n"
      "[<name teban=sente>先手ゾ］FU</name>]\r\n[<name teban=gote>後手</name>]\r\n"
      "<teban>sente</teban>\r\n<mochi-gote> KA 1 </mochi-gote>\r\n<ban>\r\n"
      " ky ke gi ki ou ki gi ke --\r\n -- hi -- -- -- -- -- -- --\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail =
      "</ban>\r\n<mochi-sente> </mochi-sente>\r\n$\r\n<kifu start=sente>\r\n"
      "+7776FU,T3,'\r\n-0055KA,T4,'\r\n+8833UM,T5,'\r\n%TORYO\r\n</kifu>\r\n$\r\n";
  // Stops before the subtraction below, which is unsigned and would wrap around if the text were
  // shorter than the tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  KifuRecord back;
  KifuFileInput in;
  ASSERT_EQ(in.Open(path.c_str()), 0);
  ASSERT_EQ(back.ReadVqk(in, false), 0);
  EXPECT_TRUE(back.root->next->position.Equals(start));
  EXPECT_EQ(back.root->next->position.teaiwari, start.teaiwari);
  EXPECT_EQ(back.root->next->child_count, 0);
  EXPECT_TRUE(back.names[0].Equals("sente"));
  EXPECT_TRUE(back.title.Equals("CSA Format"));
}

TEST(VqkRecord, FirstMoveByGoteAndThePositionWriter) {
  ScratchDir folder("vqk");
  KifuRecord record;
  // With the bishop handicap gote moves first, so the move block must say start=gote and the move
  // sign must be "-".
  KifuPosition start;
  start.SetInitial(TEAI_KAKU);
  record.root->next->position = start;
  record.root->next->AddMove(KifuMove(3, 3, 3, 4, KOMA_GOTE | KOMA_FU, 0, 0, 0), 0, nullptr, 0,
                             record.table, JoinPolicy::None(), true);
  const std::string path = folder.Path("game.vqk");
  {
    KifuFileOutput out;
    ASSERT_EQ(out.Open(path.c_str()), 0);
    record.WriteVqk(out);
    ASSERT_EQ(out.Close(), 0);
  }
  EXPECT_NE(testutil::ReadBytes(path).find("$\r\n<kifu start=gote>\r\n-3334FU,T0,'\r\n"),
            std::string::npos);

  // The position writer is given this later position, not the start of the record. Its output has
  // no "$", since it writes no move block.
  KifuPosition middle = start;
  ASSERT_EQ(middle.MakeMove(KifuMove(3, 3, 3, 4, KOMA_GOTE | KOMA_FU, 0, 0, 0)), 1);
  {
    KifuFileOutput out;
    ASSERT_EQ(out.Open(path.c_str()), 0);
    EXPECT_EQ(record.WriteVqkPosition(out, middle), 0);
    ASSERT_EQ(out.Close(), 0);
  }
  const std::string text = testutil::ReadBytes(path);
  EXPECT_EQ(text.find('$'), std::string::npos);
  const std::string end = "</ban>\r\n<mochi-sente> </mochi-sente>\r\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  KifuRecord back;
  KifuFileInput in;
  ASSERT_EQ(in.Open(path.c_str()), 0);
  ASSERT_EQ(back.ReadVqk(in, false), 0);
  EXPECT_TRUE(back.root->next->position.Equals(middle));
  // The handicap is still recognized although a pawn has already moved.
  EXPECT_EQ(back.root->next->position.teaiwari, TEAI_KAKU);
}

}  // namespace
