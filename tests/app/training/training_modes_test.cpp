// The training modes through the document with the shipped problems: the
// dialogs answer from a script, games are ended by the test with the
// outcome the view would hand over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/kvs_doc.h"
#include "app/training_data.h"
#include "game_util.h"
#include "platform/memory_settings_store.h"
#include "platform/settings_file/settings_file_store.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/legal_moves.h"
#include "recording_view.h"

namespace {

constexpr char kBackToMenu[] = "メニューに戻ります";
constexpr char kNotSaved[] =
    "レジストリにゲームデータを保存できません。ディスク容量が足りないかアクセス権限がない可能性があります。";
constexpr char kBankrupt[] = "破産しました。最初からやり直してください。";

// One scripted reply of the problem grid: answer is the dialog's return value (1 enters, 2 quits),
// chosen the cell counted from 0 with -1 for none, and reset makes the view clear the states
// before it answers.
struct SelectAnswer {
  int answer = 1;
  int chosen = -1;
  bool reset = false;
};

// Answers the training dialogs from queues; an empty queue cancels.
class TrainingView : public RecordingView {
 public:
  // The level goes into levelShown before the queue is read, so the showing that ends the dojo
  // counts too. A negative entry cancels like an empty queue, and both leave the caller's level as
  // it was.
  bool RunTsumeDojoDialog(int& level) override {
    levelShown.push_back(level);
    if (tsumeLevels.empty()) return false;
    const int answer = tsumeLevels.front();
    tsumeLevels.pop_front();
    if (answer < 0) return false;
    level = answer;
    return true;
  }
  // An empty queue answers 2. The level is written back only for answer 1, so the second number of
  // a scripted {6, 0} has no effect.
  int RunDaidoDojoDialog(int& level, const std::string& money) override {
    levelShown.push_back(level);
    moneyShown.push_back(money);
    if (daidoAnswers.empty()) return 2;
    const auto [answer, chosen] = daidoAnswers.front();
    daidoAnswers.pop_front();
    if (answer == 1) level = chosen;
    return answer;
  }
  int RunProblemSelectDialog(ProblemSelectRequest& request) override {
    // The request is copied before the script edits it, so grids holds what the document offered
    // and not what the view answered.
    grids.push_back(request);
    if (selects.empty()) return 2;
    const SelectAnswer a = selects.front();
    selects.pop_front();
    // The reset changes the request itself and not the return value, so a script can combine it
    // with quitting: {2, -1, true} clears the states and then answers 2.
    if (a.reset) {
      std::fill(request.states.begin(), request.states.end(), 0);
      request.resetDone = true;
    }
    request.chosen = a.chosen;
    return a.answer;
  }
  int RunNinteiDialog(const NinteiRecord& record, const std::string& rank_name) override {
    lobbies.push_back(rank_name);
    lobbyStates.push_back({record.problemState[0], record.problemState[1], record.problemState[2]});
    if (ninteiAnswers.empty()) return 2;
    const int answer = ninteiAnswers.front();
    ninteiAnswers.pop_front();
    return answer;
  }
  void ShowCertificate(int slot) override { certificates.push_back(slot); }
  void RunCertificateList() override { ++lists; }
  void ShowProblemStartBox(const char* caption, const std::string& text) override {
    startBoxes.push_back(std::string(caption) + "|" + text);
  }
  void SetStatusText(int pane, const std::string& text) override {
    if (pane == 2) status = text;
  }
  int StartGame(const char* prefix) override {
    // No game runs behind this call. It notes the prefix and returns startResult, which is why the
    // tests report the outcome themselves through the Finish methods.
    starts.push_back(prefix);
    return startResult;
  }

