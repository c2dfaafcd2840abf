/*
 * Holds the records that the search shares through EngineState: packed moves, the transposition
 * table, scored move lists, the root best, variations and the path of positions. ResetSearchWords
 * starts a think by clearing the per-think words and taking the start time. Nodes then wrap
 * generated moves in ScoreNodes, which OrderMoves filters against moves already tried. Results go
 * up through ExtendPv and into the table as packed moves, which UnpackMove checks against the
 * board before they become moves again. Lists and nodes point into arrays owned by the caller.
 */
#include "engine/search_records.h"

#include <cstdlib>
#include <cstring>

#include "engine/board_geometry.h"
#include "engine/checks.h"
#include "engine/engine_state.h"
#include "engine/move_generation.h"
#include "engine/move_list.h"
#include "engine/position_key.h"
#include "engine/repetition_tables.h"

// ---------------------------------------------------------------------------
// Packed moves

PackedMove PackMove(const EngineMove* m) {
  // Bit 31 stays clear for a real move, so the result is not negative. A move from 7,7 to 7,6 has
  // 0x6777 in its low 16 bits, with the piece codes and the promotion bit above them. A drop
  // leaves source, captured piece and promotion at zero, which is how UnpackMove recognises it.
  if (m->from_x == MOVE_PASS) return PACKED_MOVE_NONE;
  const bool drop = m->from_x == MOVE_DROP;
  const uint32_t v =
      (drop ? 0u : static_cast<uint32_t>(m->from_x & 0xF)) | (drop ? 0u : static_cast<uint32_t>(m->from_y & 0xF) << 4) |
      static_cast<uint32_t>(m->to_x & 0xF) << 8 | static_cast<uint32_t>(m->to_y & 0xF) << 12 |
      static_cast<uint32_t>(m->my_koma & 0x7F) << 16 | (drop ? 0u : static_cast<uint32_t>(m->his_koma & 0x7F) << 23) |
      (!drop && m->nari != 0 ? 1u << 30 : 0u);
  return static_cast<PackedMove>(v);
}

// Piece ids are not packed, so they are looked up in p. A move stored for another position is
// refused with -1 when its pieces do not match this board, and *out is then a pass. The match
// covers squares and piece codes only, not how the piece moves.
int UnpackMove(const EnginePosition* p, PackedMove packed, EngineMove* out) {
  *out = PassMove();
  if (packed == PACKED_MOVE_NONE) return 0;
  if (packed < 0) return -1;
  const uint32_t v = static_cast<uint32_t>(packed);
  const int fx = v & 0xF, fy = (v >> 4) & 0xF, tx = (v >> 8) & 0xF, ty = (v >> 12) & 0xF;
  const EnginePieceCode mine = static_cast<EnginePieceCode>((v >> 16) & 0x7F);
  const EnginePieceCode his = static_cast<EnginePieceCode>((v >> 23) & 0x7F);
  if (!IsBoardSquare(tx, ty)) return -1;
  EngineMove m{};
  m.to_x = static_cast<int8_t>(tx);
  m.to_y = static_cast<int8_t>(ty);
  m.my_koma = mine;
  if (fx == 0) {
    // A drop needs a piece of that kind available to its owner; DropId gives a negative id
    // otherwise.
    const int id = DropId(p, EngineOwnerSide(mine), EngineBaseKind(mine));
    if (id < 0 || his != 0) return -1;
    m.from_x = MOVE_DROP;
    m.my_number = static_cast<uint8_t>(id);
    m.his_number = PIECE_ID_EMPTY;
  } else {
    if (!IsBoardSquare(fx, fy)) return -1;
    const int id = p->ban[fx][fy];
    const int target = p->ban[tx][ty];
    // The source must hold a real piece. The target may be empty, since the empty square's id also
    // indexes koma and its code is compared like any other.
    if (id >= PIECE_ID_COUNT || p->koma[id].code != mine || p->koma[target].code != his) return -1;
    m.from_x = static_cast<int8_t>(fx);
    m.from_y = static_cast<int8_t>(fy);
    m.my_number = static_cast<uint8_t>(id);
    m.his_number = static_cast<uint8_t>(target);
    m.his_koma = his;
    m.nari = static_cast<uint8_t>((v >> 30) & 1);
  }
  *out = m;
  return 0;
}

