// kvs_make_voice SOURCE WAVE_FOLDER [CLIP...]
// Makes the named voice clips (all of them when none is named) from the
// clip source: espeak-ng speaks each reading, sox trims the silence around
// it and brings it to the one format of every clip (22050 Hz, mono, 16-bit
// PCM); the piece sounds are plucked clicks made by sox. The build runs one
// of these per batch of clips, in parallel.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/voice/voice_source.h"

extern char** environ;

namespace {

// Runs a program found on PATH with the arguments as given (no shell).
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "kvs_make_voice: cannot run %s\n", argv[0]);
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kvs_make_voice: %s failed\n", argv[0]);
    return false;
  }
  return true;
}

// The two voices: espeak-ng's Japanese voice, low and male (0) and the
// female variant, higher (1).
std::vector<std::string> VoiceArgs(int voice) {
  if (voice == 0) return {"-v", "ja", "-p", "38", "-s", "150"};
  return {"-v", "ja+f3", "-p", "62", "-s", "150"};
}

const std::vector<std::string> kClipFormat = {"-r", "22050", "-c", "1", "-b", "16", "-e", "signed-integer"};

bool MakeClip(const kvs::voice::ClipLine& clip, const std::string& folder) {
  const std::string out = folder + "/" + clip.file + ".wav";
  const std::string part = folder + "/." + clip.file + ".part.wav";
  std::vector<std::string> sox = {"sox"};
  if (clip.voice < 0) {
    char hz[32], seconds[32], fade[32];
    std::snprintf(hz, sizeof hz, "%g", clip.click_hz);
    std::snprintf(seconds, sizeof seconds, "%g", clip.click_seconds);
    std::snprintf(fade, sizeof fade, "%g", clip.click_seconds * 0.9);
    sox.insert(sox.end(), {"-n"});
    sox.insert(sox.end(), kClipFormat.begin(), kClipFormat.end());
    sox.insert(sox.end(), {part, "synth", seconds, "pluck", hz, "fade", "q", "0", seconds, fade, "norm", "-3"});
    if (!Run(sox)) return false;
  } else {
    const std::string raw = folder + "/." + clip.file + ".raw.wav";
    std::vector<std::string> speak = {"espeak-ng"};
    std::vector<std::string> voice = VoiceArgs(clip.voice);
    speak.insert(speak.end(), voice.begin(), voice.end());
    speak.insert(speak.end(), {"-w", raw, clip.reading});
    if (!Run(speak)) return false;
    sox.push_back(raw);
    sox.insert(sox.end(), kClipFormat.begin(), kClipFormat.end());
    // Silence trimmed at both ends, then a short lead and a pause after the
    // word, so that the clips of a phrase follow each other naturally.
    sox.insert(sox.end(), {part, "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01", "0.5%",
                           "reverse", "norm", "-3", "pad", "0.02", "0.08"});
    bool ok = Run(sox);
    std::remove(raw.c_str());
    if (!ok) return false;
  }
  if (std::rename(part.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "kvs_make_voice: cannot write %s\n", out.c_str());
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kvs_make_voice SOURCE WAVE_FOLDER [CLIP...]\n");
    return 2;
  }
  std::vector<kvs::voice::ClipLine> clips;
  std::string error;
  if (!kvs::voice::ReadClipSourceFile(argv[1], &clips, &error)) {
    std::fprintf(stderr, "kvs_make_voice: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::map<std::string, const kvs::voice::ClipLine*> by_name;
  for (const auto& clip : clips) by_name[clip.file] = &clip;
  std::vector<const kvs::voice::ClipLine*> wanted;
  if (argc == 3) {
    for (const auto& clip : clips) wanted.push_back(&clip);
  }
  for (int i = 3; i < argc; ++i) {
    auto it = by_name.find(argv[i]);
    if (it == by_name.end()) {
      std::fprintf(stderr, "kvs_make_voice: no clip %s in %s\n", argv[i], argv[1]);
      return 1;
    }
    wanted.push_back(it->second);
  }
  for (const auto* clip : wanted) {
    if (!MakeClip(*clip, argv[2])) {
      std::fprintf(stderr, "kvs_make_voice: %s (line %d) failed\n", clip->file.c_str(), clip->line);
      return 1;
    }
  }
  return 0;
}
