// Builds the opening books f{level}_000.jdb (even game) and f{level}_001.jdb
// (handicaps) for levels 0 to 5 from the readable sources.
//
// Usage: kvs_make_joseki <output folder> <source file>...
#include <cstdio>
#include <string>
#include <vector>

#include "engine/book/book_file.h"
#include "tools/joseki/joseki_source.h"

// Exit status 2 means wrong usage, 1 a source or book that failed. All sources are read before the
// first book is written, so a faulty source leaves the output folder untouched.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output folder> <source file>...\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<kvs::joseki::SourceLine> lines;
  // Lines of all sources share one vector, so the argument order decides which positions and moves
  // CollectBook sees first.
  for (int i = 2; i < argc; ++i) {
    std::string error;
    if (!kvs::joseki::ReadSourceFile(argv[i], &lines, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  for (int level = 0; level < kvs::joseki::kBookLevels; ++level) {
    for (int handicap = 0; handicap < 2; ++handicap) {
      const std::vector<kvs::book::BookEntry> entries = kvs::joseki::CollectBook(lines, level, handicap != 0);
      kvs::book::BookImage image;
      std::vector<uint8_t> bytes;
      std::string why;
      if (!kvs::book::BuildBookImage(entries, kvs::joseki::BucketCountFor(entries.size()), &image, &why) ||
          !kvs::book::SerializeBook(image, &bytes, &why)) {
        std::fprintf(stderr, "level %d: %s\n", level, why.c_str());
        return 1;
      }
      char name[32];
      // Level 3 with handicaps gives "/f3_001.jdb".
      std::snprintf(name, sizeof name, "/f%d_%03x.jdb", level, handicap);
      const std::string path = folder + name;
      std::FILE* f = std::fopen(path.c_str(), "wb");
      bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      // Buffered bytes may fail to be written only at fclose, so its result counts as well.
      if (f != nullptr && std::fclose(f) != 0) ok = false;
      if (!ok) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
        // Keeps a truncated book from staying behind; books finished earlier in the run remain.
        std::remove(path.c_str());
        return 1;
      }
      std::printf("%s: %zu positions, %u moves\n", path.c_str(), entries.size(), image.ns);
    }
  }
  return 0;
}
