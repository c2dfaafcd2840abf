// Record analysis on the board view: each step is a message of its own, so
// that the window is served between two positions.
#include "app/frame/kvs_view.h"

void CKVSView::PostAnalyzeStep() {
  if (m_target) m_target->Post(WM_ANALYZESTEP, 0, 0);
}

int CKVSView::OnAnalyzeStep() {
  m_services.doc->AnalyzeNextPosition();
  return 0;
}
