#include "engine/tesuji.h"

#include <span>

#include "engine/engine_state.h"
#include "engine/move_list.h"

const int TesujiPlyLimit[TESUJI_PATTERN_COUNT] = {6, 2, 6, 10, 6, 4, 3, 6, 6, 4, 2, 2, 4};

namespace {

// ---------------------------------------------------------------------------
// Pattern squares and cells, in the frame of the side to move

// A square of a pattern: a fixed square (file and rank 1..9, seen from the
// side to move), or with file kVar + v one of the pattern's variables: its
// whole square when rank is 0, else its file with the given rank.
struct PatSq {
  int8_t file;
  int8_t rank;
};
constexpr int8_t kVar = 16;
constexpr PatSq At(int fr) { return {static_cast<int8_t>(fr / 10), static_cast<int8_t>(fr % 10)}; }
constexpr PatSq Var(int v) { return {static_cast<int8_t>(kVar + v), 0}; }
constexpr PatSq VarFile(int v, int rank) { return {static_cast<int8_t>(kVar + v), static_cast<int8_t>(rank)}; }

// What a cell must hold: nothing, anything (a piece or the wall), or an
// exact code whose owner bit 0x20 means the side to move, 0x40 the other.
constexpr uint8_t kEmpty = 0;
constexpr uint8_t kOccupied = 0xFF;
constexpr uint8_t Own(int kind) { return static_cast<uint8_t>(kind | 0x20); }
constexpr uint8_t Opp(int kind) { return static_cast<uint8_t>(kind | 0x40); }

struct CellRule {
  PatSq at;
  uint8_t holds;
};

// A move of a sequence; from file 0 is a pawn drop.
constexpr uint8_t kQuiet = 0;
constexpr uint8_t kTakes = 1;
constexpr uint8_t kPromotes = 2;
struct MoveRule {
  PatSq from;
  PatSq to;
  uint8_t flags;
};
constexpr PatSq kHand = {0, 0};

constexpr int kVarCount = 4;

// The side to move's view of the position, with the pattern's variables.
class Frame {
 public:
  explicit Frame(EnginePosition* p) : p_(p), own_(p->teban), opp_(1 - p->teban) {}

  EnginePosition* position() const { return p_; }
  int own() const { return own_; }
  int opp() const { return opp_; }

  // Board file or rank of a file or rank seen from the side to move.
  int BoardFile(int f) const { return own_ == 0 ? f : 10 - f; }
  int BoardRank(int r) const { return own_ == 0 ? r : 10 - r; }
  // The mover's-frame square of a board square.
  PatSq FromBoard(int file, int rank) const {
    return {static_cast<int8_t>(BoardFile(file)), static_cast<int8_t>(BoardRank(rank))};
  }

  void SetVar(int v, PatSq sq) { vars_[v] = sq; }
  void SetVarToPiece(int v, int id) { vars_[v] = FromBoard(p_->koma[id].file, p_->koma[id].rank); }

  // Board coordinates of a pattern square; false when it lies off the board.
  bool Resolve(PatSq sq, int* file, int* rank) const {
    if (sq.file >= kVar) {
      const PatSq v = vars_[sq.file - kVar];
      sq = {v.file, sq.rank == 0 ? v.rank : sq.rank};
    }
    if (sq.file < 1 || sq.file > 9 || sq.rank < 1 || sq.rank > 9) return false;
    *file = BoardFile(sq.file);
    *rank = BoardRank(sq.rank);
    return true;
  }

