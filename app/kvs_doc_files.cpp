// The document's record files on the saving side: save and save as, the
// offer to save before a record is discarded, and the record information.
#include <sys/stat.h>

#include <string>

#include "app/command_ids.h"
#include "app/kvs_doc.h"
#include "app/kvs_doc_util.h"
#include "platform/charset.h"
#include "platform/user_folders.h"
#include "records/kifu_record.h"

using namespace kvs::platform;
using docutil::TextOf;

namespace {

// Both save lists end in a single bar so that OnFileOpen can append kFiltersOpenTail, which adds
// two more entries and the closing double bar.
constexpr char kFiltersKifFirst[] = "分岐棋譜形式(*.bkf;*.kif)|*.bkf;*.kif|ＣＳＡ形式(*.csa)|*.csa|";
constexpr char kFiltersCsaFirst[] = "ＣＳＡ形式(*.csa)|*.csa|分岐棋譜形式(*.bkf;*.kif)|*.bkf;*.kif|";
constexpr char kTextNoWriter[] =
    "指定された拡張子で保存することはできません。\n"
    "必ず、kif/csa のどちらかの拡張子を指定してください。";
// Ends in a line break because WriteRecordFile puts the path after it.
constexpr char kTextNotWritten[] = "棋譜を保存できませんでした。\n";
// Starts with a space because CompleteSavePath puts the file name in front of it.
constexpr char kTextExists[] = " は既に存在します。\n上書きしますか？";
constexpr char kDefaultExtension[] = ".bkf";
constexpr char kFiltersOpenTail[] = "翠嶺将棋(Ver1)形式(*.kvs)|*.kvs|全ての棋譜形式(*.*)|*.*||";
constexpr char kTextUnreadable[] =
    "指定されたファイルの形式には対応していません。\n"
    "ファイルが壊れているか、拡張子が間違っている可能性があります。";
constexpr char kTextLoadOnlyWhenViewing[] = "棋譜を読み込めるのは、棋譜鑑賞/編集状態時のみです";
constexpr char kAskSaveBeforeOpen[] = "棋譜を読み込むと現在の棋譜は消去されます。\n消去する前に保存しますか。";
constexpr char kAskSaveBeforeExit[] = "終了すると現在の棋譜は消去されます。\n消去する前に保存しますか。";
constexpr char kCaptionClearSolution[] = "詰将棋の解答手順を消去する(&C)";
constexpr char kClassicIndex[] = "edotsume.dir";

// The formats the record can be written in.
bool Writable(int format) {
  // A format outside this list makes WriteRecordFile refuse before it calls either save method.
  return format == KIFU_FORMAT_KIF || format == KIFU_FORMAT_KI2 || format == KIFU_FORMAT_CSA ||
         format == KIFU_FORMAT_VQK || format == KIFU_FORMAT_CKF;
}

// True for a folder as well as a file, since stat succeeds on both. Whatever makes stat fail, a
// barred parent folder included, counts as absent.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// An empty path means the record has no file yet, so the user is asked for one. The result is true
// only once the record is written; SaveFirstUnlessDeclined relies on false to keep a record from
// being discarded.
bool CKVSDoc::OnFileSave() {
  const std::string path = TextOf(m_pGame->path);
  return path.empty() ? OnFileSaveAs() : OnSaveDocument(path);
}

// Splits the current path to fill in the dialog: "/home/u/a.kif" gives the folder "/home/u" and
// the name "a.kif". A path without a slash is taken as a bare name and paired with DialogFolder().
bool CKVSDoc::OnFileSaveAs() {
  if (view_ == nullptr) return false;
  const std::string path = TextOf(m_pGame->path);
  const std::size_t slash = path.rfind('/');
  std::string folder;
  std::string name;
  if (slash != std::string::npos) {
    // The root's own files keep "/" as their folder.
    folder.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(slash == 0 ? 1 : slash));
    name.assign(path.begin() + static_cast<std::ptrdiff_t>(slash) + 1, path.end());
  } else {
    folder = DialogFolder();
    name = path;
  }
  std::optional<std::string> chosen = view_->RunSaveDialog(folder, name, SaveFilters());
  if (!chosen) return false;
  const std::optional<std::string> target = CompleteSavePath(*chosen);
  return target && OnSaveDocument(*target);
}

