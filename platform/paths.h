// Path helpers: one join for every folder-and-name pair the program builds.
#pragma once

#include <string>
#include <string_view>

namespace kvs::platform {

// Joins a folder and a relative name with '/'. Backslashes in either part
// (names stored in data files use them) become '/', and no doubled
// separator is produced. An empty folder gives the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);

// The folder holding the running executable, ending without a separator.
std::string InstallFolder();

}  // namespace kvs::platform
