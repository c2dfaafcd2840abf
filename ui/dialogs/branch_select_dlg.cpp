#include "ui/dialogs/branch_select_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/settings.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "ui/pane_text.h"
#include "ui/picture_static.h"

namespace kvs::ui {

namespace {

constexpr int kCancel = -1;
constexpr char kCaption[] = "分岐選択";
constexpr char kSelectButton[] = "選択(&S)";
constexpr char kListFace[] = "ＭＳ明朝";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// The width a title bar needs to show the caption whole: its text in a bold
// face of the desktop's font, and room for the window manager's icon and
// three buttons, each about as wide as the bar is high.
int CaptionWidth(wxWindow& window, const wxString& caption) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.MakeBold();
  int width = 0, height = 0;
  window.GetTextExtent(caption, &width, &height, nullptr, nullptr, &font);
  return width + 4 * (height + 8) + 16;
}

}  // namespace

CBranchSelectDlg::CBranchSelectDlg(wxWindow* parent)
    // A caption and no close box: only a choice or Escape ends it.
    : wxDialog(parent, wxID_ANY, ToWx(kCaption), wxDefaultPosition, wxDefaultSize, wxCAPTION) {
  wxSize client = ConvertDialogToPixels(wxSize(67, 67));
  client.x = std::max(client.x, CaptionWidth(*this, ToWx(kCaption)));
  const int buttonHeight = ConvertDialogToPixels(wxSize(0, 12)).y;
  auto* select = new wxButton(this, wxID_OK, ToWx(kSelectButton), wxPoint(0, 0), wxSize(client.x, buttonHeight));
  select->SetDefault();
  m_list = new wxListBox(this, IDC_LIST, wxPoint(0, buttonHeight), wxSize(client.x, client.y - buttonHeight), 0,
                         nullptr, wxLB_SINGLE | wxLB_ALWAYS_SB | wxBORDER_SUNKEN | wxTAB_TRAVERSAL);
  SetClientSize(client);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); }, IDC_LIST);
  // Only a window manager could close it: that counts as Escape.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CBranchSelectDlg::OnCharHook, this);
}

void CBranchSelectDlg::OnInitDialog() {
  Move(x, y, wxSIZE_ALLOW_MINUS_ONE);
  const char* family = FittedFontFamily(kListFace);
  auto made = std::make_unique<wxFont>(
      wxFontInfo(kFontPoints).FaceName(family != nullptr ? wxString(family) : ToWx(kListFace)));
  m_list->SetFont(*made);
  KeepThinStrokes(*m_list);
  font = std::move(made);
  m_list->Clear();
  if (items != nullptr) {
    for (const std::string& item : *items) m_list->Append(ToWx(item));
  }
  // The keyboard starts in the list.
  m_list->SetFocus();
}

int CBranchSelectDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  return ShowModal();
}

void CBranchSelectDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CBranchSelectDlg::OnOK() {
  const int selected = m_list->GetSelection();
  if (selected == wxNOT_FOUND) return;
  Finish(selected);
}

void CBranchSelectDlg::OnCancel() { Finish(kCancel); }

void CBranchSelectDlg::OnCharHook(wxKeyEvent& key) {
  switch (key.GetKeyCode()) {
    case WXK_ESCAPE: OnCancel(); break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: OnOK(); break;
    default: key.Skip(); break;
  }
}

}  // namespace kvs::ui
