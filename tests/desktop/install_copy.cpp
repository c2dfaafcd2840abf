/*
 * Builds a temporary folder with a real copy of the program and links to its neighbours, then lets
 * a scenario add files. Names in `own` get no link, because Write follows links and would
 * overwrite the build's file. Scripts written to bin take effect only for programs started with
 * the PATH given here.
 */
#include "install_copy.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "process.h"

namespace fs = std::filesystem;

namespace kvs::desktop {

InstallCopy::InstallCopy(const std::vector<std::string>& own) {
  const char* other = std::getenv("KVS_DESKTOP_PROGRAM");
  const fs::path built = other != nullptr && other[0] != '\0' ? fs::path(other) : fs::path(KVS_PROGRAM);
  folder_ = detail::MakeTempFolder("kvs-install-");
  executable_ = folder_ / built.filename();
  fs::copy_file(built, executable_);
  for (const fs::directory_entry& e : fs::directory_iterator(built.parent_path())) {
    const std::string name = e.path().filename().string();
    // The executable is already copied, and linking over an existing name would throw.
    if (name == built.filename().string() || std::find(own.begin(), own.end(), name) != own.end()) continue;
    fs::create_symlink(e.path(), folder_ / name);
  }
}

InstallCopy::~InstallCopy() {
  if (detail::KeepFiles()) return;
  std::error_code ignored;
  // Removes the links themselves, not their targets; the error code keeps the destructor from
  // throwing.
  fs::remove_all(folder_, ignored);
}

void InstallCopy::Write(const fs::path& relative, const std::string& bytes) const {
  const fs::path path = folder_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void InstallCopy::WriteOpener(const std::string& body) const {
  Write("bin/xdg-open", "#!/bin/sh\n" + body);
  fs::permissions(folder_ / "bin/xdg-open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
}

std::string InstallCopy::PathWithOpener() const {
  const char* path = std::getenv("PATH");
  return (folder_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace kvs::desktop
