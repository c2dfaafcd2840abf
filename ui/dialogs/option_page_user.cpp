/*
 * Runs the users page and the dialog that asks for a name, keeping three things in step: the
 * caller's user list, the page's own copy m_names and the entries of the combo box. A button first
 * gets its name or confirmation, then calls the caller's operation, and changes m_names and the
 * combo box once that operation has answered true. The dialog checks a name before it accepts it.
 * Texts are held in CP932 and converted where they enter or leave a control.
 */
#include "ui/dialogs/option_page_user.h"

#include <algorithm>
#include <string_view>

#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/settings_store.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

constexpr char kAskName[] = "ユーザ名を入力してください";
constexpr char kDuplicate[] = "すでに同じユーザ名があります";
constexpr char kHasSeparator[] = "ユーザ名に \\@\\ は使えません";
constexpr char kCannotEmpty[] = "ユーザ名を空にすることはできません";
constexpr char kSelectName[] = "ユーザ名を選択してください";
constexpr char kConfirmDelete[] = "のデータを消去します。よろしいですか";
constexpr char kAddCaption[] = "新規ユーザ登録";
constexpr char kRenameCaption[] = "ユーザ名変更";
constexpr char kUnnamedUser[] = "(名前なし)";
constexpr char kNoteTitle[] = "※　ご注意　※";
constexpr char kNote[] =
    "ゲームデータはそれぞれの名前毎に管理されますので、新しい名前を登録すると、その名前でのゲームデータは初期状態に"
    "クリアされます。ご家族で遊ばれるときなどにご利用ください。";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// A user as the list shows it: the unnamed user of a first start by a
// label, as no name can be empty.
wxString Shown(const std::string& name) { return name.empty() ? ToWx(kUnnamedUser) : ToWx(name); }

// Whether the name holds the separator at a character's start: a '\' that
// ends a double-byte character starts none.
bool HoldsSeparator(const std::string& name) {
  // A double-byte character may end in the byte of '\', so a plain search could hit the middle of
  // one. With the bytes 83 5C 40 5C the walk steps from 0 to 2, past the 5C, then to 3 and 4, and
  // finds nothing, while a search from byte 1 would match.
  const std::string_view separator = CUserNameDlg::kSeparator;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, separator.size(), separator) == 0) return true;
    i += platform::IsCp932LeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1;
  }
  return false;
}

// The text broken into lines no wider than `width` on `window`: Japanese
// text has no blanks to break at, so any character may start a line, except
// the punctuation that closes one.
wxString WrapToWidth(wxWindow* window, const wxString& text, int width) {
  static const wxString kNoLineStart = wxString::FromUTF8("、。，．」』）");
  wxString out, line;
  for (const wxUniChar c : text) {
    const wxString longer = line + c;
    // The first character of a line goes in even if it alone is too wide, so no empty line arises.
    // Closing punctuation is kept on the line past the width: if ten characters fit and the
    // eleventh is 。, it stays and the twelfth starts the next line.
    if (!line.empty() && kNoLineStart.Find(c) == wxNOT_FOUND && window->GetTextExtent(longer).x > width) {
      out += line + '\n';
      line = c;
    } else {
      line = longer;
    }
  }
  return out + line;
}

}  // namespace

// ---- the name dialog -------------------------------------------------------

CUserNameDlg::CUserNameDlg(wxWindow* parent, platform::MessageBoxService& boxes)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(boxes) {
  // Dialog units of the 118 x 55 layout, wider where the label needs it.
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  auto* label = new wxStaticText(this, wxID_ANY, ToWx(kAskName), at(7, 7));
  const int width = std::max(size(118, 0).x, label->GetSize().x + 2 * at(7, 0).x);
  const int inner = width - 2 * at(7, 0).x;
  nameEdit = new wxTextCtrl(this, IDC_NAME, wxString(), at(7, 18), wxSize(inner, -1));
  const wxSize button = size(48, 14);
  const int buttonTop = std::max(at(0, 35).y, nameEdit->GetRect().GetBottom() + 1 + at(0, 5).y);
  const int gap = at(4, 0).x;
  const int left = (width - 2 * button.x - gap) / 2;
  auto* ok = new wxButton(this, wxID_OK, "OK", wxPoint(left, buttonTop), button);
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), wxPoint(left + button.x + gap, buttonTop), button);
  ok->SetDefault();
  SetClientSize(width, std::max(size(0, 55).y, buttonTop + button.y + at(0, 6).y));

  // These take the place of the toolkit's own button handling, which would close the dialog with
  // wxID_OK before OnOK had checked the name.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) OnCancel();
    else e.Skip();
  });
}

