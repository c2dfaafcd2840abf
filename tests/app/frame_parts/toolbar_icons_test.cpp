// The tool bar shows the icons the data tool drew; a button whose icon is
// missing or damaged shows its name, and keeps its tool tip either way.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/ui/same_picture.h"
#include "app/command_ids.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "platform/memory_settings_store.h"

namespace {

using namespace cmd;
namespace fs = std::filesystem;

const std::string kIcons = std::string(KVS_APP_FOLDER) + "/bitmaps/toolbar";

// The buttons in order and the icon each is drawn from.
const std::vector<std::pair<int, const char*>> kButtons = {
    {ID_FILE_NEW, "menu"},        {ID_INTERRUPT, "interrupt"}, {ID_RESUME, "resume"},
    {ID_RESIGN, "resign"},        {ID_MATTA, "matta"},         {ID_HINT, "hint"},
    {ID_PEEK, "peek"},            {ID_MATE_QUERY_DEFENDER, "matequery"},
    {ID_KIFU_FIRST, "first"},     {ID_KIFU_REWIND, "rewind"},  {ID_KIFU_PREV, "prev"},
    {ID_KIFU_STOP, "stop"},       {ID_KIFU_NEXT, "next"},      {ID_KIFU_FORWARD, "forward"},
    {ID_KIFU_LAST, "last"},       {ID_BRANCH_PREV, "branchprev"}, {ID_BRANCH_NEXT, "branchnext"}};

// The PNG handler is registered on first use, and wxImage keeps it for later loads and saves. A
// file that fails to load gives an image whose IsOk() is false, so callers check that.
wxImage LoadPng(const std::string& path) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return image;
}

// Joins the RGB bytes and the alpha bytes, for a 24x24 icon 1728 + 576 = 2304 bytes, so icons that
// differ only in transparency still differ. The image must have an alpha channel, otherwise
// GetAlpha() returns null.
std::string Signature(const wxImage& image) {
  std::string bytes(reinterpret_cast<const char*>(image.GetData()),
                    static_cast<std::size_t>(image.GetWidth() * image.GetHeight() * 3));
  bytes.append(reinterpret_cast<const char*>(image.GetAlpha()),
               static_cast<std::size_t>(image.GetWidth() * image.GetHeight()));
  return bytes;
}

// Runs several rounds because handling one event can queue another.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

class ToolbarIcons : public ::testing::Test {
 protected:
  ToolbarIcons() : settings(&store), doc(&settings, &boxes) { settings.stateFlags = STATE_WORD_VIEWING; }
  void TearDown() override {
    // Destroy() only schedules a frame for deletion. Pump() then lets it go while the document,
    // store and boxes it was given still exist.
    if (frame != nullptr) frame->Destroy();
    Pump();
    if (!temp.empty()) fs::remove_all(temp);
  }
  // Call once per test: TearDown destroys only the frame remembered last. The tool bar belongs to
  // that frame.
  wxToolBar* Bar(const std::string& folder) {
    frame = new CMainFrame(&doc, &store, &boxes, folder);
    return frame->GetToolBar();
  }
  // mkdtemp replaces the X's in the pattern, so it needs a writable array. Only the latest folder
  // is remembered for removal.
  std::string TempFolder() {
    char pattern[] = "/tmp/kvs-icons-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    temp = pattern;
    return temp;
  }

  // The order matters: settings points to store, and doc points to settings and boxes, so doc is
  // built last and destroyed first.
  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  CMainFrame* frame = nullptr;
  std::string temp;
};

TEST_F(ToolbarIcons, TheToolDrewEveryIconAtItsSizeEachOneItsOwn) {
  std::set<std::string> seen;
  for (const auto& [id, name] : kButtons) {
    const wxImage image = LoadPng(kIcons + "/" + name + ".png");
    ASSERT_TRUE(image.IsOk()) << name;
    EXPECT_EQ(image.GetWidth(), 24) << name;
    EXPECT_EQ(image.GetHeight(), 24) << name;
    ASSERT_TRUE(image.HasAlpha()) << name;
    // Of the 576 pixels, at least 25 must be fully clear and 25 fully opaque. Partly transparent
    // edge pixels count for neither.
    int clear = 0, solid = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        clear += image.GetAlpha(x, y) == 0;
        solid += image.GetAlpha(x, y) == 255;
      }
    EXPECT_GT(clear, 24) << name << ": no transparent background";
    EXPECT_GT(solid, 24) << name << ": hardly anything drawn";
    EXPECT_TRUE(seen.insert(Signature(image)).second) << name << " looks like another icon";
  }
}

