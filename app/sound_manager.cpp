/*
 * Joins numbered sound clips into one WAV image per phrase and plays the images in order on a
 * playback thread. Start-up learns the clip sizes from a cache file or by measuring the clips, and
 * holds a few clips in memory. The methods for moves, clocks and results only choose clip numbers;
 * PlayClips builds the image, queues it and wakes the thread. commandMutex_ guards the command
 * word and its two events, and both start and shutdown wait for the thread's acknowledgement. A
 * single named file bypasses the queue and plays on a second thread.
 */
#include "app/sound_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace {

// Larger data chunks are taken for damage: no clip is minutes long.
constexpr int32_t kMaxClipBytes = 16 * 1024 * 1024;
// The header PlayClips writes: 12 bytes of RIFF and WAVE, 8 + 16 for the fmt chunk and 8 for the
// data chunk's header.
constexpr int kHeaderBytes = 44;
// The smallest file that can hold a data chunk: RIFF header, a 16-byte fmt
// chunk and the data chunk's header.
constexpr int kMinWaveOverhead = 44;

// WAV numbers are little-endian; assembling them byte by byte works on any host byte order and at
// odd addresses.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Set16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fields are placed one by one because the file layout is exactly 18 bytes, whatever padding
// the compiler gives the struct. UnpackFormat must use the same offsets.
void PackFormat(const WaveFormatEx& f, uint8_t out[18]) {
  Set16(out, f.formatTag);
  Set16(out + 2, f.channels);
  Set32(out + 4, f.samplesPerSec);
  Set32(out + 8, f.avgBytesPerSec);
  Set16(out + 12, f.blockAlign);
  Set16(out + 14, f.bitsPerSample);
  Set16(out + 16, f.extraSize);
}

WaveFormatEx UnpackFormat(const uint8_t in[18]) {
  WaveFormatEx f;
  f.formatTag = Get16(in);
  f.channels = Get16(in + 2);
  f.samplesPerSec = Get32(in + 4);
  f.avgBytesPerSec = Get32(in + 8);
  f.blockAlign = Get16(in + 12);
  f.bitsPerSample = Get16(in + 14);
  f.extraSize = Get16(in + 16);
  return f;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadExact(std::FILE* f, void* to, size_t n) { return std::fread(to, 1, n, f) == n; }

// Walks a WAV file up to its data chunk. Answers the data size and leaves
// the file at the data; -1 when there is no readable data chunk.
int64_t SeekWaveData(std::FILE* f, WaveFormatEx* format) {
  uint8_t b[8];
  if (!ReadExact(f, b, 8) || std::memcmp(b, "RIFF", 4) != 0) return -1;
  if (!ReadExact(f, b, 4) || std::memcmp(b, "WAVE", 4) != 0) return -1;
  if (!ReadExact(f, b, 8) || std::memcmp(b, "fmt ", 4) != 0) return -1;
  uint32_t fmt_size = Get32(b + 4);
  uint32_t skip = fmt_size;
  if (format != nullptr) {
    // A plain 16-byte fmt chunk has no extra-size field; the zeroed buffer makes it read as 0. A
    // longer chunk is read up to 18 bytes and the rest is skipped below.
    uint8_t raw[18] = {};
    uint32_t take = fmt_size < 18 ? fmt_size : 18;
    if (!ReadExact(f, raw, take)) return -1;
    *format = UnpackFormat(raw);
    skip -= take;
  }
  if (skip > 0 && std::fseek(f, static_cast<long>(skip), SEEK_CUR) != 0) return -1;
  // Other chunks before the data are stepped over by their size. A file without a data chunk ends
  // the loop when the next chunk header cannot be read.
  for (;;) {
    if (!ReadExact(f, b, 8)) return -1;
    uint32_t size = Get32(b + 4);
    if (std::memcmp(b, "data", 4) == 0) return size;
    if (std::fseek(f, static_cast<long>(size), SEEK_CUR) != 0) return -1;
  }
}

// The -1 for a failure is below any positive clip size, so GetWaveDataSize treats it like a file
// that is too short.
int64_t BytesLeft(std::FILE* f) {
  struct stat st;
  long at = std::ftell(f);
  if (at < 0 || fstat(fileno(f), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size) - at;
}

bool Newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The format every clip must share: plain PCM that a device can take.
bool PlausibleFormat(const WaveFormatEx& f) {
  if (f.formatTag != 1 || f.channels < 1 || f.channels > 8) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32)
    return false;
  if (f.samplesPerSec < 1000 || f.samplesPerSec > 384000) return false;
  // The derived fields must agree with the basic ones: 16-bit mono at 22050 Hz needs a block of 2
  // bytes and 44100 bytes per second.
  return f.blockAlign == f.channels * f.bitsPerSample / 8 &&
         f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// The cache sits beside the clips when that folder is writable, otherwise in the user's cache
// folder. A relative XDG_CACHE_HOME is ignored. With no usable folder the name falls back to the
// clip folder, where a failed write is tolerated.
std::string DefaultCacheFile(const std::string& wave_folder) {
  if (access(wave_folder.c_str(), W_OK) == 0) return kvs::platform::JoinPath(wave_folder, "0cache.dat");
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = kvs::platform::JoinPath(home, ".cache");
  } else {
    return kvs::platform::JoinPath(wave_folder, "0cache.dat");
  }
  return kvs::platform::JoinPath(base, "kvshogi/0cache.dat");
}

}  // namespace