void CUserNameDlg::OnInitDialog() {
  nameEdit->ChangeValue(ToWx(m_strName));
  SetTitle(ToWx(m_strCaption));
  CentreOnParent();
  nameEdit->SetFocus();
  nameEdit->SelectAll();
}

int CUserNameDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  return ShowModal() == kOK ? kOK : kCancel;
}

void CUserNameDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CUserNameDlg::Refuse(const char* text) {
  m_boxes.Show(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  nameEdit->SetFocus();
  nameEdit->SelectAll();
}

void CUserNameDlg::OnOK() {
  // Stored before the checks, so after a refusal and a cancel it holds the refused text; AskName
  // copies it on kOK alone.
  m_strName = platform::Utf8ToCp932(nameEdit->GetValue().utf8_string());
  if (m_strName.empty()) {
    Refuse(kAskName);
    return;
  }
  // The stored list would split such a name in two.
  if (HoldsSeparator(m_strName)) {
    Refuse(kHasSeparator);
    return;
  }
  // Names are compared byte by byte in CP932, so a full-width and a half-width spelling count as
  // two names. With no list set, duplicates are not tested.
  if (m_pUsers != nullptr && std::find(m_pUsers->begin(), m_pUsers->end(), m_strName) != m_pUsers->end()) {
    Refuse(kDuplicate);
    return;
  }
  Finish(kOK);
}

void CUserNameDlg::OnCancel() { Finish(kCancel); }

// ---- the users page --------------------------------------------------------

COptionPageUser::COptionPageUser(wxWindow* book, platform::MessageBoxService& boxes)
    : COptionPage(book, CSetOptionDlg::kUser, boxes) {
  wxStaticText* label = Label("名前：", 10, 10);
  m_comboUsers = new wxChoice(this, IDC_USERS, At(40, 8), wxSize(Size(130, 0).x, -1));
  Beside(label, m_comboUsers);
  const wxSize button = Size(60, 14);
  new wxButton(this, IDC_ADD, ToWx("新規登録(&A)"), At(10, 30), button);
  new wxButton(this, IDC_RENAME, ToWx("名前変更(&R)"), At(76, 30), button);
  new wxButton(this, IDC_DELETE, ToWx("消去(&D)"), At(142, 30), button);
  // The note lives inside its group box.
  auto* group = new wxStaticBox(this, wxID_ANY, ToWx(kNoteTitle), At(10, 56), Size(kWidth - 20, 70));
  auto* note = new wxStaticText(group, wxID_ANY, wxString(), At(6, 14));
  // The wrapping measures with the note's own font, so the control is made empty first. Its width
  // leaves 8 units at the right: the box is kWidth - 20 wide, the note starts at 6 and takes
  // kWidth - 34.
  note->SetLabel(WrapToWidth(note, ToWx(kNote), Size(kWidth - 34, 0).x));
  // The box holds the whole note.
  const int noteBottom = note->GetRect().GetBottom() + 1 + At(0, 8).y;
  if (group->GetClientSize().y < noteBottom)
    group->SetSize(-1, -1, -1, group->GetSize().y + noteBottom - group->GetClientSize().y);

  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelchangeUser(); }, IDC_USERS);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddUser(); }, IDC_ADD);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRenameUser(); }, IDC_RENAME);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteUser(); }, IDC_DELETE);
}

