// The checks of the training data.
#include "tools/kvtrain/train_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "engine/computer_request.h"
#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/kifu_convert.h"
#include "engine/monotonic_clock.h"
#include "engine/position_key.h"
#include "mate/taisen.h"
#include "mate/tsume.h"
#include "platform/charset.h"
#include "player/thinking_engine.h"
#include "records/game_state.h"
#include "records/legal_moves.h"
#include "records/sfen.h"

namespace fs = std::filesystem;

namespace {

// The mate query's default table (the settings' 8 MB).
constexpr int64_t kQueryTableKb = 8 * 1024;
// The solver looks at its clock every 16 nodes; the budget's clock counts
// those readings as milliseconds, so a limit in 10 ms units is 160 nodes.
constexpr uint64_t kNodesPerLimitUnit = 160;
// The street-shogi dojo's defence limit (the turn cycle's argument).
constexpr int kDaidoDefenceLimit = 10;

// The solver's clock hook is a plain function: the readings of the query in
// progress are counted here, on the thread that runs it.
thread_local uint32_t budget_readings = 0;
// Time moves on by one with each reading, so the solver's limit depends on its own work and not on
// the machine's speed. Prove sets the count back to 0.
uint32_t BudgetTick() { return ++budget_readings; }
uint32_t StoppedTick() { return 0; }

// False when the engine refuses the setup; *p must not be searched then.
bool ToEngine(const KifuPosition& kp, EnginePosition* p) {
  EngineSetup setup;
  KifuToEngineSetup(kp, &setup);
  return BuildEnginePosition(p, &setup) == 0;
}

// Writes *square, file times ten plus rank (file 5, rank 1 is 51), when it finds the king and
// leaves it untouched otherwise.
bool KingSquareOf(const KifuPosition& kp, int side, int* square) {
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = kp.GetSquare(file, rank);
      if (!k.IsEmpty() && k.GetKind() == KOMA_OU && k.GetSide() == side) {
        *square = file * 10 + rank;
        return true;
      }
    }
  }
  return false;
}

// Piece and capture are left out because the position already settles them. Promotion is compared
// as yes or no, since the flag's non-zero value may differ between sources.
bool SameMove(const KifuMove& a, const KifuMove& b) {
  return a.from_file == b.from_file && a.from_rank == b.from_rank && a.to_file == b.to_file &&
         a.to_rank == b.to_rank && (a.promote != 0) == (b.promote != 0);
}

// Takes the first count moves, or fewer if the line is shorter. With none it says "the start",
// which keeps messages of the form "after ..." readable.
std::string LineText(const std::vector<KifuMove>& line, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < line.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += MoveText(line[i]);
  }
  return out.empty() ? "the start" : out;
}

// Counts ordinary moves over the whole NextNode walk, leaving out the root and nodes of other
// types. Callers hold the count against the source's move lines to notice moves the reader did not
// accept.
int TotalMoves(const GameState& game) {
  int count = 0;
  for (KifuMoveNode* n = game.record->NextNode(nullptr); n != nullptr; n = game.record->NextNode(n)) {
    if (n->move.type == SASHITE_NORMAL && n != game.record->root) ++count;
  }
  return count;
}

// The level indexes the table and must be 0 to 2. Mate lengths are odd because the attacker moves
// first and last: level 1 takes 7 and 9, while 8 fails the parity test and 11 the range.
bool LengthFitsLevel(int level, int length) {
  static const int kRange[kTrainTsumeLevels][2] = {{3, 5}, {7, 9}, {11, 17}};
  return length % 2 == 1 && length >= kRange[level][0] && length <= kRange[level][1];
}

