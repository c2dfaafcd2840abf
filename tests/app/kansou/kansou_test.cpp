// The post-game review on hand-made records: the phrase table, the result
// classes, the reaction to the end, the remarks on the human's moves with
// the comments they leave in the record, and the document's hand-over of
// the text to its view.
#include "app/kansou.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/kvs_doc.h"
#include "platform/memory_settings_store.h"
#include "records/game_state.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

namespace {

constexpr int NS = KifuAnalysis::kNoEvaluation;

int Zero() { return 0; }
const std::function<int()> kZero = Zero;

// Fills a phrase the plain way: %d the number, each %s the next text.
std::string Format(const char* format, int number, const std::vector<std::string>& texts = {}) {
  std::string out;
  size_t next = 0;
  for (const char* p = format; *p != '\0';) {
    if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(number);
      p += 2;
    } else if (p[0] == '%' && p[1] == 's') {
      if (next < texts.size()) out += texts[next];
      ++next;
      p += 2;
    } else {
      out += *p++;
    }
  }
  return out;
}

// The row's slot as the flat list holds it.
const char* Slot(int row, int slot) {
  KansouPhraseTable t;
  t.Build();
  return kKansouPhrases[t.FirstIndex(row) + slot];
}

// A comment as the record keeps it: without the closing line break.
std::string Stored(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string CommentAt(const GameState& g, int ply) {
  const KifuMoveNode* node = g.record->GetLineNode(ply);
  if (node == nullptr || node->comment.GetText() == nullptr) return {};
  return node->comment.GetText();
}

std::string TextAt(const GameState& g, int ply) { return g.record->GetLineNode(ply)->GetSharedText().GetText(); }

// The plies whose move carries a comment.
std::vector<int> CommentedPlies(const GameState& g) {
  std::vector<int> out;
  for (int ply = 0; ply <= g.record->GetLineLength(); ++ply)
    if (!CommentAt(g, ply).empty()) out.push_back(ply);
  return out;
}

KifuAnalysis Analysis(int evaluation, int kind = 0, int predicted = 0) {
  KifuAnalysis a;
  a.evaluation = evaluation;
  a.kind = kind;
  a.predicted_reply = predicted;
  return a;
}

// Appends a move at the game's current move and steps onto it.
void Add(GameState& g, KifuMove move, const KifuAnalysis& analysis) {
  if (move.type == SASHITE_NORMAL) {
    ASSERT_TRUE(g.position->CompleteMove(move));
  }
  KifuMoveNode* node = g.record->AddMoveAtPly(g.current->next->ply, move, 0, &analysis, -1);
  ASSERT_NE(node, nullptr);
  g.current = node;
  *g.position = node->next->position;
}
void Add(GameState& g, int ff, int fr, int tf, int tr, const KifuAnalysis& analysis = {}, int promote = 0) {
  Add(g, KifuMove(ff, fr, tf, tr, 0, 0, promote, SASHITE_NORMAL), analysis);
}
void End(GameState& g, int type) {
  const int side = g.position->teban & 1;
  Add(g, KifuMove(0, 0, 0, 0, KomaCode(side * 16 + 8), 0, 0, type), KifuAnalysis{});
}

// The rooks shuffle: sente's between 2八 and 3八, gote's between 8二 and 7二.
void Shuffle(GameState& g, int count, const KifuAnalysis& analysis) {
  if (g.position->teban == 0) {
    count % 2 == 0 ? Add(g, 2, 8, 3, 8, analysis) : Add(g, 3, 8, 2, 8, analysis);
  } else {
    count % 2 == 0 ? Add(g, 8, 2, 7, 2, analysis) : Add(g, 7, 2, 8, 2, analysis);
  }
}

// A game of shuffled rooks: the human's moves and one computer move per
// score (the human's view; NS for none), then the end move.
struct Scenario {
  int human = 0;
  std::vector<int> scores{};
  std::vector<int> kinds{};       // think kind of each computer move (else 0)
  std::vector<int> humanKinds{};  // kind stored with each human move (else 0)
  int end = SASHITE_TORYO;
  bool computerEnds = false;    // the human moves once more, the computer ends
};

void Build(GameState& g, const Scenario& sc) {
  int moved[2] = {0, 0};
  size_t computer = 0, human = 0;
  auto at = [](const std::vector<int>& v, size_t i) { return i < v.size() ? v[i] : 0; };
  while (computer < sc.scores.size()) {
    const int side = g.position->teban & 1;
    KifuAnalysis a;
    if (side == sc.human) {
      a.kind = at(sc.humanKinds, human++);
    } else {
      const int s = sc.scores[computer];
      a.evaluation = s == NS ? NS : s * (1 - 2 * sc.human);
      a.kind = at(sc.kinds, computer++);
    }
    Shuffle(g, moved[side]++, a);
  }
  if (sc.computerEnds) Shuffle(g, moved[sc.human]++, Analysis(0, at(sc.humanKinds, human)));
  End(g, sc.end);
  g.modified = 0;
}

std::string Review(GameState& g, int human, int level, const std::function<int()>& random = kZero) {
  std::string out;
  WriteKansou(g, human, level, out, random);
  return out;
}

// ---------------------------------------------------------------------------
// The phrase table

TEST(KansouPhrases, RowsSlotsAndSharedRows) {
  KansouPhraseTable t;
  t.Build();
  int slots = 0;
  std::set<std::string> distinct;
  for (int row = 0; row < KANSOU_ROW_COUNT; ++row) {
    ASSERT_GT(t.TextCount(row), 0) << row;
    EXPECT_EQ(t.First(row), &kKansouPhrases[t.FirstIndex(row)]);
    EXPECT_EQ(t.FirstIndex(row), slots + row) << "each row closed by one empty entry";
    for (int i = 0; i < t.TextCount(row); ++i) distinct.insert(kKansouPhrases[t.FirstIndex(row) + i]);
    EXPECT_EQ(kKansouPhrases[t.FirstIndex(row) + t.TextCount(row)], nullptr) << row;
    slots += t.TextCount(row);
  }
  EXPECT_EQ(slots, 129);
  EXPECT_EQ(slots + KANSOU_ROW_COUNT, KANSOU_ENTRY_COUNT);
  EXPECT_EQ(distinct.size(), 93u);

  // Rows that hold another row's texts.
  const std::pair<int, int> same[] = {{14, 7}, {15, 8}, {16, 9}, {17, 10}, {18, 11}, {19, 12}, {20, 13},
                                      {22, 21}, {33, 24}, {37, 36}, {38, 36}, {50, 48}, {54, 51}, {55, 52},
                                      {59, 58}, {62, 61}, {65, 58}, {68, 61}, {71, 70}, {74, 73}, {77, 70},
                                      {80, 73}};
  for (auto [row, as] : same) {
    ASSERT_EQ(t.TextCount(row), t.TextCount(as)) << row;
    for (int i = 0; i < t.TextCount(row); ++i) EXPECT_STREQ(Slot(row, i), Slot(as, i)) << row;
  }
  const int counts[] = {3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int row = 0; row < 14; ++row) EXPECT_EQ(t.TextCount(row), counts[row]) << row;
  EXPECT_STREQ(Slot(1, 0), Slot(1, 2));
  EXPECT_STRNE(Slot(1, 0), Slot(1, 1));
  EXPECT_STREQ(Slot(6, 0), "これだけ差がついてしまうと投了もやむなしですね。\n");
  EXPECT_STREQ(Slot(26, 1), "%d手目%sよりは%sくらいの方がまだましだったかもしれません。\n");
  EXPECT_STREQ(Slot(79, 0), "%d手目%s以下は%sからあなたの詰みまで一本道でした。%sとしていればまだまだだと思いましたが。\n");
}

// No text asks for more than its row is formatted with: reactions go in as
// text, move remarks get (ply, move, expected move), the mating attack
// (ply, move) and the mate against the human (ply, move, reply, expected).
TEST(KansouPhrases, ConversionsFitTheRowsArguments) {
  KansouPhraseTable t;
  t.Build();
  for (int row = 0; row < KANSOU_ROW_COUNT; ++row) {
    const int texts = row <= 20 ? 0 : row <= 50 ? 2 : row <= 56 ? 1 : 3;
    const int numbers = row <= 20 ? 0 : 1;
    for (int i = 0; i < t.TextCount(row); ++i) {
      const std::string text = kKansouPhrases[t.FirstIndex(row) + i];
      int d = 0, s = 0;
      bool numberAfterText = false;
      for (size_t p = text.find('%'); p != std::string::npos; p = text.find('%', p + 2)) {
        ASSERT_LT(p + 1, text.size());
        const char c = text[p + 1];
        ASSERT_TRUE(c == 'd' || c == 's') << row << ": " << text;
        if (c == 'd') {
          numberAfterText = numberAfterText || s > 0;
          ++d;
        } else {
          ++s;
        }
      }
      EXPECT_LE(d, numbers) << row;
      EXPECT_LE(s, texts) << row;
      EXPECT_FALSE(numberAfterText) << row;
      if (row > 20) {
        EXPECT_EQ(d, 1) << row;
      }
      EXPECT_EQ(text.back(), '\n') << row;
    }
  }
}

TEST(KansouPhrases, PicksGoToTheLeastUsedSlots) {
  // Whatever the generator, n picks from a row of n slots use each once.
  const std::vector<std::function<int()>> generators = {
      kZero, [] { return 32767; }, [n = 0]() mutable { return (n += 12345) % 32768; }};
  for (const auto& random : generators) {
    KansouPhraseTable t;
    t.Build();
    for (int row = 0; row < KANSOU_ROW_COUNT; ++row) {
      const int first = t.FirstIndex(row);
      for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < t.TextCount(row); ++i) EXPECT_NE(*t.Pick(row, random), '\0');
        for (int i = 0; i < t.TextCount(row); ++i) EXPECT_EQ(t.Uses(first + i), round) << row;
      }
    }
  }
  // The pick is the n-th of the least-used slots, n = count * r / 32768.
  KansouPhraseTable t;
  t.Build();
  const int first = t.FirstIndex(1);
  EXPECT_EQ(t.Pick(1, [] { return 32767; }), kKansouPhrases[first + 2]);
  EXPECT_EQ(t.Pick(1, [] { return 16384; }), kKansouPhrases[first + 1]);
  EXPECT_EQ(t.Pick(1, [] { return 32767; }), kKansouPhrases[first + 0]);
  EXPECT_EQ(t.Pick(2, [] { return 10923; }), kKansouPhrases[t.FirstIndex(2) + 1]);  // 3 * 10923 / 32768 = 1

  // The three reactions by assessment index; other indexes and rows give "".
  KansouPhraseTable r;
  r.Build();
  EXPECT_EQ(r.PickResign(6, kZero), kKansouPhrases[r.FirstIndex(6)]);
  EXPECT_EQ(r.PickTimeUp(6, kZero), kKansouPhrases[r.FirstIndex(13)]);
  EXPECT_EQ(r.PickPerpetual(0, kZero), kKansouPhrases[r.FirstIndex(14)]);
  EXPECT_EQ(r.Uses(r.FirstIndex(14)), 1);
  EXPECT_EQ(r.Uses(r.FirstIndex(7)), 0) << "rows 7 and 14 count apart";
  for (int bad : {-1, 7}) {
    EXPECT_STREQ(r.PickResign(bad, kZero), "");
    EXPECT_STREQ(r.PickTimeUp(bad, kZero), "");
    EXPECT_STREQ(r.PickPerpetual(bad, kZero), "");
  }
  EXPECT_STREQ(r.Pick(-1, kZero), "");
  EXPECT_STREQ(r.Pick(81, kZero), "");
}

