// The version box: the program's name and version, the publisher's and the
// developer's names as links to their web pages, and the system it runs on.
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>

#include <functional>
#include <string>

#include "app/links.h"
#include "ui/dialogs/mouse_point.h"

class wxStaticText;

class CVersionInfoDlg : public wxDialog {
 public:
  enum { IDC_DEVELOPER = 1111, IDC_PUBLISHER = 1110, IDC_OS = 1168, IDC_MEMORY = 1169 };
  // Links: -1 none, 0 the publisher's (1110), 1 the developer's (1111).
  enum { LINK_NONE = -1, LINK_PUBLISHER = 0, LINK_DEVELOPER = 1 };

  // `os_text` and `memory_text` are CP932; the names and addresses UTF-8.
  // `open` opens a web address. A name whose address is empty is no link.
  // `icon_file` is the program's picture (PNG), left out when missing.
  CVersionInfoDlg(wxWindow* parent, const AppLinks& links, const std::string& os_text,
                  const std::string& memory_text, std::function<void(const std::string&)> open,
                  const std::string& icon_file = {});

  // The link under a point of the dialog's client area.
  int LinkAt(const wxPoint& point) const;
  wxStaticText* LinkStatic(int link) const { return link == LINK_PUBLISHER ? m_publisher : m_developer; }
  bool IsLink(int link) const { return !Address(link).empty(); }

  wxStaticText* m_developer = nullptr;  // 1111
  wxStaticText* m_publisher = nullptr;  // 1110
  wxStaticText* m_memory = nullptr;     // 1169
  wxStaticText* m_os = nullptr;         // 1168
  int m_hover = LINK_NONE;
  kvs::ui::PointerFollower m_follower;
  int m_pressed = LINK_NONE;
  wxFont m_font;      // underlined
  wxFont m_boldFont;  // underlined and bold

 private:
  const std::string& Address(int link) const {
    return link == LINK_PUBLISHER ? m_links.publisherUrl : m_links.developerUrl;
  }
  void OnMouseMove(wxMouseEvent& event);
  // Lights the link under `point` (client coordinates); whether that changed.
  bool HoverAt(const wxPoint& point);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  // Mouse events of the dialog's children, moved into the dialog's client
  // area.
  void Forward(wxMouseEvent& event);

  AppLinks m_links;
  std::function<void(const std::string&)> m_open;
};
