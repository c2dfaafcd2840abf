/*
 * Runs the sound manager against a temporary folder of made-up clips and a RecordingAudioOutput,
 * then compares what was played with the clips it ought to be. ClipData stamps a clip with its own
 * number, WaveFile wraps that in a WAV file, and the fixture writes one file for each entry of
 * CacheOrder. After a call such as PlayPhrase, WaitQuiet lets playback finish and Phrases turns
 * the recorded images back into clip numbers through Decode. The tests cover start-up and the size
 * cache, phrase building, queueing and stopping, clips that are gone, and the WAV reader by
 * itself.
 */
#include "app/sound_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kvs::platform::PlayResult;
using kvs::platform::RecordingAudioOutput;
using std::chrono::milliseconds;

// Waits end when their condition holds; the guard only catches a hang (the
// recording output returns at once).
constexpr milliseconds kHangGuard = std::chrono::minutes(1);

// Clip numbers as the clip table gives them.
int K(int j) { return j; }
// With K, these formulas lay the clips end to end: 2 of K, 2 x 64 of B, 2 x 116 of S, then 9
// groups of 23 slots. S(0, 94) is 130 + 94 = 224, and G(8, 22) is 362 + 184 + 22 = 568. Nothing
// checks j, so a value beyond its block names a clip of the next block.
int B(int v, int j) { return 2 + 64 * v + j; }
int S(int v, int j) { return 130 + 116 * v + j; }
int G(int g, int j) { return 362 + 23 * g + j; }

// Every clip that has a file, in the size cache's order.
std::vector<int> CacheOrder() {
  // The order fixes the place of each size in the cache: 2 + 128 + 232 + 15 + 23 + 49 = 449
  // entries. Up to G(0, 14) the index equals the clip number; after that the empty slots make it
  // lag, so G(1, 0), clip 385, is entry 377.
  std::vector<int> order = {K(0), K(1)};
  for (int v = 0; v < 2; ++v)
    for (int j = 0; j < 64; ++j) order.push_back(B(v, j));
  for (int v = 0; v < 2; ++v)
    for (int j = 0; j < 116; ++j) order.push_back(S(v, j));
  // Groups do not fill their 23 slots alike: group 0 has 15 files, group 1 has 23, and groups 2 to
  // 8 have 7 each. The empty slots get neither a file nor a cache entry.
  for (int j = 0; j <= 14; ++j) order.push_back(G(0, j));
  for (int j = 0; j <= 22; ++j) order.push_back(G(1, j));
  for (int g = 2; g <= 8; ++g)
    for (int j = 0; j <= 6; ++j) order.push_back(G(g, j));
  return order;
}

// Must not be zero: clip 0 has two zero bytes for its number, and only the magic tells it from a
// unit of silence.
constexpr uint16_t kMagic = 0xC1A5;

// A test clip's data: 1 to 3 units of (magic, clip number), 16-bit mono.
std::vector<uint8_t> ClipData(int number) {
  std::vector<uint8_t> d;
  // The length depends on the number, so a mix-up of sizes shows. Clip 224 has 224 % 3 + 1 = 3
  // units, 12 bytes; clip 180 has 1 unit, 4 bytes.
  for (int u = 0; u < 1 + number % 3; ++u) {
    d.push_back(kMagic & 0xFF);
    d.push_back(kMagic >> 8);
    d.push_back(static_cast<uint8_t>(number));
    d.push_back(static_cast<uint8_t>(number >> 8));
  }
  return d;
}

// Low byte first, as WAV files and the size cache have it. Put32 builds on this by writing its low
// half before its high half.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
// Copies exactly four characters and no terminator, so t must hold at least four.
void Tag(std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }

// The 16 fmt bytes: PCM tag 1, one channel, 8000 samples a second (0x1F40), 16000 bytes a second
// (0x3E80), 2-byte frames, 16 bits. Clip files, the expected cache and the played images are all
// built from or checked against them.
const uint8_t kFormat16[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};

