// Board input, the turn cycle and the end of a game on the board view in the
// real main frame. The computer player runs on its own thread over a
// scripted engine. After every scenario the record (replayed from its
// start), the document's position and the view's copy of the board must
// agree.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/charset.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "scripted_engine.h"
#include "ui/dialogs/promote_dlg.h"
#include "view_test.h"
#include "window_test.h"

namespace {

using namespace kvs::ui;
using testutil::Answer;
using testutil::ScriptedEngine;

using testwin::Design;
using testwin::InstallFolder;
using testwin::Pump;
using testwin::PumpUntil;
using testwin::Steps;
using testwin::Utf8;

// Boxes are recorded and answered from the script; the dialogs of the view
// (promotion prompt, timed boxes) run for real when asked.
class TestBoxes : public kvs::platform::ScriptedMessageBoxService {
 public:
  bool realDialogs = false;
  int ShowDialog(const std::string& text, const std::function<int()>& run) override {
    if (realDialogs) {
      ScriptedMessageBoxService::ShowDialog(text, [] { return 0; });
      return run();
    }
    return ScriptedMessageBoxService::ShowDialog(text, run);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Box& b : Boxes()) out.push_back(b.text);
    return out;
  }
  int Count(const std::string& text) const {
    const auto all = Texts();
    return static_cast<int>(std::count(all.begin(), all.end(), text));
  }
};

CPromoteDlg* OpenPrompt() { return testwin::OpenModal<CPromoteDlg>(); }

// Piece codes of the record.
constexpr int FU = 1, KY = 2, KE = 3, GI = 4, KI = 5, KA = 6, HI = 7, OU = 8, PROMOTED = 8, GOTE = 0x10;

struct Piece {
  int file, rank, code;
};

// The board view with the new-game dialog answered by its start button.
class GameView : public CKVSView {
 public:
  using CKVSView::CKVSView;
  bool RunNewGameDialog(NormalGameSettings&) override { return true; }
};

class GameTest : public ::testing::Test {
 protected:
  GameTest() : settings(&store), doc(&settings, &boxes) {
    // Deterministic cycle: no voices, no pondering, no glides.
    testview::QuietSettings(settings);
    settings.Sakiyomi = 0;
  }

  void SetUp() override {
    kvs::platform::gui::ForceScreenDepth(24);
    computer = std::make_unique<ComputerCall>(engine, boxes, ticks);
    ASSERT_TRUE(computer->HasThread());
    frame = testview::ShowFrame(doc, store, boxes, frameGone);
    CKVSView::Services s = testview::BaseServices(doc, settings, boxes);
    s.computer = computer.get();
    s.sound = [this] { return sound.get(); };
    ASSERT_NO_FATAL_FAILURE(testview::OpenView(view, frame, doc, s, &ticks));
  }

  void TearDown() override {
    testview::CloseFrame(frame, frameGone);
    computer.reset();
    sound.reset();
    kvs::platform::gui::ForceScreenDepth(0);
  }

  GameState& G() { return *doc.m_pGame; }
  uint32_t Word() const { return settings.stateFlags; }

  // An empty record starting from the pieces given (kings included by the
  // caller), with the side to move and the hands.
  void Start(std::initializer_list<Piece> pieces, int teban = 0, std::initializer_list<std::pair<int, int>> senteHand = {},
             int code = -1) {
    KifuPosition p;
    for (const Piece& q : pieces) p.SetSquare(q.file, q.rank, q.code);
    for (auto [kind, n] : senteHand) p.counts[0][kind] = static_cast<int8_t>(n);
    p.teban = teban;
    p.Recount();
    if (code >= 0) p.teaiwari = code;
    G().NewGame(0);
    G().record->SetStartPosition(p);
    *G().position = p;
    doc.UpdateAllViews(UPDATE_ALL);
  }

  void StartEven() {
    G().NewGame(0);
    doc.UpdateAllViews(UPDATE_ALL);
  }

  // A game between the sides given (1 computer) from the record's start.
  void BeginGame(int senteComputer, int goteComputer, int level = 0, uint32_t word = STATE_WORD_GAME) {
    settings.isComputer[0] = senteComputer;
    settings.isComputer[1] = goteComputer;
    settings.computerLevel[0] = settings.computerLevel[1] = level;
    doc.SetGameState(word);
    ASSERT_EQ(view->StartGame("f0_"), 1);
    ASSERT_TRUE(PumpUntil([this] { return (Word() & BUSY_VOICE) == 0; }));
  }