// Reads the headers only and answers 0 for every kind of failure, so a clip with no data counts as
// missing too.
int32_t GetWaveDataSize(const std::string& path, WaveFormatEx* format) {
  if (format != nullptr) *format = WaveFormatEx{};
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return 0;
  int64_t size = SeekWaveData(f.get(), format);
  if (size <= 0 || size > kMaxClipBytes) return 0;
  // A file cut short is damaged, not a shorter clip.
  if (BytesLeft(f.get()) < size) return 0;
  return static_cast<int32_t>(size);
}

// Unlike GetWaveDataSize this accepts a file cut short and answers the bytes it got; the callers
// fill the remainder with silence.
int32_t ReadWaveData(const std::string& path, uint8_t* buffer, int32_t capacity) {
  if (capacity <= 0) return 0;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return 0;
  int64_t size = SeekWaveData(f.get(), nullptr);
  if (size <= 0) return 0;
  size_t want = static_cast<size_t>(size < capacity ? size : capacity);
  return static_cast<int32_t>(std::fread(buffer, 1, want, f.get()));
}

// The last family runs in groups of 23 numbers, but not every group fills them: group 0 has slots
// 0 to 14, group 1 all 23 and later groups 0 to 6. The unused numbers must be skipped alike when
// measuring and when reading or writing the cache.
bool SoundManager::ClipExists(int number) {
  if (number < 0 || number >= kClipCount) return false;
  if (number < ClipG(0, 0)) return true;
  int group = (number - ClipG(0, 0)) / 23;
  int slot = (number - ClipG(0, 0)) % 23;
  if (group == 0) return slot <= 14;
  if (group == 1) return true;
  return slot <= 6;
}

// The numbers run through four families in a row, and each is split into voice or group and clip.
// Number 251 is 121 past 130, and 121 = 1 * 116 + 5, which gives "s01005".
std::string SoundManager::ClipName(int number) {
  char name[16];
  if (number < ClipB(0, 0)) {
    std::snprintf(name, sizeof name, "k%03d", number);
  } else if (number < ClipS(0, 0)) {
    std::snprintf(name, sizeof name, "b%02d%03d", (number - 2) / 64, (number - 2) % 64);
  } else if (number < ClipG(0, 0)) {
    std::snprintf(name, sizeof name, "s%02d%03d", (number - 130) / 116, (number - 130) % 116);
  } else {
    std::snprintf(name, sizeof name, "g%02d%03d", (number - 362) / 23, (number - 362) % 23);
  }
  return name;
}

SoundManager::SoundManager()
    : SoundManager(std::shared_ptr<kvs::platform::AudioOutput>(kvs::platform::OpenAudioOutput()),
                   kvs::platform::JoinPath(kvs::platform::InstallFolder(), "wave")) {}

