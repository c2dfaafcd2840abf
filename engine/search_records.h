// The records that the searches and the generators they call share: the
// packed move code, the transposition table, the scored move lists with
// their filter and stable sort, the best-move register, the principal
// variation, the per-node and per-ply records, and the small tests the root
// and main searches both use. The tables themselves live in EngineState.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/monotonic_clock.h"
#include "engine/position_key.h"

// ---------------------------------------------------------------------------
// Packed moves

// Bits 0-3 from_x, 4-7 from_y, 8-11 to_x, 12-15 to_y, 16-22 the mover's code
// before the move, 23-29 the captured code, 30 promotion. -2 a pass or no
// move.
using PackedMove = int32_t;
constexpr PackedMove PACKED_MOVE_NONE = -2;

PackedMove PackMove(const EngineMove* move);
// The move of the packed code in the position, with the ids taken from the
// squares (a drop: the id on top of the hand stack of the kind); a pass for
// -2. Returns 0, or -1 when the code does not fit the position (no piece of
// that code on the source, no piece of the kind in hand, squares off the
// board); out is a pass then.
int UnpackMove(const EnginePosition* position, PackedMove packed, EngineMove* out);

// ---------------------------------------------------------------------------
// Transposition table

constexpr uint32_t POSITION_HASH_BUCKETS = 180001;
constexpr int32_t POSITION_HASH_ENTRIES = 500000;
// Value of an entry whose leading move loses to a mate.
constexpr int32_t HASH_VALUE_MATED = 0x7fff;
// Bit of a value that records a mate threat against the side to move.
constexpr int32_t HASH_VALUE_THREAT = 0x8000;
// A threat that works even after a pass.
constexpr int32_t HASH_VALUE_THREAT_PASS = 0xffff;
constexpr uint8_t HASH_KIND_MATE = 5;
constexpr uint8_t HASH_KIND_SEEDED = 0xFF;

struct PositionHashEntry {
  uint32_t key0;
  uint32_t key1;
  PositionHashEntry* next;
  int32_t move;   // a PackedMove, -2, or 0
  int32_t value;  // see the HASH_VALUE_ constants
  uint8_t ply;
  int8_t from_x;  // of the move that led here: 0 a drop, -2 a pass
  uint8_t sequence;
  uint8_t kind;
};

struct PositionHashTable {
  PositionHashEntry* heads[POSITION_HASH_BUCKETS];
  PositionHashEntry entries[POSITION_HASH_ENTRIES];
  int32_t used;
  int64_t stores;  // every store call counts one
};

// The value of a threat record: the threatened side's move after which the
// other side mates (a drop: file 0 and the dropped kind as rank).
int32_t EncodeHashThreat(int from_x, int from_y, int to_x, int to_y);

// ---------------------------------------------------------------------------
// Move lists

constexpr int MAX_SCORE_NODES = 594;
constexpr int32_t SCORE_NONE = 9999999;
constexpr int32_t NODE_TYPE_ROOT = 5;

struct ScoreNode {
  EngineMove* move;
  int32_t score;
  int32_t done;
  int32_t type;          // node type of the child
  int32_t depth_adjust;  // plies taken off or added
  ScoreNode* next;
  ScoreNode* prev;
};

// A new list over the linked moves (MakeRootList) or the first count records
// of an array (MakeScoreList), one node each in the given node array (at
// most MAX_SCORE_NODES are made), every score and done flag 0; null when
// there is no move.
ScoreNode* MakeRootList(ScoreNode* nodes, EngineMove* list, int type);
ScoreNode* MakeScoreList(ScoreNode* nodes, EngineMove* moves, int count, int type);
// Stable sort by score, descending: equal scores keep their order.
ScoreNode* SortScoreList(ScoreNode* head);
ScoreNode* UnlinkScoreNode(ScoreNode* node, ScoreNode* head);
// The list without the nodes whose score is SCORE_NONE.
ScoreNode* RemoveMarkedNodes(ScoreNode* head);

// 1 for a move that neither captures nor promotes by a rook, gold, silver,
// king or dragon.
int IsQuietMajorMove(const EngineMove* move);

// ---------------------------------------------------------------------------
// Best move, principal variation, per-node and per-ply records

struct RootBestRecord {
  EngineMove move;  // first byte 0xFF: none
  int32_t value;    // length of the last finished iteration's variation
  ScoreNode node;   // score SCORE_NONE: none
};

constexpr int PV_SLOTS = 28;
constexpr int32_t PV_STAGE_ROOT = 5;
constexpr int32_t PV_STAGE_NONE = 12;

struct PvRecord {
  int32_t length;                  // the number of the last ply held
  PackedMove moves[PV_SLOTS + 1];  // slot p + 1 holds ply p; slot 0 unused
  int32_t exact;                   // 1 exact, 0 a lower bound
  int32_t stage;
};

