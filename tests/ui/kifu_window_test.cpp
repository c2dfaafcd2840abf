// The kifu window and its sink under an X server (Xvfb when no display is
// set): the data word, the sink's list operations, a record driving the
// list through random edits checked against the record's selected line,
// the drawing of one line, and the pane on the screen.
#include "ui/kifu_window.h"
#include "ui/pane_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "dialogs/dialog_test_util.h"
#include "records/kifu_record.h"
#include "records/legal_moves.h"
#include "ui/picture_static.h"

namespace kvs::ui {
namespace {

using wintest::DestroyAndWait;
using wintest::Settle;
using wintest::SettleAll;

// The X server's pixels of a screen area, read by ImageMagick's import;
// kept under KVS_VIEW_PICTURES when that names a folder.
wxImage Screen(const wxRect& area, const std::string& name) {
  // The capture reads what the X server holds, so painting still pending has to be finished first
  // or the picture shows an older state.
  EXPECT_TRUE(SettleAll()) << name;
  const char* folder = std::getenv("KVS_VIEW_PICTURES");
  // The process id keeps test programs running at the same time from overwriting each other's
  // picture.
  const std::string file = folder != nullptr ? std::string(folder) + "/" + name + ".png"
                                             : "/tmp/kvs-kifu-window-" + std::to_string(getpid()) + ".png";
  wintest::Capture(area, file);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  wxLogNull quiet;  // a missing picture is reported below, not in a box
  // A failed load is reported but the invalid image is still returned, so callers check IsOk()
  // before reading pixels.
  if (!image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG)) ADD_FAILURE() << "no picture of " << name;
  if (folder == nullptr) std::remove(file.c_str());
  return image;
}

// ---------------------------------------------------------------------------
// A main window that hears of the pane's selections.

class MainWindow : public wxFrame, public KifuListSelectTarget {
 public:
  MainWindow() : wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 80), wxSize(500, 400)) {}
  // -2 stands for no sink set, which keeps it apart from -1, the sink's answer when no line is
  // selected.
  void OnKifuListSelect() override { told.push_back(sink != nullptr ? sink->GetSelection() : -2); }
  KifuWindowSink* sink = nullptr;
  std::vector<int> told;  // the selection read back at each call
};

// Each test gets a shown main window and a created but hidden pane joined to it as owner, not as
// parent. The sink writes to the pane's list, while selections made by the user come back through
// the main window's told.
class KifuPane : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = new MainWindow;
    main_->Show();
    wxTheApp->SetTopWindow(main_);
    pane_ = new CKifuWindow(nullptr);
    ASSERT_TRUE(pane_->Create());
    pane_->SetOwnerWindow(main_);
    pane_->SetFontPoint(9);
    sink_.SetWindow(pane_);
    main_->sink = &sink_;
    ASSERT_TRUE(Settle(*main_));
  }
  // The pane has no parent that would destroy it, so it is destroyed here, and before the main
  // window it refers to as owner. The application's top window is cleared first so that it does
  // not name a frame being deleted.
  void TearDown() override {
    EXPECT_TRUE(DestroyAndWait(pane_));
    wxTheApp->SetTopWindow(nullptr);
    EXPECT_TRUE(DestroyAndWait(main_));
  }
  CKifuListBox& List() { return *pane_->GetList(); }
  void AddLines(int n) {
    // Text and seconds both equal the position, so a test can tell from a line's content whether
    // the right ones were kept.
    for (int i = 0; i < n; ++i) sink_.AddLine(std::to_string(i).c_str(), 0, i);
  }

  MainWindow* main_ = nullptr;
  CKifuWindow* pane_ = nullptr;
  KifuWindowSink sink_;
};

// ---------------------------------------------------------------------------
// Data word

TEST_F(KifuPane, DataWordHoldsMarksAndClampedSeconds) {
  // The word keeps the marks in its low three bits and seconds + 1 above them, so 0 there means no
  // time. Marks 3 with 4 seconds give (5 << 3) | 3 = 0x2B. The largest time is 536870910, and one
  // more than that still fits in the upper 29 bits.
  constexpr std::uint32_t kTop = static_cast<std::uint32_t>(kKifuLineMaxSeconds + 1) << 3;
  struct Case {
    int marks, seconds;
    std::uint32_t word;
    int shownSeconds;
  } const cases[] = {
      {0, -1, 0, -1},
      {0, 0, 8, 0},
      {0, -7, 0, -1},
      {3, 4, 0x2B, 4},
      {7, 1234, (1235u << 3) | 7, 1234},
      {9, 5, (6u << 3) | 1, 5},  // only the three mark bits
      {-1, -1, 7, -1},
      {0, kKifuLineMaxSeconds, kTop, kKifuLineMaxSeconds},
      {5, kKifuLineMaxSeconds + 1, kTop | 5, kKifuLineMaxSeconds},
      {2, INT_MAX, kTop | 2, kKifuLineMaxSeconds},
      {1, INT_MIN, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.marks) + " " + std::to_string(c.seconds));
    sink_.AddLine("x", c.marks, c.seconds);
    const int i = List().GetCount() - 1;
    // Seconds have to be capped before 1 is added: INT_MAX + 1 would overflow, whereas the cap
    // gives kTop. Negative times collapse to the same "no time" value, and marks are cut to their
    // low bits, so 9 is stored as 1 and -1 as 7.
    EXPECT_EQ(List().GetItemData(i), c.word);
    EXPECT_EQ(KifuLineSeconds(c.word), c.shownSeconds);
    EXPECT_EQ(KifuLineMarks(c.word), c.marks & 7);
  }

  // Changing one part keeps the other.
  struct Change {
    bool marks;
    int value;
    std::uint32_t word;
  } const changes[] = {
      {true, 9, 0x29}, {true, 0, 0x28}, {false, 10, 0x5B}, {false, -5, 0x03}, {false, INT_MAX, kTop | 3},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(std::to_string(c.value));
    sink_.AddLine("y", 3, 4);
    const int i = List().GetCount() - 1;
    ASSERT_EQ(List().GetItemData(i), 0x2Bu);
    // Starting from 0x2B, marks 9 replace the low bits with 1 and give 0x29; 10 seconds replace
    // the upper bits and give (11 << 3) | 3 = 0x5B.
    if (c.marks) sink_.SetMarks(i, c.value);
    else sink_.SetSeconds(i, c.value);
    EXPECT_EQ(List().GetItemData(i), c.word);
  }
  // Out of range changes nothing.
  const int count = List().GetCount();
  sink_.SetMarks(count, 7);
  sink_.SetSeconds(-1, 7);
  EXPECT_EQ(List().GetCount(), count);
  EXPECT_EQ(List().GetItemData(0), 0u);
}