// Gives 0 for an empty list, so callers test for emptiness before they compare averages.
double Average(const std::vector<int>& v) {
  double sum = 0;
  for (int x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// Text beyond 511 characters is cut off; vsnprintf still ends the buffer with a null.
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// tsume.dat as LoadTsumeTable reads it: "%data" lines, three numbers each,
// a short line ending the reading.
std::vector<std::vector<int>> ReadTsumeDat(const std::string& text) {
  std::vector<std::vector<int>> entries;
  std::istringstream in(text);
  std::string line;
  while (entries.size() < 48 && std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const size_t end = line.find_first_of(" \t\r\n");
    // The first word must match exactly. A line without blanks gives npos, and substr then takes
    // it whole.
    if (line.substr(0, end) != "%data") continue;
    const char* args = line.size() > 5 ? line.c_str() + 5 : "";
    while (*args == ' ' || *args == '\t') ++args;
    int a = 0, b = 0, c = 0;
    // Fewer than three numbers end the reading, so the entries after such a line are missing from
    // the result and CheckTables reports the gap.
    if (std::sscanf(args, "%d %d %d", &a, &b, &c) < 3) break;
    entries.push_back({a, b, c});
  }
  return entries;
}

}  // namespace

std::string MoveText(const KifuMove& move) { return FormatCoordinateMove(move); }

// Follows the current line from ply 1 and stops at the first node that is not an ordinary move,
// such as a closing resignation.
std::vector<KifuMove> MainLine(const GameState& game) {
  std::vector<KifuMove> line;
  const int length = game.record->GetLineLength();
  for (int ply = 1; ply <= length; ++ply) {
    const KifuMoveNode* node = game.record->GetLineNode(ply);
    if (node == nullptr || node->move.type != SASHITE_NORMAL) break;
    line.push_back(node->move);
  }
  return line;
}

// Returns "" for a sound solution, otherwise the first fault. In a line of three plies, moves 1
// and 3 must give check, a legal reply must exist after moves 1 and 2, and none after move 3.
// CheckProblem searches the returned text for "pawn-drop" and "no mate after the last move", so
// those words must change in both places together.
std::string CheckMateLine(const KifuPosition& start, const std::vector<KifuMove>& line) {
  if (line.empty()) return "no moves";
  KifuPosition kp = start;
  for (size_t i = 0; i < line.size(); ++i) {
    const KifuMove& m = line[i];
    const bool attack = i % 2 == 0;
    if (!IsFullyLegalMove(kp, m)) {
      // The legality test already refuses a pawn-drop mate; asking again here gives that case its
      // own message and, in CheckProblem, its own rule.
      if (attack && kp.IsPawnDropMate(m)) return "ends with a pawn-drop mate " + MoveText(m);
      return "move " + std::to_string(i + 1) + " " + MoveText(m) + " is not legal";
    }
    kp.MakeMove(m);
    if (attack && !kp.InCheck(1)) return "move " + std::to_string(i + 1) + " " + MoveText(m) + " gives no check";
    // The two sides differ in two ways: replies are left at the end of the line, or none are left
    // before it.
    if (FullyLegalMoves(kp).empty() != (i + 1 == line.size())) {
      if (i + 1 == line.size()) return "no mate after the last move " + MoveText(m);
      return "mate already after move " + std::to_string(i + 1);
    }
  }
  // An even line can pass the loop when its last move leaves sente without a reply, so it is
  // refused here.
  if (line.size() % 2 == 0) return "the last move is gote's";
  return "";
}

// state has to stay the first member: members are built in order of declaration, and both solvers
// are given a reference to it.
struct TrainChecker::Engines {
  std::unique_ptr<EngineState> state = NewEngineState();
  TsumeSolver tsume{*state};
  TaisenSolver taisen{*state};
  ThinkingEngine defence;
  Engines() {
    // The fixed seed, set before the keys are made, lets separate runs start from the same engine
    // state.
    SetRandomSeed(*state, 20261217u);
    InitZobristKeys(*state);
    tsume.Tick = &BudgetTick;
    // The depth-limited search runs without a clock: its depth bounds it.
    taisen.Tick = &StoppedTick;
  }
};

TrainChecker::TrainChecker(const CheckOptions& options, std::FILE* out)
    : options_(options), out_(out != nullptr ? out : stdout), engines_(std::make_unique<Engines>()) {}

// Defined here because Engines is complete only in this file, and the unique_ptr needs the whole
// type to delete it.
TrainChecker::~TrainChecker() = default;

// Stores the failure and prints it at once. Callers compare the size of the failure list before
// and after a group of checks to learn whether one of them failed.
void TrainChecker::Fail(CheckReport* report, const std::string& problem, const char* rule,
                        const std::string& detail) {
  report->failures.push_back({problem, rule, detail});
  if (out_ != nullptr) std::fprintf(out_, "  FAIL %s [%s] %s\n", problem.c_str(), rule, detail.c_str());
}

// Runs the mate solver under the node budget and turns its line into record moves. The result code
// tells a proof from a refutation, an exhausted budget and a position the engine refuses.
TrainChecker::Proof TrainChecker::Prove(const KifuPosition& position) {
  Proof proof;
  EnginePosition p;
  if (!ToEngine(position, &p)) {
    proof.result = TSUME_ILLEGAL;
    return proof;
  }
  budget_readings = 0;
  // A budget of 1600000 nodes gives 10000 units. A budget below 160 still gets one unit, and the
  // cap below keeps a huge one within the 32-bit argument.
  const uint64_t units = std::max<uint64_t>(1, options_.budget / kNodesPerLimitUnit);
  const TsumeLine* line = nullptr;
  int length = 0;
  proof.result = engines_->tsume.SolveTsumeProblem(&p, &line, &length, kQueryTableKb,
                                                    static_cast<uint32_t>(std::min<uint64_t>(units, 0x7fffffffu)));
  proof.nodes = engines_->tsume.Visits();
  if (proof.result == TSUME_SOLVED && line != nullptr) {
    proof.length = length;
    KifuPosition kp = position;
    for (int i = 0; i < length; ++i) {
      KifuMove m;
      // Conversion needs the position before the move, so kp advances with the line. A move that
      // does not convert or is not legal ends the loop, and proof.line is then shorter than
      // proof.length.
      if (!EngineToKifuMove(kp, line->moves[i], &m) || !IsFullyLegalMove(kp, m)) break;
      kp.MakeMove(m);
      proof.line.push_back(m);
    }
  }
  return proof;
}

// Asks the depth-limited search for a mate in at most the given number of plies and adds its
// visits to *nodes. A mate ends on the attacker's move, so an even limit loses one ply: 4 is
// searched as 3.
bool TrainChecker::MateWithin(const KifuPosition& position, int plies, KifuMove* first, uint64_t* nodes) {
  if (plies < 1) return false;
  EnginePosition p;
  if (!ToEngine(position, &p)) return false;
  std::vector<EngineMove> line(TAISEN_LINE_MAX);
  int tekazu = 0;
  engines_->taisen.ResetCounters();
  const int r = engines_->taisen.TaisenSearch(&p, &tekazu, line.data(), plies % 2 == 1 ? plies : plies - 1);
  *nodes += engines_->taisen.Visits();
  if (r != TAISEN_MATE) return false;
  if (first != nullptr) {
    KifuMove m;
    // A caller that wants the first move needs one it can play, so a mate whose first move fails
    // the full rules counts as not found.
    if (!EngineToKifuMove(position, line[0], &m) || !IsFullyLegalMove(position, m)) return false;
    *first = m;
  }
  return true;
}

// Walks the file's solution and, at each of sente's turns, tries the other checks. One that mates
// at once, or after which every reply still allows a mate in the plies left, is a second solution.
// The first one found is described, and "" means there is none. The line must be legal from the
// start, because its moves are made without a test.
std::string TrainChecker::SecondSolution(const KifuPosition& start, const std::vector<KifuMove>& line, int length,
                                         uint64_t* nodes) {
  KifuPosition kp = start;
  for (size_t i = 0; i < line.size(); ++i) {
    if (i % 2 == 0) {
      const int left = length - static_cast<int>(i);
      for (const KifuMove& m : FullyLegalMoves(kp)) {
        if (SameMove(m, line[i])) continue;
        KifuPosition after = kp;
        after.MakeMove(m);
        // Moves in a mate problem must give check, so a quiet move cannot be a second solution.
        if (!after.InCheck(1)) continue;
        const std::vector<KifuMove> replies = FullyLegalMoves(after);
        // No legal reply to a check is mate. Pawn-drop mates cannot show up here, since
        // FullyLegalMoves leaves them out.
        bool mates = replies.empty();
        if (!mates && left >= 3) {
          mates = true;
          for (const KifuMove& e : replies) {
            KifuPosition reply = after;
            reply.MakeMove(e);
            // The check and the reply use two plies. In a problem of 5, another check at move 3
            // has 3 left, so each reply must be mated in 1.
            if (!MateWithin(reply, left - 2, nullptr, nodes)) {
              mates = false;
              break;
            }
          }
        }
        if (mates) {
          return Printf("after %s, %s mates within %d plies besides %s", LineText(line, i).c_str(),
                        MoveText(m).c_str(), left, MoveText(line[i]).c_str());
        }
      }
    }
    kp.MakeMove(line[i]);
  }
  return "";
}

// Asks the engine's defence for gote's reply. Returns 0 with the move in *out, 1 when the engine
// gives no move, which callers take as resigning, and -1 when its answer matches no legal move.
int TrainChecker::Defence(const KifuPosition& kp, const std::vector<KifuMove>& played, int tesuu,
                          KifuMove* out) {
  // The request as the game fills it: the board, the moves so far (newest
  // first) and the turn cycle's limit.
  std::vector<HistoryMove> history;
  for (auto it = played.rbegin(); it != played.rend(); ++it) {
    HistoryMove h;
    // Files from 10 up stand for the hands in a record move; the engine's history wants 0 for a
    // drop.
    h.from_file = static_cast<uint8_t>(it->from_file >= 10 ? 0 : it->from_file);
    h.from_rank = static_cast<uint8_t>(it->from_rank);
    h.to_file = static_cast<uint8_t>(it->to_file);
    h.to_rank = static_cast<uint8_t>(it->to_rank);
    h.piece = it->piece.GetValue();
    h.captured = it->captured.GetValue();
    h.promote = static_cast<uint8_t>(it->promote);
    h.valid = 1;
    history.push_back(h);
  }
  history.push_back(HistoryMove{});
  ComputerRequest request;
  kp.ExportEngineBoard(request.board);
  request.teban = kp.teban;
  request.tesuu = tesuu;
  request.history = history.data();
  // The closing entry is not counted: after two moves the list holds three entries and the count
  // is 2.
  request.history_count = static_cast<int32_t>(history.size()) - 1;
  if (engines_->defence.computer_taisen(request) != 0) return 1;
  const ResultMove& rm = request.result_move;
  // The engine's answer has no piece or capture here, so the matching legal move is handed out,
  // which is both complete and known to be legal.
  for (const KifuMove& m : FullyLegalMoves(kp)) {
    if (m.from_file == rm.from_file && m.from_rank == rm.from_rank && m.to_file == rm.to_file &&
        m.to_rank == rm.to_rank && (m.promote != 0) == (rm.promote != 0)) {
      *out = m;
      return 0;
    }
  }
  return -1;
}

// Plays the problem as a user who knows the answer: the search picks sente's moves, the engine's
// defence gote's. It returns "" when gote is mated or resigns, with the plies played in *plies,
// and otherwise says where the mate was lost.
std::string TrainChecker::PlayOut(const KifuPosition& start, int length, bool daido, uint64_t* nodes, int* plies) {
  EngineGameRecord game;
  engines_->defence.GameInit(game);
  KifuPosition kp = start;
  std::vector<KifuMove> played;
  *plies = 0;
  for (;;) {
    // Shrinks by two each round: for length 5 the attack must mate within 5, then 3, then 1.
    const int left = length - static_cast<int>(played.size());
    KifuMove attack;
    if (!MateWithin(kp, left, &attack, nodes)) {
      return Printf("after %s no mate within the %d plies left", LineText(played, played.size()).c_str(), left);
    }
    kp.MakeMove(attack);
    played.push_back(attack);
    if (FullyLegalMoves(kp).empty()) {
      *plies = static_cast<int>(played.size());
      return "";
    }
    KifuMove defence;
    // Outside the street-shogi dojo the defence is told the plies left after the attack just made:
    // 4 after the first move of a 5-ply problem.
    const int tesuu = daido ? kDaidoDefenceLimit : length - static_cast<int>(played.size());
    const int answer = Defence(kp, played, tesuu, &defence);
    if (answer == 1) {
      // The computer resigns: the user wins.
      *plies = static_cast<int>(played.size());
      return "";
    }
    if (answer < 0) return "the defence's answer is not a legal move after " + LineText(played, played.size());
    kp.MakeMove(defence);
    played.push_back(defence);
    // For an odd length this means the attack used the last ply, yet gote had a legal reply and
    // the engine played it instead of resigning.
    if (static_cast<int>(played.size()) >= length) {
      return Printf("the defence %s leaves no plies after %s", MoveText(defence).c_str(),
                    LineText(played, played.size() - 1).c_str());
    }
  }
}

// Checks one problem from source to play-out, each stage resting on the one before: the files must
// open, the position must keep the set's rules, and only then do the searches run.
// *solution_length stays -1 until the written file has been read, and CheckTables and
// CheckSetLengths use it later.
void TrainChecker::CheckProblem(const TrainProblem& p, Scratch& scratch, const std::string& out_root,
                                CheckReport* report, int* solution_length) {
  *solution_length = -1;
  const int64_t t0 = MonotonicMs();
  uint64_t nodes = 0;
  const size_t failures_before = report->failures.size();
  ++report->checked;
  for (const std::string& e : p.header_errors) Fail(report, p.id, train_rule::kSource, e);
  const bool tsume = p.kind == TrainSetKind::kTsume;
  const bool daido = p.kind == TrainSetKind::kDaido;
  const bool nintei = p.kind == TrainSetKind::kNintei;
  const std::string missing = MissingHeaders(p);
  if (!missing.empty()) Fail(report, p.id, train_rule::kSource, missing);

  // Read the source, write the program's file, read that back.
  GameState source;
  if (!scratch.ReadKifText(p.cp932, &source)) {
    Fail(report, p.id, train_rule::kSource, "the record library does not read it");
    return;
  }
  // A shortfall shows that the reader dropped moves. The check goes on, so the rest of the problem
  // is reported in the same run.
  if (TotalMoves(source) != p.move_lines) {
    Fail(report, p.id, train_rule::kSource,
         Printf("%d move lines, %d moves read: a move is not legal", p.move_lines, TotalMoves(source)));
  }
  const std::string written = (fs::path(out_root) / ProblemOutputPath(p)).string();
  GameState game;
  if (!OpenRecord(written, nintei ? 0 : KIFU_FORMAT_CKF, &game)) {
    Fail(report, p.id, train_rule::kReadBack, "the written file does not open: " + written);
    return;
  }
  const KifuPosition start = *game.position;
  const std::vector<KifuMove> line = MainLine(game);
  // Position, main line, root comment and move total are compared, so a loss on the way through
  // the program's format shows up even where the file opens.
  if (!start.Equals(*source.position) || line != MainLine(source) ||
      std::strcmp(game.record->root->comment.GetText(), source.record->root->comment.GetText()) != 0 ||
      TotalMoves(game) != TotalMoves(source)) {
    Fail(report, p.id, train_rule::kReadBack, "the written file reads back otherwise than its source");
  }
  *solution_length = static_cast<int>(line.size());
  if (game.record->root->comment.GetLength() == 0) {
    Fail(report, p.id, train_rule::kSolution, "no introduction comment at the root");
  }

  // Position rules.
  const size_t before_position = report->failures.size();
  int king = 0;
  const bool sente_king = KingSquareOf(start, 0, &king);
  const bool gote_king = KingSquareOf(start, 1, &king);
  if (!start.IsValid()) Fail(report, p.id, train_rule::kPosition, "not a valid position");
  if (start.teban != 0) Fail(report, p.id, train_rule::kPosition, "gote to move");
  if (!gote_king) Fail(report, p.id, train_rule::kPosition, "no gote king");
  if (start.InCheck(1)) Fail(report, p.id, train_rule::kPosition, "gote is in check");
  // The two families need opposite things: certification problems have both kings and an ordinary
  // handicap code, mate problems have gote's king alone and the mate problem's code.
  if (nintei) {
    if (!sente_king) Fail(report, p.id, train_rule::kPosition, "no sente king");
    if (start.teaiwari == TEAI_TSUME) {
      Fail(report, p.id, train_rule::kPosition, "the handicap reads as a mate problem's");
    }
    if (start.InCheck(0)) Fail(report, p.id, train_rule::kPosition, "sente is in check");
  } else {
    if (sente_king) Fail(report, p.id, train_rule::kPosition, "a sente king on the board");
    if (start.teaiwari != TEAI_TSUME) {
      Fail(report, p.id, train_rule::kPosition,
           Printf("the handicap code reads as %d, not a mate problem's 1024", start.teaiwari));
    }
    // One report is enough, hence the break at the first kind found in the box.
    for (int kind = 1; kind <= 7; ++kind) {
      if (start.GetHandCount(KIFU_GROUP_BOX, kind) != 0) {
        Fail(report, p.id, train_rule::kPosition, "pieces left in the box, not in gote's hand");
        break;
      }
    }
  }
  if (report->failures.size() != before_position) {
    // No search on a position the sets refuse.
    std::fprintf(out_, "%s FAIL length %d nodes 0 time %lld ms\n", p.id.c_str(), p.length,
                 static_cast<long long>(MonotonicMs() - t0));
    return;
  }

  // The file's solution.
  std::string line_fault = CheckMateLine(start, line);
  // rfind with start 0 tests whether the text begins with these words. This fault alone can be
  // lifted; certification problems must end in a full mate.
  if (!nintei && line_fault.rfind("no mate after the last move", 0) == 0) {
    // Only useless interpositions are left: the game's defence resigns.
    KifuPosition end = start;
    for (const KifuMove& m : line) end.MakeMove(m);
    engines_->defence.GameInit(EngineGameRecord{});
    KifuMove reply;
    // The fault is dropped when the defence gives up in the final position. If it plays a reply,
    // the line is not finished and the fault stays.
    if (Defence(end, line, daido ? kDaidoDefenceLimit : 0, &reply) == 1) line_fault.clear();
  }
  if (!line_fault.empty()) {
    const bool pawn = line_fault.find("pawn-drop") != std::string::npos;
    Fail(report, p.id, pawn ? train_rule::kPawnDrop : train_rule::kSolution, line_fault);
  }
  // A length of 0 is passed over here as not stated; the solution then has nothing to agree with.
  if (p.length > 0 && static_cast<int>(line.size()) != p.length) {
    Fail(report, p.id, train_rule::kSolution,
         Printf("the file's solution has %zu plies, the stated length is %d", line.size(), p.length));
  }
  if (tsume && !LengthFitsLevel(p.group, p.length)) {
    Fail(report, p.id, train_rule::kLength, Printf("length %d does not fit level %d", p.length, p.group));
  }

  // The solver.
  const Proof proof = Prove(start);
  nodes += proof.nodes;
  if (proof.result != TSUME_SOLVED) {
    const char* why = proof.result == TSUME_NOMATE ? "no mate" : "not proven within the node budget";
    Fail(report, p.id, train_rule::kSolver, why);
  } else if (!nintei && proof.length < p.length) {
    // A proof shorter than the stated length is already a fault, as it shows a quicker mate.
    Fail(report, p.id, train_rule::kSolver, Printf("proves a mate of %d plies, not %d", proof.length, p.length));
  } else if (!nintei && proof.length > p.length && !MateWithin(start, p.length, nullptr, &nodes)) {
    // The proof's line need not be the shortest; the depth-limited search
    // answers for a mate of the stated length.
    Fail(report, p.id, train_rule::kSolver,
         Printf("proves a mate of %d plies and none of %d is found", proof.length, p.length));
  }

  if (!nintei && p.length >= 1) {
    // Mate lengths are odd, so the next shorter one is two plies less: a stated 7 is searched for
    // a mate in 5. A stated 1 has nothing shorter.
    if (p.length >= 3 && MateWithin(start, p.length - 2, nullptr, &nodes)) {
      Fail(report, p.id, train_rule::kShorter, Printf("a mate within %d plies exists", p.length - 2));
    }
    // SecondSolution replays the file's line, so it runs only when that line passed its own check.
    // Street-shogi problems may have more than one solution.
    if (tsume && line_fault.empty()) {
      const std::string second = SecondSolution(start, line, p.length, &nodes);
      if (!second.empty()) Fail(report, p.id, train_rule::kSecond, second);
    }
    int plies = 0;
    const std::string playout = PlayOut(start, p.length, daido, &nodes, &plies);
    if (!playout.empty()) Fail(report, p.id, train_rule::kPlayout, playout);
  }
  const int64_t ms = MonotonicMs() - t0;
  std::fprintf(out_, "%s %s length %d nodes %llu time %lld ms\n", p.id.c_str(),
               report->failures.size() == failures_before ? "ok" : "FAIL", p.length,
               static_cast<unsigned long long>(nodes), static_cast<long long>(ms));
}

// Checks the two tables against the problems. Their lines carry no problem name, so they are
// matched by order alone, and lengths must be indexed like problems.
void TrainChecker::CheckTables(const std::vector<TrainProblem>& problems, const std::vector<int>& lengths,
                               const std::string& out_root, CheckReport* report) {
  std::string text;
  const std::string tsume_dat = (fs::path(out_root) / "data/tsume.dat").string();
  if (!ReadWholeFile(tsume_dat, &text)) {
    Fail(report, "data/tsume.dat", train_rule::kTsumeDat, "not written");
  } else {
    const std::vector<std::vector<int>> entries = ReadTsumeDat(text);
    size_t n = 0;
    for (size_t i = 0; i < problems.size(); ++i) {
      const TrainProblem& p = problems[i];
      if (p.kind != TrainSetKind::kTsume) continue;
      // Matching stops at the first mate problem without a source. If the third is missing,
      // exactly two %data lines are expected, and a further one is reported after the loop.
      if (p.source_path.empty()) break;
      if (n >= entries.size()) {
        Fail(report, p.id, train_rule::kTsumeDat, "no %data line for it");
        break;
      }
      const std::vector<int>& e = entries[n++];
      // lengths[i] is the ply count CheckProblem measured, or -1 when the problem could not be
      // read, which is then reported here too.
      if (e[0] != lengths[i]) {
        Fail(report, p.id, train_rule::kTsumeDat,
             Printf("length %d, the file's solution has %d plies", e[0], lengths[i]));
      }
      if (e[1] <= 0) Fail(report, p.id, train_rule::kTsumeDat, Printf("minutes %d, not above 0", e[1]));
      if (e[2] < 0 || e[2] > 6) Fail(report, p.id, train_rule::kTsumeDat, Printf("grade %d, not 0 to 6", e[2]));
    }
    if (entries.size() > n) Fail(report, "data/tsume.dat", train_rule::kTsumeDat, "more lines than problems");
  }

  const std::string nintei_dat = (fs::path(out_root) / "data/nintei.dat").string();
  if (!ReadWholeFile(nintei_dat, &text)) {
    Fail(report, "data/nintei.dat", train_rule::kNinteiDat, "not written");
    return;
  }
  std::istringstream in(text);
  std::string line;
  for (int rank = 0; rank < kTrainNinteiRanks; ++rank) {
    const TrainProblem* rank_problems[kTrainNinteiProblems] = {};
    for (const TrainProblem& p : problems) {
      if (p.kind == TrainSetKind::kNintei && p.group == rank && !p.source_path.empty()) {
        // Problem numbers start at 1 and the array at 0.
        rank_problems[p.number - 1] = &p;
      }
    }
    // As with tsume.dat, the lines are expected to stop at the first rank that lacks one of its
    // three problems.
    if (rank_problems[0] == nullptr || rank_problems[1] == nullptr || rank_problems[2] == nullptr) break;
    int goals[3] = {0, 0, 0};
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "%d %d %d", &goals[0], &goals[1], &goals[2]) < 3) {
      Fail(report, ProblemId(TrainSetKind::kNintei, rank, 1), train_rule::kNinteiDat,
           Printf("line %d does not hold three numbers", rank + 1));
      // The faulty line has been consumed, so the next rank still reads its own line.
      continue;
    }
    for (int k = 0; k < kTrainNinteiProblems; ++k) {
      const TrainProblem& p = *rank_problems[k];
      GameState game;
      const std::string written = (fs::path(out_root) / ProblemOutputPath(p)).string();
      if (!OpenRecord(written, 0, &game)) continue;  // reported with the problem
      const int square = goals[k];
      // A goal is file times ten plus rank: 51 is file 5, rank 1. A number off the board leaves
      // piece empty, and the test below then reports it.
      const int file = square / 10, rank_of = square % 10;
      KomaCode piece;
      if (file >= 1 && file <= 9 && rank_of >= 1 && rank_of <= 9) piece = game.position->GetSquare(file, rank_of);
      if (piece.IsEmpty() || piece.GetKind() != KOMA_OU || piece.GetSide() != 1) {
        Fail(report, p.id, train_rule::kNinteiDat,
             Printf("goal %d (%s) does not hold gote's king", square, SquareName(square).c_str()));
      }
    }
  }
}

