// The record model's position and its rules.
#pragma once

#include <cstdint>

#include "records/engine_board_image.h"
#include "records/kifu_move.h"
#include "records/koma_code.h"

// Handicap codes (KifuPosition::teaiwari): a bit set of the pieces missing
// from the even start.
constexpr int TEAI_HIRATE = 0;
constexpr int TEAI_KYO = 1;
constexpr int TEAI_KAKU = 256;
constexpr int TEAI_HISHA = 512;
constexpr int TEAI_HIKYO = 513;
constexpr int TEAI_NIMAI = 768;
constexpr int TEAI_YONMAI = 771;
constexpr int TEAI_ROKUMAI = 783;
constexpr int TEAI_HACHIMAI = 831;
constexpr int TEAI_JUMAI = 1023;
constexpr int TEAI_TSUME = 1024;
constexpr int TEAI_SONOTA = 2048;

// Groups of KifuPosition::counts.
constexpr int KIFU_GROUP_SENTE = 0;
constexpr int KIFU_GROUP_GOTE = 1;
constexpr int KIFU_GROUP_BOX = 2;

// A plain position record, copied by value. A default-constructed position
// has an empty board inside its walls, empty hands and box and the first
// player to move; SetInitial or CopyFrom fill it.
class KifuPosition {
 public:
  // Moves a position can offer at most, with room to spare; move arrays of
  // callers are at least this long.
  static constexpr int kMoveBufferSize = 600;

  KifuPosition();

  static constexpr int SquareIndex(int file, int rank) { return 11 * rank + file; }
  static constexpr bool IsSquare(int file, int rank) {
    return file >= 1 && file <= 9 && rank >= 1 && rank <= 9;
  }
  // The three ranks on the far side of the side (0 sente, 1 gote), where
  // its pieces may promote.
  static constexpr bool InPromotionZone(int side, int rank) {
    return side == 0 ? rank >= 1 && rank <= 3 : rank >= 7 && rank <= 9;
  }
  KomaCode GetSquare(int file, int rank) const { return board[SquareIndex(file, rank)]; }
  void SetSquare(int file, int rank, KomaCode koma) { board[SquareIndex(file, rank)] = koma; }

  // --- Positions ---
  void SetInitial(int code);
  void CopyFrom(const KifuPosition& source);
  // Board cells, counts and side to move; the handicap code is not compared.
  bool Equals(const KifuPosition& other) const;
  bool Differs(const KifuPosition& other) const { return !Equals(other); }
  // The record tree's and the opening book's position key, seen from the
  // side to move.
  void ComputeHash(uint32_t hash[2]) const;
  // Count of a kind (bit 4 ignored) in group 0, 1 or 2; 0 out of range.
  int GetHandCount(int group, int kind) const;
  void ExportEngineBoard(EngineBoardImage& image) const;
  // Recomputes the piece box from the full set and derives teaiwari.
  void Recount();

  // --- Board editing (no rules) ---
  // From/to file 13 is the piece box; a hand or the box as destination takes
  // the kind in to_rank. False (and the position unchanged) when refused.
  bool ApplyEditMove(const KifuMove& move);
  void Flip();
  void BoardToHand(int side);
  void HandToHand(int side);

  // --- Rules ---
  // Fills piece and captured from the position; false when there is nothing
  // to move.
  bool CompleteMove(KifuMove& move) const;
  // Promotion class: 0 illegal, 1 cannot promote, 2 must promote, 3 may
  // choose. With strict set the promote flag must agree with the class.
  int IsLegalMove(const KifuMove& move, bool strict) const;
  // 1 when made; 0 when illegal (position unchanged).
  int MakeMove(const KifuMove& move);
  // 1 when taken back; 0 when the position does not match (unchanged).
  int UnmakeMove(const KifuMove& move);
  bool InCheck(int side) const;
  bool IsPawnDropMate(const KifuMove& move) const;
  bool HasEvasion() const;
  bool IsValid() const;
  // Verdict 0 to 4 of an entering-king declaration by the side to move
  // under rule 24 or 27.
  int DeclarationPoints(int rule, int& points) const;
  // Pseudo-legal moves through the filters (-1 / 0xFF: any), written from
  // moves[0] up to capacity; returns the number written. Side 0 or 1, or
  // anything else for the side to move.
  int GenerateMoves(KifuMove* moves, int capacity, int from_file, int from_rank, int to_file,
                    int to_rank, KomaCode piece, KomaCode captured, int promote, int side) const;

  // Grouped by what they hold: the board, the hands and box, then the side
  // to move and the handicap. No code depends on their order (compares and
  // the hash go field by field).
  KomaCode board[121];  // 11 * rank + file; ranks and files 0 and 10 are walls
  int8_t counts[3][9];  // [group][kind]: sente's hand, gote's hand, piece box
  int32_t teban;        // side to move: 0 sente, 1 gote
  int32_t teaiwari;     // handicap code
};
