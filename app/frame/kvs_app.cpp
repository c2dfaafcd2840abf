#include "app/frame/kvs_app.h"

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/printdlg.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdlib>

#include "app/command_ids.h"
#include "app/links.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/frame/print_setup.h"
#include "app/frame/show_again_box.h"
#include "app/frame/version_info_dlg.h"
#include "app/window_rules.h"
#include "player/thinking_engine.h"
#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/messages/toolkit_windows.h"
#include "platform/paths.h"
#include "platform/ticks.h"
#include "platform/user_folders.h"

using namespace kvs::platform;

namespace {

constexpr char kTitle[] = "翠嶺将棋４Quor③ミナモ";
constexpr char kTextNoInstallFolder[] =
    "翠嶺将棋のインストールフォルダが取得できません。アクセス権限のない場所にインストールされていませんか？";
constexpr char kTextBadDesignFile[] =
    "翠嶺将棋の設定ファイル(data\\config.dat)が読み込めません。ファイルが壊れている可能性があります。";
constexpr char kTextNoThread[] =
    "コンピュータ用スレッドの作成に失敗しました。メモリが足りないか、システムが不安定だと考えられます。";
constexpr char kTextNoSoundMemory[] =
    "音声用メモリの確保に失敗しました。メモリ不足/音声ファイルの損傷か、音声ファイルがインストールされていないと思われます。\n"
    "駒音・読み上げ・秒読みなどの音声は出力されません。";
constexpr char kTextRecentFileGone[] = "棋譜ファイルが見つかりません。最近使ったファイルの一覧から削除します。\n";
constexpr char kTextPrintSetup[] = "ﾌﾟﾘﾝﾀの設定";
constexpr char kTextNoSoundCard[] =
    "サウンドカードを認識できませんでした。駒音・読み上げ・秒読みなどの音声は出力されません。";


// Set by SIGTERM, SIGHUP (the session ends) or SIGINT (Ctrl+C in the terminal): the frame closes without a
// refusal and the program ends in order.
std::atomic<int> g_endRequested{0};

void OnEndSignal(int) { g_endRequested.store(1); }

}  // namespace

CKVSApp::CKVSApp(std::unique_ptr<SingleInstance> instance, std::vector<std::string> files)
    : installFolder([] { return InstallFolder(); }),
      makeComputer([](EngineEntryPoints& engine, MessageBoxService& boxes) {
        return new ComputerCall(engine, boxes);
      }),
      makeSound([] { return new SoundManager(); }),
      instance_(std::move(instance)),
      files_(std::move(files)) {}

CKVSApp::~CKVSApp() { SaveAndRelease(); }

bool CKVSApp::OnInit() {
  // The toolkit's own command-line parsing is not used: main() took the
  // arguments.
  return InitInstance();
}

int CKVSApp::OnExit() {
  endWatch_.reset();
  SaveAndRelease();
  return wxApp::OnExit();
}