// ---------------------------------------------------------------------------
// Result classes and assessment words

TEST(KansouClasses, ByTheEndMoveAndWhoMadeIt) {
  struct Row {
    int human, ordinary, type, expected;
  };
  const Row rows[] = {
      {0, 2, SASHITE_TSUMI, 0},       {0, 1, SASHITE_TSUMI, 6},       {1, 1, SASHITE_TORYO, 1},
      {1, 2, SASHITE_TORYO, 7},       {0, 2, SASHITE_KIREMAKE, 2},    {0, 1, SASHITE_KIREMAKE, 8},
      {0, 2, SASHITE_HANSOKUGACHI, 10}, {0, 1, SASHITE_HANSOKUGACHI, 4}, {0, 2, SASHITE_KACHI, 10},
      {0, 1, SASHITE_KACHI, 3},       {0, 1, SASHITE_SENNICHITE, 9},  {1, 2, SASHITE_SENNICHITE, 9},
      {1, 1, SASHITE_SENNICHITE_GOTEOUTE, 5}, {0, 1, SASHITE_SENNICHITE_GOTEOUTE, 10},
      {0, 2, SASHITE_SENNICHITE_SENTEOUTE, 5}, {1, 2, SASHITE_SENNICHITE_SENTEOUTE, 10},
      {0, 2, SASHITE_HANSOKUMAKE, 10}, {0, 2, SASHITE_JISHOGI, 10},   {0, 2, SASHITE_CHUDAN, 10},
      {0, 3, -1, 10},  // the line ends on an ordinary move
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "human " << row.human << " moves " << row.ordinary << " type " << row.type);
    GameState g;
    int moved[2] = {0, 0};
    for (int i = 0; i < row.ordinary; ++i) Shuffle(g, moved[g.position->teban]++, {});
    if (row.type >= 0) End(g, row.type);
    const int n = g.record->GetLineLength();
    g.current = g.record->root;
    EXPECT_EQ(ClassifyGameResult(g, row.human), row.expected);
    EXPECT_EQ(g.current, g.record->GetLineNode(n)) << "the game is moved to the line's end";
  }
  GameState empty;
  EXPECT_EQ(ClassifyGameResult(empty, 0), 10);
}

