// The program's one document: the game record, the mode state word and the
// enabling of every command from them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "records/game_state.h"

// The mode state word (AppSettings::stateFlags).
constexpr uint32_t MODE_MASK = 0x0F;
constexpr uint32_t MODE_KIFUVIEW = 0;
constexpr uint32_t MODE_BOARDEDIT = 1;
constexpr uint32_t MODE_KIFUEDIT = 2;
constexpr uint32_t MODE_JOSEKI = 3;
constexpr uint32_t MODE_NINTEI = 4;
constexpr uint32_t MODE_GAME = 6;
constexpr uint32_t KIND_MASK = 0xF0;
constexpr uint32_t KIND_NORMAL = 0x00;
constexpr uint32_t KIND_TAIKAI = 0x10;
constexpr uint32_t KIND_NANABAN = 0x20;
constexpr uint32_t KIND_JOSEKIDOJO = 0x60;
constexpr uint32_t KIND_MEKAKUSHI = 0x70;
constexpr uint32_t KIND_TSUMEDOJO = 0x80;
constexpr uint32_t KIND_DAIDODOJO = 0x90;
constexpr uint32_t KIND_NINTEI = 0xA0;
constexpr uint32_t BUSY_ENGINE = 0x100;
constexpr uint32_t BUSY_HINT = 0x400;
constexpr uint32_t BUSY_MATE = 0x800;
constexpr uint32_t BUSY_COMMENTARY = 0x1000;
constexpr uint32_t BUSY_VOICE = 0x8000;
constexpr uint32_t STATE_BATCH = 0x10000;
constexpr uint32_t STATE_HINTPENDING = 0x20000;
constexpr uint32_t STATE_COMPVSCOMP = 0x40000;
constexpr uint32_t STATE_INTERRUPTED = 0x100000;
constexpr uint32_t STATE_CANINTERRUPT = 0x200000;
constexpr uint32_t STATE_NOSAVE = 0x400000;
constexpr uint32_t STATE_CANMATTA = 0x800000;
constexpr uint32_t STATE_CANPEEK = 0x1000000;
constexpr uint32_t STATE_CANHINT = 0x2000000;
constexpr uint32_t STATE_CANMATEQUERY = 0x4000000;
constexpr uint32_t STATE_BOARDINPUT = 0x8000000;
constexpr uint32_t STATE_RULEDMOVE = 0x10000000;
constexpr uint32_t STATE_FOLLOWRECORD = 0x20000000;
constexpr uint32_t STATE_VIEWING = 0x40000000;
constexpr uint32_t STATE_RULEDINPUT = STATE_RULEDMOVE | STATE_FOLLOWRECORD;
constexpr uint32_t BUSY_MASK = 0x1f700;
constexpr uint32_t BUSY_MASK_MATTA = 0x1f600;

// Whole values written into the word.
constexpr uint32_t STATE_WORD_VIEWING = 0x40000000;
constexpr uint32_t STATE_WORD_BOARDEDIT = 0x08000001;
constexpr uint32_t STATE_WORD_KIFUEDIT = 0x58000002;
constexpr uint32_t STATE_WORD_GAME = 0x1AA00006;
constexpr uint32_t STATE_WORD_GAME_COMPVSCOMP = 0x1AA40006;
constexpr uint32_t STATE_WORD_TSUME = 0x18000086;
constexpr uint32_t STATE_WORD_TSUME_REPLAY = 0x18001086;
constexpr uint32_t STATE_WORD_DAIDO = 0x18000096;
constexpr uint32_t STATE_WORD_DAIDO_REPLAY = 0x18001096;
constexpr uint32_t STATE_WORD_NINTEI = 0x180000A6;

