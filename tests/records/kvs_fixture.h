// KVS game files for tests, laid out byte by byte from the file's layout.
// Fields the reader ignores are filled with bytes it must not use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/kifu_move.h"
#include "records/kifu_position.h"

namespace testutil {

struct KvsRecord {
  KifuMove move;
  int end_code = 0;
  int seconds = 0;
};

struct KvsFile {
  int sente_player = 0;
  int gote_player = 0;
  KifuPosition stored;  // board, hands, box, side to move and handicap code
  int32_t played = 0;
  int32_t total = -1;  // -1: the number of records
  std::vector<KvsRecord> records;

  std::string Bytes() const {
    std::string b(238, '\xA5');
    auto put16 = [&b](size_t at, int v) {
      b[at] = static_cast<char>(v & 0xFF);
      b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&b](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put16(32, sente_player);
    put16(34, gote_player);
    put16(42, stored.teban);
    put16(44, stored.teaiwari);
    EngineBoardImage image;
    stored.ExportEngineBoard(image);
    b.replace(46, 176, reinterpret_cast<const char*>(image.bytes), 176);
    put32(222, static_cast<uint32_t>(played));
    put32(234, static_cast<uint32_t>(total >= 0 ? total : static_cast<int32_t>(records.size())));
    for (const KvsRecord& r : records) {
      const KifuMove& m = r.move;
      const int fields[8] = {m.from_file,         m.from_rank,          m.to_file, m.to_rank,
                             m.piece.GetValue(), m.captured.GetValue(), m.promote, r.end_code};
      for (int v : fields) b.push_back(static_cast<char>(v));
      // Only the low 16 bits of the seconds word count.
      const uint32_t seconds = static_cast<uint32_t>(r.seconds & 0xFFFF) | 0x5A5A0000u;
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((seconds >> (8 * i)) & 0xFF));
      b.append(4, '\xC3');
    }
    return b;
  }
};

}  // namespace testutil
