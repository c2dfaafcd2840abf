// The layout of a printed record: item lists of small records, a replay of
// random trees with variations and joined lines checked against the tree,
// and records far longer and wider than a stack or a 16-bit number allows.
#include "ui/kifu_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "tests/records/random_play.h"
#include "tests/records/record_util.h"
#include "tests/ui/print/print_test_util.h"

namespace kvs::ui {
namespace {

using printtest::Tree;

// A page's items as text: D diagram, F from-diagram, M move, C column,
// R diagram reference, U up; each with its value.
std::string ItemText(const PrintPage& page) {
  static const char kLetters[] = "DFMCRU";
  std::string text;
  for (PrintItem item : page.items) {
    if (!text.empty()) text += ' ';
    const int kind = PrintItemKind(item);
    text += kind < 6 ? kLetters[kind] : '?';
    if (kind != PRINT_COLUMN) text += std::to_string(PrintItemValue(item));
  }
  return text;
}

std::vector<std::string> PageTexts(const PrintPagination& pagination) {
  std::vector<std::string> pages;
  for (int page = 1; pagination.Page(page) != nullptr; ++page) pages.push_back(ItemText(*pagination.Page(page)));
  return pages;
}

std::vector<PrintStep> Replay(const PrintPagination& pagination, int page) {
  std::vector<PrintStep> steps;
  EXPECT_TRUE(pagination.ReplayPage(page, [&steps](const PrintStep& step) { steps.push_back(step); })) << page;
  return steps;
}

// --- item lists of the cases a reader checks by eye ---

struct LayoutCase {
  const char* name;
  void (*build)(Tree&);
  int lines;
  std::vector<std::string> pages;
};

const LayoutCase kLayoutCases[] = {
    {"no moves: the start diagram alone", [](Tree&) {}, 60, {"D1"}},
    {"one line: diagram 2 after the last move",
     [](Tree& t) { t.Line(t.Root(), {7776, 3334, 2726}); },
     60,
     {"D1 F1 M0 M0 M0 R2 D2 U3"}},
    {"a diagram is never split: the last one opens the right column",
     [](Tree& t) { t.Line(t.Root(), {7776, 3334, 2726}); },
     26,
     {"D1 F1 M0 M0 C M0 R2 D2 U3"}},
    {"a branch after the first move: a diagram at an odd ply",
     [](Tree& t) {
       KifuMoveNode* first = t.Play(t.Root(), 7776);
       t.Play(first, 3334);
       t.Play(first, 8384);
     },
     200,
     {"D1 F1 M0 R2 D2 F2 M0 R3 D3 U1 F2 M1 R4 D4 U1 U1"}},
    {"a branch after move 10",
     [](Tree& t) {
       KifuMoveNode* tenth = t.Line(t.Root(), {7776, 3334, 2726, 8384, 2625, 8485, 6978, 4132, 5969, 5142});
       t.Line(tenth, {1716, 1314});
       t.Line(tenth, {9796, 9394});
     },
     200,
     {"D1 F1 M0 M0 M0 M0 M0 M0 M0 M0 M0 M0 R2 D2 F2 M0 M0 R3 D3 U2 F2 M1 M0 R4 D4 U2 U10"}},
    {"a joined line names the diagram it reaches",
     [](Tree& t) {
       t.Line(t.Root(), {7776, 3334, 2726, 8384}, true);
       t.Line(t.Root(), {2726, 3334, 7776}, true);
     },
     200,
     {"D1 F1 M0 M0 M0 R2 D2 F2 M0 R3 D3 U4 F1 M1 M0 M0 R2 U3"}},
    {"pages of two columns",
     [](Tree& t) {
       KifuMoveNode* first = t.Play(t.Root(), 7776);
       t.Play(first, 3334);
       t.Play(first, 8384);
     },
     26,
     {"D1 F1 M0 R2 C D2 F2 M0 R3", "D3 U1 F2 M1 R4 C D4 U1 U1"}},
};

TEST(PrintLayout, ItemListsOfSmallRecords) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    c.build(tree);
    const PrintPagination pagination(tree.Root(), c.lines);
    EXPECT_EQ(PageTexts(pagination), c.pages);
    EXPECT_EQ(pagination.PageCount(), static_cast<int>(c.pages.size()));
  }
}

