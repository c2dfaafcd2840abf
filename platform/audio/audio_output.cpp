/*
 * Turns a WAV image into a view of its samples and a duration, and supplies the stop signalling
 * that blocking plays rely on. Stopping is a counter rather than a flag: a caller reads the mark,
 * passes it to a play, and the play ends as soon as the counter differs, so nothing has to be
 * reset between plays. The silent back end waits on that counter directly. The recording one waits
 * on its own condition variable, which the OnStop hook wakes. A factory at the end picks the back
 * end from the environment.
 */
#include "platform/audio/audio_output.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kvs::platform {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, because a byte of 128 or more shifted by 24 would not fit
// in a signed int.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// The view borrows from the image, so the image must outlive it. The format in `out` may already
// be overwritten when the result is false.
bool ParseWaveImage(const void* image, size_t size, WaveView* out) {
  const auto* p = static_cast<const uint8_t*>(image);
  if (p == nullptr || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    return false;
  bool have_format = false;
  size_t at = 12;
  // `at` never exceeds `size` here, which keeps the unsigned subtraction from wrapping; the checks
  // at the end of the loop preserve that.
  while (size - at >= 8) {
    const uint8_t* chunk = p + at;
    size_t length = U32(chunk + 4);
    size_t body = at + 8;
    size_t room = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || length > room) return false;
      out->format.format_tag = U16(p + body);
      out->format.channels = U16(p + body + 2);
      out->format.samples_per_sec = U32(p + body + 4);
      out->format.avg_bytes_per_sec = U32(p + body + 8);
      out->format.block_align = U16(p + body + 12);
      out->format.bits_per_sample = U16(p + body + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return false;
      out->data = p + body;
      out->data_size = length < room ? length : room;
      return true;
    }
    if (length > room) return false;
    // Chunks start on even offsets: a 5-byte chunk at 12 has its body at 20, so the next header is
    // at 26, not 25.
    at = body + length + (length & 1);
    if (at > size) return false;
  }
  return false;
}

std::chrono::milliseconds WaveDuration(const WaveFormat& format, size_t data_size) {
  uint64_t rate = format.avg_bytes_per_sec;
  if (rate == 0) rate = static_cast<uint64_t>(format.samples_per_sec) * format.block_align;
  if (rate == 0) return std::chrono::milliseconds(0);
  // Adding rate - 1 rounds up: 1000 bytes at 88200 bytes per second give 1088199 / 88200 = 12 ms,
  // where plain division would give 11.
  return std::chrono::milliseconds((static_cast<uint64_t>(data_size) * 1000 + rate - 1) / rate);
}

void AudioOutput::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the lock so that a waiter cannot test the old count and then sleep through the
    // notification.
    ++stops_;
  }
  stopped_.notify_all();
  OnStop();
}

uint64_t AudioOutput::StopMark() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

bool AudioOutput::StoppedSince(uint64_t mark) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_ != mark;
}

// The predicate is tested before sleeping and again at the deadline, so an earlier Stop returns
// true at once and a spurious wakeup does not end the wait.
bool AudioOutput::WaitStopped(uint64_t mark, std::chrono::steady_clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return stopped_.wait_until(lock, until, [&] { return stops_ != mark; });
}

PlayResult NullAudioOutput::Play(const void* image, size_t size, uint64_t stop_mark) {
  WaveView wave;
  if (devices_ <= 0 || !ParseWaveImage(image, size, &wave)) return PlayResult::kRefused;
  auto until = std::chrono::steady_clock::now() + WaveDuration(wave.format, wave.data_size);
  return WaitStopped(stop_mark, until) ? PlayResult::kStopped : PlayResult::kPlayed;
}

// Holds this class's own mutex and takes the base class's inside StoppedSince. Stop releases the
// base lock before calling OnStop, so the two are not taken in the opposite order.
PlayResult RecordingAudioOutput::Play(const void* image, size_t size, uint64_t stop_mark) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++begun_;
  if (refuse_ || devices_ <= 0) {
    results_.push_back(PlayResult::kRefused);
    changed_.notify_all();
    return PlayResult::kRefused;
  }
  const auto* bytes = static_cast<const uint8_t*>(image);
  // Copied before any parsing or stop check, so an image that is not a WAVE or was already stopped
  // is still kept.
  images_.emplace_back(bytes, bytes + size);
  changed_.notify_all();
  std::chrono::steady_clock::duration wait{0};
  WaveView wave;
  if (time_scale_ > 0 && ParseWaveImage(image, size, &wave)) {
    auto full = WaveDuration(wave.format, wave.data_size);
    // The product is a floating-point duration and needs the cast: 200 ms at a scale of 0.25 waits
    // 50 ms.
    wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(full * time_scale_);
  }
  auto until = std::chrono::steady_clock::now() + wait;
  PlayResult result = PlayResult::kPlayed;
  for (;;) {
    if (StoppedSince(stop_mark)) {
      result = PlayResult::kStopped;
      break;
    }
    if (held_) {
      // No deadline applies while held. `until` was fixed earlier, so if it has passed by the time
      // of Release, the next pass times out at once.
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      // A Stop may have moved the mark while its OnStop is still waiting for this lock, so the
      // timeout alone does not prove the play ran to its end.
      if (StoppedSince(stop_mark)) result = PlayResult::kStopped;
      break;
    }
  }
  results_.push_back(result);
  changed_.notify_all();
  return result;
}

void RecordingAudioOutput::OnStop() {
  // Taking the lock keeps the notification from falling between a play's stop check and its wait,
  // where a held play would miss it and stay blocked.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void RecordingAudioOutput::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void RecordingAudioOutput::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void RecordingAudioOutput::RefuseAll(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

std::vector<std::vector<uint8_t>> RecordingAudioOutput::Images() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images_;
}

size_t RecordingAudioOutput::ImageCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images_.size();
}

std::vector<uint8_t> RecordingAudioOutput::Image(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < images_.size() ? images_[index] : std::vector<uint8_t>{};
}

// In order of finishing and including refusals, so an index here need not match the same index in
// Images.
std::vector<PlayResult> RecordingAudioOutput::Results() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_;
}

size_t RecordingAudioOutput::PlayCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return begun_;
}

// `count` is a total since construction, not a number of further plays, so plays begun before the
// call count too.
bool RecordingAudioOutput::WaitForPlays(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return begun_ >= count; });
}

bool RecordingAudioOutput::WaitForResults(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return results_.size() >= count; });
}

std::unique_ptr<AudioOutput> OpenAudioOutput() {
  const char* kind = std::getenv("KVS_AUDIO");
  std::string_view choice = kind != nullptr ? kind : "";
  if (choice == "null") return std::make_unique<NullAudioOutput>(1);
  if (choice == "none") return std::make_unique<NullAudioOutput>(0);
  const char* device = std::getenv("KVS_AUDIO_DEVICE");
  auto alsa = std::make_unique<AlsaAudioOutput>(device != nullptr && *device != '\0' ? device : "default");
  // Any other KVS_AUDIO value also reaches this probe. When it finds nothing, the caller still
  // gets an object, one whose plays are all refused, rather than null.
  if (alsa->DeviceCount() > 0) return alsa;
  return std::make_unique<NullAudioOutput>(0);
}

}  // namespace kvs::platform
