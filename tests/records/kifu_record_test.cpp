/*
 * Exercises a game record stored as a graph: a move node leads to a position node, a position
 * lists the moves that leave it and the moves that reach it, and a selected index on each side
 * fixes the line on show. Changes to that line are sent to a list sink, whose recorded calls are
 * compared literally in the smaller tests. ExpectedLines and ExpectLineThreaded work out from the
 * graph what the list and the links must be. The random test at the end applies both after each
 * change. Calls accumulate in the sink, so tests empty it with Take before the step they look at.
 */
#include "records/kifu_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "records/kifu_position.h"
#include "tests/records/random_play.h"
#include "tests/records/record_util.h"

namespace {

using testutil::AddAt;
using testutil::Append;
using testutil::BoardMove;
using testutil::RecordingSink;
using Calls = std::vector<std::string>;
using Lines = std::vector<RecordingSink::Line>;

const char* const kStartLine = "== 対局開始 ==";

// The list a full rebuild must show, worked out from the tree with the
// node's own text writer.
Lines ExpectedLines(const KifuRecord& record) {
  Lines lines;
  // Follows the selected line: from a move to the position it leads to, then to that position's
  // selected child, until a position has no children.
  const KifuMoveNode* node = record.root;
  for (int ply = 0; node != nullptr; ++ply) {
    // A negative limit means no limit. A limit of 2 keeps plies 0, 1 and 2, which is three lines.
    if (record.listPlyLimit >= 0 && ply > record.listPlyLimit) break;
    // Marks are bits: 1 for a comment, 2 for a move that has siblings, 4 for a position reached by
    // two or more moves. A commented move into a joined position shows 5.
    int marks = node->comment.IsEmpty() ? 0 : 1;
    // The root move leaves no position, so its owner is null and it cannot have siblings.
    if (node->owner != nullptr && node->owner->child_count >= 2) marks |= 2;
    if (node->next->parent_count >= 2) marks |= 4;
    if (ply == 0) {
      lines.push_back({kStartLine, marks, -1});
    } else {
      lines.push_back({std::to_string(ply) + "：" + node->GetSharedText().GetText(), marks,
                       node->seconds});
    }
    const KifuPositionNode* at = node->next;
    node = at->child_count > 0 ? at->children[at->child_selected] : nullptr;
  }
  return lines;
}

// Along the selected line every position's ply is its distance from the
// root and its selected parent is the move that reaches it there.
void ExpectLineThreaded(const KifuRecord& record) {
  const KifuMoveNode* node = record.root;
  for (int ply = 0; node != nullptr; ++ply) {
    const KifuPositionNode* at = node->next;
    // A failed ASSERT leaves only this helper, not the test that called it. A caller that must
    // stop has to check for failure itself.
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->ply, ply);
    ASSERT_GT(at->parent_count, 0);
    // Going forward uses child_selected and going back uses parent_selected, and the two are
    // stored separately. At a joined position they can disagree unless each change of line sets
    // both.
    EXPECT_EQ(at->parents[at->parent_selected], node) << "ply " << ply;
    node = at->child_count > 0 ? at->children[at->child_selected] : nullptr;
  }
}

std::set<KifuMoveNode*> AllMoveNodes(const KifuRecord& record) {
  // The root is put in by hand because it is no position's child.
  std::set<KifuMoveNode*> nodes{record.root};
  std::set<const KifuPositionNode*> seen;
  std::vector<const KifuPositionNode*> pending{record.root->next};
  while (!pending.empty()) {
    const KifuPositionNode* at = pending.back();
    pending.pop_back();
    // A joined position is pushed once for each move that reaches it. The set makes sure its
    // children are expanded a single time.
    if (!seen.insert(at).second) continue;
    for (int i = 0; i < at->child_count; ++i) {
      nodes.insert(at->children[i]);
      pending.push_back(at->children[i]->next);
    }
  }
  return nodes;
}

int CountTable(const KifuPositionTable& table) {
  int n = 0;
  for (const KifuPositionNode* head : table.heads) {
    // Positions with the same table slot are linked through chain_next, so the count has to follow
    // each chain and not just the heads.
    for (const KifuPositionNode* p = head; p != nullptr; p = p->chain_next) ++n;
  }
  return n;
}

// Two lines to one position: 7776 3334 2726 and 2726 3334 7776 (the
// second joined to the first), then 8384 after the joined position.
class JoinedRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    Append(record, {7776, 3334, 2726});
    // A new move becomes the selected one, so the plies in the next calls count along this second
    // line.
    AddAt(record, 0, 2726);
    AddAt(record, 1, 3334);
    // The policy lets this move lead to the position already in the table instead of a new one.
    // The position then has two parents, the first line's last move and this one.
    AddAt(record, 2, 7776, 0, JoinPolicy::FirstCandidate());
    Append(record, {8384});
    joined = record.GetLineNode(3)->next;
    ASSERT_EQ(joined->parent_count, 2);
  }

  KifuRecord record;
  // Points into the record and is valid only as long as the position stays in its graph.
  KifuPositionNode* joined = nullptr;
};

