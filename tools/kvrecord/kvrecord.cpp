// kvrecord: record files from the command line, without the game window:
//   kvrecord                says how to use it
//   kvrecord RECORD         shows a record (any format the program reads) as KIF
//   kvrecord IN OUT         converts a record; formats follow the extensions
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "records/game_state.h"

namespace {

void PutUtf8(const char* cp932, FILE* to) {
  std::fputs(kvs::platform::Cp932ToUtf8(cp932).c_str(), to);
}

int Usage() {
  PutUtf8(
      "kvrecord: 棋譜ファイルの表示と変換\n"
      "Reads KIF, BKF, KI2, CSA, VQK, CKF, KVS and VQF; writes KIF, BKF, KI2, CSA, VQK and CKF.\n"
      "\n"
      "Usage: kvrecord RECORD      show a record as KIF\n"
      "       kvrecord IN OUT      convert a record (formats by extension)\n",
      stdout);
  return 0;
}

bool Open(GameState& game, const char* path) {
  int format = 0;
  if (game.OpenFile(path, format, false)) return true;
  std::fprintf(stderr, "kvrecord: cannot read %s as a record\n", path);
  return false;
}

// $TMPDIR when set and not empty, else /tmp; without trailing slashes.
std::string TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int Show(const char* path) {
  GameState game;
  if (!Open(game, path)) return 1;
  const std::string folder = TemporaryFolder();
  const std::string pattern = (folder == "/" ? "" : folder) + "/kvrecord-XXXXXX.kif";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  char* temporary = name.data();
  int fd = mkstemps(temporary, 4);
  if (fd < 0) {
    std::fprintf(stderr, "kvrecord: cannot make a temporary file in %s\n", folder.c_str());
    return 1;
  }
  close(fd);
  int format = KIFU_FORMAT_KIF;
  bool saved = game.SaveFile(temporary, format);
  std::ifstream in(temporary, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(temporary);
  if (!saved) return 1;
  std::string shown;
  for (char c : text) {
    if (c != '\r') shown += c;
  }
  std::fputs(kvs::platform::Cp932ToUtf8(shown).c_str(), stdout);
  return 0;
}

int Convert(const char* in_path, const char* out_path) {
  GameState game;
  if (!Open(game, in_path)) return 1;
  int format = 0;
  if (!game.SaveFile(out_path, format)) {
    std::fprintf(stderr, "kvrecord: cannot write %s (unknown or read-only format, or a write error)\n",
                 out_path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return Show(argv[1]);
  if (argc == 3) return Convert(argv[1], argv[2]);
  return Usage();
}