TEST(PrintLayout, LinesOfAParagraph) {
  // After a diagram at an odd ply the paragraph's first move is the second
  // player's: the line below the header, whose left half stays empty.
  Tree tree;
  KifuMoveNode* first = tree.Play(tree.Root(), 7776);
  tree.Line(first, {3334, 2726});
  tree.Play(first, 8384);
  const PrintPagination pagination(tree.Root(), 200);
  const std::vector<PrintStep> steps = Replay(pagination, 1);
  std::vector<std::pair<std::string, int>> lines;  // item and line, diagram 2's paragraph
  for (const PrintStep& step : steps) {
    const int kind = PrintItemKind(step.item);
    if (kind == PRINT_FROMDIAGRAM || kind == PRINT_MOVE || kind == PRINT_DIAGRAM) {
      lines.emplace_back(std::string("DFM").substr(static_cast<size_t>(kind), 1) +
                             std::to_string(kind == PRINT_MOVE ? step.node->next->ply : PrintItemValue(step.item)),
                         step.line);
    }
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"D1", 0},  {"F1", 24}, {"M1", 25}, {"D2", 26}, {"F2", 50},
      {"M2", 51}, {"M3", 52}, {"D3", 53}, {"F2", 77}, {"M2", 78}, {"D4", 79}};
  EXPECT_EQ(lines, expected);
  // Move 1 carries the branch's diagram number, move 3 the line end's.
  EXPECT_EQ(steps[2].suffix, 2);
}

TEST(PrintLayout, TooShortAPageHasNoPages) {
  Tree tree;
  tree.Line(tree.Root(), {7776, 3334});
  EXPECT_EQ(PrintPagination(tree.Root(), kMinPrintLines - 1).PageCount(), 0);
  EXPECT_EQ(PrintPagination(tree.Root(), kMinPrintLines - 1).Page(1), nullptr);
  EXPECT_EQ(PrintPagination(tree.Root(), kMinPrintLines).PageCount(), 1);
}

// --- the replay against the tree ---

// What the replay of every page shows, checked against the tree: each move
// of the record exactly once, only nodes of the record, whole diagrams within
// their column, and diagram numbers that name the right positions.
void CheckAgainstTree(KifuRecord& record, const PrintPagination& pagination) {
  std::set<const KifuMoveNode*> nodes{record.root};
  for (KifuMoveNode* node = record.NextNode(nullptr); node != nullptr; node = record.NextNode(node)) {
    if (node != record.root) nodes.insert(node);
  }
  const int lines = pagination.LinesPerColumn();
  std::map<const KifuMoveNode*, int> printed;
  std::map<int, const KifuPositionNode*> diagrams;
  std::vector<std::pair<int, const KifuPositionNode*>> references;  // number, position it must show
  std::vector<std::vector<PrintStep>> forward;
  int pages = 0;
  for (int page = 1; pagination.Page(page) != nullptr; ++page) {
    ++pages;
    forward.push_back(Replay(pagination, page));
    const std::vector<PrintStep>& steps = forward.back();
    int columns = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
      const PrintStep& step = steps[k];
      ASSERT_TRUE(nodes.count(step.node) != 0) << "page " << page << " item " << k;
      ASSERT_GE(step.line, 0);
      const int kind = PrintItemKind(step.item);
      const int value = PrintItemValue(step.item);
      if (kind == PRINT_COLUMN) {
        ++columns;
        ASSERT_GT(k, 0u);
      }
      if (kind == PRINT_DIAGRAM) {
        EXPECT_LE(step.line + kDiagramLines, lines);
        EXPECT_TRUE(diagrams.emplace(value, step.node->next).second) << "diagram " << value << " twice";
      } else if (kind != PRINT_COLUMN && kind != PRINT_UP && kind != PRINT_DIAGRAMREF) {
        EXPECT_LT(step.line, lines);
      }
      if (kind == PRINT_MOVE) {
        ++printed[step.node];
        if (step.suffix > 0) references.emplace_back(step.suffix, step.node->next);
      }
      if (kind == PRINT_FROMDIAGRAM) references.emplace_back(value, step.node->next);
      if (kind == PRINT_DIAGRAMREF) {
        ASSERT_GT(k, 0u);
        // The suffix belongs to the move before it (or to nothing at the
        // top of the record).
        EXPECT_EQ(PrintItemKind(steps[k - 1].item), PRINT_MOVE) << "page " << page << " item " << k;
      }
    }
    EXPECT_LE(columns, 1);
  }
  EXPECT_EQ(pages, pagination.PageCount());
  EXPECT_EQ(printed.size(), nodes.size() - 1);
  for (const auto& [node, count] : printed) EXPECT_EQ(count, 1);
  // Diagrams are numbered 1, 2, ... in print order, and every number used
  // names the position printed under it.
  ASSERT_EQ(static_cast<int>(diagrams.size()), pagination.DiagramCount());
  int expected = 1;
  for (const auto& [number, position] : diagrams) EXPECT_EQ(number, expected++);
  for (const auto& [number, position] : references) {
    ASSERT_EQ(diagrams.count(number), 1u) << number;
    EXPECT_EQ(diagrams[number], position) << number;
  }
  // Every page alone, backwards, gives what it gave in order.
  for (int page = pagination.PageCount(); page >= 1; --page) {
    const std::vector<PrintStep> again = Replay(pagination, page);
    const std::vector<PrintStep>& first = forward[static_cast<size_t>(page - 1)];
    ASSERT_EQ(again.size(), first.size());
    for (size_t k = 0; k < again.size(); ++k) {
      EXPECT_EQ(again[k].node, first[k].node);
      EXPECT_EQ(again[k].line, first[k].line);
      EXPECT_EQ(again[k].column, first[k].column);
    }
  }
}