// Adds the default extension when the last path component has no dot. The search starts after the
// last slash, so "/d.x/game" becomes "/d.x/game.bkf". One dot is enough: "game.v2" stays as it is
// and WriteRecordFile judges its extension.
std::optional<std::string> CKVSDoc::CompleteSavePath(const std::string& chosen) {
  if (chosen.empty()) return std::nullopt;
  std::string target = chosen;
  const std::size_t base = target.rfind('/');
  if (target.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) {
    // The dialog checked the name as typed; the completed one may name
    // another file.
    target += kDefaultExtension;
    if (Exists(target)) {
      // Paths are UTF-8 here while the boxes take CP932, so the name is converted before it is
      // joined to the message.
      const std::string shown = Utf8ToCp932(target.substr(base == std::string::npos ? 0 : base + 1));
      // "No" is the default button, so pressing Enter by habit does not overwrite the file.
      if (boxes_->Show(shown + kTextExists, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) {
        return std::nullopt;
      }
    }
  }
  return target;
}

// Keeps the folder with its trailing slash: "/home/u/a.kif" stores "/home/u/". A bare file name
// leaves the setting alone.
void CKVSDoc::RememberKifuFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  // The settings keep CP932 text: a folder it cannot hold leaves the old one.
  std::string folder;
  if (Utf8ToCp932(path.substr(0, slash + 1), &folder)) m_pSettings->KifuFolder = folder;
}

// Although const, this can change the disk: the default folder is created here the first time a
// dialog needs it.
std::string CKVSDoc::DialogFolder() const {
  const std::string folder = Cp932ToUtf8(m_pSettings->KifuFolder);
  // Nothing makes the default folder at installation; a folder the user
  // chose and that has gone is left to the dialog.
  if (!Exists(folder) && m_pSettings->defaultKifuFolder &&
      folder == Cp932ToUtf8(m_pSettings->defaultKifuFolder())) {
    CreateFolders(folder);
  }
  return folder;
}

// Writes the position alone and leaves pathName_, the title and the modified flags as they are, so
// an unsaved record still counts as unsaved. The dialog gets no suggested name, which keeps the
// record's own file from being offered as the target.
bool CKVSDoc::OnSavePosition() {
  if (!docutil::Enabled(*this, cmd::ID_SAVE_POSITION) || view_ == nullptr) return false;
  const std::string path = TextOf(m_pGame->path);
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash != std::string::npos ? path.substr(0, slash + 1) : DialogFolder();
  const std::optional<std::string> chosen = view_->RunSaveDialog(folder, std::string(), SaveFilters());
  if (!chosen) return false;
  const std::optional<std::string> target = CompleteSavePath(*chosen);
  return target && WriteRecordFile(*target, true);
}

// CSA comes first only when it was the last format used; any other format, or a null lastFormat_,
// puts the KIF entry first.
std::string CKVSDoc::SaveFilters() const {
  return lastFormat_ != nullptr && *lastFormat_ == KIFU_FORMAT_CSA ? kFiltersCsaFirst : kFiltersKifFirst;
}

