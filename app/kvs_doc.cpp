#include "app/kvs_doc.h"

#include "app/command_ids.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/ticks.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

using namespace cmd;

namespace {

constexpr char kTextUntitled[] = "無題";
constexpr char kTextMenuRefused[] = "現在のモードでは、メニューを開けません";

bool ModeIn(uint32_t word, std::initializer_list<uint32_t> modes) {
  const uint32_t mode = word & MODE_MASK;
  for (uint32_t m : modes) {
    if (m == mode) return true;
  }
  return false;
}

CommandUi On(bool enabled) { return CommandUi{enabled, std::nullopt}; }

}  // namespace

std::optional<CommandUi> UpdateCommand(int id, const CommandState& s) {
  const uint32_t w = s.word;
  const uint32_t mode = w & MODE_MASK;
  const bool batch = (w & STATE_BATCH) != 0;
  const bool busy = (w & BUSY_MASK) != 0;
  const bool nonGame = mode <= MODE_JOSEKI;
  const bool game = mode == MODE_GAME;
  // The record cursor is free: no snapshot or batch, and viewing, editing
  // or book mode.
  const bool base = s.snapshot == 0 && nonGame && !batch;
  switch (id) {
    case ID_BOARD_EDIT:  // viewing, record edit or book mode, no batch
      return On(ModeIn(w, {0, 2, 3}) && !batch);
    case ID_KIFU_EDIT:  // viewing, board edit or book mode, no batch
      return On(ModeIn(w, {0, 1, 3}) && !batch);
    case ID_END_EDIT:
    case ID_EDIT_HEADER:  // while editing
      return On(ModeIn(w, {1, 2}));
    case ID_KIFU_VIEW:  // viewing, editing or book mode, no batch
      return On(nonGame && !batch);
    case ID_INIT_TSUME:
    case ID_BOARD_TO_SENTE_HAND:
    case ID_BOARD_TO_GOTE_HAND:
    case ID_SENTE_HAND_TO_GOTE:
    case ID_GOTE_HAND_TO_SENTE:
    case ID_CHANGE_TURN:
    case ID_FLIP_SIDES:  // board edit only
      return On(mode == MODE_BOARDEDIT);
    case ID_TRUNCATE_KIFU:
    case ID_DELETE_KIFU:  // record edit only
      return On(mode == MODE_KIFUEDIT);
    case ID_INSERT_SPECIAL_MOVE:  // record edit, not on a special move
      return On(mode == MODE_KIFUEDIT && !(s.ply != 0 && s.specialMove));
    case ID_CHANGE_MOVE_TIME:  // record edit, past the start
      return On(mode == MODE_KIFUEDIT && s.ply > 0);
    case ID_FILE_NEW:  // viewing, editing or book mode, no batch, engine idle
      return On(nonGame && !batch && (w & BUSY_ENGINE) == 0);
    case ID_FILE_OPEN:
    case ID_OPEN_MEISAKU_TSUME:  // viewing or editing, no batch
      return On(mode <= MODE_KIFUEDIT && !batch);
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_SAVE_POSITION:  // viewing, editing or a game; saving allowed, no batch
      return On(ModeIn(w, {0, 1, 2, 6}) && (w & (STATE_NOSAVE | STATE_BATCH)) == 0);
    case ID_APP_EXIT:  // outside games and certification
      return On(mode != MODE_NINTEI && mode != MODE_GAME);
    case ID_PEEK:  // blindfold game that allows peeking, idle
      return On(game && (w & KIND_MASK) == KIND_MEKAKUSHI && (w & STATE_CANPEEK) != 0 && !busy);
    case ID_HINT:  // game that allows hints, idle, human to move
      return On(game && (w & STATE_CANHINT) != 0 && !busy && s.humanToMove);
    case ID_MATTA:  // game that allows take-backs; the engine may think
      return On(game && (w & STATE_CANMATTA) != 0 && (w & BUSY_MASK_MATTA) == 0);
    case ID_RESIGN:
    case ID_JISHOGI_QUERY:  // game, idle, human to move
      return On(game && !busy && s.humanToMove);
    // An interruptible game, the engine at work in an edit, or computer
    // against computer.
    case ID_INTERRUPT:
      return On((game && (w & STATE_CANINTERRUPT) != 0 && !busy) ||
                (ModeIn(w, {1, 2}) && (w & BUSY_ENGINE) != 0) || (w & STATE_COMPVSCOMP) != 0);
    case ID_RESUME:  // viewing an interrupted game
      return On(mode == MODE_KIFUVIEW && (w & STATE_INTERRUPTED) != 0);
    case ID_MATE_QUERY_SENTE:
    case ID_MATE_QUERY_GOTE:
    case ID_MATE_QUERY_DEFENDER:  // while editing, or a game that allows it, idle, human to move
      return On(ModeIn(w, {1, 2}) ||
                (game && (w & STATE_CANMATEQUERY) != 0 && !busy && s.humanToMove));
    case ID_NORMAL_GAME:
    case ID_TSUME_DOJO:
    case ID_DAIDO_DOJO:
    case ID_NINTEI:  // viewing, editing or book mode
      return On(nonGame);
    case ID_ANALYZE_KIFU:  // viewing or editing, no batch running
      return On(mode <= MODE_KIFUEDIT && !batch);
    case ID_KIFU_FIRST:
    case ID_KIFU_PREV:  // cursor free, past the start
      return On(base && s.ply > 0);
    case ID_KIFU_NEXT:
    case ID_KIFU_LAST:  // cursor free, a move follows
      return On(base && s.continuations > 0);
    case ID_KIFU_STOP:  // cursor free
      return On(base);
    case ID_KIFU_REWIND: {  // as back; checked while replaying backward
      const bool on = base && s.ply > 0;
      return CommandUi{on, on && s.replayDirection == -1};
    }
    case ID_KIFU_FORWARD: {  // as forward; checked while replaying forward
      const bool on = base && s.continuations > 0;
      return CommandUi{on, on && s.replayDirection == 1};
    }
    case ID_BRANCH_PREV:
    case ID_BRANCH_NEXT:
    case ID_BRANCH_SELECT:  // cursor free, past the start, another move beside it
      return On(base && s.ply > 0 && s.siblingContinuations > 1);
    case ID_MERGE_PREV:
    case ID_MERGE_NEXT:
    case ID_MERGE_SELECT:  // cursor free, several moves lead here
      return On(base && s.parents > 1);
    default:
      // Board edit only: the start positions.
      if (id >= ID_INIT_HIRATE && id <= ID_INIT_HACHIMAI) return On(mode == MODE_BOARDEDIT);
      return std::nullopt;
  }
}

