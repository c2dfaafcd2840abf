/*
 * Builds the main window's menus, tool bar, status bar and shortcuts, and connects them to
 * handlers that others register by command number. Toolkit events carry shifted ids, which are
 * turned back into command numbers before the handler, checker and enabler maps are searched. A
 * command is enabled only if it has a handler and neither the document nor its enabler objects.
 * The window's normal rectangle is tracked through moves and sizes, so that closing can store it
 * even from a maximized window. ApplyPlacement must run before ShowAsPlaced, which uses the show
 * command it worked out and holds the bars back until the frame has a real size.
 */
#include "app/frame/main_frame.h"

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/graphics.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/command_ids.h"
#include "app/recent_files.h"
#include "platform/charset.h"
#include "platform/messages/toolkit_windows.h"

using namespace cmd;

namespace {

// The narrow literals here are CP932 and must pass through this before the toolkit sees them. Text
// that is already UTF-8, such as paths and the document's title, must not, or it would be
// converted twice.
wxString W(const char* cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }

constexpr char kTitle[] = "翠嶺将棋４Quor③ミナモ";
constexpr char kTextNoRecentFiles[] = "最近使ったファイル";

// The range is half open: the id ID_FILE_MRU_COUNT places after the first is no longer a recent
// file.
bool IsRecentFileId(int id) { return id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + ID_FILE_MRU_COUNT; }

// The replay commands show a check mark while their replay runs.
bool IsReplayId(int id) { return id == ID_KIFU_REWIND || id == ID_KIFU_FORWARD; }

// A separator's text is never read, so it may be null.
struct Item {
  int id;  // 0: separator
  const char* text;
};

void Append(wxMenu* menu, std::initializer_list<Item> items) {
  for (const Item& item : items) {
    if (item.id == 0) {
      menu->AppendSeparator();
    } else if (IsReplayId(item.id)) {
      // The item has to be checkable from the start, since OnUpdateUi sets a check mark only where
      // the event says it can be checked.
      menu->AppendCheckItem(WxIdOf(item.id), W(item.text));
    } else {
      menu->Append(WxIdOf(item.id), W(item.text));
    }
  }
}

// The menu is created with new and handed to the menu or bar it is appended to, which then owns
// and deletes it.
wxMenu* Sub(std::initializer_list<Item> items) {
  wxMenu* menu = new wxMenu;
  Append(menu, items);
  return menu;
}

}  // namespace

wxBitmap LoadToolIcon(const std::string& path) {
  // Without a PNG handler the load below would fail. Looking first avoids registering a second one
  // on later calls.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  if (!wxFileExists(wxString::FromUTF8(path))) return wxBitmap();
  wxLogNull quiet;  // a damaged file is not worth a box
  wxImage image;
  // The size is checked only after a successful load. A picture of another size, say 32 x 32, is
  // refused and not scaled, so the caller falls back as for a missing file.
  if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG) || image.GetWidth() != kToolIconSize ||
      image.GetHeight() != kToolIconSize) {
    return wxBitmap();
  }
  return wxBitmap(image);
}

