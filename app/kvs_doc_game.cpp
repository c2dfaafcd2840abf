// The document's side of the game flow: the record cursor moved by the
// navigation and by every move played, the board-edit confirmation and the
// start of a normal game.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/kvs_doc.h"
#include "app/kvs_doc_util.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

using docutil::PlyOf;

namespace {

constexpr char kAskBoardChange[] = "盤面を変更すると棋譜が消去されます。\nよろしいですか。";
constexpr char kAskSaveBeforeBoardChange[] = "盤面を変更すると棋譜が消去されます。\n消去する前に保存しますか。";
constexpr char kTextYou[] = "あなた";
// Indexed by level; the last name also serves every level outside 0 to 4.
constexpr const char* kComputerNames[6] = {"翠嶺将棋(よちよち)", "翠嶺将棋(ビギナー)", "翠嶺将棋(初級)",
                                           "翠嶺将棋(中級)",     "翠嶺将棋(上級)",     "翠嶺将棋(マスター)"};
constexpr int kByoyomiSeconds[6] = {0, 10, 20, 30, 40, 60};
// Indexed by the dialog's handicap choice; the same codes in the same order as kSetupCodes in
// board edit.
constexpr int kHandicapCodes[9] = {0, 1, 0x100, 0x200, 0x201, 0x300, 0x303, 0x30F, 0x33F};

// A null stored text counts as empty.
bool SameText(const TextString& stored, const std::string& text) {
  const char* s = stored.GetText();
  return text == (s != nullptr ? s : "");
}

}  // namespace

// A mate-problem position is accepted only for the two dojo kinds; every kind needs a valid
// position.
bool GameStartAllowed(const KifuPosition& position, uint32_t kind) {
  const bool dojo = kind == KIND_TSUMEDOJO || kind == KIND_DAIDODOJO;
  return position.IsValid() && (position.teaiwari != TEAI_TSUME || dojo);
}

// Returns 1 only when the cursor moved. A relative target is clamped to the line, an absolute one
// outside it is refused: on a line of 50 moves at ply 48, relative 5 goes to 50, while absolute 53
// returns 0.
int CKVSDoc::GoToMove(int target, bool relative) {
  KifuRecord* record = m_pGame->record;
  const int c = PlyOf(m_pGame->current);
  const int d = record->GetLineLength();
  if (relative) {
    target = c + target;
    if (target < 0) target = 0;
    if (target > d) target = d;
  }
  const uint32_t w = m_pSettings->stateFlags;
  const uint32_t mode = w & MODE_MASK;
  if (target < 0 || target > d) return 0;
  // Modes above MODE_JOSEKI may not navigate, except MODE_GAME while one of the 0x3000 bits is
  // set.
  if (mode > MODE_JOSEKI && !(mode == MODE_GAME && (w & 0x3000) != 0)) return 0;
  if (view_ != nullptr) view_->ClearMarks(0);
  // No move is made, but the marks were cleared just above, so the lecture's marks are put back.
  if (target == c) {
    if (mode == MODE_JOSEKI) MarkLectureMoves();
    return 0;
  }
  StoreComment();
  // Kept for AnimateUnmove, because m_pGame->current is another node once the cursor has moved.
  KifuMoveNode* left = m_pGame->current;
  MoveCursor(target, [target](KifuRecord* r, KifuMoveNode* node) { return r->GoToPly(node, target); });
  m_pGame->ComputeClocks(m_pSettings->clocks);
  const bool step = target == c + 1 || target == c - 1;
  // A single step leaves out UPDATE_POSITION because the animation below shows the change: ply 20
  // to 21 refreshes clocks and comment only, 20 to 25 the board as well.
  UpdateAllViews(step ? (UPDATE_CLOCKS | UPDATE_COMMENT) : (UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT));
  if (view_ != nullptr && target == c + 1) {
    const KifuMoveNode* now = m_pGame->current;
    const KifuPositionNode* before = now->owner;
    // The move before the one being played gets mark kind 0; HighlightLastMove later gives the new
    // move kind 1. The owner test leaves out the root, which is no move.
    const KifuMoveNode* previous = before != nullptr ? before->GetParent(before->parent_selected) : nullptr;
    if (previous != nullptr && previous->owner != nullptr && previous->move.type == SASHITE_NORMAL) {
      const KifuMove& m = previous->move;
      if (KifuPosition::IsSquare(m.to_file, m.to_rank)) {
        const bool turned = view_->BoardTurned();
        // Turns a file and rank from 1 to 9 into a column and row from 0 to 8. File 7, rank 6 is
        // column 2, row 5, or column 6, row 3 on a turned board.
        view_->SetSquareMark(turned ? m.to_file - 1 : 9 - m.to_file, turned ? 9 - m.to_rank : m.to_rank - 1, 0);
      }
    }
    view_->AnimateMove(now->move, 3);
  } else if (view_ != nullptr && target == c - 1) {
    view_->AnimateUnmove(left->move);
  }
  HighlightLastMove();
  if (mode == MODE_JOSEKI) MarkLectureMoves();
  return 1;
}

