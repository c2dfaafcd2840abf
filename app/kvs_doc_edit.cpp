// Board edit and record edit: entering and leaving them, the start
// positions, piece transfers and side changes of board edit, and record
// edit's deletions, special moves and move times.
#include <iterator>

#include "app/command_ids.h"
#include "app/kvs_doc.h"
#include "app/kvs_doc_util.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

using namespace docutil;

namespace {

constexpr char kAskDeleteKifu[] = "棋譜を全消去します。本当によろしいですか？";

// 平手 .. 八枚落ち, commands 32774 to 32782.
constexpr int kSetupCodes[] = {0, 1, 0x100, 0x200, 0x201, 0x300, 0x303, 0x30F, 0x33F};
constexpr int kTsumeCode = 0x400;

// The special-move list's entries in order: 中断, 投了, 詰み, 切れ負け,
// 反則負け, 負け, 反則勝ち, 勝ち, 千日手, the first player's and the second
// player's perpetual check; anything else is 持将棋.
constexpr int kSpecialMoveTypes[] = {
    SASHITE_CHUDAN,       SASHITE_TORYO,   SASHITE_TSUMI,      SASHITE_KIREMAKE,
    SASHITE_HANSOKUMAKE,  SASHITE_MAKE,    SASHITE_HANSOKUGACHI, SASHITE_KACHI,
    SASHITE_SENNICHITE,   SASHITE_SENNICHITE_SENTEOUTE, SASHITE_SENNICHITE_GOTEOUTE,
};

}  // namespace

void CKVSDoc::OnBoardEdit() { EnterBoardEdit(); }

void CKVSDoc::EnterBoardEdit() {
  const uint32_t w = m_pSettings->stateFlags;
  const uint32_t mode = w & MODE_MASK;
  if (mode == MODE_BOARDEDIT || mode >= MODE_NINTEI || (w & STATE_BATCH) != 0) return;
  // The whole word goes: an interrupted game cannot be resumed from here.
  SetGameState(STATE_WORD_BOARDEDIT);
}

void CKVSDoc::OnKifuEdit() {
  const uint32_t w = m_pSettings->stateFlags;
  const uint32_t mode = w & MODE_MASK;
  if (mode == MODE_KIFUEDIT || mode >= MODE_NINTEI || (w & STATE_BATCH) != 0) return;
  SetGameState(STATE_WORD_KIFUEDIT);
}

void CKVSDoc::OnEndEdit() {
  const uint32_t mode = m_pSettings->stateFlags & MODE_MASK;
  if (mode == MODE_BOARDEDIT || mode == MODE_KIFUEDIT) SetGameState(STATE_WORD_VIEWING);
}

// --- board edit ---------------------------------------------------------------------

template <typename Change>
void CKVSDoc::ChangeBoard(int id, Change change) {
  if (ModeOf(*m_pSettings) != MODE_BOARDEDIT || !Enabled(*this, id)) return;
  if (!ConfirmBoardChange()) return;
  KifuPosition& position = *m_pGame->position;
  change(position);
  position.Recount();
  if (m_pGame->record->SetStartPosition(position)) m_pGame->modified = 1;
  modified = m_pGame->modified != 0;
  UpdateAllViews(UPDATE_ALL);
}

void CKVSDoc::SetInitialPosition(int code) {
  ChangeBoard(code == kTsumeCode ? cmd::ID_INIT_TSUME : cmd::ID_INIT_HIRATE,
              [code](KifuPosition& p) { p.SetInitial(code); });
}

void CKVSDoc::OnInitPosition(int id) {
  if (id == cmd::ID_INIT_TSUME) {
    // The mate problem's board with every piece but the kings in the
    // defender's hand. The record has no moves after the first step, so only
    // that step may ask: a record that still has moves was kept by the user.
    SetInitialPosition(kTsumeCode);
    if (m_pGame->record->root->next->child_count == 0) OnBoardToGoteHand();
    return;
  }
  const int index = id - cmd::ID_INIT_HIRATE;
  if (index < 0 || index >= static_cast<int>(std::size(kSetupCodes))) return;
  SetInitialPosition(kSetupCodes[index]);
}

void CKVSDoc::OnBoardToSenteHand() {
  ChangeBoard(cmd::ID_BOARD_TO_SENTE_HAND, [](KifuPosition& p) { p.BoardToHand(0); });
}

void CKVSDoc::OnBoardToGoteHand() {
  ChangeBoard(cmd::ID_BOARD_TO_GOTE_HAND, [](KifuPosition& p) { p.BoardToHand(1); });
}