  // Id of the cell (a wall id off the board).
  int Id(PatSq sq) const {
    int f, r;
    return Resolve(sq, &f, &r) ? p_->ban[f][r] : PIECE_ID_WALL;
  }
  EnginePieceCode Code(PatSq sq) const { return p_->koma[Id(sq)].code; }
  bool IsEmpty(PatSq sq) const { return Id(sq) == PIECE_ID_EMPTY; }
  bool Holds(PatSq sq, uint8_t holds) const {
    const int id = Id(sq);
    if (holds == kEmpty) return id == PIECE_ID_EMPTY;
    if (holds == kOccupied) return id != PIECE_ID_EMPTY;
    const int side = (holds & 0x20) != 0 ? own_ : opp_;
    return p_->koma[id].code == ((holds & 0x1F) | EngineSideBit(side));
  }
  bool Matches(std::span<const CellRule> rules) const {
    for (const CellRule& rule : rules) {
      if (!Holds(rule.at, rule.holds)) return false;
    }
    return true;
  }

  // The square's attack record; the square must lie on the board.
  const AttackRecord& Record(PatSq sq) const {
    int f = 1, r = 1;
    Resolve(sq, &f, &r);
    return p_->attack[SquareIndex(f, r)];
  }
  // Id of the side's n-th direct attacker (0 the cheapest), -1 when it has
  // fewer.
  int DirectAttacker(PatSq sq, int side, int n) const {
    const AttackRecord& a = Record(sq);
    return n < a.direct[side] ? a.ids[side][n] : -1;
  }

  int PawnsInHand() const { return p_->mochigoma[own_][EKOMA_FU]; }
  // Board rank of the side to move's unpromoted pawn on the relative file,
  // 0 none.
  int OwnPawnRank(int f) const { return p_->fuRank[own_][BoardFile(f)]; }

  // The side to move's view of the code of a piece: its kind with 0x20 for
  // its own pieces and 0x40 for the opponent's.
  uint8_t Relative(EnginePieceCode code) const {
    return static_cast<uint8_t>(EngineKind(code) | (IsOwnedBy(code, own_) ? 0x20 : 0x40));
  }

