// The users page of the settings sheet and the user-name dialog. Every
// action on the page takes effect at once through the caller's user
// operations; the sheet's OK or ｷｬﾝｾﾙ does not undo it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "platform/message_box.h"
#include "ui/dialogs/option_sheet.h"

namespace kvs::ui {

// Asks for a new or changed user name. Answers 1 (OK: m_strName holds an
// acceptable name) or 2 (ｷｬﾝｾﾙ, Escape, the close box). An empty name, one
// holding the users-list separator and one already in *m_pUsers are refused
// with a message and the dialog stays open.
class CUserNameDlg : public wxDialog {
 public:
  static constexpr int IDC_NAME = 1028;
  // Between the names in the stored users list; no name may hold it.
  static constexpr char kSeparator[] = "\\@\\";

  CUserNameDlg(wxWindow* parent, platform::MessageBoxService& boxes);

  int DoModal();

  const std::vector<std::string>* m_pUsers = nullptr;  // the existing names, not owned
  std::string m_strCaption;  // CP932
  std::string m_strName;     // CP932, exchanged with the edit box

  void OnInitDialog();
  void OnOK();
  void OnCancel();

  wxTextCtrl* nameEdit = nullptr;

 private:
  void Finish(int result);
  void Refuse(const char* text);

  platform::MessageBoxService& m_boxes;
};

// Page 4 "ユーザーの情報". Combo entry i always names user i.
class COptionPageUser : public COptionPage {
 public:
  enum { IDC_USERS = 1000, IDC_ADD = 1002, IDC_DELETE = 1003, IDC_RENAME = 1004 };

  COptionPageUser(wxWindow* book, platform::MessageBoxService& boxes);

  // Set by the caller: the users list and the current user's name (CP932,
  // not owned, kept up to date by the operations below).
  const std::vector<std::string>* users = nullptr;
  const std::string* currentUser = nullptr;
  // The user operations, each answering whether it was carried out; the
  // list shown changes only when it was. Unset: not carried out.
  std::function<bool(int position)> selectUser;  // make the user at the position current
  std::function<bool(const std::string& name)> addUser;  // append and make current
  std::function<bool(int position)> deleteUser;
  std::function<bool(int position, const std::string& name)> renameUser;  // of the current user

  bool UpdateData(bool save) override;
  // Fills the list and selects the current user, or entry 0.
  void OnInitDialog() override;
  void OnSelchangeUser();
  void OnAddUser();
  void OnDeleteUser();
  // Switches to the selected user first, then renames it.
  void OnRenameUser();

  wxChoice* m_comboUsers = nullptr;

 private:
  void Warn(const std::string& text);
  // The name dialog with `caption` and `name` proposed; the name on OK.
  bool AskName(const char* caption, std::string& name);

  std::vector<std::string> m_names;  // the entries of m_comboUsers, CP932
};

}  // namespace kvs::ui
