// A settings store held in memory, for tests: it behaves as the file store
// does, keeps what the last successful flush made durable apart from the
// live values, and can be told to fail chosen writes or the flush.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/settings_store.h"

namespace kvs::platform {

class MemorySettingsStore : public SettingsStore {
 public:
  bool Flush() override;

  // Every later write or deletion of this value fails (section as the
  // profile calls take it).
  void FailValue(std::string_view section, std::string_view entry);
  void FailFlush(bool fail) { fail_flush_ = fail; }
  void ClearFailures();

  // Drops the changes made since the last successful flush, as a new store
  // opened on the same durable data would see it.
  void Reopen() { live_ = durable_; }

  int flush_count() const { return flush_count_; }

 protected:
  std::optional<std::string> ReadValue(const Path& section, const std::string& entry) override;
  bool WriteValue(const Path& section, const std::string& entry,
                  const std::string& value) override;
  bool EraseValue(const Path& section, const std::string& entry) override;
  std::vector<std::string> ValueNames(const Path& section) override;
  std::vector<std::string> SubsectionNames(const Path& section) override;

 private:
  using Tree = std::map<Path, std::map<std::string, std::string>>;
  bool Fails(const Path& section, const std::string& entry) const;

  Tree live_;
  Tree durable_;
  std::set<std::pair<Path, std::string>> failing_;
  bool fail_flush_ = false;
  int flush_count_ = 0;
};

}  // namespace kvs::platform