void CKVSDoc::OnSenteHandToGote() {
  ChangeBoard(cmd::ID_SENTE_HAND_TO_GOTE, [](KifuPosition& p) { p.HandToHand(1); });
}

void CKVSDoc::OnGoteHandToSente() {
  ChangeBoard(cmd::ID_GOTE_HAND_TO_SENTE, [](KifuPosition& p) { p.HandToHand(0); });
}

void CKVSDoc::OnFlipSides() {
  ChangeBoard(cmd::ID_FLIP_SIDES, [](KifuPosition& p) { p.Flip(); });
}

void CKVSDoc::OnChangeTurn() {
  ChangeBoard(cmd::ID_CHANGE_TURN, [](KifuPosition& p) { p.teban = 1 - p.teban; });
}

// --- record edit --------------------------------------------------------------------

void CKVSDoc::OnDeleteKifu() {
  using namespace kvs::platform;
  if (ModeOf(*m_pSettings) != MODE_KIFUEDIT) return;
  if (boxes_->Show(kAskDeleteKifu, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
  KifuRecord* record = m_pGame->record;
  record->DeleteAllMoves();
  MoveCursor(0, [](KifuRecord* r, KifuMoveNode*) { return r->root; });
  m_pGame->modified = 1;
  modified = true;
  if (view_ != nullptr) view_->ClearMarks(0);
  UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS);
}

void CKVSDoc::OnTruncateKifu() {
  if (ModeOf(*m_pSettings) != MODE_KIFUEDIT) return;
  KifuRecord* record = m_pGame->record;
  KifuMoveNode* node = m_pGame->current;
  KifuPositionNode* before = node->owner;
  bool deleted = false;
  if (PlyOf(node) <= 0 || before == nullptr) {
    // From the start: every move goes, without a question.
    deleted = record->root->next->child_count > 0;
    record->DeleteAllMoves();
    MoveCursor(0, [](KifuRecord* r, KifuMoveNode*) { return r->root; });
  } else {
    int index = -1;
    for (int i = 0; i < before->child_count; ++i)
      if (before->children[i] == node) index = i;
    MoveCursor(before->ply, [before](KifuRecord* r, KifuMoveNode* at) { return r->GoBack(at, before->parent_selected); });
    // The move left and everything after it; the other moves there stay.
    if (index >= 0) deleted = record->DeleteVariation(before->ply, index);
  }
  if (deleted) m_pGame->modified = 1;
  modified = m_pGame->modified != 0;
  m_pGame->ComputeClocks(m_pSettings->clocks);
  // The move now shown is marked as navigation marks it.
  if (view_ != nullptr) view_->ClearMarks(0);
  UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT);
  HighlightLastMove();
}

int CKVSDoc::SpecialMoveType(int index) {
  if (index >= 0 && index < static_cast<int>(std::size(kSpecialMoveTypes))) return kSpecialMoveTypes[index];
  return SASHITE_JISHOGI;
}

void CKVSDoc::OnInsertSpecialMove() {
  if (ModeOf(*m_pSettings) != MODE_KIFUEDIT || view_ == nullptr) return;
  const KifuMoveNode* node = m_pGame->current;
  const int ply = PlyOf(node);
  if (ply > 0 && node->move.type != SASHITE_NORMAL) return;
  int index = m_specialMoveChoice;
  if (!view_->RunSpecialMoveDialog(index)) return;
  m_specialMoveChoice = index;
  // No squares; the piece is the king of the side to move.
  const bool second = (m_pGame->position->teban & 1) != 0;
  const KifuMove move(0, 0, 0, 0, second ? 0x18 : 0x08, 0, 0, SpecialMoveType(index));
  // An identical special move there already is selected, not added again.
  if (m_pGame->record->AddMoveAtPly(ply, move, 0, nullptr, -1) != nullptr) m_pGame->modified = 1;
  modified = m_pGame->modified != 0;
}

void CKVSDoc::OnChangeMoveTime() {
  if (ModeOf(*m_pSettings) != MODE_KIFUEDIT || view_ == nullptr) return;
  KifuMoveNode* node = m_pGame->current;
  if (PlyOf(node) <= 0) return;
  int seconds = node->seconds;
  bool all = false;
  if (!view_->RunMoveTimeDialog(seconds, all)) return;
  KifuRecord* record = m_pGame->record;
  if (all ? record->SetAllMoveSeconds(seconds) : record->SetMoveSeconds(node, seconds)) m_pGame->modified = 1;
  m_pGame->ComputeClocks(m_pSettings->clocks);
  modified = m_pGame->modified != 0;
  UpdateAllViews(UPDATE_CLOCKS);
}
