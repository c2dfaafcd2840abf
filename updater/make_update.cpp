// kvs_make_update: writes an update data file for a package.
//   kvs_make_update OUT NAME=FILE...
// NAME is the file's path relative to the install folder ('/' between
// parts); FILE is where its new contents are read from.
#include <cstdio>
#include <string>
#include <vector>

#include "updater/update_steps.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kvs_make_update OUT NAME=FILE...\n");
    return 2;
  }
  std::vector<kvs::updater::UpdateSource> sources;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
      std::fprintf(stderr, "kvs_make_update: %s: expected NAME=FILE\n", argv[i]);
      return 2;
    }
    sources.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
  }
  std::string error;
  if (!kvs::updater::WriteUpdateDataFile(argv[1], sources, &error)) {
    std::fprintf(stderr, "kvs_make_update: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
