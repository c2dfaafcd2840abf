// The depth-limited mate search that chooses the computer's defences in the
// problem dojos: iterative deepening over attacker (OR) and defender (AND)
// node searches, the refinement of a found mate toward the most resilient
// defences, and the dojo's choice of a reply. It keeps no position table.
// One TaisenSolver holds everything a search changes; it runs on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_position.h"
#include "engine/engine_state.h"

// Values of a search, smaller is closer to mate.
constexpr int TAISEN_MATE = 0;
constexpr int TAISEN_PAWNDROP = 2;  // only pawn-drop mates were found
// 3 .. 29997: pseudo proof numbers (3 per evasion left at the depth limit)
constexpr int TAISEN_PRUNED = 29998;
constexpr int TAISEN_FARDROPS = 29999;  // no mate while far drops were skipped
constexpr int TAISEN_NOMATE = 30000;
constexpr int TAISEN_ABORT = 30001;  // time limit or move buffer full

constexpr int TAISEN_LINE_MAX = 221;      // plies of the path and mate line
constexpr int TAISEN_BUFFER_LIMIT = 3015;  // moves in use before a search aborts
constexpr int TAISEN_MAX_DEPTH = 200;
constexpr uint32_t TAISEN_NO_TIME_LIMIT = 1111111;  // 10 ms units: no time checks
constexpr uint32_t TAISEN_REFINE_TIME_LIMIT = 1000000;
// The origin-file byte of an out move when no move is chosen.
constexpr int8_t TAISEN_NO_MOVE = -1;  // 255 as a byte

class TaisenSolver {
 public:
  explicit TaisenSolver(EngineState& engine);
  ~TaisenSolver();
  TaisenSolver(const TaisenSolver&) = delete;
  TaisenSolver& operator=(const TaisenSolver&) = delete;

  // The dojo's reply of the side to move. In check: its only evasion, else
  // the first evasion (captures first) after which no mate of at most limitd
  // plies exists, else the evasion with the longest mate; interpositions
  // that the attacker simply captures with mate are skipped. Not in check:
  // the first move of a mate of at most limitd plies. Answers 0; 1 when, not
  // in check, the opponent has no king; 2 when the side to move is mated and
  // last (may be null) was a pawn drop. out->from_x is TAISEN_NO_MOVE when no
  // move is chosen.
  int TaisenTsume(EnginePosition* position, const EngineMove* last, EngineMove* out, int limitd);
  // Iterative deepening for a mate by the side to move; an odd limitd > 0 is
  // the longest mate looked for (30000 beyond it), otherwise only the depth
  // cap applies. On 0, line (TAISEN_LINE_MAX records) holds the refined mate
  // and *tekazu its length.
  int TaisenSearch(EnginePosition* position, int* tekazu, EngineMove* line, int limitd);
  // Replaces the defences along a found mate line by those with the longest
  // mate (smaller remaining hand score between equals); *tekazu becomes the
  // refined length.
  void TaisenRefineLine(EnginePosition* position, int* tekazu, EngineMove* line);

  void SetTaisenTimeLimit(uint32_t limit) { time_limit_ = limit; }
  // There is no position table to size or free; FreeTaisenHash gives back
  // the working storage, which the next search takes again.
  void DisableTaisenHash() {}
  void FreeTaisenHash();

  // ---- nodes (the side to move and ply_ describe where they stand)
  int TaisenOrNode(EnginePosition* position, EngineMove* checks, int* tekazu, int* remmochi);
  int TaisenAndNode(EnginePosition* position, EngineMove* evasions, int count, int* tekazu, int* remmochi,
                    int* refutation);
  // 0 when the defender's drop (not made) is a useless interposition: an
  // attacker piece moving onto its square mates within the depth; 30000
  // when none does; 30001 on abort.
  int TaisenCaptureOnSquare(EnginePosition* position, const EngineMove* drop);

  // ---- list work
  EngineMove* FilterMatingChecks(const EnginePosition* position, EngineMove* checks, int* count) const;
  EngineMove* OrderDefenceMoves(const EnginePosition* position, EngineMove* evasions) const;
  EngineMove* OrderAttackMoves(const EnginePosition* position, EngineMove* checks) const;
  static EngineMove* CapturesFirst(EngineMove* evasions);
  static EngineMove* SortByProofValue(EngineMove* moves);
  static void PruneSameMove(EngineMove* check);
  static void PruneDropsAfterPawn(EngineMove* check);
  static void PruneDropsAfterLance(EngineMove* check);
  // The defender move's refutation code: (10 x file + rank of its
  // destination) x 256 + 16 x (origin rank + 2048 x promotion, or the dropped
  // kind) + origin file.
  static int RefutationCode(const EngineMove* move);

  // Solver-wide state, set by the drivers.
  int AttackerSide = 0;
  int DefenderSide = 1;
  int Gmaxdepth = 0;

  // Moves made by the last TaisenSearch or TaisenTsume (with the nodes).
  uint32_t Visits() const { return visits_; }
  uint32_t OrNodes() const { return or_nodes_; }
  uint32_t AndNodes() const { return and_nodes_; }
  void ResetCounters() { visits_ = or_nodes_ = and_nodes_ = 0; }

  uint32_t (*Tick)() = &SteadyTick;
  static uint32_t SteadyTick();

 private:
  void SetAttacker(int side) {
    AttackerSide = side;
    DefenderSide = side ^ 1;
  }
  void EnsureStorage();
  bool TimeUp();
  void Make(EnginePosition* position, const EngineMove* move);
  void Unmake(EnginePosition* position, const EngineMove* move);
  int Remmochi(const EnginePosition* position) const;
  bool FarDropSkipped(const EnginePosition* position, const EngineMove* move) const;
  bool DropWorthCaptureTest(const EnginePosition* position, const EngineMove* drop) const;
  EngineMove* GenerateAttackerChecks(const EnginePosition* position, int* count, EngineMove* buffer);
  int TryCaptureOnSquare(EnginePosition* position, const EngineMove* move);

  EngineState& engine_;
  uint32_t time_limit_ = TAISEN_NO_TIME_LIMIT;
  uint32_t start_tick_ = 0;
  uint32_t visits_ = 0;
  uint32_t or_nodes_ = 0;
  uint32_t and_nodes_ = 0;
  int ply_ = 0;
  int iteration_value_ = TAISEN_PRUNED;
  int refine_depth_cap_ = TAISEN_MAX_DEPTH;
  bool far_skipped_ = false;  // the current pass skipped a far drop

  EngineMove line_[TAISEN_LINE_MAX]{};
  std::unique_ptr<EngineMove[]> buffer_;  // the shared move buffer
  int count_ = 0;                         // moves of the buffer in use
  std::unique_ptr<EngineMove[]> best_;    // per ply: a defender node's best continuation
  std::unique_ptr<EngineMove[]> root_evasions_;
};
