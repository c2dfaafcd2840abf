/*
 * Holds the helpers around the deepening loop: budget and deadline arithmetic, danger tests on a
 * move, reordering and pruning of the root list, and a timed tree walk that measures the machine.
 * Times are in units of 10 ms. The list functions relink the caller's ScoreNode records in place,
 * so AdjustRootOrder's returned head must replace the old one, while pruning never removes the
 * head. The danger tests expect the move to have been made already.
 */
#include "engine/search_driver.h"

#include <memory>
#include <new>

#include "engine/engine_state.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/make_move.h"
#include "engine/move_pruning.h"
#include "engine/checks.h"
#include "engine/mate_solver.h"
#include "engine/monotonic_clock.h"

// A budget of 0 stops the think: the allowance is cleared so that it cannot extend the time again,
// and the solver, if there is one, gets a limit of 0. Other budgets leave both untouched.
void SetThinkTime(EngineState& state, int32_t budget) {
  state.ThinkBudget.store(budget);
  if (budget == 0) {
    state.ConsiderationAllowance.store(0);
    if (state.Tsume != nullptr) state.Tsume->SetTsumeTimeLimit(0);
  }
}

// Keeps one unit in reserve before the deadline: limit 50 with 20 left becomes 19, and 2 left
// gives at most 1. With 1 or less left the answer is -1, so a cut never yields 0.
int32_t CutToTimeLeft(int32_t limit, int32_t left) {
  if (left == THINK_NO_DEADLINE) return limit;
  if (left <= 1) return -1;
  return limit < left - 1 ? limit : left - 1;
}

int32_t ProbeLimitBeforeDeadline(const EngineState& state, int32_t limit) {
  // Tested here as well so that the clock is not read when there is no deadline.
  if (state.ThinkDeadline == THINK_NO_DEADLINE) return limit;
  return CutToTimeLeft(limit, state.ThinkDeadline - ElapsedThinkTime(state));
}

int ShouldStopDeepening(const EngineState& state, int depth, int32_t elapsed) {
  const int32_t budget = state.ThinkBudget.load();
  if (budget < 500) return 0;
  // With a budget of 1200 the next depth is refused once more than 800 have passed, and from depth
  // 8 on once more than 300 have. Budgets under 500 never stop here.
  if (elapsed > 2 * budget / 3) return 1;
  if (depth >= 8 && elapsed > budget / 4) return 1;
  return 0;
}

void GetRootWindow(int32_t* alpha, int32_t* beta) {
  *alpha = -SCORE_MATE;
  *beta = SCORE_MATE;
}

// Recognises an unpromoted pawn move that ends face to face with a pawn of the side to move, on
// the king's file or a neighbouring one and one to three ranks in front of the king. For the first
// player with the king on 8,8, a pawn arriving on 8,6 against a pawn on 8,7 counts.
int IsDangerousPawnPush(const EnginePosition* p, const EngineMove* last) {
  if (last == nullptr || last->from_x < 1 || last->nari != 0) return 0;
  if (EngineKind(last->my_koma) != EKOMA_FU) return 0;
  const int t = p->teban;
  int kf, kr;
  if (!KingSquare(p, t, &kf, &kr)) return 0;
  const int df = last->to_x - kf;
  if (df < -1 || df > 1) return 0;
  // Ranks in front of the king, seen from the side to move.
  const int ahead = t == 0 ? kr - last->to_y : last->to_y - kr;
  if (ahead < 1 || ahead > 3) return 0;
  // One step from the arrived pawn toward the side to move, where that side's own unpromoted pawn
  // has to stand.
  const int behind_rank = last->to_y + (t == 0 ? 1 : -1);
  if (!IsBoardSquare(last->to_x, behind_rank)) return 0;
  const EnginePieceCode code = p->koma[p->ban[last->to_x][behind_rank]].code;
  return code == (EKOMA_FU | EngineSideBit(t)) ? 1 : 0;
}

