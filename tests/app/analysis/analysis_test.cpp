// The record analysis on the board view in the real main frame: the
// computer player's thread runs the program's own mate solver over a record
// whose mates are known from the record library's rules. The engine is
// watched, so that every position searched, with its limits, is compared
// with the record's positions; every comment's length is compared with the
// line pasted beside it, and every pasted line is played out by the rules.
#include <gtest/gtest.h>

#include <wx/app.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "player/thinking_engine.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"
#include "records/legal_moves.h"
#include "tests/records/random_play.h"
#include "view_test.h"
#include "window_test.h"

namespace {

using namespace kvs::platform;
using testwin::Pump;
using testwin::PumpUntil;
using testutil::FullyLegal;

constexpr char kCaption[] = "棋譜解析";

// Every box is recorded. The analysis dialog answers from the script (1
// start with the values as they are, 2 cancel) without showing; any other
// dialog, such as the wait of a mate query, closes at once.
class TestBoxes : public MessageBoxService {
 public:
  struct Box {
    std::string text;  // CP932
    unsigned style;
  };
  int Show(const std::string& text, unsigned style) override {
    boxes.push_back({text, style});
    return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
  void Post(const std::string& text, unsigned style) override { boxes.push_back({text, style | 0x10000}); }
  bool Close(int) override { return false; }
  int ShowDialog(const std::string& text, const std::function<int()>&) override {
    boxes.push_back({text, 0x20000});
    return text == kCaption ? dialogAnswer : 0;
  }
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.text == text; }));
  }

  int dialogAnswer = 1;
  std::vector<Box> boxes;
};

// The program's engine, with every mate search and game start it is asked
// for written down (on the computer player's thread).
class WatchedEngine : public ThinkingEngine {
 public:
  struct Search {
    EngineBoardImage board;
    int attacker, limit, tableMb, answer;
  };
  int GameInit(const EngineGameRecord& record) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      games_.push_back(record);
    }
    return ThinkingEngine::GameInit(record);
  }
  int computer_ptsume(ComputerRequest& request) override {
    if (request.answer_index != -2) return ThinkingEngine::computer_ptsume(request);
    Search s{request.board, request.teban, request.mochi, request.tesuu, 0};
    s.answer = ThinkingEngine::computer_ptsume(request);
    std::lock_guard<std::mutex> lock(mutex_);
    searches_.push_back(s);
    return s.answer;
  }
  std::vector<Search> Searches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return searches_;
  }
  std::vector<EngineGameRecord> Games() {
    std::lock_guard<std::mutex> lock(mutex_);
    return games_;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    searches_.clear();
    games_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Search> searches_;
  std::vector<EngineGameRecord> games_;
};

constexpr int G = KOMA_GOTE;
constexpr int kMoves = 40;

bool GivesCheck(KifuPosition p, const KifuMove& m) {
  const int mover = p.teban & 1;
  p.MakeMove(m);
  return p.InCheck(1 - mover);
}

bool Mated(const KifuPosition& p) { return p.InCheck(p.teban & 1) && FullyLegalMoves(p).empty(); }

bool MateInOne(const KifuPosition& p) {
  for (const KifuMove& m : FullyLegalMoves(p)) {
    KifuPosition after = p;
    after.MakeMove(m);
    if (Mated(after)) return true;
  }
  return false;
}

bool AnyCheck(const KifuPosition& p) {
  const std::vector<KifuMove> moves = FullyLegalMoves(p);
  return std::any_of(moves.begin(), moves.end(), [&](const KifuMove& m) { return GivesCheck(p, m); });
}

// The line mates from the position, every move legal.
::testing::AssertionResult MatesFrom(KifuPosition p, const std::vector<KifuMove>& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    KifuMove m = line[i];
    if (!FullyLegal(p, m)) return ::testing::AssertionFailure() << "move " << i + 1 << " illegal";
    p.MakeMove(m);
  }
  if (!Mated(p)) return ::testing::AssertionFailure() << "no mate at the end";
  return ::testing::AssertionSuccess();
}

// The moves from the child onwards along the selected children.
std::vector<KifuMove> LineFrom(const KifuMoveNode* child) {
  std::vector<KifuMove> moves;
  while (child != nullptr && child->next != nullptr) {
    moves.push_back(child->move);
    const KifuPositionNode* at = child->next;
    child = at->child_count > 0 ? at->GetChild(at->child_selected) : nullptr;
  }
  return moves;
}

std::string CommentOf(const KifuMoveNode* node) {
  const char* text = node->comment.GetText();
  return text != nullptr ? text : "";
}