// --- Construction, start and headers ---

TEST(KifuRecordTest, NewRecordShowsOnlyTheStartLine) {
  KifuRecord record;
  EXPECT_EQ(record.root->move.type, SASHITE_KAISHI);
  EXPECT_EQ(record.root->next->ply, 0);
  EXPECT_EQ(record.table->FindPosition(record.root->next->position), record.root->next);
  EXPECT_EQ(record.GetLineLength(), 0);
  RecordingSink sink;
  record.SetListSink(&sink);
  EXPECT_TRUE(record.list_enabled);
  // Attaching a sink starts a rebuild at once, so the list is filled without a separate refresh.
  // The start line carries -1 in place of a time.
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(0)", "Truncate(0)",
                                std::string("AddLine(") + kStartLine + ",0,-1)", "EndUpdate()"}));
  EXPECT_EQ(sink.lines, (Lines{{kStartLine, 0, -1}}));
}

TEST(KifuRecordTest, StartPositionOnlyWithoutMoves) {
  KifuRecord record;
  KifuPosition kaku;
  kaku.SetInitial(TEAI_KAKU);
  ASSERT_TRUE(record.SetStartPosition(kaku));
  EXPECT_TRUE(record.root->next->position.Equals(kaku));
  EXPECT_EQ(record.table->FindPosition(kaku), record.root->next);
  // The old start must leave the table when the new one goes in; a leftover entry would make this
  // 2.
  EXPECT_EQ(CountTable(*record.table), 1);

  AddAt(record, 0, 5152);  // 上手 moves first: king 5一 to 5二
  KifuPosition even;
  even.SetInitial(TEAI_HIRATE);
  // Once a move hangs from the start, replacing the position would leave that move without its
  // board, so the call is refused and the old start stays.
  EXPECT_FALSE(record.SetStartPosition(even));
  EXPECT_TRUE(record.root->next->position.Equals(kaku));
  EXPECT_EQ(record.GetLineLength(), 1);
}

TEST(KifuRecordTest, ResetClearsMovesHeadersAndSetsTheHandicapStart) {
  KifuRecord record;
  Append(record, {7776, 3334});
  record.root->comment = "start";
  record.names[0] = "A";
  record.names[1] = "B";
  record.date = "2020";
  record.title = "T";
  record.event = "E";
  record.headers->Append("場所");
  record.headers->Append("東京");
  RecordingSink sink;
  record.SetListSink(&sink);
  sink.Take();

  // The sink is still attached, so one call has to clear the graph, the texts and the headers and
  // also bring the list back to a single selected line.
  record.Reset(TEAI_HISHA);
  KifuPosition hisha;
  hisha.SetInitial(TEAI_HISHA);
  EXPECT_TRUE(record.root->next->position.Equals(hisha));
  // In a handicap game the second player moves first.
  EXPECT_EQ(record.root->next->position.teban, 1);
  EXPECT_EQ(record.GetLineLength(), 0);
  EXPECT_TRUE(record.root->comment.IsEmpty());
  for (const TextString* s : {&record.names[0], &record.names[1], &record.date, &record.title,
                              &record.event}) {
    EXPECT_TRUE(s->IsEmpty());
  }
  EXPECT_EQ(record.headers->Count(), 0);
  EXPECT_EQ(CountTable(*record.table), 1);
  EXPECT_EQ(sink.lines, (Lines{{kStartLine, 0, -1}}));
  EXPECT_EQ(sink.calls.back(), "Select(0)");
  EXPECT_EQ(sink.selection, 0);
}

// --- Navigation ---

TEST_F(JoinedRecord, LineNodesAndPlies) {
  EXPECT_EQ(record.GetLineLength(), 4);
  EXPECT_EQ(record.GetLineNode(0), record.root);
  EXPECT_EQ(record.GetLineNode(4)->next->ply, 4);
  EXPECT_EQ(record.GetLineNode(5), nullptr);
  KifuMoveNode* last = record.GetLineNode(4);
  KifuMoveNode* second = record.GetLineNode(2);
  // From one node the search runs forward along selected children or back along selected parents.
  // Ply 9 does not exist on a line of four moves, so the last node comes back.
  EXPECT_EQ(record.GetNodeAtPly(record.root, 9), last);  // stops at the line's end
  EXPECT_EQ(record.GetNodeAtPly(last, 2), second);
  EXPECT_EQ(record.GetNodeAtPly(second, 4), last);
  // A negative ply returns the node itself here, while GoToPly with -4 in a later test goes to the
  // root.
  EXPECT_EQ(record.GetNodeAtPly(second, -1), second);
  EXPECT_EQ(record.GetNodeAtPly(last, 0), record.root);
  ExpectLineThreaded(record);
}

