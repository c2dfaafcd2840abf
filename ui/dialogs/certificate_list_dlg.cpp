// The list of the sixteen certificates (declared in certificate_dlg.h).
#include <algorithm>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/paths.h"
#include "ui/dialogs/certificate_dlg.h"

namespace kvs::ui {

namespace {

constexpr int kOK = 1;
constexpr int kCancel = 2;
// Pixels, used both for the icon windows and for scaling their pictures, so a bitmap drawn at 0,0
// fills its window exactly.
constexpr int kIconSide = 32;
constexpr char kFullWidthSpace[] = "　";

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

// A tool-bar picture of the data folder at the list's icon size; an empty
// (transparent) one when it cannot be read.
wxBitmap IconBitmap(const std::string& installFolder, const char* name) {
  // The handler is added only when none is registered yet, so opening the dialog again does not
  // register another.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  {
    // Silences the toolkit's own error message while this block runs; a missing picture then just
    // leads to the blank one below.
    wxLogNull quiet;
    image.LoadFile(wxString::FromUTF8(platform::JoinPath(installFolder, std::string("bitmaps/toolbar/") + name)),
                   wxBITMAP_TYPE_PNG);
  }
  if (!image.IsOk()) {
    image.Create(kIconSide, kIconSide);
    image.InitAlpha();
    // InitAlpha leaves the new image opaque, so the 32 * 32 = 1024 alpha bytes are set to 0 to
    // make it invisible.
    std::fill(image.GetAlpha(), image.GetAlpha() + kIconSide * kIconSide, 0);
  } else if (image.GetWidth() != kIconSide || image.GetHeight() != kIconSide) {
    image.Rescale(kIconSide, kIconSide, wxIMAGE_QUALITY_BICUBIC);
  }
  return wxBitmap(image);
}

}  // namespace

CCertificateIcon::CCertificateIcon(wxWindow* parent, wxWindowID id, const wxPoint& pos, int side)
    : wxWindow(parent, id, pos, wxSize(side, side), wxBORDER_NONE) {
  // The toolkit then leaves the background to OnPaint, which has to fill the whole window itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CCertificateIcon::OnPaint, this);
}

void CCertificateIcon::SetBitmap(const wxBitmap& bitmap) {
  m_bitmap = bitmap;
  Refresh();
}

void CCertificateIcon::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // The parent's colour goes down first because the transparent parts of the picture let it show
  // through.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  if (m_bitmap.IsOk()) dc.DrawBitmap(m_bitmap, 0, 0, true);
}

