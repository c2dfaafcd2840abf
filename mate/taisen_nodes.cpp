// The depth-limited search's attacker and defender nodes, the useless
// interposition test and the list orderings and prunes they use.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/monotonic_clock.h"
#include "engine/move_list.h"
#include "engine/tactical_tests.h"
#include "mate/back_and_forth.h"
#include "mate/taisen.h"

namespace {

constexpr int kBufferSize = TAISEN_BUFFER_LIMIT + 2 * MAX_ENGINE_MOVES;

bool IsDrop(const EngineMove* m) { return m->from_x == MOVE_DROP; }
bool IsDropOf(const EngineMove* m, int kind) { return IsDrop(m) && EngineBaseKind(m->my_koma) == kind; }

// Puts m (not in the list) in front of at; answers the new head.
EngineMove* InsertBefore(EngineMove* head, EngineMove* m, EngineMove* at) {
  m->next = at;
  m->prev = at->prev;
  if (at->prev != nullptr) {
    at->prev->next = m;
  } else {
    head = m;
  }
  at->prev = m;
  return head;
}

EngineMove* MoveBefore(EngineMove* head, EngineMove* m, EngineMove* at) {
  head = UnlinkMove(m, head);
  return InsertBefore(head, m, at);
}

}  // namespace

TaisenSolver::TaisenSolver(EngineState& engine) : engine_(engine) {}

TaisenSolver::~TaisenSolver() = default;

uint32_t TaisenSolver::SteadyTick() { return static_cast<uint32_t>(MonotonicMs()); }

void TaisenSolver::EnsureStorage() {
  if (buffer_ == nullptr) buffer_ = std::make_unique<EngineMove[]>(kBufferSize);
  if (best_ == nullptr) best_ = std::make_unique<EngineMove[]>(TAISEN_LINE_MAX * TAISEN_LINE_MAX);
  if (root_evasions_ == nullptr) root_evasions_ = std::make_unique<EngineMove[]>(MAX_ENGINE_MOVES);
}

void TaisenSolver::FreeTaisenHash() {
  buffer_.reset();
  best_.reset();
  root_evasions_.reset();
  count_ = 0;
}

bool TaisenSolver::TimeUp() {
  if (time_limit_ == TAISEN_NO_TIME_LIMIT || (visits_ & 15u) != 0) return false;
  return (Tick() - start_tick_) / 10u > time_limit_;
}

void TaisenSolver::Make(EnginePosition* p, const EngineMove* m) {
  ++visits_;
  DoMove(engine_, p, m, 0);
}

void TaisenSolver::Unmake(EnginePosition* p, const EngineMove* m) { UndoMove(engine_, p, m, 0); }

int TaisenSolver::Remmochi(const EnginePosition* p) const {
  int a = 0, d = 0;
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
    a += p->mochigoma[AttackerSide][kind];
    d += p->mochigoma[DefenderSide][kind];
  }
  return 5 * a - d + 38;
}

int TaisenSolver::RefutationCode(const EngineMove* m) {
  const int square = 10 * m->to_x + m->to_y;
  const int middle = IsDrop(m) ? EngineBaseKind(m->my_koma) : m->from_y + 2048 * (m->nari ? 1 : 0);
  return square * 256 + 16 * middle + m->from_x;
}

EngineMove* TaisenSolver::GenerateAttackerChecks(const EnginePosition* p, int* count, EngineMove* buffer) {
  if (KingAttacked(p, p->teban)) return GenerateCheckingEvasions(p, count, buffer);
  return GenerateChecks(engine_, p, count, buffer);
}

// A distant drop left for the second pass at a depth.
bool TaisenSolver::FarDropSkipped(const EnginePosition* p, const EngineMove* m) const {
  if (iteration_value_ == TAISEN_FARDROPS || !IsDrop(m)) return false;
  int kf, kr;
  if (!KingSquare(p, DefenderSide, &kf, &kr)) return false;
  if (std::abs(m->to_x - kf) <= 3 && std::abs(m->to_y - kr) <= 3) return false;
  if (EngineBaseKind(m->my_koma) == EKOMA_KY) return true;
  if (AttackerSide == 0) return m->to_y > 3 || kr <= 3;
  return m->to_y < 7 || kr > 6;
}

