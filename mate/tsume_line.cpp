// The mate query with its temporary table and the extraction of the
// solution line: every defence followed, the longest line kept.
#include <cstring>

#include "engine/checks.h"
#include "engine/make_move.h"
#include "engine/move_list.h"
#include "mate/tsume.h"

namespace {

bool HandEmpty(const EnginePosition* p, int side) {
  for (int k = 1; k < 8; ++k) {
    if (p->mochigoma[side][k] != 0) return false;
  }
  return true;
}

// How often an attacker node whose proof left the table is searched again
// before the extraction gives up on it.
constexpr int kResolveTries = 3;

}  // namespace

// Works on a table of its own: the engine's table is set aside and put back on every path after
// that point. On success line points at the solver's TsumeLine_, so a later query overwrites it;
// on other results line and length are left untouched.
int TsumeSolver::SolveTsumeProblem(EnginePosition* p, const TsumeLine** line, int* length, int64_t size_kb,
                                   uint32_t limit) {
  const uint32_t start = Tick();
  SetTsumeTimeLimit(limit);
  setup_ms_ = 0;
  if (AttacksEnemyKing(p)) return TSUME_ILLEGAL;
  TsumeHashRecord saved = SaveTsumeHash();
  // The last query's table is emptied in place when the size is the same.
  RestoreTsumeHash(std::move(query_table_));
  // The record was moved into the active table, so the member is reset to hold nothing until the
  // query ends.
  query_table_ = TsumeHashRecord{};
  if (AllocTsumeHash(size_kb) == 0) {
    RestoreTsumeHash(std::move(saved));
    return TSUME_NOMEMORY;
  }
  setup_ms_ = Tick() - start;
  query_clock_ = true;
  // The start tick was taken before the table was set up, so the query is timed from its very
  // beginning.
  query_start_tick_ = start;
  const int result = SolveTsumeWithLine(p);
  query_clock_ = false;
  query_table_ = SaveTsumeHash();
  RestoreTsumeHash(std::move(saved));
  if (result == TSUME_SOLVED) {
    *length = TsumeLine_.length;
    *line = &TsumeLine_;
  }
  return result;
}

// The line is extracted only after the root is solved. An extraction that fails turns a solved
// problem into TSUME_LIMIT or TSUME_TIMEOUT, so no partial line is reported as a solution.
int TsumeSolver::SolveTsumeWithLine(EnginePosition* p) {
  EngineMove first{};
  const int result = TsumeSearchRoot(p, &first);
  if (result != TSUME_SOLVED) return result;
  TsumeKey key;
  TsumeHashKey(p, &key);
  TsumeSearchState state;
  state.key = &key;
  TsumeLine_.length = 0;
  TsumeLine_.no_hand = 0;
  extraction_failed_ = false;
  extraction_aborted_ = false;
  if (line_buffer_ == nullptr) line_buffer_.reset(new EngineMove[TSUME_LINE_MAX]());
  ExtractTsumeLine(p, state, line_buffer_.get());
  // Tested before the failure flag, so a timeout wins when both are set.
  if (extraction_aborted_) return TSUME_TIMEOUT;
  if (extraction_failed_) return TSUME_LIMIT;
  return TSUME_SOLVED;
}

// Once set, the flag stays set for the whole extraction, so all levels of the recursion unwind.
bool TsumeSolver::Aborted() {
  if (!extraction_aborted_ && TimeUp()) extraction_aborted_ = true;
  return extraction_aborted_;
}

// A longer line replaces the kept one. At equal length it does so only if it leaves the attacker's
// hand empty and the kept one does not: with 7 moves kept and pieces left over, another 7 with an
// empty hand wins, while a 5 is dropped.
void TsumeSolver::OfferTsumeLine(const EnginePosition* p, const EngineMove* buffer, int length) {
  if (length < TsumeLine_.length) return;
  const int no_hand = HandEmpty(p, AttackerSide) ? 1 : 0;
  if (length == TsumeLine_.length && (TsumeLine_.no_hand != 0 || no_hand == 0)) return;
  for (int i = 0; i < length; ++i) {
    TsumeLine_.moves[i] = buffer[i];
    // The copied links would point into other move lists, so they are cleared.
    TsumeLine_.moves[i].prev = nullptr;
    TsumeLine_.moves[i].next = nullptr;
  }
  TsumeLine_.length = length;
  TsumeLine_.no_hand = no_hand;
}