CKVSDoc::CKVSDoc(AppSettings* settings, kvs::platform::MessageBoxService* boxes)
    : m_installFolder(kvs::platform::InstallFolder()), m_pGame(new GameState), m_pSettings(settings), boxes_(boxes) {
  title_ = kTextUntitled;
  m_returnToMenuTsume = [this] { ReturnToMenuTsume(); };
  m_returnToMenuDaido = [this] { ReturnToMenuDaido(); };
  // The review's picks: the C library's generator, seeded with the tick at
  // start-up.
  random = [state = std::make_shared<uint32_t>(kvs::platform::GetTickCount())] {
    *state = *state * 214013u + 2531011u;
    return static_cast<int>((*state >> 16) & 0x7FFF);
  };
}

CKVSDoc::~CKVSDoc() {
  delete m_pScratch;
  delete m_pGame;
}

void CKVSDoc::UpdateAllViews(int hint) {
  if (view_ != nullptr) view_->OnUpdate(hint);
}

void CKVSDoc::SetGameState(uint32_t value) {
  const uint32_t old_mode = m_pSettings->stateFlags & MODE_MASK;
  const uint32_t new_mode = value & MODE_MASK;
  m_pSettings->stateFlags = value;
  KifuRecord* record = m_pGame->record;
  if (old_mode == MODE_JOSEKI && new_mode != MODE_JOSEKI) {
    m_pGame->ClearComments();
    m_pGame->lectureMode = 0;
    record->listPlyLimit = -1;
    record->RefreshList(0);
    UpdateAllViews(UPDATE_LECTURE_OFF);
  } else if (new_mode == MODE_JOSEKI && old_mode != MODE_JOSEKI) {
    m_pGame->lectureMode = 1;
    const int ply = m_pGame->current->next->ply;
    if (record->listPlyLimit < 0 || ply < 0 || record->listPlyLimit < ply) {
      record->listPlyLimit = ply;
    }
    record->RefreshList(0);
    UpdateAllViews(UPDATE_LECTURE_ON);
  } else {
    UpdateAllViews(UPDATE_MODE);
  }
}

