// ALSA back end. The PCM is opened for each image in the image's own format,
// without waiting for a busy device, and written in short steps so that a
// Stop from another thread ends the sound within a few milliseconds.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <mutex>

#include "platform/audio/audio_output.h"

namespace kvs::platform {
namespace {

// alsa-lib prints its own errors to stderr (a machine without a card would
// print on every query); the back end reports through its results instead.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

bool AlsaFormat(const WaveFormat& f, snd_pcm_format_t* out) {
  if (f.channels == 0 || f.samples_per_sec == 0 || f.block_align == 0) return false;
  if (f.block_align != f.channels * ((f.bits_per_sample + 7) / 8)) return false;
  if (f.format_tag == 1) {
    switch (f.bits_per_sample) {
      case 8: *out = SND_PCM_FORMAT_U8; return true;
      case 16: *out = SND_PCM_FORMAT_S16_LE; return true;
      case 24: *out = SND_PCM_FORMAT_S24_3LE; return true;
      case 32: *out = SND_PCM_FORMAT_S32_LE; return true;
      default: return false;
    }
  }
  if (f.format_tag == 3 && f.bits_per_sample == 32) {
    *out = SND_PCM_FORMAT_FLOAT_LE;
    return true;
  }
  return false;
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

constexpr unsigned kLatencyUs = 100000;  // buffer of 100 ms
constexpr int kStepMs = 10;

}  // namespace

AlsaAudioOutput::AlsaAudioOutput(std::string device) : device_(std::move(device)) { SilenceAlsa(); }

int AlsaAudioOutput::DeviceCount() {
  int count = 0;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    std::string name = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) continue;
    int pcm_device = -1;
    bool playback = false;
    while (!playback && snd_ctl_pcm_next_device(ctl, &pcm_device) == 0 && pcm_device >= 0) {
      snd_pcm_info_t* info = nullptr;
      snd_pcm_info_malloc(&info);
      if (info == nullptr) break;
      snd_pcm_info_set_device(info, static_cast<unsigned>(pcm_device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
      playback = snd_ctl_pcm_info(ctl, info) >= 0;
      snd_pcm_info_free(info);
    }
    snd_ctl_close(ctl);
    if (playback) ++count;
  }
  if (count > 0) return count;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 0;
  snd_pcm_close(pcm);
  return 1;
}

PlayResult AlsaAudioOutput::Play(const void* image, size_t size, uint64_t stop_mark) {
  WaveView wave;
  snd_pcm_format_t format;
  if (!ParseWaveImage(image, size, &wave) || !AlsaFormat(wave.format, &format)) return PlayResult::kRefused;
  if (StoppedSince(stop_mark)) return PlayResult::kStopped;
  snd_pcm_t* raw = nullptr;
  // A device that is busy refuses at once instead of being waited for.
  if (snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return PlayResult::kRefused;
  Pcm pcm(raw);
  if (snd_pcm_set_params(raw, format, SND_PCM_ACCESS_RW_INTERLEAVED, wave.format.channels,
                         wave.format.samples_per_sec, 1, kLatencyUs) < 0)
    return PlayResult::kRefused;

  const size_t frame_bytes = wave.format.block_align;
  const uint8_t* at = wave.data;
  snd_pcm_uframes_t left = wave.data_size / frame_bytes;
  while (left > 0) {
    if (StoppedSince(stop_mark)) {
      snd_pcm_drop(raw);
      return PlayResult::kStopped;
    }
    snd_pcm_sframes_t written = snd_pcm_writei(raw, at, left);
    if (written == -EAGAIN) {
      snd_pcm_wait(raw, kStepMs);
      continue;
    }
    if (written < 0) {
      if (snd_pcm_recover(raw, static_cast<int>(written), 1) < 0) return PlayResult::kRefused;
      continue;
    }
    at += static_cast<size_t>(written) * frame_bytes;
    left -= static_cast<snd_pcm_uframes_t>(written);
  }
  // A sound shorter than the start threshold has not started yet.
  if (snd_pcm_state(raw) == SND_PCM_STATE_PREPARED) snd_pcm_start(raw);
  // Let the buffered frames play out, still answering Stop.
  for (;;) {
    if (snd_pcm_state(raw) != SND_PCM_STATE_RUNNING) break;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(raw, &delay) < 0 || delay <= 0) break;
    auto step = std::min<int64_t>(kStepMs, delay * 1000 / wave.format.samples_per_sec + 1);
    if (WaitStopped(stop_mark, std::chrono::steady_clock::now() + std::chrono::milliseconds(step))) {
      snd_pcm_drop(raw);
      return PlayResult::kStopped;
    }
  }
  snd_pcm_drop(raw);
  return PlayResult::kPlayed;
}

}  // namespace kvs::platform