// Hints for the view.
constexpr int UPDATE_POSITION = 0x01;
constexpr int UPDATE_CLOCKS = 0x02;
constexpr int UPDATE_NAMES = 0x04;
constexpr int UPDATE_COMMENT = 0x08;
constexpr int UPDATE_MODE = 0x10;
constexpr int UPDATE_ALL = 31;
constexpr int UPDATE_DESIGN = 0x20;
// The panes' fonts at AppSettings::FontPoint: the move list, the comment in
// the normal weight, bold or keeping its weight, and the review.
constexpr int UPDATE_KIFUFONT = 0x40;
constexpr int UPDATE_COMMENTFONT = 0x200;
constexpr int UPDATE_COMMENTFONTBOLD = 0x400;
constexpr int UPDATE_COMMENTFONTKEEP = 0x800;
constexpr int UPDATE_KANSOUFONT = 0x1000;
constexpr int UPDATE_LECTURE_ON = 0x90;
constexpr int UPDATE_LECTURE_OFF = 0x110;

class ComputerCall;

// The record header as the record-information dialog shows it (CP932).
struct KifuHeaderTexts {
  std::string date;
  std::string title;
  std::string event;
  std::string senteName;
  std::string goteName;
  bool operator==(const KifuHeaderTexts&) const = default;
};

// What the record-choice dialog is given: the check box's caption and the
// index file in the install's kifu folder (CP932), the check state, and the
// full path of the record chosen last (file-system text), which comes back
// as the one chosen.
struct KifuSelectRequest {
  std::string checkCaption;
  std::string indexName;
  bool checked = false;
  std::string path;
};

// What a dojo's problem choice is given and answers: the grid of problems
// over the level's picture, each cell's state (0 not tried, 1 failed,
// 2 solved) and title (CP932), the score line and the line a reset shows.
struct ProblemSelectRequest {
  int columns = 4;
  int rows = 4;
  int gridWidth = 360;  // pixels
  int gridHeight = 360;
  int pictureNo = 0;    // sq00, sq01, ...
  bool showReset = true;
  bool allowRetry = false;  // a failed problem can be chosen while untried ones remain
  std::vector<std::string> titles;
  std::string score;
  std::string resetScore;
  // In and out: the states, which a reset in the dialog clears.
  std::vector<int> states;
  int chosen = -1;  // out: the cell chosen, -1 for none
  bool resetDone = false;
};

// The values the settings sheet shows and gives back, in the sheet's own
// units: the replay speed in 200 ms steps, the animation in 100 ms steps,
// the mate search's memory with its upper limit (MB).
struct OptionSheetValues {
  int sound[AppSettings::kSoundSwitches] = {};
  int byoYomiType = 0;
  int designNo = 0;
  int komaType = 0;
  int fontPoint = 0;
  int sakiyomi = 0;
  int kansou = 0;
  int jishogiType = 0;
  int machineSpeed = 0;
  int tsumeMemory = 0;
  int tsumeMemoryLimit = 0;
  int hintLevel = 0;
  int showRange = 0;
  int tellOute = 0;
  int kifuSpeedSteps = 0;
  // The stored replay interval (ms), shown while the slider stays at its
  // step; -1 when it lies outside the slider's range.
  int kifuSpeedStored = -1;
  int animGame = 0;
  int animPlay = 0;
  int animEdit = 0;
  int animationSteps = 0;
};

// The refusal of a game start from a position that cannot be played.
inline constexpr char kTextBadPosition[] = "局面が不正です";
// Whether a game of the kind (KIND_*) may start from the position: one the
// rules allow, and a mate problem's board only in the two dojos.
bool GameStartAllowed(const KifuPosition& position, uint32_t kind);

