// Voice clips unpacked from the sound archive.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/updater/updater_test_support.h"
#include "updater/update_result.h"
#include "updater/update_steps.h"

namespace {

using namespace updatertest;
using namespace kvs::updater;

// Lower-case filler cannot be mistaken for the start of another "RIFF". The result is size + 8
// bytes long.
std::string Chunk(uint32_t size, char fill) {
  std::string c = "RIFF";
  Put32(&c, size);
  c += std::string(size, fill);
  return c;
}

std::string ClipName(int i) {
  // "wave/00035.wav" takes 14 characters and the NUL, so 16 bytes hold five digits.
  char name[16];
  std::snprintf(name, sizeof name, "wave/%05d.wav", i);
  return name;
}

TEST(ExtractVoices, NumbersClipsSkipping35AndStopsAt191) {
  TempInstall dir;
  // Broken starts of "RIFF" that the scan has to pass over.
  std::string archive = "MZ header bytes R RI RIF ";
  // Each chunk has its own length, 10 to 201 bytes, so the checks below can tell which chunk went
  // into which clip.
  for (int i = 0; i < 192; ++i) archive += Chunk(static_cast<uint32_t>(10 + i), static_cast<char>('a' + i % 26)) + "pad";
  WriteText(dir.In("Sound.dll"), archive);
  std::string log = "head";
  EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdOk);
  EXPECT_EQ(log, "head\r\n\t音声ファイル");
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.In("wave"))) {
    (void)e;
    ++files;
  }
  // Numbers 0 to 190 without 35 make 190 clips; the last two of the 192 chunks are not written.
  EXPECT_EQ(files, 190u);
  EXPECT_FALSE(fs::exists(dir.In(ClipName(35))));
  EXPECT_EQ(ReadText(dir.In(ClipName(0))), Chunk(10, 'a'));
  // From the gap on, numbers run one ahead of the chunks: clip 36 holds chunk 35, which is 45
  // bytes of 'j'.
  EXPECT_EQ(ReadText(dir.In(ClipName(36))), Chunk(10 + 35, static_cast<char>('a' + 35 % 26)));  // 36th chunk
  EXPECT_EQ(ReadText(dir.In(ClipName(190))), Chunk(10 + 189, static_cast<char>('a' + 189 % 26)));
}

TEST(ExtractVoices, ScanDoesNotRetryTheByteThatBrokeAMatch) {
  TempInstall dir;
  // "RRIFF": the second R breaks the first match and is not tried itself.
  WriteText(dir.In("Sound.dll"), "RR" + Chunk(4, 'x').substr(1) + Chunk(3, 'y'));
  std::string log;
  EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdOk);
  // The x chunk is lost with the broken match, so the y chunk gets number 0 and there is no second
  // clip.
  EXPECT_EQ(ReadText(dir.In(ClipName(0))), Chunk(3, 'y'));
  EXPECT_FALSE(fs::exists(dir.In(ClipName(1))));
}

TEST(ExtractVoices, DamagedArchivesEndWithTwoAndKeepWholeClips) {
  TempInstall dir;
  struct Case {
    std::string tail;
    const char* what;
  } cases[] = {
      {Chunk(1048577, 'z'), "size above 1 MiB"},
      {Chunk(100, 'z').substr(0, 60), "cut inside the data"},
      {"RIFF\x01\x02", "cut inside the size"},
  };
  for (const Case& c : cases) {
    // Clips from the previous case would otherwise pass for new ones.
    fs::remove_all(dir.In("wave"));
    // The second chunk is exactly 1 MiB, the largest size accepted; one byte more is the first
    // damaged case.
    WriteText(dir.In("Sound.dll"), Chunk(5, 'a') + Chunk(1048576, 'b') + c.tail);
    std::string log;
    EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdUnexpected) << c.what;
    // The log line is added only when the whole archive went through, even though two clips were
    // kept.
    EXPECT_EQ(log, "") << c.what;
    EXPECT_EQ(ReadText(dir.In(ClipName(0))), Chunk(5, 'a'));
    EXPECT_EQ(ReadText(dir.In(ClipName(1))).size(), 1048576u + 8u);
    EXPECT_FALSE(fs::exists(dir.In(ClipName(2)))) << c.what;  // a half-written clip is removed
  }
}

TEST(ExtractVoices, NoArchiveIsNothingToDoAndUnwritableClipsAre16) {
  TempInstall dir;
  std::string log;
  EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdOk);
  EXPECT_EQ(log, "");
  EXPECT_FALSE(fs::exists(dir.In("wave")));
  // Called directly, a missing archive is an error; ExtractVoices is what treats it as nothing to
  // do.
  EXPECT_EQ(ExtractRiffChunks(dir.In("Sound.dll"), dir.In("wave")), kUpdAccessDenied);

  WriteText(dir.In("Sound.dll"), Chunk(3, 'a') + Chunk(3, 'b'));
  // A clip name taken by a link leading out is not written through.
  fs::create_directories(dir.In("wave"));
  fs::create_symlink(dir.sentinel(), dir.In(ClipName(1)));
  EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdAccessDenied);
  EXPECT_EQ(log, "");
  EXPECT_EQ(ReadText(dir.sentinel()), "sentinel");
  // The wave folder as a link leading out is refused.
  fs::remove_all(dir.In("wave"));
  fs::create_directories(dir.Outside("elsewhere"));
  fs::create_symlink(dir.Outside("elsewhere"), dir.In("wave"));
  EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdAccessDenied);
  EXPECT_TRUE(fs::is_empty(dir.Outside("elsewhere")));
  // A write that fails part way: 16 and no half clip.
  fs::remove(dir.In("wave"));
  // The first clip's 11 bytes fit under the limit of 1000, the second's 5008 do not. The archive
  // is written before the limit applies.
  WriteText(dir.In("Sound.dll"), Chunk(3, 'a') + Chunk(5000, 'b'));
  {
    FileSizeLimit limit(1000);
    EXPECT_EQ(ExtractVoices(dir.install(), &log), kUpdAccessDenied);
  }
  EXPECT_TRUE(fs::exists(dir.In(ClipName(0))));
  EXPECT_FALSE(fs::exists(dir.In(ClipName(1))));
}

}  // namespace