std::string MateComment(int plies) {
  char text[32];
  std::snprintf(text, sizeof text, "%d手詰があります", plies);
  return text;
}

std::string FoundText(int count) {
  char text[64];
  std::snprintf(text, sizeof text, "%d 個所で詰みが発見されました", count);
  return text;
}

// The second player's king in the corner (1a) before the first player's
// pawn (1c), the first player holding a gold: the gold dropped on 1b mates
// unless the second player's gold stands on 2b to take it. The record
// walks the first player's king 9i-9h-9i and that gold 3b-2b-3b, so the
// first player, to move at every even ply, mates in one at plies 0, 4, 8
// and so on, not at plies 2, 6, ...; the second player, to move at every
// odd ply, has no check at all.
KifuPosition FixtureStart() {
  KifuPosition p;
  p.SetSquare(1, 1, KOMA_OU | G);
  p.SetSquare(3, 2, KOMA_KI | G);
  p.SetSquare(1, 3, KOMA_FU);
  p.SetSquare(9, 9, KOMA_OU);
  p.counts[KIFU_GROUP_SENTE][KOMA_KI] = 1;
  p.Recount();
  p.teban = 0;
  return p;
}

bool MateAt(int ply) { return ply % 4 == 0; }

class AnalysisTest : public ::testing::Test {
 protected:
  AnalysisTest() : settings(&store), doc(&settings, &boxes) {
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

  // The fixture record in the given state word, the cursor at the ply; the
  // position at every ply of its line is kept, checked by the rules.
  void BuildRecord(uint32_t word, int cursorPly) {
    Game().NewGame(0);
    KifuRecord& record = *Game().record;
    KifuPosition p = FixtureStart();
    ASSERT_TRUE(record.SetStartPosition(p));
    positions.assign(1, record.root->next->position);
    const KifuMove cycle[4] = {KifuMove(9, 9, 9, 8, 0, 0, 0, SASHITE_NORMAL), KifuMove(3, 2, 2, 2, 0, 0, 0, SASHITE_NORMAL),
                               KifuMove(9, 8, 9, 9, 0, 0, 0, SASHITE_NORMAL), KifuMove(2, 2, 3, 2, 0, 0, 0, SASHITE_NORMAL)};
    p = positions[0];
    for (int ply = 0; ply < kMoves; ++ply) {
      KifuMove m = cycle[ply % 4];
      ASSERT_TRUE(FullyLegal(p, m)) << ply;
      ASSERT_NE(record.AddMoveAtPly(ply, m, 0, nullptr, -1), nullptr);
      p.MakeMove(m);
      positions.push_back(p);
    }
    for (int ply = 0; ply <= kMoves; ++ply) {
      const KifuPosition& at = positions[static_cast<std::size_t>(ply)];
      ASSERT_TRUE(at.Equals(record.GetLineNode(ply)->next->position)) << ply;
      if (ply % 2 == 1) {
        ASSERT_FALSE(AnyCheck(at)) << ply;
      } else {
        ASSERT_EQ(MateInOne(at), MateAt(ply)) << ply;
      }
    }
    Game().current = record.GetLineNode(cursorPly);
    *Game().position = Game().current->next->position;
    Game().modified = 0;
    doc.modified = false;
    doc.SetGameState(word);
    doc.UpdateAllViews(UPDATE_ALL);
  }

  // What the engine is given for the position at the ply.
  EngineBoardImage Image(int ply) const {
    EngineBoardImage image;
    KifuPosition p = positions[static_cast<std::size_t>(ply)];
    p.Recount();
    p.ExportEngineBoard(image);
    return image;
  }

  // The command from the menu; waits until the batch is over.
  void RunCommand() {
    wxCommandEvent command(wxEVT_MENU, WxIdOf(cmd::ID_ANALYZE_KIFU));
    frame->ProcessWindowEvent(command);
    ASSERT_TRUE(PumpUntil([this] { return (settings.stateFlags & STATE_BATCH) == 0; }));
    ASSERT_TRUE(testwin::Drain());
  }

  // The searches were those of the plies first..last in order, one each,
  // with the limits the settings give; the engine's game was started for
  // each without a book prefix and is over.
  void ExpectSearched(int first, int last, int seconds) {
    const std::vector<WatchedEngine::Search> searches = engine.Searches();
    ASSERT_EQ(searches.size(), static_cast<std::size_t>(last - first + 1));
    for (int ply = first; ply <= last; ++ply) {
      SCOPED_TRACE(ply);
      const WatchedEngine::Search& s = searches[static_cast<std::size_t>(ply - first)];
      const EngineBoardImage expected = Image(ply);
      EXPECT_EQ(std::memcmp(s.board.bytes, expected.bytes, sizeof expected.bytes), 0);
      EXPECT_EQ(s.attacker, ply % 2);
      EXPECT_EQ(s.limit, seconds * 100);
      EXPECT_EQ(s.tableMb, settings.PtsumeHeapSize);
      EXPECT_EQ(s.answer > 0, MateAt(ply)) << s.answer;
    }
    const std::vector<EngineGameRecord> games = engine.Games();
    ASSERT_EQ(games.size(), searches.size());
    for (const EngineGameRecord& g : games) {
      const std::string book = "joseki/000.jdb";
      ASSERT_GE(g.book_path.size(), book.size());
      EXPECT_EQ(g.book_path.substr(g.book_path.size() - book.size()), book);
      EXPECT_EQ(g.book_path.find("joseki/f"), std::string::npos) << g.book_path;
    }
    EXPECT_EQ(computer->game_active, 0);
  }

  // After the batch: plain record viewing, nothing held, the count box.
  void ExpectEnded(int mates) {
    EXPECT_EQ(settings.stateFlags, 0u);
    EXPECT_EQ(doc.m_pScratch, nullptr);
    EXPECT_EQ(settings.runValue, mates);
    EXPECT_FALSE(view->WindowTimerRunning(TIMERID_CLOCK));
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, FoundText(mates));
    EXPECT_EQ(boxes.boxes.back().style, static_cast<unsigned>(MB_OK));
  }

