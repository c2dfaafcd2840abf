/*
 * Exercises the tree of a game record, in which move nodes link position nodes and lines that
 * reach one position may share its node, together with the hash table that finds those nodes.
 * Tests grow trees through TestTree::Play, which calls AddMove with a join policy, then check
 * pointers, counts and return values directly. ExpectSoundTree walks a tree from its root move and
 * compares it with its table, and ExpectSameShape compares a tree with its copy. The table tests
 * insert hand-keyed nodes, the StackedDiamonds fixture links its nodes by hand, and the last test
 * runs the operations on seeded random trees.
 */
#include "records/kifu_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "records/kifu_position.h"
#include "tests/records/position_util.h"
#include "tests/records/random_play.h"
#include "tests/records/record_util.h"

namespace {

using testutil::BoardMove;

// A record's tree as the readers build it: root move, root position, table.
class TestTree {
 public:
  // A null start leaves the root with the position its node is constructed with. The new objects
  // belong to the tree and are freed in the destructor.
  explicit TestTree(const KifuPosition* start = nullptr) {
    root_move = new KifuMoveNode;
    root_move->move.type = SASHITE_KAISHI;
    root = new KifuPositionNode;
    if (start != nullptr) root->position = *start;
    // The key must be computed before Insert, because the bucket and the place in the chain both
    // come from it.
    root->position.ComputeHash(root->key);
    root->AddParent(root_move, -1);
    // The link is set from both ends: AddParent records the move in the node, and next leads from
    // the move down to the node. ExpectSoundTree checks that the two agree.
    root_move->next = root;
    table.Insert(root);
  }
  ~TestTree() {
    // DeleteBelow frees the positions and moves under the root move and unlinks them from the
    // table, which still exists because members are destroyed after this body. The root move
    // itself is left over and is deleted here.
    root_move->DeleteBelow(&table);
    delete root_move;
  }
  // The tree owns its nodes through raw pointers, so a copied object would delete the same root
  // move a second time.
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  // Plays the moves one after another from the position; returns the last
  // move node.
  KifuMoveNode* Play(KifuPositionNode* at, std::initializer_list<int> codes,
                     const JoinPolicy& policy = JoinPolicy::FirstCandidate(), int index = -1) {
    KifuMoveNode* last = nullptr;
    for (int code : codes) {
      // BoardMove gets the position reached so far, so a code such as 7776 (from 77 to 76) has to
      // make sense there. A move already present comes back as the existing child, so a line that
      // shares a prefix with an earlier one walks over that prefix again. The final true selects
      // the move among its siblings.
      last = at->AddMove(BoardMove(at->position, code), 0, nullptr, index, &table, policy, true);
      at = last->next;
      // The index places just the first move; the following ones are appended below their own
      // nodes.
      index = -1;
    }
    return last;
  }

