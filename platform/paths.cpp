/*
 * Builds paths with '/' as the separator and finds the program's folder through the /proc/self/exe
 * link.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <climits>

namespace kvs::platform {
namespace {

std::string Slashes(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return r;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string base = Slashes(folder);
  std::string rest = Slashes(name);
  if (base.empty()) return rest;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Leading slashes go, so a rooted name still lands below the folder: "data\" and "\img\a.bmp"
  // give "data/img/a.bmp".
  size_t start = 0;
  while (start < rest.size() && rest[start] == '/') ++start;
  rest.erase(0, start);
  if (rest.empty()) return base;
  if (base == "/") return base + rest;
  return base + "/" + rest;
}

std::string InstallFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace kvs::platform
