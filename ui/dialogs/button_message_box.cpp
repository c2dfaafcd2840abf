/*
 * Shows a modal box laid out around its text and up to three button titles, and returns which
 * button ended it. ButtonMessageBox hands the message service a function that fills the dialog and
 * calls DoModal. That measures and places everything in OnInitDialog before the box is shown.
 * Buttons, Escape, closing and the posted close message meet in Finish, which ends the run with an
 * answer shifted by kAnswerBase; DoModal shifts it back.
 */
#include "ui/dialogs/button_message_box.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/display.h>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"
#include "platform/messages/wx_message_box.h"

namespace kvs::ui {

namespace {

// The shift turns the answers -1 to 2 into 999 to 1002, so that DoModal can tell them from other
// end codes such as wxID_CANCEL.
constexpr int kAnswerBase = 1000;
constexpr int IDC_TEXT = 1002;
constexpr int IDC_BUTTON3 = 3;

wxString ToWx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The next part up to a line break; the part and the breaks after it are
// removed from the text.
std::string TakeLine(std::string& rest) {
  // "a\r\n\r\nb" gives "a" and leaves "b", so blank lines inside a text vanish. A text that starts
  // with a break gives an empty part first.
  const auto end = std::find_if(rest.begin(), rest.end(), IsBreak);
  std::string line(rest.begin(), end);
  const auto next = std::find_if_not(end, rest.end(), IsBreak);
  rest.erase(rest.begin(), next);
  return line;
}

}  // namespace

CButtonMessageDlg::CButtonMessageDlg(wxWindow* parent, wxWindow* mainWindow)
    : wxDialog(parent, wxID_ANY, ToWx("ﾀﾞｲｱﾛｸﾞ"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_mainWindow(mainWindow),
      m_target(this) {
  const wxSize buttonSize = ConvertDialogToPixels(wxSize(50, 14));
  textControl = new wxStaticText(this, IDC_TEXT, wxString(), ConvertDialogToPixels(wxPoint(4, 4)),
                                 ConvertDialogToPixels(wxSize(48, 8)), wxST_NO_AUTORESIZE);
  button[0] = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(wxPoint(4, 16)), buttonSize);
  button[1] = new wxButton(this, wxID_CANCEL, ToWx("ｷｬﾝｾﾙ"), ConvertDialogToPixels(wxPoint(4, 32)), buttonSize);
  button[2] = new wxButton(this, IDC_BUTTON3, wxString(), ConvertDialogToPixels(wxPoint(4, 48)), buttonSize);
  button[0]->SetDefault();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(0); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(1); }, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(2); }, IDC_BUTTON3);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(1); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) Finish(1);
    else e.Skip();
  });
  Bind(platform::KVS_EVT_POSTED_MESSAGE, &CButtonMessageDlg::OnPosted, this);
}

CButtonMessageDlg::~CButtonMessageDlg() { m_target.Revoke(); }