// A WAV file with an 18-byte fmt chunk and a LIST chunk before the data.
std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v;
  Tag(v, "RIFF");
  // A place holder; the true length is copied over it once the whole file is built.
  Put32(v, 0);
  Tag(v, "WAVE");
  Tag(v, "fmt ");
  Put32(v, 18);
  v.insert(v.end(), kFormat16, kFormat16 + 16);
  // The last two of the 18 fmt bytes, an extension size of zero, which kFormat16 does not contain.
  Put16(v, 0);
  // A reader has to step over this chunk. With the longer fmt chunk it moves the sound data to
  // offset 58, so code that counts on a 44-byte header would fail on these clips.
  Tag(v, "LIST");
  Put32(v, 4);
  Tag(v, "INFO");
  Tag(v, "data");
  Put32(v, static_cast<uint32_t>(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  // The RIFF size leaves out its own tag and size field. A 12-byte clip makes a file of 70 bytes
  // and a RIFF size of 62.
  uint32_t riff = static_cast<uint32_t>(v.size() - 8);
  std::memcpy(v.data() + 4, &riff, 4);
  return v;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, so it is the caller's size or equality
  // check that fails.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A played image back to clip numbers; -1 for each 4-byte unit of silence.
std::vector<int> Decode(const std::vector<uint8_t>& image) {
  std::vector<int> clips;
  EXPECT_GE(image.size(), 44u);
  // The expectation above only records a failure; this return keeps the fixed offsets below from
  // reading past a short image.
  if (image.size() < 44) return clips;
  uint32_t data_size;
  std::memcpy(&data_size, image.data() + 40, 4);
  EXPECT_EQ(std::memcmp(image.data(), "RIFF", 4), 0);
  // Unlike the clip files, a played image must have the plain 44-byte header: a fmt chunk of 16
  // bytes with its data at 20, then the data tag at 36 and the data size at 40.
  EXPECT_EQ(std::memcmp(image.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(std::memcmp(image.data() + 20, kFormat16, 16), 0);
  EXPECT_EQ(std::memcmp(image.data() + 36, "data", 4), 0);
  EXPECT_EQ(data_size + 44, image.size());
  std::vector<int> units;
  // Stops before an incomplete last unit; the remainder check after the loop reports one.
  for (size_t at = 44; at + 4 <= image.size(); at += 4) {
    uint16_t magic = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
    int number = image[at + 2] | image[at + 3] << 8;
    if (magic == 0 && number == 0) {
      units.push_back(-1);
    } else {
      EXPECT_EQ(magic, kMagic) << "at " << at;
      units.push_back(number);
    }
  }
  EXPECT_EQ(image.size() % 4, 0u);
  // A clip's units make one entry; a clip cut short ends early.
  for (size_t i = 0; i < units.size();) {
    int v = units[i];
    clips.push_back(v);
    // A run is cut at the length of a whole clip, so the same clip twice in a row gives two
    // entries. S(0, 28) is clip 158 with 3 units: six units of it become two entries, not one.
    // Silence is counted unit by unit.
    size_t n = v < 0 ? 1 : ClipData(v).size() / 4;
    size_t j = i + 1;
    while (j < i + n && j < units.size() && units[j] == v) ++j;
    i = j;
  }
  return clips;
}

class SoundManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-sound-XXXXXX";
    // mkdtemp writes the real name over the X characters, so the pattern must be a writable array
    // and folder_ can be set only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    for (int n : CacheOrder()) WriteClip(n, ClipData(n));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string ClipPath(int n) const { return folder_ + "/" + SoundManager::ClipName(n) + ".wav"; }
  std::string CachePath() const { return folder_ + "/0cache.dat"; }
  void WriteClip(int n, const std::vector<uint8_t>& data) { WriteFile(ClipPath(n), WaveFile(data)); }

  // Each call replaces out_, so Phrases shows only what the latest manager played. The fixture
  // shares the output with the manager and can still read the images when the manager is gone.
  // Start().reset() is the short way to leave a freshly written cache behind.
  std::unique_ptr<SoundManager> Start(std::shared_ptr<RecordingAudioOutput> out = nullptr) {
    out_ = out ? out : std::make_shared<RecordingAudioOutput>();
    return std::make_unique<SoundManager>(out_, folder_, CachePath());
  }

  // Polls until nothing is being spoken. It counts on IsSpeaking being true from the moment a
  // phrase is queued; otherwise the wait could end before playback begins. A failed ASSERT here
  // leaves only this helper, not the calling test.
  static void WaitQuiet(const SoundManager& sound) {
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    while (sound.IsSpeaking() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(5));
    ASSERT_FALSE(sound.IsSpeaking());
  }

  std::vector<std::vector<int>> Phrases() const {
    std::vector<std::vector<int>> phrases;
    for (const auto& image : out_->Images()) phrases.push_back(Decode(image));
    return phrases;
  }

  std::string folder_;
  std::shared_ptr<RecordingAudioOutput> out_;
};

TEST_F(SoundManagerTest, StartResults) {
  // The manager is a temporary that is destroyed at the end of this statement, so the test for the
  // cache file runs after its whole life.
  EXPECT_EQ(Start(std::make_shared<RecordingAudioOutput>(0))->GetStartResult(), SoundManager::kNoDevice);
  EXPECT_NE(access(CachePath().c_str(), F_OK), 0);

  std::remove(ClipPath(S(1, 100)).c_str());
  EXPECT_EQ(Start()->GetStartResult(), SoundManager::kVoiceDataMissing);
  EXPECT_NE(access(CachePath().c_str(), F_OK), 0) << "no cache is written while a clip is missing";

  WriteClip(S(1, 100), {1, 2, 3});  // data cut inside a sample frame is still a clip
  // Only the first tag is there, with no size and no chunks.
  WriteFile(ClipPath(G(4, 2)), {'R', 'I', 'F', 'F'});
  EXPECT_EQ(Start()->GetStartResult(), SoundManager::kVoiceDataMissing) << "a damaged clip counts as missing";

  WriteClip(G(4, 2), ClipData(G(4, 2)));
  auto sound = Start();
  EXPECT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  EXPECT_EQ(sound->Format().formatTag, 1);
  EXPECT_EQ(sound->Format().samplesPerSec, 8000u);
  // G(0, 15) and G(8, 7) are the first slots past the 15 and 7 files of their groups. They must
  // give 0 rather than the size of a neighbouring clip.
  EXPECT_EQ(sound->ClipSize(G(0, 15)), 0) << "slots the table does not have";
  EXPECT_EQ(sound->ClipSize(G(8, 7)), 0);
  EXPECT_EQ(sound->ClipSize(S(1, 100)), 3);
}

TEST_F(SoundManagerTest, SizeCacheLayoutAndReuse) {
  Start().reset();
  std::vector<uint8_t> cache = ReadFile(CachePath());
  // 18 bytes of format and 4 bytes for each of the 449 clips: 18 + 1796 = 1814.
  ASSERT_EQ(cache.size(), 1814u);
  std::vector<uint8_t> expected(kFormat16, kFormat16 + 16);
  Put16(expected, 0);
  for (int n : CacheOrder()) Put32(expected, static_cast<uint32_t>(ClipData(n).size()));
  EXPECT_EQ(cache, expected);

  // The next start takes the sizes from the cache without parsing: a size
  // that the cache holds (and the file can hold) wins over the file's own.
  Put32(expected, 0xDEADBEEF);  // bytes after the sizes are ignored
  // Entry 200 lies at 18 + 800 = 818 and belongs to clip 200, S(0, 70), which really has 12 bytes.
  // The 2 put here is a whole frame and fits in the file, so only parsing the clip could tell the
  // difference.
  std::memcpy(expected.data() + 18 + 4 * 200, "\x02\0\0\0", 4);
  int clip = CacheOrder()[200];
  ASSERT_GT(ClipData(clip).size(), 2u);
  WriteFile(CachePath(), expected);
  auto sound = Start();
  ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  EXPECT_EQ(sound->ClipSize(clip), 2);
}

// A cache that does not agree with the clips is parsed again and rewritten.
TEST_F(SoundManagerTest, DistrustedCacheIsRebuilt) {
  Start().reset();
  const std::vector<uint8_t> good = ReadFile(CachePath());
  const int clip = S(0, 50);
  // This is 18 + 4 * 180 = 738. Clip 180 has one unit, so its true size is 4 bytes.
  const size_t slot = 18 + 4 * 2 + 4 * 128 + 4 * 50;  // after k, b, then s(0,50)
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::function<void()> touch;
  };
  auto set = [&](std::vector<uint8_t>& c, uint32_t v) { std::memcpy(c.data() + slot, &v, 4); };
  // The sizes break different rules: 0xFFFFFFFC is -4 as a signed number, 0x40000000 is 1 GiB,
  // 4000 is more than the 62-byte file, and 3 would fit in the clip's 4 bytes but splits a 2-byte
  // frame.
  const Case cases[] = {
      {"cut short", [](std::vector<uint8_t>& c) { c.resize(1813); }, nullptr},
      {"negative size", [&](std::vector<uint8_t>& c) { set(c, 0xFFFFFFFC); }, nullptr},
      {"absurd size", [&](std::vector<uint8_t>& c) { set(c, 0x40000000); }, nullptr},
      {"size beyond the file", [&](std::vector<uint8_t>& c) { set(c, 4000); }, nullptr},
      {"odd size for 16-bit frames", [&](std::vector<uint8_t>& c) { set(c, 3); }, nullptr},
      {"not PCM", [](std::vector<uint8_t>& c) { c[0] = 2; }, nullptr},
      {"clip newer than the cache", [&](std::vector<uint8_t>& c) { set(c, 4); },
       [&] {
         // UTIME_OMIT leaves the access time alone; the modification time goes 100 seconds ahead
         // of the clock. The file keeps that time, so this case stands last: in a later case the
         // clip would still be newer than the cache.
         struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
         utimensat(AT_FDCWD, ClipPath(clip).c_str(), later, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so the damage does not add up.
    std::vector<uint8_t> damaged = good;
    c.damage(damaged);
    WriteFile(CachePath(), damaged);
    if (c.touch) c.touch();
    auto sound = Start();
    ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
    EXPECT_EQ(sound->ClipSize(clip), static_cast<int32_t>(ClipData(clip).size()));
    sound.reset();
    EXPECT_EQ(ReadFile(CachePath()), good);
  }
}

TEST_F(SoundManagerTest, PhraseBuildersQueueTheClipsOfEachCase) {
  auto sound = Start();
  ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  struct Case {
    const char* what;
    std::function<void(SoundManager&)> call;
    std::vector<int> clips;  // empty: nothing is queued
  };
  // The b clips follow from sums. Byo-yomi of 30 s with 3 units gives 46, 46 + 30 / 10 = 49, 53
  // and 53 + 3 = 56. Without units, a countdown takes the place within the last ten seconds: 21 of
  // 30 is the first, index 0, and 55 of 60 the fifth, index 4. With 7 of 10 units left, 10 - 7 = 3
  // are taken, giving 26 + 3 = 29, and the rest gives 36 + 7 = 43.
  const Case cases[] = {
      {"piece sound", [](SoundManager& s) { s.PlayPieceSound(0); }, {K(0)}},
      {"piece sound, flag", [](SoundManager& s) { s.PlayPieceSound(5); }, {K(1)}},
      {"byo-yomi 30 s, 3 units", [](SoundManager& s) { s.PlayByoyomi(1, 30, 3); }, {B(1, 46), B(1, 49), B(1, 53), B(1, 56)}},
      {"byo-yomi 60 s, 10 units", [](SoundManager& s) { s.PlayByoyomi(0, 60, 10); }, {B(0, 46), B(0, 52), B(0, 53), B(0, 63)}},
      {"byo-yomi 10 s, no units", [](SoundManager& s) { s.PlayByoyomi(0, 10, 0); }, {B(0, 46), B(0, 47)}},
      {"byo-yomi, 11 units", [](SoundManager& s) { s.PlayByoyomi(0, 30, 11); }, {}},
      {"byo-yomi 35 s", [](SoundManager& s) { s.PlayByoyomi(0, 35, 1); }, {}},
      {"seconds 1", [](SoundManager& s) { s.PlaySeconds(0, 1); }, {B(0, 0)}},
      {"seconds 9", [](SoundManager& s) { s.PlaySeconds(1, 9); }, {B(1, 8)}},
      {"seconds 10", [](SoundManager& s) { s.PlaySeconds(0, 10); }, {B(0, 12)}},
      {"seconds 50", [](SoundManager& s) { s.PlaySeconds(0, 50); }, {B(0, 24)}},
      {"seconds 60", [](SoundManager& s) { s.PlaySeconds(0, 60); }, {B(0, 37)}},
      {"seconds 15", [](SoundManager& s) { EXPECT_EQ(s.PlaySeconds(0, 15), 15); }, {}},
      {"count 21 of 30", [](SoundManager& s) { s.PlayCountdown(0, 21, 30, 0); }, {B(0, 0)}},
      {"count 29 of 30", [](SoundManager& s) { s.PlayCountdown(0, 29, 30, 0); }, {B(0, 8)}},
      {"count 5 of 10", [](SoundManager& s) { s.PlayCountdown(1, 5, 10, 0); }, {B(1, 4)}},
      {"count 4 of 10", [](SoundManager& s) { s.PlayCountdown(0, 4, 10, 0); }, {}},
      {"count 10 of 30", [](SoundManager& s) { s.PlayCountdown(0, 10, 30, 0); }, {B(0, 12)}},
      {"count 10 of 40", [](SoundManager& s) { s.PlayCountdown(0, 10, 40, 0); }, {}},
      {"count 20 of 40", [](SoundManager& s) { s.PlayCountdown(0, 20, 40, 0); }, {B(0, 15)}},
      {"count 20 of 50", [](SoundManager& s) { s.PlayCountdown(0, 20, 50, 0); }, {}},
      {"count 30 of 60", [](SoundManager& s) { s.PlayCountdown(0, 30, 60, 0); }, {B(0, 18)}},
      {"count 50 of 60", [](SoundManager& s) { s.PlayCountdown(0, 50, 60, 0); }, {B(0, 24)}},
      {"count 55 of 60", [](SoundManager& s) { s.PlayCountdown(0, 55, 60, 0); }, {B(0, 4)}},
      {"count 30 of 30", [](SoundManager& s) { EXPECT_EQ(s.PlayCountdown(0, 30, 30, 0), 30); }, {}},
      {"count 5 of 70", [](SoundManager& s) { EXPECT_EQ(s.PlayCountdown(0, 5, 70, 0), 70); }, {}},
      {"units: 5 of 10", [](SoundManager& s) { s.PlayCountdown(0, 5, 10, 1); }, {B(0, 10)}},
      {"units: 8 of 10", [](SoundManager& s) { s.PlayCountdown(0, 8, 10, 2); }, {B(0, 11)}},
      {"units: 15 of 20", [](SoundManager& s) { s.PlayCountdown(0, 15, 20, 1); }, {B(0, 13)}},
      {"units: 38 of 40", [](SoundManager& s) { s.PlayCountdown(1, 38, 40, 1); }, {B(1, 20)}},
      {"units: 48 of 50", [](SoundManager& s) { s.PlayCountdown(0, 48, 50, 1); }, {B(0, 23)}},
      {"units: 50 of 60", [](SoundManager& s) { s.PlayCountdown(0, 50, 60, 4); }, {B(0, 24)}},
      {"units: 55 of 60", [](SoundManager& s) { s.PlayCountdown(0, 55, 60, 1); }, {B(0, 25)}},
      {"units: 58 of 60", [](SoundManager& s) { s.PlayCountdown(0, 58, 60, 3); }, {B(0, 26)}},
      {"units: 7 of 10", [](SoundManager& s) { s.PlayCountdown(0, 7, 10, 1); }, {}},
      {"units: 25 of 40", [](SoundManager& s) { s.PlayCountdown(0, 25, 40, 1); }, {}},
      {"unit taken, 7 of 10 left", [](SoundManager& s) { s.PlayResultPhrase(0, 7, 10, 1); }, {S(0, 1), B(0, 29), B(0, 43)}},
      {"unit taken, 1 of 5 left", [](SoundManager& s) { s.PlayResultPhrase(1, 1, 5, 3); }, {S(1, 3), B(1, 30), B(1, 37)}},
      {"last unit taken", [](SoundManager& s) { s.PlayResultPhrase(1, 0, 5, 0); }, {S(1, 0), B(1, 36)}},
      {"ten units left", [](SoundManager& s) { s.PlayResultPhrase(0, 10, 10, 0); }, {}},
      {"eleven units", [](SoundManager& s) { s.PlayResultPhrase(0, 3, 11, 0); }, {}},
      {"side 4", [](SoundManager& s) { s.PlayResultPhrase(0, 3, 5, 4); }, {}},
      {"greeting", [](SoundManager& s) { s.PlayPhrase(0, 0); }, {G(0, 0)}},
      {"phrase 22 of voice 1", [](SoundManager& s) { s.PlayPhrase(1, 22); }, {G(1, 22)}},
      {"phrase 20 of voice 0", [](SoundManager& s) { s.PlayPhrase(0, 20); }, {G(1, 20)}},
      {"phrase 3 of group 5", [](SoundManager& s) { s.PlayPhrase(5, 3); }, {G(5, 3)}},
      {"phrase 10 of group 5", [](SoundManager& s) { s.PlayPhrase(5, 10); }, {G(0, 10)}},
      {"phrase 23", [](SoundManager& s) { EXPECT_EQ(s.PlayPhrase(0, 23), 0); }, {}},
      {"group 9", [](SoundManager& s) { EXPECT_EQ(s.PlayPhrase(9, 0), 0); }, {}},
      {"voice 2", [](SoundManager& s) { s.ReadMove(2, "▲７六歩", 0); }, {}},
      {"▲７六歩", [](SoundManager& s) { s.ReadMove(0, "▲７六歩", 0); }, {S(0, 0), S(0, 94), S(0, 15)}},
      {"▲７六歩, even code 1024", [](SoundManager& s) { s.ReadMove(0, "▲７六歩", 1024); }, {S(0, 0), S(0, 94), S(0, 15)}},
      {"▲７六歩, handicap", [](SoundManager& s) { s.ReadMove(0, "▲７六歩", 1); }, {S(0, 3), S(0, 94), S(0, 15)}},
      {"△３四歩, handicap", [](SoundManager& s) { s.ReadMove(1, "△３四歩", 6); }, {S(1, 2), S(1, 35 + 18 + 3), S(1, 15)}},
      {"△同　銀不成", [](SoundManager& s) { s.ReadMove(0, "△同　銀不成", 0); }, {S(0, 1), S(0, 23), S(0, 10), S(0, 26)}},
      {"▲５五王", [](SoundManager& s) { s.ReadMove(0, "▲５五王", 0); }, {}},
      {"▲１一香", [](SoundManager& s) { s.ReadMove(0, "▲１一香", 0); }, {S(0, 0), S(0, 35), S(0, 13)}},
      {"▲９九玉", [](SoundManager& s) { s.ReadMove(0, "▲９九玉", 0); }, {S(0, 0), S(0, 115), S(0, 5)}},
      {"▲３三角成", [](SoundManager& s) { s.ReadMove(0, "▲３三角成", 0); }, {S(0, 0), S(0, 55), S(0, 8), S(0, 25)}},
      {"△５二金左上", [](SoundManager& s) { s.ReadMove(1, "△５二金左上", 0); }, {S(1, 1), S(1, 72), S(1, 9), S(1, 29), S(1, 30)}},
      {"▲５八金右", [](SoundManager& s) { s.ReadMove(0, "▲５八金右", 0); }, {S(0, 0), S(0, 78), S(0, 9), S(0, 28)}},
      {"▲４四成銀引", [](SoundManager& s) { s.ReadMove(0, "▲４四成銀引", 0); }, {S(0, 0), S(0, 65), S(0, 18), S(0, 31)}},
      {"▲４四全寄", [](SoundManager& s) { s.ReadMove(0, "▲４四全寄", 0); }, {S(0, 0), S(0, 65), S(0, 18), S(0, 32)}},
      {"▲５五角打", [](SoundManager& s) { s.ReadMove(0, "▲５五角打", 0); }, {S(0, 0), S(0, 75), S(0, 8), S(0, 27)}},
      {"△２二龍直", [](SoundManager& s) { s.ReadMove(0, "△２二龍直", 0); }, {S(0, 1), S(0, 45), S(0, 16), S(0, 33)}},
      {"△２二竜行", [](SoundManager& s) { s.ReadMove(0, "△２二竜行", 0); }, {S(0, 1), S(0, 45), S(0, 16), S(0, 34)}},
      {"▲７七桂右不成", [](SoundManager& s) { s.ReadMove(0, "▲７七桂右不成", 0); }, {S(0, 0), S(0, 95), S(0, 11), S(0, 28), S(0, 26)}},
      {"▲８八馬 ▲１二と ▲２二杏 ▲３二圭", [](SoundManager& s) {
         // Squares start at clip 35 of a voice, nine ranks to a file: 35 + 9 * (file - 1) + (rank
         // - 1). File 8, rank 8 gives 35 + 63 + 7 = 105; file 7, rank 6 gives 35 + 54 + 5 = 94.
         s.ReadMove(0, "▲８八馬", 0);
       }, {S(0, 0), S(0, 35 + 63 + 7), S(0, 17)}},
      {"▲１二と", [](SoundManager& s) { s.ReadMove(0, "▲１二と", 0); }, {S(0, 0), S(0, 36), S(0, 22)}},
      {"▲２二成香", [](SoundManager& s) { s.ReadMove(0, "▲２二成香", 0); }, {S(0, 0), S(0, 45), S(0, 20)}},
      {"▲３二圭", [](SoundManager& s) { s.ReadMove(0, "▲３二圭", 0); }, {S(0, 0), S(0, 54), S(0, 19)}},
      {"▲７六成金", [](SoundManager& s) { s.ReadMove(0, "▲７六成金", 0); }, {}},
      {"▲７六", [](SoundManager& s) { s.ReadMove(0, "▲７六", 0); }, {}},
      {"▲０六歩", [](SoundManager& s) { s.ReadMove(0, "▲０六歩", 0); }, {}},
      {"☆７六歩", [](SoundManager& s) { s.ReadMove(0, "☆７六歩", 0); }, {}},
      {"a lone lead byte", [](SoundManager& s) { s.ReadMove(0, "\x81", 0); }, {}},
      {"▲７六歩不 and a cut byte", [](SoundManager& s) { s.ReadMove(0, "▲７六歩不\x90", 0); }, {S(0, 0), S(0, 94), S(0, 15)}},
      {"sixteen clips at most", [](SoundManager& s) { s.ReadMove(0, "▲７六歩右右右右右右右右右右右右右右右右", 0); },
       {S(0, 0), S(0, 94), S(0, 15), S(0, 28), S(0, 28), S(0, 28), S(0, 28), S(0, 28), S(0, 28), S(0, 28),
        S(0, 28), S(0, 28), S(0, 28), S(0, 28), S(0, 28), S(0, 28)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The phrase before must be over: piece sounds, seconds and countdowns are skipped during
    // speech, and the count taken next would miss an image still to come.
    WaitQuiet(*sound);
    size_t before = out_->Images().size();
    c.call(*sound);
    WaitQuiet(*sound);
    auto phrases = Phrases();
    if (c.clips.empty()) {
      EXPECT_EQ(phrases.size(), before);
    } else {
      // One call makes one image with all its clips joined, however many there are.
      ASSERT_EQ(phrases.size(), before + 1);
      EXPECT_EQ(phrases.back(), c.clips);
    }
  }
}

TEST_F(SoundManagerTest, SkipRulesWhileSpeaking) {
  auto out = std::make_shared<RecordingAudioOutput>();
  auto sound = Start(out);
  // Holding before the first phrase keeps it playing for as long as the test needs, whatever the
  // speed of the threads.
  out->Hold();
  sound->PlayPhrase(0, 0);
  // Once the play has begun, the first phrase has left the queue; without this wait the count
  // below could be 2 instead of 1.
  ASSERT_TRUE(out->WaitForPlays(1, kHangGuard));
  EXPECT_TRUE(sound->IsSpeaking());
  sound->PlayPhrase(1, 1);  // queued behind the first
  EXPECT_EQ(sound->QueuedCount(), 1);
  // The skipped calls report it in their own ways, 1 for a piece sound and -1 for seconds and
  // countdowns, and leave the queue as it was.
  EXPECT_EQ(sound->PlayPieceSound(0), 1);
  EXPECT_EQ(sound->PlaySeconds(0, 5), -1);
  EXPECT_EQ(sound->PlayCountdown(0, 25, 30, 0), -1);
  EXPECT_EQ(sound->QueuedCount(), 1);
  out->Release();
  WaitQuiet(*sound);
  EXPECT_EQ(Phrases(), (std::vector<std::vector<int>>{{G(0, 0)}, {G(1, 1)}}));
}

TEST_F(SoundManagerTest, StopEmptiesTheQueueAndCutsTheSound) {
  auto out = std::make_shared<RecordingAudioOutput>();
  auto sound = Start(out);
  out->Hold();
  for (int slot = 0; slot < 4; ++slot) sound->PlayPhrase(1, slot);
  ASSERT_TRUE(out->WaitForPlays(1, kHangGuard));
  // The output is still on hold, so the first phrase can end only by being stopped. The other
  // three are dropped from the queue and never reach the output, which keeps the play count at 1.
  sound->Stop();
  WaitQuiet(*sound);
  EXPECT_EQ(out->Results(), std::vector<PlayResult>{PlayResult::kStopped});
  EXPECT_EQ(out->PlayCount(), 1u);
  // Speech goes on normally after a Stop.
  out->Release();
  sound->PlayPhrase(1, 9);
  WaitQuiet(*sound);
  // The output also records the image of a play that is stopped, so the cut phrase comes first.
  EXPECT_EQ(Phrases(), (std::vector<std::vector<int>>{{G(1, 0)}, {G(1, 9)}}));
  EXPECT_EQ(out->Results().back(), PlayResult::kPlayed);
}

TEST_F(SoundManagerTest, DestructorPlaysWhatWasQueued) {
  auto out = std::make_shared<RecordingAudioOutput>();
  auto sound = Start(out);
  out->Hold();
  for (int slot = 0; slot < 3; ++slot) sound->PlayPhrase(0, slot);
  ASSERT_TRUE(out->WaitForPlays(1, kHangGuard));
  // The quit reaches the playback thread while it still plays the first one.
  const SoundManager* closing = sound.get();
  // reset() clears the unique_ptr before it runs the destructor, hence the raw pointer for
  // polling. The manager stays alive meanwhile because its destructor has to wait for a playback
  // thread that the output holds.
  std::thread closer([&] { sound.reset(); });
  const auto end = std::chrono::steady_clock::now() + kHangGuard;
  while (!closing->QuitRequested() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_TRUE(closing->QuitRequested());
  // From here on closing must not be used: the destructor can finish at any moment.
  out->Release();
  closer.join();
  EXPECT_EQ(Phrases(), (std::vector<std::vector<int>>{{G(0, 0)}, {G(0, 1)}, {G(0, 2)}}));
}

// Phrases queued from another thread, each one just as the playback thread
// has taken the one before and is about to go idle: every one is played, in
// order, and the manager falls silent.
TEST_F(SoundManagerTest, NoPhraseIsLostWhilePlaybackGoesIdle) {
  auto sound = Start();
  constexpr int kPhrases = 3000;
  // A plain bool is enough: only the ui thread touches it until join, and join makes its last
  // value visible here.
  bool stuck = false;
  std::thread ui([&] {
    for (int i = 0; i < kPhrases && !stuck; ++i) {
      const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
      while (sound->QueuedCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          // The break leaves just the inner loop; the flag then ends the outer one after one more
          // clip.
          stuck = true;
          break;
        }
        std::this_thread::yield();
      }
      sound->PlayClip(S(i % 2, i % 116));
    }
  });
  ui.join();
  ASSERT_FALSE(stuck) << "a queued phrase was never taken";
  // An empty queue is not enough for the comparison, since the last phrase taken may not be
  // recorded yet.
  WaitQuiet(*sound);
  auto phrases = Phrases();
  ASSERT_EQ(phrases.size(), static_cast<size_t>(kPhrases));
  // Slot and voice change with each i, so neighbouring phrases differ and a lost or swapped one
  // shows at once. Phrase 117 is S(1, 1).
  for (int i = 0; i < kPhrases; ++i) ASSERT_EQ(phrases[static_cast<size_t>(i)], std::vector<int>{S(i % 2, i % 116)});
}

TEST_F(SoundManagerTest, UnreadableClipsPlayAsSilenceOfTheirSize) {
  Start().reset();  // writes the cache
  std::remove(ClipPath(S(0, 94)).c_str());  // gone since the cache was written
  auto sound = Start();
  ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  // Shortened after start-up: its missing part is silence as well.
  std::vector<uint8_t> part = ClipData(S(0, 15));
  ASSERT_EQ(part.size(), 8u);
  part.resize(4);
  // The manager took this clip's size, 8 bytes, at start-up, so the file now holds less than the
  // phrase has room for.
  WriteClip(S(0, 15), part);
  sound->ReadMove(0, "▲７六歩", 0);
  WaitQuiet(*sound);
  auto phrases = Phrases();
  ASSERT_EQ(phrases.size(), 1u);
  // S(0, 94) has 12 bytes, which become three units of silence. S(0, 15) keeps the first of its
  // two units and the second is silent, so the phrase is as long as it would have been with both
  // files whole.
  EXPECT_EQ(phrases[0], (std::vector<int>{S(0, 0), -1, -1, -1, S(0, 15), -1}));
}

// A preloaded clip keeps its cached data; a preloaded clip that is gone at
// start-up is silence, never unset memory.
TEST_F(SoundManagerTest, PreloadedClipsAreReadOnce) {
  Start().reset();
  // The cache still gives a size for this clip, so the start succeeds without its file.
  std::remove(ClipPath(B(1, 3)).c_str());
  auto sound = Start();
  ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  std::remove(ClipPath(K(1)).c_str());  // already in memory
  sound->PlayPieceSound(1);
  WaitQuiet(*sound);
  // Second 14 of 20 is the fourth of the last ten, index 3. That is clip 69 with a single unit,
  // hence the one -1 below.
  sound->PlayCountdown(1, 4 + 10, 20, 0);  // b(1,3)
  WaitQuiet(*sound);
  EXPECT_EQ(Phrases(), (std::vector<std::vector<int>>{{K(1)}, {-1}}));
}

// A cache that marks clips as absent: phrases take the other voice's clip.
TEST_F(SoundManagerTest, MissingClipsAreReplacedByTheOtherVoice) {
  Start().reset();
  std::vector<uint8_t> cache = ReadFile(CachePath());
  // The clip must be in CacheOrder: for any other number find gives index 449, and the memset
  // would start at 1814, just past the end of the cache.
  auto zero = [&](int clip) {
    auto order = CacheOrder();
    size_t index = static_cast<size_t>(std::find(order.begin(), order.end(), clip) - order.begin());
    std::memset(cache.data() + 18 + 4 * index, 0, 4);
    std::remove(ClipPath(clip).c_str());
  };
  zero(B(1, 30));
  zero(S(0, 60));
  zero(S(1, 60));
  zero(K(0));
  WriteFile(CachePath(), cache);
  auto sound = Start();
  ASSERT_EQ(sound->GetStartResult(), SoundManager::kRunning);
  // Only the first and last of these can sound: B(1, 30) is replaced by B(0, 30), S(1, 60) drops
  // out because both voices lack it, K(0) has no second voice, and S(0, 61) is whole.
  int clips[] = {B(1, 30), S(1, 60), K(0), S(0, 61)};
  sound->PlayClips(4, clips);
  WaitQuiet(*sound);
  sound->PlayPieceSound(0);  // k000 has no replacement: an empty image
  WaitQuiet(*sound);
  EXPECT_EQ(Phrases(), (std::vector<std::vector<int>>{{B(0, 30), S(0, 61)}, {}}));
}

TEST(WaveFiles, DataSizeAndDataOfCutAndDamagedFiles) {
  char pattern[] = "/tmp/kvs-wave-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/clip.wav";
  // Clip 137 has 12 bytes of data, so the file has 70 bytes with the data from offset 58 on. The
  // offsets further down rest on this.
  std::vector<uint8_t> data = ClipData(S(0, 7));
  std::vector<uint8_t> file = WaveFile(data);
  WriteFile(path, file);
  WaveFormatEx format;
  ASSERT_EQ(GetWaveDataSize(path, &format), static_cast<int32_t>(data.size()));
  EXPECT_EQ(format.formatTag, 1);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samplesPerSec, 8000u);
  EXPECT_EQ(format.avgBytesPerSec, 16000u);
  EXPECT_EQ(format.blockAlign, 2);
  EXPECT_EQ(format.bitsPerSample, 16);
  // Eight spare bytes of 0xEE show whether a read goes past the capacity it was given.
  std::vector<uint8_t> read(data.size() + 8, 0xEE);
  EXPECT_EQ(ReadWaveData(path, read.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), read.begin()));
  EXPECT_EQ(read[data.size()], 0xEE) << "no byte beyond the capacity";
  EXPECT_EQ(ReadWaveData(path, read.data(), 2), 2);

  // Tries lengths 0 to 69. A single missing byte already makes the size 0, while ReadWaveData may
  // still hand out what is there: with 65 bytes at most 65 - 58 = 7, and nothing up to 58.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    WriteFile(path, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(cut)));
    EXPECT_EQ(GetWaveDataSize(path, nullptr), 0) << "cut at " << cut;
    EXPECT_LE(ReadWaveData(path, read.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(cut > file.size() - data.size() ? cut - (file.size() - data.size()) : 0));
  }
  // The flipped bit spoils the tags at 0, 8, 12 and 50 and makes the fmt size at 16 into 50
  // instead of 18. At 44 and 56 it adds 0x200000 to the LIST and data sizes, far past the end of
  // the file.
  for (size_t at : {0, 8, 12, 16, 44, 50, 56}) {
    std::vector<uint8_t> bad = file;
    bad[at] ^= 0x20;
    WriteFile(path, bad);
    EXPECT_EQ(GetWaveDataSize(path, nullptr), 0) << "byte " << at;
  }
  std::vector<uint8_t> huge = file;
  // This is offset 57, the top byte of the data size. The result, 0x7F00000C, is still positive as
  // a signed number, so a check for negative sizes alone would not catch it.
  huge[file.size() - data.size() - 1] = 0x7F;  // data chunk of 2 GB
  WriteFile(path, huge);
  EXPECT_EQ(GetWaveDataSize(path, nullptr), 0);
  EXPECT_EQ(GetWaveDataSize(path + ".none", &format), 0);
  // format still held the values of the good file, so a failed call has to clear it.
  EXPECT_EQ(format.formatTag, 0);
  std::filesystem::remove_all(pattern);
}

}  // namespace

namespace {

// The program's own manager: the platform's output and the wave folder
// beside the program (this test program has none).
TEST(SoundManagerDefault, NoDeviceAndNoVoiceData) {
  setenv("KVS_AUDIO", "none", 1);
  // There are no clips here either, so this result also shows that a missing device is reported
  // ahead of missing voice data.
  EXPECT_EQ(SoundManager().GetStartResult(), SoundManager::kNoDevice);
  setenv("KVS_AUDIO", "null", 1);
  EXPECT_EQ(SoundManager().GetStartResult(), SoundManager::kVoiceDataMissing);
  unsetenv("KVS_AUDIO");
}

}  // namespace