  // Holds links to the nodes but does not free them: Reset empties a table and leaves its nodes
  // alive. The freeing goes through the delete methods, which take the table so that they can
  // unlink each node first.
  KifuPositionTable table;
  // Stands above the root as its parent. It has no owner, and that is where a walk towards the top
  // ends.
  KifuMoveNode* root_move;
  KifuPositionNode* root;
};

// Follows the chain of each bucket, so separate nodes that hold equal positions are counted
// separately.
int CountTableNodes(const KifuPositionTable& table) {
  int n = 0;
  for (const KifuPositionNode* head : table.heads) {
    for (const KifuPositionNode* p = head; p != nullptr; p = p->chain_next) ++n;
  }
  return n;
}

// Lists each position below the root move once, however many lines lead to it. The root comes
// first, and the order depends on the child order and not on addresses, so seeded tests can pick
// nodes by index and repeat their choice. The root move must have a position below it.
std::vector<KifuPositionNode*> Reachable(KifuMoveNode* root_move) {
  std::vector<KifuPositionNode*> out;
  std::set<KifuPositionNode*> seen;
  std::vector<KifuPositionNode*> pending{root_move->next};
  seen.insert(root_move->next);
  while (!pending.empty()) {
    KifuPositionNode* node = pending.back();
    pending.pop_back();
    out.push_back(node);
    for (int i = 0; i < node->child_count; ++i) {
      KifuPositionNode* below = node->children[i]->next;
      // A node enters the set when it is pushed, not when it is popped; otherwise a join reached
      // from two pending parents would be listed twice. A move without a position below it is
      // passed over.
      if (below != nullptr && seen.insert(below).second) pending.push_back(below);
    }
  }
  return out;
}

// The graph's links agree both ways, positions follow from their moves,
// nothing leads back up, and the table holds exactly the reachable nodes.
void ExpectSoundTree(KifuMoveNode* root_move, const KifuPositionTable& table) {
  const std::vector<KifuPositionNode*> nodes = Reachable(root_move);
  // Comparing the totals catches a node that was deleted from the tree but stayed in the table,
  // which the lookups below would not notice.
  EXPECT_EQ(CountTableNodes(table), static_cast<int>(nodes.size()));
  for (KifuPositionNode* node : nodes) {
    // FindNode may return an earlier node with an equal position, as happens after a repetition,
    // so this asks for some match and not for the node itself.
    EXPECT_EQ(table.FindNode(node) != nullptr, true);
    // This holds for the root as well, since the root move counts as its parent.
    EXPECT_GT(node->parent_count, 0);
    EXPECT_TRUE(node->child_count == 0 || node->child_selected < node->child_count);
    EXPECT_TRUE(node->parent_selected < node->parent_count);
    for (int i = 0; i < node->parent_count; ++i) EXPECT_EQ(node->parents[i]->next, node);
    for (int i = 0; i < node->child_count; ++i) {
      KifuMoveNode* m = node->children[i];
      // A failed ASSERT returns from this helper alone, which is enough to avoid the null
      // dereferences below; the calling test goes on.
      ASSERT_EQ(m->owner, node);
      ASSERT_NE(m->next, nullptr);
      EXPECT_GE(m->next->FindParent(m), 0);
      // The move is replayed on a copy of the position, so a join to a node that holds some other
      // position fails here.
      KifuPosition after = node->position;
      after.MakeMove(m->move);
      EXPECT_TRUE(after.Equals(m->next->position));
      // HasAncestor also answers true for the node itself, so a move that leads back to its own
      // position is caught along with longer loops.
      EXPECT_FALSE(node->HasAncestor(m->next)) << "cycle";
    }
  }
}

// The copy matches the source node for node: one copy per source position,
// the same moves, and parents in the same order.
void ExpectSameShape(KifuMoveNode* source_root, KifuMoveNode* copy_root) {
  std::map<const KifuPositionNode*, const KifuPositionNode*> node_map;
  // The root moves are paired in advance because they are nobody's children, yet the parent check
  // at the end has to look them up.
  std::map<const KifuMoveNode*, const KifuMoveNode*> move_map{{source_root, copy_root}};
  std::set<const KifuPositionNode*> copies;
  std::vector<std::pair<const KifuPositionNode*, const KifuPositionNode*>> pending{
      {source_root->next, copy_root->next}};
  node_map[source_root->next] = copy_root->next;
  while (!pending.empty()) {
    auto [s, c] = pending.back();
    pending.pop_back();
    ASSERT_NE(s, c);
    // Each source position is popped once, so a copy that turns up a second time means two source
    // positions were folded into one.
    EXPECT_TRUE(copies.insert(c).second);
    EXPECT_EQ(c->ply, s->ply);
    EXPECT_EQ(c->key[0], s->key[0]);
    EXPECT_EQ(c->key[1], s->key[1]);
    EXPECT_TRUE(c->position.Equals(s->position));
    ASSERT_EQ(c->child_count, s->child_count);
    // The selection is not carried over: a copied position starts with its first child selected,
    // whatever the source had chosen.
    EXPECT_EQ(c->child_selected, 0);
    for (int i = 0; i < s->child_count; ++i) {
      const KifuMoveNode* sm = s->children[i];
      const KifuMoveNode* cm = c->children[i];
      EXPECT_EQ(cm->move, sm->move);
      EXPECT_EQ(cm->seconds, sm->seconds);
      EXPECT_EQ(cm->analysis.evaluation, sm->analysis.evaluation);
      EXPECT_STREQ(cm->comment.GetText(), sm->comment.GetText());
      EXPECT_EQ(cm->owner, c);
      move_map[sm] = cm;
      // The first visit to a position fixes its partner. Any later move that leads to the same
      // source position must then lead to that same partner in the copy.
      auto found = node_map.find(sm->next);
      if (found == node_map.end()) {
        node_map[sm->next] = cm->next;
        pending.emplace_back(sm->next, cm->next);
      } else {
        EXPECT_EQ(found->second, cm->next) << "a joined position was copied twice";
      }
    }
  }
  // Parents are compared after the walk, because a join can be popped before the moves of its
  // other parents have been paired.
  for (auto [s, c] : node_map) {
    ASSERT_EQ(c->parent_count, s->parent_count);
    // In a copy the last parent is the selected one, so a join with three parents has index 2
    // selected.
    EXPECT_EQ(c->parent_selected, c->parent_count - 1);
    for (int i = 0; i < s->parent_count; ++i) EXPECT_EQ(move_map[s->parents[i]], c->parents[i]);
  }
}

// A lone node with a crafted key (position as constructed).
KifuPositionNode* KeyedNode(uint32_t word0, uint32_t word1) {
  auto* node = new KifuPositionNode;
  // The key is not the hash of the position, so the test can choose the bucket and force equal
  // keys. The caller owns the node and has to unlink it before deleting it.
  node->key[0] = word0;
  node->key[1] = word1;
  return node;
}

// Returns the nodes of one bucket in chain order and checks on the way that the backward links
// mirror the forward ones and that the head has none.
std::vector<KifuPositionNode*> Chain(const KifuPositionTable& table, int bucket) {
  std::vector<KifuPositionNode*> out;
  for (KifuPositionNode* p = table.heads[bucket]; p != nullptr; p = p->chain_next) {
    if (p->chain_next != nullptr) {
      EXPECT_EQ(p->chain_next->chain_prev, p);
    }
    out.push_back(p);
  }
  if (!out.empty()) {
    EXPECT_EQ(out.front()->chain_prev, nullptr);
  }
  return out;
}

// --- Table ---

TEST(KifuPositionTableTest, ChainsStaySortedAndFindableThroughRemovals) {
  KifuPositionTable table;
  // All in bucket 5: (w1 ^ w0) % 997 == 5.
  KifuPositionNode* a = KeyedNode(5, 0);         // key (w1 0, w0 5)
  KifuPositionNode* b = KeyedNode(997 + 5, 0);   // (0, 1002)
  KifuPositionNode* c = KeyedNode(0, 5);         // (5, 0)
  KifuPositionNode* c2 = KeyedNode(0, 5);        // equal key, inserted later
  KifuPositionNode* other = KeyedNode(6, 0);     // bucket 6
  for (KifuPositionNode* n : {c, b, a, c2, other}) EXPECT_EQ(table.Insert(n), 0);
  // The bucket takes both key words, but the order in the chain goes by word 1 first and word 0
  // second. That is why 1002 in word 0 (b) still comes before 5 in word 1 (c).
  ASSERT_EQ(KifuPositionTable::BucketOf(a->key), 5);
  EXPECT_EQ(Chain(table, 5), (std::vector<KifuPositionNode*>{a, b, c, c2}));
  EXPECT_EQ(table.Insert(b), -1) << "a linked node is not linked twice";
  EXPECT_EQ(Chain(table, 5).size(), 4u);

  // Equal key and equal position: the first inserted is found, for either.
  EXPECT_EQ(table.FindNode(c2), c);
  // The positions now differ while the keys stay equal, so the lookup has to pass c and go on to
  // c2 instead of stopping at the first equal key.
  c->position.SetSquare(5, 5, KOMA_FU);
  EXPECT_EQ(table.FindNode(c2), c2);

  // Removing the head keeps the rest of the bucket findable.
  EXPECT_EQ(table.Remove(a), 0);
  EXPECT_EQ(a->chain_next, nullptr);
  // A second removal of the same node answers -1 and must leave the chain of the others as it was.
  EXPECT_EQ(table.Remove(a), -1);
  EXPECT_EQ(table.FindNode(b), b);
  EXPECT_EQ(table.FindNode(c), c);
  EXPECT_EQ(Chain(table, 5), (std::vector<KifuPositionNode*>{b, c, c2}));
  EXPECT_EQ(table.Remove(c), 0);
  EXPECT_EQ(Chain(table, 5), (std::vector<KifuPositionNode*>{b, c2}));
  EXPECT_EQ(table.Remove(c2), 0);
  EXPECT_EQ(table.Remove(c2), -1);

  // Reset unlinks what is left, here b and other, without freeing it, so the nodes can still be
  // read and are deleted by hand at the end.
  table.Reset();
  EXPECT_EQ(CountTableNodes(table), 0);
  EXPECT_EQ(b->chain_next, nullptr);
  EXPECT_EQ(b->chain_prev, nullptr);
  EXPECT_EQ(table.FindNode(other), nullptr);
  for (KifuPositionNode* n : {a, b, c, c2, other}) delete n;
}

// Against a model of the chains (sorted by key, equal keys in the order of
// insertion): random inserts and removals over few keys, so that long runs
// of equal keys form, keep every chain, FindNode and the answers the same.
TEST(KifuPositionTableTest, RunsOfEqualKeysAgreeWithTheModel) {
  std::mt19937 rng(2718);
  KifuPositionTable table;
  std::vector<KifuPositionNode*> nodes;
  // Keys: a few per bucket 3 and 4, in both words.
  const uint32_t keys[][2] = {{3, 0}, {1000, 0}, {0, 3}, {997 * 5 + 3, 0}, {4, 0}, {0, 4}, {1, 5}};
  for (int i = 0; i < 600; ++i) {
    const auto& k = keys[rng() % std::size(keys)];
    nodes.push_back(KeyedNode(k[0], k[1]));
    // Some positions differ under an equal key: FindNode must pass over them.
    if (rng() % 3 == 0) nodes.back()->position.SetSquare(5, 5, KOMA_FU);
  }
  std::map<int, std::vector<KifuPositionNode*>> model;  // bucket -> chain
  // The same order as the table's: word 1 decides, and word 0 counts when word 1 is equal.
  auto key_less = [](const KifuPositionNode* a, const KifuPositionNode* b) {
    return a->key[1] != b->key[1] ? a->key[1] < b->key[1] : a->key[0] < b->key[0];
  };
  std::set<KifuPositionNode*> linked;
  for (int step = 0; step < 4000; ++step) {
    KifuPositionNode* node = nodes[rng() % nodes.size()];
    std::vector<KifuPositionNode*>& chain = model[KifuPositionTable::BucketOf(node->key)];
    if (linked.count(node) == 0) {
      ASSERT_EQ(table.Insert(node), 0);
      // upper_bound gives the place behind the entries with an equal key, so among them the order
      // of insertion is kept; lower_bound would put the new node in front.
      chain.insert(std::upper_bound(chain.begin(), chain.end(), node, key_less), node);
      linked.insert(node);
    } else {
      ASSERT_EQ(table.Remove(node), 0);
      EXPECT_EQ(table.Remove(node), -1);
      chain.erase(std::find(chain.begin(), chain.end(), node));
      linked.erase(node);
    }
    // Comparing everything is slow with 600 probes, so it is done on every 50th step, 80 times in
    // total.
    if (step % 50 != 0) continue;
    for (const auto& [bucket, expected] : model) ASSERT_EQ(Chain(table, bucket), expected);
    // Unlinked nodes are probed too. For them the answer is another node with equal key and
    // position, or null when the chain holds none.
    for (KifuPositionNode* probe : nodes) {
      KifuPositionNode* expected = nullptr;
      for (KifuPositionNode* n : model[KifuPositionTable::BucketOf(probe->key)]) {
        if (n->key[0] == probe->key[0] && n->key[1] == probe->key[1] &&
            n->position.Equals(probe->position)) {
          expected = n;
          break;
        }
      }
      ASSERT_EQ(table.FindNode(probe), expected);
    }
  }
  table.Reset();
  for (KifuPositionNode* n : nodes) delete n;
}

TEST(KifuPositionTableTest, FindPositionUsesTheHashOfThePosition) {
  TestTree tree;
  KifuMoveNode* m = tree.Play(tree.root, {7776, 3334});
  EXPECT_EQ(tree.table.FindPosition(m->next->position), m->next);
  EXPECT_EQ(tree.table.FindPosition(tree.root->position), tree.root);
  // Changing just the side to move makes it a different position, so the lookup must not return
  // the node with the same board.
  KifuPosition elsewhere = m->next->position;
  elsewhere.teban = 1 - elsewhere.teban;
  EXPECT_EQ(tree.table.FindPosition(elsewhere), nullptr);
}

// --- Adding moves ---

TEST(KifuTreeTest, AddMoveReturnsAnExistingChildUntouched) {
  TestTree tree;
  KifuAnalysis analysis;
  analysis.evaluation = 120;
  analysis.predicted_reply = 77;
  const KifuMove pawn = BoardMove(tree.root->position, 7776);
  KifuMoveNode* first = tree.root->AddMove(pawn, 5, &analysis, -1, &tree.table,
                                           JoinPolicy::None(), true);
  EXPECT_EQ(first->analysis.predicted_reply, 77);
  EXPECT_EQ(first->next->ply, 1);
  first->comment = "note";
  // A second child takes over the selection, so the calls below can show whether asking for the
  // pawn move again changes it.
  KifuMoveNode* other = tree.Play(tree.root, {2726});
  EXPECT_EQ(tree.root->child_selected, 1);

  // The new seconds (99) and the null analysis must be ignored because the move exists. The last
  // argument is false, so the selection stays as well.
  KifuMoveNode* again = tree.root->AddMove(pawn, 99, nullptr, -1, &tree.table,
                                           JoinPolicy::None(), false);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->seconds, 5);
  EXPECT_STREQ(again->comment.GetText(), "note");
  EXPECT_EQ(again->analysis.evaluation, 120);
  EXPECT_EQ(tree.root->child_selected, 1) << "no selection asked";
  tree.root->AddMove(pawn, 0, nullptr, -1, &tree.table, JoinPolicy::None(), true);
  EXPECT_EQ(tree.root->child_selected, 0);
  EXPECT_EQ(tree.root->child_count, 2);
  EXPECT_EQ(other->analysis.evaluation, 0) << "no analysis given: cleared";

