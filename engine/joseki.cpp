/*
 * Finds the opening-book moves stored for a position and draws one of them at random by weight. A
 * position is encoded from the mover's side into bytes sorted within each piece group, then hashed
 * into two 32-bit keys that select a bucket and a record of the loaded book. A choice narrows that
 * record's moves by the strategy mask, matches them against the generated moves and leaves out
 * those that cannot be played. JosekiInit has to succeed before a lookup can find anything, and
 * the pointers a lookup hands out refer to the book's own arrays.
 */
#include "engine/joseki.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/monotonic_clock.h"
#include "engine/move_generation.h"
#include "engine/position_key.h"
#include "engine/strategy.h"
#include "engine/trace_output.h"
#include "records/joseki_zobrist.h"

namespace book = kvs::book;

namespace {

// Id slots of the piece groups in hashing order: rook, bishop, gold, silver,
// knight, lance, pawn, king.
struct Group {
  int first;
  int count;
  int promoted_row;  // the row of the promoted piece, -1 when it has none
};
// A group's index here is also the hash row of its unpromoted pieces, 0 to 7; promoted pieces use
// rows 8 to 13. That makes 14 rows of 81 squares for a side, so both sides fill entries 0 to 2267
// and the hand entries start at 2268. Reordering the groups would change the keys, and positions
// in existing books would no longer be found.
constexpr Group kGroups[8] = {{2, 2, 8},   {4, 2, 9},   {6, 4, -1},  {10, 4, 10},
                              {14, 4, 11}, {18, 4, 12}, {22, 18, 13}, {0, 2, -1}};

// First hand entry of each kind (rook .. pawn) for the mover; the
// opponent's lie 38 entries further.
constexpr int kHandStart[7] = {2268, 2270, 2272, 2276, 2280, 2284, 2288};
// 38 is the number of hand entries of one side: 2 + 2 + 4 + 4 + 4 + 4 + 18.
constexpr int kOpponentHandOffset = 2306 - 2268;

// Engine kind (1 rook .. 7 pawn, 8 king) of each group.
constexpr int kGroupKind[8] = {EKOMA_HI, EKOMA_KA, EKOMA_KI, EKOMA_GI, EKOMA_KE, EKOMA_KY, EKOMA_FU, EKOMA_OU};

}  // namespace

int JosekiInit(const char* path, JosekiBook** out) {
  *out = nullptr;
  const int64_t start = MonotonicMs();
  std::vector<uint8_t> data;
  if (path == nullptr || !book::ReadWholeFile(path, &data)) {
    TraceLog("jouseki: can't open data-file:%s\n", path == nullptr ? "" : path);
    return JOSEKI_CANNOT_OPEN;
  }
  JosekiBook* loaded = new (std::nothrow) JosekiBook;
  if (loaded == nullptr) {
    TraceLog("jouseki: memory allocation failed\n");
    return JOSEKI_NO_MEMORY;
  }
  book::ReadOptions options;
  // With lenient reading a book that was cut short still loads: the cut is logged below and the
  // result remains JOSEKI_LOADED.
  options.lenient = true;
  // Each failing case frees the new book before it returns, and *out keeps the null set at the
  // start.
  switch (book::ParseBook(data.data(), data.size(), options, &loaded->image)) {
    case book::BookStatus::kOk:
      break;
    case book::BookStatus::kNoMemory:
      delete loaded;
      TraceLog("jouseki: memory allocation failed\n");
      return JOSEKI_NO_MEMORY;
    case book::BookStatus::kNotBook:
    case book::BookStatus::kDamaged:
      delete loaded;
      TraceLog("jouseki: format mismatch\n");
      return JOSEKI_NOT_BOOK;
  }
  TraceLog("jouseki file's version is %d\n", loaded->image.version);
  if (loaded->image.cut_short) TraceLog("error! file size is too short!\n");
  const int64_t ms = MonotonicMs() - start;
  // The time is cut down to whole tens, so 47 ms is logged as 40.
  TraceLog("JosekiInit: int costs %d milliseconds to load a joseki file.\n", static_cast<int>(ms / 10 * 10));
  *out = loaded;
  return JOSEKI_LOADED;
}

// Pointers obtained from JosekiLookup die with the book.
void JosekiFree(JosekiBook* book) { delete book; }