  // The comments and pasted lines of the plies first..last; the record's
  // own line is unchanged (its length grows only by a line pasted at its
  // end).
  void ExpectRecordWrites(int first, int last, bool comments, bool lines) {
    const std::vector<WatchedEngine::Search> searches = engine.Searches();
    const KifuRecord& record = *Game().record;
    for (int ply = 0; ply <= kMoves; ++ply) {
      SCOPED_TRACE(ply);
      const KifuMoveNode* node = record.GetLineNode(ply);
      ASSERT_NE(node, nullptr);
      ASSERT_TRUE(node->next->position.Equals(positions[static_cast<std::size_t>(ply)]));
      const bool searched = ply >= first && ply <= last;
      const bool mate = searched && MateAt(ply);
      const std::string shown = CommentOf(node);
      const int answer = searched ? searches[static_cast<std::size_t>(ply - first)].answer : 0;
      EXPECT_EQ(shown, mate && comments ? MateComment(answer) : "");
      // The record's move comes first; a pasted line beside it.
      const KifuPositionNode* at = node->next;
      const int own = ply < kMoves ? 1 : 0;
      ASSERT_EQ(at->child_count, own + (mate && lines ? 1 : 0));
      if (ply < kMoves) {
        EXPECT_EQ(at->GetChild(0), record.GetLineNode(ply + 1));
      }
      if (mate && lines) {
        const std::vector<KifuMove> line = LineFrom(at->GetChild(own));
        EXPECT_EQ(static_cast<int>(line.size()), answer) << "the answer and the line it brought";
        EXPECT_TRUE(MatesFrom(positions[static_cast<std::size_t>(ply)], line));
      }
    }
    const bool pastedAtEnd = lines && MateAt(kMoves) && last == kMoves;
    EXPECT_EQ(record.GetLineLength(), kMoves + (pastedAtEnd ? searches.back().answer : 0));
  }

  MemorySettingsStore store;
  AppSettings settings;
  TestBoxes boxes;
  CKVSDoc doc;
  WatchedEngine engine;
  std::unique_ptr<ComputerCall> computer;
  CMainFrame* frame = nullptr;
  CKVSView* view = nullptr;
  bool frameGone = false;
  std::vector<KifuPosition> positions;  // at each ply of the fixture's line
};