  std::deque<int> tsumeLevels;
  std::deque<std::pair<int, int>> daidoAnswers;
  std::deque<SelectAnswer> selects;
  std::deque<int> ninteiAnswers;
  std::vector<int> levelShown;
  std::vector<std::string> moneyShown;
  std::vector<ProblemSelectRequest> grids;
  std::vector<std::string> lobbies;
  std::vector<std::vector<int>> lobbyStates;
  std::vector<int> certificates;
  int lists = 0;
  std::vector<std::string> startBoxes;
  std::string status;
  int startResult = 1;
};

// A commentary that starts and ends when the test says.
class Commentary : public CKVSDoc::CommentaryView {
 public:
  void CommentaryArea(int rect[4]) const override { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
  int StartCommentaryTimer() override {
    ++started;
    return result;
  }
  int started = 0;
  int result = 0;
};

// Wires one document to recording doubles and keeps all of them open to the tests. A test fills
// the view's queues, calls a command or a Finish method and reads back what the view, the boxes,
// the settings and the store received. The member order matters: settings takes the address of
// memory, and doc takes those of settings and boxes, so each is declared after what it points to.
class TrainingTest : public ::testing::Test {
 protected:
  explicit TrainingTest(kvs::platform::SettingsStore* store = nullptr)
      : settings(store != nullptr ? store : &memory), doc(&settings, &boxes) {
    // The dojo and certification commands do nothing while the word is STATE_WORD_GAME, so each
    // test begins in the viewing state.
    settings.stateFlags = STATE_WORD_VIEWING;
    LoadTsumeTable(settings.tsumeDojo.problems, KVS_DATA_ROOT);
    doc.m_installFolder = KVS_DATA_ROOT;
    doc.SetView(&view);
    doc.SetCommentaryView(&commentary);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes.Boxes()) texts.push_back(box.text);
    return texts;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& t : Texts()) n += t == text ? 1 : 0;
    return n;
  }
  // Plays the user's and the computer's moves of a game on the record.
  void PlayMoves(int count) {
    // Which moves are played does not matter, only how many, so the first legal one is taken. The
    // list is made anew in each round because every move changes the position.
    for (int i = 0; i < count; ++i) {
      const std::vector<KifuMove> legal = FullyLegalMoves(*doc.m_pGame->position);
      ASSERT_FALSE(legal.empty());
      doc.AppendMove(legal.front(), 1, nullptr);
    }
  }
  uint32_t Word() const { return settings.stateFlags; }

  kvs::platform::MemorySettingsStore memory;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  TrainingView view;
  Commentary commentary;
};

// ---------------------------------------------------------------------------
// The mate-problem dojo

TEST_F(TrainingTest, MateProblemStartsFromTheShippedFileWithItsBoxClocksAndPlayers) {
  settings.currentUser = "花子";
  view.tsumeLevels = {1};
  view.selects = {{1, 5}};
  doc.OnTsumeDojo();

  ASSERT_EQ(view.grids.size(), 1u);
  const ProblemSelectRequest& grid = view.grids[0];
  EXPECT_EQ(grid.pictureNo, 1);
  EXPECT_TRUE(grid.showReset);
  EXPECT_FALSE(grid.allowRetry);
  ASSERT_EQ(grid.titles.size(), 16u);
  const int* problem = settings.tsumeDojo.problems[1][5];
  char title[64];
  std::snprintf(title, sizeof title, "%d分\n", problem[1]);
  // rfind with position 0 can match only at the start, so this checks the first line of the title
  // and leaves the rest open.
  EXPECT_EQ(grid.titles[5].rfind(title, 0), 0u);
  EXPECT_EQ(grid.score, "0 問中 0 問正解");
  EXPECT_EQ(grid.resetScore, "0 問中 0 問正解");

  EXPECT_EQ(Word(), STATE_WORD_TSUME);
  EXPECT_EQ(view.starts, std::vector<std::string>{"t_"});
  // The chosen cell travels in runValue, and FinishTsumeProblem later uses it to find the result
  // to write.
  EXPECT_EQ(settings.runValue, 5);
  EXPECT_EQ(settings.runPly, problem[0]);
  EXPECT_EQ(settings.isComputer[0], 0);
  EXPECT_EQ(settings.isComputer[1], 1);
  EXPECT_EQ(settings.computerLevel[1], 0);
  EXPECT_EQ(settings.clocks[0].main_time, 900);
  EXPECT_EQ(settings.clocks[1].byoyomi, 10);
  // The solution went; the problem's position stays as the start.
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 0);
  EXPECT_EQ(doc.m_pGame->record->root->next->position.teaiwari, TEAI_TSUME);
  EXPECT_STREQ(doc.m_pGame->record->names[0].GetText(), "花子");
  EXPECT_STREQ(doc.m_pGame->record->names[1].GetText(), "翠嶺将棋");
  ASSERT_EQ(view.startBoxes.size(), 1u);
  EXPECT_EQ(view.startBoxes[0].rfind("詰将棋道場|手数：", 0), 0u);
  EXPECT_EQ(view.status, "残り" + std::to_string(problem[0]) + "手");
  EXPECT_TRUE(doc.PathName().empty());
}

