// The proof-number mate solver: its position key and table, the search, the
// proof confirmation and the entry points the engine calls. One TsumeSolver
// holds everything a solve changes; it runs on one thread at a time, except
// SetTsumeTimeLimit, which any thread may call while it searches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/mate_solver.h"
#include "engine/move_generation.h"

// Proof and disproof numbers: 16 bits, 0x7fff infinite, sums saturate at
// TSUME_SUM_MAX.
constexpr int TSUME_INF = 0x7fff;
constexpr int TSUME_SUM_MAX = 0x7ffc;

// Three words: words 0 and 1 and bits 23..31 of word 2 from the board; bit 22
// the attacker side, bit 21 the side to move, bits 0..20 the attacker's hand.
struct TsumeKey {
  uint32_t w[3];
};
inline bool operator==(const TsumeKey& a, const TsumeKey& b) {
  return a.w[0] == b.w[0] && a.w[1] == b.w[1] && a.w[2] == b.w[2];
}

// Units of the hand fields in word 2, by base kind 1..7 (index 0 unused).
constexpr uint32_t TsumeHandUnit[8] = {0, 0x80000, 0x20000, 0x4000, 0x800, 0x100, 0x20, 1};
constexpr uint32_t TSUME_HAND_MASK = 0x1fffff;
constexpr uint32_t TSUME_TURN_BIT = 1u << 21;
constexpr uint32_t TSUME_ATTACKER_BIT = 1u << 22;

// Move code kept in a table entry; bit 15 is the pawn-drop mark.
using TsumeMoveCode = uint16_t;
constexpr uint16_t TSUME_MARK_BIT = 0x8000;
constexpr uint32_t TSUME_NO_ENTRY = 0xffffffffu;

struct TsumeHashEntry {
  TsumeKey key;
  uint32_t next;  // index of the next entry of the bucket, TSUME_NO_ENTRY none
  uint16_t code;
  uint16_t pn;
  uint16_t dn;
};
static_assert(sizeof(TsumeHashEntry) == 24);

// Table arrays come zeroed from calloc, whose untouched pages cost nothing.
struct TsumeFree {
  void operator()(void* block) const;
};

// The five table variables, as SaveTsumeHash hands them out. A bucket head
// holds its entry's index plus one, so that zeroed memory is an empty table;
// entries from used on are all zero.
//
// A large table keeps its bucket heads in a small hash of the buckets in use
// (sparse) until that many are in use that the plain array is as cheap:
// bucket heads scattered over a large array cost a page and a cache line
// each, however few the search uses. Both forms hold the same heads.
struct TsumeHashRecord {
  uint32_t capacity = 0;
  uint32_t bucket_count = 0;
  std::unique_ptr<TsumeHashEntry[], TsumeFree> entries;
  std::unique_ptr<uint32_t[], TsumeFree> buckets;
  uint32_t used = 0;
  // The sparse heads: (bucket + 1) << 32 | (head + 1) per slot, 0 a free slot.
  std::unique_ptr<uint64_t[], TsumeFree> sparse;
  uint32_t sparse_mask = 0;   // slots - 1; 0 when the array is in use
  uint32_t sparse_count = 0;  // slots taken
};

// Tables with more buckets than this start with sparse heads; the sparse
// form gives way to the array when it would need more slots than the most.
constexpr uint32_t TSUME_SPARSE_FROM = 1u << 16;
constexpr uint32_t TSUME_SPARSE_FIRST_SLOTS = 1u << 12;
constexpr uint32_t TSUME_SPARSE_MOST_SLOTS = 1u << 20;

// The most entries a table gets, whatever size is asked (about 3.5 GB).
constexpr uint64_t TSUME_MAX_CAPACITY = 128u * 1024u * 1024u;

// Search limits and working storage sizes.
constexpr int TSUME_MOVE_STACK = 10000;
constexpr int TSUME_STACK_LIMIT = 9900;
constexpr int TSUME_HISTORY = 500;
constexpr int TSUME_MAX_PLY = 1000;

// One move of the path from the root, linked to the one before it.
struct TsumePathLink {
  const EngineMove* move;
  const TsumePathLink* prev;
};

struct TsumeSearchState {
  int32_t ply = 0;
  int32_t top = 0;  // first free slot of the move stack
  int32_t pn = 0;   // threshold in, the node's pn out
  int32_t dn = 0;
  int32_t mark = 0;
  const TsumePathLink* path = nullptr;
  TsumeKey* key = nullptr;
  int32_t attacker_count = 0;
  int32_t defender_count = 0;
};

// Per move-stack slot: the child's key, numbers and class number.
struct TsumeChild {
  TsumeKey key;
  int32_t pn;
  int32_t dn;
  int32_t x;
};

// A solved problem's line: the longest defence against the proof, the list
// links cleared. no_hand is 1 when the attacker's hand is empty at its end.
constexpr int TSUME_LINE_MAX = 1000;
struct TsumeLine {
  EngineMove moves[TSUME_LINE_MAX];
  int length = 0;
  int no_hand = 0;
};