TEST_F(JoinedRecord, ChildAndParentFallBackToTheSelection) {
  KifuPositionNode* start = record.root->next;
  ASSERT_EQ(start->child_count, 2);
  EXPECT_EQ(record.GetChild(record.root, 0), start->children[0]);
  // An index that is out of range means the selected entry. Where there is nothing to step to, the
  // node itself comes back, so callers get no null from the end of the line or from the root.
  EXPECT_EQ(record.GetChild(record.root, 7), start->children[start->child_selected]);
  EXPECT_EQ(record.GetChild(record.GetLineNode(4), 0), record.GetLineNode(4));  // no child
  KifuMoveNode* after = record.GetLineNode(4);
  EXPECT_EQ(record.GetParent(after, 0), joined->parents[0]);
  EXPECT_EQ(record.GetParent(after, 5), joined->parents[joined->parent_selected]);
  EXPECT_EQ(record.GetParent(record.root, 0), record.root);
}

TEST_F(JoinedRecord, FindOnLine) {
  EXPECT_EQ(record.FindOnLine(record.GetLineNode(3)), record.GetLineNode(3));
  KifuPositionNode* start = record.root->next;
  // The start has exactly two children, so 1 minus the selected index is the one off the line.
  KifuMoveNode* other = start->children[1 - start->child_selected];
  EXPECT_EQ(record.FindOnLine(other), nullptr);
  EXPECT_EQ(record.FindOnLine(nullptr), nullptr);
}

TEST_F(JoinedRecord, NextNodeVisitsEveryMoveOnce) {
  std::vector<KifuMoveNode*> order;
  for (KifuMoveNode* n = record.NextNode(nullptr); n != nullptr; n = record.NextNode(n)) {
    order.push_back(n);
    // Stops a walk that runs in circles; the record holds eight move nodes, the root included.
    ASSERT_LE(order.size(), 20u);
  }
  const std::set<KifuMoveNode*> all = AllMoveNodes(record);
  // Equal sizes together with equal sets prove that no node was missed and none was visited twice.
  EXPECT_EQ(order.size(), all.size());
  EXPECT_EQ(std::set<KifuMoveNode*>(order.begin(), order.end()), all);
  // The move after the joined position comes right after its first parent.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    if (order[i] == joined->parents[0]) {
      EXPECT_EQ(order[i + 1], joined->children[0]);
    }
  }
}

TEST(KifuRecordTest, GoToPlySelectsAndRebuildsUnderALimit) {
  KifuRecord record;
  Append(record, {7776, 3334, 2726, 8384});
  RecordingSink sink;
  record.SetListSink(&sink);
  sink.Take();

  KifuMoveNode* third = record.GoToPly(record.root, 3);
  EXPECT_EQ(third, record.GetLineNode(3));
  // Without a limit the whole line is already listed, so moving along it needs just a selection.
  EXPECT_EQ(sink.Take(), (Calls{"Select(3)"}));
  EXPECT_EQ(record.GoToPly(third, -4), record.root);
  EXPECT_EQ(sink.Take(), (Calls{"Select(0)"}));

  // Writing the field sends nothing, so the list still shows five lines until the next navigation
  // call.
  record.listPlyLimit = 2;
  KifuMoveNode* first = record.GetLineNode(1);
  EXPECT_EQ(record.GoToPly(first, 3), third);
  // With a limit set, the list is rebuilt from the ply of the node given, here 1, up to the limit.
  // The old selection is restored before the new one is sent, and Select(3) is sent even though
  // the last line listed is 2.
  EXPECT_EQ(sink.Take(),
            (Calls{"GetSelection()", "BeginUpdate()", "Select(1)", "Truncate(1)",
                   "AddLine(1：▲７六歩,0,0)", "AddLine(2：△３四歩,0,0)", "EndUpdate()",
                   "Select(0)", "Select(3)"}));
  EXPECT_EQ(sink.lines.size(), 3u);

  // Index 9 is out of range, so the selected parent is used.
  EXPECT_EQ(record.GoBack(third, 9), record.GetLineNode(2));
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(2)", "Truncate(2)",
                                "AddLine(2：△３四歩,0,0)", "EndUpdate()", "Select(0)",
                                "Select(2)"}));
  record.listPlyLimit = -1;
  EXPECT_EQ(record.GoForward(third, 0), record.GetLineNode(4));
  EXPECT_EQ(sink.Take(), (Calls{"Select(4)"}));

  record.EnableListUpdates(false);
  sink.Take();
  record.GoToPly(record.root, 2);
  EXPECT_TRUE(sink.Take().empty());
  // NotifyPly reaches the sink even while list updates are off. A record without a sink returns 0,
  // and asking it to enable updates leaves them off.
  EXPECT_EQ(record.NotifyPly(1), 1);
  EXPECT_EQ(sink.Take(), (Calls{"Select(1)"}));
  KifuRecord bare;
  EXPECT_EQ(bare.NotifyPly(1), 0);
  bare.EnableListUpdates(true);
  EXPECT_FALSE(bare.list_enabled);
}

