/*
 * Lets the user edit five header texts of a record, which the caller passes in and reads back as
 * CP932 strings. DoModal fills the boxes from the fields, and OnOK copies them back with line
 * breaks flattened before Finish ends the run. Cancelling leaves the fields as they were, because
 * UpdateData(true) runs only on OK. The fields, kEdits and m_edits share one index order, and the
 * code relies on it throughout.
 */
#include "ui/dialogs/kifu_info_dlg.h"

#include <locale.h>
#include <time.h>

#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

std::string FromWx(const wxString& text) { return platform::Utf8ToCp932(std::string(text.utf8_str())); }

// A header value must stay on its line: CR LF, CR, LF and tab each become
// one space. CP932 trail bytes never take these values.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A CR LF pair is consumed as one: c still holds the CR while i moves on to the LF, so
    // "A\r\nB" becomes "A B". The bound check covers a CR that ends the text.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
  return out;
}

// Places one label and its box in dialog units; the heights, 8 and 12, are the same for all five
// and are given in the constructor.
struct EditPlace {
  int id;
  const char* label;
  int labelX, labelY, labelW;
  int x, y, w;
};

// Dialog units of the 166 x 123 layout, in the order of the fields.
constexpr EditPlace kEdits[5] = {
    {CKifuInfoDlg::IDC_DATE, "対局日(&D)：", 7, 9, 44, 53, 7, 106},
    {CKifuInfoDlg::IDC_GOTE_NAME, "後手（上手）対局者名(&W)：", 7, 78, 152, 7, 87, 152},
    {CKifuInfoDlg::IDC_EVENT, "棋戦(&K)：", 7, 39, 44, 53, 37, 106},
    {CKifuInfoDlg::IDC_SENTE_NAME, "先手（下手）対局者名(&B)：", 7, 53, 152, 7, 62, 152},
    {CKifuInfoDlg::IDC_TITLE, "表題(&T)：", 7, 24, 44, 53, 22, 106},
};
// Top to bottom, for the tab order.
constexpr int kTabOrder[5] = {0, 4, 2, 3, 1};

}  // namespace

CKifuInfoDlg::CKifuInfoDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("棋譜情報"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  // Creation order sets the tab order, while the box is stored under its field index. The second
  // pass has i = 4, so the title box is the second stop but lands in m_edits[4].
  for (int i : kTabOrder) {
    const EditPlace& p = kEdits[i];
    new wxStaticText(this, wxID_ANY, ToWx(p.label), at(p.labelX, p.labelY), size(p.labelW, 8),
                     wxST_NO_AUTORESIZE);
    // Single line, scrolling sideways, no length limit.
    m_edits[i] = new wxTextCtrl(this, p.id, wxString(), at(p.x, p.y), size(p.w, 12));
  }
  new wxButton(this, IDC_TODAY, ToWx("今日の日付を設定(&S)"), at(7, 104), size(80, 14));
  auto* ok = new wxButton(this, wxID_OK, "OK", at(89, 104), size(34, 14));
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(125, 104), size(34, 14));
  ok->SetDefault();
  SetClientSize(size(166, 123));

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnToday(); }, IDC_TODAY);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CKifuInfoDlg::OnCharHook, this);
}

void CKifuInfoDlg::UpdateData(bool save) {
  // Has to list the fields in the order of kEdits; swapping two entries in one place alone would
  // exchange their texts.
  std::string* fields[5] = {&date, &goteName, &event, &senteName, &title};
  for (int i = 0; i < 5; ++i) {
    if (save) *fields[i] = OneLine(FromWx(m_edits[i]->GetValue()));
    else m_edits[i]->ChangeValue(ToWx(*fields[i]));
  }
}

void CKifuInfoDlg::OnInitDialog() {
  // Runs before the dialog shows, so values assigned to the fields after this point do not reach
  // the boxes.
  UpdateData(false);
  CentreOnParent();
}

int CKifuInfoDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  return ShowModal() == kOK ? kOK : kCancel;
}

void CKifuInfoDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CKifuInfoDlg::OnOK() {
  UpdateData(true);
  Finish(kOK);
}

void CKifuInfoDlg::OnCancel() { Finish(kCancel); }

std::string CKifuInfoDlg::FormatDate(std::time_t when) {
  // The weekday in the C library's own names, whatever the user's locale.
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // For the moment 0 in a UTC time zone the result is "1970/01/01(Thu) 00:00:00".
  struct tm local {};
  // Starts zeroed, so the function returns an empty string when the locale or the local time
  // cannot be obtained.
  char text[256] = {};
  if (c != static_cast<locale_t>(0) && localtime_r(&when, &local) != nullptr)
    strftime_l(text, sizeof text, "%Y/%m/%d(%a) %H:%M:%S", &local, c);
  // newlocale allocates on each call, so the object is released here; a null handle must not be
  // passed to freelocale.
  if (c != static_cast<locale_t>(0)) freelocale(c);
  return text;
}

// Index 0 is the date box. The date field itself changes only when OK copies the boxes back, so a
// later Cancel drops the new date.
void CKifuInfoDlg::OnToday() { m_edits[0]->ChangeValue(ToWx(FormatDate(time(nullptr)))); }

void CKifuInfoDlg::OnCharHook(wxKeyEvent& key) {
  if (key.GetKeyCode() == WXK_ESCAPE) OnCancel();
  else key.Skip();
}

}  // namespace kvs::ui
