/*
 * Asks for the seconds used on a move and whether they apply to all moves. DoModal copies seconds
 * and allMoves into the controls, and OnOK reads them back through UpdateData and then refuses a
 * negative number. Both kinds of refusal go through Refuse and leave the dialog open. The fields
 * are an answer only when DoModal returns 1, since a refused negative value has already been
 * stored.
 */
#include "ui/dialogs/move_time_dlg.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <wx/stattext.h>

#include "platform/charset.h"
#include "ui/dialogs/digits_only.h"
#include "platform/messages/modal_run.h"
#include "platform/number_text.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

constexpr char kNotANumber[] = "整数を入力してください。";
constexpr char kNegative[] = "0以上の値を入力してください";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

}  // namespace

CMoveTimeDlg::CMoveTimeDlg(wxWindow* parent, platform::MessageBoxService& boxes)
    : wxDialog(parent, wxID_ANY, ToWx("時間設定"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(boxes) {
  // Dialog units of the 106 x 71 layout.
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  new wxStaticText(this, wxID_ANY, ToWx("現在の指し手にかかった時間："), at(7, 7), size(92, 8), wxST_NO_AUTORESIZE);
  m_seconds = new wxTextCtrl(this, IDC_SECONDS, wxString(), at(7, 18), size(50, 12));
  new wxStaticText(this, wxID_ANY, ToWx("秒"), at(60, 20), size(12, 8), wxST_NO_AUTORESIZE);
  // The check box takes the toolkit's own height (its mark does not fit in
  // the layout's 10 units), and its own width where the text needs more.
  m_allMoves = new wxCheckBox(this, IDC_ALL_MOVES, ToWx("全ての指し手に設定する(&A)"), at(7, 34),
                              wxSize(size(92, 0).x, -1));
  // Widens the box to its best width when the text needs more than 92 units and never narrows it;
  // -1 keeps the height it already has.
  m_allMoves->SetSize(std::max(m_allMoves->GetSize().x, m_allMoves->GetBestSize().x), -1);
  auto* ok = new wxButton(this, wxID_OK, "OK", at(7, 50), size(44, 14));
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(55, 50), size(44, 14));
  ok->SetDefault();
  DigitsOnly(m_seconds);
  SetClientSize(size(106, 71));

  // The events are not skipped, so wxDialog does not close itself on OK. Without that, a refused
  // value could not keep the dialog open.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CMoveTimeDlg::OnCharHook, this);
}

// Selects the whole text after the message, so the next digit typed replaces the refused value.
void CMoveTimeDlg::Refuse(const char* prompt) {
  m_boxes.Show(prompt, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  m_seconds->SetFocus();
  m_seconds->SelectAll();
}

bool CMoveTimeDlg::UpdateData(bool save) {
  if (!save) {
    m_seconds->ChangeValue(wxString::Format("%d", seconds));
    m_allMoves->SetValue(allMoves != 0);
    return true;
  }
  // Parsed before either field is written: text that is no number leaves both seconds and allMoves
  // as they were.
  const std::optional<int32_t> read = platform::ParseInt32(std::string(m_seconds->GetValue().utf8_str()));
  if (!read) {
    Refuse(kNotANumber);
    return false;
  }
  seconds = *read;
  allMoves = m_allMoves->GetValue() ? 1 : 0;
  return true;
}

void CMoveTimeDlg::OnInitDialog() {
  // The controls receive the fields only here, so the caller has to set them before DoModal.
  UpdateData(false);
  CentreOnParent();
}

int CMoveTimeDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  return ShowModal() == kOK ? kOK : kCancel;
}

void CMoveTimeDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CMoveTimeDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The sign is checked here and not in UpdateData, which stores -5 and answers true. Zero is
  // accepted.
  if (seconds < 0) {
    Refuse(kNegative);
    return;
  }
  Finish(kOK);
}

// Reads nothing from the controls; seconds and allMoves keep what they held, including values
// stored by an earlier refused OK.
void CMoveTimeDlg::OnCancel() { Finish(kCancel); }

void CMoveTimeDlg::OnCharHook(wxKeyEvent& event) {
  // Escape is taken before the focused control gets it; the other keys are skipped on so that
  // typing still reaches the box.
  if (event.GetKeyCode() == WXK_ESCAPE) OnCancel();
  else event.Skip();
}

}  // namespace kvs::ui