// --- Changes and the calls they send ---

TEST(KifuRecordTest, AddMoveRebuildsTheListAndReusesAnExistingChild) {
  KifuRecord record;
  RecordingSink sink;
  record.SetListSink(&sink);
  sink.Take();

  KifuMoveNode* pawn = AddAt(record, 0, 7776, 5);
  ASSERT_NE(pawn, nullptr);
  // The move is added at ply 0, and the rebuild starts at that ply because the marks of its line
  // may change as well.
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(0)", "Truncate(0)",
                                std::string("AddLine(") + kStartLine + ",0,-1)",
                                "AddLine(1：▲７六歩,0,5)", "EndUpdate()"}));
  sink.selection = 1;
  KifuMoveNode* reply = AddAt(record, 1, 3334, 12);
  EXPECT_EQ(sink.Take().back(), "Select(1)");  // the user's selection comes back
  EXPECT_EQ(reply->next->ply, 2);

  KifuAnalysis analysis;
  analysis.evaluation = 120;
  // The move exists already, so its node is returned and keeps its 5 seconds; the 99 passed here
  // is not taken over.
  KifuMoveNode* again = record.AddMoveAtPly(
      0, BoardMove(record.root->next->position, 7776), 99, &analysis, -1);
  EXPECT_EQ(again, pawn);
  EXPECT_EQ(again->seconds, 5);
  // The line has two moves, so ply 3 is past its end and there is no position to add to.
  EXPECT_EQ(record.AddMoveAtPly(3, again->move, 0, nullptr, -1), nullptr);
  EXPECT_EQ(record.AddMoveAtPly(-1, again->move, 0, nullptr, -1), nullptr);
  EXPECT_EQ(sink.lines, ExpectedLines(record));
  EXPECT_EQ(sink.lines[2], (RecordingSink::Line{"2：△３四歩", 0, 12}));
}

TEST(KifuRecordTest, DeleteVariationCalls) {
  KifuRecord record;
  Append(record, {7776, 3334});
  AddAt(record, 0, 2726);  // second variation, now selected
  RecordingSink sink;
  record.SetListSink(&sink);
  // The line on show is just 2726. Its mark is 2 because 7776 is a sibling.
  EXPECT_EQ(sink.lines, (Lines{{kStartLine, 0, -1}, {"1：▲２六歩", 2, 0}}));
  sink.Take();

  // Ply 2 exists on the other variation but not on the selected line, and plies are counted along
  // the selected line.
  EXPECT_FALSE(record.DeleteVariation(2, 0));  // no position at ply 2
  EXPECT_FALSE(record.DeleteVariation(1, 0));  // no child there
  EXPECT_TRUE(sink.Take().empty());

  // Index 99 falls back to the selected child, 2726. The remaining child takes over the selection,
  // and its mark drops to 0 because it has no sibling any more.
  ASSERT_TRUE(record.DeleteVariation(0, 99));  // the selected child
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(0)", "Truncate(0)",
                                std::string("AddLine(") + kStartLine + ",0,-1)",
                                "AddLine(1：▲７六歩,0,0)", "AddLine(2：△３四歩,0,0)",
                                "EndUpdate()"}));
  EXPECT_EQ(record.GetLineLength(), 2);
  // The start and the positions after 7776 and 3334 remain. The deleted variation's position must
  // also leave the table, or a later lookup could reach a freed node.
  EXPECT_EQ(CountTable(*record.table), 3);
  ExpectLineThreaded(record);
}

TEST(KifuRecordTest, SelectVariationCalls) {
  KifuRecord record;
  Append(record, {7776, 3334});
  AddAt(record, 1, 8384);
  AddAt(record, 1, 4132);
  RecordingSink sink;
  record.SetListSink(&sink);
  KifuPositionNode* at = record.GetLineNode(1)->next;
  ASSERT_EQ(at->child_count, 3);
  // Puts the selection on child 0 so that the relative steps below start from a known place.
  ASSERT_TRUE(record.SelectVariation(1, 0, false));
  sink.Take();

  // Relative -1 from child 0 of three wraps to child 2.
  ASSERT_TRUE(record.SelectVariation(1, -1, true));
  EXPECT_EQ(at->child_selected, 2);
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(1)", "Truncate(1)",
                                "AddLine(1：▲７六歩,0,0)", "AddLine(2：△３二金,2,0)",
                                "EndUpdate()"}));
  // Relative steps wrap around in both directions: from child 2, four steps on is (2 + 4) % 3 = 0.
  EXPECT_TRUE(record.SelectVariation(1, 4, true));
  EXPECT_EQ(at->child_selected, 0);
  sink.Take();
  // An absolute index has to lie within 0 to 2. It is refused rather than wrapped, and nothing is
  // sent.
  EXPECT_FALSE(record.SelectVariation(1, 3, false));
  EXPECT_FALSE(record.SelectVariation(1, -1, false));
  EXPECT_FALSE(record.SelectVariation(2, 0, true));  // no children at ply 2
  EXPECT_FALSE(record.SelectVariation(5, 0, false));
  EXPECT_TRUE(sink.Take().empty());
  EXPECT_EQ(at->child_selected, 0);
  EXPECT_EQ(sink.lines, ExpectedLines(record));
}

