/*
 * Keeps a game record as a graph in which positions own their moves and each move points to the
 * position it reaches. Lines may join, so a position lists the moves that arrive at it as parents
 * and is deleted when the last one is released. KifuPositionTable chains positions by hash key so
 * that AddMove can find one to join; it links nodes but does not own them. Copying and join
 * ordering both store working data in the nodes' marks, which must be zero before either starts.
 */
#include "records/kifu_tree.h"

#include <cstring>
#include <iterator>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/kifu_notation.h"

namespace {

int RoundUp(int count, int step) { return (count + step - 1) / step * step; }

// Grows a pointer array by step slots when it is full.
void GrowIfFull(KifuMoveNode**& array, int32_t count, int32_t& capacity, int step) {
  if (count < capacity) return;
  auto** bigger = new KifuMoveNode*[static_cast<size_t>(capacity) + step]();
  if (count > 0) std::memcpy(bigger, array, sizeof(KifuMoveNode*) * static_cast<size_t>(count));
  delete[] array;
  array = bigger;
  capacity += step;
}

// Inserts into a pointer array at index (-1 or past the end appends); a
// selected entry at or after the index moves up with it.
int InsertEntry(KifuMoveNode**& array, int32_t& count, int32_t& capacity, int32_t& selected,
                int step, KifuMoveNode* node, int index, bool select) {
  if (index < 0 || index > count) index = count;
  GrowIfFull(array, count, capacity, step);
  std::memmove(array + index + 1, array + index,
               sizeof(KifuMoveNode*) * static_cast<size_t>(count - index));
  array[index] = node;
  // Without select, entries A B C with B selected become A X B C on an insert at 1, and selected
  // goes from 1 to 2. The count check keeps selected from moving past the first entry of an empty
  // array.
  if (select) {
    selected = index;
  } else if (count > 0 && index <= selected) {
    ++selected;
  }
  ++count;
  return index;
}

// Removes entry index; the selection stays on the same entry when an
// earlier one goes, and falls back to 0 when it runs past the end.
void EraseEntry(KifuMoveNode** array, int32_t& count, int32_t& selected, int index) {
  std::memmove(array + index, array + index + 1,
               sizeof(KifuMoveNode*) * static_cast<size_t>(count - index - 1));
  --count;
  array[count] = nullptr;
  if (index < selected) {
    --selected;
  } else if (selected >= count) {
    selected = 0;
  }
}

bool SameKey(const uint32_t a[2], const uint32_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }


// Visits every position reached from start through parents, each once;
// stops early when visit answers true.
template <typename Visit>
bool WalkAncestors(const KifuPositionNode* start, Visit visit) {
  std::unordered_set<const KifuPositionNode*> seen{start};
  std::vector<const KifuPositionNode*> pending{start};
  while (!pending.empty()) {
    const KifuPositionNode* node = pending.back();
    pending.pop_back();
    for (int i = 0; i < node->parent_count; ++i) {
      const KifuMoveNode* parent = node->parents[i];
      const KifuPositionNode* above = parent != nullptr ? parent->owner : nullptr;
      if (above == nullptr || !seen.insert(above).second) continue;
      if (visit(above)) return true;
      pending.push_back(above);
    }
  }
  return false;
}

// Detaches a move from its next position; a position left without parents
// is queued for deletion.
void ReleaseMove(KifuMoveNode* move, std::vector<KifuPositionNode*>& orphans) {
  KifuPositionNode* below = move->next;
  if (below == nullptr) return;
  move->next = nullptr;
  below->RemoveParent(move);
  if (below->parent_count == 0) orphans.push_back(below);
}

// Deletes the queued positions and, in turn, every position below them that
// loses its last parent.
void DeleteOrphans(std::vector<KifuPositionNode*>& orphans, KifuPositionTable* table) {
  while (!orphans.empty()) {
    KifuPositionNode* node = orphans.back();
    orphans.pop_back();
    // The moves must let go of their next positions before the node's destructor deletes them;
    // otherwise those positions would keep parent pointers to freed moves and never be queued.
    for (int i = 0; i < node->child_count; ++i) ReleaseMove(node->children[i], orphans);
    if (table != nullptr) table->Remove(node);
    delete node;
  }
}

// Copies a subtree depth first in child order, with an explicit stack so
// that long lines cannot exhaust the call stack. The source nodes' marks
// carry the copy links, so a joined position is copied once.
class TreeCopier {
 public:
  explicit TreeCopier(KifuPositionTable* table) : table_(table) {}

