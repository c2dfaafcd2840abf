/*
 * Runs the VQF reader on a sample record and on small hand-made inputs, from single lines up to
 * whole files. The low-level tests call ReadVqfLine and ReadVqfBoard directly, while the others go
 * through KifuRecord::ReadVqf and compare the resulting tree with moves built independently on a
 * position. Damaged variants come from editing or cutting the fixture text. Two outcomes are kept
 * apart: a fault in header, board or hands returns -1 and leaves the old record untouched, while
 * an unreadable move returns 0 and keeps the moves before it.
 */
#include "records/kifu_vqf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "tests/records/kif_test_util.h"
#include "tests/records/record_format_util.h"
#include "tests/records/record_util.h"

namespace {

using testutil::BoardMove;
using testutil::MemoryInput;

std::string Fixture() { return testutil::ReadBytes(testutil::DataFile("kyo_ochi.vqf")); }

// The fixture with the first occurrence of a text replaced.
std::string Edit(const std::string& from, const std::string& to) {
  // A text that is not found is reported without stopping the test, so the replace is guarded too:
  // std::string::replace would throw on npos. The caller then gets the unedited fixture.
  std::string text = Fixture();
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Plays moves written as digits from the position; the moves made.
std::vector<KifuMove> Moves(KifuPosition p, std::initializer_list<int> codes) {
  // The position is a private copy that advances with each move, because BoardMove needs the board
  // as it stands just before the move it builds.
  std::vector<KifuMove> moves;
  for (int code : codes) {
    moves.push_back(BoardMove(p, code));
    p.MakeMove(moves.back());
  }
  return moves;
}

// The child index counts for the first branching only; the loop then falls back to 0.
// LineOf(after3, 1) thus enters the second move at that node and follows first children from there
// to the end of the line.
std::vector<KifuMove> LineOf(const KifuPositionNode* at, int child) {
  std::vector<KifuMove> moves;
  for (; at != nullptr && at->child_count > child; child = 0) {
    moves.push_back(at->children[child]->move);
    at = at->children[child]->next;
  }
  return moves;
}

TEST(VqfReader, FixtureWithBothRowKindsVariationsAndEnd) {
  KifuRecord record;
  MemoryInput in(Fixture());
  ASSERT_EQ(record.ReadVqf(in, false), 0);
  EXPECT_EQ(testutil::DumpHeaders(record),
            "names=山田|佐藤 date=2024/03/01 title=香落ち研究 event=練習 場所=大阪");
  KifuPosition start;
  start.SetInitial(TEAI_KYO);
  const KifuPositionNode* root = record.root->next;
  EXPECT_TRUE(root->position.Equals(start));
  EXPECT_EQ(root->position.teaiwari, TEAI_KYO);
  EXPECT_EQ(std::string(record.root->comment.GetText()), "序盤");

  // The move with the wrong mark is skipped; MAKE lines too.
  const std::vector<KifuMove> main = Moves(start, {3334, 7776, 4344, 2726, 2233, 2625});
  EXPECT_EQ(LineOf(root, 0), main);
  // From the start, each children[0]->next pair steps over one move to the position behind it.
  // Three pairs and a last children[0] give move 4, whose owner is the position after move 3.
  const KifuMoveNode* fourth = root->children[0]->next->children[0]->next->children[0]->next->children[0];
  EXPECT_EQ(std::string(fourth->comment.GetText()), "居飛車");
  EXPECT_EQ(fourth->seconds, 0);
  EXPECT_EQ(root->children[0]->next->children[0]->next->children[0]->seconds, 5);

  // The variation of move 4 ends in the resignation of the side to move.
  const KifuPositionNode* after3 = fourth->owner;
  ASSERT_EQ(after3->child_count, 2);
  // Gote opens a handicap game, so move 4 belongs to sente. The variation runs sente, gote, sente,
  // which leaves gote to resign; hence the gote king in the special move, whose squares are all 0.
  std::vector<KifuMove> variation = Moves(after3->position, {3948, 8242, 5968});
  variation.push_back(KifuMove(0, 0, 0, 0, KOMA_OU | KOMA_GOTE, 0, 0, SASHITE_TORYO));
  EXPECT_EQ(LineOf(after3, 1), variation);
  EXPECT_EQ(testutil::CheckTree(record), "");
}

TEST(VqfReader, BoardRows) {
  struct Case {
    const char* row;
    bool ok;
    std::vector<std::pair<int, int>> squares;  // {file, code} of rank 1
  };
  // In a ":" row a byte is a space plus 4 times the kind, plus 1 if promoted and 2 if gote. "'" is
  // 0x27, so 7 = 4 * 1 + 1 + 2: a promoted pawn of gote. Kind 0 stays empty whatever its low bits,
  // as "!" shows, and a king ignores the promotion bit: "A" is 33 = 4 * 8 + 1. Short rows leave
  // the other files empty, and text behind the ninth square is ignored.
  const Case cases[] = {
      {":", true, {}},
      {":         ", true, {}},
      {":$&%'", true, {{9, KOMA_FU}, {8, KOMA_FU | KOMA_GOTE}, {7, KOMA_FU + KOMA_PROMOTED},
                       {6, KOMA_FU + KOMA_PROMOTED + KOMA_GOTE}}},
      {": !\")AC", true, {{6, KOMA_KY + KOMA_PROMOTED}, {5, KOMA_OU}, {4, KOMA_OU | KOMA_GOTE}}},
      {":        Bextra", true, {{1, KOMA_OU | KOMA_GOTE}}},
      {"|v香 FU ・ 　vKA ・ ・ ・ 玉|一", true,
       {{9, KOMA_KY | KOMA_GOTE}, {8, KOMA_FU}, {5, KOMA_KA | KOMA_GOTE}, {1, KOMA_OU}}},
      {":D", false, {}},        // above 0x43
      {":\x1f$", false, {}},    // below a space
      {":4", true, {{9, KOMA_KI}}},
      {":5", false, {}},        // a promoted gold is no piece
      {":    7", false, {}},
      {"| ・ ・ ・ ・ ・ ・ ・ ・ ・|一", true, {}},
      {"| ・ ・ ・ ・ ・ ・ ・ ・ ・", true, {}},
      {"| ・ ・ ・ ・ ・ ・ ・ ・ ", false, {}},  // 27 bytes
      {"| ・ ・ ・ ・ ・ ・ ・ ・xx|", false, {}},
      {"| ・ ・ ・ ・ ・ ・ ・ ・成香", false, {}},
      {" | ・ ・ ・ ・ ・ ・ ・ ・ ・", false, {}},
      {"", false, {}},
  };
  const std::string rest = ":\n:\n:\n:\n:\n:\n:\n:\n先手持駒：歩二\n後手持駒：なし\n";
  for (const Case& c : cases) {
    KifuPosition p;
    // Starting from a full board shows that reading clears old pieces: the expected position is
    // built from a fresh one and holds just the listed squares and two pawns in hand.
    p.SetInitial(TEAI_HIRATE);
    MemoryInput in(std::string(c.row) + "\n" + rest);
    ASSERT_EQ(ReadVqfBoard(in, p), c.ok ? 0 : -1) << c.row;
    if (!c.ok) continue;
    KifuPosition expected;
    for (const auto& [file, code] : c.squares) expected.SetSquare(file, 1, code);
    expected.counts[KIFU_GROUP_SENTE][KOMA_FU] = 2;
    EXPECT_TRUE(p.Equals(expected)) << c.row;
  }
}

TEST(VqfReader, HandsLinesAndTheirEnd) {
  const std::string rows = ":\n:\n:\n:\n:\n:\n:\n:\n:\n";
  // Two hands lines must follow the ranks, in either order and even twice for the same side.
  // Comment lines between them are skipped, but an empty line is not.
  const struct {
    const char* hands;
    bool ok;
  } cases[] = {
      {"後手持駒：飛　角\n下手持駒：歩三\n", true},
      {"上手持駒：なし\n上手持駒：金\n", true},
      {"#\n先手持駒：なし\n#x\n後手持駒：なし\n", true},
      {"先手持駒：なし\n", false},
      {"先手持駒：なし\n\n後手持駒：なし\n", false},
      {"先手の持駒：なし\n後手持駒：なし\n", false},
      {"先手持駒：成香\n後手持駒：なし\n", false},
      {"先手持駒なし\n後手持駒：なし\n", false},
  };
  for (const auto& c : cases) {
    KifuPosition p;
    MemoryInput in(rows + c.hands);
    EXPECT_EQ(ReadVqfBoard(in, p), c.ok ? 0 : -1) << c.hands;
  }
  // A row here is two bytes, ":" and the newline, so 2 * n bytes hold exactly n whole rows, from
  // none to eight of the nine needed.
  for (int n = 0; n < 9; ++n) {  // the input ends among the rows
    KifuPosition p;
    MemoryInput in(rows.substr(0, static_cast<size_t>(2 * n)));
    EXPECT_EQ(ReadVqfBoard(in, p), -1);
  }
}

TEST(VqfReader, LinesSkipCommentsAndKeepEmptyOnes) {
  // Trailing blanks and the carriage return are cut while leading blanks stay, unless the line
  // holds nothing else. The last line counts even without a newline.
  MemoryInput in("#a\r\n  x  \r\n\r\n#\n  \nlast");
  TextString line;
  std::vector<std::string> got;
  while (ReadVqfLine(in, line) == 0) got.push_back(line.GetText());
  EXPECT_EQ(got, (std::vector<std::string>{"  x", "", "", "last"}));
}

TEST(VqfReader, DefectsOfHeaderBoardAndHandsFailTheFile) {
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {Edit("上手番\r\n\r\n", "上手番\r\n"), "the header runs into the board"},
      {Edit("手合割：香落ち", "手合割：九枚落ち"), "unknown handicap"},
      {Edit("上手番", "上手の番"), "a line without key that is no side word"},
      {Edit(":(,04@40,(", ":(,04@40, "), "pieces that do not match the handicap"},
      {Edit(":(,04@40,(", ":(,04@40,5"), "a promoted gold"},
      {Edit("下手持駒：なし", "下手の持駒：なし"), "a hands key of KIF"},
      {Edit("上手持駒：なし\r\n\r\n", "上手持駒：なし\r\n"), "no empty line behind the hands"},
      {Fixture().substr(0, Fixture().find("上手持駒")), "the input ends in the hands"},
      {Fixture().substr(0, Fixture().find("*序盤") - 2), "the input ends before the empty line"},
      {Fixture().substr(0, Fixture().find("下手：")), "the input ends in the header"},
  };
  // One filled record serves all cases, so a failed read that changed anything would show in the
  // dump, in its own case and in those after it.
  KifuRecord record;
  testutil::TestGame game;
  game.start.SetInitial(TEAI_HIRATE);
  game.moves = {{BoardMove(game.start, 7776), 3}};
  testutil::FillRecord(record, game);
  const std::string before = testutil::DumpTree(record);
  for (const auto& c : cases) {
    MemoryInput in(c.text);
    EXPECT_EQ(record.ReadVqf(in, false), -1) << c.why;
    EXPECT_EQ(testutil::DumpTree(record), before) << c.why;
  }
  // Declared as その他, the same board is read.
  std::string other = Edit(":(,04@40,(", ":(,04@40, ");
  // The carriage return in the search text singles out the handicap line, since the title also
  // begins with the same word. The 6 bytes replaced are the three double-byte characters, so the
  // line end survives.
  other.replace(other.find("香落ち\r"), 6, "その他");
  MemoryInput in(other);
  EXPECT_EQ(record.ReadVqf(in, false), 0);
  EXPECT_EQ(record.root->next->position.teaiwari, TEAI_SONOTA);
}

TEST(VqfReader, AnUnreadableMoveEndsTheReading) {
  KifuRecord record;
  // The last main move becomes 2624, which the pawn on 26 cannot reach in one step. The five moves
  // before it remain.
  MemoryInput in(Edit("▲２五歩", "▲２四歩") + "△５二玉\n");  // 2四 holds no pawn to take
  ASSERT_EQ(record.ReadVqf(in, false), 0);
  const KifuPositionNode* root = record.root->next;
  KifuPosition start;
  start.SetInitial(TEAI_KYO);
  // The variation and the special move after the illegal move are not read.
  EXPECT_EQ(LineOf(root, 0), Moves(start, {3334, 7776, 4344, 2726, 2233}));
  EXPECT_EQ(testutil::CountMoves(record), 5);
}

TEST(VqfReader, DamagedInputNeverBreaksTheTree) {
  const std::string text = Fixture();
  std::vector<std::string> inputs = testutil::Prefixes(text);
  for (const std::string& s : testutil::ByteFlips(text, 21, 1500)) inputs.push_back(s);
  for (const std::string& input : inputs) {
    KifuRecord record;
    MemoryInput in(input);
    // Either result is allowed for damaged text. The tree has to be consistent in both cases, so
    // the check does not depend on the result.
    const int result = record.ReadVqf(in, false);
    ASSERT_TRUE(result == 0 || result == -1);
    ASSERT_EQ(testutil::CheckTree(record), "") << input;
  }
}

}  // namespace
