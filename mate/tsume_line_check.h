// A mate line replayed with the record library's rules, as a check of the
// solver's answers.
#pragma once

#include <string>

#include "engine/engine_position.h"

// "" when the line holds, else why not: every attacker move a legal check,
// every defence legal, the end a mate that no pawn drop gave. The line may
// stop at a check answered only by drops (interpositions the proof shows
// futile).
std::string CheckTsumeLine(const EngineSetup& setup, const EngineMove* line, int length);
