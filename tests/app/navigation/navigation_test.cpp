// Record navigation through the document: the navigation commands with the
// view's marks and animations, branches and merge sources, the book mode's
// marks, the comment pane's text and record viewing. A random walk over
// records with variations and joins checks that the cursor always stands
// on the selected line, in the position a replay of that line gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/kvs_doc.h"
#include "game_util.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/legal_moves.h"

namespace {

// Serves square marks as column, row, type and hand marks as area, kind, type. The defaulted
// equality lets whole vectors of them be compared, so order and count of the marks are checked
// too.
struct Mark {
  int column, row, type;
  bool operator==(const Mark&) const = default;
};

// A TextString may answer a null pointer, and a std::string must not be built from one, so null
// reads as the empty string.
std::string Text(const TextString& t) { return t.GetText() != nullptr ? t.GetText() : ""; }

// Keeps what the document asked of the board and answers the dialogs as
// the test set it up.
class RecordingView : public DocumentView {
 public:
  void OnUpdate(int hint) override { hints.push_back(hint); }
  bool StartupDone() const override { return true; }
  void PostShowStartMenu() override {}
  bool BoardTurned() const override { return turned; }
  // Only the argument is logged. Earlier entries in squares and hands stay, so those lists hold
  // everything set since the last Forget, not what would still be visible.
  void ClearMarks(int keep) override { clears.push_back(keep); }
  void SetSquareMark(int column, int row, int type) override { squares.push_back({column, row, type}); }
  void SetHandMark(int area, int kind, int type) override { hands.push_back({area, kind, type}); }
  void AnimateMove(const KifuMove& move, int flags) override { forward.emplace_back(move, flags); }
  void AnimateUnmove(const KifuMove& move) override { backward.push_back(move); }
  void ShowBoardNormalWay() override { ++normalWay; }
  std::optional<std::string> CommentText() const override { return pane; }
  // One list serves the branch and the merge commands alike. The default answer -1 stands for
  // cancel; 0 and up is the index of the chosen line.
  int RunBranchSelectDialog(const std::vector<std::string>& texts) override {
    lists.push_back(texts);
    return listAnswer;
  }
  // The request is copied before the answer is written into it, so selectShown holds what the
  // document offered, not what the test chose. On a cancel the request is left as it came.
  bool RunKifuSelectDialog(KifuSelectRequest& request) override {
    selectShown.push_back(request);
    if (!selectOk) return false;
    request.checked = selectChecked;
    request.path = selectPath;
    return true;
  }
  int AskSaveBeforeDiscard() override {
    ++discardAsks;
    return discardAnswer;
  }

  // Empties only the logs of marks, hints and animations. The lists, the shown requests, the
  // counters and the prepared answers survive, so a test that needs those fresh resets them
  // itself.
  void Forget() {
    hints.clear();
    clears.clear();
    squares.clear();
    hands.clear();
    forward.clear();
    backward.clear();
  }

  bool turned = false;
  std::vector<int> hints, clears;
  std::vector<Mark> squares, hands;
  std::vector<std::pair<KifuMove, int>> forward;
  std::vector<KifuMove> backward;
  int normalWay = 0;
  std::optional<std::string> pane;
  std::vector<std::vector<std::string>> lists;
  int listAnswer = -1;
  std::vector<KifuSelectRequest> selectShown;
  bool selectOk = true;
  bool selectChecked = false;
  std::string selectPath;
  int discardAsks = 0;
  int discardAnswer = 1;
};

class RecordingCommentary : public CKVSDoc::CommentaryView {
 public:
  // Fills all four values with something recognisable, so that the caller never reads an unset
  // rectangle.
  void CommentaryArea(int rect[4]) const override {
    for (int i = 0; i < 4; ++i) rect[i] = i;
  }
  int StartCommentaryTimer() override {
    ++starts;
    return 0;
  }
  int starts = 0;
};

// A move written as in testutil::Play (7776; a drop is -(kind * 100 + to)).
KifuMove MoveOn(const KifuPosition& position, int code) {
  // A move 7776 gives 7776 / 100 % 100 = 77. For a drop, -655 / 100 truncates to -6, so with teban
  // 0 the result is 110 + 6 = 116, which splits below into file 11 and rank 6; with teban 1 it is
  // 126, file 12.
  const int from = code > 0 ? code / 100 % 100 : (11 + position.teban) * 10 - code / 100;
  const int to = (code > 0 ? code : -code) % 100;
  KifuMove move(from / 10, from % 10, to / 10, to % 10, 0, 0, 0, SASHITE_NORMAL);
  // EXPECT is used because ASSERT cannot return from a function with a result. A move that cannot
  // be completed is reported with its code, but is still returned.
  EXPECT_TRUE(position.CompleteMove(move)) << code;
  return move;
}

class NavigationTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so store comes before settings, and settings
  // and boxes before doc. The two views are declared after doc and are therefore handed over in
  // the body.
  NavigationTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
    doc.SetView(&view);
    doc.SetCommentaryView(&commentary);
  }

  // G and R go through doc.m_pGame on every call, so a test holds no reference across a command
  // that may load another record.
  GameState& G() { return *doc.m_pGame; }
  KifuRecord& R() { return *doc.m_pGame->record; }
  // The ply belongs to the position after the current move. With the cursor on the root this is 0,
  // the start position.
  int Ply() { return G().current->next->ply; }

  // Adds the move below the selected line's position at the ply (selecting
  // it), joined to an identical position when join is set.
  KifuMoveNode* AddAt(int ply, int code, bool join = false) {
    // The node at the ply leads to the position the move is played from, so the new move itself
    // gets ply + 1. The code is completed on that position, which also decides whose hand a drop
    // comes from.
    const KifuMoveNode* at = R().GetLineNode(ply);
    EXPECT_NE(at, nullptr) << ply;
    if (at == nullptr) return nullptr;
    const KifuMove move = MoveOn(at->next->position, code);
    return R().AddMoveAtPly(ply, move, 0, nullptr, -1, join ? JoinPolicy::FirstCandidate() : JoinPolicy::None());
  }
  // Each added move becomes the selected one, so the next code continues from it. AddLine(1, ...)
  // with five codes therefore fills plies 2 to 6. A failed assertion leaves only this helper, not
  // the calling test.
  void AddLine(int ply, std::initializer_list<int> codes, bool join = false) {
    for (int code : codes) ASSERT_NE(AddAt(ply++, code, join), nullptr);
  }
  // The cursor on the ply of the selected line, without the document.
  void Place(int ply) {
    KifuMoveNode* node = R().GetLineNode(ply);
    ASSERT_NE(node, nullptr);
    // The cursor and the board position are stored separately, so both must be set. With only one
    // changed, ExpectOnLine would find position and replay differing.
    G().current = node;
    *G().position = node->next->position;
  }

  // The cursor stands on the selected line, and its position is what the
  // line's moves make of the start position.
  void ExpectOnLine(const char* where) {
    SCOPED_TRACE(where);
    const int ply = Ply();
    ASSERT_GE(ply, 0);
    // Nodes are compared by address. A move of the same ply in a variation that is not selected
    // would pass a comparison of ply numbers but fails here.
    ASSERT_EQ(R().GetLineNode(ply), G().current) << "the cursor is off the selected line";
    // This is a copy, so the replay leaves the record's own start position alone. At ply 0 the
    // loop does not run and the start position itself is compared.
    KifuPosition replay = R().root->next->position;
    for (int i = 1; i <= ply; ++i) {
      const KifuMoveNode* node = R().GetLineNode(i);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->next->ply, i);
      // The replay stops at the first move that does not answer 1, since the positions after it
      // would say nothing about the line.
      ASSERT_EQ(replay.MakeMove(node->move), 1) << "move " << i;
    }
    EXPECT_TRUE(replay.Equals(*G().position)) << "position and replay differ";
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  RecordingView view;
  RecordingCommentary commentary;
};

