// The sound manager: piece sounds and spoken phrases. Every utterance is one
// phrase, a short list of clip numbers joined into one WAV image in memory
// and queued; a playback thread plays the queued images one after another.
//
// Clip numbers: 0-1 k000-k001 (piece sounds); 2-129 b (voice 0-1, clip
// 0-63); 130-361 s (voice 0-1, clip 0-115); 362-568 g (group 0-8, slot
// 0-22). The clips are WAV files in the wave folder; their data sizes are
// kept in the size cache 0cache.dat.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/locked_queue.h"
#include "platform/audio/audio_output.h"
#include "platform/thread.h"

// The 18-byte format block of a WAV file's "fmt " chunk.
struct WaveFormatEx {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// Data size of the WAV file's "data" chunk, 0 when the file cannot be read,
// is not a WAV file, has no data chunk or holds less data than it claims.
// With a format target, the "fmt " chunk's first bytes (at most 18) are
// copied into it.
int32_t GetWaveDataSize(const std::string& path, WaveFormatEx* format);
// Reads the file's "data" chunk into the buffer, at most `capacity` bytes;
// answers the bytes read, 0 on failure.
int32_t ReadWaveData(const std::string& path, uint8_t* buffer, int32_t capacity);

class SoundManager {
 public:
  static constexpr int kClipCount = 569;
  static constexpr int kCachedClipCount = 449;  // clips that exist (the g table has gaps)
  static constexpr int kCacheFileSize = 18 + 4 * kCachedClipCount;
  static constexpr int kMaxPhraseClips = 16;

  enum StartResult { kVoiceDataMissing = 0, kNoDevice = 1, kRunning = 2 };

  static constexpr int ClipB(int voice, int clip) { return 2 + 64 * voice + clip; }
  static constexpr int ClipS(int voice, int clip) { return 130 + 116 * voice + clip; }
  static constexpr int ClipG(int group, int slot) { return 362 + 23 * group + slot; }
  // Whether the clip table has a file for the number.
  static bool ClipExists(int number);
  // "k000", "b01047", "s00094", "g01020": the file name without ".wav".
  static std::string ClipName(int number);

  // The wave folder below the program's folder and the platform's audio
  // output.
  SoundManager();
  // `cache_file` empty: 0cache.dat in the wave folder when that folder is
  // writable, else in the user's cache folder.
  SoundManager(std::shared_ptr<kvs::platform::AudioOutput> output, std::string wave_folder,
               std::string cache_file = {});
  ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  int GetStartResult() const { return startResult_; }
  // Something is queued or playing. Safe from any thread.
  bool IsSpeaking() const { return playQueue_.Count() != 0 || busy_.load() != 0; }
  int QueuedCount() const { return playQueue_.Count(); }
  int Busy() const { return busy_.load(); }
  // The destructor has told the playback thread to quit once the queue is
  // played. Safe from any thread.
  bool QuitRequested() const { return quitRequested_.load(); }
  const WaveFormatEx& Format() const { return format_; }
  int32_t ClipSize(int number) const;
  const std::string& CacheFile() const { return cacheFile_; }

  // Joins the clips into one WAV image and queues it.
  void PlayClips(int count, const int* numbers);
  void PlayClip(int number) { PlayClips(1, &number); }
  // Empties the queue and cuts the sound playing now short.
  void Stop();
  // Plays a WAV file of the wave folder by name on a thread of its own,
  // without waiting and beside the phrase queue. False when there is no
  // device, the file is no WAV image, or the last such file still plays.
  bool PlayWaveFile(const std::string& name);

  // Phrase builders; voice is 0 or 1 (any other voice plays nothing).
  // Skips while speaking (answers 1); else k001 for a nonzero flag, k000 for
  // 0 (answers 0).
  int PlayPieceSound(int flag);
  // Entering byo-yomi of `seconds` (10..60 in tens) with `count` (0..10)
  // consideration units. Answers the clips queued.
  int PlayByoyomi(int voice, int seconds, int count);
  // Seconds left of a sudden-death clock (1..9, 10, 20, ..., 60). Skips
  // while speaking (answers -1); answers n when n is not spoken, else 0.
  int PlaySeconds(int voice, int n);
  // Second t of a byo-yomi period (or of a 60-second consideration unit);
  // mode is the consideration units left. Skips while speaking (answers
  // -1); answers the period without sound outside 10..60 or 0 < t < period.
  int PlayCountdown(int voice, int t, int period, int mode);
  // A consideration unit taken by side d: n units left of m. Answers the
  // clips queued.
  int PlayResultPhrase(int voice, int n, int m, int d);
  // Game phrase `slot` of `group`. Answers 1 when queued, else 0.
  int PlayPhrase(int group, int slot);
  // Reads a move text ("▲７六歩", "△同　銀不成", CP932) aloud; handicap code
  // neither 0 nor 1024 names the sides 下手 and 上手. Answers the clips
  // queued (0 for a text that does not fit the pattern).
  int ReadMove(int voice, const char* text, int handicap);

 private:
  int LoadClips();
  bool ReadSizeCache();
  void WriteSizeCache() const;
  bool PreloadClips();
  std::string ClipPath(int number) const;
  void SoundThreadProc();
  void Start();

  std::shared_ptr<kvs::platform::AudioOutput> output_;
  bool threadRunning_ = false;
  kvs::platform::Thread playbackThread_;
  // The command word and the two events live under one lock, so that a
  // phrase queued while the thread goes idle always wakes it.
  std::mutex commandMutex_;
  std::condition_variable commandChanged_;
  bool commandEvent_ = false;
  bool acknowledgeEvent_ = false;
  int32_t commandWord_ = 0;  // 2 play, 3 quit; 0 ready, 1 quit done
  LockedQueue playQueue_;
  std::string waveFolder_;
  std::string cacheFile_;
  WaveFormatEx format_;
  int32_t clipSizes_[kClipCount] = {};
  std::unique_ptr<uint8_t[]> clipBuffers_[kClipCount];
  int32_t startResult_ = kVoiceDataMissing;
  std::atomic<int32_t> busy_{0};
  std::atomic<bool> quitRequested_{false};
  // PlayWaveFile's image and thread.
  std::vector<uint8_t> fileImage_;
  std::atomic<bool> filePlaying_{false};
  kvs::platform::Thread fileThread_;
};
