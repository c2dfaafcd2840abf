#include "platform/audio/audio_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kvs::platform {
namespace {

using std::chrono::milliseconds;

// Waits end when their condition holds; the guard only catches a hang.
constexpr milliseconds kHangGuard = std::chrono::minutes(1);

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& v, const char* tag) { v.insert(v.end(), tag, tag + 4); }

// A WAV image of 16-bit mono PCM at `rate` holding `samples` (a ramp), with
// an optional chunk of `extra` bytes between "fmt " and "data".
std::vector<uint8_t> Wave(uint32_t rate, size_t samples, size_t extra = 0) {
  std::vector<uint8_t> v;
  PutTag(v, "RIFF");
  Put32(v, 0);
  PutTag(v, "WAVE");
  PutTag(v, "fmt ");
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, 1);
  Put32(v, rate);
  Put32(v, rate * 2);
  Put16(v, 2);
  Put16(v, 16);
  if (extra > 0) {
    PutTag(v, "LIST");
    Put32(v, static_cast<uint32_t>(extra));
    v.insert(v.end(), extra + (extra & 1), 'x');
  }
  PutTag(v, "data");
  Put32(v, static_cast<uint32_t>(samples * 2));
  for (size_t i = 0; i < samples; ++i) Put16(v, static_cast<uint16_t>(i * 37));
  uint32_t riff = static_cast<uint32_t>(v.size() - 8);
  std::memcpy(v.data() + 4, &riff, 4);
  return v;
}

TEST(WaveImage, ReadsFormatAndDataPastOtherChunks) {
  for (size_t extra : {0, 5, 6}) {
    auto image = Wave(22050, 100, extra);
    WaveView view;
    ASSERT_TRUE(ParseWaveImage(image.data(), image.size(), &view)) << extra;
    EXPECT_EQ(view.format.format_tag, 1);
    EXPECT_EQ(view.format.channels, 1);
    EXPECT_EQ(view.format.samples_per_sec, 22050u);
    EXPECT_EQ(view.format.block_align, 2);
    EXPECT_EQ(view.format.bits_per_sample, 16);
    EXPECT_EQ(view.data_size, 200u);
    EXPECT_EQ(view.data, image.data() + image.size() - 200);
  }
}

TEST(WaveImage, TruncatedAndGarbledImages) {
  auto image = Wave(8000, 50, 3);
  const size_t header = image.size() - 100;
  for (size_t cut = 0; cut < image.size(); ++cut) {
    WaveView view;
    bool ok = ParseWaveImage(image.data(), cut, &view);
    if (cut < header) {
      EXPECT_FALSE(ok) << "cut at " << cut;
    } else {
      // The data chunk is cut to what the image holds.
      ASSERT_TRUE(ok) << "cut at " << cut;
      EXPECT_EQ(view.data_size, cut - header);
    }
  }
  for (size_t at = 0; at < header; ++at) {
    auto bad = image;
    bad[at] ^= 0xFF;
    WaveView view;
    if (ParseWaveImage(bad.data(), bad.size(), &view)) {
      // Whatever was read stays inside the image.
      EXPECT_GE(view.data, bad.data());
      EXPECT_LE(view.data + view.data_size, bad.data() + bad.size()) << "byte " << at;
    }
  }
  auto huge = image;
  huge[16] = 0xFF;  // fmt chunk longer than the image
  huge[17] = 0xFF;
  WaveView view;
  EXPECT_FALSE(ParseWaveImage(huge.data(), huge.size(), &view));
  EXPECT_FALSE(ParseWaveImage(nullptr, 0, &view));
}

TEST(WaveImage, Duration) {
  WaveFormat f{1, 2, 44100, 176400, 4, 16};
  EXPECT_EQ(WaveDuration(f, 176400).count(), 1000);
  EXPECT_EQ(WaveDuration(f, 4).count(), 1);  // rounded up
  EXPECT_EQ(WaveDuration(f, 0).count(), 0);
  f.avg_bytes_per_sec = 0;
  EXPECT_EQ(WaveDuration(f, 176400).count(), 1000);
  EXPECT_EQ(WaveDuration(WaveFormat{}, 100).count(), 0);
}

// Starts a long play on another thread, stops it once it has begun, and
// gives what the play answered. A stop made before the play took its mark
// is not for it: the stop is made again until the play has returned.
PlayResult StopLongPlay(AudioOutput& out, const std::vector<uint8_t>& image,
                        const std::function<void()>& wait_started) {
  PlayResult result = PlayResult::kPlayed;
  std::atomic<bool> returned{false};
  std::thread player([&] {
    result = out.Play(image.data(), image.size());
    returned = true;
  });
  wait_started();
  while (!returned) {
    out.Stop();
    std::this_thread::sleep_for(milliseconds(5));
  }
  player.join();
  return result;
}