// ---------------------------------------------------------------------------
// Transposition table

int32_t EncodeHashThreat(int from_x, int from_y, int to_x, int to_y) {
  // Squares become file * 10 + rank: a threat from 7,7 to 7,6 puts 77 (0x4D) in bits 8 to 14 and
  // 76 (0x4C) in the low byte, giving 0x4D4C beside the tag.
  return HASH_VALUE_THREAT | ((from_x * 10 + from_y) & 0x7F) << 8 | ((to_x * 10 + to_y) & 0xFF);
}

namespace {

uint32_t Bucket(const PositionKey* key) { return (key->key0 + key->key1) % POSITION_HASH_BUCKETS; }

}  // namespace

void ClearPositionHash(EngineState& state) {
  PositionHashTable& t = state.PositionHash;
  // Emptying the chains is enough: old entries can no longer be reached and are overwritten as
  // used grows again from 0.
  for (auto& head : t.heads) head = nullptr;
  t.used = 0;
  t.stores = 0;
}

PositionHashEntry* FindPositionHash(EngineState& state, const PositionKey* key, int ply, int from_x) {
  for (PositionHashEntry* e = state.PositionHash.heads[Bucket(key)]; e != nullptr; e = e->next) {
    // Ply and from_x are part of the identity, so one position reached at another ply or with
    // another from_x has its own entry.
    if (e->key0 == key->key0 && e->key1 == key->key1 && e->ply == static_cast<uint8_t>(ply) &&
        e->from_x == static_cast<int8_t>(from_x)) {
      return e;
    }
  }
  return nullptr;
}

// Updates the matching entry or adds a new one. In an update a zero value or sequence means "keep
// the old one", while move and kind are replaced regardless. Once the entries run out new
// positions are refused with nullptr, but existing ones can still be updated; callers must allow
// for the null.
PositionHashEntry* StorePositionHash(EngineState& state, const PositionKey* key, int ply, int from_x, int32_t value,
                                     uint8_t sequence, PackedMove move, uint8_t kind) {
  PositionHashTable& t = state.PositionHash;
  ++t.stores;
  if (PositionHashEntry* e = FindPositionHash(state, key, ply, from_x)) {
    if (value != 0) e->value = value;
    if (sequence != 0) e->sequence = sequence;
    e->move = move;
    e->kind = kind;
    return e;
  }
  if (t.used >= POSITION_HASH_ENTRIES) return nullptr;
  PositionHashEntry* e = &t.entries[t.used++];
  // A reference to the chain head: the new entry takes the old head as its next before head is
  // pointed at it, so the newest entry is found first.
  PositionHashEntry*& head = t.heads[Bucket(key)];
  *e = PositionHashEntry{
      key->key0, key->key1, head, move, value, static_cast<uint8_t>(ply), static_cast<int8_t>(from_x), sequence, kind};
  head = e;
  return e;
}

// ---------------------------------------------------------------------------
// Move lists

namespace {

ScoreNode* LinkNodes(ScoreNode* nodes, int n) {
  for (int i = 0; i < n; ++i) {
    nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
    nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
  }
  return n > 0 ? nodes : nullptr;
}

void InitNode(ScoreNode* node, EngineMove* move, int type) { *node = ScoreNode{move, 0, 0, type, 0, nullptr, nullptr}; }

}  // namespace

// The nodes refer to the moves of the list without copying them, so the moves must outlive the
// nodes. Moves past MAX_SCORE_NODES are left out.
ScoreNode* MakeRootList(ScoreNode* nodes, EngineMove* list, int type) {
  int n = 0;
  for (EngineMove* m = list; m != nullptr && n < MAX_SCORE_NODES; m = m->next) InitNode(&nodes[n++], m, type);
  return LinkNodes(nodes, n);
}