// Text can be measured only through a device context, so a one-pixel bitmap serves for that first.
// The label is then drawn into a transparent image of the size found.
wxBitmap LabelBitmap(wxWindow* window, const wxString& label) {
  wxBitmap probe(1, 1);
  wxMemoryDC measure(probe);
  measure.SetFont(window->GetFont());
  const wxSize extent = measure.GetTextExtent(label);
  measure.SelectObject(wxNullBitmap);
  // The bitmap is never smaller than an icon but may be wider. A label 10 pixels wide gets 24
  // pixels, and one 40 wide gets 44, two spare on each side.
  const int width = std::max(kToolIconSize, extent.GetWidth() + 4);
  const int height = std::max(kToolIconSize, extent.GetHeight());
  wxImage image(width, height);
  image.InitAlpha();
  // Zero alpha everywhere makes the background transparent, so only the drawn letters cover the
  // button.
  std::fill_n(image.GetAlpha(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  {
    // The context writes its drawing back into the image when it is destroyed. The inner block
    // forces that before the image is turned into a bitmap; without it the label could be missing.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    if (gc) {
      gc->SetFont(window->GetFont(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
      gc->DrawText(label, (width - extent.GetWidth()) / 2.0, (height - extent.GetHeight()) / 2.0);
    }
  }
  return wxBitmap(image);
}

// The document, store and box service are kept as plain pointers and not owned, so they must
// outlive the frame. The bars are built before the events are bound, so no handler of this class
// runs on a half-built window.
CMainFrame::CMainFrame(CKVSDoc* doc, kvs::platform::SettingsStore* store,
                       kvs::platform::MessageBoxService* boxes, const std::string& icon_folder)
    : wxFrame(nullptr, wxID_ANY, W(kTitle)), doc_(doc), store_(store), boxes_(boxes) {
  BuildMenus();
  BuildToolBar(icon_folder);
  BuildStatusBar();
  BuildAccelerators();
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_MOVE, &CMainFrame::OnMove, this);
  Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
  // No id is given, so this receives the menu event of any item, tool or shortcut, and OnCommand
  // sorts them by command number.
  Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUi, this);
  SetMinSize(wxSize(kMinWindowWidth, kMinWindowHeight));
}

CMainFrame::~CMainFrame() {
  // The view's queue is closed before the toolkit destroys the view: a
  // thread posting to it must never reach a half-destroyed window.
  if (viewTarget_) viewTarget_->Revoke();
  // This runs while the base class still holds the child windows, but after the view's queue has
  // been closed.
  if (onDestroy_) onDestroy_();
}

// The part of a label after the tab becomes the item's shortcut. ForwardKey reads these shortcuts
// back from the items, so a label change here also changes which keys work from the other windows.
void CMainFrame::BuildMenus() {
  wxMenuBar* bar = new wxMenuBar;
  // The recent-files placeholder marks the place where SetRecentFiles later puts the entries.
  // Without an item with one of those ids in this menu, that method does nothing.
  wxMenu* file = Sub({{ID_FILE_NEW, "スタートメニュー (&N)\tCtrl+N"},
                      {0, nullptr},
                      {ID_FILE_OPEN, "棋譜を開く (&O)...\tCtrl+O"},
                      {ID_FILE_SAVE, "棋譜を上書き保存 (&S)\tCtrl+S"},
                      {ID_FILE_SAVE_AS, "棋譜に名前を付けて保存 (&A)..."},
                      {ID_SAVE_POSITION, "局面保存 (&K)"},
                      {0, nullptr},
                      {ID_OPEN_MEISAKU_TSUME, "名作詰将棋を開く(&T)..."},
                      {0, nullptr},
                      {ID_FILE_PRINT, "棋譜印刷 (&P)...\tCtrl+P"},
                      {ID_FILE_PRINT_PREVIEW, "棋譜印刷ﾌﾟﾚﾋﾞｭｰ (&V)"},
                      {ID_FILE_PRINT_SETUP, "ﾌﾟﾘﾝﾀの設定 (&R)..."},
                      {0, nullptr},
                      {ID_OPTIONS, "各種設定 (&O)"},
                      {0, nullptr},
                      {ID_FILE_MRU_FILE1, kTextNoRecentFiles},
                      {0, nullptr},
                      {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了 (&X)"}});
  bar->Append(file, W("ﾌｧｲﾙ(&F)"));
  // The bar owns the menu; this pointer is borrowed so that the recent entries can be replaced
  // later.
  fileMenu_ = file;

  // A list of items cannot hold a submenu, so the menu is put together in pieces. The order of the
  // calls is the order on the screen.
  wxMenu* game = Sub({{ID_NORMAL_GAME, "通常対局 (&N)..."}});
  game->AppendSubMenu(Sub({{ID_TSUME_DOJO, "詰将棋道場 (&T) ..."},
                           {ID_DAIDO_DOJO, "大道棋道場 (&D) ..."},
                           {ID_NINTEI, "棋力認定所 (&R) ..."}}),
                      W("道場巡り (&D)"));
  Append(game, {{ID_KIFU_VIEW, "棋譜鑑賞 (&V)..."},
                {ID_ANALYZE_KIFU, "棋譜解析 (&A)..."},
                {0, nullptr},
                {ID_INTERRUPT, "対局中断 (&S)"},
                {ID_RESUME, "対局再開 (&R)"},
                {0, nullptr},
                {ID_RESIGN, "投了 (&G)"},
                {ID_MATTA, "待った (&M)"},
                {ID_HINT, "ヒント (&H)"},
                {ID_PEEK, "カンニング(&C)"}});
  game->AppendSubMenu(Sub({{ID_MATE_QUERY_SENTE, "先手玉の問い合わせ (&S)"},
                           {ID_MATE_QUERY_GOTE, "後手玉の問い合わせ (&G)"},
                           {ID_MATE_QUERY_DEFENDER, "受け方玉の問い合わせ (&U)"}}),
                      W("詰み問い合わせ"));
  Append(game, {{ID_JISHOGI_QUERY, "持将棋問い合わせ(&J)"}});
  bar->Append(game, W("対局(&G)"));

  wxMenu* edit = Sub({{ID_BOARD_EDIT, "盤面編集 (&B)"},
                      {ID_KIFU_EDIT, "棋譜編集 (&K)"},
                      {ID_END_EDIT, "編集終了(&Q)"},
                      {0, nullptr}});
  edit->AppendSubMenu(Sub({{ID_KIFU_FIRST, "先頭 (&T)"},
                           {ID_KIFU_REWIND, "巻戻し (&B)"},
                           {ID_KIFU_PREV, "一手前 (&P)"},
                           {ID_KIFU_STOP, "停止 (&S)"},
                           {ID_KIFU_NEXT, "一手次 (&N)"},
                           {ID_KIFU_FORWARD, "早送り (&F)"},
                           {ID_KIFU_LAST, "最後 (&L)"}}),
                      W("棋譜移動"));
  edit->AppendSubMenu(Sub({{ID_BRANCH_PREV, "前候補 (&P)"},
                           {ID_BRANCH_NEXT, "次候補 (&N)"},
                           {ID_BRANCH_SELECT, "選択 (&S)"}}),
                      W("分岐先変更"));
  edit->AppendSubMenu(Sub({{ID_MERGE_PREV, "前候補"},
                           {ID_MERGE_NEXT, "次候補"},
                           {ID_MERGE_SELECT, "選択"}}),
                      W("合流元変更"));
  edit->AppendSeparator();
  // These command numbers lie below 50000, so WxIdOf takes 30000 off: 32774 becomes item 2774. On
  // the way back 2774 is below 7000, so 30000 is added again.
  edit->AppendSubMenu(Sub({{32774, "平手 (&0)"},
                           {32775, "香落ち (&1)"},
                           {32776, "角落ち (&2)"},
                           {32777, "飛車落ち (&3)"},
                           {32778, "飛香落ち (&4)"},
                           {32779, "二枚落ち (&5)"},
                           {32780, "四枚落ち (&6)"},
                           {32781, "六枚落ち (&7)"},
                           {32782, "八枚落ち (&8)"},
                           {ID_INIT_TSUME, "詰将棋 (&T)"}}),
                      W("初期局面"));
  edit->AppendSubMenu(Sub({{ID_BOARD_TO_SENTE_HAND, "盤→先手持駒 (&S)"},
                           {ID_BOARD_TO_GOTE_HAND, "盤→後手持駒 (&G)"},
                           {ID_SENTE_HAND_TO_GOTE, "先手持駒→後手持駒 (&0)"},
                           {ID_GOTE_HAND_TO_SENTE, "後手持駒→先手持駒 (&1)"}}),
                      W("駒の移動"));
  Append(edit, {{ID_CHANGE_TURN, "手番変更 (&T)"},
                {ID_FLIP_SIDES, "先後反転 (&R)"},
                {0, nullptr},
                {ID_INSERT_SPECIAL_MOVE, "特殊手挿入 (&S)"},
                {ID_CHANGE_MOVE_TIME, "使用時間変更 (&U)"},
                {ID_TRUNCATE_KIFU, "現在手以下削除 (&D)"},
                {ID_DELETE_KIFU, "棋譜削除 (&C)"},
                {ID_EDIT_HEADER, "棋譜情報変更 (&H)"}});
  bar->Append(edit, W("編集(&E)"));

  wxMenu* view = new wxMenu;
  // These items are added directly because Append makes only the replay commands checkable.
  view->AppendCheckItem(WxIdOf(ID_KIFU_WINDOW), W("棋譜ウィンドウ (&K)"));
  view->AppendCheckItem(WxIdOf(ID_COMMENT_WINDOW), W("コメントウィンドウ (&C)"));
  Append(view, {{ID_REARRANGE_WINDOWS, "ウィンドウ再配置 (&R)"}});
  view->AppendSeparator();
  view->AppendCheckItem(WxIdOf(ID_REVERSE_BOARD), W("盤面逆向き (&D)"));
  view->AppendSeparator();
  Append(view, {{ID_SHOW_CERTIFICATES, "獲得賞状一覧(&G)"}});
  bar->Append(view, W("表示(&V)"));
  bar->Append(Sub({{ID_HELP_HTML, "ヘルプ (&H)"},
                   {0, nullptr},
                   {ID_PUBLISHER_WEB, "発売元のホームページ (&P)"},
                   {ID_DEVELOPER_WEB, "開発元のホームページ (&D)"},
                   {ID_MATCH_SERVICE_WEB, "オンライン対局 (&M)"},
                   {0, nullptr},
                   {ID_APP_ABOUT, "バージョン情報 (&A)..."}}),
              W("ﾍﾙﾌﾟ(&H)"));
  SetMenuBar(bar);
}

void CMainFrame::BuildToolBar(const std::string& icon_folder) {
  wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  bar->SetToolBitmapSize(wxSize(kToolIconSize, kToolIconSize));
  const struct {
    int id;
    const char* icon;
    const char* label;
    const char* tip;
  } tools[] = {
      {ID_FILE_NEW, "menu", "メニュー", "スタートメニュー"},
      {0, nullptr, nullptr, nullptr},
      {ID_INTERRUPT, "interrupt", "中断", "対局中断"},
      {ID_RESUME, "resume", "再開", "対局再開"},
      {ID_RESIGN, "resign", "投了", "投了"},
      {ID_MATTA, "matta", "待った", "待った"},
      {ID_HINT, "hint", "ヒント", "ヒント"},
      {ID_PEEK, "peek", "カンニング", "カンニング"},
      {ID_MATE_QUERY_DEFENDER, "matequery", "詰み?", "詰み問い合わせ"},
      {0, nullptr, nullptr, nullptr},
      {ID_KIFU_FIRST, "first", "|<", "棋譜先頭"},
      {ID_KIFU_REWIND, "rewind", "<<", "棋譜巻き戻し"},
      {ID_KIFU_PREV, "prev", "<", "棋譜一手前"},
      {ID_KIFU_STOP, "stop", "■", "棋譜停止"},
      {ID_KIFU_NEXT, "next", ">", "棋譜一手次"},
      {ID_KIFU_FORWARD, "forward", ">>", "棋譜早送り"},
      {ID_KIFU_LAST, "last", ">|", "棋譜最後"},
      {ID_BRANCH_PREV, "branchprev", "分岐↑", "棋譜分岐変更(前候補)"},
      {ID_BRANCH_NEXT, "branchnext", "分岐↓", "棋譜分岐変更(次候補)"},
  };
  for (const auto& t : tools) {
    if (t.id == 0) {
      bar->AddSeparator();
      continue;
    }
    // An empty folder leaves the path empty, which leads straight to the label picture. Otherwise
    // exactly one slash is put between, so "icons" and "icons/" both give "icons/hint.png".
    std::string path = icon_folder;
    if (!path.empty()) {
      if (path.back() != '/') path += '/';
      path += t.icon;
      path += ".png";
    }
    wxBitmap icon = path.empty() ? wxBitmap() : LoadToolIcon(path);
    if (!icon.IsOk()) icon = LabelBitmap(bar, W(t.label));
    // The kind matches the menu's item for the same command, so one update rule can check both.
    // The label still goes in as the tool's name when an icon is shown.
    bar->AddTool(WxIdOf(t.id), W(t.label), icon, W(t.tip), IsReplayId(t.id) ? wxITEM_CHECK : wxITEM_NORMAL);
  }
  // The toolkit lays out the added tools only at this call, so it must come after the last
  // AddTool.
  bar->Realize();
  // The program's own picture beside the icons names the window.
  if (!icon_folder.empty()) {
    std::string path = icon_folder;
    if (path.back() != '/') path += '/';
    path += "program.png";
    const wxBitmap program = LoadToolIcon(path);
    // Without a usable picture the frame keeps the icon it has.
    if (program.IsOk()) {
      wxIcon icon;
      icon.CopyFromBitmap(program);
      SetIcon(icon);
    }
  }
}

// Each text pane is made as wide as a sample text in the bar's font plus 16 pixels, so a sample of
// 60 gives 76. A longer text in a pane needs a longer sample here.
void CMainFrame::BuildStatusBar() {
  wxStatusBar* bar = CreateStatusBar(PANE_COUNT);
  const char* sizing[PANE_COUNT - 1] = {"棋譜鑑賞", "先手番", "思考中…　", "先手大優勢"};
  int widths[PANE_COUNT];
  for (int i = 0; i < PANE_COUNT - 1; ++i) {
    widths[i] = bar->GetTextExtent(W(sizing[i])).GetWidth() + 16;
  }
  // A negative width makes the last pane take all the space the others leave.
  widths[PANE_EMPTY] = -1;
  bar->SetStatusWidths(PANE_COUNT, widths);
  bar->SetStatusText(W("棋譜鑑賞"), PANE_MODE);
  bar->SetStatusText(W("先手番"), PANE_TURN);
  // The mode pane always shows the mode: menu and tool help is not put over
  // it (the tool bar has its tool tips).
  SetStatusBarPane(-1);
}

void CMainFrame::BuildAccelerators() {
  // Window commands without menu entries, all on Ctrl+Shift+Alt.
  const struct {
    int key;
    int id;
  } keys[] = {{'0', ID_HOME_POSITION},       {'1', ID_WINDOW_640X480},   {'2', ID_WINDOW_800X600},
              {'3', ID_WINDOW_1024X768},     {'4', ID_WINDOW_1280X960},  {'5', ID_WINDOW_1280X1024},
              {'6', ID_WINDOW_1600X1200},    {'S', ID_SNAPSHOT},         {WXK_TAB, ID_COMPUTER_RESIGN}};
  std::vector<wxAcceleratorEntry> entries;
  for (const auto& k : keys) {
    entries.emplace_back(wxACCEL_CTRL | wxACCEL_SHIFT | wxACCEL_ALT, k.key, WxIdOf(k.id));
    // These commands are in neither the menus nor the tool bar, so IsCommandItem knows them only
    // through this set. It holds toolkit ids, because that is what the update events carry.
    keyCommands_.insert(WxIdOf(k.id));
  }
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

// The id is the command number, not the toolkit's item id, and the same holds for the checkers and
// enablers. A second call for a command replaces its earlier function.
void CMainFrame::SetHandler(int id, std::function<void()> handler) {
  handlers_[id] = std::move(handler);
}

void CMainFrame::SetChecker(int id, std::function<bool()> checked) {
  checkers_[id] = std::move(checked);
}

// An enabler can only hold a command back. It cannot enable one that has no handler or that the
// document refuses.
void CMainFrame::SetEnabler(int id, std::function<bool()> enabled) { enablers_[id] = std::move(enabled); }

void CMainFrame::DockToolBar() {
  // The bar never floats here; while the bars wait for the first size it
  // stays as it is.
  wxToolBar* bar = GetToolBar();
  if (bar == nullptr || barsHeld_) return;
  bar->Show();
  SendSizeEvent();
}

void CMainFrame::UpdateTitle() {
  // The two halves are in different encodings, so each is converted on its own before they are
  // joined.
  SetTitle(wxString::FromUTF8(doc_->DisplayTitle()) + W((std::string(" - ") + kTitle).c_str()));
}

void CMainFrame::SetRecentFiles(const std::vector<std::string>& paths) {
  // The entries (or the placeholder) sit together; new ones go where the
  // first old one was.
  size_t at = 0;
  bool found = false;
  for (int id = ID_FILE_MRU_FILE1; id < ID_FILE_MRU_FILE1 + ID_FILE_MRU_COUNT; ++id) {
    size_t position = 0;
    if (wxMenuItem* item = fileMenu_->FindChildItem(WxIdOf(id), &position)) {
      // Only the first hit sets the place. The later entries sit behind it, so removing them does
      // not shift that position.
      if (!found) at = position;
      found = true;
      fileMenu_->Destroy(item);
    }
  }
  if (!found) return;
  // OnUpdateUi compares entries with this count. With no paths it is 0, so even the placeholder at
  // offset 0 is disabled.
  recentCount_ = static_cast<int>(std::min<size_t>(paths.size(), ID_FILE_MRU_COUNT));
  if (recentCount_ == 0) {
    fileMenu_->Insert(at, WxIdOf(ID_FILE_MRU_FILE1), W(kTextNoRecentFiles));
  }
  for (int i = 0; i < recentCount_; ++i) {
    const std::string label = RecentFileList::MenuLabel(static_cast<size_t>(i), paths[static_cast<size_t>(i)]);
    wxString text = wxString::FromUTF8(label);
    // The conversion gives an empty string for invalid UTF-8. Taking the bytes one by one then
    // still yields a visible entry, if an odd-looking one.
    if (text.empty()) text = wxString::From8BitData(label.c_str());  // a name that is not UTF-8
    fileMenu_->Insert(at + static_cast<size_t>(i), WxIdOf(ID_FILE_MRU_FILE1 + i), text);
  }
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
  auto it = handlers_.find(CommandOfWxId(event.GetId()));
  if (it == handlers_.end()) {
    // An event without a handler is passed on, so the toolkit can still treat it in its own way.
    event.Skip();
    return;
  }
  it->second();
}

namespace {

// The menu item whose shortcut is this key, searched through submenus.
wxMenuItem* ItemWithKey(wxMenu* menu, int flags, int key) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSubMenu()) {
      // The search goes depth first. A submenu's own entry is never the answer, only something
      // inside it.
      if (wxMenuItem* found = ItemWithKey(item->GetSubMenu(), flags, key)) return found;
      continue;
    }
    // GetAccel returns a new object that the caller must delete, or null for an item without a
    // shortcut.
    std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
    // The modifiers must match exactly, so Ctrl+Shift+N does not trigger an item with Ctrl+N.
    if (accel && accel->GetFlags() == flags && accel->GetKeyCode() == key) return item;
  }
  return nullptr;
}

// The letter after the '&' of a menu title, upper case; 0 without one.
int AccessKey(const wxString& label) {
  for (size_t i = 0; i + 1 < label.length(); ++i) {
    if (label[i] != '&') continue;
    const wxUniChar next = label[i + 1];
    // A doubled '&' stands for a literal ampersand in a label, so both characters are passed over
    // and the search goes on.
    if (next == '&') {
      ++i;
      continue;
    }
    const int c = static_cast<int>(next.GetValue());
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  }
  return 0;
}

}  // namespace

// The key is tried first as a menu title's access key and then as an item's shortcut. True means
// the key is used up and the calling window should not treat it further.
bool CMainFrame::ForwardKey(const wxKeyEvent& key) {
  int flags = 0;
  if (key.ControlDown()) flags |= wxACCEL_CTRL;
  if (key.AltDown()) flags |= wxACCEL_ALT;
  if (key.ShiftDown()) flags |= wxACCEL_SHIFT;
  // Plain typing stays where it is.
  if ((flags & (wxACCEL_CTRL | wxACCEL_ALT)) == 0) return false;
  int code = key.GetKeyCode();
  // Menu shortcuts hold capital letters, so a small one is raised first: 'n', 110, becomes 'N',
  // 78.
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  wxMenuBar* bar = GetMenuBar();
  if (bar == nullptr) return false;
  // Alt and a title's access key open that menu of the bar, as in the frame.
  if (flags == wxACCEL_ALT && code >= 'A' && code <= 'Z') {
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
      // A disabled title is passed over, so a later title with the same letter could still open.
      if (AccessKey(bar->GetMenuLabel(i)) != code || !bar->IsEnabledTop(i)) continue;
      return kvs::platform::OpenMenuBarMenu(*bar->GetMenu(i));
    }
  }
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    wxMenuItem* item = ItemWithKey(bar->GetMenu(i), flags, code);
    if (item == nullptr) continue;
    // The item's enabling as the menus would show it.
    wxUpdateUIEvent update(item->GetId());
    update.SetEventObject(this);
    // The update rules are called directly because the menu may not have been opened since the
    // state last changed, and its shown state could be stale.
    OnUpdateUi(update);
    // A disabled command still counts as found. The key is swallowed and nothing runs.
    if (update.GetSetEnabled() && !update.GetEnabled()) return true;
    auto it = handlers_.find(CommandOfWxId(item->GetId()));
    if (it != handlers_.end()) it->second();
    return true;
  }
  return false;
}

