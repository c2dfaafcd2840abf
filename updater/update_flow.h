// The whole update, run on a worker thread: unpack the package, find and
// confirm each edition's installed copy, replace its files, patch its books,
// extract voices, report, clean up. The window is reached only through
// UpdateUi, so tests can script the prompts.
#pragma once

#include <string>
#include <vector>

#include "updater/editions.h"

namespace kvs::updater {

// Controls of the update window.
enum UpdateControl : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdStep1 = 1007,
  kIdStep2 = 1008,
  kIdStep3 = 1009,
  kIdStep4 = 1010,
  kIdEdition = 1011,
  kIdPrompt = 1012,
};

// AskUser modes: OK only and wait; OK and Cancel and wait; neither, no wait.
enum AskMode : int { kAskOk = 0, kAskOkCancel = 4, kAskNone = -1 };

// Answers: OK, Cancel (also closing the window while a prompt waits).
enum Answer : int { kAnswerNone = 0, kAnswerOk = 1, kAnswerCancel = 2 };

class UpdateUi {
 public:
  virtual ~UpdateUi() = default;
  // Sets a control's text (CP932).
  virtual void SetItemText(int control, const std::string& text) = 0;
  // Shows a prompt (CP932) with the mode's buttons; for the waiting modes
  // blocks until OK or Cancel answers, then empties the prompt box.
  virtual int AskUser(const std::string& text, int mode) = 0;
  // Lets the user pick the edition's executable; false when cancelled.
  // The path is a file-system path (UTF-8).
  virtual bool ChooseExecutable(const Edition& edition, std::string* path) = 0;
};

struct UpdateOptions {
  std::string own_folder;  // the updater's folder
  std::string package;     // the package file
  std::string target;      // the installed copy's folder, when given
  std::string temp_root;   // where the work folder goes; empty: $TMPDIR or /tmp
  std::vector<Edition> editions;
};

// The code's text, then "\r\nError:" and the detail when there is one; waits
// for OK.
void ReportResult(UpdateUi& ui, int code, const std::string& detail = std::string());

// 0 with the folder of the edition's executable: the target folder when
// given, else the updater's own folder. Otherwise 4 (with a detail); with the
// single-edition flag the user is asked to browse until the program is found
// (0) or the browse is cancelled (1).
int FindInstalledCopy(UpdateUi& ui, const UpdateOptions& options, const Edition& edition,
                      bool single_edition, std::string* folder);

// 0 with the chosen file's folder when its name is the edition's executable
// name exactly; 1 cancelled; 4 another file (detail says which).
int BrowseForInstalledCopy(UpdateUi& ui, const Edition& edition, std::string* folder,
                           std::string* detail);

// 0 when the user confirms replacing files in the folder, else 1.
int ConfirmTarget(UpdateUi& ui, const std::string& folder, const Edition& edition);

// Runs the update; answers the final result code, which is the first
// edition failure (success only when all succeeded), 13 when nothing was
// updated, 14 when only the clean-up failed.
int RunUpdate(UpdateUi& ui, const UpdateOptions& options);

}  // namespace kvs::updater
