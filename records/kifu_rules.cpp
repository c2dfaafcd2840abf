// The rules on KifuPosition: completing and checking moves, making and
// taking them back, check, pawn-drop mate, validity of edited positions,
// entering-king declarations and the filtered move generator.
#include <cstdlib>

#include "records/kifu_position.h"

namespace {

// Movement flags by kind.
constexpr int kStepForward = 0x001;
constexpr int kStepDiagonalForward = 0x002;
constexpr int kStepSideways = 0x004;
constexpr int kStepBack = 0x008;
constexpr int kStepDiagonalBack = 0x010;
constexpr int kKnightJump = 0x020;
constexpr int kSlideForward = 0x040;
constexpr int kSlideOrthogonal = 0x080;
constexpr int kSlideDiagonal = 0x100;

// Indexed by kind, promoted kinds included; 0 and 13 have no moves. Every sliding kind also
// carries the step flag for the adjacent square, which lets the generator start its slides at the
// second square. Kind 6, for example, is 0x112: diagonal step forward 0x002, diagonal step back
// 0x010 and diagonal slide 0x100.
constexpr int kMoveFlags[16] = {0,     0x001, 0x041, 0x020, 0x013, 0x00F, 0x112, 0x08D,
                                0x01F, 0x00F, 0x00F, 0x00F, 0x00F, 0,     0x11F, 0x09F};

// The mover's rank counted from its far side: 1 is the last rank.
int RankFromFarSide(int side, int rank) { return side == 0 ? rank : 10 - rank; }

// A pawn or lance on the last rank, or a knight on the last two, could
// never move again.
bool IsDeadSquare(int kind, int side, int rank) {
  // Works for both sides through the far-side count: for side 1, rank 9 gives 10 - 9 = 1, so a
  // pawn there is dead, and a knight is dead on ranks 8 and 9.
  const int far = RankFromFarSide(side, rank);
  if (kind == KOMA_FU || kind == KOMA_KY) return far == 1;
  if (kind == KOMA_KE) return far <= 2;
  return false;
}

// Compares the whole code, side bit included, so a promoted pawn or the other side's pawn on the
// file does not count against a drop.
bool HasPawnOnFile(const KifuPosition& p, int side, int file) {
  const KomaCode pawn = KOMA_FU | (side << 4);
  for (int rank = 1; rank <= 9; ++rank) {
    if (p.GetSquare(file, rank) == pawn) return true;
  }
  return false;
}

bool IsSide(int side) { return side == 0 || side == 1; }

// A kind filter: -1 any, else the kind (13 stands for 0 when it names an
// empty target).
int FilterKind(KomaCode filter) { return filter.GetValue() == 0xFF ? -1 : filter.GetKind(); }

// Maps an empty square to 0, the value captured_kind uses for a move that takes nothing.
int TargetKind(KomaCode target) { return target.IsEmpty() ? 0 : target.GetKind(); }

// -1, or a value inside 1..9; anything else matches nothing.
bool FilterPasses(int filter, int value) { return filter == -1 || filter == value; }

// Separates a filter that can match from one that cannot, so ForEachMove can leave early instead
// of scanning the board for nothing.
bool FilterUsable(int filter) { return filter == -1 || (filter >= 1 && filter <= 9); }

// Restrictions for ForEachMove. from_file may also be a hand number, which asks for drops only.
// side has no "any" value: it must be 0 or 1, otherwise no move comes out.
struct MoveFilter {
  int from_file;
  int from_rank;
  int to_file;
  int to_rank;
  int piece_kind;     // -1 any
  int captured_kind;  // -1 any; 0 an empty target
  int promote;        // -1 any, 0, 1
  int side;
};

// One single-square move: it applies to a kind when flag is set in that kind's kMoveFlags entry.
// For side 1 the generator negates dy.
struct Step {
  int dx;
  int dy;
  int flag;
};

// Step order of the generator, dy from the first player's side.
constexpr Step kSteps[] = {{-1, -2, kKnightJump},          {+1, -2, kKnightJump},
                           {-1, -1, kStepDiagonalForward}, {0, -1, kStepForward},
                           {+1, -1, kStepDiagonalForward}, {-1, 0, kStepSideways},
                           {+1, 0, kStepSideways},         {-1, +1, kStepDiagonalBack},
                           {0, +1, kStepBack},             {+1, +1, kStepDiagonalBack}};

// Slide directions numbered 0 to 8 (4 is no direction) taken by a kind.
bool SlidesAlong(int kind, int direction) {
  // A direction d stands for dx = d % 3 - 1 and dy = d / 3 - 1, before the side's sign is applied.
  // Direction 1 is dx 0, dy -1, straight ahead, which is why it is the only one the lance takes;
  // direction 5 is dx 1, dy 0.
  const bool diagonal = direction == 0 || direction == 2 || direction == 6 || direction == 8;
  const bool orthogonal = direction == 1 || direction == 3 || direction == 5 || direction == 7;
  switch (kind) {
    case KOMA_HI:
    case KOMA_HI + KOMA_PROMOTED:
      return orthogonal;
    case KOMA_KA:
    case KOMA_KA + KOMA_PROMOTED:
      return diagonal;
    case KOMA_KY:
      return direction == 1;
    default:
      return false;
  }
}

// Calls sink(move) for every move through the filter, in the generator's
// order; sink answers false to stop. Answers false when stopped.
template <class Sink>
bool ForEachMove(const KifuPosition& p, const MoveFilter& f, Sink&& sink) {
  // The moves follow piece movement, the dead-square rule and the one-pawn-per-file rule, but may
  // leave the mover's own king attacked; HasSafeMove filters that out. A filter that can match
  // nothing returns true, because the sink did not stop the walk.
  const int side = f.side;
  if (!IsSide(side)) return true;
  if (!FilterUsable(f.to_file) || !FilterUsable(f.to_rank)) return true;
  const int captured_filter = f.captured_kind == 13 ? 0 : f.captured_kind;
  const int side_bit = side << 4;
  const int rank_lo = f.to_rank == -1 ? 1 : f.to_rank;
  const int rank_hi = f.to_rank == -1 ? 9 : f.to_rank;
  const int file_lo = f.to_file == -1 ? 1 : f.to_file;
  const int file_hi = f.to_file == -1 ? 9 : f.to_file;

  // Drops.
  const int hand = KIFU_SENTE_HAND + side;
  // A drop takes nothing and lands unpromoted, so a filter that demands a captured piece or a
  // promotion rules out the whole section.
  if ((f.from_file == -1 || f.from_file == hand) && (captured_filter == -1 || captured_filter == 0) &&
      f.promote != 1) {
    bool pawn_file[10] = {};
    // The files are scanned once here rather than again for each candidate square of a pawn drop.
    for (int file = 1; file <= 9; ++file) pawn_file[file] = HasPawnOnFile(p, side, file);
    for (int kind = 1; kind <= 7; ++kind) {
      if (f.piece_kind != -1 && f.piece_kind != kind) continue;
      if (p.counts[side][kind] <= 0) continue;
      for (int rank = rank_lo; rank <= rank_hi; ++rank) {
        if (IsDeadSquare(kind, side, rank)) continue;
        for (int file = file_lo; file <= file_hi; ++file) {
          const KomaCode target = p.GetSquare(file, rank);
          if (!target.IsEmpty()) continue;
          if (kind == KOMA_FU && pawn_file[file]) continue;
          // For a drop, from_file is the hand and from_rank is the kind. IsLegalMove, MakeMove and
          // UnmakeMove all read these fields the same way.
          if (!sink(KifuMove(hand, kind, file, rank, kind | side_bit, target, 0, SASHITE_NORMAL))) {
            return false;
          }
        }
      }
    }
  }
  // A from_file that names a hand has been served by the drops above and has no square to search.
  if (f.from_file != -1 && (f.from_file < 1 || f.from_file > 9)) return true;
  if (!FilterUsable(f.from_rank)) return true;

  // Board moves.
  const int sign = side == 0 ? 1 : -1;
  for (int from_rank = 1; from_rank <= 9; ++from_rank) {
    if (!FilterPasses(f.from_rank, from_rank)) continue;
    for (int from_file = 1; from_file <= 9; ++from_file) {
      if (!FilterPasses(f.from_file, from_file)) continue;
      const KomaCode piece = p.GetSquare(from_file, from_rank);
      if (piece.IsEmpty() || piece.GetSide() != side) continue;
      const int kind = piece.GetKind();
      if (f.piece_kind != -1 && f.piece_kind != kind) continue;
      // Kinds above 7 are the king and the already promoted pieces; gold is the one lower kind
      // that does not promote.
      const bool can_promote = kind <= 7 && kind != KOMA_KI;
      const bool from_zone = KifuPosition::InPromotionZone(side, from_rank);

      // Emits the moves to one square; answers false when the sink stopped.
      auto emit = [&](int to_file, int to_rank, KomaCode target) {
        if (!FilterPasses(f.to_file, to_file) || !FilterPasses(f.to_rank, to_rank)) return true;
        if (captured_filter != -1 && captured_filter != TargetKind(target)) return true;
        // The unpromoted form comes before the promoted one, and a dead square suppresses the
        // first. A side 0 pawn going from rank 2 to rank 1 therefore yields just the promoted
        // move, while a silver making the same step yields both.
        if (f.promote != 1 && !IsDeadSquare(kind, side, to_rank)) {
          if (!sink(KifuMove(from_file, from_rank, to_file, to_rank, piece, target, 0,
                             SASHITE_NORMAL))) {
            return false;
          }
        }
        if (f.promote != 0 && can_promote &&
            (from_zone || KifuPosition::InPromotionZone(side, to_rank))) {
          if (!sink(KifuMove(from_file, from_rank, to_file, to_rank, piece, target, 1,
                             SASHITE_NORMAL))) {
            return false;
          }
        }
        return true;
      };

      const int flags = kMoveFlags[kind];
      for (const Step& s : kSteps) {
        if ((flags & s.flag) == 0) continue;
        const int to_file = from_file + s.dx;
        const int to_rank = from_rank + s.dy * sign;
        if (!KifuPosition::IsSquare(to_file, to_rank)) continue;
        const KomaCode target = p.GetSquare(to_file, to_rank);
        if (!target.IsEmpty() && target.GetSide() == side) continue;
        if (!emit(to_file, to_rank, target)) return false;
      }
      if ((flags & (kSlideForward | kSlideOrthogonal | kSlideDiagonal)) == 0) continue;
      for (int direction = 0; direction < 9; ++direction) {
        if (!SlidesAlong(kind, direction)) continue;
        const int dx = direction % 3 - 1;
        const int dy = (direction / 3 - 1) * sign;
        // The adjacent square is a step; the slide needs it empty.
        int to_file = from_file + dx;
        int to_rank = from_rank + dy;
        // If an enemy stands on the adjacent square, the step loop has already emitted that
        // capture. Starting the slide one square further out keeps the same move from being
        // emitted twice.
        if (!KifuPosition::IsSquare(to_file, to_rank) || !p.GetSquare(to_file, to_rank).IsEmpty()) {
          continue;
        }
        for (;;) {
          to_file += dx;
          to_rank += dy;
          if (!KifuPosition::IsSquare(to_file, to_rank)) break;
          const KomaCode target = p.GetSquare(to_file, to_rank);
          // An own piece ends the slide before its square and an enemy piece ends it after the
          // capture, hence one test before emit and one after.
          if (!target.IsEmpty() && target.GetSide() == side) break;
          if (!emit(to_file, to_rank, target)) return false;
          if (!target.IsEmpty()) break;
        }
      }
    }
  }
  return true;
}

MoveFilter AllMoves(int side) { return MoveFilter{-1, -1, -1, -1, -1, -1, -1, side}; }

// True when some move of the side to move does not leave its own king
// attacked.
bool HasSafeMove(const KifuPosition& p) {
  // The side is saved first because MakeMove hands the turn over in the copy, and the check test
  // must still concern the side that moved. Each candidate is tried on a fresh copy, so nothing
  // has to be taken back, and the search stops at the first safe move.
  const int side = p.teban;
  bool found = false;
  ForEachMove(p, AllMoves(side), [&](const KifuMove& m) {
    KifuPosition copy = p;
    if (copy.MakeMove(m) && !copy.InCheck(side)) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

// Fills in piece, captured and type from the position, given the two ends of the move. Neither
// turn nor piece movement is tested, which is left to IsLegalMove. On false the move may already
// be partly filled in.
bool KifuPosition::CompleteMove(KifuMove& move) const {
  const int ff = move.from_file;
  const int fr = move.from_rank;
  if (ff > 9) {
    if (ff < KIFU_SENTE_HAND || ff > KIFU_PIECE_BOX || fr < 1 || fr > 8) return false;
    // The group indexes counts: the two hands are 0 and 1, and the piece box follows as 2. For
    // such a source from_rank is the kind, and 8 is accepted as well as the seven kinds that can
    // be dropped.
    const int group = ff - KIFU_SENTE_HAND;
    if (counts[group][fr] < 1) return false;
    move.piece = fr | (ff == KIFU_GOTE_HAND ? KOMA_GOTE : 0);
  } else {
    if (!IsSquare(ff, fr)) return false;
    const KomaCode piece = GetSquare(ff, fr);
    if (piece.IsEmpty()) return false;
    move.piece = piece;
  }
  // A destination above 9 is a hand or the box. The piece arrives there unpromoted, so to_rank
  // becomes its base kind: 15 turns into 7.
  if (move.to_file > 9) {
    if (move.to_file > KIFU_PIECE_BOX) return false;
    move.captured = 0;
    move.to_rank = static_cast<int8_t>(UnpromotedKind(move.piece.GetKind()));
  } else {
    if (!IsSquare(move.to_file, move.to_rank)) return false;
    move.captured = GetSquare(move.to_file, move.to_rank);
  }
  move.type = SASHITE_NORMAL;
  return true;
}

// Answers 0 for an illegal move, otherwise which forms are open: 1 unpromoted only, 2 promotion
// forced, 3 either. With strict set, a promote flag that contradicts the answer gives 0; without
// it the flag is ignored. An own king left attacked and mate by a pawn drop are not tested here;
// InCheck and IsPawnDropMate answer those.
int KifuPosition::IsLegalMove(const KifuMove& move, bool strict) const {
  const int ff = move.from_file;
  const int fr = move.from_rank;
  const int tf = move.to_file;
  const int tr = move.to_rank;
  const KomaCode piece = move.piece;
  const int side = piece.GetSide();
  const int kind = piece.GetKind();
  if (!IsSide(teban) || side != teban || piece.GetValue() >= 0x20) return 0;
  if (!IsSquare(tf, tr)) return 0;
  const KomaCode target = GetSquare(tf, tr);
  // The move must name what stands on the destination.
  if (move.captured != target) return 0;

  if (ff == KIFU_SENTE_HAND || ff == KIFU_GOTE_HAND) {
    // A drop of the mover's own hand, of a kind it holds, on an empty square.
    if (fr < 1 || fr > 7 || ff != KIFU_SENTE_HAND + side || kind != fr) return 0;
    if (counts[side][kind] < 1) return 0;
    if (!target.IsEmpty()) return 0;
    if (strict && move.promote != 0) return 0;
    if (IsDeadSquare(kind, side, tr)) return 0;
    if (kind == KOMA_FU && HasPawnOnFile(*this, side, tf)) return 0;
    return 1;
  }
  if (!IsSquare(ff, fr)) return 0;
  // The piece in the move must equal the one on the board, promotion and side included, so a move
  // completed on another position is refused when the two differ.
  if (piece.IsEmpty() || GetSquare(ff, fr) != piece) return 0;
  if (!target.IsEmpty() && target.GetSide() == side) return 0;

  // The promotion answer is settled before the movement test. For side 0, a pawn from rank 2 to
  // rank 1 gives 2, a silver making the same step gives 3 and a gold gives 1.
  int promotion;
  if ((!InPromotionZone(side, fr) && !InPromotionZone(side, tr)) || kind == KOMA_KI ||
      kind >= KOMA_OU) {
    promotion = 1;
    if (strict && move.promote != 0) return 0;
  } else if (IsDeadSquare(kind, side, tr)) {
    promotion = 2;
    if (strict && move.promote == 0) return 0;
  } else {
    promotion = 3;
  }

  // dy is turned to the mover's view, so -1 is one step forward for both sides: for side 1, rank 3
  // to rank 4 gives 3 - 4 = -1. dx needs no sign because the movements are symmetrical left to
  // right.
  const int dx = std::abs(tf - ff);
  const int dy = side == 0 ? tr - fr : fr - tr;
  if (dx == 0 && dy == 0) return 0;
  const int flags = kMoveFlags[kind];
  if (((flags & kStepForward) && dx == 0 && dy == -1) ||
      ((flags & kStepDiagonalForward) && dx == 1 && dy == -1) ||
      ((flags & kStepSideways) && dx == 1 && dy == 0) ||
      ((flags & kStepBack) && dx == 0 && dy == 1) ||
      ((flags & kStepDiagonalBack) && dx == 1 && dy == 1) ||
      ((flags & kKnightJump) && dx == 1 && dy == -2)) {
    return promotion;
  }
  const bool slides = ((flags & kSlideForward) && dx == 0 && dy < -1) ||
                      ((flags & kSlideOrthogonal) && (dx == 0 || dy == 0)) ||
                      ((flags & kSlideDiagonal) && dx == std::abs(dy));
  if (!slides) return 0;
  // Walks the squares strictly between the two ends. A rook going from rank 8 to rank 3 on one
  // file needs ranks 7, 6, 5 and 4 empty; the destination was tested above.
  const int step_file = (tf > ff) - (tf < ff);
  const int step_rank = (tr > fr) - (tr < fr);
  for (int f = ff + step_file, r = fr + step_rank; f != tf || r != tr;
       f += step_file, r += step_rank) {
    if (!GetSquare(f, r).IsEmpty()) return 0;
  }
  return promotion;
}

// Every refusal comes before the first write, so an answer of 0 leaves the position unchanged. The
// move may still expose the mover's own king; a caller that cares runs InCheck for that side
// afterwards, as HasSafeMove does.
int KifuPosition::MakeMove(const KifuMove& move) {
  if (IsLegalMove(move, true) == 0) return 0;
  const int side = move.piece.GetSide();
  const int kind = move.piece.GetKind();
  const KomaCode target = GetSquare(move.to_file, move.to_rank);
  // A captured king keeps kind 8 rather than landing on slot 0.
  const int captured_kind = UnpromotedKind(target.GetKind());
  if (!target.IsEmpty() && counts[side][captured_kind] >= 127) return 0;
  if (move.from_file > 9) {
    --counts[side][move.from_rank];
  } else {
    SetSquare(move.from_file, move.from_rank, 0);
  }
  // kind & 7 is 0 for the king, kind 8, so the promotion bit is not applied to it. UnmakeMove uses
  // the same expression to work out what must stand on the destination.
  const bool promotes = move.promote != 0 && (kind & 7) != 0;
  SetSquare(move.to_file, move.to_rank, move.piece.GetValue() | (promotes ? KOMA_PROMOTED : 0));
  if (!target.IsEmpty()) ++counts[side][captured_kind];
  teban = 1 - side;
  return 1;
}

// The reverse of MakeMove, relying on the piece, captured and promote fields of the move. The
// board and the hand must show the state the move left behind; all of this is tested before the
// first write, so 0 means nothing changed.
int KifuPosition::UnmakeMove(const KifuMove& move) {
  const KomaCode piece = move.piece;
  const int side = piece.GetSide();
  const int kind = piece.GetKind();
  const int ff = move.from_file;
  const int fr = move.from_rank;
  const int tf = move.to_file;
  const int tr = move.to_rank;
  if (piece.GetValue() >= 0x20 || piece.IsEmpty() || !IsSquare(tf, tr)) return 0;
  const bool drop = ff > 9;
  if (drop) {
    if (ff != KIFU_SENTE_HAND + side || fr != kind || kind > 7) return 0;
  } else {
    if (!IsSquare(ff, fr) || !GetSquare(ff, fr).IsEmpty()) return 0;
  }
  const bool promoted = move.promote != 0 && (kind & 7) != 0;
  if (GetSquare(tf, tr) != KomaCode(piece.GetValue() | (promoted ? KOMA_PROMOTED : 0))) return 0;
  const KomaCode captured = move.captured;
  const bool captures = !captured.IsEmpty();
  const int captured_kind = UnpromotedKind(captured.GetKind());
  if (captures) {
    if (captured.GetValue() >= 0x20 || captured.GetSide() == side) return 0;
    if (counts[side][captured_kind] < 1) return 0;
  }
  if (drop && counts[side][kind] >= 127) return 0;

  // captured still holds the full code, so a promoted pawn returns to the board promoted although
  // the hand counted it as a plain pawn.
  SetSquare(tf, tr, captured);
  if (captures) --counts[side][captured_kind];
  if (drop) {
    ++counts[side][kind];
  } else {
    SetSquare(ff, fr, piece);
  }
  teban = side;
  return 1;
}

// Looks outward from the king for enemy pieces that reach it, instead of generating the enemy's
// moves. It does not depend on whose turn it is, and a side without a king on the board is not in
// check.
bool KifuPosition::InCheck(int side) const {
  if (!IsSide(side)) return false;
  int king_file = 0;
  int king_rank = 0;
  for (int rank = 1; rank <= 9 && king_file == 0; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      if (k.GetKind() == KOMA_OU && k.GetSide() == side) {
        king_file = file;
        king_rank = rank;
        break;
      }
    }
  }
  if (king_file == 0) return false;

  const int enemy = 1 - side;
  const int sign = side == 0 ? 1 : -1;
  // Off-board, empty and own squares all give 0. Bit 0 is in none of the kind masks below, so the
  // step tests need no separate bounds check.
  auto enemy_kind = [&](int file, int rank) {
    if (!IsSquare(file, rank)) return 0;
    const KomaCode k = GetSquare(file, rank);
    if (k.IsEmpty() || k.GetSide() != enemy) return 0;
    return k.GetKind();
  };
  auto bit = [](int kind) { return 1 << kind; };
  const int promoted_minors = bit(9) | bit(10) | bit(11) | bit(12);
  // Kinds that step like a gold: gold, king, the promoted minors and the two promoted sliders.
  // King and promoted sliders also step diagonally back, so the last entry of the table names them
  // again.
  const int gold_like = bit(5) | bit(8) | promoted_minors | bit(14) | bit(15);
  struct Attack {
    int dx;
    int dy;
    int kinds;
  };
  // Offsets run from the king to the attacker, with dy -1 in front of the king. An enemy there
  // attacks by moving forward, so the row in front lists forward movers and the row behind lists
  // pieces that can step back.
  const Attack attacks[] = {
      {1, -2, bit(3)},
      {0, -1, gold_like | bit(1) | bit(2) | bit(4) | bit(7)},
      {1, -1, gold_like | bit(4) | bit(6)},
      {1, 0, gold_like | bit(7)},
      {0, 1, gold_like | bit(7)},
      {1, 1, bit(4) | bit(6) | bit(8) | bit(14) | bit(15)},
  };
  for (const Attack& a : attacks) {
    // For side 0 with its king on rank 9, the knight entry looks at rank 7, one file to either
    // side.
    const int rank = king_rank + a.dy * sign;
    if (a.kinds & bit(enemy_kind(king_file - a.dx, rank))) return true;
    if (a.dx != 0 && (a.kinds & bit(enemy_kind(king_file + a.dx, rank)))) return true;
  }
  // The first piece along each line.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      int file = king_file + dx;
      int rank = king_rank + dy;
      while (IsSquare(file, rank) && GetSquare(file, rank).IsEmpty()) {
        file += dx;
        rank += dy;
      }
      const int kind = enemy_kind(file, rank);
      if (kind == 0) continue;
      const bool orthogonal = dx == 0 || dy == 0;
      if (orthogonal && (kind == KOMA_HI || kind == KOMA_HI + KOMA_PROMOTED)) return true;
      if (!orthogonal && (kind == KOMA_KA || kind == KOMA_KA + KOMA_PROMOTED)) return true;
      // A lance only attacks forward, so it counts just on the file in front of the king: dy -1
      // for side 0, +1 for side 1.
      if (kind == KOMA_KY && dx == 0 && dy == -sign) return true;
    }
  }
  return false;
}

// Expects the position after the drop has been made: the defender must be to move and its king
// must stand directly in front of the pawn. The pawn then gives check, so having no safe move
// means mate.
bool KifuPosition::IsPawnDropMate(const KifuMove& move) const {
  if (move.type != SASHITE_NORMAL) return false;
  int defender;
  if (move.from_file == KIFU_SENTE_HAND && move.piece.GetValue() == KOMA_FU) {
    defender = 1;
  } else if (move.from_file == KIFU_GOTE_HAND && move.piece.GetValue() == (KOMA_GOTE | KOMA_FU)) {
    defender = 0;
  } else {
    return false;
  }
  // The square in front of the pawn, towards the defender.
  const int front_rank = move.to_rank + (defender == 1 ? -1 : 1);
  if (!IsSquare(move.to_file, move.to_rank) || !IsSquare(move.to_file, front_rank)) return false;
  if (GetSquare(move.to_file, front_rank) != KomaCode(KOMA_OU | (defender << 4))) return false;
  if (teban != defender) return false;
  return !HasSafeMove(*this);
}

bool KifuPosition::HasEvasion() const { return HasSafeMove(*this); }

bool KifuPosition::IsValid() const {
  // No negative count anywhere, no king in a hand.
  for (int group = 0; group < 3; ++group) {
    for (int kind = 1; kind <= 8; ++kind) {
      if (counts[group][kind] < 0) return false;
    }
  }
  if (counts[KIFU_GROUP_SENTE][KOMA_OU] != 0 || counts[KIFU_GROUP_GOTE][KOMA_OU] != 0) return false;
  // Starts from the pieces in both hands and the box and then adds those on the board. Exceeding a
  // full set fails, while missing pieces are accepted.
  int total[9];
  for (int kind = 1; kind <= 8; ++kind) {
    total[kind] = counts[0][kind] + counts[1][kind] + counts[2][kind];
    if (total[kind] > FullSetCount(kind)) return false;
  }
  if (!IsSide(teban)) return false;

  int kings[2] = {0, 0};
  bool pawn_file[2][10] = {};
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      if (k.IsEmpty()) continue;
      const int side = k.GetSide();
      const int kind = k.GetKind();
      if (kind == KOMA_OU && ++kings[side] > 1) return false;
      if (kind == KOMA_FU) {
        if (pawn_file[side][file]) return false;
        pawn_file[side][file] = true;
      }
      if (IsDeadSquare(kind, side, rank)) return false;
      const int base = UnpromotedKind(kind);
      if (++total[base] > FullSetCount(base)) return false;
    }
  }
  // In this mode the position passes without both kings and without the king-capture test below.
  if (teaiwari == TEAI_TSUME) return true;
  if (kings[0] == 0 || kings[1] == 0) return false;
  // The side to move may not be able to take the other king.
  bool takes_king = false;
  // Reuses the generator with the king as the only accepted capture; one hit is enough to refuse
  // the position.
  MoveFilter f = AllMoves(teban);
  f.captured_kind = KOMA_OU;
  ForEachMove(*this, f, [&](const KifuMove&) {
    takes_king = true;
    return false;
  });
  return !takes_king;
}