  // Without a table the caller links the positions.
  KifuPositionNode loose;
  KifuMoveNode* unlinked = loose.AddMove(pawn, 0, nullptr, -1, nullptr,
                                         JoinPolicy::FirstCandidate(), false);
  EXPECT_EQ(unlinked->next, nullptr);
  EXPECT_EQ(unlinked->owner, &loose);
  ExpectSoundTree(tree.root_move, tree.table);
}

// A position met again along the same line (repetition) is never joined;
// one that exists only in a sibling line is joined unless the policy
// declines.
TEST(KifuTreeTest, JoinsVersusRepetitionUnderEachPolicy) {
  struct Case {
    const char* name;
    JoinPolicy policy;
    bool joins;
  };
  int chooser_calls = 0;
  int last_count = 0;
  // The answer is an offset from the last candidate: 0 gives count - 1, a valid index, and 1 gives
  // count, one past the end. A negative answer is passed through as a refusal. With the single
  // candidate of this test the results are 0, 1 and -1.
  auto counting = [&](int answer) {
    return JoinPolicy::Choose([&, answer](KifuPositionNode* const*, int count) {
      ++chooser_calls;
      last_count = count;
      return answer < 0 ? answer : count + answer - 1;
    });
  };
  const Case cases[] = {
      {"none", JoinPolicy::None(), false},
      {"first", JoinPolicy::FirstCandidate(), true},
      {"chooser picks", counting(0), true},
      {"chooser declines", counting(-1), false},
      {"chooser out of range", counting(1), false},
      {"empty chooser", JoinPolicy::Choose(nullptr), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chooser policies share these counters, so they start again from zero for each case.
    chooser_calls = 0;
    TestTree tree;
    KifuMoveNode* a = tree.Play(tree.root, {7776, 3334, 2726}, c.policy);
    // The first two moves reach positions that the other line never had. Just the third meets a
    // candidate, so the chooser is asked once and is shown one node.
    KifuMoveNode* b = tree.Play(tree.root, {2726, 3334, 7776}, c.policy);
    EXPECT_EQ(b->next == a->next, c.joins);
    if (c.joins) {
      EXPECT_EQ(a->next->parent_count, 2);
      // The newer line is added as the last parent and becomes the selected one.
      EXPECT_EQ(a->next->parents[1], b);
      EXPECT_EQ(a->next->parent_selected, 1);
      EXPECT_EQ(a->next->ply, 3);
    }
    // The empty chooser has the same kind but no function to count calls, so it is left out here.
    if (c.policy.kind == JoinPolicy::Kind::kChooser && c.policy.chooser) {
      EXPECT_EQ(chooser_calls, 1);
      EXPECT_EQ(last_count, 1);
    }

    // Rook shuffles back to the start position, twice: each return is a
    // new node, since every earlier copy lies on the line itself.
    chooser_calls = 0;
    KifuMoveNode* back = tree.Play(tree.root, {2838, 8272, 3828, 7282}, c.policy);
    EXPECT_TRUE(back->next->position.Equals(tree.root->position));
    EXPECT_NE(back->next, tree.root);
    KifuMoveNode* again = tree.Play(back->next, {2838, 8272, 3828, 7282}, c.policy);
    EXPECT_NE(again->next, tree.root);
    EXPECT_NE(again->next, back->next);
    // Four moves back to the start position and four more make ply 8; a return joined to an
    // earlier copy would show that copy's smaller ply.
    EXPECT_EQ(again->next->ply, 8);
    EXPECT_EQ(chooser_calls, 0) << "no candidate, no question";
    EXPECT_EQ(tree.root->parent_count, 1);
    ExpectSoundTree(tree.root_move, tree.table);
  }
}

TEST(KifuTreeTest, OnlyPlayedMovesAreJoined) {
  TestTree tree;
  // A later node holds the start position again (below the root, so no
  // ancestor of it): a resignation at the root leaves the position as it
  // is, yet must not lead into that line.
  KifuMoveNode* back = tree.Play(tree.root, {2838, 8272, 3828, 7282});
  // Gives the later copy of the start position a child, so that a wrong join would show as a child
  // below the resignation.
  tree.Play(back->next, {7776});
  KifuMove resign;
  resign.type = SASHITE_TORYO;
  resign.piece = 1;
  KifuMoveNode* end = tree.root->AddMove(resign, 0, nullptr, -1, &tree.table,
                                         JoinPolicy::FirstCandidate(), false);
  ASSERT_NE(end->next, nullptr);
  EXPECT_NE(end->next, back->next);
  EXPECT_EQ(end->next->child_count, 0);
  EXPECT_EQ(end->next->ply, 1);
  EXPECT_TRUE(end->next->position.Equals(tree.root->position));

  // The same for a move the position does not allow.
  KifuMove illegal(5, 5, 5, 4, KOMA_FU, 0, 0, SASHITE_NORMAL);
  KifuMoveNode* bad = tree.root->AddMove(illegal, 0, nullptr, -1, &tree.table,
                                         JoinPolicy::FirstCandidate(), false);
  EXPECT_NE(bad->next, back->next);
  // The node below the resignation also holds the start position and is no ancestor of the root. A
  // join with it would give two parents here, so one parent rules that out too.
  EXPECT_EQ(bad->next->parent_count, 1);
  ExpectSoundTree(tree.root_move, tree.table);
}

TEST(KifuTreeTest, AKeyCollisionIsNoJoinCandidate) {
  TestTree tree;
  KifuMoveNode* a = tree.Play(tree.root, {7776, 3334, 2726});
  // A node with the same key but another position, after the real one.
  KifuPositionNode* impostor = KeyedNode(a->next->key[0], a->next->key[1]);
  impostor->position.SetInitial(TEAI_KAKU);
  tree.table.Insert(impostor);
  // Stays -1 if the chooser is never asked, which tells that case apart from a call with no
  // candidates.
  int seen = -1;
  auto last = JoinPolicy::Choose([&](KifuPositionNode* const* candidates, int count) {
    seen = count;
    for (int i = 0; i < count; ++i) EXPECT_NE(candidates[i], impostor);
    return count - 1;
  });
  KifuMoveNode* b = tree.Play(tree.root, {2726, 3334, 7776}, last);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(b->next, a->next);
  // The node has no parent move, so deleting the tree would not reach it; it must leave the table
  // before it is freed.
  tree.table.Remove(impostor);
  delete impostor;
}

// --- Arrays and selections ---

TEST(KifuTreeTest, ChildrenGrowBy8AndParentsBy4) {
  TestTree tree;
  const int pawns[9] = {1716, 2726, 3736, 4746, 5756, 6766, 7776, 8786, 9796};
  for (int i = 0; i < 8; ++i) tree.Play(tree.root, {pawns[i]});
  // The eighth child just fills the first block; the ninth needs a second one, and the capacity
  // goes from 8 to 16. The loop below shows that the entries survive the move to the larger array.
  EXPECT_EQ(tree.root->child_capacity, 8);
  tree.Play(tree.root, {pawns[8]});
  EXPECT_EQ(tree.root->child_capacity, 16);
  EXPECT_EQ(tree.root->child_count, 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(tree.root->children[i]->move, BoardMove(tree.root->position, pawns[i]));
  }

  KifuPositionNode target;
  std::vector<KifuMoveNode> moves(6);
  // With index -1 a parent is appended and its index returned, so the answers run from 0 to 3. A
  // newly added parent also becomes the selected one.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(target.AddParent(&moves[i], -1), i);
  EXPECT_EQ(target.parent_capacity, 4);
  EXPECT_EQ(target.AddParent(&moves[4], -1), 4);
  EXPECT_EQ(target.parent_capacity, 8);
  EXPECT_EQ(target.parent_selected, 4);
  EXPECT_EQ(target.AddParent(&moves[2], 0), 2) << "an existing parent keeps its place";
  EXPECT_EQ(target.parent_selected, 4);
  // Inserting at 1 moves the later entries up by one, so the second move is found at index 2
  // afterwards.
  EXPECT_EQ(target.AddParent(&moves[5], 1), 1);
  EXPECT_EQ(target.parent_selected, 1);
  EXPECT_EQ(target.parents[2], &moves[1]);
  EXPECT_EQ(target.parent_count, 6);
  EXPECT_FALSE(target.RemoveParent(nullptr));
}

// Inserting or removing an entry before the selected one keeps the same
// entry selected; removing the selected last entry falls back to 0.
TEST(KifuTreeTest, SelectionFollowsItsEntry) {
  TestTree tree;
  tree.Play(tree.root, {7776});
  KifuMoveNode* chosen = tree.Play(tree.root, {2726});
  ASSERT_EQ(tree.root->child_selected, 1);
  // The insertion at the front does not ask for selection, so the selected index has to go from 1
  // to 2 to stay on the same move. Deleting the front entry below brings it back to 1.
  KifuMoveNode* inserted = tree.root->AddMove(BoardMove(tree.root->position, 5756), 0, nullptr, 0,
                                              &tree.table, JoinPolicy::None(), false);
  EXPECT_EQ(tree.root->children[0], inserted);
  EXPECT_EQ(tree.root->GetChild(tree.root->child_selected), chosen);
  tree.root->DeleteChild(0, &tree.table);
  EXPECT_EQ(tree.root->GetChild(tree.root->child_selected), chosen);
  tree.root->DeleteChild(-1, &tree.table);  // the selected one
  EXPECT_EQ(tree.root->child_count, 1);
  EXPECT_EQ(tree.root->child_selected, 0);
  // An index past the end still deletes when a child is there: one child is left, and it goes. The
  // next call finds an empty list and answers false.
  EXPECT_TRUE(tree.root->DeleteChild(5, &tree.table));
  EXPECT_FALSE(tree.root->DeleteChild(0, &tree.table));
  tree.root->RemoveChild(0);  // out of range: nothing
  EXPECT_EQ(CountTableNodes(tree.table), 1);
  ExpectSoundTree(tree.root_move, tree.table);
}

// --- Deleting ---

TEST(KifuTreeTest, DeletingOneOfTwoJoinedLinesKeepsTheSharedPart) {
  for (int doomed = 0; doomed < 2; ++doomed) {
    SCOPED_TRACE(doomed);
    TestTree tree;
    KifuMoveNode* a = tree.Play(tree.root, {7776, 3334, 2726});
    KifuMoveNode* b = tree.Play(tree.root, {2726, 3334, 7776});
    KifuPositionNode* shared = a->next;
    ASSERT_EQ(b->next, shared);
    KifuMoveNode* after = tree.Play(shared, {8384, 2625});
    // Copied by value, because the node it comes from is freed by the deletion below.
    const KifuPosition line_start = tree.root->children[doomed]->next->position;
    // The root, two positions private to each line, the shared one and the two below it make 1 + 4
    // + 1 + 2 = 8. Deleting one line takes away its two private positions and leaves 6.
    EXPECT_EQ(CountTableNodes(tree.table), 8);

    EXPECT_TRUE(tree.root->DeleteChild(doomed, &tree.table));
    EXPECT_EQ(CountTableNodes(tree.table), 6);
    EXPECT_EQ(tree.table.FindPosition(line_start), nullptr);
    EXPECT_EQ(tree.table.FindNode(shared), shared);
    ASSERT_EQ(shared->parent_count, 1);
    EXPECT_EQ(shared->parents[0], doomed == 0 ? b : a);
    EXPECT_EQ(shared->parent_selected, 0);
    EXPECT_EQ(shared->children[0]->next->children[0], after);
    ExpectSoundTree(tree.root_move, tree.table);

    // The remaining line was the last parent of the shared position, so this time the shared part
    // goes as well and the root alone stays in the table.
    EXPECT_TRUE(tree.root->DeleteChildren(&tree.table));
    EXPECT_EQ(tree.root->child_count, 0);
    EXPECT_EQ(CountTableNodes(tree.table), 1);
  }
}

TEST(KifuTreeTest, DeleteBelowTheRootEmptiesTheTable) {
  auto* tree = new TestTree;
  tree->Play(tree->root, {7776, 3334, 2726});
  tree->Play(tree->root, {2726, 3334, 7776});
  KifuPositionTable* table = &tree->table;
  // The root position itself goes too, since it lies below the root move; the tree's root pointer
  // must not be used after this.
  tree->root_move->DeleteBelow(table);
  EXPECT_EQ(tree->root_move->next, nullptr);
  EXPECT_EQ(CountTableNodes(*table), 0);
  delete tree;  // deleting below again is harmless
}

// --- Stacked joins ---

// Forty diamonds stacked: every level splits into two lines that meet
// again, so the bottom has 2^40 paths to the top. Every node holds the same
// position (gote to move) and sits in the table.
class StackedDiamonds : public ::testing::Test {
 protected:
  // The 40 levels need 1 + 3 * 40 = 121 nodes. A walk that visits each node once ends at once,
  // while one that follows each path separately would take 2^40 walks, about a million million.
  static constexpr int kLevels = 40;

  void SetUp() override {
    same.SetInitial(TEAI_HIRATE);
    same.teban = 1;
    root_move = new KifuMoveNode;
    // The first level is built by hand because its parent is the root move, which has no owner and
    // so cannot come from Link.
    levels.push_back(NewNode());
    levels[0]->AddParent(root_move, -1);
    root_move->next = levels[0];
    for (int i = 0; i < kLevels; ++i) {
      KifuPositionNode* top = levels.back();
      KifuPositionNode* bottom = NewNode();
      for (int side = 0; side < 2; ++side) {
        // Each side has its own middle node, and both lead to the same bottom, so a bottom gets
        // two parents and a middle one.
        KifuPositionNode* middle = NewNode();
        Link(top, middle, side);
        Link(middle, bottom, 0);
      }
      levels.push_back(bottom);
    }
  }
  void TearDown() override {
    // Nodes that a test adds must be linked below the root move, or they would not be freed here
    // and the table would not come out empty.
    root_move->DeleteBelow(&table);
    delete root_move;
    EXPECT_EQ(CountTableNodes(table), 0);
  }

  KifuPositionNode* NewNode() {
    auto* node = new KifuPositionNode;
    node->position = same;
    node->position.ComputeHash(node->key);
    table.Insert(node);
    return node;
  }
  // Moves only need to differ among siblings here.
  static void Link(KifuPositionNode* from, KifuPositionNode* to, int tag) {
    auto* m = new KifuMoveNode;
    m->move.to_file = static_cast<int8_t>(tag + 1);
    m->owner = from;
    m->next = to;
    // AddChild and AddParent each record one end of the link, so both are needed, together with
    // the owner and next set above.
    from->AddChild(m, -1, false);
    to->AddParent(m, -1);
  }

  KifuPosition same;
  KifuPositionTable table;
  KifuMoveNode* root_move = nullptr;
  // The tops of the diamonds from first to last: entry 0 is the root, and the back is the last
  // bottom, which has no children.
  std::vector<KifuPositionNode*> levels;
};

TEST_F(StackedDiamonds, HasAncestorVisitsEachNodeOnce) {
  KifuPositionNode* bottom = levels.back();
  KifuPositionNode outsider;
  // Nothing matches, so the search has to exhaust all the nodes above the bottom. This is the call
  // that would not come to an end if shared parents were searched again for each path.
  EXPECT_FALSE(bottom->HasAncestor(&outsider));
  EXPECT_TRUE(bottom->HasAncestor(levels.front()));
  EXPECT_TRUE(bottom->HasAncestor(bottom));
  EXPECT_TRUE(bottom->HasAncestor(levels.front()->children[0]->next));
  EXPECT_FALSE(levels.front()->HasAncestor(bottom));
  // The next level lies below this one, and the search goes upwards only.
  EXPECT_FALSE(levels[20]->HasAncestor(levels[21]));
}

TEST_F(StackedDiamonds, AddMoveBelowThemJoinsTheOneLineOutside) {
  // A side line off the top holding the same position: the only candidate
  // that is not above the bottom.
  KifuPositionNode* aside = NewNode();
  Link(levels.front(), aside, 7);
  // The bottom holds the position one rook move before.
  KifuPositionNode* bottom = levels.back();
  // The node has to leave the table before its key changes, since its bucket and its place in the
  // chain depend on the key. It is inserted again once the new hash is known.
  table.Remove(bottom);
  bottom->position.SetSquare(2, 8, 0);
  bottom->position.SetSquare(3, 8, KOMA_HI);
  bottom->position.teban = 0;
  bottom->position.ComputeHash(bottom->key);
  table.Insert(bottom);

  // The rook goes from 38 to 28 and gives back the common position with gote to move. 122 nodes
  // are in the table by then: 120 above the bottom that hold this position and would close a loop,
  // the bottom itself, and the one aside.
  KifuMoveNode* m = bottom->AddMove(BoardMove(bottom->position, 3828), 0, nullptr, -1, &table,
                                    JoinPolicy::FirstCandidate(), false);
  EXPECT_EQ(m->next, aside);
  EXPECT_EQ(aside->parent_count, 2);

  // Copy, delete and reorder the whole stack too.
  table.ClearMarks();
  KifuPositionTable copy_table;
  // The null owner makes the copy a root move of its own. Its nodes go into a separate table, so
  // the source table keeps its count.
  KifuMoveNode* copy = root_move->CopyInto(nullptr, &copy_table);
  ExpectSameShape(root_move, copy);
  EXPECT_EQ(CountTableNodes(copy_table), CountTableNodes(table));
  copy->DeleteBelow(&copy_table);
  delete copy;
  table.ClearMarks();
  root_move->OrderJoinsBelow();
  for (KifuPositionNode* node : Reachable(root_move)) {
    // The ordering leaves in each mark how many parents it came through, so a full count shows
    // that each incoming move was seen exactly once. The marks stay behind and are cleared
    // afterwards.
    EXPECT_EQ(node->mark, static_cast<uintptr_t>(node->parent_count));
  }
  table.ClearMarks();
}

// --- Copying ---

TEST(KifuTreeTest, CopyKeepsJoinsOnceWithTheirParentsInOrder) {
  TestTree tree;
  // Three ways into one position, by which pawn sente pushes last.
  KifuMoveNode* a = tree.Play(tree.root, {7776, 3334, 2726, 8384, 5756});
  tree.Play(tree.root, {7776, 3334, 5756, 8384, 2726});
  tree.Play(tree.root, {5756, 3334, 2726, 8384, 7776});
  ASSERT_EQ(a->next->parent_count, 3);
  // A comment below the join lets the comparison see that the shared part was copied with its
  // contents.
  tree.Play(a->next, {8485, 2625})->comment = "later";
  a->seconds = 12;
  a->analysis.evaluation = -300;
  tree.root_move->comment = "start";
  tree.Play(tree.root, {2838, 8272, 3828, 7282});  // repetition, not joined

  // The marks belong to the source nodes, so they are cleared before the copy and again after it,
  // as no later step may find old values there.
  tree.table.ClearMarks();
  KifuPositionTable copy_table;
  KifuMoveNode* copy = tree.root_move->CopyInto(nullptr, &copy_table);
  tree.table.ClearMarks();
  EXPECT_EQ(copy->owner, nullptr);
  EXPECT_STREQ(copy->comment.GetText(), "start");
  ExpectSameShape(tree.root_move, copy);
  ExpectSoundTree(copy, copy_table);

  // The copy stands on its own: deleting a line in it leaves the source.
  const int source_nodes = CountTableNodes(tree.table);
  // This removes the first line from the copy, while its joined position stays alive through the
  // line that begins with 5756.
  copy->next->DeleteChild(0, &copy_table);
  EXPECT_EQ(CountTableNodes(tree.table), source_nodes);
  ExpectSoundTree(tree.root_move, tree.table);
  ExpectSoundTree(copy, copy_table);
  copy->DeleteBelow(&copy_table);
  delete copy;
}

TEST(KifuTreeTest, CloneOfASubtreeLeavesOutsideParentsOut) {
  TestTree tree;
  KifuMoveNode* a = tree.Play(tree.root, {7776, 3334, 2726});
  KifuMoveNode* b = tree.Play(tree.root, {2726, 3334, 7776});
  ASSERT_EQ(a->next, b->next);
  tree.Play(a->next, {8384});
  tree.Play(tree.root->children[0]->next, {8384});  // a second child below 7776
  KifuPositionNode* top = tree.root->children[0]->next;

  tree.table.ClearMarks();
  KifuPositionTable copy_table;
  // Clone starts from a position in the middle of the tree and not from a move, so the result has
  // no parent although its ply stays 1.
  KifuPositionNode* clone = top->Clone(&copy_table);
  tree.table.ClearMarks();
  EXPECT_EQ(clone->parent_count, 0);
  EXPECT_EQ(clone->ply, 1);
  ASSERT_EQ(clone->child_count, 2);
  EXPECT_EQ(clone->child_capacity, 8);
  KifuPositionNode* joined_copy = clone->children[0]->next->children[0]->next;
  // The source join has two parents, but the line starting with 2726 lies outside the cloned part.
  // Its slot must be dropped, not left as a null entry.
  ASSERT_EQ(joined_copy->parent_count, 1);
  EXPECT_NE(joined_copy->parents[0], nullptr);
  EXPECT_EQ(joined_copy->parents[0]->owner, clone->children[0]->next);
  EXPECT_EQ(joined_copy->child_count, 1);
  // The clone, the positions after 3334 and 2726, the one after 8384 below the join, and the one
  // after 8384 directly below the clone make five.
  EXPECT_EQ(CountTableNodes(copy_table), 5);

  // The copy's arrays take later children and parents beyond the copied
  // count.
  const int more[7] = {3132, 5152, 4142, 6172, 9394, 1314, 7172};
  for (int code : more) {
    clone->AddMove(BoardMove(clone->position, code), 0, nullptr, -1, &copy_table,
                   JoinPolicy::None(), false);
  }
  EXPECT_EQ(clone->child_count, 9);
  EXPECT_EQ(clone->child_capacity, 16);
  std::vector<KifuMoveNode> extra(5);
  for (KifuMoveNode& m : extra) joined_copy->AddParent(&m, -1);
  EXPECT_EQ(joined_copy->parent_count, 6);
  // These parents live in a local vector and must be taken off first: a position that still has a
  // parent is kept when a line is deleted, so the join would outlive the clone.
  for (KifuMoveNode& m : extra) joined_copy->RemoveParent(&m);

  // No move leads to the clone, so it is not deleted along with a line: its children go first,
  // then it leaves the table and is freed by hand.
  clone->DeleteChildren(&copy_table);
  copy_table.Remove(clone);
  delete clone;
  EXPECT_EQ(CountTableNodes(copy_table), 0);
}

// --- Merging ---

TEST(KifuTreeTest, MergeAddsMissingMovesJoinsAndAppendsComments) {
  TestTree ours;
  ours.Play(ours.root, {7776, 3334})->comment = "ours.";
  TestTree theirs;
  KifuMoveNode* t = theirs.Play(theirs.root, {7776, 3334});
  t->comment = "theirs.";
  t->seconds = 40;
  theirs.Play(t->next, {2726, 8384});
  // Without joining, the other tree holds the transposed position twice, so the join found later
  // must have been made by the merge itself.
  theirs.Play(theirs.root, {2726, 3334, 7776}, JoinPolicy::None());
  theirs.Play(theirs.root, {5756});

  EXPECT_TRUE(ours.root->MergeFrom(theirs.root, &ours.table));
  ExpectSoundTree(ours.root_move, ours.table);
  ASSERT_EQ(ours.root->child_count, 3);
  KifuMoveNode* merged = ours.root->children[0]->next->children[0];
  EXPECT_STREQ(merged->comment.GetText(), "ours.theirs.");
  EXPECT_EQ(merged->seconds, 0) << "an existing move keeps its time";
  // The position after 2726, which did not exist in this tree before the merge.
  KifuPositionNode* shared = merged->next->children[0]->next;
  EXPECT_EQ(shared->parent_count, 2) << "the transposed line is joined";
  EXPECT_EQ(shared->child_count, 1);
  EXPECT_EQ(ours.root->child_selected, 0);
  // The root, three positions up to the join, the one after 8384, two for the transposed line
  // before it joins, and the one after 5756: 1 + 3 + 1 + 2 + 1 = 8.
  EXPECT_EQ(CountTableNodes(ours.table), 8);

  // Merging needs the table to find joins, so a null one is refused with false.
  EXPECT_FALSE(ours.root->MergeFrom(theirs.root, nullptr));
}

TEST(KifuTreeTest, MergeKeepsLongCommentsWhole) {
  TestTree ours;
  TestTree theirs;
  // The result must have 6000 + 7000 = 13000 characters; comparing the whole text would show a cut
  // at any length.
  const std::string a(6000, 'a');
  const std::string b(7000, 'b');
  ours.Play(ours.root, {7776})->comment = a.c_str();
  theirs.Play(theirs.root, {7776})->comment = b.c_str();
  ours.root->MergeFrom(theirs.root, &ours.table);
  EXPECT_EQ(std::string(ours.root->children[0]->comment.GetText()), a + b);
}

// A joined position of the other tree is merged once, not once per path:
// its moves' comments are appended once.
TEST(KifuTreeTest, MergeWalksJoinedLinesOnce) {
  TestTree theirs;
  KifuMoveNode* a = theirs.Play(theirs.root, {7776, 3334, 2726});
  theirs.Play(theirs.root, {2726, 3334, 7776});
  theirs.Play(a->next, {8384})->comment = "x";
  TestTree ours;
  ours.root->MergeFrom(theirs.root, &ours.table);
  ExpectSoundTree(ours.root_move, ours.table);
  // The probe belongs to the other tree, which works because the lookup compares key and position
  // and not the address.
  KifuPositionNode* shared = ours.table.FindNode(a->next);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->parent_count, 2);
  // Two lines lead to the shared position, so merging once per path would give "xx".
  EXPECT_STREQ(shared->children[0]->comment.GetText(), "x");
}