  // The centre of a record square or of a hand's kind on the window.
  wxPoint Square(int file, int rank) const { return testview::SquareCentre(*view, file, rank); }
  wxPoint Hand(int side, int kind) const {
    const int area = (side == 0) == view->m_bSenteBelow ? 0 : 1;
    const ViewRect& r = view->m_handPieceRects[area][kind];
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  wxPoint HandArea(int side) const {
    const int area = (side == 0) == view->m_bSenteBelow ? 0 : 1;
    const ViewRect& r = view->m_handPieceRects[area][0];
    return {r.left + 2, r.top + 2};
  }
  void Press(wxPoint p) { view->OnLButtonDown(p.x, p.y); }
  void Release(wxPoint p) { view->OnLButtonUp(p.x, p.y); }
  void Drag(wxPoint from, wxPoint to) { testview::Drag(*view, from, to); }
  int ViewCode(int file, int rank) const { return testview::ShownCode(*view, file, rank); }

  // The moves of the selected line up to the cursor, and the last move
  // below the cursor when it is a special move.
  std::vector<KifuMove> Line() const { return testview::SelectedLine(*doc.m_pGame); }
  int SpecialAfterCursor() const {
    const KifuPositionNode* at = doc.m_pGame->current->next;
    const KifuMoveNode* child = at->GetChild(at->child_selected);
    return child != nullptr ? child->move.type : -1;
  }

  // Record, position and view copy agree; no drag is left over.
  void ExpectAgreement(const char* where) {
    SCOPED_TRACE(where);
    testview::ExpectLineGivesPosition(G());
    testview::ExpectViewShows(*view, *G().position);
  }

  std::string Pane(int pane) { return Utf8(frame->GetStatusBar()->GetStatusText(pane)); }

  // Waits until the engine has been asked n times in all.
  bool WaitThinks(std::size_t n) {
    return PumpUntil([&] { return engine.Chubans().size() >= n; });
  }
  bool WaitViewing() {
    return PumpUntil([&] { return Word() == STATE_WORD_VIEWING; });
  }
  // Waits until every think the engine took has returned and what the
  // program posted about it has been handled.
  bool WaitThinksReturned() {
    return PumpUntil([&] { return engine.ChubansReturned() == engine.Chubans().size(); }) && testwin::Drain();
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  TestBoxes boxes;
  CKVSDoc doc;
  kvs::platform::FakeTicks ticks{1000};
  ScriptedEngine engine{ticks};
  std::unique_ptr<ComputerCall> computer;
  std::unique_ptr<SoundManager> sound;
  CMainFrame* frame = nullptr;
  GameView* view = nullptr;
  bool frameGone = false;
};

// A think that answers at once with the move (from the book, no search).
ScriptedEngine::Think Move(int ff, int fr, int tf, int tr, int promote = 0, int score = 120) {
  ScriptedEngine::Think t;
  t.book = true;
  t.move = Answer(ff, fr, tf, tr, promote);
  t.out.score = score;
  return t;
}
ScriptedEngine::Think Resign() {
  ScriptedEngine::Think t;
  t.book = true;
  t.result = CHUBAN_NOMOVE;
  return t;
}

// ---------------------------------------------------------------------------
// Board input

TEST_F(GameTest, ClickClickKeepsThePieceLiftedUntilTheSecondClick) {
  StartEven();
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  // Released on its own square the pawn stays lifted.
  Press(Square(7, 7));
  Release(Square(7, 7));
  EXPECT_EQ(view->m_dragState, 2);
  EXPECT_EQ(ViewCode(7, 7), 0);
  EXPECT_EQ(G().position->GetSquare(7, 7).GetValue(), FU);
  // The next click drops it: record edit adds the move and steps onto it.
  Press(Square(7, 6));
  EXPECT_EQ(view->m_dragState, 3);
  Release(Square(7, 6));
  ASSERT_EQ(Line().size(), 1u);
  EXPECT_EQ(Line()[0], KifuMove(7, 7, 7, 6, FU, 0, 0, SASHITE_NORMAL));
  EXPECT_TRUE(doc.modified);
  ExpectAgreement("after the click-click move");
  // A click outside the board and hands puts a lifted piece back.
  Press(Square(3, 3));
  Release(Square(3, 3));
  ASSERT_EQ(view->m_dragState, 2);
  Press({1, 1});
  Release({1, 1});
  EXPECT_EQ(Line().size(), 1u);
  ExpectAgreement("after the release outside");
}

TEST_F(GameTest, WhosePiecesLiftInEachMode) {
  const struct {
    uint32_t word;
    bool opponentLifts;
  } modes[] = {{STATE_WORD_KIFUEDIT, false}, {STATE_WORD_GAME, false}, {STATE_WORD_BOARDEDIT, true}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.word);
    StartEven();
    settings.isComputer[0] = settings.isComputer[1] = 0;
    doc.SetGameState(m.word);
    Press(Square(3, 3));  // the second player's pawn, the first player to move
    EXPECT_EQ(view->m_dragState, m.opponentLifts ? 1 : 0);
    Release(Square(3, 3));
    view->CancelDrag(true);
    Press(Square(2, 7));  // one's own pawn lifts everywhere
    EXPECT_EQ(view->m_dragState, 1);
    view->CancelDrag(true);
    ExpectAgreement("after cancelling");
  }
}

TEST_F(GameTest, ADropOnAHandIsRefusedUnderTheRulesAndUnpromotedInBoardEdit) {
  const Piece kings[] = {{5, 9, OU}, {5, 1, OU | GOTE}};
  auto setUp = [&](uint32_t word) {
    Start({kings[0], kings[1], {2, 8, (KA | PROMOTED)}, {8, 8, GI}});
    settings.isComputer[0] = settings.isComputer[1] = 0;
    doc.SetGameState(word);
  };
  for (uint32_t word : {STATE_WORD_GAME, STATE_WORD_KIFUEDIT}) {
    SCOPED_TRACE(word);
    setUp(word);
    Drag(Square(2, 8), HandArea(1));
    EXPECT_TRUE(Line().empty());
    EXPECT_EQ(G().position->GetSquare(2, 8).GetValue(), KA | PROMOTED);
    ExpectAgreement("refused");
  }
  // Board edit: the promoted bishop goes to the upper hand as a bishop, the
  // king stays where it was.
  setUp(STATE_WORD_BOARDEDIT);
  Drag(Square(2, 8), HandArea(1));
  EXPECT_TRUE(G().position->GetSquare(2, 8).IsEmpty());
  EXPECT_EQ(G().position->counts[1][KA], 1);
  Drag(Square(5, 9), HandArea(0));
  EXPECT_EQ(G().position->GetSquare(5, 9).GetValue(), OU);
  EXPECT_EQ(G().position->counts[0][OU], 0);
  // The edited position is the record's start.
  EXPECT_TRUE(G().record->root->next->position.Equals(*G().position));
  ExpectAgreement("board edit");
}

TEST_F(GameTest, BoardEditSwapsPiecesAndTheRightButtonTurnsThemOver) {
  StartEven();
  doc.SetGameState(STATE_WORD_BOARDEDIT);
  Drag(Square(7, 7), Square(8, 8));  // pawn onto the bishop: they swap
  EXPECT_EQ(G().position->GetSquare(8, 8).GetValue(), FU);
  EXPECT_EQ(G().position->GetSquare(7, 7).GetValue(), KA);
  const struct {
    int file, rank, before, after;
  } turns[] = {{8, 8, FU, FU | PROMOTED},              // promotes
               {8, 8, FU | PROMOTED, FU | GOTE},       // back unpromoted, to the other side
               {6, 9, KI, KI | GOTE},                  // a gold changes side
               {5, 1, OU | GOTE, OU},                  // and so does a king
               {5, 5, 0, 0}};                          // an empty square stays empty
  for (const auto& t : turns) {
    SCOPED_TRACE(t.before);
    const wxPoint p = Square(t.file, t.rank);
    EXPECT_EQ(G().position->GetSquare(t.file, t.rank).GetValue() & 0x1F, t.before);
    view->OnRButtonDown(p.x, p.y);
    view->OnRButtonUp();
    EXPECT_EQ(G().position->GetSquare(t.file, t.rank).GetValue() & 0x1F, t.after);
  }
  EXPECT_TRUE(G().record->root->next->position.Equals(*G().position));
  EXPECT_TRUE(doc.modified);
  ExpectAgreement("after the edits");
  // The right button during a drag only puts the piece back.
  Press(Square(2, 7));
  const wxPoint p = Square(2, 7);
  view->OnRButtonDown(p.x, p.y);
  EXPECT_EQ(G().position->GetSquare(2, 7).GetValue(), FU);
  ExpectAgreement("right button during a drag");
}

TEST_F(GameTest, BoardEditOnARecordWithMovesAsksFirst) {
  StartEven();
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_EQ(Line().size(), 1u);
  doc.SetGameState(STATE_WORD_BOARDEDIT);
  // Cancel keeps the record; No (not saving the modified record) makes the
  // position shown the start of an empty record.
  boxes.Answer(kvs::platform::IDCANCEL);
  Drag(Square(2, 7), Square(2, 6));
  EXPECT_EQ(G().record->GetLineLength(), 1);
  EXPECT_EQ(G().position->GetSquare(2, 7).GetValue(), FU);
  boxes.Answer(kvs::platform::IDNO);
  Drag(Square(2, 7), Square(2, 6));
  EXPECT_EQ(G().record->GetLineLength(), 0);
  EXPECT_EQ(G().position->GetSquare(7, 6).GetValue(), FU);
  EXPECT_EQ(G().position->GetSquare(2, 6).GetValue(), FU);
  EXPECT_EQ(boxes.Count("盤面を変更すると棋譜が消去されます。\n消去する前に保存しますか。"), 2);
  ExpectAgreement("after the change");
}

TEST_F(GameTest, ALiftedRookMarksItsLinesUpToTheFirstPiece) {
  Start({{5, 9, OU}, {5, 1, OU | GOTE}, {5, 5, HI}, {5, 7, FU}, {5, 3, FU | GOTE}, {2, 5, GI}}, 0, {{FU, 1}});
  settings.ShowRange = 1;
  BeginGame(0, 0);
  // A piece lifted from a hand marks nothing.
  Press(Hand(0, FU));
  EXPECT_EQ(view->m_dragState, 1);
  EXPECT_TRUE(std::none_of(view->m_marks, view->m_marks + 81, [](auto m) { return m == MARK_RANGE; }));
  view->CancelDrag(true);
  Press(Square(5, 5));
  std::set<std::pair<int, int>> marked, expected;
  for (int i = 0; i < 81; ++i)
    if (view->m_marks[i] == MARK_RANGE) marked.insert({9 - i / 9, i % 9 + 1});
  // File 5 up to and with the enemy pawn, down to the square before one's
  // own pawn; rank 5 to the edge on the left, to the square before the
  // silver on the right.
  for (auto sq : {std::pair{5, 4}, {5, 3}, {5, 6}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {4, 5}, {3, 5}}) expected.insert(sq);
  EXPECT_EQ(marked, expected);
  // Dropping takes the marks away.
  Release(Square(5, 4));
  EXPECT_TRUE(std::none_of(view->m_marks, view->m_marks + 81, [](auto m) { return m == MARK_RANGE; }));
  ASSERT_EQ(Line().size(), 1u);
  ExpectAgreement("after the rook move");
}

TEST_F(GameTest, OnlyAMoveThatMayChoosePromotionAsks) {
  const struct {
    Piece piece;
    int tf, tr;
    int answer;  // scripted answer of the prompt, -1 none
    bool asked, promoted;
  } cases[] = {
      {{4, 4, GI}, 4, 3, 1, true, true},    // class 3, promote
      {{4, 4, GI}, 4, 3, 0, true, false},   // class 3, keep
      {{2, 2, FU}, 2, 1, -1, false, true},  // a pawn on the last rank must promote
      {{3, 4, KE}, 2, 2, -1, false, true},  // a knight on the last two ranks too
      {{6, 4, KI}, 6, 3, -1, false, false}, // a gold never does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece.code * 100 + c.tf * 10 + c.tr);
    Start({{5, 9, OU}, {5, 1, OU | GOTE}, c.piece});
    doc.SetGameState(STATE_WORD_KIFUEDIT);
    const std::size_t before = boxes.Boxes().size();
    if (c.answer >= 0) boxes.Answer(c.answer);
    Drag(Square(c.piece.file, c.piece.rank), Square(c.tf, c.tr));
    EXPECT_EQ(boxes.Boxes().size() - before, c.asked ? 1u : 0u);
    ASSERT_EQ(Line().size(), 1u);
    EXPECT_EQ(Line()[0].promote, c.promoted ? 1 : 0);
    ExpectAgreement("after the move");
  }
}

TEST_F(GameTest, TheKeyboardCursorWrapsEntersTheHandsAndMovesPieces) {
  StartEven();
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  EXPECT_TRUE(view->OnKeyDown(WXK_UP));  // the first key only shows the frame
  EXPECT_EQ(view->m_bKeyCursor, 1);
  view->m_keyCursor[0] = 2;
  view->m_keyCursor[1] = 0;
  const struct {
    int key, column, row;
  } steps[] = {{WXK_UP, 2, 8},    {'8', 2, 7},      {WXK_DOWN, 2, 8}, {'K', 2, 0},  // rows wrap
               {WXK_LEFT, 1, 0},  {'U', 0, 0},      {'4', -1, 0},     {WXK_NUMPAD4, -1, 0},  // (-2, 0) is no cell
               {'2', -1, 1},      {WXK_LEFT, -2, 1}, {'J', -2, 2},    {WXK_END, -2, 3},
               {WXK_RIGHT, -1, 3}, {'6', 0, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_TRUE(view->OnKeyDown(s.key));
    EXPECT_EQ(view->m_keyCursor[0], s.column);
    EXPECT_EQ(view->m_keyCursor[1], s.row);
  }
  // From the right edge into the lower hand's grid, rows 5 to 8.
  view->m_keyCursor[0] = 8;
  view->m_keyCursor[1] = 1;
  view->OnKeyDown('O');
  EXPECT_EQ(view->m_keyCursor[0], 9);
  EXPECT_EQ(view->m_keyCursor[1], 5);
  view->OnKeyDown('3');
  view->OnKeyDown('3');
  view->OnKeyDown('3');
  EXPECT_EQ(view->m_keyCursor[0], 9);  // (10, 8) is no cell
  EXPECT_EQ(view->m_keyCursor[1], 8);
  // 7g to 7f with the keys: select, up, select.
  view->m_keyCursor[0] = 2;
  view->m_keyCursor[1] = 6;
  EXPECT_TRUE(view->OnKeyDown(WXK_RETURN));
  EXPECT_EQ(view->m_dragState, 2);
  view->OnKeyDown(WXK_NUMPAD8);
  view->OnKeyDown(' ');
  ASSERT_EQ(Line().size(), 1u);
  EXPECT_EQ(Line()[0], KifuMove(7, 7, 7, 6, FU, 0, 0, SASHITE_NORMAL));
  EXPECT_EQ(view->m_bKeyCursor, 0);
  // Escape puts a piece lifted with the keys back.
  view->OnKeyDown(WXK_DOWN);
  view->m_keyCursor[0] = 6;
  view->m_keyCursor[1] = 2;
  view->OnKeyDown('I');
  EXPECT_EQ(view->m_dragState, 2);
  view->OnKeyDown(WXK_ESCAPE);
  ExpectAgreement("after the keyboard");
  // Keys the table does not know, and any key while nothing may move, are
  // left to the toolkit.
  EXPECT_FALSE(view->OnKeyDown('Q'));
  doc.SetGameState(STATE_WORD_VIEWING);
  EXPECT_FALSE(view->OnKeyDown(WXK_UP));
}

TEST_F(GameTest, ALostMouseCaptureEndsTheDragWithThePieceBack) {
  StartEven();
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  Press(Square(7, 7));
  ASSERT_EQ(view->m_dragState, 1);
  // Another window takes the mouse.
  if (view->HasCapture()) view->ReleaseMouse();
  wxMouseCaptureLostEvent lost(view->GetId());
  lost.SetEventObject(view);
  view->ProcessWindowEvent(lost);
  EXPECT_EQ(G().position->GetSquare(7, 7).GetValue(), FU);
  ExpectAgreement("after the lost capture");
}

// ---------------------------------------------------------------------------
// The turn cycle

TEST_F(GameTest, TheComputerGetsItsTimeWithoutOverflow) {
  const struct {
    int level, phase, seconds, byoyomi, countsLeft;
    int32_t mochi, byou, kouryo;
  } cases[] = {
      {4, CLOCK_PHASE_BYOYOMI, 17, 30, 2, 0, 2920, 2},        // byo-yomi: full period, units left
      {3, CLOCK_PHASE_FREE, 0, 0, 0, 0, 1000, 0},             // no clock: the level's think time
      {9, CLOCK_PHASE_FREE, 0, 0, 0, 0, 4000, 0},             // a level out of range counts as the top
      {2, CLOCK_PHASE_MAIN, 30000000, 0, -3, 0x7FFFFFFF, 0, 0},  // huge main time, no byo-yomi
      {2, CLOCK_PHASE_COUNTING, 50, 1 << 30, 1, 0, 0x7FFFFFFF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level * 10 + c.phase);
    engine.AddThink(Resign());
    StartEven();
    ClockState& clock = settings.clocks[0];
    clock = ClockState{};
    clock.phase = c.phase;
    clock.time = c.seconds;
    clock.byoyomi = c.byoyomi;
    clock.counts_left = c.countsLeft;
    const std::size_t before = engine.Chubans().size();
    BeginGame(1, 0, c.level);
    ASSERT_TRUE(WaitThinks(before + 1));
    const ComputerRequest r = engine.Chubans().back().request;
    EXPECT_EQ(r.mochi, c.mochi);
    EXPECT_EQ(r.byou, c.byou);
    EXPECT_EQ(r.kouryo, c.kouryo);
    ASSERT_TRUE(WaitViewing());
  }
}

TEST_F(GameTest, TheComputersResignationEndsTheGameWithTheUserAsWinner) {
  engine.AddThink(Resign());
  StartEven();
  BeginGame(0, 1);
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(WaitViewing());
  ASSERT_EQ(Line().size(), 1u);
  EXPECT_EQ(SpecialAfterCursor(), SASHITE_TORYO);
  EXPECT_EQ(boxes.Texts().back(), "投了です。あなたの勝ちです。");
  EXPECT_EQ(engine.Chubans().size(), 1u);
  EXPECT_GE(engine.GameExits(), 1);
  ExpectAgreement("after the resignation");
}

TEST_F(GameTest, LeavingOnesKingInCheckIsTakenBack) {
  Start({{5, 9, OU}, {5, 8, KI}, {5, 2, HI | GOTE}, {1, 1, OU | GOTE}});
  BeginGame(0, 1);
  Drag(Square(5, 8), Square(4, 8));
  const auto all = boxes.Boxes();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().text, "王手は受けてください。\nまた、王手がかかるように動かないでください。");
  EXPECT_TRUE(all.back().dialog);
  EXPECT_TRUE(Line().empty());
  EXPECT_EQ(G().record->GetLineLength(), 0);
  EXPECT_EQ(Word(), STATE_WORD_GAME);
  EXPECT_TRUE(engine.Chubans().empty());
  ExpectAgreement("after the refusal");
}

TEST_F(GameTest, APawnDropMateIsAFoulWonByTheMatedSide) {
  Start({{9, 9, OU}, {2, 3, KI}, {1, 1, OU | GOTE}, {2, 1, KY | GOTE}}, 0, {{FU, 1}});
  BeginGame(0, 1);
  Drag(Hand(0, FU), Square(1, 2));
  ASSERT_TRUE(WaitViewing());
  ASSERT_EQ(Line().size(), 1u);
  EXPECT_EQ(SpecialAfterCursor(), SASHITE_HANSOKUGACHI);
  EXPECT_EQ(boxes.Texts().back(), "反則です。コンピュータの勝ちです。");
  ExpectAgreement("after the foul");
}

TEST_F(GameTest, RepetitionsEndInTheirThreeResults) {
  // After the first move a cycle of four plies comes back to the position
  // after it; the fourth time ends the game. Positions with kings and a
  // rook only count as handicap games: the sides are 下手 and 上手.
  const struct {
    std::vector<Piece> pieces;
    int teban;
    int first[4];
    int cycle[4][4];
    int type;
    const char* text;
    int plies;  // when the fourth occurrence comes
  } cases[] = {
      // Kings only: the start itself is in the cycle.
      {{{9, 9, OU}, {1, 1, OU | GOTE}}, 0, {9, 9, 8, 9}, {{1, 1, 2, 1}, {8, 9, 9, 9}, {2, 1, 1, 1}, {9, 9, 8, 9}},
       SASHITE_SENNICHITE, "千日手です。引き分けです。", 12},
      {{{9, 9, OU}, {1, 1, OU | GOTE}, {3, 5, HI}}, 0, {3, 5, 1, 5}, {{1, 1, 2, 1}, {1, 5, 2, 5}, {2, 1, 1, 1}, {2, 5, 1, 5}},
       SASHITE_SENNICHITE_SENTEOUTE, "連続王手の千日手です。上手の勝ちです。", 13},
      {{{9, 9, OU}, {1, 1, OU | GOTE}, {7, 5, HI | GOTE}}, 1, {7, 5, 9, 5}, {{9, 9, 8, 9}, {9, 5, 8, 5}, {8, 9, 9, 9}, {8, 5, 9, 5}},
       SASHITE_SENNICHITE_GOTEOUTE, "連続王手の千日手です。下手の勝ちです。", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    KifuPosition p;
    for (const Piece& q : c.pieces) p.SetSquare(q.file, q.rank, q.code);
    p.teban = c.teban;
    p.Recount();
    G().NewGame(0);
    G().record->SetStartPosition(p);
    *G().position = p;
    BeginGame(0, 0);
    int played = 0, last = 0;
    for (int ply = 0; ply < 16 && Word() != STATE_WORD_VIEWING; ++ply) {
      const int* m = ply == 0 ? c.first : c.cycle[(ply - 1) % 4];
      KifuMove move(m[0], m[1], m[2], m[3], 0, 0, 0, SASHITE_NORMAL);
      ASSERT_TRUE(G().position->CompleteMove(move)) << ply;
      ASSERT_TRUE(view->ClaimApplying());
      last = view->ApplyMove(move, nullptr);
      view->ReleaseApplying();
      ++played;
    }
    EXPECT_EQ(last, 1);
    EXPECT_EQ(Word(), STATE_WORD_VIEWING);
    EXPECT_EQ(SpecialAfterCursor(), c.type);
    EXPECT_EQ(boxes.Texts().back(), c.text);
    EXPECT_EQ(played, c.plies);
    ExpectAgreement("after the repetition");
  }
}

TEST_F(GameTest, CheckIsToldToTheUserOnly) {
  settings.TellOute = 1;
  Start({{9, 9, OU}, {2, 8, HI}, {5, 1, OU | GOTE}, {8, 2, HI | GOTE}});
  engine.AddThink(Move(5, 1, 4, 1));  // the computer steps out of check
  engine.AddThink(Move(8, 2, 8, 8));  // and gives one
  BeginGame(0, 1);
  Drag(Square(2, 8), Square(5, 8));  // check to the computer
  ASSERT_TRUE(WaitThinks(1));
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2; }));
  EXPECT_EQ(boxes.Count("王手です"), 0);
  Drag(Square(9, 9), Square(9, 8));
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 4; }));
  EXPECT_EQ(boxes.Count("王手です"), 1);
  EXPECT_EQ(Word(), STATE_WORD_GAME);
  ExpectAgreement("after the checks");
}

