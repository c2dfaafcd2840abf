#include "ui/dialogs/joseki_overview_dlg.h"

#include <algorithm>

#include "platform/messages/modal_run.h"
#include "ui/pane_text.h"

namespace kvs::ui {

namespace {

// EndModal codes: the answer plus this, clear of the toolkit's own ids.
constexpr int kAnswerBase = 1000;

}  // namespace

CJosekiOverviewDlg::CJosekiOverviewDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, PaneWx("定跡概要"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
  SetFont(PaneWindowFont());
  SetClientSize(ConvertDialogToPixels(wxSize(190, 123)));
  const wxSize buttonSize = ConvertDialogToPixels(wxSize(50, 14));
  // The toolkit's own padding round a label is left out: the row must fit
  // the commentary area the box opens over.
  nextButton = new wxButton(this, wxID_OK, PaneWx("次へ(&N)"), ConvertDialogToPixels(wxPoint(4, 4)), buttonSize,
                            wxBU_EXACTFIT);
  skipButton = new wxButton(this, IDC_SKIP, PaneWx("スキップ(&S)"), ConvertDialogToPixels(wxPoint(56, 4)), buttonSize,
                            wxBU_EXACTFIT);
  cancelButton = new wxButton(this, wxID_CANCEL, PaneWx("キャンセル(&C)"), ConvertDialogToPixels(wxPoint(120, 4)),
                              buttonSize, wxBU_EXACTFIT);
  PlaceButtons(GetClientSize().x);
  int bottom = 0;
  for (wxButton* button : {nextButton, skipButton, cancelButton}) bottom = std::max(bottom, button->GetRect().GetBottom() + 1);
  const int editTop = std::max(ConvertDialogToPixels(wxPoint(0, 20)).y, bottom + ConvertDialogToPixels(wxSize(0, 2)).y);
  edit = CreatePaneEdit(this, IDC_OVERVIEW, wxPoint(0, editTop), ConvertDialogToPixels(wxSize(192, 104)));
  edit->SetBackgroundColour(*wxWHITE);
  edit->SetForegroundColour(PaneTextColour());
  nextButton->SetDefault();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSkip(); }, IDC_SKIP);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) OnCancel();
    else event.Skip();
  });
  Bind(wxEVT_SIZE, &CJosekiOverviewDlg::OnSize, this);
}

CJosekiOverviewDlg::~CJosekiOverviewDlg() = default;

void CJosekiOverviewDlg::PlaceButtons(int width) {
  // Each button as large as its template place or its label, whichever is
  // larger, at its template place unless the button before it has grown
  // into it. Where that row is wider than the box, the buttons close up at
  // their labels' own sizes.
  const wxSize size = ConvertDialogToPixels(wxSize(50, 14));
  const int top = ConvertDialogToPixels(wxSize(0, 4)).y;
  for (const bool template_sizes : {true, false}) {
    const int gap = ConvertDialogToPixels(wxSize(template_sizes ? 2 : 1, 0)).x;
    int right = 0;
    for (const auto& [button, left] : {std::pair{nextButton, 4}, {skipButton, 56}, {cancelButton, 120}}) {
      const wxSize best = button->GetBestSize();
      const int x = std::max(ConvertDialogToPixels(wxSize(template_sizes ? left : 1, 0)).x, right);
      button->SetSize(x, top, template_sizes ? std::max(size.x, best.x) : best.x, std::max(size.y, best.y));
      right = button->GetRect().GetRight() + 1 + gap;
    }
    if (cancelButton->GetRect().GetRight() < width) return;
  }
}

void CJosekiOverviewDlg::SetFontPoint(int points) {
  auto next = std::make_unique<wxFont>(PaneFont(points, false, "ＭＳＰゴシック"));
  edit->SetFont(*next);
  font = std::move(next);
}

void CJosekiOverviewDlg::WrapText() { wrapped = ShowWrapped(*edit, font.get(), text, WrapBreaks::kCrLfOrLineFeed); }

void CJosekiOverviewDlg::OnInitDialog() {
  SetTitle(PaneWx(caption));
  SetFontPoint(fontPoint);
  WrapText();
  if (placement == nullptr) return;
  int left = placement[0], top = placement[1];
  int w = placement[2] - placement[0], h = placement[3] - placement[1];
  if (w < 1) {
    // A point to centre on.
    const wxSize size = GetSize();
    w = size.x;
    h = size.y;
    left -= w / 2;
    top -= h / 2;
  }
  // Room for the row of buttons and a little of the text.
  const int frame = GetSize().x - GetClientSize().x;
  PlaceButtons(w - frame);
  w = std::max(w, cancelButton->GetRect().GetRight() + 1 + frame);
  h = std::max(h, edit->GetPosition().y + 24);
  SetSize(left, top, w, h);
  Refresh();
}

int CJosekiOverviewDlg::DoModal() {
  platform::TrackModalRuns();
  OnInitDialog();
  const int code = ShowModal() - kAnswerBase;
  return code == kNext || code == kSkip ? code : kCancel;
}

void CJosekiOverviewDlg::Finish(int result) {
  if (placement != nullptr) {
    const wxRect r = GetScreenRect();
    placement[0] = r.x;
    placement[1] = r.y;
    placement[2] = r.x + r.width;
    placement[3] = r.y + r.height;
  }
  platform::EndModalRun(*this, kAnswerBase + result);
}

void CJosekiOverviewDlg::OnOK() { Finish(kNext); }
void CJosekiOverviewDlg::OnCancel() { Finish(kCancel); }
void CJosekiOverviewDlg::OnSkip() { Finish(kSkip); }

void CJosekiOverviewDlg::OnSize(wxSizeEvent&) {
  const wxSize client = GetClientSize();
  if (client.x <= 0 || client.y <= 0) return;
  // The text keeps its top edge, below the buttons, and takes the rest.
  const int top = edit->GetPosition().y;
  edit->SetSize(0, top, client.x, std::max(client.y - top, 0));
  WrapText();
}

int JosekiOverviewBox(platform::MessageBoxService& boxes, wxWindow* parent, const char* caption, const char* text,
                      int fontPoint, int* placement) {
  const std::string comment = text != nullptr ? text : "";
  return boxes.ShowDialog(comment, [&] {
    CJosekiOverviewDlg dialog(parent);
    dialog.caption = caption != nullptr ? caption : "";
    dialog.text = comment;
    dialog.fontPoint = fontPoint;
    dialog.placement = placement;
    return dialog.DoModal();
  });
}

}  // namespace kvs::ui
