#include "ui/kifu_print.h"

namespace kvs::ui {

namespace {

// The continuation a straight line goes on with: the only child of a
// position reached through its only parent; null anywhere else.
KifuMoveNode* StraightChild(const KifuPositionNode* position) {
  if (position->parent_count != 1 || position->child_count != 1) return nullptr;
  KifuMoveNode* child = position->children[0];
  return child->next != nullptr ? child : nullptr;
}

// The continuations a position offers: its children that lead somewhere.
int LiveChildren(const KifuPositionNode* position) {
  int count = 0;
  for (int i = 0; i < position->child_count; ++i) count += position->children[i]->next != nullptr ? 1 : 0;
  return count;
}

KifuMoveNode* FirstLiveChild(const KifuPositionNode* position) {
  for (int i = 0; i < position->child_count; ++i) {
    if (position->children[i]->next != nullptr) return position->children[i];
  }
  return nullptr;
}

int ChildIndex(const KifuPositionNode* position, const KifuMoveNode* child) {
  for (int i = 0; i < position->child_count; ++i) {
    if (position->children[i] == child) return i;
  }
  return 0;
}

}  // namespace

PrintPagination::PrintPagination(KifuMoveNode* root, int lines) : lines_(lines) {
  if (root != nullptr && root->next != nullptr && lines >= kMinPrintLines) pageCount_ = CountPrintLines(root);
}

const PrintPage* PrintPagination::Page(int page) const {
  if (page < 1 || page > static_cast<int>(pages_.size())) return nullptr;
  return &pages_[static_cast<size_t>(page - 1)];
}

const PrintMark* PrintPagination::MarkOf(const KifuPositionNode* position) const {
  auto it = marks_.find(position);
  return it != marks_.end() ? &it->second : nullptr;
}

KifuMoveNode* PrintPagination::ParentOf(const KifuMoveNode* node) const {
  const KifuPositionNode* owner = node != nullptr ? node->owner : nullptr;
  if (owner == nullptr) return nullptr;
  const PrintMark* mark = MarkOf(owner);
  int index = mark != nullptr ? mark->parent : (owner->parent_count == 1 ? 0 : owner->parent_selected);
  if (index < 0 || index >= owner->parent_count) index = owner->parent_selected;
  return owner->GetParent(index);
}

int PrintPagination::CountPrintLines(KifuMoveNode* root) {
  columnCount_ = 0;
  nextDiagram_ = 1;
  used_ = 0;
  pages_.clear();
  marks_.clear();
  CountBranchLines(root);
  for (PrintPage& page : pages_) page.items.shrink_to_fit();
  if (used_ > 0) ++columnCount_;
  return (columnCount_ + 1) / 2;
}

void PrintPagination::AddPrintLines(int n, KifuMoveNode* node) {
  if (used_ + n > lines_) {
    used_ = 0;
    ++columnCount_;
  }
  if (used_ == 0) {
    if (columnCount_ % 2 == 0) {
      pages_.push_back(PrintPage{node, {}});
      pages_.back().items.reserve(128);
    } else {
      Append(PRINT_COLUMN, 0);
    }
  }
  used_ += n;
}

void PrintPagination::Append(int kind, int value) {
  if (!pages_.empty()) pages_.back().items.push_back(MakePrintItem(kind, value));
}

void PrintPagination::Mark(KifuPositionNode* position, const KifuMoveNode* through, int diagram) {
  auto [it, fresh] = marks_.try_emplace(position);
  if (fresh) {
    int index = position->FindParent(through);
    // A move the position does not list as a parent: the way back goes
    // through the selected one.
    if (index < 0) index = position->parent_selected;
    it->second.parent = index;
  }
  it->second.diagram = diagram;
}

void PrintPagination::OpenBranch(KifuMoveNode* move, std::vector<Branch>& stack) {
  // The move that led here carries the diagram's number.
  if (!pages_.empty()) Append(PRINT_DIAGRAMREF, nextDiagram_);
  AddPrintLines(kDiagramLines, move);
  const int number = nextDiagram_++;
  Append(PRINT_DIAGRAM, number);
  Mark(move->next, move, number);
  stack.push_back(Branch{move, move->next, number, 0, 0});
}

void PrintPagination::CountBranchLines(KifuMoveNode* start) {
  // The diagram positions whose continuations are under way, innermost
  // last; a continuation that reaches another branch point opens it and
  // goes on once that one is done.
  std::vector<Branch> stack;
  OpenBranch(start, stack);
  while (!stack.empty()) {
    Branch& branch = stack.back();
    if (branch.nextChild >= branch.position->child_count) {
      stack.pop_back();
      if (!stack.empty()) Append(PRINT_UP, stack.back().pendingUp);
      continue;
    }
    const int childIndex = branch.nextChild++;
    KifuMoveNode* r = branch.position->children[childIndex];
    if (r->next == nullptr) continue;
    KifuMoveNode* p = branch.move;
    int header = MakePrintItem(PRINT_FROMDIAGRAM, branch.diagram);
    int first = MakePrintItem(PRINT_MOVE, childIndex);
    int depth = 1;  // moves printed since the branch's position
    bool nested = false;
    for (;;) {
      // The paragraph's first line and its first move stay together: a
      // second player's move is drawn on the line the header leaves free.
      AddPrintLines(2, p);
      Append(PrintItemKind(header), PrintItemValue(header));
      Append(PrintItemKind(first), PrintItemValue(first));
      KifuPositionNode* s = r->next;
      const PrintMark* reached = MarkOf(s);
      while (reached == nullptr) {
        KifuMoveNode* next = StraightChild(s);
        if (next == nullptr) break;
        s = next->next;
        if ((s->ply & 1) != 0) AddPrintLines(1, r);
        Append(PRINT_MOVE, 0);
        r = next;
        ++depth;
        reached = MarkOf(s);
      }
      if (reached != nullptr) {
        // A position printed before: the move names its diagram.
        Append(PRINT_DIAGRAMREF, reached->diagram);
        break;
      }
      Mark(s, r, nextDiagram_);
      const int live = LiveChildren(s);
      if (live == 0) {
        Append(PRINT_DIAGRAMREF, nextDiagram_);
        AddPrintLines(kDiagramLines, r);
        Append(PRINT_DIAGRAM, nextDiagram_++);
        break;
      }
      if (s->child_count >= 2) {
        stack.back().pendingUp = depth;
        OpenBranch(r, stack);
        nested = true;
        break;
      }
      // A joined position with one continuation: a diagram, and the line
      // goes on from it.
      const int joined = nextDiagram_++;
      Append(PRINT_DIAGRAMREF, joined);
      AddPrintLines(kDiagramLines, r);
      Append(PRINT_DIAGRAM, joined);
      p = r;
      r = FirstLiveChild(s);
      header = MakePrintItem(PRINT_FROMDIAGRAM, joined);
      first = MakePrintItem(PRINT_MOVE, ChildIndex(s, r));
      ++depth;
    }
    if (!nested) Append(PRINT_UP, depth);
  }
}

bool PrintPagination::ReplayPage(int page, const std::function<void(const PrintStep&)>& visit) const {
  const PrintPage* record = Page(page);
  if (record == nullptr) return false;
  KifuMoveNode* current = record->top;
  int column = 0;
  int y = 0;
  const std::vector<PrintItem>& items = record->items;
  for (size_t k = 0; k < items.size(); ++k) {
    const PrintItem item = items[k];
    const int value = PrintItemValue(item);
    PrintStep step;
    step.item = item;
    switch (PrintItemKind(item)) {
      case PRINT_DIAGRAM:
        if (current == nullptr || current->next == nullptr) return false;
        step.line = y;
        y += kDiagramLines;
        break;
      case PRINT_FROMDIAGRAM:
        if (current == nullptr || current->next == nullptr) return false;
        step.line = y;
        // After an odd ply the paragraph's first move is the second
        // player's, on the line below at the right.
        y += (current->next->ply & 1) != 0 ? 2 : 1;
        break;
      case PRINT_MOVE: {
        KifuMoveNode* child = current != nullptr && current->next != nullptr ? current->next->GetChild(value) : nullptr;
        if (child == nullptr || child->next == nullptr) return false;
        current = child;
        if ((child->next->ply & 1) != 0) {
          step.line = y++;
        } else {
          step.line = y - 1;
        }
        if (k + 1 < items.size() && PrintItemKind(items[k + 1]) == PRINT_DIAGRAMREF) {
          step.suffix = PrintItemValue(items[k + 1]);
        }
        break;
      }
      case PRINT_COLUMN:
        column = 1;
        y = 0;
        step.line = 0;
        break;
      case PRINT_UP:
        for (int i = 0; i < value; ++i) {
          KifuMoveNode* up = ParentOf(current);
          if (up == nullptr) return false;
          current = up;
        }
        step.line = y;
        break;
      case PRINT_DIAGRAMREF:
        step.line = y;
        break;
      default:
        return false;
    }
    step.node = current;
    step.column = column;
    visit(step);
  }
  return true;
}

}  // namespace kvs::ui