TEST_F(JoinedRecord, SelectJoinRethreadsTheLineToTheRoot) {
  RecordingSink sink;
  record.SetListSink(&sink);
  // The second line (2726 first) was added last and reaches the joined
  // position through its selected parent.
  EXPECT_EQ(sink.lines, (Lines{{kStartLine, 0, -1},
                               {"1：▲２六歩", 2, 0},
                               {"2：△３四歩", 0, 0},
                               {"3：▲７六歩", 4, 0},
                               {"4：△８四歩", 0, 0}}));
  sink.selection = 3;
  sink.Take();

  // Choosing another parent changes how the line gets to ply 3, so the plies before it are
  // relinked up to the root and the list is rebuilt from 0, not from 3. The moves after the joined
  // position stay.
  ASSERT_TRUE(record.SelectJoin(3, 0, false));
  EXPECT_EQ(joined->parent_selected, 0);
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(0)", "Truncate(0)",
                                std::string("AddLine(") + kStartLine + ",0,-1)",
                                "AddLine(1：▲７六歩,2,0)", "AddLine(2：△３四歩,0,0)",
                                "AddLine(3：▲２六歩,4,0)", "AddLine(4：△８四歩,0,0)",
                                "EndUpdate()", "Select(3)"}));
  ExpectLineThreaded(record);
  EXPECT_EQ(record.GetLineNode(4)->next, joined->children[0]->next);

  // A relative step of 1 from parent 0 gives parent 1, the line that starts with 2726 again.
  ASSERT_TRUE(record.SelectJoin(3, 1, true));
  EXPECT_EQ(joined->parent_selected, 1);
  EXPECT_EQ(record.GetLineNode(1)->move.from_file, 2);
  ExpectLineThreaded(record);
  EXPECT_FALSE(record.SelectJoin(3, 2, false));
  EXPECT_FALSE(record.SelectJoin(5, 0, false));
  EXPECT_EQ(sink.lines, ExpectedLines(record));
}

TEST_F(JoinedRecord, SetCommentSendsTheLinesMarks) {
  RecordingSink sink;
  record.SetListSink(&sink);
  sink.Take();
  // Trailing blanks are cut before the text is stored. The line already carries 4 for the join,
  // and the comment adds 1.
  ASSERT_TRUE(record.SetComment(3, "合流  "));
  EXPECT_STREQ(record.GetLineNode(3)->comment.GetText(), "合流");
  EXPECT_EQ(sink.Take(), (Calls{"SetMarks(3,5)"}));
  // After trimming, the text equals the stored one, so this counts as no change and sends nothing.
  EXPECT_FALSE(record.SetComment(3, "合流 \t "));
  EXPECT_TRUE(sink.Take().empty());
  // Ply 1 has a sibling, so its marks are 2 | 1 = 3. Comments alter just the marks of a line, so
  // no rebuild is needed.
  ASSERT_TRUE(record.SetComment(1, "first"));
  EXPECT_EQ(sink.Take(), (Calls{"SetMarks(1,3)"}));
  ASSERT_TRUE(record.SetComment(0, "root"));
  EXPECT_EQ(sink.Take(), (Calls{"SetMarks(0,1)"}));
  // An empty text removes the comment and its bit, leaving 4 for the join.
  ASSERT_TRUE(record.SetComment(3, ""));
  EXPECT_EQ(sink.Take(), (Calls{"SetMarks(3,4)"}));
  EXPECT_FALSE(record.SetComment(5, "x"));
  EXPECT_FALSE(record.SetComment(-1, "x"));
  EXPECT_EQ(sink.lines, ExpectedLines(record));
}