TEST(KifuSecondsText, ThreeDigitsAtLeastThenTheKanji) {
  // The number is padded with blanks to three digits and grows beyond that without being cut, so
  // times under 1000 seconds line up.
  EXPECT_EQ(KifuSecondsText(0), "  0秒");
  EXPECT_EQ(KifuSecondsText(45), " 45秒");
  EXPECT_EQ(KifuSecondsText(1234), "1234秒");
  EXPECT_EQ(KifuSecondsText(kKifuLineMaxSeconds), "536870910秒");
}

// ---------------------------------------------------------------------------
// The sink's list operations

TEST_F(KifuPane, TruncateLeavesExactlyTheIndexLines) {
  struct Case {
    int index, left;
  } const cases[] = {{3, 3}, {12, 10}, {-1, 10}, {10, 10}, {9, 9}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    sink_.Clear();
    AddLines(10);
    sink_.Truncate(c.index);
    ASSERT_EQ(List().GetCount(), c.left);
    EXPECT_EQ(List().GetItemCount(), static_cast<size_t>(c.left));
    for (int i = 0; i < c.left; ++i) {
      EXPECT_EQ(List().GetText(i), std::to_string(i));
      EXPECT_EQ(KifuLineSeconds(List().GetItemData(i)), i);
    }
  }
}

TEST_F(KifuPane, SelectionFollowsTheListBoxRules) {
  EXPECT_EQ(sink_.GetSelection(), -1);
  sink_.RemoveLast();  // empty: nothing
  EXPECT_EQ(List().GetCount(), 0);
  sink_.Select(0);
  EXPECT_EQ(sink_.GetSelection(), -1);

  AddLines(10);
  sink_.Select(4);
  EXPECT_EQ(sink_.GetSelection(), 4);
  // An index out of range is ignored; it does not clear the selection, as -1 might be expected to
  // do.
  sink_.Select(10);
  sink_.Select(-1);
  EXPECT_EQ(sink_.GetSelection(), 4);
  // Selecting from the record tells no one.
  EXPECT_TRUE(main_->told.empty());

  sink_.Truncate(5);  // the selection stays
  EXPECT_EQ(sink_.GetSelection(), 4);
  sink_.RemoveLast();  // the selected line goes, and the selection with it
  EXPECT_EQ(sink_.GetSelection(), -1);
  EXPECT_EQ(List().GetCount(), 4);
  sink_.Select(3);
  sink_.Truncate(2);
  EXPECT_EQ(sink_.GetSelection(), -1);
  sink_.Select(1);
  sink_.Clear();
  EXPECT_EQ(sink_.GetSelection(), -1);
  EXPECT_EQ(List().GetItemCount(), 0u);
}

TEST_F(KifuPane, LinesAddedWhileRedrawIsOffReachTheListAtTheEnd) {
  sink_.BeginUpdate();
  AddLines(100);
  sink_.Select(60);  // within the update the new lines can be chosen
  EXPECT_EQ(sink_.GetSelection(), 60);
  // These lines come after the selection and just before the end of the update, so the item count
  // must be brought up to date by EndUpdate and not merely by the earlier Select.
  AddLines(5);
  sink_.EndUpdate();
  EXPECT_EQ(List().GetCount(), 105);
  EXPECT_EQ(List().GetItemCount(), 105u);
  EXPECT_TRUE(List().RedrawOn());
  sink_.EndUpdate();  // a second end is harmless
  EXPECT_EQ(List().GetItemCount(), 105u);
}