// What the document needs of its view.
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  virtual void OnUpdate(int hint) = 0;
  // True once the view's deferred start-up has run.
  virtual bool StartupDone() const = 0;
  // Shows the start menu later, from the view's own queue.
  virtual void PostShowStartMenu() = 0;

  // What record navigation and the game start ask of the board.
  // Board cells: column 0..8 from the left, row 0..8 from the top.
  virtual bool BoardTurned() const { return false; }
  virtual void ClearMarks(int /*keep*/) {}
  virtual void SetSquareMark(int /*column*/, int /*row*/, int /*type*/) {}
  virtual void AnimateMove(const KifuMove& /*move*/, int /*flags*/) {}
  virtual void AnimateUnmove(const KifuMove& /*move*/) {}
  // 1 when the game started, 0 when the view refused it.
  virtual int StartGame(const char* /*name_prefix*/) { return 0; }

  // The dialogs the document runs. Each answers true on its OK button and
  // changes the values only then, but for the analysis dialog, whose values
  // are the dialog's whatever the answer.
  virtual bool RunNewGameDialog(NormalGameSettings& /*values*/) { return false; }
  virtual bool RunKifuInfoDialog(KifuHeaderTexts& /*texts*/) { return false; }
  virtual bool RunAnalysisDialog(AnalysisSettings& /*values*/, int /*last_ply*/) { return false; }
  // The save dialog: the folder it starts in and the name it proposes
  // (file-system text), the filters ("text|pattern|" pairs, CP932). The
  // chosen path, or nullopt when cancelled.
  virtual std::optional<std::string> RunSaveDialog(const std::string& /*folder*/, const std::string& /*name*/,
                                                   const std::string& /*filters*/) {
    return std::nullopt;
  }
  // The open dialog: the folder it starts in (file-system text) and the
  // filters as for the save dialog. The chosen path, or nullopt.
  virtual std::optional<std::string> RunOpenDialog(const std::string& /*folder*/, const std::string& /*filters*/) {
    return std::nullopt;
  }
  // Record edit's move time (seconds, and whether every move takes them)
  // and special move (the list index); true on OK, the values changed only
  // then.
  virtual bool RunMoveTimeDialog(int& /*seconds*/, bool& /*allMoves*/) { return false; }
  virtual bool RunSpecialMoveDialog(int& /*index*/) { return false; }
  // "棋譜保存" before a record is discarded: 0 保存, 1 保存しない, -1 closed.
  virtual int AskSaveBeforeDiscard() { return 1; }
  // The post-game review (CP932) in the view's review window.
  virtual void ShowKansouWindow(const std::string& /*text*/) {}
  // Posts the record analysis's next step to the view.
  virtual void PostAnalyzeStep() {}

  // Record navigation: the marks of the hand slots (area 0 the lower
  // hand, kind 1..7), the board shown the normal way (first player at the
  // bottom) and the comment pane's text (CP932), none without a pane.
  virtual void SetHandMark(int /*area*/, int /*kind*/, int /*type*/) {}
  virtual void ShowBoardNormalWay() {}
  virtual std::optional<std::string> CommentText() const { return std::nullopt; }
  // Shows the comment pane without taking the keyboard from the board.
  virtual void ShowCommentPane() {}
  // The branch list (CP932 move texts): the index chosen, negative when
  // cancelled.
  virtual int RunBranchSelectDialog(const std::vector<std::string>& /*texts*/) { return -1; }
  // The record choice of record viewing; true on OK, with the request's
  // check state and path changed only then.
  virtual bool RunKifuSelectDialog(KifuSelectRequest& /*request*/) { return false; }

  // The training modes. The level dialogs: the mate-problem dojo's answers
  // true on OK with the level changed; the street-shogi dojo's answers 1 OK
  // (level changed), 2 cancel, 6 its confirmed reset. The money text is
  // CP932.
  virtual bool RunTsumeDojoDialog(int& /*level*/) { return false; }
  virtual int RunDaidoDojoDialog(int& /*level*/, const std::string& /*money*/) { return 2; }
  // The problem choice: 1 OK (request.chosen may still be -1), 2 quit.
  virtual int RunProblemSelectDialog(ProblemSelectRequest& /*request*/) { return 2; }
  // The certification lobby for the rank's name (CP932) and the record's
  // states and scores: 3, 4, 5 a problem, 6 start over, 2 leave.
  virtual int RunNinteiDialog(const NinteiRecord& /*record*/, const std::string& /*rank_name*/) { return 2; }
  // A certificate (slot 0..15) with the date of its slot; the list of all.
  virtual void ShowCertificate(int /*slot*/) {}
  virtual void RunCertificateList() {}
  // A problem's start box (CP932 texts) by the hands, closed after its time.
  virtual void ShowProblemStartBox(const char* /*caption*/, const std::string& /*text*/) {}
  // The status bar's pane (CP932).
  virtual void SetStatusText(int /*pane*/, const std::string& /*text*/) {}
  // The settings sheet: 1 on OK. The values come back whatever the answer
  // (the machine speed measured on the sheet counts even when cancelled).
  virtual int RunOptionsSheet(OptionSheetValues& /*values*/) { return 2; }
};