// ▲７六歩 △３四歩 ▲２六歩 △８四歩, with ▲６六歩 and ▲５六歩 beside ▲２六歩
// (not selected).
class BranchRecord : public NavigationTest {
 protected:
  void SetUp() override {
    AddLine(0, {7776, 3334, 2726, 8384});
    ASSERT_NE(AddAt(2, 6766), nullptr);
    ASSERT_NE(AddAt(2, 5756), nullptr);
    // Every AddAt selects what it adds, so the line has to be switched back to child 0, ▲２六歩. Only
    // that move has △８四歩 below it, which is why the length is 4 again.
    ASSERT_TRUE(R().SelectVariation(2, 0, false));
    ASSERT_EQ(R().GetLineLength(), 4);
    // Cleared last, so that a test sees only the changes its own commands report.
    G().modified = 0;
  }
  // The position after △３四歩, whose three children are the alternatives for ply 3. The branch
  // commands are checked with the cursor on one of those children, not on this position.
  KifuPositionNode* P() { return R().GetLineNode(2)->next; }
};

// ---------------------------------------------------------------------------
// The navigation commands

TEST_F(BranchRecord, FirstAndLastLandOnTheLinesEnds) {
  doc.OnKifuLast();
  EXPECT_EQ(Ply(), 4);
  EXPECT_EQ(G().current, R().GetLineNode(4));
  ExpectOnLine("last");
  // A jump redraws the whole position.
  EXPECT_EQ(view.hints, std::vector<int>{UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT});
  doc.OnKifuFirst();
  EXPECT_EQ(Ply(), 0);
  EXPECT_EQ(G().current, R().root);
  ExpectOnLine("first");
  doc.OnKifuPrev();  // refused at the start
  EXPECT_EQ(Ply(), 0);
}