TEST(KifuWindowSink, WithoutAWindowNothingHappens) {
  KifuWindowSink sink;
  sink.Clear();
  sink.AddLine("a", 1, 2);
  sink.RemoveLast();
  sink.Truncate(0);
  sink.BeginUpdate();
  sink.EndUpdate();
  sink.Select(0);
  sink.SetMarks(0, 1);
  sink.SetSeconds(0, 1);
  EXPECT_EQ(sink.GetSelection(), -1);
  sink.SetWindow(nullptr);
  EXPECT_EQ(sink.GetWindow(), nullptr);

  // A window not yet made has no list: still nothing.
  CKifuWindow pane;
  sink.SetWindow(&pane);
  sink.AddLine("a", 1, 2);
  EXPECT_EQ(sink.GetSelection(), -1);
  // A null window is ignored once one is set, so SetWindow cannot be used to detach the sink.
  sink.SetWindow(nullptr);  // keeps the window
  EXPECT_EQ(sink.GetWindow(), &pane);
}

// ---------------------------------------------------------------------------
// A record drives the list: after every edit the list shows the record's
// selected line, walked here through the tree itself.

// What the list should hold, kept the plain way: texts, marks, seconds and a
// selection, with a list box's rules for deleting the selected line.
class ModelSink : public KifuListSink {
 public:
  struct Line {
    std::string text;
    int marks, seconds;
  };
  void Clear() override { Truncate(0); }
  void AddLine(const char* text, int marks, int seconds) override {
    // Marks and negative times are normalised as the data word does it, but large times are not
    // capped. The random test therefore compares the model's texts and marks and checks seconds
    // against the window's list.
    lines.push_back({text, marks & 7, seconds < 0 ? -1 : seconds});
  }
  void RemoveLast() override {
    // Going through Truncate gives the removal of one line the same selection rule as the removal
    // of many.
    if (!lines.empty()) Truncate(static_cast<int>(lines.size()) - 1);
  }
  void Truncate(int index) override {
    if (index < 0 || static_cast<int>(lines.size()) <= index) return;
    if (selection >= index) selection = -1;
    lines.resize(static_cast<size_t>(index));
  }
  // Begin and end are counted so that a test can check that they are balanced after an edit; a
  // missing end leaves the count above 0.
  void BeginUpdate() override { ++updates; }
  void EndUpdate() override { --updates; }
  void Select(int index) override {
    if (index >= 0 && index < static_cast<int>(lines.size())) selection = index;
  }
  void SetMarks(int index, int marks) override {
    if (index >= 0 && index < static_cast<int>(lines.size())) lines[static_cast<size_t>(index)].marks = marks & 7;
  }
  void SetSeconds(int index, int seconds) override {
    if (index >= 0 && index < static_cast<int>(lines.size()))
      lines[static_cast<size_t>(index)].seconds = seconds < 0 ? -1 : seconds;
  }
  int GetSelection() override { return selection; }

  std::vector<Line> lines;
  int selection = -1;
  int updates = 0;
};

// Every call to both; the window's answers are the ones the record gets.
class TeeSink : public KifuListSink {
 public:
  TeeSink(KifuListSink& window, ModelSink& model) : window_(window), model_(model) {}
  void Clear() override {
    window_.Clear();
    model_.Clear();
  }
  void AddLine(const char* t, int m, int s) override {
    window_.AddLine(t, m, s);
    model_.AddLine(t, m, s);
  }
  void RemoveLast() override {
    window_.RemoveLast();
    model_.RemoveLast();
  }
  void Truncate(int i) override {
    window_.Truncate(i);
    model_.Truncate(i);
  }
  void BeginUpdate() override {
    window_.BeginUpdate();
    model_.BeginUpdate();
  }
  void EndUpdate() override {
    window_.EndUpdate();
    model_.EndUpdate();
  }
  void Select(int i) override {
    window_.Select(i);
    model_.Select(i);
  }
  void SetMarks(int i, int m) override {
    window_.SetMarks(i, m);
    model_.SetMarks(i, m);
  }
  void SetSeconds(int i, int s) override {
    window_.SetSeconds(i, s);
    model_.SetSeconds(i, s);
  }
  int GetSelection() override {
    // The two selections are compared whenever the record asks, in the middle of an edit too,
    // where a difference could vanish before the checks that follow the edit.
    const int selected = window_.GetSelection();
    EXPECT_EQ(selected, model_.GetSelection());
    return selected;
  }

 private:
  KifuListSink& window_;
  ModelSink& model_;
};

KifuMoveNode* SelectedChildOf(const KifuPositionNode* at) {
  if (at == nullptr || at->child_count <= 0) return nullptr;
  // A child_selected outside the children falls back to the first child, so a position with
  // children always continues the line.
  const int i = at->child_selected >= 0 && at->child_selected < at->child_count ? at->child_selected : 0;
  return at->children[i];
}

// The selected line from the start, one entry a ply.
std::vector<ModelSink::Line> SelectedLine(const KifuRecord& record) {
  // Bit 1 is a comment on the move, bit 2 means the position it was played from has at least two
  // moves, and bit 4 means the position it leads to is reached by at least two. The null checks
  // cover a node without an owner or without a following position.
  auto marksOf = [](const KifuMoveNode* node) {
    int marks = node->comment.IsEmpty() ? 0 : 1;
    if (node->owner != nullptr && node->owner->child_count >= 2) marks |= 2;
    if (node->next != nullptr && node->next->parent_count >= 2) marks |= 4;
    return marks;
  };
  std::vector<ModelSink::Line> line;
  line.push_back({record.root->GetText().GetText(), marksOf(record.root), -1});
  for (KifuMoveNode* node = SelectedChildOf(record.root->next); node != nullptr && node->next != nullptr;
       node = SelectedChildOf(node->next)) {
    const int ply = static_cast<int>(line.size());
    const int seconds = node->seconds < 0 ? -1 : std::min<int>(node->seconds, kKifuLineMaxSeconds);
    line.push_back({std::to_string(ply) + "：" + node->GetText().GetText(), marksOf(node), seconds});
    // Joined positions make the tree a graph, so a wrong join could lead back to an earlier
    // position. The limit turns an endless walk into a reported failure.
    if (ply > 10000) {
      ADD_FAILURE() << "the selected line does not end";
      break;
    }
  }
  return line;
}

