// Record navigation on the document's side: the navigation commands, the
// choice among branches and among the moves that join into one position,
// the book mode's marks, record viewing and the comment pane's text.
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/kvs_doc.h"
#include "app/kvs_doc_util.h"
#include "platform/charset.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

using namespace docutil;

namespace {

constexpr char kCaptionAutoplay[] = "棋譜を自動的に再生する(&A)";
constexpr char kViewingIndex[] = "kansho.dir";
constexpr int kMarkLecture = 3;

// Every line end (CR LF, LF or a lone CR) as LF, trailing blanks dropped as
// the record drops them: the form in which two comments are compared.
std::string CompareForm(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  TextString trimmed(out.c_str());
  trimmed.TrimRight();
  return TextOf(trimmed);
}

// The record's own form: lines joined by CR LF.
std::string StoredForm(const std::string& compared) {
  std::string out;
  out.reserve(compared.size() + compared.size() / 8);
  for (char c : compared) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// --- the navigation commands -------------------------------------------------

void CKVSDoc::OnKifuFirst() {
  if (Enabled(*this, cmd::ID_KIFU_FIRST)) GoToMove(0, false);
}

void CKVSDoc::OnKifuPrev() {
  if (Enabled(*this, cmd::ID_KIFU_PREV)) GoToMove(-1, true);
}

void CKVSDoc::OnKifuNext() {
  if (Enabled(*this, cmd::ID_KIFU_NEXT)) GoToMove(1, true);
}

void CKVSDoc::OnKifuLast() {
  // Clamped to the end of the selected line.
  if (Enabled(*this, cmd::ID_KIFU_LAST)) GoToMove(0x100000, true);
}

// --- branches ------------------------------------------------------------------

void CKVSDoc::OnBranchPrev() {
  if (Enabled(*this, cmd::ID_BRANCH_PREV)) ChangeBranch(-1);
}

void CKVSDoc::OnBranchNext() {
  if (Enabled(*this, cmd::ID_BRANCH_NEXT)) ChangeBranch(1);
}

void CKVSDoc::OnBranchSelect() {
  if (Enabled(*this, cmd::ID_BRANCH_SELECT)) ChangeBranch(0);
}

void CKVSDoc::ChangeBranch(int step) {
  if ((m_pSettings->stateFlags & MODE_MASK) > MODE_JOSEKI) return;
  KifuPositionNode* before = m_pGame->current->owner;
  if (before == nullptr) return;
  // The pane shows the new move afterwards: an edit of this one is kept.
  StoreComment();
  if (!SelectBranch(before, step)) return;
  // Up to the move into the position before and down its new selection.
  KifuMoveNode* into = before->GetParent(before->parent_selected);
  if (into == nullptr) return;
  const int c = before->ply + 1;
  MoveCursor(c - 1, [into, c](KifuRecord* r, KifuMoveNode*) { return r->GoToPly(into, c - 1); });
  MoveCursor(c, [c](KifuRecord* r, KifuMoveNode* node) { return r->GoToPly(node, c); });
  m_pGame->ComputeClocks(m_pSettings->clocks);
  UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT);
  // The old alternative's mark goes with it.
  if (view_ != nullptr) view_->ClearMarks(0);
  HighlightLastMove();
  if ((m_pSettings->stateFlags & MODE_MASK) == MODE_JOSEKI) MarkLectureMoves();
}

bool CKVSDoc::SelectBranch(KifuPositionNode* at, int step) {
  if (at == nullptr || at->ply < 0 || at->child_count < 2) return false;
  if (step == 0) {
    std::vector<std::string> texts;
    for (int i = 0; i < at->child_count; ++i) texts.push_back(TextOf(at->children[i]->GetSharedText()));
    const int chosen = ChooseFromMoveList(texts);
    if (chosen < 0) return false;
    step = chosen - at->child_selected;
  }
  if (m_pGame->record->SelectVariation(at->ply, step, true)) m_pGame->modified = 1;
  return true;
}

// --- merge sources -------------------------------------------------------------

void CKVSDoc::OnMergePrev() {
  if (Enabled(*this, cmd::ID_MERGE_PREV)) ChangeMergeSource(-1);
}

void CKVSDoc::OnMergeNext() {
  if (Enabled(*this, cmd::ID_MERGE_NEXT)) ChangeMergeSource(1);
}

void CKVSDoc::OnMergeSelect() {
  if (Enabled(*this, cmd::ID_MERGE_SELECT)) ChangeMergeSource(0);
}

void CKVSDoc::ChangeMergeSource(int step) {
  if ((m_pSettings->stateFlags & MODE_MASK) > MODE_JOSEKI) return;
  KifuPositionNode* at = m_pGame->current->next;
  if (at->parent_count <= 1) return;
  StoreComment();
  if (!SelectMergeSource(at, step)) return;
  // The selection renumbered the line: the position's ply may have changed.
  const int c = at->ply;
  MoveCursor(c + 1, [c](KifuRecord* r, KifuMoveNode* node) { return r->GoToPly(node, c + 1); });
  // Back up through the selected parent; at the line's end the step down
  // above stayed where it was, so the parent is taken from the position.
  MoveCursor(c, [at, c](KifuRecord* r, KifuMoveNode* node) {
    KifuMoveNode* parent = at->GetParent(at->parent_selected);
    return r->GoToPly(parent != nullptr ? parent : node, c);
  });
  m_pGame->ComputeClocks(m_pSettings->clocks);
  UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT);
  if (view_ != nullptr) view_->ClearMarks(0);
  if ((m_pSettings->stateFlags & MODE_MASK) == MODE_JOSEKI) MarkLectureMoves();
  else HighlightLastMove();
}

