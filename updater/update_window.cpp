/*
 * Shows the update's progress and prompts in a dialog while the work runs on a second thread. The
 * worker's calls do not touch the controls directly; they post closures with CallAfter, which the
 * GUI thread runs in the order posted. Where an answer is needed the worker sleeps on a condition
 * variable until a button, the close box or the file dialog supplies it. The prompt and chooser
 * state passed between the threads is guarded by one mutex.
 */
#include "updater/update_window.h"

#include <wx/filedlg.h>
#include <wx/statline.h>

#include "platform/charset.h"

namespace kvs::updater {

namespace {

wxString FromCp932(const std::string& text) {
  return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(text));
}

}  // namespace

UpdateWindow::UpdateWindow(const UpdateOptions& options)
    : wxDialog(nullptr, wxID_ANY, FromCp932("翠嶺将棋アップデート"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      m_options(options) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* steps = new wxFlexGridSizer(2, wxSize(6, 4));
  // Adds one grid row, a mark and its label. The mark starts empty and is kept in m_items for
  // SetItemText; wxST_NO_AUTORESIZE holds its width when the text changes.
  auto add_step = [&](int id, const char* label) {
    auto* mark = new wxStaticText(this, id, wxString(), wxDefaultPosition, ConvertDialogToPixels(wxSize(10, -1)),
                                  wxST_NO_AUTORESIZE);
    m_items[id] = mark;
    steps->Add(mark, 0, wxALIGN_CENTER_VERTICAL);
    steps->Add(new wxStaticText(this, wxID_ANY, FromCp932(label)), 0, wxALIGN_CENTER_VERTICAL);
  };
  add_step(kIdStep1, "アップデートデータの展開");
  // Fills the mark column, so that the edition row lands under the labels.
  steps->AddSpacer(0);
  auto* edition_row = new wxBoxSizer(wxHORIZONTAL);
  edition_row->Add(new wxStaticText(this, wxID_ANY, FromCp932("対象となる翠嶺将棋：")), 0);
  auto* edition = new wxStaticText(this, kIdEdition, wxString());
  m_items[kIdEdition] = edition;
  edition_row->Add(edition, 1);
  steps->Add(edition_row, 1, wxEXPAND);
  add_step(kIdStep2, "翠嶺将棋の検索");
  add_step(kIdStep3, "翠嶺将棋のアップデート");
  add_step(kIdStep4, "終了処理");
  top->Add(steps, 0, wxALL | wxEXPAND, 10);
  top->Add(new wxStaticLine(this), 0, wxLEFT | wxRIGHT | wxEXPAND, 6);

  m_prompt = new wxTextCtrl(this, kIdPrompt, wxString(), wxDefaultPosition, ConvertDialogToPixels(wxSize(159, 56)),
                            wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxTE_WORDWRAP);
  top->Add(m_prompt, 1, wxALL | wxEXPAND, 6);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_ok = new wxButton(this, wxID_OK, "OK");
  m_cancel = new wxButton(this, wxID_CANCEL, FromCp932("キャンセル(&C)"));
  m_ok->SetDefault();
  // Both buttons stay disabled until ShowPrompt enables those its mode needs.
  m_ok->Disable();
  m_cancel->Disable();
  buttons->Add(m_ok, 0, wxRIGHT, 6);
  buttons->Add(m_cancel, 0);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  SetSizer(top);
  SetMinClientSize(ConvertDialogToPixels(wxSize(171, 147)));
  Fit();
  Centre();

  // Only the two buttons answer a prompt; nothing else of the window does.
  m_ok->Bind(wxEVT_BUTTON, &UpdateWindow::OnButton, this);
  m_cancel->Bind(wxEVT_BUTTON, &UpdateWindow::OnButton, this);
  Bind(wxEVT_CLOSE_WINDOW, &UpdateWindow::OnClose, this);
  // The dialog's own handlers for OK and Cancel would hide the window.
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_OK);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_CANCEL);
}

UpdateWindow::~UpdateWindow() {
  // Destroying a std::thread that is still joinable would end the process.
  if (m_worker.joinable()) m_worker.join();
}

void UpdateWindow::StartUpdate(std::function<void(int)> on_finish) {
  // Set before the thread starts, so the callback is in place however soon the update ends.
  m_on_finish = std::move(on_finish);
  m_worker = std::thread([this] {
    int result = RunUpdate(*this, m_options);
    CallAfter([this, result] {
      // Runs on the GUI thread. Posting this closure is the worker's last act, so the join is
      // short. The callback comes before Destroy, while the window still exists.
      if (m_worker.joinable()) m_worker.join();
      m_finished = true;
      if (m_on_finish) m_on_finish(result);
      Destroy();
    });
  });
}

