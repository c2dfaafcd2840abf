#include "ui/dialogs/speed_test_dlg.h"

#include <algorithm>
#include <string>

#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::ui {

namespace {

// EndModal codes: the answer plus this, clear of the toolkit's own ids.
constexpr int kAnswerBase = 1000;

constexpr char kCaption[] = "速度計測";
constexpr char kText[] =
    "コンピュータの処理速度を測定しています。\n\n計測には最大で30秒ほどかかりますので、\nしばらくお待ちください。";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

}  // namespace

CSpeedTestDlg::CSpeedTestDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx(kCaption), wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_timer(this, kTimerId) {
  // Dialog units of the 180 x 76 layout; the text keeps its own size where
  // the font needs more room.
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  auto* text = new wxStaticText(this, wxID_ANY, ToWx(kText), at(10, 8));
  const int textBottom = std::max(text->GetRect().GetBottom() + 1, at(0, 42).y);
  const int width = std::max(size(180, 0).x, text->GetSize().x + 2 * at(10, 0).x);
  const wxSize bar = size(160, 10);
  progress = new wxGauge(this, IDC_PROGRESS, kProgressRange, wxPoint((width - bar.x) / 2, textBottom + at(0, 8).y),
                         bar, wxGA_HORIZONTAL | wxGA_SMOOTH);
  SetClientSize(width, progress->GetRect().GetBottom() + 1 + at(0, 10).y);

  Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { OnTimer(e.GetId()); });
  // No way out for the user: the measurement's answer ends the dialog.
  Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
    if (e.CanVeto()) e.Veto();
  });
  Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) return;
    e.Skip();
  });
}

CSpeedTestDlg::~CSpeedTestDlg() { StopTimer(); }

void CSpeedTestDlg::StopTimer() {
  m_timer.Stop();
  m_nTimer = 0;
}

bool CSpeedTestDlg::OnInitDialog() {
  progress->SetRange(kProgressRange);
  progress->SetValue(0);
  m_timer.Start(kTimerMs);
  m_nTimer = kTimerId;
  CentreOnParent();
  if (!measurement.start || !measurement.start(*this)) {
    StopTimer();
    return false;
  }
  return true;
}

int CSpeedTestDlg::DoModal() {
  platform::TrackModalRuns();
  m_answered = false;
  if (!OnInitDialog()) return -1;
  // An answer may come before the dialog is up when it is delivered at once.
  if (m_answered) return 0;
  m_running = true;
  const int code = ShowModal();
  m_running = false;
  return code == kAnswerBase ? 0 : -1;
}

void CSpeedTestDlg::OnTimer(int id) {
  if (id != kTimerId) return;
  progress->SetValue(std::min(progress->GetValue() + 1, progress->GetRange()));
}

void CSpeedTestDlg::OnSpeedTestResult(int speed) {
  if (m_answered) return;
  StopTimer();
  m_nResult = speed;
  m_answered = true;
  if (measurement.end) measurement.end();
  if (m_running) platform::EndModalRun(*this, kAnswerBase);
}

}  // namespace kvs::ui
