/*
 * Gives the even start's SFEN and picks an opening book by recounting the box on a copy of the
 * position.
 */
#include "tools/kvthink/sfen_position.h"

namespace kvs::kvthink {

const char kStartSfen[] = "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1";

int BookOfPosition(const KifuPosition& position) {
  KifuPosition copy = position;
  copy.Recount();
  for (int kind = 1; kind <= 8; ++kind) {
    if (copy.counts[KIFU_GROUP_BOX][kind] != 0) return 1;
  }
  return 0;
}

}  // namespace kvs::kvthink