// The default cache name is built from the member waveFolder_ because the parameter has been moved
// from by then. Members initialise in declaration order, so waveFolder_ must stay declared ahead
// of cacheFile_.
SoundManager::SoundManager(std::shared_ptr<kvs::platform::AudioOutput> output, std::string wave_folder,
                           std::string cache_file)
    : output_(std::move(output)),
      waveFolder_(std::move(wave_folder)),
      cacheFile_(cache_file.empty() ? DefaultCacheFile(waveFolder_) : std::move(cache_file)) {
  if (!output_ || output_->DeviceCount() <= 0) {
    startResult_ = kNoDevice;
    return;
  }
  if (LoadClips() != 0) {
    startResult_ = kVoiceDataMissing;
    return;
  }
  startResult_ = kRunning;
  Start();
}

void SoundManager::Start() {
  threadRunning_ = playbackThread_.Start([this] { SoundThreadProc(); }, 1024 * 1024);
  if (!threadRunning_) {
    startResult_ = kVoiceDataMissing;  // the application's "no memory" answer
    return;
  }
  // Waits until the thread has entered its procedure. The flag is tested under the lock, so an
  // acknowledgement given before the wait is not lost, and it is cleared so that the destructor's
  // wait cannot take it for its own.
  std::unique_lock<std::mutex> lock(commandMutex_);
  commandChanged_.wait(lock, [this] { return acknowledgeEvent_; });
  acknowledgeEvent_ = false;
}

SoundManager::~SoundManager() {
  // A file still sounding is stopped first; otherwise the join would last until its end.
  if (filePlaying_.load() && output_) output_->Stop();
  fileThread_.Join();
  if (threadRunning_) {
    {
      std::unique_lock<std::mutex> lock(commandMutex_);
      // The command is set under the lock, and the wait then releases it so the thread can finish.
      // The phrases still queued are played first, so destruction can take as long as they last.
      commandWord_ = 3;
      commandEvent_ = true;
      quitRequested_.store(true);
      commandChanged_.notify_all();
      commandChanged_.wait(lock, [this] { return acknowledgeEvent_; });
      acknowledgeEvent_ = false;
    }
    playbackThread_.Join();
    threadRunning_ = false;
  }
  playQueue_.Clear();
}

void SoundManager::SoundThreadProc() {
  std::unique_lock<std::mutex> lock(commandMutex_);
  commandWord_ = 0;
  acknowledgeEvent_ = true;
  commandChanged_.notify_all();
  for (;;) {
    commandChanged_.wait(lock, [this] { return commandEvent_; });
    commandEvent_ = false;
    int32_t command = commandWord_;
    // Words other than play (2) and quit (3) are ignored.
    if (command != 2 && command != 3) continue;
    // A quit still plays what was queued before it.
    busy_.store(1);
    for (;;) {
      // Taking the image and the stop mark under the command lock orders
      // them against Stop, which clears the queue under the same lock.
      std::unique_ptr<LockedQueueNode> node = playQueue_.Pop();
      if (!node) break;
      uint64_t mark = output_->StopMark();
      // The lock is released while the phrase sounds, so Stop and PlayClips need not wait for the
      // audio to end.
      lock.unlock();
      output_->Play(node->payload.get(), static_cast<size_t>(node->value), mark);
      // The image is freed before the lock is taken again, which keeps the locked stretch short.
      node.reset();
      lock.lock();
    }
    // Going idle under the lock: a phrase queued from now on sees busy 0
    // and sets the play command.
    busy_.store(0);
    if (command == 3) break;
  }
  commandWord_ = 1;
  acknowledgeEvent_ = true;
  commandChanged_.notify_all();
}

int32_t SoundManager::ClipSize(int number) const {
  return number >= 0 && number < kClipCount ? clipSizes_[number] : 0;
}

std::string SoundManager::ClipPath(int number) const {
  return kvs::platform::JoinPath(waveFolder_, ClipName(number) + ".wav");
}

