/*
 * Turns the edition table's text into rows, one line at a time. An "edition" line appends a row
 * and the keys after it fill the latest row; once the text ends, the rows are checked for their
 * required names. A syntax or completeness error empties the rows again, so a caller does not see
 * half a table.
 */
#include "updater/editions.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/charset.h"

namespace kvs::updater {

namespace {

bool ParseSum(const std::string& text, uint32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8.
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // Overflow saturates above 32 bits and is refused. The sign needs its own test because strtoull
  // negates, turning "-18446744073709551615" into 1.
  if (*end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A plain file name: no folder parts, nothing that leaves a folder.
bool PlainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
         s.find('\\') == std::string::npos;
}

}  // namespace

bool ParseEditionTable(const std::string& text, std::vector<Edition>* rows, std::string* error) {
  rows->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    rows->clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // The file is opened in binary mode, so a CRLF line still carries its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    size_t space = line.find_first_of(" \t");
    std::string key = line.substr(0, space);
    std::string value;
    if (space != std::string::npos) {
      size_t v = line.find_first_not_of(" \t", space);
      if (v != std::string::npos) value = line.substr(v);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (key == "edition") {
      if (value.empty()) return fail("edition without a title");
      Edition e;
      e.title = kvs::platform::Utf8ToCp932(value);
      rows->push_back(e);
      continue;
    }
    // Also keeps back() below from being called on an empty vector.
    if (rows->empty()) return fail("\"" + key + "\" before the first edition");
    Edition& e = rows->back();
    if (key == "exe" || key == "update" || key == "patch") {
      if (!PlainName(value)) return fail("\"" + key + "\" needs a plain file name");
      (key == "exe" ? e.exe : key == "update" ? e.update_file : e.patch_file) = value;
    } else if (key == "books") {
      if (value.empty() || value.find("..") != std::string::npos || value[0] == '/') {
        return fail("bad book folder");
      }
      e.book_folder = value;
    } else if (key == "book") {
      // Fields split at blanks, so a book path cannot contain one. A missing sum stays empty,
      // which ParseSum refuses.
      std::istringstream fields(value);
      std::string rel, old_text, new_text, extra;
      fields >> rel >> old_text >> new_text;
      BookFileSum sum;
      sum.path = rel;
      if (rel.empty() || rel.find("..") != std::string::npos || rel[0] == '/' ||
          !ParseSum(old_text, &sum.old_sum) || !ParseSum(new_text, &sum.new_sum) ||
          (fields >> extra)) {
        return fail("\"book\" needs a relative path and two sums");
      }
      e.books.push_back(sum);
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  // Keys may come in any order within a row, so missing ones show only after the last line. A text
  // without editions passes with no rows.
  for (const Edition& e : *rows) {
    if (e.exe.empty() || e.update_file.empty()) {
      *error = "edition without \"exe\" or \"update\"";
      rows->clear();
      return false;
    }
  }
  return true;
}

bool LoadEditionTable(const std::string& path, std::vector<Edition>* rows, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be opened";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!ParseEditionTable(text.str(), rows, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace kvs::updater
