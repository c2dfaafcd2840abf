/*
 * Lays out a version dialog and makes links of two of its static texts. Mouse events over the
 * texts or their group box reach the child window, so Forward re-sends them to the dialog in its
 * own client coordinates, where LinkAt does the hit testing. Movement sets the highlighted link
 * through HoverAt. A press is remembered in m_pressed, and the release calls the open callback
 * only when it lands on the same link.
 */
#include "app/frame/version_info_dlg.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/charset.h"

namespace {

constexpr char kCaption[] = "翠嶺将棋４Quor③ミナモのﾊﾞｰｼﾞｮﾝ情報";
constexpr char kTitle[] = "翠嶺将棋４Quor③ミナモ";

wxString W(const std::string& cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }

}  // namespace

CVersionInfoDlg::CVersionInfoDlg(wxWindow* parent, const AppLinks& links, const std::string& os_text,
                                 const std::string& memory_text, std::function<void(const std::string&)> open,
                                 const std::string& icon_file)
    : wxDialog(parent, wxID_ANY, W(kCaption)), m_links(links), m_open(std::move(open)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* upper = new wxBoxSizer(wxHORIZONTAL);

  if (!icon_file.empty() && wxFileExists(wxString::FromUTF8(icon_file))) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // Silences wxWidgets' log messages during the load: a file that cannot be decoded just leaves
    // the picture out.
    wxLogNull quiet;
    wxImage image;
    if (image.LoadFile(wxString::FromUTF8(icon_file), wxBITMAP_TYPE_PNG)) {
      upper->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(image.Scale(48, 48, wxIMAGE_QUALITY_HIGH))), 0,
                 wxALL | wxALIGN_TOP, 8);
    }
  }

  auto* program = new wxStaticBoxSizer(wxVERTICAL, this, W(kTitle));
  wxStaticBox* programBox = program->GetStaticBox();
  // The lines 4 pixels apart and 8 clear of the frame, as in the system
  // group below.
  auto* names = new wxBoxSizer(wxVERTICAL);
  names->Add(new wxStaticText(programBox, wxID_ANY, "Version: 1.01"), 0, wxALL, 4);
  m_publisher = new wxStaticText(programBox, IDC_PUBLISHER, wxString::FromUTF8(links.publisherName));
  m_developer = new wxStaticText(programBox, IDC_DEVELOPER, wxString::FromUTF8(links.developerName));
  names->Add(m_publisher, 0, wxALL, 4);
  names->Add(m_developer, 0, wxALL, 4);
  program->Add(names, 0, wxALL, 4);
  upper->Add(program, 1, wxALL | wxEXPAND, 8);
  top->Add(upper, 0, wxEXPAND);

  auto* system = new wxStaticBoxSizer(wxVERTICAL, this, W("システム"));
  wxStaticBox* systemBox = system->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  m_os = new wxStaticText(systemBox, IDC_OS, W(os_text));
  m_memory = new wxStaticText(systemBox, IDC_MEMORY, W(memory_text));
  grid->Add(new wxStaticText(systemBox, wxID_ANY, W("ＯＳ：")));
  grid->Add(m_os);
  grid->Add(new wxStaticText(systemBox, wxID_ANY, W("メモリ：")));
  grid->Add(m_memory);
  // Clear of the frame on every side, as the toolkit draws it.
  system->Add(grid, 0, wxALL, 8);
  top->Add(system, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);

  wxButton* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
  SetSizerAndFit(top);
  CentreOnParent();

  // The names that lead somewhere are underlined; the one under the mouse
  // is bold too.
  m_font = GetFont();
  m_font.SetUnderlined(true);
  m_boldFont = m_font;
  m_boldFont.SetWeight(wxFONTWEIGHT_BOLD);
  for (int link : {LINK_PUBLISHER, LINK_DEVELOPER}) {
    if (!IsLink(link)) continue;
    wxStaticText* text = LinkStatic(link);
    text->SetFont(m_font);
    text->SetForegroundColour(wxColour(0x1a, 0x4f, 0xa8));
    text->SetToolTip(wxString::FromUTF8(Address(link)));
  }
  // The underlined font can change the size of the texts, so the layout and the dialog's fit are
  // worked out again once it is set.
  Layout();
  GetSizer()->Fit(this);

  Bind(wxEVT_MOTION, &CVersionInfoDlg::OnMouseMove, this);
  Bind(wxEVT_LEFT_DOWN, &CVersionInfoDlg::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CVersionInfoDlg::OnLeftUp, this);
  // Mouse events do not climb from a child to its parent by themselves. A further child placed
  // over or around the links would need these three bindings too.
  for (wxWindow* child : {static_cast<wxWindow*>(programBox), static_cast<wxWindow*>(m_publisher),
                          static_cast<wxWindow*>(m_developer)}) {
    child->Bind(wxEVT_MOTION, &CVersionInfoDlg::Forward, this);
    child->Bind(wxEVT_LEFT_DOWN, &CVersionInfoDlg::Forward, this);
    child->Bind(wxEVT_LEFT_UP, &CVersionInfoDlg::Forward, this);
  }
}