  static KifuPositionNode* CopyOf(const KifuPositionNode* node) {
    return reinterpret_cast<KifuPositionNode*>(node->mark);
  }

  KifuPositionNode* StartNode(const KifuPositionNode* source) {
    auto* copy = new KifuPositionNode;
    copy->ply = source->ply;
    copy->key[0] = source->key[0];
    copy->key[1] = source->key[1];
    copy->position = source->position;
    if (table_ != nullptr) table_->Insert(copy);
    source->mark = reinterpret_cast<uintptr_t>(copy);
    copy->child_capacity = RoundUp(source->child_count, KifuPositionNode::kChildGrowth);
    if (copy->child_capacity > 0) copy->children = new KifuMoveNode*[copy->child_capacity]();
    // Parents take their source indexes; slots of parents outside the copied
    // part stay empty until Finish closes the gaps.
    copy->parent_capacity = RoundUp(source->parent_count, KifuPositionNode::kParentGrowth);
    if (copy->parent_capacity > 0) copy->parents = new KifuMoveNode*[copy->parent_capacity]();
    copy->parent_count = source->parent_count;
    made_.push_back(copy);
    pending_.emplace_back(source, 0);
    return copy;
  }

  KifuMoveNode* CopyMove(const KifuMoveNode* source, KifuPositionNode* owner) {
    auto* copy = new KifuMoveNode;
    copy->move = source->move;
    copy->seconds = source->seconds;
    copy->analysis = source->analysis;
    copy->comment = source->comment;
    copy->owner = owner;
    const KifuPositionNode* below = source->next;
    if (below == nullptr) return copy;
    // A nonzero mark is read as the address of a copy already made, so every source mark has to be
    // 0 before copying begins; a value left by an earlier walk would be used as a pointer.
    KifuPositionNode* target = below->mark != 0 ? CopyOf(below) : StartNode(below);
    copy->next = target;
    const int index = below->FindParent(source);
    // With source parents P0, P1 and P2 of which P1 lies outside the copy, the slots become C0,
    // empty, C2; Finish turns that into C0, C2 with a count of 2 and the selection at 1.
    if (index >= 0 && index < target->parent_count && target->parents[index] == nullptr) {
      target->parents[index] = copy;
    } else {
      target->AddParent(copy, -1);
    }
    return copy;
  }

  void Run() {
    while (!pending_.empty()) {
      // Source and index are taken as values because CopyMove may push to pending_ and move its
      // storage. The new entry is then on top, so a child's subtree is finished before its next
      // sibling.
      const KifuPositionNode* source = pending_.back().first;
      const int index = pending_.back().second++;
      if (index >= source->child_count) {
        pending_.pop_back();
        continue;
      }
      KifuPositionNode* owner = CopyOf(source);
      KifuMoveNode* child = CopyMove(source->children[index], owner);
      owner->AddChild(child, -1, false);
    }
  }

  // Closes the gaps of uncopied parents; a copy selects its first child and
  // its last parent.
  void Finish() {
    for (KifuPositionNode* node : made_) {
      int kept = 0;
      for (int i = 0; i < node->parent_count; ++i) {
        if (node->parents[i] != nullptr) node->parents[kept++] = node->parents[i];
      }
      for (int i = kept; i < node->parent_count; ++i) node->parents[i] = nullptr;
      node->parent_count = kept;
      node->parent_selected = kept > 0 ? kept - 1 : 0;
      node->child_selected = 0;
    }
  }

