// The back-and-forth prune that both mate searches apply to an attacker's
// candidate check.
#pragma once

#include "engine/engine_position.h"

// With pm the attacker's move two plies back, d the defender's reply and m
// the candidate, true when d is a reversible board move and m only undoes
// what pm and d did: the dropped piece goes to where d's piece came from,
// the drop returns after d took the dropped piece, a weaker piece is dropped
// where pm's piece stood before d took it, or pm's piece steps straight back.
bool IsBackAndForthCheck(const EngineMove* pm, const EngineMove* d, const EngineMove* m);
