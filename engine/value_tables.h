// The evaluation's value tables: piece and hand values, the king-distance
// value tables with their weights, and the king-guard weights; and the
// king-distance value of a piece, read through the working copies that each
// think loads into its EngineState.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_position.h"

// The king's value and so the score of a won game: a mate, or the king taken
// in an exchange. A full search window spans -SCORE_MATE..SCORE_MATE.
constexpr int32_t SCORE_MATE = 1000000;

// By kind (code without owner bits, promotion kept; 32 rows, unlisted 0; the
// king SCORE_MATE).
extern const int32_t PieceValue[32];
// [base kind 1..7][j]: the value of the (j+1)-th piece of that kind in hand.
extern const int32_t HandPieceValue[8][18];
// [number of non-pawn pieces in hand]: the cost of the next one; a side with
// n pays entries 0..n-1.
extern const int32_t HandCountPenalty[20];
// By kind: the king-distance class 0..5 (gold group, silver, knight, lance,
// pawn, horse), -1 for kinds valued by PieceValue alone.
extern const int32_t KingDistanceClass[32];
constexpr int KING_DISTANCE_CLASSES = 6;
// By stage / 4: the game phase (0 opening, 1 middle game, 2 endgame).
extern const int32_t GamePhaseOfStageQuarter[12];
inline int GamePhaseOfStage(int stage) { return GamePhaseOfStageQuarter[stage < 0 ? 0 : stage > 45 ? 11 : stage / 4]; }

// [king file 1..9][piece file 1..9]: class 0..7 of the piece's file.
extern const int32_t KingFileClass[10][10];
// [class][phase 1..2 as 0..1][file class 0..7].
extern const double KingFileWeight[KING_DISTANCE_CLASSES][2][8];
// [distance 0..8].
extern const double KingDistanceWeight[9];
// [phase 1..2 as 0..1][class][row 8 + u][file distance 0..8]; see
// KingDistanceValue for u.
using KingValueTable = std::array<std::array<std::array<std::array<int32_t, 9>, 17>, KING_DISTANCE_CLASSES>, 2>;
extern const KingValueTable OwnKingValueTable;
extern const KingValueTable EnemyKingValueTable;

// King-guard weights: by kind; [d + 8][file distance]; [d 0..11].
extern const double KakoiKindWeight[32];
extern const double KakoiOffsetWeight[17][9];
extern const double KakoiScoreFactor[12];
// King shelter: [row 0..6 from four ahead to two behind][file distance 0..2];
// by kind.
extern const double KingShelterWeight[7][3];
extern const int32_t KingShelterPieceWeight[32];

// The penalty of a king-guard sum: the further from 19, the larger.
int KingGuardPenalty(double sum);

// The working copies of one think's phase (1 or 2): the file weights of the
// phase per class and, per side, the own-king and enemy-king value tables,
// which the evaluation may adjust for one side.
struct KingDistanceWorking {
  double KingFileWeight[KING_DISTANCE_CLASSES][8];
  int32_t OwnKingValue[2][KING_DISTANCE_CLASSES][17][9];
  int32_t EnemyKingValue[2][KING_DISTANCE_CLASSES][17][9];
};

// Copies the phase's rows of the constant tables into the working copies
// for both sides; a phase other than 1 or 2 copies phase 1.
void LoadKingDistanceWorking(KingDistanceWorking* working, int phase);

// The value of side's piece of king-distance class cls (0..5) on (file,
// rank) by the working tables: the larger of its value relative to its own
// king and relative to the enemy king. A term whose king is not on the
// board is left out; without both kings the class's plain value (that of
// the unpromoted kind, the horse for class 5) is used.
int KingDistanceValue(const KingDistanceWorking& working, const EnginePosition* position, int side, int cls, int file,
                      int rank);
// The same with the kings on given squares ([side]; file 0 or less: that
// king is not on the board), for values with a king before or after a move.
int KingDistanceValueWithKings(const KingDistanceWorking& working, int side, int cls, int file, int rank,
                               const int king_file[2], const int king_rank[2]);
