// The user's mate queries on the board view in the real main frame: the
// computer player's thread runs the program's own mate solver. Every line
// offered is checked with the record library's rules and read back from
// its text; after every query the state word, the scratch record and the
// engine's game are as before, and the position shown agrees with the
// record's position at the cursor wherever a move could be entered.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/utils.h>

#include <sys/wait.h>
#include <spawn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "player/thinking_engine.h"
#include "platform/charset.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "platform/messages/wx_message_box.h"
#include "records/kifu_notation.h"
#include "tests/records/random_play.h"
#include "view_test.h"
#include "window_test.h"

extern char** environ;

namespace {

using namespace kvs::platform;
using testwin::Design;
using testwin::InstallFolder;
using testwin::Pump;
using testwin::PumpUntil;
using testutil::FullyLegal;

// Every box is recorded. A box with more than OK answers from the script
// (else OK, or Yes on a yes/no box); the view's own boxes run for real when asked, otherwise
// they answer 0 at once, as the user pressing the first button does.
class TestBoxes : public MessageBoxService {
 public:
  struct Box {
    std::string text;  // CP932, as the program writes it
    unsigned style;
  };
  bool realDialogs = true;
  // When set, may show a box in the scripted one's place (the pictures):
  // its answer, or -1 to leave the box to the script.
  std::function<int(const std::string& cp932, unsigned style)> real;

  int Show(const std::string& text, unsigned style) override {
    boxes.push_back({text, style});
    if (real) {
      const int r = real(text, style);
      if (r >= 0) return r;
    }
    if ((style & 0xF) != MB_OK && !answers.empty()) {
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
  // Prints every box (KVS_MATE_SHOW_BOXES), to look at the texts.
  ~TestBoxes() override {
    if (std::getenv("KVS_MATE_SHOW_BOXES") == nullptr) return;
    for (const Box& b : boxes) std::printf("[%x] %s\n", b.style, Cp932ToUtf8(b.text).c_str());
  }
  void Post(const std::string& text, unsigned style) override {
    boxes.push_back({text, style | 0x10000});
  }
  bool Close(int) override { return false; }
  int ShowDialog(const std::string& text, const std::function<int()>& run) override {
    boxes.push_back({text, 0x20000});
    return realDialogs ? run() : 0;
  }
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.text == text; }));
  }
  // The box that offers a mate line, none when none was shown.
  const Box* LineBox() const {
    for (const Box& b : boxes)
      if (b.text.find("手詰めです。詰め手順は、\n") != std::string::npos) return &b;
    return nullptr;
  }

  std::vector<Box> boxes;
  std::deque<int> answers;
};

struct Piece {
  int file, rank, code;
};

// A position from its pieces and the first player's hand; the rest of the
// pieces go into the box.
KifuPosition Board(std::initializer_list<Piece> pieces, std::initializer_list<std::pair<int, int>> senteHand,
                   int teban = 0) {
  KifuPosition p;
  for (const Piece& q : pieces) p.SetSquare(q.file, q.rank, q.code);
  for (auto [kind, n] : senteHand) p.counts[KIFU_GROUP_SENTE][kind] = static_cast<int8_t>(n);
  p.Recount();
  p.teban = teban;
  return p;
}

constexpr int G = KOMA_GOTE;

// The second player's king on 6a against a lance on 8c, a horse on 7d and
// two golds and a pawn in hand: mate in 3. A first-player king on 9i and
// a second-player pawn on 1c give both sides harmless moves.
KifuPosition ThreePly(int teban = 0) {
  return Board({{6, 1, KOMA_OU | G}, {8, 3, KOMA_KY}, {7, 4, KOMA_KA + KOMA_PROMOTED},
                {9, 9, KOMA_OU}, {1, 3, KOMA_FU | G}},
               {{KOMA_KI, 2}, {KOMA_FU, 1}}, teban);
}

// The second player's king on 5b with its pawn on 7b against two rooks, a
// bishop and a silver in hand: a mate longer than 20 plies.
KifuPosition LongMate(int teban = 0) {
  return Board({{5, 2, KOMA_OU | G}, {7, 2, KOMA_FU | G}, {9, 9, KOMA_OU}},
               {{KOMA_HI, 2}, {KOMA_KA, 1}, {KOMA_GI, 1}}, teban);
}

