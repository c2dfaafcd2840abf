// One root iteration: every root move played, tested against the game's
// repetitions and the mate threats, and its child handed to the main search.
#include <cstring>

#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/evaluation.h"
#include "engine/exchange.h"
#include "engine/formation.h"
#include "engine/formation_adjust.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"
#include "engine/root_search.h"
#include "engine/search.h"
#include "engine/search_child.h"
#include "engine/search_node_common.h"
#include "engine/search_driver.h"
#include "engine/search_horizon.h"
#include "engine/search_tables.h"
#include "engine/tesuji.h"
#include "engine/tsume_probe.h"

namespace {

// The variation of the root move alone.
void SetRootVariationMove(PvRecord* pv, const EngineMove* move) {
  SetPvMove(pv, 0, PackMove(move));
  pv->stage = PV_STAGE_ROOT;
}

// A promoting silver, knight or lance board move.
bool IsPromotingMinor(const EngineMove* m) {
  if (m->from_x < 1 || m->nari == 0) return false;
  const int k = EngineKind(m->my_koma);
  return k == EKOMA_GI || k == EKOMA_KE || k == EKOMA_KY;
}

// Root moves whose outcome the child's answer settles as well: the later
// drops onto a pawn drop's square that the opponent took, and the
// non-promoting twin of a promoting minor piece taken on its square.
void SettleSiblings(ScoreNode* node, const PvRecord* child, int32_t v) {
  const EngineMove* m = node->move;
  const PackedMove reply = PvMoveAt(child, 2);
  if (reply <= 0 || PackedToFile(reply) != m->to_x || PackedToRank(reply) != m->to_y) return;
  if (IsPawnDropMove(m)) {
    for (ScoreNode* n = node->next; n != nullptr; n = n->next) {
      const EngineMove* c = n->move;
      if (c->from_x == MOVE_DROP && c->to_x == m->to_x && c->to_y == m->to_y) {
        n->done = 1;
        n->score = v;
      }
    }
  } else if (IsPromotingMinor(m)) {
    for (ScoreNode* n = node->next; n != nullptr; n = n->next) {
      const EngineMove* c = n->move;
      if (c->from_x == m->from_x && c->from_y == m->from_y && c->to_x == m->to_x && c->to_y == m->to_y) {
        n->done = 1;
        n->score = v;
        break;
      }
    }
  }
}

// The mover's formation table while root moves adjust it: each adjustment
// is undone before the next root move and whenever the list is left, so
// nothing after the iteration sees it.
class FormationGuard {
 public:
  FormationGuard(EngineState& state, int side) : state_(state), side_(side) {}
  ~FormationGuard() { Undo(); }
  FormationGuard(const FormationGuard&) = delete;
  FormationGuard& operator=(const FormationGuard&) = delete;
  void Undo() {
    if (adjusted_ != 0) RestoreFormationTable(state_, side_);
    adjusted_ = 0;
  }
  void Adjust(const EnginePosition* p, const EngineMove* move, int phase, int strategy) {
    Undo();
    adjusted_ = AdjustFormationForMove(state_, p, move, phase, strategy);
  }

 private:
  EngineState& state_;
  int side_;
  int adjusted_ = 0;
};

// The mate tests of a root move made (o to move). 1 when the move loses to
// a mate (the child is marked in the table), else 0; may record a threat of
// the mover in the child's entry.
int RootMateTests(EngineState& state, EnginePosition* p, SearchContext* child, const EngineMove* move,
                  const MateThreat threats[2], int gives_check) {
  const int s = state.RootSide;
  const int32_t limit = RootProbeLimit(state);
  EngineMove mate = PassMove();
  bool mated = false;
  if (gives_check == 0 && threats[s].key[0] != 0) {
    if (ThreatStillMates(state, p, threats[s], &mate) != 0) {
      mated = true;
    } else {
      state.MateProbeKind.store(2);
      mated = 2 * limit >= 1 && TsumeProbe(state, p, &mate, 2 * limit) == 0;
    }
  }
  int flags = 0;
  if (!mated) {
    flags = KingZoneDangerFlags(state, p, move);
    if (state.PassMate == 0 && (flags & KZ_OWN_KING) != 0 && state.AllLose == 0) {
      state.MateProbeKind.store(1);
      mated = limit > 0 && TsumeProbe(state, p, &mate, limit) == 0;
    }
  }
  if (mated) {
    StoreMatedChild(state, child->key, 1, move, &mate);
    return 1;
  }
  if ((state.RootInCheck != 0 ||
       ((flags & (KZ_CAPTURE | KZ_ENEMY_KING)) != 0 && MovedPieceIsSafe(state, p, child, move) != 0)) &&
      gives_check == 0) {
    EngineMove reply{};
    if (BestCaptureMove(state, p, &reply) == 0) reply = PassMove();
    RecordMateThreat(state, p, child, move, &reply);
  }
  return 0;
}

}  // namespace

