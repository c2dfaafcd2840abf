// The user's folders: configuration and data homes after the XDG base
// directory rules, and the default folder for game records. Paths are UTF-8
// file-system paths without a trailing '/'.
#pragma once

#include <string>

namespace kvs::platform {

// $HOME, or the home folder of the password database when it is unset or
// empty; "/" when neither says.
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::string ConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::string DataHome();

// The folder for the user's game records: `user` in the install folder when
// that can be written (the folder exists and is writable, or it can be made
// there), else kvshogi/user under the data home. Ends with '/'.
std::string DefaultRecordFolder(const std::string& install_folder);

// Makes the folder and any missing folders above it; true when it is a
// folder now.
bool CreateFolders(const std::string& path);

}  // namespace kvs::platform