TEST(KansouClasses, AssessmentWordsAtTheirBounds) {
  struct Row {
    int score, side, index;
    const char* word;
  };
  const Row rows[] = {
      {1101, 0, 6, "勝勢"},      {1100, 0, 5, "優勢"},      {501, 0, 5, "優勢"},   {500, 0, 4, "指しやすい"},
      {101, 0, 4, "指しやすい"}, {100, 0, 3, "互角"},       {-100, 0, 3, "互角"},  {-101, 0, 2, "指しにくい"},
      {-500, 0, 2, "指しにくい"}, {-501, 0, 1, "不利"},      {-1100, 0, 1, "不利"}, {-1101, 0, 0, "敗勢"},
      {-1200, 1, 6, "勝勢"},     {1200, 1, 0, "敗勢"},      {-101, 1, 4, "指しやすい"}, {NS, 0, -1, "不明"},
      {NS, 1, -1, "不明"},
  };
  for (const Row& row : rows) {
    std::string word = "old";
    EXPECT_EQ(AssessmentWord(row.score, row.side, word), row.index) << row.score << " side " << row.side;
    EXPECT_EQ(word, row.word) << row.score << " side " << row.side;
  }
}

// ---------------------------------------------------------------------------
// The heading, the outcome and the reaction

TEST(KansouReview, LevelZeroIsTheHeadingTheCountAndTheOutcomeOnly) {
  // Big swings that would be remarked at any higher level.
  const Scenario sc{1, {0, -1200, -1300, 200}, {}, {}, SASHITE_TORYO, false};
  GameState g;
  Build(g, sc);
  const std::string out = Review(g, 1, 0);
  EXPECT_EQ(out, std::string("感想のレベル：よちよち\n\n7手までであなたが投了しました。\n") + Slot(2, 0));
  EXPECT_EQ(CommentedPlies(g), std::vector<int>{0});
  EXPECT_EQ(CommentAt(g, 0), "感想のレベル：よちよち");
  EXPECT_EQ(g.modified, 1);

  // The same game at level 1 goes on with remarks.
  GameState h;
  Build(h, sc);
  const std::string detailed = Review(h, 1, 1);
  EXPECT_EQ(detailed.rfind("感想のレベル：ビギナー\n\n7手までであなたが投了しました。\n", 0), 0u);
  EXPECT_GT(CommentedPlies(h).size(), 1u);
}