TEST_F(GameTest, TheEvaluationIsShownOnlyInNormalGamesAboveLevelZero) {
  const struct {
    int level, score;
    const char* band;
  } cases[] = {{0, 120, ""}, {3, 120, "互角"}, {3, -600, "後手優勢"}, {5, 1000, "先手勝勢"}, {3, 9999999, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level * 100000 + c.score);
    engine.AddThink(Move(3, 3, 3, 4, 0, c.score));
    StartEven();
    BeginGame(0, 1, c.level);
    const std::size_t before = engine.Chubans().size();
    Drag(Square(7, 7), Square(7, 6));
    ASSERT_TRUE(WaitThinks(before + 1));
    ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2; }));
    EXPECT_EQ(Pane(CMainFrame::PANE_EVAL), Utf8(c.band));
    EXPECT_EQ(Pane(CMainFrame::PANE_THINKING), "");
  }
}

TEST_F(GameTest, AHintAnswerIsShownAndNeverPlayed) {
  StartEven();
  BeginGame(0, 1);
  const struct {
    ScriptedEngine::Think think;
    std::string prefix;
  } hints[] = {{Resign(), "あきらめましょう"}, {Move(2, 7, 2, 6), "コンピュータの推薦手："}};
  for (const auto& h : hints) {
    engine.AddThink(h.think);
    settings.stateFlags |= BUSY_HINT | BUSY_ENGINE;
    const std::size_t before = boxes.Boxes().size();
    computer->ChubanHint(view->Target(), G(), 100, 0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Boxes().size() > before; }));
    EXPECT_EQ(boxes.Texts().back().substr(0, h.prefix.size()), h.prefix);
    EXPECT_EQ(Word(), STATE_WORD_GAME);
    EXPECT_TRUE(Line().empty());
  }
  ExpectAgreement("after the hints");
}