// The second player's king in the middle against two rooks and two
// bishops, its hand full of pieces to interpose: far too wide to settle
// soon.
KifuPosition Wide() {
  KifuPosition p = Board({{5, 5, KOMA_OU | G}, {1, 9, KOMA_OU}}, {{KOMA_HI, 2}, {KOMA_KA, 2}});
  for (int kind : {KOMA_KI, KOMA_GI, KOMA_KE, KOMA_KY}) p.counts[KIFU_GROUP_GOTE][kind] = 4;
  p.counts[KIFU_GROUP_GOTE][KOMA_FU] = 4;
  p.Recount();
  return p;
}

bool Mated(const KifuPosition& position) {
  if (!position.InCheck(position.teban)) return false;
  std::vector<KifuMove> buffer(KifuPosition::kMoveBufferSize);
  const int n = position.GenerateMoves(buffer.data(), static_cast<int>(buffer.size()), -1, -1, -1, -1, 0xFF, 0xFF,
                                       -1, position.teban);
  for (int i = 0; i < n; ++i)
    if (FullyLegal(position, buffer[static_cast<std::size_t>(i)])) return false;
  return true;
}

// The moves below the position node along the given children (0: the
// first child, then the selected ones).
std::vector<KifuMove> LineBelow(const KifuPositionNode* at, int firstChild) {
  std::vector<KifuMove> moves;
  for (int depth = 0; at != nullptr && at->child_count > 0; ++depth) {
    const KifuMoveNode* child = at->GetChild(depth == 0 ? firstChild : at->child_selected);
    if (child == nullptr) break;
    moves.push_back(child->move);
    at = child->next;
  }
  return moves;
}

// The line mates from the position, every move legal; the moves are
// completed on the way.
::testing::AssertionResult MatesFrom(KifuPosition p, std::vector<KifuMove> line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!FullyLegal(p, line[i])) return ::testing::AssertionFailure() << "move " << i + 1 << " illegal";
    p.MakeMove(line[i]);
  }
  if (!Mated(p)) return ::testing::AssertionFailure() << "no mate at the end";
  return ::testing::AssertionSuccess();
}

// The moves the box lists, read back from their texts along the line.
std::vector<KifuMove> ReadListed(const std::string& utf8, KifuPosition p) {
  std::string body = utf8.substr(utf8.find('\n') + 1);
  std::vector<KifuMove> moves;
  int pf = 0, pr = 0;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t end = body.find_first_of("\t\n", at);
    const std::string token = body.substr(at, end - at);
    at = end == std::string::npos ? body.size() : body.find_first_not_of("\t\n", end);
    if (at == std::string::npos) at = body.size();
    if (token.rfind("▲", 0) != 0 && token.rfind("△", 0) != 0) continue;
    const TextString line(token.c_str());
    KifuMove move;
    int index = 0, seconds = 0;
    if (!ParseKi2Move(move, p, pf, pr, line, index, seconds) || p.MakeMove(move) != 1) break;
    moves.push_back(move);
    pf = move.to_file;
    pr = move.to_rank;
  }
  return moves;
}

std::string PictureFolder() {
  const char* folder = std::getenv("KVS_MATE_PICTURES");
  return folder != nullptr ? folder : "";
}

// The whole screen as the X server shows it.
void Picture(const std::string& file) {
  const char* args[] = {"import", "-window", "root", file.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0)
    waitpid(pid, nullptr, 0);
}

class MateQueryTest : public ::testing::Test {
 protected:
  MateQueryTest() : settings(&store), doc(&settings, &boxes) {
    testview::QuietSettings(settings);
    settings.PtsumeHeapSize = 4;
  }

  void SetUp() override {
    gui::ForceScreenDepth(24);
    computer = std::make_unique<ComputerCall>(engine, boxes);
    ASSERT_TRUE(computer->HasThread());
    frame = testview::ShowFrame(doc, store, boxes, frameGone);
    CKVSView::Services s = testview::BaseServices(doc, settings, boxes);
    s.computer = computer.get();
    ASSERT_NO_FATAL_FAILURE(testview::OpenView(view, frame, doc, s, nullptr));
  }

  void TearDown() override {
    testview::CloseFrame(frame, frameGone);
    computer.reset();
    gui::ForceScreenDepth(0);
  }

  GameState& Game() { return *doc.m_pGame; }