 private:
  EnginePosition* p_;
  int own_;
  int opp_;
  PatSq vars_[kVarCount] = {};
};

bool IsBishopId(int id) { return id == 4 || id == 5; }

// The first of the rook ids 2, 3 that stands on the board, belongs to side
// and, with a board file given, stands on it; -1 when none does.
int FirstRook(const EnginePosition* p, int side, int board_file) {
  for (int id = 2; id <= 3; ++id) {
    const KomaRecord& k = p->koma[id];
    if (!IsBoardSquare(k.file, k.rank) || EngineOwnerSide(k.code) != side) continue;
    if (board_file == 0 || k.file == board_file) return id;
  }
  return -1;
}

// Relative rank (from the rook's owner, the side to move) of the first cell
// that is not empty ahead of the piece; 0 when the wall comes first.
int FirstInFrontRank(const Frame& frame, int id) {
  const EnginePosition* p = frame.position();
  const int step = frame.own() == 0 ? -1 : 1;
  int rank = p->koma[id].rank + step;
  while (rank >= 1 && rank <= 9 && p->ban[p->koma[id].file][rank] == PIECE_ID_EMPTY) rank += step;
  return rank >= 1 && rank <= 9 ? frame.BoardRank(rank) : 0;
}

// Builds the moves of the sequence from the board as the pattern found it,
// with the captured codes of the cells as the earlier moves left them, and
// stores the seed.
void Seed(EngineState& state, const Frame& frame, const PositionKey* key, int ply, std::span<const MoveRule> rules) {
  EnginePosition* p = frame.position();
  struct Cell {
    int file, rank;
    EnginePieceCode code;
  };
  Cell changed[8];
  int n_changed = 0;
  auto code_at = [&](int f, int r) {
    for (int i = n_changed - 1; i >= 0; --i) {
      if (changed[i].file == f && changed[i].rank == r) return changed[i].code;
    }
    return p->koma[p->ban[f][r]].code;
  };
  EngineMove moves[4] = {};
  int n = 0;
  for (const MoveRule& rule : rules) {
    const int side = n % 2 == 0 ? frame.own() : frame.opp();
    EngineMove& m = moves[n++];
    int tf, tr;
    if (!frame.Resolve(rule.to, &tf, &tr)) return;
    m.to_x = static_cast<int8_t>(tf);
    m.to_y = static_cast<int8_t>(tr);
    m.his_number = PIECE_ID_EMPTY;
    m.nari = (rule.flags & kPromotes) != 0 ? 1 : 0;
    if (rule.from.file == 0) {
      m.from_x = MOVE_DROP;
      m.my_koma = static_cast<EnginePieceCode>(EKOMA_FU | EngineSideBit(side));
    } else {
      int ff, fr;
      if (!frame.Resolve(rule.from, &ff, &fr)) return;
      m.from_x = static_cast<int8_t>(ff);
      m.from_y = static_cast<int8_t>(fr);
      m.my_koma = code_at(ff, fr);
      changed[n_changed++] = {ff, fr, KomaNASHI};
    }
    m.his_koma = (rule.flags & kTakes) != 0 ? code_at(tf, tr) : KomaNASHI;
    changed[n_changed++] = {tf, tr, static_cast<EnginePieceCode>(m.my_koma | (m.nari != 0 ? EKOMA_NARI : 0))};
  }
  StoreTesujiSequence(state, p, key, ply, moves, n);
}

// ---------------------------------------------------------------------------
// The patterns. Variables: 0 the file D (or the square of the rook R), then
// the pattern's other pieces and squares as each function says.

// Pattern 0: pawn push in front of the rook, recapture on the fourth rank.
// Var 0 = R (its file is D), var 1 = the recapturing piece.
constexpr CellRule kCells0[] = {{VarFile(0, 5), Own(EKOMA_FU)}, {VarFile(0, 3), Opp(EKOMA_FU)}, {VarFile(0, 4), kEmpty}};
constexpr MoveRule kSeq0[] = {{VarFile(0, 5), VarFile(0, 4), kQuiet},
                              {VarFile(0, 3), VarFile(0, 4), kTakes},
                              {Var(1), VarFile(0, 4), kTakes}};

// Pattern 1: bishop takes on 33, knight recaptures, pawn advance on file 2.
// Var 0 = B.
constexpr CellRule kCells1[] = {{At(21), Opp(EKOMA_KE)}, {At(25), Own(EKOMA_FU)}, {At(23), Opp(EKOMA_FU)},
                                {At(24), kEmpty}};
constexpr MoveRule kSeq1[] = {{Var(0), At(33), kTakes}, {At(21), At(33), kTakes}, {At(25), At(24), kQuiet}};

// Pattern 2: silver takes the pawn on 24 in front of the bishop on 33.
// Var 0 = S, var 1 = the bishop's retreat square T.
constexpr CellRule kCells2[] = {{At(33), Opp(EKOMA_KA)}, {At(24), Opp(EKOMA_FU)}, {At(23), kEmpty}};
constexpr MoveRule kSeq2[] = {{Var(0), At(24), kTakes}, {At(33), Var(1), kQuiet}, {At(24), At(23), kPromotes}};
// The retreat squares in the order tried, each with the squares that must
// be empty for it, and whether an occupied 42 stops the list before it.
struct Retreat {
  PatSq to;
  PatSq empty[2];
  bool after_42;
};
constexpr Retreat kRetreats2[] = {{At(22), {At(22), At(22)}, false},
                                  {At(11), {At(22), At(11)}, false},
                                  {At(42), {At(42), At(42)}, true},
                                  {At(51), {At(42), At(51)}, true}};

// Pattern 3: pawn sacrifice in front of the rook with a silver beside it.
// Var 0 = R (file D), var 1 = the file L (rank unused).
constexpr CellRule kCells3[] = {{VarFile(0, 4), kEmpty}, {VarFile(0, 3), Opp(EKOMA_FU)}};
constexpr MoveRule kSeq3Push[] = {{VarFile(0, 5), VarFile(0, 4), kQuiet},
                                  {VarFile(1, 4), VarFile(1, 5), kTakes},
                                  {VarFile(0, 4), VarFile(0, 3), kTakes | kPromotes}};
constexpr MoveRule kSeq3Drop[] = {{kHand, VarFile(0, 4), kQuiet},
                                  {VarFile(1, 4), VarFile(1, 5), kTakes},
                                  {VarFile(0, 4), VarFile(0, 3), kTakes | kPromotes}};

// Pattern 4: counter-sacrifice against the opponent's rook file.
// Var 0 = the opponent's R (file D), var 1 = the file M.
constexpr CellRule kCells4[] = {{VarFile(0, 6), Opp(EKOMA_FU)}, {VarFile(0, 7), Own(EKOMA_FU)}};
constexpr MoveRule kSeq4Push[] = {{VarFile(1, 7), VarFile(1, 6), kQuiet},
                                  {VarFile(0, 6), VarFile(0, 7), kTakes | kPromotes},
                                  {VarFile(1, 6), VarFile(1, 5), kTakes}};
constexpr MoveRule kSeq4Drop[] = {{kHand, VarFile(1, 6), kQuiet},
                                  {VarFile(0, 6), VarFile(0, 7), kTakes | kPromotes},
                                  {VarFile(1, 6), VarFile(1, 5), kTakes}};

// Pattern 5: bishop takes on 24, the opponent's rook comes across, pawn drop
// on 25. Var 0 = B, var 1 = the rook's square, var 2 = its destination.
constexpr CellRule kCells5[] = {{At(24), Opp(EKOMA_FU)}, {At(25), kEmpty}, {At(22), kEmpty}};
constexpr MoveRule kSeq5[] = {{Var(0), At(24), kTakes}, {Var(1), Var(2), kQuiet}, {kHand, At(25), kQuiet}};

// Pattern 6: edge attack against a lance on 11.
constexpr CellRule kCells6[] = {{At(23), Opp(EKOMA_FU)}, {At(11), Opp(EKOMA_KY)}, {At(24), kEmpty}};
constexpr MoveRule kSeq6Push[] = {{kHand, At(12), kQuiet}, {At(11), At(12), kTakes}, {At(25), At(24), kQuiet}};
constexpr MoveRule kSeq6Drop[] = {{kHand, At(12), kQuiet}, {At(11), At(12), kTakes}, {kHand, At(13), kQuiet}};

// Pattern 7: edge attack against a lance on 12.
constexpr CellRule kCells7[] = {{At(12), Opp(EKOMA_KY)}, {At(23), Opp(EKOMA_FU)}, {At(24), kEmpty}};
constexpr MoveRule kSeq7Push[] = {{kHand, At(13), kQuiet}, {At(12), At(13), kTakes}, {At(25), At(24), kQuiet}};
constexpr MoveRule kSeq7Drop[] = {{kHand, At(13), kQuiet}, {At(12), At(13), kTakes}, {kHand, At(24), kQuiet}};

// Pattern 8: edge pawn exchange.
constexpr CellRule kCells8[] = {{At(16), Own(EKOMA_FU)}, {At(14), Opp(EKOMA_FU)}, {At(15), kEmpty},
                                {At(12), kEmpty},        {At(13), kEmpty}};
constexpr MoveRule kSeq8[] = {{At(16), At(15), kQuiet}, {At(14), At(15), kTakes}, {kHand, At(12), kQuiet}};

// The squares on which patterns 9, 11 and 12 look for the opponent's bishop.
constexpr PatSq kBishopDiagonal[] = {At(22), At(33), At(44), At(55)};

// Pattern 9: pawn advance opening the diagonal, knight recapture. Var 0 = X.
constexpr CellRule kCells9[] = {{At(77), Own(EKOMA_KA)}, {At(66), Own(EKOMA_FU)}, {At(65), kEmpty},
                                {At(89), Own(EKOMA_KE)}};
constexpr MoveRule kSeq9[] = {{At(66), At(65), kQuiet}, {Var(0), At(77), kTakes}, {At(89), At(77), kTakes}};

// Pattern 10: central pawn exchange with the silver, rook swing.
constexpr CellRule kCells10[] = {{At(53), Opp(EKOMA_GI)}, {At(43), Opp(EKOMA_KI)}, {At(66), Own(EKOMA_GI)},
                                 {At(56), Own(EKOMA_FU)}, {At(54), Opp(EKOMA_FU)}, {At(65), Own(EKOMA_FU)},
                                 {At(63), Opp(EKOMA_FU)}, {At(82), Opp(EKOMA_HI)}};
constexpr PatSq kRookSquares10[] = {At(68), At(67), At(69)};
constexpr MoveRule kSeq10[] = {{At(56), At(55), kQuiet},
                               {At(54), At(55), kTakes},
                               {At(66), At(55), kTakes},
                               {At(82), At(62), kQuiet}};

// Pattern 11: pawn exchange on the seventh file. Var 0 = Y.
constexpr CellRule kCells11[] = {{At(77), Own(EKOMA_KA)}, {At(76), Own(EKOMA_FU)}, {At(75), Opp(EKOMA_FU)},
                                 {At(78), Own(EKOMA_HI)}, {At(66), Own(EKOMA_FU)}, {At(65), kEmpty}};
constexpr PatSq kSilverSquares11[] = {At(64), At(74), At(84)};
constexpr MoveRule kSeq11[] = {{At(76), At(75), kTakes}, {Var(0), At(75), kTakes}, {At(66), At(65), kQuiet}};

// Pattern 12: pawn advance opening the diagonal, rook recapture. Var 0 = X.
constexpr CellRule kCells12[] = {{At(75), Opp(EKOMA_GI)}, {At(76), kEmpty},        {At(66), Own(EKOMA_FU)},
                                 {At(65), kEmpty},        {At(78), Own(EKOMA_HI)}, {At(77), Own(EKOMA_KA)}};
constexpr MoveRule kSeq12[] = {{At(66), At(65), kQuiet}, {Var(0), At(77), kTakes}, {At(78), At(77), kTakes}};

// The first of the squares that holds the wanted piece, -1 when none does.
int FirstHolding(const Frame& frame, std::span<const PatSq> squares, uint8_t holds) {
  for (size_t i = 0; i < squares.size(); ++i) {
    if (frame.Holds(squares[i], holds)) return static_cast<int>(i);
  }
  return -1;
}

// Walks from `from` one relative file at a time toward higher files along
// its rank; true with the square when the first cell that is not empty
// holds an opponent's unpromoted rook.
bool RookAlongRank(const Frame& frame, PatSq from, PatSq* found) {
  for (int f = from.file; f <= 9; ++f) {
    const PatSq sq = {static_cast<int8_t>(f), from.rank};
    if (frame.IsEmpty(sq)) continue;
    if (!frame.Holds(sq, Opp(EKOMA_HI))) return false;
    *found = sq;
    return true;
  }
  return false;
}

// Shared by patterns 6 and 7: the file-2 pawn on 25 with the opponent's
// x-ray count on 24 below the own, or no file-2 pawn, `pawns` pawns in hand
// and the own x-ray count on 24 at least the opponent's.
bool EdgeSupport(const Frame& frame, int pawns) {
  const AttackRecord& a = frame.Record(At(24));
  const int own_total = a.total[frame.own()], opp_total = a.total[frame.opp()];
  const int pawn_rank = frame.OwnPawnRank(2);
  if (pawn_rank != 0) return pawn_rank == frame.BoardRank(5) && opp_total < own_total;
  return frame.PawnsInHand() >= pawns && own_total >= opp_total;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hands and the stored sequence

void ApplyMoveToHands(EnginePosition* p, const EngineMove* m) {
  const int s = p->teban;
  if (m->from_x == MOVE_DROP) {
    --p->mochigoma[s][EngineBaseKind(m->my_koma)];
  } else if (m->from_x > 0 && m->his_koma != KomaNASHI) {
    ++p->mochigoma[s][EngineBaseKind(m->his_koma)];
  }
  p->teban = static_cast<uint8_t>(1 - s);
}

void UndoMoveOnHands(EnginePosition* p, const EngineMove* m) {
  const int s = 1 - p->teban;
  if (m->from_x == MOVE_DROP) {
    ++p->mochigoma[s][EngineBaseKind(m->my_koma)];
  } else if (m->from_x > 0 && m->his_koma != KomaNASHI) {
    --p->mochigoma[s][EngineBaseKind(m->his_koma)];
  }
  p->teban = static_cast<uint8_t>(s);
}

PositionHashEntry* StoreTesujiSequence(EngineState& state, EnginePosition* p, const PositionKey* key, int ply,
                                       const EngineMove* moves, int n) {
  if (n <= 0) return nullptr;
  PositionKey k = *key;
  for (int i = 0; i < n; ++i) {
    ApplyMoveToHands(p, &moves[i]);
    UpdateKeyForMove(state, p, &k, &moves[i], &k);
  }
  PositionHashEntry* entry = StorePositionHash(state, &k, ply + n, moves[n - 1].from_x, 0,
                                               static_cast<uint8_t>(n - 1), 0, HASH_KIND_SEEDED);
  for (int i = n - 1; i >= 0; --i) UndoMoveOnHands(p, &moves[i]);
  return entry;
}

// ---------------------------------------------------------------------------
// Patterns

void TesujiPattern0(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  const int rook = FirstRook(p, frame.own(), 0);
  if (rook < 0) return;
  frame.SetVarToPiece(0, rook);
  if (!frame.Matches(kCells0) || FirstInFrontRank(frame, rook) != 5) return;
  const PatSq target = VarFile(0, 4);
  const AttackRecord& a = frame.Record(target);
  for (int i = 0; i < a.direct[frame.own()]; ++i) {
    const int id = a.ids[frame.own()][i];
    const uint8_t what = frame.Relative(p->koma[id].code);
    if (what != Own(EKOMA_KA) && what != Own(EKOMA_GI)) continue;
    frame.SetVarToPiece(1, id);
    Seed(state, frame, key, ply, kSeq0);
    if (what == Own(EKOMA_GI)) break;
  }
  if (a.direct[frame.opp()] <= 1) {
    frame.SetVarToPiece(1, rook);
    Seed(state, frame, key, ply, kSeq0);
  }
}

void TesujiPattern1(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Holds(At(33), Opp(EKOMA_KA)) && !frame.Holds(At(33), Opp(EKOMA_GI))) return;
  const AttackRecord& a = frame.Record(At(33));
  int bishop = -1;
  for (int i = 0; i < a.direct[frame.own()] && bishop < 0; ++i) {
    const int id = a.ids[frame.own()][i];
    if (frame.Relative(p->koma[id].code) == Own(EKOMA_KA)) bishop = id;
  }
  if (bishop < 0) return;
  for (int i = 0; i < a.direct[frame.opp()]; ++i) {
    const uint8_t what = frame.Relative(p->koma[a.ids[frame.opp()][i]].code);
    if (what != Opp(EKOMA_HI) && what != Opp(EKOMA_KE)) return;
  }
  const int rook = FirstRook(p, frame.own(), frame.BoardFile(2));
  if (rook < 0 || FirstInFrontRank(frame, rook) != 5 || !frame.Matches(kCells1)) return;
  if (frame.Record(At(24)).direct[frame.opp()] != 2 || frame.Record(At(23)).direct[frame.opp()] != 0) return;
  frame.SetVarToPiece(0, bishop);
  Seed(state, frame, key, ply, kSeq1);
}

void TesujiPattern2(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Matches(kCells2)) return;
  const AttackRecord& a = frame.Record(At(24));
  int silver = -1;
  for (int i = 0; i < a.direct[frame.own()] && silver < 0; ++i) {
    const int id = a.ids[frame.own()][i];
    if (frame.Relative(p->koma[id].code) == Own(EKOMA_GI)) silver = id;
  }
  if (silver < 0) return;
  frame.SetVarToPiece(0, silver);
  for (const Retreat& t : kRetreats2) {
    if (t.after_42 && !frame.IsEmpty(At(42))) return;
    if (!frame.IsEmpty(t.empty[0]) || !frame.IsEmpty(t.empty[1])) continue;
    frame.SetVar(1, t.to);
    Seed(state, frame, key, ply, kSeq2);
  }
}

