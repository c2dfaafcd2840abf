// Files of the installed copy: names from data files confined to the
// installation, and the replace-with-backup steps every update uses.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvs::updater {

// A name field of a data file: the bytes up to the first NUL, which must lie
// within the field. False when there is no NUL or the name is empty.
bool ReadNameField(const uint8_t* field, size_t size, std::string* name);

// The path of a CP932 relative name (with '\' or '/' between its parts)
// below folder. False when the name is not valid CP932, is absolute or has a
// drive form, has a ".." part or no part at all, passes through a file, or
// when an existing part of it is a symbolic link leading out of the folder.
bool ResolveInside(const std::string& folder, const std::string& cp932_name, std::string* path);

// Creates the missing folders between folder and path (path lies below
// folder). False when one cannot be made.
bool MakeParentFolders(const std::string& folder, const std::string& path);

// One file being replaced: the old file moved to its name plus ".bak".
struct Replacement {
  std::string target;
  std::string backup;
  bool had_target = false;
  mode_t mode = 0644;  // permission bits for the new file
};

// Deletes an old backup and moves the target to it. 16 when the target
// exists and cannot be moved (it is then left as it was), or is a folder.
int BeginReplace(const std::string& target, Replacement* r);

// Creates the new target (never through a link) with the old file's
// permission bits; -1 with errno on failure, else the descriptor.
int CreateReplacement(const Replacement& r);

// Removes what was written and puts the backup back.
void UndoReplace(const Replacement& r);

// Writes all bytes; false with errno set on failure.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace kvs::updater