  // The centre of a record square on the window.
  wxPoint Square(int file, int rank) const { return testview::SquareCentre(*view, file, rank); }
  void Drag(wxPoint from, wxPoint to) { testview::Drag(*view, from, to); }

  // An empty record from the position, in the mode given.
  void Start(const KifuPosition& p, uint32_t word) {
    Game().NewGame(0);
    ASSERT_TRUE(Game().record->SetStartPosition(p));
    *Game().position = Game().record->root->next->position;
    doc.SetGameState(word);
    doc.UpdateAllViews(UPDATE_ALL);
  }

  // Appends the moves to the record and steps onto them.
  void Play(std::initializer_list<KifuMove> moves) {
    for (KifuMove m : moves) {
      ASSERT_TRUE(FullyLegal(*Game().position, m));
      doc.AppendMove(m, 0, nullptr);
    }
  }

  // What must be as before after every query.
  void ExpectRestored(uint32_t word, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(settings.stateFlags, word);
    EXPECT_EQ(doc.m_pScratch, nullptr);
    EXPECT_EQ(computer->game_active, 0);
    EXPECT_FALSE(view->WindowTimerRunning(TIMERID_CLOCK));
    EXPECT_EQ(view->m_timer.timedBox, nullptr);
    EXPECT_EQ(view->m_mateWaiting, 0);
  }

  // The position shown is the record's at the cursor.
  void ExpectInStep(const char* where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(Game().position->Equals(Game().current->next->position));
  }

  // Runs the query and waits until every answer has been handled.
  int Query(const std::function<int()>& run) {
    const int r = run();
    PumpUntil([this] { return view->m_mateLate == 0; });
    testwin::Drain();
    return r;
  }

  MemorySettingsStore store;
  AppSettings settings;
  TestBoxes boxes;
  CKVSDoc doc;
  ThinkingEngine engine;
  std::unique_ptr<ComputerCall> computer;
  CMainFrame* frame = nullptr;
  CKVSView* view = nullptr;
  bool frameGone = false;
};

// Record edit with three moves, the cursor after the second: the query of
// the second player's king (the first player, to move, attacks) finds the
// mate in 3, and Yes puts the line below the current move as a variation;
// the record's own line and the cursor stay.
TEST_F(MateQueryTest, AThreePlyMateIsOfferedAndImportedBelowTheCurrentMove) {
  ASSERT_NO_FATAL_FAILURE(Start(ThreePly(), STATE_WORD_KIFUEDIT));
  const KifuMove k(9, 9, 9, 8, 0, 0, 0, SASHITE_NORMAL), p(1, 3, 1, 4, 0, 0, 0, SASHITE_NORMAL),
      back(9, 8, 9, 9, 0, 0, 0, SASHITE_NORMAL);
  ASSERT_NO_FATAL_FAILURE(Play({k, p, back}));
  ASSERT_EQ(doc.GoToMove(2, false), 1);
  KifuMoveNode* cursor = Game().current;
  const KifuPosition queried = *Game().position;
  EXPECT_TRUE(doc.UpdateCommand(cmd::ID_MATE_QUERY_GOTE)->enabled);

  // Asked from the menu.
  Query([&] {
    wxCommandEvent command(wxEVT_MENU, WxIdOf(cmd::ID_MATE_QUERY_GOTE));
    frame->ProcessWindowEvent(command);
    return 1;
  });
  ExpectRestored(STATE_WORD_KIFUEDIT, "three plies");
  const TestBoxes::Box* offer = boxes.LineBox();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->style, MB_YESNO);
  EXPECT_EQ(offer->text.rfind("3手詰めです。詰め手順は、\n", 0), 0u) << offer->text;
  const std::string ask = "\n\n上記手順を棋譜に取り込みますか";
  EXPECT_EQ(offer->text.substr(offer->text.size() - ask.size()), ask);
  EXPECT_EQ(boxes.Count("思考中…"), 1);

  EXPECT_EQ(Game().current, cursor);
  ExpectInStep("after the import");
  EXPECT_EQ(Game().record->GetLineLength(), 3);
  EXPECT_EQ(Game().record->GetLineNode(3)->move.from_file, 9) << "the record's line is still selected";
  const KifuPositionNode* at = cursor->next;
  ASSERT_EQ(at->child_count, 2);
  const std::vector<KifuMove> line = LineBelow(at, 1);
  ASSERT_EQ(line.size(), 3u);
  EXPECT_TRUE(MatesFrom(queried, line));
  // The box lists the same moves.
  const std::vector<KifuMove> listed = ReadListed(offer->text, queried);
  ASSERT_EQ(listed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i], line[i]) << i;
  EXPECT_TRUE(doc.modified);
}

