/*
 * Copies the RIFF chunks found in an install's Sound.dll into numbered .wav files in its wave
 * folder. ExtractVoices settles both paths and makes the folder, then ExtractRiffChunks alternates
 * between finding a tag and copying the chunk behind it. The two helpers share one open stream, so
 * its read position carries the progress. The first failure ends the run, and clips already
 * written stay.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/book/book_file.h"
#include "platform/paths.h"
#include "updater/install_files.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace kvs::updater {

namespace {

constexpr int kClipCount = 191;
// This number gets no file and uses up no chunk: the chunk after 00034.wav becomes 00036.wav.
constexpr int kSkippedClip = 35;
constexpr uint32_t kMaxChunk = 1048576;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Moves past the next "RIFF"; false at the end of the archive. A byte that
// breaks the match is not tried again as the start of one.
bool FindRiff(std::FILE* in) {
  static const char kTag[4] = {'R', 'I', 'F', 'F'};
  for (;;) {
    int c = std::fgetc(in);
    if (c == EOF) return false;
    if (c != 'R') continue;
    int i = 1;
    for (; i < 4; ++i) {
      c = std::fgetc(in);
      if (c == EOF) return false;
      if (c != kTag[i]) break;
    }
    if (i == 4) return true;
  }
}

// Writes one chunk (the "RIFF" already read) to path; a result code.
int WriteClip(std::FILE* in, const std::string& path) {
  uint8_t size_bytes[4];
  if (std::fread(size_bytes, 1, 4, in) != 4) return kUpdUnexpected;
  const uint32_t size = kvs::book::GetLE32(size_bytes);
  // Checked before the open, so a bad length leaves an existing clip untouched. The size leaves
  // out the 8 header bytes: 100 gives a 108-byte file.
  if (size > kMaxChunk) return kUpdUnexpected;
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return WriteErrorResult(errno);
  int result = kUpdOk;
  if (!WriteAll(out, "RIFF", 4) || !WriteAll(out, size_bytes, 4)) result = WriteErrorResult(errno);
  std::vector<char> block(64 * 1024);
  uint32_t left = size;
  while (result == kUpdOk && left > 0) {
    size_t want = left < block.size() ? left : block.size();
    if (std::fread(block.data(), 1, want, in) != want) {
      result = kUpdUnexpected;
    } else if (!WriteAll(out, block.data(), want)) {
      result = WriteErrorResult(errno);
    }
    left -= static_cast<uint32_t>(want);
  }
  // close can report a late write error, but an earlier failure keeps its own code.
  if (::close(out) != 0 && result == kUpdOk) result = WriteErrorResult(errno);
  if (result != kUpdOk) ::unlink(path.c_str());
  return result;
}

}  // namespace

int ExtractRiffChunks(const std::string& archive_path, const std::string& wave_folder) {
  try {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(archive_path.c_str(), "rb"));
    if (!in) return kUpdAccessDenied;
    for (int i = 0; i < kClipCount; ++i) {
      if (i == kSkippedClip) continue;
      // Running out of chunks early still counts as success.
      if (!FindRiff(in.get())) break;
      char name[16];
      std::snprintf(name, sizeof name, "%05d.wav", i);
      int result = WriteClip(in.get(), kvs::platform::JoinPath(wave_folder, name));
      if (result != kUpdOk) return result;
    }
    return kUpdOk;
  } catch (const std::bad_alloc&) {
    return kUpdNoMemory;
  }
}

int ExtractVoices(const std::string& install_folder, std::string* log) {
  try {
    std::string archive;
    std::string wave;
    if (!ResolveInside(install_folder, "Sound.dll", &archive)) return kUpdOk;
    {
      // Opened only as a test: here an archive that can't be opened means nothing to extract,
      // while ExtractRiffChunks would return kUpdAccessDenied.
      std::unique_ptr<std::FILE, FileCloser> probe(std::fopen(archive.c_str(), "rb"));
      if (!probe) return kUpdOk;
    }
    // The wave folder may be a link only when it leads to a folder inside.
    if (!ResolveInside(install_folder, "wave", &wave)) return kUpdAccessDenied;
    if (::mkdir(wave.c_str(), 0755) != 0 && errno != EEXIST) return WriteErrorResult(errno);
    struct stat st;
    // mkdir gives EEXIST for a plain file too, so this confirms a folder; stat follows a link to
    // its target.
    if (::stat(wave.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kUpdAccessDenied;
    int result = ExtractRiffChunks(archive, wave);
    if (result == kUpdOk) log->append("\r\n\t音声ファイル");
    return result;
  } catch (const std::bad_alloc&) {
    return kUpdNoMemory;
  }
}

}  // namespace kvs::updater
