/*
 * Shows an award certificate: a bitmap with the code, title, award text and date drawn over it.
 * DoModal first runs OnInitDialog, which passes the award date to the picture control, has it load
 * the bitmap if needed, and sizes and centres the dialog to match. DrawItem then composes the
 * picture and texts in the back buffer. A click or Enter ends the run with kOK, Escape or closing
 * with kCancel. The certificate number ties it together, choosing the table row, the bitmap and
 * the code.
 */
#include "ui/dialogs/certificate_dlg.h"

#include <time.h>

#include <cstdio>

#include <wx/app.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/paths.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;

constexpr char kNoPicture[] =
    "賞状画像を読み込めません。bitmaps フォルダ以下か、設定ファイルが壊れている可能性があります。";
constexpr char kGothic[] = "ＭＳ Ｐゴシック";
constexpr char kMincho[] = "ＭＳ Ｐ明朝";
// Serves as a printf format with the place as its one argument, so it must keep a single %s, and
// any other percent sign would have to be doubled.
constexpr char kAwardText[] = "貴殿は%sにおいて頭書の通り優秀な成績を収めましたので茲に之を賞します。";

// The order of the rows is fixed by CertificateCode, which treats 0 to 2, 3 to 4 and 5 to 15 as
// separate groups. The last number of a row picks the bitmap, ct00.bmp to ct02.bmp.
const CertificateInfo kCertificates[kCertificateCount] = {
    {"制覇", "詰将棋道場・初級", 0}, {"制覇", "詰将棋道場・中級", 0}, {"制覇", "詰将棋道場・上級", 0},
    {"制覇", "大道棋道場・初級", 0}, {"制覇", "大道棋道場・上級", 0},
    {"７級", "認定所", 1},           {"６級", "認定所", 1},           {"５級", "認定所", 1},
    {"４級", "認定所", 1},           {"３級", "認定所", 1},           {"２級", "認定所", 1},
    {"１級", "認定所", 1},           {"初段", "認定所", 2},           {"二段", "認定所", 2},
    {"三段", "認定所", 2},           {"四段", "認定所", 2},
};

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// 1 .. 366, or 0 for a date that is not in the calendar.
int DayOfYear(int year, int month, int day) {
  // For 1 March 2024 the months before give 31 + 29, so the result is 61; in 2023 it is 60.
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return 0;
  const int inMonth = kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
  if (day > inMonth) return 0;
  int before = 0;
  for (int m = 1; m < month; ++m) before += kDays[m - 1] + (m == 2 && LeapYear(year) ? 1 : 0);
  return before + day;
}

}  // namespace

const CertificateInfo& CertificateOf(int n) { return kCertificates[n >= 0 && n < kCertificateCount ? n : 0]; }

// Number 6 on 1 March 2024 gives "NBT41500614": group N, level B as the second of its group, T
// from (7 * 6 + 3) % 26 = 19, 1024 + 521 * 6 = 4150, then day 61 followed by the year's last digit
// 4. The largest values are 8839 and 3669, so both numbers keep to four digits.
std::string CertificateCode(int n, int year, int month, int day) {
  if (n < 0 || n >= kCertificateCount) n = 0;
  const char place = n < 3 ? 'T' : n < 5 ? 'D' : 'N';
  const char level = static_cast<char>('A' + (n < 3 ? n : n < 5 ? n - 3 : n - 5));
  const char check = static_cast<char>('A' + (7 * n + 3) % 26);
  const int series = 1024 + 521 * n;
  // The second remainder keeps the digit from 0 to 9 for a negative year as well: -3 gives 7.
  const int year10 = ((year % 10) + 10) % 10;
  const int dayNumber = DayOfYear(year, month, day) * 10 + year10;
  char text[32];
  std::snprintf(text, sizeof text, "%c%c%c%04d%04d", place, level, check, series, dayNumber);
  return text;
}

std::string CertificateDateText(int year, int month, int day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
  return text;
}

// ---------------------------------------------------------------------------
// The picture

