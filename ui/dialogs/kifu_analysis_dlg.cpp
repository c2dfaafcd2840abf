/*
 * Runs the dialog that asks which plies to analyse, how many seconds each gets and what to copy
 * into the record. The public fields carry the data both ways: DoModal copies them into the
 * controls through OnInitDialog, and OnOK reads them back through UpdateData, then checks the
 * range. Finish ends the modal run with 1 or 2, which DoModal passes on. The caller sets lastPly
 * and the other fields before DoModal. A refused OK may already have changed some fields, so they
 * count as an answer only after 1.
 */
#include "ui/dialogs/kifu_analysis_dlg.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include <wx/stattext.h>

#include "platform/charset.h"
#include "ui/dialogs/digits_only.h"
#include "platform/messages/modal_run.h"
#include "platform/number_text.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;
constexpr int kMinSeconds = 1;
constexpr int kMaxSeconds = 65535;

constexpr char kNotANumber[] = "整数を入力してください。";
constexpr char kBadRange[] = "範囲指定が不正です。開始手数が０未満、もしくは終了手数を超えています";
// A printf format: OnOK puts lastPly in place of %d, so a literal percent sign added here would
// have to be doubled.
constexpr char kPastLastPly[] = "範囲指定が不正です。終了手数が最大値(%d)を超えています";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

}  // namespace

CKifuAnalysisDlg::CKifuAnalysisDlg(wxWindow* parent, platform::MessageBoxService& boxes)
    : wxDialog(parent, wxID_ANY, ToWx("棋譜解析"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(boxes) {
  // Dialog units of the 158 x 143 layout.
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  auto label = [&](const char* text, int x, int y, int w) {
    new wxStaticText(this, wxID_ANY, ToWx(text), at(x, y), size(w, 8), wxST_NO_AUTORESIZE);
  };
  label("指定範囲内の双方の玉の詰みを検索します", 7, 7, 144);
  label("範囲：", 7, 22, 30);
  // wxRB_GROUP starts the group and the next two radio buttons join it by creation order. A radio
  // button created in between would become part of the same choice.
  m_rangeAll = new wxRadioButton(this, IDC_RANGE_ALL, ToWx("全て(&A)"), at(10, 33), size(60, 10), wxRB_GROUP);
  m_rangePart = new wxRadioButton(this, IDC_RANGE_PART, wxString(), at(10, 49), size(14, 10));
  // The toolkit cannot clear a whole group: this one stands for "neither".
  m_rangeNone = new wxRadioButton(this, wxID_ANY, wxString(), at(10, 49), size(14, 10));
  m_rangeNone->Hide();
  m_fromPly = new wxTextCtrl(this, IDC_FROM_PLY, wxString(), at(26, 47), size(28, 12));
  label("手目から", 56, 49, 32);
  m_toPly = new wxTextCtrl(this, IDC_TO_PLY, wxString(), at(90, 47), size(28, 12));
  label("手目まで", 120, 49, 32);
  label("1手あたり思考時間：", 7, 70, 78);
  m_seconds = new wxTextCtrl(this, IDC_SECONDS, wxString(), at(86, 68), size(36, 12));
  label("秒", 125, 70, 10);
  m_commentMates = new wxCheckBox(this, IDC_COMMENT_MATES, ToWx("詰みの有無をコメントに取り込む"), at(7, 87), size(144, 10));
  m_importLines = new wxCheckBox(this, IDC_IMPORT_LINES, ToWx("詰み手順を棋譜に取り込む"), at(7, 101), size(144, 10));
  auto* ok = new wxButton(this, wxID_OK, ToWx("解析開始"), at(26, 122), size(50, 14));
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(82, 122), size(50, 14));
  ok->SetDefault();
  for (wxTextCtrl* edit : {m_fromPly, m_toPly, m_seconds}) DigitsOnly(edit);
  SetClientSize(size(158, 143));

  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRangeAll(); }, IDC_RANGE_ALL);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRangePart(); }, IDC_RANGE_PART);
  // These handlers do not skip the event, so wxDialog's own OK and Cancel handling stays out and
  // ShowModal returns the codes given to Finish, not wxID_OK or wxID_CANCEL.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CKifuAnalysisDlg::OnCharHook, this);
}

