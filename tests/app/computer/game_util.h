// Games for the computer-player tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "app/computer_call.h"
#include "records/game_state.h"

namespace testutil {

// Plays moves written as four digits, source then destination (7776),
// plus 10000 to promote, or -(kind * 100 + destination) for a drop by the
// side to move; the game's current move and position follow.
inline KifuMoveNode* Play(GameState& game, std::initializer_list<int> codes) {
  KifuMoveNode* node = nullptr;
  for (int code : codes) {
    const int promote = code > 0 ? code / 10000 : 0;
    const int from = code > 0 ? code / 100 % 100 : (11 + game.position->teban) * 10 - code / 100;
    const int to = (code > 0 ? code : -code) % 100;
    KifuMove move(from / 10, from % 10, to / 10, to % 10, 0, 0, promote, SASHITE_NORMAL);
    EXPECT_TRUE(game.position->CompleteMove(move)) << code;
    const int ply = game.current->next->ply;
    node = game.record->AddMoveAtPly(ply, move, 0, nullptr, -1);
    EXPECT_NE(node, nullptr) << code;
    EXPECT_EQ(game.position->MakeMove(move), 1) << code;
    game.current = node;
  }
  return node;
}

// The history the engine should get: the line's moves, newest first, then
// the terminator.
inline std::vector<HistoryMove> ExpectedHistory(const GameState& game) {
  std::vector<HistoryMove> out;
  for (const KifuMoveNode* node = game.current; node->next->ply > 0;
       node = node->owner->GetParent(node->owner->parent_selected)) {
    HistoryMove h;
    ConvertMoveForEngine(h, node->move);
    out.push_back(h);
  }
  out.push_back({});
  return out;
}

}  // namespace testutil