bool CKVSApp::Fail(const char* text) {
  boxes_->Show(text, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

bool CKVSApp::InitInstance() {
  SetAppName("kvshogi");
  TrackModalRuns();
  if (boxes_ == nullptr) {
    wxBoxes_ = std::make_unique<WxMessageBoxService>(kTitle);
    boxes_ = wxBoxes_.get();
  }

  // The machine: memory and the free space where the settings live.
  const int memory_mb = MegaBytes(machine.physicalMemory());
  const int free_mb = MegaBytes(machine.freeSpace(ConfigHome()));
  if (std::optional<std::string> warning = MachineCheckText(memory_mb, free_mb)) {
    if (boxes_->Show(*warning, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) {
      return false;
    }
  }
  std::srand(GetTickCount());

  if (!GetInstallFolder()) return Fail(kTextNoInstallFolder);
  m_store = std::make_unique<FileSettingsStore>();
  m_settings = std::make_unique<AppSettings>(m_store.get());
  LoadSettings();
  m_recentFiles.Load(*m_store);
  m_printSetup = std::make_unique<wxPageSetupDialogData>();
  LoadPrintSetup(*m_store, m_printSetup->GetPrintData());
  if (!m_config.Load(JoinPath(m_strInstallFolder, "data/configQ3.dat"))) {
    return Fail(kTextBadDesignFile);
  }
  engine_ = std::make_unique<ThinkingEngine>();
  m_pComputer = makeComputer(*engine_, *boxes_);
  if (m_pComputer == nullptr || !m_pComputer->HasThread()) {
    delete m_pComputer;
    m_pComputer = nullptr;
    return Fail(kTextNoThread);
  }

  doc_ = std::make_unique<CKVSDoc>(m_settings.get(), boxes_);
  doc_->SetLastFormat(&m_nLastFormat);
  doc_->m_installFolder = m_strInstallFolder;
  doc_->SetPathNameListener([this](const std::string& path) { AddRecentFile(path); });
  frame_ = new CMainFrame(doc_.get(), m_store.get(), boxes_, JoinPath(m_strInstallFolder, "bitmaps/toolbar"));
  frame_->SetHandler(cmd::ID_FILE_NEW, [this] { doc_->OnFileNew(); });
  // The caption follows the document's title.
  doc_->SetTitleListener([this] {
    if (frame_ != nullptr) frame_->UpdateTitle();
  });
  frame_->SetHandler(cmd::ID_FILE_OPEN, [this] { doc_->OnFileOpen(); });
  frame_->SetHandler(cmd::ID_FILE_SAVE, [this] { doc_->OnFileSave(); });
  frame_->SetHandler(cmd::ID_FILE_SAVE_AS, [this] { doc_->OnFileSaveAs(); });
  frame_->SetHandler(cmd::ID_SAVE_POSITION, [this] { doc_->OnSavePosition(); });
  frame_->SetHandler(cmd::ID_OPEN_MEISAKU_TSUME, [this] { doc_->OnOpenMeisakuTsume(); });
  frame_->SetHandler(cmd::ID_EDIT_HEADER, [this] { doc_->OnEditHeader(); });
  frame_->SetHandler(cmd::ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
  for (int i = 0; i < cmd::ID_FILE_MRU_COUNT; ++i) {
    frame_->SetHandler(cmd::ID_FILE_MRU_FILE1 + i, [this, i] { OpenRecentFile(static_cast<size_t>(i)); });
  }
  frame_->SetRecentFiles(m_recentFiles.Entries());
  frame_->SetHandler(cmd::ID_APP_EXIT, [this] { frame_->Close(); });
  frame_->SetHandler(cmd::ID_APP_ABOUT, [this] { OnAppAbout(); });
  frame_->SetHandler(cmd::ID_NORMAL_GAME, [this] { doc_->OnNormalGame(); });
  frame_->SetHandler(cmd::ID_TSUME_DOJO, [this] { doc_->OnTsumeDojo(); });
  frame_->SetHandler(cmd::ID_DAIDO_DOJO, [this] { doc_->OnDaidoDojo(); });
  frame_->SetHandler(cmd::ID_NINTEI, [this] { doc_->OnNintei(); });
  frame_->SetHandler(cmd::ID_SHOW_CERTIFICATES, [this] { doc_->OnShowCertificates(); });
  frame_->SetHandler(cmd::ID_OPTIONS, [this] { doc_->OnOptions(); });
  links_ = LoadAppLinks(JoinPath(m_strInstallFolder, "kvshogi.conf"));
  frame_->SetHandler(cmd::ID_HELP_HTML, [this] {
    Open(JoinPath(m_strInstallFolder, "help/quor3/index.html"), true);
  });
  const std::pair<int, std::string*> web[] = {{cmd::ID_PUBLISHER_WEB, &links_.publisherUrl},
                                              {cmd::ID_DEVELOPER_WEB, &links_.developerUrl},
                                              {cmd::ID_MATCH_SERVICE_WEB, &links_.matchServiceUrl}};
  for (const auto& [id, address] : web) {
    if (!address->empty()) frame_->SetHandler(id, [this, address] { Open(*address, false); });
  }
  SetTopWindow(frame_);

  // The board view fills the frame and finishes its start-up once the
  // window is up; the document redraws through it.
  CKVSView::Services services;
  services.doc = doc_.get();
  services.settings = m_settings.get();
  services.boxes = boxes_;
  services.startSound = [this] { return StartSound(); };
  services.computer = m_pComputer;
  services.sound = [this] { return m_pSound; };
  std::string folder = m_strInstallFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  auto* view = new CKVSView(folder, m_config, services);
  if (!view->Create(frame_)) {
    delete view;
  } else {
    doc_->SetView(view);
  }

  // A record that cannot be opened leaves the empty record.
  if (files_.empty() || !doc_->OnOpenDocument(files_.front())) doc_->OnNewDocument();
  frame_->UpdateTitle();

  frame_->ApplyPlacement(SW_SHOWNORMAL);
  frame_->ShowAsPlaced();
  frame_->DragAcceptFiles(true);
  frame_->Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& event) {
    // Opened once the drop is over: its boxes would keep the dragging
    // program waiting for the drop's end.
    if (event.GetNumberOfFiles() > 0) {
      CallAfter([this, path = event.GetFiles()[0].utf8_string()] { doc_->OnOpenDocument(path); });
    }
  });
  SingleInstance* instance = instance_.get();
  if (instance != nullptr) {
    // A later start (a record opened from the file manager, say): the window
    // comes forward and the first record named opens as if dropped on it.
    instance->Listen([this](const InstanceRequest& request) {
      std::string record = request.files.empty() ? std::string() : request.files.front();
      CallAfter([this, record = std::move(record)] {
        if (frame_ == nullptr) return;
        if (frame_->IsIconized()) frame_->Iconize(false);
        frame_->Raise();
        if (record.empty()) return;
        requestedRecord_ = record;
        OpenRequestedRecord();
      });
    });
  }
  frame_->SetOnDestroy([this, instance] {
    if (instance != nullptr) instance->StopListening();
    requestWait_.reset();
    requestedRecord_.clear();
    frame_ = nullptr;
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  endWatch_ = std::make_unique<wxTimer>();
  endWatch_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (g_endRequested.load() == 0 || frame_ == nullptr) return;
    // A modal box keeps its caller waiting on the stack, inside the frame's
    // windows: the boxes end first and the frame closes at a later tick.
    // A box under another ends once the upper one has returned.
    // The toolkit's own dialogs (files, printing, page set-up) run loops of
    // their own: they are cancelled as their Cancel button would.
    bool modal = CancelToolkitDialogs() > 0;
    modal = InnermostModalRun() != nullptr || modal;
    for (wxWindow* window : wxTopLevelWindows) {
      if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) {
        EndModalRun(*dialog, wxID_CANCEL);
        modal = true;
      }
    }
    if (modal) return;
    g_endRequested.store(0);
    frame_->Close(true);
  });
  endWatch_->Start(200);
  m_bInitialized = 1;
  return true;
}

void CKVSApp::OpenRequestedRecord() {
  if (requestedRecord_.empty() || frame_ == nullptr) return;
  // Opened under an open box, the record would change what the box's
  // caller works on: it waits for the boxes to close.
  bool modal = InnermostModalRun() != nullptr;
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal()) modal = true;
  }
  if (modal) {
    if (requestWait_ == nullptr) {
      requestWait_ = std::make_unique<wxTimer>();
      requestWait_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OpenRequestedRecord(); });
    }
    requestWait_->StartOnce(200);
    return;
  }
  const std::string path = std::move(requestedRecord_);
  requestedRecord_.clear();
  doc_->OnOpenDocument(path);
}

