// The update package: an uncompressed tar archive of data files, read by the
// updater itself and never executed, and the private work folder it is
// unpacked into.
#pragma once

#include <string>
#include <vector>

namespace kvs::updater {

// Makes a private folder (mkdtemp) under temp_root, or under $TMPDIR (else
// /tmp) when temp_root is empty. 9 on failure.
int MakeWorkFolder(const std::string& temp_root, std::string* path);

// Removes the work folder and everything in it; false when anything stays.
bool RemoveWorkFolder(const std::string& path);

// Unpacks the package into the work folder. Members must be regular files
// with plain names (a leading "./" allowed); any other member, a name twice,
// a damaged or unreadable archive gives 10 with a CP932 detail. members gets
// the names written.
int UnpackPackage(const std::string& package, const std::string& work_folder,
                  std::vector<std::string>* members, std::string* detail);

}  // namespace kvs::updater
