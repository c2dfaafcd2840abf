/*
 * Builds start positions, compares and hashes positions, and edits a board kept as one flat cell
 * array inside a wall border, next to piece counts for two hands and the piece box. SetInitial
 * copies the even start and moves the pieces named by a handicap code into the box; Recount works
 * the other way and derives box and code from board and hands. The edit methods write cells and
 * counts directly and leave teaiwari alone, so a caller that needs it current runs Recount after
 * them.
 */
#include "records/kifu_position.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "records/joseki_zobrist.h"

namespace {

using Board = std::array<uint8_t, 121>;

// Every cell starts as wall and the inner 81 are then cleared, which leaves the border in place.
// back has an unused entry 0 so that a file number indexes it directly, and its order reads the
// same from both ends, so it serves both sides.
constexpr Board MakeEvenStart() {
  Board b{};
  for (uint8_t& c : b) c = KOMA_WALL;
  for (int r = 1; r <= 9; ++r) {
    for (int f = 1; f <= 9; ++f) b[KifuPosition::SquareIndex(f, r)] = 0;
  }
  const int back[10] = {0, KOMA_KY, KOMA_KE, KOMA_GI, KOMA_KI, KOMA_OU,
                        KOMA_KI, KOMA_GI, KOMA_KE, KOMA_KY};
  for (int f = 1; f <= 9; ++f) {
    b[KifuPosition::SquareIndex(f, 1)] = static_cast<uint8_t>(KOMA_GOTE | back[f]);
    b[KifuPosition::SquareIndex(f, 3)] = KOMA_GOTE | KOMA_FU;
    b[KifuPosition::SquareIndex(f, 7)] = KOMA_FU;
    b[KifuPosition::SquareIndex(f, 9)] = static_cast<uint8_t>(back[f]);
  }
  // These two kinds differ between left and right, so each side's are set by hand. They mirror
  // through 10 - file and 10 - rank: 2,2 answers to 8,8 and 8,2 to 2,8.
  b[KifuPosition::SquareIndex(2, 2)] = KOMA_GOTE | KOMA_KA;
  b[KifuPosition::SquareIndex(8, 2)] = KOMA_GOTE | KOMA_HI;
  b[KifuPosition::SquareIndex(2, 8)] = KOMA_HI;
  b[KifuPosition::SquareIndex(8, 8)] = KOMA_KA;
  return b;
}

constexpr Board kEvenStart = MakeEvenStart();

// The piece each handicap bit removes: square and kind.
struct Removal {
  int file;
  int rank;
  int kind;
};
// The index is the bit number, so the order must follow the TEAI codes: bit 8 (256) takes the
// piece on 2,2. Bits 0 to 9 clear gote's squares; bit 10 takes sente's king from 5,9.
constexpr Removal kRemovals[11] = {
    {1, 1, KOMA_KY}, {9, 1, KOMA_KY}, {2, 1, KOMA_KE}, {8, 1, KOMA_KE},
    {3, 1, KOMA_GI}, {7, 1, KOMA_GI}, {4, 1, KOMA_KI}, {6, 1, KOMA_KI},
    {2, 2, KOMA_KA}, {8, 2, KOMA_HI}, {5, 9, KOMA_OU},
};

constexpr int kStandardCodes[] = {TEAI_HIRATE, TEAI_KYO,     TEAI_KAKU,     TEAI_HISHA,
                                  TEAI_HIKYO,  TEAI_NIMAI,   TEAI_YONMAI,   TEAI_ROKUMAI,
                                  TEAI_HACHIMAI, TEAI_JUMAI, TEAI_TSUME};

// Hash rows of the kinds (-1 for no piece), and hand entry bases by kind for
// the side to move; the other side's bases are 38 further on.
constexpr int kHashRow[16] = {-1, 6, 5, 4, 3, 2, 1, 0, 7, 13, 12, 11, 10, -1, 9, 8};
// The bases start at 2268, behind 28 board rows of 81 entries, and leave one entry per possible
// count: kind 7 has 2268 and 2269, kind 1 has 2288 to 2305. That makes 38 entries a side, hence
// the offset below.
constexpr int kHandBase[8] = {0, 2288, 2284, 2280, 2276, 2272, 2270, 2268};
constexpr int kOtherHandOffset = 38;

int8_t ClampCount(int n) { return static_cast<int8_t>(std::clamp(n, -128, 127)); }

// The sum is formed as int and then clamped, so a count stops at 127 instead of wrapping to a
// negative number.
void AddCount(int8_t& count, int n) { count = ClampCount(count + n); }

}  // namespace

