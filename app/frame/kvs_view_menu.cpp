// The start menu and its choices, and the machine-speed measurement that
// the first start runs before anything else.
#include <string>

#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/frame/show_again_box.h"
#include "ui/dialogs/option_page_user.h"
#include "ui/dialogs/option_sheet.h"
#include "ui/dialogs/speed_test_dlg.h"
#include "ui/dialogs/start_menu_dlg.h"

namespace {

constexpr char kCaptionStartMenu[] = "スタートメニュー";
constexpr char kCaptionSpeedTest[] = "速度計測";
constexpr char kCaptionOptions[] = "各種設定";
constexpr char kCaptionOnePoint[] = "ワンポイント";
constexpr char kTextOnePointTsume[] =
    "「ファイル」メニューから「名作詰将棋を開く」を選択すると、江戸時代の名作詰将棋問題を読み込むことができます。\n"
    "これらの問題は、翠嶺将棋に解かせることもできます。";

}  // namespace

// Builds the pair of callbacks with which a dialog starts and ends a measurement. Without a
// computer player both stay unset. They hold plain pointers to the view and the computer player,
// so they must not be called after either is gone.
kvs::ui::SpeedMeasurement CKVSView::SpeedMeasurement() {
  kvs::ui::SpeedMeasurement m;
  ComputerCall* computer = m_services.computer;
  if (computer == nullptr) return m;
  m.start = [this, computer](kvs::ui::CSpeedTestDlg& dialog) {
    // Set before the measurement starts, so that a result finds its dialog however early it comes.
    // If the start fails, the pointer is taken back.
    m_pSpeedDialog = &dialog;
    if (computer->MeasureSpeed(m_target, m_programFolder) != 0) return true;
    m_pSpeedDialog = nullptr;
    return false;
  };
  m.end = [this, computer] {
    // Cleared before EndMeasure, so a result that still arrives is dropped by OnSpeedTestResult
    // instead of reaching a closed dialog.
    m_pSpeedDialog = nullptr;
    computer->EndMeasure();
  };
  return m;
}

// Writes *speed only when the dialog answers 0; with any other answer the caller's value stays as
// it was.
int CKVSView::RunSpeedTest(int* speed) {
  int measured = 0;
  const int answer = m_services.boxes->ShowDialog(kCaptionSpeedTest, [&] {
    kvs::ui::CSpeedTestDlg dialog(m_frame);
    dialog.measurement = SpeedMeasurement();
    const int result = dialog.DoModal();
    // The dialog is a local of this lambda, so the pointer to it must go before it does, even if
    // the end callback did not run.
    m_pSpeedDialog = nullptr;
    measured = dialog.m_nResult;
    return result;
  });
  if (answer == 0) *speed = measured;
  return answer;
}

void CKVSView::OnSpeedTestResult(int speed) {
  // Results arrive apart from the dialog's own calls, and one that comes with no dialog waiting is
  // ignored.
  if (m_pSpeedDialog != nullptr) m_pSpeedDialog->OnSpeedTestResult(speed);
}