TEST_F(GameTest, TheNextTurnWaitsUntilTheMoveHasBeenRead) {
  const std::string waves = InstallFolder() + "wave";
  if (!std::filesystem::exists(waves + "/0cache.dat") && !std::filesystem::exists(waves + "/b00000.wav"))
    GTEST_SKIP() << "no voice clips built";
  auto out = std::make_shared<kvs::platform::RecordingAudioOutput>();
  char cache[] = "/tmp/kvs-game-cache-XXXXXX";
  ASSERT_NE(mkdtemp(cache), nullptr);
  sound = std::make_unique<SoundManager>(out, waves, std::string(cache) + "/0cache.dat");
  ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  settings.Sound[0] = settings.Sound[1] = settings.Sound[2] = 1;
  engine.AddThink(Resign());
  StartEven();
  BeginGame(0, 1);
  out->Hold();
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(out->WaitForPlays(1, std::chrono::milliseconds(testwin::kHangGuardMs)));
  ASSERT_TRUE(testwin::Drain());
  // The move is being read: no think yet.
  EXPECT_NE(Word() & BUSY_VOICE, 0u);
  EXPECT_TRUE(engine.Chubans().empty());
  out->Release();
  ASSERT_TRUE(WaitThinks(1));
  ASSERT_TRUE(WaitViewing());
  sound->Stop();
  std::filesystem::remove_all(cache);
}

