// The version box: names and addresses from the file beside the program,
// the system's texts, links that open their address on a click that starts
// and ends on them, and names without an address that are no links.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "app/frame/version_info_dlg.h"
#include "app/links.h"
#include "platform/charset.h"

namespace {

wxString W(const char* cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }

class VersionDialog : public ::testing::Test {
 protected:
  CVersionInfoDlg* Make(const std::string& conf) {
    dialog = new CVersionInfoDlg(nullptr, ParseAppLinks(conf), "Linux 6.1.0-13-amd64",
                                 "Total:3900MB+975MB  Avail:2100MB+975MB",
                                 [this](const std::string& address) { opened.push_back(address); },
                                 std::string(KVS_APP_FOLDER) + "/bitmaps/toolbar/program.png");
    dialog->Show();
    wxTheApp->Yield(true);
    return dialog;
  }
  void TearDown() override {
    if (dialog != nullptr) dialog->Destroy();
    wxTheApp->ProcessPendingEvents();
  }
  // A mouse event at the middle of a window (or at a point of the dialog).
  void Mouse(wxEventType type, wxWindow* over) {
    const wxPoint at = dialog->ScreenToClient(over->GetScreenRect().GetPosition()) +
                       wxPoint(over->GetSize().x / 2, over->GetSize().y / 2);
    Mouse(type, at);
  }
  void Mouse(wxEventType type, const wxPoint& at) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(dialog);
    dialog->ProcessWindowEvent(event);
  }

  CVersionInfoDlg* dialog = nullptr;
  std::vector<std::string> opened;
};

constexpr char kConf[] =
    "# names and addresses\n"
    "publisher_name=Kaede Games\n"
    "developer_name=Kawasemi Lab\n"
    "publisher_url=https://kaede.example/\n"
    "developer_url=https://kawasemi.example/shogi\n"
    "match_service_url=\n";

TEST_F(VersionDialog, TextsComeFromTheFileAndTheSystem) {
  Make(kConf);
  EXPECT_EQ(dialog->GetTitle(), W("翠嶺将棋４Quor③ミナモのﾊﾞｰｼﾞｮﾝ情報"));
  EXPECT_EQ(dialog->m_publisher->GetLabel(), "Kaede Games");
  EXPECT_EQ(dialog->m_developer->GetLabel(), "Kawasemi Lab");
  EXPECT_EQ(dialog->m_publisher->GetId(), CVersionInfoDlg::IDC_PUBLISHER);
  EXPECT_EQ(dialog->m_developer->GetId(), CVersionInfoDlg::IDC_DEVELOPER);
  EXPECT_EQ(dialog->m_os->GetLabel(), "Linux 6.1.0-13-amd64");
  EXPECT_EQ(dialog->m_memory->GetLabel(), "Total:3900MB+975MB  Avail:2100MB+975MB");
  EXPECT_TRUE(dialog->m_publisher->GetFont().GetUnderlined());
  EXPECT_TRUE(dialog->m_developer->GetFont().GetUnderlined());
  // Every text is seen whole.
  for (wxStaticText* text : {dialog->m_publisher, dialog->m_developer, dialog->m_os, dialog->m_memory}) {
    EXPECT_GE(text->GetSize().x, text->GetBestSize().x) << text->GetLabel();
  }
}

TEST_F(VersionDialog, HoverMakesALinkBoldAndAClickOnItOpensItsAddress) {
  Make(kConf);
  Mouse(wxEVT_MOTION, dialog->m_developer);
  EXPECT_EQ(dialog->m_hover, CVersionInfoDlg::LINK_DEVELOPER);
  EXPECT_EQ(dialog->m_developer->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_NE(dialog->m_publisher->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  Mouse(wxEVT_MOTION, dialog->m_publisher);
  EXPECT_NE(dialog->m_developer->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(dialog->m_publisher->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  Mouse(wxEVT_MOTION, wxPoint(1, 1));
  EXPECT_EQ(dialog->m_hover, CVersionInfoDlg::LINK_NONE);
  EXPECT_NE(dialog->m_publisher->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);

  Mouse(wxEVT_LEFT_DOWN, dialog->m_publisher);
  Mouse(wxEVT_LEFT_UP, dialog->m_publisher);
  Mouse(wxEVT_LEFT_DOWN, dialog->m_developer);
  Mouse(wxEVT_LEFT_UP, dialog->m_developer);
  // Pressed on one, let go on the other or outside: nothing.
  Mouse(wxEVT_LEFT_DOWN, dialog->m_developer);
  Mouse(wxEVT_LEFT_UP, dialog->m_publisher);
  Mouse(wxEVT_LEFT_DOWN, dialog->m_publisher);
  Mouse(wxEVT_LEFT_UP, wxPoint(1, 1));
  Mouse(wxEVT_LEFT_DOWN, wxPoint(1, 1));
  Mouse(wxEVT_LEFT_UP, dialog->m_publisher);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://kaede.example/", "https://kawasemi.example/shogi"}));
}

// An empty address, or one that is not a web address, leaves the name plain.
TEST_F(VersionDialog, ANameWithoutAnAddressIsNoLink) {
  Make("publisher_name=Kaede Games\ndeveloper_name=Kawasemi Lab\n"
       "publisher_url=\ndeveloper_url=file:///etc/passwd\n");
  for (wxStaticText* name : {dialog->m_publisher, dialog->m_developer}) {
    EXPECT_FALSE(name->GetFont().GetUnderlined());
    Mouse(wxEVT_MOTION, name);
    EXPECT_EQ(dialog->m_hover, CVersionInfoDlg::LINK_NONE);
    Mouse(wxEVT_LEFT_DOWN, name);
    Mouse(wxEVT_LEFT_UP, name);
  }
  EXPECT_TRUE(opened.empty());
}

}  // namespace
