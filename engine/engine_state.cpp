/*
 * Brings a new state to its idle content in two steps: the initializer list sets plain members to
 * their start values, then the body calls the reset functions, which take the state with those
 * members already constructed.
 */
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
      MaxSearchDepth(8),
      MateProbeKind(0),
      TriedStamp{},
      TriedHead{},
      Stage(0),
      Formation{},
      KakoiSum{} {
  InitPlyAttackLog(*this);
  ClearGouteHash(*this);
  ClearPathTable(*this);
  ClearGameHistory(*this);
  LoadKingDistanceWorking(&KingDistanceTables, 1);
  ClearPositionHash(*this);
  ResetRootBest(*this);
  ResetSearchWords(*this);
}

std::unique_ptr<EngineState> NewEngineState() { return std::make_unique<EngineState>(); }