int CKVSDoc::GetInputMode() const {
  const uint32_t w = m_pSettings->stateFlags;
  if ((w & STATE_BOARDINPUT) == 0) return 0;
  if ((w & MODE_MASK) == MODE_GAME &&
      m_pSettings->isComputer[m_pGame->position->teban & 1] != 0) {
    return 0;
  }
  if ((w & BUSY_MASK) != 0) return 0;
  return (w & STATE_RULEDINPUT) != 0 ? 2 : 1;
}

CommandState CKVSDoc::GetCommandState() const {
  CommandState s;
  s.word = m_pSettings->stateFlags;
  s.snapshot = m_bSnapshot;
  const KifuMoveNode* node = m_pGame->current;
  const KifuPositionNode* at = node->next;
  s.ply = at->ply;
  s.specialMove = node->owner != nullptr && node->move.type != SASHITE_NORMAL;
  s.continuations = at->child_count;
  s.parents = at->parent_count;
  s.siblingContinuations = node->owner != nullptr ? node->owner->child_count : 0;
  s.humanToMove = m_pSettings->isComputer[m_pGame->position->teban & 1] == 0;
  s.replayDirection = m_pSettings->replayDirection;
  return s;
}

void CKVSDoc::PrepareCursor(int target_ply) {
  KifuRecord* record = m_pGame->record;
  if (record == nullptr) return;
  const int candidate = m_pGame->lectureMode != 0 ? target_ply : -1;
  if (record->listPlyLimit < 0 || candidate < 0 || record->listPlyLimit < candidate) {
    record->listPlyLimit = candidate;
  }
}

void CKVSDoc::SetCurrent(KifuMoveNode* node) {
  m_pGame->current = node;
  *m_pGame->position = node->next->position;
}

std::string CKVSDoc::DisplayTitle() const {
  if (pathName_.empty()) return kvs::platform::Cp932ToUtf8(title_);
  const std::size_t slash = pathName_.rfind('/');
  return slash == std::string::npos ? pathName_ : pathName_.substr(slash + 1);
}

void CKVSDoc::ResetTitle() {
  m_pGame->path.Clear();
  pathName_.clear();
  modified = false;
  m_pGame->modified = 0;
  SetTitle(kTextUntitled);
}

bool CKVSDoc::OnNewDocument() {
  const uint32_t w = m_pSettings->stateFlags;
  if ((w & MODE_MASK) >= MODE_NINTEI || (w & (STATE_BATCH | BUSY_ENGINE)) != 0) return false;
  UpdateAllViews(UPDATE_ALL);
  if (view_ != nullptr && view_->StartupDone()) view_->PostShowStartMenu();
  return true;
}

void CKVSDoc::OnFileNew() {
  if (!OnNewDocument()) {
    boxes_->Show(kTextMenuRefused, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
  }
}