// --- Ordering joined parents ---

TEST(KifuTreeTest, OrderJoinsPutsParentsInDepthFirstOrder) {
  TestTree tree;
  KifuMoveNode* late = tree.Play(tree.root, {7776, 3334, 2726});
  // The other way in, added later but placed first among the root's
  // children, so a depth-first walk reaches the join through it first.
  KifuMoveNode* early = tree.Play(tree.root, {2726, 3334, 7776}, JoinPolicy::FirstCandidate(), 0);
  KifuPositionNode* shared = late->next;
  ASSERT_EQ(early->next, shared);
  ASSERT_EQ(shared->parents[0], late);
  shared->parent_selected = 0;  // the line through "late" is selected

  tree.table.ClearMarks();
  tree.root_move->OrderJoinsBelow();
  // The parents have changed places, but the selection follows the move and not the index: it goes
  // from 0 to 1 and stays on the late line.
  EXPECT_EQ(shared->parents[0], early);
  EXPECT_EQ(shared->parents[1], late);
  EXPECT_EQ(shared->GetParent(shared->parent_selected), late);
  // The marks count the ways in: two for the join, and one for the root, which is reached from the
  // root move.
  EXPECT_EQ(shared->mark, 2u);
  EXPECT_EQ(tree.root->mark, 1u);
  tree.table.ClearMarks();

  // Already in order: nothing moves.
  tree.root_move->OrderJoinsBelow();
  tree.table.ClearMarks();
  EXPECT_EQ(shared->parents[0], early);
  ExpectSoundTree(tree.root_move, tree.table);
}