void CButtonMessageDlg::OnInitDialog() {
  // SetLabelText shows an "&" as it is, while the SetLabel used for the buttons takes it as the
  // mark of a shortcut key.
  textControl->SetLabelText(ToWx(text));
  SetTitle(ToWx(caption));

  // The text's extent, line by line; blank lines are not measured.
  std::string rest = text;
  while (!rest.empty() && IsBreak(rest.back())) rest.pop_back();
  int maxW = 0, sumH = 0;
  while (!rest.empty()) {
    const std::string line = TakeLine(rest);
    int w = 0, h = 0;
    GetTextExtent(ToWx(line), &w, &h);
    maxW = std::max(maxW, w);
    sumH += h;
  }
  const wxSize b = button[0]->GetSize();
  const int bw = b.GetWidth(), bh = b.GetHeight();

  std::string titles = buttons;
  // Without this, a leading break would make TakeLine return an empty title for the first button.
  titles.erase(titles.begin(), std::find_if_not(titles.begin(), titles.end(), IsBreak));
  titleCount = 0;
  while (titleCount < 3 && !titles.empty()) button[titleCount++]->SetLabel(ToWx(TakeLine(titles)));

  const int n = titleCount;
  const wxSize window = GetSize(), client = GetClientSize();
  // Wide enough for the text, the buttons and the whole title.
  const int titleW = platform::TitleBarWidth(*this, ToWx(caption)) - (window.GetWidth() - client.GetWidth());
  // The text has 16 pixels on either side; the buttons have 16 before, between and after them. Two
  // buttons of 75 need 2 * 91 + 16 = 198.
  const int cw = std::max({maxW + 32, n * (bw + 16) + 16, titleW});
  // The 24 is three gaps of 8: above the text, between text and buttons, and below the buttons.
  const int ch = bh + sumH + 24;
  const int W = cw + window.GetWidth() - client.GetWidth();
  const int H = ch + window.GetHeight() - client.GetHeight();
  int left, top;
  if (x < 0 || y < 0) {
    wxRect over = m_mainWindow != nullptr ? m_mainWindow->GetScreenRect() : wxDisplay(0u).GetGeometry();
    left = over.x + over.width / 2 - W / 2;
    top = over.y + over.height / 2 - H / 2;
  } else {
    // The upper half picks the anchor: 1 the middle, 2 the far edge, anything else the near edge.
    // With x = 0x00010190 the point is 400 and the anchor 1, so a box 200 wide starts at 300.
    const int ax = (x >> 16) & 0xFFFF, ay = (y >> 16) & 0xFFFF;
    left = (x & 0xFFFF) - (ax == 1 ? W / 2 : ax == 2 ? W : 0);
    top = (y & 0xFFFF) - (ay == 1 ? H / 2 : ay == 2 ? H : 0);
  }
  SetSize(left, top, W, H);
  SetClientSize(cw, ch);
  platform::KeepPlaceWhenShown(*this);
  textControl->SetSize(16, 8, maxW, sumH);
  // The row is n * (bw + 16) - 16 wide, as no gap follows the last button. For two buttons of 75
  // in a width of 198 it starts at (198 - 182 + 16) / 2 = 16.
  int bx = (cw - n * (bw + 16) + 16) / 2;
  const int by = sumH + 16;
  for (int i = 0; i < 3; ++i) {
    if (i < n) {
      button[i]->SetSize(bx, by, bw, bh);
      button[i]->Show();
      bx += bw + 16;
    } else {
      button[i]->Hide();
    }
  }
}

int CButtonMessageDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  const int code = ShowModal();
  // One run only: a close posted while the box ended must not reach
  // anything later.
  m_target.Revoke();
  // An end code outside the four answers counts as 1, the same as Escape.
  return code >= kAnswerBase - 1 && code <= kAnswerBase + 2 ? code - kAnswerBase : 1;
}

void CButtonMessageDlg::Finish(int result) {
  platform::EndModalRun(*this, kAnswerBase + result);
}

void CButtonMessageDlg::OnPosted(wxThreadEvent& event) {
  // An event queued before the target was revoked can still arrive afterwards, and must not end
  // anything then.
  if (m_target.Revoked()) return;
  if (platform::WxMessageTarget::MessageOf(event).id == WM_CLOSETIMEDBOX) Finish(-1);
}

int ButtonMessageBox(platform::MessageBoxService& boxes, wxWindow* mainWindow, const char* caption,
                     const char* text, const char* buttons, int x, int y) {
  const std::string message = text != nullptr ? text : "";
  // The lambda refers to the locals and parameters of this call, so it may only run before
  // ShowDialog returns.
  return boxes.ShowDialog(message, [&] {
    CButtonMessageDlg dialog(mainWindow, mainWindow);
    dialog.caption = caption != nullptr ? caption : "";
    dialog.text = message;
    dialog.buttons = buttons != nullptr ? buttons : "";
    dialog.x = x;
    dialog.y = y;
    return dialog.DoModal();
  });
}

}  // namespace kvs::ui