bool CKVSDoc::SelectMergeSource(KifuPositionNode* at, int step) {
  if (at == nullptr || at->ply < 0 || at->parent_count < 2) return false;
  if (step == 0) {
    std::vector<std::string> texts;
    for (int i = 0; i < at->parent_count; ++i) texts.push_back(TextOf(at->parents[i]->GetSharedText()));
    const int chosen = ChooseFromMoveList(texts);
    if (chosen < 0) return false;
    step = chosen - at->parent_selected;
  }
  if (m_pGame->record->SelectJoin(at->ply, step, true)) m_pGame->modified = 1;
  return true;
}

int CKVSDoc::ChooseFromMoveList(const std::vector<std::string>& texts) {
  return view_ != nullptr ? view_->RunBranchSelectDialog(texts) : -1;
}

// --- marks -----------------------------------------------------------------------

void CKVSDoc::MarkLectureMoves() {
  if (view_ == nullptr) return;
  const KifuPositionNode* at = m_pGame->current->next;
  const bool turned = view_->BoardTurned();
  for (int i = 0; i < at->child_count; ++i) {
    const KifuMove& m = at->children[i]->move;
    if (m.from_file == KIFU_SENTE_HAND || m.from_file == KIFU_GOTE_HAND) {
      view_->SetHandMark(turned ? KIFU_GOTE_HAND - m.from_file : m.from_file - KIFU_SENTE_HAND, m.from_rank,
                         kMarkLecture);
    } else if (KifuPosition::IsSquare(m.from_file, m.from_rank)) {
      view_->SetSquareMark(turned ? m.from_file - 1 : 9 - m.from_file, turned ? 9 - m.from_rank : m.from_rank - 1,
                           kMarkLecture);
    }
  }
}

// --- record viewing ----------------------------------------------------------------

void CKVSDoc::OnKifuView() {
  if (Enabled(*this, cmd::ID_KIFU_VIEW)) KifuView();
}

void CKVSDoc::KifuView() {
  using kvs::platform::Cp932ToUtf8;
  using kvs::platform::Utf8ToCp932;
  const uint32_t w = m_pSettings->stateFlags;
  if ((w & MODE_MASK) >= MODE_NINTEI || (w & STATE_BATCH) != 0 || view_ == nullptr) return;
  KifuViewSettings& remembered = m_pSettings->kifuView;
  // A record that cannot be read is passed over without a word, and then
  // nothing of the present one may be lost or asked about.
  const std::optional<KifuSelectRequest> request = ChooseFromCollection(
      kCaptionAutoplay, kViewingIndex, remembered.autoplay, remembered.filename, m_kifuViewPathForRun);
  if (!request || !ConfirmDiscardKifu()) return;
  int format = 0;
  if (!m_pGame->OpenFile(request->path.c_str(), format, false)) return;

  MoveCursor(0, [](KifuRecord* r, KifuMoveNode* node) { return r->GoToPly(node, 0); });
  m_pGame->record->SetAllMoveSeconds(0);
  ResetTitle();
  // No time limit for either side.
  m_pSettings->clocks[0] = ClockState{};
  m_pSettings->clocks[1] = ClockState{};
  SetGameState(STATE_WORD_VIEWING);
  // The view may have gone while the dialog was open.
  if (view_ == nullptr) return;
  view_->ShowBoardNormalWay();
  UpdateAllViews(UPDATE_ALL);
  if (request->checked) StartCommentary();
}

std::optional<KifuSelectRequest> CKVSDoc::ChooseFromCollection(const char* caption, const char* index, int& check,
                                                               std::string& stored, std::string& path_for_run) {
  using kvs::platform::Cp932ToUtf8;
  using kvs::platform::Utf8ToCp932;
  // The choice of this run when the settings could not keep it.
  const std::string last = !path_for_run.empty() ? path_for_run : Cp932ToUtf8(stored);
  KifuSelectRequest request{caption, index, check != 0, last};
  if (!view_->RunKifuSelectDialog(request)) return std::nullopt;
  check = request.checked ? 1 : 0;
  // The settings keep CP932 text: a path it cannot hold is kept for the run
  // only, never stored with its characters replaced.
  if (std::string text; Utf8ToCp932(request.path, &text)) {
    stored = text;
    path_for_run.clear();
  } else {
    path_for_run = request.path;
  }
  GameState probe;
  int format = 0;
  if (!probe.OpenFile(request.path.c_str(), format, false)) return std::nullopt;
  return request;
}

// --- the comment pane -----------------------------------------------------------------

void CKVSDoc::StoreComment() {
  if ((m_pSettings->stateFlags & MODE_MASK) != MODE_KIFUEDIT || view_ == nullptr) return;
  const std::optional<std::string> pane = view_->CommentText();
  if (!pane) return;
  // The pane gives LF line ends, the record keeps CR LF: only a change of
  // the text itself counts.
  const std::string edited = CompareForm(*pane);
  if (edited == CompareForm(TextOf(m_pGame->current->comment))) return;
  if (m_pGame->record->SetComment(PlyOf(m_pGame->current), StoredForm(edited).c_str())) m_pGame->modified = 1;
}
