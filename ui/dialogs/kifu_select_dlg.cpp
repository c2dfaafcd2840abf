/*
 * Shows the records listed in an index file as a tree and returns the path of the one picked.
 * OnInitDialog loads the index from the kifu folder, builds the tree and keeps the file list in
 * leafFiles; each item carries its position in that list. OnOK turns the selected item's position
 * back into a path, so tree and leafFiles must come from the same load. The caller sets indexName,
 * checkCaption, path and autoPlay before DoModal; path and autoPlay change only on an accepted OK.
 */
#include "ui/dialogs/kifu_select_dlg.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/paths.h"
#include "ui/kifu_index.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// The record position of a tree item; -1 for a group.
class LeafData : public wxTreeItemData {
 public:
  // The tree control takes ownership of the data passed to AppendItem and deletes it with the
  // item, so nothing here frees it.
  explicit LeafData(int position) : leaf(position) {}
  const int leaf;
};

}  // namespace

CKifuSelectDlg::CKifuSelectDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx("棋譜選択"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      installFolder(platform::InstallFolder()) {
  auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  new wxStaticText(this, wxID_ANY, ToWx("棋譜を選択してください"), at(4, 8), size(80, 8), wxST_NO_AUTORESIZE);
  auto* ok = new wxButton(this, wxID_OK, "OK", at(92, 4), size(52, 16));
  new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), at(148, 4), size(52, 16));
  m_check = new wxCheckBox(this, IDC_AUTOPLAY, ToWx("棋譜を自動的に再生する(&A)"), at(8, 24), size(120, 10));
  // With wxTR_HIDE_ROOT the root made in OnInitDialog is never seen, and its children appear as
  // the top level.
  m_tree = new wxTreeCtrl(this, IDC_KIFU_TREE, at(4, 40), size(200, 136),
                          wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN);
  ok->SetDefault();
  SetClientSize(size(207, 179));

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, &CKifuSelectDlg::OnCharHook, this);
}

std::string CKifuSelectDlg::KifuFolder() const { return platform::JoinPath(installFolder, "kifu"); }

int CKifuSelectDlg::LeafOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return -1;
  // An item without data, such as the hidden root, gives a null pointer and therefore -1, the same
  // answer as a group.
  const auto* data = dynamic_cast<const LeafData*>(m_tree->GetItemData(item));
  return data != nullptr ? data->leaf : -1;
}

void CKifuSelectDlg::UpdateData(bool save) {
  if (save) autoPlay = m_check->GetValue() ? 1 : 0;
  else m_check->SetValue(autoPlay != 0);
}

void CKifuSelectDlg::OnInitDialog() {
  UpdateData(false);
  // List and tree are emptied together, so a second run, or an index that fails to load, leaves no
  // positions from an earlier one.
  leafFiles.clear();
  m_tree->DeleteAllItems();
  const wxTreeItemId root = m_tree->AddRoot(wxString());

  const std::string folder = KifuFolder();
  // An index that cannot be read leaves the tree empty, without a message.
  if (std::optional<KifuIndex> index = LoadKifuIndex(platform::JoinPath(folder, platform::Cp932ToUtf8(indexName)))) {
    std::vector<wxTreeItemId> ids;
    ids.reserve(index->items.size());
    for (const KifuIndexItem& item : index->items) {
      // item.parent is a position in index->items and ids grows in step with it, so a parent has
      // to come before its children. An item with parent 0 hangs under ids[0], and a negative
      // parent means the top level.
      const wxTreeItemId parent = item.parent < 0 ? root : ids[static_cast<std::size_t>(item.parent)];
      ids.push_back(m_tree->AppendItem(parent, ToWx(item.title), -1, -1, new LeafData(item.leaf)));
    }
    // Has to come before the move on the next line, which takes the file list out of the index
    // being searched.
    const int chosen = FindKifuRecord(*index, folder, path);
    leafFiles = std::move(index->files);
    if (chosen >= 0) {
      // chosen counts items, groups included, so it indexes ids and not leafFiles.
      m_tree->SelectItem(ids[static_cast<std::size_t>(chosen)]);
      m_tree->EnsureVisible(ids[static_cast<std::size_t>(chosen)]);
    } else {
      wxTreeItemIdValue cookie;
      const wxTreeItemId first = m_tree->GetFirstChild(root, cookie);
      // With no earlier record to show, the first top-level entry is opened instead and nothing is
      // selected here.
      if (first.IsOk()) m_tree->Expand(first);
    }
  }
  m_check->SetLabel(ToWx(checkCaption));
}

int CKifuSelectDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  CentreOnParent();
  return ShowModal() == kOK ? kOK : kCancel;
}

void CKifuSelectDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CKifuSelectDlg::OnOK() {
  const std::optional<std::string> chosen = KifuLeafPath(leafFiles, LeafOf(m_tree->GetSelection()), KifuFolder());
  // Returns before path or autoPlay is touched, so pressing OK on a group leaves the dialog open
  // and the fields unchanged.
  if (!chosen) return;
  path = *chosen;
  UpdateData(true);
  Finish(kOK);
}

void CKifuSelectDlg::OnCancel() { Finish(kCancel); }

void CKifuSelectDlg::OnCharHook(wxKeyEvent& key) {
  const int code = key.GetKeyCode();
  // Escape and Enter are caught before the tree sees them. Enter counts as OK only while the tree
  // has the focus; elsewhere it is passed on, so a focused Cancel button still gets it.
  if (code == WXK_ESCAPE) {
    OnCancel();
  } else if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && FindFocus() == m_tree) {
    // The tree keeps Enter to itself; in this dialog it means OK.
    OnOK();
  } else {
    key.Skip();
  }
}

}  // namespace kvs::ui