TEST(KifuRecordTest, MoveSeconds) {
  KifuRecord record;
  Append(record, {7776, 3334});
  KifuMoveNode* side = AddAt(record, 0, 2726);
  // Takes the selection back to the first variation, which leaves side off the line.
  record.SelectVariation(0, 0, false);
  // Seconds can be set only for a move on the selected line; another node is refused and stays as
  // it was.
  EXPECT_FALSE(record.SetMoveSeconds(side, 4));
  EXPECT_EQ(side->seconds, 0);
  EXPECT_TRUE(record.SetMoveSeconds(record.GetLineNode(2), 4));
  EXPECT_EQ(record.GetLineNode(2)->seconds, 4);
  EXPECT_FALSE(record.SetMoveSeconds(nullptr, 4));

  RecordingSink sink;
  record.SetListSink(&sink);
  ASSERT_TRUE(record.SetAllMoveSeconds(7));
  // Moves off the line get the value too, and so does the root node. The list still shows -1 for
  // the start line.
  for (KifuMoveNode* n : AllMoveNodes(record)) EXPECT_EQ(n->seconds, 7);
  EXPECT_EQ(sink.lines[0].seconds, -1);
  EXPECT_EQ(sink.lines, ExpectedLines(record));
  // One move's seconds reach its line of the list.
  ASSERT_TRUE(record.SetMoveSeconds(record.GetLineNode(1), 95));
  EXPECT_EQ(sink.lines, ExpectedLines(record));
}

TEST(KifuRecordTest, DeleteAllMovesAndListSwitching) {
  KifuRecord record;
  Append(record, {7776, 3334});
  record.root->comment = "c";
  RecordingSink sink;
  record.SetListSink(&sink);
  record.EnableListUpdates(false);
  sink.Take();
  AddAt(record, 0, 2726);
  EXPECT_TRUE(sink.Take().empty());
  // The change made while updates were off was not queued. Switching them on has to rebuild the
  // list from the record as it is now.
  record.EnableListUpdates(true);
  EXPECT_EQ(sink.lines, ExpectedLines(record));
  sink.Take();

  // Deleting the moves clears the comment on the root as well, although the root itself stays.
  ASSERT_TRUE(record.DeleteAllMoves());
  EXPECT_TRUE(record.root->comment.IsEmpty());
  EXPECT_EQ(record.root->next->child_count, 0);
  EXPECT_EQ(CountTable(*record.table), 1);
  EXPECT_EQ(sink.Take(), (Calls{"GetSelection()", "BeginUpdate()", "Select(0)", "Truncate(0)",
                                std::string("AddLine(") + kStartLine + ",0,-1)", "EndUpdate()",
                                "Select(0)"}));
  // Removing the sink also turns updates off, so the next change finds nobody to notify.
  record.SetListSink(nullptr);
  EXPECT_FALSE(record.list_enabled);
  AddAt(record, 0, 7776);
  EXPECT_TRUE(sink.Take().empty());
}

TEST_F(JoinedRecord, SelectFirstLineAndOrderJoins) {
  record.SelectFirstLine();
  EXPECT_EQ(record.root->next->child_selected, 0);
  // Selecting first children is not enough at a joined position: the parent selected there must be
  // the first line's move too, or going back would lead into the second line.
  EXPECT_EQ(joined->parents[joined->parent_selected], record.GetLineNode(3));
  EXPECT_EQ(record.GetLineNode(1)->move.from_file, 7);
  ExpectLineThreaded(record);

  // Put the parents out of walk order; ordering brings the first line's
  // move back to the front and leaves the marks clear.
  std::swap(joined->parents[0], joined->parents[1]);
  // Keeps the selection on the same move after the swap. OrderJoins must move the index along with
  // it, from 1 to 0.
  joined->parent_selected = 1;
  record.OrderJoins();
  EXPECT_EQ(joined->parents[0], record.GetLineNode(3));
  EXPECT_EQ(joined->parent_selected, 0);
  for (const KifuPositionNode* head : record.table->heads) {
    for (const KifuPositionNode* p = head; p != nullptr; p = p->chain_next) EXPECT_EQ(p->mark, 0u);
  }
}

// --- Copies and installed trees ---

TEST_F(JoinedRecord, CopyKeepsHeadersJoinsAndSelections) {
  record.names[0] = "先";
  record.names[1] = "後";
  record.event = "棋戦";
  for (int i = 0; i < 40; ++i) record.headers->Append(std::to_string(i).c_str());
  // Together with the names and 40 header entries this gives the copy texts to duplicate in nodes,
  // fields and list alike.
  record.GetLineNode(2)->comment = "note";
  // The second line is selected: a copy must not fall back to the first.
  ASSERT_EQ(record.root->next->child_selected, 1);
  RecordingSink sink;
  record.SetListSink(&sink);

  KifuRecord copy(record);
  // The sink belongs to the original's list; sharing it would make changes to the copy appear
  // there.
  EXPECT_EQ(copy.sink, nullptr);
  EXPECT_STREQ(copy.names[0].GetText(), "先");
  EXPECT_STREQ(copy.names[1].GetText(), "後");
  EXPECT_STREQ(copy.event.GetText(), "棋戦");
  ASSERT_EQ(copy.headers->Count(), 40);
  EXPECT_STREQ(copy.headers->Get(39).GetText(), "39");
  EXPECT_EQ(ExpectedLines(copy), ExpectedLines(record));
  ExpectLineThreaded(copy);
  EXPECT_EQ(CountTable(*copy.table), CountTable(*record.table));
  // The joined position must be copied once with two parents. Copying each path separately would
  // turn the join into two positions and also raise the table count.
  EXPECT_EQ(copy.GetLineNode(3)->next->parent_count, 2);
  for (const KifuPositionNode* head : record.table->heads) {
    // Copying may use the marks of the source while it walks, so they have to be back at zero for
    // the next walk.
    for (const KifuPositionNode* p = head; p != nullptr; p = p->chain_next) EXPECT_EQ(p->mark, 0u);
  }
  // The copy stands apart from the original.
  sink.Take();
  copy.DeleteAllMoves();
  EXPECT_TRUE(sink.Take().empty());
  EXPECT_EQ(record.GetLineLength(), 4);
  EXPECT_EQ(sink.lines, ExpectedLines(record));
}

