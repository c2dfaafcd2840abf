// The depth-limited search's drivers: iterative deepening, the refinement of
// a found mate toward the longest defences, and the dojo's reply.
#include <algorithm>

#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/trace_output.h"
#include "mate/taisen.h"

namespace {

void ClearValues(EngineMove* head) {
  for (EngineMove* m = head; m != nullptr; m = m->next) m->value = 0;
}

}  // namespace

int TaisenSolver::TaisenSearch(EnginePosition* p, int* tekazu, EngineMove* line, int limitd) {
  EnsureStorage();
  start_tick_ = Tick();
  SetAttacker(p->teban);
  count_ = 0;
  *tekazu = 0;
  int n = 0;
  EngineMove* checks = GenerateAttackerChecks(p, &n, &buffer_[0]);
  if (n == 0) return TAISEN_NOMATE;
  count_ = n;
  iteration_value_ = TAISEN_PRUNED;
  Gmaxdepth = 0;
  int remmochi = 1000;
  int r = TAISEN_NOMATE;
  while (Gmaxdepth <= TAISEN_MAX_DEPTH) {
    ply_ = 0;
    const bool far_rule = iteration_value_ != TAISEN_FARDROPS;
    far_skipped_ = false;
    r = TaisenOrNode(p, checks, tekazu, &remmochi);
    iteration_value_ = r;
    if (r == TAISEN_MATE || r >= TAISEN_ABORT) break;
    checks = SortByProofValue(checks);
    ClearValues(checks);
    // A depth that skipped far drops anywhere is searched again with them,
    // so that each depth answers for every mate of its length.
    if (far_rule && far_skipped_) {
      iteration_value_ = TAISEN_FARDROPS;
      continue;
    }
    if (r >= TAISEN_NOMATE) break;
    TraceLog("limitd=%d\n", limitd);
    TraceLog("Gmaxdepth=%d\n", Gmaxdepth);
    if (limitd == Gmaxdepth + 1) {
      iteration_value_ = r = TAISEN_NOMATE;
      break;
    }
    Gmaxdepth += 2;
  }
  count_ = 0;
  if (r != TAISEN_MATE) return r;
  line[0] = line_[0];
  refine_depth_cap_ = std::min(Gmaxdepth, TAISEN_MAX_DEPTH);
  TaisenRefineLine(p, tekazu, line);
  // The mate stands whatever the refinement's own searches ended with.
  return TAISEN_MATE;
}

void TaisenSolver::TaisenRefineLine(EnginePosition* p, int* tekazu, EngineMove* line) {
  EnsureStorage();
  *tekazu = 1;
  int best_length = 0;
  int best_remmochi = 1000;
  Make(p, &line[0]);
  int n = 0;
  EngineMove* evasions = nullptr;
  if (count_ + MAX_ENGINE_MOVES <= TAISEN_BUFFER_LIMIT) evasions = GenerateEvasions(p, &n, &buffer_[count_]);
  count_ += n;
  for (EngineMove* e = evasions; e != nullptr; e = e->next) {
    if (e->from_x == MOVE_DROP) {
      Gmaxdepth = best_length + 2;
      ply_ = 0;
      if (TaisenCaptureOnSquare(p, e) == TAISEN_MATE) {
        int removed = 0;
        RemoveDropsToSameSquare(e, &removed);
        continue;
      }
    }
    Make(p, e);
    int m = 0;
    EngineMove* checks = GenerateAttackerChecks(p, &m, &buffer_[count_]);
    count_ += m;
    iteration_value_ = TAISEN_PRUNED;
    Gmaxdepth = 0;
    time_limit_ = TAISEN_REFINE_TIME_LIMIT;
    int length = 0, remmochi = 1000;
    bool mated = false;
    // The first search found the mate within refine_depth_cap_ plies from
    // its root; every reply along it is mated within that depth again.
    while (checks != nullptr && Gmaxdepth <= refine_depth_cap_) {
      ply_ = 0;
      int found = 0;
      const bool far_rule = iteration_value_ != TAISEN_FARDROPS;
      far_skipped_ = false;
      const int r = TaisenOrNode(p, checks, &found, &remmochi);
      iteration_value_ = r;
      if (r == TAISEN_MATE) {
        length = std::max(found, Gmaxdepth + 1);
        mated = true;
        break;
      }
      if (r >= TAISEN_ABORT) break;
      checks = SortByProofValue(checks);
      ClearValues(checks);
      if (far_rule && far_skipped_) {
        iteration_value_ = TAISEN_FARDROPS;
        continue;
      }
      if (r >= TAISEN_NOMATE) break;
      Gmaxdepth += 2;
    }
    if (mated && (length > best_length || (length == best_length && remmochi < best_remmochi))) {
      best_length = length;
      best_remmochi = remmochi;
      line[1] = *e;
      const int entries = std::min(length, TAISEN_LINE_MAX - 2);
      for (int i = 0; i < entries; ++i) line[2 + i] = line_[i];
    }
    count_ -= m;
    Unmake(p, e);
  }
  if (best_length > 0) {
    Make(p, &line[1]);
    TaisenRefineLine(p, tekazu, line + 2);
    *tekazu += 2;
    Unmake(p, &line[1]);
  }
  count_ -= n;
  Unmake(p, &line[0]);
}

