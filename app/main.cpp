// kvshogi program entry. The game window is not built yet: for now the
// program reports what is available and what is still missing.
#include <cstdio>
#include <string>

#include "platform/charset.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::string status = kvs::platform::Cp932ToUtf8(
      "kvshogi: 将棋の対局・棋譜ソフト\n"
      "This build has the record library only (strings, numerals).\n"
      "Not there yet: the board window, the thinking engine, the mate solvers,\n"
      "training modes, record files and sound.\n");
  std::fputs(status.c_str(), stdout);
  return 0;
}