// Queries that never reach the solver, and those whose answer brings no
// line: each shows its message and leaves the record, the state and (in
// record edit) the side to move as they were; in board edit the attacker
// stays to move, and the empty record's start follows the board.
TEST_F(MateQueryTest, MessagesOfQueriesWithoutALine) {
  const KifuPosition noKings = Board({{5, 5, KOMA_KI}}, {});
  const KifuPosition checked = Board({{5, 1, KOMA_OU | G}, {5, 5, KOMA_HI}, {9, 9, KOMA_OU}}, {});
  const KifuPosition loneRook = Board({{5, 1, KOMA_OU | G}}, {{KOMA_HI, 1}});
  const KifuPosition loneRookDefenderToMove = Board({{5, 1, KOMA_OU | G}}, {{KOMA_HI, 1}}, 1);
  const struct {
    const char* what;
    KifuPosition position;
    uint32_t word;
    int side;  // 2: the defender's query
    const char* message;
    int tebanAfter;
  } cases[] = {
      {"no king at all", noKings, STATE_WORD_BOARDEDIT, 2, "玉がいません", 0},
      {"no such king", loneRook, STATE_WORD_KIFUEDIT, 0, "指定側の玉が存在しません", 0},
      {"king in check", checked, STATE_WORD_BOARDEDIT, 1, "指定側の玉にすでに王手がかかっています", 0},
      {"no mate, record edit", loneRookDefenderToMove, STATE_WORD_KIFUEDIT, 1, "詰みません", 1},
      {"no mate, board edit", loneRookDefenderToMove, STATE_WORD_BOARDEDIT, 1, "詰みません", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.position, c.word));
    boxes.boxes.clear();
    Query([&] {
      if (c.side == 2) {
        view->OnMateQueryDefender();
        return 0;
      }
      return view->RunMateQuery(c.side);
    });
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, c.message);
    EXPECT_EQ(boxes.boxes.back().style, MB_OK);
    EXPECT_EQ(boxes.LineBox(), nullptr);
    ExpectRestored(c.word, c.what);
    EXPECT_EQ(Game().record->root->next->child_count, 0);
    EXPECT_EQ(Game().position->teban, c.tebanAfter);
    KifuPosition board = *Game().position;
    board.teban = c.position.teban;
    EXPECT_TRUE(board.Equals(c.position));
    ExpectInStep(c.what);
  }
}

// A line longer than 20 moves lists its first 20, two to a row, then
// "　…以下略"; the moves listed are the line's. Declined in board edit, the
// record stays empty and the attacker to move, in the record's start too;
// a replay running before the query stops.
TEST_F(MateQueryTest, ALongLineListsTwentyMoves) {
  ASSERT_NO_FATAL_FAILURE(Start(LongMate(1), STATE_WORD_BOARDEDIT));
  ASSERT_EQ(view->TimerControl(TIMER_REPLAY_FORWARD), 0);
  boxes.answers = {IDNO};
  EXPECT_EQ(Query([&] { return view->RunMateQuery(1); }), 1);
  ExpectRestored(STATE_WORD_BOARDEDIT, "declined");
  EXPECT_FALSE(view->WindowTimerRunning(TIMERID_REPLAY));
  const TestBoxes::Box* offer = boxes.LineBox();
  ASSERT_NE(offer, nullptr);
  int length = 0;
  ASSERT_EQ(std::sscanf(offer->text.c_str(), "%d", &length), 1);
  EXPECT_GT(length, 20);
  const std::string tail = "\n　…以下略\n\n上記手順を棋譜に取り込みますか";
  ASSERT_GT(offer->text.size(), tail.size());
  EXPECT_EQ(offer->text.substr(offer->text.size() - tail.size()), tail);
  const std::string head = offer->text.substr(0, offer->text.find("　…"));
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 11) << "the first line and ten rows";
  EXPECT_EQ(Game().record->root->next->child_count, 0);
  EXPECT_EQ(Game().position->teban, 0) << "board edit keeps the attacker to move";
  ExpectInStep("the empty record's start follows the board");
  EXPECT_TRUE(doc.modified);

  // Taken this time: the record holds the whole line, and the box listed
  // its first 20 moves.
  boxes.boxes.clear();
  const KifuPosition queried = [&] {
    KifuPosition q = *Game().position;
    q.Recount();
    return q;
  }();
  EXPECT_EQ(Query([&] { return view->RunMateQuery(1); }), 1);
  ExpectRestored(STATE_WORD_BOARDEDIT, "taken");
  offer = boxes.LineBox();
  ASSERT_NE(offer, nullptr);
  const std::vector<KifuMove> line = LineBelow(Game().record->root->next, 0);
  ASSERT_GT(line.size(), 20u);
  EXPECT_TRUE(MatesFrom(queried, line));
  const std::vector<KifuMove> listed = ReadListed(offer->text, queried);
  ASSERT_EQ(listed.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(listed[i], line[i]) << i;
}

