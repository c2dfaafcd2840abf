// Static exchange evaluation on one square, drop values, the best capture
// of the side to move, quick move gains, the static scores that order the
// search's stage lists, and the pawn-push move of the third stage.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search_records.h"

struct EngineState;

// The exchange on (file, rank) begun by side a with its direct attacker d;
// k0 is the kind on the square (code without owner bits), 0 when empty.
// Both sides take back with their cheapest usable attackers (pinned ones
// skipped) and stop when going on would lose; the result is a's balance.
// *first_gain receives the gain of a's first capture alone, 0 when a never
// captures (every attacker pinned). Material values every piece by
// PieceValue; Model values the pieces that have a king-distance class by
// the state's working tables, where each stands.
int ExchangeValueMaterial(const EnginePosition* position, int a, int k0, int file, int rank, int d, int* first_gain);
int ExchangeValueModel(const EngineState& state, const EnginePosition* position, int a, int k0, int file, int rank,
                       int d, int* first_gain);
// Model when the state's GamePhase is not 0, else Material.
int ExchangeValue(const EngineState& state, const EnginePosition* position, int a, int k0, int file, int rank, int d,
                  int* first_gain);

// The value of side s dropping its piece of base kind k on the empty
// (file, rank), after the opponent's best recapture; *before receives the
// value before the recapture.
int DropValue(const EngineState& state, const EnginePosition* position, int s, int k, int file, int rank, int* before);

// 1 when the side to move has a capture with a positive exchange value, the
// best (the first of equals, squares file by file) written into out (links
// and value untouched); else 0.
int BestCaptureMove(const EngineState& state, const EnginePosition* position, EngineMove* out);
// The best exchange value of a capture of an opponent piece other than the
// king by the side to move, -100000 when there is none.
int BestCaptureGain(const EngineState& state, const EnginePosition* position);
// The same over the opponent pieces on the squares of the state's threat
// list of the current SearchPly, -10000 when there is none.
int BestCaptureGainInList(const EngineState& state, const EnginePosition* position);

// The gain of a move without exchange: MoveValueGain with king-distance
// values, EstimateMoveGain with PieceValue (reading only side, kinds, the
// source rank and promote).
int MoveValueGain(const EngineState& state, const EnginePosition* position, int side, int kind_before,
                  int captured_kind, int from_file, int from_rank, int to_file, int to_rank, int promote);
int EstimateMoveGain(const EnginePosition* position, int side, int kind_before, int captured_kind, int from_file,
                     int from_rank, int to_file, int to_rank, int promote);

// Writes a score into every node of the list: a drop its drop value, a move
// onto a square the opponent attacks its exchange value, any other move its
// gain; outside the opening drops and exchanges add their first gain. A
// quiet move adds nothing more.
void ScoreMovesStatic(const EngineState& state, const EnginePosition* position, ScoreNode* list);

// 1 with out set to the capture by the pawn that the side to move's
// previous move put on its square, of the opponent piece straight in front
// of it; 0 when there is none.
int MakePawnPushMove(const EnginePosition* position, const EngineMove* previous, EngineMove* out);