// Marks the destination of the current move. At the start, or on a special move, there is no such
// square and nothing is marked.
void CKVSDoc::HighlightLastMove() {
  const KifuMoveNode* node = m_pGame->current;
  if (view_ == nullptr || node->owner == nullptr || node->move.type != SASHITE_NORMAL) return;
  const KifuMove& m = node->move;
  if (!KifuPosition::IsSquare(m.to_file, m.to_rank)) return;
  const bool turned = view_->BoardTurned();
  view_->SetSquareMark(turned ? m.to_file - 1 : 9 - m.to_file, turned ? 9 - m.to_rank : m.to_rank - 1, 1);
}

// Takes back the current move and deletes it from the record with all that follows it. The start
// and special moves are left alone.
void CKVSDoc::StepBack() {
  KifuMoveNode* node = m_pGame->current;
  KifuPositionNode* before = node->owner;
  if (before == nullptr || node->move.type != SASHITE_NORMAL) return;
  KifuMoveNode* parent = before->GetParent(before->parent_selected);
  if (parent == nullptr) return;
  // The cursor leaves the node before it is deleted; otherwise m_pGame->current would point at a
  // deleted move.
  MoveCursor(before->ply, [parent](KifuRecord*, KifuMoveNode*) { return parent; });
  // The move stepped over goes, whichever child of the position it is.
  int index = -1;
  for (int i = 0; i < before->child_count; ++i)
    if (before->children[i] == node) index = i;
  if (index < 0) return;
  KifuRecord* record = m_pGame->record;
  const KifuMoveNode* line = record->GetLineNode(before->ply);
  // DeleteVariation finds the position by ply along the selected line, so it is used only if that
  // line really passes through this position. Otherwise the child is deleted from the position
  // directly.
  const bool deleted = line != nullptr && line->next == before ? record->DeleteVariation(before->ply, index)
                                                               : before->DeleteChild(index, record->table);
  if (deleted) {
    m_pGame->modified = 1;
    modified = true;
  }
}

// Adds a move after the current one. A special move is recorded but the cursor stays where it is,
// since it leads to no new position; only a normal move advances it.
void CKVSDoc::AppendMove(const KifuMove& move, int seconds, const KifuAnalysis* analysis) {
  const int ply = PlyOf(m_pGame->current);
  KifuMoveNode* added = m_pGame->record->AddMoveAtPly(ply, move, seconds, analysis, -1);
  if (added == nullptr) return;
  m_pGame->modified = 1;
  modified = m_pGame->modified != 0;
  if (move.type != SASHITE_NORMAL) return;
  // The cursor ends on the added move even when the position's selected child is another one.
  MoveCursor(ply + 1, [added](KifuRecord* r, KifuMoveNode* node) {
    KifuMoveNode* reached = r->GoForward(node, node->next->child_selected);
    return reached == added ? reached : added;
  });
}