void TesujiPattern3(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  const int rook = FirstRook(p, frame.own(), 0);
  if (rook < 0) return;
  frame.SetVarToPiece(0, rook);
  const int d = p->koma[rook].file;
  if (frame.BoardRank(p->koma[rook].rank) < 5) return;
  const bool push = frame.Holds(VarFile(0, 5), Own(EKOMA_FU));
  if (!push && !(frame.IsEmpty(VarFile(0, 5)) && frame.PawnsInHand() >= 1 && p->fuRank[frame.own()][d] == 0)) return;
  if (!frame.Matches(kCells3)) return;
  int side_file = 0;
  for (const int f : {d + 1, d - 1}) {
    if (f < 1 || f > 9) continue;
    const PatSq sq = frame.FromBoard(f, 5);
    if (frame.Holds(sq, Own(EKOMA_GI))) {
      side_file = f;
      frame.SetVar(1, sq);
      break;
    }
  }
  if (side_file == 0 || !frame.Holds(VarFile(1, 4), Opp(EKOMA_FU))) return;
  Seed(state, frame, key, ply, push ? std::span<const MoveRule>(kSeq3Push) : std::span<const MoveRule>(kSeq3Drop));
}

void TesujiPattern4(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  const int rook = FirstRook(p, frame.opp(), 0);
  if (rook < 0) return;
  frame.SetVarToPiece(0, rook);
  const int d = p->koma[rook].file;
  if (!frame.Matches(kCells4)) return;
  int side_file = 0;
  for (const int f : {d + 1, d - 1}) {
    if (f < 1 || f > 9) continue;
    const PatSq sq = frame.FromBoard(f, 5);
    if (frame.Holds(sq, Opp(EKOMA_GI))) {
      side_file = f;
      frame.SetVar(1, sq);
      break;
    }
  }
  if (side_file == 0 || !frame.IsEmpty(VarFile(1, 6))) return;
  const bool push = frame.Holds(VarFile(1, 7), Own(EKOMA_FU));
  if (!push && !(frame.PawnsInHand() >= 1 && p->fuRank[frame.own()][side_file] == 0)) return;
  Seed(state, frame, key, ply, push ? std::span<const MoveRule>(kSeq4Push) : std::span<const MoveRule>(kSeq4Drop));
}

