/*
 * Drives one update from the first prompt to the final report. The package is unpacked into a work
 * folder, and the update files found there decide which editions are handled. For each of these
 * the installed copy is located and confirmed, then its file work runs and the outcome is shown.
 * One edition's failure does not stop the next; the first failure code is carried to the end,
 * where the work folder is removed and a single result is reported and returned.
 */
#include "updater/update_flow.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/charset.h"
#include "platform/paths.h"
#include "updater/package.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace kvs::updater {

namespace {

const char kMarkCurrent[] = "⇒";
const char kMarkDone[] = "●";

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Shown(const std::string& utf8_path) { return kvs::platform::Utf8ToCp932(utf8_path); }

}  // namespace

void ReportResult(UpdateUi& ui, int code, const std::string& detail) {
  std::string text = UpdateResultText(code);
  if (!detail.empty()) text += "\r\nError:" + detail;
  ui.AskUser(text, kAskOk);
}

int BrowseForInstalledCopy(UpdateUi& ui, const Edition& edition, std::string* folder,
                           std::string* detail) {
  std::string chosen;
  if (!ui.ChooseExecutable(edition, &chosen)) return kUpdInterrupted;
  size_t slash = chosen.rfind('/');
  std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  // The comparison is byte for byte, so a name that differs in case is refused.
  if (name != edition.exe || !IsRegularFile(chosen)) {
    *detail = Shown(chosen) + ": " + Shown(edition.exe) + " ではありません";
    return kUpdNotFound;
  }
  *folder = slash == std::string::npos ? std::string(".") : chosen.substr(0, slash);
  // A file directly under the root, such as "/app", has nothing before its slash, so the folder
  // has to be put back as "/".
  if (folder->empty()) *folder = "/";
  return kUpdOk;
}

int FindInstalledCopy(UpdateUi& ui, const UpdateOptions& options, const Edition& edition,
                      bool single_edition, std::string* folder) {
  const std::string candidate = options.target.empty() ? options.own_folder : options.target;
  const std::string exe = kvs::platform::JoinPath(candidate, edition.exe);
  if (IsRegularFile(exe)) {
    *folder = candidate;
    return kUpdOk;
  }
  std::string detail = Shown(exe) + ": " + std::strerror(errno == 0 ? ENOENT : errno);
  // Browsing is offered when the package serves one edition. With several, an edition that is not
  // installed is passed over without a prompt.
  if (!single_edition) return kUpdNotFound;
  // Each round shows why the last place was refused, then asks again; a wrong choice refills
  // detail for the next report. The loop ends on a match or when the user cancels.
  for (;;) {
    ReportResult(ui, kUpdNotFound, detail);
    int r = BrowseForInstalledCopy(ui, edition, folder, &detail);
    if (r != kUpdNotFound) return r;
  }
}

int ConfirmTarget(UpdateUi& ui, const std::string& folder, const Edition& edition) {
  std::string text = edition.title + "を " + Shown(folder) +
                     " の下で見つけました。このフォルダのファイルを新しいファイルに置き換えますか？";
  return ui.AskUser(text, kAskOkCancel) == kAnswerOk ? 0 : 1;
}