// Answers 0 when the clips are ready and 1 when a required clip has no usable data. Nothing is
// cached in the second case, so the next start measures again.
int SoundManager::LoadClips() {
  if (ReadSizeCache() && PreloadClips()) return 0;
  // A preload that failed may have left buffers made to the cached sizes. Everything is cleared,
  // since PlayClips copies a full clip size out of a buffer and the two must match.
  format_ = WaveFormatEx{};
  for (int n = 0; n < kClipCount; ++n) {
    clipSizes_[n] = 0;
    clipBuffers_[n].reset();
  }
  bool missing = false;
  for (int n = 0; n < kClipCount; ++n) {
    if (!ClipExists(n)) continue;
    // Only clip 0 supplies the format, and every phrase is labelled with it.
    clipSizes_[n] = GetWaveDataSize(ClipPath(n), n == 0 ? &format_ : nullptr);
    if (clipSizes_[n] == 0) missing = true;
  }
  // Phrase headers carry just the 16-byte format, which has no room for extra data.
  format_.extraSize = 0;
  if (missing) return 1;
  WriteSizeCache();
  // The answer is not needed here: the sizes were measured a moment ago, and a short read has been
  // padded with silence.
  PreloadClips();
  return 0;
}

// The cache is used only when it is whole and agrees with the clip files:
// a plausible format, no negative size or one above the damage limit, and
// no clip file that is newer than the cache or too short for its size. A
// size of 0 marks a clip that the installation does not have (a phrase takes
// the other voice's clip). A clip file that is gone leaves the cache valid:
// it keeps its size, and its share of a phrase is silence.
bool SoundManager::ReadSizeCache() {
  File f(std::fopen(cacheFile_.c_str(), "rb"));
  if (!f) return false;
  uint8_t raw[kCacheFileSize];
  if (!ReadExact(f.get(), raw, sizeof raw)) return false;
  struct stat cache_stat;
  if (fstat(fileno(f.get()), &cache_stat) != 0) return false;
  WaveFormatEx format = UnpackFormat(raw);
  format.extraSize = 0;
  if (!PlausibleFormat(format)) return false;
  // Sizes are collected in a local table and copied at the end, so a cache refused halfway leaves
  // the members untouched.
  int32_t sizes[kClipCount] = {};
  const uint8_t* at = raw + 18;
  for (int n = 0; n < kClipCount; ++n) {
    if (!ClipExists(n)) continue;
    int32_t size = static_cast<int32_t>(Get32(at));
    // The file has entries only for numbers that ClipExists accepts. This must step exactly as
    // WriteSizeCache does, or every later size would land on the wrong clip.
    at += 4;
    // A clip must hold whole sample blocks: with a block of 2 bytes a size of 1001 is refused. An
    // odd remainder would shift the samples of the clips joined after it.
    if (size < 0 || size > kMaxClipBytes || size % format.blockAlign != 0) return false;
    sizes[n] = size;
    struct stat st;
    if (size == 0 || stat(ClipPath(n).c_str(), &st) != 0) continue;
    // A clip of 1000 data bytes needs a file of at least 1044.
    if (st.st_size < static_cast<off_t>(size) + kMinWaveOverhead) return false;
    if (Newer(st.st_mtim, cache_stat.st_mtim)) return false;
  }
  format_ = format;
  std::memcpy(clipSizes_, sizes, sizeof sizes);
  return true;
}