ScoreNode* MakeScoreList(ScoreNode* nodes, EngineMove* moves, int count, int type) {
  int n = 0;
  for (int i = 0; i < count && n < MAX_SCORE_NODES; ++i) InitNode(&nodes[n++], &moves[i], type);
  return LinkNodes(nodes, n);
}

ScoreNode* SortScoreList(ScoreNode* head) {
  ScoreNode* sorted[MAX_SCORE_NODES];
  int n = 0;
  for (ScoreNode* s = head; s != nullptr && n < MAX_SCORE_NODES; s = s->next) sorted[n++] = s;
  if (n == 0) return nullptr;
  // Nodes beyond the list's capacity (never made by the list builders) stay
  // at the tail in their order.
  ScoreNode* rest = sorted[n - 1]->next;
  // Insertion sort, highest score first. The strict comparison keeps equal scores in their earlier
  // order: 5, 9, 5 becomes 9, 5, 5 with the first 5 still ahead of the second, so the generator's
  // order decides ties.
  for (int i = 1; i < n; ++i) {
    ScoreNode* s = sorted[i];
    int j = i;
    while (j > 0 && sorted[j - 1]->score < s->score) {
      sorted[j] = sorted[j - 1];
      --j;
    }
    sorted[j] = s;
  }
  for (int i = 0; i < n; ++i) {
    sorted[i]->prev = i > 0 ? sorted[i - 1] : nullptr;
    sorted[i]->next = i + 1 < n ? sorted[i + 1] : rest;
  }
  if (rest != nullptr) rest->prev = sorted[n - 1];
  return sorted[0];
}

// Closes the gap around the node and returns the possibly new head. The node's own links are left
// unchanged.
ScoreNode* UnlinkScoreNode(ScoreNode* node, ScoreNode* head) {
  if (node == nullptr) return head;
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  return node == head ? node->next : head;
}

ScoreNode* RemoveMarkedNodes(ScoreNode* head) {
  ScoreNode* next = nullptr;
  for (ScoreNode* s = head; s != nullptr; s = next) {
    next = s->next;
    // A score of SCORE_NONE is the removal mark; callers set it first and then sweep the list
    // once.
    if (s->score == SCORE_NONE) head = UnlinkScoreNode(s, head);
  }
  return head;
}

int IsQuietMajorMove(const EngineMove* m) {
  if (m->from_x <= 0 || m->his_koma != KomaNASHI || m->nari != 0) return 0;
  const int kind = EngineKind(m->my_koma);
  return kind == EKOMA_HI || kind == EKOMA_KI || kind == EKOMA_GI || kind == EKOMA_OU || kind == (EKOMA_HI | EKOMA_NARI)
             ? 1
             : 0;
}

namespace {

bool IsPass(const EngineMove* m) { return m == nullptr || m->from_x == MOVE_PASS; }
bool IsDrop(const EngineMove* m) { return m->from_x == MOVE_DROP; }
bool Captures(const EngineMove* m) { return m->from_x > 0 && m->his_koma != KomaNASHI; }

// Kind of the moved piece after the move.
int KindAfter(const EngineMove* m) { return EngineKind(m->my_koma) | (m->nari != 0 ? EKOMA_NARI : 0); }

bool IsGoldLike(int kind) {
  // The range test relies on the promoted codes from EKOMA_GI to EKOMA_FU being consecutive.
  return kind == EKOMA_KI || (kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI));
}

