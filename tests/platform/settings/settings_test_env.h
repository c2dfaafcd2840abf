// A fresh home folder for each test: HOME and XDG_CONFIG_HOME point into a
// new temporary folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kvs::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ + "/home";
    config_ = root_ + "/config";
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string SettingsFile() const { return config_ + "/kvshogi/settings.ini"; }

  std::string root_;
  std::string home_;
  std::string config_;
};

}  // namespace kvs::testing
