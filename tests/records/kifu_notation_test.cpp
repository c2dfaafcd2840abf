/*
 * Tests the text form of shogi moves in both directions: WriteMoveText and KifuMove::GetText make
 * it, ParseKi2Move reads it. Small helpers name squares by two digits and wrap these calls, so
 * many tests write a move, compare the text and parse it back on the same position. The position
 * matters both ways, because a text names the destination and the piece, and needs further words
 * when several like pieces can get there. Tables hold chosen cases and seeded random games supply
 * many more. Cut and mangled lines show that the parser stays within its text.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "records/kifu_notation.h"
#include "tests/records/position_util.h"
#include "tests/records/random_play.h"

namespace {

using testutil::MakePosition;

constexpr int kGote = KOMA_GOTE;

// A board move on the position (piece and capture taken from it) or, with
// from_file 11 or 12, a drop of the kind in from_rank.
KifuMove MoveOn(const KifuPosition& p, int from, int to, int promote = 0) {
  // 49 splits into file 4 and rank 9. 114 gives ff 11 and fr 4, so the piece is kind 4 for sente;
  // 124 gives ff 12, and the shift adds 16 for gote.
  const int ff = from / 10;
  const int fr = from % 10;
  const KomaCode piece = ff > 9 ? KomaCode(fr | ((ff - KIFU_SENTE_HAND) << 4)) : p.GetSquare(ff, fr);
  return KifuMove(ff, fr, to / 10, to % 10, piece, p.GetSquare(to / 10, to % 10), promote,
                  SASHITE_NORMAL);
}

std::string Write(const KifuPosition& p, const KifuMove& m, int prev_file = 0, int prev_rank = 0) {
  TextString out;
  EXPECT_EQ(WriteMoveText(p, m, prev_file, prev_rank, out), 0);
  return out.GetText();
}

// Result of one parse. index goes in as the place to start and comes out as the place where
// reading stopped. seconds starts at -1, which is not a time, so a test can tell that the parser
// left it untouched.
struct Parsed {
  bool ok = false;
  KifuMove move;
  int index = 0;
  int seconds = -1;
};

Parsed Parse(const KifuPosition& p, const TextString& line, int prev_file = 0, int prev_rank = 0,
             int index = 0) {
  Parsed r;
  r.index = index;
  r.ok = ParseKi2Move(r.move, p, prev_file, prev_rank, line, r.index, r.seconds);
  return r;
}

Parsed Parse(const KifuPosition& p, const char* text, int prev_file = 0, int prev_rank = 0) {
  return Parse(p, TextString(text), prev_file, prev_rank);
}

// Sets the side to move on its own, so gote can be tested from the untouched even start.
KifuPosition Initial(int teban = 0) {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  p.teban = teban;
  return p;
}

struct TextCase {
  const char* name;
  KifuPosition position;
  int from;
  int to;
  int promote;
  const char* text;
};

// Written text of each case, and the text read back to the same move.
TEST(KifuNotation, WordsTellLikePiecesApartAndReadBack) {
  // Adding 8 to a kind gives its promoted form, written 龍 for R and 馬 for B in the texts below.
  const int S = KOMA_GI, G = KOMA_KI, N = KOMA_KE, R = KOMA_HI + 8, B = KOMA_KA + 8;
  // The silver on 56 and the one in hand can both arrive on 55, so the drop needs 打. In lone_drop
  // no silver is on the board, and the drop is written without it.
  KifuPosition silver_drop = MakePosition({{56, S}});
  silver_drop.counts[0][KOMA_GI] = 1;
  KifuPosition lone_drop;
  lone_drop.counts[0][KOMA_GI] = 1;
  KifuPosition gote_drop = MakePosition({{54, S | kGote}}, 1);
  gote_drop.counts[1][KOMA_GI] = 1;

  // Right and left are seen from the mover: gote's gold on 41 is 左 although file 4 lies on sente's
  // right. A second word comes only when one is not enough: of the golds on 66, 65, 46 and 45, two
  // stand to the left of 55, so 66 is written 左上 and 65 左寄. 不成 marks a promotion that was possible
  // and declined, also on leaving the zone, as for the silver from 33 to 44.
  const std::vector<TextCase> cases = {
      {"even start 49", Initial(), 49, 58, 0, "▲５八金右"},
      {"even start 69", Initial(), 69, 58, 0, "▲５八金左"},
      {"even start gote 41", Initial(1), 41, 52, 0, "△５二金左"},
      {"even start gote 61", Initial(1), 61, 52, 0, "△５二金右"},
      {"straight gold", MakePosition({{58, G}, {48, G}}), 58, 57, 0, "▲５七金直"},
      {"diagonal gold", MakePosition({{58, G}, {48, G}}), 48, 57, 0, "▲５七金右"},
      {"straight with one behind", MakePosition({{58, G}, {56, G}, {68, G}}), 58, 57, 0,
       "▲５七金直"},
      {"back with one in front", MakePosition({{58, G}, {56, G}, {68, G}}), 56, 57, 0,
       "▲５七金引"},
      {"left of three", MakePosition({{58, G}, {56, G}, {68, G}}), 68, 57, 0, "▲５七金左"},
      {"four golds 66", MakePosition({{66, G}, {65, G}, {46, G}, {45, G}}), 66, 55, 0,
       "▲５五金左上"},
      {"four golds 65", MakePosition({{66, G}, {65, G}, {46, G}, {45, G}}), 65, 55, 0,
       "▲５五金左寄"},
      {"four golds 46", MakePosition({{66, G}, {65, G}, {46, G}, {45, G}}), 46, 55, 0,
       "▲５五金右上"},
      {"four golds 45", MakePosition({{66, G}, {65, G}, {46, G}, {45, G}}), 45, 55, 0,
       "▲５五金右寄"},
      {"sideways gold", MakePosition({{65, G}, {56, G}}), 65, 55, 0, "▲５五金寄"},
      {"forward gold", MakePosition({{65, G}, {56, G}}), 56, 55, 0, "▲５五金上"},
      {"silvers same rank left", MakePosition({{66, S}, {46, S}}), 66, 55, 0, "▲５五銀左"},
      {"silvers same rank right", MakePosition({{66, S}, {46, S}}), 46, 55, 0, "▲５五銀右"},
      {"silver up", MakePosition({{66, S}, {64, S}}), 66, 55, 0, "▲５五銀上"},
      {"silver back", MakePosition({{66, S}, {64, S}}), 64, 55, 0, "▲５五銀引"},
      {"silver straight", MakePosition({{56, S}, {66, S}}), 56, 55, 0, "▲５五銀直"},
      {"silver left promotes", MakePosition({{44, S}, {24, S}}), 44, 33, 1, "▲３三銀左成"},
      {"silver right declines", MakePosition({{44, S}, {24, S}}), 24, 33, 0, "▲３三銀右不成"},
      {"knight left", MakePosition({{77, N}, {57, N}}), 77, 65, 0, "▲６五桂左"},
      {"knight right", MakePosition({{77, N}, {57, N}}), 57, 65, 0, "▲６五桂右"},
      {"gote knight left", MakePosition({{33, N | kGote}, {53, N | kGote}}, 1), 33, 45, 0,
       "△４五桂左"},
      {"gote knight right", MakePosition({{33, N | kGote}, {53, N | kGote}}, 1), 53, 45, 0,
       "△４五桂右"},
      {"gote gold forward", MakePosition({{54, G | kGote}, {45, G | kGote}}, 1), 54, 55, 0,
       "△５五金上"},
      {"gote gold sideways", MakePosition({{54, G | kGote}, {45, G | kGote}}, 1), 45, 55, 0,
       "△５五金寄"},
      {"gote silver up", MakePosition({{44, S | kGote}, {66, S | kGote}}, 1), 44, 55, 0,
       "△５五銀上"},
      {"gote silver back", MakePosition({{44, S | kGote}, {66, S | kGote}}, 1), 66, 55, 0,
       "△５五銀引"},
      {"dragon down the file", MakePosition({{52, R}, {66, R}}), 52, 57, 0, "▲５七龍直"},
      {"dragon diagonal step", MakePosition({{52, R}, {66, R}}), 66, 57, 0, "▲５七龍左"},
      {"dragons on a rank right", MakePosition({{19, R}, {99, R}}), 19, 59, 0, "▲５九龍右"},
      {"dragons on a rank left", MakePosition({{19, R}, {99, R}}), 99, 59, 0, "▲５九龍左"},
      {"gote dragon left", MakePosition({{11, R | kGote}, {91, R | kGote}}, 1), 11, 51, 0,
       "△５一龍左"},
      {"gote dragon right", MakePosition({{11, R | kGote}, {91, R | kGote}}, 1), 91, 51, 0,
       "△５一龍右"},
      {"horse right", MakePosition({{11, B}, {31, B}}), 11, 22, 0, "▲２二馬右"},
      {"horse left", MakePosition({{11, B}, {31, B}}), 31, 22, 0, "▲２二馬左"},
      {"horse back", MakePosition({{11, B}, {99, B}}), 11, 55, 0, "▲５五馬引"},
      {"horse up", MakePosition({{11, B}, {99, B}}), 99, 55, 0, "▲５五馬上"},
      {"drop beside a board silver", silver_drop, 114, 55, 0, "▲５五銀打"},
      {"board silver beside a drop", silver_drop, 56, 55, 0, "▲５五銀"},
      {"lone drop", lone_drop, 114, 55, 0, "▲５五銀"},
      {"gote drop", gote_drop, 124, 55, 0, "△５五銀打"},
      {"pawn declines in the zone", MakePosition({{24, KOMA_FU}}), 24, 23, 0, "▲２三歩不成"},
      {"pawn promotes", MakePosition({{24, KOMA_FU}}), 24, 23, 1, "▲２三歩成"},
      {"gold in the zone", MakePosition({{22, G}}), 22, 21, 0, "▲２一金"},
      {"silver leaves the zone", MakePosition({{33, S}}), 33, 44, 0, "▲４四銀不成"},
      {"gote pawn declines", MakePosition({{66, KOMA_FU | kGote}}, 1), 66, 67, 0, "△６七歩不成"},
      {"gote pawn outside zone", MakePosition({{65, KOMA_FU | kGote}}, 1), 65, 66, 0, "△６六歩"},
      {"knight declines", MakePosition({{45, N}}), 45, 33, 0, "▲３三桂不成"},
      {"lance declines", MakePosition({{19, KOMA_KY}}), 19, 13, 0, "▲１三香不成"},
      {"promoted silver", MakePosition({{56, KOMA_GI + 8}, {66, KOMA_GI}}), 56, 55, 0,
       "▲５五成銀"},
      {"bishop declines", MakePosition({{88, KOMA_KA}}), 88, 22, 0, "▲２二角不成"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const KifuMove m = MoveOn(c.position, c.from, c.to, c.promote);
    ASSERT_FALSE(m.piece.IsEmpty());
    const std::string text = Write(c.position, m);
    EXPECT_EQ(text, c.text);
    const Parsed r = Parse(c.position, text.c_str());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.move, m);
    // The index counts bytes, not characters, and must end just past the text.
    EXPECT_EQ(r.index, static_cast<int>(text.size()));
  }
}

TEST(KifuNotation, SameSquareAsThePreviousMove) {
  // The silver can take a gote pawn on 55, so that square can pass for the previous move's
  // destination.
  KifuPosition p = MakePosition({{56, KOMA_GI}, {55, KOMA_FU | kGote}});
  const KifuMove m = MoveOn(p, 56, 55);
  EXPECT_EQ(Write(p, m, 5, 5), "▲同　銀");
  // File 5 agrees but rank 4 does not; both must match for 同.
  EXPECT_EQ(Write(p, m, 5, 4), "▲５五銀");
  // A previous destination that is no square never matches.
  EXPECT_EQ(Write(p, m, 0, 0), "▲５五銀");
  EXPECT_EQ(Write(p, m, -1, -1), "▲５五銀");

  for (const char* text : {"▲同　銀", "▲同銀"}) {
    const Parsed r = Parse(p, text, 5, 5);
    ASSERT_TRUE(r.ok) << text;
    EXPECT_EQ(r.move, m);
    // The text says nothing of the captured piece; it comes from the position.
    EXPECT_EQ(r.move.captured.GetValue(), KOMA_FU | kGote);
  }
  // 同 has no meaning without a previous square on the board, so the text is refused, even for file
  // 10 with a rank that would fit.
  EXPECT_FALSE(Parse(p, "▲同　銀", 0, 0).ok);
  EXPECT_FALSE(Parse(p, "▲同　銀", -1, -1).ok);
  EXPECT_FALSE(Parse(p, "▲同　銀", 10, 5).ok);
}

TEST(KifuNotation, SpecialMoveTexts) {
  struct Case {
    int type;
    int piece;
    const char* text;
    int result;
  };
  // The side of the king picks ▲ or △, while texts such as 千日手 carry no mark. The types 16 and -1
  // have no text: the result is -1, yet the mark is still left in the output.
  const Case cases[] = {
      {SASHITE_TORYO, KOMA_OU, "▲投了", 0},
      {SASHITE_TORYO, KOMA_OU | kGote, "△投了", 0},
      {SASHITE_TSUMI, KOMA_OU | kGote, "△詰み", 0},
      {SASHITE_KACHI, KOMA_OU, "▲勝ち", 0},
      {SASHITE_MATTA, KOMA_OU | kGote, "△待った", 0},
      {SASHITE_SENNICHITE, KOMA_OU, "千日手", 0},
      {SASHITE_JISHOGI, KOMA_OU | kGote, "持将棋", 0},
      {SASHITE_KAISHI, KOMA_OU, "== 対局開始 ==", 0},
      {SASHITE_CHUDAN, KOMA_OU, "中断", 0},
      {16, KOMA_OU, "▲", -1},
      {-1, KOMA_OU | kGote, "△", -1},
  };
  for (const Case& c : cases) {
    const KifuMove m(0, 0, 0, 0, c.piece, 0, 0, c.type);
    // Starts with old text to show that it is replaced and not added to, on failure as well.
    TextString out("old");
    EXPECT_EQ(m.GetText(0, 0, out, 0), c.result) << c.type;
    EXPECT_STREQ(out.GetText(), c.text) << c.type;
    // The position plays no part for special moves.
    EXPECT_EQ(WriteMoveText(Initial(), m, 0, 0, out), c.result);
    EXPECT_STREQ(out.GetText(), c.text);
  }
}

TEST(KifuNotation, GetTextWritesTheWordsItIsGiven) {
  const KifuMove m(5, 6, 5, 5, KOMA_KI, 0, 0, SASHITE_NORMAL);
  TextString out;
  // 0x1FF sets nine bits and nine words come out, even ones that contradict each other. GetText is
  // given no position, so choosing words that fit is left to its caller.
  EXPECT_EQ(m.GetText(0, 0, out, 0x1FF), 0);
  EXPECT_STREQ(out.GetText(), "▲５五金右左中寄上引直行打");
  EXPECT_EQ(m.GetText(0, 0, out, MOVE_WORD_YUKU | MOVE_WORD_NAKA), 0);
  EXPECT_STREQ(out.GetText(), "▲５五金中行");
}

TEST(KifuNotation, ParserExamples) {
  // The pawn with its time; the index stops at the parenthesis.
  Parsed r = Parse(Initial(), "▲７六歩(00:05)");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.move, KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, SASHITE_NORMAL));
  EXPECT_EQ(r.seconds, 5);
  // Each full-width character takes two bytes: 4 * 2 = 8.
  EXPECT_EQ(r.index, 8);

  r = Parse(Initial(), "▲７六歩 \t(12:34)");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.seconds, 12 * 60 + 34);
  // The space and the tab are skipped to find the time, and the index moves past them: 8 + 2 = 10.
  EXPECT_EQ(r.index, 10);

  // ASCII digits for file and rank.
  r = Parse(Initial(), "▲76歩");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.move.from_rank, 7);
  // The two digits take one byte each: 2 + 1 + 1 + 2 = 6.
  EXPECT_EQ(r.index, 6);

  // The wrong side to move.
  EXPECT_FALSE(Parse(Initial(), "△３四歩").ok);
  EXPECT_TRUE(Parse(Initial(1), "△３四歩").ok);

  // A bishop in hand and none able to reach the square: the drop.
  KifuPosition p = Initial();
  // The bishop on 88 is shut in by its own pawn on 77, so only the one in hand can get to 55.
  p.counts[0][KOMA_KA] = 1;
  r = Parse(p, "▲５五角");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.move, KifuMove(KIFU_SENTE_HAND, KOMA_KA, 5, 5, KOMA_KA, 0, 0, SASHITE_NORMAL));

  // Two moves on one line, read one after the other.
  const TextString line("▲７六歩  △３四歩");
  KifuPosition q = Initial();
  r = Parse(q, line);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.index, 10);
  // The move has to be made before the second parse, since △ is accepted only when gote is to
  // move.
  ASSERT_EQ(q.MakeMove(r.move), 1);
  r = Parse(q, line, 7, 6, r.index);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.move, KifuMove(3, 3, 3, 4, KOMA_FU | kGote, 0, 0, SASHITE_NORMAL));
  EXPECT_EQ(r.index, line.GetLength());
}

TEST(KifuNotation, ParserChoosesOrRefuses) {
  const int G = KOMA_KI, S = KOMA_GI, R = KOMA_HI + 8;
  KifuPosition silvers = MakePosition({{46, S}});
  silvers.counts[0][KOMA_GI] = 1;
  struct Case {
    const char* name;
    KifuPosition position;
    const char* text;
    int from;  // 0: refused
  };
  // The parser takes more words than the writer uses: the dragon from 52 is written with 直, but 右
  // selects it too, because the other one on 66 is to its left. The silver on 46 stands to the
  // right of 55, so 左 fits no board move, and the text is refused instead of falling back to the
  // drop.
  const Case cases[] = {
      // Two golds can reach: the text must tell them apart.
      {"ambiguous", MakePosition({{58, G}, {48, G}}), "▲５七金", 0},
      {"no such piece", MakePosition({{58, G}}), "▲５七銀", 0},
      // 直 with golds in front of and behind the square is the forward one.
      {"straight forward", MakePosition({{58, G}, {56, G}}), "▲５七金直", 58},
      // The usual notation names the dragon on the right even when it moves
      // along the destination's file.
      {"dragon on the right", MakePosition({{52, R}, {66, R}}), "▲５七龍右", 52},
      {"dragon on the left", MakePosition({{52, R}, {66, R}}), "▲５七龍左", 66},
      {"gote dragon on the right", MakePosition({{58, R | kGote}, {44, R | kGote}}, 1),
       "△５三龍右", 58},
      // Without 打 a single board move wins over the drop.
      {"board over drop", silvers, "▲５五銀", 46},
      {"drop named", silvers, "▲５五銀打", 114},
      // A word describing a board move never selects the drop.
      {"word never a drop", silvers, "▲５五銀左", 0},
      {"word matches board", silvers, "▲５五銀右", 46},
      // Words the pieces cannot satisfy.
      {"no piece on the left", MakePosition({{58, G}, {48, G}}), "▲５七金左", 0},
      {"promotion impossible", MakePosition({{58, G}}), "▲５七金成", 0},
      {"promoted piece dropped", MakePosition({{58, G}}), "▲５七龍打", 0},
      {"rank ten", MakePosition({{58, G}}), "▲５十金", 0},
      {"file zero", MakePosition({{58, G}}), "▲０七金", 0},
      {"full-width zero", MakePosition({{58, G}}), "▲５〇金", 0},
      {"empty-cell mark for a piece", MakePosition({{58, G}}), "▲５七・", 0},
      {"side mark for a piece", MakePosition({{58, G}}), "▲５七▲", 0},
      {"no mark", MakePosition({{58, G}}), "５七金", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed r = Parse(c.position, c.text);
    EXPECT_EQ(r.ok, c.from != 0);
    if (r.ok) {
      // Undoes the split made in MoveOn, so a silver drop gives 11 * 10 + 4 = 114.
      EXPECT_EQ(r.move.from_file * 10 + r.move.from_rank, c.from);
    }
  }
}

TEST(KifuNotation, ParserRefusesBadIndexes) {
  const TextString line("▲７六歩");
  // An index equal to the length is refused too, as nothing is left to read there.
  for (int index : {-1, -100, line.GetLength(), line.GetLength() + 1, 1 << 30}) {
    Parsed r = Parse(Initial(), line, 0, 0, index);
    EXPECT_FALSE(r.ok) << index;
    // A refusal leaves index and seconds as they were passed in.
    EXPECT_EQ(r.index, index);
    EXPECT_EQ(r.seconds, -1);
  }
  EXPECT_FALSE(Parse(Initial(), EmptyTextString).ok);
}

// Positions met along seeded random games from a few start positions, with
// the destination of the move that led to each.
struct Sample {
  KifuPosition position;
  int prev_file;
  int prev_rank;
};

std::vector<Sample> SamplePositions() {
  std::vector<Sample> out;
  // seed % 4 goes through this list twice in 8 games. TEAI_HIRATE stands in it twice, so half of
  // the games begin even.
  const int starts[] = {TEAI_HIRATE, TEAI_KAKU, TEAI_NIMAI, TEAI_HIRATE};
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    KifuPosition p;
    p.SetInitial(starts[seed % 4]);
    testutil::SplitMix64 rng(seed * 7919);
    KifuMove last;
    for (int ply = 0; ply < 200; ++ply) {
      // Taken before the next move is chosen, at ply 0, 3, 6 and so on up to 198, which gives at
      // most 67 samples a game. A position without legal moves can therefore be among them, and at
      // ply 0 last is still a default-constructed move.
      if (ply % 3 == 0) out.push_back({p, last.to_file, last.to_rank});
      const std::vector<KifuMove> legal = testutil::LegalMoves(p);
      if (legal.empty()) break;
      last = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      p.MakeMove(last);
    }
  }
  return out;
}

bool Contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// Every written move reads back to itself, with and without a time behind it.
TEST(KifuNotation, EveryWrittenMoveReadsBack) {
  const char* const kWordsSeen[] = {"同", "打", "右", "左", "直", "上", "引", "寄", "成", "不成", "△"};
  int seen[std::size(kWordsSeen)] = {};
  int moves = 0;
  for (const Sample& s : SamplePositions()) {
    for (const KifuMove& m : testutil::LegalMoves(s.position)) {
      const std::string text = Write(s.position, m, s.prev_file, s.prev_rank);
      SCOPED_TRACE(text);
      Parsed r = Parse(s.position, text.c_str(), s.prev_file, s.prev_rank);
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.move, m);
      ASSERT_EQ(r.index, static_cast<int>(text.size()));
      ASSERT_EQ(r.seconds, 0);

      // The space before the parenthesis is skipped, so the index ends one byte further than
      // without a time. 01:23 is 60 + 23 = 83 seconds.
      const std::string timed = text + " (01:23)";
      r = Parse(s.position, timed.c_str(), s.prev_file, s.prev_rank);
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.move, m);
      ASSERT_EQ(r.index, static_cast<int>(text.size()) + 1);
      ASSERT_EQ(r.seconds, 83);

      // 成 is part of 不成, so its count also rises for declined promotions.
      for (size_t i = 0; i < std::size(kWordsSeen); ++i) seen[i] += Contains(text, kWordsSeen[i]);
      ++moves;
    }
  }
  EXPECT_GT(moves, 10000);
  // The sample reaches every kind of word.
  for (size_t i = 0; i < std::size(kWordsSeen); ++i) EXPECT_GT(seen[i], 0) << kWordsSeen[i];
}

// A line cut short: the parser answers exactly as for a copy of the bytes
// up to the cut, in a buffer of exactly that size, so nothing behind the
// end is read.
TEST(KifuNotation, ParserKeepsInsideTheLine) {
  // Golds on 58 and 48 can both take the pawn on 57, which gives 右, 直 and 同 something to decide.
  KifuPosition golds = MakePosition({{58, KOMA_KI}, {48, KOMA_KI}, {57, KOMA_FU | kGote}});
  golds.counts[0][KOMA_KA] = 1;
  struct Case {
    KifuPosition position;
    const char* text;
  };
  const Case cases[] = {
      {golds, "▲５七金右(99:99)"},   {golds, "▲同　金直(59:59)"}, {golds, "▲57金右 (99:99)"},
      {golds, "▲５七金右不成(9"},    {golds, "▲３三角打(99:99)"}, {Initial(), "▲７六歩(99:99)"},
      {Initial(), "▲２六歩 (09:09)"}};
  for (const Case& c : cases) {
    const std::string full = c.text;
    bool any_ok = false;
    // Steps by bytes, so some cuts fall inside a two-byte character. The last step is the whole
    // line.
    for (int cut = 0; cut <= static_cast<int>(full.size()); ++cut) {
      SCOPED_TRACE(full + " cut at " + std::to_string(cut));
      // 5, 7 is passed as the previous square in each case, though only the text with 同 depends on
      // it.
      const Parsed copy = Parse(c.position, TextString(full.substr(0, cut).c_str()), 5, 7);
      TextString shortened(full.c_str());
      shortened.Shorten(cut);
      const Parsed cut_line = Parse(c.position, shortened, 5, 7);
      EXPECT_EQ(cut_line.ok, copy.ok);
      if (!copy.ok) continue;
      any_ok = true;
      EXPECT_EQ(cut_line.move, copy.move);
      EXPECT_EQ(cut_line.seconds, copy.seconds);
      EXPECT_EQ(cut_line.index, copy.index);
      EXPECT_LE(copy.index, cut);
    }
    // Without this, a line refused at every cut would pass the test.
    EXPECT_TRUE(any_ok) << full;
  }
}

// Random and mangled texts are refused or read as one of the position's
// moves; nothing is read past the end.
TEST(KifuNotation, ParserSurvivesGarbledText) {
  std::vector<Sample> samples = SamplePositions();
  samples.resize(40);
  testutil::SplitMix64 rng(4242);
  const char* const kPieces[] = {"▲", "△", "同", "　", "５", "五", "5", "金", "成", "不", "打",
                                 "右", "直", "(", ":", "0", "9", " ", "\x82", "\x81", "歩", "龍"};
  int accepted = 0;
  for (int round = 0; round < 6000; ++round) {
    const Sample& s = samples[static_cast<size_t>(rng.Below(static_cast<int>(samples.size())))];
    std::string text;
    if (round % 2 == 0) {
      // A written move with bytes changed, cut or added.
      const std::vector<KifuMove> legal = testutil::LegalMoves(s.position);
      if (legal.empty()) continue;
      const KifuMove& m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      text = Write(s.position, m, s.prev_file, s.prev_rank) + "(12:34)";
      const int edits = 1 + rng.Below(3);
      // A cut at 0 empties the text, and then there is no byte left to pick, so the loop has to
      // end.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = static_cast<size_t>(rng.Below(static_cast<int>(text.size())));
        switch (rng.Below(3)) {
          case 0:
            // The new byte is 1 to 255 and never 0: the text is passed on as a C string, which a
            // zero would end early.
            text[at] = static_cast<char>(1 + rng.Below(255));
            break;
          case 1:
            text.resize(at);
            break;
          default:
            text.insert(at, kPieces[rng.Below(static_cast<int>(std::size(kPieces)))]);
        }
      }
    } else {
      // Pieces of notation strung together at random.
      text = s.position.teban == 0 ? "▲" : "△";
      const int count = rng.Below(8);
      for (int k = 0; k < count; ++k) text += kPieces[rng.Below(static_cast<int>(std::size(kPieces)))];
    }
    SCOPED_TRACE(text);
    const Parsed r = Parse(s.position, text.c_str(), s.prev_file, s.prev_rank);
    if (!r.ok) continue;
    ++accepted;
    EXPECT_GT(r.index, 0);
    EXPECT_LE(r.index, static_cast<int>(text.size()));
    EXPECT_GE(r.seconds, 0);
    // The move is one the position offers.
    KifuMove generated[KifuPosition::kMoveBufferSize];
    // An accepted move must equal one from the generator, so the parser cannot invent a move out
    // of damaged text.
    const int n = s.position.GenerateMoves(generated, KifuPosition::kMoveBufferSize, -1, -1, -1,
                                           -1, KOMA_WALL, KOMA_WALL, -1, -1);
    bool found = false;
    for (int i = 0; i < n; ++i) found |= generated[i] == r.move;
    EXPECT_TRUE(found);
  }
  // If each text were refused, the checks on accepted moves would never run.
  EXPECT_GT(accepted, 0);
}

TEST(KifuNotation, TimesAreReadAsWritten) {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  struct Case {
    const char* text;
    int seconds;
  };
  // Minutes times 60 plus seconds: 100:05 is 6005, so minutes are not held to two digits. A time
  // that breaks off counts as far as it goes, so "(2" is 120, and a line without a time gives 0
  // and not the initial -1.
  const Case cases[] = {{"▲７六歩(01:23)", 83}, {"▲７六歩 (0:15)", 15}, {"▲７六歩( 0:15)", 15},
                        {"▲７六歩 (100:05)", 6005}, {"▲７六歩 (2", 120}, {"▲７六歩 (:", 0},
                        {"▲７六歩", 0}};
  for (const Case& c : cases) {
    const Parsed r = Parse(p, c.text);
    ASSERT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.seconds, c.seconds) << c.text;
  }
}

}  // namespace
