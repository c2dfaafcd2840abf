// The settings sheet "各種設定" and its pages: sound, design, computer and
// the rest (the users page is in option_page_user.h). The pages exchange
// plain members with their controls; the caller copies the settings into
// them before the sheet runs and back after OK.
#pragma once

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/message_box.h"
#include "ui/dialogs/speed_test_dlg.h"

namespace kvs::ui {

class COptionPageUser;

// One page of the sheet. Its controls are loaded from the members when the
// page is first shown and again whenever it is shown later; they go back
// into the members when the page is left for another tab or OK is pressed.
// A page never shown keeps its members untouched.
class COptionPage : public wxPanel {
 public:
  // Every page has this size, in dialog units.
  static constexpr int kWidth = 220;
  static constexpr int kHeight = 160;

  COptionPage(wxWindow* book, int index, platform::MessageBoxService& boxes);

  // The shared index of the page shown last, owned by the caller (it lives
  // for the run of the program); the page writes its index there whenever
  // it is shown. May be null.
  int* m_pLastPage = nullptr;

  int Index() const { return m_index; }
  bool Initialized() const { return m_initialized; }

  // The page is shown: the first time OnInitDialog, later the members into
  // the controls; then the index into *m_pLastPage.
  void OnSetActive();
  // The page is left: false (the page stays) when a value was refused.
  bool OnKillActive();

  // Members into the controls (save false) or back (save true); a refused
  // value has shown its message, has the focus and answers false.
  virtual bool UpdateData(bool save) = 0;
  virtual void OnInitDialog() { UpdateData(false); }

 protected:
  wxPoint At(int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); }
  wxSize Size(int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); }
  wxStaticText* Label(const char* cp932, int x, int y, int id = wxID_ANY);
  wxCheckBox* Check(int id, const char* cp932, int x, int y);
  // Moves `label` up or down to the middle line of `control`.
  static void Beside(wxWindow* label, wxWindow* control);
  // An integer from a number box; a non-number is refused.
  bool ExchangeInt(bool save, wxTextCtrl* edit, int& value);
  // The message (CP932) for a refused value; the box gets the focus.
  void Refuse(wxTextCtrl* edit, const std::string& text);

  platform::MessageBoxService& m_boxes;

 private:
  int m_index;
  bool m_initialized = false;
};

// Page 0 "音声". Without a sound manager every control is disabled.
class COptionPageSound : public COptionPage {
 public:
  enum {
    IDC_VOICE = 1047,
    IDC_PIECE_SOUND = 1040,
    IDC_USE_VOICE = 1051,
    IDC_READ_ALOUD = 1052,
    IDC_GREETING = 1053,
    IDC_BYOYOMI = 1054,
    IDC_WAIT_READING = 1055,
    IDC_READ_IN_REPLAY = 1062,
  };

  COptionPageSound(wxWindow* book, platform::MessageBoxService& boxes);

  // Set by the caller: false when the program has no sound manager.
  bool hasSoundManager = true;

  int m_bByoYomi = 0;
  int m_bGreeting = 0;
  int m_bPieceSound = 0;
  int m_bReadInReplay = 0;
  int m_bUseVoice = 0;
  int m_bReadAloud = 0;
  int m_bWaitReading = 0;
  int m_nVoice = -1;  // index in the voice list, -1 for none

  bool UpdateData(bool save) override;
  void OnInitDialog() override;
  // The enabling rules, as run when their check box is clicked.
  void OnReadAloud();
  void OnByoYomi();
  void OnUseVoice();

  wxCheckBox* useVoice = nullptr;
  wxCheckBox* readAloud = nullptr;
  wxCheckBox* waitReading = nullptr;
  wxCheckBox* readInReplay = nullptr;
  wxCheckBox* byoYomi = nullptr;
  wxCheckBox* pieceSound = nullptr;
  wxCheckBox* greeting = nullptr;
  wxChoice* voice = nullptr;
};

// Page 1 "デザイン".
class COptionPageDesign : public COptionPage {
 public:
  enum { IDC_FONT_POINT = 1027, IDC_DESIGN = 1058, IDC_KOMA_SET = 1139 };

  COptionPageDesign(wxWindow* book, platform::MessageBoxService& boxes);

  // Set by the caller (CP932): the design file's background and piece-set
  // names in file order.
  std::vector<std::string> backgroundNames;
  std::vector<std::string> pieceSetNames;

  int m_nDesignNo = -1;  // index in the background list
  int m_nFontPoint = 0;
  int m_nKomaSet = -1;   // index in the piece-set list

  // An index outside its list selects entry 0.
  bool UpdateData(bool save) override;
  void OnInitDialog() override;

  wxChoice* design = nullptr;
  wxTextCtrl* fontPoint = nullptr;
  wxChoice* komaSet = nullptr;
};

// Page 2 "コンピュータ".
class COptionPageComputer : public COptionPage {
 public:
  enum {
    IDC_JISHOGI_24 = 1033,
    IDC_JISHOGI_27 = 1034,
    IDC_TSUME_MEMORY = 1037,
    IDC_MEMORY_RANGE = 1038,
    IDC_KANSOU = 1077,
    IDC_SAKIYOMI = 1140,
    IDC_REMEASURE = 1159,
    IDC_MACHINE_SPEED = 1162,
  };
  static constexpr int kMinTsumeMemory = 8;