TEST(KansouReview, TheReactionFollowsTheComputersLastAssessment) {
  struct Row {
    int human, computerView, end;
    bool computerEnds;
    const char* sentence;
    const char* reaction;  // slot 0 of the expected row, "" for none
  };
  const char* resigned = "あなたが投了しました。\n";
  const Row rows[] = {
      {0, 1200, SASHITE_TORYO, false, resigned, "これだけ差がついてしまうと投了もやむなしですね。\n"},
      {0, -1200, SASHITE_TORYO, false, resigned, "ええっ、私が投げたいくらいの局面だったと思うんですが…。\n"},
      {1, 1200, SASHITE_TORYO, false, resigned, "これだけ差がついてしまうと投了もやむなしですね。\n"},
      {1, -1200, SASHITE_TORYO, false, resigned, "ええっ、私が投げたいくらいの局面だったと思うんですが…。\n"},
      {0, 300, SASHITE_KIREMAKE, false, "あなたが時間切れにより負けました。\n", "まだまだ頑張れたでしょうにもったいないですね。\n"},
      {1, -800, SASHITE_SENNICHITE_GOTEOUTE, false, "あなたが連続王手の千日手により負けました。\n",
       "せっかく勝っていたのにもったいないですね。\n"},
      {0, 0, SASHITE_SENNICHITE_SENTEOUTE, false, "あなたが連続王手の千日手により負けました。\n",
       "これからの将棋なのにもったいないですね。\n"},
      // The last ordinary move is the human's, or the computer stored no score.
      {0, 1200, SASHITE_SENNICHITE_SENTEOUTE, true, "あなたが連続王手の千日手により負けました。\n", ""},
      {0, -NS, SASHITE_TORYO, false, resigned, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "human " << row.human << " score " << row.computerView << " end " << row.end);
    GameState g;
    const int humanView = row.computerView == -NS ? NS : -row.computerView;
    Build(g, Scenario{row.human, {humanView}, {}, {}, row.end, row.computerEnds});
    const int k = row.computerEnds ? 3 : row.human == 0 ? 2 : 1;
    EXPECT_EQ(Review(g, row.human, 0),
              "感想のレベル：よちよち\n\n" + std::to_string(k) + "手までで" + row.sentence + row.reaction);
  }
}