// Compares average solution lengths, so that the sets grow harder in order. Problems without a
// source or a measured solution are left out, and a set with no entries is not compared.
void TrainChecker::CheckSetLengths(const std::vector<TrainProblem>& problems, const std::vector<int>& lengths,
                                   CheckReport* report) {
  std::vector<int> tsume_all, daido_level[kTrainDaidoLevels], nintei_rank[kTrainNinteiRanks];
  for (size_t i = 0; i < problems.size(); ++i) {
    const TrainProblem& p = problems[i];
    if (p.source_path.empty() || lengths[i] < 1) continue;
    if (p.kind == TrainSetKind::kTsume) tsume_all.push_back(lengths[i]);
    if (p.kind == TrainSetKind::kDaido) daido_level[p.group].push_back(lengths[i]);
    if (p.kind == TrainSetKind::kNintei) nintei_rank[p.group].push_back(lengths[i]);
  }
  std::vector<int> daido_all = daido_level[0];
  daido_all.insert(daido_all.end(), daido_level[1].begin(), daido_level[1].end());
  // Equal averages fail here and between the two street-shogi levels, while certification ranks
  // may be equal: 9.0 against 9.0 is a fault in the first two tests and none in the third.
  if (!daido_all.empty() && !tsume_all.empty() && Average(daido_all) <= Average(tsume_all)) {
    Fail(report, "training/daido", train_rule::kSetLengths,
         Printf("average length %.1f, not above the mate-problem dojo's %.1f", Average(daido_all),
                Average(tsume_all)));
  }
  if (!daido_level[0].empty() && !daido_level[1].empty() && Average(daido_level[1]) <= Average(daido_level[0])) {
    Fail(report, "training/daido", train_rule::kSetLengths, "level 1's average length is not above level 0's");
  }
  int last = -1;
  for (int rank = 0; rank < kTrainNinteiRanks; ++rank) {
    if (nintei_rank[rank].empty()) continue;
    // last is the nearest lower rank that has problems, so with rank 1 empty, rank 2 is compared
    // with rank 0.
    if (last >= 0 && Average(nintei_rank[rank]) < Average(nintei_rank[last])) {
      Fail(report, ProblemId(TrainSetKind::kNintei, rank, 1), train_rule::kSetLengths,
           Printf("rank %d's average length %.1f falls below rank %d's %.1f", rank, Average(nintei_rank[rank]),
                  last, Average(nintei_rank[last])));
    }
    last = rank;
  }
}

