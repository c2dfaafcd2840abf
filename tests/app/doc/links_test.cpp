#include "app/links.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(links.publisherName, "The Publisher");
  EXPECT_EQ(links.developerName, "Dev");
  EXPECT_EQ(links.publisherUrl, "https://example.org/kvs");
  EXPECT_EQ(links.developerUrl, "");
  EXPECT_EQ(links.matchServiceUrl, "");
  EXPECT_EQ(ParseAppLinks("developer_url=\n").developerUrl, "");
  EXPECT_FALSE(IsWebAddress("https://"));
  EXPECT_TRUE(IsWebAddress("http://a"));
  EXPECT_TRUE(LoadAppLinks("/nonexistent/kvshogi.conf").publisherName.empty());
}

TEST(AppLinks, OpenRefusesWhatIsNoFileOrAddress) {
  EXPECT_EQ(OpenWithShell("/nonexistent/help/index.html", true),
            "指定されたパス、またはファイル名が存在しません。");
  EXPECT_EQ(OpenWithShell("--help", false), "指定されたパス、またはファイル名が存在しません。");
  EXPECT_EQ(OpenWithShell("javascript:alert(1)", false), "ブラウザを起動する際にエラーが発生しました。");
  EXPECT_EQ(OpenWithShell("/tmp", true), "指定されたパス、またはファイル名が存在しません。");
}

}  // namespace