 private:
  KifuPositionTable* table_;
  std::vector<KifuPositionNode*> made_;
  std::vector<std::pair<const KifuPositionNode*, int>> pending_;
};

// A node without an owner (a root) has no position to look at: the move's
// own text with no previous destination and no words.
int WriteNodeText(const KifuMoveNode& node, TextString& out) {
  const KifuPositionNode* owner = node.owner;
  if (owner == nullptr) return node.move.GetText(0, 0, out, 0);
  int prev_file = 0;
  int prev_rank = 0;
  // The selected parent decides which move counts as the previous one, so in a joined position the
  // text can change with parent_selected.
  if (const KifuMoveNode* arrival = owner->GetParent(owner->parent_selected)) {
    prev_file = arrival->move.to_file;
    prev_rank = arrival->move.to_rank;
  }
  return WriteMoveText(owner->position, node.move, prev_file, prev_rank, out);
}

}  // namespace

// ---------------------------------------------------------------------------
// KifuMoveNode

KifuMoveNode::KifuMoveNode() = default;

const TextString& KifuMoveNode::GetText() {
  WriteNodeText(*this, text);
  return text;
}

// Leaves the node unchanged by writing to one string common to all nodes: the next call, for
// whatever node, overwrites the earlier result.
const TextString& KifuMoveNode::GetSharedText() const {
  static TextString shared;
  WriteNodeText(*this, shared);
  return shared;
}

// A position below goes only if its last parent is released, so a line also reached from elsewhere
// survives. The move itself stays, with no next position.
void KifuMoveNode::DeleteBelow(KifuPositionTable* table) {
  std::vector<KifuPositionNode*> orphans;
  ReleaseMove(this, orphans);
  DeleteOrphans(orphans, table);
}

// Sets new_owner as the copy's owner but does not add the copy to its children; that is left to
// the caller.
KifuMoveNode* KifuMoveNode::CopyInto(KifuPositionNode* new_owner, KifuPositionTable* table) const {
  TreeCopier copier(table);
  KifuMoveNode* copy = copier.CopyMove(this, new_owner);
  copier.Run();
  copier.Finish();
  return copy;
}

// Sorts each position's parents into the order in which a depth-first walk from this move arrives
// at them. The mark, which must start at 0, counts the arrivals so far and so names the slot for
// the next one. With parents a, b, c and arrivals c, a, b, the first swap gives c, b, a and the
// second c, a, b; the third finds b in place.
void KifuMoveNode::OrderJoinsBelow() {
  std::vector<std::pair<KifuPositionNode*, int>> pending;
  auto visit = [&pending](KifuMoveNode* arrival) {
    KifuPositionNode* below = arrival->next;
    if (below == nullptr) return;
    const uintptr_t k = below->mark;
    if (k < static_cast<uintptr_t>(below->parent_count) && below->parents[k] != arrival) {
      for (int j = static_cast<int>(k) + 1; j < below->parent_count; ++j) {
        if (below->parents[j] != arrival) continue;
        std::swap(below->parents[k], below->parents[j]);
        if (below->parent_selected == static_cast<int>(k)) {
          below->parent_selected = j;
        } else if (below->parent_selected == j) {
          below->parent_selected = static_cast<int>(k);
        }
        break;
      }
    }
    below->mark = k + 1;
    if (k == 0) pending.emplace_back(below, 0);
  };
  visit(this);
  while (!pending.empty()) {
    KifuPositionNode* node = pending.back().first;
    const int index = pending.back().second++;
    if (index >= node->child_count) {
      pending.pop_back();
      continue;
    }
    visit(node->children[index]);
  }
}

// ---------------------------------------------------------------------------
// KifuPositionNode

KifuPositionNode::KifuPositionNode() { position.SetInitial(TEAI_HIRATE); }

// Deletes the moves but not the positions they lead to, and does not touch the table. Release the
// moves and take the node out of the table first, as DeleteOrphans does.
KifuPositionNode::~KifuPositionNode() {
  for (int i = 0; i < child_count; ++i) delete children[i];
  delete[] children;
  delete[] parents;
}

int KifuPositionNode::FindParent(const KifuMoveNode* node) const {
  for (int i = 0; i < parent_count; ++i) {
    if (parents[i] == node) return i;
  }
  return -1;
}

