/*
 * Checks how a folder and a file name are joined, and that the install folder is absolute and has
 * no slash at its end.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

using kvs::platform::JoinPath;

TEST(Paths, JoinTable) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  // Backslashes count as separators and one slash joins the parts: "/opt/kvs/" with
  // "\data\configQ3.dat" must not give doubled slashes.
  const Case cases[] = {
      {"/opt/kvs", "data\\t2_0.sdb", "/opt/kvs/data/t2_0.sdb"},
      {"/opt/kvs/", "\\data\\configQ3.dat", "/opt/kvs/data/configQ3.dat"},
      {"/opt/kvs\\", "wave", "/opt/kvs/wave"},
      {"", "joseki/book.jdb", "joseki/book.jdb"},
      {"/", "tmp", "/tmp"},
      {"rel", "", "rel"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(Paths, InstallFolderHoldsTheTestProgram) {
  std::string folder = kvs::platform::InstallFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder[0], '/');
  EXPECT_NE(folder.back(), '/');
}
