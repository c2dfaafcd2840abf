// kvs_speak_game [-v VOICE] [-w WAVE_FOLDER] OUT.wav [RECORD]
// Speaks a game through the sound manager into one WAV file, so that a
// listener can check the voice clips: the greeting, every move of the
// record's main line (or of a short built-in game) with its piece sound,
// and the closing thanks. Phrases are separated by a short pause.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/paths.h"
#include "records/game_state.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

namespace {

// A side-pawn-capture opening, with captures (同), drops (打) and a
// promotion (成).
const char* const kShortGame[] = {
    "▲７六歩", "△３四歩", "▲２六歩", "△８四歩", "▲２五歩", "△８五歩",   "▲７八金",   "△３二金",
    "▲２四歩", "△同　歩", "▲同　飛", "△８六歩", "▲同　歩", "△同　飛",   "▲３四飛",   "△３三角",
    "▲３六飛", "△８四飛", "▲２六飛", "△２二銀", "▲８七歩打", "△２三歩打", "▲３三角成", "△同　桂",
};

// Collects the move texts by walking from the root and following child_selected at each branch, so
// only the line selected in the record is spoken. The list is empty when the file does not open,
// and *handicap then keeps the caller's value.
std::vector<std::string> RecordMoves(const char* path, int* handicap) {
  std::vector<std::string> moves;
  GameState game;
  int format = 0;
  if (!game.OpenFile(path, format, false)) return moves;
  *handicap = game.position->teaiwari;
  KifuMoveNode* node = game.record->root;
  while (node->next != nullptr && node->next->child_count > 0) {
    node = node->next->GetChild(node->next->child_selected);
    // The walk ends at the first move that is not SASHITE_NORMAL, so neither that node nor what
    // follows it is listed.
    if (node->move.type != SASHITE_NORMAL) break;
    moves.emplace_back(node->GetText().GetText());
  }
  return moves;
}

// Stores the value low byte first whatever the host's byte order, as WAV needs: 36 becomes the hex
// bytes 24 00 00 00.
void Put32(std::FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

}  // namespace

int main(int argc, char** argv) {
  int voice = 0;
  // A later source of the folder overrides an earlier one: the install folder, then
  // KVS_WAVE_FOLDER if it is compiled in, then -w.
  std::string folder = kvs::platform::JoinPath(kvs::platform::InstallFolder(), "wave");
#ifdef KVS_WAVE_FOLDER
  folder = KVS_WAVE_FOLDER;
#endif
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (std::strcmp(argv[arg], "-v") == 0) {
      voice = std::atoi(argv[arg + 1]);
    } else if (std::strcmp(argv[arg], "-w") == 0) {
      folder = argv[arg + 1];
    } else {
      break;
    }
  }
  if (arg >= argc || argc - arg > 2 || (voice != 0 && voice != 1)) {
    std::fprintf(stderr, "usage: kvs_speak_game [-v 0|1] [-w WAVE_FOLDER] OUT.wav [RECORD]\n");
    return 2;
  }
  const char* out_path = argv[arg];
  int handicap = 0;
  std::vector<std::string> moves;
  if (arg + 1 < argc) {
    moves = RecordMoves(argv[arg + 1], &handicap);
    if (moves.empty()) {
      std::fprintf(stderr, "kvs_speak_game: no moves read from %s\n", argv[arg + 1]);
      return 1;
    }
  } else {
    moves.assign(std::begin(kShortGame), std::end(kShortGame));
  }

  // Held outside the block below because the recorded images are read after the sound manager is
  // gone.
  auto recorder = std::make_shared<kvs::platform::RecordingAudioOutput>();
  {
    SoundManager sound(recorder, folder);
    if (sound.GetStartResult() != SoundManager::kRunning) {
      std::fprintf(stderr, "kvs_speak_game: the voice clips in %s are missing or damaged\n", folder.c_str());
      return 1;
    }
    sound.PlayPhrase(voice, 0);
    for (const std::string& move : moves) {
      sound.PlayClip(0);
      // A result of 0 is reported and the game goes on. The loop variable is a reference into
      // moves, so its distance from moves.data() is the index; 1 is added to count moves from one.
      if (sound.ReadMove(voice, move.c_str(), handicap) == 0)
        std::fprintf(stderr, "kvs_speak_game: not spoken: move %zu\n", static_cast<size_t>(&move - moves.data()) + 1);
    }
    sound.PlayPhrase(voice, 7);
  }  // the destructor plays out the queue

  std::vector<uint8_t> data;
  kvs::platform::WaveFormat format;
  for (const auto& image : recorder->Images()) {
    kvs::platform::WaveView view;
    // An image that does not parse adds neither sound nor pause. The single header written later
    // takes its format from the last image parsed, so joining the data relies on the images
    // sharing one format.
    if (!kvs::platform::ParseWaveImage(image.data(), image.size(), &view)) continue;
    format = view.format;
    // The pause is cut to whole sample frames so that the next phrase stays aligned: at 44100
    // bytes a second with 2-byte frames, 44100 / 4 = 11025 becomes 11024.
    data.insert(data.end(), view.data, view.data + view.data_size);
    // A pause of a quarter second after each phrase.
    data.resize(data.size() + format.avg_bytes_per_sec / 4 / format.block_align * format.block_align, 0);
  }
  std::FILE* f = std::fopen(out_path, "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "kvs_speak_game: cannot write %s\n", out_path);
    return 1;
  }
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out the 8 bytes up to and including itself: 4 for WAVE, 8 + 16 for the
  // fmt chunk and 8 for the data chunk's header make the 36.
  Put32(f, static_cast<uint32_t>(data.size() + 36));
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  uint8_t fmt[16] = {static_cast<uint8_t>(format.format_tag), 0, static_cast<uint8_t>(format.channels), 0};
  for (int i = 0; i < 4; ++i) {
    fmt[4 + i] = static_cast<uint8_t>(format.samples_per_sec >> (8 * i));
    fmt[8 + i] = static_cast<uint8_t>(format.avg_bytes_per_sec >> (8 * i));
  }
  fmt[12] = static_cast<uint8_t>(format.block_align);
  fmt[14] = static_cast<uint8_t>(format.bits_per_sample);
  std::fwrite(fmt, 1, 16, f);
  std::fwrite("data", 1, 4, f);
  Put32(f, static_cast<uint32_t>(data.size()));
  std::fwrite(data.data(), 1, data.size(), f);
  bool ok = std::fclose(f) == 0;
  std::printf("%zu moves, %zu phrases, %.1f s in %s\n", moves.size(), recorder->Images().size(),
              format.avg_bytes_per_sec ? static_cast<double>(data.size()) / format.avg_bytes_per_sec : 0.0,
              out_path);
  return ok ? 0 : 1;
}