int KingZoneDangerFlags(const EngineState& state, const EnginePosition* p, const EngineMove* move) {
  if (move->from_x == MOVE_PASS) return 0;
  // Taking anything but a pawn answers at once, without looking at either king. Taking a pawn goes
  // on to the zone tests.
  if (move->his_koma != KomaNASHI && EngineBaseKind(move->his_koma) != EKOMA_FU) return KZ_CAPTURE;
  const int o = p->teban;
  const int s = o ^ 1;
  // The move was logged at the depth before it.
  const int row = state.SearchPly - 1;
  // Outside the log the changes read as 0, so just the drop rule below can still raise a flag.
  const bool logged = row >= 0 && row < PLY_ATTACK_LOG_PLIES;
  auto delta = [&](int f, int r, int side) -> int {
    return logged ? state.PlyAttackLog[row][SquareIndex(f, r)].delta[side] : 0;
  };
  int flags = 0;
  int kf, kr;
  if (KingSquare(p, o, &kf, &kr)) {
    for (int f = kf - 1; f <= kf + 1; ++f) {
      for (int r = kr - 1; r <= kr + 1; ++r) {
        // The mover has gained on a square around the opposing king, or the opponent has lost
        // there. The test for the mover's own king is the mirror image.
        if (IsBoardSquare(f, r) && (delta(f, r, s) > 0 || delta(f, r, o) < 0)) flags |= KZ_ENEMY_KING;
      }
    }
  }
  if (KingSquare(p, s, &kf, &kr)) {
    int empty = 0;
    bool drop_in_block = false;
    for (int f = kf - 1; f <= kf + 1; ++f) {
      for (int r = kr - 1; r <= kr + 1; ++r) {
        if (!IsBoardSquare(f, r)) continue;
        if (delta(f, r, s) < 0 || delta(f, r, o) > 0) flags |= KZ_OWN_KING;
        // Counted after the move, so the square of a dropped piece is no longer empty. A drop
        // beside the king that leaves at most two empty squares in the block is flagged as
        // narrowing its escape.
        if (p->ban[f][r] == PIECE_ID_EMPTY) ++empty;
        if (move->from_x == MOVE_DROP && move->to_x == f && move->to_y == r) drop_in_block = true;
      }
    }
    if (drop_in_block && empty <= 2) flags |= KZ_OWN_KING;
  }
  return flags;
}

namespace {

bool IsLanceDrop(const EngineMove* m) { return m->from_x == MOVE_DROP && EngineBaseKind(m->my_koma) == EKOMA_KY; }

// How far behind the rank r lies from rank base, seen from the mover
// (dir is the mover's step toward the opponent).
int Behind(int r, int base, int dir) { return (r - base) * -dir; }

// For a lance dropped directly before an opposing piece, finds the last later node that drops a
// lance farther back on the same file with a clear line. On 5,5 with 5,6 and 5,7 empty and 5,8
// occupied, rr stops at 8 and limit is 7, so drops on 5,6 and 5,7 qualify.
ScoreNode* LanceDropTarget(const EnginePosition* p, ScoreNode* node, int dir) {
  const EngineMove* m = node->move;
  const int f = m->to_x;
  const int r = m->to_y;
  const int s = p->teban;
  if (!IsBoardSquare(f, r + dir)) return nullptr;
  const EnginePieceCode front = p->koma[p->ban[f][r + dir]].code;
  if (front == KomaNASHI || front == EKOMA_WALL || !IsOwnedBy(front, s ^ 1)) return nullptr;
  int rr = r - dir;
  while (p->ban[f][rr] == PIECE_ID_EMPTY) rr -= dir;  // the border cells are walls
  // The square directly behind is occupied, so no drop farther back has the same line.
  if (rr == r - dir) return nullptr;
  const int limit = rr + dir;  // front neighbour of the occupied cell
  ScoreNode* target = nullptr;
  for (ScoreNode* n = node->next; n != nullptr; n = n->next) {
    const EngineMove* c = n->move;
    if (!IsLanceDrop(c) || c->to_x != f) continue;
    if (Behind(c->to_y, r, dir) > 0 && Behind(c->to_y, limit, dir) <= 0) target = n;
  }
  return target;
}

// For a rook moving along its file to the mover's seventh rank without a capture, finds the last
// later move of the same rook on that file to rank 6, 8 or 9 where the opponent does not attack
// it.
ScoreNode* RookRetreatTarget(const EnginePosition* p, ScoreNode* node) {
  const EngineMove* m = node->move;
  const int s = p->teban;
  if (m->from_x < 1 || EngineBaseKind(m->my_koma) != EKOMA_HI || m->his_koma != KomaNASHI) return nullptr;
  if (m->from_x != m->to_x || m->to_y != (s == 0 ? 7 : 3)) return nullptr;
  ScoreNode* target = nullptr;
  for (ScoreNode* n = node->next; n != nullptr; n = n->next) {
    const EngineMove* c = n->move;
    if (c->from_x != m->from_x || c->from_y != m->from_y || c->my_number != m->my_number) continue;
    if (c->his_koma != KomaNASHI || c->to_x != c->from_x) continue;
    // Ranks are mirrored for the second player, so rank 2 counts as 8.
    const int rel = s == 0 ? c->to_y : 10 - c->to_y;
    if (rel != 6 && rel != 8 && rel != 9) continue;
    if (p->attack[SquareIndex(c->to_x, c->to_y)].direct[s ^ 1] != 0) continue;
    target = n;
  }
  return target;
}

}  // namespace

