// The document's dialogs on the board view: the new-game dialog and the
// record dialogs. Each runs through the message-box service, so that a
// script can answer it in the dialog's place (1 OK, the values as they are).
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "ui/dialogs/kifu_analysis_dlg.h"
#include "ui/dialogs/kifu_info_dlg.h"
#include "ui/dialogs/new_game_dlg.h"

namespace {

constexpr char kCaptionNewGame[] = "通常対局";
constexpr char kCaptionKifuInfo[] = "棋譜情報";
constexpr char kCaptionAnalysis[] = "棋譜解析";

}  // namespace

bool CKVSView::RunNewGameDialog(NormalGameSettings& values) {
  NormalGameSettings chosen = values;
  const int answer = m_services.boxes->ShowDialog(kCaptionNewGame, [&] {
    kvs::ui::CNewGameDlg dialog(m_frame, *m_services.boxes);
    dialog.SetValues(values.values);
    const int result = dialog.DoModal();
    if (result == 1) dialog.GetValues(chosen.values);
    return result;
  });
  if (answer != 1) return false;
  values = chosen;
  return true;
}

bool CKVSView::RunKifuInfoDialog(KifuHeaderTexts& texts) {
  KifuHeaderTexts chosen = texts;
  const int answer = m_services.boxes->ShowDialog(kCaptionKifuInfo, [&] {
    kvs::ui::CKifuInfoDlg dialog(m_frame);
    dialog.date = texts.date;
    dialog.title = texts.title;
    dialog.event = texts.event;
    dialog.senteName = texts.senteName;
    dialog.goteName = texts.goteName;
    const int result = dialog.DoModal();
    chosen = {dialog.date, dialog.title, dialog.event, dialog.senteName, dialog.goteName};
    return result;
  });
  if (answer != 1) return false;
  texts = chosen;
  return true;
}

bool CKVSView::RunAnalysisDialog(AnalysisSettings& values, int last_ply) {
  const int answer = m_services.boxes->ShowDialog(kCaptionAnalysis, [&] {
    kvs::ui::CKifuAnalysisDlg dialog(m_frame, *m_services.boxes);
    dialog.lastPly = last_ply;
    dialog.rangeMode = values.rangeMode;
    dialog.fromPly = values.fromPly;
    dialog.toPly = values.toPly;
    dialog.seconds = values.seconds;
    dialog.commentMates = values.commentMates;
    dialog.importLines = values.importLines;
    const int result = dialog.DoModal();
    // What the dialog read stays, whatever the answer.
    values.rangeMode = dialog.rangeMode;
    values.fromPly = dialog.fromPly;
    values.toPly = dialog.toPly;
    values.seconds = dialog.seconds;
    values.commentMates = dialog.commentMates;
    values.importLines = dialog.importLines;
    return result;
  });
  return answer == 1;
}
