// The level dialogs of the two problem dojos.
#pragma once

#include <string>

#include <wx/dialog.h>

#include "platform/message_box.h"

class wxRadioButton;
class wxStaticText;

namespace kvs::ui {

// The mate-problem dojo. Answers 1 ("対戦開始") with the chosen level, or 2
// ("ｷｬﾝｾﾙ", Escape, the close box). A level the caller set stays when no
// button is clicked.
class CTsumeDojoDlg : public wxDialog {  // caption "詰将棋道場"
 public:
  static constexpr int IDC_LEVEL0 = 1113, IDC_LEVEL1 = 1114, IDC_LEVEL2 = 1115;

  explicit CTsumeDojoDlg(wxWindow* parent);

  int m_nLevel = -1;  // radio 1113/1114/1115
  int DoModal();      // 1 "対戦開始" with m_nLevel, 2 "ｷｬﾝｾﾙ"/Escape/close box

 private:
  void OnOK();
  void Finish(int result);

  wxRadioButton* m_levels[3] = {};
  wxRadioButton* m_none = nullptr;
};

// The street-shogi dojo: as above, with the money held and a reset of the
// whole progress that answers 6 once the user confirms it.
class CDaidoDojoDlg : public wxDialog {  // caption "大道棋道場"
 public:
  static constexpr int IDC_LEVEL0 = 1002, IDC_LEVEL1 = 1003, IDC_MONEY = 1004, IDC_RESET = 1032;

  CDaidoDojoDlg(wxWindow* parent, platform::MessageBoxService& boxes);

  int m_nLevel = -1;       // radio 1002/1003
  std::string m_strMoney;  // CP932, shown after "所持金："
  int DoModal();           // 1, 2, or 6 after the confirmed reset (button 1032 "リセット")
  void OnReset();

 private:
  void OnOK();
  void Finish(int result);

  platform::MessageBoxService& m_boxes;
  wxRadioButton* m_levels[2] = {};
  wxRadioButton* m_none = nullptr;
  wxStaticText* m_money = nullptr;
};

}  // namespace kvs::ui
