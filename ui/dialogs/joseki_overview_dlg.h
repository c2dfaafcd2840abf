// The opening-overview box: one comment of a record during commentary
// playback, with 次へ, スキップ and キャンセル. It opens where the caller's
// rectangle says and writes back where it was left.
#pragma once

#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/textctrl.h>

#include "platform/message_box.h"

namespace kvs::ui {

class CJosekiOverviewDlg : public wxDialog {
 public:
  static constexpr int IDC_SKIP = 1114;
  static constexpr int IDC_OVERVIEW = 1097;
  // Answers of DoModal.
  static constexpr int kNext = 1;
  static constexpr int kCancel = 2;  // also Escape and the close box
  static constexpr int kSkip = 6;

  explicit CJosekiOverviewDlg(wxWindow* parent);
  ~CJosekiOverviewDlg() override;

  // Fill the four fields below first. Runs the box once: kNext, kCancel or
  // kSkip.
  int DoModal();

  int fontPoint = 9;
  std::string text;     // CP932, unwrapped; "\r\n" and "\n" break lines
  std::string caption;  // CP932
  // Screen left, top, right, bottom; not owned, may be null. Read for the
  // opening place: a rectangle less than one pixel wide stands for the
  // point (left, top) the box is centred on. Every answer writes the box's
  // last screen rectangle back.
  int* placement = nullptr;

  std::unique_ptr<wxFont> font;  // null until OnInitDialog
  std::string wrapped;           // as shown, CP932 with "\r\n" breaks
  wxButton* nextButton = nullptr;
  wxButton* skipButton = nullptr;
  wxButton* cancelButton = nullptr;
  wxTextCtrl* edit = nullptr;

  void OnInitDialog();
  void SetFontPoint(int points);
  void WrapText();
  void OnOK();
  void OnCancel();
  void OnSkip();

 private:
  void Finish(int result);
  void OnSize(wxSizeEvent& event);
  // The row of buttons, each whole, within that width where it can be.
  void PlaceButtons(int width);
};

// Runs the box through the message-box service, so that a script can
// answer in its place (its answer is passed on as it is).
int JosekiOverviewBox(platform::MessageBoxService& boxes, wxWindow* parent, const char* caption, const char* text,
                      int fontPoint, int* placement);

}  // namespace kvs::ui
