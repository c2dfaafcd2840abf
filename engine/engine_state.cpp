#include "engine/engine_state.h"

EngineState::EngineState()
    : SearchPly(0),
      PlyAttackLog{},
      ThreatSquareList{},
      Goute_hash{},
      RandomState(0),
      ZobristKeys{},
      SearchPathTable{},
      GameHistoryTable{},
      GamePhase(0),
      KingDistanceTables{},
      Stage(0),
      Formation{},
      KakoiSum{} {
  InitPlyAttackLog(*this);
  ClearGouteHash(*this);
  ClearPathTable(*this);
  ClearGameHistory(*this);
  LoadKingDistanceWorking(&KingDistanceTables, 1);
}

std::unique_ptr<EngineState> NewEngineState() { return std::make_unique<EngineState>(); }
