// Formation adjusters: the per-think changes of both sides' formation tables
// by what stands on the board (castle steps made or missing, rook at home,
// pawn pushes in front of the king), and the per-root-move change of the
// mover's table.
//
// Every rule names squares and table entries as two digits fr seen from the
// side being adjusted (for side 1 the board square (10 - f, 10 - r)); the
// tables themselves stay indexed by absolute board square.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/engine_state.h"

// By strategy: 1 for the static-rook strategies played against a ranging
// rook (5, 7 and 8).
extern const int32_t AntiRangingCheck[32];
// Weight of a square k ranks in front of the king (index k = 2..8; rows 0
// and 1 are unused) and d = 0..2 files to its side.
extern const double KingFrontWeight[9][3];
// By piece kind (owner bits off, promotion kept).
extern const double KingFrontKindWeight[32];

// Adjusts both active tables for the think: side 0 first, then side 1. In
// the endgame only the side to move's king table may change; in the opening
// and middle game each side gets the common rules, its group's rules and its
// strategy's rules. A strategy outside 0..31 selects no group or strategy
// rules; a phase outside 0..2 is taken as 0.
void AdjustFormationTables(EngineState& state, const EnginePosition* position, int phase, const int senkei[2]);

// The per-move rules for the root search: position is the root after the
// move, the mover is the side not to move, strategy its strategy. Saves the
// mover's table (SaveFormationTable) before its first change and returns 1
// when it changed it, else 0 with nothing saved.
int AdjustFormationForMove(EngineState& state, const EnginePosition* position, const EngineMove* move, int phase,
                           int strategy);

// The rule sets that AdjustFormationTables applies to side s in the opening
// and middle game.
void AdjustFormationFuribisha(EngineState& state, const EnginePosition* position, int s, int phase);
void AdjustFormationTaiFuribisha(EngineState& state, const EnginePosition* position, int s);
void AdjustFormationUndecided(EngineState& state, const EnginePosition* position, int s, int phase,
                              const int senkei[2]);
void AdjustFormationYagura(EngineState& state, const EnginePosition* position, int s);
void AdjustFormationShikenMino(EngineState& state, const EnginePosition* position, int phase, int s);
void AdjustFormationFunagakoi(EngineState& state, const EnginePosition* position, int phase, int s);
void AdjustFormationAifuri(EngineState& state, const EnginePosition* position, int phase, int s);
void AdjustFormationHidariMino(EngineState& state, const EnginePosition* position, int phase, int s);
void AdjustFormationIbiAnaguma(EngineState& state, const EnginePosition* position, int phase, int s);