TEST_F(TrainingTest, TheSixteenthSolveAwardsTheCertificateOnceAndEveryResultIsSaved) {
  // Results are 0 for untried, 1 for failed and 2 for solved. Fifteen solved problems leave cell
  // 15 as the last one open.
  for (int i = 0; i < 15; ++i) settings.tsumeDojo.results[0][i] = 2;
  view.tsumeLevels = {0};
  view.selects = {{1, 15}};
  doc.OnTsumeDojo();
  ASSERT_EQ(Word(), STATE_WORD_TSUME);

  settings.stateFlags = STATE_WORD_VIEWING;  // the view's game end
  doc.FinishTsumeProblem(1);
  EXPECT_EQ(view.certificates, std::vector<int>{0});
  EXPECT_GT(settings.certificates[0], 0);
  // The grid shown next, then the level dialog, then the dojo is left.
  EXPECT_EQ(view.grids.size(), 2u);
  // Both queues are empty by now, so the second grid is answered with 2 and the level dialog after
  // it cancels, which ends the loop.
  EXPECT_EQ(view.grids[1].score, "16 問中 16 問正解");

  TsumeDojoRecord stored;
  // The result is read back from the store and not from settings, which shows that the save took
  // place.
  stored.Load(memory, AppSettings::UserSection(settings.currentUser));
  EXPECT_EQ(stored.results[0][15], 2);

  // Solving it again later awards nothing more.
  settings.tsumeDojo.Level = 0;
  settings.runValue = 3;
  doc.FinishTsumeProblem(1);
  EXPECT_EQ(view.certificates, std::vector<int>{0});
}

TEST_F(TrainingTest, AFailureIsRecordedAndAFailedSaveIsToldOnce) {
  memory.FailFlush(true);
  settings.tsumeDojo.Level = 2;
  settings.runValue = 7;
  doc.FinishTsumeProblem(2);
  EXPECT_EQ(settings.tsumeDojo.results[2][7], 1);
  EXPECT_EQ(Count(kNotSaved), 1);
  // The mode goes on: the grid comes next.
  EXPECT_EQ(view.grids.size(), 1u);
}

TEST_F(TrainingTest, ASolvedProblemReplaysItsSolutionAndTheReplayReturnsToTheGrid) {
  // A stored 2 turns the choice of this cell into a replay of the solution; no game is started.
  settings.tsumeDojo.results[0][2] = 2;
  view.tsumeLevels = {0};
  view.selects = {{1, 2}};
  doc.OnTsumeDojo();
  EXPECT_EQ(commentary.started, 1);
  EXPECT_EQ(Word(), STATE_WORD_TSUME_REPLAY | BUSY_COMMENTARY);
  EXPECT_TRUE(view.starts.empty());
  EXPECT_GT(doc.m_pGame->record->GetLineLength(), 0);

  // The commentary box closed: back to the problem choice.
  doc.EndCommentary();
  EXPECT_EQ(Count(kBackToMenu), 1);
  // The first grid led to the replay and the second came from EndCommentary; it finds no scripted
  // reply and quits.
  EXPECT_EQ(view.grids.size(), 2u);
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 0);
}