// The id is the toolkit's, not the command number. An item found in the menu bar settles the
// answer, so the tool bar is asked only about ids the menus do not have.
bool CMainFrame::IsCommandItem(int wx_id) const {
  if (keyCommands_.count(wx_id) != 0) return true;
  // A submenu's own entry is no command: it always opens.
  if (wxMenuBar* bar = GetMenuBar(); bar != nullptr) {
    if (const wxMenuItem* item = bar->FindItem(wx_id); item != nullptr) return !item->IsSubMenu();
  }
  wxToolBar* tools = GetToolBar();
  return tools != nullptr && tools->FindById(wx_id) != nullptr;
}

void CMainFrame::OnUpdateUi(wxUpdateUIEvent& event) {
  // Only the menus' and the tool bar's commands follow the document's rules;
  // the frame, its bars and the view are the toolkit's to enable.
  if (!IsCommandItem(event.GetId())) {
    event.Skip();
    return;
  }
  const int id = CommandOfWxId(event.GetId());
  const bool handled = handlers_.count(id) != 0;
  std::optional<CommandUi> ui = doc_->UpdateCommand(id);
  // With three recent files the offsets 0 to 2 pass and the rest are disabled. Commands outside
  // that range are not affected.
  const bool listed = !IsRecentFileId(id) || id - ID_FILE_MRU_FILE1 < recentCount_;
  auto enabler = enablers_.find(id);
  const bool allowed = enabler == enablers_.end() || enabler->second();
  // All conditions must hold. A document that has no rule for the command gives no value here and
  // so does not object.
  event.Enable(handled && listed && allowed && (!ui || ui->enabled));
  // The mark is set only if the document has an opinion on it, and a command without a handler is
  // never shown checked.
  if (ui && ui->checked && event.IsCheckable()) event.Check(*ui->checked && handled);
  auto checker = checkers_.find(id);
  // The checker comes last, so its answer replaces the document's mark for the same command.
  if (checker != checkers_.end() && event.IsCheckable()) event.Check(checker->second());
}