TEST_F(GameTest, TheMateDojoCountsThePliesLeft) {
  Start({{9, 9, OU}, {5, 1, OU | GOTE}}, 0, {{KI, 2}}, TEAI_TSUME);
  settings.runPly = 3;
  engine.SetTaisen(0, Answer(5, 1, 5, 2), 0);
  BeginGame(0, 1, 0, STATE_WORD_TSUME);
  Drag(Hand(0, KI), Square(5, 2));  // check; the king takes
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2; }));
  EXPECT_EQ(Pane(CMainFrame::PANE_THINKING), Utf8("残り1手"));
  engine.SetTaisen(0, Answer(5, 2, 5, 3), 0);
  settings.tsumeDojo.Level = 1;
  settings.runValue = 6;
  Drag(Hand(0, KI), Square(5, 3));  // check again; the king takes again
  ASSERT_TRUE(WaitViewing());
  // The dojo counts the problem as failed and goes back to its problem
  // choice, then its level dialog; both cancelled here, the dojo is left.
  const std::vector<std::string> texts = boxes.Texts();
  const auto over = std::find(texts.begin(), texts.end(), "手数オーバーです。コンピュータの勝ちです。");
  ASSERT_NE(over, texts.end());
  ASSERT_GE(texts.end() - over, 3);
  EXPECT_EQ(over[1], "問題選択");
  EXPECT_EQ(over[2], "詰将棋道場");
  EXPECT_EQ(settings.tsumeDojo.results[1][6], 1);
  EXPECT_EQ(Line().size(), 0u);
  ExpectAgreement("after the dojo was left");
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(GameTest, AnIllegalAnswerIsTheComputersFoulAndStaleMessagesAreDropped) {
  const struct {
    int ff, fr, tf, tr;
  } answers[] = {{5, 1, 5, 3},   // the king two squares
                 {5, 5, 5, 6}};  // from an empty square
  for (const auto& a : answers) {
    SCOPED_TRACE(a.ff * 1000 + a.fr * 100 + a.tf * 10 + a.tr);
    engine.AddThink(Move(a.ff, a.fr, a.tf, a.tr));
    StartEven();
    BeginGame(0, 1);
    const std::size_t thinks = engine.Chubans().size();
    Drag(Square(7, 7), Square(7, 6));
    ASSERT_TRUE(WaitViewing());
    EXPECT_EQ(Line().size(), 1u);
    EXPECT_EQ(SpecialAfterCursor(), SASHITE_HANSOKUMAKE);
    EXPECT_EQ(boxes.Texts().back(), "反則です。あなたの勝ちです。");
    // A late answer and a late turn do nothing once the game is over.
    const std::size_t shown = boxes.Boxes().size();
    view->Target()->Post(WM_COMPUTERMOVE, 0, 0);
    view->Target()->Post(WM_NEXTTURN, 0, 0);
    ASSERT_TRUE(testwin::Drain());
    EXPECT_EQ(engine.Chubans().size(), thinks + 1);
    EXPECT_EQ(boxes.Boxes().size(), shown);
    EXPECT_EQ(G().record->GetLineLength(), 2);  // the move and the foul
    EXPECT_EQ(Word(), STATE_WORD_VIEWING);
    ExpectAgreement("after the foul");
  }
}

