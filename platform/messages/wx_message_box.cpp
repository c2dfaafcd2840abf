/*
 * Shows modal message boxes and turns the pressed button into an ID answer. Show builds a dialog
 * on the stack, runs it and restores the previous current_ afterwards, so that boxes can nest.
 * Close stores its answer first and then ends the current box with a special result, which tells
 * Show to return the stored answer. Post only queues an event; the box opens when the event loop
 * hands that event to posted_.
 */
#include "platform/messages/wx_message_box.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <memory>
#include <utility>

#include "platform/charset.h"
#include "platform/messages/modal_run.h"

namespace kvs::platform {

namespace {

struct PostedBox {
  std::string text;
  unsigned style = 0;
};

wxDEFINE_EVENT(KVS_EVT_POSTED_BOX, wxThreadEvent);

// The modal result of a box ended by Close.
constexpr int kClosedFromOutside = wxID_HIGHEST + 1;

wxString ToWx(const std::string& cp932) {
  return wxString::FromUTF8(Cp932ToUtf8(cp932));
}

// The buttons' titles are the program's own: the toolkit's stock ones
// follow the locale.
wxString ButtonTitle(int id) {
  switch (id) {
    case wxID_YES: return ToWx("はい(&Y)");
    case wxID_NO: return ToWx("いいえ(&N)");
    case wxID_CANCEL: return ToWx("キャンセル");
    default: return "OK";
  }
}

class BoxDialog : public wxDialog {
 public:
  BoxDialog(wxWindow* parent, const wxString& caption, const wxString& text, unsigned style)
      : wxDialog(parent, wxID_ANY, caption) {
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    wxArtID art;
    switch (style & 0xF0) {
      case MB_ICONHAND: art = wxART_ERROR; break;
      case MB_ICONQUESTION: art = wxART_QUESTION; break;
      case MB_ICONEXCLAMATION: art = wxART_WARNING; break;
      case MB_ICONASTERISK: art = wxART_INFORMATION; break;
      default: break;
    }
    if (!art.empty()) {
      body->Add(new wxStaticBitmap(this, wxID_ANY,
                                   wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)),
                0, wxALL | wxALIGN_TOP, 12);
    }
    body->Add(CreateTextSizer(text), 1, wxALL | wxALIGN_CENTER_VERTICAL, 12);

    std::vector<int> ids;
    // The button that Escape stands for must exist in the box: without a Cancel button it is No,
    // and with OK alone it is OK.
    int escape = wxID_CANCEL;
    switch (style & 0xF) {
      case MB_OKCANCEL: ids = {wxID_OK, wxID_CANCEL}; break;
      case MB_YESNOCANCEL: ids = {wxID_YES, wxID_NO, wxID_CANCEL}; break;
      case MB_YESNO: ids = {wxID_YES, wxID_NO}; escape = wxID_NO; break;
      default: ids = {wxID_OK}; escape = wxID_OK; break;
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const std::size_t default_index = (style & MB_DEFBUTTON3) != 0   ? 2
                                      : (style & MB_DEFBUTTON2) != 0 ? 1
                                                                     : 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto* button = new wxButton(this, ids[i], ButtonTitle(ids[i]));
      buttons->Add(button, 0, wxALL, 4);
      // An index past the last button falls back to the last one: the third button asked for in a
      // Yes/No box gives min(2, 1) = 1, which is No.
      if (i == std::min(default_index, ids.size() - 1)) {
        button->SetDefault();
        button->SetFocus();
      }
    }
    // Button events travel up to the dialog, so one handler serves them all; the id becomes the
    // result of ShowModal.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { EndModal(event.GetId()); });
    SetEscapeId(escape);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND);
    top->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 8);
    SetSizerAndFit(top);
    // The sizer fits the contents and knows nothing of the title, so a short text under a long
    // caption needs widening.
    const int title_width = TitleBarWidth(*this, caption);
    if (GetSize().GetWidth() < title_width) {
      SetMinSize(wxSize(title_width, GetSize().GetHeight()));
      SetSize(wxSize(title_width, GetSize().GetHeight()));
    }
    // Centred only once the size is final; KeepPlaceWhenShown then records this position as the
    // wanted one.
    CentreOnParent();
    KeepPlaceWhenShown(*this);
  }
};

// Beside the title text: the window manager's icon, its three buttons and
// the margins (a generous measure of the common themes).
constexpr int kTitleChrome = 150;

// Any id without a case of its own counts as Cancel. Show filters out kClosedFromOutside before
// calling this.
int AnswerOf(int id) {
  switch (id) {
    case wxID_OK: return IDOK;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    default: return IDCANCEL;
  }
}

}  // namespace

// The wanted place is the box's position at the time of this call, so position the box first.
// Showing or moving it queues a check, which asks for the place again until the box is found there
// once; from then on the box is left alone.
void KeepPlaceWhenShown(wxDialog& box) {
  struct Place {
    wxPoint wanted;
    bool placed = false;
  };
  // Shared by both handlers and the queued checks, which run after this function has returned.
  auto place = std::make_shared<Place>();
  place->wanted = box.GetPosition();
  wxDialog* window = &box;
  // The toolkit moves a window only when asked for another place than the
  // one it last knew, which may be the wanted place while the window
  // manager has put it elsewhere: a step aside first makes the request real.
  auto keep = [window, place] {
    if (!window->IsShown() || place->placed) return;
    if (window->GetPosition() == place->wanted) {
      place->placed = true;
      return;
    }
    window->Move(place->wanted.x + 1, place->wanted.y);
    window->Move(place->wanted);
  };
  box.Bind(wxEVT_SHOW, [window, keep](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) window->CallAfter(keep);
  });
  box.Bind(wxEVT_MOVE, [window, keep, place](wxMoveEvent& event) {
    event.Skip();
    if (!place->placed) window->CallAfter(keep);
  });
}

int TitleBarWidth(const wxWindow& window, const wxString& title) {
  const wxFont caption = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  int width = 0, height = 0;
  window.GetTextExtent(title, &width, &height, nullptr, nullptr, &caption);
  return width + kTitleChrome;
}

WxMessageBoxService::WxMessageBoxService(const std::string& caption) : caption_(caption) {
  TrackModalRuns();
  // Modal loops dispatch queued events too, so a posted box can open above one that is already up.
  posted_.Bind(KVS_EVT_POSTED_BOX, [this](wxThreadEvent& event) {
    const auto box = event.GetPayload<PostedBox>();
    Show(box.text, box.style);
  });
}

WxMessageBoxService::~WxMessageBoxService() = default;

int WxMessageBoxService::Show(const std::string& text, unsigned style) {
  wxWindow* parent = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  BoxDialog dialog(parent, ToWx(caption_), ToWx(text), style);
  // ShowModal runs a nested event loop in which Show may be called again; each call keeps the box
  // below it in outer and puts it back.
  wxDialog* outer = std::exchange(current_, &dialog);
  const int id = dialog.ShowModal();
  current_ = outer;
  return id == kClosedFromOutside ? close_answer_ : AnswerOf(id);
}

void WxMessageBoxService::Post(const std::string& text, unsigned style) {
  auto* event = new wxThreadEvent(KVS_EVT_POSTED_BOX);
  event->SetPayload(PostedBox{text, style});
  // The queue takes ownership of the event, and the payload holds its own copy of the text.
  wxQueueEvent(&posted_, event);
}

bool WxMessageBoxService::Close(int answer) {
  if (current_ == nullptr) return false;
  close_answer_ = answer;
  EndModalRun(*current_, kClosedFromOutside);
  return true;
}

}  // namespace kvs::platform