// A back end that tells when a play has taken its stop mark: a stop from
// then on is for that play.
template <class Output>
class Watched : public Output {
 public:
  using Output::Output;
  using AudioOutput::Play;
  PlayResult Play(const void* image, size_t size, uint64_t stop_mark) override {
    begun.store(true);
    return Output::Play(image, size, stop_mark);
  }
  // Waits until a play has begun; the guard only catches a hang.
  void WaitBegun() const {
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    while (!begun.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_TRUE(begun.load());
  }
  std::atomic<bool> begun{false};
};

TEST(NullAudio, NoDeviceRefusesAndSilentDeviceKeepsTheLength) {
  auto image = Wave(8000, 160);  // 20 ms
  NullAudioOutput none;
  EXPECT_EQ(none.DeviceCount(), 0);
  EXPECT_EQ(none.Play(image.data(), image.size()), PlayResult::kRefused);

  NullAudioOutput silent(1);
  EXPECT_EQ(silent.DeviceCount(), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.Play(image.data(), image.size()), PlayResult::kPlayed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
  std::vector<uint8_t> junk(64, 'R');
  EXPECT_EQ(silent.Play(junk.data(), junk.size()), PlayResult::kRefused);
}

TEST(NullAudio, StopEndsALongPlay) {
  auto image = Wave(8000, 8000 * 60);  // one minute
  Watched<NullAudioOutput> silent(1);
  EXPECT_EQ(StopLongPlay(silent, image, [&] { silent.WaitBegun(); }), PlayResult::kStopped);
}

TEST(AudioOutputStopMark, AStopAfterTheMarkIsNeverMissed) {
  auto image = Wave(8000, 8000 * 60);
  NullAudioOutput silent(1);
  uint64_t mark = silent.StopMark();
  silent.Stop();  // arrives before the play begins
  EXPECT_EQ(silent.Play(image.data(), image.size(), mark), PlayResult::kStopped);
  // A Stop before the mark was taken does not touch later plays.
  auto brief = Wave(8000, 8);
  EXPECT_EQ(silent.Play(brief.data(), brief.size()), PlayResult::kPlayed);
}

TEST(RecordingAudio, KeepsImagesInOrderAndHoldsUntilStopped) {
  RecordingAudioOutput rec;
  auto a = Wave(8000, 3);
  auto b = Wave(8000, 4);
  EXPECT_EQ(rec.Play(a.data(), a.size()), PlayResult::kPlayed);
  EXPECT_EQ(rec.Play(b.data(), b.size()), PlayResult::kPlayed);
  ASSERT_EQ(rec.Images().size(), 2u);
  EXPECT_EQ(rec.Images()[0], a);
  EXPECT_EQ(rec.Images()[1], b);

  rec.Hold();
  EXPECT_EQ(StopLongPlay(rec, a, [&] { ASSERT_TRUE(rec.WaitForPlays(3, kHangGuard)); }),
            PlayResult::kStopped);
  std::thread player([&] { rec.Play(b.data(), b.size()); });
  ASSERT_TRUE(rec.WaitForPlays(4, kHangGuard));
  rec.Release();
  player.join();
  EXPECT_EQ(rec.Results(),
            (std::vector<PlayResult>{PlayResult::kPlayed, PlayResult::kPlayed, PlayResult::kStopped,
                                     PlayResult::kPlayed}));
  rec.RefuseAll(true);
  EXPECT_EQ(rec.Play(a.data(), a.size()), PlayResult::kRefused);
  EXPECT_EQ(rec.Images().size(), 4u);
}

// ALSA's file plugin writes what it is given to a file: the played samples
// must be the image's data, byte for byte.
TEST(AlsaAudio, PlaysTheImageDataThroughTheFilePlugin) {
  char path[] = "/tmp/kvs-alsa-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  auto image = Wave(22050, 2205, 7);  // 100 ms
  AlsaAudioOutput alsa(std::string("file:'") + path + "',raw");
  EXPECT_EQ(alsa.Play(image.data(), image.size()), PlayResult::kPlayed);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  std::vector<uint8_t> data(image.end() - 4410, image.end());
  EXPECT_EQ(played, data);
}

TEST(AlsaAudio, RefusesWhatItCannotPlay) {
  AlsaAudioOutput missing("kvs_no_such_pcm");
  EXPECT_EQ(missing.DeviceCount() >= 0, true);
  auto image = Wave(22050, 10);
  EXPECT_EQ(missing.Play(image.data(), image.size()), PlayResult::kRefused);
  AlsaAudioOutput null_pcm("null");
  std::vector<uint8_t> junk(100, 0);
  EXPECT_EQ(null_pcm.Play(junk.data(), junk.size()), PlayResult::kRefused);
  auto odd = image;
  odd[20] = 2;  // ADPCM is not played
  EXPECT_EQ(null_pcm.Play(odd.data(), odd.size()), PlayResult::kRefused);
}

TEST(AlsaAudio, StopEndsALongPlay) {
  Watched<AlsaAudioOutput> null_pcm("null");
  auto image = Wave(8000, 8000 * 60);
  PlayResult result = StopLongPlay(null_pcm, image, [&] { null_pcm.WaitBegun(); });
  // The null PCM may swallow the whole minute at once; either way the play
  // must have ended.
  EXPECT_NE(result, PlayResult::kRefused);
}

TEST(AudioOutputChoice, EnvironmentPicksTheBackEnd) {
  setenv("KVS_AUDIO", "none", 1);
  EXPECT_EQ(OpenAudioOutput()->DeviceCount(), 0);
  setenv("KVS_AUDIO", "null", 1);
  EXPECT_EQ(OpenAudioOutput()->DeviceCount(), 1);
  unsetenv("KVS_AUDIO");
  setenv("KVS_AUDIO_DEVICE", "kvs_no_such_pcm", 1);
  EXPECT_GE(OpenAudioOutput()->DeviceCount(), 0);
  unsetenv("KVS_AUDIO_DEVICE");
}

}  // namespace
}  // namespace kvs::platform
