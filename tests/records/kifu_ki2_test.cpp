/*
 * Tests writing games as KI2 text and reading them back. Play turns short numeric codes into
 * checked moves, FillRecord puts a game into a record, WriteKi2 gives the text, and ReadKi2
 * followed by EndOf yields the line of play and its ending. KI2 gives a move's destination but not
 * its source square, so the reader has to work out the source from the position reached so far.
 * The closing line names a winner rather than the special move played, which is why endings are
 * often compared by Outcome and not by type. Later tests use generated games and damaged text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "tests/records/kif_test_util.h"
#include "tests/records/record_format_util.h"

namespace {

using testutil::LineMove;
using testutil::MemoryInput;
using testutil::MemoryOutput;
using testutil::MovesOf;
using testutil::Outcome;
using testutil::TestGame;

// Moves written as four digits, source then destination (source 0k: a drop
// of kind k); 10000 added marks a promotion. Played from the start.
std::vector<LineMove> Play(KifuPosition p, std::initializer_list<int> codes) {
  // The position is taken by value, so playing the moves leaves the caller's start as it was.
  std::vector<LineMove> moves;
  for (int code : codes) {
    const int promote = code >= 10000 ? 1 : 0;
    const int from = code % 10000 / 100;
    const int to = code % 100;
    // Code 18822 gives promote 1, from 88 and to 22. Piece and captured piece are still 0 before
    // CompleteMove.
    KifuMove m(from / 10, from % 10, to / 10, to % 10, 0, 0, promote, 0);
    // A drop has the mover's hand as its source file and the kind as its source rank, with the
    // side in bit 4 of the piece. Code 645 drops kind 6 on 4,5; it has no leading zero because
    // 0645 would be an octal literal.
    if (from < 10) m = KifuMove(KIFU_SENTE_HAND + p.teban, from, to / 10, to % 10, from | (p.teban << 4), 0, 0, 0);
    EXPECT_TRUE(p.CompleteMove(m)) << code;
    EXPECT_NE(p.IsLegalMove(m, true), 0) << code;
    moves.push_back({m, 0});
    // The position must advance here, since the next code is completed and checked against the
    // position it is played in.
    p.MakeMove(m);
  }
  return moves;
}

KifuPosition Start(int code = TEAI_HIRATE) {
  KifuPosition p;
  p.SetInitial(code);
  return p;
}

std::string WriteKi2(const KifuRecord& record) {
  MemoryOutput out;
  EXPECT_EQ(record.WriteKi2(out), 0);
  return out.Text();
}

KifuMove EndOf(const KifuRecord& record, std::vector<LineMove>* line = nullptr) {
  // A line without a special move gives a default KifuMove, which compares as SASHITE_NORMAL.
  KifuMove end;
  std::vector<LineMove> moves = testutil::ReadLine(record, &end, false);
  if (line != nullptr) *line = moves;
  return end;
}

TEST(Ki2Writer, SixMovesToALineAndTheClosingLine) {
  TestGame game;
  game.start = Start();
  game.moves = Play(game.start, {7776, 3334, 18822, 3122, 645, 6152, 4534, 2233, 2726, 5142, 2625,
                                 4232, 2524});
  game.end_type = SASHITE_TORYO;  // by the second player, to move after 13 moves
  KifuRecord record;
  testutil::FillRecord(record, game);
  const std::string text = WriteKi2(record);
  // The header is written separately and cut off the front, so that the expected text below holds
  // only moves and closing line.
  MemoryOutput header;
  record.WriteKi2Position(header, game.start);
  ASSERT_EQ(text.substr(0, header.Text().size()), header.Text());
  EXPECT_EQ(header.Text().substr(header.Text().size() - 2), "\n\n");
  // Thirteen moves make two rows of six and one of a single move, which keeps its padding. The
  // capture on 2,2 repeats the last destination and becomes 同. Golds on 6,1 and 4,1 both reach
  // 5,2, so 右 is needed to tell which one moved.
  EXPECT_EQ(text.substr(header.Text().size()),
            "▲７六歩    △３四歩    ▲２二角成  △同　銀    ▲４五角    △５二金右\n"
            "▲３四角    △３三銀    ▲２六歩    △４二玉    ▲２五歩    △３二玉\n"
            "▲２四歩    \n"
            "\n"
            "まで13手で先手の勝ち\n");

  KifuRecord read;
  MemoryInput in(text);
  ASSERT_EQ(read.ReadKi2(in, false), 0);
  std::vector<LineMove> line;
  // A special move carries the king of the side that made it. After 13 moves the second player is
  // to move and resigns, so the king has the KOMA_GOTE flag.
  EXPECT_EQ(EndOf(read, &line), KifuMove(0, 0, 0, 0, KOMA_OU | KOMA_GOTE, 0, 0, SASHITE_TORYO));
  EXPECT_EQ(line, game.moves);
}

// Every special move type written after an even and an odd number of
// moves: the closing line, and the result read back from it.
TEST(Ki2Writer, ClosingLinesStateTheWinnerAndReadBackTheSame) {
  struct Case {
    int type;
    const char* after_sente;  // closing result when the first player made the special move
    const char* after_gote;
  };
  // A nullptr means that no closing line is written. Where a winner is named it mostly depends on
  // who made the special move, but the GOTEOUTE and SENTEOUTE types fix the winner themselves, so
  // their two columns agree.
  const Case cases[] = {
      {SASHITE_TSUMI, "後手の勝ち", "先手の勝ち"},
      {SASHITE_TORYO, "後手の勝ち", "先手の勝ち"},
      {SASHITE_KIREMAKE, "後手の勝ち", "先手の勝ち"},
      {SASHITE_MAKE, "後手の勝ち", "先手の勝ち"},
      {SASHITE_HANSOKUMAKE, "後手の勝ち", "先手の勝ち"},
      {SASHITE_HANSOKUGACHI, "先手の勝ち", "後手の勝ち"},
      {SASHITE_KACHI, "先手の勝ち", "後手の勝ち"},
      {SASHITE_JISHOGI, "引き分け", "引き分け"},
      {SASHITE_SENNICHITE, "引き分け", "引き分け"},
      {SASHITE_SENNICHITE_GOTEOUTE, "先手の勝ち", "先手の勝ち"},
      {SASHITE_SENNICHITE_SENTEOUTE, "後手の勝ち", "後手の勝ち"},
      {SASHITE_KAISHI, nullptr, nullptr},
      {SASHITE_MATTA, nullptr, nullptr},
      {SASHITE_CHUDAN, "中断", "中断"},
      {SASHITE_SAIKAI, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // After two moves the first player makes the special move, after three the second, so both
    // columns are used.
    for (int plies : {2, 3}) {
      TestGame game;
      game.start = Start();
      game.moves = Play(game.start, {7776, 3334, 2726});
      game.moves.resize(static_cast<size_t>(plies));
      game.end_type = c.type;
      KifuRecord record;
      testutil::FillRecord(record, game);
      // The ending is taken from the filled record because it also holds the side, which Outcome
      // needs besides the type.
      const KifuMove written = EndOf(record);
      const std::string text = WriteKi2(record);
      const char* result = plies == 2 ? c.after_sente : c.after_gote;
      const std::string closing = "\nまで" + std::to_string(plies) + "手で" + (result ? result : "");
      if (result != nullptr) {
        // The extra 1 steps over the newline that ends the text.
        EXPECT_EQ(text.substr(text.size() - closing.size() - 1), closing + "\n") << c.type;
      } else {
        EXPECT_EQ(text.find("まで"), std::string::npos) << c.type;
      }

      KifuRecord read;
      MemoryInput in(text);
      ASSERT_EQ(read.ReadKi2(in, false), 0);
      std::vector<LineMove> line;
      const KifuMove end = EndOf(read, &line);
      EXPECT_EQ(MovesOf(line), MovesOf(game.moves)) << c.type;
      if (result == nullptr) {
        // Without a closing line the reader has nothing to take an ending from, so the special
        // move is lost and only the moves remain.
        EXPECT_EQ(end.type, SASHITE_NORMAL) << c.type;
      } else if (c.type == SASHITE_CHUDAN) {
        EXPECT_EQ(end.type, SASHITE_CHUDAN);
      } else {
        // Several types share one wording: SASHITE_MAKE and SASHITE_TORYO both become a win for
        // the other side. The type cannot be recovered, so only the outcome is compared.
        EXPECT_EQ(Outcome(end), Outcome(written)) << c.type << " " << plies;
      }
    }
  }
}

TEST(Ki2Reader, ClosingLinesAsWritten) {
  struct Case {
    const char* line;
    int plies;  // moves before the line; the side to move follows from it
    KifuMove end;
  };
  const KifuMove none;
  // A negative side marks endings that belong to neither player and leaves the piece at 0; side 1
  // gives KOMA_OU with bit 4 set.
  auto end = [](int side, int type) {
    return KifuMove(0, 0, 0, 0, side < 0 ? 0 : (KOMA_OU | (side << 4)), 0, 0, type);
  };
  // The result is restated from the view of the side to move. A win for 先手 after 2 moves is
  // SASHITE_KACHI by side 0, but after 3 moves it is SASHITE_TORYO by side 1. Likewise 後手の反則負け
  // after 2 moves turns into SASHITE_HANSOKUGACHI by side 0. Lines that name no result give no
  // special move.
  const Case cases[] = {
      {"まで2手で先手の勝ち", 2, end(0, SASHITE_KACHI)},
      {"まで3手で先手の勝ち", 3, end(1, SASHITE_TORYO)},
      {"まで2手で後手の勝ち", 2, end(0, SASHITE_TORYO)},
      {"まで2手で上手の勝ち", 2, end(0, SASHITE_TORYO)},
      {"まで3手で下手の勝ち", 3, end(1, SASHITE_TORYO)},
      {"まで3手で後手の反則負け", 3, end(1, SASHITE_HANSOKUMAKE)},
      {"まで2手で後手の反則負け", 2, end(0, SASHITE_HANSOKUGACHI)},
      {"まで3手で後手の切れ負け", 3, end(1, SASHITE_KIREMAKE)},
      {"まで3手で時間切れにより先手の勝ち", 3, end(1, SASHITE_TORYO)},
      {"まで3手で先手の反則勝ち", 3, end(1, SASHITE_HANSOKUMAKE)},
      {"まで2手で千日手", 2, end(-1, SASHITE_SENNICHITE)},
      {"まで2手で持将棋", 2, end(-1, SASHITE_JISHOGI)},
      {"まで3手で引き分け", 3, end(-1, SASHITE_JISHOGI)},
      {"まで3手で中断", 3, end(1, SASHITE_CHUDAN)},
      {"まで2手で詰み", 2, end(0, SASHITE_TSUMI)},
      {"まで2手で先手", 2, none},
      {"まで2手", 2, none},
      {"まで", 2, none},
  };
  for (const Case& c : cases) {
    std::string text = "手合割：平手\n▲７六歩 △３四歩";
    if (c.plies == 3) text += " ▲２六歩";
    text += "\n\n" + std::string(c.line) + "\n▲５八金右\n";  // nothing after it is read
    KifuRecord record;
    MemoryInput in(text);
    ASSERT_EQ(record.ReadKi2(in, false), 0);
    std::vector<LineMove> line;
    EXPECT_EQ(EndOf(record, &line), c.end) << c.line;
    EXPECT_EQ(line.size(), static_cast<size_t>(c.plies)) << c.line;
  }
}

TEST(Ki2Reader, MoveLinesCommentsAndVariations) {
  const std::string text =
      "手合割：平手\n先手：甲\n後手：乙\n\n"
      "▲７六歩    △３四歩\n"
      "*first comment\n"
      "*second\n"
      "&ignored\n"
      "# a hash line\n"
      "  ▲２六歩( 0:15)    △８四歩\n"  // the time ends the line
      "△８五歩 ▲２五歩\n"            // the first move cannot be made: nothing of the line
      "△８四歩 ▲２五歩 △ 8五歩\n"
      "変化：手\n"
      "変化：3手\n"
      "▲６八銀\n";
  KifuRecord record;
  MemoryInput in(text);
  ASSERT_EQ(record.ReadKi2(in, false), 0);
  EXPECT_EQ(std::string(record.names[0].GetText()), "甲");
  EXPECT_EQ(std::string(record.names[1].GetText()), "乙");
  // The △８四歩 behind the time is not read, so the later line supplies it as move 4. The move
  // written △ 8五歩, with a blank and a narrow digit, is not taken, and the line of play ends at
  // five moves.
  const std::vector<LineMove> main = Play(Start(), {7776, 3334, 2726, 8384, 2625});
  std::vector<LineMove> line = testutil::ReadLine(record, nullptr, true);
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(MovesOf(line), MovesOf(main));
  // The time ( 0:15) belongs to the third move, index 2.
  EXPECT_EQ(line[2].seconds, 15);
  // Installing selects the first line; the variation is the second move
  // after move 2.
  EXPECT_EQ(EndOf(record, &line).type, SASHITE_NORMAL);
  EXPECT_EQ(MovesOf(line), MovesOf(main));
  // Moves and positions alternate: next leads from a move to the position after it, and children
  // lists the moves played from there. This path ends at the second move.
  const KifuMoveNode* second = record.root->next->children[0]->next->children[0];
  // Comment lines attach to the move before them; the & and # lines add nothing.
  EXPECT_EQ(std::string(second->comment.GetText()), "first comment\r\nsecond");
  // 変化：3手 replaces move 3, so its move hangs beside ▲２六歩 in the position after move 2. The 変化 line
  // without a number opens no branch.
  ASSERT_EQ(second->next->child_count, 2);
  EXPECT_EQ(second->next->children[1]->move, Play(Start(), {7776, 3334, 7968})[2].move);
  EXPECT_EQ(testutil::CheckTree(record), "");
}

TEST(Ki2Reader, AMalformedHeaderLeavesTheRecordAlone) {
  TestGame game;
  game.start = Start();
  game.moves = Play(game.start, {7776});
  KifuRecord record;
  testutil::FillRecord(record, game);
  // An unknown handicap, a promoted piece in hand and a board row that is too short.
  for (const char* text : {"手合割：九枚落ち\n▲７六歩\n", "先手の持駒：成香\n", "|v香v桂|\n"}) {
    MemoryInput in(text);
    EXPECT_EQ(record.ReadKi2(in, false), -1) << text;
    // One record serves all three texts, so the one-move game must still be there after each
    // failure.
    EXPECT_EQ(testutil::ReadLine(record, nullptr, false), game.moves);
  }
}

// A file of header lines only ends the header at the end of input, with the
// line read being empty: an even game without moves, names kept.
TEST(Ki2Reader, HeaderOnlyFile) {
  // The second text also lacks the final line end, and its last name must still be read.
  for (const char* text : {"先手：甲\n後手：乙\n", "先手：甲\n後手：乙"}) {
    KifuRecord record;
    MemoryInput in(text);
    ASSERT_EQ(record.ReadKi2(in, false), 0) << text;
    EXPECT_EQ(std::string(record.names[1].GetText()), "乙");
    EXPECT_TRUE(testutil::ReadLine(record, nullptr, false).empty());
    EXPECT_EQ(testutil::CheckTree(record), "");
  }
}

TEST(Ki2RoundTrip, RandomGamesFromHandicapStarts) {
  const int codes[] = {TEAI_HIRATE, TEAI_KAKU, TEAI_HISHA, TEAI_NIMAI, TEAI_YONMAI, TEAI_HACHIMAI};
  int drops = 0;
  int promotions = 0;
  for (int i = 0; i < 18; ++i) {
    // Eighteen games use each of the six starts three times. The seeds 500 to 517 are fixed, so a
    // failure can be repeated, and the length argument grows from 30 to 166.
    TestGame game = testutil::RandomGame(Start(codes[i % 6]), 500 + static_cast<uint64_t>(i), 30 + 8 * i);
    // Runs through the special move types 1 to 11 and starts again at 1 when i is 11.
    game.end_type = 1 + i % 11;
    KifuRecord written;
    testutil::FillRecord(written, game);
    const std::string text = WriteKi2(written);
    KifuRecord read;
    MemoryInput in(text);
    ASSERT_EQ(read.ReadKi2(in, false), 0);
    EXPECT_TRUE(read.root->next->position.Equals(game.start));
    std::vector<LineMove> line;
    const KifuMove end = EndOf(read, &line);
    EXPECT_EQ(MovesOf(line), MovesOf(game.moves)) << text;
    EXPECT_EQ(Outcome(end), Outcome(EndOf(written))) << text;
    testutil::CountDropsAndPromotions(game.moves, drops, promotions);
  }
  // Makes sure the generated games contained drops and promotions at all, since the comparisons
  // above would pass without them.
  EXPECT_GT(drops, 0);
  EXPECT_GT(promotions, 0);
}

TEST(Ki2Reader, DamagedInputNeverBreaksTheTree) {
  TestGame game = testutil::RandomGame(Start(TEAI_KAKU), 9, 40);
  game.end_type = SASHITE_TORYO;
  KifuRecord written;
  testutil::FillRecord(written, game);
  // The added variation, comment and move let the damage fall on those kinds of line too.
  const std::string text = WriteKi2(written) + "変化：3手\n*c\n▲７六歩\n";
  std::vector<std::string> inputs = testutil::Prefixes(text);
  for (const std::string& s : testutil::ByteFlips(text, 11, 600)) inputs.push_back(s);
  for (const std::string& input : inputs) {
    KifuRecord record;
    MemoryInput in(input);
    const int result = record.ReadKi2(in, false);
    // Damaged text may be accepted or refused. What counts is that CheckTree finds no fault in the
    // record either way, also after a read that failed.
    ASSERT_TRUE(result == 0 || result == -1);
    ASSERT_EQ(testutil::CheckTree(record), "") << input;
  }
}

}  // namespace