// Everything the enabling rules look at.
struct CommandState {
  uint32_t word = STATE_WORD_VIEWING;
  int snapshot = 0;
  int ply = 0;
  bool specialMove = false;      // the current move is a special move
  int continuations = 0;         // moves from the current position
  int parents = 1;               // moves into the current position
  int siblingContinuations = 0;  // moves from the position before the current move
  bool humanToMove = true;
  int replayDirection = 0;
};

struct CommandUi {
  bool enabled = false;
  std::optional<bool> checked;  // set for the two replay commands
  bool operator==(const CommandUi&) const = default;
};

// The enabling of a command in a state; nullopt for a command without an
// update rule (it stays enabled).
std::optional<CommandUi> UpdateCommand(int id, const CommandState& state);

class CKVSDoc {
 public:
  CKVSDoc(AppSettings* settings, kvs::platform::MessageBoxService* boxes);
  ~CKVSDoc();
  CKVSDoc(const CKVSDoc&) = delete;
  CKVSDoc& operator=(const CKVSDoc&) = delete;

  void SetView(DocumentView* view) { view_ = view; }
  // Where the format of the last record opened goes (the application's).
  void SetLastFormat(int* last_format) { lastFormat_ = last_format; }
  // Told the path of every record opened (the recent-file list).
  void SetPathNameListener(std::function<void(const std::string&)> listener) {
    pathNameListener_ = std::move(listener);
  }
  // Told after every change of the title (the frame's caption follows it).
  void SetTitleListener(std::function<void()> listener) { titleListener_ = std::move(listener); }

  void SetGameState(uint32_t value);
  // 0 the board takes nothing, 1 free placement, 2 moves under the rules.
  int GetInputMode() const;
  // The inputs of the enabling rules as they stand now.
  CommandState GetCommandState() const;
  std::optional<CommandUi> UpdateCommand(int id) const { return ::UpdateCommand(id, GetCommandState()); }

  // Moves the record's current node to the node `walk` gives and copies the
  // position after it.
  template <typename Walk>
  void MoveCursor(int target_ply, Walk walk) {
    PrepareCursor(target_ply);
    KifuMoveNode* node = walk(m_pGame->record, m_pGame->current);
    if (node != nullptr) SetCurrent(node);
  }
  void ResetTitle();
  bool OnNewDocument();
  void OnFileNew();
  // Loads a record; false (the old record stays) after its message, or
  // when the user kept a modified record.
  bool OnOpenDocument(const std::string& path);
  // The open dialog in KifuFolder, then the record chosen; false when
  // nothing was opened.
  bool OnFileOpen();
  // 名作詰将棋: a classic mate problem from the collection, its solution
  // cleared when the user asks so.
  void OnOpenMeisakuTsume();
  // The problem chosen last when CP932 cannot hold its path (file-system
  // text); empty when the settings hold the choice.
  std::string m_meisakuPathForRun;
  // Saves the current position alone; the record keeps its path and flags.
  bool OnSavePosition();
  // Before a modified record is replaced by one opened: save, don't save
  // or cancel. False when the record is to stay (cancelled, or its save
  // failed or was cancelled).
  bool ConfirmReplaceModified();
  // Before the program closes: the same offer for a modified record. False
  // when the program is to stay (cancelled, or its save failed or was
  // cancelled).
  bool SaveModified();

