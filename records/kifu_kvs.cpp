#include "records/kifu_vqk.h"

#include <cstdint>
#include <vector>

#include "records/kifu_fresh_tree.h"
#include "records/kifu_record.h"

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

namespace {

constexpr int kPositionOffset = 46;

int Word16(const unsigned char* p) { return p[0] | (p[1] << 8); }

int32_t Word32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Reads size bytes at offset into the header image; with more set the input
// must not be at its end afterwards.
bool ReadField(KifuInputStream& in, unsigned char* header, int offset, int size, bool more) {
  return in.Read(header + offset, size) == size && (!more || !in.AtEnd());
}

bool IsPieceCode(int code) {
  const int kind = code & 0x0F;
  return code < 0x20 && kind != 0 && kind != 13;
}

// The stored position from the header image: only piece codes on the board,
// no king in a hand, and no kind beyond its full set.
bool ReadStoredPosition(const unsigned char* header, KifuPosition& position) {
  const unsigned char* image = header + kPositionOffset;
  int total[9] = {};
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const int code = image[16 * rank + file];
      if (code != 0 && !IsPieceCode(code)) return false;
      position.SetSquare(file, rank, code);
      if (code != 0) ++total[UnpromotedKind(code & 0x0F)];
    }
  }
  for (int kind = 1; kind <= 8; ++kind) {
    for (int group = 0; group < 3; ++group) {
      const int n = image[16 * kind + 11 + group];
      if (kind == KOMA_OU && group != KIFU_GROUP_BOX && n != 0) return false;
      total[kind] += n;
      if (total[kind] > FullSetCount(kind)) return false;
      position.counts[group][kind] = static_cast<int8_t>(n);
    }
  }
  return true;
}

// Checks a move record before it reaches a position, and clears the fields
// of a special move (its piece keeps only the side).
bool CheckMove(KifuMove& move) {
  if (move.type != SASHITE_NORMAL) {
    move.Set(0, 0, 0, 0, KOMA_OU | (move.piece.GetValue() & KOMA_GOTE), 0, 0, move.type);
    return true;
  }
  const int piece = move.piece.GetValue();
  const int side = move.piece.GetSide();
  if (!IsPieceCode(piece) || !KifuPosition::IsSquare(move.to_file, move.to_rank)) return false;
  if (move.promote != 0 && move.promote != 1) return false;
  const int captured = move.captured.GetValue();
  if (captured != 0 && (!IsPieceCode(captured) || move.captured.GetSide() == side)) return false;
  if (move.IsDrop()) {
    return move.from_file == KIFU_SENTE_HAND + side && move.from_rank == move.piece.GetKind() &&
           move.from_rank <= KOMA_HI && move.promote == 0 && captured == 0;
  }
  return KifuPosition::IsSquare(move.from_file, move.from_rank);
}

struct KvsMove {
  KifuMove move;
  int seconds;
};

// The next record, checked; false at the end of input or for a bad record.
bool ReadCheckedMove(KifuInputStream& in, KvsMove& record) {
  record.seconds = ReadKvsMove(in, record.move);
  return record.seconds >= 0 && CheckMove(record.move);
}

}  // namespace

int KifuRecord::ReadKvs(KifuInputStream& in, bool merge) {
  KifuFreshTree tree;
  unsigned char header[KVS_HEADER_SIZE] = {};
  if (!ReadField(in, header, 0, 32, true) || !ReadField(in, header, 32, 4, true) ||
      !ReadField(in, header, 36, 4, true) || !ReadField(in, header, 40, 2, true) ||
      !ReadField(in, header, 42, 4, false) || !ReadField(in, header, kPositionOffset, 176, true) ||
      !ReadField(in, header, 222, 16, false)) {
    return -1;
  }
  tree.names[0] = Word16(header + 32) != 0 ? "翠嶺将棋" : "人間";
  tree.names[1] = Word16(header + 34) != 0 ? "翠嶺将棋" : "人間";

  KifuPosition& start = tree.Start();
  start.SetInitial(Word16(header + 44));
  start.teban = Word16(header + 42) != 0 ? 1 : 0;
  if (!ReadStoredPosition(header, start)) return -1;
  const int32_t played = Word32(header + 222);
  const int32_t total = Word32(header + 234);
  if (played < 0 || total < played) return -1;
  const KifuPosition stored = start;

  // The records up to the stored position, kept only as far as the file
  // holds them; then taken back to find the start.
  std::vector<KvsMove> moves;
  for (int32_t i = 0; i < played; ++i) {
    KvsMove record;
    if (!ReadCheckedMove(in, record)) return -1;
    if (record.move.type != SASHITE_NORMAL && (i != played - 1 || played != total)) return -1;
    moves.push_back(record);
  }
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (it->move.type != SASHITE_NORMAL) continue;
    if (start.UnmakeMove(it->move) == 0) return -1;
  }
  tree.EnterStart();

  // Replayed, every move must be legal and lead back to the stored position.
  KifuPosition forward = start;
  KifuPositionNode* at = tree.RootPosition();
  auto add = [&](const KvsMove& record) {
    if (record.move.type == SASHITE_NORMAL && forward.MakeMove(record.move) == 0) return false;
    at = at->AddMove(record.move, record.seconds, nullptr, 0, tree.table, JoinPolicy::None(), true)
             ->next;
    return true;
  };
  for (const KvsMove& record : moves) {
    if (!add(record)) return -1;
  }
  if (!forward.Equals(stored)) return -1;
  for (int32_t i = played; i < total; ++i) {
    KvsMove record;
    if (!ReadCheckedMove(in, record)) return -1;
    if (record.move.type != SASHITE_NORMAL && i != total - 1) return -1;
    if (!add(record)) return -1;
  }
  tree.InstallInto(*this, merge);
  return 0;
}

int KifuRecord::WriteKvs(KifuOutputStream&) const { return -1; }

int KifuRecord::WriteKvsPosition(KifuOutputStream&, const KifuPosition&) const { return -1; }