// Writes *value only when the text parses; otherwise the field keeps its old number and the prompt
// has already been shown.
bool CKifuAnalysisDlg::ReadInt(wxTextCtrl* edit, int* value) {
  const std::optional<int32_t> read = platform::ParseInt32(std::string(edit->GetValue().utf8_str()));
  if (!read) {
    Fail(edit, kNotANumber);
    return false;
  }
  *value = *read;
  return true;
}

// The message comes first and the focus after it, so the user returns to the refused box with its
// text selected and typing replaces it.
void CKifuAnalysisDlg::Fail(wxTextCtrl* edit, const std::string& prompt) {
  m_boxes.Show(prompt, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  edit->SetFocus();
  edit->SelectAll();
}

bool CKifuAnalysisDlg::UpdateData(bool save) {
  if (!save) {
    m_commentMates->SetValue(commentMates != 0);
    m_importLines->SetValue(importLines != 0);
    // ChangeValue, unlike SetValue, sends no text event, so filling the boxes does not look like
    // user input.
    m_seconds->ChangeValue(wxString::Format("%d", seconds));
    (rangeMode == 0 ? m_rangeAll : rangeMode == 1 ? m_rangePart : m_rangeNone)->SetValue(true);
    m_fromPly->ChangeValue(wxString::Format("%d", fromPly));
    m_toPly->ChangeValue(wxString::Format("%d", toPly));
    return true;
  }
  commentMates = m_commentMates->GetValue() ? 1 : 0;
  importLines = m_importLines->GetValue() ? 1 : 0;
  if (!ReadInt(m_seconds, &seconds)) return false;
  // Both bounds are accepted. With 65536 typed, seconds already holds 65536 when the prompt
  // appears, while rangeMode and the plies are still the old ones.
  if (seconds < kMinSeconds || seconds > kMaxSeconds) {
    Fail(m_seconds, RangePrompt(kMinSeconds, kMaxSeconds));
    return false;
  }
  rangeMode = m_rangeAll->GetValue() ? 0 : m_rangePart->GetValue() ? 1 : -1;
  // Both boxes are read whatever rangeMode is, so they must hold numbers even for the whole
  // record. The && stops at the first failure, which gives one prompt at most.
  return ReadInt(m_fromPly, &fromPly) && ReadInt(m_toPly, &toPly);
}

void CKifuAnalysisDlg::EnableRange(bool enable) {
  m_fromPly->Enable(enable);
  m_toPly->Enable(enable);
}

void CKifuAnalysisDlg::OnInitDialog() {
  UpdateData(false);
  // Setting a radio button from code sends no event, so the ply boxes have to be matched to the
  // mode here.
  EnableRange(rangeMode == 1);
  CentreOnParent();
}

int CKifuAnalysisDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  // A result other than kOK counts as a cancel.
  return ShowModal() == kOK ? kOK : kCancel;
}

void CKifuAnalysisDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CKifuAnalysisDlg::OnOK() {
  if (!UpdateData(true)) return;
  // Only a partial range is checked. With lastPly 120, 0..120 and 5..5 pass, 10..9 gets kBadRange
  // and 0..121 gets kPastLastPly with 120 in its text.
  if (rangeMode == 1) {
    if (fromPly < 0 || toPly < fromPly) {
      m_boxes.Show(kBadRange, platform::MB_OK | platform::MB_ICONEXCLAMATION);
      return;
    }
    if (toPly > lastPly) {
      char text[256];
      std::snprintf(text, sizeof text, kPastLastPly, lastPly);
      m_boxes.Show(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
      return;
    }
  }
  Finish(kOK);
}

void CKifuAnalysisDlg::OnCancel() { Finish(kCancel); }

void CKifuAnalysisDlg::OnRangeAll() { EnableRange(false); }

void CKifuAnalysisDlg::OnRangePart() { EnableRange(true); }

void CKifuAnalysisDlg::OnCharHook(wxKeyEvent& event) {
  // The hook sees the key before the focused control does, so Escape cancels from any box; other
  // keys must be skipped on or typing would stop working.
  if (event.GetKeyCode() == WXK_ESCAPE) OnCancel();
  else event.Skip();
}

}  // namespace kvs::ui