TEST_F(BranchRecord, StepsAnimateAndMoveTheHighlightForEitherSideBelow) {
  // Cells: column 0 at the left, row 0 at the top.
  struct Case {
    bool turned;
    // A move to file f and rank r is expected at column 9 - f and row r - 1: 76 gives {2, 5} and
    // 34 gives {6, 3}. On the turned board both are subtracted from 8, so 76 gives {6, 3}. Type 1
    // sets the mark and 0 takes it away.
    Mark first, second, cleared;
  };
  const Case cases[] = {
      {false, {2, 5, 1}, {6, 3, 1}, {2, 5, 0}},  // 76, 34; 76 cleared
      {true, {6, 3, 1}, {2, 5, 1}, {6, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turned);
    // The second case begins where the first one ended, at ply 1, so the cursor goes back to the
    // start. Forget then drops the marks this jump made.
    doc.GoToMove(0, false);
    view.turned = c.turned;
    view.Forget();
    doc.OnKifuNext();
    // A step leaves out UPDATE_POSITION, unlike a jump, because the animation brings the board up
    // to date.
    EXPECT_EQ(view.hints, std::vector<int>{UPDATE_CLOCKS | UPDATE_COMMENT});
    ASSERT_EQ(view.forward.size(), 1u);
    EXPECT_EQ(view.forward[0].first, R().GetLineNode(1)->move);
    EXPECT_EQ(view.forward[0].second, 3);
    EXPECT_EQ(view.squares, std::vector<Mark>{c.first});
    view.Forget();
    doc.OnKifuNext();
    // The order matters here: first the highlight of 76 is taken away, then the one for 34 is set.
    EXPECT_EQ(view.squares, (std::vector<Mark>{c.cleared, c.second}));
    EXPECT_EQ(view.clears, std::vector<int>{0});
    view.Forget();
    doc.OnKifuPrev();
    ASSERT_EQ(view.backward.size(), 1u);
    EXPECT_EQ(view.backward[0], R().GetLineNode(2)->move);
    // Stepping back highlights the move that led to the position now shown. After taking back ply
    // 2 that is the move of ply 1, the same mark as after the first step.
    EXPECT_EQ(view.squares, std::vector<Mark>{c.first});
    ExpectOnLine("back");
  }
}

// GoToMove answers 1 only when the cursor moved. A target equal to the current ply and a target
// outside the line both answer 0, but only the first still clears the marks.
TEST_F(BranchRecord, TheCurrentPlyAnswers0ButClearsTheMarks) {
  doc.GoToMove(2, false);
  KifuMoveNode* before = G().current;
  view.Forget();
  EXPECT_EQ(doc.GoToMove(0, true), 0);
  EXPECT_EQ(doc.GoToMove(2, false), 0);
  EXPECT_EQ(view.clears, (std::vector<int>{0, 0}));
  EXPECT_TRUE(view.hints.empty());
  EXPECT_TRUE(view.squares.empty());
  EXPECT_EQ(G().current, before);
  // Outside the line nothing at all is done; relative targets are clamped.
  view.Forget();
  // Absolute targets are not clamped: on a line of length 4, both 5 and -1 are refused.
  EXPECT_EQ(doc.GoToMove(5, false), 0);
  EXPECT_EQ(doc.GoToMove(-1, false), 0);
  EXPECT_TRUE(view.clears.empty());
  // From ply 2 the relative target is 2 - 7 = -5, which is clamped to 0. The large step below ends
  // at 4 in the same way.
  EXPECT_EQ(doc.GoToMove(-7, true), 1);
  EXPECT_EQ(Ply(), 0);
  EXPECT_EQ(doc.GoToMove(0x100000, true), 1);
  EXPECT_EQ(Ply(), 4);
}

TEST_F(BranchRecord, GamesMoveTheCursorOnlyForCommentaryPlayback) {
  const struct {
    uint32_t word;
    bool moves;
  } cases[] = {{STATE_WORD_GAME, false},        {STATE_WORD_NINTEI, false}, {STATE_WORD_TSUME_REPLAY, true},
               {STATE_WORD_DAIDO_REPLAY, true}, {STATE_WORD_KIFUEDIT, true}, {0x3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The cursor is set by hand because in some of these states GoToMove would refuse to put it
    // there. The state word is changed only afterwards.
    Place(1);
    settings.stateFlags = c.word;
    view.Forget();
    EXPECT_EQ(doc.GoToMove(1, true), c.moves ? 1 : 0);
    EXPECT_EQ(Ply(), c.moves ? 2 : 1);
    // A refused move must not even clear the marks, unlike a move to the current ply.
    EXPECT_EQ(view.clears.empty(), !c.moves);
  }
  // The commands follow their rules: none in a game, even during playback.
  Place(1);
  settings.stateFlags = STATE_WORD_TSUME_REPLAY;
  // GoToMove accepted this same state word in the loop above. The On... commands have a stricter
  // rule of their own, so all three leave the cursor at ply 1.
  doc.OnKifuNext();
  doc.OnKifuLast();
  doc.OnBranchNext();
  EXPECT_EQ(Ply(), 1);
  settings.stateFlags = STATE_WORD_VIEWING;
  // The state is viewing again, in which the command would work, so the refusal below comes from
  // m_bSnapshot alone.
  doc.m_bSnapshot = 1;
  doc.OnKifuNext();
  EXPECT_EQ(Ply(), 1);
}

// ---------------------------------------------------------------------------
// Branches

TEST_F(BranchRecord, BranchStepsWrapBothWaysAndMarkTheRecordModified) {
  // A branch command replaces the move leading to the current position. At ply 3 the alternatives
  // are therefore the children of the position at ply 2.
  doc.GoToMove(3, false);
  KifuPositionNode* p = P();
  ASSERT_EQ(p->child_count, 3);
  // With three children the index wraps: from 0 the previous one is (0 + 3 - 1) % 3 = 2, the next
  // from there is (2 + 1) % 3 = 0, and then 1.
  const int order[] = {2, 0, 1};  // previous from the first, then next twice
  const int steps[] = {-1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    G().modified = 0;
    view.Forget();
    if (steps[i] < 0) doc.OnBranchPrev();
    else doc.OnBranchNext();
    EXPECT_EQ(G().current, p->children[order[i]]);
    EXPECT_EQ(Ply(), 3);
    // Which alternative is selected belongs to the record, so changing it counts as a
    // modification, while plain cursor moves do not.
    EXPECT_EQ(G().modified, 1);
    EXPECT_EQ(view.hints, std::vector<int>{UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT});
    // The old alternative's mark goes; the new move is marked.
    EXPECT_EQ(view.clears, std::vector<int>{0});
    const KifuMove& m = G().current->move;
    // The board is not turned, so the column is 9 - file and the row rank - 1. There must be
    // exactly one mark; one left from the old alternative would make the vectors differ.
    EXPECT_EQ(view.squares, (std::vector<Mark>{{9 - m.to_file, m.to_rank - 1, 1}}));
    ExpectOnLine("branch");
  }
  // The new line goes on below the chosen move: ▲５六歩 has nothing after it.
  EXPECT_EQ(R().GetLineLength(), 3);
}

TEST_F(BranchRecord, BranchListOffersEveryAlternativeAndCancelChangesNothing) {
  doc.GoToMove(4, false);
  doc.GoToMove(3, false);
  KifuPositionNode* p = P();
  view.listAnswer = 2;
  doc.OnBranchSelect();
  ASSERT_EQ(view.lists.size(), 1u);
  ASSERT_EQ(view.lists[0].size(), 3u);
  // The texts must come in the order of the children, because the dialog's answer is used directly
  // as a child index.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(view.lists[0][i], Text(p->children[i]->GetSharedText())) << i;
  EXPECT_EQ(G().current, p->children[2]);
  EXPECT_EQ(G().modified, 1);
  ExpectOnLine("chosen");

  G().modified = 0;
  // From here the dialog is cancelled. The cursor stays on the alternative chosen before, and
  // neither the modified flag nor a redraw may follow.
  view.listAnswer = -1;
  view.Forget();
  doc.OnBranchSelect();
  EXPECT_EQ(G().current, p->children[2]);
  EXPECT_EQ(G().modified, 0);
  EXPECT_TRUE(view.hints.empty());

  // One move only: no list, nothing changes; refused outside the free modes.
  doc.GoToMove(1, false);
  // At ply 1 the position before the move is the start, which has a single child. There is nothing
  // to choose from, so the dialog must not open at all.
  view.lists.clear();
  doc.ChangeBranch(0);
  doc.ChangeBranch(1);
  EXPECT_TRUE(view.lists.empty());
  EXPECT_EQ(Ply(), 1);
  doc.GoToMove(3, false);
  settings.stateFlags = STATE_WORD_NINTEI;
  doc.ChangeBranch(1);
  EXPECT_EQ(G().current, p->children[2]);
  EXPECT_EQ(G().modified, 0);
}

// ---------------------------------------------------------------------------
// Merge sources

// ▲７六歩 △３四歩 ▲２六歩 △８四歩 and ▲２六歩 △３四歩 ▲７六歩 join after
// three moves; the second line is selected.
TEST_F(NavigationTest, MergeSourceSwitchesTheLineIntoTheJoinedPosition) {
  AddLine(0, {7776, 3334, 2726, 8384});
  // The last move of this line reaches the position the first line has at ply 3. With join set it
  // is linked to that position instead of getting a new one, hence the two parents checked below.
  AddLine(0, {2726, 3334, 7776}, true);
  KifuPositionNode* q = R().GetLineNode(3)->next;
  ASSERT_EQ(q->parent_count, 2);
  // Only three moves were given for the second line, but the joined position brings its
  // continuation △８四歩 with it, so the line has four.
  ASSERT_EQ(R().GetLineLength(), 4);
  doc.GoToMove(3, false);
  const KifuPosition before = *G().position;
  KifuMoveNode* viaSecond = G().current;
  for (int i = 0; i < 2; ++i) {
    G().modified = 0;
    view.Forget();
    doc.OnMergeNext();
    // With two parents each step goes to the other one. If viaSecond is parent 1, the first pass
    // expects (1 + 1 + 0) % 2 = 0 and the second (1 + 1 + 1) % 2 = 1, which is viaSecond again.
    EXPECT_EQ(G().current, q->parents[(q->FindParent(viaSecond) + 1 + i) % 2]);
    // A merge source changes only the way into the position, so the board must stay as it was.
    EXPECT_TRUE(G().position->Equals(before));
    EXPECT_EQ(G().modified, 1);
    EXPECT_EQ(view.hints, std::vector<int>{UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT});
    ExpectOnLine("merge");
  }
  // Through the list; back along the first line.
  view.listAnswer = q->FindParent(viaSecond) == 0 ? 1 : 0;
  doc.OnMergeSelect();
  ASSERT_EQ(view.lists.size(), 1u);
  EXPECT_EQ(view.lists[0].size(), 2u);
  doc.OnKifuFirst();
  doc.OnKifuNext();
  // The switch also has to select the moves above the join. The first move now goes to 76 (7 * 10
  // + 6), the first line's opening, not to 26.
  EXPECT_EQ(G().current->move.to_file * 10 + G().current->move.to_rank, 76);
  // At the end of the line too the cursor lands on the chosen move.
  R().DeleteVariation(3, 0);
  doc.GoToMove(3, false);
  KifuMoveNode* was = G().current;
  doc.OnMergePrev();
  EXPECT_NE(G().current, was);
  ExpectOnLine("line end");
}

// The same position two and six moves from the start: a change of merge
// source renumbers the line, and the cursor follows to the new ply.
TEST_F(NavigationTest, MergeSourceOfAnotherLengthMovesTheCursorToItsPly) {
  AddLine(0, {7776, 3334, 2726});
  // Both rooks go out and come back in plies 2 to 5, so △３四歩 at ply 6 gives the same position as
  // at ply 2 of the first line, with the same side to move.
  AddLine(1, {8272, 2858, 7282, 5828, 3334}, true);
  KifuPositionNode* q = R().GetLineNode(6)->next;
  ASSERT_EQ(q->parent_count, 2);
  doc.GoToMove(6, false);
  // Six moves lead to the joined position and ▲２六歩 goes on below it. By the short way the same
  // line is 2 + 1 = 3 moves long.
  ASSERT_EQ(R().GetLineLength(), 7);
  doc.OnMergeNext();
  // The joined position is a single node shared by both ways, so its ply has to change with the
  // way that is selected. A cursor left at ply 6 would be beyond the end of the line.
  EXPECT_EQ(Ply(), 2);
  EXPECT_EQ(R().GetLineLength(), 3);
  ExpectOnLine("short");
  doc.OnMergePrev();
  EXPECT_EQ(Ply(), 6);
  ExpectOnLine("long");
}

// ---------------------------------------------------------------------------
// The book mode's marks

TEST_F(NavigationTest, BookModeMarksWhereEveryContinuationStarts) {
  // After the bishops are exchanged the first player may drop one.
  AddLine(0, {7776, 3334, 8822, 3122});
  // A bishop drop on 55. It starts in the hand and so needs a hand mark, while the push 2726 below
  // starts on square 27 and needs a square mark.
  AddAt(4, -655);
  AddAt(4, 2726);
  settings.stateFlags = MODE_JOSEKI;
  struct Case {
    bool turned;
    Mark hand, square;
  };
  // Type 3 marks where a continuation starts. Square 27 is column 9 - 2 = 7 and row 7 - 1 = 6, and
  // on the turned board 8 - 7 = 1 and 8 - 6 = 2. The hand area changes from 0 to 1 with the turn.
  const Case cases[] = {{false, {0, KOMA_KA, 3}, {7, 6, 3}}, {true, {1, KOMA_KA, 3}, {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turned);
    view.turned = c.turned;
    doc.GoToMove(3, false);
    view.Forget();
    EXPECT_EQ(doc.GoToMove(4, false), 1);
    EXPECT_EQ(view.hands, std::vector<Mark>{c.hand});
    ASSERT_FALSE(view.squares.empty());
    // Arriving from ply 3 also sets the highlight of the move just made. The continuation's mark
    // comes after it, so only the last entry is compared.
    EXPECT_EQ(view.squares.back(), c.square);
    // The current ply too.
    view.Forget();
    EXPECT_EQ(doc.GoToMove(4, false), 0);
    EXPECT_EQ(view.hands, std::vector<Mark>{c.hand});
    // Without a cursor move there is no highlight for a move, so the continuation's mark is the
    // only entry. The marks have to be set again because this call cleared them.
    EXPECT_EQ(view.squares, std::vector<Mark>{c.square});
  }
  // Outside the book mode nothing of that.
  settings.stateFlags = STATE_WORD_VIEWING;
  view.Forget();
  doc.GoToMove(3, false);
  doc.GoToMove(4, false);
  EXPECT_TRUE(view.hands.empty());
}

// ---------------------------------------------------------------------------
// The comment pane

TEST_F(BranchRecord, CommentPaneIsStoredOnlyWhenItsTextChanged) {
  const std::string crlf = "一行目\r\n二行目";
  const std::string lf = "一行目\n二行目";
  struct Case {
    const char* what;
    uint32_t word;
    std::string stored;
    std::optional<std::string> pane;
    // Line ends alone do not count as an edit: a comment stored with LF stays so when the pane
    // shows CR LF, and a trailing newline in the pane is ignored. A real edit is stored with CR
    // LF, whatever the pane delivered.
    std::string after;  // the move's comment afterwards
    bool changed;
  };
  const Case cases[] = {
      {"same text with LF", STATE_WORD_KIFUEDIT, crlf, lf + "\n", crlf, false},
      {"same text with CR LF", STATE_WORD_KIFUEDIT, crlf, crlf, crlf, false},
      {"kept with LF, shown with CR LF", STATE_WORD_KIFUEDIT, lf, crlf, lf, false},
      {"edited", STATE_WORD_KIFUEDIT, crlf, "一行目\n三行目", "一行目\r\n三行目", true},
      {"emptied", STATE_WORD_KIFUEDIT, crlf, "", "", true},
      {"viewing", STATE_WORD_VIEWING, crlf, "別の文", crlf, false},
      {"no pane", STATE_WORD_KIFUEDIT, crlf, std::nullopt, crlf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pane still holds the previous case's text. In the viewing state it is not stored, so the
    // cursor can return to ply 1 without writing that text into the record.
    settings.stateFlags = STATE_WORD_VIEWING;
    doc.GoToMove(1, false);
    G().current->comment = c.stored.c_str();
    G().modified = 0;
    settings.stateFlags = c.word;
    view.pane = c.pane;
    // The pane belongs to the move being left, so its node is kept here. After GoToMove the cursor
    // is already on the next one.
    KifuMoveNode* left = G().current;
    EXPECT_EQ(doc.GoToMove(2, false), 1);
    EXPECT_EQ(Text(left->comment), c.after);
    EXPECT_EQ(G().modified, c.changed ? 1 : 0);
  }
}

TEST_F(BranchRecord, SavingStoresTheCommentPaneFirst) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvs-navigation-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer. Afterwards
  // folder holds the real name, and path can be built from it.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/saved.kif";
  doc.GoToMove(2, false);
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  view.pane = "書いた\n注釈";
  // No cursor move comes between writing the pane and saving, so the text can reach the file only
  // if saving itself stores it.
  ASSERT_TRUE(doc.OnSaveDocument(path));
  AppSettings otherSettings(&store);
  CKVSDoc other(&otherSettings, &boxes);
  // A second document reads the file back, so the comment is checked as written to disk and not as
  // held in the first document's memory.
  ASSERT_TRUE(other.OnOpenDocument(path));
  EXPECT_EQ(Text(other.m_pGame->record->GetLineNode(2)->comment), "書いた\r\n注釈");
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------------------
// Record viewing

class KifuViewTest : public NavigationTest {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvs-kifuview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // The collection's record: four moves with their times, a variation.
    AppSettings s(&store);
    // The file is written by a document of its own, so the fixture's doc keeps its empty record
    // until the test's record is put on it.
    CKVSDoc maker(&s, &boxes);
    GameState& g = *maker.m_pGame;
    testutil::Play(g, {7776, 3334, 2726, 8384});
    int seconds = 5;
    // The walk starts behind the root, so the four moves get 5, 6, 7 and 8 seconds.
    for (KifuMoveNode* n = g.record->NextNode(g.record->root); n != nullptr; n = g.record->NextNode(n))
      n->seconds = seconds++;
    record = folder + "/meikyoku.kif";
    int format = 0;
    ASSERT_TRUE(g.SaveFile(record.c_str(), format));
    // The times are in the file.
    GameState probe;
    ASSERT_TRUE(probe.OpenFile(record.c_str(), format, false));
    // The fourth move must come back with 5 + 3 = 8 seconds. Without this check, the later test
    // that the times are dropped would also pass with a file that never had any.
    ASSERT_EQ(probe.record->GetLineNode(4)->seconds, 8);

    // The record on the board now: modified, a title of its own.
    testutil::Play(G(), {5756});
    // The game and the document each have a modified flag. Both are set, so that loading has to
    // clear both.
    G().modified = 1;
    doc.modified = true;
    doc.SetTitle("mine.kif");
    settings.kifuView.autoplay = 0;
    settings.kifuView.filename = "/old/choice.kif";
    // The clocks get values other than those expected after loading, so that the reset can be
    // seen.
    settings.clocks[0].Init(600, 30, 0);
    settings.clocks[1].Init(600, 30, 0);
    view.selectPath = record;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string folder, record;
};

TEST_F(KifuViewTest, ViewingLoadsTheChosenRecordWithoutTimesOrTitle) {
  // Viewing starts from the editing state, so the state word checked at the end must have been
  // changed by the command.
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  view.selectChecked = false;
  doc.OnKifuView();
  ASSERT_EQ(view.selectShown.size(), 1u);
  const KifuSelectRequest& shown = view.selectShown[0];
  EXPECT_EQ(shown.checkCaption, "棋譜を自動的に再生する(&A)");
  EXPECT_EQ(shown.indexName, "kansho.dir");
  EXPECT_FALSE(shown.checked);
  EXPECT_EQ(shown.path, "/old/choice.kif");
  // The modified record was offered for saving first.
  EXPECT_EQ(view.discardAsks, 1);

  EXPECT_EQ(R().GetLineLength(), 4);
  EXPECT_EQ(Ply(), 0);
  ExpectOnLine("loaded");
  int moves = 0;
  // The walk covers every node, not just the selected line. The root carries no move and is
  // skipped, and the count of 4 shows that the loop really looked at something.
  for (KifuMoveNode* n = R().NextNode(nullptr); n != nullptr; n = R().NextNode(n)) {
    if (n == R().root) continue;
    ++moves;
    EXPECT_EQ(n->seconds, 0);
  }
  EXPECT_EQ(moves, 4);
  EXPECT_EQ(doc.Title(), "無題");
  EXPECT_FALSE(doc.modified);
  EXPECT_EQ(G().modified, 0);
  // The chosen file's name must not become the document's path or title: what is loaded counts as
  // an untitled record.
  EXPECT_EQ(doc.PathName(), "");
  EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING);
  for (const ClockState& clock : settings.clocks) {
    EXPECT_EQ(clock.main_time, -1);
    EXPECT_EQ(std::tie(clock.byoyomi, clock.count, clock.last_charge, clock.phase, clock.time, clock.counts_left),
              std::make_tuple(0, 0, 0, 0, 0, 0));
  }
  EXPECT_EQ(settings.kifuView.filename, record);
  EXPECT_EQ(settings.kifuView.autoplay, 0);
  EXPECT_EQ(view.normalWay, 1);
  ASSERT_FALSE(view.hints.empty());
  EXPECT_EQ(view.hints.back(), UPDATE_ALL);
  EXPECT_EQ(commentary.starts, 0);
}

TEST_F(KifuViewTest, APathTheSettingsCannotHoldIsKeptForTheRunOnly) {
  // A name outside CP932 (a Hangul syllable).
  const std::string odd = folder + "/\xED\x95\x9C.kif";
  std::filesystem::copy_file(record, odd);
  view.selectPath = odd;
  doc.KifuView();
  EXPECT_EQ(R().GetLineLength(), 4) << "the record under that name opens";
  EXPECT_EQ(settings.kifuView.filename, "/old/choice.kif") << "the settings keep their last storable choice";
  // Offered again for the rest of the run, by its real name.
  view.selectPath = record;
  doc.KifuView();
  ASSERT_EQ(view.selectShown.size(), 2u);
  EXPECT_EQ(view.selectShown[1].path, odd);
  // A storable choice takes over again.
  EXPECT_EQ(settings.kifuView.filename, record);
  view.selectPath = record;
  doc.KifuView();
  EXPECT_EQ(view.selectShown.at(2).path, record);
}

TEST_F(KifuViewTest, AutoplayStartsTheCommentaryPlayback) {
  settings.kifuView.autoplay = 1;
  view.selectChecked = true;
  doc.KifuView();
  EXPECT_TRUE(view.selectShown.at(0).checked);
  EXPECT_EQ(settings.kifuView.autoplay, 1);
  EXPECT_EQ(commentary.starts, 1);
  // Playback adds its bit to the viewing state and does not replace it, so both must be in the
  // word.
  EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING | BUSY_COMMENTARY);
}

TEST_F(KifuViewTest, UnreadableCancelledOrUnsavedChoicesLeaveTheRecord) {
  struct Case {
    const char* what;
    bool ok;
    std::string path;
    int discardAnswer;
    // The offer to save comes only once the chosen record could be read. An unreadable file costs
    // the user no question, though its name is remembered all the same.
    int asks;                      // offers to save
    std::string filenameAfter;     // the remembered choice
  };
  const Case cases[] = {
      {"unreadable", true, folder + "/none.kif", 1, 0, folder + "/none.kif"},
      {"cancelled", false, record, 1, 0, "/old/choice.kif"},
      // 保存 with the save dialog cancelled: the record was not saved.
      {"not saved", true, record, 0, 1, record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case may change the remembered choice, so it is set back each time. The record on the
    // board needs no reset, because every case must leave it alone.
    settings.kifuView.filename = "/old/choice.kif";
    view.selectOk = c.ok;
    view.selectPath = c.path;
    view.discardAnswer = c.discardAnswer;
    view.discardAsks = 0;
    KifuMoveNode* current = G().current;
    doc.KifuView();
    EXPECT_EQ(view.discardAsks, c.asks);
    // The same node, not merely an equal position, shows that the record was not replaced.
    EXPECT_EQ(G().current, current);
    EXPECT_EQ(R().GetLineLength(), 1);
    EXPECT_EQ(doc.Title(), "mine.kif");
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(settings.kifuView.filename, c.filenameAfter);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

TEST_F(KifuViewTest, ViewingIsRefusedInGamesAndBatches) {
  // Viewing by itself allows the command, as the tests above show. In the last word it is the
  // batch bit that refuses it.
  for (uint32_t word : {STATE_WORD_GAME, STATE_WORD_NINTEI, STATE_WORD_VIEWING | STATE_BATCH}) {
    SCOPED_TRACE(word);
    settings.stateFlags = word;
    doc.KifuView();
    doc.OnKifuView();
    EXPECT_TRUE(view.selectShown.empty());
  }
}

// ---------------------------------------------------------------------------
// Random navigation over records with variations and joins

// Pawn pushes on three files and rook moves along its home rank, so that
// lines often reach the same position by other orders or other lengths.
std::vector<KifuMove> Pool(const KifuPosition& position) {
  std::vector<KifuMove> out;
  for (const KifuMove& m : FullyLegalMoves(position)) {
    // Drops, captures and promotions are left out, so the material never changes and different
    // move orders can meet in the same position.
    if (m.IsDrop() || !m.captured.IsEmpty() || m.promote != 0) continue;
    const int kind = m.piece.GetKind();
    const int side = m.piece.GetSide();
    // The second player's files mirror the first player's by 10 - f: 2, 5, 7 become 8, 5, 3.
    // Pushes made in another order lead to joins at the same ply.
    const bool pawn = kind == KOMA_FU && (side == 0 ? (m.from_file == 2 || m.from_file == 5 || m.from_file == 7)
                                                    : (m.from_file == 3 || m.from_file == 5 || m.from_file == 8));
    // Rook moves along the rank can be taken back, so a position can come up again some plies
    // later. That gives joins between lines of different length.
    const bool rook = kind == KOMA_HI && m.to_rank == m.from_rank && m.from_rank == (side == 0 ? 8 : 2);
    if (pawn || rook) out.push_back(m);
  }
  return out;
}

class RandomNavigation : public NavigationTest {
 protected:
  // Walks from the start along random choices, adding random moves of the
  // pool (joined where they reach a known position).
  void Grow(std::mt19937& rng, int walks) {
    for (int w = 0; w < walks; ++w) {
      // Each walk goes 1 to 9 plies deep.
      const int depth = 1 + static_cast<int>(rng() % 9);
      for (int ply = 0; ply < depth; ++ply) {
        KifuPositionNode* at = R().GetLineNode(ply)->next;
        // Where moves exist already, three times in five one of them is followed instead of adding
        // another. This makes walks share their beginnings and branch off later.
        if (at->child_count > 0 && rng() % 5 < 3) {
          R().SelectVariation(ply, static_cast<int>(rng() % at->child_count), false);
          continue;
        }
        const std::vector<KifuMove> pool = Pool(at->position);
        if (pool.empty()) break;
        const KifuMove& m = pool[rng() % pool.size()];
        // The added move becomes the selected one, so the next turn of the loop finds it at ply +
        // 1, also when it was joined to a known position. A failure here leaves only Grow, so the
        // caller has to check for it.
        ASSERT_NE(R().AddMoveAtPly(ply, m, static_cast<int>(rng() % 30), nullptr, -1, JoinPolicy::FirstCandidate()),
                  nullptr);
      }
    }
    R().SelectFirstLine();
  }

  int Joins() {
    int joins = 0;
    for (KifuMoveNode* n = R().NextNode(nullptr); n != nullptr; n = R().NextNode(n))
      if (n->next->parents[0] == n && n->next->parent_count > 1) ++joins;
    return joins;
  }
};

TEST_F(RandomNavigation, EveryStepKeepsTheCursorOnTheSelectedLineInItsPosition) {
  int joins = 0, branchChanges = 0, mergeChanges = 0;
  // Fixed seeds make every run take the same walk, so the seed, step and op in a failure message
  // are enough to repeat it.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    R().DeleteAllMoves();
    // The record is emptied in place, so the cursor has to be put back on the root, the one node
    // that remains, and the board on its position.
    G().current = R().root;
    *G().position = R().root->next->position;
    ASSERT_NO_FATAL_FAILURE(Grow(rng, 60));
    joins += Joins();
    for (int step = 0; step < 300; ++step) {
      // 0 to 4 move the cursor along the line, 5 to 7 change the branch, and 8 to 10 change the
      // merge source.
      const int op = static_cast<int>(rng() % 11);
      SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
      const int ply = Ply();
      const int length = R().GetLineLength();
      KifuMoveNode* current = G().current;
      // Kept as a copy, because the game's position is changed in place and a merge step is
      // compared with it afterwards.
      const KifuPosition position = *G().position;
      // The branch commands work on the position before the current move, the merge commands on
      // the one after it. At the root there is no position before, so this may be null.
      KifuPositionNode* before = current->owner;
      KifuPositionNode* here = current->next;
      G().modified = 0;
      const auto stays = [&] {
        EXPECT_EQ(G().current, current);
        EXPECT_EQ(G().modified, 0);
      };
      if (op <= 4) {
        int target = ply;
        if (op == 0) {
          doc.OnKifuFirst();
          target = 0;
        } else if (op == 1) {
          doc.OnKifuPrev();
          target = ply > 0 ? ply - 1 : 0;
        } else if (op == 2) {
          doc.OnKifuNext();
          target = ply < length ? ply + 1 : ply;
        } else if (op == 3) {
          doc.OnKifuLast();
          target = length;
        } else {
          bool relative = rng() % 2 == 0;
          // Runs from -2 to length + 2, so there are targets beyond both ends of the line.
          int t = static_cast<int>(rng() % (length + 5)) - 2;
          // Often to a joined position of the line, where the merge
          // commands have something to do.
          std::vector<int> joined;
          for (int i = 1; i <= length; ++i)
            if (R().GetLineNode(i)->next->parent_count > 1) joined.push_back(i);
          if (!joined.empty() && rng() % 3 != 0) {
            relative = false;
            t = joined[rng() % joined.size()];
          }
          const int moved = doc.GoToMove(t, relative);
          // Mirrors the rule of GoToMove: with ply 3 and length 4, a relative 5 gives clamp(8) =
          // 4, while an absolute 5 is refused and leaves ply 3.
          target = relative ? std::clamp(ply + t, 0, length) : (t >= 0 && t <= length ? t : ply);
          EXPECT_EQ(moved, target != ply ? 1 : 0);
        }
        EXPECT_EQ(Ply(), target);
        EXPECT_EQ(G().current, R().GetLineNode(target));
        EXPECT_EQ(G().modified, 0);
      } else if (op <= 7) {
        const int n = before != nullptr ? before->child_count : 0;
        const int index = before != nullptr ? before->child_selected : 0;
        int chosen = -1;
        if (op == 5) {
          doc.OnBranchPrev();
          chosen = n > 1 ? (index + n - 1) % n : -1;
        } else if (op == 6) {
          doc.OnBranchNext();
          chosen = n > 1 ? (index + 1) % n : -1;
        } else {
          // Runs from -1 to n - 1, so a cancel comes up as well as every index. With n at 0 or 1
          // the dialog's answer is not used.
          view.listAnswer = static_cast<int>(rng() % (n + 1)) - 1;
          doc.OnBranchSelect();
          chosen = n > 1 ? view.listAnswer : -1;
        }
        if (chosen < 0 || ply == 0) {
          stays();
        } else {
          // The selected child before the command must be the move the cursor stood on; otherwise
          // the expected index would be counted from the wrong place.
          ASSERT_EQ(before->children[index], current);
          EXPECT_EQ(G().current, before->children[chosen]);
          EXPECT_EQ(Ply(), ply);
          EXPECT_EQ(G().modified, 1);
          ++branchChanges;
        }
      } else {
        const int n = here->parent_count;
        const int index = here->parent_selected;
        int chosen = -1;
        if (op == 8) {
          doc.OnMergePrev();
          chosen = n > 1 ? (index + n - 1) % n : -1;
        } else if (op == 9) {
          doc.OnMergeNext();
          chosen = n > 1 ? (index + 1) % n : -1;
        } else {
          view.listAnswer = static_cast<int>(rng() % (n + 1)) - 1;
          doc.OnMergeSelect();
          chosen = n > 1 ? view.listAnswer : -1;
        }
        if (chosen < 0) {
          stays();
        } else {
          EXPECT_EQ(G().current, here->parents[chosen]);
          // The ply is not compared here, because the other way into the position may be longer or
          // shorter. ExpectOnLine checks the new one.
          EXPECT_TRUE(G().position->Equals(position));
          EXPECT_EQ(G().modified, 1);
          ++mergeChanges;
        }
      }
      ASSERT_NO_FATAL_FAILURE(ExpectOnLine("after the step"));
      // Stops at the first failure, since later steps would start from a broken state and only
      // repeat it.
      if (testing::Test::HasFailure()) return;
    }
  }
  // The records had what the walk is about.
  EXPECT_GT(joins, 30);
  EXPECT_GT(branchChanges, 100);
  EXPECT_GT(mergeChanges, 30);
}

}  // namespace
