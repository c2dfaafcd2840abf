// kvthink: the engine on standard input and output, one command a line
// (position, setoption, go, quit), for matches driven from outside.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "player/thinking_engine.h"
#include "tools/kvthink/think_session.h"

#ifndef KVS_DEFAULT_DATA_FOLDER
// Used when --data is not given; a build that defines the macro itself keeps its own value.
#define KVS_DEFAULT_DATA_FOLDER ""
#endif

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: kvthink [--data FOLDER] [--no-book]\n"
               "  FOLDER holds data/t2_0.sdb and joseki/ (default: the build's program folder)\n");
}

}  // namespace

int main(int argc, char** argv) {
  kvs::kvthink::SessionSettings settings;
  settings.data_folder = KVS_DEFAULT_DATA_FOLDER;
  for (int i = 1; i < argc; ++i) {
    // --data as the last argument has no value to take, fails this test and ends in the usage text
    // with status 2.
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      settings.data_folder = argv[++i];
    } else if (std::strcmp(argv[i], "--no-book") == 0) {
      settings.use_book = false;
    } else {
      Usage();
      return 2;
    }
  }
  // Declared before the session, so destroyed after it: the session's destructor still calls the
  // engine.
  ThinkingEngine engine;
  kvs::kvthink::ThinkSession session(engine, settings, [&engine](int32_t* depth, int64_t* nodes) {
    *depth = engine.LastThink().depth;
    *nodes = engine.LastThink().nodes;
  });
  std::string line;
  bool quit = false;
  // End of input ends the loop as quit does, and both let the session shut the engine down.
  while (!quit && std::getline(std::cin, line)) {
    const std::string answer = session.Handle(line, &quit);
    if (!answer.empty()) {
      std::fputs(answer.c_str(), stdout);
      std::fputc('\n', stdout);
      // A pipe is buffered, so a waiting driver would not see the answer without this.
      std::fflush(stdout);
    }
  }
  return 0;
}
