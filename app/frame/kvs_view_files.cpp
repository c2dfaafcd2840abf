// The open and save dialogs and the question before a record is discarded.
#include <wx/filedlg.h>

#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "ui/dialogs/button_message_box.h"

namespace {

constexpr char kSaveDialogText[] = "棋譜の保存";
constexpr char kSaveDialogTitle[] = "名前を付けて保存";
constexpr char kOpenDialogText[] = "棋譜を開く";
constexpr char kOpenDialogTitle[] = "ファイルを開く";
constexpr char kDiscardCaption[] = "棋譜保存";
constexpr char kDiscardText[] = "現在の棋譜は消去されます。\n消去前に保存しますか。";
constexpr char kDiscardButtons[] = "保存(&S)\n保存しない(&N)";

// "text|pattern|" pairs as the toolkit takes them: UTF-8, without the
// closing separators.
wxString Wildcard(const std::string& filters) {
  // The conversion has to come before the trimming. In CP932 the second byte of a character can
  // have the value of '|', so trimming the raw bytes could cut a character in half. For example
  // "KIF|*.kif||" becomes "KIF|*.kif".
  std::string text = kvs::platform::Cp932ToUtf8(filters);
  while (!text.empty() && text.back() == '|') text.pop_back();
  return wxString::FromUTF8(text);
}

}  // namespace

// Folder and name are taken as UTF-8, while the filters arrive in CP932 and go through Wildcard.
// The path comes back in UTF-8, or nullopt when nothing was chosen.
std::optional<std::string> CKVSView::RunSaveDialog(const std::string& folder, const std::string& name,
                                                   const std::string& filters) {
  std::string chosen;
  const int answer = m_services.boxes->ShowDialog(kSaveDialogText, [&] {
    wxFileDialog dialog(m_frame, wxString::FromUTF8(kvs::platform::Cp932ToUtf8(kSaveDialogTitle)),
                        wxString::FromUTF8(folder), wxString::FromUTF8(name), Wildcard(filters),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    const int result = dialog.ShowModal();
    if (result == wxID_OK) chosen = dialog.GetPath().utf8_string();
    return result;
  });
  // The empty test matters as well as the answer: the service may report wxID_OK without the
  // dialog having run, and then there is no path to hand back.
  if (answer != wxID_OK || chosen.empty()) return std::nullopt;
  return chosen;
}

// Works like RunSaveDialog, but starts with no file name and accepts only a file that exists.
std::optional<std::string> CKVSView::RunOpenDialog(const std::string& folder, const std::string& filters) {
  std::string chosen;
  const int answer = m_services.boxes->ShowDialog(kOpenDialogText, [&] {
    wxFileDialog dialog(m_frame, wxString::FromUTF8(kvs::platform::Cp932ToUtf8(kOpenDialogTitle)),
                        wxString::FromUTF8(folder), wxString(), Wildcard(filters), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    const int result = dialog.ShowModal();
    if (result == wxID_OK) chosen = dialog.GetPath().utf8_string();
    return result;
  });
  if (answer != wxID_OK || chosen.empty()) return std::nullopt;
  return chosen;
}

// The labels are passed as one string parted by a line break. The box's answer is returned as it
// is, so telling the choices apart is left to the caller.
int CKVSView::AskSaveBeforeDiscard() {
  return kvs::ui::ButtonMessageBox(*m_services.boxes, m_frame, kDiscardCaption, kDiscardText, kDiscardButtons, -1, -1);
}
