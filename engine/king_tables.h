// Constant tables of the evaluation around the kings: the king-distance
// value tables (generated from knot rows, below), the file classes and
// weights that temper a defender next to its own king, the king-guard
// (kakoi) weights and the king-shelter weights.
#pragma once

#include <array>
#include <cstdint>

constexpr int KING_VALUE_CLASSES = 6;  // gold group, silver, knight, lance, pawn, horse
constexpr int KING_VALUE_ROWS = 17;    // 8 + u, u = -8..8
constexpr int KING_VALUE_COLUMNS = 9;  // file distance 0..8

// [GamePhase - 1][class][8 + u][file distance].
using KingValueRows = std::array<std::array<int32_t, KING_VALUE_COLUMNS>, KING_VALUE_ROWS>;
using KingValueTable = std::array<std::array<KingValueRows, KING_VALUE_CLASSES>, 2>;

// Own table: u = steps the own king stands ahead of the piece. Enemy table:
// u = steps the piece stands beyond the enemy king's rank.
extern const KingValueTable OwnKingValueTable;
extern const KingValueTable EnemyKingValueTable;

// Class 0..7 of a piece's file relative to its own king's file, [king file
// 1..9][piece file 1..9] (index 0 unused).
extern const int8_t KingFileClass[10][10];
// [class 0..5][GamePhase - 1][file class 0..7].
extern const double KingFileWeight[6][2][8];
// By rank or file distance 0..8.
extern const double KingDistanceWeight[9];

// King guard: weight by kind (32 entries), by offset [d + 8][file distance],
// and the penalty factor by distance from 19 (11 and above: the last entry).
extern const double KakoiKindWeight[32];
extern const double KakoiOffsetWeight[17][9];
extern const double KakoiScoreFactor[12];

// King shelter: [row 0..6 from four ahead to two behind][file distance
// 0..2], and the weight of an own piece by kind (32 entries).
extern const double KingShelterWeight[7][3];
extern const int8_t KingShelterPieceWeight[32];
