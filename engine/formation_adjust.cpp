/*
 * Shifts the active piece-square tables to fit the position: AdjustFormationTables works on both
 * sides, AdjustFormationForMove makes trial changes for a single move. Rules is the vocabulary of
 * both; it tests squares seen from one side and writes straight into the tables of EngineState. In
 * phases 0 and 1 common rules run first, then group rules, then strategy rules, so a later set
 * discards what earlier steps added. Amounts accumulate, so the tables must be freshly loaded
 * before AdjustFormationTables runs. MoveRules saves the mover's table before its first change, so
 * that the caller can restore it.
 */
#include "engine/formation_adjust.h"

#include <cstdlib>
#include <initializer_list>

#include "engine/formation.h"
#include "engine/positional.h"
#include "engine/strategy.h"
#include "engine/trace_output.h"

// Strategies 5, 7 and 8 hold 1. The table counts only for a strategy that Ranging rejects, since
// both callers ask Ranging first.
const int32_t AntiRangingCheck[32] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The first index is the number of ranks ahead of the king, the second the distance in files to
// either side. Rows 0 and 1 are never read, as KingFrontWindow starts two ranks ahead.
const double KingFrontWeight[9][3] = {
    {0.0, 0.0, 0.0},    {0.0, 0.0, 0.0},    {1.0, 0.95, 0.8},   {0.95, 0.9, 0.8},  {0.87, 0.84, 0.74},
    {0.79, 0.77, 0.69}, {0.71, 0.69, 0.64}, {0.64, 0.62, 0.59}, {0.6, 0.58, 0.56},
};

// Indexed by kind without the owner bit. Gold, silver, king and the promoted kinds weigh 3, the
// other unpromoted kinds 1, and the remaining codes 0.
const double KingFrontKindWeight[32] = {
    0.0, 1.0, 1.0, 3.0, 3.0, 1.0, 1.0, 1.0, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,  // rook .. king
    0.0, 3.0, 3.0, 0.0, 3.0, 3.0, 3.0, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,  // dragon, horse, promoted minors
};

namespace {

// Pieces by letter. The letter is the table row; its unpromoted kind is one
// higher (rook 1 .. king 8).
enum Pc : int { R = 0, B = 1, G = 2, S = 3, N = 4, L = 5, P = 6, K = 7 };

using Squares = std::initializer_list<int>;

constexpr int kHorse = EKOMA_KA | EKOMA_NARI;
constexpr int kNariGin = EKOMA_GI | EKOMA_NARI;
constexpr int kTokin = EKOMA_FU | EKOMA_NARI;

const char kRookClashTrace[] = "飛車ぶつけちゃいかんよ！\n";

// The tens digit is the file and the ones digit the rank, so 78 is file 7, rank 8. Abs takes it
// apart again with / and %.
int Sq(int file, int rank) { return 10 * file + rank; }

// The rule vocabulary for one side s. Tests look at squares fr seen from s;
// changes address entries of s's table (or, through add_o, of the
// opponent's) at squares seen from s.
class Rules {
 public:
  // Several Rules objects over the same state share its tables: what one changes, the next one
  // reads at once.
  Rules(EngineState& state, const EnginePosition* position, int s)
      : state_(state), p_(position), s_(s), o_(s ^ 1) {}

  int side() const { return s_; }
  int opponent() const { return o_; }
  const EnginePosition* position() const { return p_; }

  // --- tests ---------------------------------------------------------------
  EnginePieceCode at(int fr) const { return CodeSeenFrom(p_, s_, fr); }
  bool empty(int fr) const { return at(fr) == KomaNASHI; }
  // s's unpromoted piece of the letter on fr (any of the squares).
  bool o(Pc pc, int fr) const { return at(fr) == Code(s_, pc); }
  bool o(Pc pc, Squares frs) const { return AnyOf(Code(s_, pc), frs); }
  // The opponent's unpromoted piece.
  bool e(Pc pc, int fr) const { return at(fr) == Code(o_, pc); }
  bool e(Pc pc, Squares frs) const { return AnyOf(Code(o_, pc), frs); }
  // Either side's unpromoted piece.
  bool either(Pc pc, Squares frs) const { return o(pc, frs) || e(pc, frs); }
  // In hand.
  int in_hand(int side, Pc pc) const { return p_->mochigoma[side][pc + 1]; }

  // s's king square (file and rank seen from s); false when it is off the
  // board.
  bool own_king(int* f, int* r) const { return KingOf(s_, f, r); }
  // The square is still seen from s, not from the enemy: an enemy king on what it calls 59 comes
  // back as file 5, rank 1.
  bool enemy_king(int* f, int* r) const { return KingOf(o_, f, r); }
  // 0 stands for no king on the board, so a caller that tests only an upper bound, such as kf <=
  // 4, must rule out 0 as well.
  int own_king_file() const {
    int f = 0, r = 0;
    return own_king(&f, &r) ? f : 0;
  }
  int enemy_king_file() const {
    int f = 0, r = 0;
    return enemy_king(&f, &r) ? f : 0;
  }

  // Rank seen from s of side's unpromoted pawn on file f seen from s; 0 when
  // there is none.
  int pawn_rank(int side, int f) const {
    // fuRank is kept by absolute file and rank, so side 1 reads file 10 - f and mirrors the rank.
    // The 0 for no pawn must leave before the mirroring, which would turn it into 10.
    const int rank = p_->fuRank[side][s_ == 0 ? f : 10 - f];
    if (rank == 0) return 0;
    return s_ == 0 ? rank : 10 - rank;
  }

  const AttackRecord& attack(int fr) const { return p_->attack[Abs(fr)]; }
  int direct(int side, int fr) const { return attack(fr).direct[side]; }
  int total(int side, int fr) const { return attack(fr).total[side]; }
  // Id of side's i-th attacker of fr.
  int attacker(int side, int fr, int i) const { return attack(fr).ids[side][i]; }
  EnginePieceCode code_of(int id) const { return p_->koma[id].code; }
  // Square of a piece seen from s; 0 when it is not on the board.
  int square_of(int id) const {
    const KomaRecord& k = p_->koma[id];
    if (k.file < 1) return 0;
    return s_ == 0 ? Sq(k.file, k.rank) : Sq(10 - k.file, 10 - k.rank);
  }

  // True when one of o's direct attackers of fr is o's unpromoted bishop
  // standing on one of the squares.
  bool enemy_bishop_aims(int fr, Squares from) const {
    // Stops at the direct count, so it relies on ids listing the direct attackers ahead of the
    // x-ray ones. The comparison of whole codes leaves out a promoted bishop.
    for (int i = 0; i < direct(o_, fr); ++i) {
      const int id = attacker(o_, fr, i);
      if (code_of(id) != Code(o_, B)) continue;
      for (int sq : from) {
        if (square_of(id) == sq) return true;
      }
    }
    return false;
  }
  // True when one of o's attackers of fr (x-ray included) is one of the two
  // bishop pieces, promoted or not.
  bool enemy_bishop_piece_on_line(int fr) const {
    for (int i = 0; i < total(o_, fr); ++i) {
      // Asks for the kind that belongs to the id instead of the current code, which is why a
      // promoted bishop counts too.
      if (PieceIdKind[attacker(o_, fr, i)] == EKOMA_KA) return true;
    }
    return false;
  }

  // --- changes -------------------------------------------------------------
  int32_t& entry(Pc row, int fr) { return Table(s_)[row][Abs(fr)]; }
  // Amounts pile up: a square named by several rules ends with the sum of them all.
  void add(Pc row, Squares frs, int32_t v) {
    for (int fr : frs) entry(row, fr) += v;
  }
  // Overwrites the loaded value and whatever earlier rules added, so moving a set before or after
  // an add on the same square changes the result.
  void set(Pc row, Squares frs, int32_t v) {
    for (int fr : frs) entry(row, fr) = v;
  }
  // The opponent's entries, at squares seen from s.
  void add_o(Pc row, Squares frs, int32_t v) {
    // Only the table changes hands, not the viewpoint: add_o(P, {16}, 40) raises the pawn entry of
    // the square that the opponent itself calls 94.
    for (int fr : frs) Table(o_)[row][Abs(fr)] += v;
  }
  // Every square of files f0..f1 and ranks r0..r1.
  void add_area(Pc row, int f0, int f1, int r0, int r1, int32_t v) {
    for (int f = f0; f <= f1; ++f) {
      for (int r = r0; r <= r1; ++r) entry(row, Sq(f, r)) += v;
    }
  }
  // File f from rank r0 on, one value per rank.
  void set_file(Pc row, int f, int r0, std::initializer_list<int32_t> values) {
    // The list must end by rank 9: a start at rank 2, 3 or 4 goes with at most 8, 7 or 6 values. A
    // longer one would write outside the file.
    int r = r0;
    for (int32_t v : values) entry(row, Sq(f, r++)) = v;
  }

