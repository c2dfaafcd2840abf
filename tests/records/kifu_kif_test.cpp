/*
 * Checks that KIF and BKF text turns into a sound tree of moves and positions, and that the tree
 * turns back into the same text. Move nodes and position nodes alternate from the record's root: a
 * move's next is the position it reaches, a position's children are the moves played from it, and
 * a position with several parents is a joined transposition. Reading tests feed strings through an
 * in-memory input and inspect nodes, times and comments. Writing tests build a tree, write it into
 * a scratch directory and compare text or read it back. Fixture files, damaged bytes and seeded
 * random records then go through the same helpers.
 */
#include "records/kifu_kif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/kifu_header.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"
#include "tests/records/kif_test_util.h"
#include "tests/records/random_play.h"

namespace {

using testutil::CheckTree;
using testutil::CountMoves;
using testutil::DumpHeaders;
using testutil::DumpTree;
using testutil::MemoryInput;

// The column line ends the header. Text without it is refused, so the hand-written inputs put it
// between their header lines, if any, and their moves.
const std::string kColumns = std::string(KifColumnHeader) + "\n";

// Reads with the merge flag off, so the text replaces what the record held. The result is 0 on
// success and -1 when the text is refused, in which case the record keeps its old content.
int ReadText(KifuRecord& record, const std::string& text) {
  MemoryInput in(text);
  return record.ReadKif(in, false);
}

// "" when the text reads back into a sound tree equal to the record's.
std::string ReadBackDifference(const KifuRecord& record, const std::string& text) {
  // The answer is a message instead of a bool, so a caller comparing it with "" gets both trees
  // printed on a mismatch. Soundness is tested before the dump, because a broken tree makes the
  // comparison meaningless.
  KifuRecord back;
  if (ReadText(back, text) != 0) return "not read";
  const std::string problem = CheckTree(back);
  if (!problem.empty()) return problem;
  const std::string read = DumpTree(back);
  const std::string written = DumpTree(record);
  return read == written ? "" : "read back:\n" + read + "written:\n" + written;
}

// The move nodes of the first line (child 0 at every step).
std::vector<KifuMoveNode*> FirstLine(const KifuRecord& record) {
  // The walk begins at root->next because the root is a move node without a real move, in front of
  // the starting position. It ends at a position without children or at a move whose next is null,
  // so a closing special move is still part of the result.
  std::vector<KifuMoveNode*> line;
  for (KifuPositionNode* p = record.root->next; p != nullptr && p->child_count > 0;) {
    line.push_back(p->children[0]);
    p = p->children[0]->next;
  }
  return line;
}

// Lays out a move line as the writer does: number right-aligned in four columns, a space, the move
// padded to byte 18, then the time. For ７六歩(77) that is 5 + 10 bytes in the two-byte encoding, so
// three spaces follow. A longer text such as ２二角不成(88) makes 19 bytes and gets no padding, so the
// time touches it.
std::string MoveLine(int number, const char* text, const char* time = "( 0:00/00:00:00)") {
  char head[16];
  std::snprintf(head, sizeof head, "%4d ", number);
  std::string line = std::string(head) + text;
  while (line.size() < 18) line += ' ';
  return line + time + "\n";
}

// Gives the writing tests a scratch directory and a way to get the written text as a string.
class KifTest : public ::testing::Test {
 protected:
  // Takes the record by non-const reference because OrderJoins has to run on it before WriteBkf. A
  // test that calls WriteBkf directly relies on an earlier Write having done this.
  std::string Write(KifuRecord& record) {
    record.OrderJoins();
    return testutil::WrittenText(dir_, [&record](KifuOutputStream& out) { record.WriteBkf(out); });
  }
  // Named after the running test, so tests with different names do not write into the same
  // directory.
  testutil::ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// ---------------------------------------------------------------------------
// The label map

TEST(KifuLabelMapTest, HashTakesFourBytesAtATime) {
  EXPECT_EQ(KifuLabelMap::Hash(""), 0);
  // The first byte of a full group is the most significant. A tail of one to three bytes is placed
  // from the second-highest byte down and leaves the top byte zero, so "ab" gives 0x00616200 and
  // not 0x61620000.
  EXPECT_EQ(KifuLabelMap::Hash("abc"), 0x00616263);
  EXPECT_EQ(KifuLabelMap::Hash("ab"), 0x00616200);
  EXPECT_EQ(KifuLabelMap::Hash("a"), 0x00610000);
  EXPECT_EQ(KifuLabelMap::Hash("abcd"), 0x61626364);
  // Groups are combined with XOR: 0x61626364 ^ 0x00616200 is 0x61030164.
  EXPECT_EQ(KifuLabelMap::Hash("abcdab"), 0x61626364 ^ 0x00616200);
  // The bytes must be taken as unsigned and the result as a signed 32-bit number: four 0xFF bytes
  // give 0xFFFFFFFF, which is -1. Sign extension of single bytes would spoil the groups of
  // two-byte text.
  EXPECT_EQ(KifuLabelMap::Hash("\xFF\xFF\xFF\xFF"), -1);
}

TEST(KifuLabelMapTest, LabelsKeepTheirFirstNode) {
  KifuLabelMap map;
  KifuPositionNode a;
  KifuPositionNode b;
  EXPECT_EQ(map.Insert("kyoku1", &a), 0);
  // A repeated label is refused with -1 and the first entry stays, which the following Find
  // confirms. The reader depends on this when a file defines the same label twice.
  EXPECT_EQ(map.Insert("kyoku1", &b), -1);
  EXPECT_EQ(map.Find("kyoku1"), &a);
  EXPECT_EQ(map.Find("kyoku2"), nullptr);
  // Labels of equal hash are told apart by their text.
  ASSERT_EQ(KifuLabelMap::Hash("abcdabcd"), KifuLabelMap::Hash("efghefgh"));
  // Both labels are one four-byte group repeated, and a group XORed with itself is 0, so the two
  // share the hash 0. A map that compared hashes alone would refuse the second or return the wrong
  // node.
  EXPECT_EQ(map.Insert("abcdabcd", &a), 0);
  EXPECT_EQ(map.Insert("efghefgh", &b), 0);
  EXPECT_EQ(map.Find("abcdabcd"), &a);
  EXPECT_EQ(map.Find("efghefgh"), &b);
  // After Clear the label is free again and may name another node, here b instead of a.
  map.Clear();
  EXPECT_EQ(map.Find("kyoku1"), nullptr);
  EXPECT_EQ(map.Insert("kyoku1", &b), 0);
  EXPECT_EQ(map.Find("kyoku1"), &b);
}

TEST(KifuLabelMapTest, NodesAreComparedByAddressNotByHash) {
  // The map never follows its node pointers, so made-up addresses serve.
  // These two share the 32-bit node hash, and their low halves differ only
  // by the high halves' difference.
  auto* x = reinterpret_cast<KifuPositionNode*>(static_cast<uintptr_t>(0x10u));
  // With 64-bit pointers the second address becomes 0x100000011: high half 1 and low half 0x11,
  // against 0 and 0x10 for x. With 32-bit pointers there is no high half, so far stays equal to x
  // and the checks on y are skipped.
  uintptr_t far = 0x10u;
  if (sizeof(uintptr_t) == 8) far = (static_cast<uintptr_t>(1) << 32) | 0x11u;
  auto* y = reinterpret_cast<KifuPositionNode*>(far);
  KifuLabelMap map(7);
  EXPECT_EQ(map.InsertByNode("kyoku1", x), 0);
  if (sizeof(uintptr_t) == 8) {
    ASSERT_EQ(KifuLabelMap::NodeHash(x), KifuLabelMap::NodeHash(y));
    EXPECT_EQ(map.InsertByNode("kyoku2", y), 0);
    EXPECT_STREQ(map.FindLabel(y), "kyoku2");
  }
  // In this direction the node is the key: a second label for x is refused although its text is
  // new, and FindLabel still gives the first one.
  EXPECT_EQ(map.InsertByNode("kyoku3", x), -1);
  EXPECT_STREQ(map.FindLabel(x), "kyoku1");
  EXPECT_EQ(map.FindLabel(reinterpret_cast<KifuPositionNode*>(static_cast<uintptr_t>(0x20u))),
            nullptr);
}

// ---------------------------------------------------------------------------
// Reading

TEST(KifReadTest, NotAKifFileLeavesTheRecordUnchanged) {
  KifuRecord record;
  ASSERT_EQ(ReadText(record, "先手：甲\n" + kColumns + MoveLine(1, "７六歩(77)")), 0);
  // The record is filled first so that a partial overwrite would show. The failing texts that
  // carry a player name use 乙 against the 甲 already stored, so a header applied too early would
  // change the dump.
  const std::string before = DumpTree(record) + DumpHeaders(record);
  const std::string failing[] = {
      "先手：乙\n▲７六歩 △３四歩\n",                  // a KI2 file
      "先手：乙\n   1 ７六歩(77)\n",                   // no column line
      "先手：乙\n",                                    // ends in the header
      "手合割：五枚落ち\n" + kColumns,                 // a bad handicap
      "",
  };
  for (const std::string& text : failing) {
    EXPECT_EQ(ReadText(record, text), -1) << text;
    EXPECT_EQ(DumpTree(record) + DumpHeaders(record), before) << text;
  }
}

// A line numbered n is attached below the position that move n - 1 of the current line reached.
// After 1 2 3 4, the second 3 goes back to the position after move 2 and opens another child
// there, and the 4 behind it continues that variation, not the first line.
TEST(KifReadTest, LowerNumbersGoBackAlongTheLineReadLast) {
  KifuRecord record;
  ASSERT_EQ(ReadText(record, kColumns + MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                                 MoveLine(3, "２六歩(27)") + MoveLine(4, "８四歩(83)") +
                                 MoveLine(3, "６六歩(67)") + MoveLine(4, "４四歩(43)")),
            0);
  const std::vector<KifuMoveNode*> line = FirstLine(record);
  ASSERT_EQ(line.size(), 4u);
  KifuPositionNode* after2 = line[1]->next;
  ASSERT_EQ(after2->child_count, 2);
  KifuMoveNode* variation = after2->children[1];
  // The source square 67 proves that the variation is child 1; child 0 is still the move from 27.
  EXPECT_EQ(variation->move.from_file, 6);
  ASSERT_EQ(variation->next->child_count, 1);
  EXPECT_EQ(variation->next->children[0]->move.to_file, 4);
  EXPECT_EQ(variation->next->children[0]->move.to_rank, 4);
  EXPECT_EQ(CheckTree(record), "");
}

// After move 3 the highest number that can be attached is 4. The lines numbered 6 and 7 and the
// line numbered 0 are dropped, as are the text lines and the unknown directive. None of them
// changes the current position, so the final 4 still continues from move 3.
TEST(KifReadTest, LinesThatSkipAheadOrCarryNoNumberAreIgnored) {
  KifuRecord record;
  ASSERT_EQ(ReadText(record, kColumns + MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                                 MoveLine(3, "２六歩(27)") + MoveLine(6, "８四歩(83)") +
                                 MoveLine(7, "２五歩(26)") + "変化：3手\n" + "0 ８四歩(83)\n" +
                                 "まで3手で中断\n" + "#% unknown directive\n" +
                                 MoveLine(4, "８四歩(83)")),
            0);
  const std::vector<KifuMoveNode*> line = FirstLine(record);
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[3]->move.from_file, 8);
  EXPECT_EQ(CountMoves(record), 4);
}

// A move that cannot be read or played ends the reading but is no failure: the result stays 0 and
// the moves before it are kept. This differs from a bad header, where the whole text is refused.
TEST(KifReadTest, UnreadableMovesEndTheReadingKeepingWhatCameBefore) {
  struct Case {
    const char* name;
    std::string moves;
    // Number of moves in the tree afterwards, that is, the good moves in front of the bad one.
    int kept;
  };
  const Case cases[] = {
      {"same square first", MoveLine(1, "同　歩(77)"), 0},
      {"not promoting", MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                            MoveLine(3, "２二角不成(88)"), 2},
      {"illegal", MoveLine(1, "７五歩(77)") + MoveLine(1, "７六歩(77)"), 0},
      {"wrong piece", MoveLine(1, "７六香(77)"), 0},
      {"bad file", MoveLine(1, "0六歩(77)"), 0},
      {"bad rank", MoveLine(1, "７十歩(77)"), 0},
      {"no source", MoveLine(1, "７六歩"), 0},
      {"source zero", MoveLine(1, "７六歩(70)"), 0},
      {"short source", "   1 ７六歩(7", 0},
      {"drop of a king", MoveLine(1, "５五玉打"), 0},
      {"cut in the square", "   1 ７\x98", 0},
      {"lone lead byte", "   1 ７六歩(77)\n   2 \x82", 1},
      {"promoted name cut", "   1 ７六歩(77)\n   2 ３四成", 1},
  };
  for (const Case& c : cases) {
    KifuRecord record;
    // A playable first move follows the bad line. A reader that skipped the bad line and went on
    // would add it as one more child of the start and raise the count above kept.
    EXPECT_EQ(ReadText(record, kColumns + c.moves + "\n" + MoveLine(1, "５六歩(57)")), 0) << c.name;
    EXPECT_EQ(CountMoves(record), c.kept) << c.name;
    EXPECT_EQ(CheckTree(record), "") << c.name;
  }
}

// A special word such as a resignation becomes a childless move below the current position. The
// next line with the same number therefore goes beside it: both lines numbered 11 are children of
// the position after move 10.
TEST(KifReadTest, SpecialWordsAreLeavesBelowTheCurrentMove) {
  std::string text = kColumns;
  const char* moves[] = {"７六歩(77)", "３四歩(33)", "２六歩(27)", "８四歩(83)", "２五歩(26)",
                         "８五歩(84)", "７八金(69)", "３二金(41)", "２四歩(25)", "同　歩(23)"};
  for (int i = 0; i < 10; ++i) text += MoveLine(i + 1, moves[i]);
  text += MoveLine(11, "投了", "( 0:42/00:01:00)") + "*先手の勝ち\n" + MoveLine(11, "同　飛(28)") +
          MoveLine(12, "中断");
  KifuRecord record;
  ASSERT_EQ(ReadText(record, text), 0);
  const std::vector<KifuMoveNode*> line = FirstLine(record);
  ASSERT_EQ(line.size(), 11u);
  KifuPositionNode* after10 = line[9]->next;
  ASSERT_EQ(after10->child_count, 2);
  const KifuMoveNode* resign = after10->children[0];
  // Special moves have no squares. Their piece byte is the king of the side to move, here sente
  // after ten moves, with the type telling the words apart.
  EXPECT_EQ(resign->move, KifuMove(0, 0, 0, 0, KOMA_OU, 0, 0, SASHITE_TORYO));
  // The seconds come from the move's own time, 0:42; the running total of 00:01:00 behind the
  // slash is not used.
  EXPECT_EQ(resign->seconds, 42);
  EXPECT_STREQ(resign->comment.GetText(), "先手の勝ち");
  // The comment line follows the resignation and belongs to it, not to the move before.
  EXPECT_TRUE(line[9]->comment.IsEmpty());
  const KifuMoveNode* rook = after10->children[1];
  // 同 repeats the destination of the previous move. Move 10 went to 24, so this capture gets file
  // 2 and rank 4 even though the resignation was read in between.
  EXPECT_EQ(rook->move.to_file, 2);
  EXPECT_EQ(rook->move.to_rank, 4);
  ASSERT_EQ(rook->next->child_count, 1);
  // Eleven moves have been played here, so gote is to move and the king byte carries KOMA_GOTE.
  EXPECT_EQ(rook->next->children[0]->move,
            KifuMove(0, 0, 0, 0, KOMA_GOTE | KOMA_OU, 0, 0, SASHITE_CHUDAN));
  EXPECT_EQ(CheckTree(record), "");

  // Each word with its type and piece byte.
  struct Word {
    const char* text;
    int type;
    int piece;
  };
  // The two words of type 8 and the one of type 9 stand for no side, so their piece byte is 0. 持将棋
  // and 引き分け share type 8, so the tree does not keep which of the two was read.
  const Word words[] = {{"詰み", 1, KOMA_OU},     {"切れ負け", 3, KOMA_OU}, {"負け", 4, KOMA_OU},
                        {"反則負け", 5, KOMA_OU}, {"反則勝ち", 6, KOMA_OU}, {"勝ち", 7, KOMA_OU},
                        {"持将棋", 8, 0},         {"引き分け", 8, 0},       {"千日手", 9, 0},
                        {"待った", 13, KOMA_OU},  {"再開", 15, KOMA_OU}};
  // A normal move with the same number follows the word. It has to land as the second child of the
  // start, with the word untouched as the first.
  for (const Word& w : words) {
    KifuRecord r;
    ASSERT_EQ(ReadText(r, kColumns + MoveLine(1, w.text) + MoveLine(1, "７六歩(77)")), 0);
    ASSERT_EQ(r.root->next->child_count, 2) << w.text;
    EXPECT_EQ(r.root->next->children[0]->move, KifuMove(0, 0, 0, 0, w.piece, 0, 0, w.type))
        << w.text;
  }
}

TEST(KifReadTest, TimesAreReadAsWritten) {
  struct Case {
    const char* field;
    int seconds;
  };
  // The seconds are minutes times 60 plus seconds from the part before the slash: 1234:59 gives
  // 74040 + 59 = 74099. Missing digits count as zero, a lone 2 is two minutes, and a field that
  // does not begin with the bracket gives 0. A value too large for an int stops at 2147483647
  // instead of wrapping.
  const Case cases[] = {
      {"( 1:05/00:01:05)", 65},     {"(100:05/01:40:05)", 6005}, {"(1234:59/20:34:59)", 74099},
      {"(00:07/00:00:07)", 7},      {"(  0:30)", 30},            {"", 0},
      {"(:)", 0},                   {"( 2)", 120},               {"x( 1:00)", 0},
      {"(99999999999:00)", 2147483647},
  };
  for (const Case& c : cases) {
    KifuRecord record;
    ASSERT_EQ(ReadText(record, kColumns + MoveLine(1, "７六歩(77)", c.field)), 0) << c.field;
    ASSERT_EQ(CountMoves(record), 1) << c.field;
    EXPECT_EQ(record.root->next->children[0]->seconds, c.seconds) << c.field;
  }
}

TEST(KifReadTest, CommentsJoinWithCrLf) {
  KifuRecord record;
  ASSERT_EQ(ReadText(record, "*前\n" + kColumns + "*後\n" + MoveLine(1, "７六歩(77)") +
                                 "*一\n*二　\n*三\n"),
            0);
  // Comment lines before and after the column line both belong to the root, since no move has been
  // read yet, and they join into one text.
  EXPECT_STREQ(record.root->comment.GetText(), "前\r\n後");
  // The break goes between lines, not after the last, and is CR LF although the input uses LF. The
  // full-width space at the end of the second line is trimmed.
  EXPECT_STREQ(record.root->next->children[0]->comment.GetText(), "一\r\n二\r\n三");
}

TEST(KifReadTest, GotoJoinsTheLabelledPosition) {
  KifuRecord record;
  // The second line reaches the position after ７六歩 ３四歩 ２六歩.
  std::string text = kColumns + MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                     MoveLine(3, "２六歩(27)") + "#% label kyoku1\n" + MoveLine(4, "８四歩(83)") +
                     "#--separator--\n" + MoveLine(1, "２六歩(27)") + MoveLine(2, "３四歩(33)") +
                     MoveLine(3, "７六歩(77)") + "#% goto kyoku1\n" + "#--separator--\n" +
                     MoveLine(3, "２五歩(26)");
  // The goto makes the last move of the second line lead to the labelled node, so the position
  // keeps one node with two parents. After the separator, the line numbered 3 is attached by
  // number to the line read last, not to the first.
  ASSERT_EQ(ReadText(record, text), 0);
  EXPECT_EQ(CheckTree(record), "");
  const std::vector<KifuMoveNode*> line = FirstLine(record);
  ASSERT_EQ(line.size(), 4u);
  KifuPositionNode* joined = line[2]->next;
  ASSERT_EQ(joined->parent_count, 2);
  // Parents stand in the order in which they were linked: index 0 is the first line's move and
  // index 1 the move that carried the goto.
  const KifuMoveNode* second = joined->parents[1];
  EXPECT_EQ(second->move.from_file, 7);
  EXPECT_EQ(second->owner->child_count, 2);  // ７六歩 and the variation ２五歩
  // Four moves in the first line, three in the second and one variation. The move shared position
  // does not lead to a second count of what lies below it.
  EXPECT_EQ(CountMoves(record), 8);
}

// A goto is followed only if the label is known, names an equal position and the join leaves the
// tree free of cycles and dangling labels. Otherwise the directive is skipped and reading goes on,
// which is why each text has a move line after its goto.
TEST(KifReadTest, GotosThatWouldBreakTheTreeAreSkipped) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // The label names the position the move itself reaches.
      {"own position", kColumns + MoveLine(1, "７六歩(77)") + "#% label X\n#% goto X\n" +
                           MoveLine(2, "３四歩(33)")},
      // The label names a position below the move: the move is an existing
      // one reused, and the goto would free what lies below.
      {"below", kColumns + MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                    "#% label X\n" + MoveLine(1, "７六歩(77)") + "#% goto X\n" +
                    MoveLine(2, "８四歩(83)")},
      // The label names an ancestor: a cycle.
      {"ancestor", kColumns + "#% label X\n" + MoveLine(1, "７六歩(77)") + "#% goto X\n" +
                       MoveLine(2, "３四歩(33)")},
      // Another position.
      {"other position", kColumns + MoveLine(1, "７六歩(77)") + "#% label X\n" +
                             "#--separator--\n" + MoveLine(1, "２六歩(27)") + "#% goto X\n" +
                             MoveLine(2, "３四歩(33)")},
      // The move's own position carries a label; dropping it would leave the
      // label pointing at a freed node.
      {"labelled", kColumns + MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                       MoveLine(3, "２六歩(27)") + "#% label X\n" + "#--separator--\n" +
                       MoveLine(1, "２六歩(27)") + MoveLine(2, "３四歩(33)") +
                       MoveLine(3, "７六歩(77)") + "#% label Y\n#% goto X\n#% goto Y\n" +
                       MoveLine(4, "８四歩(83)")},
      // An unknown label, and a goto at the root.
      {"unknown", kColumns + "#% goto X\n" + MoveLine(1, "７六歩(77)") + "#% goto Y\n" +
                      MoveLine(2, "３四歩(33)")},
  };
  for (const Case& c : cases) {
    KifuRecord record;
    ASSERT_EQ(ReadText(record, c.text), 0) << c.name;
    EXPECT_EQ(CheckTree(record), "") << c.name;
    // Nothing was joined, nothing lost: every move line is there.
    const std::string dump = DumpTree(record);
    // The word "again" in the dump is taken as the mark of a position reached a second time, so
    // its absence shows that no join was made.
    EXPECT_EQ(dump.find("again"), std::string::npos) << c.name << "\n" << dump;
  }
  // The second label of the same text is ignored: gotos reach the first.
  KifuRecord record;
  // X is first set after move 2 and then set again after move 3, the position the second line ends
  // in. If the later label won, the goto would fit and join. Because the first one stays, the
  // positions differ and the goto is skipped.
  ASSERT_EQ(ReadText(record, kColumns + MoveLine(1, "７六歩(77)") + MoveLine(2, "３四歩(33)") +
                                 "#% label X\n" + MoveLine(3, "２六歩(27)") + "#% label X\n" +
                                 "#--separator--\n" + MoveLine(1, "２六歩(27)") +
                                 MoveLine(2, "３四歩(33)") + MoveLine(3, "７六歩(77)") +
                                 "#% goto X\n"),
            0);
  EXPECT_EQ(CheckTree(record), "");
  EXPECT_EQ(DumpTree(record).find("again"), std::string::npos);  // X is not that position
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(KifTest, EmptyRecord) {
  KifuRecord record;
  // The comment has a space before one break and a break at its end. The writer drops both, so
  // three comment lines come out and no empty one.
  record.root->comment = "一\r\n二 \r\n三\r\n";
  const std::string text = Write(record);
  // A game without moves still gets its handicap, both name lines with nothing behind the colon,
  // and the closing separator. The handicap name is filled with full-width spaces to four
  // characters.
  EXPECT_EQ(text,
            "# ---- 分岐棋譜(BKF)形式棋譜ファイル\r\n# ----   saved by 翠嶺将棋４\r\n"
            "手合割：平手　　\r\n先手：\r\n後手：\r\n" +
                std::string(KifColumnHeader) + "\r\n*一\r\n*二\r\n*三\r\n#--separator--\r\n");
  KifuRecord back;
  ASSERT_EQ(ReadText(back, text), 0);
  EXPECT_STREQ(back.root->comment.GetText(), "一\r\n二\r\n三");
}

