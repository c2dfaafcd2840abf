/*
 * Supplies the evaluation's constant tables and computes king-distance values from them. The two
 * large king tables are expanded at compile time from sparse knot profiles by MakeTable.
 * LoadKingDistanceWorking copies one phase of them into a KingDistanceWorking, and this must
 * happen before any value is read, because the value functions take the king tables and file
 * weights from that copy. KingDistanceValue looks up the kings' squares and leaves the calculation
 * to KingDistanceValueWithKings.
 */
#include "engine/value_tables.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/board_geometry.h"

// A promoted piece sits 16 above its base kind, so promoting a pawn gains 690 - 78 = 612. The
// promoted small pieces equal the gold, which lets them share its king-distance class.
const int32_t PieceValue[32] = {0, 830,  820,  690, 620, 470, 420, 78,  SCORE_MATE, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                0, 1200, 1130, 0,   690, 690, 690, 690, 0,          0, 0, 0, 0, 0, 0, 0};

// Values fall with the number already held: three pawns are worth 91 + 81 + 58 = 230, not three
// times 91. Unlisted entries are 0.
const int32_t HandPieceValue[8][18] = {{},
                                       {1270, 1140},
                                       {1090, 890},
                                       {765, 750, 740, 730},
                                       {680, 670, 660, 650},
                                       {440, 330, 320, 310},
                                       {400, 300, 290, 285},
                                       {91, 81, 58, 20, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

// The costs add up: three non-pawn pieces in hand pay 0 + 5 + 115 = 120.
const int32_t HandCountPenalty[20] = {0,   5,   115, 155, 180, 180, 180, 180, 180, 180,
                                      180, 180, 180, 180, 180, 180, 180, 180, 180, 180};

// The class numbers index KingFileWeight, kScales, kPlainKind and the king tables, so a change of
// order must be made in all of them.
const int32_t KingDistanceClass[32] = {-1, -1, -1, 0,  1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1,  // 0..15
                                       -1, -1, 5,  -1, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1};

// Stages 0 to 3 give phase 0, stages 4 to 11 phase 1, and later ones phase 2.
const int32_t GamePhaseOfStageQuarter[12] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// The king's own file is class 3. Files towards the wider side of the board get 4 and above, the
// others mostly fall towards 0: with the king on file 2, file 3 is class 6 and file 1 class 0. Row
// k mirrors row 10 - k, so both wings are treated alike.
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

// These are discounts, taken off as 1 - weight from the own-king value. Four entries per phase are
// listed; classes 4 to 7 are zero-filled and so cost nothing.
const double KingFileWeight[KING_DISTANCE_CLASSES][2][8] = {
    {{0.20, 0.12, 0.08, 0.01}, {0.38, 0.28, 0.17, 0.05}},   // gold group
    {{0.20, 0.12, 0.08, 0.01}, {0.38, 0.28, 0.17, 0.05}},   // silver
    {{0.05, 0.03, 0.02, 0.00}, {0.09, 0.07, 0.04, 0.01}},   // knight
    {{0.04, 0.02, 0.01, 0.00}, {0.07, 0.05, 0.03, 0.01}},   // lance
    {{0.05, 0.03, 0.02, 0.00}, {0.09, 0.07, 0.04, 0.05}},   // pawn
    {{0.05, 0.03, 0.02, 0.01}, {0.09, 0.07, 0.04, 0.01}}};  // horse

// Fades the file discount with distance, once for ranks and once for files: 4 ranks and 2 files
// away leave 0.5 * 0.9 = 0.45 of it.
const double KingDistanceWeight[9] = {1.0, 1.0, 0.9, 0.75, 0.5, 0.4, 0.3, 0.24, 0.19};

// ---------------------------------------------------------------------------
// King-distance value tables

namespace {

// The king-distance tables are one formula over a few knot rows per phase
// and table. A knot row gives the values of a rank offset u at some file
// distances; between knots the value runs linearly along the row, and
// between knot rows linearly in u; beyond the first and last knot it stays
// flat. The gold group and the pawn have knot rows of their own; silver,
// knight, lance and horse are the gold group's table scaled (a * v + b) to
// their own level. Every table is largest around the king and falls with
// distance; in the middle game to a floor somewhat below the piece's plain
// value, in the endgame well below it.

struct ColumnKnot {
  int c;
  int v;
};
// Knots must ascend in c, and count must match the number listed: a larger count would bring in
// zero-filled knots, a smaller one would drop the last.
struct RowKnot {
  int u;
  int count;
  ColumnKnot knots[9];
};
// Rows must ascend strictly in u, because ProfileValue divides by the gap between neighbouring
// rows.
struct Profile {
  int count;
  RowKnot rows[12];
};
// Applied as a * v + b to the rounded gold value. For the horse beside its own king in the middle
// game, 0.8 * 775 + 580 = 1200.
struct Scale {
  double a;
  double b;
};

// Own king, gold group. u > 0: the piece stands behind its king.
constexpr Profile kOwnGold[2] = {
    {9,
     {{-8, 2, {{0, 560}, {8, 520}}},
      {-4, 4, {{0, 640}, {3, 620}, {6, 560}, {8, 530}}},
      {-2, 5, {{0, 730}, {2, 725}, {4, 690}, {6, 600}, {8, 545}}},
      {-1, 8, {{0, 765}, {1, 768}, {2, 765}, {3, 755}, {4, 730}, {5, 680}, {6, 630}, {8, 555}}},
      {0, 9, {{0, 775}, {1, 775}, {2, 772}, {3, 770}, {4, 750}, {5, 690}, {6, 640}, {7, 580}, {8, 562}}},
      {1, 5, {{0, 760}, {2, 750}, {4, 720}, {6, 620}, {8, 550}}},
      {2, 5, {{0, 720}, {2, 700}, {4, 660}, {6, 590}, {8, 540}}},
      {4, 3, {{0, 620}, {4, 580}, {8, 530}}},
      {8, 2, {{0, 560}, {8, 520}}}}},
    {9,
     {{-8, 4, {{0, 152}, {1, 147}, {2, 142}, {8, 110}}},
      {-4, 4, {{0, 420}, {2, 400}, {5, 300}, {8, 200}}},
      {-2, 5, {{0, 640}, {1, 650}, {2, 640}, {4, 520}, {8, 300}}},
      {-1, 5, {{0, 735}, {1, 747}, {2, 750}, {4, 600}, {8, 330}}},
      {0, 5, {{0, 770}, {1, 770}, {2, 745}, {4, 580}, {8, 330}}},
      {1, 5, {{0, 690}, {1, 680}, {2, 650}, {4, 500}, {8, 300}}},
      {2, 4, {{0, 540}, {2, 500}, {4, 400}, {8, 250}}},
      {4, 5, {{0, 380}, {1, 380}, {2, 380}, {4, 330}, {8, 200}}},
      {8, 2, {{0, 150}, {8, 100}}}}},
};

// Enemy king, gold group. u < 0: the piece is still short of the enemy
// king's rank.
constexpr Profile kEnemyGold[2] = {
    {9,
     {{-8, 2, {{0, 480}, {8, 460}}},
      {-4, 4, {{0, 620}, {2, 600}, {4, 540}, {8, 465}}},
      {-3, 4, {{0, 700}, {2, 680}, {4, 590}, {8, 466}}},
      {-2, 7, {{0, 800}, {1, 795}, {2, 780}, {3, 720}, {4, 650}, {6, 510}, {8, 468}}},
      {-1, 7, {{0, 790}, {1, 785}, {2, 775}, {3, 715}, {4, 645}, {6, 505}, {8, 468}}},
      {0, 9, {{0, 770}, {1, 770}, {2, 760}, {3, 700}, {4, 630}, {5, 555}, {6, 500}, {7, 469}, {8, 468}}},
      {1, 4, {{0, 700}, {2, 690}, {4, 590}, {8, 465}}},
      {2, 3, {{0, 600}, {4, 530}, {8, 462}}},
      {4, 2, {{0, 520}, {8, 460}}}}},
    {11,
     {{-8, 2, {{0, 200}, {8, 120}}},
      {-6, 3, {{0, 330}, {4, 250}, {8, 150}}},
      {-4, 4, {{0, 600}, {2, 520}, {4, 380}, {8, 180}}},
      {-3, 5, {{0, 850}, {1, 800}, {2, 700}, {4, 480}, {8, 200}}},
      {-2, 6, {{0, 1100}, {1, 1030}, {2, 880}, {3, 700}, {5, 400}, {8, 220}}},
      {-1, 6, {{0, 1000}, {1, 965}, {2, 865}, {3, 700}, {5, 400}, {8, 220}}},
      {0, 6, {{0, 900}, {1, 880}, {2, 800}, {3, 650}, {5, 380}, {8, 200}}},
      {1, 5, {{0, 700}, {1, 690}, {2, 620}, {4, 400}, {8, 180}}},
      {2, 4, {{0, 450}, {2, 400}, {4, 300}, {8, 150}}},
      {4, 3, {{0, 250}, {4, 200}, {8, 120}}},
      {8, 4, {{0, 97}, {1, 96}, {2, 95}, {8, 90}}}}},
};

// A row with a single knot is flat over all files. In the endgame a pawn falls from 128 just ahead
// of its king to 2 far away, much more steeply than in the middle game.
constexpr Profile kOwnPawn[2] = {
    {7,
     {{-7, 1, {{0, 70}}},
      {-4, 2, {{0, 80}, {4, 70}}},
      {-2, 4, {{0, 95}, {2, 90}, {4, 75}, {6, 70}}},
      {-1, 5, {{0, 110}, {1, 110}, {2, 100}, {4, 80}, {6, 70}}},
      {0, 4, {{0, 100}, {2, 92}, {4, 78}, {6, 70}}},
      {1, 3, {{0, 85}, {3, 75}, {5, 70}}},
      {3, 1, {{0, 70}}}}},
    {8,
     {{-7, 1, {{0, 2}}},
      {-4, 3, {{0, 30}, {2, 20}, {4, 2}}},
      {-2, 5, {{0, 90}, {1, 90}, {2, 70}, {3, 30}, {5, 2}}},
      {-1, 5, {{0, 128}, {1, 128}, {2, 98}, {3, 50}, {5, 2}}},
      {0, 5, {{0, 100}, {1, 100}, {2, 80}, {3, 40}, {5, 2}}},
      {1, 4, {{0, 40}, {1, 40}, {2, 30}, {4, 2}}},
      {2, 3, {{0, 10}, {2, 5}, {3, 2}}},
      {3, 1, {{0, 2}}}}},
};

// The peak is at u = -1, distance 0, where the pawn stands directly in front of the enemy king and
// attacks it.
constexpr Profile kEnemyPawn[2] = {
    {7,
     {{-8, 1, {{0, 70}}},
      {-4, 2, {{0, 80}, {4, 70}}},
      {-2, 4, {{0, 110}, {2, 95}, {4, 75}, {6, 70}}},
      {-1, 5, {{0, 150}, {1, 130}, {2, 100}, {4, 78}, {6, 70}}},
      {0, 5, {{0, 130}, {1, 120}, {2, 95}, {4, 75}, {6, 70}}},
      {1, 4, {{0, 110}, {2, 90}, {4, 72}, {6, 70}}},
      {3, 2, {{0, 75}, {4, 70}}}}},
    {7,
     {{-8, 1, {{0, 20}}},
      {-4, 2, {{0, 40}, {4, 20}}},
      {-2, 4, {{0, 120}, {2, 80}, {4, 30}, {6, 20}}},
      {-1, 5, {{0, 200}, {1, 160}, {2, 110}, {4, 40}, {6, 20}}},
      {0, 5, {{0, 170}, {1, 150}, {2, 100}, {4, 35}, {6, 20}}},
      {1, 3, {{0, 130}, {2, 80}, {4, 25}}},
      {3, 2, {{0, 40}, {4, 20}}}}},
};

// Silver, knight, lance and horse from the gold group, per phase.
constexpr Scale kScales[2][KING_DISTANCE_CLASSES] = {
    {{1, 0}, {0.9, 0}, {0.62, 0}, {0.55, 0}, {1, 0}, {0.8, 580}},
    {{1, 0}, {0.9, 0}, {0.62, 0}, {0.55, 0}, {1, 0}, {0.6, 560}},
};

constexpr double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// The value of a knot row at file distance c.
constexpr double RowValue(const RowKnot& row, int c) {
  // Own gold in the middle game, row -1, at c = 7 lies halfway between the knots 6 (630) and 8
  // (555), giving 592.5. The cast to double keeps the fraction from being cut to 0 by integer
  // division.
  if (c <= row.knots[0].c) return row.knots[0].v;
  for (int i = 1; i < row.count; ++i) {
    const ColumnKnot& lo = row.knots[i - 1];
    const ColumnKnot& hi = row.knots[i];
    if (c <= hi.c) return Lerp(lo.v, hi.v, static_cast<double>(c - lo.c) / (hi.c - lo.c));
  }
  return row.knots[row.count - 1].v;
}

// The profile at rank offset u and file distance c.
constexpr double ProfileValue(const Profile& p, int u, int c) {
  const int n = p.count;
  // Each bracketing row is first evaluated at c, then the two results are blended by u. Own gold
  // in the middle game at u = 3, c = 1: row 2 gives 710, row 4 gives 610, so the result is 660.
  if (u <= p.rows[0].u) return RowValue(p.rows[0], c);
  for (int i = 1; i < n; ++i) {
    const RowKnot& lo = p.rows[i - 1];
    const RowKnot& hi = p.rows[i];
    if (u <= hi.u) return Lerp(RowValue(lo, c), RowValue(hi, c), static_cast<double>(u - lo.u) / (hi.u - lo.u));
  }
  return RowValue(p.rows[n - 1], c);
}

// The cast truncates towards zero, so half is added with the sign of x: 592.5 becomes 593 and
// -592.5 becomes -593.
constexpr int32_t RoundHalfAway(double x) {
  return static_cast<int32_t>(x < 0 ? x - 0.5 : x + 0.5);
}

constexpr KingValueTable MakeTable(const Profile (&gold)[2], const Profile (&pawn)[2]) {
  KingValueTable t{};
  for (int phase = 0; phase < 2; ++phase) {
    for (int cls = 0; cls < KING_DISTANCE_CLASSES; ++cls) {
      for (int u = -8; u <= 8; ++u) {
        for (int c = 0; c < 9; ++c) {
          double v;
          // Class 4, the pawn, has its own profile, so its entry in kScales is not read.
          if (cls == 4) {
            v = ProfileValue(pawn[phase], u, c);
          } else {
            const Scale s = kScales[phase][cls];
            // The gold value is rounded before scaling, which can change the result: for silver,
            // 592.5 becomes 593 and then 533.7, stored as 534, while scaling 592.5 directly would
            // give 533.
            v = s.a * RoundHalfAway(ProfileValue(gold[phase], u, c)) + s.b;
          }
          t[phase][cls][8 + u][c] = RoundHalfAway(v);
        }
      }
    }
  }
  return t;
}

}  // namespace

// The constexpr objects force the expansion to happen at compile time. The public tables copy them
// and so are ready before any dynamic initialization runs.
constexpr KingValueTable kOwnKingValueTable = MakeTable(kOwnGold, kOwnPawn);
constexpr KingValueTable kEnemyKingValueTable = MakeTable(kEnemyGold, kEnemyPawn);
const KingValueTable OwnKingValueTable = kOwnKingValueTable;
const KingValueTable EnemyKingValueTable = kEnemyKingValueTable;

// ---------------------------------------------------------------------------
// King guard and shelter

const double KakoiKindWeight[32] = {0, 0, 0, 5.0, 4.9, 2.4, 2.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                    0, 0, 0, 0,   5.0, 5.0, 5.0, 5.0, 0, 0, 0, 0, 0, 0, 0, 0};

// The row index is d + 8. Short rows are zero-filled, so pieces beyond the listed file distances
// add nothing, and the weights reach further on the negative side of d than on the positive.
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

// Rises by 0.4 per step up to index 5 and by 1.6 after it, so large deviations cost more than
// proportionally.
const double KakoiScoreFactor[12] = {18.0, 18.4, 18.8, 19.2, 19.6, 20.0, 21.6, 23.2, 24.8, 26.4, 28.0, 29.6};

// Row 4 is the king's own rank; the weights peak in row 3, the rank directly ahead of it.
const double KingShelterWeight[7][3] = {{0.68, 0.65, 0.60}, {0.75, 0.72, 0.65}, {0.80, 0.80, 0.70}, {1.00, 1.00, 0.85},
                                        {1.00, 0.90, 0.80}, {0.80, 0.80, 0.70}, {0.50, 0.50, 0.50}};

const int32_t KingShelterPieceWeight[32] = {0, 1, 1, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
                                            0, 2, 3, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0};

int KingGuardPenalty(double sum) {
  // The whole part of the sum picks the factor, while the exact deviation is multiplied. A sum of
  // 14.5 gives d = 5 and 20.0 * 4.5 = 90. Sums above 19 are penalized too, and the factor stops
  // growing at d = 11.
  const int d = std::abs(static_cast<int>(std::trunc(sum)) - 19);
  return static_cast<int>(std::trunc(KakoiScoreFactor[d < 11 ? d : 11] * std::fabs(sum - 19.0)));
}

// ---------------------------------------------------------------------------
// King-distance values

void LoadKingDistanceWorking(KingDistanceWorking* w, int phase) {
  // Phase 0, the opening, uses the middle-game tables, since no tables exist for it.
  const int ph = phase == 2 ? 1 : 0;
  for (int c = 0; c < KING_DISTANCE_CLASSES; ++c) {
    for (int i = 0; i < 8; ++i) w->KingFileWeight[c][i] = KingFileWeight[c][ph][i];
  }
  for (int side = 0; side < 2; ++side) {
    // The size is that of one side's array, which must keep the dimensions of one phase of
    // KingValueTable. Both sides start equal but own separate copies, so adjusting one leaves the
    // other alone.
    std::memcpy(w->OwnKingValue[side], OwnKingValueTable[ph].data(), sizeof(w->OwnKingValue[side]));
    std::memcpy(w->EnemyKingValue[side], EnemyKingValueTable[ph].data(), sizeof(w->EnemyKingValue[side]));
  }
}

namespace {

// Gives the kind whose PieceValue stands in for a class when neither king is on the board; the
// order is that of KingDistanceClass.
constexpr int kPlainKind[KING_DISTANCE_CLASSES] = {EKOMA_KI, EKOMA_GI, EKOMA_KE,
                                                   EKOMA_KY, EKOMA_FU, EKOMA_KA | EKOMA_NARI};

}  // namespace

int KingDistanceValueWithKings(const KingDistanceWorking& w, int side, int cls, int file, int rank,
                               const int king_file[2], const int king_rank[2]) {
  // The mask rejects any side but 0 and 1. File and rank are not checked here and must lie in
  // 1..9, as they feed the table indices below.
  if (cls < 0 || cls >= KING_DISTANCE_CLASSES || (side & ~1) != 0) return 0;
  const int forward = ForwardRankStep(side);
  const int kf = king_file[side], kr = king_rank[side];
  const int ef = king_file[side ^ 1], er = king_rank[side ^ 1];
  const bool has_own = IsBoardSquare(kf, kr);
  const bool has_enemy = IsBoardSquare(ef, er);
  if (!has_own && !has_enemy) return PieceValue[kPlainKind[cls]];
  int value = 0;
  if (has_own) {
    const int df = std::abs(file - kf), dr = std::abs(rank - kr);
    // Middle-game gold on file 1 beside its king on file 2: file class 0 gives weight 0.20, both
    // distance factors are 1.0, and 775 shrinks to 620.
    const double weight = w.KingFileWeight[cls][KingFileClass[kf][file]] * KingDistanceWeight[dr] * KingDistanceWeight[df];
    // With forward -1, a king on rank 9 and a piece on rank 7 give 8 + (9 - 7) * -1 = 6, so u =
    // -2, in front of the king. Ranks 1..9 keep the row within 0..16.
    const int row = 8 + (kr - rank) * forward;
    value = static_cast<int>(std::trunc((1.0 - weight) * w.OwnKingValue[side][cls][row][df]));
  }
  if (has_enemy) {
    // The difference is reversed compared with the own king: negative u now means that the piece
    // has yet to reach the enemy king's rank. No file discount applies to this term.
    const int row = 8 + (rank - er) * forward;
    const int e = w.EnemyKingValue[side][cls][row][std::abs(file - ef)];
    // Without an own king, value is just its initial 0, so the enemy term must be taken even if an
    // adjusted table entry is negative.
    if (!has_own || e > value) value = e;
  }
  return value;
}

int KingDistanceValue(const KingDistanceWorking& w, const EnginePosition* p, int side, int cls, int file, int rank) {
  // File 0 stands for a king that is off the board; IsBoardSquare then drops that king's term.
  int king_file[2] = {0, 0}, king_rank[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    const KomaRecord& k = p->koma[s];
    if (!IsOnBoard(k)) continue;
    king_file[s] = k.file;
    king_rank[s] = k.rank;
  }
  return KingDistanceValueWithKings(w, side, cls, file, rank, king_file, king_rank);
}
