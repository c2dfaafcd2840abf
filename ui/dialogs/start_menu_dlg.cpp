/*
 * Shows a picture menu and reports which of its hot rectangles was clicked. DoModal first lets
 * OnInitDialog take the rectangles from m_pMenuTable, size the window and load the normal and lit
 * pictures, then runs the dialog. Mouse events reach the dialog's handlers, which convert the
 * position and pass it to the picture's OnHover, OnPress and OnRelease. Those share the hovered
 * and pressed item, and a press works on the item last hovered. Choosing an activity ends the run,
 * while the switch item changes m_bAutoMenu and leaves the menu open.
 */
#include "ui/dialogs/start_menu_dlg.h"


#include <algorithm>
#include <cstdio>
#include <utility>

#include <wx/app.h>
#include <wx/toplevel.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "ui/dialogs/mouse_point.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

constexpr char kCaption[] = "スタートメニュー";
constexpr char kNoPicture[] =
    "背景画像を読み込めません。bitmaps フォルダ以下か、設定ファイルが壊れている可能性があります。";

// On 8-bit screens the menu's colours take these palette entries.
constexpr int kFirstMenuColour = 11;
// The range is 11 to 245, so entries 0 to 10 and 246 to 255 keep the colours the caller put in the
// table.
constexpr int kMenuColours = 235;
// How far a lit colour may be from a normal one and still share its entry.
constexpr int kLitTolerance = 2;

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// An all-zero rectangle holds no point, which makes items without a table entry impossible to hit.
bool Contains(const DesignRect& r, const wxPoint& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The switch is left out because its lit look stands for "on", not for the pointer being over it.
bool Lightable(int item) { return item >= 0 && item < CStartMenuPicture::kSwitchItem; }

}  // namespace

// ---- the picture ----

CStartMenuPicture::CStartMenuPicture(wxWindow* parent, wxWindowID id, platform::MessageBoxService& boxes,
                                     std::string installFolder)
    : PictureStatic(parent, id, wxPoint(0, 0), wxSize(1, 1)),
      m_boxes(boxes),
      m_strInstallFolder(std::move(installFolder)) {}

CStartMenuPicture::~CStartMenuPicture() = default;

// Where rectangles overlap, the lowest item number wins.
int CStartMenuPicture::ItemAt(const wxPoint& p) const {
  for (int i = 0; i < kItems; ++i)
    if (Contains(m_rcItems[i], p)) return i;
  return -1;
}

// Works on local surfaces and hands them to the members at the end. A failure on either picture
// therefore leaves both members null, and DrawItem then fills the area instead of copying.
void CStartMenuPicture::LoadPictures() {
  m_pNormalPicture.reset();
  m_pLitPicture.reset();
  if (m_nScreenBits == 0) IsPaletteDisplay();
  auto normal = std::make_unique<DibSurface>(m_nScreenBits);
  auto lit = std::make_unique<DibSurface>(m_nScreenBits);
  // The surface's own depth is asked because DibSurface turns a depth it does not support into 8.
  const bool palette = normal->BitsPerPixel() == 8;

  std::string folder = m_strInstallFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  DibSurface* pictures[2] = {normal.get(), lit.get()};
  for (int i = 0; i < 2; ++i) {
    // Deeper screens take the true-colour picture, or else the 8-bit one.
    bool loaded = false;
    // A true-colour screen tries bitmaps/bpp24/mm00q3.bmp and then bitmaps/bpp08/mm00q3.bmp. On a
    // palette screen both values are 8, and the break below prevents a second try of the same
    // file.
    for (int depth : {palette ? 8 : 24, 8}) {
      char name[64];
      std::snprintf(name, sizeof name, "bitmaps/bpp%02d/mm%02dq3.bmp", depth, i);
      if (pictures[i]->Load(folder + name)) {
        loaded = true;
        break;
      }
      if (depth == 8) break;
    }
    if (!loaded) {
      m_boxes.Show(kNoPicture, platform::MB_OK | platform::MB_ICONEXCLAMATION);
      return;
    }
  }

  if (palette) {
    // The normal picture's colours exactly, then the lit one's in what is
    // left, sharing entries that are close enough.
    for (int i = kFirstMenuColour; i < kFirstMenuColour + kMenuColours; ++i) m_colourTable[i].reserved = 1;
    // In this table a nonzero reserved marks a free entry. New colours fill the range from its
    // start, so if the normal picture adds 200, the lit one may use the 35 entries from 211 on.
    const int used = normal->MergePalette(m_colourTable, kFirstMenuColour, kMenuColours, 0);
    lit->MergePalette(m_colourTable, kFirstMenuColour + used, kMenuColours - used, kLitTolerance);
    // The lit merge may have added colours after the normal picture took its copy. Both get the
    // final table, since their pixel indices are copied into the same back buffer.
    normal->Colours() = m_colourTable;
    lit->Colours() = m_colourTable;
  }
  m_pNormalPicture = std::move(normal);
  m_pLitPicture = std::move(lit);
}