TEST(KansouReview, EveryReviewStartsWithFreshUseCounts) {
  GameState g;
  Build(g, Scenario{0, {800}});  // the computer's view -800: index 1
  const std::string expected =
      "感想のレベル：よちよち\n\n2手までであなたが投了しました。\nええっ、私の方がはっきり苦しかったと思うんですが。\n";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Review(g, 0, 0), expected) << i;
  // Within one table the row's slots take turns, the repeated text too.
  KansouPhraseTable t;
  t.Build();
  EXPECT_STREQ(t.PickResign(1, kZero), "ええっ、私の方がはっきり苦しかったと思うんですが。\n");
  EXPECT_STREQ(t.PickResign(1, kZero), "ええっ、私の方がかなり苦しかったと思うんですが。\n");
  EXPECT_STREQ(t.PickResign(1, kZero), "ええっ、私の方がはっきり苦しかったと思うんですが。\n");
}

TEST(KansouReview, NoReviewAfterADeclarationAFoulOrAnotherEnd) {
  for (auto [end, byComputer] : {std::pair{SASHITE_KACHI, true}, std::pair{SASHITE_HANSOKUGACHI, true},
                                 std::pair{SASHITE_JISHOGI, false}, std::pair{SASHITE_KACHI, false}}) {
    GameState g;
    Build(g, Scenario{0, {0, -1500, -1500}, {}, {}, end, byComputer});
    EXPECT_EQ(Review(g, 0, 3), "") << end;
    EXPECT_TRUE(CommentedPlies(g).empty()) << end;
    EXPECT_EQ(g.modified, 0) << end;
  }
  // A line without an ordinary move.
  GameState g;
  End(g, SASHITE_TORYO);
  EXPECT_EQ(Review(g, 0, 3), "");
  EXPECT_TRUE(CommentedPlies(g).empty());
}

// ---------------------------------------------------------------------------
// The remarks

TEST(KansouReview, AMissingScoreTakesTheNextScoreOrTheClosingValue) {
  {
    // The second computer move stored no score: it takes -500 from the next
    // one, so the human move before it (ply 3) lost the ground.
    GameState g;
    Build(g, Scenario{0, {100, NS, -500, -500}});
    const std::string out = Review(g, 0, 2);
    const std::string remark = Format(Slot(27, 0), 3, {TextAt(g, 3)});
    EXPECT_EQ(out, "感想のレベル：初級\n\n8手までであなたが投了しました。\n" + std::string(Slot(4, 0)) + remark);
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, 3}));
    EXPECT_EQ(CommentAt(g, 3), Stored(remark));
    EXPECT_EQ(CommentAt(g, 0), "感想のレベル：初級");
  }
  {
    // The human was mated and the last two scores are missing: they take
    // the closing -1000000, and the first mating remark ends the review.
    GameState g;
    Build(g, Scenario{0, {0, 0, NS, NS}, {}, {}, SASHITE_TSUMI, false});
    const std::string out = Review(g, 0, 2);
    const std::string remark = Format(Slot(58, 0), 5, {TextAt(g, 5), TextAt(g, 6), ""});
    EXPECT_EQ(remark, "5手目▲３八飛以下は△７二飛から一気にあなたの玉が寄せられてしまいましたね。\n");
    EXPECT_EQ(out, "感想のレベル：初級\n\n8手までであなたが詰まれました。\n" + remark);
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, 5}));
    EXPECT_EQ(CommentAt(g, 5), Stored(remark));
  }
}