KifuPosition::KifuPosition() : counts{}, teban(0), teaiwari(0) {
  for (int i = 0; i < 121; ++i) board[i] = KOMA_WALL;
  for (int r = 1; r <= 9; ++r) {
    for (int f = 1; f <= 9; ++f) board[SquareIndex(f, r)] = 0;
  }
}

// Bits above 10 remove nothing but are still stored in teaiwari, so TEAI_SONOTA gives the full
// even start with gote to move. With 768, bits 8 and 9 move two of gote's pieces into the box.
void KifuPosition::SetInitial(int code) {
  for (int i = 0; i < 121; ++i) board[i] = kEvenStart[static_cast<size_t>(i)];
  std::memset(counts, 0, sizeof(counts));
  for (int bit = 0; bit < 11; ++bit) {
    if ((code & (1 << bit)) == 0) continue;
    const Removal& r = kRemovals[bit];
    SetSquare(r.file, r.rank, 0);
    ++counts[KIFU_GROUP_BOX][r.kind];
  }
  teaiwari = code;
  teban = (code == TEAI_HIRATE || code == TEAI_TSUME) ? 0 : 1;
}

void KifuPosition::CopyFrom(const KifuPosition& source) { *this = source; }

bool KifuPosition::Equals(const KifuPosition& other) const {
  return std::memcmp(board, other.board, sizeof(board)) == 0 &&
         std::memcmp(counts, other.counts, sizeof(counts)) == 0 && teban == other.teban;
}

void KifuPosition::ComputeHash(uint32_t hash[2]) const {
  hash[0] = 0;
  hash[1] = 0;
  auto add = [hash](int entry) {
    hash[0] ^= JosekiZobrist[entry][0];
    hash[1] ^= JosekiZobrist[entry][1];
  };
  // Pieces of the side to move use rows 0 to 13 and the other side's use 14 to 27, with the board
  // turned when gote moves. Gote's own piece on 3,4 then counts as standing on 7,6, so a position
  // and its colour-swapped mirror get the same key.
  const int mover = teban == 1 ? 1 : 0;
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      int row = kHashRow[k.GetKind()];
      if (row < 0) continue;
      if (k.GetSide() != mover) row += 14;
      const int f = mover == 1 ? 10 - file : file;
      const int r = mover == 1 ? 10 - rank : rank;
      add(81 * row + 9 * (r - 1) + (f - 1));
    }
  }
  // Only the two hands enter the key. The piece box does not, although Equals compares it.
  for (int group = 0; group < 2; ++group) {
    const int offset = group == mover ? 0 : kOtherHandOffset;
    for (int kind = 1; kind <= 7; ++kind) {
      const int n = counts[group][kind];
      if (n <= 0) continue;
      // A count beyond the full set (only in a broken position) shares the
      // kind's last entry rather than reading into the next kind's.
      add(kHandBase[kind] + offset + std::min(n, FullSetCount(kind)) - 1);
    }
  }
}

// Only the side bit is stripped. A promoted kind is above 8 and gives 0, not the count of its
// unpromoted form.
int KifuPosition::GetHandCount(int group, int kind) const {
  kind &= ~KOMA_GOTE;
  if (group < 0 || group > 2 || kind < 0 || kind > 8) return 0;
  return counts[group][kind];
}

