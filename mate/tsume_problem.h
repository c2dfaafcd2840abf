// Mate problems as text: positions in SFEN and moves in coordinate form
// (7g7f, P*5e, 8h2b+), for the solver's tools and tests.
#pragma once

#include <string>

#include "engine/engine_position.h"

// Reads "BOARD SIDE HANDS" at the start of the text (anything after the
// hands is not read) as a mate problem (SfenCheck::kProblem of
// records/sfen.h) into a setup; false on any error, with what is wrong in
// *error when it is given. The second player's hand may be given whole or in
// part; nothing is added.
bool ParseSfen(const std::string& text, EngineSetup* setup, std::string* error = nullptr);

// The position as SFEN (move number 1).
std::string FormatSfen(const EngineSetup& setup);

// A move in coordinate form; "pass" for a pass.
std::string FormatCoordinateMove(const EngineMove& move);