int TaisenSolver::TaisenTsume(EnginePosition* p, const EngineMove* last, EngineMove* out, int limitd) {
  EnsureStorage();
  *out = EngineMove{};
  out->from_x = TAISEN_NO_MOVE;
  time_limit_ = TAISEN_NO_TIME_LIMIT;
  ResetCounters();
  const int side = p->teban;
  if (!KingAttacked(p, side)) {
    int kf, kr;
    if (!KingSquare(p, side ^ 1, &kf, &kr)) return 1;
    EngineMove line[TAISEN_LINE_MAX];
    int tekazu = 0;
    if (TaisenSearch(p, &tekazu, line, limitd) == TAISEN_MATE) *out = line[0];
    return 0;
  }
  SetAttacker(side ^ 1);
  int n = 0;
  EngineMove* evasions = GenerateEvasions(p, &n, root_evasions_.get());
  if (n == 0) {
    const bool pawn_drop = last != nullptr && last->from_x == MOVE_DROP && EngineBaseKind(last->my_koma) == EKOMA_FU;
    return pawn_drop ? 2 : 0;
  }
  if (n == 1) {
    *out = *evasions;
    return 0;
  }
  evasions = CapturesFirst(evasions);
  // Interpositions are judged useless against mates of at most limitd
  // plies after them (a capture test from the root at depth limitd - 1).
  const int capture_depth = limitd > 0 && limitd % 2 == 1 ? std::min(limitd - 1, TAISEN_MAX_DEPTH) : 8;
  int best = 0;
  EngineMove line[TAISEN_LINE_MAX];
  for (EngineMove* e = evasions; e != nullptr; e = e->next) {
    if (e->from_x == MOVE_DROP) {
      SetAttacker(side ^ 1);
      Gmaxdepth = capture_depth;
      ply_ = 0;
      count_ = 0;
      if (TaisenCaptureOnSquare(p, e) == TAISEN_MATE) {
        RemoveDropsToSameSquare(e, &n);
        --n;
        if (n == 0) return 0;
        continue;
      }
    }
    Make(p, e);
    int tekazu = 0;
    const int r = TaisenSearch(p, &tekazu, line, limitd);
    Unmake(p, e);
    if (r == TAISEN_NOMATE) {
      *out = *e;
      return 0;
    }
    // A search that ends undecided counts as lasting longer than any mate.
    const int length = r == TAISEN_MATE ? tekazu : TAISEN_LINE_MAX;
    if (length > best) {
      best = length;
      *out = *e;
    }
  }
  out->prev = out->next = nullptr;
  return 0;
}
