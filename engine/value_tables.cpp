#include "engine/value_tables.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

const int32_t PieceValue[32] = {0, 830,  820,  690, 620, 470, 420, 78,  1000000, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                0, 1200, 1130, 0,   690, 690, 690, 690, 0,       0, 0, 0, 0, 0, 0, 0};

const int32_t HandPieceValue[8][18] = {{},
                                       {1270, 1140},
                                       {1090, 890},
                                       {765, 750, 740, 730},
                                       {680, 670, 660, 650},
                                       {440, 330, 320, 310},
                                       {400, 300, 290, 285},
                                       {91, 81, 58, 20, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

const int32_t HandCountPenalty[20] = {0,   5,   115, 155, 180, 180, 180, 180, 180, 180,
                                      180, 180, 180, 180, 180, 180, 180, 180, 180, 180};

const int32_t KingDistanceClass[32] = {-1, -1, -1, 0,  1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1,  // 0..15
                                       -1, -1, 5,  -1, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

const int32_t GamePhaseOfStageQuarter[12] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};

const int32_t KingFileClass[10][10] = {{},
                                       {0, 3, 7, 6, 5, 4, 3, 2, 1, 0},
                                       {0, 0, 3, 6, 5, 4, 3, 2, 1, 0},
                                       {0, 0, 1, 3, 5, 4, 3, 2, 1, 0},
                                       {0, 0, 1, 2, 3, 4, 3, 2, 1, 0},
                                       {0, 0, 1, 2, 3, 3, 3, 2, 1, 0},
                                       {0, 0, 1, 2, 3, 4, 3, 2, 1, 0},
                                       {0, 0, 1, 2, 3, 4, 5, 3, 1, 0},
                                       {0, 0, 1, 2, 3, 4, 5, 6, 3, 0},
                                       {0, 0, 1, 2, 3, 4, 5, 6, 7, 3}};

const double KingFileWeight[KING_DISTANCE_CLASSES][2][8] = {
    {{0.20, 0.12, 0.08, 0.01}, {0.38, 0.28, 0.17, 0.05}},   // gold group
    {{0.20, 0.12, 0.08, 0.01}, {0.38, 0.28, 0.17, 0.05}},   // silver
    {{0.05, 0.03, 0.02, 0.00}, {0.09, 0.07, 0.04, 0.01}},   // knight
    {{0.04, 0.02, 0.01, 0.00}, {0.07, 0.05, 0.03, 0.01}},   // lance
    {{0.05, 0.03, 0.02, 0.00}, {0.09, 0.07, 0.04, 0.05}},   // pawn
    {{0.05, 0.03, 0.02, 0.01}, {0.09, 0.07, 0.04, 0.01}}};  // horse

const double KingDistanceWeight[9] = {1.0, 1.0, 0.9, 0.75, 0.5, 0.4, 0.3, 0.24, 0.19};

// ---------------------------------------------------------------------------
// King-distance value tables
//
// Each row of a table is floor + (peak - floor) x row factor x column
// factor, rounded: a class's peak next to the king (just short of the enemy
// king's rank for the enemy table), falling with rank and file distance to
// its floor, which lies near the class's plain value in the middle game and
// far below it in the endgame. The rows measured from play are then written
// over the shape.

namespace {

using ValueTable = KingValueTable;

// Plain values of the classes: gold, silver, knight, lance, pawn, horse.
constexpr double kPlain[KING_DISTANCE_CLASSES] = {690, 620, 470, 420, 78, 1130};

struct Shape {
  double peak;     // times the plain value
  double floor;    // times the plain value
  double row[17];  // by 8 + u
  double column[9];
};

// [phase 0..1]
constexpr Shape kOwnShape[2] = {
    {1.125,
     0.815,
     {0.05, 0.10, 0.18, 0.28, 0.40, 0.55, 0.72, 0.88, 1.00, 0.90, 0.75, 0.58, 0.42, 0.30, 0.20, 0.12, 0.06},
     {1.00, 1.00, 0.986, 0.977, 0.883, 0.60, 0.366, 0.085, 0.0}},
    {1.116,
     0.22,
     {0.00, 0.03, 0.08, 0.15, 0.25, 0.40, 0.60, 0.95, 1.00, 0.85, 0.65, 0.50, 0.37, 0.25, 0.15, 0.07, 0.02},
     {1.00, 1.00, 0.96, 0.80, 0.60, 0.40, 0.22, 0.09, 0.0}}};
constexpr Shape kEnemyShape[2] = {
    {1.15,
     0.68,
     {0.10, 0.15, 0.22, 0.32, 0.45, 0.62, 0.85, 1.00, 0.95, 0.70, 0.50, 0.35, 0.25, 0.17, 0.10, 0.05, 0.00},
     {1.00, 1.00, 0.967, 0.768, 0.536, 0.288, 0.106, 0.003, 0.0}},
    {1.6,
     0.14,
     {0.05, 0.10, 0.17, 0.26, 0.38, 0.52, 0.70, 1.00, 0.90, 0.80, 0.55, 0.38, 0.26, 0.18, 0.12, 0.07, 0.00},
     {1.00, 0.93, 0.78, 0.60, 0.42, 0.27, 0.15, 0.06, 0.0}}};

constexpr int32_t Round(double v) { return static_cast<int32_t>(v + 0.5); }

constexpr void FillShape(ValueTable& t, const Shape (&shape)[2]) {
  for (int ph = 0; ph < 2; ++ph) {
    const Shape& s = shape[ph];
    for (int c = 0; c < KING_DISTANCE_CLASSES; ++c) {
      const double peak = s.peak * kPlain[c], floor = s.floor * kPlain[c];
      for (int row = 0; row < 17; ++row) {
        for (int col = 0; col < 9; ++col)
          t[ph][c][row][col] = Round(floor + (peak - floor) * s.row[row] * s.column[col]);
      }
    }
  }
}

// Writes the first values of a row over the shape.
template <size_t N>
constexpr void Put(ValueTable& t, int phase, int cls, int u, const int32_t (&values)[N]) {
  for (size_t i = 0; i < N; ++i) t[phase - 1][cls][8 + u][i] = values[i];
}

constexpr ValueTable MakeOwnTable() {
  ValueTable t{};
  FillShape(t, kOwnShape);
  Put(t, 1, 0, 0, {775, 775, 772, 770, 750, 690, 640, 580, 562});
  Put(t, 2, 0, 0, {770, 770, 745});
  Put(t, 2, 0, -1, {735, 747, 750});
  Put(t, 2, 0, 4, {380, 380, 380});
  Put(t, 2, 0, -8, {152, 147, 142});
  // An endgame pawn counts only just in front of its king.
  constexpr double kPawnRow[17] = {0, 0, 0.02, 0.06, 0.14, 0.30, 0.60, 1.00, 0.85, 0.45, 0.15, 0, 0, 0, 0, 0, 0};
  for (int row = 0; row < 17; ++row) {
    for (int col = 0; col < 9; ++col) t[1][4][row][col] = 2 + Round(126.0 * kPawnRow[row] * kOwnShape[1].column[col]);
  }
  Put(t, 2, 4, -1, {128, 128, 98});
  return t;
}

constexpr ValueTable MakeEnemyTable() {
  ValueTable t{};
  FillShape(t, kEnemyShape);
  Put(t, 1, 0, 0, {770, 770, 760, 700, 630, 555, 500, 469, 468});
  Put(t, 2, 0, -2, {1100, 1030, 880});
  Put(t, 2, 0, -1, {1000, 965, 865});
  Put(t, 2, 0, 8, {97, 96, 95});
  return t;
}

}  // namespace

const KingValueTable OwnKingValueTable = MakeOwnTable();
const KingValueTable EnemyKingValueTable = MakeEnemyTable();

// ---------------------------------------------------------------------------
// King guard and shelter

const double KakoiKindWeight[32] = {0, 0, 0, 5.0, 4.9, 2.4, 2.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                    0, 0, 0, 0,   5.0, 5.0, 5.0, 5.0, 0, 0, 0, 0, 0, 0, 0, 0};

const double KakoiOffsetWeight[17][9] = {{},                                          // d = -8
                                         {},                                          // -7
                                         {0.04},                                      // -6
                                         {0.13, 0.11, 0.08, 0.03},                    // -5
                                         {0.32, 0.30, 0.27, 0.18, 0.11, 0.04},        // -4
                                         {0.50, 0.48, 0.43, 0.37, 0.26, 0.18, 0.06},  // -3
                                         {0.72, 0.70, 0.67, 0.61, 0.46, 0.29, 0.08},  // -2
                                         {0.96, 0.94, 0.89, 0.78, 0.57, 0.37, 0.09},  // -1
                                         {1.00, 1.00, 0.93, 0.81, 0.59, 0.38, 0.09},  // 0
                                         {0.88, 0.83, 0.65, 0.55, 0.38, 0.18, 0.04},  // +1
                                         {0.54, 0.51, 0.41, 0.35, 0.14, 0.02},        // +2
                                         {0.29, 0.26, 0.15, 0.03},                    // +3
                                         {0.11, 0.02},                                // +4
                                         {},
                                         {},
                                         {},
                                         {}};  // +5..+8

const double KakoiScoreFactor[12] = {18.0, 18.4, 18.8, 19.2, 19.6, 20.0, 21.6, 23.2, 24.8, 26.4, 28.0, 29.6};

const double KingShelterWeight[7][3] = {{0.68, 0.65, 0.60}, {0.75, 0.72, 0.65}, {0.80, 0.80, 0.70}, {1.00, 1.00, 0.85},
                                        {1.00, 0.90, 0.80}, {0.80, 0.80, 0.70}, {0.50, 0.50, 0.50}};

const int32_t KingShelterPieceWeight[32] = {0, 1, 1, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                            0, 2, 3, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0};

int KingGuardPenalty(double sum) {
  const int d = std::abs(static_cast<int>(std::trunc(sum)) - 19);
  return static_cast<int>(std::trunc(KakoiScoreFactor[d < 11 ? d : 11] * std::fabs(sum - 19.0)));
}

// ---------------------------------------------------------------------------
// King-distance values

void LoadKingDistanceWorking(KingDistanceWorking* w, int phase) {
  const int ph = phase == 2 ? 1 : 0;
  for (int c = 0; c < KING_DISTANCE_CLASSES; ++c) {
    for (int i = 0; i < 8; ++i) w->KingFileWeight[c][i] = KingFileWeight[c][ph][i];
  }
  for (int side = 0; side < 2; ++side) {
    std::memcpy(w->OwnKingValue[side], OwnKingValueTable[ph].data(), sizeof(w->OwnKingValue[side]));
    std::memcpy(w->EnemyKingValue[side], EnemyKingValueTable[ph].data(), sizeof(w->EnemyKingValue[side]));
  }
}

namespace {

bool OnBoard(const KomaRecord& k) { return k.file >= 1 && k.file <= 9 && k.rank >= 1 && k.rank <= 9; }

constexpr int kPlainKind[KING_DISTANCE_CLASSES] = {EKOMA_KI, EKOMA_GI, EKOMA_KE,
                                                   EKOMA_KY, EKOMA_FU, EKOMA_KA | EKOMA_NARI};

}  // namespace

int KingDistanceValue(const KingDistanceWorking& w, const EnginePosition* p, int side, int cls, int file, int rank) {
  if (cls < 0 || cls >= KING_DISTANCE_CLASSES || (side & ~1) != 0) return 0;
  const int forward = side == 0 ? -1 : 1;
  const KomaRecord& own = p->koma[side];
  const KomaRecord& enemy = p->koma[side ^ 1];
  const bool has_own = OnBoard(own), has_enemy = OnBoard(enemy);
  if (!has_own && !has_enemy) return PieceValue[kPlainKind[cls]];
  int value = 0;
  if (has_own) {
    const int df = std::abs(file - own.file), dr = std::abs(rank - own.rank);
    const double weight =
        w.KingFileWeight[cls][KingFileClass[own.file][file]] * KingDistanceWeight[dr] * KingDistanceWeight[df];
    const int row = 8 + (own.rank - rank) * forward;
    value = static_cast<int>(std::trunc((1.0 - weight) * w.OwnKingValue[side][cls][row][df]));
  }
  if (has_enemy) {
    const int row = 8 + (rank - enemy.rank) * forward;
    const int e = w.EnemyKingValue[side][cls][row][std::abs(file - enemy.file)];
    if (!has_own || e > value) value = e;
  }
  return value;
}