// True when the piece that made the board move could step straight back.
bool CanStepBack(const EngineMove* m) {
  // The kind after the move counts, so a silver that promotes is judged as a gold. A gold can
  // return only along a file or rank, a silver only after a diagonal step: from 7,7 to 7,6 it
  // cannot go back.
  const int kind = KindAfter(m);
  const bool orthogonal = m->from_x == m->to_x || m->from_y == m->to_y;
  if (IsGoldLike(kind)) return orthogonal;
  if (kind == EKOMA_GI) return m->from_x != m->to_x;
  return kind == EKOMA_HI || kind == EKOMA_KA || kind == EKOMA_OU || kind == (EKOMA_HI | EKOMA_NARI) ||
         kind == (EKOMA_KA | EKOMA_NARI);
}

// Movement bits of a kind: the moves of a drop of the first kind are among
// those of the second when its bits are contained in the second's.
int MovementBits(int kind) {
  switch (kind) {
    case EKOMA_HI:
      return 0x43;
    case EKOMA_KA:
      return 0x20;
    case EKOMA_KI:
      return 0x11;
    case EKOMA_GI:
      return 0x09;
    case EKOMA_KE:
      return 0x04;
    case EKOMA_KY:
      return 0x03;
    case EKOMA_FU:
      return 0x01;
    case EKOMA_HI | EKOMA_NARI:
      return 0x5b;
    case EKOMA_KA | EKOMA_NARI:
      return 0x39;
    default:
      return IsGoldLike(kind) ? 0x11 : 0;
  }
}

// True when m undoes the pair (b, a) in one of the four ways.
bool IsBackAndForth(const EngineMove* m, const EngineMove* a, const EngineMove* b, int node_ply) {
  // The order of play is b, then the opponent's a, then m. Each pattern needs a to be a board move
  // whose piece could return, because only then can the position come round again.
  if (IsPass(m) || IsPass(a) || IsPass(b) || IsDrop(a) || !CanStepBack(a)) return false;
  // The dropped piece goes to the square a came from.
  if (!Captures(a) && IsDrop(b) && !IsDrop(m) && m->from_x == b->to_x && m->from_y == b->to_y && m->to_x == a->from_x &&
      m->to_y == a->from_y) {
    return true;
  }
  // a took the dropped piece; m drops onto a's source square.
  if (IsDrop(b) && a->to_x == b->to_x && a->to_y == b->to_y && IsDrop(m) && m->to_x == a->from_x &&
      m->to_y == a->from_y) {
    return true;
  }
  // a took b's piece; m drops a piece no stronger onto b's source square.
  if (IsDrop(m) && !IsDrop(b) && !Captures(b) && m->to_x == b->from_x && m->to_y == b->from_y && a->to_x == b->to_x &&
      a->to_y == b->to_y) {
    const int mb = MovementBits(EngineKind(m->my_koma)), bb = MovementBits(KindAfter(b));
    // Contained bits mean that the dropped piece is no stronger: 0x01 lies within 0x03, so
    // EKOMA_FU may stand in for EKOMA_KY, but 0x11 & 0x09 is 0x01, so EKOMA_KI does not for
    // EKOMA_GI.
    if ((mb & bb) == mb) return true;
  }
  // b's piece goes straight back.
  if (node_ply >= 2 && !IsDrop(b) && !IsDrop(m) && m->from_x == b->to_x && m->from_y == b->to_y &&
      m->to_x == b->from_x && m->to_y == b->from_y && !Captures(b) && !Captures(a) && !Captures(m) && b->nari == 0 &&
      a->nari == 0 && m->nari == 0) {
    return true;
  }
  return false;
}

// Hashes on source file plus rank: 7,7 gives slot 14. Drops have a zero source and share slot 0;
// the empty move has slot 30.
int TriedSlot(PackedMove p) { return p == PACKED_MOVE_NONE ? 30 : ((p & 0xF) + ((p >> 4) & 0xF)) % 31; }

}  // namespace