// A swing at least as large as the threshold of the computer's think kind
// takes the run after it along: the remark lands on the move that started it.
TEST(KansouReview, ARunIsCreditedToTheMoveThatStartedIt) {
  struct Row {
    int kind, swing, remarkPly, row;
  };
  const Row rows[] = {
      {2, 350, 3, 36}, {2, 250, 5, 36}, {1, 250, 3, 36}, {3, 350, 5, 36},
      {2, -350, 3, 21}, {3, -350, 5, 21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " swing " << row.swing);
    const int sign = row.swing > 0 ? 1 : -1;
    GameState g;
    Build(g, Scenario{0, {0, row.swing, 1100 * sign, 1080 * sign, 1120 * sign}, {row.kind}});
    const std::string out = Review(g, 0, 4);
    const std::string remark = Format(Slot(row.row, 0), row.remarkPly, {TextAt(g, row.remarkPly)});
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, row.remarkPly}));
    EXPECT_EQ(CommentAt(g, row.remarkPly), Stored(remark));
    EXPECT_EQ(out.substr(out.size() - remark.size()), remark);
  }
}

// The thresholds of a remark come from the kind stored with the human's
// move; a live game clears it (kind 0: 200, 500, 1000).
TEST(KansouReview, RemarkThresholdsFollowTheHumansMoveKind) {
  struct Row {
    int kind, before, after, row;  // row -1: no remark
  };
  const Row rows[] = {
      {0, 100, 350, 39},    {1, 100, 350, 39},    {2, 100, 350, -1},   // gain > T1 from ahead
      {2, 100, 450, 39},    {3, 100, 450, -1},
      {0, -100, 450, 42},   {2, -100, 450, -1},                        // turned round, > T2
      {0, -900, -300, 45},  {2, -900, -300, -1},                       // > T2 from behind
      {0, -1500, -400, 48}, {2, -1500, -400, -1},                      // > T3 from far behind
      {0, -100, -350, 24},  {2, -100, -350, -1},                       // loss > T1 from behind
      {0, 200, -400, 27},   {2, 200, -400, -1},                        // turned round, < -T2
      {0, 800, 150, 30},    {2, 800, 150, 30},    {3, 800, 150, -1},   // lead shrinks, < -T2
      {0, 1500, 100, 33},   {2, 1500, 100, 33},   {3, 1500, 100, -1},  // < -T3 from far ahead
      {0, 1500, 1100, -1},  {0, -1500, -1100, -1},                     // still decided
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " " << row.before << " -> " << row.after);
    GameState g;
    Build(g, Scenario{0, {row.before, row.after}, {}, {0, row.kind}});
    const std::string out = Review(g, 0, 5);
    EXPECT_EQ(out.rfind("感想のレベル：マスター\n\n4手までであなたが投了しました。\n", 0), 0u);
    if (row.row < 0) {
      EXPECT_EQ(CommentedPlies(g), std::vector<int>{0});
      continue;
    }
    const std::string remark = Format(Slot(row.row, 0), 3, {TextAt(g, 3)});
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, 3}));
    EXPECT_EQ(CommentAt(g, 3), Stored(remark));
    EXPECT_EQ(out.substr(out.size() - remark.size()), remark);
  }
}

// The human plays gote: ▲7六歩 △3四歩 ▲2二角成, and then △同銀 or △6二銀
// where the computer had expected △同銀 (or nothing), ▲3八飛, resigns.
void PredictionGame(GameState& g, bool recapture, int predicted, int lastScore) {
  Add(g, 7, 7, 7, 6, Analysis(0));
  Add(g, 3, 3, 3, 4);
  Add(g, 8, 8, 2, 2, Analysis(100, 0, predicted), 1);
  recapture ? Add(g, 3, 1, 2, 2) : Add(g, 7, 1, 6, 2);
  Add(g, 2, 8, 3, 8, Analysis(lastScore));
  End(g, SASHITE_TORYO);
}

constexpr int kRecapture = 3 | 1 << 4 | 2 << 8 | 2 << 12;  // △3一→2二 packed