TEST_F(GameTest, AFailedClaimRefusesTheDropAndDropsTheAnswer) {
  StartEven();
  engine.AddThink(Move(3, 3, 3, 4));
  BeginGame(0, 1);
  ASSERT_TRUE(view->ClaimApplying());  // a move is being applied
  Drag(Square(7, 7), Square(7, 6));
  EXPECT_TRUE(Line().empty());
  ExpectAgreement("after the refused drop");
  view->ReleaseApplying();
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(WaitThinks(1));
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2; }));
  // An answer that finds the claim taken is dropped.
  settings.stateFlags |= BUSY_ENGINE;
  ASSERT_TRUE(view->ClaimApplying());
  EXPECT_EQ(view->OnComputerMove(), -1);
  view->ReleaseApplying();
  EXPECT_EQ(Line().size(), 2u);
  settings.stateFlags &= ~BUSY_ENGINE;
  ExpectAgreement("after the dropped answer");
}

TEST_F(GameTest, APromptClosedFromOutsideRefusesTheMove) {
  Start({{5, 9, OU}, {5, 1, OU | GOTE}, {4, 4, GI}});
  BeginGame(0, 1);
  boxes.realDialogs = true;
  bool seen = false;
  Steps steps({[&] { seen = OpenPrompt() != nullptr; }, [&] { view->CloseTimedBox(); }}, 150);
  Drag(Square(4, 4), Square(4, 3));
  EXPECT_TRUE(seen);
  EXPECT_EQ(OpenPrompt(), nullptr);
  EXPECT_TRUE(Line().empty());
  EXPECT_EQ(Word(), STATE_WORD_GAME);
  EXPECT_TRUE(engine.Chubans().empty());
  ExpectAgreement("after the closed prompt");
}

// ---------------------------------------------------------------------------
// The document's cursor and the normal game start

TEST_F(GameTest, StepBackDeletesTheMoveItSteppedOver) {
  StartEven();
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  Drag(Square(7, 7), Square(7, 6));
  doc.GoToMove(0, false);
  Drag(Square(2, 7), Square(2, 6));  // a second line, now selected
  ASSERT_EQ(G().record->root->next->child_count, 2);
  doc.StepBack();
  doc.UpdateAllViews(UPDATE_POSITION);  // the game flow redraws after a take-back
  ASSERT_EQ(G().record->root->next->child_count, 1);
  EXPECT_EQ(G().record->root->next->children[0]->move, KifuMove(7, 7, 7, 6, FU, 0, 0, SASHITE_NORMAL));
  EXPECT_EQ(doc.GoToMove(1, true), 1);
  EXPECT_EQ(Line().size(), 1u);
  // A special move is appended without moving the cursor, and StepBack
  // leaves it alone.
  doc.AppendMove(KifuMove(0, 0, 0, 0, OU | GOTE, 0, 0, SASHITE_TORYO), 0, nullptr);
  EXPECT_EQ(Line().size(), 1u);
  EXPECT_EQ(SpecialAfterCursor(), SASHITE_TORYO);
  ExpectAgreement("after the cursor moves");
}

TEST_F(GameTest, NormalGameStartsTheUserAgainstTheComputer) {
  Drag(Square(7, 7), Square(7, 6));  // nothing moves while viewing
  doc.OnNormalGame();
  EXPECT_EQ(Word() & ~BUSY_VOICE & ~BUSY_ENGINE, STATE_WORD_GAME);
  EXPECT_EQ(settings.isComputer[0], 0);
  EXPECT_EQ(settings.isComputer[1], 1);
  EXPECT_EQ(settings.computerLevel[1], 5);
  EXPECT_STREQ(G().record->names[0].GetText(), "あなた");
  EXPECT_STREQ(G().record->names[1].GetText(), "翠嶺将棋(マスター)");
  EXPECT_EQ(settings.runValue, 1);
  EXPECT_EQ(settings.clocks[0].main_time, -1);
  ASSERT_TRUE(PumpUntil([&] { return (Word() & BUSY_VOICE) == 0; }));
  ASSERT_FALSE(engine.GameInits().empty());
  EXPECT_NE(engine.GameInits().back().book_path.find("f5_"), std::string::npos);
  EXPECT_EQ(Pane(CMainFrame::PANE_MODE), Utf8("対局"));
  EXPECT_TRUE(engine.Chubans().empty());  // the user moves first
  // A game cannot start from a position the rules do not allow.
  doc.SetGameState(STATE_WORD_VIEWING);
  G().position->counts[0][OU] = 1;
  EXPECT_EQ(view->StartGame("f0_"), 0);
  EXPECT_EQ(boxes.Texts().back(), "局面が不正です");
  EXPECT_EQ(Word(), STATE_WORD_VIEWING);
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }

// ---------------------------------------------------------------------------
// Commands during a game

namespace {

ScriptedEngine::Think Held() {
  ScriptedEngine::Think t;
  t.hold_search = true;
  return t;
}

}  // namespace