// Returns true when the board may change. A record without moves passes unasked and keeps its
// headers. Otherwise a modified record offers a save, an unmodified one just asks for consent, and
// then moves and headers go.
bool CKVSDoc::ConfirmBoardChange() {
  using namespace kvs::platform;
  KifuRecord* record = m_pGame->record;
  if (record->root->next->child_count == 0) return true;
  if (m_pGame->modified != 0) {
    if (!SaveFirstUnlessDeclined(kAskSaveBeforeBoardChange)) return false;
  } else if (boxes_->Show(kAskBoardChange, MB_OKCANCEL) != IDOK) {
    return false;
  }
  // The position on the board is copied before the moves go and becomes the new start: agreeing at
  // ply 30 keeps the board of ply 30.
  KifuPosition kept = *m_pGame->position;
  record->DeleteAllMoves();
  m_pGame->current = record->root;
  record->ClearHeaders();
  kept.Recount();
  record->SetStartPosition(kept);
  *m_pGame->position = kept;
  ResetTitle();
  return true;
}

void CKVSDoc::OnNormalGame() {
  if ((m_pSettings->stateFlags & MODE_MASK) > MODE_JOSEKI) return;
  NormalGameDialog();
}

void CKVSDoc::NormalGameDialog() {
  if (view_ == nullptr) return;
  // The dialog works on a copy, so cancelling leaves the stored settings as they were.
  NormalGameSettings values = m_pSettings->normalGame;
  if (!view_->RunNewGameDialog(values)) return;
  m_pSettings->normalGame = values;
  StartNormalGame();
}