class TsumeSolver final : public MateSolver {
 public:
  // The solver draws its position keys from the engine state's key words and
  // makes moves with that state. No table exists until AllocTsumeHash.
  explicit TsumeSolver(EngineState& engine);
  ~TsumeSolver();
  TsumeSolver(const TsumeSolver&) = delete;
  TsumeSolver& operator=(const TsumeSolver&) = delete;

  // Solver-wide sides; every entry point sets them from its position.
  int AttackerSide = 0;
  int DefenderSide = 1;
  void SetAttacker(int side) {
    AttackerSide = side;
    DefenderSide = side ^ 1;
  }

  // ---- keys
  void TsumeHashKey(const EnginePosition* position, TsumeKey* key) const;
  void UpdateTsumeHashKey(TsumeKey* key, const EngineMove* move) const;
  static void RemoveHandFromKey(TsumeKey* key, int kind);
  void KeyAfterCaptureNoHand(TsumeKey* key, const EngineMove* move) const;
  static int HandSuperior(const TsumeKey& a, const TsumeKey& b);
  static int CompareTsumeHands(const TsumeKey& a, const TsumeKey& b);

  // ---- table
  int LookupTsumeHash(const TsumeKey& key, int* pn, int* dn, int* terminal, int* mark) const;
  int StoreTsumeHash(const TsumeKey& key, int pn, int dn, const EngineMove* move, int mark);
  static TsumeMoveCode EncodeTsumeMove(const EngineMove* move);
  static void DecodeTsumeMove(const EnginePosition* position, EngineMove* move, TsumeMoveCode code);
  static int DecodeValidTsumeMove(const EnginePosition* position, EngineMove* move, TsumeMoveCode code);
  int FindTsumeBestMove(const EnginePosition* position, const TsumeKey& key, EngineMove* move) const;
  int FindValidTsumeBestMove(const EnginePosition* position, const TsumeKey& key, EngineMove* move) const;
  // 1, or 0 when the memory cannot be had (the old table is gone then and
  // every search answers TSUME_NOMEMORY until a later allocation succeeds).
  int AllocTsumeHash(int64_t size_kb);
  // Entries of a table of the size: size x 1024 / 28 (each entry counted with
  // its bucket head), in 64 bits and capped.
  static uint64_t CapacityForSize(int64_t size_kb);
  void FreeTsumeHash();
  void ClearTsumeHash();
  bool HasTable() const { return table_.entries != nullptr; }
  bool HasSparseHeads() const { return table_.sparse_mask != 0; }
  // Large tables keep sparse bucket heads while few are in use; off, every
  // table keeps the plain array (the answers are the same either way).
  bool SparseHeads = true;
  uint32_t TableCapacity() const { return table_.capacity; }
  uint32_t TableUsed() const { return table_.used; }
  TsumeHashRecord SaveTsumeHash();
  void RestoreTsumeHash(TsumeHashRecord&& record);

  // ---- clock
  // Time limit in 10 ms units; any thread may set it while a search runs.
  void SetTsumeTimeLimit(uint32_t limit) override { TsumeTimeLimit.store(limit, std::memory_order_relaxed); }
  // The millisecond tick; tests put in their own.
  uint32_t (*Tick)() = &SteadyTick;
  static uint32_t SteadyTick();

  // ---- search
  int TsumeSearchRoot(EnginePosition* position, EngineMove* move);
  int ResolveTsumeNode(EnginePosition* position, TsumeSearchState& state);
  void TsumeNode(EnginePosition* position, TsumeSearchState& state);
  EngineMove* GenerateAttackerMoves(const EnginePosition* position, int* count, EngineMove* buffer);

  // ---- confirmation
  int ConfirmProof(EnginePosition* position, TsumeSearchState& state, int outer_top, TsumeKey* stored,
                   TsumeKey* played, EngineMove* out);
  int IsRepeatedOnPath(int side, const TsumeKey& played, int count) const;
  int ConfirmMateMove(const TsumeKey& key, const EngineMove* move, EnginePosition* position, EngineMove* out,
                      uint32_t limit);
  void ShareInterpositionProof(EnginePosition* position, TsumeSearchState& state, int node_top, int index,
                               int node_count);
  int CollectChecksOnSquare(const EnginePosition* position, int top, const EngineMove* drop, int* order, int* total);
  void MakeCaptureReturnPiece(EnginePosition* position, const EngineMove* capture, const EngineMove* drop);
  void UnmakeCaptureReturnPiece(EnginePosition* position, const EngineMove* capture, const EngineMove* drop);

  // ---- entry points of the engine (the state's Tsume solver answers the
  // engine's SearchTsume of engine/tsume_probe.h)
  int SearchTsume(EnginePosition* position, EngineMove* move, uint32_t limit) override;
  int ConfirmMateThreat(const MateThreat& threat, EnginePosition* position, EngineMove* out,
                        uint32_t limit) override;
  void MateThreatKey(const EnginePosition* position, int attacker, uint32_t key[3]) override;
  int TsumeSearchNeeded(EnginePosition* position, EngineMove* move);

