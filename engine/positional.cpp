/*
 * Holds the constant tables of the positional evaluation and derives from them the silver tables a
 * think works with. SetupEvalTables stores the phase, fills each side's square values from a base
 * table, then lets ApplyStrategyRules add to them or overwrite them by strategy and by where king,
 * rook and other pieces stand. Areas and squares are written as the side itself sees the board,
 * and AbsoluteIndex turns them into real squares. Each set-up starts again from the base table, so
 * adjustments don't pile up between thinks.
 */
#include "engine/positional.h"

#include <array>

#include "engine/evaluation.h"
#include "engine/strategy.h"

namespace {

constexpr int kHorse = EKOMA_KA | EKOMA_NARI;
constexpr int kDragon = EKOMA_HI | EKOMA_NARI;
constexpr int kNariGin = EKOMA_GI | EKOMA_NARI;
constexpr int kNariKei = EKOMA_KE | EKOMA_NARI;
constexpr int kNariKyo = EKOMA_KY | EKOMA_NARI;

struct KindValue {
  int kind;
  int32_t value;
};

// Spreads a short list into a row indexed by kind code. Kinds that are not listed stay 0, as the
// rook does in the rook target lists, and a kind listed twice would keep its last value. Codes
// must be below 32.
template <size_t N>
constexpr std::array<int32_t, 32> ByKind(const KindValue (&list)[N]) {
  std::array<int32_t, 32> row{};
  for (const KindValue& kv : list) row[static_cast<size_t>(kv.kind)] = kv.value;
  return row;
}

}  // namespace

// clang-format off
const int32_t SilverSquareTable[5][81] = {
  {-65, -55, -40, -33, -38, -52, -47, -51, -68,
   -51, -37, -27,  -5, -17, -32, -38, -45, -56,
   -46, -29, -21,  -1, -10, -23, -34, -44, -52,
   -37, -22, -10,   4,  -7, -20, -29, -39, -50,
   -35, -19,  -3,   8,  -5, -19, -30, -38, -50,
   -37, -22, -10,   4,  -7, -20, -29, -39, -50,
   -46, -29, -21,  -1, -10, -23, -34, -43, -52,
   -51, -37, -27,  -5, -17, -32, -38, -45, -66,
   -65, -55, -40, -33, -38, -52, -47, -51, -68},
  {-78, -57, -43, -40, -62, -90, -125, -164, -179,
   -48, -23, -14,   4, -29, -65,  -97, -132, -150,
   -30,  -7,   5,  23,  -9, -46,  -80, -117, -134,
   -18,   8,  18,  28,  -5, -42,  -75, -112, -131,
   -13,  14,  26,  33,  -2, -39,  -72, -109, -129,
   -18,   8,  18,  28,  -5, -42,  -75, -112, -131,
   -30,  -7,   5,  23,  -9, -46,  -80, -117, -134,
   -48, -23, -14,   4, -29, -65,  -97, -132, -150,
   -78, -57, -43, -40, -62, -90, -125, -164, -179},
  {-65, -55, -40, -33, -38, -52, -50, -58, -71,
   -51, -37, -27,  -5, -17, -32, -44, -52, -56,
   -46, -29, -21,  -1, -10, -26, -39, -47, -52,
   -37, -22, -10,   4, -12, -25, -34, -39, -50,
   -35, -19,  -3,   8, -25, -28, -29, -38, -50,
   -37, -22, -10,   4, -24, -26, -30, -31, -50,
   -46, -29, -21,  -1, -23, -27, -24, -26, -30,
   -51, -37, -27,  -5, -23, -27, -28, -32, -66,
   -65, -55, -40, -33, -38, -52, -47, -51, -68},
  {-78, -57, -43, -40, -62, -90, -125, -164, -179,
   -48, -23, -14,   4, -29, -65,  -97, -132, -150,
   -30,  -7,   5,  23,  -9, -46,  -80, -117, -134,
   -18,   8,  18,  28,  -5, -42,  -75, -112, -131,
   -13,  14,  26,  33,  -2, -39,  -72, -109, -129,
   -18,   8,  18,  28,  -5, -42,  -75, -112, -131,
   -30,  -7,   5,  23,  -9, -46,  -80, -117, -134,
   -48, -23, -14,   4, -29, -65,  -97, -132, -150,
   -78, -57, -43, -40, -62, -90, -125, -164, -179},
  {-61, -47, -37, -15, -27, -42, -48, -55, -66,
   -52, -35, -27,  -7, -16, -29, -40, -50, -58,
   -37, -22, -10,   4,  -7, -22, -33, -43, -54,
   -10,  -9,  -7,  -5,  -3,  -5,  -3,  -5, -15,
   -10,  -9,  -7,  -5,  -3,  -1,   0,   0,   0,
   -10,  -9,  -7,  -5,  -3,  -1,   0,   0,   0,
   -10,  -9,  -7,  -5,  -3,  -1,   0,   0,   0,
   -10,  -9,  -7,  -5,  -3,  -1,   0,   0,   0,
     0,   0,   0,   0,   0,   0,   0,   0,   0},
};

