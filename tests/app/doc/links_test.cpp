/*
 * Checks how the link settings are read from text and how a page or address is handed to the
 * system's opener. ParseAppLinks turns lines of key=value into an AppLinks and leaves an address
 * empty when IsWebAddress would not take it. OpenWithShell answers in two stages: a refusal comes
 * back at once as a message, while a failure of the started program reaches the callback later.
 * The last test puts its own xdg-open first in PATH to produce such failures.
 */
#include "app/links.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace {

TEST(AppLinks, ReadsNamesAndKeepsOnlyWebAddresses) {
  AppLinks links = ParseAppLinks(
      "# comment\n"
      "publisher_name = The Publisher \r\n"
      "developer_name=Dev\n"
      "publisher_url=https://example.org/kvs\n"
      "developer_url=file:///etc/passwd\n"
      "match_service_url=https://x.example/a b\n"
      "no equals sign\n"
      "=value\n");
  // Blanks round the name and the carriage return are cut off. The lines without a key or without
  // an equals sign are passed over and do not stop the reading.
  EXPECT_EQ(links.publisherName, "The Publisher");
  EXPECT_EQ(links.developerName, "Dev");
  EXPECT_EQ(links.publisherUrl, "https://example.org/kvs");
  EXPECT_EQ(links.developerUrl, "");
  EXPECT_EQ(links.matchServiceUrl, "");
  EXPECT_EQ(ParseAppLinks("developer_url=\n").developerUrl, "");
  // A scheme with nothing behind it is not enough, while a single letter for the host is.
  EXPECT_FALSE(IsWebAddress("https://"));
  EXPECT_TRUE(IsWebAddress("http://a"));
  EXPECT_TRUE(LoadAppLinks("/nonexistent/kvshogi.conf").publisherName.empty());
}

TEST(AppLinks, OpenRefusesWhatIsNoFileOrAddress) {
  EXPECT_EQ(OpenWithShell("/nonexistent/help/index.html", true),
            "指定されたパス、またはファイル名が存在しません。");
  // A leading dash would reach xdg-open as an option, so it is answered as a path that does not
  // exist.
  EXPECT_EQ(OpenWithShell("--help", false), "指定されたパス、またはファイル名が存在しません。");
  EXPECT_EQ(OpenWithShell("javascript:alert(1)", false), "ブラウザを起動する際にエラーが発生しました。");
  // The folder exists, but a file is asked for.
  EXPECT_EQ(OpenWithShell("/tmp", true), "指定されたパス、またはファイル名が存在しません。");
}

// xdg-open started but finding no program: the failure comes later, from
// its exit status.
TEST(AppLinks, AFailureOfTheOpenerIsToldLater) {
  const std::string folder = ::testing::TempDir() + "kvs-links-opener";
  mkdir(folder.c_str(), 0700);
  const std::string page = folder + "/index.html";
  std::ofstream(page) << "<html></html>";
  const char* old_path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string kept = old_path != nullptr ? old_path : "";
  setenv("PATH", (folder + ":" + kept).c_str(), 1);
  for (const auto& [code, told] : {std::pair<int, const char*>{3, "ブラウザを起動する際にエラーが発生しました。"},
                                   std::pair<int, const char*>{2, "指定されたパス、またはファイル名が存在しません。"}}) {
    SCOPED_TRACE(code);
    const std::string opener = folder + "/xdg-open";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable and run.
    std::ofstream(opener) << "#!/bin/sh\nexit " << code << "\n";
    chmod(opener.c_str(), 0700);
    // The message arrives through a pipe, waited for with a generous guard.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int in = ends[1];
    // std::nullopt means that the opener was started. The callback holds the pipe's end by value
    // and closes it after writing, which is what ends the read loop below.
    EXPECT_EQ(OpenWithShell(page, true, [in](const std::string& text) {
                EXPECT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                close(in);
              }),
              std::nullopt);
    pollfd ready{ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1) << "no failure told";
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    EXPECT_EQ(got, told);
  }
  // The environment belongs to the whole process, so later tests would otherwise find the false
  // opener.
  setenv("PATH", kept.c_str(), 1);
}

}  // namespace