void SoundManager::WriteSizeCache() const {
  uint8_t raw[kCacheFileSize];
  PackFormat(format_, raw);
  uint8_t* at = raw + 18;
  for (int n = 0; n < kClipCount; ++n) {
    if (!ClipExists(n)) continue;
    Set32(at, static_cast<uint32_t>(clipSizes_[n]));
    at += 4;
  }
  size_t slash = cacheFile_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string folder = cacheFile_.substr(0, slash);
    // The user's cache folder may not exist yet (one level is made here).
    size_t parent = folder.rfind('/');
    // The results of both mkdir calls are ignored: a folder that exists already is fine, and one
    // that cannot be made shows up when the file is opened. Losing the cache only costs a new
    // measurement at the next start.
    if (parent != std::string::npos && parent > 0) mkdir(folder.substr(0, parent).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  // Written aside and renamed, so a reader never sees half a cache.
  std::string temporary = cacheFile_ + ".tmp";
  File f(std::fopen(temporary.c_str(), "wb"));
  if (!f) return;
  bool ok = std::fwrite(raw, 1, sizeof raw, f.get()) == sizeof raw;
  // The flush catches write errors still held in the buffer, and the file is closed before it is
  // renamed.
  ok = std::fflush(f.get()) == 0 && ok;
  f.reset();
  if (!ok || std::rename(temporary.c_str(), cacheFile_.c_str()) != 0) std::remove(temporary.c_str());
}

// The piece sounds and the counted seconds of both voices stay in memory.
// Answers false when a clip that is there holds less than its size.
bool SoundManager::PreloadClips() {
  std::vector<int> preload = {0, 1};
  for (int v = 0; v < 2; ++v) {
    for (int j = 0; j < 10; ++j) preload.push_back(ClipB(v, j));
  }
  // 8-bit PCM is unsigned with its midpoint at 0x80, while the wider formats are signed and rest
  // at 0.
  const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0x00;
  bool whole = true;
  for (int n : preload) {
    int32_t size = clipSizes_[n];
    if (size <= 0) continue;
    auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    int32_t got = ReadWaveData(ClipPath(n), buffer.get(), size);
    if (got < size) {
      struct stat st;
      // A short or unreadable file that is present makes the preload fail, which sends LoadClips
      // back to measuring. A file that is gone is accepted and stays silent.
      if (got > 0 || stat(ClipPath(n).c_str(), &st) == 0) whole = false;
      std::memset(buffer.get() + got, silence, static_cast<size_t>(size - got));
    }
    clipBuffers_[n] = std::move(buffer);
  }
  return whole;
}

// Looks up a size for each number, totals them, writes one header and then copies the clips in
// behind it. Numbers out of range, or without a clip or substitute, are left out; the others keep
// their order.
void SoundManager::PlayClips(int count, const int* numbers) {
  if (!threadRunning_ || count <= 0 || numbers == nullptr) return;
  auto sized = [this](int n) { return n >= 0 && n < kClipCount && clipSizes_[n] > 0; };
  std::vector<int> clips;
  clips.reserve(static_cast<size_t>(count));
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    int n = numbers[i];
    if (n < 0 || n >= kClipCount) continue;
    if (!sized(n)) {
      // A clip without data is replaced by the same slot of group or voice 0, then of 1: group 5
      // slot 3 tries group 0 slot 3 and then group 1 slot 3. The two piece sounds have no
      // substitute.
      int first = -1;
      int second = -1;
      if (n >= ClipG(0, 0)) {
        int slot = (n - ClipG(0, 0)) % 23;
        first = ClipG(0, slot);
        second = ClipG(1, slot);
      } else if (n >= ClipS(0, 0)) {
        int clip = (n - ClipS(0, 0)) % 116;
        first = ClipS(0, clip);
        second = ClipS(1, clip);
      } else if (n >= ClipB(0, 0)) {
        int clip = (n - ClipB(0, 0)) % 64;
        first = ClipB(0, clip);
        second = ClipB(1, clip);
      }
      n = sized(first) ? first : sized(second) ? second : -1;
      if (n < 0) continue;
    }
    clips.push_back(n);
    total += clipSizes_[n];
  }
  // The queue carries the length as a 32-bit signed number, so header and data together must fit
  // one.
  if (total > INT32_MAX - kHeaderBytes) return;
  const size_t length = static_cast<size_t>(total) + kHeaderBytes;
  std::unique_ptr<uint8_t[]> image(new uint8_t[length]);
  uint8_t* p = image.get();
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1000 data bytes give 1036 in a file of 1044.
  Set32(p + 4, static_cast<uint32_t>(total + 36));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  Set32(p + 16, 16);
  uint8_t packed[18];
  PackFormat(format_, packed);
  // Only the first 16 of the 18 packed bytes belong in this header, matching the chunk size of 16
  // written above.
  std::memcpy(p + 20, packed, 16);
  std::memcpy(p + 36, "data", 4);
  Set32(p + 40, static_cast<uint32_t>(total));
  const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0x00;
  uint8_t* at = p + kHeaderBytes;
  for (int n : clips) {
    int32_t size = clipSizes_[n];
    int32_t got = 0;
    if (clipBuffers_[n]) {
      std::memcpy(at, clipBuffers_[n].get(), static_cast<size_t>(size));
      got = size;
    } else {
      got = ReadWaveData(ClipPath(n), at, size);
    }
    // A clip that cannot be read now keeps its share of the phrase, silent.
    if (got < size) std::memset(at + got, silence, static_cast<size_t>(size - got));
    at += size;
  }
  // The image is queued before busy_ is examined. Either the thread is still draining and will pop
  // it, or it has gone idle and is woken below; checking first could leave a phrase waiting in the
  // queue.
  playQueue_.Push(static_cast<int32_t>(length), std::move(image));
  std::lock_guard<std::mutex> lock(commandMutex_);
  if (busy_.load() == 0) {
    commandWord_ = 2;
    commandEvent_ = true;
    commandChanged_.notify_all();
  }
}

