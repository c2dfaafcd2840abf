// The application object: brings the program up in order, owns the settings,
// the design file, the computer player and the sound, and shuts them down.
#pragma once

#include <wx/app.h>
#include <wx/cmndata.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/computer_call.h"
#include "app/kvs_doc.h"
#include "app/links.h"
#include "app/recent_files.h"
#include "app/sound_manager.h"
#include "platform/instance/machine.h"
#include "platform/instance/single_instance.h"
#include "platform/messages/wx_message_box.h"
#include "platform/settings_file/settings_file_store.h"
#include "ui/design_config.h"

class CMainFrame;
class wxTimer;

class CKVSApp : public wxApp {
 public:
  // `instance` holds the lock already (or is null when no lock could be
  // had); `files` are the records named on the command line.
  CKVSApp(std::unique_ptr<kvs::platform::SingleInstance> instance, std::vector<std::string> files);
  ~CKVSApp() override;

  bool OnInit() override;
  int OnExit() override;

  bool InitInstance();
  int GetInstallFolder();
  int LoadSettings();
  int SaveSettings();
  int StartSound();
  void SaveAndRelease();
  void OnAppAbout();
  // The printer set-up dialog; OK keeps its choice in m_printSetup.
  void OnFilePrintSetup();
  // Opens entry `index` of the recent-file list; an entry whose file is gone
  // is removed after a message.
  void OpenRecentFile(size_t index);

  int m_bInitialized = 0;
  std::string m_strInstallFolder;
  std::unique_ptr<kvs::platform::FileSettingsStore> m_store;
  std::unique_ptr<AppSettings> m_settings;
  kvs::ui::DesignConfig m_config;
  ComputerCall* m_pComputer = nullptr;
  SoundManager* m_pSound = nullptr;
  int m_nLastFormat = 0;
  // The records last opened, kept with the settings.
  RecentFileList m_recentFiles;
  // Paper, orientation and margins for printing, as the printer set-up last
  // left them; paper and orientation are kept with the settings. Made at
  // start-up, once the toolkit's printing is set up.
  std::unique_ptr<wxPageSetupDialogData> m_printSetup;

  // What start-up asks of the system; tests replace them.
  kvs::platform::MachineQueries machine = kvs::platform::MachineQueries::System();
  std::function<std::string()> installFolder;
  std::function<ComputerCall*(EngineEntryPoints&, kvs::platform::MessageBoxService&)> makeComputer;
  std::function<SoundManager*()> makeSound;
  // Boxes go here instead of the toolkit's when set before start-up.
  void SetMessageBoxes(kvs::platform::MessageBoxService* boxes) { boxes_ = boxes; }
  CMainFrame* Frame() const { return frame_; }
  CKVSDoc* Document() const { return doc_.get(); }

 private:
  bool Fail(const char* text);
  void Open(const std::string& target, bool is_file);
  void AddRecentFile(const std::string& path);
  // Opens the record a later start handed over, as a dropped file, once no
  // box is open.
  void OpenRequestedRecord();

  std::unique_ptr<kvs::platform::SingleInstance> instance_;
  std::vector<std::string> files_;
  std::unique_ptr<kvs::platform::WxMessageBoxService> wxBoxes_;
  kvs::platform::MessageBoxService* boxes_ = nullptr;
  std::unique_ptr<EngineEntryPoints> engine_;
  std::unique_ptr<CKVSDoc> doc_;
  CMainFrame* frame_ = nullptr;
  AppLinks links_;
  std::unique_ptr<wxTimer> endWatch_;
  // The record a later start handed over, waiting for open boxes to close.
  std::string requestedRecord_;
  std::unique_ptr<wxTimer> requestWait_;
};