  const std::string& Title() const { return title_; }
  // The title as the window shows it (UTF-8): a record's file name as the
  // file system has it, even where CP932 cannot hold it.
  std::string DisplayTitle() const;
  // The title alone; the path and the modified flags stay.
  void SetTitle(const std::string& title) {
    title_ = title;
    if (titleListener_) titleListener_();
  }
  void UpdateAllViews(int hint);

  // --- record navigation and the game flow ---
  // Moves the cursor to the ply (relative: from the current one) along the
  // selected line; 1 when it moved.
  int GoToMove(int target, bool relative);
  // Marks the current move's destination square.
  void HighlightLastMove();
  // Takes the current move off the record (the cursor steps back over it).
  void StepBack();
  // Adds the move at the cursor; an ordinary move is stepped onto.
  void AppendMove(const KifuMove& move, int seconds, const KifuAnalysis* analysis);
  // The navigation commands (kvs_doc_navigation.cpp); each checks its
  // enabling first.
  void OnKifuFirst();
  void OnKifuPrev();
  void OnKifuNext();
  void OnKifuLast();
  // Another alternative to the current move: step -1, +1, or 0 to choose
  // from the list.
  void ChangeBranch(int step);
  void OnBranchPrev();
  void OnBranchNext();
  void OnBranchSelect();
  // Another of the moves that lead into the current position.
  void ChangeMergeSource(int step);
  void OnMergePrev();
  void OnMergeNext();
  void OnMergeSelect();
  // Selects another child (parent) of the position on the selected line;
  // false when there is nothing to choose from or the list was cancelled.
  bool SelectBranch(KifuPositionNode* at, int step);
  bool SelectMergeSource(KifuPositionNode* at, int step);
  // The branch list: the index chosen, negative when cancelled.
  int ChooseFromMoveList(const std::vector<std::string>& texts);
  // Marks where every recorded continuation starts (book mode).
  void MarkLectureMoves();
  // Record viewing: a record from the viewing collection, replayed with
  // its comments when automatic replay is on.
  void OnKifuView();
  void KifuView();
  // The record chosen last for viewing when CP932 cannot hold its path
  // (file-system text); empty when the settings hold the choice.
  std::string m_kifuViewPathForRun;
  // Board edit and record edit, and back to viewing (kvs_doc_edit.cpp).
  void OnBoardEdit();
  void EnterBoardEdit();
  void OnKifuEdit();
  void OnEndEdit();
  // Record edit: the comment pane's text into the current move.
  void StoreComment();
  // Board edit (kvs_doc_edit.cpp). Each asks ConfirmBoardChange first and
  // then makes the changed position the start of the empty record.
  // The start position of a handicap code (0x400: a mate problem's board).
  void SetInitialPosition(int code);
  // The set-up commands 平手 .. 八枚落ち and 詰将棋 by command number.
  void OnInitPosition(int id);
  void OnBoardToSenteHand();
  void OnBoardToGoteHand();
  void OnSenteHandToGote();
  void OnGoteHandToSente();
  void OnFlipSides();
  void OnChangeTurn();
  // Record edit.
  void OnDeleteKifu();
  void OnTruncateKifu();
  void OnInsertSpecialMove();
  void OnChangeMoveTime();
  // The special-move list's choice, kept for the run (1 投了 at first).
  int m_specialMoveChoice = 1;
  // The record's move type of a special-move list index.
  static int SpecialMoveType(int index);
  // Asks before the record's moves go, then makes the current position the
  // start of an empty record. False when the user declined.
  bool ConfirmBoardChange();
  // 通常対局 (and the start menu's first choice): the new-game dialog, then
  // the game with its values.
  void OnNormalGame();
  void NormalGameDialog();
  // Starts a game with the stored new-game values; nothing when the record
  // could not be saved as the user asked.
  void StartNormalGame();
  // A game ended: the post-game review, when it is on and the game may
  // have one. The outcome is not used; the review reads the record.
  void ShowKansou(int outcome);