 private:
  // P is 6, so a pawn's code is 7 plus the owner bit. Tests compare whole codes, hence a promoted
  // piece never matches its letter.
  static EnginePieceCode Code(int side, Pc pc) { return static_cast<EnginePieceCode>((pc + 1) | EngineSideBit(side)); }
  bool AnyOf(EnginePieceCode code, Squares frs) const {
    for (int fr : frs) {
      if (at(fr) == code) return true;
    }
    return false;
  }
  bool KingOf(int side, int* f, int* r) const {
    // Finds the owner by the code and not by the id, so it does not matter which king id belongs
    // to which side.
    for (int id = FirstPieceId[EKOMA_OU]; id < FirstPieceId[EKOMA_OU] + PieceIdCount[EKOMA_OU]; ++id) {
      const KomaRecord& k = p_->koma[id];
      if (k.file < 1 || k.code != Code(side, K)) continue;
      *f = s_ == 0 ? k.file : 10 - k.file;
      *r = s_ == 0 ? k.rank : 10 - k.rank;
      return true;
    }
    return false;
  }
  // Side 1 sees the board turned by 180 degrees: its 28 is the absolute square 82.
  int Abs(int fr) const {
    const int f = fr / 10, r = fr % 10;
    return s_ == 0 ? SquareIndex(f, r) : SquareIndex(10 - f, 10 - r);
  }
  FormationRows& Table(int side) { return state_.Formation.FormationTable[side]; }

  EngineState& state_;
  const EnginePosition* p_;
  int s_;
  int o_;
};

// Guards the 32-entry strategy tables against a bad index. A negative strategy therefore reads as
// neither ranging nor anti-ranging.
bool InStrategyRange(int senkei) { return senkei >= 0 && senkei < 32; }
bool Ranging(int senkei) { return InStrategyRange(senkei) && RangingCastleCheck[senkei] == 1; }
bool AntiRanging(int senkei) { return InStrategyRange(senkei) && AntiRangingCheck[senkei] == 1; }

// Endgame: when the pieces in front of the king of the side to move are
// more the enemy's than its own, its king table on ranks 7 to 5 is capped
// well below its home square.
void KingFrontWindow(Rules& x) {
  // Does nothing unless the king stands on ranks 6 to 9 seen from its own side.
  int kf = 0, kr = 0;
  if (!x.own_king(&kf, &kr) || kr < 6) return;
  double v = 0.0;
  // Sums a window five files wide, from two ranks ahead of the king to the far edge, own pieces
  // positive and enemy pieces negative. With the king on 88, an enemy gold on 86 gives -3.0 and an
  // own pawn there would give +1.0.
  for (int k = 2; k <= 8; ++k) {
    const int r = kr - k;
    if (r < 1) continue;
    for (int f = kf - 2; f <= kf + 2; ++f) {
      if (f < 1 || f > 9) continue;
      const EnginePieceCode code = x.at(Sq(f, r));
      if (code == KomaNASHI) continue;
      const double w = KingFrontWeight[k][std::abs(f - kf)] * KingFrontKindWeight[EngineKind(code)];
      v += IsOwnedBy(code, x.side()) ? w : -w;
    }
  }
  TraceLog("V = %.1f\n", v);
  if (v >= 0.0) return;
  // The reference is the king entry of 88 for a king on files 5 to 9, else that of 28. If it is
  // 100, the caps are -50 on rank 7, -200 on rank 6 and -350 on rank 5; entries already lower
  // stay.
  const int32_t ref = x.entry(K, kf >= 5 ? 88 : 28);
  for (int r = 7; r >= 5; --r) {
    const int32_t cap = ref - 150 * (8 - r);
    for (int f = 1; f <= 9; ++f) {
      int32_t& e = x.entry(K, Sq(f, r));
      if (e > cap) e = cap;
    }
  }
}

void CommonRules(Rules& x) {
  if (x.o(B, 88)) x.add(P, {77}, -8);
  const int kf = x.own_king_file();
  // On the king's edge file the entry for an own pawn on rank 8 falls by 140, and the opponent's
  // pawn entry on rank 6 rises by 40. A king on file 5 or off the board matches neither branch.
  if (kf >= 1 && kf <= 4) {
    x.add(P, {18}, -140);
    x.add_o(P, {16}, 40);
  } else if (kf >= 6) {
    x.add(P, {98}, -140);
    x.add_o(P, {96}, 40);
  }
}

// Static castles of strategies 1 and 2.
void StaticCastleRules(Rules& x) {
  // Row G is one table for both golds, so with one gold on 78 the cuts on 67 and 69 steer the
  // other gold as well as this one's next step.
  if (x.o(G, 78)) {
    x.add(G, {67}, -8);
    x.add(G, {69}, -10);
  }
  if (x.o(S, 77) && x.o(S, 68)) x.add(S, {67}, 10);
}

// Against an enemy rook on 36: a rook of s on f8 (f = 8, 7, 6) whose rank
// is clear from file f - 1 down to file 3 is worth keeping there.
void RookClashRule(Rules& x) {
  // At most one pass can fire: a rook on 88 needs 78 and 68 empty, which rules out rooks on the
  // nearer files. Both callers apply the rule only in phase 0 with the enemy rook on 36.
  for (int f = 8; f >= 6; --f) {
    if (!x.o(R, Sq(f, 8))) continue;
    bool clear = true;
    for (int g = f - 1; g >= 3; --g) clear = clear && x.empty(Sq(g, 8));
    if (!clear) continue;
    TraceLog("%s", kRookClashTrace);
    x.entry(R, Sq(f, 8)) += 200;
  }
}

// The silver and gold steps of the mino castle, shared by strategies 3 and
// 17 (the silver not yet on 38).
void MinoSilverRule(Rules& x) {
  if (x.o(S, 38)) return;
  // Zeroes 49 unless a silver stands on 39, or a silver stands on 47 with golds on 49 and on 58 or
  // 69. In those two cases the current value survives.
  if (!x.o(S, 39) && (!x.o(S, 47) || !x.o(G, 49) || (!x.o(G, 58) && !x.o(G, 69)))) x.set(G, {49}, 0);
  if (x.o(S, 27)) {
    x.add(G, {38}, 12);
  } else if (x.o(S, 39)) {
    x.add(G, {38, 47}, -8);
  }
}

// --- inline lists by strategy -----------------------------------------------

void Kakugawari(Rules& x) {
  const int o = x.opponent();
  if (x.o(S, 39)) {
    // Files 1 and 2 are left out of the cut, so a rook there gains 20 against the rest of ranks 4
    // to 9.
    x.add_area(R, 3, 9, 4, 9, -20);
    x.add(S, {48}, 3);
  }
  if (x.e(P, 14)) x.add(P, {16}, 15);
  if (x.e(P, 94)) x.add(P, {96}, 15);
  // These gold preferences apply only while the opponent has no bishop in hand.
  if (x.in_hand(o, B) == 0) {
    x.add(G, {67}, 4);
    x.add(G, {68}, 1);
    x.add(G, {78}, 2);
    if (x.e(B, {76, 65, 54, 43, 32, 63, 72})) {
      x.add(P, {56}, 3);
      x.add(P, {55}, 5);
    }
  }
}

void MukaiBisha(Rules& x) {
  const int s = x.side(), o = x.opponent();
  if (x.o(G, 58) || x.o(G, 59)) x.add(G, {78}, -8);
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 20);
  if (x.o(L, 99) && !x.e(B, {22, 33, 44, 55})) x.add(L, {98, 97}, -6);
  if (!x.o(S, 38)) x.set(G, {49}, 0);
  if (x.o(P, 87) || x.e(P, 84)) {
    // One own bishop, silver or pawn, promoted or not, that directly covers 85 is enough to fix
    // the knight entry there at -320. Cover by other kinds does not count.
    bool guard = false;
    for (int i = 0; i < x.direct(s, 85); ++i) {
      const int kind = EngineKind(x.code_of(x.attacker(s, 85, i)));
      guard = guard || kind == EKOMA_KA || kind == kHorse || kind == EKOMA_GI || kind == kNariGin ||
              kind == EKOMA_FU || kind == kTokin;
    }
    if (guard) x.set(N, {85}, -320);
  }
  x.add_o(N, {93}, 15);
  if (x.o(S, 39)) x.add(G, {38}, -8);
  if (x.o(S, 27) || x.o(S, 47)) {
    x.add(P, {37}, -2);
    x.add(P, {36}, 2);
  }
  // Golds are drawn from 78 and 77 toward 58 and 69 in two cases: the enemy rook is off 81 to 84,
  // or the pawns stand on 87 and 85 and the own attackers of 86, x-ray included, do not outnumber
  // the enemy's.
  if (!x.e(R, {81, 82, 83, 84}) || (x.o(P, 87) && x.e(P, 85) && x.total(s, 86) <= x.total(o, 86))) {
    x.add(G, {78}, -10);
    x.add(G, {77}, -5);
    x.add(G, {58}, 5);
    x.add(G, {69}, 2);
  }
}