int CMainFrame::ApplyPlacement(int start_show) {
  std::optional<WindowPlacement> stored = LoadWindowPlacement(*store_);
  WindowPlacement placement = stored ? *stored : DefaultWindowPlacement();
  // The optional itself is passed, not the filled-in placement, so the rule can tell a first start
  // from a stored one.
  m_showCommand = StartShowCommand(stored, start_show);
  std::vector<WindowRect> displays;
  const unsigned count = wxDisplay::GetCount();
  for (unsigned i = 0; i < count; ++i) {
    wxDisplay display(i);
    const wxRect area = display.GetClientArea();
    // The right and bottom edges are exclusive: an area at x 1920 that is 1280 wide ends at 3200.
    WindowRect r{area.x, area.y, area.x + area.width, area.y + area.height};
    if (display.IsPrimary()) {
      // The primary display is moved to the front of the list handed to BringOnScreen; the others
      // keep their order.
      displays.insert(displays.begin(), r);
    } else {
      displays.push_back(r);
    }
  }
  // The adjusted rectangle is also what CurrentPlacement reports, so a window brought back on
  // screen is stored at its new place even if it is never moved.
  normal_ = BringOnScreen(placement.normal, displays);
  SetSize(normal_.left, normal_.top, normal_.Width(), normal_.Height());
  return m_showCommand;
}

