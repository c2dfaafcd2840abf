// The voice clips that the build makes: each phrase builder's clips must say
// what a listener expects of the phrase, and every clip must be a sound in
// the one format of k000.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/charset.h"
#include "tools/voice/voice_source.h"

namespace {

using kvs::platform::RecordingAudioOutput;

// Reads a whole file; one that cannot be opened gives an empty vector, which the callers' checks
// then turn into a failure.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // ftell gives -1 on failure, which must not become a huge size. The second resize cuts the
  // vector to the bytes really read.
  bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// UTF-8 text in this file's literals (the others are CP932).
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// KVS_WAVE_DIR comes from the build and names the folder of the finished clips.
std::string WavePath(int number) { return std::string(KVS_WAVE_DIR) + "/" + SoundManager::ClipName(number) + ".wav"; }

TEST(VoiceSource, NamesAgreeWithTheSoundManagersClipTable) {
  // Clip numbers run from 0 to 568, so the loop also tries one number on either side. Names are
  // compared only where a clip exists.
  for (int n = -1; n <= 569; ++n) {
    EXPECT_EQ(kvs::voice::ClipHasFile(n), SoundManager::ClipExists(n)) << n;
    if (SoundManager::ClipExists(n)) {
      EXPECT_EQ(kvs::voice::ClipFileName(n), SoundManager::ClipName(n));
    }
  }
}

TEST(VoiceSource, RejectsBrokenLines) {
  std::vector<kvs::voice::ClipLine> clips;
  std::string error;
  // The unbroken source must parse first; otherwise the failures expected below would prove
  // nothing.
  ASSERT_TRUE(kvs::voice::ReadClipSourceFile(KVS_VOICE_SOURCE, &clips, &error)) << error;
  EXPECT_EQ(clips.size(), 449u);
  std::ifstream in(KVS_VOICE_SOURCE, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each case swaps one piece of the source text for another. The row for file 7, rank 6 serves in
  // most of them: 224 is 130 + 94, voice 0 and clip 94, which is what s00094 says, so changing one
  // of the parts makes the line disagree with itself.
  struct Case {
    const char* what;
    std::string from, to;
  };
  const Case cases[] = {
      {"wrong file name", "\n224  s00094", "\n224  s00095"},
      {"voice of another file", "s00094  0", "s00094  1"},
      {"missing clip", U8(u8"\n224  s00094  0  ７六  ななろく\n"), "\n"},
      {"clip given twice", "\n225  s00095", "\n224  s00094"},
      {"reading as an option", U8(u8"ななろく"), "-w /tmp/x"},
      {"no reading", U8(u8"  ななろく"), ""},
      {"bad click", "click 700 0.05", "click 700 9"},
      {"number out of range", "\n0    k000", "\n569  k000"},
  };
  for (const Case& c : cases) {
    std::string broken = text;
    size_t at = broken.find(c.from);
    // A pattern that no longer occurs in the source is reported by name here; replace() would
    // throw for such a position.
    ASSERT_NE(at, std::string::npos) << c.what;
    // Only the first occurrence is replaced, so a pattern has to be long enough to hit the
    // intended line. Several begin with a line break for that reason.
    broken.replace(at, c.from.size(), c.to);
    std::istringstream source(broken);
    EXPECT_FALSE(kvs::voice::ParseClipSource(source, &clips, &error)) << c.what;
  }
}

class BuiltClips : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The words are turned from UTF-8 into CP932 because the tests
  // compare them with the ordinary literals of this file.
  static void SetUpTestSuite() {
    std::string error;
    std::vector<kvs::voice::ClipLine> lines;
    ASSERT_TRUE(kvs::voice::ReadClipSourceFile(KVS_VOICE_SOURCE, &lines, &error)) << error;
    for (const auto& line : lines) words_[line.number] = kvs::platform::Utf8ToCp932(line.words);
  }
  // Words by clip number, shared by the tests of the suite. Looking up a number that the source
  // lacks would add an empty entry.
  static std::map<int, std::string> words_;
};
std::map<int, std::string> BuiltClips::words_;

TEST_F(BuiltClips, EveryClipIsASoundInTheFormatOfK000) {
  WaveFormatEx k000;
  // k000 is checked against fixed values first, and then serves as the pattern for the other
  // clips.
  ASSERT_GT(GetWaveDataSize(WavePath(0), &k000), 0);
  EXPECT_EQ(k000.formatTag, 1);
  EXPECT_EQ(k000.channels, 1);
  EXPECT_EQ(k000.samplesPerSec, 22050u);
  EXPECT_EQ(k000.bitsPerSample, 16);
  EXPECT_EQ(k000.blockAlign, 2);
  EXPECT_EQ(k000.avgBytesPerSec, 44100u);
  int files = 0;
  for (int n = 0; n < SoundManager::kClipCount; ++n) {
    if (!SoundManager::ClipExists(n)) {
      // An unused slot must not have a file either, so a stray clip from the build is noticed.
      EXPECT_NE(access(WavePath(n).c_str(), F_OK), 0) << SoundManager::ClipName(n);
      continue;
    }
    ++files;
    std::vector<uint8_t> file = ReadFile(WavePath(n));
    kvs::platform::WaveView view;
    ASSERT_TRUE(kvs::platform::ParseWaveImage(file.data(), file.size(), &view)) << SoundManager::ClipName(n);
    WaveFormatEx format;
    // The size is found in two ways, by GetWaveDataSize from the path and by ParseWaveImage from
    // the bytes in memory, and both must agree.
    int32_t size = GetWaveDataSize(WavePath(n), &format);
    EXPECT_EQ(static_cast<size_t>(size), view.data_size) << SoundManager::ClipName(n);
    EXPECT_EQ(std::memcmp(&format, &k000, sizeof format), 0) << SoundManager::ClipName(n);
    EXPECT_EQ(size % 2, 0);
    // Not silence: a word or a click reaches a tenth of full scale.
    int peak = 0;
    // The i + 1 keeps the loop inside the data even if its size is odd, since the check above does
    // not end the test.
    for (size_t i = 0; i + 1 < view.data_size; i += 2) {
      // Joins two bytes, low one first. The cast to int16_t gives the sign, and the int that holds
      // the result lets -32768 be negated without overflow.
      int s = static_cast<int16_t>(view.data[i] | view.data[i + 1] << 8);
      peak = std::max(peak, s < 0 ? -s : s);
    }
    // 3276 is a tenth of 32767, rounded down.
    EXPECT_GT(peak, 3276) << SoundManager::ClipName(n);
    // Piece sounds are short; words last at least a tenth of a second.
    if (n < 2) {
      // At 44100 bytes a second this is 8820 bytes, a fifth of a second. The clips below 2 are
      // k000 and k001.
      EXPECT_LT(size, 44100 / 5);
    } else {
      EXPECT_GT(size, 44100 / 10) << SoundManager::ClipName(n);
    }
  }
  EXPECT_EQ(files, 449);
}

// The certificate's fanfare: a sound of the clips' format, played by name
// without waiting, once at a time, and not at all without a device.
TEST_F(BuiltClips, TheFanfareIsPlayedByNameWithoutWaiting) {
  // The manager writes its size cache here and not into the wave folder.
  const std::string cache = ::testing::TempDir() + "kvs-fanfare-0cache.dat";
  const std::string path = std::string(KVS_WAVE_DIR) + "/tada.wav";
  std::vector<uint8_t> file = ReadFile(path);
  kvs::platform::WaveView view;
  ASSERT_TRUE(kvs::platform::ParseWaveImage(file.data(), file.size(), &view));
  WaveFormatEx format, k000;
  // 22050 bytes are half a second of sound in this format.
  ASSERT_GT(GetWaveDataSize(path, &format), 44100 / 2);
  ASSERT_GT(GetWaveDataSize(WavePath(0), &k000), 0);
  EXPECT_EQ(std::memcmp(&format, &k000, sizeof format), 0);

  auto out = std::make_shared<RecordingAudioOutput>();
  // The hold keeps the first fanfare playing during the calls below. That PlayWaveFile returns at
  // all while the output is held shows that it does not wait.
  out->Hold();
  {
    SoundManager sound(out, KVS_WAVE_DIR, cache);
    EXPECT_TRUE(sound.PlayWaveFile("tada.wav"));
    // The second call must find the first already playing, so the test waits for the play to
    // begin.
    ASSERT_TRUE(out->WaitForPlays(1, std::chrono::milliseconds(60000)));
    EXPECT_FALSE(sound.PlayWaveFile("tada.wav"));  // still playing
    EXPECT_FALSE(sound.PlayWaveFile("missing.wav"));
    // Must come before the scope ends: the manager's destructor lets playback finish, and a held
    // output would keep it waiting.
    out->Release();
  }
  const std::vector<std::vector<uint8_t>> images = out->Images();
  // The images are read after the manager is gone, so a fanfare started late would be counted too.
  // The one image must equal the file byte for byte.
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], file);

  SoundManager silent(std::make_shared<RecordingAudioOutput>(0), KVS_WAVE_DIR, cache);
  EXPECT_FALSE(silent.PlayWaveFile("tada.wav"));
  std::remove(cache.c_str());
}