// Shared by OnSaveDocument and OnSavePosition. It reports its own errors, so callers just pass
// false on. The last format and the folder are remembered only after a successful write.
bool CKVSDoc::WriteRecordFile(const std::string& path, bool position_only) {
  int format = KifuFormatFromPath(path.c_str());
  if (!Writable(format)) {
    boxes_->Show(kTextNoWriter, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!(position_only ? m_pGame->SavePositionFile(path.c_str(), format) : m_pGame->SaveFile(path.c_str(), format))) {
    boxes_->Show(kTextNotWritten + Utf8ToCp932(path), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (format >= 1 && format <= 5 && lastFormat_ != nullptr) *lastFormat_ = format;
  RememberKifuFolder(path);
  return true;
}

// --- opening ----------------------------------------------------------------------------

bool CKVSDoc::OnOpenDocument(const std::string& path) {
  using namespace kvs::platform;
  // The flags as they stood on entry; the interrupted flag is tested and cleared from this copy
  // once the file is loaded.
  const uint32_t word = m_pSettings->stateFlags;
  if (LoadRefused()) return false;
  int format = 0;
  // A comment being typed in record edit counts as a change.
  StoreComment();
  if (modified || m_pGame->modified != 0) {
    // A file that cannot be read is refused before anything is asked of a
    // modified record; what the user keeps or saves is then decided.
    GameState probe;
    // The probe loads into a throwaway GameState, so m_pGame is untouched if the file turns out
    // unreadable or the user cancels.
    if (!probe.OpenFile(path.c_str(), format, false)) {
      boxes_->Show(kTextUnreadable, MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
    if (!ConfirmReplaceModified()) return false;
  }
  // The file is read again instead of reusing the probe: if the user has just saved to this same
  // path, the new contents are what gets loaded.
  if (!m_pGame->OpenFile(path.c_str(), format, false)) {
    boxes_->Show(kTextUnreadable, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (format >= 1 && format <= 4 && lastFormat_ != nullptr) *lastFormat_ = format;
  // A record carries no time setting: both clocks run free, whatever the
  // game before had, as when the program starts.
  m_pSettings->clocks[0] = ClockState{};
  m_pSettings->clocks[1] = ClockState{};
  RememberKifuFolder(path);
  const std::size_t slash = path.rfind('/');
  // An interrupted game belonged to the replaced record and cannot be resumed on this one; the
  // other flags stay.
  if ((word & STATE_INTERRUPTED) != 0) SetGameState(word & ~STATE_INTERRUPTED);
  pathName_ = path;
  if (pathNameListener_) pathNameListener_(path);
  modified = false;
  SetTitle(Utf8ToCp932(slash == std::string::npos ? path : path.substr(slash + 1)));
  UpdateAllViews(UPDATE_ALL);
  return true;
}

// Relies on the numeric order of the modes: those from MODE_JOSEKI upwards refuse. The message is
// shown here, so callers return without adding one.
bool CKVSDoc::LoadRefused() {
  if ((m_pSettings->stateFlags & MODE_MASK) < MODE_JOSEKI) return false;
  boxes_->Show(kTextLoadOnlyWhenViewing, MB_OK | MB_ICONEXCLAMATION);
  return true;
}

// Yes passes on the result of the save, so a cancelled save dialog or a failed write also stops
// the caller. No goes ahead without saving; any other answer stops.
bool CKVSDoc::SaveFirstUnlessDeclined(const char* question) {
  const int answer = boxes_->Show(question, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
  if (answer == IDYES) return OnFileSave();
  return answer == IDNO;
}

bool CKVSDoc::ConfirmReplaceModified() {
  // Must come before the flags are tested, since a comment still being typed may be the only
  // change.
  StoreComment();
  return (!modified && m_pGame->modified == 0) || SaveFirstUnlessDeclined(kAskSaveBeforeOpen);
}

// The same test as ConfirmReplaceModified with the question for leaving the program; on false the
// caller must not go on.
bool CKVSDoc::SaveModified() {
  StoreComment();
  return (!modified && m_pGame->modified == 0) || SaveFirstUnlessDeclined(kAskSaveBeforeExit);
}

// LoadRefused is tested last because it shows a message; a running batch or a missing view ends
// the command silently.
bool CKVSDoc::OnFileOpen() {
  // Refused before the dialog rather than after it.
  if ((m_pSettings->stateFlags & STATE_BATCH) != 0 || view_ == nullptr || LoadRefused()) return false;
  const std::optional<std::string> chosen =
      view_->RunOpenDialog(DialogFolder(), SaveFilters() + kFiltersOpenTail);
  return chosen && !chosen->empty() && OnOpenDocument(*chosen);
}

void CKVSDoc::OnOpenMeisakuTsume() {
  const uint32_t word = m_pSettings->stateFlags;
  if ((word & STATE_BATCH) != 0 || view_ == nullptr || LoadRefused()) return;
  KifuViewSettings& remembered = m_pSettings->kifuView;
  // A problem that cannot be read is passed over silently, before anything
  // is asked of a modified record.
  const std::optional<KifuSelectRequest> request = ChooseFromCollection(
      kCaptionClearSolution, kClassicIndex, remembered.clearkifu_tsume, remembered.filename_tsume, m_meisakuPathForRun);
  if (!request || !ConfirmReplaceModified()) return;
  int format = 0;
  // Only here does the current record get replaced, after the choice and the offer to save.
  if (!m_pGame->OpenFile(request->path.c_str(), format, false)) return;

  KifuRecord* record = m_pGame->record;
  MoveCursor(0, [](KifuRecord* r, KifuMoveNode* node) { return r->GoToPly(node, 0); });
  if (record->SetAllMoveSeconds(0)) m_pGame->modified = 1;
  if (request->checked) {
    // The solution goes; the problem's introduction stays at the start.
    const std::string introduction = TextOf(record->root->comment);
    // The introduction was copied out first and is set again at ply 0 once the moves are gone.
    record->DeleteAllMoves();
    MoveCursor(0, [](KifuRecord* r, KifuMoveNode*) { return r->root; });
    record->SetComment(0, introduction.c_str());
    m_pGame->modified = 1;
  }
  ResetTitle();
  m_pSettings->clocks[0] = ClockState{};
  m_pSettings->clocks[1] = ClockState{};
  if ((word & STATE_INTERRUPTED) != 0) SetGameState(word & ~STATE_INTERRUPTED);
  // The view may have gone while the dialog was open.
  if (view_ == nullptr) return;
  view_->ShowBoardNormalWay();
  view_->ShowCommentPane();
  UpdateAllViews(UPDATE_ALL);
}

// The typed comment is stored first so that it reaches the file. Name, title and flag change only
// after the write, so a failure leaves the record modified under its old name.
bool CKVSDoc::OnSaveDocument(const std::string& path) {
  StoreComment();
  if (!WriteRecordFile(path, false)) return false;
  pathName_ = path;
  if (pathNameListener_) pathNameListener_(path);
  modified = false;
  const std::size_t slash = path.rfind('/');
  SetTitle(Utf8ToCp932(slash == std::string::npos ? path : path.substr(slash + 1)));
  return true;
}

// Only answer 0 saves, and only a save that fails or is cancelled returns false. Any other answer
// discards the changes, as does a missing view, which counts as answer 1.
bool CKVSDoc::ConfirmDiscardKifu() {
  StoreComment();
  if (modified || m_pGame->modified != 0) {
    const int answer = view_ != nullptr ? view_->AskSaveBeforeDiscard() : 1;
    if (answer == 0 && !OnFileSave()) return false;
  }
  ResetTitle();
  return true;
}

void CKVSDoc::OnEditHeader() {
  const uint32_t mode = m_pSettings->stateFlags & MODE_MASK;
  if (mode != MODE_BOARDEDIT && mode != MODE_KIFUEDIT) return;
  EditKifuHeader();
}

bool CKVSDoc::EditKifuHeader() {
  if (view_ == nullptr) return false;
  KifuRecord* record = m_pGame->record;
  // stored, texts and edited list the five fields in the same order and are paired by index; a new
  // field has to be added to all of them at the same place.
  TextString* stored[5] = {&record->date, &record->title, &record->event, &record->names[0], &record->names[1]};
  KifuHeaderTexts texts{TextOf(record->date), TextOf(record->title), TextOf(record->event),
                        TextOf(record->names[0]), TextOf(record->names[1])};
  if (!view_->RunKifuInfoDialog(texts)) return false;
  const std::string* edited[5] = {&texts.date, &texts.title, &texts.event, &texts.senteName, &texts.goteName};
  for (int i = 0; i < 5; ++i) {
    // Unchanged fields are skipped, so confirming the dialog without an edit does not mark the
    // record modified.
    if (TextOf(*stored[i]) == *edited[i]) continue;
    stored[i]->Assign(edited[i]->c_str());
    m_pGame->modified = 1;
  }
  modified = m_pGame->modified != 0;
  UpdateAllViews(UPDATE_NAMES);
  return true;
}