// --- Move texts ---

TEST(KifuTreeTest, MoveTextsTakeSameFromTheSelectedParent) {
  // Two sente moves in either order around one gote king move reach the
  // same position; the gote rook can then take the pawn on 56.
  const KifuPosition start = testutil::MakePosition({{99, KOMA_OU},
                                                     {11, KOMA_OU | KOMA_GOTE},
                                                     {55, KOMA_HI | KOMA_GOTE},
                                                     {57, KOMA_FU},
                                                     {39, KOMA_KI}});
  TestTree tree(&start);
  KifuMoveNode* gold_last = tree.Play(tree.root, {5756, 1112, 3938});
  KifuMoveNode* pawn_last = tree.Play(tree.root, {3938, 1112, 5756});
  KifuPositionNode* shared = gold_last->next;
  ASSERT_EQ(pawn_last->next, shared);
  KifuMoveNode* take = tree.Play(shared, {5556});

  // The last move of this line goes to 56, the square where the rook captures, so the text uses
  // the word for the same square. Through the gold line the last move went to 38, and the square
  // is written out.
  shared->parent_selected = shared->FindParent(pawn_last);
  EXPECT_STREQ(take->GetText().GetText(), "△同　飛");
  EXPECT_EQ(&take->GetText(), &take->text);
  shared->parent_selected = shared->FindParent(gold_last);
  // Selecting another parent changes the result for the same move, so the text has to be made anew
  // on each call and not kept from the first one.
  EXPECT_STREQ(take->GetText().GetText(), "△５六飛");
  EXPECT_STREQ(take->text.GetText(), "△５六飛");

  // The reference is to one buffer used by all nodes: the next call, on another node, overwrites
  // what it shows. A caller that needs the text longer has to copy it.
  const TextString& shared_text = gold_last->GetSharedText();
  EXPECT_STREQ(shared_text.GetText(), "▲３八金");
  EXPECT_EQ(&tree.root->children[0]->GetSharedText(), &shared_text);
  EXPECT_STREQ(shared_text.GetText(), "▲５六歩") << "the root's parent matches nothing";
  EXPECT_TRUE(gold_last->text.IsEmpty()) << "the shared text leaves the node's own alone";

  // A root has no owner: the move's own text.
  EXPECT_STREQ(tree.root_move->GetText().GetText(), SashiteText(SASHITE_KAISHI));
}

