/*
 * Asks for a problem level in one of two small modal dialogs and hands the choice back through
 * m_nLevel. DoModal first puts the caller's level into the radio group, then runs the dialog; OnOK
 * reads the group back before Finish ends the run, and Answer narrows the result to the documented
 * codes. Leaving by cancel or reset does not write m_nLevel. The second dialog also shows the
 * caller's money text and can answer with a reset, but it changes no progress or money itself:
 * that is left to the caller.
 */
#include "ui/dialogs/dojo_level_dlg.h"

#include <algorithm>
#include <span>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;
constexpr int kReset = 6;

constexpr char kResetQuestion[] =
    "初級・上級の全問題が解いていない状態に設定され、所持金も最初の状態に戻ります。本当によろしいですか";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// One radio button of the level group, at least as wide as its text.
wxRadioButton* LevelRadio(wxDialog* dialog, int id, const char* text, wxPoint at, wxSize size, bool first) {
  // wxRB_GROUP on the first button opens a group that the following radio buttons join, so the
  // creation order of the levels matters.
  auto* radio = new wxRadioButton(dialog, id, ToWx(text), at, size, first ? wxRB_GROUP : 0);
  // A label too long for its template width widens the button; -1 keeps the height as it is.
  radio->SetSize(std::max(size.GetWidth(), radio->GetBestSize().GetWidth()), -1);
  return radio;
}

// The toolkit cannot clear a whole group: a hidden member stands for "no
// level".
wxRadioButton* NoneRadio(wxDialog* dialog, wxPoint at) {
  // It has no wxRB_GROUP, so it joins the levels created just before it, and checking it unchecks
  // them.
  auto* none = new wxRadioButton(dialog, wxID_ANY, wxString(), at, wxDefaultSize);
  none->Hide();
  return none;
}

void ShowLevel(std::span<wxRadioButton* const> levels, wxRadioButton* none, int level) {
  // With three levels, 0..2 check a button; -1, the default, or 3 checks the hidden one instead.
  const bool known = level >= 0 && level < static_cast<int>(levels.size());
  (known ? levels[static_cast<std::size_t>(level)] : none)->SetValue(true);
}

// The checked level; the level as it was when none is checked.
int ReadLevel(std::span<wxRadioButton* const> levels, int level) {
  // The hidden button is not in the span, so it is never reported as a level. If the caller passed
  // -1 and nothing was clicked, OK gives -1 back.
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i]->GetValue()) return static_cast<int>(i);
  return level;
}

// Shared by both dialogs: centred on the main window, its size kept.
void InitDojoDialog(wxDialog& dialog) { dialog.CentreOnParent(); }

// Any other code the toolkit may end the dialog with, such as wxID_CANCEL, counts as a cancel.
int Answer(int result) { return result == kOK || result == kReset ? result : kCancel; }

}  // namespace

// ---- the mate-problem dojo ----

CTsumeDojoDlg::CTsumeDojoDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("詰将棋道場"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  // Dialog units of the 150 x 90 layout.
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  m_levels[0] = LevelRadio(this, IDC_LEVEL0, "初級（３～５手詰）", at(20, 10), size(110, 10), true);
  m_levels[1] = LevelRadio(this, IDC_LEVEL1, "中級（７～９手詰）", at(20, 26), size(110, 10), false);
  m_levels[2] = LevelRadio(this, IDC_LEVEL2, "上級（１１～１７手詰）", at(20, 42), size(110, 10), false);
  m_none = NoneRadio(this, at(20, 42));
  auto* ok = new wxButton(this, wxID_OK, ToWx("対戦開始"), at(20, 66), size(50, 14));
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(80, 66), size(50, 14));
  ok->SetDefault();
  // GetRight is the last pixel inside the button, hence the + 1; the left margin of 20 units is
  // then repeated on the right. With a right edge of 279 and a margin of 40 pixels, 320 are
  // needed.
  const int needed = m_levels[2]->GetRect().GetRight() + 1 + at(20, 0).x;
  SetClientSize(std::max(size(150, 90).GetWidth(), needed), size(150, 90).GetHeight());

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kCancel); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) Finish(kCancel);
    else event.Skip();
  });
}

int CTsumeDojoDlg::DoModal() {
  platform::TrackModalRuns();
  // Done on each run, so the same dialog object can be shown again with another level.
  ShowLevel(m_levels, m_none, m_nLevel);
  InitDojoDialog(*this);
  return Answer(ShowModal());
}

void CTsumeDojoDlg::OnOK() {
  // The level must be stored before Finish, as the caller reads it once DoModal returns.
  m_nLevel = ReadLevel(m_levels, m_nLevel);
  Finish(kOK);
}

// The start button, cancel, Escape and the close box all leave through here.
void CTsumeDojoDlg::Finish(int result) { platform::EndModalRun(*this, result); }

// ---- the street-shogi dojo ----

CDaidoDojoDlg::CDaidoDojoDlg(wxWindow* parent, platform::MessageBoxService& boxes)
    : wxDialog(parent, wxID_ANY, ToWx("大道棋道場"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(boxes) {
  // Dialog units of the 170 x 92 layout.
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  m_levels[0] = LevelRadio(this, IDC_LEVEL0, "初級　（懸賞金：１０００Ｇ）", at(16, 10), size(138, 10), true);
  m_levels[1] = LevelRadio(this, IDC_LEVEL1, "上級　（懸賞金：２０００Ｇ）", at(16, 26), size(138, 10), false);
  m_none = NoneRadio(this, at(16, 26));
  new wxStaticText(this, wxID_ANY, ToWx("所持金："), at(16, 47), size(34, 8), wxST_NO_AUTORESIZE);
  // Left empty until DoModal fills it; the fixed size keeps a new amount from resizing the
  // control.
  m_money = new wxStaticText(this, IDC_MONEY, wxString(), at(52, 47), size(60, 8), wxST_NO_AUTORESIZE);
  new wxButton(this, IDC_RESET, ToWx("リセット"), at(118, 44), size(44, 14));
  auto* ok = new wxButton(this, wxID_OK, ToWx("対戦開始"), at(27, 70), size(50, 14));
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(93, 70), size(50, 14));
  ok->SetDefault();
  // The wider of the two radio buttons decides, with 8 units left free beside it. Only the width
  // can grow; the height stays at the template's 92 units.
  const int needed = std::max(m_levels[0]->GetRect().GetRight(), m_levels[1]->GetRect().GetRight()) + 1 + at(8, 0).x;
  SetClientSize(std::max(size(170, 92).GetWidth(), needed), size(170, 92).GetHeight());

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kCancel); }, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, IDC_RESET);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) Finish(kCancel);
    else event.Skip();
  });
}

int CDaidoDojoDlg::DoModal() {
  platform::TrackModalRuns();
  ShowLevel(m_levels, m_none, m_nLevel);
  // Copied into the label here, so m_strMoney has to be set before DoModal; a change during the
  // run is not shown.
  m_money->SetLabel(ToWx(m_strMoney));
  InitDojoDialog(*this);
  return Answer(ShowModal());
}

void CDaidoDojoDlg::OnOK() {
  m_nLevel = ReadLevel(m_levels, m_nLevel);
  Finish(kOK);
}

void CDaidoDojoDlg::OnReset() {
  // Any answer but yes leaves the dialog open with its selection unchanged. After yes the run ends
  // without ReadLevel, so a level clicked before the reset is not passed on.
  if (m_boxes.Show(kResetQuestion, platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES)
    Finish(kReset);
}

void CDaidoDojoDlg::Finish(int result) { platform::EndModalRun(*this, result); }

}  // namespace kvs::ui