void FuriAnaguma(Rules& x) {
  if (x.o(S, 39)) x.add(G, {39}, -5);
  if (!x.o(K, 28)) x.add(L, {18}, -10);
  if (!x.o(K, 28) && !x.o(K, 19)) x.add(S, {28}, -20);
  // Until the king is on 19 and a silver on 28, the pawns on 47 and 37 earn extra for staying
  // where they are.
  if (!x.o(K, 19) || !x.o(S, 28)) {
    x.add(P, {47}, 10);
    x.add(P, {37}, 15);
  }
}

void Nakazumai(Rules& x) {
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 10);
  if (x.e(P, 94) && x.o(P, 97)) x.add(P, {96}, 10);
  // The gold on 49 and the silver on 39 are paid for staying only while the king is still on 59.
  if (x.o(K, 59)) {
    if (x.o(G, 49)) x.add(G, {49}, 3);
    if (x.o(S, 39)) x.add(S, {39}, 3);
  }
}

void SujichigaiKaku(Rules& x) {
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 20);
  if (!x.o(S, 38)) {
    // Unlike in MinoSilverRule, a silver on 39 does not spare 49 here, so the two lists cannot
    // simply be merged.
    x.set(G, {49}, 0);
    if (x.o(S, 27)) {
      x.add(G, {38}, 12);
    } else if (x.o(S, 39)) {
      x.add(G, {38, 47}, -8);
    }
  }
  if (x.o(G, 58)) x.add(S, {47}, -10);
  if (x.o(P, 37)) x.add(P, {26}, -10);
  if (x.o(P, 46) && x.o(P, 37)) x.add(P, {36}, 5);
  if (x.o(G, 38)) x.add(G, {58}, -4);
  x.add_o(P, {81, 82, 83, 84, 85}, -10);
  if (!x.o(S, 27)) x.add(P, {25}, -8);
  if (x.o(G, 47) && x.o(G, 49)) x.add(G, {58}, -9);
}

void NimaiShitate(Rules& x) {
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 10);
  if (x.e(P, 94) && x.o(P, 97)) x.add(P, {96}, 10);
}

void HishaShitate(Rules& x) {
  if (x.e(P, 94) && x.o(P, 97)) x.add(P, {96}, 20);
  // A silver on 87 or a king on 88 or 98 is enough by itself. The king entry of 88 then gains 27
  // against that of 78.
  if (x.o(S, 87) || x.o(K, 88) || x.o(K, 98)) {
    x.add(K, {78}, -7);
    x.add(K, {88}, 20);
    x.add(G, {58}, -5);
    x.add(G, {68}, 1);
    x.add(G, {78}, 17);
    x.add(G, {67}, 9);
  }
}

void RikisenNakabisha(Rules& x) {
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 20);
  MinoSilverRule(x);
  if (x.o(G, 58)) x.add(S, {47}, -10);
  if (x.o(P, 37)) x.add(P, {26}, -10);
  // The bonus on 36 also needs a silver or gold on 38; SujichigaiKaku gives it without that test.
  if (x.o(P, 46) && x.o(P, 37) && (x.o(S, 38) || x.o(G, 38))) x.add(P, {36}, 5);
  if (x.o(G, 38)) x.add(G, {58}, -4);
  if (x.o(G, 58) && x.o(G, 49)) x.add(G, {58, 47}, -5);
  if (!x.o(S, 27)) x.add(P, {25}, -8);
  if (x.o(G, 47) && x.o(G, 49)) x.add(G, {58}, -9);
  if (!x.o(G, 78)) x.add(B, {77}, 5);
}

