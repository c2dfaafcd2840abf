/*
 * Chooses the side to move's strategy from its current one, the book and setting masks and the
 * position. ChooseSenkei is the entry: it first settles fixed and handicap cases, then classifies
 * both sides' rooks, then revises the current strategy, and only if that leaves the matter open
 * makes a fresh choice through one of the PickSenkei functions. Castle patterns are tested through
 * CodeSeenFrom, so one set of square numbers serves both sides. Random choices advance the
 * generator in the engine state, so adding or removing a draw changes later random results.
 */
#include "engine/strategy.h"

#include <initializer_list>

#include "engine/board_geometry.h"
#include "engine/position_key.h"
#include "engine/trace_output.h"

// Indexed by strategy number, so the placeholders must stay: removing one would shift each later
// name, up to number 31 in the last slot.
const char* const SenkeiName[SENKEI_COUNT] = {
    "未決定", "居矢倉", "角換わり", "四間美濃", "攻向飛車", "舟囲い急戦", "相振金無双",
    "ひだり美濃", "いびあな", "振飛車穴熊", "中住まい", "筋違い角(振飛車美濃風の囲い)",
    "２枚落上手", "２枚落下手", "飛車落上手", "飛車落下手", "角落上手", "力戦中飛車", "右玉",
    "振り穴３八金(暫定)", "----", "左銀冠", "----", "----", "----", "----", "----", "----",
    "----", "----", "----", "真矢倉"};

namespace {

// These ids name the physical pieces, not their owners; a captured rook keeps its id, and the
// owner has to be read from its code.
constexpr int kRookIds[2] = {2, 3};
constexpr int kBishopIds[2] = {4, 5};

EnginePieceCode Own(int side, int kind) { return static_cast<EnginePieceCode>(kind | EngineSideBit(side)); }

// True when the square fr seen from `side` holds exactly `code`.
bool Has(const EnginePosition* p, int side, int fr, EnginePieceCode code) { return CodeSeenFrom(p, side, fr) == code; }

bool HasAny(const EnginePosition* p, int side, std::initializer_list<int> squares, EnginePieceCode code) {
  for (int fr : squares) {
    if (Has(p, side, fr, code)) return true;
  }
  return false;
}

bool BothBishopsInHand(const EnginePosition* p) {
  // File 0 marks a piece in hand, of either side; a negative file, tested in AnyAbsent, marks one
  // that is out of the game.
  return p->koma[kBishopIds[0]].file == 0 && p->koma[kBishopIds[1]].file == 0;
}

bool AnyAbsent(const EnginePosition* p, int first_id, int count) {
  for (int id = first_id; id < first_id + count; ++id) {
    if (p->koma[id].file < 0) return true;
  }
  return false;
}

int LowestIn(SenkeiMask mask, int from, int to) {
  for (int n = from; n <= to; ++n) {
    if ((mask & SenkeiBit(n)) != 0) return n;
  }
  // 0 can stand for "none" because no strategy bit belongs to number 0.
  return 0;
}

// The handicap rule, used when a rook is out of the game.
int HandicapSenkei(EngineState& state, const EnginePosition* p, int side, SenkeiMask book_mask, SenkeiMask setting_mask) {
  if (book_mask != SENKEI_MASK_ANY) return PickSenkeiFromMask(state, book_mask, setting_mask);
  // The tests run from more missing pieces to fewer: a bishop gone besides the rook, then a lance,
  // then the rook alone.
  if (AnyAbsent(p, kBishopIds[0], 2)) return side == 0 ? SENKEI_NIMAI_SHITATE : SENKEI_NIMAI_UWATE;
  if (AnyAbsent(p, FirstPieceId[EKOMA_KY], PieceIdCount[EKOMA_KY])) {
    return side == 0 ? SENKEI_YAGURA : SENKEI_HISHA_UWATE;
  }
  return side == 0 ? SENKEI_HISHA_SHITATE : SENKEI_HISHA_UWATE;
}

// Contact of the two sides' pawns on a board file: their pawn ranks differ
// by exactly one.
bool PawnsInContact(const EnginePosition* p, int file) {
  // For example, side 0's pawn on rank 6 and side 1's on rank 5 give 1.
  const int d = p->fuRank[0][file] - p->fuRank[1][file];
  return d == 1 || d == -1;
}

}  // namespace