  // 各種設定 (and the start menu): the settings sheet, its values stored
  // back on OK with the hints their changes need (kvs_doc_options.cpp).
  void OnOptions();
  void Options();

  // --- training modes (kvs_doc_training.cpp) ---
  // Outcomes from the view: 1 the user won, 2 the computer won, 3 no winner.
  // The mate-problem dojo: entered from its command or the start menu.
  void OnTsumeDojo();
  void StartTsumeDojo();
  void TsumeDojoLoop();
  // 0 a problem is running (or its solution replays), 1 back to the level
  // dialog.
  int StartTsumeProblem();
  void FinishTsumeProblem(int outcome);
  void ReturnToMenuTsume();
  // The street-shogi dojo.
  void OnDaidoDojo();
  void StartDaidoDojo();
  void DaidoDojoLoop();
  int StartDaidoProblem();
  void FinishDaidoProblem(int outcome);
  void ReturnToMenuDaido();
  // The certification: its lobby, then a problem against level 5. Entered
  // from outside (`saveFirst`), a modified record may be saved once a
  // problem is chosen.
  void OnNintei();
  void StartNintei(bool saveFirst = false);
  void FinishNintei(int outcome);
  // 獲得賞状一覧.
  void OnShowCertificates();
  // The grid's states back into a dojo's results.
  static void CopyResultTable(const ProblemSelectRequest& request, int (&results)[16]);
  // The install folder the training files are read from (file-system
  // text); the program's own folder unless a test sets another.
  std::string m_installFolder;

  // --- record analysis ---
  // The computer player that searches, where its answers go and the
  // program folder for its game start.
  void SetComputer(ComputerCall* computer, std::shared_ptr<kvs::platform::MessageTarget> target,
                   std::string program_folder) {
    computer_ = computer;
    computerTarget_ = std::move(target);
    programFolder_ = std::move(program_folder);
  }
  // 棋譜解析 (and the start menu after opening a record): the dialog, then
  // the batch.
  void OnAnalyzeKifu();
  void AnalyzeKifu();
  // One step: a mate search of the position at the cursor.
  void AnalyzeNextPosition();
  // After each step's answer: the next step, or the batch's end.
  void FinishAnalysis();

  // --- saving ---
  // Before a game or a training mode replaces the record: offers to save
  // a modified record, then forgets its file name. False when the user
  // asked to save and the record was not saved.
  bool ConfirmDiscardKifu();
  // 棋譜情報 (board and record edit) and the two-human game start.
  void OnEditHeader();
  bool EditKifuHeader();
  // Saves under the record's path, or asks for one.
  bool OnFileSave();
  bool OnFileSaveAs();
  // Writes the record; false (the record stays modified with its path)
  // after its message.
  bool OnSaveDocument(const std::string& path);
  // The file-system path of the record, empty when it has none.
  const std::string& PathName() const { return pathName_; }
  // The generator of the review's picks, 0..32767.
  std::function<int()> random;

  // --- replay ---
  // What commentary playback needs of the board view.
  class CommentaryView {
   public:
    virtual ~CommentaryView() = default;
    // The commentary area on the screen: left, top, right, bottom.
    virtual void CommentaryArea(int rect[4]) const = 0;
    // 0 when the commentary timer started, -1 when it could not.
    virtual int StartCommentaryTimer() = 0;
  };
  void SetCommentaryView(CommentaryView* view) { m_pCommentaryView = view; }
  // Plays the record forward from the cursor, each comment shown in a box
  // (record viewing with automatic replay, a solved dojo problem's
  // solution). 0 started; -1 without a view or a timer, the word as it was.
  int StartCommentary();
  // The playback ended (the record's end or the box cancelled): back to the
  // dojo's problem choice or to plain record viewing.
  void EndCommentary();
  // The dojos' ways back to their problem choice; without one the word
  // becomes plain viewing, so that nothing is left busy.
  std::function<void()> m_returnToMenuTsume;
  std::function<void()> m_returnToMenuDaido;
  CommentaryView* m_pCommentaryView = nullptr;

