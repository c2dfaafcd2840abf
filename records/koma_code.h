// The one-byte piece code of the record model.
#pragma once

#include <cstdint>

// Bits 0-3 hold the kind (0 none, 1 pawn, 2 lance, 3 knight, 4 silver,
// 5 gold, 6 bishop, 7 rook, 8 king, promoted = kind + 8; 13 is never
// produced and counts as empty), bit 4 marks the second player's piece.
// A wall cell of the board holds 0xFF.
class KomaCode {
 public:
  KomaCode() = default;
  KomaCode(int v) : value(static_cast<uint8_t>(v)) {}  // NOLINT(google-explicit-constructor)

  uint8_t GetValue() const { return value; }
  int GetKind() const { return value & 0x0F; }
  int GetSide() const { return (value >> 4) & 1; }
  // Kind 0 and kind 13 hold no piece.
  bool IsEmpty() const { return (value & 0x0F) == 0 || (value & 0x0F) == 13; }

  // The kind's name in style 0 (board), 1 (move text), 2 (CSA) or 3
  // (letters); "" for any other style.
  const char* GetName(int style) const;

  // Reads a piece name, side mark or empty-cell mark at the start of the
  // CP932 text; returns the bytes read, 0 when nothing matched (the code is
  // then unchanged).
  int Parse(const char* text);

  bool operator==(const KomaCode& other) const = default;

  uint8_t value = 0;
};

static_assert(sizeof(KomaCode) == 1);

constexpr int KOMA_FU = 1;
constexpr int KOMA_KY = 2;
constexpr int KOMA_KE = 3;
constexpr int KOMA_GI = 4;
constexpr int KOMA_KI = 5;
constexpr int KOMA_KA = 6;
constexpr int KOMA_HI = 7;
constexpr int KOMA_OU = 8;
constexpr int KOMA_PROMOTED = 8;
constexpr int KOMA_GOTE = 0x10;
constexpr int KOMA_WALL = 0xFF;

// The kind a promoted kind (9 to 15) promoted from; any other kind as it is.
constexpr int UnpromotedKind(int kind) {
  return kind > KOMA_PROMOTED ? kind - KOMA_PROMOTED : kind;
}

// How many pieces of an unpromoted kind (1 to 8) the full set holds; 0 for
// any other kind.
constexpr int FullSetCount(int kind) {
  if (kind == KOMA_FU) return 18;
  if (kind >= KOMA_KY && kind <= KOMA_KI) return 4;
  return kind >= KOMA_KA && kind <= KOMA_OU ? 2 : 0;
}