// A drop interposition the attacker may capture at no cost: it attacks the
// square more often and the defender not at all, or only with its king.
bool TaisenSolver::DropWorthCaptureTest(const EnginePosition* p, const EngineMove* drop) const {
  const AttackRecord& at = p->attack[SquareIndex(drop->to_x, drop->to_y)];
  const int a = at.direct[AttackerSide], d = at.direct[DefenderSide];
  if (a <= d) return false;
  if (d == 0) return true;
  int kf, kr;
  return d == 1 && KingSquare(p, DefenderSide, &kf, &kr) && Chebyshev(drop->to_x, drop->to_y, kf, kr) == 1;
}

// ---------------------------------------------------------------------------
// Attacker node

int TaisenSolver::TaisenOrNode(EnginePosition* p, EngineMove* checks, int* tekazu, int* remmochi) {
  ++or_nodes_;
  if (TimeUp()) return TAISEN_ABORT;
  const int ply = ply_;
  int result = TAISEN_NOMATE;
  for (EngineMove* m = checks; m != nullptr; m = m->next) {
    if (m->value == TAISEN_PRUNED) continue;
    if (ply >= 2 && IsBackAndForthCheck(&line_[ply - 2], &line_[ply - 1], m)) continue;
    if (!IsDrop(m) && !m->nari && result != TAISEN_PAWNDROP) {
      const int kind = EngineKind(m->my_koma);
      if ((kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_FU) &&
          (InZone(AttackerSide, m->from_y) || InZone(AttackerSide, m->to_y))) {
        m->value = TAISEN_PRUNED;
        continue;
      }
    }
    if (FarDropSkipped(p, m)) {
      far_skipped_ = true;
      if (result == TAISEN_NOMATE) result = TAISEN_FARDROPS;
      continue;
    }
    const bool pawn_drop = IsDropOf(m, EKOMA_FU);
    Make(p, m);
    int n = 0;
    EngineMove* evasions = GenerateEvasions(p, &n, &buffer_[count_]);
    if (n == 0) {
      if (!pawn_drop) {
        *tekazu = ply + 1;
        *remmochi = Remmochi(p);
        line_[ply] = *m;
        Unmake(p, m);
        return TAISEN_MATE;
      }
      result = TAISEN_PAWNDROP;
      Unmake(p, m);
      continue;
    }
    if (ply < Gmaxdepth) {
      line_[ply] = *m;
      count_ += n;
      if (n > 1) evasions = OrderDefenceMoves(p, evasions);
      ++ply_;
      int r;
      int refutation = 0;
      if (count_ > TAISEN_BUFFER_LIMIT) {
        r = TAISEN_ABORT;
      } else {
        r = TaisenAndNode(p, evasions, n, tekazu, remmochi, &refutation);
      }
      --ply_;
      count_ -= n;
      Unmake(p, m);
      if (r >= TAISEN_ABORT) return r;
      m->value = static_cast<int16_t>(r);
      if (r == TAISEN_MATE) return TAISEN_MATE;
      result = std::min(result, r);
      const int refuted = (refutation >> 8) & 0x7f;
      if (refuted == 10 * m->to_x + m->to_y && result != TAISEN_PAWNDROP) {
        if (m->nari) {
          PruneSameMove(m);
        } else if (IsDropOf(m, EKOMA_KY)) {
          PruneDropsAfterLance(m);
        } else if (pawn_drop) {
          PruneDropsAfterPawn(m);
        }
      }
      continue;
    }
    // At the depth limit: drops at the head of the evasions that the
    // attacker simply takes with mate do not count.
    const int generated = n;
    count_ += generated;
    if (count_ > TAISEN_BUFFER_LIMIT) {
      count_ -= generated;
      Unmake(p, m);
      return TAISEN_ABORT;
    }
    EngineMove* e = evasions;
    while (e != nullptr && IsDrop(e) && DropWorthCaptureTest(p, e)) {
      const int r = TaisenCaptureOnSquare(p, e);
      if (r >= TAISEN_ABORT) {
        count_ -= generated;
        Unmake(p, m);
        return r;
      }
      if (r != TAISEN_MATE) break;
      RemoveDropsToSameSquare(e, &n);
      EngineMove* next = e->next;
      evasions = UnlinkMove(e, evasions);
      --n;
      e = next;
    }
    count_ -= generated;
    if (n == 0) {
      if (!pawn_drop) {
        *tekazu = ply + 1;
        *remmochi = Remmochi(p);
        line_[ply] = *m;
        Unmake(p, m);
        return TAISEN_MATE;
      }
      result = TAISEN_PAWNDROP;
    } else {
      result = std::min(result, std::min(3 * n, TAISEN_PRUNED - 1));
    }
    Unmake(p, m);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Defender node

int TaisenSolver::TaisenAndNode(EnginePosition* p, EngineMove* evasions, int count, int* tekazu, int* remmochi,
                                int* refutation) {
  ++and_nodes_;
  if (TimeUp()) return TAISEN_ABORT;
  const int ply = ply_;
  *tekazu = 0;
  *remmochi = 1000;
  *refutation = 0;
  int result = TAISEN_MATE;
  EngineMove* best = &best_[static_cast<size_t>(ply) * TAISEN_LINE_MAX];
  int visited = 0;
  for (EngineMove* e = evasions; e != nullptr; e = e->next) {
    ++visited;
    const int remaining = count - visited + 1;
    if (IsDrop(e) && result != TAISEN_PAWNDROP && DropWorthCaptureTest(p, e)) {
      const int r = TaisenCaptureOnSquare(p, e);
      if (r >= TAISEN_ABORT) return TAISEN_ABORT;
      if (r == TAISEN_MATE) {
        int removed = 0;
        RemoveDropsToSameSquare(e, &removed);
        continue;
      }
    }
    Make(p, e);
    int m = 0;
    EngineMove* checks = GenerateAttackerChecks(p, &m, &buffer_[count_]);
    if (m == 0) {
      Unmake(p, e);
      return TAISEN_NOMATE;
    }
    const int generated = m;  // the slots taken, whatever the filter leaves
    bool filtered = false;
    if (ply + 1 >= Gmaxdepth) {
      const int before = m;
      checks = FilterMatingChecks(p, checks, &m);
      filtered = m < before;
      if (m == 0) {
        Unmake(p, e);
        *refutation = RefutationCode(e);
        return std::min(result + 3 * remaining + 3, TAISEN_PRUNED - 1);
      }
    } else if (m > 1) {
      checks = OrderAttackMoves(p, checks);
    }
    line_[ply] = *e;
    ++ply_;
    count_ += generated;
    int r;
    int child_tekazu = 0, child_remmochi = 1000;
    if (count_ > TAISEN_BUFFER_LIMIT) {
      r = TAISEN_ABORT;
    } else {
      r = TaisenOrNode(p, checks, &child_tekazu, &child_remmochi);
    }
    count_ -= generated;
    --ply_;
    Unmake(p, e);
    if (r >= TAISEN_ABORT) return r;
    if (r > TAISEN_PAWNDROP) {
      if (r < TAISEN_PRUNED) {
        // Pseudo proof numbers stay below the marks above them.
        result = std::min(result + r + 3 * remaining, TAISEN_PRUNED - 1);
      } else {
        result = (r == TAISEN_NOMATE && filtered) ? TAISEN_PRUNED : r;
      }
      *refutation = RefutationCode(e);
      break;
    }
    result = std::max(result, r);
    if (r == TAISEN_MATE &&
        (child_tekazu > *tekazu || (child_tekazu == *tekazu && child_remmochi < *remmochi))) {
      *tekazu = child_tekazu;
      *remmochi = child_remmochi;
      *refutation = child_tekazu + 256 * child_remmochi;
      for (int i = ply; i < child_tekazu; ++i) best[i - ply] = line_[i];
    }
  }
  if (result != TAISEN_MATE) return result;
  if (*tekazu == 0) {
    *tekazu = ply;  // every evasion was a useless interposition
  } else {
    for (int i = ply; i < *tekazu; ++i) line_[i] = best[i - ply];
  }
  return TAISEN_MATE;
}

// ---------------------------------------------------------------------------
// Useless interpositions

// The attacker's move onto the drop square, made with the attacker to move;
// 0 mate, 30001 abort, 2 only pawn-drop mates below, 30000 otherwise.
int TaisenSolver::TryCaptureOnSquare(EnginePosition* p, const EngineMove* move) {
  if (IsMoveLegal(p, move) == 0) return TAISEN_NOMATE;
  Make(p, move);
  int r = TAISEN_NOMATE;
  if (KingAttacked(p, DefenderSide)) {
    int n = 0;
    EngineMove* evasions = GenerateEvasions(p, &n, &buffer_[count_]);
    if (n == 0 || ply_ > 201) {
      r = TAISEN_MATE;
    } else {
      line_[ply_] = *move;
      ++ply_;
      count_ += n;
      if (count_ > TAISEN_BUFFER_LIMIT) {
        r = TAISEN_ABORT;
      } else {
        int tekazu = 0, remmochi = 1000, refutation = 0;
        r = TaisenAndNode(p, evasions, n, &tekazu, &remmochi, &refutation);
      }
      count_ -= n;
      --ply_;
    }
  }
  Unmake(p, move);
  return r;
}

int TaisenSolver::TaisenCaptureOnSquare(EnginePosition* p, const EngineMove* drop) {
  const int f = drop->to_x, r = drop->to_y;
  const int a = AttackerSide;
  p->teban = static_cast<uint8_t>(a);
  const AttackRecord& at = p->attack[SquareIndex(f, r)];
  int ids[ATTACK_SLOTS];
  int n = 0;
  for (int i = 0; i < at.direct[a] && i < ATTACK_SLOTS; ++i) {
    const int id = at.ids[a][i];
    if (EngineBaseKind(p->koma[id].code) != EKOMA_OU) ids[n++] = id;
  }
  const auto move_of = [&](int id, bool promote) {
    EngineMove m{};
    m.from_x = p->koma[id].file;
    m.from_y = p->koma[id].rank;
    m.to_x = static_cast<int8_t>(f);
    m.to_y = static_cast<int8_t>(r);
    m.my_number = static_cast<uint8_t>(id);
    m.his_number = PIECE_ID_EMPTY;
    m.my_koma = p->koma[id].code;
    m.his_koma = KomaNASHI;
    m.nari = promote ? 1 : 0;
    return m;
  };
  const auto promotes = [&](int id) {
    const EnginePieceCode code = p->koma[id].code;
    const int kind = EngineBaseKind(code);
    return (code & EKOMA_NARI) == 0 && kind != EKOMA_KI && kind != EKOMA_OU &&
           (InZone(a, p->koma[id].rank) || InZone(a, r));
  };
  const auto finish = [&](int value) {
    p->teban = static_cast<uint8_t>(a ^ 1);
    return value;
  };
  int kf, kr;
  if (KingSquare(p, DefenderSide, &kf, &kr) && Chebyshev(f, r, kf, kr) == 1) {
    for (int i = n - 1; i >= 0; --i) {
      const EngineMove m = move_of(ids[i], promotes(ids[i]));
      if (IsMoveLegal(p, &m) == 0) continue;
      Make(p, &m);
      const bool mate = KingAttacked(p, DefenderSide) && HasEvasion(p) == 0;
      Unmake(p, &m);
      if (mate) return finish(TAISEN_MATE);
    }
  }
  if (n == 0) return finish(TAISEN_NOMATE);
  for (int i = n - 1; i >= 0; --i) {
    const int id = ids[i];
    const bool promoted = promotes(id);
    EngineMove m = move_of(id, promoted);
    int value = TryCaptureOnSquare(p, &m);
    if (value == TAISEN_MATE || value >= TAISEN_ABORT) return finish(value);
    const int kind = EngineBaseKind(p->koma[id].code);
    const bool last_rank = kind == EKOMA_KY && r == (a == 0 ? 1 : 9);
    if (promoted && kind != EKOMA_FU && kind != EKOMA_KE && !last_rank &&
        (value == TAISEN_PAWNDROP || (kind != EKOMA_HI && kind != EKOMA_KA))) {
      m = move_of(id, false);
      value = TryCaptureOnSquare(p, &m);
      if (value == TAISEN_MATE || value >= TAISEN_ABORT) return finish(value);
    }
  }
  return finish(TAISEN_NOMATE);
}

// ---------------------------------------------------------------------------
// Lists

EngineMove* TaisenSolver::FilterMatingChecks(const EnginePosition* p, EngineMove* checks, int* count) const {
  EngineMove* head = checks;
  for (EngineMove* m = checks; m != nullptr;) {
    EngineMove* next = m->next;
    if (CheckMayMate(p, m) == 1) {
      head = UnlinkMove(m, head);
      --*count;
    }
    m = next;
  }
  return head;
}

EngineMove* TaisenSolver::OrderDefenceMoves(const EnginePosition* p, EngineMove* evasions) const {
  EngineMove* head = evasions;
  EngineMove* quiet = head;
  while (quiet != nullptr && quiet->his_koma != KomaNASHI) quiet = quiet->next;
  if (quiet == nullptr) return head;
  int kf = 0, kr = 0;
  const bool king = KingSquare(p, DefenderSide, &kf, &kr);
  for (EngineMove* e = quiet->next; e != nullptr;) {
    EngineMove* next = e->next;
    if (e->his_koma != KomaNASHI) {
      head = MoveBefore(head, e, quiet);
    } else if (IsDrop(e)) {
      const AttackRecord& at = p->attack[SquareIndex(e->to_x, e->to_y)];
      const int d = at.total[DefenderSide], a = at.total[AttackerSide];
      const bool near = king && Chebyshev(e->to_x, e->to_y, kf, kr) == 1;
      if (d >= 1 && (d >= a || !near)) {
        head = MoveBefore(head, e, quiet);
        break;
      }
    }
    e = next;
  }
  return head;
}

EngineMove* TaisenSolver::OrderAttackMoves(const EnginePosition* p, EngineMove* checks) const {
  EngineMove* head = checks;
  if (head == nullptr) return head;
  for (EngineMove* m = head->next; m != nullptr;) {
    EngineMove* next = m->next;
    if (m->his_koma != KomaNASHI) {
      const AttackRecord& at = p->attack[SquareIndex(m->to_x, m->to_y)];
      if (at.total[DefenderSide] < at.total[AttackerSide] &&
          !(m->from_x == head->from_x && m->from_y == head->from_y)) {
        head = MoveBefore(head, m, head);
      }
    }
    m = next;
  }
  return head;
}

EngineMove* TaisenSolver::CapturesFirst(EngineMove* evasions) {
  EngineMove* head = evasions;
  if (head == nullptr) return head;
  for (EngineMove* e = head->next; e != nullptr;) {
    EngineMove* next = e->next;
    if (e->his_koma != KomaNASHI) head = MoveBefore(head, e, head);
    e = next;
  }
  return head;
}

EngineMove* TaisenSolver::SortByProofValue(EngineMove* moves) {
  EngineMove* sorted[MAX_ENGINE_MOVES + 1];
  int n = 0;
  for (EngineMove* m = moves; m != nullptr && n <= MAX_ENGINE_MOVES; m = m->next) {
    int at = n;
    while (at > 0 && sorted[at - 1]->value > m->value) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = m;
    ++n;
  }
  for (int i = 0; i < n; ++i) {
    sorted[i]->prev = i > 0 ? sorted[i - 1] : nullptr;
    sorted[i]->next = i + 1 < n ? sorted[i + 1] : nullptr;
  }
  return n > 0 ? sorted[0] : nullptr;
}

void TaisenSolver::PruneSameMove(EngineMove* check) {
  for (EngineMove* m = check->next; m != nullptr; m = m->next) {
    if (m->from_x == check->from_x && m->from_y == check->from_y && m->to_x == check->to_x &&
        m->to_y == check->to_y) {
      m->value = TAISEN_PRUNED;
    }
  }
}

void TaisenSolver::PruneDropsAfterPawn(EngineMove* check) {
  for (EngineMove* m = check->next; m != nullptr; m = m->next) {
    if (!IsDrop(m) || m->to_x != check->to_x || m->to_y != check->to_y) continue;
    const int kind = EngineBaseKind(m->my_koma);
    if (kind != EKOMA_KA && kind != EKOMA_KE) m->value = TAISEN_PRUNED;
  }
}

void TaisenSolver::PruneDropsAfterLance(EngineMove* check) {
  for (EngineMove* m = check->next; m != nullptr; m = m->next) {
    if (IsDropOf(m, EKOMA_HI) && m->to_x == check->to_x && m->to_y == check->to_y) m->value = TAISEN_PRUNED;
  }
}
