// The rules of a game move in full: the record library's move rules, the
// mover's king not left in check, no mate by a dropped pawn.
#pragma once

#include <vector>

#include "records/kifu_move.h"
#include "records/kifu_position.h"

// The move (piece and capture filled) is a legal move of the side to move.
bool IsFullyLegalMove(const KifuPosition& position, const KifuMove& move);
// Every legal move of the side to move, in the generator's order.
std::vector<KifuMove> FullyLegalMoves(const KifuPosition& position);