TEST_F(TrainingTest, ChoicesThatStartNothing) {
  const struct {
    const char* name;
    SelectAnswer select;
  } cases[] = {
      {"quit", {2, 3}},
      {"enter without a cell", {1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.grids.clear();
    view.levelShown.clear();
    view.tsumeLevels = {0, -1};
    view.selects = {c.select};
    doc.OnTsumeDojo();
    EXPECT_EQ(view.grids.size(), 1u);
    EXPECT_EQ(view.levelShown.size(), 2u);  // the level dialog again, then left
    EXPECT_TRUE(view.starts.empty());
    EXPECT_EQ(Word(), STATE_WORD_VIEWING);
  }
}

TEST_F(TrainingTest, AResetInTheGridClearsTheLevelWhateverTheAnswer) {
  for (int i = 0; i < 16; ++i) settings.tsumeDojo.results[1][i] = i % 3;
  settings.tsumeDojo.results[0][0] = 2;
  view.tsumeLevels = {1};
  // The grid is left with 2, yet resetDone is set, and that alone must make the document clear the
  // level.
  view.selects = {{2, -1, true}};
  doc.OnTsumeDojo();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(settings.tsumeDojo.results[1][i], 0);
  EXPECT_EQ(settings.tsumeDojo.results[0][0], 2);
}

TEST_F(TrainingTest, AMissingProblemFileShowsItsMessageAndTheLevelDialogComesBack) {
  doc.m_installFolder = "/nonexistent-kvshogi-install";
  view.tsumeLevels = {0, -1};
  view.selects = {{1, 0}};
  doc.OnTsumeDojo();
  EXPECT_EQ(Count("詰将棋問題が読み込めません。training\\tusme フォルダ以下が壊れているか、"
                  "メモリが足りない可能性があります。"),
            1);
  EXPECT_EQ(view.levelShown.size(), 2u);
  EXPECT_TRUE(view.starts.empty());
}

TEST_F(TrainingTest, EnteringAskedToSaveAModifiedRecordAndStopsWhenTheSaveFails) {
  testutil::Play(*doc.m_pGame, {7776});
  doc.m_pGame->modified = 1;
  view.discardAnswer = 0;   // save
  view.saveAnswer.reset();  // the save dialog cancelled
  view.tsumeLevels = {0};
  doc.OnTsumeDojo();
  EXPECT_EQ(view.discardAsks, 1);
  EXPECT_TRUE(view.levelShown.empty());
}

TEST_F(TrainingTest, ARefusedGameStartPutsTheWordBack) {
  // With 0 from StartGame no game runs, so the word must end at viewing; left at STATE_WORD_TSUME
  // it would claim a game that does not exist.
  view.startResult = 0;
  view.tsumeLevels = {0};
  view.selects = {{1, 0}};
  doc.OnTsumeDojo();
  EXPECT_EQ(Word(), STATE_WORD_VIEWING);
}

// ---------------------------------------------------------------------------
// The street-shogi dojo

TEST_F(TrainingTest, StreetShogiFeesPrizesAndBankruptcy) {
  // The fee for a loss follows the moves on the record, 100 for each, and a loss without a move
  // still costs 100: 12 moves cost 1200, so 5000 becomes 3800. A win at level 1 adds 2000. Outcome
  // 3 leaves the money alone. A loss that brings the money to exactly 0 starts the dojo over with
  // 10000.
  const struct {
    const char* name;
    int money;
    int outcome;
    int moves;
    int moneyAfter;
    const char* message;
  } cases[] = {
      {"a loss after 12 moves", 5000, 2, 12, 3800, "指導料として 1200Ｇ を取られました"},
      {"a loss without a move", 5000, 2, 0, 4900, "指導料として 100Ｇ を取られました"},
      {"a win at level 1", 5000, 1, 3, 7000, "懸賞金として 2000Ｇ を得ました"},
      {"no winner", 5000, 3, 5, 5000, nullptr},
      {"exactly 0 is bankrupt", 100, 2, 0, 10000, kBankrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DaidoDojoRecord& d = settings.daidoDojo;
    d = DaidoDojoRecord{};
    d.level = 1;
    d.money = c.money;
    // A marker in the other level: it must outlive an ordinary result and go in a bankruptcy.
    d.results[0][4] = 2;
    settings.runValue = 9;
    // The fee depends on the moves in the record, so those of the case before must go first.
    doc.m_pGame->NewGame(0);
    PlayMoves(c.moves);
    const std::size_t before = boxes.Boxes().size();
    view.levelShown.clear();
    doc.FinishDaidoProblem(c.outcome);
    EXPECT_EQ(d.money, c.moneyAfter);
    const std::vector<std::string> texts = Texts();
    if (c.message != nullptr) {
      ASSERT_GT(texts.size(), before);
      EXPECT_NE(std::find(texts.begin() + static_cast<long>(before), texts.end(), c.message), texts.end());
    }
    // This compares addresses, which works because the table stores a pointer to the very same
    // array.
    if (c.message == kBankrupt) {
      EXPECT_EQ(d.level, 0);
      EXPECT_EQ(d.results[0][4], 0);
      EXPECT_EQ(d.results[1][9], 0);
      EXPECT_EQ(view.levelShown.size(), 1u);  // straight to the level dialog
    } else {
      // Everything but a win is stored as failed, the game without a winner included.
      EXPECT_EQ(d.results[1][9], c.outcome == 1 ? 2 : 1);
      EXPECT_EQ(d.results[0][4], 2);
    }
    DaidoDojoRecord stored;
    stored.Load(memory, AppSettings::UserSection(settings.currentUser));
    EXPECT_EQ(stored.money, d.money);
    // A win leaves the document in a replay state, so the word is put back before the next case.
    doc.SetGameState(STATE_WORD_VIEWING);
  }
}

TEST_F(TrainingTest, AStreetShogiWinReplaysTheSolutionAndTheLevelCompletesItsCertificate) {
  DaidoDojoRecord& d = settings.daidoDojo;
  for (int i = 0; i < 16; ++i) d.results[0][i] = i == 6 ? 1 : 2;
  d.level = 0;
  settings.runValue = 6;
  doc.FinishDaidoProblem(1);
  // Level 0 of the street-shogi dojo has slot 3.
  EXPECT_EQ(view.certificates, std::vector<int>{3});
  EXPECT_EQ(commentary.started, 1);
  EXPECT_EQ(Word(), STATE_WORD_DAIDO_REPLAY | BUSY_COMMENTARY);
}

TEST_F(TrainingTest, StreetShogiGridLevelDialogAndReset) {
  DaidoDojoRecord& d = settings.daidoDojo;
  // Both values differ from a fresh dojo, so the second money text and the score line can show
  // that answer 6 reset them.
  d.money = 4200;
  d.results[1][3] = 1;
  // The reset answer of the level dialog, then level 1, then a failed
  // problem chosen again (always allowed), started.
  view.daidoAnswers = {{6, 0}, {1, 1}};
  view.selects = {{1, 0}};
  doc.OnDaidoDojo();
  ASSERT_EQ(view.moneyShown.size(), 2u);
  EXPECT_EQ(view.moneyShown[0], "4200 Ｇ");
  EXPECT_EQ(view.moneyShown[1], "10000 Ｇ");
  ASSERT_EQ(view.grids.size(), 1u);
  EXPECT_EQ(view.grids[0].pictureNo, 4);
  EXPECT_FALSE(view.grids[0].showReset);
  EXPECT_TRUE(view.grids[0].allowRetry);
  EXPECT_EQ(view.grids[0].titles[0], "\n2000Ｇ\n");
  EXPECT_EQ(view.grids[0].score, "所持金：10000Ｇ　0問中0問正解");
  EXPECT_EQ(Word(), STATE_WORD_DAIDO);
  EXPECT_EQ(settings.runPly, -1);
  ASSERT_EQ(view.startBoxes.size(), 1u);
  EXPECT_EQ(view.startBoxes[0], "大道棋道場|懸賞金：2000Ｇ");
}

TEST_F(TrainingTest, OnlyTheLevelDialogsResetAnswerResetsTheStreetShogiDojo) {
  settings.daidoDojo.money = 4200;
  view.daidoAnswers = {{0, 0}};  // any answer but OK and the reset leaves
  doc.OnDaidoDojo();
  EXPECT_EQ(view.levelShown.size(), 1u);
  EXPECT_EQ(settings.daidoDojo.money, 4200);
}

// ---------------------------------------------------------------------------
// The certification

TEST_F(TrainingTest, CertificationStartsTheProblemAgainstLevelFiveWithItsGoal) {
  settings.nintei.rank = 0;
  // Answer 4 picks problem 1: the problem buttons begin at answer 3. Answer 2 leaves the lobby and
  // 6 starts the certification over.
  view.ninteiAnswers = {4};
  doc.OnNintei();
  ASSERT_EQ(view.lobbies.size(), 1u);
  EXPECT_EQ(view.lobbies[0], "７級");
  EXPECT_EQ(Word(), STATE_WORD_NINTEI);
  EXPECT_EQ(view.starts, std::vector<std::string>{"n_"});
  EXPECT_EQ(settings.computerLevel[1], 5);
  EXPECT_EQ(settings.runValue, 1);
  // nintei.dat's first line: 52 61 93, problem 2 is 61.
  ASSERT_EQ(view.startBoxes.size(), 1u);
  // The goal 61 is file 6, rank 1. The piece standing there in the start position supplies the
  // name in the text, so the test reads it from the record and fixes none itself.
  const KomaCode piece = doc.m_pGame->record->root->next->position.GetSquare(6, 1);
  EXPECT_EQ(view.startBoxes[0], std::string("認定所|△６一") + piece.GetName(0) + "まで");
}

// The lobby opens without a question; a modified record may be saved once
// a problem is to replace it, and a save that did not happen shows the
// lobby again with the record kept.
TEST_F(TrainingTest, CertificationAsksBeforeAProblemReplacesAModifiedRecord) {
  testutil::Play(*doc.m_pGame, {7776});
  doc.m_pGame->modified = 1;
  doc.modified = true;
  view.discardAnswer = 0;
  view.saveAnswer.reset();
  view.ninteiAnswers = {2};  // left at once
  doc.OnNintei();
  EXPECT_EQ(view.lobbies.size(), 1u);
  EXPECT_EQ(view.discardAsks, 0);

  view.ninteiAnswers = {3};  // 保存 with the save dialog cancelled: the lobby again
  doc.OnNintei();
  // One lobby from the call before, one for the choice of the problem and one after the cancelled
  // save, which finds the queue empty and leaves.
  EXPECT_EQ(view.lobbies.size(), 3u);
  EXPECT_EQ(view.discardAsks, 1);
  EXPECT_EQ(view.saveCalls.size(), 1u);
  EXPECT_TRUE(view.starts.empty());
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 1);
  EXPECT_TRUE(doc.modified);
  // Asked again for the next choice; 保存しない lets the problem start.
  view.discardAnswer = 1;
  view.ninteiAnswers = {3};
  doc.OnNintei();
  EXPECT_EQ(view.lobbies.size(), 4u);
  EXPECT_EQ(view.discardAsks, 2);
  EXPECT_EQ(view.starts, std::vector<std::string>{"n_"});
  EXPECT_EQ(Word(), STATE_WORD_NINTEI);

  // Back in the lobby after the result, the next problem replaces the
  // certification's own record without a question.
  view.ninteiAnswers = {4};
  doc.FinishNintei(1);
  EXPECT_EQ(view.discardAsks, 2);
  EXPECT_EQ(view.starts.size(), 2u);
}

TEST_F(TrainingTest, CertificationResultsRanksAndTheLastRank) {
  NinteiRecord& n = settings.nintei;
  // Two problems solved at rank 3: the third completes the rank.
  n.rank = 3;
  n.problemState[0] = n.problemState[2] = 2;
  settings.runValue = 1;
  doc.FinishNintei(1);
  // The rank rises by one, while the win is booked under rank 3, where it was played. In the
  // scores the last index is 0 for a win and 1 for a failure.
  EXPECT_EQ(n.rank, 4);
  EXPECT_EQ(n.score[3][1][0], 1);
  // The slot is the rank completed plus 5: rank 3 gives 8, and rank 10 further down gives 15.
  EXPECT_EQ(view.certificates, std::vector<int>{8});
  ASSERT_EQ(view.lobbies.size(), 1u);
  EXPECT_EQ(view.lobbies[0], "３級");
  EXPECT_EQ(view.lobbyStates[0], (std::vector<int>{0, 0, 0}));

  // A failure counts in the scores and the state.
  settings.runValue = 2;
  doc.FinishNintei(2);
  EXPECT_EQ(n.problemState[2], 1);
  EXPECT_EQ(n.score[4][2][1], 1);

  // The last rank stays with its states cleared.
  n.rank = 10;
  n.problemState[0] = n.problemState[1] = 2;
  n.problemState[2] = 1;
  settings.runValue = 2;
  doc.FinishNintei(1);
  EXPECT_EQ(n.rank, 10);
  EXPECT_EQ(n.problemState[0] + n.problemState[1] + n.problemState[2], 0);
  EXPECT_EQ(view.certificates.back(), 15);
}

TEST_F(TrainingTest, CertificationStartOverAndBadData) {
  settings.nintei.rank = 5;
  settings.nintei.problemState[1] = 2;
  view.ninteiAnswers = {6, 2};
  doc.StartNintei();
  EXPECT_EQ(view.lobbies, (std::vector<std::string>{"２級", "７級"}));
  EXPECT_EQ(settings.nintei.problemState[1], 0);

  // A missing problem and a broken goal file leave the lobby with their
  // messages.
  const std::string folder = ::testing::TempDir() + "kvs-nintei-bad";
  // The folder holds just the file of the first problem. Answer 3 therefore gets past the problem
  // and fails at the goal data, while answer 4 fails at the problem file itself. Removing the
  // folder first drops what an earlier run left.
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "/training/nintei' '" + folder +
                         "/data' && cp '" KVS_DATA_ROOT "/training/nintei/0001.bkf' '" + folder +
                         "/training/nintei/'")
                            .c_str()),
            0);
  // With rank 0 and answer 3 the first number of the first line is the goal. 50 has no rank digit
  // to use, 152 is no two-digit square, and 52 61 lacks the third number, so even the goal that is
  // present is refused.
  const struct {
    const char* name;
    const char* data;  // nullptr: no file
    int answer;
    const char* message;
  } cases[] = {
      {"no problem file", "52 61 93\n", 4,
       "認定用問題が読み込めません。training\\nintei フォルダ以下が壊れているか、メモリが足りない可能性があります。"},
      {"no data file", nullptr, 3,
       "認定用データファイルが読み込めません。data フォルダ以下が壊れているか、メモリが足りない可能性があります。"},
      {"a short line", "52 61\n", 3,
       "認定用データファイルが読み込めません。data フォルダ以下が壊れているか、メモリが足りない可能性があります。"},
      {"a 0 digit", "50 61 93\n", 3,
       "認定用データファイルが読み込めません。data フォルダ以下が壊れているか、メモリが足りない可能性があります。"},
      {"out of range", "152 61 93\n", 3,
       "認定用データファイルが読み込めません。data フォルダ以下が壊れているか、メモリが足りない可能性があります。"},
  };
  doc.m_installFolder = folder;
  settings.nintei.rank = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/data/nintei.dat";
    // Without this the case with no data would read the file of the case before it.
    std::remove(path.c_str());
    if (c.data != nullptr) {
      FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.data, f);
      std::fclose(f);
    }
    const std::size_t lobbies = view.lobbies.size();
    view.ninteiAnswers = {c.answer};
    doc.StartNintei();
    EXPECT_EQ(view.lobbies.size(), lobbies + 1);  // left, not shown again
    EXPECT_EQ(Texts().back(), c.message);
    EXPECT_EQ(Word(), STATE_WORD_VIEWING);
  }
}