// Returns 0 if the menu was not shown, being put off or already open, and 1 once it has been. The
// choice is not carried out here but posted.
int CKVSView::OnShowStartMenu() {
  if (!m_bInitialized) return 0;
  // Centred on the main window once the window manager has put it up.
  if (m_kifuPanePending) {
    // Only notes the request; the menu has to be asked for again when the pane is no longer
    // pending.
    m_startMenuPending = true;
    return 0;
  }
  // One menu at a time: the start-up and a new document may both ask.
  if (m_startMenuOpen) return 0;
  AppSettings& s = *m_services.settings;
  int chosen = -1;
  int autoMenu = s.AutoMenu != 0 ? 1 : 0;
  // The frame may be closed while the menu is open, taking the view along.
  const std::shared_ptr<bool> alive = m_alive;
  m_startMenuOpen = true;
  const int answer = m_services.boxes->ShowDialog(kCaptionStartMenu, [&] {
    kvs::ui::CStartMenuDlg dialog(m_frame, *m_services.boxes, m_programFolder);
    dialog.m_pMenuTable = &m_designConfig.menus[0];
    dialog.m_picture->m_colourTable = m_colourTable;
    dialog.m_picture->m_bAutoMenu = static_cast<std::uint8_t>(autoMenu);
    const int result = dialog.DoModal();
    // The dialog ends with this lambda, so the choice and the check box are copied out first.
    chosen = dialog.m_picture->m_nChosenItem;
    autoMenu = dialog.m_picture->m_bAutoMenu != 0 ? 1 : 0;
    return result;
  });
  // Stored whatever the answer, so the check box counts even if the menu is dismissed. It goes
  // through the local reference, since the view's own members may be gone at this point.
  s.AutoMenu = autoMenu;
  if (!*alive) return 1;
  m_startMenuOpen = false;
  // The keyboard goes back to the main window, not to a pane beside it.
  if (m_frame != nullptr) {
    // Naming wxFrame calls the base version directly, past any override in CMainFrame.
    m_frame->wxFrame::Raise();
    SetFocus();
  }
  // Posted rather than called, so the choice runs from the event loop after the menu has closed
  // and this function has returned. Choices open dialogs of their own.
  if (answer == 1 && chosen >= 0 && chosen <= 9) m_target->Post(WM_STARTMENUCHOICE, chosen, 0);
  return 1;
}

// Returns 1 for a known choice, 0 to 8, and 0 for any other number, which does nothing.
int CKVSView::OnStartMenuChoice(int choice) {
  CKVSDoc& doc = *m_services.doc;
  AppSettings& s = *m_services.settings;
  switch (choice) {
    case 0: doc.NormalGameDialog(); break;
    case 1: doc.StartTsumeDojo(); break;
    case 2: doc.StartDaidoDojo(); break;
    case 3: doc.OnNintei(); break;
    case 4: doc.KifuView(); break;
    case 5:
      doc.OnFileOpen();
      doc.AnalyzeKifu();
      break;
    case 6:
      if (s.OnePointTsume != 0) {
        // The box returns the new value of the setting, so a user who asks not to see the hint
        // again is spared it from the next time on.
        s.OnePointTsume =
            ShowWithShowAgainCheck(*m_services.boxes, m_frame, kTextOnePointTsume, s.OnePointTsume, kCaptionOnePoint);
      }
      doc.EnterBoardEdit();
      break;
    case 7: doc.Options(); break;
    case 8:
      if (m_frame != nullptr) {
        CMainFrame* frame = m_frame;
        // Closing waits until the current event is done, as it may destroy the view whose method
        // is running. The lambda holds the frame itself and does not touch the view.
        frame->CallAfter([frame] { frame->Close(); });
      }
      break;
    default: return 0;
  }
  return 1;
}

