// updater: applies an update package to an installed copy of the game.
//   updater [--target FOLDER] [--editions FILE] [PACKAGE]
// PACKAGE defaults to updpack.dat beside the updater, FILE to
// updater-editions.txt beside it. The exit status is the result code.
#include <wx/wx.h>

#include "platform/charset.h"
#include "platform/paths.h"
#include "updater/update_result.h"
#include "updater/update_window.h"

namespace {

using namespace kvs::updater;

class UpdaterApp : public wxApp {
 public:
  bool OnInit() override {
    UpdateOptions options;
    options.own_folder = kvs::platform::InstallFolder();
    options.package = kvs::platform::JoinPath(options.own_folder, "updpack.dat");
    std::string editions = kvs::platform::JoinPath(options.own_folder, "updater-editions.txt");
    for (int i = 1; i < argc; ++i) {
      std::string arg(argv[i].utf8_str());
      if ((arg == "--target" || arg == "--editions") && i + 1 < argc) {
        std::string value(argv[++i].utf8_str());
        (arg == "--target" ? options.target : editions) = value;
      } else if (!arg.empty() && arg[0] != '-') {
        options.package = arg;
      } else {
        wxFprintf(stderr, "usage: updater [--target FOLDER] [--editions FILE] [PACKAGE]\n");
        m_result = kUpdInterrupted;
        return false;
      }
    }
    std::string error;
    if (!LoadEditionTable(editions, &options.editions, &error)) {
      wxMessageBox(wxString::FromUTF8(error), Utf8("致命的なエラー"), wxOK | wxICON_WARNING);
      m_result = kUpdDataMissing;
      return false;
    }
    auto* window = new UpdateWindow(options);
    window->Show();
    window->StartUpdate([this](int result) { m_result = result; });
    return true;
  }

  int OnRun() override {
    wxApp::OnRun();
    return m_result;
  }

  int OnExit() override { return m_result; }

 private:
  static wxString Utf8(const char* cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }
  int m_result = 0;
};

}  // namespace

wxIMPLEMENT_APP(UpdaterApp);