// The defender's query on a board with one king queries that king even
// when its own side is to move; the line starts with the other side.
TEST_F(MateQueryTest, TheDefendersQueryWithOneKing) {
  KifuPosition p = ThreePly(1);
  p.SetSquare(9, 9, 0);
  p.Recount();
  ASSERT_NO_FATAL_FAILURE(Start(p, STATE_WORD_BOARDEDIT));
  boxes.answers = {IDNO};
  Query([&] {
    view->OnMateQueryDefender();
    return 0;
  });
  ExpectRestored(STATE_WORD_BOARDEDIT, "one king");
  const TestBoxes::Box* offer = boxes.LineBox();
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->text.rfind("3手詰めです。詰め手順は、\n▲", 0), 0u) << offer->text;
}

// Record edit with moves, the king of the side to move queried: the line
// cannot follow the record. No to the question leaves the record, the
// cursor and the side to move as they were; Yes restarts the record from
// the queried position, the attacker to move, with the line.
TEST_F(MateQueryTest, TheSideToMovesKingAsksBeforeTheRecordIsCleared) {
  KifuPosition start = ThreePly();
  start.Flip();
  start.teban = 0;
  ASSERT_NO_FATAL_FAILURE(Start(start, STATE_WORD_KIFUEDIT));
  ASSERT_NO_FATAL_FAILURE(Play({KifuMove(9, 7, 9, 6, 0, 0, 0, SASHITE_NORMAL),
                               KifuMove(1, 1, 1, 2, 0, 0, 0, SASHITE_NORMAL),
                               KifuMove(9, 6, 9, 5, 0, 0, 0, SASHITE_NORMAL)}));
  ASSERT_EQ(doc.GoToMove(2, false), 1);
  KifuMoveNode* cursor = Game().current;
  const KifuPosition queried = *Game().position;
  doc.modified = false;
  Game().modified = 0;

  boxes.answers = {IDYES, IDNO};
  Query([&] { return view->RunMateQuery(0); });
  ExpectRestored(STATE_WORD_KIFUEDIT, "declined");
  ASSERT_NE(boxes.LineBox(), nullptr);
  EXPECT_EQ(boxes.boxes.back().text, "手番が逆になるため、棋譜を全て消去します。よろしいですか");
  EXPECT_EQ(boxes.boxes.back().style, MB_YESNO);
  EXPECT_EQ(Game().current, cursor);
  EXPECT_EQ(Game().record->GetLineLength(), 3);
  EXPECT_TRUE(Game().record->root->next->position.Equals(start));
  EXPECT_EQ(Game().position->teban, 0);
  ExpectInStep("declined");
  EXPECT_FALSE(doc.modified);
  // The next move entered there is the first player's, and the record
  // replays.
  Drag(Square(4, 9), Square(5, 9));
  ASSERT_EQ(Game().current->next->ply, 3);
  EXPECT_EQ(Game().current->move, KifuMove(4, 9, 5, 9, KOMA_OU, 0, 0, SASHITE_NORMAL));
  KifuPosition replay = Game().record->root->next->position;
  for (int ply = 1; ply <= 3; ++ply) {
    KifuMove m = Game().record->GetLineNode(ply)->move;
    ASSERT_TRUE(FullyLegal(replay, m)) << ply;
    replay.MakeMove(m);
  }
  ASSERT_EQ(doc.GoToMove(2, false), 1);

  boxes.boxes.clear();
  boxes.answers = {IDYES, IDYES};
  Query([&] { return view->RunMateQuery(0); });
  ExpectRestored(STATE_WORD_KIFUEDIT, "cleared");
  EXPECT_EQ(Game().current, Game().record->root);
  KifuPosition expected = queried;
  expected.teban = 1;
  EXPECT_TRUE(Game().record->root->next->position.Equals(expected));
  ExpectInStep("cleared");
  const std::vector<KifuMove> line = LineBelow(Game().record->root->next, 0);
  EXPECT_EQ(line.size(), 3u);
  EXPECT_TRUE(MatesFrom(expected, line));
  EXPECT_TRUE(doc.modified);
}