// Builds the linked nodes for the moves still to be searched, in the order given, leaving out
// those in tried and those that only undo b and a. Returns the number of nodes, which can be 0
// although count is not; at most MAX_SCORE_NODES are made.
int OrderMoves(EngineState& state, ScoreNode* nodes, EngineMove* moves, int count, int type, const PackedMove* tried,
               int n, const EngineMove* a, const EngineMove* b) {
  // The tried moves chained by slot; the stamp of this call marks the slots
  // in use, so that nothing needs clearing.
  constexpr int kMaxTried = 64;
  int16_t next_tried[kMaxTried];
  // Stamps are unique only while NodeCount grows, which is why ResetSearchWords sets the slots to
  // -1 when it puts the counter back to 0. The counter is also the one the horizon clock test
  // reads.
  const int64_t stamp = state.NodeCount + 75;
  const int chained = n < kMaxTried ? n : kMaxTried;
  ++state.NodeCount;  // each call takes its own stamp
  for (int i = 0; i < chained; ++i) {
    const int slot = TriedSlot(tried[i]);
    if (state.TriedStamp[slot] != stamp) {
      state.TriedStamp[slot] = stamp;
      state.TriedHead[slot] = -1;
    }
    // Each move is put at the front of its slot's chain: if moves 0 and 2 share a slot, its head
    // is 2, next_tried[2] is 0 and next_tried[0] is -1, which ends the chain.
    next_tried[i] = state.TriedHead[slot];
    state.TriedHead[slot] = static_cast<int16_t>(i);
  }
  int made = 0;
  for (int i = 0; i < count && made < MAX_SCORE_NODES; ++i) {
    EngineMove* m = &moves[i];
    const PackedMove pm = PackMove(m);
    bool seen = false;
    const int slot = TriedSlot(pm);
    if (state.TriedStamp[slot] == stamp) {
      for (int t = state.TriedHead[slot]; t >= 0 && !seen; t = next_tried[t]) seen = tried[t] == pm;
    }
    // Tried moves past the chain's capacity of 64 are compared one by one, so none is missed.
    for (int t = chained; t < n && !seen; ++t) seen = tried[t] == pm;
    if (seen || IsBackAndForth(m, a, b, state.NodePly)) continue;
    InitNode(&nodes[made++], m, type);
  }
  LinkNodes(nodes, made);
  return made;
}

// ---------------------------------------------------------------------------
// Best move, principal variation, search words

void ResetRootBest(EngineState& state) {
  RootBestRecord& r = state.RootBest;
  std::memset(&r.move, 0, sizeof(r.move));
  // This byte is the "no move" mark that GetRootBestMove tests; the zeroed rest of the record
  // would otherwise pass for a move.
  r.move.from_x = -1;  // first byte 0xFF
  r.value = 0;
  r.node = ScoreNode{nullptr, SCORE_NONE, 0, 0, 0, nullptr, nullptr};
}

void SetRootBestMove(EngineState& state, const EngineMove* move) {
  state.RootBest.move = *move;
  // The copy must not keep links into the list it was taken from, which may be reused.
  state.RootBest.move.prev = nullptr;
  state.RootBest.move.next = nullptr;
}

void SetRootBestValue(EngineState& state, int32_t value) { state.RootBest.value = value; }

void SetRootBestNode(EngineState& state, const ScoreNode* node) {
  // The links are cut, but the copy still points at the caller's EngineMove, so that move must
  // stay alive as long as the node's move is used.
  state.RootBest.node = *node;
  state.RootBest.node.next = nullptr;
  state.RootBest.node.prev = nullptr;
}

// Returns 0 and leaves *out untouched when no best move has been set since the reset.
int GetRootBestMove(const EngineState& state, EngineMove* out) {
  if (static_cast<uint8_t>(state.RootBest.move.from_x) == 0xFF) return 0;
  *out = state.RootBest.move;
  return 1;
}

int32_t GetRootBestValue(const EngineState& state) { return state.RootBest.value; }

// Reads the score kept with the node, not RootBest.value; the clock test compares it with the
// running iteration's best to detect a drop.
int32_t GetRootBestScore(const EngineState& state) { return state.RootBest.node.score; }