CCertificateListDlg::CCertificateListDlg(wxWindow* parent, std::string installFolder)
    : wxDialog(parent, wxID_ANY, ToWx("獲得賞状一覧"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_installFolder(std::move(installFolder)) {
  auto du = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
  const int margin = du(7, 7).x, pad = du(6, 4).x, gap = du(4, 4).x;

  // The dojos' five in one row; the ranks' seven kyu, then four dan below.
  // The group boxes place their icons themselves: sizers lay them out.
  struct Group {
    const char* caption;
    int first, count;
  };
  // Together the two groups cover 0..4 and 5..15 without a gap. Later loops use all sixteen
  // entries of m_icons without a null check, so a change here must still fill each one.
  const Group groups[2] = {{"詰将棋・大道棋道場", 0, 5}, {"認定所", 5, 11}};
  auto* top = new wxBoxSizer(wxVERTICAL);
  for (const Group& g : groups) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, ToWx(g.caption));
    wxStaticBox* box = group->GetStaticBox();
    auto* grid = new wxGridSizer(7, gap, gap);
    for (int k = 0; k < g.count; ++k) {
      const int n = g.first + k;
      // The icon is a child of the box, not of the dialog. Certificate 3 gets id 1075 + 3 = 1078
      // and certificate 7 gets 1064 + 2 = 1066; the rank ids end at 1074, just below the first
      // dojo id.
      m_icons[n] = new CCertificateIcon(box, n < 5 ? IDC_MATE_ICONS + n : IDC_RANK_ICONS + (n - 5), wxDefaultPosition,
                                        kIconSide);
      grid->Add(m_icons[n]);
    }
    group->Add(grid, 0, wxALL, pad);
    top->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    // Mouse events do not travel up to a parent window, so the box, the icons and the dialog are
    // each bound to the same handlers.
    box->Bind(wxEVT_MOTION, &CCertificateListDlg::OnMouseMove, this);
    box->Bind(wxEVT_LEFT_DOWN, &CCertificateListDlg::OnLButtonDown, this);
    box->Bind(wxEVT_LEFT_UP, &CCertificateListDlg::OnLButtonUp, this);
  }
  m_name = new wxStaticText(this, IDC_NAME, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  // The label is empty while the layout is computed, so a line's height is reserved for the names
  // that appear later.
  m_name->SetMinSize(wxSize(-1, std::max(m_name->GetBestSize().y, du(8, 8).y)));
  top->Add(m_name, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetMinSize(du(50, 14));
  ok->SetDefault();
  top->Add(ok, 0, wxALIGN_RIGHT | wxALL, margin);
  SetSizerAndFit(top);

  // The icons are shown, not pressed: the dialog follows the mouse over them.
  for (wxWindow* w : m_icons) {
    w->Bind(wxEVT_MOTION, &CCertificateListDlg::OnMouseMove, this);
    w->Bind(wxEVT_LEFT_DOWN, &CCertificateListDlg::OnLButtonDown, this);
    w->Bind(wxEVT_LEFT_UP, &CCertificateListDlg::OnLButtonUp, this);
  }
  // Without the dialog's own binding, moving from an icon onto the bare dialog would not clear the
  // name.
  Bind(wxEVT_MOTION, &CCertificateListDlg::OnMouseMove, this);
  Bind(wxEVT_LEFT_DOWN, &CCertificateListDlg::OnLButtonDown, this);
  Bind(wxEVT_LEFT_UP, &CCertificateListDlg::OnLButtonUp, this);
  // Finish ends the run with 1 here; the toolkit's default handling would give wxID_OK, which
  // DoModal would take for a cancel.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kOK); }, wxID_OK);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(kCancel); });
  Bind(wxEVT_CHAR_HOOK, &CCertificateListDlg::OnCharHook, this);
}

wxWindow* CCertificateListDlg::IconOf(int n) const {
  return n >= 0 && n < kCertificateCount ? m_icons[n] : nullptr;
}

void CCertificateListDlg::OnInitDialog() {
  // Both pictures are read once per run and shared by the sixteen icons.
  const wxBitmap earned = IconBitmap(m_installFolder, "cert_earned.png");
  const wxBitmap none = IconBitmap(m_installFolder, "cert_none.png");
  for (int n = 0; n < kCertificateCount; ++n)
    m_icons[n]->SetBitmap(Earned(n) ? earned : none);
  // The label and m_nHoverItem are reset together, since HoverAt changes the text only when the
  // hovered item changes.
  m_name->SetLabel(wxString());
  m_nPressedItem = -1;
  m_nHoverItem = -1;
  CentreOnParent();
}

int CCertificateListDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  return ShowModal() == kOK ? kOK : kCancel;
}

void CCertificateListDlg::Finish(int result) { platform::EndModalRun(*this, result); }

void CCertificateListDlg::OnCharHook(wxKeyEvent& event) {
  // Other keys are skipped onward, so that Enter still reaches the default button.
  if (event.GetKeyCode() == WXK_ESCAPE) Finish(kCancel);
  else event.Skip();
}

// Events arrive from the icons, the boxes and the dialog, each with its own origin; screen
// coordinates let them all be compared.
wxPoint CCertificateListDlg::ScreenPoint(const wxMouseEvent& event) const { return ScreenPointOf(event, *this); }

int CCertificateListDlg::HitTest(const wxPoint& screen) const {
  for (int n = 0; n < kCertificateCount; ++n) {
    // The first icon holding the point settles the search, so an unearned one gives -1 just as the
    // space between icons does.
    if (m_icons[n]->GetScreenRect().Contains(screen)) return Earned(n) ? n : -1;
  }
  return -1;
}

void CCertificateListDlg::OnMouseMove(wxMouseEvent& event) {
  HoverAt(ScreenPoint(event));
  m_follower.After(*this, event, [this](wxPoint screen) { HoverAt(screen); });
  event.Skip();
}

void CCertificateListDlg::HoverAt(const wxPoint& screen) {
  const int hit = HitTest(screen);
  // The label is touched only on a change. Going straight from earned icon 3 to earned icon 4
  // replaces the name; going from 3 to a gap or an unearned icon clears it.
  if (hit >= 0 && hit != m_nHoverItem) {
    const CertificateInfo& info = CertificateOf(hit);
    m_name->SetLabel(ToWx(std::string(info.place) + kFullWidthSpace + info.title));
    m_nHoverItem = hit;
  } else if (hit < 0 && m_nHoverItem >= 0) {
    m_name->SetLabel(wxString());
    m_nHoverItem = -1;
  }
}

void CCertificateListDlg::OnLButtonDown(wxMouseEvent& event) {
  const int hit = HitTest(ScreenPoint(event));
  if (hit >= 0) {
    // Only earned certificates get here, which is why the release does not check Earned again.
    m_nPressedItem = hit;
    return;
  }
  event.Skip();
}

void CCertificateListDlg::OnLButtonUp(wxMouseEvent& event) {
  const int pressed = m_nPressedItem;
  if (pressed < 0) {
    event.Skip();
    return;
  }
  // Cleared before the callback, because showCertificate runs another dialog and mouse events
  // handled meanwhile must not find the old press.
  m_nPressedItem = -1;
  // Only the pressed icon counts: pressing on 4 and releasing on 5 shows nothing.
  if (m_icons[pressed]->GetScreenRect().Contains(ScreenPoint(event))) {
    if (showCertificate) showCertificate(pressed);
  } else {
    event.Skip();
  }
}

}  // namespace kvs::ui
