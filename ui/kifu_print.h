// The layout of a printed game record: the record is walked from its start,
// every place where a line branches, ends or joins an earlier line gets a
// numbered board diagram, and every continuation after a diagram is a
// paragraph of moves, two to a printed line. The layout is a list of pages of
// two columns, each page a list of print items that can be replayed from the
// page's own top node in any order. No drawing here (see kifu_print_page.h).
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "records/kifu_tree.h"

namespace kvs::ui {

// Kinds of print items. An item is value * 8 + kind.
constexpr int PRINT_DIAGRAM = 0;      // board diagram N of the current position, 24 lines
constexpr int PRINT_FROMDIAGRAM = 1;  // the line "【図N】より…"
constexpr int PRINT_MOVE = 2;         // the current node moves to child i of its next position
constexpr int PRINT_COLUMN = 3;       // continue in the right column
constexpr int PRINT_DIAGRAMREF = 4;   // diagram number written after the move before
constexpr int PRINT_UP = 5;           // the current node goes back k moves

using PrintItem = std::int32_t;

constexpr PrintItem MakePrintItem(int kind, int value) { return static_cast<PrintItem>(value * 8 + kind); }
constexpr int PrintItemKind(PrintItem item) { return item & 7; }
constexpr int PrintItemValue(PrintItem item) { return item >> 3; }

// Lines a diagram takes, and the fewest lines a column must hold (a diagram
// and the two lines that start a paragraph); a shorter page prints nothing.
constexpr int kDiagramLines = 24;
constexpr int kMinPrintLines = 26;

struct PrintPage {
  KifuMoveNode* top = nullptr;  // current node at the top of the page
  std::vector<PrintItem> items;
};

// What the printout noted of a position it printed: the index, among the
// position's parents, of the move it came through, and its diagram number
// (the one drawn for it, or the next number when it was reached).
struct PrintMark {
  int parent = 0;
  int diagram = 0;
};

// One item as drawn: where it goes and what it refers to.
struct PrintStep {
  PrintItem item = 0;
  // The current node after the item: the move of a PRINT_MOVE, the move
  // into the drawn position of a PRINT_DIAGRAM.
  KifuMoveNode* node = nullptr;
  int column = 0;  // 0 left, 1 right
  int line = 0;    // the item's first line in its column, 0 below the header
  int suffix = 0;  // a PRINT_MOVE's diagram suffix (the next item's number), 0 none
};

class PrintPagination {
 public:
  // Lays out everything below the root move (whose next position is the
  // start) for columns of `lines` lines; below kMinPrintLines there are no
  // pages. The tree must outlive the pagination and stay unchanged.
  PrintPagination(KifuMoveNode* root, int lines);

  int PageCount() const { return pageCount_; }
  int LinesPerColumn() const { return lines_; }
  int DiagramCount() const { return nextDiagram_ - 1; }
  // Page 1 is the first; null out of range.
  const PrintPage* Page(int page) const;
  // The mark of a printed position; null when the printout never reached it.
  const PrintMark* MarkOf(const KifuPositionNode* position) const;
  // The move before `node` along the way the printout came: its owner's
  // parent at the marked index (the selected parent when the index is
  // none of them); null at the root.
  KifuMoveNode* ParentOf(const KifuMoveNode* node) const;

  // Replays one page's items from its top node, calling `visit` for each
  // (PRINT_DIAGRAMREF included). False when the page does not exist or an
  // item cannot be followed in the tree; the steps before it were visited.
  bool ReplayPage(int page, const std::function<void(const PrintStep&)>& visit) const;

 private:
  // One diagram position whose continuations are being printed.
  struct Branch {
    KifuMoveNode* move;          // the move into the position
    KifuPositionNode* position;  // P
    int diagram;                 // its number
    int nextChild;               // the next continuation to print
    int pendingUp;               // moves back to P once a nested branch is done
  };

  int CountPrintLines(KifuMoveNode* root);
  void AddPrintLines(int n, KifuMoveNode* node);
  void CountBranchLines(KifuMoveNode* move);
  // Steps 1 and 2 for the move into a diagram position: the suffix, the
  // diagram, its number.
  void OpenBranch(KifuMoveNode* move, std::vector<Branch>& stack);
  void Append(int kind, int value);
  void Mark(KifuPositionNode* position, const KifuMoveNode* through, int diagram);
  bool Marked(const KifuPositionNode* position) const { return marks_.count(position) != 0; }

  int lines_;
  int pageCount_ = 0;
  int columnCount_ = 0;
  int nextDiagram_ = 1;
  int used_ = 0;
  std::vector<PrintPage> pages_;
  std::unordered_map<const KifuPositionNode*, PrintMark> marks_;
};

}  // namespace kvs::ui
