// The certificates: the picture of one certificate with its texts, the
// dialog that shows it, and the list of all sixteen with what is earned.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "platform/message_box.h"
#include "ui/dialogs/mouse_point.h"
#include "ui/dib_surface.h"
#include "ui/picture_static.h"

namespace kvs::ui {

constexpr int kCertificateCount = 16;

// Title, place and picture number of certificate 0..15 (CP932): 0..2 the
// mate-problem dojo's levels, 3..4 the street-shogi dojo's, 5..15 the
// certification ranks ７級 .. 四段. A number out of range gives certificate 0.
struct CertificateInfo {
  const char* title;
  const char* place;
  int picture;
};
const CertificateInfo& CertificateOf(int n);

// The code printed on certificate n awarded on that date, "%c%c%c%04d%04d":
//  - first letter the place: 'T' mate-problem dojo, 'D' street-shogi dojo,
//    'N' certification; second letter the level within it ('A' the lowest);
//    third letter a check letter, 'A' + (7 n + 3) mod 26;
//  - first number the certificate's series, 1024 + 521 n;
//  - second number the award day: its day of the year (1 .. 366) times ten
//    plus the last digit of its year.
// A date that is no calendar date gives day 0 of the year.
std::string CertificateCode(int n, int year, int month, int day);

// The award date as the certificate prints it: "2026/12/17".
std::string CertificateDateText(int year, int month, int day);

class CCertificatePicture : public PictureStatic {
 public:
  using PictureStatic::PictureStatic;

  std::unique_ptr<DibSurface> m_pPicture;  // null without a picture
  int m_nCertificate = 0;
  // The award date shown and encoded; year 0: none stored, today's local
  // date is used.
  int m_awardYear = 0, m_awardMonth = 0, m_awardDay = 0;
  std::string installFolder;  // file-system text
  platform::MessageBoxService* boxes = nullptr;

  // Loads certificate n's picture at the screen depth (m_nScreenBits, as
  // IsPaletteDisplay found it): bpp08 on an 8-bit screen, else bpp24 and
  // then bpp08. Neither: the message through `boxes`, no picture, false.
  bool LoadPicture(int n);
  void DrawItem() override;

  // The date DrawItem prints: the award date, or today's.
  void ShownDate(int* year, int* month, int* day) const;

  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

// Answers 1 when the picture is clicked or Enter pressed, 2 for Escape or
// the close box. Its client area is the picture (0 x 0 without one); it
// plays the fanfare as it opens.
class CCertificateDlg : public wxDialog {
 public:
  static constexpr int IDC_PICTURE = 1095;

  CCertificateDlg(wxWindow* parent, platform::MessageBoxService& boxes, std::string installFolder);

  int m_nCertificate = 0;
  int m_awardYear = 0, m_awardMonth = 0, m_awardDay = 0;  // 0: today's date
  // Plays a sound file of the wave folder by name without waiting.
  std::function<void(const char* file)> playSound;

  CCertificatePicture* Picture() const { return m_picture; }
  int DoModal();
  void OnInitDialog();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);

  CCertificatePicture* m_picture = nullptr;
};

// One certificate's icon in the list. A window of its own, so that the
// pointer over it is told to it with its own coordinates.
class CCertificateIcon : public wxWindow {
 public:
  CCertificateIcon(wxWindow* parent, wxWindowID id, const wxPoint& pos, int side);
  void SetBitmap(const wxBitmap& bitmap);
  const wxBitmap& Bitmap() const { return m_bitmap; }
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxBitmap m_bitmap;
};

// The sixteen certificates as icons, earned or not; the name of the earned
// one under the pointer below them. A click (press and release on the same
// earned icon) shows that certificate. Answers 1 (OK, Enter) or 2 (Escape,
// the close box).
class CCertificateListDlg : public wxDialog {
 public:
  static constexpr int IDC_NAME = 1094;
  static constexpr int IDC_MATE_ICONS = 1075;  // certificates 0..4
  static constexpr int IDC_RANK_ICONS = 1064;  // certificates 5..15

  CCertificateListDlg(wxWindow* parent, std::string installFolder);

  int m_certificates[kCertificateCount] = {};  // 0 not earned, else the award's date code
  std::function<void(int n)> showCertificate;   // runs the certificate dialog
  int m_nPressedItem = -1, m_nHoverItem = -1;
  PointerFollower m_follower;

  wxWindow* IconOf(int n) const;
  bool Earned(int n) const { return n >= 0 && n < kCertificateCount && m_certificates[n] > 0; }
  int DoModal();
  void OnInitDialog();

  // The earned certificate whose icon holds the screen point, or -1.
  int HitTest(const wxPoint& screen) const;
  void OnMouseMove(wxMouseEvent& event);
  void HoverAt(const wxPoint& screen);
  void OnLButtonDown(wxMouseEvent& event);
  void OnLButtonUp(wxMouseEvent& event);

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);
  wxPoint ScreenPoint(const wxMouseEvent& event) const;

  std::string m_installFolder;
  CCertificateIcon* m_icons[kCertificateCount] = {};
  wxStaticText* m_name = nullptr;
};

}  // namespace kvs::ui