void SoundManager::Stop() {
  // Clearing and stopping under one lock keeps the thread from taking another queued phrase
  // between the two steps.
  std::lock_guard<std::mutex> lock(commandMutex_);
  playQueue_.Clear();
  if (output_) output_->Stop();
}

bool SoundManager::PlayWaveFile(const std::string& name) {
  if (!output_ || output_->DeviceCount() == 0 || filePlaying_.load()) return false;
  // The earlier file has ended, since filePlaying_ is clear, so this join only collects its
  // thread. It has to come before fileImage_ is replaced, because that thread played from it.
  fileThread_.Join();
  std::vector<uint8_t> image;
  if (FILE* f = std::fopen(kvs::platform::JoinPath(waveFolder_, name).c_str(), "rb")) {
    uint8_t block[4096];
    std::size_t n;
    // Reading stops once about 16 MiB are held, which bounds the memory a huge file can take.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0 && image.size() < (1u << 24))
      image.insert(image.end(), block, block + n);
    std::fclose(f);
  }
  kvs::platform::WaveView view;
  if (!kvs::platform::ParseWaveImage(image.data(), image.size(), &view)) return false;
  fileImage_ = std::move(image);
  // The flag is raised before the thread starts because the thread lowers it at its end. Raised
  // afterwards, it could stay set after a very short file and block every later one.
  filePlaying_.store(true);
  // The mark is taken here and not in the thread, so a Stop that arrives before the thread runs
  // still falls after it.
  const uint64_t mark = output_->StopMark();
  if (!fileThread_.Start(
          [this, mark] {
            output_->Play(fileImage_.data(), fileImage_.size(), mark);
            filePlaying_.store(false);
          },
          0)) {
    filePlaying_.store(false);
    return false;
  }
  return true;
}

// A piece sound is dropped rather than queued behind speech, where it would come too late for its
// move; 1 tells the caller so.
int SoundManager::PlayPieceSound(int flag) {
  if (IsSpeaking()) return 1;
  PlayClip(flag != 0 ? 1 : 0);
  return 0;
}

namespace {
bool ValidVoice(int voice) { return voice == 0 || voice == 1; }
}  // namespace

// Answers the number of clips, or 0 for values it cannot say. For 30 seconds and a count of 5 the
// clips are 46, 49, 53 and 58; with a count of 0 the last two are left out.
int SoundManager::PlayByoyomi(int voice, int seconds, int count) {
  if (!ValidVoice(voice) || count < 0 || count > 10) return 0;
  if (seconds < 10 || seconds > 60 || seconds % 10 != 0) return 0;
  int clips[4];
  int n = 0;
  clips[n++] = ClipB(voice, 46);
  clips[n++] = ClipB(voice, 46 + seconds / 10);
  if (count > 0) {
    clips[n++] = ClipB(voice, 53);
    clips[n++] = ClipB(voice, 53 + count);
  }
  PlayClips(n, clips);
  return n;
}