// The whole record from the menu, both options on: ply 0 to the last ply,
// one search each; every mate becomes a comment with its length and a line
// beside the record's move, failed searches leave nothing, and the batch
// ends in mode 0 with the count.
TEST_F(AnalysisTest, TheWholeRecordCommentsAndPastesEveryMate) {
  ASSERT_NO_FATAL_FAILURE(BuildRecord(STATE_WORD_VIEWING, 17));
  settings.analysis = AnalysisSettings{};
  settings.analysis.rangeMode = 0;
  settings.analysis.fromPly = 3;
  settings.analysis.toPly = 9;
  settings.analysis.seconds = 60;
  settings.analysis.commentMates = 1;
  settings.analysis.importLines = 1;
  ASSERT_TRUE(doc.UpdateCommand(cmd::ID_ANALYZE_KIFU)->enabled);
  ASSERT_NO_FATAL_FAILURE(RunCommand());

  ASSERT_NO_FATAL_FAILURE(ExpectSearched(0, kMoves, 60));
  const int mates = kMoves / 4 + 1;
  ExpectEnded(mates);
  ASSERT_NO_FATAL_FAILURE(ExpectRecordWrites(0, kMoves, true, true));
  // The dialog and the count; the searches without a mate said nothing.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, kCaption);
  EXPECT_EQ(Game().current, Game().record->GetLineNode(kMoves));
  EXPECT_TRUE(Game().position->Equals(positions.back()));
  EXPECT_TRUE(doc.modified);
  EXPECT_EQ(Game().modified, 1);
  // The values were stored as the dialog had them.
  EXPECT_EQ(settings.analysis.fromPly, 3);
  EXPECT_EQ(settings.analysis.toPly, 9);
}

// Ranges, from each mode the command is offered in, with the options one
// at a time: the cursor goes to the range's first ply wherever it stood,
// only the range is searched, and the record is written only as the
// options say. A range ending before it starts ([5, 3]) runs its first ply
// alone.
TEST_F(AnalysisTest, RangesAndOptions) {
  const struct {
    const char* what;
    uint32_t word;
    int from, to, cursor;
    bool comments, lines;
    int last, mates;
  } cases[] = {
      {"[5, 3] while viewing", STATE_WORD_VIEWING, 5, 3, 30, false, false, 5, 0},
      {"[7, 9] in record edit, comments", STATE_WORD_KIFUEDIT, 7, 9, 0, true, false, 9, 1},
      {"[10, 12] in board edit, lines", STATE_WORD_BOARDEDIT, 10, 12, 40, false, true, 12, 1},
      {"[36, 40] lines at the record's end", STATE_WORD_VIEWING, 36, 40, 2, true, true, 40, 2},
      {"[8, 8] no options", STATE_WORD_KIFUEDIT, 8, 8, 8, false, false, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.Forget();
    ASSERT_NO_FATAL_FAILURE(BuildRecord(c.word, c.cursor));
    boxes.boxes.clear();
    settings.analysis = AnalysisSettings{1, c.from, c.to, 30, c.comments ? 1 : 0, c.lines ? 1 : 0};
    ASSERT_NO_FATAL_FAILURE(RunCommand());
    ASSERT_NO_FATAL_FAILURE(ExpectSearched(c.from, c.last, 30));
    ExpectEnded(c.mates);
    ASSERT_NO_FATAL_FAILURE(ExpectRecordWrites(c.from, c.last, c.comments, c.lines));
    EXPECT_EQ(Game().current, Game().record->GetLineNode(c.last));
    EXPECT_EQ(doc.modified, c.mates > 0 && (c.comments || c.lines));
    EXPECT_EQ(settings.analysis.toPly, c.last) << "stored as brought into the range";
    EXPECT_EQ(boxes.Count(kCaption), 1);
    EXPECT_EQ(boxes.boxes.size(), 2u);
  }
}

// Cancelled, the values as brought into the record's range are stored all
// the same and nothing else happens; outside viewing and editing, or while
// the engine is at work, the command does not even ask.
TEST_F(AnalysisTest, CancelStoresTheValuesAndRefusalsAskNothing) {
  const struct {
    int from, to, storedFrom, storedTo;
  } clamps[] = {{-3, 999, 0, kMoves}, {50, 2, kMoves, kMoves}, {30, 12, 30, 30}, {4, 6, 4, 6}};
  boxes.dialogAnswer = 2;
  for (const auto& c : clamps) {
    SCOPED_TRACE(c.from);
    ASSERT_NO_FATAL_FAILURE(BuildRecord(STATE_WORD_KIFUEDIT, 11));
    boxes.boxes.clear();
    settings.analysis = AnalysisSettings{1, c.from, c.to, 7, 0, 1};
    ASSERT_NO_FATAL_FAILURE(RunCommand());
    const AnalysisSettings& a = settings.analysis;
    EXPECT_EQ(a.rangeMode, 1);
    EXPECT_EQ(a.fromPly, c.storedFrom);
    EXPECT_EQ(a.toPly, c.storedTo);
    EXPECT_EQ(a.seconds, 7);
    EXPECT_EQ(a.commentMates, 0);
    EXPECT_EQ(a.importLines, 1);
    EXPECT_EQ(settings.stateFlags, STATE_WORD_KIFUEDIT);
    EXPECT_EQ(Game().current, Game().record->GetLineNode(11));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kCaption);
  }

  boxes.dialogAnswer = 1;
  for (uint32_t word : {STATE_WORD_GAME, uint32_t{MODE_JOSEKI}, STATE_WORD_VIEWING | BUSY_ENGINE | BUSY_MATE,
                        STATE_WORD_VIEWING | STATE_BATCH}) {
    SCOPED_TRACE(word);
    ASSERT_NO_FATAL_FAILURE(BuildRecord(word, 11));
    boxes.boxes.clear();
    wxCommandEvent command(wxEVT_MENU, WxIdOf(cmd::ID_ANALYZE_KIFU));
    frame->ProcessWindowEvent(command);
    ASSERT_TRUE(testwin::Drain());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(settings.stateFlags, word);
    EXPECT_EQ(Game().current, Game().record->GetLineNode(11));
  }
  EXPECT_TRUE(engine.Searches().empty());
}