const int32_t SilverPawnPenalty[10] = {0, 0, 3, 9, 13, 40, 6, 4, 0, 0};

// The column is d + 4, so d runs from -4 to 4. On files 6 to 9 the best value stands at d = 1, for
// example 4 on file 6 against -7 at d = 0.
const int32_t LoneSilverTable[9][9] = {
  {  0,   0,   0,  -1,  -3,  -5,  -7,  -9, -10},
  {  0,   0,   0,  -1,  -3,  -5,  -7,  -9, -10},
  {  0,   0,   0,  -1,  -3,  -5,  -7,  -9, -10},
  {  0,   0,   0,  -1,  -3,  -5,  -7,  -9, -10},
  {-15,  -5,  -3,  -5,  -3,  -5,  -7,  -9, -10},
  {-54, -43, -33, -22,  -7,   4, -10, -22, -37},
  {-58, -50, -40, -29, -16,  -7, -27, -35, -52},
  {-66, -55, -48, -42, -27, -15, -37, -47, -61},
  {-78, -61, -57, -62, -48, -43, -50, -65, -75},
};

// The ones stand at strategies 3, 4, 9, 11 and 17.
const int32_t RangingCastleCheck[32] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0,
                                        0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const int32_t RookReach[3][9] = {
  {10, 9, 6, 4, 3, 2, 1, 0, 0},
  {30, 26, 18, 15, 12, 8, 3, 0, 0},
  {120, 113, 99, 82, 58, 18, -7, -18, -19},
};
const int32_t RookSpan[3][10] = {
  {0, 0, 1, 2, 3, 4, 5, 6, 7, 7},
  {0, 0, 2, 5, 9, 12, 14, 15, 16, 16},
  {0, 0, 2, 5, 9, 14, 16, 18, 20, 20},
};
// clang-format on

namespace {
constexpr KindValue kRookTarget0[] = {{EKOMA_KA, 5}, {EKOMA_KI, 3}, {EKOMA_GI, 2}, {EKOMA_KE, 4}, {EKOMA_FU, 1},
                                      {EKOMA_OU, 3}, {kHorse, 4},   {kNariGin, 2}, {kNariKei, 1}, {kNariKyo, 1}};
constexpr KindValue kRookTarget1[] = {{EKOMA_KA, 30}, {EKOMA_KI, 15}, {EKOMA_GI, 12}, {EKOMA_KE, 40}, {EKOMA_FU, 6},
                                      {EKOMA_OU, 15}, {kHorse, 20},   {kNariGin, 10}, {kNariKei, 9},  {kNariKyo, 5}};
constexpr KindValue kRookTarget2[] = {{EKOMA_KA, 50}, {EKOMA_KI, 35}, {EKOMA_GI, 23}, {EKOMA_KE, 45}, {EKOMA_FU, 10},
                                      {EKOMA_OU, 35}, {kHorse, 45},   {kNariGin, 16}, {kNariKei, 12}, {kNariKyo, 8}};
constexpr KindValue kBishopTarget0[] = {{EKOMA_HI, 10}, {EKOMA_KA, 6}, {EKOMA_KI, 6},  {EKOMA_GI, 5},
                                        {EKOMA_KE, 5},  {EKOMA_KY, 3}, {EKOMA_OU, 10}, {kNariGin, 3},
                                        {kNariKei, 2},  {kNariKyo, 2}};
constexpr KindValue kBishopTarget1[] = {{EKOMA_HI, 25}, {EKOMA_KA, 18}, {EKOMA_KI, 18}, {EKOMA_GI, 12},
                                        {EKOMA_KE, 12}, {EKOMA_KY, 7},  {EKOMA_OU, 25}, {kNariGin, 5},
                                        {kNariKei, 5},  {kNariKyo, 5}};
constexpr KindValue kBishopTarget2[] = {{EKOMA_HI, 85}, {EKOMA_KA, 60}, {EKOMA_KI, 99}, {EKOMA_GI, 78},
                                        {EKOMA_KE, 28}, {EKOMA_KY, 22}, {EKOMA_OU, 99}, {kNariGin, 9},
                                        {kNariKei, 8},  {kNariKyo, 8}};
constexpr KindValue kRookAttack[] = {{EKOMA_KA, 216}, {EKOMA_KI, 216}, {EKOMA_GI, 160},
                                     {EKOMA_KE, 82},  {EKOMA_KY, 80},  {EKOMA_FU, 10}};

}  // namespace

