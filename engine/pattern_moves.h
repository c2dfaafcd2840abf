// Moves from fixed shogi patterns: discovered attacks along the side's rook,
// bishop and lance lines with the defence against an advanced enemy rook,
// and the pawn tactics and opening formation moves of the first plies.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"

struct EngineState;

// The entry of the side's active formation table for a piece of the kind
// (code without owner bits) on the board square (file, rank); 0 for a kind
// without a row or a square off the board.
int32_t FT(const EngineState& state, int side, int kind, int file, int rank);

// A gold's next steps after its last step, in relative (file, rank) steps
// with rank -1 forward. Steps() answers the number of steps (0 for a last
// step that is not a gold step) and writes them in the order to try.
struct GoldStep {
  int8_t file;
  int8_t rank;
};
int GoldFollowUpSteps(int last_file_step, int last_rank_step, GoldStep out[4]);

// The rule against an enemy rook on the side to move's relative fourth rank
// with a piece of its owner behind it (only the first enemy rook by id is
// looked at): the side's golds and silvers move up to the sixth rank on the
// files next to those where the opponent's fifth rank is held by nothing
// but kings, rooks and bishops. Unfiltered; returns the number written.
int AdvancedRookMoves(const EngineState& state, const EnginePosition* position, EngineMove* buffer, int capacity);

// Stage 6: the advanced-rook rule, then discovered attacks along the
// side's rook lines, bishop lines and lance files. last is the opponent's
// last move (for the threat filter); remaining_depth is the node's depth
// limit minus its ply. With the state's ThreatKey set a discovered-attack
// candidate is kept only when it answers the threat or its unmasked target
// stands on the threat's square list. Records are written unlinked, never
// past capacity; returns the number written. Repeats are kept.
int GenerateAttackingMoves(const EngineState& state, const EnginePosition* position, const EngineMove* last,
                           int remaining_depth, EngineMove* buffer, int capacity);

// Stage 9 (plies 1 to 4): pawn drops and pushes against enemy rooks,
// silvers and knights in the opening and middle game, and in the opening a
// catalogue of formation moves. own_previous and last are the side's
// previous move and the opponent's last move (null counts as none); ply is
// the node's search ply. Nothing in the endgame. Repeated records are taken
// out, order kept; returns the number left. Never writes past capacity.
int GeneratePawnTacticMoves(EngineState& state, const EnginePosition* position, const EngineMove* own_previous,
                            const EngineMove* last, int ply, EngineMove* buffer, int capacity);