EnginePieceCode CodeSeenFrom(const EnginePosition* p, int side, int fr) {
  int f = fr / 10;
  int r = fr % 10;
  if (f < 1 || f > 9 || r < 1 || r > 9) return KomaNASHI;
  if (side != 0) {
    // Turns the board by half a circle: square 28 seen from side 1 is file 8, rank 2.
    f = 10 - f;
    r = 10 - r;
  }
  const int id = p->ban[f][r];
  if (id >= PIECE_ID_COUNT) return KomaNASHI;
  return p->koma[id].code;
}

RookStyle ClassifyRookStyle(int side, int king_file, int king_rank, int rook_file) {
  // With dir, a positive product means the higher files for side 0 and the lower ones for side 1,
  // which is the same direction as each player sees it.
  const int dir = side == 0 ? 1 : -1;
  if (king_file == 5) {
    const int back_rank = side == 0 ? 9 : 1;
    // With side 0's king on file 5, a rook on file 7 gives (7 - 5) * 1 > 0 and so FURIBISHA, while
    // a rook on file 2 gives IBISHA.
    if ((rook_file - 5) * dir > 0) return FURIBISHA;
    if (king_rank == back_rank && rook_file == 5) return NAKABISHA;
    return IBISHA;
  }
  if ((king_file - 5) * dir > 0) return IBISHA;
  if (rook_file == 5) return NAKABISHA;
  // The king has left the centre for the lower relative files, so the rook is judged against the
  // king: side 0 with king on 3 and rook on 6 is FURIBISHA.
  if ((rook_file - king_file) * dir > 0) return FURIBISHA;
  return IBISHA;
}

int PickSenkeiFromMask(EngineState& state, SenkeiMask mask, SenkeiMask filter) {
  // Bit 31 would name strategy 32, which has no table.
  mask &= 0x7fffffffu;
  int candidates[SENKEI_COUNT];
  int count = 0;
  for (int n = 1; n < SENKEI_COUNT; ++n) {
    if ((mask & filter & SenkeiBit(n)) != 0) candidates[count++] = n;
  }
  if (count == 0) {
    // No strategy passes the filter, so the filter is dropped rather than leaving the mask without
    // an answer.
    for (int n = 1; n < SENKEI_COUNT; ++n) {
      if ((mask & SenkeiBit(n)) != 0) candidates[count++] = n;
    }
  }
  // Must come before the draw: it keeps the generator untouched and the modulo below from dividing
  // by zero.
  if (count == 0) return 0;
  const uint32_t r = NextRandom(state) & 0xffffu;
  // With candidates 5, 7 and 8 and a draw of 10, 10 % 3 = 1 picks strategy 7.
  return candidates[r % static_cast<uint32_t>(count)];
}

int PickSenkeiNoRook(const EnginePosition* p, int side) {
  if (Has(p, side, 99, Own(side, EKOMA_OU)) && Has(p, side, 98, Own(side, EKOMA_KY))) return SENKEI_IBI_ANAGUMA;
  return SENKEI_NAKAZUMAI;
}

int PickSenkeiIbishaVsIbisha(const EnginePosition* p, SenkeiMask setting_mask) {
  const int s = p->teban;
  if (BothBishopsInHand(p)) return SENKEI_KAKUGAWARI;
  // Rook, its pawn and king stand on 28, 27 and 59 with nothing between files 2 and 6 on the
  // rook's rank; even then the settings must allow strategy 3 and exclude strategy 1.
  if (Has(p, s, 28, Own(s, EKOMA_HI)) && Has(p, s, 27, Own(s, EKOMA_FU)) && Has(p, s, 59, Own(s, EKOMA_OU)) &&
      CodeSeenFrom(p, s, 58) == KomaNASHI && CodeSeenFrom(p, s, 48) == KomaNASHI &&
      CodeSeenFrom(p, s, 38) == KomaNASHI && (setting_mask & SenkeiBit(SENKEI_SHIKEN_MINO)) != 0 &&
      (setting_mask & SenkeiBit(SENKEI_YAGURA)) == 0) {
    return SENKEI_SHIKEN_MINO;
  }
  return SENKEI_YAGURA;
}