bool CCertificatePicture::LoadPicture(int n) {
  // Dropped first, so that a failed load leaves no picture from an earlier certificate behind.
  m_pPicture.reset();
  if (m_nScreenBits == 0) IsPaletteDisplay();
  const int depth = m_nScreenBits <= 8 ? 8 : m_nScreenBits;
  auto picture = std::make_unique<DibSurface>(depth);
  const char* const folders8[] = {"bpp08", nullptr};
  const char* const folders24[] = {"bpp24", "bpp08", nullptr};
  bool loaded = false;
  // Folders are tried in order until one loads. Above 8 bits the bpp08 bitmap stands in for a
  // missing bpp24 one; at 8 bits only bpp08 is tried.
  for (const char* const* folder = depth == 8 ? folders8 : folders24; *folder != nullptr && !loaded; ++folder) {
    char name[64];
    std::snprintf(name, sizeof name, "bitmaps/%s/ct%02d.bmp", *folder, CertificateOf(n).picture);
    loaded = picture->Load(platform::JoinPath(installFolder, name)) != 0;
  }
  // Set even when loading failed. OnInitDialog also tests for a null picture, so the next run
  // tries again.
  m_nCertificate = n;
  if (!loaded) {
    if (boxes != nullptr) boxes->Show(kNoPicture, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
  }
  if (depth == 8) {
    // The picture's colours go into the free middle of the shared table.
    for (int i = 11; i <= 245; ++i) m_colourTable[static_cast<std::size_t>(i)].reserved = 1;
    // The 11 and 235 cover the same entries as the loop above, 11 to 245, and have to change
    // together with it.
    picture->MergePalette(m_colourTable, 11, 235, 0);
    picture->Colours() = m_colourTable;
  }
  m_pPicture = std::move(picture);
  // The back buffer is made again, with the new colours, when next painted.
  m_pSurface.reset();
  Refresh(false);
  return true;
}

void CCertificatePicture::ShownDate(int* year, int* month, int* day) const {
  // A year of 0 stands for no award date: today's local date is used, and the stored month and day
  // are ignored.
  if (m_awardYear != 0) {
    *year = m_awardYear;
    *month = m_awardMonth;
    *day = m_awardDay;
    return;
  }
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
}

void CCertificatePicture::DrawItem() {
  if (!m_pSurface) return;
  DibSurface& s = *m_pSurface;
  // The bitmap is copied only when its depth equals the back buffer's; otherwise the area is
  // filled with 0 and the texts are still drawn.
  if (m_pPicture && m_pPicture->BitsPerPixel() == s.BitsPerPixel()) s.Copy(0, 0, m_nWidth, m_nHeight, *m_pPicture, 0, 0);
  else s.Fill(0, 0, m_nWidth, m_nHeight, 0);

  // Coordinates of the certificate pictures' layout.
  const CertificateInfo& info = CertificateOf(m_nCertificate);
  int year = 0, month = 0, day = 0;
  // Read once per drawing, so that the code and the printed date agree even if midnight passes
  // meanwhile.
  ShownDate(&year, &month, &day);

  TextRect code{160, 24, 244, 36};
  DrawTextFitted(s, &code, false, CertificateCode(m_nCertificate, year, month, day).c_str(), kGothic, false,
                 DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX, 1, 0x800000);

  TextRect title{16, 36, 244, 56};
  DrawTextFitted(s, &title, true, info.title, kGothic, false, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX, 1);

  // The award text in four-line type, its block centred on the picture.
  char award[256];
  std::snprintf(award, sizeof award, kAwardText, info.place);
  TextRect measure{16, 64, 244, 136};
  // With DT_CALCRECT this call only measures. Its face, line count and wrapping must match the
  // drawing below, or the lines could break differently there. In a picture 260 wide, a measured
  // width of 220 puts the body from 20 to 240.
  DrawTextFitted(s, &measure, false, award, kMincho, false, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX, 4);
  const int width = measure.right - measure.left;
  TextRect body{(m_nWidth - width) / 2, 64, (m_nWidth - width) / 2 + width, 136};
  DrawTextFitted(s, &body, false, award, kMincho, false, DT_WORDBREAK | DT_NOPREFIX, 4);

  TextRect date{32, 144, 244, 158};
  DrawTextFitted(s, &date, false, CertificateDateText(year, month, day).c_str(), kMincho, false,
                 DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX, 1);
}

// ---------------------------------------------------------------------------
// The certificate dialog

CCertificateDlg::CCertificateDlg(wxWindow* parent, platform::MessageBoxService& boxes, std::string installFolder)
    : wxDialog(parent, wxID_ANY, ToWx("賞状"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  m_picture = new CCertificatePicture(this, IDC_PICTURE, wxPoint(0, 0), wxSize(1, 1));
  m_picture->installFolder = std::move(installFolder);
  m_picture->boxes = &boxes;
  m_picture->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { Finish(kOK); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, &CCertificateDlg::OnCharHook, this);
}

void CCertificateDlg::OnInitDialog() {
  CCertificatePicture& picture = *m_picture;
  picture.m_awardYear = m_awardYear;
  picture.m_awardMonth = m_awardMonth;
  picture.m_awardDay = m_awardDay;
  picture.IsPaletteDisplay();
  // A picture already loaded for this number is kept, so running the dialog again does not read
  // the file anew.
  if (!picture.m_pPicture || picture.m_nCertificate != m_nCertificate) picture.LoadPicture(m_nCertificate);
  const wxSize size = picture.m_pPicture ? wxSize(picture.m_pPicture->Width(), picture.m_pPicture->Height())
                                         : wxSize(0, 0);
  SetClientSize(size);
  // Centred on the main window.
  wxWindow* main = GetParent() != nullptr ? wxGetTopLevelParent(GetParent()) : wxTheApp->GetTopWindow();
  // Without a parent the application's top window may be this dialog itself, which cannot be
  // centred on itself.
  if (main != nullptr && main != this) {
    const wxRect outer = main->GetRect();
    const wxSize self = GetSize();
    // Must follow SetClientSize, since the outer size used here depends on it. A main window at
    // 100 and 800 wide puts a dialog of 300 at 100 + 250 = 350.
    Move(outer.x + (outer.width - self.x) / 2, outer.y + (outer.height - self.y) / 2);
  }
  picture.SetSize(0, 0, size.x, size.y);
  // Without a picture the size is 0 by 0 and the control stays hidden; the dialog still runs and
  // can be ended from the keyboard.
  picture.Show(size.x > 0 && size.y > 0);
  // The sound is optional and has to be started here, because ShowModal does not return until the
  // dialog ends.
  if (playSound) playSound("tada.wav");
}

int CCertificateDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  // Any end code other than kOK is reported as kCancel.
  return ShowModal() == kOK ? kOK : kCancel;
}

void CCertificateDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CCertificateDlg::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE: Finish(kCancel); break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: Finish(kOK); break;
    // Other keys must be skipped, or they would never reach their normal handling.
    default: event.Skip(); break;
  }
}

}  // namespace kvs::ui