  // A mate query in a temporary table of size_kb (the table in place is put
  // aside and back). On TSUME_SOLVED *line and *length designate the
  // extracted line, valid until the next query. A proof that cannot be
  // followed again during the extraction answers TSUME_LIMIT. The limit
  // counts from the call: the table's set-up is part of it. The query's
  // table is kept for the next query until ReleaseQueryTable.
  int SolveTsumeProblem(EnginePosition* position, const TsumeLine** line, int* length, int64_t size_kb,
                        uint32_t limit);
  void ReleaseQueryTable() { query_table_ = TsumeHashRecord{}; }
  bool HasQueryTable() const { return query_table_.entries != nullptr; }
  // Milliseconds the last query spent getting its table ready.
  uint32_t SetupMs() const { return setup_ms_; }
  // The search and the extraction on the table in place.
  int SolveTsumeWithLine(EnginePosition* position);
  void ExtractTsumeLine(EnginePosition* position, TsumeSearchState& state, EngineMove* buffer);
  const TsumeLine& Line() const { return TsumeLine_; }

  // Nodes visited by the last search (time checks counted).
  uint32_t Visits() const { return visits_; }

 private:
  // Time check: true when the limit has passed.
  bool TimeUp();
  void StartClock();

  uint32_t Bucket(const TsumeKey& key) const { return key.w[1] % table_.bucket_count; }
  // The first entry of bucket b, TSUME_NO_ENTRY when it is empty.
  uint32_t Head(uint32_t b) const;
  void SetHead(uint32_t b, uint32_t index);
  uint32_t SparseSlot(uint32_t b) const;
  void GrowSparse();
  void StartSparse();
  TsumeHashEntry* NewEntry(const TsumeKey& key);
  uint32_t SelectTsumeHashVictim(uint32_t home);

  bool AttackerToMove(const EnginePosition* position) const { return position->teban == AttackerSide; }
  bool IsAttackerPawnDrop(const EngineMove* move) const;
  bool BackAndForth(const TsumeSearchState& state, const EngineMove* m) const;
  bool IsDeferred(const EngineMove* m) const;
  int DropDistanceClass(const EnginePosition* position, const EngineMove* m) const;
  int EvasionInitialNumber(const EnginePosition* position, const EngineMove* m, uint32_t* counters) const;
  bool HasDeferredNonPromotion(int top, int count) const;

  void AttackerNode(EnginePosition* position, TsumeSearchState& state, int th, int count, int mark);
  void DefenderNode(EnginePosition* position, TsumeSearchState& state, int th, int count, int mark);
  // Fills the child records and the order of an attacker node; answers the
  // number ordered. mode 0 skips deferred moves and may raise *mode.
  int ExpandOrNode(EnginePosition* position, TsumeSearchState& state, int count, int* mode, int th, int* min_pn,
                   int* dn_sum);
  void UpdateOrNumbers(int top, int count, int mode, int* min_pn, int* dn_sum) const;
  int ExpandAndNode(EnginePosition* position, TsumeSearchState& state, int count, int* min_dn, int* pn_sum,
                    int* far_max, int* mark);
  void UpdateAndNumbers(const EnginePosition* position, int top, int ordered, int* min_dn, int* pn_sum) const;
  void InsertOrChild(int top, int* ordered, int slot) const;
  void InsertAndChild(int top, int* ordered, int slot);
  void RootLoop(EnginePosition* position, TsumeSearchState& state, int* result);

  void OfferTsumeLine(const EnginePosition* position, const EngineMove* buffer, int length);

  EngineState& engine_;
  TsumeHashRecord table_;
  TsumeLine TsumeLine_;
  std::unique_ptr<EngineMove[]> line_buffer_;  // TSUME_LINE_MAX, the line under construction
  bool Aborted();  // the time check of the extraction, sticky once it fires
  bool extraction_failed_ = false;
  bool extraction_aborted_ = false;             // an attacker node of the line could not be proven again

  std::atomic<uint32_t> TsumeTimeLimit{0};
  uint32_t start_tick_ = 0;
  // During a query the search's clock starts when the query did.
  bool query_clock_ = false;
  uint32_t query_start_tick_ = 0;
  uint32_t setup_ms_ = 0;
  TsumeHashRecord query_table_;  // the last query's table, kept for the next
  uint32_t visits_ = 0;

  TsumeKey root_key_{};
  std::unique_ptr<EngineMove[]> moves_;     // TSUME_MOVE_STACK + MAX_ENGINE_MOVES
  std::unique_ptr<TsumeChild[]> children_;  // one per move slot
  std::unique_ptr<int32_t[]> order_;        // one per move slot
  TsumeKey attacker_history_[TSUME_HISTORY]{};
  TsumeKey defender_history_[TSUME_HISTORY]{};
};
