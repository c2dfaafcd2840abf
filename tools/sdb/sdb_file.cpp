// The binary file image of the strategy database and whole-file helpers.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/sdb/sdb_data.h"

namespace kvs::sdb {

std::string Serialize(const Database& db) {
  std::string out = "SDB";
  out.reserve(kFileSize);
  for (int s = 0; s < kStrategies; ++s) {
    for (int p = 0; p < kPhases; ++p) {
      for (std::int32_t v : db.tables[s][p]) {
        // Going through unsigned gives the two's complement bits and well-defined shifts: -2 is
        // written as the bytes fe ff ff ff.
        std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
      }
    }
  }
  return out;
}

// For an image shorter than three bytes substr returns what is there, so the comparison fails
// without a range error.
bool HasMagic(std::string_view image) { return image.substr(0, 3) == "SDB"; }

bool ReadTable(std::string_view image, int strategy, int phase, Table* out) {
  if (!HasMagic(image) || strategy < 0 || strategy >= kStrategies || phase < 0 ||
      phase >= kPhases)
    return false;
  // The three phases of a strategy lie next to each other. Strategy 1, phase 2 is table 3 * 1 + 2
  // = 5 and starts at byte 3 + 5 * 2916 = 14583.
  size_t start = 3 + (static_cast<size_t>(kPhases) * strategy + phase) * kTableBytes;
  if (image.size() < start + kTableBytes) return false;
  for (int i = 0; i < kTableInts; ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b)
      u |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[start + 4 * i + b])) << (8 * b);
    (*out)[i] = static_cast<std::int32_t>(u);
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write that fails only at that point still
    // shows in the stream state.
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      *error = tmp + ": cannot write";
      return false;
    }
  }
  // The target keeps its old content until this call; each earlier failure touches just the
  // temporary file.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    *error = path + ": cannot replace";
    return false;
  }
  return true;
}

}  // namespace kvs::sdb