// Writes 40 piece bytes, then 5 bytes of promotion flags. A board byte is 10 * row + column, plus
// 0x80 for an opponent's piece. Columns run from 0 to 8, which leaves the last digit 9 free to
// mark a piece in hand; 255 remains for an id that is neither on the board nor in hand.
void JosekiEncodePosition(const EnginePosition* p, uint8_t out[JOSEKI_ENCODING_SIZE]) {
  const int mover = p->teban == 1 ? 1 : 0;
  uint8_t bytes[PIECE_ID_COUNT];
  uint8_t flags[PIECE_ID_COUNT];
  std::memset(bytes, 255, sizeof(bytes));
  std::memset(flags, 0, sizeof(flags));
  // Pieces in hand carry no owner: of one kind, in id order, the first as
  // many as the first player holds are his.
  int sente_left[9] = {};
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) sente_left[kind] = p->mochigoma[0][kind];
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    if (k.file >= 1 && k.file <= 9) {
      const int owner = EngineOwnerSide(k.code);
      // The board is turned around for the second player, so a position and its mirror image share
      // one encoding. The mover's piece on file 7, rank 7 gives 10 * 6 + 6 = 66 for the first
      // player, and so does file 3, rank 3 for the second. An opponent's piece on that square
      // gives 194.
      const int f = mover == 0 ? k.file - 1 : 9 - k.file;
      const int r = mover == 0 ? k.rank - 1 : 9 - k.rank;
      bytes[id] = static_cast<uint8_t>((owner != mover ? 0x80 : 0) + 10 * r + f);
      flags[id] = (k.code & EKOMA_NARI) != 0 ? 1 : 0;
    } else if (k.file == 0) {
      const int kind = PieceIdKind[id];
      int owner = 1;
      if (kind >= EKOMA_HI && kind <= EKOMA_FU && sente_left[kind] > 0) {
        owner = 0;
        --sente_left[kind];
      }
      // A pawn in hand, kind 7, gives 79 for the mover and 207 for the opponent.
      bytes[id] = static_cast<uint8_t>((owner != mover ? 0x80 : 0) + 10 * kind + 9);
    }
  }
  // Selection sort within each group, so that the encoding does not depend on which of several
  // like pieces stands where. The flags are swapped along with the bytes, or a promotion would end
  // up on another piece. Unused ids, at 255, go last.
  for (const Group& g : kGroups) {
    for (int i = g.first; i < g.first + g.count - 1; ++i) {
      int smallest = i;
      for (int j = i + 1; j < g.first + g.count; ++j) {
        if (bytes[j] < bytes[smallest]) smallest = j;
      }
      if (smallest != i) {
        std::swap(bytes[i], bytes[smallest]);
        std::swap(flags[i], flags[smallest]);
      }
    }
  }
  std::memcpy(out, bytes, PIECE_ID_COUNT);
  for (int i = 0; i < 5; ++i) {
    uint8_t packed = 0;
    // The flag of slot 13, for example, becomes bit 5 of byte 41.
    for (int j = 0; j < 8; ++j) packed = static_cast<uint8_t>(packed | (flags[8 * i + j] << j));
    out[PIECE_ID_COUNT + i] = packed;
  }
}

// XORs one pair of table values for each piece on the board and one for each kind held in hand.
void JosekiHashPosition(const uint8_t encoding[JOSEKI_ENCODING_SIZE], uint32_t* key0, uint32_t* key1) {
  uint32_t k0 = 0, k1 = 0;
  int hand[2][7] = {};
  for (int g = 0; g < 8; ++g) {
    const Group& group = kGroups[g];
    for (int slot = group.first; slot < group.first + group.count; ++slot) {
      const uint8_t byte = encoding[slot];
      if (byte == 255) continue;
      const bool promoted = ((encoding[PIECE_ID_COUNT + slot / 8] >> (slot % 8)) & 1) != 0;
      // Golds and kings have no promoted row, so a flag set for them is ignored.
      int row = promoted && group.promoted_row >= 0 ? group.promoted_row : g;
      const bool opponent = byte >= 0x80;
      const int x = byte & 0x7F;
      if (x % 10 == 9) {
        if (g < 7) ++hand[opponent ? 1 : 0][g];
        continue;
      }
      const int r = x / 10, f = x % 10;
      if (r > 8) continue;  // no square: only a damaged encoding has it
      if (opponent) row += 14;
      // The mover's pawn with byte 66 has row 6 and gives (6 * 9 + 6) * 9 + 6 = 546; the
      // opponent's pawn on that square has row 20 and gives 1680.
      const int entry = (row * 9 + r) * 9 + f;
      k0 ^= JosekiZobrist[entry][0];
      k1 ^= JosekiZobrist[entry][1];
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int kind = 0; kind < 7; ++kind) {
      const int c = hand[side][kind];
      if (c == 0) continue;
      // One entry stands for the whole count, since XORing one entry per piece would cancel out in
      // pairs. Three pawns held by the opponent give 2288 + 38 + 3 - 1 = 2328.
      const int entry = kHandStart[kind] + (side == 1 ? kOpponentHandOffset : 0) + c - 1;
      k0 ^= JosekiZobrist[entry][0];
      k1 ^= JosekiZobrist[entry][1];
    }
  }
  *key0 = k0;
  *key1 = k1;
}