// Returns the child that already holds an equal move, if there is one; seconds, analysis and index
// are then ignored. Without a table a new move gets no next position. With one, the move is played
// on a copy of the position, and the result is either joined to a position from the table or
// stored as a new node.
KifuMoveNode* KifuPositionNode::AddMove(const KifuMove& move, int seconds,
                                        const KifuAnalysis* analysis, int index,
                                        KifuPositionTable* table, const JoinPolicy& policy,
                                        bool select) {
  for (int i = 0; i < child_count; ++i) {
    if (children[i]->move == move) {
      if (select) child_selected = i;
      return children[i];
    }
  }
  auto* node = new KifuMoveNode;
  node->move = move;
  node->seconds = seconds;
  if (analysis != nullptr) node->analysis = *analysis;
  node->owner = this;
  AddChild(node, index, select);
  if (table == nullptr) return node;

  KifuPosition after = position;
  // Only a move actually played reaches another position: a special or
  // illegal move leaves the copy as it was and is never joined.
  const bool played = after.MakeMove(move) != 0;
  uint32_t after_key[2];
  after.ComputeHash(after_key);

  KifuPositionNode* joined = nullptr;
  if (played && policy.kind != JoinPolicy::Kind::kNone) {
    std::vector<KifuPositionNode*> candidates;
    std::unordered_set<const KifuPositionNode*> ancestors;
    bool have_ancestors = false;
    // FindPosition yields the first equal position of the key's run, and nodes with the same key
    // lie next to each other in the chain, so following chain_next until the key changes meets
    // every candidate.
    for (KifuPositionNode* c = table->FindPosition(after); c != nullptr && SameKey(c->key, after_key);
         c = c->chain_next) {
      // A node that is this one or above it would close a cycle; a key
      // collision with another position is no candidate either.
      if (c == this || !c->position.Equals(after)) continue;
      if (!have_ancestors) {
        WalkAncestors(this, [&ancestors](const KifuPositionNode* above) {
          ancestors.insert(above);
          return false;
        });
        have_ancestors = true;
      }
      if (ancestors.count(c) != 0) continue;
      candidates.push_back(c);
      if (policy.kind == JoinPolicy::Kind::kFirstCandidate) break;
    }
    if (!candidates.empty()) {
      int pick = -1;
      if (policy.kind == JoinPolicy::Kind::kFirstCandidate) {
        pick = 0;
      } else if (policy.chooser) {
        pick = policy.chooser(candidates.data(), static_cast<int>(candidates.size()));
      }
      if (pick >= 0 && pick < static_cast<int>(candidates.size())) joined = candidates[pick];
    }
  }
  if (joined == nullptr) {
    joined = new KifuPositionNode;
    joined->ply = ply + 1;
    joined->position = after;
    joined->key[0] = after_key[0];
    joined->key[1] = after_key[1];
    table->Insert(joined);
  }
  node->next = joined;
  // AddParent selects the entry it adds, so the newest arrival becomes the selected parent even
  // when select is false.
  joined->AddParent(node, -1);
  return node;
}

int KifuPositionNode::AddChild(KifuMoveNode* node, int index, bool select) {
  return InsertEntry(children, child_count, child_capacity, child_selected, kChildGrowth, node,
                     index, select);
}

int KifuPositionNode::AddParent(KifuMoveNode* node, int index) {
  const int existing = FindParent(node);
  if (existing >= 0) return existing;
  return InsertEntry(parents, parent_count, parent_capacity, parent_selected, kParentGrowth, node,
                     index, true);
}

// Detaches the move from the position below but does not delete that position, even if it has no
// parent left. DeleteChild releases the move beforehand, so next is already null here.
void KifuPositionNode::RemoveChild(int index) {
  if (index < 0 || index >= child_count) return;
  KifuMoveNode* node = children[index];
  EraseEntry(children, child_count, child_selected, index);
  if (node->next != nullptr) node->next->RemoveParent(node);
  delete node;
}