int PickSenkeiIbishaVsFuribisha(EngineState& state, const EnginePosition* p, SenkeiMask setting_mask) {
  const int s = p->teban;
  const EnginePieceCode silver = Own(s, EKOMA_GI);
  const EnginePieceCode king = Own(s, EKOMA_OU);
  // The tests run in order of precedence and the first match wins, so a silver placed here decides
  // before the silver count or the king's square is looked at.
  if (HasAny(p, s, {78, 87}, silver) || (Has(p, s, 79, silver) && Has(p, s, 86, Own(s, EKOMA_FU)))) {
    return SENKEI_HIDARI_MINO;
  }
  int silvers = 0;
  for (int fr : {26, 38, 37, 36, 35, 48, 47, 46, 45, 57, 56, 68, 67}) {
    if (Has(p, s, fr, silver)) ++silvers;
  }
  // Exactly two silvers must stand on the listed squares; one or three fall through to the tests
  // below.
  if (silvers == 2) return SENKEI_FUNAGAKOI_KYUSEN;
  if (Has(p, s, 98, Own(s, EKOMA_KY)) && Has(p, s, 89, Own(s, EKOMA_KE)) && HasAny(p, s, {88, 99}, king)) {
    return SENKEI_IBI_ANAGUMA;
  }
  if (Has(p, s, 88, king) && Has(p, s, 79, silver)) return SENKEI_HIDARI_MINO;
  if (HasAny(p, s, {76, 67}, silver)) return SENKEI_FUNAGAKOI_KYUSEN;
  if (HasAny(p, s, {88, 79}, Own(s, EKOMA_KA)) && Has(p, s, 77, silver)) return SENKEI_FUNAGAKOI_KYUSEN;
  return PickSenkeiFromMask(state, SenkeiBit(5) | SenkeiBit(7) | SenkeiBit(8), setting_mask);
}

int PickSenkeiFuribishaVsIbisha(EngineState& state, const EnginePosition* p) {
  const int s = p->teban;
  if (Has(p, s, 19, Own(s, EKOMA_OU))) return SENKEI_FURI_ANAGUMA;
  if (Has(p, s, 38, Own(s, EKOMA_GI))) return SENKEI_SHIKEN_MINO;
  if (Has(p, s, 19, Own(s, EKOMA_KY)) && Has(p, s, 27, Own(s, EKOMA_GI))) return SENKEI_SHIKEN_MINO;
  // Residues 0, 1 and 2 share the default, so it takes three of the five cases. Formations already
  // on the board returned above without a draw.
  switch (NextRandom(state) % 5u) {
    case 3: return SENKEI_FURI_ANAGUMA;
    case 4: return SENKEI_MUKAI_BISHA;
    default: return SENKEI_SHIKEN_MINO;
  }
}

int PickSenkeiAifuribisha(EngineState& state, const EnginePosition* /*position*/) {
  // The result is fixed, but the draw still moves the generator on, so dropping it would alter the
  // random numbers that follow.
  NextRandom(state);
  return SENKEI_AIFURI_KINMUSOU;
}

