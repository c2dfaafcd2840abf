// The document's record files on the saving side: save and save as, the
// offer to save before a record is discarded, and the record information.
#include <sys/stat.h>

#include <string>

#include "app/kvs_doc.h"
#include "platform/charset.h"
#include "records/kifu_record.h"

using namespace kvs::platform;

namespace {

constexpr char kFiltersKifFirst[] = "分岐棋譜形式(*.bkf;*.kif)|*.bkf;*.kif|ＣＳＡ形式(*.csa)|*.csa|";
constexpr char kFiltersCsaFirst[] = "ＣＳＡ形式(*.csa)|*.csa|分岐棋譜形式(*.bkf;*.kif)|*.bkf;*.kif|";
constexpr char kTextNoWriter[] =
    "指定された拡張子で保存することはできません。\n"
    "必ず、kif/csa のどちらかの拡張子を指定してください。";
constexpr char kTextNotWritten[] = "棋譜を保存できませんでした。\n";
constexpr char kTextExists[] = " は既に存在します。\n上書きしますか？";
constexpr char kDefaultExtension[] = ".bkf";

std::string TextOf(const TextString& text) {
  const char* s = text.GetText();
  return s != nullptr ? s : "";
}

// The formats the record can be written in.
bool Writable(int format) {
  return format == KIFU_FORMAT_KIF || format == KIFU_FORMAT_KI2 || format == KIFU_FORMAT_CSA ||
         format == KIFU_FORMAT_VQK || format == KIFU_FORMAT_CKF;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool CKVSDoc::OnFileSave() {
  const std::string path = TextOf(m_pGame->path);
  return path.empty() ? OnFileSaveAs() : OnSaveDocument(path);
}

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
    folder = Cp932ToUtf8(m_pSettings->KifuFolder);
    name = path;
  }
  const int last = lastFormat_ != nullptr ? *lastFormat_ : 0;
  std::optional<std::string> chosen = view_->RunSaveDialog(folder, name, last == KIFU_FORMAT_CSA ? kFiltersCsaFirst
                                                                                                  : kFiltersKifFirst);
  if (!chosen || chosen->empty()) return false;
  std::string target = *chosen;
  const std::size_t base = target.rfind('/');
  if (target.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) {
    // The dialog checked the name as typed; the completed one may name
    // another file.
    target += kDefaultExtension;
    if (Exists(target)) {
      const std::string shown = Utf8ToCp932(target.substr(base == std::string::npos ? 0 : base + 1));
      if (boxes_->Show(shown + kTextExists, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) return false;
    }
  }
  return OnSaveDocument(target);
}

bool CKVSDoc::OnSaveDocument(const std::string& path) {
  StoreComment();
  int format = KifuFormatFromPath(path.c_str());
  if (!Writable(format)) {
    boxes_->Show(kTextNoWriter, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!m_pGame->SaveFile(path.c_str(), format)) {
    boxes_->Show(kTextNotWritten + Utf8ToCp932(path), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (format >= 1 && format <= 5 && lastFormat_ != nullptr) *lastFormat_ = format;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::string folder;
    if (Utf8ToCp932(path.substr(0, slash + 1), &folder)) m_pSettings->KifuFolder = folder;
  }
  pathName_ = path;
  if (pathNameListener_) pathNameListener_(path);
  title_ = Utf8ToCp932(slash == std::string::npos ? path : path.substr(slash + 1));
  modified = false;
  return true;
}

bool CKVSDoc::ConfirmDiscardKifu() {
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
  TextString* stored[5] = {&record->date, &record->title, &record->event, &record->names[0], &record->names[1]};
  KifuHeaderTexts texts{TextOf(record->date), TextOf(record->title), TextOf(record->event),
                        TextOf(record->names[0]), TextOf(record->names[1])};
  if (!view_->RunKifuInfoDialog(texts)) return false;
  const std::string* edited[5] = {&texts.date, &texts.title, &texts.event, &texts.senteName, &texts.goteName};
  for (int i = 0; i < 5; ++i) {
    if (TextOf(*stored[i]) == *edited[i]) continue;
    stored[i]->Assign(edited[i]->c_str());
    m_pGame->modified = 1;
  }
  modified = m_pGame->modified != 0;
  UpdateAllViews(UPDATE_NAMES);
  return true;
}