TEST_F(GameTest, TakeBackRemovesOneMoveWhileTheComputerThinksAndTwoOnTheUsersTurn) {
  StartEven();
  engine.AddThink(Move(3, 3, 3, 4));
  BeginGame(0, 1);
  using cmd::ID_MATTA;
  EXPECT_TRUE(doc.UpdateCommand(ID_MATTA)->enabled);
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2 && (Word() & BUSY_ENGINE) == 0; }));
  // The user's turn: the reply and the user's move go.
  view->OnMatta();
  EXPECT_TRUE(Line().empty());
  // The posted turn has come once the clock runs again; a move before it
  // would find that turn still queued.
  ASSERT_TRUE(PumpUntil([&] { return Word() == STATE_WORD_GAME && view->WindowTimerRunning(TIMERID_CLOCK); }));
  ExpectAgreement("after two taken back");

  // While the computer thinks: only the user's move goes and the search stops.
  engine.AddThink(Held());
  Drag(Square(2, 7), Square(2, 6));
  ASSERT_TRUE(WaitThinks(2));
  ASSERT_TRUE(engine.WaitHeld(1));
  ASSERT_NE(Word() & BUSY_ENGINE, 0u);
  EXPECT_TRUE(doc.UpdateCommand(ID_MATTA)->enabled);
  const int stops = engine.ChubanStops();
  view->OnMatta();
  EXPECT_GT(engine.ChubanStops(), stops);
  EXPECT_TRUE(Line().empty());
  ASSERT_TRUE(WaitThinksReturned());
  EXPECT_TRUE(Line().empty()) << "the stopped search's answer is not played";
  EXPECT_EQ(Word(), STATE_WORD_GAME);
  ExpectAgreement("after one taken back");

  // The cycle goes on from there.
  engine.AddThink(Move(8, 3, 8, 4));
  Drag(Square(5, 7), Square(5, 6));
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2 && (Word() & BUSY_ENGINE) == 0; }));
  EXPECT_EQ(Line()[1].to_file, 8);

  // Refused while a voice is awaited and outside a game.
  for (uint32_t word : {STATE_WORD_GAME | BUSY_VOICE, STATE_WORD_VIEWING}) {
    settings.stateFlags = word;
    EXPECT_FALSE(doc.UpdateCommand(ID_MATTA)->enabled);
    view->OnMatta();
    EXPECT_EQ(Line().size(), 2u);
  }
  settings.stateFlags = STATE_WORD_GAME;
  ExpectAgreement("after the refusals");
}

TEST_F(GameTest, ResignRecordsTheResignationOnlyOnTheUsersTurn) {
  StartEven();
  engine.AddThink(Held());
  BeginGame(0, 1);
  using cmd::ID_RESIGN;
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_FALSE(doc.UpdateCommand(ID_RESIGN)->enabled);
  view->OnResign();
  EXPECT_EQ(SpecialAfterCursor(), -1);
  engine.Release();
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2 && (Word() & BUSY_ENGINE) == 0; }));
  EXPECT_TRUE(doc.UpdateCommand(ID_RESIGN)->enabled);
  view->OnResign();
  ASSERT_TRUE(WaitViewing());
  EXPECT_EQ(SpecialAfterCursor(), SASHITE_TORYO);
  EXPECT_EQ(boxes.Texts().back(), "投了です。コンピュータの勝ちです。");
  EXPECT_GE(engine.GameExits(), 1);
  ExpectAgreement("after the resignation");
}

TEST_F(GameTest, InterruptStopsThePonderAndResumeHandsTheTurnBack) {
  settings.Sakiyomi = 1;
  StartEven();
  settings.clocks[0].Init(600, 0, 0);
  settings.clocks[1].Init(600, 0, 0);
  engine.AddThink(Move(3, 3, 3, 4));
  engine.AddThink(Held());  // the ponder on the user's turn
  BeginGame(0, 1);
  using cmd::ID_INTERRUPT;
  using cmd::ID_RESUME;
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2 && (Word() & BUSY_ENGINE) == 0; }));
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_TRUE(doc.UpdateCommand(ID_INTERRUPT)->enabled);
  const int stops = engine.ChubanStops();
  view->OnInterrupt();
  EXPECT_GT(engine.ChubanStops(), stops) << "the ponder is stopped";
  EXPECT_EQ(Word(), (STATE_WORD_GAME & ~MODE_MASK) | STATE_INTERRUPTED);
  EXPECT_FALSE(view->WindowTimerRunning(TIMERID_CLOCK));
  EXPECT_TRUE(doc.UpdateCommand(ID_RESUME)->enabled);

  // The record carries the time each move took; the user looks at the
  // reply, then takes it off: the line now ends with the computer to move.
  for (KifuMoveNode* n = G().current; n->owner != nullptr; n = n->owner->GetParent(n->owner->parent_selected))
    n->seconds = 30;
  ASSERT_EQ(doc.GoToMove(0, false), 1);
  ASSERT_EQ(doc.GoToMove(2, false), 1);
  ASSERT_EQ(settings.clocks[1].time, 570);
  doc.StepBack();

  engine.AddThink(Move(3, 3, 3, 4));
  view->OnResume();
  EXPECT_EQ(Line().size(), 1u);
  EXPECT_EQ(Word() & MODE_MASK, MODE_GAME);
  EXPECT_EQ(Word() & STATE_INTERRUPTED, 0u);
  EXPECT_EQ(settings.clocks[0].time, 570) << "the clocks of the line's end";
  EXPECT_EQ(settings.clocks[1].time, 600);
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2; })) << "the computer moves again";
  ExpectAgreement("after the resumed reply");
}

TEST_F(GameTest, InterruptingAComputerOnlyGameCannotBeResumed) {
  StartEven();
  engine.AddThink(Held());
  BeginGame(1, 1, 0, STATE_WORD_GAME_COMPVSCOMP);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_TRUE(doc.UpdateCommand(cmd::ID_INTERRUPT)->enabled);
  view->OnInterrupt();
  EXPECT_GE(engine.ChubanStops(), 1);
  EXPECT_EQ(Word(), 0u);
  EXPECT_FALSE(doc.UpdateCommand(cmd::ID_RESUME)->enabled);
  ASSERT_TRUE(WaitThinksReturned());
  EXPECT_TRUE(Line().empty());
  ExpectAgreement("after the interrupt");
}