void ClearPv(PvRecord* pv) {
  pv->length = 0;
  for (auto& m : pv->moves) m = 0;
  pv->exact = 0;
  pv->stage = PV_STAGE_NONE;
}

int SetPvMove(PvRecord* pv, int ply, PackedMove move) {
  // The move of ply goes to slot ply + 1, so the last ply that fits is PV_SLOTS - 1. Setting the
  // length to that slot also cuts off deeper moves left from an earlier line.
  if (ply < 0 || ply + 1 > PV_SLOTS) return 0;
  pv->moves[ply + 1] = move;
  pv->length = ply + 1;
  return 1;
}

void ExtendPv(PvRecord* pv, int ply, PackedMove move, const PvRecord* child) {
  if (SetPvMove(pv, ply, move) == 0) return;
  const int last = child->length < PV_SLOTS ? child->length : PV_SLOTS;
  // Slots are numbered from the root in both records, so the child's moves keep their index. With
  // ply 1 and a child of length 4, the move goes to slot 2, slots 3 and 4 are copied and the
  // length becomes 4; a shorter child leaves it at 2.
  for (int slot = ply + 2; slot <= last; ++slot) pv->moves[slot] = child->moves[slot];
  if (last > pv->length) pv->length = last;
  pv->exact = child->exact;
}

const int32_t CaptureTallyPoints[9] = {0, 2, 2, 3, 2, 1, 1, 0, 0};

// Must run before a think's first node. The budget, deadline and consideration allowance, the root
// best and the transposition table are not touched here.
void ResetSearchWords(EngineState& state) {
  for (auto& m : state.PlyMoves) m = PassMove();
  for (auto& t : state.CaptureTally) t = 0;
  for (auto& d : state.PathDepth) d = 0;
  state.RootSide = 0;
  state.RootInCheck = 0;
  state.PassMate = 0;
  state.AllLose = 0;
  state.AbortSearch = 0;
  state.ExtensionUsed = 0;
  // With SCORE_NONE the clock test sees no drop, so an iteration without a score yet cannot earn
  // the extension.
  state.IterationBestScore = SCORE_NONE;
  state.IterationDepth = 0;
  state.NodePly = 0;
  state.ThreatKey = 0;
  state.NodeCount = 0;
  state.DeepeningStartMs = state.ClockMs();
  for (auto& s : state.TriedStamp) s = -1;
}

int32_t ElapsedThinkTime(const EngineState& state) {
  // Milliseconds are cut down to 10 ms units: 1,239 ms gives 123.
  return static_cast<int32_t>((state.ClockMs() - state.DeepeningStartMs) / 10);
}

EngineMove* PlyMove(EngineState& state, int ply) {
  // Gives nullptr outside the records, where PlyRecord gives a pass instead.
  return ply >= 0 && ply < SEARCH_PLY_LIMIT ? &state.PlyMoves[ply] : nullptr;
}

// ---------------------------------------------------------------------------
// Path records

namespace {

void SetPathDepthFrom(EngineState& state, int ply) {
  // Deeper plies get the same depth, so whichever is read next as the "previous ply" leads back to
  // the entries present now.
  for (int p = ply < 0 ? 0 : ply; p < PATH_DEPTH_PLIES; ++p) state.PathDepth[p] = state.SearchPathTable.depth;
}

// Pushes the key after the rook's move to (tf, tr).
void PushRookMove(EngineState& state, const EnginePosition* p, const PositionKey* key, int ply, int id, int tf,
                  int tr) {
  const KomaRecord& rook = p->koma[id];
  const int s = EngineOwnerSide(rook.code);
  EngineMove m{};
  m.from_x = rook.file;
  m.from_y = rook.rank;
  m.to_x = static_cast<int8_t>(tf);
  m.to_y = static_cast<int8_t>(tr);
  m.my_number = static_cast<uint8_t>(id);
  m.my_koma = rook.code;
  m.his_number = p->ban[tf][tr];
  m.his_koma = p->koma[m.his_number].code;
  // A rook that starts or ends in the zone is taken to promote; a dragon is excluded because its
  // kind already carries the promotion.
  m.nari = EngineKind(rook.code) == EKOMA_HI && (InZone(s, rook.rank) || InZone(s, tr)) ? 1 : 0;
  PositionKey after;
  // The key is derived from the board before the move, which stays unchanged, so no move has to be
  // made or taken back.
  UpdateKeyForUnmove(state, p, key, &m, &after);
  PushPathEntry(state, &after, ply, 0);
}

}  // namespace

