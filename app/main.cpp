// kvshogi: one running program per user. A later start hands its request to
// the running one and ends; the first brings up the toolkit and the window.
// Records go over with absolute paths: the running program has a working
// folder of its own.
// Neither --help nor a handed-on request needs a display; the first start
// checks for one before the toolkit starts, which would trap without it.
#include <unistd.h>
#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame/kvs_app.h"
#include "app/recent_files.h"
#include "platform/gui/display_check.h"
#include "platform/instance/single_instance.h"

namespace {

constexpr const char kUsage[] = "usage: kvshogi [RECORD...]\n";
constexpr const char kHelp[] =
    "Opens the game record RECORD (KIF, KI2, CSA and the other record formats).\n"
    "When kvshogi runs already for this user, its window comes forward and opens\n"
    "RECORD there.\n"
    "Runs on X11 (XWayland under Wayland).\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --          what follows is a record's name even if it starts with '-'\n";

constexpr int kExitNoDisplay = 1;
constexpr int kExitUsage = 2;
// How long a start with records waits for a first start to open its channel.
constexpr int kStartingPatienceMs = 10000;

// The working folder; empty when it cannot be had (removed, too deep).
std::string WorkingFolder() {
  std::string folder;
  if (char* here = getcwd(nullptr, 0)) {
    folder = here;
    std::free(here);
  }
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  using kvs::platform::SingleInstance;
  kvs::platform::gui::ChooseX11Backend();

  std::vector<std::string> files;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.empty()) {
      continue;  // names no file
    } else if (options_end || arg[0] != '-') {
      files.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "kvshogi: unknown option '%s'\n%s", argv[i], kUsage);
      return kExitUsage;
    }
  }

  // Without a working folder the names stay as typed.
  if (const std::string cwd = WorkingFolder(); !cwd.empty()) {
    for (std::string& file : files) {
      if (!file.empty()) file = RecentFileList::Absolute(file, cwd);
    }
  }

  std::unique_ptr<SingleInstance> instance;
  if (std::optional<std::string> folder = kvs::platform::InstanceFolder()) {
    instance = std::make_unique<SingleInstance>(*folder, "kvshogi");
    // A record must not be lost while the first is still starting; a bare
    // start has nothing to lose.
    const SingleInstance::Start start =
        files.empty() ? instance->Acquire() : instance->AcquireWaiting({files}, kStartingPatienceMs);
    switch (start) {
      case SingleInstance::Start::kFirst:
        break;
      case SingleInstance::Start::kForwarded:
      case SingleInstance::Start::kStarting:
        return 0;
      case SingleInstance::Start::kFailed:
        instance.reset();  // run without the check
        break;
    }
  }
  if (std::optional<std::string> problem = kvs::platform::gui::DisplayProblem()) {
    std::fprintf(stderr, "kvshogi: %s\n", problem->c_str());
    return kExitNoDisplay;
  }
  wxApp::SetInstance(new CKVSApp(std::move(instance), std::move(files)));
  // The toolkit sees no arguments: names after "--" are not its options.
  int toolkit_argc = 1;
#ifdef NDEBUG
  // The toolkit's debug notes are for the developer's builds.
  wxLog::SetLogLevel(wxLOG_Info);
#endif
  return wxEntry(toolkit_argc, argv);
}