int CKVSApp::GetInstallFolder() {
  m_strInstallFolder = installFolder();
  return m_strInstallFolder.empty() ? 0 : 1;
}

int CKVSApp::LoadSettings() { return m_settings->Load(); }

int CKVSApp::SaveSettings() {
  // The block's save flushes the store, with these values in it.
  bool ok = m_recentFiles.Save(*m_store);
  if (m_printSetup) ok = SavePrintSetup(*m_store, m_printSetup->GetPrintData()) && ok;
  ok = m_settings->Save() != 0 && ok;
  return ok ? 1 : 0;
}

void CKVSApp::AddRecentFile(const std::string& path) {
  std::string cwd;
  if (char* here = getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  m_recentFiles.Add(RecentFileList::Absolute(path, cwd));
  if (frame_ != nullptr) frame_->SetRecentFiles(m_recentFiles.Entries());
}

void CKVSApp::OpenRecentFile(size_t index) {
  if (index >= m_recentFiles.Entries().size()) return;
  const std::string path = m_recentFiles.Entries()[index];
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::string text = kTextRecentFileGone;
    text += Utf8ToCp932(path);
    boxes_->Show(text, MB_OK | MB_ICONEXCLAMATION);
    m_recentFiles.Remove(index);
    if (frame_ != nullptr) frame_->SetRecentFiles(m_recentFiles.Entries());
    return;
  }
  // A record that cannot be read now stays listed: the file is there, and
  // the refusal may be the mode's.
  doc_->OnOpenDocument(path);
}