const std::array<int32_t, 32> RookTarget[3] = {ByKind(kRookTarget0), ByKind(kRookTarget1), ByKind(kRookTarget2)};
const std::array<int32_t, 32> BishopTarget[3] = {ByKind(kBishopTarget0), ByKind(kBishopTarget1),
                                                 ByKind(kBishopTarget2)};
const std::array<int32_t, 32> RookAttackValue = ByKind(kRookAttack);

// clang-format off
const int32_t RookMobility[3][14] = {
  {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5},
  {0, 3, 6, 8, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10},
  {0, 3, 6, 8, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10},
};
const int32_t RookPawnBehind[3] = {115, 150, 70};
const double RookDefenceFactor[4] = {1.2, 1.0, 0.7, 0.5};
const double RookDistanceFactor[6] = {0.0, 1.0, 0.9, 0.8, 0.4, 0.15};
const int32_t BishopReach[3][9] = {
  {11, 11, 9, 8, 7, 6, 1, 0, 0},
  {14, 12, 12, 10, 8, 5, 2, 0, -2},
  {16, 15, 14, 10, 8, 5, 2, 0, -2},
};
const double BishopXrayFactor[3] = {0.9, 0.7, 0.5};
// Example: phase 1, blocked 0, covered 1, rank 4 gives PawnAdvance[1][0][1][3] = 148, while the
// same pawn with blocked 1 gets 62.
const int32_t PawnAdvance[2][2][2][9] = {
  {{{0, 0, 16, 25, 4, 0, -1, -38, -44}, {0, 0, 58, 65, 15, 0, -1, -38, -44}},
   {{0, 0, 13, 20, 2, 0, -1, -38, -44}, {0, 0, 28, 33, 3, 0, -1, -38, -44}}},
  {{{0, 0, 40, 54, 7, 3, 1, -49, -57}, {0, 0, 120, 148, 35, 5, 1, -49, -57}},
   {{0, 0, 28, 37, 4, 3, 1, -49, -57}, {0, 0, 47, 62, 10, 5, 1, -49, -57}}},
};
const int32_t KnightPawnSupport[2][5] = {{5, 0, 2, -2, -2}, {12, 9, 10, 1, 0}};
// One entry for each count from 0 to 18, all the pawns of a shogi set; the value stops growing at
// 90 from five pawns on.
const int32_t PawnsInHandValue[19] = {0, 0, 5, 29, 60, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
const double ExposedGoldScale[3] = {1.0, 0.9, 0.75};
// There is no row for phase 0, so the phase must be lowered by one before it is used as an index.
const int32_t KingShelterSquareWeight[2][3][3] = {
  {{1, 1, 2}, {1, 1, 2}, {1, 1, 2}},
  {{3, 5, 7}, {3, 5, 9}, {3, 5, 7}},
};
const int32_t ShelterBalanceWeight[4] = {15, 11, 7, 3};
const int32_t ShelterPieceDivisor[2][2] = {{25, 40}, {15, 30}};
// clang-format on

namespace {

// A change of the silver square values: files f0..f1, ranks r0..r1 seen
// from the side, by add.
struct SilverArea {
  // Both ends of each range are included and must lie within 1..9, since ApplyAreas doesn't check
  // them.
  int8_t f0, f1, r0, r1;
  int8_t add;
};

// Areas that overlap add up: file 3, rank 7 first gets 4 and then -4, which leaves its base value.
// Rank 1 is not touched.
constexpr SilverArea kYaguraAreas[] = {{6, 9, 2, 9, -12}, {5, 5, 2, 9, -8}, {1, 4, 2, 9, 4}, {3, 3, 7, 7, -4}};
constexpr SilverArea kKakugawariAreas[] = {{6, 9, 2, 9, -10}, {1, 4, 2, 9, 4}};
constexpr SilverArea kFunagakoiAreas[] = {{6, 9, 2, 9, -8}, {1, 4, 2, 9, 4}};
constexpr SilverArea kAnagumaBuiltAreas[] = {{4, 4, 7, 7, -10}, {4, 4, 6, 6, -4}, {3, 3, 7, 7, -9}, {6, 6, 8, 8, 5}};
// On rank 7 the last area cancels the -4 for file 5 alone; ranks 8 and 9 keep their base values.
constexpr SilverArea kAnagumaOpenAreas[] = {{1, 9, 1, 1, -6},  {1, 9, 2, 2, -7}, {1, 9, 3, 3, -8}, {1, 9, 4, 4, -9},
                                            {1, 9, 5, 6, -10}, {1, 9, 7, 7, -4}, {5, 5, 7, 7, 4}};
constexpr SilverArea kNakazumaiAreas[] = {{1, 9, 1, 1, -6}, {1, 9, 2, 2, -7},  {1, 9, 3, 3, -8},
                                          {1, 9, 4, 4, -9}, {1, 9, 5, 6, -10}, {1, 9, 7, 8, -6}};
constexpr SilverArea kNimaiAreas[] = {{1, 9, 9, 9, 10}, {1, 9, 8, 8, 7},  {1, 9, 7, 7, 4},
                                      {1, 9, 6, 6, 1},  {1, 9, 5, 5, -2}, {1, 9, 1, 4, -5}};
constexpr SilverArea kNakabishaAreas[] = {{7, 7, 5, 7, -6}, {8, 8, 7, 7, -4}};
constexpr SilverArea kRangingKingAreas[] = {{6, 6, 6, 6, -10}};

// Side 1 sees the board turned by half: its file 2, rank 8 is the real file 8, rank 2, so index 64
// where side 0 has 16.
int AbsoluteIndex(int side, int f, int r) { return side == 0 ? SquareIndex(f, r) : SquareIndex(10 - f, 10 - r); }

template <size_t N>
void ApplyAreas(EngineState& state, int side, const SilverArea (&areas)[N]) {
  for (const SilverArea& a : areas) {
    for (int f = a.f0; f <= a.f1; ++f) {
      for (int r = a.r0; r <= a.r1; ++r) state.SilverSquareValue[side][AbsoluteIndex(side, f, r)] += a.add;
    }
  }
}

// The square fr is file * 10 + rank as the side sees it, so 59 is its king's starting square. The
// whole code is compared, side bit included, so neither an enemy piece nor a promoted one matches
// a plain kind. Occupied, below, accepts a piece of either side.
bool Holds(const EnginePosition* p, int side, int fr, int kind) {
  return CodeSeenFrom(p, side, fr) == (kind | EngineSideBit(side));
}
bool Occupied(const EnginePosition* p, int side, int fr) { return CodeSeenFrom(p, side, fr) != KomaNASHI; }

void ApplyStrategyRules(EngineState& state, const EnginePosition* p, int s, int senkei, int phase) {
  // The strategy indexes RangingCastleCheck, so a number outside the table must leave here, with
  // the base values kept.
  if (senkei < 0 || senkei >= 32) return;
  if (RangingCastleCheck[senkei] == 1) {
    // A rook still on rank 8 of files 1 to 4, a king at home, or a gold on 69 with 49 occupied
    // flattens the whole board to -30, so no square attracts the silver more than another.
    if (Holds(p, s, 48, EKOMA_HI) || Holds(p, s, 38, EKOMA_HI) || Holds(p, s, 28, EKOMA_HI) ||
        Holds(p, s, 18, EKOMA_HI) || Holds(p, s, 59, EKOMA_OU) || (Holds(p, s, 69, EKOMA_KI) && Occupied(p, s, 49))) {
      MarkKakoiRegion(state, s, 0);
    } else if (Holds(p, s, 39, EKOMA_OU) && Holds(p, s, 57, EKOMA_FU)) {
      ApplyAreas(state, s, kRangingKingAreas);
    }
  }
  switch (senkei) {
    case 0:
      if (Holds(p, s, 59, EKOMA_OU)) MarkKakoiRegion(state, s, 0);
      break;
    case 1:
      ApplyAreas(state, s, kYaguraAreas);
      // Marking comes after the areas and overwrites ranks 1 to 8, while the back rank keeps its
      // sum. In phase 0 with the king on 59, square 79 ends at -52 - 12 = -64 and square 78 at
      // -30.
      if (Holds(p, s, 59, EKOMA_OU) || Holds(p, s, 49, EKOMA_KI) || Holds(p, s, 79, EKOMA_GI)) {
        MarkKakoiRegion(state, s, 1);
      }
      break;
    case 2: ApplyAreas(state, s, kKakugawariAreas); break;
    case 5: ApplyAreas(state, s, kFunagakoiAreas); break;
    case 8:
      // Later phases keep the base table chosen for this strategy in SetupEvalTables without
      // changes.
      if (phase != 0) break;
      if (Holds(p, s, 99, EKOMA_OU) && Occupied(p, s, 88)) {
        ApplyAreas(state, s, kAnagumaBuiltAreas);
      } else {
        ApplyAreas(state, s, kAnagumaOpenAreas);
      }
      break;
    case 10:
      if (Holds(p, s, 59, EKOMA_OU)) ApplyAreas(state, s, kNakazumaiAreas);
      break;
    case 12:
      if (Holds(p, s, 59, EKOMA_OU)) {
        // With the king still at home the base values are wiped as well, so the silver's square
        // counts for nothing in this table.
        for (int32_t& v : state.SilverSquareValue[s]) v = 0;
      } else {
        ApplyAreas(state, s, kNimaiAreas);
      }
      break;
    // Strategy 17 also passes the castle check above, and these additions come on top of it: with
    // the rook on 28, square 75 ends at -30 - 6 = -36.
    case 17: ApplyAreas(state, s, kNakabishaAreas); break;
    default: break;
  }
}

}  // namespace

// Assigns rather than adds, so base values and earlier additions in the region are lost; an
// addition that should count there must be made afterwards.
void MarkKakoiRegion(EngineState& state, int side, int keepBackRank) {
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= (keepBackRank == 1 ? 8 : 9); ++r) state.SilverSquareValue[side][AbsoluteIndex(side, f, r)] = -30;
  }
}