  // --- mate queries ---
  // The question that offers a mate line (the selected line of `line`'s
  // record) for the record: its length and at most 20 moves, two to a row.
  static std::string MateLineText(const GameState& line);
  // Takes the line into the record below the current move; the cursor
  // stays. attacker moves first in the line; sideBefore was to move before
  // the query. When they differ the record restarts from the queried
  // position, after asking when it has moves. False when nothing was
  // taken (declined, or the line does not start at the cursor's position).
  bool ImportMateLine(const GameState& line, int attacker, int sideBefore);

  GameState* m_pGame;
  GameState* m_pScratch = nullptr;
  AppSettings* m_pSettings;
  int m_bSnapshot = 0;
  bool modified = false;  // the document's own flag

 private:
  void PrepareCursor(int target_ply);
  // Opening a record is refused in book mode, certification and games,
  // after its message.
  bool LoadRefused();
  // Asks whether to save first (Yes, No, Cancel); true to go on: after a
  // save that succeeded, or No.
  bool SaveFirstUnlessDeclined(const char* question);
  // The record choice on a collection's index with its check box and the
  // record chosen last (`stored` CP932, or `path_for_run` when CP932 cannot
  // hold it), both remembered. The chosen request, or nullopt when
  // cancelled or when the record cannot be read.
  std::optional<KifuSelectRequest> ChooseFromCollection(const char* caption, const char* index, int& check,
                                                        std::string& stored, std::string& path_for_run);
  // The save dialogs' filters, CSA first after a CSA record.
  std::string SaveFilters() const;
  // Writes the record, or the current position alone, in the format of the
  // path's extension; the last format and KifuFolder follow a success.
  // False after the saves' message.
  bool WriteRecordFile(const std::string& path, bool position_only);
  // Board edit's changes of the position, after ConfirmBoardChange.
  template <typename Change>
  void ChangeBoard(int id, Change change);
  // The save dialog's path completed with ".bkf" when it has no extension
  // (asking before another file is replaced); nullopt when declined.
  std::optional<std::string> CompleteSavePath(const std::string& chosen);
  // The folder of a path with its '/' (KifuFolder's form), when CP932 can
  // hold it.
  void RememberKifuFolder(const std::string& path);
  // KifuFolder as the file dialogs start in it: the default record folder
  // is made when it is first needed.
  std::string DialogFolder() const;
  void SetCurrent(KifuMoveNode* node);
  // The training modes' common steps.
  void LeaveDojo();
  void EnterDojo(void (CKVSDoc::*loop)());
  // Loads a training problem into the record; false after `failure`.
  bool LoadProblem(const std::string& path, int format, const char* failure);
  // Names, seconds, title and cursor of a loaded problem, then the clocks
  // and players (the computer at `level`); answers the state word before.
  uint32_t PrepareProblem(int level);
  // Deletes the loaded solution and starts the game with the box's text;
  // the word before comes back when the view refuses the game.
  void StartProblemGame(uint32_t word, uint32_t before, const char* caption, const std::string& text,
                        const char* prefix);
  // Plays a solved problem's solution with its comments.
  void ReplaySolution(uint32_t word);
  // Saves the settings block after a result; its message when that failed.
  void SaveTrainingResult();
  // Stamps a certificate slot not yet earned and shows it.
  void AwardCertificate(int slot);

  kvs::platform::MessageBoxService* boxes_;
  DocumentView* view_ = nullptr;
  ComputerCall* computer_ = nullptr;
  std::shared_ptr<kvs::platform::MessageTarget> computerTarget_;
  std::string programFolder_;
  std::string title_;
  std::string pathName_;
  int* lastFormat_ = nullptr;
  std::function<void(const std::string&)> pathNameListener_;
  std::function<void()> titleListener_;
};
