// The game-record tree: position nodes joined by move nodes, with variations
// and joined lines, and the hash table that finds identical positions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "records/kifu_analysis.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/text_string.h"

class KifuPositionNode;
class KifuPositionTable;

// One move of the record, leading from its owner position to its next one.
// A move node does not own its next position node.
class KifuMoveNode {
 public:
  KifuMoveNode();
  KifuMoveNode(const KifuMoveNode&) = delete;
  KifuMoveNode& operator=(const KifuMoveNode&) = delete;

  // The move's text in relative notation, with "同" against the move by
  // which the owner position was reached along its selected parent, written
  // into the node's own text field.
  const TextString& GetText();
  // The same text in one program-wide string, valid until the next call.
  const TextString& GetSharedText() const;

  // Used on a root move: deletes the whole tree below it (the move itself
  // stays) and clears next.
  void DeleteBelow(KifuPositionTable* table);

  // A deep copy of this move and of everything below it, joins included.
  // The marks of every position node below must be 0; afterwards they hold
  // the copies until the caller clears them. The copy's owner is new_owner;
  // storing it among the owner's children is the caller's part.
  KifuMoveNode* CopyInto(KifuPositionNode* new_owner, KifuPositionTable* table) const;

  // Reorders the parents of every position below this (root) move so that
  // they stand in the order a depth-first walk in child order reaches them;
  // a selected parent stays selected. The marks below must be 0; afterwards
  // they hold visit counts until the caller clears them.
  void OrderJoinsBelow();

  // Grouped by what they hold: the move and what is recorded with it, the
  // links into the tree, the cached text. No code depends on their order.
  KifuMove move;
  int32_t seconds = 0;
  KifuAnalysis analysis;
  TextString comment;
  KifuPositionNode* owner = nullptr;  // position before the move; none for a root
  KifuPositionNode* next = nullptr;   // position after the move
  TextString text;                    // move text last written by GetText
};

// Picks the position to join among the candidates; a negative index or one
// not below count declines the join.
using JoinChooser = std::function<int(KifuPositionNode* const* candidates, int count)>;

// Whether KifuPositionNode::AddMove joins a new move to an identical
// position already in the table.
struct JoinPolicy {
  enum class Kind { kNone, kFirstCandidate, kChooser };

  static JoinPolicy None() { return {}; }
  static JoinPolicy FirstCandidate() { return {Kind::kFirstCandidate, nullptr}; }
  static JoinPolicy Choose(JoinChooser chooser) { return {Kind::kChooser, std::move(chooser)}; }

  Kind kind = Kind::kNone;
  JoinChooser chooser;
};

class KifuPositionNode {
 public:
  static constexpr int kChildGrowth = 8;
  static constexpr int kParentGrowth = 4;

  KifuPositionNode();
  // Frees both arrays and deletes the child move nodes (not their next
  // position nodes).
  ~KifuPositionNode();
  KifuPositionNode(const KifuPositionNode&) = delete;
  KifuPositionNode& operator=(const KifuPositionNode&) = delete;