void CMainFrame::ShowAsPlaced() {
  // On its first showing the toolkit lays the window out at a few pixels'
  // size before the window manager gives it its own; the menu bar and tool
  // bar would complain of negative widths. They come back once the frame
  // has a real size.
  if (!IsShown()) {
    barsHeld_ = true;
    if (GetMenuBar() != nullptr) GetMenuBar()->Hide();
    if (GetToolBar() != nullptr) GetToolBar()->Hide();
    // A screen too small for the smallest window never sends that size.
    barsTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowBars(); });
    // The timer fires once, after two seconds, if OnSize has not brought the bars back by then.
    barsTimer_.StartOnce(2000);
  }
  if (m_showCommand == SW_SHOWMAXIMIZED) Maximize(true);
  Show(true);
}

// Both the timer and OnSize can lead here, and the flag lets only the first call act. It is
// cleared before the size event is sent, so the OnSize that follows does not ask for the bars
// again.
void CMainFrame::ShowBars() {
  if (!barsHeld_) return;
  barsHeld_ = false;
  barsTimer_.Stop();
  if (GetMenuBar() != nullptr) GetMenuBar()->Show();
  if (GetToolBar() != nullptr) GetToolBar()->Show();
  SendSizeEvent();
}

void CMainFrame::RememberNormalRect() {
  // Only a plain, visible window has a normal rectangle. Recording a maximized one would lose the
  // size to restore to.
  if (IsMaximized() || IsIconized() || IsFullScreen() || !IsShown()) return;
  const wxRect r = GetRect();
  // While the window manager maps or maximizes the window, the frame passes
  // through sizes no user chose.
  const WindowRect rect{r.x, r.y, r.x + r.width, r.y + r.height};
  if (IsWindowSized(rect)) normal_ = rect;
}

