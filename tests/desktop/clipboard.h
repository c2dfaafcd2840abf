// Text put on the CLIPBOARD selection as an editor's copy puts it: a client
// of its own on the display owns the selection and answers requests for
// TARGETS, UTF8_STRING and STRING from a thread of its own, until it is
// dropped or another client takes the selection.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "desktop.h"

namespace kvs::desktop {

class ClipboardText {
 public:
  // Connects to the named display and takes CLIPBOARD with the text
  // (UTF-8; STRING is served only for ASCII). Throws std::runtime_error
  // when the display or the selection cannot be had within kGuardMs.
  ClipboardText(const std::string& display_name, std::string text);
  // Gives the selection up when still owned and closes the connection.
  ~ClipboardText();
  ClipboardText(const ClipboardText&) = delete;
  ClipboardText& operator=(const ClipboardText&) = delete;

  // Requests answered with the text so far.
  int served() const { return served_.load(); }
  // False once another client has taken the selection.
  bool owned() const { return owned_.load(); }

 private:
  void Serve();
  void Answer(const void* request);

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0, targets_ = 0, utf8_ = 0, timestamp_ = 0;
  unsigned long owned_since_ = 0;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owned_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

}  // namespace kvs::desktop