// 中断 pressed at once: the search stops, and its answer, arriving after
// the query ended, only says so. A second query started before that
// answer is handled takes its own answer, not the stopped one's.
TEST_F(MateQueryTest, AStoppedQueryAndItsLateAnswer) {
  ASSERT_NO_FATAL_FAILURE(Start(Wide(), STATE_WORD_KIFUEDIT));
  boxes.realDialogs = false;
  EXPECT_EQ(view->RunMateQuery(1), 1);
  ExpectRestored(STATE_WORD_KIFUEDIT, "stopped");
  EXPECT_EQ(view->m_mateLate, 1);
  ExpectInStep("stopped");

  // The next query runs before the late answer is handled.
  KifuPosition three = ThreePly();
  ASSERT_NO_FATAL_FAILURE(Start(three, STATE_WORD_KIFUEDIT));
  boxes.realDialogs = true;
  boxes.answers = {IDNO};
  Query([&] { return view->RunMateQuery(1); });
  ExpectRestored(STATE_WORD_KIFUEDIT, "after the late answer");
  EXPECT_EQ(view->m_mateLate, 0);
  EXPECT_EQ(boxes.Count("中断されました"), 1);
  ASSERT_NE(boxes.LineBox(), nullptr);
  EXPECT_EQ(boxes.LineBox()->text.rfind("3手詰めです。", 0), 0u);
  EXPECT_EQ(Game().record->root->next->child_count, 0);
  EXPECT_EQ(Game().position->teban, 0);

  // An answer that no query waits for: its message, nothing else.
  boxes.boxes.clear();
  view->Target()->Post(WM_MATERESULT, 5, 0);
  view->Target()->Post(WM_MATERESULT, PTSUME_NOMEMORY, 0);
  PumpUntil([&] { return boxes.boxes.size() >= 2; });
  ASSERT_TRUE(testwin::Drain());
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "中断されました");
  EXPECT_EQ(boxes.boxes[1].text, "メモリが足りません");
  ExpectRestored(STATE_WORD_KIFUEDIT, "no query");
}

// Outside the editing modes, or while the engine is busy, the handlers
// refuse without a box.
TEST_F(MateQueryTest, RefusedOutsideTheEditingModes) {
  for (uint32_t word : {STATE_WORD_VIEWING, STATE_WORD_GAME, STATE_WORD_KIFUEDIT | BUSY_ENGINE}) {
    SCOPED_TRACE(word);
    ASSERT_NO_FATAL_FAILURE(Start(ThreePly(), word));
    boxes.boxes.clear();
    EXPECT_EQ(view->RunMateQuery(1), 0);
    view->OnMateQueryDefender();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(settings.stateFlags, word);
    EXPECT_EQ(computer->game_active, 0);
  }
}

// The box offering the line, on the screen (KVS_MATE_PICTURES names the
// folder; skipped without it).
TEST_F(MateQueryTest, PictureOfTheLineBox) {
  const std::string folder = PictureFolder();
  if (folder.empty()) GTEST_SKIP() << "set KVS_MATE_PICTURES to keep the picture";
  WxMessageBoxService shown("kvshogi");
  bool taken = false;
  boxes.real = [&](const std::string& text, unsigned style) {
    if ((style & 0xF) != MB_YESNO || text.find("手詰めです") == std::string::npos) return -1;
    wxTheApp->CallAfter([&] {
      testwin::Settle();
      Picture(folder + "/mate-line-box.png");
      taken = true;
      shown.Close(IDNO);
    });
    return shown.Show(text, style);
  };
  ASSERT_NO_FATAL_FAILURE(Start(LongMate(), STATE_WORD_KIFUEDIT));
  Query([&] { return view->RunMateQuery(1); });
  EXPECT_TRUE(taken);
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
