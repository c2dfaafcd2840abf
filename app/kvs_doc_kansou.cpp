// The post-game review at the end of a game against the computer.
#include <string>

#include "app/kansou.h"
#include "app/kvs_doc.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

void CKVSDoc::ShowKansou(int /*outcome*/) {
  const AppSettings& a = *m_pSettings;
  if (a.Kansou == 0 || a.runValue == 0) return;
  const int human_side = a.isComputer[0] != 0 ? 1 : 0;
  const int level = a.computerLevel[1 - human_side];
  KifuRecord* record = m_pGame->record;
  // The review walks the record: the move list stays as it is meanwhile.
  record->EnableListUpdates(false);
  record->NotifyPly(m_pGame->current->next->ply);
  std::string text;
  WriteKansou(*m_pGame, human_side, level, text, random);
  record->EnableListUpdates(true);
  record->NotifyPly(m_pGame->current->next->ply);
  if (m_pGame->modified != 0) modified = true;
  if (!text.empty() && view_ != nullptr) view_->ShowKansouWindow(text);
}
