// The edition table: which installed programs a package can update. It is
// release configuration, read from a text file beside the updater.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvs::updater {

struct BookFileSum {
  std::string path;  // relative to the install folder
  uint32_t old_sum = 0;
  uint32_t new_sum = 0;
};

struct Edition {
  std::string title;        // CP932, shown in the window and in prompts
  std::string exe;          // the executable's file name
  std::string update_file;  // update data file in the package
  std::string patch_file;   // book patch file in the package, empty for none
  std::string book_folder;  // below the install folder ("data" or "joseki")
  std::vector<BookFileSum> books;
  bool HasBookPatch() const { return !patch_file.empty(); }
};

// Reads the table. The file is UTF-8 text, one "key value" pair a line,
// '#' starting a comment line; "edition <title>" starts a row, followed by
// "exe", "update", and optionally "patch", "books" (the book folder) and any
// number of "book <relative path> <old sum> <new sum>" lines. False with a
// message naming the line when the file is unreadable or malformed.
bool LoadEditionTable(const std::string& path, std::vector<Edition>* rows, std::string* error);
bool ParseEditionTable(const std::string& text, std::vector<Edition>* rows, std::string* error);

}  // namespace kvs::updater