TEST_F(TrainingTest, CommandsCheckTheirEnablingAndTheListOpens) {
  settings.stateFlags = STATE_WORD_GAME;
  doc.OnTsumeDojo();
  doc.OnDaidoDojo();
  doc.OnNintei();
  EXPECT_TRUE(view.levelShown.empty());
  EXPECT_TRUE(view.lobbies.empty());
  // The list of certificates opens even during a game, unlike the three commands above.
  doc.OnShowCertificates();
  EXPECT_EQ(view.lists, 1);
}

// ---------------------------------------------------------------------------
// The results reach the settings file on disk.

std::string SettingsPath() { return ::testing::TempDir() + "kvs-training-settings.ini"; }

// A fresh settings file, made before the document that saves into it.
struct FreshSettingsFile {
  FreshSettingsFile() {
    std::remove(SettingsPath().c_str());
    file = std::make_unique<kvs::platform::FileSettingsStore>(SettingsPath());
  }
  std::unique_ptr<kvs::platform::FileSettingsStore> file;
};

// Bases are constructed in the order listed, so FreshSettingsFile has made the store by the time
// TrainingTest receives file.get(). As a member of this class the store would be made after the
// base that needs it. In the same way it is destroyed after the document.
class TrainingFileTest : private FreshSettingsFile, public TrainingTest {
 protected:
  TrainingFileTest() : TrainingTest(file.get()) {}
  static std::string Path() { return SettingsPath(); }
};