TEST_F(KifTest, KiStyleGameWritesKifMoveLines) {
  KifuRecord record;
  const char* const moves[] = {"▲７六歩", "△３四歩", "▲２二角成", "△同　銀"};
  // A working copy that is advanced next to the tree. The parser needs the board before the move,
  // because the KI2 notation here gives no source square.
  KifuPosition position = record.root->next->position;
  KifuMoveNode* node = record.root;
  for (const char* text : moves) {
    KifuMove move;
    int index = 0;
    int seconds = 0;
    const int prev_file = node->move.to_file;
    const int prev_rank = node->move.to_rank;
    ASSERT_TRUE(ParseKi2Move(move, position, prev_file, prev_rank, TextString(text), index, seconds))
        << text;
    node = record.AddMoveAtPly(node->next->ply, move, seconds, nullptr, -1);
    ASSERT_NE(node, nullptr);
    position.MakeMove(move);
  }
  const std::string text = Write(record);
  // Each pattern includes the line breaks around the move, so the number column, the padding and
  // the space after the time are all checked. The last one also shows that the separator follows
  // the final move directly.
  for (const char* line : {"\r\n   1 ７六歩(77)   ( 0:00/00:00:00) \r\n",
                           "\r\n   2 ３四歩(33)   ( 0:00/00:00:00) \r\n",
                           "\r\n   3 ２二角成(88) ( 0:00/00:00:00) \r\n",
                           "\r\n   4 同　銀(31)   ( 0:00/00:00:00) \r\n#--separator--\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// A record built move by move, the tree's own way.
class Builder {
 public:
  // Keeps a reference, so the record must outlive the builder. The record's table is handed to
  // AddMove, which uses it when the policy permits joins.
  explicit Builder(KifuRecord& record) : record_(record) {}
  // Plays the moves (from, to as two-digit squares; promote as 100 + to)
  // from a position node and returns the last move node.
  KifuMoveNode* Play(KifuPositionNode* from, std::initializer_list<int> squares, int seconds = 0,
                     JoinPolicy policy = JoinPolicy::None()) {
    // Squares are taken in pairs, so the list needs an even length; an empty list returns null. A
    // pair 77, 76 means file 7 rank 7 to file 7 rank 6, and 33, 122 would be a move to 22 with
    // promotion. The seconds and the policy apply to each move of the call, so a test that wants
    // just the last move to join plays it in a call of its own.
    KifuMoveNode* node = nullptr;
    auto it = squares.begin();
    while (it != squares.end()) {
      const int f = *it++;
      const int t = *it++;
      const int to = t % 100;
      KifuMove move(f / 10, f % 10, to / 10, to % 10, 0, 0, t >= 100 ? 1 : 0, SASHITE_NORMAL);
      // The move is built with piece 0 and has to pass CompleteMove against the position it is
      // played from before it can be added.
      EXPECT_TRUE(from->position.CompleteMove(move));
      node = from->AddMove(move, seconds, nullptr, -1, record_.table, policy, true);
      from = node->next;
    }
    return node;
  }

 private:
  KifuRecord& record_;
};

TEST_F(KifTest, LabelsCountArrivalsAtJoinedPositions) {
  KifuRecord record;
  Builder b(record);
  KifuPositionNode* start = record.root->next;
  const JoinPolicy join = JoinPolicy::FirstCandidate();
  // X: after 76歩 34歩 26歩, reached again from 26歩 34歩 76歩; Y: X plus
  // 84歩 25歩 85歩 78金, reached again from X by 84歩 78金 85歩 25歩.
  KifuMoveNode* x1 = b.Play(start, {77, 76, 33, 34, 27, 26});
  // Both orders begin with 84歩 and part after it. The closing 25歩 is played separately with the
  // join policy, so it alone is linked to the existing node.
  KifuMoveNode* y1 = b.Play(x1->next, {83, 84, 26, 25, 84, 85, 69, 78});
  KifuMoveNode* y2 = b.Play(x1->next, {83, 84, 69, 78, 84, 85});
  b.Play(y2->next, {26, 25}, 0, join);
  b.Play(start, {27, 26, 33, 34}, 0);
  // The second child of the start is 26歩 and its first child 34歩; from there 76歩 completes X in
  // the other order.
  b.Play(start->children[1]->next->children[0]->next, {77, 76}, 0, join);
  ASSERT_EQ(x1->next->parent_count, 2);
  ASSERT_EQ(y1->next->parent_count, 2);
  // The number counts arrivals at joined positions, but a goto repeats the label given at the
  // first arrival. Numbers 3 and 4 are therefore used up without appearing in the text.
  const std::string text = Write(record);
  // The walk: X (kyoku1, label), Y (kyoku2, label), Y (kyoku3, goto),
  // X (kyoku4, goto).
  EXPECT_NE(text.find("   3 ２六歩(27)   ( 0:00/00:00:00) \r\n#% label kyoku1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("   7 ７八金(69)   ( 0:00/00:00:00) \r\n#% label kyoku2\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("   7 ２五歩(26)   ( 0:00/00:00:00) \r\n#% goto kyoku2\r\n#--separator--"),
            std::string::npos);
  EXPECT_NE(text.find("   3 ７六歩(77)   ( 0:00/00:00:00) \r\n#% goto kyoku1\r\n#--separator--"),
            std::string::npos)
      << text;

  EXPECT_EQ(ReadBackDifference(record, text), "");
}

TEST_F(KifTest, LabelNumbersSkipRepeatedArrivals) {
  // X reached, X again, then Y for the first time: X is kyoku1, Y kyoku3.
  KifuRecord ordered;
  Builder o(ordered);
  KifuPositionNode* s = ordered.root->next;
  const JoinPolicy join = JoinPolicy::FirstCandidate();
  o.Play(s, {77, 76, 33, 34, 27, 26});           // X: after 76 34 26
  o.Play(s, {27, 26, 33, 34, 77, 76}, 0, join);  // X again
  // This line shares 26歩 with the one before and leaves it at the second move, so in the walk it
  // comes after the second arrival at X.
  KifuMoveNode* m84 = o.Play(s, {27, 26, 83, 84});
  o.Play(m84->next, {26, 25, 84, 85, 69, 78});   // Y
  KifuMoveNode* before_y = o.Play(m84->next, {69, 78, 84, 85});
  o.Play(before_y->next, {26, 25}, 0, join);     // Y again
  const std::string text = Write(ordered);
  EXPECT_NE(text.find("#% label kyoku1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#% goto kyoku1\r\n"), std::string::npos) << text;
  // The goto back to X takes number 2 without printing it, so the next new label is kyoku3. A
  // writer that numbered labels instead of arrivals would print kyoku2 here.
  EXPECT_EQ(text.find("kyoku2"), std::string::npos) << text;
  EXPECT_NE(text.find("#% label kyoku3\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#% goto kyoku3\r\n"), std::string::npos) << text;
  EXPECT_EQ(ReadBackDifference(ordered, text), "");
}

TEST_F(KifTest, MoveNumbersCountAlongTheLineWritten) {
  // X is reached at ply 2 and again at ply 6, after the golds went out and
  // back; the numbers follow each line, whatever ply the joined node keeps.
  KifuRecord record;
  Builder b(record);
  KifuPositionNode* start = record.root->next;
  KifuMoveNode* x = b.Play(start, {27, 26, 83, 84});
  b.Play(x->next, {26, 25});
  // Four gold moves go out and come back, so after 26歩 at ply 5 and 84歩 at ply 6 the board and the
  // side to move are the same as after the two moves of the first line.
  KifuMoveNode* back_home = b.Play(start, {69, 68, 41, 42, 68, 69, 42, 41, 27, 26});
  b.Play(back_home->next, {83, 84}, 0, JoinPolicy::FirstCandidate());
  ASSERT_EQ(x->next->parent_count, 2);
  // Seen from the second line, the joined position is at ply 6.
  record.SelectFirstLine();
  ASSERT_TRUE(record.SelectVariation(0, 1, false));
  // A joined node stores one ply, and selecting the second line sets it to 6. The assertion makes
  // sure the stored ply really disagrees with the first line before the text is checked; a writer
  // that trusted it would number that line's continuation 7 instead of 3.
  ASSERT_EQ(x->next->ply, 6);
  const std::string text = Write(record);
  EXPECT_NE(text.find("   2 ８四歩(83)   ( 0:00/00:00:00) \r\n#% label kyoku1\r\n"
                      "   3 ２五歩(26)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("   6 ８四歩(83)   ( 0:00/00:00:00) \r\n#% goto kyoku1\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadBackDifference(record, text), "");
}

TEST_F(KifTest, RunningTotalsFollowTheLineOfPlay) {
  KifuRecord record;
  KifuPositionNode* start = record.root->next;
  Builder b(record);
  // Gote has used 3600 seconds when it plays a move of 75 seconds.
  KifuMoveNode* m1 = b.Play(start, {77, 76}, 10);
  KifuMoveNode* m2 = b.Play(m1->next, {33, 34}, 3600);
  KifuMoveNode* m3 = b.Play(m2->next, {27, 26}, 5);
  // Gote's total becomes 3600 + 75 = 3675 seconds, or 01:01:15. The 15 seconds sente has used are
  // kept apart and must not enter it.
  b.Play(m3->next, {83, 84}, 75);
  // A second line from the start: its totals start again from 0.
  KifuMoveNode* v1 = b.Play(start, {27, 26}, 7);
  b.Play(v1->next, {83, 84}, 8);
  const std::string text = Write(record);
  EXPECT_NE(text.find("   4 ８四歩(83)   ( 1:15/01:01:15) \r\n"), std::string::npos) << text;
  // The totals belong to the line being written, not to the order of writing. When the walk
  // returns to the start, the sums of the first line have to be dropped for both sides.
  EXPECT_NE(text.find("   1 ２六歩(27)   ( 0:07/00:00:07) \r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   2 ８四歩(83)   ( 0:08/00:00:08) \r\n"), std::string::npos) << text;
}

TEST_F(KifTest, TakeBacksAndLongTimesSurviveSaveAndLoad) {
  KifuRecord record;
  KifuPositionNode* start = record.root->next;
  Builder b(record);
  KifuMoveNode* m1 = b.Play(start, {77, 76}, 6000);  // 100 minutes
  KifuMoveNode* m2 = b.Play(m1->next, {33, 34}, 7384);
  // The take-back and the resumption are two childless moves at the same position, and the real
  // third move is added next to them. All three are written with number 3, and the reader has to
  // sort them out as siblings again.
  m2->next->AddMove(KifuMove(0, 0, 0, 0, KOMA_OU, 0, 0, SASHITE_MATTA), 3, nullptr, -1,
                    record.table, JoinPolicy::None(), false);
  m2->next->AddMove(KifuMove(0, 0, 0, 0, KOMA_OU, 0, 0, SASHITE_SAIKAI), 0, nullptr, -1,
                    record.table, JoinPolicy::None(), false);
  b.Play(m2->next, {27, 26}, 1);
  b.Play(m1->next, {83, 84}, 2);  // a variation after the take-back lines
  const std::string text = Write(record);
  EXPECT_NE(text.find("   1 ７六歩(77)   (100:00/01:40:00) \r\n"), std::string::npos) << text;
  // The three seconds are added to the side to move, sente: 6000 + 3 = 6003 seconds, or 01:40:03.
  EXPECT_NE(text.find("   3 待った       ( 0:03/01:40:03) \r\n"), std::string::npos) << text;
  KifuRecord back;
  ASSERT_EQ(ReadText(back, text), 0);
  EXPECT_EQ(DumpTree(back), DumpTree(record));
  EXPECT_EQ(Write(back), text);
}

TEST_F(KifTest, DeepTreesNeedMorePendingMovesThanAFixedStackHolds) {
  // Every legal move at each of 150 plies, the line going on through
  // child 0: the walk holds the siblings of the whole line at once, far
  // more than 4096.
  KifuRecord record;
  KifuPositionNode* at = record.root->next;
  // The seed is fixed, so each run grows the same tree.
  testutil::SplitMix64 rng(7);
  int pending = 0;
  for (int ply = 0; ply < 150; ++ply) {
    const std::vector<KifuMove> legal = testutil::LegalMoves(at->position);
    if (legal.empty()) break;
    const size_t pick = static_cast<size_t>(rng.Below(static_cast<int>(legal.size())));
    // The chosen move is added first to make it child 0, where the walk goes on. The loop below
    // then offers the whole list, the chosen move included, so the siblings number one less than
    // the legal moves.
    KifuMoveNode* chosen =
        at->AddMove(legal[pick], 0, nullptr, -1, record.table, JoinPolicy::None(), false);
    for (const KifuMove& m : legal) {
      at->AddMove(m, 0, nullptr, -1, record.table, JoinPolicy::None(), false);
    }
    pending += static_cast<int>(legal.size()) - 1;
    at = chosen->next;
  }
  // Checks the premise of the test itself. If the game ended early or had few legal moves, the
  // tree would be too small to exceed the limit and the round trip would show nothing.
  ASSERT_GT(pending, 4096);
  const std::string text = Write(record);
  EXPECT_EQ(ReadBackDifference(record, text), "");
}

// ---------------------------------------------------------------------------
// Fixtures: byte-for-byte round trips

TEST_F(KifTest, BranchFixtureRoundTripsByteForByte) {
  const std::string original = testutil::ReadBytes(testutil::DataFile("branch.bkf"));
  ASSERT_FALSE(original.empty());
  KifuFileInput in;
  // Goes through the file input, where the string tests use the in-memory one.
  ASSERT_EQ(in.Open(testutil::DataFile("branch.bkf").c_str()), 0);
  KifuRecord record;
  ASSERT_EQ(record.ReadKif(in, false), 0);
  EXPECT_EQ(CheckTree(record), "");

  // What the fixture holds.
  EXPECT_EQ(record.root->next->position.teaiwari, TEAI_NIMAI);
  EXPECT_EQ(DumpHeaders(record),
            "names=山田|佐藤 date=2024/05/01 title=二枚落ち研究 event=練習対局 場所=東京");
  EXPECT_STREQ(record.root->comment.GetText(), "二枚落ち定跡の研究");
  EXPECT_EQ(CountMoves(record), 17);
  const std::vector<KifuMoveNode*> line = FirstLine(record);
  ASSERT_EQ(line.size(), 11u);
  EXPECT_EQ(line[2]->seconds, 6005);
  EXPECT_EQ(line[2]->next->parent_count, 2);
  EXPECT_STREQ(line[9]->comment.GetText(), "飛車先を\r\n交換した");
  EXPECT_EQ(line[10]->move.type, SASHITE_TORYO);
  EXPECT_STREQ(line[10]->comment.GetText(), "まで10手で下手の勝ち");

  // Comparing the complete bytes also covers what a tree comparison cannot see: line ends,
  // padding, label numbers and running totals.
  EXPECT_EQ(Write(record), original);

  // The same record through the encoded stream.
  const std::string ckf = dir_.Path("branch.ckf");
  {
    KifuEncodedOutput out;
    ASSERT_EQ(out.Open(ckf.c_str()), 0);
    // Calls WriteBkf directly; the joins were already put in order by the Write just before.
    EXPECT_EQ(record.WriteBkf(out), 0);
    ASSERT_EQ(out.Close(), 0);
  }
  KifuEncodedInput encoded;
  ASSERT_EQ(encoded.Open(ckf.c_str()), 0);
  KifuRecord again;
  ASSERT_EQ(again.ReadKif(encoded, false), 0);
  EXPECT_EQ(DumpTree(again), DumpTree(record));
  EXPECT_EQ(DumpHeaders(again), DumpHeaders(record));
  EXPECT_TRUE(again.root->next->position.Equals(record.root->next->position));
  // Plain text written from the record that went through the encoded file equals the fixture, so
  // the encoded path changed nothing the format can express.
  EXPECT_EQ(Write(again), original);
}

TEST_F(KifTest, MateProblemFixture) {
  KifuFileInput in;
  ASSERT_EQ(in.Open(testutil::DataFile("tsume.kif").c_str()), 0);
  KifuRecord record;
  ASSERT_EQ(record.ReadKif(in, false), 0);
  EXPECT_EQ(CheckTree(record), "");
  EXPECT_EQ(CountMoves(record), 3);
  const KifuPosition& p = record.root->next->position;
  EXPECT_EQ(p.teaiwari, TEAI_TSUME);
  EXPECT_EQ(p.teban, 0);
  EXPECT_EQ(p.GetSquare(3, 1).GetValue(), KOMA_GOTE | KOMA_OU);
  EXPECT_EQ(p.GetSquare(2, 5).GetValue(), KOMA_KE);
  EXPECT_EQ(p.GetHandCount(KIFU_GROUP_SENTE, KOMA_GI), 2);
  EXPECT_EQ(p.GetHandCount(KIFU_GROUP_SENTE, KOMA_KI), 1);
  // Indexed by the piece code itself, so the array has to reach up to KOMA_HI; the loop starts at
  // KOMA_FU and does not use entry 0.
  const int gote_hand[8] = {0, 16, 3, 2, 2, 3, 2, 2};
  for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) {
    EXPECT_EQ(p.GetHandCount(KIFU_GROUP_GOTE, kind), gote_hand[kind]) << kind;
  }
  EXPECT_EQ(DumpHeaders(record), "names=| date= title=三手詰 event= 作者=無名");
  EXPECT_STREQ(record.root->comment.GetText(), "銀を捨てて\r\n金で詰み");
  // Written and read again, the record keeps its position and moves, and
  // the second writing is the same as the first.
  const std::string text = Write(record);
  KifuRecord back;
  ASSERT_EQ(ReadText(back, text), 0);
  EXPECT_TRUE(back.root->next->position.Equals(p));
  EXPECT_EQ(DumpTree(back), DumpTree(record));
  EXPECT_EQ(Write(back), text);
}

TEST_F(KifTest, PositionOnlyWriter) {
  KifuRecord record;
  record.names[0] = "甲";
  KifuPosition p;
  p.SetInitial(TEAI_KAKU);
  // The names come from the record and the position from the argument, which differs here from the
  // record's own start. With a handicap the name lines read 下手 and 上手, and the text stops after
  // the column line without a separator.
  const std::string text = testutil::WrittenText(
      dir_, [&](KifuOutputStream& out) { EXPECT_EQ(record.WriteBkfPosition(out, p), 0); });
  EXPECT_EQ(text, "# ---- 分岐棋譜(BKF)形式棋譜ファイル\r\n# ----   saved by 翠嶺将棋４\r\n"
                  "手合割：角落ち　\r\n下手：甲\r\n上手：\r\n" +
                      std::string(KifColumnHeader) + "\r\n");
  KifuRecord back;
  ASSERT_EQ(ReadText(back, text), 0);
  EXPECT_TRUE(back.root->next->position.Equals(p));
  EXPECT_EQ(CountMoves(back), 0);
}

// ---------------------------------------------------------------------------
// Damaged input

// Reads the bytes; the answer is 0 or -1, the tree sound, and a failure
// leaves the record as it was.
int ReadDamaged(const std::string& bytes, int* moves) {
  KifuRecord record;
  // Taken from the fresh record, so it stands for an empty tree. Soundness is demanded after a
  // failure as well as after a success.
  const std::string before = DumpTree(record);
  const int result = ReadText(record, bytes);
  EXPECT_TRUE(result == 0 || result == -1);
  EXPECT_EQ(CheckTree(record), "");
  if (result != 0) {
    EXPECT_EQ(DumpTree(record), before);
  }
  *moves = CountMoves(record);
  return result;
}

TEST(KifDamagedTest, EveryPrefixOfTheFixtures) {
  for (const char* name : {"branch.bkf", "tsume.kif"}) {
    const std::string full = testutil::ReadBytes(testutil::DataFile(name));
    ASSERT_FALSE(full.empty());
    // End of the column text without its line break. From this length on the header is complete,
    // so a prefix that stops before the break is already accepted, with no moves.
    const size_t column_end = full.find(KifColumnHeader) + std::strlen(KifColumnHeader);
    int last_moves = 0;
    // Runs from the empty prefix to the whole file, both included.
    for (size_t n = 0; n <= full.size(); ++n) {
      int moves = 0;
      const int result = ReadDamaged(full.substr(0, n), &moves);
      // The header is accepted once the whole column line is there, and the
      // moves read only grow as the file does.
      EXPECT_EQ(result, n >= column_end ? 0 : -1) << name << " " << n;
      // A cut may lose the move it falls into, but no move that was complete before it. A drop in
      // the count would mean that a half-read line had removed something.
      EXPECT_GE(moves, last_moves) << name << " " << n;
      last_moves = moves;
    }
    int moves = 0;
    ReadDamaged(full, &moves);
    EXPECT_EQ(moves, last_moves);
  }
}

TEST(KifDamagedTest, RandomByteFlipsAndTruncations) {
  const std::string fixtures[] = {testutil::ReadBytes(testutil::DataFile("branch.bkf")),
                                  testutil::ReadBytes(testutil::DataFile("tsume.kif"))};
  testutil::SplitMix64 rng(2024);
  // Line ends, the marks the format gives a meaning to, a zero byte, and high bytes that can be
  // halves of two-byte characters. About half of the changed bytes come from here, which reaches
  // the parser's branches more often than random values would.
  const char interesting[] = {'\0', '\r', '\n', '|', '(', ')', ':', '#', '%', '*', ' ',
                              '\x81', '\x82', '\x88', '\x98', '\xFF', '0', '9'};
  testutil::ScratchDir dir("flip");
  for (int round = 0; round < 3000; ++round) {
    // Even rounds damage the branching game and odd rounds the mate problem.
    std::string bytes = fixtures[round % 2];
    const int flips = 1 + rng.Below(6);
    for (int i = 0; i < flips; ++i) {
      const size_t at = static_cast<size_t>(rng.Below(static_cast<int>(bytes.size())));
      bytes[at] = rng.Below(2) == 0 ? static_cast<char>(rng.Below(256))
                                    : interesting[rng.Below(sizeof interesting)];
    }
    // About one round in four is also cut to a random length, which may be 0.
    if (rng.Below(4) == 0) bytes.resize(static_cast<size_t>(rng.Below(static_cast<int>(bytes.size()))));
    int moves = 0;
    ReadDamaged(bytes, &moves);
    // Whatever was read can be written and read again.
    KifuRecord record;
    // ReadDamaged keeps its record to itself, so the bytes are read again to get one to write.
    // Refused input has nothing to write and ends here.
    if (ReadText(record, bytes) == 0) {
      record.OrderJoins();
      const std::string text =
          testutil::WrittenText(dir, [&record](KifuOutputStream& out) { record.WriteBkf(out); });
      EXPECT_EQ(ReadBackDifference(record, text), "") << round;
    }
    // Stops at the first failing round. The seed is fixed, so the same round fails again on the
    // next run.
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------
// Differential: random records written and read back

// A random record: random games from random points of the tree, some moves
// joined to identical positions, random times and comments, and special
// moves at some line ends.
void BuildRandomRecord(KifuRecord& record, uint64_t seed) {
  testutil::SplitMix64 rng(seed);
  // Every position reached is added here and can become the start of a later line, which is how
  // variations arise. A position reached twice is listed twice and is picked more often.
  std::vector<KifuPositionNode*> positions{record.root->next};
  const char* const comment_lines[] = {"よい手", "悪手？", "ここで長考", "*星", "a  b", "＃"};
  const int lines = 3 + rng.Below(8);
  for (int l = 0; l < lines; ++l) {
    KifuPositionNode* at = positions[static_cast<size_t>(rng.Below(static_cast<int>(positions.size())))];
    const int length = 1 + rng.Below(30);
    for (int i = 0; i < length; ++i) {
      const std::vector<KifuMove> legal = testutil::LegalMoves(at->position);
      // A line stops at a position without legal moves or with six children, which keeps the tree
      // from growing too wide.
      if (legal.empty() || at->child_count >= 6) break;
      // A few opening moves often, so that lines meet again.
      const int span = rng.Below(3) == 0 ? static_cast<int>(legal.size())
                                         : std::min(4, static_cast<int>(legal.size()));
      const KifuMove move = legal[static_cast<size_t>(rng.Below(span))];
      const JoinPolicy policy =
          rng.Below(2) == 0 ? JoinPolicy::FirstCandidate() : JoinPolicy::None();
      // One move in five gets a time of up to 19999 seconds, more than five hours; the others stay
      // below two minutes.
      KifuMoveNode* node =
          at->AddMove(move, rng.Below(5) == 0 ? rng.Below(20000) : rng.Below(120), nullptr, -1,
                      record.table, policy, true);
      if (rng.Below(6) == 0) {
        std::string comment;
        const int n = 1 + rng.Below(3);
        for (int k = 0; k < n; ++k) {
          if (k > 0) comment += "\r\n";
          // The samples include a line starting with the comment mark and one with two inner
          // spaces, which must survive. None ends in a space, because the trimming would make the
          // trees differ.
          comment += comment_lines[rng.Below(6)];
        }
        node->comment = comment.c_str();
      }
      at = node->next;
      positions.push_back(at);
    }
    if (rng.Below(3) == 0 && at->parent_count > 0) {
      static const int kTypes[] = {SASHITE_TSUMI, SASHITE_TORYO, SASHITE_KIREMAKE,
                                   SASHITE_MAKE, SASHITE_HANSOKUMAKE, SASHITE_HANSOKUGACHI,
                                   SASHITE_KACHI, SASHITE_JISHOGI, SASHITE_SENNICHITE,
                                   SASHITE_MATTA, SASHITE_CHUDAN, SASHITE_SAIKAI};
      const int type = kTypes[rng.Below(12)];
      const bool king = type != SASHITE_JISHOGI && type != SASHITE_SENNICHITE;
      // Must match what the reader builds: the king of the side to move, or 0 for the two draw
      // types. Any other byte would be lost in the text and show up as a difference.
      const KomaCode piece = king ? KomaCode((at->position.teban << 4) | KOMA_OU) : KomaCode(0);
      KifuMoveNode* end = at->AddMove(KifuMove(0, 0, 0, 0, piece, 0, 0, type), rng.Below(60),
                                      nullptr, -1, record.table, JoinPolicy::None(), false);
      if (rng.Below(2) == 0) end->comment = "終局";
    }
  }
  // Transpositions: from a position with a path of three moves below it,
  // play the third, the second and the first move, which reaches the same
  // position when all three are legal in that order.
  for (int attempt = 0; attempt < 12; ++attempt) {
    KifuPositionNode* at = positions[static_cast<size_t>(rng.Below(static_cast<int>(positions.size())))];
    std::vector<KifuMove> path;
    // Follows a random path downwards and stops at a special move, since nothing can be played
    // after one. Paths shorter than three moves are given up.
    for (KifuPositionNode* p = at; path.size() < 3 && p->child_count > 0;) {
      const KifuMoveNode* child = p->children[rng.Below(p->child_count)];
      if (child->move.type != SASHITE_NORMAL) break;
      path.push_back(child->move);
      p = child->next;
    }
    if (path.size() < 3) continue;
    KifuPositionNode* p = at;
    // The first and third moves belong to the same side, so exchanging them keeps the turns
    // alternating. If a move does not work in the new order the attempt ends, and the moves
    // already added stay as an ordinary variation.
    for (const KifuMove& planned : {path[2], path[1], path[0]}) {
      KifuMove move = planned;
      // Completed again on a copy, because the board differs from the one the move was taken from;
      // the result is then looked up among the legal moves.
      if (!p->position.CompleteMove(move)) break;
      const std::vector<KifuMove> legal = testutil::LegalMoves(p->position);
      if (std::find(legal.begin(), legal.end(), move) == legal.end()) break;
      p = p->AddMove(move, rng.Below(100), nullptr, -1, record.table, JoinPolicy::FirstCandidate(),
                     false)
              ->next;
    }
  }
  if (rng.Below(2) == 0) record.root->comment = "冒頭の\r\nコメント";
}

TEST_F(KifTest, RandomRecordsSurviveWriteAndRead) {
  // These count what the written texts contain over the sixty records. Without them the round
  // trips could pass on records that have no joins, drops or special moves.
  int gotos = 0;
  int specials = 0;
  int same_square = 0;
  int drops = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    KifuRecord record;
    BuildRandomRecord(record, seed);
    ASSERT_EQ(CheckTree(record), "") << seed;
    const std::string text = Write(record);
    // The goto directive and the special words share one search; the leading # decides which
    // counter is raised.
    for (const char* word : {"#% goto", "待った", "再開", "投了", "千日手", "持将棋", "中断"}) {
      for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        (word[0] == '#' ? gotos : specials) += 1;
      }
    }
    for (size_t at = text.find("同　"); at != std::string::npos; at = text.find("同　", at + 1)) {
      ++same_square;
    }
    for (size_t at = text.find("打 "); at != std::string::npos; at = text.find("打 ", at + 1)) {
      ++drops;
    }
    KifuRecord back;
    ASSERT_EQ(ReadText(back, text), 0) << seed;
    EXPECT_EQ(CheckTree(back), "") << seed;
    EXPECT_EQ(DumpTree(back), DumpTree(record)) << seed << "\n" << text;
    // Writing the record that was read back must give the same text, so saving a loaded file again
    // does not alter it.
    EXPECT_EQ(Write(back), text) << seed;
    if (HasFailure()) break;
  }
  // The records hold what the format has to carry.
  EXPECT_GT(gotos, 10);
  EXPECT_GT(specials, 10);
  EXPECT_GT(same_square, 10);
  EXPECT_GT(drops, 5);
}

TEST(KifReadTest, MergingAddsTheFileToTheRecord) {
  KifuRecord record;
  ASSERT_EQ(ReadText(record, "先手：甲\n" + kColumns + MoveLine(1, "７六歩(77)") +
                                 MoveLine(2, "３四歩(33)") + MoveLine(3, "２六歩(27)")),
            0);
  MemoryInput in("先手：乙\n" + kColumns + MoveLine(1, "２六歩(27)") + MoveLine(2, "３四歩(33)") +
                 MoveLine(3, "７六歩(77)"));
  // Merging joins equal positions by itself: 26歩 34歩 76歩 ends in the position the record reaches
  // by 76歩 34歩 26歩, and no goto is needed. A plain read leaves such lines apart unless the file
  // asks for the join.
  ASSERT_EQ(record.ReadKif(in, true), 0);
  EXPECT_STREQ(record.names[0].GetText(), "甲");  // headers stay
  EXPECT_EQ(record.root->next->child_count, 2);
  EXPECT_EQ(FirstLine(record)[2]->next->parent_count, 2);  // joined while merging
  EXPECT_EQ(CheckTree(record), "");

  // A file whose start occurs nowhere in the record changes nothing.
  const std::string before = DumpTree(record);
  // The header gives gote the first move from the initial array. The record has that array with
  // sente to move, and its later positions differ on the board, so there is no place to attach the
  // file.
  MemoryInput other("後手番\n" + kColumns + MoveLine(1, "３四歩(33)"));
  // Finding no place to attach is not an error: the result is 0, not -1.
  EXPECT_EQ(record.ReadKif(other, true), 0);
  EXPECT_EQ(DumpTree(record), before);
}

}  // namespace