int32_t SearchRoot(EngineState& state, SearchContext* root, ScoreNode* list, int32_t alpha, int32_t beta, PvRecord* pv,
                   MateThreat threats[2]) {
  EnginePosition* p = root->position;
  const int s = state.RootSide;
  const int o = s ^ 1;
  int32_t best = -SCORE_MATE;
  ++state.NodeCount;
  if (state.AbortSearch != 0) {
    for (ScoreNode* n = list; n != nullptr; n = n->next) n->score = SCORE_NONE;
    return -SCORE_NONE;
  }
  FormationGuard formation(state, s);
  KillerList killers;
  EngineMove* ply1 = PlyMove(state, 1);

  for (ScoreNode* node = list; node != nullptr; node = node->next) {
    if (node->done != 0) continue;
    const EngineMove* move = node->move;
    const uint8_t answer = static_cast<uint8_t>(AnswerFlagByte(state, p, move));
    ply1->spare = answer;

    DoMove(state, p, move, 1);
    PositionKey child_key{};
    UpdateKeyForMove(state, p, &root->key, move, &child_key);
    PositionHashEntry* entry = FindPositionHash(state, &child_key, 2, move->from_x);
    if (SideInCheck(p, s) != 0 || (entry != nullptr && entry->value == HASH_VALUE_MATED)) {
      node->score = -SCORE_MATE;
      UndoMove(state, p, move, 1);
      continue;
    }
    const int gives_check = SideInCheck(p, o);

    if (FindGameHistory(state, &child_key, o) != nullptr) {
      UndoMove(state, p, move, 1);
      if (gives_check != 0) {
        node->score = -500000;
        if (node->score > best) {
          best = node->score;
          SetRootVariationMove(pv, move);
        }
      } else if (state.RootInCheck != 0) {
        // The opponent has been checking all along: the repetition wins.
        node->score = SCORE_MATE;
        SetRootVariationMove(pv, move);
        return SCORE_MATE;
      } else {
        node->score = RepetitionScore;
        if (node->score > best) {
          best = node->score;
          SetRootVariationMove(pv, move);
          if (best > alpha) alpha = best;
        }
      }
      continue;
    }

    RecordSliderPositions(state, p, &child_key, 1);
    *ply1 = *move;
    ply1->prev = nullptr;
    ply1->next = nullptr;
    ply1->spare = answer;
    SetPlyFlags(*ply1, state.RootInCheck + (node->type << PLY_FLAG_TYPE_SHIFT) +
                           (IsQuietDragonMove(move) ? PLY_FLAG_QUIET_DRAGON : 0));

    SearchContext child{};
    child.position = p;
    child.key = child_key;
    child.hash_entry = entry;
    if (NoEntryOrSeed(entry) && RootMateTests(state, p, &child, move, threats, gives_check) != 0) {
      node->score = -SCORE_MATE;
      UndoMove(state, p, move, 1);
      continue;
    }
    if (state.GamePhase < 2 && NoEntryOrSeed(FindPositionHash(state, &child_key, 2, move->from_x))) {
      SeedTesujiMoves(state, p, &child_key, 2);
    }
    if (state.GamePhase < 2) formation.Adjust(p, move, state.GamePhase, state.EvalSenkei[s]);

    MakeChildContext(state, *root, move, child_key, 2, &child);
    UpdateCaptureTally(state, 1, move);
    MateThreat child_threats[2];
    MakeChildThreats(state, child, gives_check, 1, threats, child_threats);

    const uint32_t threat_key = state.ThreatKey;
    state.NodePly = 2;
    PvRecord child_pv{};
    ClearPv(&child_pv);
    StartChildPv(&child_pv, 1);
    int32_t v = -SearchNode(state, &child, node, node->depth_adjust, 0, -beta, -alpha, &child_pv, &killers, 0,
                            child_threats);
    state.NodePly = 1;
    state.ThreatKey = threat_key;
    UndoMove(state, p, move, 1);
    node->score = v;

    if (v == SCORE_NONE) {
      // The clock stopped the search inside this move.
      for (ScoreNode* n = node; n != nullptr; n = n->next) n->score = SCORE_NONE;
      return best;
    }
    SettleSiblings(node, &child_pv, v);
    if (v <= best) continue;
    TakeChildPv(pv, 1, move, &child_pv, PV_STAGE_ROOT);
    if (state.IterationDepth > FIRST_ITERATION_DEPTH) {
      state.IterationBestScore = v;
      if (v > alpha) node->score += 400;
    }
    best = v;
    if (v < beta && v > alpha) alpha = v;
    if (v == SCORE_MATE) return SCORE_MATE;
  }
  return best;
}