// Without a computer player the batch cannot search: it ends at its first
// step, back in mode 0, without a count.
TEST_F(AnalysisTest, WithoutAComputerTheBatchEnds) {
  doc.SetComputer(nullptr, nullptr, std::string());
  ASSERT_NO_FATAL_FAILURE(BuildRecord(STATE_WORD_KIFUEDIT, 0));
  boxes.boxes.clear();
  settings.analysis = AnalysisSettings{1, 4, 8, 30, 1, 1};
  ASSERT_NO_FATAL_FAILURE(RunCommand());
  EXPECT_EQ(settings.stateFlags, 0u);
  EXPECT_EQ(doc.m_pScratch, nullptr);
  EXPECT_TRUE(engine.Searches().empty());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, kCaption);
  EXPECT_EQ(CommentOf(Game().record->GetLineNode(4)), "");
  EXPECT_EQ(Game().current, Game().record->GetLineNode(4)) << "the cursor went to the first ply";
}

// A user's mate query stopped at once leaves its answer due; a batch
// started before that answer arrives shows it as the query's and still
// searches each position once, counting only its own answers.
TEST_F(AnalysisTest, AStoppedQuerysLateAnswerIsNotTheBatchs) {
  KifuPosition wide;
  wide.SetSquare(5, 5, KOMA_OU | G);
  wide.SetSquare(1, 9, KOMA_OU);
  wide.counts[KIFU_GROUP_SENTE][KOMA_HI] = 2;
  wide.counts[KIFU_GROUP_SENTE][KOMA_KA] = 2;
  for (int kind : {KOMA_KI, KOMA_GI, KOMA_KE, KOMA_KY, KOMA_FU}) wide.counts[KIFU_GROUP_GOTE][kind] = 4;
  wide.Recount();
  Game().NewGame(0);
  ASSERT_TRUE(Game().record->SetStartPosition(wide));
  *Game().position = Game().record->root->next->position;
  doc.SetGameState(STATE_WORD_KIFUEDIT);
  EXPECT_EQ(view->RunMateQuery(1), 1);
  ASSERT_EQ(view->m_mateLate, 1);

  ASSERT_NO_FATAL_FAILURE(BuildRecord(STATE_WORD_KIFUEDIT, 0));
  boxes.boxes.clear();
  settings.analysis = AnalysisSettings{1, 3, 8, 30, 1, 0};
  ASSERT_NO_FATAL_FAILURE(RunCommand());
  EXPECT_EQ(view->m_mateLate, 0);
  EXPECT_EQ(boxes.Count("中断されました"), 1);
  ExpectEnded(2);
  // The stopped query's search, then the range's.
  std::vector<WatchedEngine::Search> searches = engine.Searches();
  ASSERT_EQ(searches.size(), 1u + 6u);
  EXPECT_LE(searches[0].answer, 0);
  for (int ply = 3; ply <= 8; ++ply) {
    const EngineBoardImage expected = Image(ply);
    EXPECT_EQ(std::memcmp(searches[static_cast<std::size_t>(ply - 2)].board.bytes, expected.bytes, sizeof expected.bytes),
              0)
        << ply;
  }
  EXPECT_EQ(CommentOf(Game().record->GetLineNode(4)), MateComment(searches[2].answer));
  EXPECT_EQ(CommentOf(Game().record->GetLineNode(8)), MateComment(searches[6].answer));
}

}  // namespace

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