int CVersionInfoDlg::LinkAt(const wxPoint& point) const {
  for (int link : {LINK_PUBLISHER, LINK_DEVELOPER}) {
    if (!IsLink(link)) continue;
    const wxStaticText* text = LinkStatic(link);
    // The texts are children of the group box, so their place is taken from the screen and brought
    // into the dialog's client area, the same terms as `point`.
    const wxRect rect(ScreenToClient(text->GetScreenPosition()), text->GetSize());
    if (rect.Contains(point)) return link;
  }
  return LINK_NONE;
}

void CVersionInfoDlg::Forward(wxMouseEvent& event) {
  auto* from = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (from == nullptr || from == this) {
    event.Skip();
    return;
  }
  // The copy carries the dialog as its object and id, so the dialog's handlers take it as their
  // own. The original is skipped at the end to keep the child's default handling.
  wxMouseEvent moved(event);
  moved.SetPosition(ScreenToClient(kvs::ui::ScreenPointOf(event, *this)));
  moved.SetEventObject(this);
  moved.SetId(GetId());
  ProcessWindowEvent(moved);
  event.Skip();
}

void CVersionInfoDlg::OnMouseMove(wxMouseEvent& event) {
  const bool changed = HoverAt(event.GetPosition());
  m_follower.After(*this, event, [this](wxPoint screen) { HoverAt(ScreenToClient(screen)); });
  if (!changed) event.Skip();
}

bool CVersionInfoDlg::HoverAt(const wxPoint& point) {
  const int hover = LinkAt(point);
  // Returning early while the pointer stays on one link avoids a new layout and cursor for each
  // movement.
  if (hover == m_hover) return false;
  // LINK_NONE must be kept away from LinkStatic, which answers the developer's text for anything
  // but LINK_PUBLISHER.
  if (m_hover != LINK_NONE) LinkStatic(m_hover)->SetFont(m_font);
  if (hover != LINK_NONE) LinkStatic(hover)->SetFont(m_boldFont);
  m_hover = hover;
  Layout();
  SetCursor(hover != LINK_NONE ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
  return true;
}

void CVersionInfoDlg::OnLeftDown(wxMouseEvent& event) {
  m_pressed = LinkAt(event.GetPosition());
  if (m_pressed == LINK_NONE) event.Skip();
}

void CVersionInfoDlg::OnLeftUp(wxMouseEvent& event) {
  const int at = LinkAt(event.GetPosition());
  // Pressing on one name and releasing on the other opens nothing. m_pressed is then cleared in
  // either case, so a later release without a press finds no match.
  if (at != LINK_NONE && at == m_pressed && m_open) m_open(Address(at));
  m_pressed = LINK_NONE;
  event.Skip();
}
