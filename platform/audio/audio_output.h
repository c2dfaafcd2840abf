// Audio output: the device count and blocking play of a WAV image held in
// memory, which another thread can cut short. Back ends: ALSA (the real
// device), null (no sound, but each play lasts as long as the sound would)
// and recording (keeps every image, for tests and tools).
#pragma once

// std::chrono comes through <condition_variable>: the full <chrono> holds a
// "\u00b5s" literal that the CP932 execution character set cannot take.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvs::platform {

struct WaveFormat {
  uint16_t format_tag = 0;  // 1 = integer PCM
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
};

// A parsed WAV image: its format and its sample bytes (inside the image).
struct WaveView {
  WaveFormat format;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
};

// Reads a RIFF WAVE image: "fmt " before "data", other chunks skipped (with
// their pad byte). A data chunk that claims more than the image holds is
// cut to what is there. False when the image is not a WAVE image.
bool ParseWaveImage(const void* image, size_t size, WaveView* out);

// How long the data plays at its format, in milliseconds (rounded up).
std::chrono::milliseconds WaveDuration(const WaveFormat& format, size_t data_size);

enum class PlayResult {
  kPlayed,   // played to its end
  kStopped,  // cut short by Stop
  kRefused,  // not played: no device, device busy or an image it cannot play
};

class AudioOutput {
 public:
  AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  virtual ~AudioOutput() = default;

  // Number of playback devices; 0 means no sound.
  virtual int DeviceCount() = 0;

  // Plays the image and returns when it has been heard. A Stop made after
  // `stop_mark` was read from StopMark() ends the play (or refuses to start
  // it), so a caller that took the mark before handing the image over cannot
  // miss a Stop made in between.
  virtual PlayResult Play(const void* image, size_t size, uint64_t stop_mark) = 0;
  PlayResult Play(const void* image, size_t size) { return Play(image, size, StopMark()); }

  // Cuts the play in progress short; callable from any thread.
  void Stop();
  uint64_t StopMark() const;

 protected:
  bool StoppedSince(uint64_t mark) const;
  // Waits until `until` or until a Stop made after `mark`; true when stopped.
  bool WaitStopped(uint64_t mark, std::chrono::steady_clock::time_point until) const;
  // Called by Stop after the mark has moved, outside the base class's lock.
  virtual void OnStop() {}

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_;
  uint64_t stops_ = 0;
};

// No sound. Each play waits for the image's duration (or until stopped), so
// everything that waits for speech keeps its timing. `devices` is what
// DeviceCount reports: 0 for a machine without sound, 1 for a silent device.
class NullAudioOutput : public AudioOutput {
 public:
  explicit NullAudioOutput(int devices = 0) : devices_(devices) {}
  int DeviceCount() override { return devices_; }
  PlayResult Play(const void* image, size_t size, uint64_t stop_mark) override;
  using AudioOutput::Play;

 private:
  int devices_;
};

// Keeps a copy of every image it is asked to play. A play lasts the image's
// duration times `time_scale` (0: returns at once), or, while held, until
// Release or Stop.
class RecordingAudioOutput : public AudioOutput {
 public:
  explicit RecordingAudioOutput(int devices = 1, double time_scale = 0.0)
      : devices_(devices), time_scale_(time_scale) {}
  int DeviceCount() override { return devices_; }
  PlayResult Play(const void* image, size_t size, uint64_t stop_mark) override;
  using AudioOutput::Play;

  // While held, a play that has been recorded waits for Release or Stop.
  void Hold();
  void Release();
  // Refuse every play from now on (recorded as refused, not kept).
  void RefuseAll(bool refuse);

  std::vector<std::vector<uint8_t>> Images() const;
  size_t ImageCount() const;
  std::vector<uint8_t> Image(size_t index) const;  // empty beyond the count
  std::vector<PlayResult> Results() const;  // one per finished play
  size_t PlayCount() const;                  // plays begun, refused ones too
  // Waits until `count` plays have begun; false on timeout.
  bool WaitForPlays(size_t count, std::chrono::milliseconds timeout) const;
  // Waits until `count` plays have finished; false on timeout.
  bool WaitForResults(size_t count, std::chrono::milliseconds timeout) const;

 private:
  int devices_;
  double time_scale_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool held_ = false;
  bool refuse_ = false;
  size_t begun_ = 0;
  std::vector<std::vector<uint8_t>> images_;
  std::vector<PlayResult> results_;

  void OnStop() override;
};

// The real device through ALSA. `device` is an ALSA PCM name.
class AlsaAudioOutput : public AudioOutput {
 public:
  explicit AlsaAudioOutput(std::string device = "default");
  // Sound cards with a playback device; when there is none, 1 if the PCM
  // named at construction opens all the same (a sound server, a plugin).
  int DeviceCount() override;
  PlayResult Play(const void* image, size_t size, uint64_t stop_mark) override;
  using AudioOutput::Play;

 private:
  std::string device_;
};

// The program's output: KVS_AUDIO=null gives a silent device that keeps the
// timing, KVS_AUDIO=none no device; otherwise ALSA (device KVS_AUDIO_DEVICE
// or "default"), or no device when ALSA has none.
std::unique_ptr<AudioOutput> OpenAudioOutput();

}  // namespace kvs::platform