TEST(KansouReview, ThePredictedReplyChoosesTheRowAndNamesTheExpectedMove) {
  struct Row {
    bool recapture;
    int predicted;
    const char* comment;
  };
  const Row rows[] = {
      {false, 0, "4手目△６二銀はちょっとまずいのではないでしょうか。"},
      {false, -2, "4手目△６二銀はちょっとまずいのではないでしょうか。"},
      {true, kRecapture, "4手目△同　銀はどうかと思います。もっとも他の手も難しいところですが。"},
      {false, kRecapture, "4手目△６二銀はどうかと思います。ここでは、△同　銀くらいなら頑張れたと思いますが。"},
      {true, kRecapture | 1 << 30, "4手目△同　銀はどうかと思います。ここでは、△同　銀成くらいなら頑張れたと思いますが。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    GameState g;
    PredictionGame(g, row.recapture, row.predicted, 400);  // the human: 0, -100, -400
    const std::string out = Review(g, 1, 3);
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, 4}));
    EXPECT_EQ(CommentAt(g, 4), row.comment);
    EXPECT_EQ(out, "感想のレベル：中級\n\n5手までであなたが投了しました。\n" + std::string(Slot(4, 0)) + row.comment + "\n");
  }
}

TEST(KansouReview, TheFirstMatingRemarkEndsTheReview) {
  {
    // The computer announced the mate and had expected another defence:
    // row 58 + 6 + 12, with the move, the reply and the expected move.
    GameState g;
    PredictionGame(g, false, kRecapture, 1000005);
    const std::string out = Review(g, 1, 1);
    EXPECT_EQ(CommentAt(g, 4), "4手目△６二銀以下は▲３八飛から一気にあなたの玉が詰まれてしまいましたね。"
                               "△同　銀としていればまだまだだと思いましたが。");
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, 4}));
  }
  // The human's attack mates the computer: rows 51-53 by the score before,
  // plus 3 with five or more computer moves to go; later moves that would
  // be remarked as well are not.
  struct Row {
    int before, mateMoves, row;
  };
  const Row rows[] = {{-300, 2, 51}, {0, 2, 52}, {300, 2, 53}, {300, 6, 56}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.before << " " << row.mateMoves);
    Scenario sc{0, {row.before}, {}, {}, SASHITE_TSUMI, true};
    for (int i = 0; i < row.mateMoves; ++i) sc.scores.push_back(1000000);
    GameState g;
    Build(g, sc);
    const std::string out = Review(g, 0, 2);
    const std::string remark = Format(Slot(row.row, 0), 3, {TextAt(g, 3)});
    const int k = 2 * (1 + row.mateMoves) + 1;
    EXPECT_EQ(out, "感想のレベル：初級\n\n" + std::to_string(k) + "手までで翠嶺将棋が詰まれました。\n" + remark);
    EXPECT_EQ(CommentedPlies(g), (std::vector<int>{0, 3}));
  }
}

TEST(KansouReview, TheCursorStaysAndOldCommentsOfRemarkedMovesAreReplaced) {
  GameState g;
  Build(g, Scenario{0, {100, -500, -500, -500}});
  g.record->SetComment(3, "old");
  g.record->SetComment(5, "kept");
  KifuMoveNode* at = g.record->GetLineNode(4);
  g.current = at;
  *g.position = at->next->position;
  const std::string out = Review(g, 0, 2);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(g.current, at);
  EXPECT_TRUE(g.position->Equals(at->next->position));
  EXPECT_EQ(CommentAt(g, 3), Stored(Format(Slot(27, 0), 3, {TextAt(g, 3)})));
  EXPECT_EQ(CommentAt(g, 5), "kept");
  EXPECT_EQ(g.modified, 1);
  // A second review writes the same comments: nothing changes.
  g.modified = 0;
  EXPECT_EQ(Review(g, 0, 2), out);
  EXPECT_EQ(g.modified, 0);
}

// ---------------------------------------------------------------------------
// The document