namespace {

// Order counts: entries are compared place by place and then their children. The stated count and
// the line number take no part.
bool SameTree(const std::vector<IndexEntry>& a, const std::vector<IndexEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].group != b[i].group || a[i].title != b[i].title || a[i].file != b[i].file) return false;
    if (!SameTree(a[i].children, b[i].children)) return false;
  }
  return true;
}

// Lists a group before its children. The pointers lead into the given tree, which must stay alive
// and unchanged while the list is used.
void Walk(const std::vector<IndexEntry>& entries, std::vector<const IndexEntry*>* out) {
  for (const IndexEntry& e : entries) {
    out->push_back(&e);
    if (e.group) Walk(e.children, out);
  }
}

// Stops at the first comment found, at the root or at a move.
bool AnyComment(const GameState& game) {
  if (game.record->root->comment.GetLength() > 0) return true;
  for (KifuMoveNode* n = game.record->NextNode(nullptr); n != nullptr; n = game.record->NextNode(n)) {
    if (n->comment.GetLength() > 0) return true;
  }
  return false;
}

}  // namespace

// Checks a record collection: the index's own errors and group counts, then the written index
// against the source tree, then each record it names. Without a written index it stops before the
// records.
void TrainChecker::CheckIndex(const TrainIndex& index, const std::string& out_root,
                              CheckReport* report) {
  const std::string name = "kifu/" + index.name + ".dir";
  const int64_t t0 = MonotonicMs();
  uint64_t nodes = 0;
  const size_t failures_before = report->failures.size();
  for (const std::string& e : index.errors) Fail(report, name, train_rule::kIndex, e);
  std::vector<const IndexEntry*> all;
  Walk(index.top, &all);
  for (const IndexEntry* e : all) {
    // A group that states 3 entries and holds 2 is a fault, even though the tree itself can be
    // read.
    if (e->group && e->count != static_cast<int>(e->children.size())) {
      Fail(report, name, train_rule::kIndex,
           Printf("line %d: group %s states %d entries and holds %zu", e->line,
                  kvs::platform::Cp932ToUtf8(e->title).c_str(), e->count, e->children.size()));
    }
  }
  std::string text;
  if (!ReadWholeFile((fs::path(out_root) / name).string(), &text)) {
    Fail(report, name, train_rule::kIndex, "not written");
    return;
  }
  if (!SameTree(ReadDirFile(text), index.top)) {
    Fail(report, name, train_rule::kIndex, "the written index reads back as another tree");
  }
  for (const IndexEntry* e : all) {
    if (e->group) continue;
    // The index keeps file names in code page 932; the path is built from the UTF-8 form.
    const std::string file = kvs::platform::Cp932ToUtf8(e->file);
    const std::string leaf = "kifu/" + file;
    TrainProblem record;
    std::string error;
    // The source is loaded for its count of move lines, which the written record opened below must
    // match.
    if (!LoadProblemSource((fs::path(options_.root) / leaf).string(), &record, &error)) {
      Fail(report, leaf, train_rule::kLeaf, error);
      continue;
    }
    GameState game;
    if (!OpenRecord((fs::path(out_root) / leaf).string(), 0, &game)) {
      Fail(report, leaf, train_rule::kLeaf, "does not open by its extension");
      continue;
    }
    if (TotalMoves(game) != record.move_lines) {
      Fail(report, leaf, train_rule::kLeaf,
           Printf("%d move lines, %d moves read: a move is not legal", record.move_lines, TotalMoves(game)));
    }
    if (index.name == "kansho" && !AnyComment(game)) Fail(report, leaf, train_rule::kLeaf, "no comments");
    // This collection holds mate problems, so its records must also pass the mate-line check, have
    // an introduction and be proven by the solver.
    if (index.name == "edotsume") {
      const std::string fault = CheckMateLine(*game.position, MainLine(game));
      if (!fault.empty()) Fail(report, leaf, train_rule::kClassic, fault);
      if (game.record->root->comment.GetLength() == 0) {
        Fail(report, leaf, train_rule::kClassic, "no introduction comment at the root");
      }
      const Proof proof = Prove(*game.position);
      nodes += proof.nodes;
      if (proof.result != TSUME_SOLVED) {
        Fail(report, leaf, train_rule::kClassic, "the solver does not prove the mate within the default table");
      }
    }
  }
  std::fprintf(out_, "%s %s entries %zu nodes %llu time %lld ms\n", name.c_str(),
               report->failures.size() == failures_before ? "ok" : "FAIL", all.size(),
               static_cast<unsigned long long>(nodes), static_cast<long long>(MonotonicMs() - t0));
}