int ChooseSenkei(EngineState& state, const EnginePosition* p, SenkeiMask book_mask, int current, SenkeiMask setting_mask) {
  const int s = p->teban;
  const int o = 1 - s;
  if (current == SENKEI_NIMAI_UWATE || current == SENKEI_NIMAI_SHITATE) return current;
  // A mask that includes strategy 3, as SENKEI_MASK_ANY does, is not read as naming a handicap.
  if ((book_mask & SenkeiBit(SENKEI_SHIKEN_MINO)) == 0) {
    const int handicap = LowestIn(book_mask, SENKEI_NIMAI_UWATE, SENKEI_KAKU_UWATE);
    if (handicap != 0) return handicap;
  }

  // 0 stays for a side without a rook on the board. Ownership comes from the piece code, since
  // either id can belong to either side.
  int rook_file[2] = {0, 0};
  for (int id : kRookIds) {
    const KomaRecord& rook = p->koma[id];
    if (rook.file < 0) return HandicapSenkei(state, p, s, book_mask, setting_mask);
    if (rook.file == 0) continue;
    rook_file[EngineOwnerSide(rook.code)] = rook.file;
  }
  RookStyle style[2];
  for (int side = 0; side < 2; ++side) {
    const KomaRecord& king = p->koma[side];
    style[side] = ClassifyRookStyle(side, king.file, king.rank, rook_file[side]);
  }

  // A return keeps or replaces the current strategy; a break goes on to the fresh choice below.
  switch (current) {
    case SENKEI_YAGURA:
      if (BothBishopsInHand(p)) return SENKEI_KAKUGAWARI;
      // Only a trace message: the side's own rook style does not change the result here.
      if (style[s] != IBISHA) TraceLog("矢倉のはずなのに飛車振っちまってるなあー, やばい！！");
      if (style[o] == IBISHA) return SENKEI_YAGURA;
      TraceLog("あれ？相手振飛車か。戦形変更考えよう");
      if (!Has(p, s, 69, Own(s, EKOMA_KI)) || HasAny(p, s, {77, 88}, Own(s, EKOMA_GI))) {
        TraceLog("→矢倉系舟囲い");
        return SENKEI_FUNAGAKOI_KYUSEN;
      }
      TraceLog("→ランダムに選択");
      return PickSenkeiIbishaVsFuribisha(state, p, setting_mask);
    case SENKEI_SHIKEN_MINO:
      if (style[o] == FURIBISHA && HasAny(p, s, {39, 28}, Own(s, EKOMA_GI)) && Has(p, s, 49, Own(s, EKOMA_KI))) {
        return SENKEI_AIFURI_KINMUSOU;
      }
      return SENKEI_SHIKEN_MINO;
    case SENKEI_AIFURI_KINMUSOU:
      // Square 82 seen from the side to move is the opponent's rook start square, so this looks
      // for an opponent whose rook is at home after all.
      if (Has(p, s, 82, Own(o, EKOMA_HI)) &&
          (Has(p, s, 62, Own(o, EKOMA_GI)) || Has(p, s, 43, Own(o, EKOMA_OU)) || Has(p, s, 84, Own(o, EKOMA_FU)))) {
        return SENKEI_SHIKEN_MINO;
      }
      return SENKEI_AIFURI_KINMUSOU;
    case SENKEI_FURI_ANAGUMA:
      if (Has(p, s, 19, Own(s, EKOMA_KY)) && Has(p, s, 39, Own(s, EKOMA_GI)) &&
          HasAny(p, s, {84, 74, 64, 54}, Own(o, EKOMA_GI))) {
        for (int f : {5, 6, 7, 8}) {
          // The files are relative, but the pawn ranks are stored by board file, hence the
          // conversion.
          if (PawnsInContact(p, RelativeFile(s, f))) return SENKEI_SHIKEN_MINO;
        }
        if (Has(p, s, 62, Own(o, EKOMA_HI)) && Has(p, s, 64, Own(o, EKOMA_FU))) return SENKEI_SHIKEN_MINO;
      }
      break;
    case SENKEI_UNDECIDED:
      break;
    default:
      return current;
  }

  // A mask with both strategies 1 and 3 leaves the rook's style open, so the board decides as it
  // does for an empty or unrestricted mask.
  const bool both_1_and_3 = (book_mask & SenkeiBit(SENKEI_YAGURA)) != 0 &&
                            (book_mask & SenkeiBit(SENKEI_SHIKEN_MINO)) != 0;
  if (book_mask == 0 || book_mask == SENKEI_MASK_ANY || both_1_and_3) {
    if (rook_file[0] == 0 || rook_file[1] == 0) return PickSenkeiNoRook(p, s);
    if (style[s] == IBISHA) {
      return style[o] == IBISHA ? PickSenkeiIbishaVsIbisha(p, setting_mask)
                                : PickSenkeiIbishaVsFuribisha(state, p, setting_mask);
    }
    // Any style other than IBISHA counts as a ranging rook here, NAKABISHA included.
    return style[o] == IBISHA ? PickSenkeiFuribishaVsIbisha(state, p) : PickSenkeiAifuribisha(state, p);
  }
  return PickSenkeiFromMask(state, book_mask, setting_mask);
}