void TesujiPattern5(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Matches(kCells5)) return;
  const int first = frame.DirectAttacker(At(24), frame.own(), 0);
  const int second = frame.DirectAttacker(At(24), frame.own(), 1);
  if (frame.Record(At(24)).direct[frame.own()] != 2) return;
  if (frame.Relative(p->koma[first].code) != Own(EKOMA_KA) || frame.Relative(p->koma[second].code) != Own(EKOMA_HI))
    return;
  if (frame.Record(At(24)).direct[frame.opp()] != 1 || !IsBishopId(frame.DirectAttacker(At(24), frame.opp(), 0)))
    return;
  if (frame.Record(At(22)).direct[frame.own()] != 0) return;
  PatSq rook_from, rook_to;
  if (RookAlongRank(frame, At(32), &rook_from)) {
    rook_to = At(22);
  } else if (frame.Holds(At(12), Opp(EKOMA_HI))) {
    rook_from = At(12);
    rook_to = At(22);
  } else if (frame.IsEmpty(At(21)) && RookAlongRank(frame, At(31), &rook_from)) {
    rook_to = At(21);
  } else if (frame.IsEmpty(At(21)) && frame.Holds(At(11), Opp(EKOMA_HI))) {
    rook_from = At(11);
    rook_to = At(21);
  } else {
    return;
  }
  frame.SetVarToPiece(0, first);
  frame.SetVar(1, rook_from);
  frame.SetVar(2, rook_to);
  Seed(state, frame, key, ply, kSeq5);
}

