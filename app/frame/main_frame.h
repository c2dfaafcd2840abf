// The program's main window: menus, tool bar, status bar and the stored
// placement. The tool bar stays at the top: the toolkit's bar does not float
// or dock elsewhere, so there is no bar state to keep.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/kvs_doc.h"
#include "app/window_rules.h"
#include "platform/message_box.h"
#include "platform/message_target.h"
#include "platform/settings_store.h"

constexpr uint32_t WM_FRAMEMOVED = 0x48F;

// The toolkit takes item numbers below 0x7FFF: commands are moved down into
// two free ranges and back.
constexpr int WxIdOf(int command) { return command >= 50000 ? command - 50000 : command - 30000; }
constexpr int CommandOfWxId(int id) { return id >= 7000 ? id + 50000 : id + 30000; }

// Tool-bar icons are square, this many pixels.
constexpr int kToolIconSize = 24;
// The icon file as a bitmap; not Ok when it is missing, unreadable or not of
// the icon size.
wxBitmap LoadToolIcon(const std::string& path);
// A tool's name drawn as its picture, for a button without its icon.
wxBitmap LabelBitmap(wxWindow* window, const wxString& label);

class CMainFrame : public wxFrame {
 public:
  // Status panes.
  enum { PANE_MODE, PANE_TURN, PANE_THINKING, PANE_EVAL, PANE_EMPTY, PANE_COUNT };

  // `icon_folder` holds the tool bar's icons (NAME.png, 24 x 24); a button
  // whose icon is missing shows its name instead.
  CMainFrame(CKVSDoc* doc, kvs::platform::SettingsStore* store,
             kvs::platform::MessageBoxService* boxes, const std::string& icon_folder = {});
  ~CMainFrame() override;

  // Applies the stored placement (or the first start's) and answers how to
  // show the frame.
  int ApplyPlacement(int start_show);
  // Shows the frame as ApplyPlacement decided.
  void ShowAsPlaced();
  // The placement as it would be stored now.
  WindowPlacement CurrentPlacement() const;
  // Brings the frame forward, restored when minimised.
  void Raise();

  // The board view's queue, once it exists; frame moves are posted to it.
  // The frame keeps the target alive; the view revokes it when it goes.
  void SetViewTarget(std::shared_ptr<kvs::platform::MessageTarget> target) { viewTarget_ = std::move(target); }
  // A target the caller keeps alive as long as the frame.
  void SetViewTarget(kvs::platform::MessageTarget* target) {
    viewTarget_ = std::shared_ptr<kvs::platform::MessageTarget>(target, [](kvs::platform::MessageTarget*) {});
  }
  // Called when the frame is destroyed (ends the single-instance channel).
  void SetOnDestroy(std::function<void()> on_destroy) { onDestroy_ = std::move(on_destroy); }
  // Commands that have a handler; the rest stay disabled.
  void SetHandler(int id, std::function<void()> handler);
  // A check mark for a command, asked at every menu update.
  void SetChecker(int id, std::function<bool()> checked);
  // A rule of the view's own for a command, asked at every menu update
  // besides the document's.
  void SetEnabler(int id, std::function<bool()> enabled);
  // A key pressed in another of the program's windows that is a menu
  // shortcut runs that command, as when pressed in the frame; false when it
  // is none.
  bool ForwardKey(const wxKeyEvent& key);
  // Puts the tool bar back in its place at the top, shown.
  void DockToolBar();
  // The title bar from the document's title.
  void UpdateTitle();
  // The recent-file entries of the File menu, newest first (UTF-8 paths);
  // an empty list shows a disabled placeholder.
  void SetRecentFiles(const std::vector<std::string>& paths);

  int m_showCommand = SW_SHOW;

 private:
  void BuildMenus();
  void BuildToolBar(const std::string& icon_folder);
  void BuildStatusBar();
  void BuildAccelerators();
  void OnClose(wxCloseEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnCommand(wxCommandEvent& event);
  void OnUpdateUi(wxUpdateUIEvent& event);
  bool IsCommandItem(int wx_id) const;
  void RememberNormalRect();
  void ShowBars();

  CKVSDoc* doc_;
  kvs::platform::SettingsStore* store_;
  kvs::platform::MessageBoxService* boxes_;
  std::shared_ptr<kvs::platform::MessageTarget> viewTarget_;
  std::function<void()> onDestroy_;
  std::map<int, std::function<void()>> handlers_;
  std::map<int, std::function<bool()>> checkers_;
  std::map<int, std::function<bool()>> enablers_;
  std::set<int> keyCommands_;  // toolkit ids of the commands with keys only
  WindowRect normal_{0, 0, 640, 480};
  wxMenu* fileMenu_ = nullptr;
  int recentCount_ = 0;
  bool barsHeld_ = false;  // the bars wait for the first real size
  wxTimer barsTimer_;
};