// Nothing waits here for the sheet to save, so leaving the page or pressing OK is not held up. The
// base class also calls this when the page is shown again, so the list stays as it was last
// filled.
bool COptionPageUser::UpdateData(bool) { return true; }

void COptionPageUser::OnInitDialog() {
  m_comboUsers->Clear();
  // A copy taken together with the combo entries, so that one index serves both. Without a list
  // both are empty.
  m_names = users != nullptr ? *users : std::vector<std::string>();
  for (const std::string& name : m_names) m_comboUsers->Append(Shown(name));
  const auto current =
      currentUser != nullptr ? std::find(m_names.begin(), m_names.end(), *currentUser) : m_names.end();
  // A current user missing from the list falls back to entry 0; with an empty list 0 < 0 fails and
  // nothing is selected.
  const int selected = current != m_names.end() ? static_cast<int>(current - m_names.begin()) : 0;
  m_comboUsers->SetSelection(selected < static_cast<int>(m_names.size()) ? selected : wxNOT_FOUND);
}

void COptionPageUser::Warn(const std::string& text) {
  m_boxes.Show(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

bool COptionPageUser::AskName(const char* caption, std::string& name) {
  CUserNameDlg dialog(this, m_boxes);
  dialog.m_strCaption = caption;
  dialog.m_strName = name;
  dialog.m_pUsers = users;
  if (dialog.DoModal() != kOK) return false;
  name = dialog.m_strName;
  return true;
}

// Runs for a choice made by the player; SetSelection in the other methods raises no event and so
// does not switch users.
void COptionPageUser::OnSelchangeUser() {
  const int selected = m_comboUsers->GetSelection();
  if (selected != wxNOT_FOUND && selectUser) selectUser(selected);
}

void COptionPageUser::OnAddUser() {
  std::string name;
  if (!AskName(kAddCaption, name)) return;
  // An unset operation counts as a refusal, and the page stays as it was.
  if (!addUser || !addUser(name)) return;
  // The list may have taken the user so far as well as the new name.
  OnInitDialog();
}

void COptionPageUser::OnDeleteUser() {
  if (m_comboUsers->GetCount() <= 1) {
    Warn(kCannotEmpty);
    return;
  }
  const int selected = m_comboUsers->GetSelection();
  if (selected == wxNOT_FOUND) {
    Warn(kSelectName);
    return;
  }
  // A reference into m_names: it is used for the question and becomes invalid with the erase
  // below.
  const std::string& name = m_names[static_cast<size_t>(selected)];
  const std::string question = (name.empty() ? std::string(kUnnamedUser) : name) + kConfirmDelete;
  if (m_boxes.Show(question, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES) return;
  if (!deleteUser || !deleteUser(selected)) return;
  m_names.erase(m_names.begin() + selected);
  m_comboUsers->Delete(static_cast<unsigned>(selected));
  // The next user moves into the freed place; after the last entry the one before it is taken. Of
  // three users, deleting 2 gives min(2, 1) = 1 and deleting 0 gives 0. At least one entry is
  // left, as the count was above 1.
  m_comboUsers->SetSelection(std::min(selected, static_cast<int>(m_comboUsers->GetCount()) - 1));
}

void COptionPageUser::OnRenameUser() {
  const int selected = m_comboUsers->GetSelection();
  if (selected == wxNOT_FOUND) {
    Warn(kSelectName);
    return;
  }
  // A copy, since AskName writes the new name into it and m_names must keep the old one until the
  // rename has succeeded.
  std::string name = m_names[static_cast<size_t>(selected)];
  // A cancel returns here, before any user is switched.
  if (!AskName(kRenameCaption, name)) return;
  // Renaming acts on the current user: the selected one becomes current.
  if (selectUser) selectUser(selected);
  if (!renameUser || !renameUser(selected, name)) return;
  m_names[static_cast<size_t>(selected)] = name;
  m_comboUsers->SetString(static_cast<unsigned>(selected), Shown(name));
  m_comboUsers->SetSelection(selected);
}

}  // namespace kvs::ui