bool KifuPositionNode::RemoveParent(KifuMoveNode* node) {
  const int index = FindParent(node);
  if (index < 0) return false;
  EraseEntry(parents, parent_count, parent_selected, index);
  return true;
}

bool KifuPositionNode::HasAncestor(const KifuPositionNode* node) const {
  if (node == this) return true;
  if (node == nullptr) return false;
  return WalkAncestors(this, [node](const KifuPositionNode* above) { return above == node; });
}

bool KifuPositionNode::DeleteChildren(KifuPositionTable* table) {
  std::vector<KifuPositionNode*> orphans;
  for (int i = 0; i < child_count; ++i) ReleaseMove(children[i], orphans);
  for (int i = 0; i < child_count; ++i) delete children[i];
  delete[] children;
  children = nullptr;
  child_count = 0;
  child_capacity = 0;
  child_selected = 0;
  DeleteOrphans(orphans, table);
  return true;
}

bool KifuPositionNode::DeleteChild(int index, KifuPositionTable* table) {
  if (child_count <= 0) return false;
  // An index out of range, such as -1, stands for the selected child, and for the first if the
  // selection is out of range too.
  if (index < 0 || index >= child_count) index = child_selected;
  if (index < 0 || index >= child_count) index = 0;
  std::vector<KifuPositionNode*> orphans;
  ReleaseMove(children[index], orphans);
  RemoveChild(index);
  DeleteOrphans(orphans, table);
  return true;
}

// Links from parents outside the subtree are not copied. The source nodes' marks keep the
// addresses of the copies afterwards and need clearing before the next walk that uses them.
KifuPositionNode* KifuPositionNode::Clone(KifuPositionTable* table) const {
  TreeCopier copier(table);
  KifuPositionNode* copy = copier.StartNode(this);
  copier.Run();
  copier.Finish();
  return copy;
}