// Answers 0 when a clip was requested, -1 while something is being spoken, and `n` itself when
// there is no clip for that number or voice.
int SoundManager::PlaySeconds(int voice, int n) {
  if (IsSpeaking()) return -1;
  if (!ValidVoice(voice)) return n;
  int clip;
  if (n >= 1 && n <= 9) {
    // The counting clips say one to ten: clip 0 is "one".
    clip = n - 1;
  } else {
    switch (n) {
      case 10: clip = 12; break;
      case 20: clip = 15; break;
      case 30: clip = 18; break;
      case 40: clip = 21; break;
      case 50: clip = 24; break;
      case 60: clip = 37; break;
      default: return n;
    }
  }
  PlayClip(ClipB(voice, clip));
  return 0;
}

// `t` counts up towards `period`. The answer is -1 while something is being spoken, `period` when
// the arguments are out of range, and otherwise 0, even for a second that has no clip.
int SoundManager::PlayCountdown(int voice, int t, int period, int mode) {
  if (IsSpeaking()) return -1;
  if (period < 10 || period > 60 || t <= 0 || t >= period || !ValidVoice(voice)) return period;
  int clip = -1;
  if (mode <= 0) {
    // The last nine seconds are counted aloud: with a period of 30, t = 21 gives clip 0 ("one")
    // and t = 29 clip 8. The bound t > 4 makes a period of 10 start at five.
    if (period - t < 10 && t > 4) {
      clip = (t - 1) % 10;
    } else if (t == 10 && period <= 30) {
      clip = 12;
    } else if (t == 20 && period <= 40) {
      clip = 15;
    } else if (t == 30) {
      clip = 18;
    } else if (t == 40) {
      clip = 21;
    } else if (t == 50) {
      clip = 24;
    }
  } else {
    // The marks lie 10, 5 and 2 seconds before the end of the period and must match both values.
    // For a period of 30 these are 20, 25 and 28; a period of 10 has no first mark because t would
    // be 0.
    static const struct {
      int t, period, clip;
    } kMarks[] = {{5, 10, 10},  {8, 10, 11},  {10, 20, 12}, {15, 20, 13}, {18, 20, 14},
                  {20, 30, 15}, {25, 30, 16}, {28, 30, 17}, {30, 40, 18}, {35, 40, 19},
                  {38, 40, 20}, {40, 50, 21}, {45, 50, 22}, {48, 50, 23}};
    for (const auto& mark : kMarks) {
      if (mark.t == t && mark.period == period) clip = mark.clip;
    }
    // These three need no period check: t is below the period here, so they are reached only in
    // periods longer than 50.
    if (t == 50) clip = 24;
    if (t == 55) clip = 25;
    if (t == 58) clip = 26;
  }
  if (clip >= 0) PlayClip(ClipB(voice, clip));
  return 0;
}

int SoundManager::PlayResultPhrase(int voice, int n, int m, int d) {
  if (!ValidVoice(voice) || n < 0 || n > 9 || m < 1 || m > 10 || d < 0 || d > 3) return 0;
  int clips[3];
  int count = 0;
  clips[count++] = ClipS(voice, d);
  if (n != 0) {
    // With n = 3 and m = 7 the clips are 30 and 39. The accepted ranges keep the first index
    // within 18 to 35 and the second within 37 to 45; n = 0 uses the single clip 36 instead.
    clips[count++] = ClipB(voice, m - n + 26);
    clips[count++] = ClipB(voice, n + 36);
  } else {
    clips[count++] = ClipB(voice, 36);
  }
  PlayClips(count, clips);
  return count;
}

// A slot that the group lacks is still accepted, because PlayClips substitutes group 0 or 1: group
// 2 slot 10 plays group 0 slot 10. The answer 1 means the numbers were in range, not that a sound
// was made.
int SoundManager::PlayPhrase(int group, int slot) {
  if (slot < 0 || slot > 22 || group < 0 || group > 8) return 0;
  PlayClip(ClipG(group, slot));
  return 1;
}

