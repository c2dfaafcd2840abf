// The training modes' dialogs as the board view runs them for the
// document: the dojos' level dialogs and problem grid, the certification
// lobby, the certificates and their list, and a problem's start box.
#include <algorithm>
#include <string>

#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "app/training_data.h"
#include "ui/dialogs/certificate_dlg.h"
#include "ui/dialogs/dojo_level_dlg.h"
#include "ui/dialogs/nintei_dlg.h"
#include "ui/dialogs/problem_select_dlg.h"

namespace {

constexpr char kCaptionTsumeDojo[] = "詰将棋道場";
constexpr char kCaptionDaidoDojo[] = "大道棋道場";
constexpr char kCaptionProblemSelect[] = "問題選択";
constexpr char kCaptionNintei[] = "棋力認定所";
constexpr char kCaptionCertificate[] = "賞状";
constexpr char kCaptionCertificateList[] = "獲得賞状一覧";
constexpr char kButtonStart[] = "開始(&S)";
constexpr int kStartBoxMilliseconds = 5000;

}  // namespace

// The level goes in and comes back through the same reference, but is written only when the answer
// is 1. The local copy starts at the incoming level, so an answer given without running the dialog
// leaves it unchanged.
bool CKVSView::RunTsumeDojoDialog(int& level) {
  int chosen = level;
  const int answer = m_services.boxes->ShowDialog(kCaptionTsumeDojo, [&] {
    kvs::ui::CTsumeDojoDlg dialog(m_frame);
    dialog.m_nLevel = level;
    const int result = dialog.DoModal();
    chosen = dialog.m_nLevel;
    return result;
  });
  if (answer != 1) return false;
  level = chosen;
  return true;
}

// Unlike the problem dojo's dialog this returns the raw answer, so the caller can tell apart the
// ways of leaving. The level is taken over only for answer 1; the money text goes in and is not
// read back.
int CKVSView::RunDaidoDojoDialog(int& level, const std::string& money) {
  int chosen = level;
  const int answer = m_services.boxes->ShowDialog(kCaptionDaidoDojo, [&] {
    kvs::ui::CDaidoDojoDlg dialog(m_frame, *m_services.boxes);
    dialog.m_nLevel = level;
    dialog.m_strMoney = money;
    const int result = dialog.DoModal();
    chosen = dialog.m_nLevel;
    return result;
  });
  if (answer == 1) level = chosen;
  return answer;
}

int CKVSView::RunProblemSelectDialog(ProblemSelectRequest& request) {
  // The working copy starts as the request itself, so whatever the dialog does not set, or an
  // answer without a dialog, falls back to the incoming values.
  ProblemSelectRequest out = request;
  const int answer = m_services.boxes->ShowDialog(kCaptionProblemSelect, [&] {
    kvs::ui::CProblemSelectDlg dialog(m_frame, *m_services.boxes, m_programFolder);
    kvs::ui::CProblemGrid& grid = *dialog.m_grid;
    // The grid's cell arrays are fixed in size. States past kMaxCells are neither shown nor copied
    // back and keep their incoming values.
    const int count = std::min<int>(static_cast<int>(request.states.size()), kvs::ui::CProblemGrid::kMaxCells);
    dialog.m_nGridWidth = request.gridWidth;
    dialog.m_nGridHeight = request.gridHeight;
    dialog.m_nCount = count;
    dialog.m_bShowReset = request.showReset ? 1 : 0;
    dialog.m_strScore = request.score;
    dialog.m_strResetScore = request.resetScore;
    grid.m_nColumns = request.columns;
    grid.m_nRows = request.rows;
    grid.m_nCount = count;
    for (int i = 0; i < count; ++i) {
      grid.m_nState[i] = request.states[i];
      // The titles may be fewer than the states; a cell without one keeps the grid's own initial
      // title.
      if (i < static_cast<int>(request.titles.size())) grid.m_strTitle[i] = request.titles[i];
    }
    grid.m_nPictureNo = request.pictureNo;
    grid.m_bAllowRetry = request.allowRetry ? 1 : 0;
    grid.m_colourTable = m_colourTable;
    const int result = dialog.DoModal();
    // The states come back whatever the result, so a change made in the dialog survives leaving it
    // without a choice.
    for (int i = 0; i < count; ++i) out.states[i] = grid.m_nState[i];
    out.chosen = result == 1 ? grid.m_nChosenItem : -1;
    out.resetDone = dialog.m_bResetDone != 0;
    return result;
  });
  // A scripted answer leaves the request as it came but for the choice.
  request.states = out.states;
  // The answer is tested again here because it may come without the dialog. Then 1 keeps the
  // incoming choice and anything else gives -1, which means no problem chosen.
  request.chosen = answer == 1 ? out.chosen : -1;
  request.resetDone = out.resetDone;
  return answer;
}

int CKVSView::RunNinteiDialog(const NinteiRecord& record, const std::string& rank_name) {
  return m_services.boxes->ShowDialog(kCaptionNintei, [&] {
    kvs::ui::CNinteiDlg dialog(m_frame, *m_services.boxes);
    std::copy(std::begin(record.problemState), std::end(record.problemState), dialog.m_nProblemState);
    // Only a pointer to the caller's score is handed over. It stays valid because the dialog is
    // gone before this method returns.
    dialog.m_pRecord = &record.score;
    dialog.m_strRank = rank_name;
    return dialog.DoModal();
  });
}

void CKVSView::ShowCertificate(int slot) {
  // The slot indexes the settings' certificate array below, so a number outside it opens nothing.
  if (slot < 0 || slot >= AppSettings::kCertificateSlots) return;
  m_services.boxes->ShowDialog(kCaptionCertificate, [&] {
    kvs::ui::CCertificateDlg dialog(m_frame, *m_services.boxes, m_programFolder);
    dialog.m_nCertificate = slot;
    const int code = m_services.settings->certificates[slot];
    // Only a positive code holds a date to decode. Otherwise the dialog keeps the date fields it
    // was built with.
    if (code > 0) {
      const CertificateDate date = DecodeCertificateDate(code);
      dialog.m_awardYear = date.year;
      dialog.m_awardMonth = date.month;
      dialog.m_awardDay = date.day;
    }
    // The sound manager is asked for at the moment of playing, and without one the certificate is
    // simply silent.
    dialog.playSound = [this](const char* file) {
      if (SoundManager* sound = Sound()) sound->PlayWaveFile(file);
    };
    return dialog.DoModal();
  });
}

void CKVSView::RunCertificateList() {
  m_services.boxes->ShowDialog(kCaptionCertificateList, [&] {
    kvs::ui::CCertificateListDlg dialog(m_frame, m_programFolder);
    std::copy(std::begin(m_services.settings->certificates), std::end(m_services.settings->certificates),
              dialog.m_certificates);
    // A certificate opens from inside the list's own modal loop, so the list is still there when
    // it closes. ShowCertificate checks the slot number.
    dialog.showCertificate = [this](int n) { ShowCertificate(n); };
    return dialog.DoModal();
  });
}

void CKVSView::ShowProblemStartBox(const char* caption, const std::string& text) {
  // At the lower hand's left and the upper hand's top, on the screen.
  const wxPoint corner = ClientToScreen(wxPoint(m_handSlots[0][0].left, m_handSlots[1][0].top));
  TimedMessageBox(caption, text.c_str(), kButtonStart, kStartBoxMilliseconds, corner.x, corner.y);
}
