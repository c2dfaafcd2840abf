#include "records/kifu_vqk.h"

namespace {

// Move types of the end codes 0 to 8; code 9 depends on the piece's side.
constexpr int kEndCodeTypes[9] = {
    SASHITE_NORMAL, SASHITE_TORYO,       SASHITE_CHUDAN, SASHITE_MATTA,     SASHITE_KACHI,
    SASHITE_KIREMAKE, SASHITE_HANSOKUMAKE, SASHITE_MAKE, SASHITE_SENNICHITE,
};

}  // namespace

int ReadKvsMove(KifuInputStream& in, KifuMove& move) {
  unsigned char bytes[KVS_MOVE_SIZE];
  if (in.Read(bytes, KVS_MOVE_SIZE) != KVS_MOVE_SIZE) return -1;
  const KomaCode piece = bytes[4];
  int type = SASHITE_NORMAL;
  const int end_code = bytes[7];
  if (end_code < 9) {
    type = kEndCodeTypes[end_code];
  } else if (end_code == 9) {
    type = piece.GetSide() == 1 ? SASHITE_SENNICHITE_GOTEOUTE : SASHITE_SENNICHITE_SENTEOUTE;
  }
  move.Set(bytes[0], bytes[1], bytes[2], bytes[3], piece, bytes[5], bytes[6], type);
  return bytes[8] | (bytes[9] << 8);
}
