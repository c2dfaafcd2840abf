/*
 * Translates pieces, positions and moves between the engine's form and the form used by game
 * records and the application. Piece codes go through one pair of functions, which the position
 * and move conversions build on. The import functions check their input and return -1 when it does
 * not fit, while the setup conversions copy without such checks. A record move becomes an engine
 * move by being found among the generated moves, so the position passed with it must be the one
 * before the move; ImportMove instead expects the position after it.
 */
#include "engine/kifu_convert.h"

#include <cstring>
#include <vector>

#include "engine/move_generation.h"
#include "engine/move_list.h"

namespace {

// By the application code's low four bits.
constexpr uint8_t kEngineKindOfKifu[16] = {0,    EKOMA_FU, EKOMA_KY, EKOMA_KE, EKOMA_GI, EKOMA_KI,
                                           EKOMA_KA, EKOMA_HI, EKOMA_OU, 0x17, 0x16, 0x15,
                                           0x14, 0,    0x12, 0x11};

// The engine move and the record move name the same move, the record's
// promotion flag taken as promote.
bool SameMove(const EngineMove& e, const KifuMove& k, int promote) {
  // A drop has no promotion to compare, and its kinds are compared without their owners.
  if (k.IsDrop()) {
    return e.from_x == MOVE_DROP && EngineBaseKind(e.my_koma) == EngineBaseKind(KifuToEnginePiece(k.from_rank)) &&
           e.to_x == k.to_file && e.to_y == k.to_rank;
  }
  return e.from_x == k.from_file && e.from_y == k.from_rank && e.to_x == k.to_file && e.to_y == k.to_rank &&
         (e.nari != 0) == (promote != 0);
}

}  // namespace

// The low four bits select the kind and bit 0x10 the side: 0x19 is kind 9, a promoted pawn of the
// second side. Higher bits are ignored here, so a caller that must refuse them has to test them
// itself. Kinds 0 and 13 give KomaNASHI whatever the side bit.
EnginePieceCode KifuToEnginePiece(uint8_t kifu) {
  const uint8_t kind = kEngineKindOfKifu[kifu & 0x0F];
  if (kind == 0) return KomaNASHI;
  return static_cast<EnginePieceCode>(kind | ((kifu & 0x10) != 0 ? EKOMA_GOTE : EKOMA_SENTE));
}

uint8_t EngineToKifuPiece(EnginePieceCode engine) {
  // A code with both owner bits is a wall cell, never a piece.
  if ((engine & EKOMA_OWNERS) == EKOMA_OWNERS) return 0;
  uint8_t kifu = 0;
  // Owner bits are removed first so that one case serves both sides. A bare kind without an owner
  // is therefore accepted too and comes out without the side bit, which the hand conversions rely
  // on.
  switch (engine & ~EKOMA_OWNERS) {
    case EKOMA_FU: kifu = 1; break;
    case EKOMA_KY: kifu = 2; break;
    case EKOMA_KE: kifu = 3; break;
    case EKOMA_GI: kifu = 4; break;
    case EKOMA_KI: kifu = 5; break;
    case EKOMA_KA: kifu = 6; break;
    case EKOMA_HI: kifu = 7; break;
    case EKOMA_OU: kifu = 8; break;
    case EKOMA_FU | EKOMA_NARI: kifu = 9; break;
    case EKOMA_KY | EKOMA_NARI: kifu = 10; break;
    case EKOMA_KE | EKOMA_NARI: kifu = 11; break;
    case EKOMA_GI | EKOMA_NARI: kifu = 12; break;
    case EKOMA_KA | EKOMA_NARI: kifu = 14; break;
    case EKOMA_HI | EKOMA_NARI: kifu = 15; break;
    default: return 0;
  }
  return static_cast<uint8_t>(kifu | ((engine & EKOMA_GOTE) != 0 ? 0x10 : 0));
}