namespace {

// One edition's file work; a result code.
int UpdateEdition(UpdateUi& ui, const std::string& work, const std::string& install, size_t row,
                  const Edition& edition, int version, std::string* log) {
  // The steps run in order and the first failure skips the rest. The patch is tried on books taken
  // as version 100, and a package without the patch file is no error. Voices are extracted for the
  // first edition in the options list, row 0, and not for later rows.
  int result = ApplyFileUpdates(kvs::platform::JoinPath(work, edition.update_file), install, log);
  if (result == kUpdOk && edition.HasBookPatch() && version == 100) {
    const std::string patch = kvs::platform::JoinPath(work, edition.patch_file);
    if (IsRegularFile(patch)) result = ApplyBookPatch(patch, install, log, edition);
  }
  if (result == kUpdOk && row == 0) result = ExtractVoices(install, log);
  (void)ui;
  return result;
}

int RunUpdateSteps(UpdateUi& ui, const UpdateOptions& options, bool* cancelled) {
  if (ui.AskUser("本修正モジュールを実行する前に、他のアプリケーションが終了していることを確認してください。よろしければ、ＯＫボタンを押してください。",
                 kAskOk) == kAnswerCancel) {
    *cancelled = true;  // the window was closed instead
    return kUpdInterrupted;
  }
  ui.SetItemText(kIdStep1, kMarkCurrent);

  std::string detail;
  std::string work;
  int result = MakeWorkFolder(options.temp_root, &work);
  if (result != kUpdOk) {
    ReportResult(ui, result);
    return result;
  }
  std::vector<std::string> members;
  result = UnpackPackage(options.package, work, &members, &detail);
  if (result != kUpdOk) {
    // The folder goes before the report, because the report waits for the user.
    RemoveWorkFolder(work);
    ReportResult(ui, result, detail);
    return result;
  }

  auto has_member = [&](const std::string& name) {
    for (const std::string& m : members) {
      if (m == name) return true;
    }
    return false;
  };
  // The number of editions this package serves. With 1, a missing program leads to browsing and a
  // failure is shown once, by the final report; with 2 or more, each failure is also shown under
  // its edition's title.
  size_t count = 0;
  for (const Edition& e : options.editions) count += has_member(e.update_file) ? 1 : 0;
  ui.SetItemText(kIdStep1, kMarkDone);

  int first_failure = kUpdOk;
  bool processed = false;
  for (size_t row = 0; row < options.editions.size(); ++row) {
    const Edition& edition = options.editions[row];
    if (!has_member(edition.update_file)) continue;
    ui.SetItemText(kIdEdition, edition.title);
    ui.SetItemText(kIdStep2, kMarkCurrent);
    ui.SetItemText(kIdStep3, "");
    std::string install;
    int found = FindInstalledCopy(ui, options, edition, count == 1, &install);
    if (found == kUpdNoMemory && first_failure == kUpdOk) first_failure = found;
    // An edition that is not found or not confirmed is skipped without counting as a failure.
    if (found != kUpdOk || ConfirmTarget(ui, install, edition) != 0) continue;

    processed = true;
    int version = 0;
    // Without a book patch the version stays 0 and the books are left alone. Mixed or unknown
    // books give a warning and are then treated as 100, so the patch is still attempted.
    if (edition.HasBookPatch() && CheckBookVersion(install, edition, &version) != kUpdOk) {
      ReportResult(ui, kUpdBookVersion);
      version = 100;
    }
    ui.SetItemText(kIdStep2, kMarkDone);
    ui.SetItemText(kIdStep3, kMarkCurrent);
    std::string log = "以下のファイルが更新されました";
    // kAskNone returns at once, so this text stays up during the file work and the empty text
    // after it clears it.
    ui.AskUser("しばらくお待ちください…", kAskNone);
    int edition_result = UpdateEdition(ui, work, install, row, edition, version, &log);
    ui.AskUser("", kAskNone);
    ui.SetItemText(kIdStep3, kMarkDone);
    if (edition_result == kUpdOk) {
      ui.AskUser(log, kAskOk);
    } else {
      if (first_failure == kUpdOk) first_failure = edition_result;
      // Each edition's failure is shown; the final report repeats the first.
      if (count > 1) ui.AskUser(edition.title + "：\r\n" + UpdateResultText(edition_result), kAskOk);
    }
  }

  ui.SetItemText(kIdStep4, kMarkCurrent);
  bool cleaned = RemoveWorkFolder(work);
  result = first_failure;
  // An edition's failure outranks both codes below. If every edition was skipped the result is 13
  // even when the work folder stays; 14 needs an update that succeeded.
  if (result == kUpdOk && !processed) result = kUpdNothingDone;
  if (result == kUpdOk && !cleaned) result = kUpdCleanupFailed;
  ui.SetItemText(kIdStep4, kMarkDone);
  ReportResult(ui, result);
  return result;
}

}  // namespace

int RunUpdate(UpdateUi& ui, const UpdateOptions& options) {
  bool cancelled = false;
  // This runs as the body of a worker thread, where an exception that escaped would end the
  // process.
  try {
    return RunUpdateSteps(ui, options, &cancelled);
  } catch (const std::bad_alloc&) {
    if (!cancelled) ReportResult(ui, kUpdNoMemory);
    return kUpdNoMemory;
  }
}

}  // namespace kvs::updater