void CStartMenuPicture::DrawMenuItem(int item, bool lit) {
  if (item < 0 || item >= kItems || !m_pSurface) return;
  const DibSurface* picture = lit ? m_pLitPicture.get() : m_pNormalPicture.get();
  if (picture == nullptr) return;
  const DesignRect& r = m_rcItems[item];
  // Source and target positions are equal because both pictures show the whole menu.
  m_pSurface->Copy(r.left, r.top, r.right - r.left, r.bottom - r.top, *picture, r.left, r.top);
}

void CStartMenuPicture::DrawItem() {
  if (!m_pSurface) return;
  if (m_pNormalPicture)
    m_pSurface->Copy(0, 0, m_nWidth, m_nHeight, *m_pNormalPicture, 0, 0);
  else
    m_pSurface->Fill(0, 0, m_nWidth, m_nHeight, 0);
  for (int i = 0; i < kItems; ++i) DrawMenuItem(i, false);
  // Drawn after the normal items, which would otherwise cover the lit switch.
  if (m_bAutoMenu != 0) DrawMenuItem(kSwitchItem, true);
  // An item the pointer reached before the first paint stays lit.
  if (Lightable(m_nHoverItem)) DrawMenuItem(m_nHoverItem, true);
}

void CStartMenuPicture::OnHover(const wxPoint& p) {
  const int i = ItemAt(p);
  // During a press the highlight stays on the pressed item, even if the pointer moves away.
  if (i == m_nHoverItem || m_nPressedItem != -1) return;
  if (Lightable(m_nHoverItem)) DrawMenuItem(m_nHoverItem, false);
  // The switch is recorded here too although it is not lit, because OnPress takes its item from
  // this field.
  m_nHoverItem = i;
  if (Lightable(i)) DrawMenuItem(i, true);
  Refresh(false);
}

void CStartMenuPicture::OnPress(const wxPoint&) {
  if (m_nHoverItem >= 0) m_nPressedItem = m_nHoverItem;
}

void CStartMenuPicture::OnRelease(const wxPoint& p) {
  const int i = ItemAt(p);
  // Pressing item 3 and releasing on item 4 does nothing.
  if (i >= 0 && i == m_nPressedItem) {
    if (i == kSwitchItem) {
      m_bAutoMenu = m_bAutoMenu != 0 ? 0 : 1;
      DrawMenuItem(kSwitchItem, m_bAutoMenu != 0);
      const DesignRect& r = m_rcItems[kSwitchItem];
      RefreshRect(wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    } else {
      m_nChosenItem = i;
      if (auto* dialog = dynamic_cast<wxDialog*>(GetParent())) platform::EndModalRun(*dialog, kOK);
    }
  }
  // Must be cleared before OnHover, which returns at once while a press is pending. The call then
  // moves the highlight to where the pointer is now.
  m_nPressedItem = -1;
  OnHover(p);
}

// ---- the dialog ----

CStartMenuDlg::CStartMenuDlg(wxWindow* parent, platform::MessageBoxService& boxes, std::string installFolder)
    : wxDialog(parent != nullptr ? parent : (wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr), wxID_ANY,
               ToWx(kCaption), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  m_picture = new CStartMenuPicture(this, IDC_PICTURE, boxes, std::move(installFolder));

  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, &CStartMenuDlg::OnCharHook, this);
  Bind(wxEVT_QUERY_NEW_PALETTE, [this](wxQueryNewPaletteEvent& event) {
    event.SetPaletteRealized(OnQueryNewPalette());
  });
  // The picture covers the client area: its mouse is the dialog's.
  for (wxWindow* window : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_picture)}) {
    window->Bind(wxEVT_LEFT_DOWN, &CStartMenuDlg::OnLButtonDown, this);
    window->Bind(wxEVT_LEFT_UP, &CStartMenuDlg::OnLButtonUp, this);
    window->Bind(wxEVT_MOTION, &CStartMenuDlg::OnMouseMove, this);
  }
  // Leaving the window leaves every item.
  m_picture->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    // The point (-1, -1) lies outside any rectangle with non-negative edges, so it stands for "no
    // item".
    if (m_bCaptured == 0) m_picture->OnHover(wxPoint(-1, -1));
    event.Skip();
  });
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CStartMenuDlg::OnCaptureLost, this);
}

