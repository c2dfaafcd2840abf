// The users sharing the installation: switching, adding, deleting and
// renaming, each user's values kept in a section of their own.
#include <algorithm>
#include <string>

#include "app/app_settings.h"

int AppSettings::SelectUser(int position) {
  SaveUser();
  if (position < 0 || position >= static_cast<int>(users.size())) return 0;
  currentUser = users[position];
  LoadUser();
  return 1;
}

int AppSettings::AddUser(const std::string& name) {
  SaveUser();
  // The user so far keeps a place in the list (the unnamed one of a first
  // start too), so that what was kept under that name stays reachable.
  if (std::find(users.begin(), users.end(), currentUser) == users.end()) users.push_back(currentUser);
  users.push_back(name);
  currentUser = name;
  LoadUser();
  return 1;
}

int AppSettings::DeleteUser(int position) {
  if (position < 0 || position >= static_cast<int>(users.size())) return 0;
  const std::string name = users[position];
  users.erase(users.begin() + position);
  DeleteUserKey(name);
  if (name != currentUser) return 1;
  if (!users.empty()) currentUser = users[std::min<std::size_t>(position, users.size() - 1)];
  LoadUser();
  return 1;
}

int AppSettings::RenameUser(int position, const std::string& name) {
  if (position < 0 || position >= static_cast<int>(users.size())) return 0;
  const std::string old = users[position];
  users[position] = name;
  currentUser = name;
  // The values are written under the new name first; the old key goes only
  // once they are safely stored, so a failed save loses nothing.
  if (SaveUser() != 0 && old != name) DeleteUserKey(old);
  return 1;
}

void AppSettings::DeleteUserKey(const std::string& name) {
  // Subsections first, then the values; a section that keeps entries stays.
  store_->DeleteSection(UserSection(name));
  store_->Flush();
}
