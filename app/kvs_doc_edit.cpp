// Entering and leaving board edit and record edit.
#include "app/kvs_doc.h"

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