int ImportPosition(EnginePosition* position, const EngineBoardImage* image, int side) {
  EngineSetup setup;
  std::memset(&setup, 0, sizeof(setup));
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const uint8_t cell = image->bytes[EngineBoardImage::Square(file, rank)];
      if (cell == 0) continue;
      const EnginePieceCode code = KifuToEnginePiece(cell);
      // Bits above the side bit, or a kind without a piece, name nothing.
      if (code == KomaNASHI || (cell & 0xE0) != 0) return -1;
      setup.board[file][rank] = code;
    }
  }
  for (int kind = 1; kind <= 7; ++kind) {
    const int engine_kind = EngineBaseKind(KifuToEnginePiece(static_cast<uint8_t>(kind)));
    for (int group = 0; group < 2; ++group) {
      const uint8_t count = image->bytes[EngineBoardImage::Count(group, kind)];
      // A hand cannot hold more pieces of a kind than there are ids for it.
      if (count > PieceIdCount[engine_kind]) return -1;
      setup.hands[group][engine_kind] = count;
    }
  }
  if (side != 0 && side != 1) return -1;
  setup.teban = static_cast<uint8_t>(side);
  // Nothing has been written to *position up to here, so the failures above leave it unchanged.
  return BuildEnginePosition(position, &setup);
}

// Rebuilds the engine record of a move already played on the position: the moved piece's id is
// read from the destination square and a captured piece's id from the hand. On -1, *out may be
// partly filled.
int ImportMove(const EnginePosition* position, const HistoryMove* entry, EngineMove* out) {
  std::memset(out, 0, sizeof(*out));
  out->his_number = PIECE_ID_EMPTY;
  // Must come before the board access below, which uses the destination as an index.
  if (!IsBoardSquare(entry->to_file, entry->to_rank)) return -1;
  out->from_x = static_cast<int8_t>(entry->from_file);
  out->from_y = static_cast<int8_t>(entry->from_rank);
  out->to_x = static_cast<int8_t>(entry->to_file);
  out->to_y = static_cast<int8_t>(entry->to_rank);
  out->nari = entry->promote != 0 ? 1 : 0;
  out->my_koma = KifuToEnginePiece(entry->piece);
  out->his_koma = KifuToEnginePiece(entry->captured);
  if (entry->from_file == 0) {
    if (entry->from_rank < 1 || entry->from_rank > 7) return -1;
  } else if (!IsBoardSquare(entry->from_file, entry->from_rank)) {
    return -1;
  }
  const int mover = position->ban[entry->to_file][entry->to_rank];
  // No piece id on the destination means that the position is not the one after this move.
  if (mover >= PIECE_ID_COUNT) return -1;
  out->my_number = static_cast<uint8_t>(mover);
  if (out->his_koma != KomaNASHI) {
    const int kind = EngineBaseKind(out->his_koma);
    if (kind < EKOMA_HI || kind > EKOMA_FU) return -1;
    // Both hands share one stack of ids per kind, and the captured piece is taken to be on top.
    // With 2 and 1 pawns in the hands the height is 3, so the id is at offset 2 from the kind's
    // first.
    const int height = position->mochigoma[0][kind] + position->mochigoma[1][kind];
    if (height < 1 || height > PieceIdCount[kind]) return -1;
    out->his_number = position->mochiIds[FirstPieceId[kind] + height - 1];
  }
  return 0;
}

void ExportResultMove(const EngineMove* move, int side, ResultMove* out) {
  if (move->from_x == MOVE_DROP) {
    // A drop is marked by from file 11 for side 0 and 12 for the other side, with the record's
    // kind as the from rank: an engine pawn, 7, becomes 1.
    out->from_file = static_cast<int8_t>(side == 0 ? 11 : 12);
    out->from_rank = static_cast<int8_t>(EngineToKifuPiece(move->my_koma & 0x0F));
  } else {
    out->from_file = move->from_x;
    out->from_rank = move->from_y;
  }
  out->to_file = move->to_x;
  out->to_rank = move->to_y;
  out->promote = static_cast<int8_t>(move->nari != 0 ? 1 : 0);
  out->type = 0;
}