void KifuPosition::ExportEngineBoard(EngineBoardImage& image) const {
  std::memset(image.bytes, 0xFF, sizeof(image.bytes));
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      image.bytes[EngineBoardImage::Square(file, rank)] = GetSquare(file, rank).GetValue();
    }
  }
  for (int kind = 1; kind <= 8; ++kind) {
    for (int group = 0; group < 3; ++group) {
      image.bytes[EngineBoardImage::Count(group, kind)] =
          static_cast<uint8_t>(counts[group][kind]);
    }
  }
}

// The box is what remains of the full set after hands and board, with promoted pieces counted as
// their base kind. It goes negative when a position holds too many of a kind, and the code then
// becomes TEAI_SONOTA.
void KifuPosition::Recount() {
  int box[9] = {};
  for (int kind = 1; kind <= 8; ++kind) {
    box[kind] = FullSetCount(kind) - counts[KIFU_GROUP_SENTE][kind] - counts[KIFU_GROUP_GOTE][kind];
  }
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      if (!k.IsEmpty()) --box[UnpromotedKind(k.GetKind())];
    }
  }
  for (int kind = 1; kind <= 8; ++kind) counts[KIFU_GROUP_BOX][kind] = ClampCount(box[kind]);

  // Pairs of bits for the kinds that come in pairs; one bit for the rest.
  int code = 0;
  if (box[KOMA_FU] != 0) code |= TEAI_SONOTA;
  struct PairBits {
    int kind;
    int bits;
  };
  const PairBits pairs[] = {{KOMA_KY, 1}, {KOMA_KE, 4}, {KOMA_GI, 16}, {KOMA_KI, 64}};
  // Only the number missing matters, not which square is bare: one missing KOMA_KY gives 1 whether
  // it left file 1 or 9. Two missing give 3, and with 256 and 512 added that is 771, TEAI_YONMAI.
  for (const PairBits& p : pairs) {
    const int n = box[p.kind];
    if (n == 1) {
      code |= p.bits;
    } else if (n == 2) {
      code |= p.bits | (p.bits << 1);
    } else if (n != 0) {
      code |= TEAI_SONOTA;
    }
  }
  const PairBits singles[] = {{KOMA_KA, 256}, {KOMA_HI, 512}, {KOMA_OU, 1024}};
  for (const PairBits& s : singles) {
    const int n = box[s.kind];
    if (n == 1) {
      code |= s.bits;
    } else if (n != 0) {
      code |= TEAI_SONOTA;
    }
  }
  // Single bits can add up to a set that is no listed handicap, such as 4 for one missing KOMA_KE;
  // these become TEAI_SONOTA as well.
  if (std::find(std::begin(kStandardCodes), std::end(kStandardCodes), code) ==
      std::end(kStandardCodes)) {
    code = TEAI_SONOTA;
  }
  teaiwari = code;
}

