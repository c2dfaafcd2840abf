// The update window: four step marks, the edition's title, a prompt box and
// OK / Cancel. The update runs on a worker thread, which reaches the
// controls only through calls queued to the UI thread and waits for the
// buttons while a prompt is open.
#pragma once

#include <wx/wx.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "updater/update_flow.h"

namespace kvs::updater {

class UpdateWindow : public wxDialog, public UpdateUi {
 public:
  explicit UpdateWindow(const UpdateOptions& options);
  ~UpdateWindow() override;

  // Starts the worker; when it ends the window destroys itself and
  // on_finish (if set) gets the result code on the UI thread.
  void StartUpdate(std::function<void(int)> on_finish);

  // UpdateUi, called on the worker thread.
  void SetItemText(int control, const std::string& text) override;
  int AskUser(const std::string& text, int mode) override;
  bool ChooseExecutable(const Edition& edition, std::string* path) override;

  wxButton* ok_button() const { return m_ok; }
  wxButton* cancel_button() const { return m_cancel; }
  wxTextCtrl* prompt_box() const { return m_prompt; }
  wxStaticText* item(int control) const;
  // True while a prompt waits for OK or Cancel.
  bool PromptWaiting();

 private:
  void OnButton(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void Answer(int answer);
  void ShowPrompt(const wxString& text, int mode, long serial);

  UpdateOptions m_options;
  wxTextCtrl* m_prompt = nullptr;
  wxButton* m_ok = nullptr;
  wxButton* m_cancel = nullptr;
  std::map<int, wxStaticText*> m_items;

  std::thread m_worker;
  bool m_finished = false;  // UI thread only
  std::function<void(int)> m_on_finish;

  // The open prompt, shared by the two threads.
  std::mutex m_mutex;
  std::condition_variable m_answered_cv;
  long m_serial = 0;          // prompts asked so far
  long m_shown_serial = -1;   // the prompt whose buttons are up
  bool m_waiting = false;     // a prompt waits for an answer
  bool m_answered = false;
  int m_answer = kAnswerNone;
  bool m_chooser_done = false;
  bool m_chooser_ok = false;
  std::string m_chosen;
};

}  // namespace kvs::updater