// Each builder's phrase, cut back into clips by their data, must say the
// words a listener expects.
TEST_F(BuiltClips, PhrasesSayTheirWords) {
  // The bare sound data of each clip by number, against which a phrase is matched piece by piece.
  std::map<int, std::vector<uint8_t>> data;
  for (int n = 0; n < SoundManager::kClipCount; ++n) {
    if (!SoundManager::ClipExists(n)) continue;
    std::vector<uint8_t> file = ReadFile(WavePath(n));
    kvs::platform::WaveView view;
    ASSERT_TRUE(kvs::platform::ParseWaveImage(file.data(), file.size(), &view));
    data[n].assign(view.data, view.data + view.data_size);
  }
  // A phrase's data back to the words of its clips; clips with the same
  // sound give each of their words.
  auto words_of = [&](const std::vector<uint8_t>& image) {
    std::vector<std::set<std::string>> said;
    kvs::platform::WaveView view;
    EXPECT_TRUE(kvs::platform::ParseWaveImage(image.data(), image.size(), &view));
    size_t at = 0;
    // At each position the longest clip that matches wins, and the next search starts behind it. A
    // clip that is merely the beginning of a longer one therefore does not split the longer one.
    while (at < view.data_size) {
      std::set<std::string> here;
      size_t length = 0;
      for (const auto& [n, d] : data) {
        // The size is compared first so that memcmp never reads past the end of the phrase.
        if (d.size() <= view.data_size - at && std::memcmp(view.data + at, d.data(), d.size()) == 0) {
          // A longer match throws out the words found so far, and one of equal length adds its
          // word to them.
          if (d.size() > length) here.clear();
          if (d.size() >= length) {
            here.insert(words_[n]);
            length = d.size();
          }
        }
      }
      // Without the break the loop would never end, since a length of 0 does not move the position
      // on.
      if (length == 0) {
        ADD_FAILURE() << "data at " << at << " is no clip";
        break;
      }
      said.push_back(here);
      at += length;
    }
    return said;
  };

  char cache[] = "/tmp/kvs-voice-cache-XXXXXX";
  // mkstemp serves only to get an unused name. The file is removed again so that the manager
  // starts without a cache and has to write one.
  int fd = mkstemp(cache);
  ASSERT_GE(fd, 0);
  close(fd);
  std::remove(cache);
  auto out = std::make_shared<RecordingAudioOutput>();
  SoundManager sound(out, KVS_WAVE_DIR, cache);
  ASSERT_EQ(sound.GetStartResult(), SoundManager::kRunning);
  // 18 bytes of format and 449 sizes of 4 bytes. The file is already complete when the constructor
  // returns.
  EXPECT_EQ(std::filesystem::file_size(cache), 1814u);

  struct Case {
    std::function<void(SoundManager&)> call;
    std::vector<std::string> words;  // CP932
  };
  // Here the expectations are words and not clip numbers, so a recording stored under the wrong
  // number is noticed as well.
  std::vector<Case> cases = {
      {[](SoundManager& s) { s.ReadMove(0, "▲７六歩", 0); }, {"先手", "７六", "歩"}},
      {[](SoundManager& s) { s.ReadMove(1, "△同　銀不成", 0); }, {"後手", "同", "銀", "不成"}},
      {[](SoundManager& s) { s.ReadMove(0, "▲２二角成", 1); }, {"下手", "２二", "角", "成"}},
      {[](SoundManager& s) { s.ReadMove(1, "△５二金左上", 1); }, {"上手", "５二", "金", "左", "上"}},
      {[](SoundManager& s) { s.ReadMove(0, "▲４四成銀引", 0); }, {"先手", "４四", "成銀", "引"}},
      {[](SoundManager& s) { s.ReadMove(1, "△８八竜右", 0); }, {"後手", "８八", "竜", "右"}},
      {[](SoundManager& s) { s.ReadMove(0, "▲５五角打", 0); }, {"先手", "５五", "角", "打"}},
      {[](SoundManager& s) { s.ReadMove(0, "▲１二と寄", 0); }, {"先手", "１二", "と", "寄"}},
      {[](SoundManager& s) { s.ReadMove(1, "△９九馬直", 0); }, {"後手", "９九", "馬", "直"}},
      {[](SoundManager& s) { s.ReadMove(0, "▲３八玉", 0); }, {"先手", "３八", "玉"}},
      {[](SoundManager& s) { s.PlayPieceSound(0); }, {"駒音"}},
      {[](SoundManager& s) { s.PlayByoyomi(0, 30, 3); }, {"これより秒読みです", "30秒", "考慮時間", "3回"}},
      {[](SoundManager& s) { s.PlayByoyomi(1, 60, 10); }, {"これより秒読みです", "60秒", "考慮時間", "10回"}},
      {[](SoundManager& s) { s.PlayCountdown(0, 21, 30, 0); }, {"1"}},
      {[](SoundManager& s) { s.PlayCountdown(1, 29, 30, 0); }, {"9"}},
      {[](SoundManager& s) { s.PlayCountdown(0, 20, 30, 0); }, {"20秒"}},
      {[](SoundManager& s) { s.PlayCountdown(0, 8, 10, 2); }, {"8秒"}},
      {[](SoundManager& s) { s.PlayCountdown(0, 55, 60, 1); }, {"55秒"}},
      {[](SoundManager& s) { s.PlaySeconds(0, 9); }, {"9"}},
      {[](SoundManager& s) { s.PlaySeconds(0, 1); }, {"1"}},
      {[](SoundManager& s) { s.PlaySeconds(1, 60); }, {"残り1分"}},
      {[](SoundManager& s) { s.PlayResultPhrase(0, 7, 10, 1); }, {"後手", "3回目", "残り7分"}},
      {[](SoundManager& s) { s.PlayResultPhrase(1, 0, 5, 0); }, {"先手", "残りはありません"}},
      {[](SoundManager& s) { s.PlayPhrase(1, 0); }, {"よろしくお願いします"}},
      {[](SoundManager& s) { s.PlayPhrase(0, 12); }, {"詰みです"}},
      {[](SoundManager& s) { s.PlayPhrase(0, 11); }, {"時間切れです"}},
      {[](SoundManager& s) { s.PlayPhrase(0, 7); }, {"ありがとうございました"}},
  };
  static const char* const kFiles[] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
  static const char* const kRanks[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
  // Adds a pawn move to each of the 81 squares for both voices, 162 cases in all, so each square
  // clip is heard once per voice. Voice 0 reads them for the first side and voice 1 for the
  // second.
  for (int v = 0; v < 2; ++v) {
    for (int f = 0; f < 9; ++f) {
      for (int r = 0; r < 9; ++r) {
        std::string square = std::string(kFiles[f]) + kRanks[r];
        std::string text = std::string(v == 0 ? "▲" : "△") + square + "歩";
        // v and text are captured by value because the call runs long after this round of the loop
        // has ended.
        cases.push_back({[v, text](SoundManager& s) { s.ReadMove(v, text.c_str(), 0); },
                         {v == 0 ? "先手" : "後手", square, "歩"}});
      }
    }
  }
  // Waits until the phrase has been played; the guard only catches a hang
  // (the recording output returns at once).
  auto wait_quiet = [&sound] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (sound.IsSpeaking() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  for (const Case& c : cases) {
    wait_quiet();
    // The count before the call is also the index of the image that the call adds.
    size_t before = out->ImageCount();
    c.call(sound);
    wait_quiet();
    std::string expected;
    // The messages are built in UTF-8; the comparison itself stays in CP932.
    for (const auto& w : c.words) expected += kvs::platform::Cp932ToUtf8(w) + " ";
    ASSERT_EQ(out->ImageCount(), before + 1) << expected;
    auto said = words_of(out->Image(before));
    ASSERT_EQ(said.size(), c.words.size()) << expected;
    for (size_t i = 0; i < said.size(); ++i) {
      std::string heard;
      for (const auto& w : said[i]) heard += kvs::platform::Cp932ToUtf8(w) + "|";
      // A piece may stand for several words when clips sound alike, so the expected word needs
      // only to be one of them. The message lists them all.
      EXPECT_EQ(said[i].count(c.words[i]), 1u) << expected << ": word " << i << " is " << heard;
    }
  }
  std::remove(cache);
}

}  // namespace
