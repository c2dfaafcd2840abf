// Record analysis: the mate solver asked about every position of a range of
// the selected line. Each position is a step of its own, started by a
// message posted to the view, so that the window stays responsive; the
// view hands each answer back through FinishAnalysis.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/computer_call.h"
#include "app/kvs_doc.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

namespace {

constexpr char kFormatFound[] = "%d 個所で詰みが発見されました";

}  // namespace

void CKVSDoc::OnAnalyzeKifu() {
  const uint32_t w = m_pSettings->stateFlags;
  if ((w & MODE_MASK) > MODE_KIFUEDIT) return;
  // A batch already under way (or the engine or a playback at work) keeps
  // the cursor; a second chain of steps would walk it too.
  if ((w & BUSY_MASK) != 0) return;
  AnalyzeKifu();
}

void CKVSDoc::AnalyzeKifu() {
  AppSettings& a = *m_pSettings;
  KifuRecord* record = m_pGame->record;
  const int n = record->GetLineLength();
  AnalysisSettings values = a.analysis;
  values.fromPly = std::clamp(values.fromPly, 0, n);
  if (values.toPly < values.fromPly) {
    values.toPly = values.fromPly;
  } else if (values.toPly > n) {
    values.toPly = n;
  }
  const bool start = view_ != nullptr && view_->RunAnalysisDialog(values, n);
  // The dialog's values are kept whichever way it closed.
  a.analysis = values;
  if (!start) return;

  const bool ranged = values.rangeMode == 1;
  const int first = std::clamp(ranged ? values.fromPly : 0, 0, n);
  const int last = std::clamp(ranged ? values.toPly : n, first, n);
  MoveCursor(first, [first](KifuRecord* r, KifuMoveNode*) { return r->GoToPly(r->root, first); });
  UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS);
  SetGameState(a.stateFlags | STATE_BATCH);

  a.runValue = 0;
  a.runPly = first;
  a.analysisEndPly = last;
  a.analysisSeconds = values.seconds;
  a.analysisOptions[0] = values.commentMates;
  a.analysisOptions[1] = values.importLines;
  view_->PostAnalyzeStep();
}

void CKVSDoc::AnalyzeNextPosition() {
  AppSettings& a = *m_pSettings;
  // Only a batch between two steps takes one.
  if ((a.stateFlags & STATE_BATCH) == 0 || m_pScratch != nullptr) return;
  if (computer_ == nullptr || !computerTarget_) {
    // Nothing can search: the batch ends without a result.
    SetGameState(0);
    return;
  }
  a.stateFlags |= BUSY_ENGINE | BUSY_MATE;
  computer_->GameInit(programFolder_, "", 0, 0, 0, 0);

  KifuPosition start = *m_pGame->position;
  start.Recount();
  auto* scratch = new GameState;
  scratch->record->SetStartPosition(start);
  *scratch->position = scratch->record->root->next->position;
  scratch->current = scratch->record->root;
  scratch->modified = 1;
  m_pScratch = scratch;

  // The time limit in 10 ms units; a value past the int range stays at its
  // largest.
  const long long limit = std::min(static_cast<long long>(std::max(a.analysisSeconds, 0)) * 100, 0x7FFFFFFFLL);
  computer_->PTsume(computerTarget_, *scratch, scratch->position->teban & 1, a.PtsumeHeapSize,
                    static_cast<int>(limit));
}

void CKVSDoc::FinishAnalysis() {
  AppSettings& a = *m_pSettings;
  if (computer_ != nullptr) computer_->GameExit();
  delete m_pScratch;
  m_pScratch = nullptr;
  a.stateFlags &= ~(BUSY_ENGINE | BUSY_MATE);

  if (view_ == nullptr) {
    // The view went: no further step could come.
    SetGameState(0);
    return;
  }
  if (a.runPly >= a.analysisEndPly) {
    SetGameState(0);
    char text[64];
    std::snprintf(text, sizeof text, kFormatFound, a.runValue);
    boxes_->Show(text, kvs::platform::MB_OK);
    return;
  }
  ++a.runPly;
  MoveCursor(a.runPly,
             [](KifuRecord* r, KifuMoveNode* node) { return r->GoForward(node, node->next->child_selected); });
  UpdateAllViews(UPDATE_POSITION | UPDATE_CLOCKS);
  view_->PostAnalyzeStep();
}
