// Builds the strategy database from its readable sources.
//   kvs_make_sdb OUTPUT SOURCE_FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sdb/sdb_data.h"

int main(int argc, char** argv) {
  using namespace kvs::sdb;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT SOURCE_FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<SourceFile> files;
  Database db;
  std::string error;
  // The chain stops at the first failing step, so error holds that step's message. CheckComplete
  // comes last because it reads the defined flags that ParseSources sets.
  if (!ReadSourceFolder(argv[2], &files, &error) || !ParseSources(files, &db, &error) ||
      !CheckComplete(db, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string image = Serialize(db);
  if (image.size() != kFileSize || !WriteFileAtomic(argv[1], image, &error)) {
    // A wrong size leaves error empty, since the earlier steps succeeded; the fixed text covers
    // that case.
    std::fprintf(stderr, "%s\n", error.empty() ? "wrong image size" : error.c_str());
    return 1;
  }
  return 0;
}
