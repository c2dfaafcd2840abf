/*
 * Keeps a game record as a graph of moves and positions, and handles moving through it, changing
 * it and showing its current line in a move list. A move's next is the position it reaches; a
 * position holds the moves played from it and can have several parent moves where lines join. The
 * current line is not stored but found by following child_selected from the root. Changes to that
 * choice therefore go through Rethread, which brings plies and parent_selected into step, and
 * through RefreshList, which rewrites the rows.
 */
#include "records/kifu_record.h"

#include <algorithm>
#include <cstdint>

#include "records/kifu_notation.h"

namespace {

// The root move and root position of an empty tree, with the position in
// the table.
KifuMoveNode* MakeRoot(const KifuPosition& start, KifuPositionTable* table) {
  auto* root = new KifuMoveNode;
  root->move.type = SASHITE_KAISHI;
  auto* position = new KifuPositionNode;
  position->position = start;
  position->ply = 0;
  // The key depends on the position's contents, so it is computed after the copy and before the
  // position enters the table.
  position->position.ComputeHash(position->key);
  position->AddParent(root, -1);
  root->next = position;
  table->Insert(position);
  return root;
}

void FreeTree(KifuMoveNode* root, KifuPositionTable* table) {
  if (root != nullptr) {
    // DeleteBelow works with the table, so the table has to outlive the nodes and is deleted last.
    // A null root is allowed.
    root->DeleteBelow(table);
    delete root;
  }
  delete table;
}

// A move that leads to no position reports ply 0, the same as the root.
int PlyOf(const KifuMoveNode* node) { return node->next != nullptr ? node->next->ply : 0; }

KifuMoveNode* SelectedChild(const KifuPositionNode* at) {
  if (at == nullptr || at->child_count <= 0) return nullptr;
  // When the selected index yields no child the first one stands in, so a position with children
  // always has a way on. SelectedParent does the same for the way back.
  KifuMoveNode* child = at->GetChild(at->child_selected);
  return child != nullptr ? child : at->children[0];
}

KifuMoveNode* SelectedParent(const KifuPositionNode* at) {
  if (at == nullptr || at->parent_count <= 0) return nullptr;
  KifuMoveNode* parent = at->GetParent(at->parent_selected);
  return parent != nullptr ? parent : at->parents[0];
}

int ChildIndex(const KifuPositionNode* at, const KifuMoveNode* node) {
  for (int i = 0; i < at->child_count; ++i) {
    if (at->children[i] == node) return i;
  }
  return -1;
}

// Along the selected children below the position: each next position
// selects the move that reaches it and takes the ply after its owner's.
void Rethread(KifuPositionNode* at) {
  // The starting position's own ply must already be right, as the plies below are counted from it.
  // The walk ends at a move without a position.
  for (KifuMoveNode* child = SelectedChild(at); child != nullptr && child->next != nullptr;
       child = SelectedChild(at)) {
    KifuPositionNode* below = child->next;
    const int index = below->FindParent(child);
    if (index >= 0) below->parent_selected = index;
    below->ply = at->ply + 1;
    at = below;
  }
}

// The new index under the choice rule: absolute, or relative to the
// selected one and wrapped into range; -1 when out of range.
int ChooseIndex(int selected, int index, bool relative, int count) {
  if (count <= 0) return -1;
  if (relative) {
    // The sum is taken in 64 bits so that a large step cannot overflow, and a negative remainder
    // is lifted back into range: selected 0, step -1 and count 3 give -1, then 2.
    const int64_t wrapped = (static_cast<int64_t>(selected) + index) % count;
    return static_cast<int>(wrapped < 0 ? wrapped + count : wrapped);
  }
  return index >= 0 && index < count ? index : -1;
}

int LineMarks(const KifuMoveNode* node) {
  int marks = 0;
  if (!node->comment.IsEmpty()) marks |= KIFU_LIST_MARK_COMMENT;
  // The branch mark sits on a move that has siblings, not on the move before the fork. The root
  // has no owner and so never gets it.
  if (node->owner != nullptr && node->owner->child_count >= 2) marks |= KIFU_LIST_MARK_BRANCH;
  if (node->next != nullptr && node->next->parent_count >= 2) marks |= KIFU_LIST_MARK_JOINED;
  return marks;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and headers

KifuRecord::KifuRecord() : headers(new TextStringList), table(new KifuPositionTable) {
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  root = MakeRoot(start, table);
}

KifuRecord::KifuRecord(const KifuRecord& other)
    : names{other.names[0], other.names[1]},
      date(other.date),
      title(other.title),
      event(other.event),
      headers(new TextStringList),
      table(new KifuPositionTable) {
  for (int i = 0; i < other.headers->Count(); ++i) headers->Append(other.headers->Get(i));
  // During the copy a source position's mark holds the address of its copy. Old values would be
  // taken for such addresses, so the marks are cleared first, and again at the end so that none
  // stay behind in the source.
  other.table->ClearMarks();
  root = other.root->CopyInto(nullptr, table);
  // The copy keeps the user's choices: parents and children stand at the
  // same indexes in a whole-tree copy.
  for (KifuPositionNode* head : other.table->heads) {
    for (KifuPositionNode* source = head; source != nullptr; source = source->chain_next) {
      auto* copy = reinterpret_cast<KifuPositionNode*>(source->mark);
      // A mark still at zero means that CopyInto made no copy of this position, so there is no
      // choice to carry over.
      if (copy == nullptr) continue;
      if (source->child_selected < copy->child_count) copy->child_selected = source->child_selected;
      if (source->parent_selected < copy->parent_count) {
        copy->parent_selected = source->parent_selected;
      }
    }
  }
  other.table->ClearMarks();
}

KifuRecord::~KifuRecord() {
  FreeTree(root, table);
  delete headers;
}

void KifuRecord::ClearHeaders() {
  names[0].Clear();
  names[1].Clear();
  date.Clear();
  title.Clear();
  event.Clear();
  headers->Clear();
}

bool KifuRecord::SetStartPosition(const KifuPosition& position) {
  KifuPositionNode* start = root->next;
  // Existing moves were made on the old start position and would not fit a new one, so the change
  // is refused while there are any.
  if (start->child_count > 0) return false;
  start->position = position;
  start->ply = 0;
  // Without moves the start is the only position in the tree, so the table can be emptied and the
  // start entered again under its new key.
  table->Reset();
  start->position.ComputeHash(start->key);
  table->Insert(start);
  return true;
}

void KifuRecord::Reset(int code) {
  // The moves go first because SetStartPosition refuses a start that still has children.
  root->next->DeleteChildren(table);
  root->comment.Clear();
  KifuPosition start;
  start.SetInitial(code);
  SetStartPosition(start);
  ClearHeaders();
  // RefreshList puts the earlier selection back, which may lie beyond the single row that is left,
  // so row 0 is selected afterwards.
  if (sink != nullptr && list_enabled) {
    RefreshList(0);
    sink->Select(0);
  }
}

// ---------------------------------------------------------------------------
// Navigation

int KifuRecord::GetLineLength() const {
  // Counts moves that reach a position; a closing move without one is not part of the length, and
  // GetLineNode does not return it either.
  int length = 0;
  for (KifuMoveNode* child = SelectedChild(root->next); child != nullptr && child->next != nullptr;
       child = SelectedChild(child->next)) {
    ++length;
  }
  return length;
}

// Ply 0 is the root. The loop does not run for a negative ply, which would give the root too, so
// LinePosition turns those away itself.
KifuMoveNode* KifuRecord::GetLineNode(int ply) const {
  KifuMoveNode* node = root;
  for (int at = 0; at < ply; ++at) {
    node = SelectedChild(node->next);
    if (node == nullptr || node->next == nullptr) return nullptr;
  }
  return node;
}

// Goes forward along selected children or back along selected parents and stops at the nearest
// node it can reach: on a line of 40 moves, ply 60 gives move 40. It relies on the plies set by
// Rethread.
KifuMoveNode* KifuRecord::GetNodeAtPly(KifuMoveNode* node, int ply) const {
  if (node == nullptr || ply < 0) return node;
  while (node->next != nullptr && PlyOf(node) < ply) {
    KifuMoveNode* child = SelectedChild(node->next);
    if (child == nullptr || child->next == nullptr) break;
    node = child;
  }
  while (PlyOf(node) > ply && node->owner != nullptr) {
    KifuMoveNode* parent = SelectedParent(node->owner);
    if (parent == nullptr) break;
    node = parent;
  }
  return node;
}

// At the end of a line the node itself comes back, and an index without a child falls back to the
// selected one. GetParent mirrors this at the root.
KifuMoveNode* KifuRecord::GetChild(KifuMoveNode* node, int index) const {
  if (node == nullptr || node->next == nullptr || node->next->child_count <= 0) return node;
  KifuMoveNode* child = node->next->GetChild(index);
  return child != nullptr ? child : SelectedChild(node->next);
}

KifuMoveNode* KifuRecord::GetParent(KifuMoveNode* node, int index) const {
  if (node == nullptr || node->owner == nullptr || node->owner->parent_count <= 0) return node;
  KifuMoveNode* parent = node->owner->GetParent(index);
  return parent != nullptr ? parent : SelectedParent(node->owner);
}

KifuMoveNode* KifuRecord::FindOnLine(KifuMoveNode* node) const {
  if (node == nullptr) return nullptr;
  for (KifuMoveNode* on = root; on != nullptr; on = SelectedChild(on->next)) {
    if (on == node) return node;
    if (on->next == nullptr) break;
  }
  return nullptr;
}

KifuMoveNode* KifuRecord::NextNode(KifuMoveNode* node) const {
  if (node == nullptr) return root;
  // The moves after a position are walked once, below its first parent.
  KifuPositionNode* below = node->next;
  if (below != nullptr && below->child_count > 0 && below->parent_count > 0 &&
      below->parents[0] == node) {
    return below->children[0];
  }
  // With nothing below, the walk climbs until a position has a next sibling. Going up through
  // parents[0] matches the descent, which enters a joined position only from its first parent;
  // another parent could repeat or skip moves.
  while (node->owner != nullptr) {
    KifuPositionNode* at = node->owner;
    const int index = ChildIndex(at, node);
    if (index >= 0 && index + 1 < at->child_count) return at->children[index + 1];
    if (at->parent_count <= 0) return nullptr;
    node = at->parents[0];
  }
  return nullptr;
}

KifuMoveNode* KifuRecord::GoToPly(KifuMoveNode* node, int ply) {
  if (node == nullptr) node = root;
  const int start = PlyOf(node);
  // A negative ply means the root here, while GetNodeAtPly would return the node unchanged.
  KifuMoveNode* reached = ply < 0 ? root : GetNodeAtPly(node, ply);
  // Rows before the lower of the two plies are the same before and after the step, so a rebuild
  // can start there.
  ShowReached(reached, std::min(start, PlyOf(reached)));
  return reached;
}

KifuMoveNode* KifuRecord::GoForward(KifuMoveNode* node, int index) {
  KifuMoveNode* reached = GetChild(node, index);
  if (reached != nullptr) ShowReached(reached, PlyOf(reached));
  return reached;
}

KifuMoveNode* KifuRecord::GoBack(KifuMoveNode* node, int index) {
  KifuMoveNode* reached = GetParent(node, index);
  if (reached != nullptr) ShowReached(reached, PlyOf(reached));
  return reached;
}

KifuPositionNode* KifuRecord::LinePosition(int ply) const {
  if (ply < 0) return nullptr;
  KifuMoveNode* node = GetLineNode(ply);
  return node != nullptr ? node->next : nullptr;
}

void KifuRecord::UpdateList(int first_ply) {
  if (sink != nullptr && list_enabled) RefreshList(first_ply);
}

void KifuRecord::ShowReached(const KifuMoveNode* reached, int rebuild_from) {
  if (sink == nullptr || !list_enabled) return;
  // Under a ply limit the list's length follows the navigation.
  if (listPlyLimit >= 0) RefreshList(rebuild_from);
  sink->Select(PlyOf(reached));
}

int KifuRecord::NotifyPly(int ply) {
  // Unlike ShowReached, this selects the row even while list updates are switched off.
  if (sink == nullptr) return 0;
  sink->Select(ply);
  return 1;
}

// ---------------------------------------------------------------------------
// Changes

KifuMoveNode* KifuRecord::AddMoveAtPly(int ply, const KifuMove& move, int seconds,
                                       const KifuAnalysis* analysis, int index,
                                       const JoinPolicy& policy) {
  KifuPositionNode* at = LinePosition(ply);
  if (at == nullptr) return nullptr;
  KifuMoveNode* added = at->AddMove(move, seconds, analysis, index, table, policy, true);
  // A reused child or a joined position brings its own continuation onto
  // the line: its plies and selected parents follow the line again.
  Rethread(at);
  UpdateList(0);
  return added;
}

bool KifuRecord::DeleteAllMoves() {
  // Start position and headers are kept, which is the difference from Reset.
  root->next->DeleteChildren(table);
  root->comment.Clear();
  if (sink != nullptr && list_enabled) {
    RefreshList(0);
    sink->Select(0);
  }
  return true;
}

bool KifuRecord::DeleteVariation(int ply, int index) {
  KifuPositionNode* at = LinePosition(ply);
  if (at == nullptr) return false;
  if (!at->DeleteChild(index, table)) return false;
  // Deleting the selected move puts another continuation on the line, and its plies and parents
  // may still follow a different path.
  Rethread(at);
  UpdateList(0);
  return true;
}

bool KifuRecord::SelectVariation(int ply, int index, bool relative) {
  KifuPositionNode* at = LinePosition(ply);
  if (at == nullptr) return false;
  // A relative step wraps round: with three variations and the last selected, +1 picks the first.
  const int chosen = ChooseIndex(at->child_selected, index, relative, at->child_count);
  if (chosen < 0) return false;
  at->child_selected = chosen;
  Rethread(at);
  // Rows before this ply do not depend on the choice, so the rebuild can start at the ply itself.
  UpdateList(ply);
  return true;
}

bool KifuRecord::SelectJoin(int ply, int index, bool relative) {
  KifuPositionNode* at = LinePosition(ply);
  if (at == nullptr) return false;
  const int chosen = ChooseIndex(at->parent_selected, index, relative, at->parent_count);
  if (chosen < 0) return false;
  at->parent_selected = chosen;
  // Back to the root through the chosen parent: every position on the way
  // selects the move of this path.
  for (KifuMoveNode* step = at->parents[chosen]; step != nullptr && step->owner != nullptr;) {
    KifuPositionNode* above = step->owner;
    const int child = ChildIndex(above, step);
    if (child >= 0) above->child_selected = child;
    step = SelectedParent(above);
  }
  // The chosen path can differ in length from the old one: a position reached after 5 moves one
  // way and 7 the other must change its ply. Numbering therefore starts again from the root.
  root->next->ply = 0;
  Rethread(root->next);
  UpdateList(0);
  return true;
}

void KifuRecord::SelectFirstLine() {
  KifuPositionNode* start = root->next;
  const int index = start->FindParent(root);
  if (index >= 0) start->parent_selected = index;
  start->ply = 0;
  // Sets every choice along the first children to 0 before Rethread runs, since Rethread follows
  // those choices.
  for (KifuPositionNode* at = start; at != nullptr && at->child_count > 0;
       at = at->children[0]->next) {
    at->child_selected = 0;
  }
  Rethread(start);
}

void KifuRecord::RethreadBelow(KifuPositionNode* at) { Rethread(at); }

bool KifuRecord::SetComment(int ply, const char* text) {
  if (ply < 0) return false;
  KifuMoveNode* node = GetLineNode(ply);
  if (node == nullptr) return false;
  TextString trimmed(text != nullptr ? text : "");
  trimmed.TrimRight();
  // The comparison uses the trimmed text, so a change in trailing blanks alone counts as no change
  // and gives false. A null text clears the comment.
  if (trimmed.Equals(node->comment.GetText())) return false;
  node->comment = trimmed;
  // Rows past the ply limit are not in the list, so no marks are sent for them.
  if (sink != nullptr && list_enabled && (listPlyLimit < 0 || ply <= listPlyLimit)) {
    sink->SetMarks(ply, LineMarks(node));
  }
  return true;
}

bool KifuRecord::SetMoveSeconds(KifuMoveNode* node, int seconds) {
  if (FindOnLine(node) == nullptr) return false;
  node->seconds = seconds;
  // The move list shows the line's seconds.
  const int ply = node->next->ply;
  // The root has no owner, and its row is listed without a time.
  if (node->owner != nullptr && sink != nullptr && list_enabled && (listPlyLimit < 0 || ply <= listPlyLimit)) {
    sink->SetSeconds(ply, seconds);
  }
  return true;
}

bool KifuRecord::SetAllMoveSeconds(int seconds) {
  // NextNode walks the whole tree, so moves outside the current line get the value as well, and so
  // does the root.
  for (KifuMoveNode* node = NextNode(nullptr); node != nullptr; node = NextNode(node)) {
    node->seconds = seconds;
  }
  UpdateList(0);
  return true;
}

// Takes over root, table and headers in every case: each path either frees them or makes them the
// record's own. The caller must not touch them afterwards, even when the answer is -1.
int KifuRecord::InstallTree(KifuMoveNode* new_root, KifuPositionTable* new_table,
                            TextStringList* new_headers, const TextString& sente_name,
                            const TextString& gote_name, const TextString& new_date,
                            const TextString& new_title, const TextString& new_event, bool merge) {
  if (new_root == nullptr || new_root->next == nullptr || new_table == nullptr) {
    FreeTree(new_root, new_table);
    delete new_headers;
    return -1;
  }
  // A merge keeps the record's own names, date and headers. The new tree's start only has to occur
  // somewhere in this record, not at its root, and its moves are added at that position.
  if (merge) {
    delete new_headers;
    KifuPositionNode* at = table->FindNode(new_root->next);
    if (at == nullptr) {
      FreeTree(new_root, new_table);
      return -1;
    }
    at->MergeFrom(new_root->next, table);
    // Freed only after MergeFrom has read from it.
    FreeTree(new_root, new_table);
  } else {
    FreeTree(root, table);
    root = new_root;
    table = new_table;
    delete headers;
    headers = new_headers != nullptr ? new_headers : new TextStringList;
    names[0] = sente_name;
    names[1] = gote_name;
    date = new_date;
    title = new_title;
    event = new_event;
  }
  // Starts the line afresh at the first variation, with plies counted from 0, in both the merged
  // and the replaced tree.
  SelectFirstLine();
  return 0;
}

void KifuRecord::ResetVisitMarks() { table->ClearMarks(); }

void KifuRecord::OrderJoins() {
  // Marks are shared working space in the positions, so they are cleared before the walk for its
  // own sake and afterwards for the next user.
  table->ClearMarks();
  root->OrderJoinsBelow();
  table->ClearMarks();
}

// ---------------------------------------------------------------------------
// Move list

void KifuRecord::SetListSink(KifuListSink* new_sink) {
  // Must be set before EnableListUpdates, which looks at sink and keeps updates off while it is
  // null.
  sink = new_sink;
  EnableListUpdates(new_sink != nullptr);
}

void KifuRecord::EnableListUpdates(bool flag) {
  if (sink == nullptr) {
    list_enabled = false;
    return;
  }
  list_enabled = flag;
  if (flag) RefreshList(0);
}

void KifuRecord::RefreshList(int first_ply) {
  if (sink == nullptr) return;
  // A refresh switches updates on, so callers that respect the switch test list_enabled before
  // they get here.
  list_enabled = true;
  // Read before rows are selected and cut below, because those calls move the selection.
  const int remembered = sink->GetSelection();
  sink->BeginUpdate();
  if (first_ply < 0) first_ply = 0;
  KifuMoveNode* node = GetLineNode(first_ply);
  if (node != nullptr) {
    sink->Select(first_ply);
    sink->Truncate(first_ply);
    TextString text;
    TextString move_text;
    for (int ply = first_ply; node != nullptr && (listPlyLimit < 0 || ply <= listPlyLimit);
         ++ply) {
      // -1 stands for no time and stays for the root row.
      int seconds = -1;
      if (node->owner == nullptr) {
        node->move.GetText(0, 0, text, 0);
      } else {
        int prev_file = 0;
        int prev_rank = 0;
        // The words depend on where the previous move went, and a joined position has several
        // previous moves, so the selected parent supplies the square.
        if (const KifuMoveNode* arrival = SelectedParent(node->owner)) {
          prev_file = arrival->move.to_file;
          prev_rank = arrival->move.to_rank;
        }
        WriteMoveText(node->owner->position, node->move, prev_file, prev_rank, move_text);
        text.Clear();
        text.AppendInt(ply);
        text.Append("：");
        text.Append(move_text.GetText());
        seconds = node->seconds;
      }
      sink->AddLine(text.GetText(), LineMarks(node), seconds);
      node = node->next != nullptr ? SelectedChild(node->next) : nullptr;
      // A move without a position ends the list, in agreement with GetLineLength.
      if (node != nullptr && node->next == nullptr) node = nullptr;
    }
  }
  sink->EndUpdate();
  if (remembered >= 0) sink->Select(remembered);
}