TEST_F(TrainingFileTest, EachResultIsInTheFileReadAgain) {
  settings.tsumeDojo.Level = 1;
  settings.runValue = 4;
  doc.FinishTsumeProblem(1);
  settings.daidoDojo.level = 0;
  settings.runValue = 2;
  // No move is on the record, so the loss costs the least fee: 10000 - 100 = 9900.
  doc.FinishDaidoProblem(2);
  settings.nintei.rank = 2;
  settings.runValue = 0;
  doc.FinishNintei(1);

  // A second store opens the same path while the first is still alive, so the values must have
  // reached the disk already and cannot wait for a destructor.
  kvs::platform::FileSettingsStore reread(Path());
  const std::string section = AppSettings::UserSection(settings.currentUser);
  TsumeDojoRecord tsume;
  tsume.Load(reread, section);
  DaidoDojoRecord daido;
  daido.Load(reread, section);
  NinteiRecord nintei;
  nintei.Load(reread, section);
  EXPECT_EQ(tsume.results[1][4], 2);
  EXPECT_EQ(daido.results[0][2], 1);
  EXPECT_EQ(daido.money, 9900);
  EXPECT_EQ(nintei.problemState[0], 2);
  EXPECT_EQ(nintei.score[2][0][0], 1);
  EXPECT_EQ(Count(kNotSaved), 0);
}

}  // namespace
