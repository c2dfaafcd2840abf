// updater: applies an update package to an installed copy of the game.
//   updater [--target FOLDER] [--editions FILE] [PACKAGE]
// PACKAGE defaults to updpack.dat beside the updater, FILE to
// updater-editions.txt beside it. The exit status is the result code; a
// wrong command line and a missing display end as interrupted (1), before
// the toolkit starts.
#include <wx/wx.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/charset.h"
#include "platform/gui/display_check.h"
#include "platform/paths.h"
#include "updater/update_result.h"
#include "updater/update_window.h"

namespace {

using namespace kvs::updater;

constexpr const char kUsage[] = "usage: updater [--target FOLDER] [--editions FILE] [PACKAGE]\n";
constexpr const char kHelp[] =
    "Applies the update PACKAGE (default: updpack.dat beside the updater) to the\n"
    "copy of kvshogi in FOLDER (default: the updater's own folder, else one chosen\n"
    "in a dialog). FILE is the edition table (default: updater-editions.txt beside\n"
    "the updater). The exit status is the result code: 0 updated, 13 nothing\n"
    "updated.\n"
    "\n"
    "  --target FOLDER   the installed copy to update\n"
    "  --editions FILE   the edition table\n"
    "  -h, --help        show this help and exit\n";

// What the command line asks for: an update (with its edition table), the
// help, or nothing for a wrong line (after saying why).
struct CommandLine {
  bool help = false;
  UpdateOptions options;
  std::string editions;
};

std::optional<CommandLine> ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  line.options.own_folder = kvs::platform::InstallFolder();
  line.options.package = kvs::platform::JoinPath(line.options.own_folder, "updpack.dat");
  line.editions = kvs::platform::JoinPath(line.options.own_folder, "updater-editions.txt");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--target" || arg == "--editions") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "updater: option '%s' needs a value\n%s", argv[i], kUsage);
        return std::nullopt;
      }
      (arg == "--target" ? line.options.target : line.editions) = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      line.help = true;
      return line;
    } else if (!arg.empty() && arg[0] != '-') {
      line.options.package = arg;
    } else {
      std::fprintf(stderr, "updater: unknown option '%s'\n%s", argv[i], kUsage);
      return std::nullopt;
    }
  }
  return line;
}

class UpdaterApp : public wxApp {
 public:
  // The result code goes to *result, which outlives the application object.
  UpdaterApp(CommandLine line, int* result) : m_line(std::move(line)), m_result(*result) {}

  bool OnInit() override {
    m_result = kUpdInterrupted;
    std::string error;
    if (!LoadEditionTable(m_line.editions, &m_line.options.editions, &error)) {
      wxMessageBox(wxString::FromUTF8(error), Utf8("致命的なエラー"), wxOK | wxICON_WARNING);
      m_result = kUpdDataMissing;
      return false;
    }
    auto* window = new UpdateWindow(m_line.options);
    window->Show();
    window->StartUpdate([this](int result) { m_result = result; });
    return true;
  }

  int OnRun() override {
    wxApp::OnRun();
    return m_result;
  }

 private:
  static wxString Utf8(const char* cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }
  CommandLine m_line;
  int& m_result;
};

}  // namespace

int main(int argc, char** argv) {
  // Same back end as the game, so that one display check serves both.
  kvs::platform::gui::ChooseX11Backend();
  std::optional<CommandLine> line = ParseCommandLine(argc, argv);
  if (!line) return kUpdInterrupted;
  if (line->help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (std::optional<std::string> problem = kvs::platform::gui::DisplayProblem()) {
    std::fprintf(stderr, "updater: %s\n", problem->c_str());
    return kUpdInterrupted;
  }
  int result = kUpdInterrupted;
  wxApp::SetInstance(new UpdaterApp(std::move(*line), &result));
  // The command line is read above; the toolkit sees none of it.
  int toolkit_argc = 1;
  wxEntry(toolkit_argc, argv);
  return result;
}