// Writes the set into the scratch folder first, since the later checks read the written files
// back. The problems come next and fill lengths, which the table and set checks then use.
CheckReport TrainChecker::Run() {
  CheckReport report;
  Scratch scratch;
  const std::string out_root = (fs::path(scratch.Path()) / "out").string();
  std::vector<std::string> errors;
  WriteTrainingData(options_.root, out_root, &errors);
  const std::vector<TrainProblem> problems = LoadProblems(options_.root);
  // -1 marks a problem not measured, whether skipped, missing or unreadable.
  std::vector<int> lengths(problems.size(), -1);
  for (size_t i = 0; i < problems.size(); ++i) {
    const TrainProblem& p = problems[i];
    if (!options_.only.empty() && options_.only != p.id) continue;
    if (p.source_path.empty()) {
      report.missing.push_back(p.id);
      continue;
    }
    CheckProblem(p, scratch, out_root, &report, &lengths[i]);
    std::fflush(out_);
  }
  // With --only, the other problems have no measured length, so comparisons over the whole set
  // would report false faults.
  if (options_.only.empty()) {
    CheckTables(problems, lengths, out_root, &report);
    CheckSetLengths(problems, lengths, &report);
    for (const TrainIndex& index : LoadIndexes(options_.root)) {
      if (index.source_path.empty()) {
        report.missing.push_back("kifu/" + index.name + ".dir");
        continue;
      }
      CheckIndex(index, out_root, &report);
    }
  }
  if (!report.missing.empty()) {
    std::fprintf(out_, "missing %zu:", report.missing.size());
    for (const std::string& m : report.missing) std::fprintf(out_, " %s", m.c_str());
    std::fprintf(out_, "\n");
    // Missing sources are listed in either case but become failures, and so status 1, only with
    // --complete; an unfinished set can otherwise pass.
    if (options_.complete) {
      for (const std::string& m : report.missing) Fail(&report, m, train_rule::kMissing, "no source");
    }
  }
  return report;
}