void JosekiKey(const EnginePosition* position, uint32_t* key0, uint32_t* key1) {
  uint8_t encoding[JOSEKI_ENCODING_SIZE];
  JosekiEncodePosition(position, encoding);
  JosekiHashPosition(encoding, key0, key1);
}

int JosekiLookup(JosekiBook* b, const EnginePosition* position, uint16_t** codes, uint32_t** attributes) {
  if (b == nullptr || b->image.nh == 0) return 0;
  book::BookImage& image = b->image;
  uint32_t key0, key1;
  JosekiKey(position, &key0, &key1);
  const book::BucketEntry& bucket = image.buckets[book::BucketOf(key0, key1, image.nh)];
  // The reader has cut every bucket range to the records it holds.
  for (uint32_t i = 0; i < bucket.count; ++i) {
    const book::BookRecord& r = image.records[bucket.start + i];
    // The scan relies on a bucket's records descending by key1, then by key0: it passes larger
    // keys and gives up at the first smaller one. Among key1 values 9, 7 and 4, a search for 5
    // ends at 4.
    if (key1 < r.key1) continue;
    if (key1 > r.key1) return 0;
    if (key0 < r.key0) continue;
    if (key0 > r.key0) return 0;
    if (codes != nullptr) *codes = image.codes.data() + r.first;
    if (attributes != nullptr) *attributes = image.attributes.data() + r.first;
    return static_cast<int>(r.count);
  }
  return 0;
}

book::BookMove JosekiDecodeMove(uint16_t code) { return book::DecodeBookMove(code); }

namespace {

// The generated move that the book move names, or null.
const EngineMove* FindBookMove(const book::BookMove& m, int side, const EngineMove* moves, int count) {
  // Book moves are written from the mover's side, so side 1 has them turned around: 7,7 to 7,6
  // becomes 3,3 to 3,4.
  const int to_file = side == 1 ? 10 - m.to_file : m.to_file;
  const int to_rank = side == 1 ? 10 - m.to_rank : m.to_rank;
  if (m.from_file != 0) {
    const int from_file = side == 1 ? 10 - m.from_file : m.from_file;
    const int from_rank = side == 1 ? 10 - m.from_rank : m.from_rank;
    for (int i = 0; i < count; ++i) {
      const EngineMove& g = moves[i];
      if (g.from_x == from_file && g.from_y == from_rank && g.to_x == to_file && g.to_y == to_rank &&
          (g.nari != 0) == (m.promote != 0)) {
        return &g;
      }
    }
    return nullptr;
  }
  auto find_drop = [&](int kind) -> const EngineMove* {
    for (int i = 0; i < count; ++i) {
      const EngineMove& g = moves[i];
      if (g.from_x == MOVE_DROP && g.to_x == to_file && g.to_y == to_rank && EngineBaseKind(g.my_koma) == kind) {
        return &g;
      }
    }
    return nullptr;
  };
  // The kind is first read in the engine's numbering, and the reversed reading below counts only
  // when no such drop was generated: 7 is tried as a pawn, then as 8 - 7 = 1, a rook.
  const EngineMove* found = find_drop(m.from_rank);
  // A book that numbers the kinds the application's way (1 pawn .. 7 rook).
  if (found == nullptr && m.from_rank >= 1 && m.from_rank <= 7) found = find_drop(8 - m.from_rank);
  return found;
}

// True when the generated move may be played: it leaves the mover's king
// unattacked and is no pawn drop that mates.
bool IsPlayable(EngineState& state, const EnginePosition* position, const EngineMove* move) {
  if (IsMoveLegal(position, move) == 0) return false;
  if (move->from_x != MOVE_DROP || EngineBaseKind(move->my_koma) != EKOMA_FU) return true;
  EnginePosition after = *position;
  // The drop is tried on a copy, so the caller's position stays as it is. DoMove also receives the
  // engine state, hence the matching UndoMove even though the copy is then thrown away.
  DoMove(state, &after, move, 0);
  const int defender = after.teban;
  const KomaRecord& king = after.koma[defender];
  bool mates = false;
  if (king.file >= 1 && king.file <= 9 &&
      after.attack[SquareIndex(king.file, king.rank)].direct[1 - defender] > 0) {
    // Mate requires check, so evasions are looked for only when the king's square is attacked.
    mates = HasEvasion(&after) == 0;
  }
  UndoMove(state, &after, move, 0);
  return !mates;
}

}  // namespace