wxStaticText* UpdateWindow::item(int control) const {
  auto it = m_items.find(control);
  return it == m_items.end() ? nullptr : it->second;
}

bool UpdateWindow::PromptWaiting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // True once the latest prompt is on screen, not merely requested.
  return m_waiting && m_shown_serial == m_serial;
}

void UpdateWindow::SetItemText(int control, const std::string& text) {
  // Converted here and captured by value, because the closure may run after the caller's text is
  // gone.
  wxString value = FromCp932(text);
  CallAfter([this, control, value] {
    if (wxStaticText* t = item(control)) {
      t->SetLabel(value);
      Layout();
      Refresh();
      Update();
    }
  });
}

void UpdateWindow::ShowPrompt(const wxString& text, int mode, long serial) {
  m_prompt->ChangeValue(text);
  m_ok->Enable(mode == kAskOk || mode == kAskOkCancel);
  m_cancel->Enable(mode == kAskOkCancel);
  if (mode == kAskOk || mode == kAskOkCancel) m_ok->SetFocus();
  // The serial is published last, when the text and buttons are already in place; from then on
  // Answer accepts a reply to this prompt.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_shown_serial = serial;
}

int UpdateWindow::AskUser(const std::string& text, int mode) {
  const bool wait = mode == kAskOk || mode == kAskOkCancel;
  long serial;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each prompt gets a new number. With prompt 7 requested and 6 still shown, a click meant for
    // 6 is refused; once ShowPrompt has stored 7, clicks count.
    serial = ++m_serial;
    m_waiting = wait;
    m_answered = false;
  }
  wxString value = FromCp932(text);
  CallAfter([this, value, mode, serial] { ShowPrompt(value, mode, serial); });
  int answer;
  if (!wait) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing was asked, so this is just the answer left by an earlier prompt.
    return m_answer;
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested under the lock, so an answer given before the wait is not lost, and
    // wake-ups without an answer are ignored.
    m_answered_cv.wait(lock, [this] { return m_answered; });
    m_waiting = false;
    answer = m_answer;
  }
  // Posted before the worker can ask again, so it runs ahead of the next ShowPrompt and cannot
  // wipe that prompt's text.
  CallAfter([this] {
    m_prompt->Clear();
    m_ok->Disable();
    m_cancel->Disable();
  });
  return answer;
}

void UpdateWindow::Answer(int answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Dropped when no prompt waits, when the newest one is not shown yet, or when it already has an
  // answer; the first answer stands.
  if (!m_waiting || m_shown_serial != m_serial || m_answered) return;
  m_answer = answer;
  m_answered = true;
  m_answered_cv.notify_all();
}

void UpdateWindow::OnButton(wxCommandEvent& event) {
  auto* button = wxDynamicCast(event.GetEventObject(), wxButton);
  if (button == nullptr || !button->IsEnabled()) return;
  if (button == m_ok) Answer(kAnswerOk);
  if (button == m_cancel) Answer(kAnswerCancel);
}

void UpdateWindow::OnClose(wxCloseEvent& event) {
  if (m_finished) {
    Destroy();
    return;
  }
  // An open prompt is cancelled (or acknowledged); while files are being
  // written the window stays.
  Answer(kAnswerCancel);
  if (event.CanVeto()) event.Veto();
}

bool UpdateWindow::ChooseExecutable(const Edition& edition, std::string* path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the dialog is posted; a true left from an earlier choice would end the wait
    // at once with the old path.
    m_chooser_done = false;
  }
  CallAfter([this, edition] {
    wxString exe = wxString::FromUTF8(edition.exe);
    wxFileDialog dialog(this, wxFileSelectorPromptStr, wxString(), exe,
                        FromCp932(edition.title + "実行ファイル") + "|" + exe,
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // The mutex is taken after ShowModal returns. The dialog runs its own event loop, and handlers
    // that lock the same mutex, such as Answer, would otherwise block the GUI thread.
    bool ok = dialog.ShowModal() == wxID_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chooser_ok = ok;
    m_chosen = ok ? std::string(dialog.GetPath().utf8_str()) : std::string();
    m_chooser_done = true;
    m_answered_cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m_mutex);
  // The same condition variable serves the prompts, so the wait tests its own flag.
  m_answered_cv.wait(lock, [this] { return m_chooser_done; });
  *path = m_chosen;
  return m_chooser_ok;
}

}  // namespace kvs::updater