TEST(PrintLayout, RandomTreesReplayToTheirMoves) {
  int joinedAtOtherPly = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    Tree tree;
    printtest::GrowRandomTree(tree, seed, 160);
    for (KifuMoveNode* node = tree.record.NextNode(nullptr); node != nullptr; node = tree.record.NextNode(node)) {
      const KifuPositionNode* at = node->next;
      if (node->owner != nullptr && at != nullptr && at->ply != node->owner->ply + 1) ++joinedAtOtherPly;
    }
    for (int lines : {26, 27, 31, 48, 75}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(lines) + " lines");
      const PrintPagination pagination(tree.Root(), lines);
      ASSERT_GT(pagination.PageCount(), 0);
      CheckAgainstTree(tree.record, pagination);
    }
  }
  // The trees hold the hard case: a line that joins a position first
  // reached at another ply.
  EXPECT_GT(joinedAtOtherPly, 0);
}

TEST(PrintLayout, ParentNotListedFallsBackToTheSelectedOne) {
  // A joined position that does not list the move the printout reached it
  // by: the way back goes through its selected parent, never past the list.
  Tree tree;
  KifuMoveNode* first = tree.Line(tree.Root(), {7776, 3334, 2726}, true);
  tree.Play(first, 8384);
  tree.Play(first, 1716);
  KifuMoveNode* other = tree.Line(tree.Root(), {2726, 3334, 7776}, true);
  KifuPositionNode* joined = first->next;
  ASSERT_EQ(joined, other->next);
  ASSERT_EQ(joined->parent_count, 2);
  joined->parent_selected = 1;
  ASSERT_TRUE(joined->RemoveParent(first));
  joined->parent_selected = 0;
  const PrintPagination pagination(tree.Root(), 60);
  const PrintMark* mark = pagination.MarkOf(joined);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->parent, 0);
  std::set<const KifuMoveNode*> nodes{tree.Root()};
  for (KifuMoveNode* node = tree.record.NextNode(nullptr); node != nullptr; node = tree.record.NextNode(node)) {
    nodes.insert(node);
  }
  ASSERT_EQ(pagination.PageCount(), 1);
  const std::vector<PrintStep> steps = Replay(pagination, 1);
  for (const PrintStep& step : steps) EXPECT_EQ(nodes.count(step.node), 1u);
  // Both lines are three moves long: the way back ends at the start.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(PrintItemKind(steps.back().item), PRINT_UP);
  EXPECT_EQ(steps.back().node, tree.Root());
  joined->AddParent(first, 0);
}

// --- size ---

TEST(PrintLayout, BranchAtEveryPlyOfALongRecord) {
  // 5,000 plies, and beside every move of the main line a move that ends:
  // a branch point at every ply, one inside the other.
  Tree tree;
  printtest::BuildComb(tree, 5000);
  const PrintPagination pagination(tree.Root(), 60);
  // The start, 4,999 branch points, the main line's end and 5,000 side ends.
  EXPECT_EQ(pagination.DiagramCount(), 1 + 4999 + 1 + 5000);
  CheckAgainstTree(tree.record, pagination);
}

TEST(PrintLayout, DiagramNumbersGoOnPast65535) {
  Tree tree;
  printtest::BuildComb(tree, 33000);
  const PrintPagination pagination(tree.Root(), 300);
  ASSERT_GT(pagination.DiagramCount(), 65535);
  // The numbers that a 16-bit field would wrap: each diagram and each move
  // that names one agree on the position.
  std::map<int, const KifuPositionNode*> diagrams;
  std::vector<std::pair<int, const KifuPositionNode*>> references;
  for (int page = 1; page <= pagination.PageCount(); ++page) {
    ASSERT_TRUE(pagination.ReplayPage(page, [&](const PrintStep& step) {
      const int value = PrintItemValue(step.item);
      if (PrintItemKind(step.item) == PRINT_DIAGRAM) diagrams[value] = step.node->next;
      if (PrintItemKind(step.item) == PRINT_MOVE && step.suffix > 0) references.emplace_back(step.suffix, step.node->next);
    }));
  }
  EXPECT_EQ(static_cast<int>(diagrams.size()), pagination.DiagramCount());
  EXPECT_EQ(diagrams.rbegin()->first, pagination.DiagramCount());
  int checked = 0;
  for (const auto& [number, position] : references) {
    EXPECT_EQ(diagrams[number], position);
    checked += number > 65536 ? 1 : 0;
  }
  EXPECT_GT(checked, 0);
  // The last branch point's mark keeps its own number.
  const KifuPositionNode* last = diagrams.rbegin()->second;
  ASSERT_NE(pagination.MarkOf(last), nullptr);
  EXPECT_EQ(pagination.MarkOf(last)->diagram, pagination.DiagramCount());
}

}  // namespace
}  // namespace kvs::ui