int JosekiChoose(EngineState& state, JosekiBook* b, const EnginePosition* position, const int weights[4],
                 EngineMove* move, uint32_t* attribute, uint32_t mask) {
  uint16_t* codes = nullptr;
  uint32_t* attributes = nullptr;
  const int n = JosekiLookup(b, position, &codes, &attributes);
  if (n == 0) return 0;

  // A record holds at most 255 moves (its count is one byte).
  bool eligible[256];
  for (int i = 0; i < n; ++i) eligible[i] = true;
  if (mask != SENKEI_MASK_ANY) {
    bool any_marked = false;
    for (int i = 0; i < n; ++i) {
      if ((attributes[i] & JOSEKI_YAGURA_ONLY) != 0) {
        // The attributes belong to the loaded book, so bit 0 stays set there after this call. It
        // lets a marked move also match a mask containing bit 0 in the branch for shared
        // strategies.
        attributes[i] |= 1;
        any_marked = true;
      }
    }
    if ((mask & JOSEKI_YAGURA_ONLY) != 0 && any_marked) {
      for (int i = 0; i < n; ++i) eligible[i] = (attributes[i] & JOSEKI_YAGURA_ONLY) != 0;
    } else {
      bool any_shared = false;
      for (int i = 0; i < n; ++i) {
        eligible[i] = (attributes[i] & mask) != 0;
        any_shared = any_shared || eligible[i];
      }
      if (!any_shared) {
        for (int i = 0; i < n; ++i) eligible[i] = true;
      }
    }
  }

  EngineMove generated[MAX_ENGINE_MOVES];
  int count = 0;
  GenerateAllMoves(position, &count, generated);
  const int side = position->teban == 1 ? 1 : 0;

  // Running sums of the weights; a move that cannot be played here weighs 0.
  const EngineMove* found[256];
  int64_t sums[256];
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    const book::BookMove m = book::DecodeBookMove(codes[i]);
    int64_t w = eligible[i] ? weights[m.level] : 0;
    found[i] = nullptr;
    if (w > 0) {
      found[i] = FindBookMove(m, side, generated, count);
      if (found[i] == nullptr || !IsPlayable(state, position, found[i])) w = 0;
    }
    if (w > 0) total += w;
    // A move of weight 0 repeats the sum before it, so the draw cannot land on it. Weights 20, 0,
    // 10 give sums 20, 20, 30: r from 0 to 19 picks index 0, and 20 to 29 picks index 2.
    sums[i] = total;
  }
  // This also keeps the remainder below from dividing by zero. No random number has been drawn and
  // *move is unwritten on this path.
  if (total < 1) return 0;
  const int64_t r = static_cast<int64_t>(NextRandom(state) % static_cast<uint64_t>(total));
  int chosen = 0;
  while (chosen < n && sums[chosen] <= r) ++chosen;
  if (chosen >= n || found[chosen] == nullptr) return 0;

  if (attribute != nullptr) {
    uint32_t a = attributes[chosen];
    // Needed here as well because SENKEI_MASK_ANY skips the marking above. 0x40000004 is reported
    // as 5, and the book's own value keeps bit 30.
    if ((a & JOSEKI_YAGURA_ONLY) != 0) a = (a & ~JOSEKI_YAGURA_ONLY) | 1;
    *attribute = a;
  }
  *move = *found[chosen];
  // The record is copied out of a local array, so it is handed over without list links.
  move->prev = nullptr;
  move->next = nullptr;
  return 1;
}