// --- Differential checks on random trees ---

// The plain recursive walk over every parent path, for small trees.
bool NaiveHasAncestor(const KifuPositionNode* from, const KifuPositionNode* node) {
  // The node counts as its own ancestor, to agree with HasAncestor. Shared parents are walked
  // again for each path, so the cost can double with each join on the way.
  if (from == node) return true;
  for (int i = 0; i < from->parent_count; ++i) {
    const KifuPositionNode* above = from->parents[i]->owner;
    if (above != nullptr && NaiveHasAncestor(above, node)) return true;
  }
  return false;
}

// Random lines of king and gold moves, each pair kept inside a box of four
// squares: plenty of transpositions and repetitions.
void GrowRandomTree(TestTree& tree, uint64_t seed, int lines, int depth) {
  testutil::SplitMix64 rng(seed);
  // The filter looks at the target square: files 4 and 5 with ranks 1 and 2 or 8 and 9. Two pieces
  // on four squares stand in 4 * 3 = 12 ways, so with both sides and the side to move there are at
  // most 12 * 12 * 2 = 288 positions.
  auto in_boxes = [](const KifuMove& m) {
    return (m.to_file == 4 || m.to_file == 5) && (m.to_rank <= 2 || m.to_rank >= 8);
  };
  for (int line = 0; line < lines; ++line) {
    // Listed anew for each line, so a line can branch off from positions that earlier lines added.
    const std::vector<KifuPositionNode*> nodes = Reachable(tree.root_move);
    KifuPositionNode* at = nodes[static_cast<size_t>(rng.Below(static_cast<int>(nodes.size())))];
    for (int ply = 0; ply < depth; ++ply) {
      std::vector<KifuMove> legal;
      for (const KifuMove& m : testutil::LegalMoves(at->position)) {
        if (in_boxes(m)) legal.push_back(m);
      }
      if (legal.empty()) break;
      const KifuMove m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      // The ply stands in as the move's seconds, which gives the copy check varying values. About
      // half of the moves are selected, so the selections vary too.
      at = at->AddMove(m, ply, nullptr, -1, &tree.table, JoinPolicy::FirstCandidate(),
                       rng.Below(2) == 0)
               ->next;
    }
  }
}

