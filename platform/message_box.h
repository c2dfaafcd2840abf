// Every message box of the program goes through one service: the toolkit
// shows them in the program, a script answers them in tests.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvs::platform {

// Buttons (low four bits), icon and default button of a box.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;

  // UI thread: shows the box (CP932 text) and waits for the answer: the
  // button pressed; for the close box or Escape IDOK on an OK box, IDNO on
  // a yes/no box, else IDCANCEL; or the code given to Close.
  virtual int Show(const std::string& text, unsigned style) = 0;
  // Any thread: the box is shown on the UI thread once it next handles its
  // events; the caller does not wait and gets no answer.
  virtual void Post(const std::string& text, unsigned style) = 0;
  // UI thread: ends the box that Show is showing, which then answers the
  // given code. False when no box is shown.
  virtual bool Close(int answer) = 0;
  // UI thread: a box of the caller's own (CP932 text for the record);
  // `run` shows it modally and gives its answer. A script answers in its
  // place.
  virtual int ShowDialog(const std::string& /*text*/, const std::function<int()>& run) { return run(); }
};

// For tests: records every box and answers Show from a script.
class ScriptedMessageBoxService : public MessageBoxService {
 public:
  struct Box {
    std::string text;
    unsigned style = 0;
    bool posted = false;  // by Post, not Show
    bool dialog = false;  // by ShowDialog
    bool operator==(const Box&) const = default;
  };

  int Show(const std::string& text, unsigned style) override;
  void Post(const std::string& text, unsigned style) override;
  bool Close(int) override { return false; }
  // Answers from the script too; without a scripted answer 0 (the first
  // button). The dialog itself is not shown.
  int ShowDialog(const std::string& text, const std::function<int()>& run) override;

  // The next Show answers this; without a scripted answer Show answers
  // IDOK, or IDYES for a yes/no box.
  void Answer(int answer);
  std::vector<Box> Boxes() const;
  // Waits until at least count boxes were asked for; false on timeout.
  bool WaitForCount(std::size_t count, int timeout_ms) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Box> boxes_;
  std::deque<int> answers_;
};

}  // namespace kvs::platform