TEST_F(GameTest, AHintIsShownAndACancelledHintsAnswerDropped) {
  StartEven();
  BeginGame(0, 1);
  using cmd::ID_HINT;
  EXPECT_TRUE(doc.UpdateCommand(ID_HINT)->enabled);
  // Answered while the box is up: the box closes and the move is offered.
  boxes.realDialogs = true;
  engine.AddThink(Move(2, 7, 2, 6));
  view->OnHint();
  const std::string offer = "コンピュータの推薦手：";
  ASSERT_TRUE(PumpUntil([&] {
    const auto all = boxes.Texts();
    return std::any_of(all.begin(), all.end(), [&](const std::string& s) { return s.rfind(offer, 0) == 0; });
  }));
  EXPECT_EQ(Word(), STATE_WORD_GAME);
  EXPECT_EQ(engine.Chubans().back().request.byou, 1500);
  // Cancelled: the search stops and its answer is never shown.
  boxes.realDialogs = false;
  engine.AddThink(Held());
  const std::size_t before = boxes.Boxes().size();
  view->OnHint();
  EXPECT_NE(Word() & STATE_HINTPENDING, 0u);
  EXPECT_EQ(Word() & BUSY_MASK, 0u);
  PumpUntil([&] { return boxes.Boxes().size() == before + 1; });
  ASSERT_TRUE(WaitThinksReturned());
  EXPECT_EQ(boxes.Boxes().size(), before + 1);
  EXPECT_EQ(Pane(CMainFrame::PANE_THINKING), "");
  EXPECT_TRUE(Line().empty());
  // The stop either withdrew the request before the engine took it (its held
  // think is then left for the computer's turn) or ended the running search.
  const std::size_t afterCancel = engine.Chubans().size();
  ASSERT_TRUE(afterCancel == 1 || afterCancel == 2) << afterCancel;
  // Refused on the computer's turn.
  if (afterCancel == 2) engine.AddThink(Held());
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(WaitThinks(afterCancel + 1));
  EXPECT_EQ(Word() & STATE_HINTPENDING, 0u);
  EXPECT_FALSE(doc.UpdateCommand(ID_HINT)->enabled);
  const std::size_t thinks = engine.Chubans().size();
  view->OnHint();
  EXPECT_EQ(engine.Chubans().size(), thinks);
  engine.Release();
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 2; }));
  ExpectAgreement("after the hints");
}

// The entering-king query: the sente king on 5二 with ten more pieces in the
// enemy camp (nine pawns and a gold, 10 points) and the hand given; or the
// mirror image for gote.
TEST_F(GameTest, JishogiQueryVerdictsUnderBothRules) {
  struct Case {
    const char* name;
    int side;           // the declarer
    bool entered;       // king in the camp
    int rooks, bishops, pawns;  // in the declarer's hand
    uint32_t kind;
    int jishogiType;
    int special;        // recorded move, or -1 for a box
    const char* text;   // the box, UTF-8
  };
  const Case cases[] = {
      {"27 for sente cancels", 0, true, 2, 1, 2, KIND_NORMAL, 1, -1,
       "判定方法：27点法\n宣言側：27 点\n勝利条件に満たないのでキャンセルします。\n(アマチュアルールでは上手・後手の勝ちです)"},
      {"28 for sente wins", 0, true, 2, 1, 3, KIND_NORMAL, 1, SASHITE_KACHI, nullptr},
      {"27 for gote wins", 1, true, 2, 1, 2, KIND_NORMAL, 1, SASHITE_KACHI, nullptr},
      {"24-point rule draws", 0, true, 2, 1, 2, KIND_NORMAL, 0, SASHITE_JISHOGI, nullptr},
      {"training uses 27", 0, true, 2, 1, 2, KIND_NINTEI, 0, -1,
       "判定方法：27点法\n宣言側：27 点\n勝利条件に満たないのでキャンセルします。\n(アマチュアルールでは上手・後手の勝ちです)"},
      {"too few points", 0, true, 1, 0, 0, KIND_NORMAL, 0, -1, "判定方法：24点法\n宣言側：15 点\n持将棋は成立しません"},
      {"king outside", 0, false, 2, 2, 0, KIND_NORMAL, 0, -1, "判定方法：24点法\n宣言側：条件不成立\n持将棋は成立しません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int g = c.side == 0 ? 0 : GOTE;
    auto rank = [&](int r) { return c.side == 0 ? r : 10 - r; };
    auto file = [&](int f) { return c.side == 0 ? f : 10 - f; };
    std::vector<Piece> pieces = {{file(5), rank(c.entered ? 2 : 5), OU | g}, {file(1), rank(9), OU | (GOTE - g)},
                                 {file(9), rank(1), KI | g}};
    for (int f = 1; f <= 9; ++f) pieces.push_back({file(f), rank(3), FU | g});
    KifuPosition p;
    for (const Piece& q : pieces) p.SetSquare(q.file, q.rank, q.code);
    p.counts[c.side][HI] = static_cast<int8_t>(c.rooks);
    p.counts[c.side][KA] = static_cast<int8_t>(c.bishops);
    p.counts[c.side][FU] = static_cast<int8_t>(c.pawns);
    p.teban = c.side;
    p.Recount();
    // The other pieces go to the opponent's hand, so that none counts for
    // gote as a handicap's.
    for (int kind = 1; kind <= 7; ++kind) {
      p.counts[1 - c.side][kind] = static_cast<int8_t>(p.counts[1 - c.side][kind] + p.counts[KIFU_GROUP_BOX][kind]);
      p.counts[KIFU_GROUP_BOX][kind] = 0;
    }
    G().NewGame(0);
    G().record->SetStartPosition(p);
    *G().position = p;
    doc.UpdateAllViews(UPDATE_ALL);
    settings.JishogiType = c.jishogiType;
    BeginGame(0, 0, 0, (STATE_WORD_GAME & ~KIND_MASK) | c.kind);
    EXPECT_TRUE(doc.UpdateCommand(cmd::ID_JISHOGI_QUERY)->enabled);
    const std::size_t before = boxes.Boxes().size();
    view->OnJishogiQuery();
    if (c.special < 0) {
      ASSERT_EQ(boxes.Boxes().size(), before + 1);
      EXPECT_EQ(boxes.Texts().back(), c.text);
      EXPECT_EQ(Word() & MODE_MASK, MODE_GAME);
      EXPECT_TRUE(Line().empty());
      EXPECT_EQ(SpecialAfterCursor(), -1);
    } else {
      ASSERT_TRUE(PumpUntil([&] { return (Word() & MODE_MASK) != MODE_GAME; }));
      EXPECT_EQ(SpecialAfterCursor(), c.special);
    }
    ExpectAgreement(c.name);
    view->TimerControl(TIMER_CLOCK_STOP);
    doc.SetGameState(STATE_WORD_VIEWING);
  }
}

TEST_F(GameTest, JishogiQueryIsRefusedOnTheComputersTurn) {
  StartEven();
  ScriptedEngine::Think held = Held();
  held.move = Answer(7, 7, 7, 6);
  engine.AddThink(held);
  BeginGame(1, 0);
  ASSERT_TRUE(engine.WaitHeld(1));
  EXPECT_FALSE(doc.UpdateCommand(cmd::ID_JISHOGI_QUERY)->enabled);
  const std::size_t before = boxes.Boxes().size();
  view->OnJishogiQuery();
  EXPECT_EQ(boxes.Boxes().size(), before);
  engine.Release();
  ASSERT_TRUE(PumpUntil([&] { return Line().size() == 1 && (Word() & BUSY_ENGINE) == 0; }));
  ExpectAgreement("after the refused query");
}