// A tree as a reader hands it over.
struct ReaderTree {
  // Builds the smallest tree that can be installed: a start move, its position and a table that
  // knows the position. There is no destructor because InstallTree takes over the nodes and the
  // table.
  explicit ReaderTree(const KifuPosition& start) {
    root = new KifuMoveNode;
    root->move.type = SASHITE_KAISHI;
    auto* top = new KifuPositionNode;
    top->position = start;
    // The key is worked out from the position before Insert, so the table receives a node with
    // both in place.
    top->position.ComputeHash(top->key);
    top->AddParent(root, -1);
    root->next = top;
    table = new KifuPositionTable;
    table->Insert(top);
  }
  KifuMoveNode* Add(KifuPositionNode* at, int code, bool select) {
    // Without joining, each new move gets a position of its own.
    return at->AddMove(BoardMove(at->position, code), 3, nullptr, -1, table, JoinPolicy::None(),
                       select);
  }
  KifuMoveNode* root;
  KifuPositionTable* table;
};

TEST(KifuRecordTest, InstallTreeReplacesTheRecordAndSelectsTheFirstLine) {
  KifuRecord record;
  Append(record, {7776, 3334});
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  ReaderTree tree(start);
  KifuMoveNode* a = tree.Add(tree.root->next, 2726, true);
  tree.Add(a->next, 8384, true);
  // Leaves a one-move line selected, so the length of 2 checked below can only come from
  // InstallTree going back to the first children.
  tree.Add(tree.root->next, 5756, true);  // selected by the reader, not first
  auto* headers = new TextStringList;
  headers->Append("手合割");
  headers->Append("平手");

  ASSERT_EQ(record.InstallTree(tree.root, tree.table, headers, "S", "G", "D", "T", "E", false), 0);
  // The objects handed over become the record's own; they are not copied, so the pointers stay
  // valid.
  EXPECT_EQ(record.root, tree.root);
  EXPECT_EQ(record.table, tree.table);
  EXPECT_EQ(record.headers, headers);
  EXPECT_STREQ(record.names[0].GetText(), "S");
  EXPECT_STREQ(record.names[1].GetText(), "G");
  EXPECT_STREQ(record.date.GetText(), "D");
  EXPECT_STREQ(record.title.GetText(), "T");
  EXPECT_STREQ(record.event.GetText(), "E");
  EXPECT_EQ(record.GetLineLength(), 2);
  EXPECT_EQ(record.GetLineNode(1), a);
  ExpectLineThreaded(record);
}

TEST(KifuRecordTest, InstallTreeMerges) {
  KifuRecord record;
  Append(record, {7776, 3334});
  record.names[0] = "kept";
  // The tree to merge starts in the middle of the record, after 7776, so the place to attach it
  // has to be found by position.
  KifuPosition after = record.GetLineNode(1)->next->position;
  ReaderTree tree(after);
  KifuMoveNode* same = tree.Add(tree.root->next, 3334, true);
  same->comment = "merged";
  tree.Add(tree.root->next, 8384, false);
  auto* headers = new TextStringList;
  headers->Append("x");

  // When merging, the record keeps its own names and headers and takes over only the moves.
  ASSERT_EQ(record.InstallTree(tree.root, tree.table, headers, "S", "G", "", "", "", true), 0);
  EXPECT_STREQ(record.names[0].GetText(), "kept");
  EXPECT_EQ(record.headers->Count(), 0);
  KifuPositionNode* at = record.GetLineNode(1)->next;
  ASSERT_EQ(at->child_count, 2);
  // 3334 was already there, so the comment goes to the existing move and no second child is made
  // for it.
  EXPECT_STREQ(at->children[0]->comment.GetText(), "merged");
  // The move was at ply 1 in its own tree and has to be renumbered for its new place.
  EXPECT_EQ(at->children[1]->next->ply, 2);
  EXPECT_EQ(CountTable(*record.table), 4);

  // A start that the record does not hold: -1, nothing changes (and the
  // given tree is freed, which the leak checker watches).
  KifuPosition kaku;
  kaku.SetInitial(TEAI_KAKU);
  ReaderTree stranger(kaku);
  stranger.Add(stranger.root->next, 5152, true);
  const Lines before = ExpectedLines(record);
  EXPECT_EQ(record.InstallTree(stranger.root, stranger.table, new TextStringList, "", "", "", "",
                               "", true),
            -1);
  EXPECT_EQ(ExpectedLines(record), before);
  EXPECT_EQ(CountTable(*record.table), 4);
}

