// exploratory
#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {
using MenuScenario = DesktopTest;

TEST_F(MenuScenario, Explore) {
  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Desktop& d = desktop();
  s.MenuKeys('f', 'o');
  Shot("file-o");
  d.Key("o");
  Shot("file-oo");
  d.Key("Return");
  d.WaitUntil([&] { return !s.Boxes().empty(); }, 10000);
  d.WaitUntil([] { return false; }, 1500);
  Shot("sheet");
  for (auto& w : s.Boxes()) std::cerr << w << "\n";
  d.Key("ctrl+Next");
  d.WaitUntil([] { return false; }, 800);
  Shot("sheet-ctrl-pgdn");
  d.Key("Escape");
  s.WaitNoBoxes();
  s.MenuKeys('f', 'n');
  d.WaitUntil([&] { return !s.Boxes().empty(); }, 10000);
  d.WaitUntil([] { return false; }, 1000);
  for (auto& w : s.Boxes()) std::cerr << w << "\n";
  Shot("startmenu");
  auto box = s.Boxes().back();
  d.MoveMouse(box.client.x + 92, box.client.y + 246);
  d.MoveMouse(box.client.x + 93, box.client.y + 246);
  d.WaitUntil([] { return false; }, 500);
  Shot("startmenu-hover6");
  d.Click(box.client.x + 93, box.client.y + 246);
  d.WaitUntil([&] { return !s.Boxes().empty() && s.Boxes().back().id != box.id; }, 10000);
  d.WaitUntil([] { return false; }, 1000);
  for (auto& w : s.Boxes()) std::cerr << w << "\n";
  Shot("advice");
  d.Key("Tab");
  d.WaitUntil([] { return false; }, 500);
  Shot("advice-tab");
  d.Key("space");
  d.WaitUntil([] { return false; }, 500);
  Shot("advice-tab-space");
}

}  // namespace
}  // namespace kvs::desktop
