// A folder that stands for an installation: the executable copied (its
// install folder is where it lies) and the build's files linked beside it,
// but for the names the scenario writes itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvs::desktop {

class InstallCopy {
 public:
  // `own`: names beside the executable left for Write.
  explicit InstallCopy(const std::vector<std::string>& own = {});
  // Removes the folder unless KVS_DESKTOP_KEEP is set.
  ~InstallCopy();
  InstallCopy(const InstallCopy&) = delete;
  InstallCopy& operator=(const InstallCopy&) = delete;

  std::string executable() const { return executable_.string(); }
  const std::filesystem::path& folder() const { return folder_; }
  // Writes a file under the folder, making its folders.
  void Write(const std::filesystem::path& relative, const std::string& bytes) const;
  // A stand-in for the desktop's opener (bin/xdg-open, the shell script
  // `body`), and the PATH that finds it first.
  void WriteOpener(const std::string& body) const;
  std::string PathWithOpener() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path executable_;
};

}  // namespace kvs::desktop