void CStartMenuDlg::OnInitDialog() {
  int width = 1, height = 1;
  std::fill(std::begin(m_picture->m_rcItems), std::end(m_picture->m_rcItems), DesignRect{});
  if (m_pMenuTable != nullptr) {
    width = std::max(m_pMenuTable->width, 1);
    height = std::max(m_pMenuTable->height, 1);
    // The smallest of the three limits keeps the loop inside both the table's vector and the
    // ten-item array.
    const int count = std::min({m_pMenuTable->count, static_cast<int>(m_pMenuTable->rects.size()),
                                CStartMenuPicture::kItems});
    for (int i = 0; i < count; ++i) m_picture->m_rcItems[i] = m_pMenuTable->rects[static_cast<std::size_t>(i)];
  }

  // Client area exactly the picture, centred on the main window.
  const wxSize window = GetSize(), client = GetClientSize();
  const int newWidth = width + (window.GetWidth() - client.GetWidth());
  const int newHeight = height + (window.GetHeight() - client.GetHeight());
  wxWindow* main = GetParent() != nullptr ? wxGetTopLevelParent(GetParent()) : nullptr;
  if (main != nullptr) {
    const wxRect r = main->GetRect();
    SetSize(r.x + (r.width - newWidth) / 2, r.y + (r.height - newHeight) / 2, newWidth, newHeight);
  } else {
    SetSize(newWidth, newHeight);
    CentreOnScreen();
  }
  m_picture->SetSize(0, 0, width, height);

  m_picture->IsPaletteDisplay();
  m_picture->LoadPictures();
}

int CStartMenuDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  const int result = ShowModal();
  // Escape can end the run while the button is still down, so a capture may be left to release.
  LetGoCapture(*this, m_bCaptured);
  return result == kOK ? kOK : kCancel;
}

void CStartMenuDlg::Finish(int result) { platform::EndModalRun(*this, result); }

wxPoint CStartMenuDlg::PicturePoint(const wxMouseEvent& event) const { return PointIn(*m_picture, event, *this); }

void CStartMenuDlg::OnMouseMove(wxMouseEvent& event) {
  m_picture->OnHover(PicturePoint(event));
  // The follower's callback receives a screen point, which must be converted before it can be
  // compared with the item rectangles.
  m_follower.After(*this, event, [this](wxPoint screen) { m_picture->OnHover(m_picture->ScreenToClient(screen)); });
  event.Skip();
}

void CStartMenuDlg::OnLButtonDown(wxMouseEvent& event) {
  // With the capture held, the button-up arrives even when the pointer has left the dialog.
  TakeCapture(*this, m_bCaptured);
  m_picture->OnPress(PicturePoint(event));
}

void CStartMenuDlg::OnLButtonUp(wxMouseEvent& event) {
  // The capture goes first, because OnRelease may end the modal run.
  LetGoCapture(*this, m_bCaptured);
  m_picture->OnRelease(PicturePoint(event));
}

void CStartMenuDlg::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The button-up will not come: the press ends choosing nothing.
  m_bCaptured = 0;
  // The point outside the items also puts out the highlight.
  m_picture->OnRelease(wxPoint(-1, -1));
}

bool CStartMenuDlg::OnQueryNewPalette() { return m_picture->OnQueryNewPalette(); }

void CStartMenuDlg::OnCharHook(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  if (code == WXK_ESCAPE) {
    Finish(kCancel);
  } else if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
    // No default button: Enter ends the menu with nothing chosen.
    Finish(kOK);
  } else {
    event.Skip();
  }
}

}  // namespace kvs::ui