// An empty variation (length 0, no moves, stage none).
void ClearPv(PvRecord* pv);
// Writes the move of ply p into slot p + 1 and makes p + 1 the length; a
// ply whose slot lies outside 1..28 writes nothing and answers 0, else 1.
int SetPvMove(PvRecord* pv, int ply, PackedMove move);
// The move of ply p followed by the child's moves of the later plies (up to
// the child's length, within the slots), with the child's exact flag.
void ExtendPv(PvRecord* pv, int ply, PackedMove move, const PvRecord* child);

struct SearchContext {
  EnginePosition* position;  // the searches make and take back moves on it
  int32_t base_value;
  double kakoi[2];
  int32_t value;
  int32_t positional_added;
  PositionKey key;
  PositionHashEntry* hash_entry;
};

struct MateThreat {
  uint32_t key[3];  // key[0] 0: no threat
  EngineMove move;
  int32_t ply;
};

// Points of a captured base kind in the capture tally (rook 2, bishop 2,
// gold 3, silver 2, knight 1, lance 1, pawn 0).
extern const int32_t CaptureTallyPoints[9];

// PlyMoves flag word bits.
constexpr int16_t PLY_FLAG_IN_CHECK = 1;
constexpr int16_t PLY_FLAG_QUIET_DRAGON = 2;
constexpr int16_t PLY_FLAG_ONE_MOVE_LIST = 4;
constexpr int PLY_FLAG_TYPE_SHIFT = 3;

// Plies the per-ply records hold (0 .. SEARCH_PLY_LIMIT - 1).
constexpr int SEARCH_PLY_LIMIT = 64;
// Path-table depths are kept for plies 0..5.
constexpr int PATH_DEPTH_PLIES = 6;

// ---------------------------------------------------------------------------
// Operations on the state's records

struct EngineState;

// Empties the transposition table (heads null, no entry used, no store
// counted).
void ClearPositionHash(EngineState& state);
// Stores into the entry of (key, ply, from_x): an existing entry takes a
// nonzero value, a nonzero sequence byte, and the move and kind always; a
// new one is linked at its bucket's head. Null when the table is full.
PositionHashEntry* StorePositionHash(EngineState& state, const PositionKey* key, int ply, int from_x, int32_t value,
                                     uint8_t sequence, PackedMove move, uint8_t kind);
PositionHashEntry* FindPositionHash(EngineState& state, const PositionKey* key, int ply, int from_x);

// The moves that survive the tried-move filter and the back-and-forth
// filter, as a list in the node array in generation order (type as given,
// everything else 0); returns the number of nodes. tried holds n packed moves
// already searched at this node; a and b are the move that led here and the
// move two plies up (null counts as a pass).
int OrderMoves(EngineState& state, ScoreNode* nodes, EngineMove* moves, int count, int type, const PackedMove* tried,
               int n, const EngineMove* a, const EngineMove* b);

void ResetRootBest(EngineState& state);
void SetRootBestMove(EngineState& state, const EngineMove* move);
void SetRootBestValue(EngineState& state, int32_t value);
void SetRootBestNode(EngineState& state, const ScoreNode* node);
// 0 when there is no best move, else 1 with the move in out.
int GetRootBestMove(const EngineState& state, EngineMove* out);
int32_t GetRootBestValue(const EngineState& state);
int32_t GetRootBestScore(const EngineState& state);

// The search-wide words at the start of a think: every flag, counter and
// per-ply record cleared, ThreatKey 0, the clock started now; MaxSearchDepth,
// MateProbeKind, the two words another thread writes (the think budget and
// the consideration allowance) and the deadline are kept.
void ResetSearchWords(EngineState& state);
// 10 ms units since ResetSearchWords, on the state's clock.
int32_t ElapsedThinkTime(const EngineState& state);
// The think has no deadline: its time rules alone end it.
constexpr int32_t THINK_NO_DEADLINE = INT32_MAX;
// The move record of the ply, or null outside the per-ply records.
EngineMove* PlyMove(EngineState& state, int ply);

// The root's path records: the root key with values (0, 1) and, with
// (0, 0), the key after each root move (all moves, or the evasions when the
// root side is in check); the path depth of plies 0..5 is the table depth.
void RecordRootPositions(EngineState& state, const SearchContext& root);
// The node's path records: the table back to the depth of ply - 1, the key
// with (ply, 1), then with (ply, 0) the keys after the side to move's rook
// moves along a file it has no pawn on toward an enemy pawn more than a
// step away (every square up to the pawn, taking it last) and backward to
// the first piece (an enemy piece taken). The path depth of this ply and
// the later ones up to 5 is the table depth.
void RecordSliderPositions(EngineState& state, const EnginePosition* position, const PositionKey* key, int ply);