// Walks the proven tree depth first, with one move at attacker nodes and every useful defence at
// defender nodes. buffer[0] to buffer[ply - 1] hold the moves from the root, and each leaf offers
// them to OfferTsumeLine. The caller's board, key and state are restored on return.
void TsumeSolver::ExtractTsumeLine(EnginePosition* p, TsumeSearchState& state, EngineMove* buffer) {
  if (state.ply >= TSUME_LINE_MAX || extraction_failed_ || extraction_aborted_) return;
  if (state.top >= TSUME_STACK_LIMIT) {
    extraction_failed_ = true;
    return;
  }
  if (Aborted()) return;
  TsumeKey* const key = state.key;
  const TsumeKey saved_key = *key;
  // A full copy lets each branch be undone by one assignment, including the path, which would
  // otherwise point at a link that has gone.
  const TsumeSearchState saved = state;

  if (AttackerToMove(p)) {
    int count = 0;
    GenerateAttackerMoves(p, &count, &moves_[state.top]);
    for (int j = 0; j < count; ++j) {
      EngineMove* m = &moves_[state.top + j];
      // Skipped because a pawn drop may not give mate.
      if (IsAttackerPawnDrop(m)) continue;
      DoMove(engine_, p, m, 0);
      // A mate in one is taken ahead of the table's move, which might lead through a longer line.
      // The recursion then finds no evasion and offers the line.
      if (HasEvasion(p) == 0) {
        UpdateTsumeHashKey(key, m);
        buffer[state.ply] = *m;
        const TsumePathLink link{m, state.path};
        state.top += count;
        state.ply += 1;
        state.path = &link;
        state.mark = 0;
        ExtractTsumeLine(p, state, buffer);
        state = saved;
        *key = saved_key;
        UndoMove(engine_, p, m, 0);
        return;
      }
      UndoMove(engine_, p, m, 0);
    }
    EngineMove found{};
    int tries = 0;
    // With kResolveTries at 3, three renewed searches are allowed and the fourth failed lookup
    // ends the extraction.
    while (FindValidTsumeBestMove(p, *key, &found) == 0) {
      // The proof left the table: search this node again, a few times at
      // most, and give up on a node that is not proven again.
      if (++tries > kResolveTries) {
        extraction_failed_ = true;
        return;
      }
      const int r = ResolveTsumeNode(p, state);
      // Running out of time is kept apart from failure, so the caller can report TSUME_TIMEOUT.
      if (r == TSUME_TIMEOUT) extraction_aborted_ = true;
      if (Aborted()) return;
      if (r != TSUME_SOLVED) {
        extraction_failed_ = true;
        return;
      }
    }
    EngineMove* m = &moves_[state.top];
    *m = found;
    DoMove(engine_, p, m, 0);
    UpdateTsumeHashKey(key, m);
    buffer[state.ply] = *m;
    const TsumePathLink link{m, state.path};
    state.top += 1;
    state.ply += 1;
    state.path = &link;
    state.mark = 0;
    ExtractTsumeLine(p, state, buffer);
    state = saved;
    *key = saved_key;
    UndoMove(engine_, p, m, 0);
    return;
  }

  int n = 0;
  GenerateEvasions(p, &n, &moves_[state.top]);
  // The last move mated, so ply is the length of the finished line.
  if (n == 0) {
    OfferTsumeLine(p, buffer, state.ply);
    return;
  }
  // Per square: 0 no drop met yet, 1 useless interposition, 2 followed.
  uint8_t drop_status[100] = {};
  const int node_top = state.top;
  for (int i = 0; i < n && !extraction_failed_; ++i) {
    EngineMove* e = &moves_[node_top + i];
    if (e->from_x == MOVE_DROP) {
      // File and rank form a two-digit index: 5 and 3 give 53, and 9 and 9 give 99, the last of
      // the 100 entries.
      const int sq = e->to_x * 10 + e->to_y;
      if (drop_status[sq] == 1) continue;
      if (drop_status[sq] == 0) {
        DoMove(engine_, p, e, 0);
        // A separate key is used for the trial, leaving the caller's key at this node.
        TsumeKey after = saved_key;
        UpdateTsumeHashKey(&after, e);
        int order[MAX_ENGINE_MOVES];
        int total = 0;
        const int captures = CollectChecksOnSquare(p, node_top + n, e, order, &total);
        bool useless = false;
        for (int c = 0; c < captures && !useless; ++c) {
          TsumeKey k = after;
          KeyAfterCaptureNoHand(&k, &moves_[node_top + n + order[c]]);
          int pn, dn, terminal, mark;
          LookupTsumeHash(k, &pn, &dn, &terminal, &mark);
          // The drop is useless if the attacker can capture it and still has a proven mate without
          // keeping the piece.
          useless = pn == 0;
        }
        UndoMove(engine_, p, e, 0);
        if (useless) {
          drop_status[sq] = 1;
          // A useless drop does not lengthen the mate, so the line is offered as ending with the
          // check before it, and other drops on that square are skipped.
          OfferTsumeLine(p, buffer, state.ply);
          continue;
        }
        drop_status[sq] = 2;
      }
    }
    DoMove(engine_, p, e, 0);
    UpdateTsumeHashKey(key, e);
    buffer[state.ply] = *e;
    const TsumePathLink link{e, saved.path};
    state.ply = saved.ply + 1;
    // The next level starts above all n evasions, since this loop still has to read the remaining
    // ones.
    state.top = node_top + n;
    state.path = &link;
    state.mark = 0;
    ExtractTsumeLine(p, state, buffer);
    state = saved;
    *key = saved_key;
    UndoMove(engine_, p, e, 0);
    if (Aborted()) return;
  }
}