// --- Random changes: the list kept up to date call by call equals a full
// rebuild, and the selected line stays threaded. ---

TEST(KifuRecordTest, RandomChangesKeepTheListAndTheLine) {
  int joins_chosen = 0;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    // The seed fixes the whole sequence, so the seed and step printed on failure are enough to
    // repeat it.
    testutil::SplitMix64 rng(seed);
    KifuRecord record;
    RecordingSink sink;
    record.SetListSink(&sink);
    for (int step = 0; step < 250; ++step) {
      const int length = record.GetLineLength();
      const int ply = rng.Below(length + 1);
      KifuPositionNode* at = record.GetLineNode(ply)->next;
      // Half of the draws add moves and the other half share the remaining operations, so the
      // record tends to grow while it is being changed.
      const int op = rng.Below(16);
      if (op < 8) {
        // Few pawn pushes per position, so that lines meet in other orders.
        std::vector<KifuMove> legal = testutil::LegalMoves(at->position);
        std::vector<KifuMove> pawns;
        for (const KifuMove& m : legal) {
          if (m.piece.GetKind() == KOMA_FU && !m.IsDrop()) pawns.push_back(m);
        }
        if (!pawns.empty()) legal = pawns;
        if (legal.empty()) continue;
        // Taking one of the first three moves at most keeps the choice narrow, which makes the
        // same positions turn up again.
        const int pick = rng.Below(std::min(static_cast<int>(legal.size()), 3));
        const JoinPolicy policy =
            rng.Below(3) == 0 ? JoinPolicy::None() : JoinPolicy::FirstCandidate();
        ASSERT_NE(record.AddMoveAtPly(ply, legal[static_cast<size_t>(pick)], rng.Below(60),
                                      nullptr, rng.Below(2) - 1, policy),
                  nullptr);
      } else if (op < 10) {
        // The move of an existing child: it is selected again.
        if (at->child_count == 0) continue;
        const KifuMove again = at->children[rng.Below(at->child_count)]->move;
        ASSERT_NE(record.AddMoveAtPly(ply, again, 0, nullptr, -1), nullptr);
      } else if (op == 10) {
        // The result is not checked, because a position without children is a normal draw here and
        // the call may be refused.
        record.DeleteVariation(ply, rng.Below(3) - 1);
      } else if (op < 13) {
        record.SelectVariation(ply, rng.Below(3) - 1, true);
      } else if (op == 13) {
        // Mostly at a joined position of the line, when there is one.
        int join_ply = ply;
        for (int p = 1; p <= length; ++p) {
          // Each joined position on the line is taken with a chance of one half, and a later one
          // replaces an earlier one. If none is taken, the random ply stays.
          if (record.GetLineNode(p)->next->parent_count > 1 && rng.Below(2) == 0) join_ply = p;
        }
        KifuPositionNode* target = record.GetLineNode(join_ply)->next;
        if (record.SelectJoin(join_ply, rng.Below(3), rng.Below(2) == 0) &&
            target->parent_count > 1) {
          ++joins_chosen;
        }
      } else if (op == 14) {
        record.SetComment(ply, rng.Below(2) == 0 ? "" : "c");
      } else if (rng.Below(4) == 0) {
        record.SelectFirstLine();
        // Selecting the first line is followed by an explicit refresh from ply 0, as the whole
        // line may have changed.
        record.RefreshList(0);
      } else {
        record.GoToPly(record.root, ply);
      }
      ASSERT_EQ(sink.lines, ExpectedLines(record)) << "seed " << seed << " step " << step;
      ExpectLineThreaded(record);
      // ExpectLineThreaded cannot end the test from inside. Stopping here keeps the first bad step
      // from being buried under later ones.
      if (::testing::Test::HasFailure()) return;
    }
    std::set<KifuMoveNode*> walked;
    for (KifuMoveNode* n = record.NextNode(nullptr); n != nullptr; n = record.NextNode(n)) {
      // A failed insertion means that the walk came to a node twice; the comparison below then
      // finds nodes it missed.
      ASSERT_TRUE(walked.insert(n).second);
    }
    EXPECT_EQ(walked, AllMoveNodes(record));
    // Repeats the copy check on a grown record with whatever joins and selections the changes have
    // left.
    KifuRecord copy(record);
    EXPECT_EQ(ExpectedLines(copy), ExpectedLines(record));
  }
  EXPECT_GT(joins_chosen, 10);  // the walk did reach joined positions
}

}  // namespace
