// What the main node and the horizon node share: the margins of the game
// phase, the depth limit, the positional term added once, the repetition
// test of a move just made, the mate-threat confirmation and the variation
// helpers. Internal to the search.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/search.h"
#include "engine/search_records.h"

struct EngineState;

struct SearchMargins {
  int32_t m3;   // evaluation margin
  int32_t h;    // horizon margin
  int32_t lo;   // lazy thresholds
  int32_t hi;
};
SearchMargins MarginsOf(const EngineState& state);

// A depth adjustment merged with the extension: an adjustment below 1 adds
// the extension, a larger one takes the larger of the two.
inline int EffectiveAdjustment(int adjustment, int extension) {
  return adjustment < 1 ? adjustment + extension : (adjustment > extension ? adjustment : extension);
}

// Adds the positional term into the context's value, once.
void AddPositionalTerm(EngineState& state, SearchContext* context, int hint);

inline bool IsPassMove(const EngineMove* m) { return m == nullptr || m->from_x == MOVE_PASS; }
inline bool IsBoardMoveOf(const EngineMove* m) { return m != nullptr && m->from_x >= 1; }
inline bool IsPawnDropMove(const EngineMove* m) {
  return m != nullptr && m->from_x == MOVE_DROP && EngineBaseKind(m->my_koma) == EKOMA_FU;
}
inline bool CapturesPiece(const EngineMove* m) { return !IsPassMove(m) && m->his_koma != KomaNASHI; }
inline int FromCode(const EngineMove* m) { return IsPassMove(m) ? -1 : m->from_x * 10 + m->from_y; }
inline bool SameDestination(const EngineMove* a, const EngineMove* b) {
  return !IsPassMove(a) && !IsPassMove(b) && a->to_x == b->to_x && a->to_y == b->to_y;
}
// A non-capturing move of a dragon.
inline bool IsQuietDragonMove(const EngineMove* m) {
  return IsBoardMoveOf(m) && EngineKind(m->my_koma) == (EKOMA_HI | EKOMA_NARI) && m->his_koma == KomaNASHI;
}
// The PlyMoves flag byte of the move of the side to move (position before
// it): IsAnswerToLastMove for a move that is no pass, lands on a square the
// opponent attacks and is no king move; else 0.
int AnswerFlagByte(EngineState& state, const EnginePosition* position, const EngineMove* m);

// The record of ply in PlyMoves, or a pass outside the records.
const EngineMove* PlyRecord(const EngineState& state, int ply);

// The transposition entry is absent or only a tesuji seed.
inline bool NoEntryOrSeed(const PositionHashEntry* e) { return e == nullptr || e->kind == HASH_KIND_SEEDED; }

// Marks the child after the move as lost for its side to move (the mating
// move stored with it).
void StoreMatedChild(EngineState& state, const PositionKey& child_key, int ply, const EngineMove* move,
                     const EngineMove* mate);

// The repetition class of IsRepetitionOnPath for the move just made at the
// node's ply, turned into what the loops do.
enum class RepetitionAction { kSearch, kSkip, kScore, kWin };
RepetitionAction ClassifyRepetition(int repetition);
// The draw score of a repetition for the side to move t.
int32_t RepetitionValue(const EngineState& state, int t);

// The variation a child starts from: nothing beyond ply.
void StartChildPv(PvRecord* pv, int ply);
// 1 when the variation holds a move of the ply.
inline bool PvHasMoveAt(const PvRecord* pv, int ply) { return ply >= 1 && ply <= PV_SLOTS && pv->length >= ply; }
inline PackedMove PvMoveAt(const PvRecord* pv, int ply) { return PvHasMoveAt(pv, ply) ? pv->moves[ply] : 0; }
// The variation becomes the move of ply followed by the child's.
void TakeChildPv(PvRecord* pv, int ply, const EngineMove* move, const PvRecord* child, int stage);
// Destination squares of a packed move.
inline int PackedToFile(PackedMove m) { return (m >> 8) & 0xF; }
inline int PackedToRank(PackedMove m) { return (m >> 12) & 0xF; }

// The mate-threat test of a move just made (the child has no entry or a
// seed and the move gives no check): 1 when the side to move's recorded
// threat still mates, with the mating move in *mate; 0 without a test when
// the think's deadline leaves no time for it.
int ThreatStillMates(EngineState& state, EnginePosition* position, const MateThreat& threat, EngineMove* mate);

// The evasions of the side to move in check (GenerateSearchEvasions): when
// the pending threat's filter leaves none, the evasions without the filter,
// so that a side is only called mated when it has no evasion at all.
int GenerateNodeEvasions(EngineState& state, const EnginePosition* position, const EngineMove* last,
                         EngineMove* buffer, int capacity);
