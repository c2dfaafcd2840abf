// Starts the toolkit for the tests.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdio>

namespace {
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Has to come before wxEntryStart, which takes an existing instance and makes one of its own
  // only when there is none. wxEntryCleanup deletes the object.
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit did not start (no display?)\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