// The push of a pawn from the rank, the index-th such move; the game's
// moves are found by the rules, not written by hand.
KifuMove PawnPush(const KifuPosition& position, int fromRank, int index) {
  for (const KifuMove& move : FullyLegalMoves(position)) {
    // index-- comes last in the condition, so it counts down only on moves that passed the other
    // tests: index 1 skips one match and returns the second. The piece is not checked; the callers
    // use ranks 7 and 3 near the start of the game, where pawns stand.
    if (move.from_rank == fromRank && move.to_file == move.from_file && std::abs(move.to_rank - fromRank) == 1 &&
        move.promote == 0 && index-- == 0) {
      return move;
    }
  }
  ADD_FAILURE() << "no pawn push";
  return KifuMove();
}

TEST_F(KifuPane, ListShowsTheRecordsSelectedLineThroughRandomEdits) {
  // The choices include times at the edges, such as zero, a negative one and two above the largest
  // that can be stored.
  const int secondsChoices[] = {0, 1, 59, 1234, -3, INT_MAX, kKifuLineMaxSeconds + 1};
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // pick(n) gives 0 to n - 1, and 0 for an n of 0 or less, where the remainder would divide by
    // zero. With a fixed seed a failing step can be run again.
    auto pick = [&random](int n) { return n <= 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(n)); };
    sink_.Clear();  // the list the last record left
    KifuRecord record;
    ModelSink model;
    TeeSink tee(sink_, model);
    // Setting the sink fills it with the record's line. The window's list was cleared and the
    // model is new, so both start equal, and the Select that follows puts both on the start line.
    record.SetListSink(&tee);
    tee.Select(0);
    // Two orders of the same two pawn pushes meet at ply 3: a joined
    // position for the edits to work on.
    const KifuMove a = PawnPush(record.root->next->position, 7, 0);
    const KifuMove b = PawnPush(record.root->next->position, 7, 1);
    record.AddMoveAtPly(0, a, 1, nullptr, -1);
    record.AddMoveAtPly(1, PawnPush(record.GetLineNode(1)->next->position, 3, 0), 2, nullptr, -1);
    record.AddMoveAtPly(2, b, 3, nullptr, -1);
    // x is the opponent's reply, read back so that both orders use the same move: a, x, b and then
    // b, x, a. The last move is added with a join policy, so it leads to the existing position
    // instead of a copy, which then has two parents.
    const KifuMove x = record.GetLineNode(2)->move;
    record.AddMoveAtPly(0, b, 4, nullptr, -1);
    record.AddMoveAtPly(1, x, 5, nullptr, -1);
    record.AddMoveAtPly(2, a, 6, nullptr, -1, JoinPolicy::FirstCandidate());
    ASSERT_EQ(record.GetLineNode(3)->next->parent_count, 2);

    for (int step = 0; step < 300; ++step) {
      const int length = record.GetLineLength();
      std::string what;
      int expectSelected = -2;  // -2: whatever the model says
      switch (pick(12)) {
        case 0: case 1: case 2: case 3: case 4: {  // a move at the end, or a variation
          // Half of the draws extend the line at its end. The others choose a ply from 0 to the
          // length, which usually starts a variation or repeats a move already there.
          const int ply = pick(2) == 0 ? length : pick(length + 1);
          const KifuPosition& at = record.GetLineNode(ply)->next->position;
          const std::vector<KifuMove> moves = FullyLegalMoves(at);
          // This leaves the switch, not the loop, so a step without a legal move still has its
          // list checked.
          if (moves.empty()) break;
          // Few choices, so that lines meet again often.
          const KifuMove& move = moves[static_cast<size_t>(pick(std::min<int>(3, static_cast<int>(moves.size()))))];
          const JoinPolicy policy = pick(3) == 0 ? JoinPolicy::None() : JoinPolicy::FirstCandidate();
          what = "add at " + std::to_string(ply);
          record.AddMoveAtPly(ply, move, secondsChoices[pick(7)], nullptr, -1, policy);
          break;
        }
        case 5:
          what = "delete variation";
          // The variation index runs from -1 to 1 and may not exist at that ply, so refused
          // deletions are exercised as well. Half of the draws delete nothing, which lets the
          // record grow.
          if (pick(2) == 0) record.DeleteVariation(pick(length + 1), pick(3) - 1);
          break;
        case 6:
          what = "select variation";
          record.SelectVariation(pick(length + 1), pick(5) - 2, pick(2) == 0);
          break;
        case 7: case 8:
          what = "select join";
          record.SelectJoin(pick(length + 1), pick(4) - 1, pick(2) == 0);
          break;
        case 9:
          what = "comment";
          record.SetComment(pick(length + 1), pick(2) == 0 ? "" : "note");
          break;
        case 10: {
          // The ply may be up to two past the end; the selection is then expected on the last
          // line.
          const int ply = pick(length + 3);
          what = "go to " + std::to_string(ply);
          record.GoToPly(nullptr, ply);
          expectSelected = std::min(ply, length);
          break;
        }
        default:
          // The default case is drawn once in 12 and this branch once in 12 of those, about twice
          // in 300 steps. More often, the record would seldom grow long enough for joins.
          if (pick(12) == 0) {
            what = "delete all";
            record.DeleteAllMoves();
          } else {
            what = "all seconds";
            record.SetAllMoveSeconds(secondsChoices[pick(7)]);
          }
          break;
      }
      SCOPED_TRACE("step " + std::to_string(step) + ": " + what);

      // The expected line is walked from the tree after the edit, so it does not depend on which
      // calls the record made to its sink.
      const std::vector<ModelSink::Line> expected = SelectedLine(record);
      CKifuListBox& list = List();
      ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
      ASSERT_EQ(list.GetItemCount(), expected.size());
      ASSERT_TRUE(list.RedrawOn());
      ASSERT_EQ(model.updates, 0);
      ASSERT_EQ(model.lines.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const std::uint32_t word = list.GetItemData(static_cast<int>(i));
        EXPECT_EQ(list.GetText(static_cast<int>(i)), expected[i].text);
        EXPECT_EQ(KifuLineMarks(word), expected[i].marks);
        EXPECT_EQ(KifuLineSeconds(word), expected[i].seconds);
        EXPECT_EQ(model.lines[i].text, expected[i].text);
        EXPECT_EQ(model.lines[i].marks, expected[i].marks);
      }
      EXPECT_EQ(sink_.GetSelection(), model.selection);
      if (expectSelected != -2) {
        EXPECT_EQ(sink_.GetSelection(), expectSelected);
      }
      // Later edits would build on a list that is already wrong and bury the first failing step
      // under repeated messages.
      if (HasFailure()) return;
    }
    // The record was declared before tee and outlives it, so it has to let go of the sink while
    // tee still exists.
    record.SetListSink(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Drawing one line into a bitmap

// What a pixel of a drawn line shows: the background (or an edge too faint
// to tell), one of the line's inks blended over the background, or
// something else.
enum class Ink { kNone, kText, kComment, kBranch, kSeconds, kOther };

struct Palette {
  wxColour background, text, comment, branch, seconds;
};
// Two sets of colours, one for each state of a line. The inks are far from their background and
// from each other, so that smoothed glyph edges can still be assigned to one of them.
const Palette kPlain{wxColour(255, 255, 255), wxColour(0, 0, 0), wxColour(128, 0, 0), wxColour(0, 128, 0),
                     wxColour(0, 0, 128)};
const Palette kSelected{wxColour(0, 0, 128), wxColour(255, 255, 255), wxColour(255, 0, 0), wxColour(0, 255, 0),
                        wxColour(255, 255, 0)};

Ink InkOf(const wxImage& image, int x, int y, const wxColour& background, const Palette& palette) {
  const int px[3] = {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
  const int bg[3] = {background.Red(), background.Green(), background.Blue()};
  int far = 0;
  for (int k = 0; k < 3; ++k) far = std::max(far, std::abs(px[k] - bg[k]));
  // A pixel whose channels all lie within 89 of the background counts as background, which
  // discards faint edges of smoothed glyphs.
  if (far < 90) return Ink::kNone;
  const std::pair<Ink, wxColour> inks[] = {
      {Ink::kText, palette.text}, {Ink::kComment, palette.comment},
      {Ink::kBranch, palette.branch}, {Ink::kSeconds, palette.seconds}};
  for (const auto& [ink, colour] : inks) {
    const int d[3] = {colour.Red() - bg[0], colour.Green() - bg[1], colour.Blue() - bg[2]};
    int k = 0;
    for (int i = 1; i < 3; ++i)
      if (std::abs(d[i]) > std::abs(d[k])) k = i;
    if (d[k] == 0) continue;
    // a is how much ink covers the pixel, taken from the channel where ink and background differ
    // most; the others must then agree within 24. On white, (128,0,0) tried as black gives a = 0.5
    // and expects green 128, not 0, so black fails; as the comment ink it gives a = 1 and fits.
    const double a = static_cast<double>(px[k] - bg[k]) / d[k];
    if (a < 0.3 || a > 1.05) continue;
    bool on = true;
    for (int i = 0; i < 3; ++i) on = on && std::abs(bg[i] + a * d[i] - px[i]) <= 24;
    if (on) return ink;
  }
  return Ink::kOther;
}

struct Drawn {
  wxImage image;
  const Palette* palette;
  // The inks found in columns [from, to) over that background.
  std::vector<Ink> Inks(int from, int to, const wxColour& background) const {
    std::vector<Ink> found;
    for (int x = from; x < to; ++x)
      for (int y = 0; y < image.GetHeight(); ++y) {
        const Ink ink = InkOf(image, x, y, background, *palette);
        // Each ink is noted once and the result sorted in enum order, so it can be compared with a
        // plain list. A colour that fits no ink appears as kOther and makes the comparison fail.
        if (ink != Ink::kNone && std::find(found.begin(), found.end(), ink) == found.end()) found.push_back(ink);
      }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<Ink> Inks(int from, int to) const { return Inks(from, to, palette->background); }
};

// A 300 x 15 bitmap, light grey first, with the line drawn into the rectangle
// (0, 0, width, 15).
Drawn DrawLine(int width, const std::string& text, std::uint32_t word, bool selected) {
  wxBitmap bitmap(300, 15, 24);
  wxMemoryDC dc(bitmap);
  // The grey matches neither state's line background, so pixels left unpainted can be told from
  // painted ones.
  dc.SetBackground(wxBrush(wxColour(200, 200, 200)));
  dc.Clear();
  dc.SetFont(wxFont(wxFontInfo(wxSize(0, 13)).FaceName(FittedFontFamily("ＭＳ明朝"))));
  // An unusual text colour, used for none of the inks, shows whether DrawKifuLine puts the device
  // context's state back.
  dc.SetTextForeground(wxColour(1, 2, 3));
  const int mode = dc.GetBackgroundMode();
  DrawKifuLine(dc, wxRect(0, 0, width, 15), text, word, selected);
  EXPECT_EQ(dc.GetTextForeground(), wxColour(1, 2, 3));
  EXPECT_EQ(dc.GetBackgroundMode(), mode);
  // The bitmap must be released from the device context before it is converted to an image.
  dc.SelectObject(wxNullBitmap);
  return {bitmap.ConvertToImage(), selected ? &kSelected : &kPlain};
}

TEST(KifuLineDrawing, GeometryFollowsTheItemHeight) {
  struct Case {
    wxRect item;
    int cell, text, seconds;
    bool fits;
  } const cases[] = {
      {wxRect(0, 0, 300, 15), 11, 22, 142, true},
      {wxRect(0, 0, 142, 15), 11, 22, 142, false},
      {wxRect(0, 0, 143, 15), 11, 22, 142, true},
      {wxRect(5, 30, 200, 14), 10, 25, 137, true},
      {wxRect(0, 0, 100, 1), 0, 0, 8, true},
  };
  for (const Case& c : cases) {
    // In these cases a cell is three quarters of the height, rounded down, the text starts after
    // two cells, and the seconds start eight heights later: for 15 that is 11, 22 and 22 + 120 =
    // 142. They fit when that column lies inside the item, so width 142 fails and 143 passes.
    const KifuLineLayout layout = KifuLineGeometry(c.item);
    EXPECT_EQ(layout.cellWidth, c.cell);
    EXPECT_EQ(layout.textLeft, c.text);
    EXPECT_EQ(layout.secondsLeft, c.seconds);
    EXPECT_EQ(layout.secondsFit, c.fits);
  }
}

TEST(KifuLineDrawing, MarksTextAndSecondsInTheirCellsAndColours) {
  using V = std::vector<Ink>;
  const std::string text = "12：７六歩";
  const wxColour grey(200, 200, 200);
  {
    SCOPED_TRACE("every mark, 5 seconds");
    // Marks 7 sets all three bits. The comment has the first cell to itself; the branch and join
    // marks share the second cell and its colour.
    const Drawn d = DrawLine(300, text, KifuLineWord(7, 5), false);
    EXPECT_EQ(d.Inks(0, 11), V{Ink::kComment});
    EXPECT_EQ(d.Inks(11, 22), V{Ink::kBranch});
    EXPECT_EQ(d.Inks(22, 142), V{Ink::kText});
    EXPECT_EQ(d.Inks(142, 300), V{Ink::kSeconds});
    // The background fills the whole rectangle.
    EXPECT_EQ(d.image.GetRed(299, 0), 255);
    EXPECT_EQ(d.image.GetGreen(0, 14), 255);
  }
  {
    SCOPED_TRACE("no marks, no time");
    const Drawn d = DrawLine(300, text, KifuLineWord(0, -1), false);
    EXPECT_EQ(d.Inks(0, 22), V{});
    EXPECT_EQ(d.Inks(22, 142), V{Ink::kText});
    EXPECT_EQ(d.Inks(142, 300), V{});
  }
  {
    SCOPED_TRACE("the comment mark alone, then the join mark alone");
    EXPECT_EQ(DrawLine(300, "", KifuLineWord(1, -1), false).Inks(0, 300), V{Ink::kComment});
    const Drawn d = DrawLine(300, "", KifuLineWord(4, -1), false);
    EXPECT_EQ(d.Inks(0, 11), V{});
    EXPECT_EQ(d.Inks(11, 22), V{Ink::kBranch});
    EXPECT_EQ(d.Inks(22, 300), V{});
  }
  {
    SCOPED_TRACE("too narrow for the seconds");
    const Drawn narrow = DrawLine(142, "", KifuLineWord(0, 5), false);
    EXPECT_EQ(narrow.Inks(0, 142), V{});
    EXPECT_EQ(narrow.Inks(142, 300, grey), V{});
    const Drawn wider = DrawLine(143, "", KifuLineWord(0, 5), false);
    // One column inside the rectangle is enough for the seconds to be drawn, and they run on past
    // its right edge. They are therefore looked for from column 143, over the grey of the bitmap.
    EXPECT_EQ(wider.Inks(143, 300, grey), V{Ink::kSeconds});
  }
  {
    SCOPED_TRACE("a time of 1234 seconds takes more room than 5");
    // Returns the last column holding ink, or -1 if nothing was drawn. The check against 142 below
    // makes sure that the shorter time was drawn at all.
    auto rightmost = [](int seconds) {
      const Drawn d = DrawLine(300, "", KifuLineWord(0, seconds), false);
      int last = -1;
      for (int x = 142; x < 300; ++x)
        if (!d.Inks(x, x + 1).empty()) last = x;
      return last;
    };
    EXPECT_GT(rightmost(1234), rightmost(5));
    EXPECT_GT(rightmost(5), 142);
  }
  {
    SCOPED_TRACE("selected");
    const Drawn d = DrawLine(300, text, KifuLineWord(3, 5), true);
    EXPECT_EQ(d.Inks(0, 11), V{Ink::kComment});
    EXPECT_EQ(d.Inks(11, 22), V{Ink::kBranch});
    EXPECT_EQ(d.Inks(22, 142), V{Ink::kText});
    EXPECT_EQ(d.Inks(142, 300), V{Ink::kSeconds});
    EXPECT_EQ(d.image.GetBlue(299, 0), 128);
    EXPECT_EQ(d.image.GetRed(299, 14), 0);
  }
}

// ---------------------------------------------------------------------------
// The pane on the screen

// A record of n plies from the even start, the move from ply i taking i * 7
// seconds, with a comment on ply 2 and a second move for ply 3 (its branch
// mark).
void BuildRecord(KifuRecord& record, int n) {
  for (int ply = 0; ply < n; ++ply) {
    const std::vector<KifuMove> moves = FullyLegalMoves(record.GetLineNode(ply)->next->position);
    record.AddMoveAtPly(ply, moves.at(0), ply * 7, nullptr, -1);
  }
  record.SetComment(2, "comment");
  record.AddMoveAtPly(2, FullyLegalMoves(record.GetLineNode(2)->next->position).at(2), 0, nullptr, -1);
  // Adding the second move switched the record's line to that short branch. Choosing variation 0
  // brings back the line of n plies.
  record.SelectVariation(2, 0, false);
}

TEST_F(KifuPane, LinesAndSelectionReachTheScreen) {
  // The 9 point font is 90 tenths of a point, and an inch has 720. At 96 pixels per inch (90 * 96
  // + 360) / 720 gives 12, the 360 being there to round to the nearest pixel.
  const int ppi = wxScreenDC().GetPPI().y;
  const int h = List().GetItemHeight();
  // The font's full line, never below its size in pixels, + 2.
  EXPECT_EQ(h, std::max((90 * ppi + 360) / 720, FullLineHeight(*pane_->font)) + 2);

  KifuRecord record;
  BuildRecord(record, 30);
  record.SetListSink(&sink_);
  // The sink was attached after the record was built, so the 31 lines, the start and 30 moves,
  // come from the filling at attachment and not from single edits.
  ASSERT_EQ(List().GetCount(), 31);
  EXPECT_EQ(KifuLineMarks(List().GetItemData(2)), KIFU_LIST_MARK_COMMENT);
  EXPECT_EQ(KifuLineMarks(List().GetItemData(3)), KIFU_LIST_MARK_BRANCH);
  record.GoToPly(nullptr, 3);
  EXPECT_EQ(sink_.GetSelection(), 3);

  pane_->SetClientSize(260, 10 * h + 4);
  // The main window is 500 pixels wide; the pane goes to its right so that nothing covers it in
  // the capture.
  pane_->Move(main_->GetScreenPosition() + wxPoint(510, 0));
  pane_->ShowWithoutActivating();
  ASSERT_TRUE(Settle(*pane_));
  ASSERT_EQ(List().GetClientSize().y, 10 * h + 4);
  const wxRect area(List().GetScreenPosition(), List().GetClientSize());
  const wxImage shot = Screen(area, "kifu_window");
  ASSERT_TRUE(shot.IsOk());
  // Line by line, the marks, the text and the seconds in their places and
  // in the colours of their state; the line's background from its first
  // pixel row to its last.
  using V = std::vector<Ink>;
  const KifuLineLayout layout = KifuLineGeometry(wxRect(0, 0, area.width, h));
  for (int line = 0; line < 10; ++line) {
    SCOPED_TRACE(line);
    const Drawn d{shot.GetSubImage(wxRect(0, line * h, area.width, h)), line == 3 ? &kSelected : &kPlain};
    const wxColour bg = d.palette->background;
    EXPECT_EQ(wxColour(d.image.GetRed(0, 0), d.image.GetGreen(0, 0), d.image.GetBlue(0, 0)), bg);
    EXPECT_EQ(wxColour(d.image.GetRed(0, h - 1), d.image.GetGreen(0, h - 1), d.image.GetBlue(0, h - 1)), bg);
    EXPECT_EQ(d.Inks(0, layout.cellWidth), line == 2 ? V{Ink::kComment} : V{});
    EXPECT_EQ(d.Inks(layout.cellWidth, layout.textLeft), line == 3 ? V{Ink::kBranch} : V{});
    // Six heights stay short of the seconds column, which begins eight heights after the text, so
    // ink from the seconds cannot be taken for text.
    EXPECT_EQ(d.Inks(layout.textLeft, layout.textLeft + 6 * h), V{Ink::kText});
    EXPECT_EQ(d.Inks(layout.secondsLeft, area.width), line == 0 ? V{} : V{Ink::kSeconds});
  }

  // A comment written later reaches the screen as a mark by itself.
  ASSERT_TRUE(record.SetComment(5, "later"));
  const wxImage after = Screen(area, "kifu_window_comment");
  ASSERT_TRUE(after.IsOk());
  const Drawn line5{after.GetSubImage(wxRect(0, 5 * h, area.width, h)), &kPlain};
  EXPECT_EQ(line5.Inks(0, layout.cellWidth), V{Ink::kComment});
  record.SetListSink(nullptr);
}

TEST_F(KifuPane, UserSelectionsAreToldToTheOwnerOrElseTheParent) {
  AddLines(20);
  pane_->SetClientSize(200, 8 * List().GetItemHeight());
  pane_->ShowWithoutActivating();
  ASSERT_TRUE(Settle(*pane_));
  const int h = List().GetItemHeight();

  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetPosition(wxPoint(30, 5 * h + h / 2));
  click.SetEventObject(&List());
  List().GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(main_->told, std::vector<int>{5});

  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = WXK_DOWN;
  down.SetEventObject(&List());
  List().GetEventHandler()->ProcessEvent(down);
  EXPECT_EQ(main_->told, (std::vector<int>{5, 6}));

  // A pane with a parent and no owner tells the parent.
  MainWindow* parent = new MainWindow;
  {
    CKifuWindow* child = new CKifuWindow(parent);
    ASSERT_TRUE(child->Create());
    KifuWindowSink sink;
    sink.SetWindow(child);
    parent->sink = &sink;
    sink.AddLine("0", 0, -1);
    sink.AddLine("1", 0, -1);
    // Called with nothing selected, the handler still tells its target, which reads back -1. The
    // Select after it adds no entry of its own, so the second call accounts for the 1.
    child->OnSelchangeList();
    sink.Select(1);
    child->OnSelchangeList();
    EXPECT_EQ(parent->told, (std::vector<int>{-1, 1}));
    // The main window is the application's top window, yet its count stays at the two earlier
    // calls: the parent is told instead of it.
    EXPECT_EQ(main_->told.size(), 2u);
    child->Destroy();
  }
  EXPECT_TRUE(DestroyAndWait(parent));
}

TEST_F(KifuPane, FollowFrameKeepsTheOffsetToTheMovedWindow) {
  // Setting the owner in SetUp already recorded its position, which is the base the first
  // FollowFrame measures from.
  EXPECT_EQ(wxPoint(pane_->followX, pane_->followY), main_->GetScreenPosition());
  pane_->SetSize(main_->GetScreenPosition().x + 520, main_->GetScreenPosition().y + 10, 220, 180);
  pane_->ShowWithoutActivating();
  ASSERT_TRUE(Settle(*pane_));
  const wxRect before = pane_->GetRect();

  // The position already seen: the pane stays.
  pane_->FollowFrame(pane_->followX, pane_->followY);
  EXPECT_EQ(pane_->GetRect(), before);

  main_->Move(main_->GetPosition() + wxPoint(30, -10));
  ASSERT_TRUE(Settle(*main_));
  const wxPoint moved = main_->GetScreenPosition();
  // The pane moves by the difference between the new position and the recorded one, here (30,
  // -10), and keeps its size. The new position must then be recorded, or the next call would apply
  // the same shift again.
  pane_->FollowFrame(moved.x, moved.y);
  ASSERT_TRUE(Settle(*pane_));
  EXPECT_EQ(pane_->GetRect(), wxRect(before.GetPosition() + wxPoint(30, -10), before.GetSize()));
  EXPECT_EQ(wxPoint(pane_->followX, pane_->followY), moved);
  EXPECT_EQ(pane_->GetScreenPosition(), before.GetPosition() + wxPoint(30, -10));
}

TEST_F(KifuPane, EscapeAndClosingHideThePaneWhichKeepsItsLines) {
  KifuRecord record;
  BuildRecord(record, 8);
  record.SetListSink(&sink_);
  pane_->ShowWithoutActivating();
  ASSERT_TRUE(Settle(*pane_));
  ASSERT_TRUE(pane_->IsShown());

  // A key press reaches the top-level window as a char hook before the focused control gets it, so
  // Escape works while the list has the focus.
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(pane_);
  pane_->GetEventHandler()->ProcessEvent(escape);
  EXPECT_FALSE(pane_->IsShown());

  // Hidden, the list still follows the record.
  record.AddMoveAtPly(8, FullyLegalMoves(record.GetLineNode(8)->next->position).at(0), 3, nullptr, -1);
  EXPECT_EQ(List().GetCount(), 10);
  pane_->ShowWithoutActivating();
  ASSERT_TRUE(Settle(*pane_));
  EXPECT_TRUE(pane_->IsShown());
  EXPECT_EQ(List().GetCount(), 10);
  EXPECT_EQ(KifuLineSeconds(List().GetItemData(9)), 3);

  pane_->Close();  // the user never destroys it
  ASSERT_TRUE(Settle(*pane_));
  EXPECT_FALSE(pane_->IsShown());
  // Hiding alone would also be seen on a window waiting for deletion; this check shows that the
  // close request left the pane alive, so it can be shown again.
  EXPECT_FALSE(pane_->IsBeingDeleted());
  record.SetListSink(nullptr);
}

}  // namespace
}  // namespace kvs::ui