// points stays -1 when the side to move has no king in its promotion zone, is in check or has too
// few pieces there. Once the sum is known it is stored even if it falls short of rule, so a result
// of 0 can come with a real score.
int KifuPosition::DeclarationPoints(int rule, int& points) const {
  points = -1;
  if (!IsSide(teban)) return 0;
  const int side = teban;
  int king_rank = 0;
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      if (k.GetKind() == KOMA_OU && k.GetSide() == side) king_rank = rank;
    }
  }
  if (king_rank == 0) return 0;
  if (!KifuPosition::InPromotionZone(side, king_rank) || InCheck(side)) return 0;

  auto weight = [](int kind) {
    switch (kind) {
      case KOMA_KA:
      case KOMA_HI:
      case KOMA_KA + KOMA_PROMOTED:
      case KOMA_HI + KOMA_PROMOTED:
        return 5;
      case KOMA_OU:
        return 0;
      default:
        return 1;
    }
  };
  int pieces = 0;
  int sum = 0;
  for (int rank = 1; rank <= 9; ++rank) {
    if (!KifuPosition::InPromotionZone(side, rank)) continue;
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = GetSquare(file, rank);
      if (k.IsEmpty() || k.GetSide() != side) continue;
      ++pieces;
      sum += weight(k.GetKind());
    }
  }
  // The king is among the pieces counted although it weighs 0, so ten others are needed beside it.
  if (pieces < 11) return 0;
  for (int kind = 1; kind <= 7; ++kind) {
    sum += weight(kind) * counts[side][kind];
    // Pieces a handicap removed count for the second player.
    if (side == 1) sum += weight(kind) * counts[KIFU_GROUP_BOX][kind];
  }
  points = sum;
  if (sum < rule) return 0;
  // A full set weighs 54: 34 pieces at 1 and 4 at 5, so 54 - sum is the most the other side can
  // have. With rule 24, a sum of 31 leaves 23 and gives 2 or 3, while 30 leaves 24 and gives 4.
  // With rule 27, a sum of 27 leaves 27, so the next line answers 3 for side 1 and 1 for side 0.
  if (54 - sum < rule) return side == 0 ? 2 : 3;
  if (rule == 27) return side == 1 ? 3 : 1;
  return 4;
}

// Writes at most capacity moves and returns how many; a full array may mean that more exist. A
// side other than 0 or 1 falls back to the side to move. The moves come from ForEachMove, so some
// may leave the own king attacked.
int KifuPosition::GenerateMoves(KifuMove* moves, int capacity, int from_file, int from_rank,
                                int to_file, int to_rank, KomaCode piece, KomaCode captured,
                                int promote, int side) const {
  if (moves == nullptr || capacity <= 0) return 0;
  MoveFilter f{from_file, from_rank, to_file, to_rank, FilterKind(piece), FilterKind(captured),
               promote, IsSide(side) ? side : teban};
  int n = 0;
  ForEachMove(*this, f, [&](const KifuMove& m) {
    moves[n++] = m;
    // Stops right after the last slot is filled. This relies on the capacity test at the top,
    // since the first move is stored before the comparison.
    return n < capacity;
  });
  return n;
}