namespace {

// One CP932 character of a move text against a list of characters; answers
// its index or -1.
int Find(std::string_view ch, std::initializer_list<std::string_view> list) {
  int i = 0;
  for (std::string_view c : list) {
    if (c == ch) return i;
    ++i;
  }
  return -1;
}

}  // namespace

// Reads side mark, square, piece and then the qualifying words, strictly in that order. A failure
// in the first three answers 0 and plays nothing; unknown words later are skipped. With handicap
// 0, "▲７六歩" gives the clips 0, 94 and 15 and answers 3.
int SoundManager::ReadMove(int voice, const char* text, int handicap) {
  if (text == nullptr || !ValidVoice(voice)) return 0;
  std::string_view rest(text);
  // Takes one two-byte character off the front. A leftover single byte is discarded and answered
  // as empty, which also ends the loop over the qualifying words.
  auto take = [&rest]() -> std::string_view {
    if (rest.size() < 2) {
      rest = {};
      return {};
    }
    std::string_view ch = rest.substr(0, 2);
    rest.remove_prefix(2);
    return ch;
  };
  const bool handicap_game = handicap != 0 && handicap != 1024;
  int clips[kMaxPhraseClips];
  int n = 0;

  std::string_view mark = take();
  if (mark == "▲") {
    clips[n++] = ClipS(voice, handicap_game ? 3 : 0);
  } else if (mark == "△") {
    clips[n++] = ClipS(voice, handicap_game ? 2 : 1);
  } else {
    return 0;
  }

  std::string_view square = take();
  // 同 stands for a whole square, so no rank follows; a full-width space used as padding after it
  // is swallowed.
  if (square == "同") {
    clips[n++] = ClipS(voice, 23);
    if (rest.substr(0, 2) == "　") take();
  } else {
    int file = Find(square, {"１", "２", "３", "４", "５", "６", "７", "８", "９"});
    int rank = Find(take(), {"一", "二", "三", "四", "五", "六", "七", "八", "九"});
    if (file < 0 || rank < 0) return 0;
    // Nine ranks per file: ７六 has the indexes 6 and 5, so 35 + 54 + 5 = 94. The highest, ９九, is
    // 115, the last clip of a voice.
    clips[n++] = ClipS(voice, 35 + 9 * file + rank);
  }

  std::string_view piece = take();
  int piece_clip = -1;
  // Promoted silver, knight and lance may be written with two characters or one; 成銀 and 全 both
  // lead to clip 18. A 成 before any other character is refused.
  if (piece == "成") {
    static const int kPromoted[] = {18, 19, 20};
    int kind = Find(take(), {"銀", "桂", "香"});
    if (kind >= 0) piece_clip = kPromoted[kind];
  } else {
    // Indexed by the position in the list below, so both must change together; 16 stands twice
    // because 竜 and 龍 share a clip.
    static const int kPieces[] = {5, 6, 8, 9, 10, 11, 13, 15, 16, 16, 17, 18, 19, 20, 22};
    int kind = Find(piece, {"玉", "飛", "角", "金", "銀", "桂", "香", "歩", "竜", "龍", "馬", "全", "圭", "杏", "と"});
    if (kind >= 0) piece_clip = kPieces[kind];
  }
  if (piece_clip < 0) return 0;
  clips[n++] = ClipS(voice, piece_clip);

  // In the order of the word list in the loop below, which has to stay in step.
  static const int kWords[] = {28, 29, 30, 31, 32, 33, 34, 27, 25};
  while (!rest.empty() && n < kMaxPhraseClips) {
    std::string_view ch = take();
    if (ch == "不") {
      // 不成 is one clip; without this step its second character would be read as 成, the opposite. A
      // 不 on its own is dropped.
      if (rest.substr(0, 2) == "成") {
        take();
        clips[n++] = ClipS(voice, 26);
      }
      continue;
    }
    int word = Find(ch, {"右", "左", "上", "引", "寄", "直", "行", "打", "成"});
    if (word >= 0) clips[n++] = ClipS(voice, kWords[word]);
  }
  PlayClips(n, clips);
  return n;
}
