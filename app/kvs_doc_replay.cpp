// Commentary playback on the document's side: the busy bit, the box's
// first place and the way back when the playback ends.
#include "app/kvs_doc.h"

int CKVSDoc::StartCommentary() {
  if (m_pCommentaryView == nullptr) return -1;
  const uint32_t before = m_pSettings->stateFlags;
  SetGameState(before | BUSY_COMMENTARY);
  m_pSettings->overviewShown = 0;
  m_pCommentaryView->CommentaryArea(m_pSettings->overviewRect);
  if (m_pCommentaryView->StartCommentaryTimer() != 0) {
    SetGameState(before);
    return -1;
  }
  return 0;
}

void CKVSDoc::EndCommentary() {
  const uint32_t w = m_pSettings->stateFlags;
  const uint32_t kind = w & KIND_MASK;
  const bool game = (w & MODE_MASK) == MODE_GAME;
  if (game && kind == KIND_TSUMEDOJO && m_returnToMenuTsume) {
    m_returnToMenuTsume();
  } else if (game && kind == KIND_DAIDODOJO && m_returnToMenuDaido) {
    m_returnToMenuDaido();
  } else if ((w & MODE_MASK) == MODE_KIFUVIEW || (game && (kind == KIND_TSUMEDOJO || kind == KIND_DAIDODOJO))) {
    SetGameState(STATE_WORD_VIEWING);
  } else {
    SetGameState(w & ~BUSY_COMMENTARY);
  }
}