WindowPlacement CMainFrame::CurrentPlacement() const {
  WindowPlacement p;
  p.flags = IsMaximized() ? WPF_RESTORETOMAXIMIZED : 0;
  // Maximized is tested before minimised, so it wins should both be reported. The rectangle stored
  // is the last normal one, whatever the state is now.
  p.showCmd = IsMaximized() ? SW_SHOWMAXIMIZED : (IsIconized() ? 2 : SW_SHOWNORMAL);
  p.minX = p.minY = p.maxX = p.maxY = -1;
  p.normal = normal_;
  return p;
}

void CMainFrame::Raise() {
  if (IsIconized()) Iconize(false);
  Show(true);
  // The base class is named because this method hides the one it inherits; an unqualified call
  // would call itself without end.
  wxFrame::Raise();
  RequestUserAttention();
}

void CMainFrame::OnMove(wxMoveEvent& event) {
  RememberNormalRect();
  if (viewTarget_ != nullptr) {
    const wxPoint at = event.GetPosition();
    // The position travels in one number, y in the upper 16 bits and x in the lower. (100, 50)
    // gives 50 * 65536 + 100 = 3276900. The masks keep a negative x, such as -8, from spilling
    // into y's half.
    viewTarget_->Post(WM_FRAMEMOVED, 0,
                      static_cast<intptr_t>((static_cast<uint32_t>(at.y & 0xFFFF) << 16) |
                                            static_cast<uint32_t>(at.x & 0xFFFF)));
  }
  event.Skip();
}

void CMainFrame::OnSize(wxSizeEvent& event) {
  RememberNormalRect();
  const wxSize size = event.GetSize();
  if (barsHeld_ && IsShown() && (IsMaximized() || IsWindowSized({0, 0, size.x, size.y}))) {
    // ShowBars sends a size event of its own, so it is put off until this one is done. Several
    // queued calls do no harm, as only the first finds the bars still held.
    CallAfter([this] { ShowBars(); });
  }
  event.Skip();
}

// Refusal comes first, then the question about saving, and only then is anything stored or
// destroyed. When the close cannot be vetoed both checks are skipped, because their answer could
// not be honoured.
void CMainFrame::OnClose(wxCloseEvent& event) {
  using namespace kvs::platform;
  if (event.CanVeto() && CloseRefused(doc_->m_pSettings->stateFlags)) {
    boxes_->Show(kTextCloseRefused, MB_OK);
    event.Veto();
    return;
  }
  // A changed record may be saved first; Cancel keeps the program running.
  if (event.CanVeto() && !doc_->SaveModified()) {
    event.Veto();
    return;
  }
  // The placement is read from the live window, so it must be stored before Destroy.
  SaveWindowPlacement(*store_, CurrentPlacement());
  Destroy();
}