void StrategyRules(EngineState& state, const EnginePosition* p, Rules& x, int phase, const int senkei[2]) {
  const int s = x.side();
  // The AdjustFormation functions build a Rules of their own over the same tables, so their
  // changes join those already made. Mind the argument order: AdjustFormationUndecided takes the
  // side before the phase, the others with both take the phase first, and swapped ints still
  // compile. A strategy without a case keeps only the common and group changes.
  switch (senkei[s]) {
    case 0: AdjustFormationUndecided(state, p, s, phase, senkei); break;
    case 1: AdjustFormationYagura(state, p, s); break;
    case 2: Kakugawari(x); break;
    case 3: AdjustFormationShikenMino(state, p, phase, s); break;
    case 4: MukaiBisha(x); break;
    case 5: AdjustFormationFunagakoi(state, p, phase, s); break;
    case 6: AdjustFormationAifuri(state, p, phase, s); break;
    case 7: AdjustFormationHidariMino(state, p, phase, s); break;
    case 8: AdjustFormationIbiAnaguma(state, p, phase, s); break;
    case 9:
    case 19: FuriAnaguma(x); break;
    case 10: Nakazumai(x); break;
    case 11: SujichigaiKaku(x); break;
    case 13: NimaiShitate(x); break;
    case 15: HishaShitate(x); break;
    case 17: RikisenNakabisha(x); break;
    default: break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Group rules

void AdjustFormationFuribisha(EngineState& state, const EnginePosition* p, int s, int phase) {
  Rules x(state, p, s);
  // Rook still at home: keep the golds, silvers and king back until it has
  // swung.
  if (x.o(R, 28)) {
    // RangingMoveRules takes these gold, silver, king and lance amounts off again when the rook
    // swings, so a change to one list needs the same change in the other.
    x.add(G, {78, 68, 58, 48, 38}, -35);
    x.add(G, {27, 37, 47, 57, 67}, -20);
    x.add(S, {38, 48, 58}, -35);
    x.add(S, {27, 37, 47, 57}, -20);
    x.add_area(G, 1, 9, 1, 6, -40);
    x.add_area(S, 1, 9, 1, 6, -40);
    x.add(K, {78, 68, 58, 48, 38}, -40);
    x.add(K, {39}, -20);
    x.add(L, {98}, -8);
    // The pawn, knight and bishop changes have no counterpart in RangingMoveRules and stay in
    // force after the rook has swung.
    x.add(P, {26, 36, 46}, -6);
    x.add(P, {25, 35, 45}, -15);
    if (x.o(G, 69) && x.o(N, 89)) x.add(N, {89}, 30);
    x.add(B, {97}, -20);
  }
  // Corner lance with no enemy bishop on its long diagonal (counted twice).
  for (int twice = 0; twice < 2; ++twice) {
    // The two passes come to -12 on each of 98 and 97.
    if (x.o(L, 99) && !x.e(B, {22, 33, 44, 55})) x.add(L, {98, 97}, -6);
  }
  if (x.o(K, 48) || x.o(K, 39)) {
    x.add(P, {57}, 12);
  } else if (x.o(R, 28)) {
    x.add(P, {17, 27, 37, 47, 57, 67, 77, 87, 97}, 5);
  }
  if (x.o(R, 88)) x.add(L, {99}, 3);
  if (!x.o(R, 78)) x.add(P, {75}, -5);
  if (x.o(B, 59)) {
    // 48, 37 and 77 lie on the diagonals of a bishop on 59, so pieces that would block it there
    // are marked down.
    x.add(N, {77}, -9);
    x.add(N, {37}, -10);
    x.add(G, {48}, -10);
    x.add(S, {48}, -10);
  } else if ((!x.empty(37) || !x.empty(48)) && (x.o(B, 77) || x.o(B, 68))) {
    x.add(B, {59}, -10);
  }
  // 77 is the next square on the long diagonal of a bishop on 88, which a silver there would
  // block.
  if (x.o(B, 88)) x.add(S, {77}, -20);
  if (x.o(B, 77)) x.add(B, {88}, -10);
  if (x.o(R, {76, 75, 74, 66})) {
    x.add(B, {88}, 4);
    x.add(B, {77}, -3);
    x.add(B, {97}, 9);
    x.add(N, {77}, 7);
    x.add(P, {97}, -4);
    if (x.e(P, 94)) x.add(P, {96}, 12);
  }
  if (x.o(K, 59) || x.o(K, 48)) {
    if (!x.o(S, 48)) x.add(G, {38}, -15);
    x.add(P, {65}, -10);
  }
  if (x.o(K, 59)) {
    x.add(S, {48}, -20);
    x.add(R, {48, 38, 18}, -20);
    x.add(P, {57, 47, 37, 27}, 8);
  }
  // 68 lies on the diagonal out of 79. A rook there costs the bishop entry of 79 200 here and
  // another 20 below, so 220 in all; a gold or silver alone costs 200.
  if (x.o(R, 68) || x.o(G, 68) || x.o(S, 68)) x.add(B, {79}, -200);
  if (x.o(G, {78, 77, 68, 69, 67})) x.add(P, {46, 36}, -5);
  // This is the reverse case: with the bishop already on 79, rook and gold are discouraged from
  // 68.
  if (x.o(B, 79)) {
    x.add(R, {68}, -30);
    x.add(G, {68}, -30);
  }
  if (x.o(R, 68)) x.add(B, {79}, -20);
  // Both kings on the same wing early on: the far wing's lance, knights and
  // pawns are not for moving.
  const int kf = x.own_king_file(), ef = x.enemy_king_file();
  // Both files are seen from s, and the lower bounds exclude the 0 of a missing king.
  // AdjustFormationUndecided holds the mirror image of these areas for kings on files 6 to 9.
  if (phase == 0 && kf >= 1 && kf <= 4 && ef >= 1 && ef <= 4) {
    x.add_area(L, 9, 9, 2, 9, -50);
    x.add_area(N, 9, 9, 4, 9, -50);
    x.add_area(N, 5, 8, 4, 9, -50);
    x.add_area(P, 9, 9, 2, 9, -60);
    x.add_area(P, 8, 8, 2, 9, -40);
    x.add_area(P, 7, 7, 2, 9, -40);
  }
}

void AdjustFormationTaiFuribisha(EngineState& state, const EnginePosition* p, int s) {
  Rules x(state, p, s);
  if (x.o(K, 59) || x.o(K, 68)) {
    // Staying on 57 gains 8 and standing on 56 loses 8, so the step between them compares 16 worse
    // than in the loaded table.
    x.add(P, {57}, 8);
    x.add(P, {56}, -8);
  }
  if ((x.o(S, 46) || x.o(S, 26)) && x.o(N, 29)) x.add(N, {37}, -20);
  if (x.o(N, 37)) {
    x.add(S, {46}, -10);
    x.add(B, {59, 48}, -8);
  } else if (x.o(S, 46) || x.o(P, 37)) {
    x.add(B, {59, 48, 37, 26}, -8);
  }
  // 15 is the square in question: the enemy bishop must reach it from the diagonal 24 to 51.
  // AntiRangingMoveRules gives the 10 back once the pawn steps up to 16.
  if (x.o(P, 17) && x.e(P, 13) && x.enemy_bishop_aims(15, {24, 33, 42, 51})) x.add(N, {37}, -10);
  if (x.o(R, {28, 27, 29})) {
    x.add(P, {26}, -10);
    x.add(P, {27}, -12);
    if (x.o(P, 25) && x.e(P, 23)) {
      // Pawns to push with: those in hand and the files where the pawns
      // already touch.
      int n = x.in_hand(s, P);
      for (int f = 1; f <= 9; ++f) {
        const int own = x.pawn_rank(s, f), enemy = x.pawn_rank(s ^ 1, f);
        // Pawns touch when the enemy's stands one rank ahead, such as own 46 and enemy 45. With a
        // pawn in hand as well, n is 2 and 25 loses 35; with neither, n is 0 and 25 is left alone.
        if (own != 0 && enemy != 0 && enemy == own - 1) ++n;
      }
      if (n == 1) {
        x.add(P, {25}, -10);
      } else if (n > 1) {
        x.add(P, {25}, -35);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Strategy rules

void AdjustFormationUndecided(EngineState& state, const EnginePosition* p, int s, int phase, const int senkei[2]) {
  Rules x(state, p, s);
  const int o = s ^ 1;
  const int kf = x.own_king_file();
  // A king off the board gives 0 and skips both branches, but the rules against a ranging opponent
  // at the end still run.
  if (kf == 5) {
    if (phase == 0) {
      for (int f : {1, 9}) {
        // Written with set, so the loaded lance and knight values on these ranks are discarded in
        // phase 0.
        x.set_file(L, f, 2, {-136, -135, -133, -130, -124, -112, -111, -110});
        x.set_file(N, f, 3, {-139, -136, -135, -136, -137, -139, -139});
      }
      for (int f = 2; f <= 8; ++f) x.set_file(N, f, 3, {-80, -76, -75, -76, -77, -79, -79});
    }
    // One amount on all squares raises the bishop on the board without preferring any square, and
    // it is not tied to phase 0.
    if (x.o(K, 59)) x.add_area(B, 1, 9, 1, 9, 15);
  } else if (kf != 0 && phase == 0) {
    const bool right = kf <= 4;  // the king on files 1..4
    // For a king on the right the inner files are 2 to 4, the far edge is 9 and the far files are
    // 5 to 8; otherwise they are 6 to 8, 1 and 2 to 5.
    const int inner0 = right ? 2 : 6;
    const int edge = right ? 9 : 1;
    const int far0 = right ? 5 : 2;
    for (int f = inner0; f <= inner0 + 2; ++f) {
      x.add(P, {Sq(f, 7)}, 10);
      x.add(P, {Sq(f, 6)}, 10);
      x.add(P, {Sq(f, 5)}, 1);
    }
    x.set_file(L, edge, 2, {-271, -270, -265, -259, -248, -224, -222, -220});
    x.set_file(N, edge, 4, {-271, -270, -272, -274, -277, -278});
    for (int f = far0; f <= far0 + 3; ++f) x.set_file(N, f, 4, {-151, -150, -152, -154, -157, -158});
    // The files above were set from rank 4 on, so rank 3 is filled here, for all nine files and
    // thus for the king's own wing too.
    for (int f = 1; f <= 9; ++f) x.set(N, {Sq(f, 3)}, f == 1 || f == 9 ? -399 : -279);
    const int ef = x.enemy_king_file();
    // Must follow the sets above, which would wipe it out: the lance entry on 12 ends at -271 - 50
    // = -321.
    if (Ranging(senkei[o]) && kf >= 6 && ef >= 6) {
      x.add_area(L, 1, 1, 2, 9, -50);
      x.add_area(N, 1, 1, 4, 9, -50);
      x.add_area(N, 2, 5, 4, 9, -50);
      x.add_area(P, 1, 1, 2, 9, -60);
      x.add_area(P, 2, 3, 2, 9, -40);
    }
    // Golds wandering to the far wing, from the centre outward.
    const int far_gold[4] = {-5, -12, -15, -15};
    // Goes outward one file at a time: 6, 7, 8, 9 for a king on the right and 4, 3, 2, 1 for one
    // on the left.
    for (int i = 0; i < 4; ++i) x.add_area(G, right ? 6 + i : 4 - i, right ? 6 + i : 4 - i, 2, 6, far_gold[i]);
    // The pawn entries on file 9 are fixed outright and rise from -50 on 97 to -9 on 94, which
    // favours pushing that pawn.
    if (senkei[o] == 6 && (x.o(K, 48) || x.o(K, 38))) {
      x.add(P, {48}, 20);
      x.add(P, {47, 46}, 23);
      x.set(P, {99, 98, 97}, -50);
      x.set(P, {96}, -46);
      x.set(P, {95}, -42);
      x.set(P, {94, 93, 92}, -9);
    }
  }
  // Against a ranging-rook castle the enemy's corner is no place for golds
  // and silvers.
  if (Ranging(senkei[o])) {
    // The cuts fade with the distance from 11: a gold loses 450 on 11, 320 on 22 and 10 on 33.
    // FormationRowOfKind gives the promoted silver, knight, lance and pawn this same row G.
    x.add(G, {11}, -450);
    x.add(G, {21}, -430);
    x.add(G, {31}, -120);
    x.add(G, {41}, -40);
    x.add(G, {12}, -330);
    x.add(G, {22}, -320);
    x.add(G, {32}, -80);
    x.add(G, {42}, -14);
    x.add(G, {13}, -145);
    x.add(G, {23}, -125);
    x.add(G, {33}, -10);
    x.add(S, {11}, -460);
    x.add(S, {21}, -450);
    x.add(S, {31}, -140);
    x.add(S, {41}, -50);
    x.add(S, {12}, -340);
    x.add(S, {22}, -300);
    x.add(S, {32}, -75);
    x.add(S, {42}, -14);
    x.add(S, {13}, -150);
    x.add(S, {23}, -75);
    x.add(S, {33}, -20);
  }
}

void AdjustFormationYagura(EngineState& state, const EnginePosition* p, int s) {
  Rules x(state, p, s);
  const int o = s ^ 1;
  if (!x.either(B, {79, 88, 97})) x.add(B, {79}, -8);
  if (x.o(B, 88) || x.o(B, 97)) {
    // The long test picks the silver: an enemy bishop piece reaches 66, the enemy pawn is on 64 or
    // 65 or missing from file 6, and no enemy pawn is on 73. If any part fails, the king entry on
    // 79 drops instead, so exactly one of the two changes is made.
    if (x.enemy_bishop_piece_on_line(66) && (x.e(P, 64) || x.e(P, 65) || x.pawn_rank(o, 6) == 0) && !x.e(P, 73)) {
      x.add(S, {77}, -12);
    } else {
      x.add(K, {79}, -20);
    }
  }
  if (x.o(B, 77)) {
    if (x.o(S, 79)) {
      x.add(S, {68}, -5);
      x.add(S, {88}, 8);
    }
    // With the bishop on 77 and the king still on 59, the four king squares on files 6 and 7 lose
    // between 7 and 15.
    if (x.o(K, 59)) {
      x.add(K, {78}, -12);
      x.add(K, {79}, -15);
      x.add(K, {68}, -7);
      x.add(K, {69}, -9);
    }
    if (x.o(G, 49) || x.o(G, 58)) {
      x.add(G, {58}, -5);
      x.add(G, {67}, 5);
      x.add(G, {68}, -3);
      x.add(G, {49}, -8);
    }
  }
  if (x.o(P, 57) && (x.o(B, 68) || x.o(B, 59))) {
    x.add(B, {68}, -8);
    x.add(B, {59}, 10);
  }
  if (x.o(S, 39)) {
    x.add_area(R, 3, 9, 4, 9, -20);
    x.add(S, {48}, 3);
  }
  // With the opposite test further down this comes to +7 without a pawn on 27 or -13 with one,
  // never both.
  if (!x.o(P, 27)) x.add(B, {26}, 7);
  if (!x.e(S, {62, 73, 83, 84}) && x.o(P, 97) && x.e(P, 94)) x.add(P, {96}, 2);
  // The heavier cut shuts out the milder one: a bishop on 59 that meets this condition costs the
  // knight 30, not 45.
  if (x.o(B, {77, 79, 68, 59, 48}) && (x.o(S, 47) || x.o(S, 56)) && x.o(P, 57) && x.o(N, 29)) {
    x.add(N, {37, 45, 25}, -30);
  } else if (x.o(B, 59)) {
    x.add(N, {37, 45, 25}, -15);
  }
  if (x.o(B, 59)) {
    x.add(R, {45, 46, 47, 48}, -20);
    x.add(P, {37}, -15);
  }
  if (x.o(P, 27)) x.add(B, {26}, -13);
  x.add_o(P, {83, 84, 85}, -60);
  if (x.o(P, 37)) x.add(S, {36}, -15);
  // These squares lie on the long diagonal that ends on 19, so the lance entries rise on 16 and 17
  // and fall on 19.
  if (x.e(B, {64, 73, 82, 91})) {
    x.add(L, {16}, 13);
    x.add(L, {17}, 4);
    x.add(L, {19}, -4);
  }
  if (x.o(L, 16) || x.o(L, 17)) {
    x.add(R, {18}, 3);
    x.add(R, {19}, 2);
  } else if (x.o(L, 18)) {
    const int own = x.pawn_rank(s, 1), enemy = x.pawn_rank(o, 1);
    // The bonus is withheld only when both pawns are there and more than two ranks apart: 17
    // against 13 gives none, 16 against 14 gives 2, and a missing pawn gives 2 as well.
    if (!(own != 0 && enemy != 0 && std::abs(own - enemy) > 2)) x.add(R, {19}, 2);
  }
  if (x.o(S, 68)) {
    x.add(B, {88}, 8);
    x.add(B, {79}, -8);
  }
  if (x.e(P, 14) && x.o(P, 17)) {
    x.add(P, {17}, -6);
    x.add(P, {16}, 10);
  }
  if (x.o(P, 25) && x.o(B, 26)) {
    x.add(N, {29}, -30);
    if (x.o(P, 47) && x.o(S, 46)) x.add(S, {46}, -20);
  }
  if ((x.o(B, 59) || x.o(B, 48)) && x.empty(37)) {
    x.add(P, {26, 27, 28, 29}, -5);
    if (x.e(P, 13) && x.o(P, 17)) {
      x.add(P, {17}, 5);
    } else if (x.o(P, 16)) {
      x.add(P, {16}, 5);
    }
    if (x.o(P, 97)) x.add(P, {97}, 5);
  }
  if (x.o(K, 68) && (x.o(B, 88) || x.o(B, 79)) && x.o(G, 69)) {
    // A bonus for staying and a cut on 78 together make the step from 69 to 78 compare 15 worse.
    x.add(G, {69}, 5);
    x.add(G, {78}, -10);
  }
  // Two pictures trigger the cut: the enemy rook on 82 behind its pawn with 72, 62 and 52 empty,
  // or the enemy rook on 52 beside its king on 51.
  if ((x.e(R, 82) && x.e(P, 83) && x.empty(72) && x.empty(62) && x.empty(52)) || (x.e(R, 52) && x.e(K, 51))) {
    x.add(G, {78}, -25);
  }
  if (x.o(K, 88) || x.o(K, 78)) x.add(B, {79}, 5);
  if (x.o(B, 79) && x.o(S, 37) && x.o(K, 69)) x.add(P, {36, 37}, -12);
  if (x.o(R, 28) && x.direct(o, 28) == 0 && x.o(L, 19)) x.add(R, {18}, -50);
  if (x.o(B, 59) && x.o(S, 48) && x.o(P, 47)) {
    x.add(P, {47}, -20);
    x.add(S, {37, 46, 26}, -10);
  }
  if (x.o(P, 37)) x.add(R, {26}, -10);
  if (x.o(S, 48)) x.add(B, {57}, -25);
  if ((x.o(K, 88) || x.o(K, 99)) && x.o(G, 78)) {
    // Ranks 5 to 9 drop by the same amount, so their order stays as it was and only a pawn on rank
    // 4 or beyond escapes the cut.
    x.add(P, {25, 26, 27, 28, 29}, -30);
    x.add(P, {15, 16, 17, 18, 19}, -25);
  }
}

void AdjustFormationShikenMino(EngineState& state, const EnginePosition* p, int phase, int s) {
  Rules x(state, p, s);
  const int o = s ^ 1;
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 20);
  MinoSilverRule(x);
  if (x.o(G, 58)) x.add(S, {47}, -10);
  if (x.o(P, 37)) x.add(P, {26}, -10);
  if (x.o(P, 46) && x.o(P, 37) && (x.o(S, 38) || x.o(G, 38))) x.add(P, {36}, 5);
  if (x.o(G, 38)) x.add(G, {58}, -4);
  // The cut includes 58 itself, so a gold there gains nothing against the other squares listed,
  // while 49 keeps its value.
  if (x.o(G, 58) && x.o(G, 49)) x.add(G, {58, 47, 48, 57, 59, 67, 68}, -5);
  x.add_o(P, {81, 82, 83, 84, 85}, -10);
  if (!x.o(S, 27)) x.add(P, {25}, -12);
  if (x.o(G, 47) && x.o(G, 49)) x.add(G, {58}, -9);
  if (phase == 0 && x.e(R, 36)) RookClashRule(x);
  // An enemy king on 23, 22 or 12 counts at once; on 32 it counts only with its pawn on 24 and 23
  // empty. The own pawn must still be on 57 in either case.
  if ((x.e(K, 23) || x.e(K, 22) || x.e(K, 12) || (x.e(K, 32) && x.e(P, 24) && x.empty(23))) && x.o(P, 57)) {
    x.add(K, {28}, -5);
    x.add(K, {39}, 2);
    x.add(P, {26, 25, 24}, 4);
    x.add(N, {37, 45, 25}, 6);
  }
  if (x.o(S, 56) || x.o(S, 47)) x.add(G, {47}, -5);
  if (x.o(K, 39)) {
    if (x.o(S, 38)) x.add(S, {38}, 5);
    x.add(P, {27, 26}, -6);
    x.add(P, {25}, -1);
  }
  if (x.o(R, 68) || x.o(R, 69)) x.add(P, {67}, -10);
  if (x.in_hand(o, B) > 0) {
    // Only direct cover cancels the bonus; x-ray cover of 57 does not.
    if (x.direct(s, 57) == 0) x.add(P, {57}, 6);
    x.add(G, {58}, -1);
    x.add(G, {69}, 4);
    x.add(G, {68}, 8);
    x.add(G, {79, 78}, 4);
    // Comes on top of the 4 just added, so 78 gains 13 with the rook on 76 or 66.
    if (x.o(R, 76) || x.o(R, 66)) x.add(G, {78}, 9);
    x.add(S, {88}, 12);
    x.add(S, {68, 58}, 3);
    x.add(S, {47}, 4);
    x.add(S, {27}, -3);
    x.add(P, {26}, -5);
    x.add(P, {25}, -7);
  }
}

// The unnamed int is the phase: this list does not depend on it.
void AdjustFormationFunagakoi(EngineState& state, const EnginePosition* p, int, int s) {
  Rules x(state, p, s);
  if (x.o(S, 79)) x.add(G, {68}, -20);
  if (x.e(P, 94) && x.o(P, 97)) x.add(P, {96}, 20);
  if (x.o(S, 68) && x.o(S, 48)) {
    x.add(S, {48}, 5);
    x.add(S, {68}, -5);
  } else if (x.o(S, 79) && x.o(S, 48)) {
    x.add(S, {48}, 10);
    x.add(S, {68}, 3);
  }
  if (x.o(G, 49) && !x.o(S, 39) && !x.o(K, 59) && !x.o(K, 68)) x.add(G, {58}, 10);
  x.add_o(S, {33}, -15);
  x.add_o(N, {33}, -10);
  if (x.o(P, 37)) x.add(S, {36}, -15);
  // The amounts for 37 add up: a king on 68 with a silver on 77 gives 16 + 12 + 4 = 32.
  if (x.o(K, 59) || x.o(K, 68)) x.add(P, {37}, 16);
  if (x.o(P, 75) || x.o(S, 77) || x.o(G, 78)) {
    x.add(P, {37}, 12);
    if (!x.o(K, 79) && !x.o(K, 88)) x.add(P, {37}, 4);
    x.add(K, {79}, 15);
    x.add(K, {88}, 24);
    if (x.o(S, 77) && (x.o(B, 88) || x.o(B, 79))) {
      x.add(G, {68}, -10);
      if (x.o(G, 78)) x.add(K, {68}, -20);
    }
    if (x.o(G, 78)) x.add(K, {78}, -20);
  }
  // Only one branch of this chain runs: a pawn on 75 shuts out the test for the silver on 77, and
  // that one shuts out the test for the gold on 78.
  if (x.o(P, 75)) {
    x.add(S, {77}, 15);
    x.add(S, {67}, 4);
    x.add(S, {76}, 30);
    x.add(S, {66}, 15);
    x.add(S, {48}, -8);
    x.add(S, {47, 46, 37, 36}, -4);
    x.add(G, {67}, 10);
    if (x.o(S, 76)) {
      x.add(B, {77}, 5);
      x.add(G, {78}, 9);
      x.add(P, {87}, -10);
      x.add(P, {86, 85}, 9);
      x.add(P, {76}, -5);
      x.add(P, {75}, 14);
      x.add(P, {67}, -4);
      x.add(P, {66}, 5);
      x.add(P, {65}, 10);
      if (x.o(K, 88) || x.o(K, 79)) {
        // These come on top of the amounts above: 86 gains 9 + 7 = 16 and 85 gains 19, while 66
        // turns from +5 to -2.
        x.add(P, {86}, 7);
        x.add(P, {85}, 10);
        x.add(P, {67, 66}, -7);
        if (x.o(P, 66)) x.add(S, {65}, 27);
      }
    }
  } else if (x.o(S, 77)) {
    x.add(S, {77}, 5);
    x.add(P, {75}, 16);
    x.add(S, {76}, 15);
  } else if (x.o(G, 78)) {
    x.add(G, {78}, 5);
    x.add(S, {77}, 5);
    x.add(S, {67}, 10);
    x.add(B, {77}, 5);
    // Together with the cut made earlier for a gold on 78, the king entry on 78 is down 30 here.
    x.add(K, {78}, -10);
  }
  if (x.o(S, 67) && x.o(P, 76) && x.o(P, 37)) {
    x.add(P, {75}, 16);
    x.add(S, {76}, 27);
  }
  if (x.o(K, 88) || x.o(K, 79)) {
    x.add(G, {68}, -4);
    x.add(G, {78}, 15);
  }
}

void AdjustFormationAifuri(EngineState& state, const EnginePosition* p, int phase, int s) {
  Rules x(state, p, s);
  const int o = s ^ 1;
  if (x.o(B, 88)) x.add(S, {77}, -20);
  const int kf = x.own_king_file();
  if (kf == 5 || kf == 4) x.add(G, {38}, -20);
  if (x.o(R, 28)) {
    // StrategyMoveRules returns the gold, silver and king amounts under strategy 6 when the rook
    // swings, so keep the two lists in step. The rook amounts are not returned there.
    x.add(G, {38, 48, 58}, -50);
    x.add(S, {28, 38, 48, 58}, -50);
    x.add(K, {58, 48}, -50);
    x.add(R, {48, 38}, -50);
    x.add(R, {28}, -20);
  }
  if (x.e(P, 14) && x.o(P, 17)) x.add(P, {16}, 20);
  if (x.e(P, 94) && x.o(P, 97)) x.add(P, {96}, 20);
  if (x.o(R, {76, 75, 74, 66})) {
    x.add(B, {97}, 9);
    x.add(N, {77}, 7);
    x.add(P, {97}, -4);
    if (x.e(P, 94)) x.add(P, {96}, 7);
  }
  // Only one of the three stages applies: once the king is on 28, 18 or 19, a silver on 37 no
  // longer matters.
  if (x.o(K, {28, 18, 19})) {
    x.add(G, {38}, 19);
    x.add(G, {47}, 6);
    x.add(G, {48}, -5);
    x.add(G, {58}, -6);
    x.add(G, {69}, -8);
    x.add(P, {47}, -5);
  } else if (x.o(S, 37)) {
    x.add(P, {46}, 3);
    x.add(G, {47}, 4);
    x.add(G, {58}, -3);
    x.add(G, {69}, -6);
    x.add(P, {27}, 6);
  } else {
    if (x.o(G, 49)) x.add(P, {46}, -10);
    if (!x.o(G, 58) && !x.o(G, 47)) x.add(S, {37}, -10);
    if (x.o(G, 69) || x.o(G, 49)) x.add(G, {47}, -10);
  }
  if (x.o(R, 76)) {
    x.add(P, {97}, -3);
    x.add(P, {96}, 2);
    x.add(P, {95}, 4);
    x.add(B, {97}, 5);
    // The edge amounts stack: with the rook on 76, an own pawn on 97 and an enemy pawn on 94, the
    // entry of 96 collects 20 + 7 + 2 + 10 = 39 in this function.
    if (x.e(P, 94) && x.o(P, 97)) x.add(P, {96}, 10);
  }
  if (x.o(K, 59) || x.o(K, 48) || x.o(G, 69)) {
    x.add(P, {57}, 9);
    x.add(P, {56}, -3);
  }
  if (x.e(P, {31, 32, 33, 34}) && x.e(P, {21, 22, 23})) x.add(S, {28}, -6);
  if (x.o(S, 39)) x.add(K, {28}, -15);
  // A square is raised only if its piece stands there now, so the bonus pays for not moving it
  // while the king is on 59.
  if (x.o(K, 59)) {
    if (x.o(P, 76)) x.add(P, {76}, 10);
    if (x.o(P, 17)) x.add(P, {17}, 5);
    if (x.o(L, 99)) x.add(L, {99}, 3);
    if (x.o(P, 97)) x.add(P, {97}, 4);
  }
  if (phase == 0 && x.e(R, 36)) RookClashRule(x);
  if (x.o(R, 88) || x.in_hand(o, B) > 0) {
    x.add(L, {99}, 5);
    x.add(L, {98, 97}, -10);
  }
}

void AdjustFormationHidariMino(EngineState& state, const EnginePosition* p, int, int s) {
  Rules x(state, p, s);
  // An enemy pawn on 94 is enough by itself, whatever the own pawns and king do.
  if ((x.o(P, 97) && x.o(P, 87) && x.o(K, 78)) || x.e(P, 94)) {
    x.add(P, {97}, -5);
    if (!x.e(P, 95)) x.add(P, {86}, -5);
  }
  if (x.o(P, 97) && !x.e(P, 95)) x.add(P, {67}, 2);
  if (!x.o(S, 78)) {
    // With a silver on 79, the gold is discouraged from 78 and the silver from 77 and 67, while
    // the silver's own entry for 78 is left alone.
    if (x.o(S, 79)) {
      x.add(G, {78}, -20);
      x.add(G, {67, 77}, -15);
      x.add(S, {77}, -10);
      x.add(S, {67}, -11);
    } else {
      x.add(G, {69}, -15);
      if (x.o(S, 87)) x.add(G, {78}, 8);
    }
  }
  x.add_o(S, {33}, -15);
  // Staying on 79 gains the silver 6 until the king reaches 87, 88 or 98; from then on it costs
  // 15.
  if (x.o(K, {87, 88, 98})) {
    x.add(S, {79}, -15);
  } else {
    x.add(S, {79}, 6);
  }
  if (x.o(K, {59, 68, 78})) x.add(P, {47, 37}, 10);
}

void AdjustFormationIbiAnaguma(EngineState& state, const EnginePosition* p, int, int s) {
  Rules x(state, p, s);
  // The knight on 77 switches between two separate lists. With it the king gains 33 on 89, the
  // knight's home square, and loses on 88 and 99; without it the lance, silver and golds are held
  // back until the king has moved in.
  if (x.o(N, 77)) {
    x.add(N, {77}, 15);
    x.add(B, {66}, 3);
    x.add(G, {78}, 7);
    x.add(S, {79}, 9);
    x.add(S, {78}, 5);
    x.add(S, {68}, 9);
    x.add(S, {67}, 4);
    x.add(L, {98}, -8);
    x.add(K, {88}, -23);
    x.add(K, {89}, 33);
    x.add(K, {99}, -45);
    if (x.o(S, 88)) {
      x.add(P, {87}, -5);
      x.add(P, {86}, 18);
    }
    if (x.o(B, 66)) x.add(S, {57}, -20);
    // The cut on 88 needs a gap beside it, with 78 or 79 empty or a silver still on 79, and it
    // does not apply while a silver is on 68.
    if (!x.o(S, 68) && (x.empty(78) || x.empty(79) || x.o(S, 79))) x.add(S, {88}, -5);
    // The silver stays off 68 until 79 and 78 both hold a gold or silver.
    if (!(x.o(G, 79) || x.o(S, 79)) || !(x.o(G, 78) || x.o(S, 78))) x.add(S, {68}, -15);
  } else {
    if (x.o(S, 79)) x.add(G, {79}, -5);
    if (!x.o(K, 88)) x.add(L, {98}, -10);
    if (!x.o(K, 88) && !x.o(K, 99)) {
      x.add(S, {88}, -30);
      x.add(G, {78, 88}, -30);
    }
  }
}

// ---------------------------------------------------------------------------

void AdjustFormationTables(EngineState& state, const EnginePosition* p, int phase, const int senkei[2]) {
  // A phase outside 0 to 2 is treated as 0, so the rules limited to phase 0 run for it too.
  if (phase < 0 || phase > 2) phase = 0;
  // Both active tables must be filled before the loop starts, because add_o lets the pass of one
  // side write into the table of the other.
  for (int s = 0; s < 2; ++s) {
    Rules x(state, p, s);
    if (phase == 2) {
      // Phase 2 uses the king window alone, and only for the side to move; the other side keeps
      // its loaded table.
      if (p->teban == s) KingFrontWindow(x);
      continue;
    }
    CommonRules(x);
    // The common rules have already run, so they apply even for a strategy outside 0 to 31; the
    // lists below need a valid one.
    if (!InStrategyRange(senkei[s])) continue;
    if (Ranging(senkei[s])) {
      AdjustFormationFuribisha(state, p, s, phase);
    } else if (AntiRanging(senkei[s])) {
      AdjustFormationTaiFuribisha(state, p, s);
    } else if (senkei[s] == 1 || senkei[s] == 2) {
      StaticCastleRules(x);
    }
    StrategyRules(state, p, x, phase, senkei);
  }
}

// ---------------------------------------------------------------------------
// Per-move rules

namespace {

// The move seen from its mover.
class MoveRules : public Rules {
 public:
  // The mover is the side that is not on turn in p, so p is expected to be the position with the
  // move already played. The square tests therefore see the board after the move.
  MoveRules(EngineState& state, const EnginePosition* p, const EngineMove* m)
      : Rules(state, p, p->teban ^ 1), engine_(state), m_(m) {
    const int s = side();
    drop_ = m->from_x == MOVE_DROP;
    // For a drop from_x is a marker and not a file, so from_ stays 0. That belongs to no square,
    // and tests on its file fail.
    from_ = drop_ ? 0 : (s == 0 ? Sq(m->from_x, m->from_y) : Sq(10 - m->from_x, 10 - m->from_y));
    to_ = s == 0 ? Sq(m->to_x, m->to_y) : Sq(10 - m->to_x, 10 - m->to_y);
  }

  // The mover is an unpromoted piece of the letter (promoting or not).
  bool moves(Pc pc) const { return EngineKind(m_->my_koma) == pc + 1; }
  // It moves from one of the squares (never for a drop) or to one.
  bool from(Squares frs) const {
    if (drop_) return false;
    for (int fr : frs) {
      if (from_ == fr) return true;
    }
    return false;
  }
  // Holds for drops as well; a rule meant only for moves on the board must also ask from or
  // is_drop.
  bool to(Squares frs) const {
    for (int fr : frs) {
      if (to_ == fr) return true;
    }
    return false;
  }
  int from_square() const { return from_; }
  int to_square() const { return to_; }
  bool is_drop() const { return drop_; }
  EnginePieceCode mover_code() const { return m_->my_koma; }

  // Called before each rule's changes: the first saves the table.
  void fire() {
    // Only the first call may save: a later one would store a table already changed and lose the
    // original. Since just the mover's table is saved, move rules must not use add_o.
    if (changed_ == 0) SaveFormationTable(engine_, side());
    changed_ = 1;
  }
  int changed() const { return changed_; }

 private:
  // Kept a second time because the reference in Rules is private and fire needs the state.
  EngineState& engine_;
  const EngineMove* m_;
  bool drop_ = false;
  int from_ = 0;
  int to_ = 0;
  int changed_ = 0;
};

int FileOf(int fr) { return fr / 10; }
int RankOf(int fr) { return fr % 10; }

void AntiRangingMoveRules(MoveRules& x) {
  const int f = FileOf(x.from_square());
  if (x.moves(P) && !x.is_drop() && f == 1 && x.to({16}) && x.enemy_bishop_aims(15, {24, 33, 42, 51})) {
    x.fire();
    x.add(N, {37}, 10);
  }
  // While the king is on 59, only the landing square of these two gold steps is marked down, so
  // the gold's other choices compare as before.
  if (x.o(K, 59)) {
    if (x.mover_code() == (EKOMA_KI | EngineSideBit(x.side())) && x.from({58}) && x.to({68})) {
      x.fire();
      x.add(G, {68}, -25);
    }
    if (x.moves(G) && x.from({69}) && x.to({58})) {
      x.fire();
      x.add(G, {58}, -20);
    }
  }
  if (x.moves(P) && x.from({26}) && x.to({25}) && x.o(R, 28)) {
    x.fire();
    x.add(P, {25}, 5);
  }
  if (x.moves(G) && x.from({78}) && x.to({67})) {
    x.fire();
    x.add(G, {67}, -20);
  }
}

void RangingMoveRules(MoveRules& x) {
  // The low gold entry on 38 serves as the sign that the rook-at-home penalties are in the table,
  // so that they are not handed back where they were never taken.
  if (x.moves(R) && x.from({28}) && FileOf(x.to_square()) >= 5 && x.entry(G, 38) < -10) {
    // The rook has swung: the rook-at-home penalties come off.
    x.fire();
    x.add(G, {78, 68, 58, 48, 38}, 35);
    x.add(G, {27, 37, 47, 57, 67}, 20);
    x.add(S, {38, 48, 58}, 35);
    x.add(S, {27, 37, 47, 57}, 20);
    x.add_area(G, 1, 9, 1, 6, 40);
    x.add_area(S, 1, 9, 1, 6, 40);
    x.add(K, {78, 68, 58, 48, 38}, 40);
    x.add(K, {39}, 20);
    x.add(L, {98}, 8);
  } else if (x.o(K, 59) && x.from({58}) && x.to({48})) {
    x.fire();
    x.add(G, {48}, -25);
  }
}

void YaguraMoveRules(MoveRules& x) {
  const int o = x.opponent();
  if (x.moves(B) && x.from({59, 48, 37}) && x.to({26})) {
    x.fire();
    // Makes up for the cut that AdjustFormationYagura puts on these knight squares while the
    // bishop stands on 59 or 48.
    x.add(N, {37, 45, 25}, 30);
    // Leaving 59 also fixes these rook entries at 0 outright instead of adding back the 20 taken
    // from them.
    if (x.from({59})) x.set(R, {45, 46, 47, 48}, 0);
  } else if (x.moves(B) && x.from({79}) && x.o(S, 37) && x.o(K, 69)) {
    x.fire();
    x.add(B, {35, 46, 57}, -17);
    if (x.o(P, 36)) x.add(P, {36}, 5);
  } else if (x.moves(P) && !x.is_drop() && FileOf(x.from_square()) == 2 && x.o(R, 28) &&
             ((x.enemy_bishop_piece_on_line(66) && (x.e(P, 64) || x.e(P, 65) || x.pawn_rank(o, 6) == 0)) ||
              (x.e(B, 22) && x.empty(33) && x.o(S, 44)))) {
    // The entry of the landing square decides the cost: a push from 26 to 25 costs 5, one from 27
    // to 26 costs 20.
    x.fire();
    x.add(P, {25}, -5);
    x.add(P, {26}, -20);
    x.add(P, {27}, -27);
  }
}

void KakugawariMoveRules(MoveRules& x) {
  if (x.moves(G) && ((x.from({78}) && x.to({67, 68})) || (x.from({69}) && x.to({58})))) {
    x.fire();
    x.add(G, {x.to_square()}, -15);
  }
  // There is no test of the origin, so the rule holds for a gold dropped on 78 as well as for one
  // that moves there.
  if (x.moves(G) && x.to({78})) {
    x.fire();
    x.add(G, {69}, -10);
  }
  // A gold on 58 covers 67 itself, so a count of 1 means that no other own piece covers it
  // directly.
  if (x.moves(G) && x.from({49}) && x.to({58}) && x.direct(x.side(), 67) == 1) {
    x.fire();
    x.add(G, {67}, 8);
  }
  if (x.moves(K) && x.from({69}) && x.to({68})) {
    x.fire();
    x.add(K, {68}, -20);
  }
}

void StrategyMoveRules(MoveRules& x, int strategy) {
  switch (strategy) {
    case 1:
      // Strategy 1 takes both lists. One move may fire rules in each; the amounts add up, and the
      // table is still saved only once.
      YaguraMoveRules(x);
      KakugawariMoveRules(x);
      break;
    case 2: KakugawariMoveRules(x); break;
    case 3:
      if (x.moves(S) && x.from({38}) && x.to({47, 37})) {
        x.fire();
        x.add(S, {x.to_square()}, -20);
      }
      if (x.moves(G) && ((x.from({49}) && x.to({58, 48})) || (x.from({38}) && x.to({47})))) {
        x.fire();
        x.add(G, {x.to_square()}, -20);
      }
      if (x.moves(G) && x.from({38}) && x.to({48})) {
        x.fire();
        x.add(G, {58}, -15);
      }
      break;
    case 5:
      if (x.moves(P) && x.from({37}) && x.to({36})) {
        x.fire();
        x.add(P, {37}, -8);
      }
      break;
    case 6: {
      // Runs after RangingMoveRules, so the entry tested here already includes whatever that
      // function has handed back.
      if (x.moves(R) && x.from({28}) && FileOf(x.to_square()) >= 5 && x.entry(G, 38) < -30) {
        x.fire();
        x.add(G, {38, 48, 58}, 50);
        x.add(S, {28, 38, 48, 58}, 50);
        x.add(K, {58, 48}, 50);
      }
      if (x.moves(G) && x.from({49}) && x.to({58})) {
        x.fire();
        x.add(G, {58}, -20);
      }
      // The file of the rook: the lower id when it is s's unpromoted rook,
      // else the other rook piece, whoever holds it.
      const int low = FirstPieceId[EKOMA_HI];
      // Relies on the two rook pieces having neighbouring ids.
      const int rook = x.code_of(low) == (EKOMA_HI | EngineSideBit(x.side())) ? low : low + 1;
      const int rook_sq = x.square_of(rook);
      const int rf = FileOf(rook_sq);
      // With the rook on file 7 this matches a pawn going from 75 to 74 against an enemy pawn on
      // 73, and cuts both 74 and 75 by 10. A rook that is not on the board gives square 0 and no
      // match.
      if (rook_sq != 0 && rf >= 6 && rf <= 8 && x.moves(P) && x.from({Sq(rf, 5)}) && x.to({Sq(rf, 4)}) &&
          x.e(P, Sq(rf, 3))) {
        x.fire();
        x.add(P, {Sq(rf, 4), Sq(rf, 5)}, -10);
      }
      break;
    }
    case 7:
      if (x.moves(S) && x.from({78}) && x.to({67, 77})) {
        x.fire();
        x.add(S, {x.to_square()}, -20);
      }
      if (x.moves(S) && x.from({79}) && x.to({68})) {
        x.fire();
        x.add(S, {68}, -20);
      }
      break;
    case 8:
      // A gold on 78 can reach rank 9 only by stepping straight back to 79, which is marked down
      // until the king is on 99.
      if (x.moves(G) && x.from({78}) && RankOf(x.to_square()) == 9 && !x.o(K, 99)) {
        x.fire();
        x.add(G, {x.to_square()}, -35);
      }
      break;
    default: break;
  }
}

}  // namespace

int AdjustFormationForMove(EngineState& state, const EnginePosition* p, const EngineMove* move, int, int strategy) {
  // Leaves before MoveRules is built, since its constructor reads the move and a pass has no
  // squares to convert.
  if (move == nullptr || move->from_x == MOVE_PASS || !InStrategyRange(strategy)) return 0;
  MoveRules x(state, p, move);
  if (!Ranging(strategy) && AntiRanging(strategy)) AntiRangingMoveRules(x);
  if (Ranging(strategy)) RangingMoveRules(x);
  StrategyMoveRules(x, strategy);
  // 1 tells the caller that the scratch copy holds the mover's table from before the changes,
  // ready for RestoreFormationTable. 0 means that neither the table nor the scratch copy was
  // touched.
  return x.changed();
}