void SetupEvalTables(EngineState& state, const EnginePosition* position, int phase, const int senkei[2]) {
  // The phase picks table rows below, so it is brought into range before it is stored or passed
  // on.
  if (phase < 0 || phase > 2) phase = 0;
  state.GamePhase = phase;
  SetupPhaseWeights(state, position, phase);
  for (int s = 0; s < 2; ++s) {
    state.EvalSenkei[s] = senkei[s];
    // Strategies 7 and 8 use tables 2 to 4, the others 0 to 2. Table 3 repeats table 1, so the
    // choice makes a difference in phases 0 and 2 but not in phase 1.
    const int table = (senkei[s] == 7 || senkei[s] == 8) ? phase + 2 : phase;
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        // Read by the side's own view and written to the real square, so one base table serves
        // both sides.
        state.SilverSquareValue[s][AbsoluteIndex(s, f, r)] = SilverSquareTable[table][SquareIndex(f, r)];
      }
    }
  }
  // The rules change values already in place, so they must follow the fill; run earlier, their
  // work would be overwritten.
  for (int s = 0; s < 2; ++s) ApplyStrategyRules(state, position, s, senkei[s], phase);
  for (int s = 0; s < 2; ++s) {
    // Ranks here are counted from the silver's own side, so both sides take the same copy without
    // turning it.
    for (int r = 0; r < 10; ++r) state.SilverPawnPenalty[s][r] = SilverPawnPenalty[r];
  }
}
