// The eight-byte move of the record model.
#pragma once

#include <cstdint>

#include "records/koma_code.h"

class TextString;

// Move types. A type other than SASHITE_NORMAL is a special move (end of the
// game, take-back, interruption) with all squares 0; its piece byte carries
// the side that made it.
constexpr int SASHITE_NORMAL = 0;
constexpr int SASHITE_TSUMI = 1;
constexpr int SASHITE_TORYO = 2;
constexpr int SASHITE_KIREMAKE = 3;
constexpr int SASHITE_MAKE = 4;
constexpr int SASHITE_HANSOKUMAKE = 5;
constexpr int SASHITE_HANSOKUGACHI = 6;
constexpr int SASHITE_KACHI = 7;
constexpr int SASHITE_JISHOGI = 8;
constexpr int SASHITE_SENNICHITE = 9;
constexpr int SASHITE_SENNICHITE_GOTEOUTE = 10;
constexpr int SASHITE_SENNICHITE_SENTEOUTE = 11;
constexpr int SASHITE_KAISHI = 12;
constexpr int SASHITE_MATTA = 13;
constexpr int SASHITE_CHUDAN = 14;
constexpr int SASHITE_SAIKAI = 15;

// The text of a move type ("" for SASHITE_NORMAL); nullptr outside 0 to 15.
const char* SashiteText(int type);

// File numbers that stand for a hand or the piece box in the from/to file of
// a move; the rank field then holds the kind.
constexpr int KIFU_SENTE_HAND = 11;
constexpr int KIFU_GOTE_HAND = 12;
constexpr int KIFU_PIECE_BOX = 13;

struct KifuMove {
  KifuMove() = default;
  KifuMove(int from_file_, int from_rank_, int to_file_, int to_rank_, KomaCode piece_,
           KomaCode captured_, int promote_, int type_) {
    Set(from_file_, from_rank_, to_file_, to_rank_, piece_, captured_, promote_, type_);
  }

  void Set(int from_file_, int from_rank_, int to_file_, int to_rank_, KomaCode piece_,
           KomaCode captured_, int promote_, int type_) {
    from_file = static_cast<int8_t>(from_file_);
    from_rank = static_cast<int8_t>(from_rank_);
    to_file = static_cast<int8_t>(to_file_);
    to_rank = static_cast<int8_t>(to_rank_);
    piece = piece_;
    captured = captured_;
    promote = static_cast<int8_t>(promote_);
    type = static_cast<int8_t>(type_);
  }

  KomaCode GetKoma() const { return piece; }
  bool IsDrop() const { return from_file > 9; }

  // The move's text with the given word bits (MOVE_WORD_* of
  // records/kifu_notation.h); "同" when the destination equals the previous
  // one. 0, or -1 for a type outside 0 to 15 (only the side mark is written).
  int GetText(int prev_to_file, int prev_to_rank, TextString& out, int words) const;

  bool operator==(const KifuMove& other) const = default;

  // For a drop: from_file 11 (first player's hand) or 12, from_rank the kind.
  int8_t from_file = 0;
  int8_t from_rank = 0;
  int8_t to_file = 0;
  int8_t to_rank = 0;
  KomaCode piece;     // the moving piece before the move, side bit included
  KomaCode captured;  // what stood on the destination (0 when nothing)
  int8_t promote = 0;
  int8_t type = SASHITE_NORMAL;
};

static_assert(sizeof(KifuMove) == 8);