// A cell whose kind is unknown becomes an empty square here, where ImportPosition would fail.
void KifuToEngineSetup(const KifuPosition& position, EngineSetup* setup) {
  std::memset(setup, 0, sizeof(*setup));
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      setup->board[file][rank] = KifuToEnginePiece(position.GetSquare(file, rank).GetValue());
    }
  }
  for (int kind = 1; kind <= 7; ++kind) {
    // Hands are indexed by different kind numbers on each side of the conversion: record kind 1,
    // the pawn, is engine kind 7.
    const int engine_kind = EngineBaseKind(KifuToEnginePiece(static_cast<uint8_t>(kind)));
    for (int side = 0; side < 2; ++side) {
      setup->hands[side][engine_kind] = static_cast<uint8_t>(position.counts[side][kind]);
    }
  }
  setup->teban = static_cast<uint8_t>(position.teban);
}

KifuPosition EngineToKifuPosition(const EngineSetup& setup) {
  KifuPosition position;
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      const EnginePieceCode code = setup.board[file][rank];
      // A code without an owner is stored as empty; passed on, a bare kind would turn into a piece
      // of the first side.
      position.SetSquare(file, rank, (code & EKOMA_OWNERS) != 0 ? EngineToKifuPiece(code) : 0);
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
      position.counts[side][EngineToKifuPiece(static_cast<EnginePieceCode>(kind))] =
          static_cast<int8_t>(setup.hands[side][kind]);
    }
  }
  position.teban = setup.teban;
  // Runs last, once the squares and both hands are in place.
  position.Recount();
  return position;
}

bool KifuToEngineMove(const EnginePosition* position, const KifuMove& move, EngineMove* out) {
  std::vector<EngineMove> buffer(MAX_ENGINE_MOVES);
  int n = 0;
  GenerateAllMoves(position, &n, buffer.data());
  // The generator leaves out the non-promotions of rooks, bishops and pawns
  // that may promote: those are found as their promoting twins.
  const bool twin_wanted = !move.IsDrop() && move.promote == 0;
  // The exact move is tried first, so a piece generated both ways is matched as recorded. Only a
  // board move without promotion gets the second pass, which looks for the promoting twin.
  for (int pass = 0; pass < (twin_wanted ? 2 : 1); ++pass) {
    for (int i = 0; i < n; ++i) {
      const EngineMove& e = buffer[static_cast<size_t>(i)];
      if (!SameMove(e, move, pass == 0 ? move.promote : 1)) continue;
      *out = e;
      // The twin was found with its promotion set, which the recorded move does not have.
      if (pass == 1) out->nari = 0;
      out->prev = out->next = nullptr;
      return true;
    }
  }
  return false;
}

// The position's side to move must be the mover, because it decides which hand a drop comes from.
// *out is written even when the result is false.
bool EngineToKifuMove(const KifuPosition& position, const EngineMove& move, KifuMove* out) {
  KifuMove k;
  if (move.from_x == MOVE_DROP) {
    // Adding the first side's owner bit keeps the result a plain kind from 1 to 7; the side is
    // carried by the hand constant instead.
    const int kind = EngineToKifuPiece(static_cast<EnginePieceCode>(EngineBaseKind(move.my_koma) | EKOMA_SENTE));
    k.Set(position.teban == 0 ? KIFU_SENTE_HAND : KIFU_GOTE_HAND, kind, move.to_x, move.to_y, KomaCode(),
          KomaCode(), 0, SASHITE_NORMAL);
  } else {
    k.Set(move.from_x, move.from_y, move.to_x, move.to_y, KomaCode(), KomaCode(), move.nari, SASHITE_NORMAL);
  }
  const bool complete = position.CompleteMove(k);
  *out = k;
  return complete;
}
