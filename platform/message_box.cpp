/*
 * Stands in for real boxes by recording each request and taking answers from one queue, first in,
 * first out, that Show and ShowDialog share. Post records without using up an answer. One mutex
 * guards both lists, so a test thread can wait for boxes raised elsewhere.
 */
#include "platform/message_box.h"

#include <thread>  // durations; <chrono> itself does not build with the CP932 charset

namespace kvs::platform {

int ScriptedMessageBoxService::Show(const std::string& text, unsigned style) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.push_back({text, style, false});
  added_.notify_all();
  if (!answers_.empty()) {
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // The mask strips icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves
  // 0x4 and answers IDYES.
  const unsigned buttons = style & 0xF;
  return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

int ScriptedMessageBoxService::ShowDialog(const std::string& text, const std::function<int()>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.push_back({text, 0, false, true});
  added_.notify_all();
  if (answers_.empty()) return 0;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedMessageBoxService::Post(const std::string& text, unsigned style) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.push_back({text, style, true});
  added_.notify_all();
}

void ScriptedMessageBoxService::Answer(int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

std::vector<ScriptedMessageBoxService::Box> ScriptedMessageBoxService::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

bool ScriptedMessageBoxService::WaitForCount(std::size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count covers boxes recorded before the call, so an early box is not missed.
  return added_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return boxes_.size() >= count; });
}

}  // namespace kvs::platform