void TesujiPattern6(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (frame.OwnPawnRank(1) != 0 || frame.PawnsInHand() < 3) return;
  if (!EdgeSupport(frame, 4) || !frame.Matches(kCells6)) return;
  const bool push = frame.OwnPawnRank(2) != 0;
  Seed(state, frame, key, ply, push ? std::span<const MoveRule>(kSeq6Push) : std::span<const MoveRule>(kSeq6Drop));
}

void TesujiPattern7(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Matches(kCells7) || frame.OwnPawnRank(1) != 0 || frame.PawnsInHand() < 2) return;
  if (!EdgeSupport(frame, 3)) return;
  const bool push = frame.OwnPawnRank(2) != 0;
  Seed(state, frame, key, ply, push ? std::span<const MoveRule>(kSeq7Push) : std::span<const MoveRule>(kSeq7Drop));
}

void TesujiPattern8(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (frame.PawnsInHand() < 3 || !frame.Matches(kCells8)) return;
  Seed(state, frame, key, ply, kSeq8);
}

void TesujiPattern9(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Holds(At(77), Own(EKOMA_KA))) return;
  const int x = FirstHolding(frame, kBishopDiagonal, Opp(EKOMA_KA));
  if (x < 0) return;
  if (!frame.Holds(At(64), Opp(EKOMA_GI)) && !frame.Holds(At(84), Opp(EKOMA_GI))) return;
  if (!frame.Matches(kCells9) || !IsBishopId(frame.DirectAttacker(At(66), frame.opp(), 0))) return;
  frame.SetVar(0, kBishopDiagonal[x]);
  Seed(state, frame, key, ply, kSeq9);
}

