#include "platform/messages/modal_run.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kvs::platform {

namespace {

class ModalRuns : public wxModalDialogHook {
 public:
  std::vector<wxDialog*> open;   // innermost last
  std::map<wxDialog*, int> ends;  // runs to end once they are innermost

  bool IsOpen(wxDialog* dialog) const { return std::find(open.begin(), open.end(), dialog) != open.end(); }

 protected:
  int Enter(wxDialog* dialog) override {
    open.push_back(dialog);
    return wxID_NONE;
  }

  void Exit(wxDialog* dialog) override {
    const auto it = std::find(open.rbegin(), open.rend(), dialog);
    if (it != open.rend()) open.erase(std::next(it).base());
    ends.erase(dialog);
    if (open.empty()) return;
    // The run below may be waiting for this one: end it from its own loop,
    // once this one has unwound.
    wxDialog* below = open.back();
    if (ends.count(below) == 0 || wxTheApp == nullptr) return;
    wxTheApp->CallAfter([this, below] {
      const auto end = ends.find(below);
      if (end == ends.end() || open.empty() || open.back() != below) return;
      const int code = end->second;
      ends.erase(end);
      if (below->IsModal()) below->EndModal(code);
    });
  }
};

ModalRuns* g_runs = nullptr;

}  // namespace

void TrackModalRuns() {
  if (g_runs != nullptr) return;
  g_runs = new ModalRuns;  // lives as long as the program; the toolkit keeps a pointer
  g_runs->Register();
}

void EndModalRun(wxDialog& dialog, int code) {
  if (!dialog.IsModal()) return;
  if (g_runs == nullptr || !g_runs->IsOpen(&dialog) || g_runs->open.back() == &dialog) {
    dialog.EndModal(code);
    return;
  }
  g_runs->ends[&dialog] = code;
  // The frame window's own hide: the dialog's would try to end the run now.
  dialog.wxTopLevelWindow::Show(false);
}

wxDialog* InnermostModalRun() {
  return g_runs == nullptr || g_runs->open.empty() ? nullptr : g_runs->open.back();
}

}  // namespace kvs::platform