void RecordRootPositions(EngineState& state, const SearchContext& root) {
  const EnginePosition* p = root.position;
  // The root itself is pushed with a last argument of 1, and the positions one move later with 0,
  // also at ply 0. In check only evasions are followed.
  PushPathEntry(state, &root.key, 0, 1);
  EngineMove buffer[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = KingAttacked(p, p->teban) ? GenerateEvasions(p, &n, buffer, MAX_ENGINE_MOVES)
                                               : GenerateAllMoves(p, &n, buffer, MAX_ENGINE_MOVES);
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    PositionKey after;
    UpdateKeyForUnmove(state, p, &root.key, m, &after);
    PushPathEntry(state, &after, 0, 0);
  }
  SetPathDepthFrom(state, 0);
}

void RecordSliderPositions(EngineState& state, const EnginePosition* p, const PositionKey* key, int ply) {
  const int back = ply - 1;
  // Going back to the depth recorded for the previous ply drops what siblings at this ply and
  // their subtrees pushed. This must come before the push below, and the new depth is recorded
  // only at the end. Without a valid previous ply nothing is dropped.
  TruncatePathTable(state, back >= 0 && back < PATH_DEPTH_PLIES ? state.PathDepth[back] : state.SearchPathTable.depth);
  PushPathEntry(state, key, ply, 1);
  const int t = p->teban;
  const int forward = t == 0 ? -1 : 1;
  for (int id = FirstPieceId[EKOMA_HI]; id < FirstPieceId[EKOMA_HI] + PieceIdCount[EKOMA_HI]; ++id) {
    const KomaRecord& rook = p->koma[id];
    // Only a rook or dragon of the side to move counts, on the board and on a file where that
    // side's fuRank is 0.
    if (!IsBoardSquare(rook.file, rook.rank) || !IsOwnedBy(rook.code, t) || p->fuRank[t][rook.file] != 0) continue;
    int r = rook.rank + forward;
    while (IsBoardSquare(rook.file, r) && p->ban[rook.file][r] == PIECE_ID_EMPTY) r += forward;
    if (!IsBoardSquare(rook.file, r)) continue;
    const EnginePieceCode ahead = CodeAt(p, rook.file, r);
    // The first piece ahead must be an unpromoted enemy pawn with at least one empty square
    // between. For side 0, a rook on 2,8 facing a pawn on 2,4 qualifies and pushes ranks 7, 6, 5
    // and the capture on 4; a pawn on 2,7 is too close.
    if (EngineKind(ahead) != EKOMA_FU || IsOwnedBy(ahead, t) || std::abs(r - rook.rank) <= 1) continue;
    for (int y = rook.rank + forward;; y += forward) {
      PushRookMove(state, p, key, ply, id, rook.file, y);
      if (y == r) break;
    }
    // Behind the rook the squares are followed until a piece blocks: an own piece ends the walk
    // before its square, an enemy piece after its capture has been pushed.
    for (int y = rook.rank - forward; IsBoardSquare(rook.file, y); y -= forward) {
      const EnginePieceCode code = CodeAt(p, rook.file, y);
      if (code != KomaNASHI && IsOwnedBy(code, t)) break;
      if (EngineKind(code) == EKOMA_OU) break;  // a king is never taken
      PushRookMove(state, p, key, ply, id, rook.file, y);
      if (code != KomaNASHI) break;
    }
  }
  SetPathDepthFrom(state, ply);
}