void TesujiPattern10(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Matches(kCells10) || FirstHolding(frame, kRookSquares10, Own(EKOMA_HI)) < 0) return;
  if (frame.Record(At(64)).total[frame.opp()] > 2) return;
  Seed(state, frame, key, ply, kSeq10);
}

void TesujiPattern11(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Matches(kCells11)) return;
  const int y = FirstHolding(frame, kSilverSquares11, Opp(EKOMA_GI));
  if (y < 0 || !IsBishopId(frame.DirectAttacker(At(66), frame.opp(), 0))) return;
  if (FirstHolding(frame, kBishopDiagonal, Opp(EKOMA_KA)) < 0) return;
  frame.SetVar(0, kSilverSquares11[y]);
  Seed(state, frame, key, ply, kSeq11);
}

void TesujiPattern12(EngineState& state, EnginePosition* p, const PositionKey* key, int ply) {
  Frame frame(p);
  if (!frame.Matches(kCells12) || !IsBishopId(frame.DirectAttacker(At(66), frame.opp(), 1))) return;
  const int x = FirstHolding(frame, kBishopDiagonal, Opp(EKOMA_KA));
  if (x < 0) return;
  frame.SetVar(0, kBishopDiagonal[x]);
  Seed(state, frame, key, ply, kSeq12);
}

int SeedTesujiMoves(EngineState& state, EnginePosition* position, const PositionKey* key, int ply) {
  using PatternFn = void (*)(EngineState&, EnginePosition*, const PositionKey*, int);
  static constexpr PatternFn kPatterns[TESUJI_PATTERN_COUNT] = {
      TesujiPattern0, TesujiPattern1, TesujiPattern2,  TesujiPattern3,  TesujiPattern4,  TesujiPattern5, TesujiPattern6,
      TesujiPattern7, TesujiPattern8, TesujiPattern9, TesujiPattern10, TesujiPattern11, TesujiPattern12};
  for (int k = 0; k < TESUJI_PATTERN_COUNT; ++k) {
    if (ply <= TesujiPlyLimit[k]) kPatterns[k](state, position, key, ply);
  }
  return 0;
}