  COptionPageComputer(wxWindow* book, platform::MessageBoxService& boxes);

  // Set by the caller: how "再測定" measures the machine speed.
  SpeedMeasurement measurement;

  int m_nMemoryLimit = 1024;  // the mate search's memory may go up to this, in MB
  int m_bSakiyomi = 0;
  int m_nMachineSpeed = 0;
  int m_nTsumeMemory = 0;     // MB, kMinTsumeMemory..m_nMemoryLimit
  int m_bKansou = 0;
  int m_nJishogiRule = -1;    // 0 the 24-point rule, 1 the 27-point rule, -1 neither

  bool UpdateData(bool save) override;
  void OnInitDialog() override;
  // "再測定": a measured speed replaces m_nMachineSpeed, and every control
  // of the page is loaded again from the members.
  void OnRemeasure();

  wxCheckBox* sakiyomi = nullptr;
  wxCheckBox* kansou = nullptr;
  wxTextCtrl* machineSpeed = nullptr;
  wxButton* remeasure = nullptr;
  wxTextCtrl* tsumeMemory = nullptr;
  wxStaticText* memoryRange = nullptr;
  wxRadioButton* jishogi24 = nullptr;
  wxRadioButton* jishogi27 = nullptr;

 private:
  wxRadioButton* m_jishogiNone = nullptr;  // hidden: checked when neither rule is
};

// Page 3 "その他".
class COptionPageOther : public COptionPage {
 public:
  enum {
    IDC_ANIMATION = 1034,
    IDC_ANIMATION_FAST = 1035,
    IDC_ANIMATION_SLOW = 1036,
    IDC_ANIM_GAME = 1040,
    IDC_ANIM_PLAY = 1041,
    IDC_ANIM_EDIT = 1042,
    IDC_KIFU_SPEED = 1059,
    IDC_KIFU_SPEED_LABEL = 1069,
    IDC_ANIMATION_LABEL = 1070,
    IDC_HINT_LEVEL = 1083,
    IDC_TELL_OUTE = 1084,
    IDC_SHOW_RANGE = 1122,
  };
  static constexpr int kKifuSpeedMax = 10;  // positions of 0.2 seconds
  static constexpr int kAnimationMax = 6;

  COptionPageOther(wxWindow* book, platform::MessageBoxService& boxes);

  int m_nHintLevel = -1;  // index in the hint list
  int m_nKifuSpeed = 0;   // slider position 0..10
  // The stored interval (ms) that the label shows while the slider stands
  // at its step (which may not show it exactly); -1 for none.
  int m_nKifuSpeedStored = -1;
  int m_bShowRange = 0;
  int m_bTellOute = 0;
  int m_nAnimationSpeed = 0;  // slider position 0..6
  int m_bAnimEdit = 0;
  int m_bAnimGame = 0;
  int m_bAnimPlay = 0;

  bool UpdateData(bool save) override;
  void OnInitDialog() override;
  // Both labels from the sliders' positions.
  void UpdateLabels();

  // The labels' texts (CP932) for a slider position; the replay label
  // shows `stored` (ms) at that value's step.
  static std::string KifuSpeedText(int position, int stored = -1);
  static std::string AnimationText(int position);

  wxChoice* hintLevel = nullptr;
  wxSlider* kifuSpeed = nullptr;
  wxStaticText* kifuSpeedLabel = nullptr;
  wxCheckBox* showRange = nullptr;
  wxCheckBox* tellOute = nullptr;
  wxSlider* animation = nullptr;
  wxStaticText* animationLabel = nullptr;
  wxCheckBox* animEdit = nullptr;
  wxCheckBox* animGame = nullptr;
  wxCheckBox* animPlay = nullptr;
};

// The sheet with its five pages in their fixed order. DoModal answers 1 for
// OK (the caller then copies the members back) and 2 for ｷｬﾝｾﾙ, Escape or
// the close box.
class CSetOptionDlg : public wxDialog {
 public:
  static constexpr int kPageCount = 5;
  enum { kSound = 0, kDesign, kComputer, kOther, kUser };

  // `main` is the main window the sheet is centred on; the pages' messages
  // go through `boxes`.
  CSetOptionDlg(wxWindow* main, platform::MessageBoxService& boxes);

  // Every page's m_pLastPage := lastPage, and the page it names (the Sound
  // page when null or outside 0..4) becomes the start page.
  void ShareLastPage(int* lastPage);
  // The page shown when the sheet opens, or the page switched to while it
  // is open (as a click on its tab).
  void SetActivePage(int index);
  int GetActiveIndex() const;
  COptionPage* GetPage(int index) const;

  int DoModal();
  // Centres the sheet on the main window.
  void OnInitDialog();
  // The shown page is left first; a refused value keeps the sheet open.
  void OnOK();
  void OnCancel();

  COptionPageSound* m_pageSound = nullptr;
  COptionPageDesign* m_pageDesign = nullptr;
  COptionPageComputer* m_pageComputer = nullptr;
  COptionPageOther* m_pageOther = nullptr;
  COptionPageUser* m_pageUser = nullptr;
  wxNotebook* book = nullptr;

 private:
  wxWindow* MainWindow() const;
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);

  wxWindow* m_main;
  int m_startPage = 0;
};

}  // namespace kvs::ui