// Moves this side already has keep their seconds, analysis and place and gain just the other
// comment at their end; new moves are appended after the existing children, and selected children
// stay selected.
bool KifuPositionNode::MergeFrom(const KifuPositionNode* other, KifuPositionTable* table) {
  if (table == nullptr || other == nullptr) return false;
  struct Step {
    KifuPositionNode* target;
    const KifuPositionNode* source;
    int index;
  };
  // A pair already merged is not merged again: joined lines of the other
  // tree would otherwise be walked once per path (and their comments
  // appended once per path).
  std::set<std::pair<const KifuPositionNode*, const KifuPositionNode*>> merged{{this, other}};
  std::vector<Step> pending{{this, other, 0}};
  const JoinPolicy policy = JoinPolicy::FirstCandidate();
  while (!pending.empty()) {
    // step refers into pending and is not used after the push_back below, which may move the
    // storage.
    Step& step = pending.back();
    if (step.index >= step.source->child_count) {
      pending.pop_back();
      continue;
    }
    const KifuMoveNode* theirs = step.source->children[step.index++];
    KifuMoveNode* ours = step.target->AddMove(theirs->move, theirs->seconds, &theirs->analysis, -1,
                                              table, policy, false);
    if (ours->comment.ReserveMore(theirs->comment.GetLength())) {
      ours->comment.Append(theirs->comment.GetText());
    }
    if (ours->next != nullptr && theirs->next != nullptr &&
        merged.insert({ours->next, theirs->next}).second) {
      pending.push_back({ours->next, theirs->next, 0});
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// KifuPositionTable

KifuPositionTable::RunKey KifuPositionTable::RunKeyOf(const uint32_t key[2]) {
  // Runs sort by bucket first and then by the 64-bit key with key[1] in the upper half, so {5, 2}
  // becomes 2 * 2^32 + 5. The chains follow the same order, which lets Insert find its neighbours
  // in runs_.
  return {BucketOf(key), (uint64_t{key[1]} << 32) | key[0]};
}

// Forgets the nodes without touching them, so it suits nodes that are already deleted. A surviving
// node keeps its chain links, and Insert refuses it while one is set; Reset clears those too.
void KifuPositionTable::Clear() {
  for (auto& head : heads) head = nullptr;
  runs_.clear();
}

int KifuPositionTable::Insert(KifuPositionNode* node) {
  const int bucket = BucketOf(node->key);
  // A linked node has a neighbour or is the head of its bucket, so these three tests find out
  // whether it is in the table already.
  if (node->chain_next != nullptr || node->chain_prev != nullptr || heads[bucket] == node) {
    return -1;
  }
  // Behind the last node of the same key, or between the keys around it.
  const RunKey run_key = RunKeyOf(node->key);
  auto it = runs_.lower_bound(run_key);
  KifuPositionNode* before = nullptr;
  KifuPositionNode* after = nullptr;
  if (it != runs_.end() && it->first == run_key) {
    before = it->second.last;
    after = before->chain_next;
    it->second.last = node;
  } else {
    // Neighbouring runs may belong to other buckets, hence the bucket tests. With A and B under
    // key 10 and C under key 30 in one bucket, a node with key 20 gets B as before and C as after.
    if (it != runs_.end() && it->first.first == bucket) after = it->second.first;
    if (it != runs_.begin() && std::prev(it)->first.first == bucket) before = std::prev(it)->second.last;
    runs_.emplace_hint(it, run_key, Run{node, node});
  }
  node->chain_prev = before;
  node->chain_next = after;
  if (before != nullptr) {
    before->chain_next = node;
  } else {
    heads[bucket] = node;
  }
  if (after != nullptr) after->chain_prev = node;
  return 0;
}

int KifuPositionTable::Remove(KifuPositionNode* node) {
  const int bucket = BucketOf(node->key);
  const auto it = runs_.find(RunKeyOf(node->key));
  if (it == runs_.end()) return -1;
  const bool linked = node->chain_prev != nullptr ? node->chain_prev->chain_next == node
                                                  : heads[bucket] == node;
  if (!linked) return -1;
  Run& run = it->second;
  // In a run of several nodes the next member stands right behind the first, so chain_next still
  // has the same key; removing a middle node leaves both ends alone.
  if (run.first == node && run.last == node) {
    runs_.erase(it);
  } else if (run.first == node) {
    run.first = node->chain_next;
  } else if (run.last == node) {
    run.last = node->chain_prev;
  }
  if (node->chain_prev != nullptr) {
    node->chain_prev->chain_next = node->chain_next;
  } else {
    heads[bucket] = node->chain_next;
  }
  if (node->chain_next != nullptr) node->chain_next->chain_prev = node->chain_prev;
  node->chain_next = nullptr;
  node->chain_prev = nullptr;
  return 0;
}

KifuPositionNode* KifuPositionTable::Find(const uint32_t key[2], const KifuPosition& position) const {
  const auto it = runs_.find(RunKeyOf(key));
  if (it == runs_.end()) return nullptr;
  // Different positions can share a key, so each is compared in full. A run holds at least one
  // node, and among equal positions the one inserted first is found.
  for (KifuPositionNode* cur = it->second.first;; cur = cur->chain_next) {
    if (cur->position.Equals(position)) return cur;
    if (cur == it->second.last) return nullptr;
  }
}

KifuPositionNode* KifuPositionTable::FindNode(const KifuPositionNode* node) const {
  return Find(node->key, node->position);
}

KifuPositionNode* KifuPositionTable::FindPosition(const KifuPosition& position) const {
  uint32_t key[2];
  position.ComputeHash(key);
  return Find(key, position);
}

void KifuPositionTable::Reset() {
  runs_.clear();
  for (auto& head : heads) {
    KifuPositionNode* cur = head;
    while (cur != nullptr) {
      KifuPositionNode* following = cur->chain_next;
      cur->chain_next = nullptr;
      cur->chain_prev = nullptr;
      cur = following;
    }
    head = nullptr;
  }
}

// Covers the nodes in the table and no others; a position kept outside it retains its mark, which
// OrderJoinsBelow and the copying code would then misread.
void KifuPositionTable::ClearMarks() {
  for (KifuPositionNode* head : heads) {
    for (KifuPositionNode* cur = head; cur != nullptr; cur = cur->chain_next) cur->mark = 0;
  }
}