TEST(KifuTreeTest, RandomTreesStaySoundThroughCopyMergeAndDelete) {
  const KifuPosition start = testutil::MakePosition(
      {{59, KOMA_OU}, {51, KOMA_OU | KOMA_GOTE}, {49, KOMA_KI}, {41, KOMA_KI | KOMA_GOTE}});
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    TestTree tree(&start);
    GrowRandomTree(tree, seed, 25, 8);
    ExpectSoundTree(tree.root_move, tree.table);
    const std::vector<KifuPositionNode*> nodes = Reachable(tree.root_move);
    int joined = 0;
    for (KifuPositionNode* n : nodes) joined += n->parent_count > 1 ? 1 : 0;
    // Guards the test itself: without any join the checks below would say nothing about shared
    // positions.
    EXPECT_GT(joined, 0);
    for (KifuPositionNode* x : nodes) {
      // Checking a third of the nodes keeps the quadratic comparison short. The start moves with
      // the seed (1, 2, 0, 1, 2), so different thirds are covered from run to run.
      for (size_t j = seed % 3; j < nodes.size(); j += 3) {
        ASSERT_EQ(x->HasAncestor(nodes[j]), NaiveHasAncestor(x, nodes[j]));
      }
    }

    tree.table.ClearMarks();
    KifuPositionTable copy_table;
    KifuMoveNode* copy = tree.root_move->CopyInto(nullptr, &copy_table);
    tree.table.ClearMarks();
    ExpectSameShape(tree.root_move, copy);

    // Merging a tree into its own copy adds no position.
    copy->next->MergeFrom(tree.root, &copy_table);
    EXPECT_EQ(CountTableNodes(copy_table), CountTableNodes(tree.table));
    ExpectSoundTree(copy, copy_table);

    // Merging into an empty record keeps every line of the source.
    TestTree merged(&start);
    merged.root->MergeFrom(tree.root, &merged.table);
    ExpectSoundTree(merged.root_move, merged.table);
    // Follows each path of the source and looks for an equal move in the merged tree. It works in
    // one direction: additional moves in the merged tree would go unnoticed. It is a std::function
    // because the lambda calls itself.
    std::function<void(const KifuPositionNode*, const KifuPositionNode*)> covers =
        [&](const KifuPositionNode* s, const KifuPositionNode* m) {
          for (int i = 0; i < s->child_count; ++i) {
            const KifuMoveNode* sm = s->children[i];
            const KifuMoveNode* mm = nullptr;
            for (int j = 0; j < m->child_count; ++j) {
              if (m->children[j]->move == sm->move) mm = m->children[j];
            }
            ASSERT_NE(mm, nullptr);
            covers(sm->next, mm->next);
          }
        };
    covers(tree.root, merged.root);

    // Deleting variations one by one keeps the rest sound.
    testutil::SplitMix64 rng(seed + 100);
    for (int round = 0; round < 6; ++round) {
      // Each deletion frees nodes, so the list must be built again before the next node is picked.
      const std::vector<KifuPositionNode*> now = Reachable(copy);
      KifuPositionNode* at = now[static_cast<size_t>(rng.Below(static_cast<int>(now.size())))];
      // The index runs from 0 to child_count inclusive, so it is sometimes one past the end, and a
      // position without children is tried with index 0.
      at->DeleteChild(rng.Below(at->child_count + 1), &copy_table);
      ExpectSoundTree(copy, copy_table);
    }
    copy->DeleteBelow(&copy_table);
    delete copy;
    EXPECT_EQ(CountTableNodes(copy_table), 0);
  }
}

}  // namespace