  // The child for the move: an existing child with the same eight bytes
  // (seconds, analysis and comment untouched), or a new one. With a table
  // the new move is linked to its next position: a joined one under the
  // policy, else a new node inserted into the table. Analysis may be null.
  KifuMoveNode* AddMove(const KifuMove& move, int seconds, const KifuAnalysis* analysis,
                        int index, KifuPositionTable* table, const JoinPolicy& policy,
                        bool select);
  // Inserts at index (-1 or past the end appends); returns the index used.
  int AddChild(KifuMoveNode* node, int index, bool select);
  // Returns the node's index when it is already a parent; otherwise inserts
  // it like AddChild and selects it.
  int AddParent(KifuMoveNode* node, int index);
  // Removes and deletes a child move node; out of range does nothing. The
  // move's next position loses it as a parent; deleting that position when
  // it has no parent left is the caller's part (DeleteChild does it).
  void RemoveChild(int index);
  bool RemoveParent(KifuMoveNode* node);
  // True when node is this node or is reached from it through parents.
  bool HasAncestor(const KifuPositionNode* node) const;
  // Deletes every child move and every position below that loses its last
  // parent (removed from the table when one is given); true.
  bool DeleteChildren(KifuPositionTable* table);
  // Deletes one variation (index out of range: the selected child); false
  // when there is no child.
  bool DeleteChild(int index, KifuPositionTable* table);
  // A deep copy of the subtree, joins included, inserted into the table.
  // Marks as for KifuMoveNode::CopyInto. Parents from outside the subtree
  // are not copied.
  KifuPositionNode* Clone(KifuPositionTable* table) const;
  // Merges the other tree's moves below this position, joining identical
  // positions and appending the other moves' comments; false without a
  // table.
  bool MergeFrom(const KifuPositionNode* other, KifuPositionTable* table);

  KifuMoveNode* GetChild(int index) const {
    return index >= 0 && index < child_count ? children[index] : nullptr;
  }
  KifuMoveNode* GetParent(int index) const {
    return index >= 0 && index < parent_count ? parents[index] : nullptr;
  }
  int FindParent(const KifuMoveNode* node) const;

  // Grouped by what they hold: the children and the parents (count,
  // selected index, array and its size), the table's chain links, then the
  // ply, key and position. No code depends on their order.
  int32_t child_count = 0;
  int32_t child_selected = 0;
  KifuMoveNode** children = nullptr;
  int32_t child_capacity = 0;
  int32_t parent_count = 0;
  int32_t parent_selected = 0;
  KifuMoveNode** parents = nullptr;
  int32_t parent_capacity = 0;
  KifuPositionNode* chain_next = nullptr;
  KifuPositionNode* chain_prev = nullptr;
  int32_t ply = 0;
  uint32_t key[2] = {0, 0};
  KifuPosition position;
  // Copy link while a tree is copied, visit count while joins are ordered.
  mutable uintptr_t mark = 0;
};

// 997 buckets of position nodes by key; the table does not own the nodes.
class KifuPositionTable {
 public:
  static constexpr int kBucketCount = 997;

  KifuPositionTable() { Clear(); }
  KifuPositionTable(const KifuPositionTable&) = delete;
  KifuPositionTable& operator=(const KifuPositionTable&) = delete;

  static int BucketOf(const uint32_t key[2]) {
    return static_cast<int>((key[1] ^ key[0]) % static_cast<uint32_t>(kBucketCount));
  }

  // Empties the heads without touching the nodes.
  void Clear();
  // Links the node into its chain by its key; 0, or -1 when it is already
  // linked.
  int Insert(KifuPositionNode* node);
  // Unlinks it; 0, or -1 when it is not in its chain.
  int Remove(KifuPositionNode* node);
  // First node with the node's key and an equal position (maybe the node).
  KifuPositionNode* FindNode(const KifuPositionNode* node) const;
  KifuPositionNode* FindPosition(const KifuPosition& position) const;
  // Unlinks every node and empties the heads; nodes are not freed.
  void Reset();
  // Sets the mark of every node in the table to 0.
  void ClearMarks();

  KifuPositionNode* heads[kBucketCount];

 private:
  // The nodes of one key stand together in their chain, in the order they
  // were inserted: the first and the last of them.
  struct Run {
    KifuPositionNode* first;
    KifuPositionNode* last;
  };
  // Chain order: bucket, then word 1 and word 0 of the key.
  using RunKey = std::pair<int, uint64_t>;
  static RunKey RunKeyOf(const uint32_t key[2]);

  KifuPositionNode* Find(const uint32_t key[2], const KifuPosition& position) const;

  // Every key in the chains, so that inserting and removing never walk the
  // nodes of equal or smaller keys.
  std::map<RunKey, Run> runs_;
};