// All checks come before the first write, so a refusal leaves the position as it was. For a hand
// or the box, the file picks the row of counts and the rank carries the unpromoted kind.
bool KifuPosition::ApplyEditMove(const KifuMove& move) {
  const int ff = move.from_file;
  const int fr = move.from_rank;
  const int tf = move.to_file;
  const int tr = move.to_rank;
  const bool from_square = IsSquare(ff, fr);
  const bool to_square = IsSquare(tf, tr);
  const bool from_store = ff >= KIFU_SENTE_HAND && ff <= KIFU_PIECE_BOX && fr >= 1 && fr <= 8;
  const bool to_store = tf >= KIFU_SENTE_HAND && tf <= KIFU_PIECE_BOX && tr >= 1 && tr <= 8;
  if ((!from_square && !from_store) || (!to_square && !to_store)) return false;

  const KomaCode piece = move.piece;
  // A king never goes into a hand.
  if (piece.GetKind() == KOMA_OU && (tf == KIFU_SENTE_HAND || tf == KIFU_GOTE_HAND)) return false;

  if (from_store) {
    if (ff == tf) return false;
    if (counts[ff - KIFU_SENTE_HAND][fr] < 1) return false;
    if (piece.IsEmpty() || UnpromotedKind(piece.GetKind()) != fr) return false;
  } else {
    if (ff == tf && fr == tr) {
      // Same square: turn the piece over.
      if (move.promote == 0) return false;
      const KomaCode here = GetSquare(ff, fr);
      if (here.IsEmpty()) return false;
      const int kind = here.GetKind();
      // Adding 8 under a five-bit mask steps through promotion and side: value 3 goes to 11, 19,
      // 27 and back to 3. KOMA_KI and KOMA_OU have no promoted form, so they step by 16 and only
      // change side.
      const int step = (kind == KOMA_KI || kind == KOMA_OU) ? 16 : 8;
      SetSquare(ff, fr, (here.GetValue() + step) & 0x1F);
      return true;
    }
    if (GetSquare(ff, fr) != piece || piece.IsEmpty()) return false;
  }

  // What the destination gives up must be what the move names.
  KomaCode displaced = 0;
  if (to_square) {
    displaced = GetSquare(tf, tr);
    if (displaced != move.captured) return false;
  } else {
    if (!move.captured.IsEmpty()) return false;
    if (tr != UnpromotedKind(piece.GetKind())) return false;
    if (counts[tf - KIFU_SENTE_HAND][tr] >= 127) return false;
  }
  const bool displaces = !displaced.IsEmpty();
  const int displaced_kind = UnpromotedKind(displaced.GetKind());
  // A displaced piece goes back to the store the new piece came from. A king may therefore be
  // displaced only by a piece from the box, and the limit of 127 keeps the int8_t count from
  // overflowing.
  if (from_store && displaces) {
    if (displaced_kind == KOMA_OU && ff != KIFU_PIECE_BOX) return false;
    if (counts[ff - KIFU_SENTE_HAND][displaced_kind] >= 127) return false;
  }

  // Source.
  if (from_square) {
    // Between two squares this is a swap: the displaced piece lands on the source. When the piece
    // goes to a store, displaced is empty and the source is cleared.
    SetSquare(ff, fr, displaced);
  } else {
    --counts[ff - KIFU_SENTE_HAND][fr];
    if (displaces) ++counts[ff - KIFU_SENTE_HAND][displaced_kind];
  }
  // Destination.
  if (to_square) {
    SetSquare(tf, tr, piece);
  } else {
    ++counts[tf - KIFU_SENTE_HAND][tr];
  }
  return true;
}

void KifuPosition::Flip() {
  // Cells are overwritten in the order they are visited, so the reads need an untouched copy. Box
  // and teban stay as they are.
  KifuPosition old = *this;
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      KomaCode k = old.GetSquare(10 - file, 10 - rank);
      // An empty cell must stay 0; toggling the side bit on it would leave a value that is neither
      // empty nor a piece.
      if (!k.IsEmpty()) k = k.GetValue() ^ KOMA_GOTE;
      SetSquare(file, rank, k);
    }
  }
  for (int kind = 1; kind <= 8; ++kind) {
    std::swap(counts[KIFU_GROUP_SENTE][kind], counts[KIFU_GROUP_GOTE][kind]);
  }
}

void KifuPosition::BoardToHand(int side) {
  if (side != 0 && side != 1) return;
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      // Kings stay on the board because a hand cannot hold one.
      if (k.IsEmpty() || k.GetKind() == KOMA_OU) continue;
      AddCount(counts[side][UnpromotedKind(k.GetKind())], 1);
      SetSquare(file, rank, 0);
    }
  }
}

void KifuPosition::HandToHand(int side) {
  if (side != 0 && side != 1) return;
  for (int kind = 1; kind <= 7; ++kind) {
    AddCount(counts[side][kind], counts[1 - side][kind]);
    counts[1 - side][kind] = 0;
  }
}
