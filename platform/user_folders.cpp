/*
 * Finds the user's folders from the environment, the password database and write access, and makes
 * missing folder chains. ConfigHome and DataHome build on HomeFolder when their variable gives no
 * absolute path. Nothing is cached, so a changed environment shows in the next call.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace kvs::platform {
namespace {

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

bool IsWritableFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are tested. The strings lie in
  // buf and are copied on return.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return found->pw_dir;
  }
  return "/";
}

std::string ConfigHome() {
  std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
  return dir.empty() ? JoinPath(HomeFolder(), ".config") : dir;
}

std::string DataHome() {
  std::string dir = AbsoluteEnv("XDG_DATA_HOME");
  return dir.empty() ? JoinPath(HomeFolder(), ".local/share") : dir;
}

std::string DefaultRecordFolder(const std::string& install_folder) {
  const std::string beside = JoinPath(install_folder, "user");
  struct stat st;
  const bool exists = stat(beside.c_str(), &st) == 0;
  // An existing "user" that is a plain file or cannot be written sends records to the data home,
  // even if the install folder is writable.
  if (exists ? IsWritableFolder(beside) : IsWritableFolder(install_folder)) return beside + "/";
  return JoinPath(DataHome(), "kvshogi/user") + "/";
}

bool CreateFolders(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  // Parents come first: "/a/b/c" recurses to "/a/b" and then "/a", where the slash at 0 ends it.
  if (slash != std::string::npos && slash > 0 && !CreateFolders(folder.substr(0, slash))) return false;
  // The second stat accepts a folder that another process made in between.
  return mkdir(folder.c_str(), 0777) == 0 || (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace kvs::platform