TEST_F(ToolbarIcons, EveryButtonShowsItsOwnIconWithItsToolTip) {
  wxToolBar* bar = Bar(kIcons);
  // The table lists 17 buttons, so the bar must hold 19 tools.
  ASSERT_EQ(bar->GetToolsCount(), kButtons.size() + 2);
  for (const auto& [id, name] : kButtons) {
    const wxToolBarToolBase* tool = bar->FindById(WxIdOf(id));
    ASSERT_NE(tool, nullptr) << name;
    const wxBitmap bitmap = tool->GetNormalBitmap();
    ASSERT_TRUE(bitmap.IsOk()) << name;
    EXPECT_TRUE(kvs::testpic::SamePicture(bitmap.ConvertToImage(), LoadPng(kIcons + "/" + name + ".png"))) << name;
  }
  EXPECT_EQ(bar->GetToolShortHelp(WxIdOf(ID_BRANCH_PREV)),
            wxString::FromUTF8(kvs::platform::Cp932ToUtf8("棋譜分岐変更(前候補)")));
}

// One good icon, one damaged, one of the wrong size, the rest missing.
TEST_F(ToolbarIcons, AButtonWithoutAUsableIconShowsItsName) {
  const std::string folder = TempFolder();
  fs::copy_file(kIcons + "/stop.png", folder + "/stop.png");
  {
    // The inner block closes both streams, so the half file is fully written before the tool bar
    // reads it.
    std::ifstream whole(kIcons + "/peek.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream cut(folder + "/peek.png", std::ios::binary);
    cut << bytes.substr(0, bytes.size() / 2);
  }
  {
    // This file is a valid PNG, so only its 32x32 size can rule it out. Saving relies on the
    // handler that LoadPng has just registered.
    wxImage big = LoadPng(kIcons + "/hint.png").Scale(32, 32);
    ASSERT_TRUE(big.SaveFile(wxString::FromUTF8(folder + "/hint.png"), wxBITMAP_TYPE_PNG));
  }
  wxToolBar* bar = Bar(folder);
  const wxImage stop = bar->FindById(WxIdOf(ID_KIFU_STOP))->GetNormalBitmap().ConvertToImage();
  EXPECT_TRUE(kvs::testpic::SamePicture(stop, LoadPng(kIcons + "/stop.png")));
  // One button for each failure: cut file, wrong size, and no file at all, as resign.png was never
  // put in the folder.
  for (int id : {ID_PEEK, ID_HINT, ID_RESIGN}) {
    const wxToolBarToolBase* tool = bar->FindById(WxIdOf(id));
    const wxBitmap bitmap = tool->GetNormalBitmap();
    ASSERT_TRUE(bitmap.IsOk()) << id;
    // The name's picture: the label drawn, as wide as it needs.
    EXPECT_TRUE(kvs::testpic::SamePicture(bitmap.ConvertToImage(), LabelBitmap(bar, tool->GetLabel()).ConvertToImage())) << id;
    EXPECT_FALSE(tool->GetShortHelp().empty()) << id;
  }
  EXPECT_GT(bar->FindById(WxIdOf(ID_PEEK))->GetNormalBitmap().GetWidth(), 24);
  EXPECT_EQ(bar->FindById(WxIdOf(ID_PEEK))->GetLabel(), wxString::FromUTF8(kvs::platform::Cp932ToUtf8("カンニング")));
  // Something is drawn in the name's picture.
  const wxImage name = bar->FindById(WxIdOf(ID_RESIGN))->GetNormalBitmap().ConvertToImage();
  // The comparison with LabelBitmap above would also pass if both pictures were blank, so this
  // counts the pixels that are more than half opaque.
  int inked = 0;
  for (int y = 0; y < name.GetHeight(); ++y)
    for (int x = 0; x < name.GetWidth(); ++x) inked += name.GetAlpha(x, y) > 128;
  EXPECT_GT(inked, 10);
}

}  // namespace
