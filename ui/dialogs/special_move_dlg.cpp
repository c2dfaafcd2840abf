/*
 * Lets the user pick one special move from a drop-down list in a modal box. The caller sets index,
 * runs DoModal and reads index back when the answer is 1. UpdateData carries the selection between
 * that field and the list: once before the box is shown and once more when it is accepted. Both
 * buttons, Escape and the close box end the run through Finish.
 */
#include "ui/dialogs/special_move_dlg.h"

#include <algorithm>
#include <string>

#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

}  // namespace

CSpecialMoveDlg::CSpecialMoveDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("特殊指し手の挿入"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  // Dialog units of the 126 x 55 layout.
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  auto* label = new wxStaticText(this, wxID_ANY, ToWx("挿入する指し手の種類："), at(7, 7), size(112, 8),
                                 wxST_NO_AUTORESIZE);
  wxArrayString items;
  for (const char* text : kSpecialMoveTexts) items.Add(ToWx(text));
  m_kind = new wxChoice(this, IDC_KIND, at(7, 17), wxSize(size(112, 0).x, -1), items);
  auto* ok = new wxButton(this, wxID_OK, ToWx("挿入"), at(17, 35), size(44, 14));
  auto* cancel = new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(65, 35), size(44, 14));
  ok->SetDefault();

  // The toolkit's list needs room for its arrow beside the longest item:
  // when the layout's width is too narrow for that, the list and the
  // dialog grow by the same amount (at most half the width again) and the
  // buttons stay centred.
  const wxSize whole = size(126, 55);
  // If the layout gives the list 200 pixels and it wants 230, extra is 30 and the buttons move
  // right by 15. The lower bound of 0 keeps a list that already fits from shrinking.
  const int extra = std::clamp(m_kind->GetBestSize().x - m_kind->GetSize().x, 0, whole.x / 2);
  if (extra > 0) {
    m_kind->SetSize(m_kind->GetSize().x + extra, -1);
    label->SetSize(label->GetSize().x + extra, -1);
    for (wxButton* button : {ok, cancel}) button->Move(button->GetPosition().x + extra / 2, button->GetPosition().y);
  }
  SetClientSize(whole.x + extra, whole.y);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CSpecialMoveDlg::OnCharHook, this);
}

void CSpecialMoveDlg::UpdateData(bool save) {
  if (save) {
    const int selected = m_kind->GetSelection();
    index = selected == wxNOT_FOUND ? -1 : selected;
  } else {
    // The range test lets a caller pass -1 or a stale index and see an empty selection.
    m_kind->SetSelection(index >= 0 && index < static_cast<int>(m_kind->GetCount()) ? index : wxNOT_FOUND);
  }
}

void CSpecialMoveDlg::OnInitDialog() {
  UpdateData(false);
  CentreOnParent();
}

int CSpecialMoveDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  // Any end code other than kOK counts as a cancel.
  return ShowModal() == kOK ? kOK : kCancel;
}

void CSpecialMoveDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CSpecialMoveDlg::OnOK() {
  // The choice is stored before the run ends, so index is current when DoModal returns.
  UpdateData(true);
  Finish(kOK);
}

// The list is not read here, so index keeps the value it had before the run.
void CSpecialMoveDlg::OnCancel() { Finish(kCancel); }

void CSpecialMoveDlg::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) OnCancel();
  else event.Skip();
}

}  // namespace kvs::ui
