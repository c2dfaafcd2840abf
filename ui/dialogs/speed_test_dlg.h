// The machine-speed measurement box: a progress bar that moves once a second
// while the computer measures, closed only by the answer or by a refused
// measurement.
#pragma once

#include <functional>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/timer.h>

namespace kvs::ui {

class CSpeedTestDlg;

// What the dialog needs from the computer player, set by the caller.
struct SpeedMeasurement {
  // Starts the measurement with `dialog` as the receiver of its answer and
  // answers true; false when the measurement is refused (the function has
  // shown its own message). The answer is delivered later on the UI thread
  // by calling dialog.OnSpeedTestResult(speed), typically from an event the
  // computer thread posts. Unset: refused.
  std::function<bool(CSpeedTestDlg& dialog)> start;
  // Called once the answer has arrived, before the dialog ends.
  std::function<void()> end;
};

// DoModal answers 0 when a measurement arrived (m_nResult holds it) and -1
// when the measurement was refused. Enter, Escape and the window manager's
// close do nothing.
class CSpeedTestDlg : public wxDialog {
 public:
  static constexpr int IDC_PROGRESS = 1161;
  static constexpr int kTimerId = 1234;
  static constexpr int kTimerMs = 1000;
  static constexpr int kProgressRange = 30;  // seconds, as the text says

  explicit CSpeedTestDlg(wxWindow* parent);
  ~CSpeedTestDlg() override;

  int DoModal();

  SpeedMeasurement measurement;
  int m_nResult = 0;          // the measured machine speed
  unsigned m_nTimer = 0;      // the running timer's id, 0 when none
  wxGauge* progress = nullptr;

  // Starts the progress and the measurement; false when it was refused.
  bool OnInitDialog();
  // One tick of the timer `id`: the progress bar moves on by one, up to its
  // end.
  void OnTimer(int id);
  // The measured speed (UI thread): the timer stops, the result is kept,
  // the measurement ends and so does the dialog.
  void OnSpeedTestResult(int speed);

 private:
  void StopTimer();

  wxTimer m_timer;
  bool m_answered = false;
  bool m_running = false;
};

}  // namespace kvs::ui
