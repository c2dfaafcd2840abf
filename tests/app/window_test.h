// Helpers shared by the tests that run the program's windows: the install
// folder the build fills, its design file, event pumping and text in UTF-8.
// A test program that includes this defines KVS_DATA_ROOT.
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/string.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <functional>
#include <string>

#include "platform/charset.h"
#include "ui/design_config.h"

namespace testwin {

inline std::string InstallFolder() { return std::string(KVS_DATA_ROOT) + "/"; }

inline const kvs::ui::DesignConfig& Design() {
  static const kvs::ui::DesignConfig config = [] {
    kvs::ui::DesignConfig c;
    EXPECT_TRUE(c.Load(InstallFolder() + "data/configQ3.dat")) << c.ErrorText();
    return c;
  }();
  return config;
}

// One round of event handling: pending events, then the toolkit's own.
inline void DefaultStep() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
}

inline void Pump(int ms, const std::function<void()>& step = DefaultStep) {
  const long end = wxGetLocalTimeMillis().GetValue() + ms;
  do {
    step();
    wxMilliSleep(2);
  } while (wxGetLocalTimeMillis().GetValue() < end);
}

inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000,
                      const std::function<void()>& step = DefaultStep) {
  const long end = wxGetLocalTimeMillis().GetValue() + ms;
  while (!done()) {
    if (wxGetLocalTimeMillis().GetValue() > end) return false;
    step();
    wxMilliSleep(2);
  }
  return true;
}

inline std::string Utf8(const wxString& text) { return text.utf8_string(); }
inline std::string Utf8(const char* cp932) { return kvs::platform::Cp932ToUtf8(cp932); }

}  // namespace testwin
