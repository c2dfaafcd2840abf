// Temporary folders and raw file contents for the record file tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testutil {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    // The process id separates test programs running at once, and the atomic counter separates
    // objects within one: process 812 gets kvs_records_812_0, then kvs_records_812_1.
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kvs_records_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    // A process id can be reused, so a folder left by a killed run may already have this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which in a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder twice, the first time while the other object still uses
  // it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Folder() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadRaw(const std::string& path) {
  // A file that can't be opened reads as an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testutil
