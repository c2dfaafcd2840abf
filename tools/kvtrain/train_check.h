// The checks of the training sets and collections: every problem is written
// through the record library, read back, and proven with the project's own
// solvers under node budgets; the tables and indexes are read back the way
// the program reads them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "tools/kvtrain/train_set.h"

// Rule names, as the check reports them.
namespace train_rule {
constexpr const char* kSource = "source";            // unreadable file or header line
constexpr const char* kReadBack = "read-back";       // the written file differs from its source
constexpr const char* kPosition = "position";        // the set's position rules
constexpr const char* kSolution = "solution";        // the file's line is not a mate of the stated length
constexpr const char* kLength = "length";            // the level's lengths
constexpr const char* kSolver = "solver";            // the solver does not prove the stated mate
constexpr const char* kShorter = "shorter-mate";     // a mate two plies shorter exists
constexpr const char* kSecond = "second-solution";   // another move mates at an attacking turn
constexpr const char* kPawnDrop = "pawn-drop";       // the line ends with a pawn-drop mate
constexpr const char* kPlayout = "playout";          // against the game's defence the mate does not come
constexpr const char* kTsumeDat = "tsume.dat";
constexpr const char* kNinteiDat = "nintei.dat";
constexpr const char* kSetLengths = "set-lengths";   // averages across levels or ranks
constexpr const char* kIndex = "index";              // a collection index
constexpr const char* kLeaf = "leaf";                // a collection's record
constexpr const char* kClassic = "classic";          // a classic problem's rules
constexpr const char* kMissing = "missing";          // with --complete only
}  // namespace train_rule

struct TrainFailure {
  std::string problem;
  std::string rule;
  std::string detail;
};

struct CheckOptions {
  std::string root;            // the sources (data/)
  uint64_t budget = 4000000;   // solver nodes per query
  bool complete = false;       // missing files fail
  std::string only;            // one problem id, or every one
};

struct CheckReport {
  std::vector<TrainFailure> failures;
  std::vector<std::string> missing;
  int checked = 0;
};

class TrainChecker {
 public:
  explicit TrainChecker(const CheckOptions& options, std::FILE* out);
  ~TrainChecker();
  TrainChecker(const TrainChecker&) = delete;
  TrainChecker& operator=(const TrainChecker&) = delete;

  CheckReport Run();

  // ---- pieces the composer uses as well (all on record positions)
  struct Proof {
    int result = -1;  // TSUME_* of the solver
    int length = 0;
    std::vector<KifuMove> line;
    uint64_t nodes = 0;
  };
  // The proof-number solver within the node budget and the mate query's
  // default table.
  Proof Prove(const KifuPosition& position);
  // A mate of at most plies by the side to move (depth-limited search);
  // the first move of the shortest in *first.
  bool MateWithin(const KifuPosition& position, int plies, KifuMove* first, uint64_t* nodes);
  // A description of another move that mates within the plies left at an
  // attacking turn of the line, or empty.
  std::string SecondSolution(const KifuPosition& start, const std::vector<KifuMove>& line, int length,
                             uint64_t* nodes);
  // Plays the problem out: the shortest mate for each attack, the game's
  // defence (limit: the plies left, or the street-shogi dojo's ten) for each
  // reply. Empty when it mates by the length, else what went wrong.
  std::string PlayOut(const KifuPosition& start, int length, bool daido, uint64_t* nodes, int* plies);
  // The game's defence (computer_taisen) of the side to move after the
  // moves played: 0 with the move, 1 when it resigns, -1 when its answer is
  // no legal move.
  int Defence(const KifuPosition& position, const std::vector<KifuMove>& played, int tesuu, KifuMove* out);

 private:
  struct Engines;
  void CheckProblem(const TrainProblem& p, Scratch& scratch, const std::string& out_root, CheckReport* report,
                    int* solution_length);
  void CheckTables(const std::vector<TrainProblem>& problems, const std::vector<int>& lengths,
                   const std::string& out_root, CheckReport* report);
  void CheckSetLengths(const std::vector<TrainProblem>& problems, const std::vector<int>& lengths,
                       CheckReport* report);
  void CheckIndex(const TrainIndex& index, const std::string& out_root, CheckReport* report);
  void Fail(CheckReport* report, const std::string& problem, const char* rule, const std::string& detail);

  CheckOptions options_;
  std::FILE* out_;
  std::unique_ptr<Engines> engines_;
};

// The moves of the record's selected line up to its first special move.
class GameState;
std::vector<KifuMove> MainLine(const GameState& game);
// The line is a mate by the first player: every attacking move a check,
// every reply legal, mate at the end, no pawn-drop mate. Empty when it is,
// else the fault.
std::string CheckMateLine(const KifuPosition& start, const std::vector<KifuMove>& line);
std::string MoveText(const KifuMove& move);