// Puts a lance drop or rook move behind the later alternatives found for it, so that those are
// searched first. Nodes before start are not examined.
ScoreNode* AdjustRootOrder(const EnginePosition* p, ScoreNode* head, ScoreNode* start) {
  const int dir = p->teban == 0 ? -1 : 1;
  ScoreNode* node = start;
  while (node != nullptr) {
    ScoreNode* target = nullptr;
    if (node->move != nullptr && node->move->from_x != MOVE_PASS) {
      target = IsLanceDrop(node->move) ? LanceDropTarget(p, node, dir) : RookRetreatTarget(p, node);
    }
    if (target == nullptr) {
      node = node->next;
      continue;
    }
    // Take the node out and put it directly after the target.
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    // A target always lies later in the list, so the head being moved has a successor to take its
    // place.
    if (head == node) head = node->next;
    node->prev = target;
    node->next = target->next;
    if (target->next != nullptr) target->next->prev = node;
    target->next = node;
    // The walk goes on from the node's new place. Since that is nearer the tail, the loop ends.
    node = node->next;
  }
  return head;
}

// The count starts at 1 because the head is kept without a test, so a list that is not empty never
// becomes empty.
int PruneRootList(const EngineState& state, const EnginePosition* p, ScoreNode* head, int depth) {
  if (head == nullptr) return 0;
  int kept = 1;
  for (ScoreNode* n = head->next; n != nullptr;) {
    ScoreNode* next = n->next;
    if (n->move != nullptr && n->move->from_x != MOVE_PASS && IsPrunableMove(state, p, n->move, depth)) {
      UnlinkScoreNode(n, head);
    } else {
      ++kept;
    }
    n = next;
  }
  return kept;
}

int TruncateRootList(const EngineState& state, const EnginePosition* p, ScoreNode* head, int depth) {
  const int kept = PruneRootList(state, p, head, depth);
  if (kept <= MAX_ENGINE_MOVES) return kept;
  ScoreNode* n = head;
  // Stops on node number MAX_ENGINE_MOVES, which exists because kept is larger. Records beyond it
  // stay in their storage but are no longer linked.
  for (int i = 1; i < MAX_ENGINE_MOVES; ++i) n = n->next;
  n->next = nullptr;
  return MAX_ENGINE_MOVES;
}

namespace {

struct PlacedPiece {
  int kind;
  int square;  // file x 10 + rank
};

}  // namespace

