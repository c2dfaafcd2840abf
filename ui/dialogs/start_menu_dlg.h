// The start menu: one picture with ten hot rectangles. Items 0..8 start
// one of the program's activities; item 9 is the switch that decides
// whether the menu opens at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "platform/message_box.h"
#include "ui/dialogs/mouse_point.h"
#include "ui/design_config.h"
#include "ui/dib_surface.h"
#include "ui/picture_static.h"

class wxMouseCaptureLostEvent;
class wxMouseEvent;

namespace kvs::ui {

// The menu picture. It is drawn from two whole pictures, the menu drawn
// normal and drawn lit: an item is lit by copying its rectangle from the lit
// one. Points are in the control's client coordinates.
class CStartMenuPicture : public PictureStatic {
 public:
  static constexpr int kItems = 10;
  static constexpr int kSwitchItem = 9;

  // The pictures are bitmaps/bppNN/mm00q3.bmp (normal) and mm01q3.bmp (lit)
  // under the install folder (UTF-8).
  CStartMenuPicture(wxWindow* parent, wxWindowID id, platform::MessageBoxService& boxes, std::string installFolder);
  ~CStartMenuPicture() override;

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Lights the item under the point (0..8 only; the switch always shows
  // its state), unless a press is pending.
  void OnHover(const wxPoint& p);
  // Remembers the hovered item as the pressed one.
  void OnPress(const wxPoint& p);
  // A release on the pressed item toggles the switch (item 9) or chooses
  // the item and ends the parent dialog with 1 (items 0..8).
  void OnRelease(const wxPoint& p);
  // Both pictures for the screen depth (call IsPaletteDisplay first); on an
  // 8-bit screen their colours go into entries 11..245 of m_colourTable. A
  // message when either is missing, and then no pictures.
  void LoadPictures();
  // One item's rectangle from the lit or the normal picture into the back
  // buffer; an item outside 0..9 is ignored.
  void DrawMenuItem(int item, bool lit);
  void DrawItem() override;

  // The item whose rectangle holds the point (right and bottom edges
  // outside), -1 for none.
  int ItemAt(const wxPoint& p) const;

  DesignRect m_rcItems[kItems] = {};
  std::uint8_t m_bAutoMenu = 0;
  int m_nHoverItem = -1;
  int m_nPressedItem = -1;
  int m_nChosenItem = -1;
  std::unique_ptr<DibSurface> m_pNormalPicture;
  std::unique_ptr<DibSurface> m_pLitPicture;

 private:
  platform::MessageBoxService& m_boxes;
  std::string m_strInstallFolder;
};

// The dialog. The caller makes it afresh for each showing, sets
// m_pMenuTable (the design file's first menu table), copies its 256-entry
// colour table into m_picture->m_colourTable and sets the switch
// m_picture->m_bAutoMenu, then runs DoModal. That answers 1 when an item
// 0..8 was chosen (m_picture->m_nChosenItem), and also for Enter with
// nothing chosen (the item stays -1); 2 for Escape and the close box.
// Whatever the answer, the caller reads m_picture->m_bAutoMenu back.
class CStartMenuDlg : public wxDialog {
 public:
  static constexpr int IDC_PICTURE = 1006;

  // Without a parent the dialog belongs to the application's top window.
  CStartMenuDlg(wxWindow* parent, platform::MessageBoxService& boxes, std::string installFolder);

  int DoModal();

  // Sizes the dialog to the table's picture, centred on the main window,
  // takes the item rectangles and loads the pictures.
  void OnInitDialog();
  void OnMouseMove(wxMouseEvent& event);
  void OnLButtonDown(wxMouseEvent& event);
  void OnLButtonUp(wxMouseEvent& event);
  // Passed on to the picture, which realises its palette on 8-bit screens.
  bool OnQueryNewPalette();

  const DesignMenu* m_pMenuTable = nullptr;  // not owned
  int m_bCaptured = 0;
  PointerFollower m_follower;
  CStartMenuPicture* m_picture = nullptr;  // a child window, made by the constructor

 private:
  void Finish(int result);
  // The event's position in the picture's client coordinates.
  wxPoint PicturePoint(const wxMouseEvent& event) const;
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnCharHook(wxKeyEvent& event);
};

}  // namespace kvs::ui