void CKVSDoc::StartNormalGame() {
  AppSettings& a = *m_pSettings;
  const NormalGameSettings& s = a.normalGame;
  KifuRecord* record = m_pGame->record;
  // A position that cannot be played is refused before anything of the
  // record goes.
  if (s[NormalGameSettings::detailed] != 0 && s[NormalGameSettings::fromCurrentPosition] != 0 &&
      !GameStartAllowed(*m_pGame->position, KIND_NORMAL)) {
    boxes_->Show(kTextBadPosition, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
    return;
  }
  // A modified record may be saved first; its file name is forgotten.
  if (!ConfirmDiscardKifu()) return;
  // Reset replaces the whole record, so the cursor and the position shown must be set from the new
  // root at once.
  auto startFrom = [&](int code) {
    record->Reset(code);
    m_pGame->current = record->root;
    *m_pGame->position = record->root->next->position;
    m_pGame->modified = 1;
  };
  if (s[NormalGameSettings::detailed] == 0) {
    a.strategyChoice = 0;
    a.clocks[0].Init(0, 0, 0);
    a.clocks[1].Init(0, 0, 0);
    startFrom(0);
  } else {
    a.strategyChoice = s[NormalGameSettings::strategy];
    for (int side = 0; side < 2; ++side) {
      // The three settings after each side's timed flag are read by offset: minutes, byoyomi
      // choice and the third argument of Init. Both sides must keep that order. 15 minutes with
      // choice 3 gives 900 and 30 seconds.
      const int base = side == 0 ? NormalGameSettings::senteTimed : NormalGameSettings::goteTimed;
      if (s[base] != 0) {
        const int byo = s[base + 2] >= 0 && s[base + 2] < 6 ? kByoyomiSeconds[s[base + 2]] : 0;
        const long long minutes = s[base + 1] < 0 ? 0 : s[base + 1];
        // The product is formed in 64 bits and capped: 40000000 minutes would be 2400000000
        // seconds, past the int range, and becomes 2147483647.
        const int main = static_cast<int>(std::min(minutes * 60, 0x7FFFFFFFLL));
        a.clocks[side].Init(main, byo, s[base + 3] < 0 ? 0 : s[base + 3]);
      } else {
        a.clocks[side].Init(0, 0, 0);
      }
    }
    if (s[NormalGameSettings::fromCurrentPosition] == 0) {
      const int h = s[NormalGameSettings::handicap];
      startFrom(h >= 0 && h < 9 ? kHandicapCodes[h] : 0);
    } else if (s[NormalGameSettings::clearRecord] != 0) {
      // The board shown becomes the start of an otherwise empty record; it is copied first because
      // the cursor then returns to the root.
      KifuPosition shown = *m_pGame->position;
      record->DeleteAllMoves();
      m_pGame->current = record->root;
      record->SetStartPosition(shown);
      *m_pGame->position = shown;
      m_pGame->modified = 1;
      a.strategyChoice = 0;
    } else {
      // Play cannot go on from a special move, so the cursor backs up to a normal move or the
      // start: from a resignation at ply 51 it goes to ply 50.
      while (PlyOf(m_pGame->current) > 0 && m_pGame->current->move.type != SASHITE_NORMAL) {
        const int ply = PlyOf(m_pGame->current) - 1;
        MoveCursor(ply, [](KifuRecord* r, KifuMoveNode* node) { return r->GoBack(node, node->owner->parent_selected); });
      }
      // Every continuation from here is deleted, index 0 each time as the rest move up; the moves
      // before the cursor stay.
      const int ply = PlyOf(m_pGame->current);
      while (m_pGame->current->next->child_count > 0 && record->DeleteVariation(ply, 0)) m_pGame->modified = 1;
      a.strategyChoice = 0;
    }
  }

  // Players and names.
  const int level = s[NormalGameSettings::level];
  const char* computer = kComputerNames[level >= 0 && level < 5 ? level : 5];
  const std::string human = a.currentUser.empty() ? kTextYou : a.currentUser;
  const bool bothHuman = s[NormalGameSettings::senteIsComputer] == 0 && s[NormalGameSettings::goteIsComputer] == 0;
  // Two people continuing an existing record keep the names already in it.
  const bool keepNames = bothHuman && s[NormalGameSettings::detailed] != 0 &&
                         s[NormalGameSettings::fromCurrentPosition] != 0 && s[NormalGameSettings::clearRecord] == 0;
  for (int side = 0; side < 2; ++side) {
    const bool isComputer = s[side == 0 ? NormalGameSettings::senteIsComputer : NormalGameSettings::goteIsComputer] != 0;
    a.isComputer[side] = isComputer ? 1 : 0;
    std::string name;
    if (isComputer) {
      a.computerLevel[side] = level;
      name = computer;
    } else {
      if (keepNames) continue;
      name = human;
      // Tells two human players apart when both get the same name.
      if (side == 1 && bothHuman) name += "2";
    }
    if (!SameText(record->names[side], name)) {
      record->names[side] = name.c_str();
      m_pGame->modified = 1;
    }
  }
  modified = m_pGame->modified != 0;
  // Two people at the board enter their names, the date and the title.
  if (bothHuman) EditKifuHeader();

  KifuPosition even;
  even.SetInitial(0);
  // Set to 1 only when exactly one side is the computer, the level is not negative and the game
  // starts from the even position.
  a.runValue = a.isComputer[0] != a.isComputer[1] && level >= 0 && m_pGame->position->Equals(even) ? 1 : 0;
  a.illegalMoveAllowance = 0;
  // Kept so that the last line can put the flags back if the view is gone or StartGame returns 0;
  // the changes to record, clocks and names are not undone.
  const uint32_t before = a.stateFlags;
  SetGameState(a.isComputer[0] != 0 && a.isComputer[1] != 0 ? STATE_WORD_GAME_COMPVSCOMP : STATE_WORD_GAME);
  char prefix[24];
  // Level 3 gives "f3_"; the buffer has room for any int.
  std::snprintf(prefix, sizeof prefix, "f%d_", level);
  UpdateAllViews(UPDATE_ALL);
  if (view_ == nullptr || view_->StartGame(prefix) == 0) SetGameState(before);
}