// Fills the pages from v, runs the sheet and copies the pages back only if it answers 1. A new
// setting needs a line in both halves, or the user's change to it is lost.
int CKVSView::RunOptionsSheet(OptionSheetValues& v) {
  AppSettings& s = *m_services.settings;
  return m_services.boxes->ShowDialog(kCaptionOptions, [&] {
    kvs::ui::CSetOptionDlg sheet(m_frame, *m_services.boxes);
    sheet.ShareLastPage(&m_nLastOptionPage);
    kvs::ui::COptionPageSound& sound = *sheet.m_pageSound;
    sound.hasSoundManager = Sound() != nullptr;
    sound.m_bUseVoice = v.sound[0];
    sound.m_bReadAloud = v.sound[1];
    sound.m_bWaitReading = v.sound[2];
    sound.m_bReadInReplay = v.sound[3];
    sound.m_bByoYomi = v.sound[4];
    sound.m_bPieceSound = v.sound[5];
    sound.m_bGreeting = v.sound[6];
    sound.m_nVoice = v.byoYomiType;
    kvs::ui::COptionPageDesign& design = *sheet.m_pageDesign;
    // The names keep the order of the configuration, so the chosen design number is an index into
    // the same list.
    for (const auto& background : m_designConfig.backgrounds) design.backgroundNames.push_back(background.name);
    design.pieceSetNames = m_designConfig.komaNames;
    design.m_nDesignNo = v.designNo;
    design.m_nKomaSet = v.komaType;
    design.m_nFontPoint = v.fontPoint;
    kvs::ui::COptionPageComputer& computer = *sheet.m_pageComputer;
    computer.measurement = SpeedMeasurement();
    computer.m_bSakiyomi = v.sakiyomi;
    computer.m_bKansou = v.kansou;
    computer.m_nJishogiRule = v.jishogiType != 0 ? 1 : 0;
    computer.m_nMachineSpeed = v.machineSpeed;
    computer.m_nTsumeMemory = v.tsumeMemory;
    // The memory limit, like the stored replay speed below, is only handed in; neither is read
    // back.
    computer.m_nMemoryLimit = v.tsumeMemoryLimit;
    kvs::ui::COptionPageOther& other = *sheet.m_pageOther;
    other.m_nHintLevel = v.hintLevel;
    other.m_bShowRange = v.showRange;
    other.m_bTellOute = v.tellOute;
    other.m_nKifuSpeed = v.kifuSpeedSteps;
    other.m_nKifuSpeedStored = v.kifuSpeedStored;
    other.m_bAnimGame = v.animGame;
    other.m_bAnimPlay = v.animPlay;
    other.m_bAnimEdit = v.animEdit;
    other.m_nAnimationSpeed = v.animationSteps;
    kvs::ui::COptionPageUser& user = *sheet.m_pageUser;
    // The user page works on the settings directly, not through v. Users added, renamed, deleted
    // or selected there stay so even if the sheet is cancelled.
    user.users = &s.users;
    user.currentUser = &s.currentUser;
    user.selectUser = [&s](int position) { return s.SelectUser(position) != 0; };
    user.addUser = [&s](const std::string& name) { return s.AddUser(name) != 0; };
    user.deleteUser = [&s](int position) { return s.DeleteUser(position) != 0; };
    user.renameUser = [&s](int position, const std::string& name) { return s.RenameUser(position, name) != 0; };

    const int result = sheet.DoModal();
    m_pSpeedDialog = nullptr;
    // The one value taken back whatever the answer: a speed measured while the sheet was open is
    // kept even when the other changes are dropped.
    v.machineSpeed = computer.m_nMachineSpeed;
    if (result != 1) return result;
    v.sound[0] = sound.m_bUseVoice;
    v.sound[1] = sound.m_bReadAloud;
    v.sound[2] = sound.m_bWaitReading;
    v.sound[3] = sound.m_bReadInReplay;
    v.sound[4] = sound.m_bByoYomi;
    v.sound[5] = sound.m_bPieceSound;
    v.sound[6] = sound.m_bGreeting;
    v.byoYomiType = sound.m_nVoice;
    v.designNo = design.m_nDesignNo;
    v.komaType = design.m_nKomaSet;
    v.fontPoint = design.m_nFontPoint;
    v.sakiyomi = computer.m_bSakiyomi;
    v.kansou = computer.m_bKansou;
    v.jishogiType = computer.m_nJishogiRule == 1 ? 1 : 0;
    v.tsumeMemory = computer.m_nTsumeMemory;
    v.hintLevel = other.m_nHintLevel;
    v.showRange = other.m_bShowRange;
    v.tellOute = other.m_bTellOute;
    v.kifuSpeedSteps = other.m_nKifuSpeed;
    v.animGame = other.m_bAnimGame;
    v.animPlay = other.m_bAnimPlay;
    v.animEdit = other.m_bAnimEdit;
    v.animationSteps = other.m_nAnimationSpeed;
    return result;
  });
}
