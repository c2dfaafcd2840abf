// Record edit's choice of an ending to put below the current move: a
// resignation, a mate, a repetition, a declaration and so on.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>

namespace kvs::ui {

// The list's texts (CP932), by index.
inline constexpr int kSpecialMoveCount = 12;
inline constexpr const char* kSpecialMoveTexts[kSpecialMoveCount] = {
    "中断",     "投了", "詰み",     "切れ負け", "反則負け",
    "負け",     "反則勝ち", "勝ち", "千日手",   "先手（下手）連続王手の千日手",
    "後手（上手）連続王手の千日手", "持将棋",
};

// Answers 1 (挿入) or 2 (Cancel, Escape, the close box).
class CSpecialMoveDlg : public wxDialog {
 public:
  static constexpr int IDC_KIND = 1106;

  explicit CSpecialMoveDlg(wxWindow* parent);

  int DoModal();

  int index = -1;  // the selected item, -1 for none

  // The field to the list (save false; an index out of range selects
  // nothing) or back (save true).
  void UpdateData(bool save);
  void OnInitDialog();
  void OnOK();
  void OnCancel();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);

  wxChoice* m_kind = nullptr;
};

}  // namespace kvs::ui