class RecordingView : public DocumentView {
 public:
  void OnUpdate(int) override {}
  bool StartupDone() const override { return true; }
  void PostShowStartMenu() override {}
  void ShowKansouWindow(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class RecordingList : public KifuListSink {
 public:
  void Clear() override { lines.clear(); }
  void AddLine(const char*, int marks, int) override { lines.push_back(marks); }
  void RemoveLast() override { lines.pop_back(); }
  void Truncate(int index) override { lines.resize(static_cast<size_t>(index)); }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Select(int index) override { selected = index; }
  void SetMarks(int, int) override { ++markChanges; }
  void SetSeconds(int, int) override {}
  int GetSelection() override { return selected; }
  std::vector<int> lines;
  int selected = -1;
  int markChanges = 0;
};

class KansouDocTest : public ::testing::Test {
 protected:
  KansouDocTest() : settings(&store), doc(&settings, &boxes) {
    doc.SetView(&view);
    doc.random = kZero;
    settings.Kansou = 1;
    settings.runValue = 1;
    settings.isComputer[0] = 1;
    settings.isComputer[1] = 0;
    settings.computerLevel[0] = 3;
    settings.computerLevel[1] = 0;
  }
  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  RecordingView view;
};

TEST_F(KansouDocTest, ShowKansouHandsTheReviewToTheView) {
  const Scenario sc{1, {0, -100, -1500, -1500}};
  Build(*doc.m_pGame, sc);
  RecordingList list;
  doc.m_pGame->record->SetListSink(&list);
  const int end = doc.m_pGame->current->next->ply;

  doc.ShowKansou(2);
  GameState same;
  Build(same, sc);
  const std::string expected = Review(same, 1, 3);  // gote human, sente's level
  ASSERT_EQ(view.texts.size(), 1u);
  EXPECT_EQ(view.texts[0], expected);
  EXPECT_EQ(view.texts[0].rfind("感想のレベル：中級\n\n", 0), 0u);
  EXPECT_EQ(CommentedPlies(*doc.m_pGame), CommentedPlies(same));
  EXPECT_GT(CommentedPlies(same).size(), 1u);
  EXPECT_TRUE(doc.modified);
  EXPECT_EQ(doc.m_pGame->current->next->ply, end);
  // The list was quiet during the review, then rebuilt with the comments.
  EXPECT_EQ(list.markChanges, 0);
  EXPECT_TRUE(doc.m_pGame->record->list_enabled);
  EXPECT_EQ(list.selected, end);
  ASSERT_EQ(list.lines.size(), static_cast<size_t>(doc.m_pGame->record->GetLineLength() + 1));
  for (int ply : CommentedPlies(same)) EXPECT_NE(list.lines[static_cast<size_t>(ply)] & KIFU_LIST_MARK_COMMENT, 0) << ply;
  doc.m_pGame->record->SetListSink(nullptr);
}

TEST_F(KansouDocTest, NothingWithoutTheGateOrTheOption) {
  for (auto [kansou, run] : {std::pair{1, 0}, std::pair{0, 1}}) {
    settings.Kansou = kansou;
    settings.runValue = run;
    GameState& g = *doc.m_pGame;
    g.NewGame(0);
    Build(g, Scenario{1, {0, -100, -1500, -1500}});
    doc.ShowKansou(2);
    EXPECT_TRUE(view.texts.empty());
    EXPECT_TRUE(CommentedPlies(g).empty());
  }
  // An empty review is not shown.
  settings.Kansou = 1;
  settings.runValue = 1;
  GameState& g = *doc.m_pGame;
  g.NewGame(0);
  Build(g, Scenario{1, {0}, {}, {}, SASHITE_JISHOGI, false});
  doc.ShowKansou(3);
  EXPECT_TRUE(view.texts.empty());
}

// The document's generator is the C library's: its draws fit one state of
// the linear congruential recurrence.
TEST_F(KansouDocTest, TheDocumentsGeneratorIsTheLibrarysRand) {
  kvs::platform::MemorySettingsStore s;
  AppSettings a(&s);
  CKVSDoc fresh(&a, &boxes);
  ASSERT_TRUE(fresh.random);
  int draws[6];
  for (int& d : draws) {
    d = fresh.random();
    ASSERT_GE(d, 0);
    ASSERT_LE(d, 32767);
  }
  int fits = 0;
  for (uint32_t high = 0; high < 2; ++high) {
    for (uint32_t low = 0; low < 65536; ++low) {
      uint32_t state = high << 31 | static_cast<uint32_t>(draws[0]) << 16 | low;
      bool all = true;
      for (int i = 1; i < 6 && all; ++i) {
        state = state * 214013u + 2531011u;
        all = static_cast<int>((state >> 16) & 0x7FFF) == draws[i];
      }
      fits += all ? 1 : 0;
    }
  }
  EXPECT_GE(fits, 1);
}

}  // namespace