// Sets up a fixed middlegame position, so that timings compare the machine and not the position.
// The 35 pieces on the board and 5 in hand make up the full set of 40.
void SpeedTestPosition(EnginePosition* position) {
  static const PlacedPiece kSente[] = {
      {EKOMA_OU, 88}, {EKOMA_HI, 48}, {EKOMA_KA, 78}, {EKOMA_KI, 69}, {EKOMA_GI, 39}, {EKOMA_GI, 79},
      {EKOMA_KE, 29}, {EKOMA_KE, 89}, {EKOMA_KY, 19}, {EKOMA_KY, 99}, {EKOMA_FU, 17}, {EKOMA_FU, 27},
      {EKOMA_FU, 37}, {EKOMA_FU, 46}, {EKOMA_FU, 67}, {EKOMA_FU, 77}, {EKOMA_FU, 87}, {EKOMA_FU, 96},
  };
  static const PlacedPiece kGote[] = {
      {EKOMA_OU, 81}, {EKOMA_HI, 22}, {EKOMA_KA, 83}, {EKOMA_KI, 52}, {EKOMA_KI, 62}, {EKOMA_GI, 53},
      {EKOMA_GI, 71}, {EKOMA_KE, 56}, {EKOMA_KE, 73}, {EKOMA_KY, 11}, {EKOMA_KY, 91}, {EKOMA_FU, 13},
      {EKOMA_FU, 23}, {EKOMA_FU, 33}, {EKOMA_FU, 54}, {EKOMA_FU, 63}, {EKOMA_FU, 93},
  };
  EngineSetup setup{};
  for (const PlacedPiece& p : kSente) {
    setup.board[p.square / 10][p.square % 10] = static_cast<EnginePieceCode>(p.kind | EKOMA_SENTE);
  }
  for (const PlacedPiece& p : kGote) {
    setup.board[p.square / 10][p.square % 10] = static_cast<EnginePieceCode>(p.kind | EKOMA_GOTE);
  }
  setup.hands[0][EKOMA_KI] = 1;
  setup.hands[0][EKOMA_FU] = 3;
  setup.hands[1][EKOMA_FU] = 1;
  setup.teban = 0;
  BuildEnginePosition(position, &setup);
}

void SpeedTestNode(EngineState& state, EnginePosition* p, int depth, int limit, int32_t cap, int64_t start_ms,
                   uint8_t* buffer, size_t size) {
  // Elapsed milliseconds are divided by 10 to match cap. The test is made on entering a node, so
  // depth and time are checked before any moves are generated.
  if (depth >= limit || (MonotonicMs() - start_ms) / 10 > cap) return;
  EngineMove moves[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = KingAttacked(p, p->teban) ? GenerateEvasions(p, &n, moves, MAX_ENGINE_MOVES)
                                               : GenerateAllMoves(p, &n, moves, MAX_ENGINE_MOVES);
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    // A size of 0 means there is no buffer, and the modulo below would divide by zero.
    if (size > 0) {
      // Nine rounds per move, each with 100 scattered writes and one make and undo, so memory
      // speed counts along with computing speed. Offsets reach 1600000 + 9915 x 99 = 2581585,
      // beyond the 2000000 bytes, so the modulo wraps them.
      for (size_t base = 0; base <= 1600000; base += 200000) {
        for (size_t k = 0; k < 100; ++k) buffer[(base + 9915 * k) % size] = p->ban[m->to_x][m->to_y];
        DoMove(state, p, m, 0);
        UndoMove(state, p, m, 0);
      }
    }
    DoMove(state, p, m, 0);
    SpeedTestNode(state, p, depth + 1, limit, cap, start_ms, buffer, size);
    UndoMove(state, p, m, 0);
  }
}

// Walks the tree three plies deep and returns the time taken in 10 ms units, so a larger result
// means a slower machine. The cap of 3000 corresponds to 30 seconds.
int32_t MeasureMachineSpeed(EngineState& state) {
  EnginePosition position{};
  SpeedTestPosition(&position);
  const int64_t start = MonotonicMs();
  size_t size = 2000000;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  // If memory is short, a small buffer and then none is used. The walk still runs, but without a
  // buffer it also skips the extra makes and undos and finishes sooner.
  if (!buffer) {
    size = 256;
    buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!buffer) size = 0;
  }
  SpeedTestNode(state, &position, 0, 3, 3000, start, buffer.get(), size);
  return static_cast<int32_t>((MonotonicMs() - start) / 10);
}