void CKVSApp::OnFilePrintSetup() {
  boxes_->ShowDialog(kTextPrintSetup, [this] {
    wxPageSetupDialog dialog(frame_, m_printSetup.get());
    const int answer = dialog.ShowModal();
    if (answer == wxID_OK) *m_printSetup = dialog.GetPageSetupDialogData();
    return answer;
  });
}

int CKVSApp::StartSound() {
  m_pSound = makeSound();
  const int result = m_pSound != nullptr ? m_pSound->GetStartResult() : 0;
  if (result == 0 || result == 1) {
    delete m_pSound;
    m_pSound = nullptr;
    // The warning can be switched off for the next runs by clearing its
    // check box; the setting is saved with the others at exit.
    int& warn = result == 0 ? m_settings->WarningSound0 : m_settings->WarningSound1;
    if (warn != 0) {
      warn = ShowWithShowAgainCheck(*boxes_, frame_, result == 0 ? kTextNoSoundMemory : kTextNoSoundCard, warn);
    }
  }
  return result;
}

void CKVSApp::SaveAndRelease() {
  if (m_bInitialized != 0) {
    m_bInitialized = 0;
    if (!SaveSettings()) boxes_->Show(kTextSettingsNotSaved, MB_OK | MB_ICONEXCLAMATION);
  }
  delete m_pComputer;
  m_pComputer = nullptr;
  delete m_pSound;
  m_pSound = nullptr;
}

void CKVSApp::Open(const std::string& target, bool is_file) {
  // A failure found later is told on the UI thread, while the program runs.
  auto told_later = [](const std::string& text) {
    if (wxTheApp == nullptr) return;
    wxTheApp->CallAfter([text] {
      auto* app = dynamic_cast<CKVSApp*>(wxTheApp);
      if (app != nullptr && app->boxes_ != nullptr) app->boxes_->Show(text, MB_OK | MB_ICONEXCLAMATION);
    });
  };
  if (std::optional<std::string> failure = OpenWithShell(target, is_file, told_later)) {
    boxes_->Show(*failure, MB_OK | MB_ICONEXCLAMATION);
  }
}

void CKVSApp::OnAppAbout() {
  const MemoryStatus m = machine.memoryStatus();
  char memory[128];
  std::snprintf(memory, sizeof memory, "Total:%dMB+%dMB  Avail:%dMB+%dMB",
                MegaBytes(m.totalPhysical), MegaBytes(m.totalSwap), MegaBytes(m.availablePhysical),
                MegaBytes(m.availableSwap));
  const std::string os = Utf8ToCp932(machine.systemName());
  // The box's texts, for the record of a scripted run.
  std::string text = kTitle;
  text += "\nVersion: 1.01\n";
  text += Utf8ToCp932(links_.publisherName);
  text += "\n";
  text += Utf8ToCp932(links_.developerName);
  text += "\n\nＯＳ：";
  text += os;
  text += "\nメモリ：";
  text += memory;
  boxes_->ShowDialog(text, [&] {
    CVersionInfoDlg dialog(frame_, links_, os, memory, [this](const std::string& address) { Open(address, false); },
                           JoinPath(m_strInstallFolder, "bitmaps/toolbar/program.png"));
    return dialog.ShowModal();
  });
}
