// The training modes: the mate-problem dojo, the street-shogi dojo and the
// certification. Each runs its dialogs from here; a problem is then played
// on the board against the computer, and the view hands the outcome back.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/command_ids.h"
#include "app/kvs_doc.h"
#include "app/kvs_doc_util.h"
#include "app/training_data.h"
#include "platform/paths.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

using docutil::PlyOf;

namespace {

constexpr char kTextYou[] = "あなた";
constexpr char kComputerName[] = "翠嶺将棋";
constexpr char kTextBackToMenu[] = "メニューに戻ります";
constexpr char kTsumeLoadFailed[] =
    "詰将棋問題が読み込めません。training\\tusme フォルダ以下が壊れているか、メモリが足りない可能性があります。";
constexpr char kDaidoLoadFailed[] =
    "大道棋問題が読み込めません。training\\daido フォルダ以下が壊れているか、メモリが足りない可能性があります。";
constexpr char kNinteiLoadFailed[] =
    "認定用問題が読み込めません。training\\nintei フォルダ以下が壊れているか、メモリが足りない可能性があります。";
constexpr char kNinteiDataFailed[] =
    "認定用データファイルが読み込めません。data フォルダ以下が壊れているか、メモリが足りない可能性があります。";
constexpr char kCaptionTsume[] = "詰将棋道場";
constexpr char kCaptionDaido[] = "大道棋道場";
constexpr char kCaptionNintei[] = "認定所";
// Indexed by the grade of a problem. Entry 0 is empty, so a grade outside the table, which callers
// turn into 0, shows no name instead of reading past the end.
constexpr const char* kGradeNames[kTsumeGradeMax + 1] = {"", "初段", "二段", "三段", "四段", "五段", "六段"};
constexpr const char* kRankNames[NinteiRecord::kRanks] = {"７級", "６級", "５級", "４級", "３級", "２級",
                                                          "１級", "初段", "二段", "三段", "四段"};
constexpr const char* kFullWidthDigits[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
constexpr const char* kKanjiNumerals[10] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr int kDaidoPrize[DaidoDojoRecord::kLevels] = {1000, 2000};
constexpr int kDaidoStartMoney = 10000;
constexpr int kDaidoFeePerMove = 100;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // Text longer than 255 bytes is cut off by snprintf. The arguments go through a C variadic call,
  // so strings must be passed as char pointers, not as std::string.
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// A result is 0 for a problem not yet tried, 1 for one tried without success and 2 for one solved.
// The number tried is therefore 16 minus the count of zeros: with ten zeros and four twos, the
// score line reads 6 tried and 4 solved.
int CountState(const int (&results)[16], int state) {
  return static_cast<int>(std::count(std::begin(results), std::end(results), state));
}

bool AllSolved(const int (&results)[16]) { return CountState(results, 2) == 16; }

// An index out of range falls back to 0, not to the nearest end: with a count of 3, both -1 and 7
// give 0. Stored levels and ranks pass through here before they index a table.
int ValidIndex(int value, int count) { return value >= 0 && value < count ? value : 0; }

// The picture number follows the same numbering as the certificates of the two dojos: the mate
// problems pass their level, the street problems their level plus 3.
ProblemSelectRequest GridOf(const int (&results)[16], int picture) {
  ProblemSelectRequest r;
  r.pictureNo = picture;
  r.states.assign(std::begin(results), std::end(results));
  return r;
}

}  // namespace

// Takes back the states as the dialog left them. Entries that are missing or outside 0 to 2 become
// 0, so a short list or a stray value such as 3 counts as not yet tried.
void CKVSDoc::CopyResultTable(const ProblemSelectRequest& request, int (&results)[16]) {
  for (int i = 0; i < 16; ++i) {
    const int state = i < static_cast<int>(request.states.size()) ? request.states[i] : 0;
    results[i] = state >= 0 && state <= 2 ? state : 0;
  }
}

// --- common steps ---------------------------------------------------------------

void CKVSDoc::EnterDojo(void (CKVSDoc::*loop)()) {
  // Asked once, before the first menu, because each problem loaded later replaces the record. A
  // refusal leaves the record and the board's direction as they are.
  if (!ConfirmDiscardKifu()) return;
  if (view_ != nullptr && view_->BoardTurned()) view_->ShowBoardNormalWay();
  (this->*loop)();
}

// The way out from a level menu: an empty game with both clocks at zero replaces the last problem.
void CKVSDoc::LeaveDojo() {
  m_pGame->NewGame(0);
  m_pSettings->clocks[0].Init(0, 0, 0);
  m_pSettings->clocks[1].Init(0, 0, 0);
  ResetTitle();
  UpdateAllViews(UPDATE_ALL);
}

bool CKVSDoc::LoadProblem(const std::string& path, int format, const char* failure) {
  if (!m_pGame->OpenFile(path.c_str(), format, false)) {
    boxes_->Show(failure, kvs::platform::MB_OK);
    return false;
  }
  // The problem file is no record of the user's: saving must not reach it.
  ResetTitle();
  return true;
}

// Sets up players, clocks and cursor for a problem that is already loaded; the computer takes side
// 1 at the given level. The moves from the file stay in the record, since a replay needs them.
// Returns the state word as it was before the problem, which StartProblemGame restores if no game
// comes about.
uint32_t CKVSDoc::PrepareProblem(int level) {
  AppSettings& a = *m_pSettings;
  KifuRecord* record = m_pGame->record;
  const std::string names[2] = {a.currentUser.empty() ? kTextYou : a.currentUser, kComputerName};
  for (int side = 0; side < 2; ++side) {
    const char* stored = record->names[side].GetText();
    // Compared first, so that a record which already carries these names is not marked as
    // modified. An absent name counts as an empty one.
    if (names[side] != (stored != nullptr ? stored : "")) {
      record->names[side] = names[side].c_str();
      m_pGame->modified = 1;
    }
  }
  record->SetAllMoveSeconds(0);
  ResetTitle();
  MoveCursor(0, [](KifuRecord* r, KifuMoveNode* node) { return r->GoToPly(node, 0); });
  a.clocks[0].Init(900, 30, 0);
  a.clocks[1].Init(0, 10, 0);
  a.isComputer[0] = 0;
  a.isComputer[1] = 1;
  a.computerLevel[0] = 0;
  a.computerLevel[1] = level;
  a.illegalMoveAllowance = 0;
  return a.stateFlags;
}

// Turns the loaded problem into a game. The order matters: PrepareProblem has to run first,
// because it supplies the word to go back to, and for a mate problem runPly must already hold the
// length shown in the status text.
void CKVSDoc::StartProblemGame(uint32_t word, uint32_t before, const char* caption, const std::string& text,
                               const char* prefix) {
  SetGameState(word);
  // The file's moves are the solution, so they go before play begins. The cursor and the board
  // position are then set from the root again, so that neither still refers to the deleted line.
  m_pGame->record->DeleteAllMoves();
  m_pGame->current = m_pGame->record->root;
  *m_pGame->position = m_pGame->record->root->next->position;
  m_pGame->modified = 1;
  modified = true;
  UpdateAllViews(UPDATE_ALL);
  if (view_ == nullptr) {
    SetGameState(before);
    return;
  }
  view_->ShowProblemStartBox(caption, text);
  if ((word & KIND_MASK) == KIND_TSUMEDOJO) view_->SetStatusText(2, Format("残り%d手", m_pSettings->runPly));
  // A return of 0 means that no game began; the state word goes back so that the mode does not
  // claim a running problem.
  if (view_->StartGame(prefix) == 0) SetGameState(before);
}

// Expects the solution moves still in the record, so it must not follow StartProblemGame on the
// same loaded problem.
void CKVSDoc::ReplaySolution(uint32_t word) {
  SetGameState(word);
  UpdateAllViews(UPDATE_ALL);
  // Without a replay the way back to the problem choice is taken at once,
  // so that the mode does not stay in a problem nobody plays.
  if (StartCommentary() != 0) EndCommentary();
}

// A failed save is only reported. The results stay in the settings in memory and the training goes
// on.
void CKVSDoc::SaveTrainingResult() {
  if (m_pSettings->Save() == 0) {
    boxes_->Show(kTextSettingsNotSaved, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
  }
}

// One run of slots serves all three trainings: the mate dojo uses its level, the street dojo its
// level plus 3, the certification its rank plus 5. Street level 1 thus has slot 4 and rank 0 has
// slot 5. A certificate already held is neither stamped nor shown again. Callers award before they
// save, so that the stamp is saved too.
void CKVSDoc::AwardCertificate(int slot) {
  if (m_pSettings->certificates[slot] >= 1) return;
  m_pSettings->StampCertificate(slot);
  if (view_ != nullptr) view_->ShowCertificate(slot);
}

// --- the mate-problem dojo ------------------------------------------------------

void CKVSDoc::OnTsumeDojo() {
  if (!docutil::Enabled(*this, cmd::ID_TSUME_DOJO)) return;
  StartTsumeDojo();
}

void CKVSDoc::StartTsumeDojo() { EnterDojo(&CKVSDoc::TsumeDojoLoop); }

// Shows the level menu until a problem is under way or the user leaves. When StartTsumeProblem
// returns 0 the loop simply ends; FinishTsumeProblem or ReturnToMenuTsume later brings the problem
// choice back.
void CKVSDoc::TsumeDojoLoop() {
  TsumeDojoRecord& t = m_pSettings->tsumeDojo;
  for (;;) {
    int level = ValidIndex(t.Level, TsumeDojoRecord::kLevels);
    if (view_ == nullptr || !view_->RunTsumeDojoDialog(level) || level < 0 || level >= TsumeDojoRecord::kLevels) {
      LeaveDojo();
      return;
    }
    t.Level = level;
    if (StartTsumeProblem() == 0) return;
  }
}

// Returns 0 once a game or a replay has been set going, and 1 when the caller should show the
// level menu: on quitting, without a view, or when the problem cannot be loaded.
int CKVSDoc::StartTsumeProblem() {
  AppSettings& a = *m_pSettings;
  TsumeDojoRecord& t = a.tsumeDojo;
  const int level = ValidIndex(t.Level, TsumeDojoRecord::kLevels);
  if (view_ == nullptr) return 1;
  ProblemSelectRequest request = GridOf(t.results[level], level);
  request.showReset = true;
  request.allowRetry = false;
  for (const auto& problem : t.problems[level]) {
    const int grade = problem[2] >= 0 && problem[2] <= kTsumeGradeMax ? problem[2] : 0;
    request.titles.push_back(Format("%d分\n", problem[1]) + kGradeNames[grade]);
  }
  const int results[2] = {16 - CountState(t.results[level], 0), CountState(t.results[level], 2)};
  request.score = Format("%d 問中 %d 問正解", results[0], results[1]);
  request.resetScore = "0 問中 0 問正解";
  const int answer = view_->RunProblemSelectDialog(request);
  // Copied before the answer is looked at, so a reset made in the dialog holds even if the user
  // then quits. The copied states also decide below between play and replay.
  CopyResultTable(request, t.results[level]);
  // OK without a chosen problem (the Enter key) counts as the quit button.
  const int i = request.chosen;
  if (answer != 1 || i < 0 || i >= TsumeDojoRecord::kProblems) return 1;

  // The three values are the length in moves, the time in minutes and the grade, as the start box
  // shows them.
  const int* problem = t.problems[level][i];
  a.runValue = i;
  a.runPly = problem[0];
  a.strategyChoice = 0;
  // The level is followed by the problem's index in three digits, counted from 0: level 1 with
  // index 7 gives 1007.ckf.
  const std::string path = kvs::platform::JoinPath(m_installFolder, Format("training/tsume/%d%03d.ckf", level, i));
  // A problem without its length (no problem table) cannot be played.
  if (problem[0] <= 0) {
    boxes_->Show(kTsumeLoadFailed, kvs::platform::MB_OK);
    return 1;
  }
  if (!LoadProblem(path, KIFU_FORMAT_CKF, kTsumeLoadFailed)) return 1;
  const uint32_t before = PrepareProblem(0);
  // A solved problem is not played again; its solution is shown from the moves still in the
  // record.
  if (t.results[level][i] == 2) {
    ReplaySolution(STATE_WORD_TSUME_REPLAY);
    return 0;
  }
  const int grade = problem[2] >= 0 && problem[2] <= kTsumeGradeMax ? problem[2] : 0;
  StartProblemGame(STATE_WORD_TSUME, before, kCaptionTsume,
                   Format("手数：%d手詰\n%d分で%s", problem[0], problem[1], kGradeNames[grade]), "t_");
  return 0;
}

// Only outcome 1 counts as solved. The result is entered first, since the test for a full set of
// 16 has to include the problem just played. Afterwards the same level's problem choice opens
// again, and the level menu follows if nothing is started there.
void CKVSDoc::FinishTsumeProblem(int outcome) {
  AppSettings& a = *m_pSettings;
  TsumeDojoRecord& t = a.tsumeDojo;
  const int level = ValidIndex(t.Level, TsumeDojoRecord::kLevels);
  if (a.runValue >= 0 && a.runValue < TsumeDojoRecord::kProblems) {
    t.results[level][a.runValue] = outcome == 1 ? 2 : 1;
  }
  if (AllSolved(t.results[level])) AwardCertificate(level);
  SaveTrainingResult();
  if (StartTsumeProblem() == 1) TsumeDojoLoop();
}

// Leads back to the problem choice without entering a result. The state word is set to viewing
// before the dialog opens, so the finished problem's mode is over by then.
void CKVSDoc::ReturnToMenuTsume() {
  boxes_->Show(kTextBackToMenu, kvs::platform::MB_OK);
  m_pGame->NewGame(0);
  SetGameState(STATE_WORD_VIEWING);
  UpdateAllViews(UPDATE_ALL);
  if (StartTsumeProblem() == 1) TsumeDojoLoop();
}

// --- the street-shogi dojo ----------------------------------------------------------

void CKVSDoc::OnDaidoDojo() {
  if (!docutil::Enabled(*this, cmd::ID_DAIDO_DOJO)) return;
  StartDaidoDojo();
}

void CKVSDoc::StartDaidoDojo() { EnterDojo(&CKVSDoc::DaidoDojoLoop); }

// Works like TsumeDojoLoop, with a reset added: answer 6 clears every level's results, restores
// the starting money and shows the menu again. Any other answer, a level out of range or a missing
// view leaves the dojo.
void CKVSDoc::DaidoDojoLoop() {
  DaidoDojoRecord& d = m_pSettings->daidoDojo;
  for (;;) {
    int level = ValidIndex(d.level, DaidoDojoRecord::kLevels);
    const int answer = view_ != nullptr ? view_->RunDaidoDojoDialog(level, Format("%d Ｇ", d.money)) : 2;
    if (answer == 1 && level >= 0 && level < DaidoDojoRecord::kLevels) {
      d.level = level;
      if (StartDaidoProblem() == 0) return;
    } else if (answer == 6) {  // the dialog's confirmed reset
      for (auto& results : d.results) std::fill(std::begin(results), std::end(results), 0);
      d.money = kDaidoStartMoney;
    } else {
      LeaveDojo();
      return;
    }
  }
}

int CKVSDoc::StartDaidoProblem() {
  AppSettings& a = *m_pSettings;
  DaidoDojoRecord& d = a.daidoDojo;
  const int level = ValidIndex(d.level, DaidoDojoRecord::kLevels);
  if (view_ == nullptr) return 1;
  ProblemSelectRequest request = GridOf(d.results[level], level + 3);
  request.showReset = false;
  request.allowRetry = true;
  request.titles.assign(16, Format("\n%dＧ\n", kDaidoPrize[level]));
  request.score = Format("所持金：%dＧ　%d問中%d問正解", d.money, 16 - CountState(d.results[level], 0),
                         CountState(d.results[level], 2));
  request.resetScore = Format("所持金：%dＧ　0問中0問正解", kDaidoStartMoney);
  const int answer = view_->RunProblemSelectDialog(request);
  CopyResultTable(request, d.results[level]);
  // A reset in the problem dialog clears results through the table copied above; the money has to
  // follow it here, whatever the answer was.
  if (request.resetDone) d.money = kDaidoStartMoney;
  const int i = request.chosen;
  if (answer != 1 || i < 0 || i >= DaidoDojoRecord::kProblems) return 1;

  a.runValue = i;
  a.strategyChoice = 0;
  const std::string path = kvs::platform::JoinPath(m_installFolder, Format("training/daido/%d%03d.ckf", level, i));
  if (!LoadProblem(path, KIFU_FORMAT_CKF, kDaidoLoadFailed)) return 1;
  const uint32_t before = PrepareProblem(0);
  if (d.results[level][i] == 2) {
    ReplaySolution(STATE_WORD_DAIDO_REPLAY);
    return 0;
  }
  a.runPly = -1;
  StartProblemGame(STATE_WORD_DAIDO, before, kCaptionDaido, Format("懸賞金：%dＧ", kDaidoPrize[level]), "t_");
  return 0;
}

// Outcome 1 earns the level's prize and outcome 2 costs a fee; any other outcome leaves the money
// alone but still marks the problem as tried.
void CKVSDoc::FinishDaidoProblem(int outcome) {
  AppSettings& a = *m_pSettings;
  DaidoDojoRecord& d = a.daidoDojo;
  const int level = ValidIndex(d.level, DaidoDojoRecord::kLevels);
  if (a.runValue >= 0 && a.runValue < DaidoDojoRecord::kProblems) {
    d.results[level][a.runValue] = outcome == 1 ? 2 : 1;
  }
  if (outcome == 1) {
    d.money += kDaidoPrize[level];
    boxes_->Show(Format("懸賞金として %dＧ を得ました", kDaidoPrize[level]), kvs::platform::MB_OK);
  } else if (outcome == 2) {
    // The fee: every ordinary move of the game along the record's line.
    const KifuRecord* record = m_pGame->record;
    int moves = 0;
    for (int ply = 1; ply <= record->GetLineLength(); ++ply) {
      const KifuMoveNode* node = record->GetLineNode(ply);
      if (node == nullptr || node->move.type != SASHITE_NORMAL) break;
      ++moves;
    }
    // Moves of both sides count, up to the first that is not an ordinary one. Twelve moves cost
    // 1200, and a game without moves still costs the minimum of 100.
    const int fee = std::max(kDaidoFeePerMove, moves * kDaidoFeePerMove);
    d.money -= fee;
    boxes_->Show(Format("指導料として %dＧ を取られました", fee), kvs::platform::MB_OK);
    // Exactly 0 is bankrupt too: 500 less the fee for five moves ends the run. All levels' results
    // are cleared, while certificates already awarded are not touched here.
    if (d.money <= 0) {
      boxes_->Show("破産しました。最初からやり直してください。", kvs::platform::MB_OK);
      d.level = 0;
      d.money = kDaidoStartMoney;
      for (auto& results : d.results) std::fill(std::begin(results), std::end(results), 0);
      // The fresh start is a result too: kept like any other.
      SaveTrainingResult();
      DaidoDojoLoop();
      return;
    }
  }
  if (AllSolved(d.results[level])) AwardCertificate(level + 3);
  SaveTrainingResult();
  // After a win the solution is shown. StartProblemGame removed its moves from the record, so the
  // file is loaded once more; if that fails, the problem choice opens instead.
  if (outcome == 1) {
    const std::string path =
        kvs::platform::JoinPath(m_installFolder, Format("training/daido/%d%03d.ckf", level, a.runValue));
    if (LoadProblem(path, KIFU_FORMAT_CKF, kDaidoLoadFailed)) {
      ReplaySolution(STATE_WORD_DAIDO_REPLAY);
      return;
    }
  }
  if (StartDaidoProblem() == 1) DaidoDojoLoop();
}

void CKVSDoc::ReturnToMenuDaido() {
  boxes_->Show(kTextBackToMenu, kvs::platform::MB_OK);
  m_pGame->NewGame(0);
  SetGameState(STATE_WORD_VIEWING);
  UpdateAllViews(UPDATE_ALL);
  if (StartDaidoProblem() == 1) DaidoDojoLoop();
}

// --- the certification ------------------------------------------------------------

void CKVSDoc::OnNintei() {
  if (!docutil::Enabled(*this, cmd::ID_NINTEI)) return;
  StartNintei(true);
}

// Answers 3, 4 and 5 choose the rank's three problems, 6 resets the record and shows the dialog
// again, and anything else leaves. With saveFirst the present record is asked about only once a
// problem has been chosen, and a refusal returns to the dialog.
void CKVSDoc::StartNintei(bool saveFirst) {
  AppSettings& a = *m_pSettings;
  NinteiRecord& n = a.nintei;
  for (;;) {
    if (view_ == nullptr) return;
    const int rank = ValidIndex(n.rank, NinteiRecord::kRanks);
    const int answer = view_->RunNinteiDialog(n, kRankNames[rank]);
    if (answer == 6) {
      n.Reset();
      continue;
    }
    if (answer < 3 || answer > 5) return;
    // The lobby asks nothing; a modified record may be saved before the
    // problem replaces it, and a save that did not happen keeps it.
    if (saveFirst && !ConfirmDiscardKifu()) continue;
    saveFirst = false;
    const int k = answer - 3;
    a.strategyChoice = 0;
    // Here the problem number counts from 1, while the goal is looked up with k from 0: rank 2
    // with answer 4 gives k = 1 and the file 0202.bkf.
    const std::string path =
        kvs::platform::JoinPath(m_installFolder, Format("training/nintei/%02d%02d.bkf", rank, k + 1));
    if (!LoadProblem(path, 0, kNinteiLoadFailed)) return;
    const std::optional<NinteiGoal> goal = ReadNinteiGoal(m_installFolder, rank, k);
    if (!goal) {
      boxes_->Show(kNinteiDataFailed, kvs::platform::MB_OK);
      return;
    }
    const uint32_t before = PrepareProblem(5);
    a.runValue = k;
    // The goal names a square, and the piece standing there in the start position completes the
    // text. File 5 and rank 2 give "△５二", then the piece's name and "まで". Both numbers index
    // tables of ten entries, so they must lie within 0 to 9.
    const KomaCode piece = m_pGame->record->root->next->position.GetSquare(goal->file, goal->rank);
    const std::string text =
        std::string("△") + kFullWidthDigits[goal->file] + kKanjiNumerals[goal->rank] + piece.GetName(0) + "まで";
    StartProblemGame(STATE_WORD_NINTEI, before, kCaptionNintei, text, "n_");
    return;
  }
}

void CKVSDoc::FinishNintei(int outcome) {
  AppSettings& a = *m_pSettings;
  NinteiRecord& n = a.nintei;
  const int rank = ValidIndex(n.rank, NinteiRecord::kRanks);
  // The checked rank is written back, so that the promotion below counts up from a valid value.
  n.rank = rank;
  if (a.runValue >= 0 && a.runValue < 3) {
    n.problemState[a.runValue] = outcome == 1 ? 2 : 1;
    // The first counter holds successes and the second failures, for each rank and problem. Unlike
    // the problem states, they are not cleared on promotion.
    ++n.score[rank][a.runValue][outcome == 1 ? 0 : 1];
  }
  // All three problems must stand as solved, though not in one sitting. The certificate belongs to
  // the rank just completed, so its slot uses the local rank and not the raised one. At the top
  // rank the rank stays, but the states are still cleared and the three problems start afresh.
  if (n.problemState[0] == 2 && n.problemState[1] == 2 && n.problemState[2] == 2) {
    AwardCertificate(rank + 5);
    if (rank < NinteiRecord::kRanks - 1) ++n.rank;
    std::fill(std::begin(n.problemState), std::end(n.problemState), 0);
  }
  SaveTrainingResult();
  StartNintei();
}

void CKVSDoc::OnShowCertificates() {
  if (view_ != nullptr) view_->RunCertificateList();
}
