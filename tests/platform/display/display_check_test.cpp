/*
 * Checks how the GTK back end is chosen and how an X display that does not open is reported, by
 * changing GDK_BACKEND and DISPLAY in the test's own process. A scoped guard sets a variable
 * before the call under test and puts the former state back when the loop pass or test ends, so
 * one case does not leak into the next. The last test needs a display that opens and skips itself
 * when DISPLAY names none.
 */
#include "platform/gui/display_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/platform/display/free_display.h"

namespace kvs::platform::gui {
namespace {

// Sets (or, with nullopt, unsets) a variable and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before Set runs, because setenv may invalidate the pointer that
    // getenv gave. A variable that was unset leaves old_ as nullopt, so the destructor unsets it
    // again.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ChooseX11Backend, SetsX11OnlyWhenTheUserChoseNoBackend) {
  struct Case {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, "x11"},
      {"", "x11"},  // GTK would open no display with an empty list
      {"wayland", "wayland"},
      {"x11", "x11"},
      {"broadway,x11", "broadway,x11"},
  };
  for (const Case& c : cases) {
    ScopedEnv backend("GDK_BACKEND", c.before);
    ChooseX11Backend();
    EXPECT_EQ(Env("GDK_BACKEND"), c.after) << "before: " << c.before.value_or("(unset)");
  }
}

TEST(DisplayProblem, NamesTheDisplayThatDoesNotOpen) {
  const std::string free_display = kvs::test::FreeDisplayName();
  struct Case {
    std::optional<std::string> backend;
    std::optional<std::string> display;
    std::optional<std::string> problem;
  } cases[] = {
      {"x11", std::nullopt, "cannot open the display (DISPLAY is not set)"},
      {"x11", "", "cannot open the display (DISPLAY is not set)"},
      {"x11", free_display, "cannot connect to display " + free_display},
      // Another back end is the toolkit's to open.
      {"wayland", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Both variables are set in each pass, since the expected text depends on the pair and not on
    // the display the tests run under.
    ScopedEnv backend("GDK_BACKEND", c.backend);
    ScopedEnv display("DISPLAY", c.display);
    EXPECT_EQ(DisplayProblem(), c.problem) << c.backend.value_or("(unset)") << " "
                                           << c.display.value_or("(unset)");
  }
}

TEST(DisplayProblem, NoneWhenTheDisplayOpens) {
  const std::optional<std::string> display = Env("DISPLAY");
  if (!display || display->empty()) GTEST_SKIP() << "no display to open";
  ScopedEnv backend("GDK_BACKEND", "x11");
  EXPECT_EQ(DisplayProblem(), std::nullopt);
}

}  // namespace
}  // namespace kvs::platform::gui
