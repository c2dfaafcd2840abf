/*
 * Holds the fixed board and piece tables and builds a position from them or from a setup. Each
 * board cell stores a piece id, and the id's record stores its square and code; pawn tables, hand
 * stacks and attack records are derived data, so they are rebuilt after cells, piece records and
 * hand counts are filled. Attackers enter and leave a square's record through one insert and one
 * remove routine, which keep it sorted and can also count the change in the current ply's log row.
 * The log must be initialised before logged updates, because they change only its counts.
 */
#include "engine/engine_position.h"

#include <cstring>

#include "engine/attack_walk.h"
#include "engine/board_geometry.h"
#include "engine/engine_state.h"

// ---------------------------------------------------------------------------
// Tables

const uint8_t FirstPieceId[9] = {0, 2, 4, 6, 10, 14, 18, 22, 0};
const uint8_t PieceIdCount[9] = {0, 2, 2, 4, 4, 4, 4, 18, 2};

const uint8_t PieceIdKind[41] = {
    EKOMA_OU, EKOMA_OU, EKOMA_HI, EKOMA_HI, EKOMA_KA, EKOMA_KA,  // 0..5
    EKOMA_KI, EKOMA_KI, EKOMA_KI, EKOMA_KI,                      // 6..9
    EKOMA_GI, EKOMA_GI, EKOMA_GI, EKOMA_GI,                      // 10..13
    EKOMA_KE, EKOMA_KE, EKOMA_KE, EKOMA_KE,                      // 14..17
    EKOMA_KY, EKOMA_KY, EKOMA_KY, EKOMA_KY,                      // 18..21
    EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU,  // 22..39
    EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU,
    EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU, EKOMA_FU,
    0};

// Sort weight of an attacker by id: the lowest comes first in a record, so pawns (2) lead and
// kings (32) close the list. The last entry stands for no piece.
const uint8_t AttackerRank[41] = {
    32, 32, 14, 14, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8, 6, 6, 6, 6, 4, 4, 4,
    4,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 0};

const int8_t RayDirections[8][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1},
                                    {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
// Index into RayDirections for a one-square step, found at (file step + 1) * 3 + (rank step + 1).
// A step of {1, -1} gives 2 * 3 + 0 = 6, and RayDirections[6] is {1, -1}; the middle entry, no
// step at all, is -1.
const int8_t StepDirection[9] = {7, 0, 4, 3, -1, 1, 6, 2, 5};

namespace {

// A row holds its number of moves, then {file step, rank step, slides}. Forward is rank + 1 here,
// which is the direction of the side that starts on the low ranks; for the other side the rank
// step has to be turned round.
constexpr PieceMoveRow kNoMoves = {0, {}};
constexpr PieceMoveRow kRook = {4, {{-1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, -1, 1}}};
constexpr PieceMoveRow kBishop = {4, {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}};
constexpr PieceMoveRow kGold = {6, {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {-1, 1, 0}}};
constexpr PieceMoveRow kSilver = {5, {{0, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}}};
constexpr PieceMoveRow kKnight = {2, {{1, 2, 0}, {-1, 2, 0}}};
constexpr PieceMoveRow kLance = {1, {{0, 1, 1}}};
constexpr PieceMoveRow kPawn = {1, {{0, 1, 0}}};
constexpr PieceMoveRow kKing = {8, {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, -1, 0},
                                    {0, -1, 0}, {-1, -1, 0}, {-1, 0, 0}, {-1, 1, 0}}};
constexpr PieceMoveRow kDragon = {8, {{-1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, -1, 1},
                                      {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}};
constexpr PieceMoveRow kHorse = {8, {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0},
                                     {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}};

// Wall cell ids: the left edge counts up from 71, the top edge down from 70,
// the bottom edge up from 42, the right edge down from 61.
constexpr uint8_t WallId(int file, int rank) {
  // The four edges together use 41 to 80 once each, so no two border cells share an id: file 0
  // takes 71..80 and 41, rank 0 takes 70..62, rank 10 takes 42..50 and file 10 takes 61..51.
  if (file == 0) return static_cast<uint8_t>(rank == 10 ? 41 : 71 + rank);
  if (file == 10) return static_cast<uint8_t>(61 - rank);
  return static_cast<uint8_t>(rank == 0 ? 71 - file : 41 + file);
}

using BanTable = std::array<std::array<uint8_t, 11>, 11>;

constexpr BanTable MakeStartBan() {
  BanTable b{};
  for (int f = 0; f <= 10; ++f) {
    for (int r = 0; r <= 10; ++r) {
      const bool wall = f == 0 || f == 10 || r == 0 || r == 10;
      b[f][r] = wall ? WallId(f, r) : PIECE_ID_EMPTY;
    }
  }
  // (file, rank, id) of the pieces other than pawns.
  constexpr int kPieces[][3] = {
      {5, 9, 0},  {5, 1, 1},  {2, 8, 2},  {8, 2, 3},  {8, 8, 4},  {2, 2, 5},  {6, 9, 6},
      {4, 9, 7},  {6, 1, 8},  {4, 1, 9},  {7, 9, 10}, {3, 9, 11}, {7, 1, 12}, {3, 1, 13},
      {8, 9, 14}, {2, 9, 15}, {8, 1, 16}, {2, 1, 17}, {9, 9, 18}, {1, 9, 19}, {9, 1, 20},
      {1, 1, 21}};
  for (const auto& p : kPieces) b[p[0]][p[1]] = static_cast<uint8_t>(p[2]);
  // Pawn ids run from file 9 down to file 1: 22 lies on (9, 7), 30 on (1, 7), 31 on (9, 3) and 39
  // on (1, 3).
  for (int i = 0; i < 9; ++i) {
    b[9 - i][7] = static_cast<uint8_t>(22 + i);
    b[9 - i][3] = static_cast<uint8_t>(31 + i);
  }
  return b;
}



constexpr PieceMoveRow MoveRow(int kind) {
  switch (kind) {
    case 1: return kRook;
    case 2: return kBishop;
    case 3: return kGold;
    case 4: return kSilver;
    case 5: return kKnight;
    case 6: return kLance;
    case 7: return kPawn;
    case 8: return kKing;
    case 17: return kDragon;
    case 18: return kHorse;
    case 20: case 21: case 22: case 23: return kGold;
    // Empty, wall and unassigned kinds, among them 19, the gap where a promoted gold would be, get
    // a row without moves, so the table can be read with any index from 0 to 31.
    default: return kNoMoves;
  }
}

constexpr std::array<PieceMoveRow, 32> MakeMoveTable() {
  std::array<PieceMoveRow, 32> t{};
  for (int k = 0; k < 32; ++k) t[k] = MoveRow(k);
  return t;
}

}  // namespace

const std::array<std::array<uint8_t, 11>, 11> StartBanTable = MakeStartBan();
const std::array<PieceMoveRow, 32> PieceMoveTable = MakeMoveTable();

// Reach of a kind along each of the RayDirections: 0 none, 1 one step, 2 sliding. Forward is rank
// - 1 here, the reverse of the move rows: the pawn's only entry is at index 3, {0, -1}. The
// knight's row is empty because its jump lies on none of the eight rays.
const uint8_t DirectionReach[32][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},  // 0 empty
    {2, 2, 2, 2, 0, 0, 0, 0},  // rook
    {0, 0, 0, 0, 2, 2, 2, 2},  // bishop
    {1, 1, 1, 1, 0, 0, 1, 1},  // gold
    {0, 0, 0, 1, 1, 1, 1, 1},  // silver
    {0, 0, 0, 0, 0, 0, 0, 0},  // knight
    {0, 0, 0, 2, 0, 0, 0, 0},  // lance
    {0, 0, 0, 1, 0, 0, 0, 0},  // pawn
    {1, 1, 1, 1, 1, 1, 1, 1},  // king
    {0, 0, 0, 0, 0, 0, 0, 0},  // 9 (wall)
    {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},  // 16
    {2, 2, 2, 2, 1, 1, 1, 1},  // dragon
    {1, 1, 1, 1, 2, 2, 2, 2},  // horse
    {0, 0, 0, 0, 0, 0, 0, 0},  // 19
    {1, 1, 1, 1, 0, 0, 1, 1},  // promoted silver
    {1, 1, 1, 1, 0, 0, 1, 1},  // promoted knight
    {1, 1, 1, 1, 0, 0, 1, 1},  // promoted lance
    {1, 1, 1, 1, 0, 0, 1, 1},  // tokin
    {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}};

// ---------------------------------------------------------------------------
// Per-ply attack log

void InitPlyAttackLog(EngineState& state) {
  // Each entry stores its own square, so one reached through a link or a list head can be placed
  // without its index. Links and list heads are cleared together, so no list keeps entries from
  // before.
  for (auto& row : state.PlyAttackLog) {
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        PlyAttackLogEntry& e = row[SquareIndex(f, r)];
        e.delta[0] = 0;
        e.delta[1] = 0;
        e.file = static_cast<uint8_t>(f);
        e.rank = static_cast<uint8_t>(r);
        e.older = nullptr;
        e.newer = nullptr;
      }
    }
  }
  for (auto& head : state.ThreatSquareList) head = nullptr;
  state.SearchPly = 0;
}

// A null row means "do not log": insert and remove accept it and still change the attack record.
// This covers log == 0 as well as a ply outside the log's range.
PlyAttackLogEntry* AttackLogRow(EngineState& state, int log) {
  if (log == 0 || state.SearchPly < 0 || state.SearchPly >= PLY_ATTACK_LOG_PLIES) return nullptr;
  return state.PlyAttackLog[state.SearchPly];
}

namespace {

// Attacker lists are sorted by rank, and by id among equal ranks, so that a
// record's bytes depend only on the set of its entries.
inline int AttackerOrder(int id) { return AttackerRank[id] * 64 + id; }

}  // namespace

// A side's list has two parts: the first direct[side] ids attack directly, the rest up to
// total[side] are x-ray attackers, and each part is sorted by itself. Returns 1 if the entry was
// refused, 0 if stored. An id already present is not looked for, so the caller must not insert it
// twice in one record.
int InsertAttackerLogged(EnginePosition* p, int side, int file, int rank, int id, PlyAttackLogEntry* log_row,
                         bool direct) {
  if (!IsBoardSquare(file, rank) || id < 0 || id >= PIECE_ID_COUNT || (side & ~1) != 0) return 1;
  const int square = SquareIndex(file, rank);
  AttackRecord& rec = p->attack[square];
  const int total = rec.total[side];
  // A full record takes nothing: no write may pass its slots.
  if (total >= ATTACK_SLOTS) return 1;
  uint8_t* ids = rec.ids[side];
  int at = direct ? 0 : rec.direct[side];
  const int end = direct ? rec.direct[side] : total;
  // Ids stay below 64, so rank decides first and id only breaks ties: pawn 22 has key 2 * 64 + 22
  // = 150, gold 6 has 10 * 64 + 6 = 646 and goes behind it.
  const int key = AttackerOrder(id);
  while (at < end && AttackerOrder(ids[at]) <= key) ++at;
  // The shift runs to the end of the whole list, not of the part, so a direct insert pushes the
  // x-ray ids back by one. With direct {22} and x-ray {18}, adding gold 6 directly gives {22, 6,
  // 18}.
  std::memmove(ids + at + 1, ids + at, static_cast<size_t>(total - at));
  ids[at] = static_cast<uint8_t>(id);
  rec.total[side] = static_cast<uint8_t>(total + 1);
  if (direct) ++rec.direct[side];
  if (log_row != nullptr) ++log_row[square].delta[side];
  return 0;
}

// Searches both parts, so the caller need not know whether the id attacked directly or as an
// x-ray. Returns the number of entries removed, 0 when the id is not listed.
int RemoveAttackerLogged(EnginePosition* p, int side, int file, int rank, int id, PlyAttackLogEntry* log_row) {
  if (!IsBoardSquare(file, rank) || (side & ~1) != 0) return 0;
  const int square = SquareIndex(file, rank);
  AttackRecord& rec = p->attack[square];
  uint8_t* ids = rec.ids[side];
  const int total = rec.total[side];
  int at = 0;
  while (at < total && ids[at] != id) ++at;
  if (at == total) return 0;
  std::memmove(ids + at, ids + at + 1, static_cast<size_t>(total - at - 1));
  // Clearing the vacated slot keeps the record's bytes a function of its entries alone, equal to
  // those of a record rebuilt from zero.
  ids[total - 1] = 0;
  rec.total[side] = static_cast<uint8_t>(total - 1);
  // The index is that of the list before removal, so it still tells which part the id came from.
  if (at < rec.direct[side]) --rec.direct[side];
  // The log holds the net change of direct and x-ray entries together: an attacker removed as
  // x-ray and inserted again as direct leaves the delta at 0.
  if (log_row != nullptr) --log_row[square].delta[side];
  return 1;
}

int InsertDirectAttacker(EngineState& state, EnginePosition* p, int side, int file, int rank, int id, int log) {
  return InsertAttackerLogged(p, side, file, rank, id, AttackLogRow(state, log), true);
}

int InsertXrayAttacker(EngineState& state, EnginePosition* p, int side, int file, int rank, int id, int log) {
  return InsertAttackerLogged(p, side, file, rank, id, AttackLogRow(state, log), false);
}

int RemoveAttacker(EngineState& state, EnginePosition* p, int side, int file, int rank, int id, int log) {
  return RemoveAttackerLogged(p, side, file, rank, id, AttackLogRow(state, log));
}

// Enters one piece on every square the walk reports, without logging, and returns how many entries
// were refused. The piece's record and the board cells must already be final, since the walk
// starts from them.
int AddPieceAttacks(EnginePosition* p, int id) {
  if (id < 0 || id >= PIECE_ID_COUNT) return 0;
  const int side = EngineOwnerSide(p->koma[id].code);
  int refused = 0;
  WalkPieceAttacks(
      p, id, [&](int f, int r, bool xray) { refused += InsertAttackerLogged(p, side, f, r, id, nullptr, !xray); });
  return refused;
}

// The order of ids does not matter, because each insert sorts. The result is the number of refused
// entries; 0 means that the tables are complete.
int RebuildAttackTables(EnginePosition* p) {
  std::memset(p->attack, 0, sizeof(p->attack));
  int refused = 0;
  for (int id = 0; id < PIECE_ID_COUNT; ++id) refused += AddPieceAttacks(p, id);
  return refused;
}

void RebuildPawnTables(EnginePosition* p) {
  std::memset(p->fuRank, 0, sizeof(p->fuRank));
  std::memset(p->tokinList, 0, sizeof(p->tokinList));
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    // Pieces in hand (file 0) and in the box (file -1) are passed over, so a fuRank of 0 means
    // that the side has no unpromoted pawn on that file.
    if (!IsBoardSquare(k.file, k.rank)) continue;
    const int side = EngineOwnerSide(k.code);
    if (EngineKind(k.code) == EKOMA_FU && id >= FirstPieceId[EKOMA_FU]) {
      // With two pawns on a file (never in a legal position) the higher id wins.
      p->fuRank[side][k.file] = static_cast<uint8_t>(k.rank);
    } else if (EngineKind(k.code) == (EKOMA_FU | EKOMA_NARI)) {
      TokinList& list = p->tokinList[side];
      if (list.count < sizeof(list.ids)) list.ids[list.count++] = static_cast<uint8_t>(id);
    }
  }
}

// Collects the off-board ids of each kind, lowest first, into that kind's slice of mochiIds. Both
// players share the slice; who holds how many is known only from mochigoma. With two pawns held
// and ids 25 and 30 off the board, slots 22 and 23 receive 25 and 30 and the other pawn slots 0.
void RebuildHandStacks(EnginePosition* p) {
  for (int kind = 1; kind <= EKOMA_OU; ++kind) {
    // Kings are never held, so a king that is off the board always gets file -1.
    const int held = kind == EKOMA_OU ? 0 : p->mochigoma[0][kind] + p->mochigoma[1][kind];
    const int first = FirstPieceId[kind];
    const int count = PieceIdCount[kind];
    int pushed = 0;
    for (int id = first; id < first + count; ++id) {
      KomaRecord& k = p->koma[id];
      if (k.file >= 1 && k.file <= 9) continue;
      if (pushed < held) {
        p->mochiIds[first + pushed++] = static_cast<uint8_t>(id);
        k = KomaRecord{0, 0, static_cast<EnginePieceCode>(kind)};
      } else {
        k.file = -1;
      }
    }
    for (int slot = pushed; slot < count; ++slot) p->mochiIds[first + slot] = 0;
  }
  for (int side = 0; side < 2; ++side) {
    int sum = 0;
    // Pawns are left out of the sum: a hand of three pawns and one gold counts as 1.
    for (int kind = EKOMA_HI; kind < EKOMA_FU; ++kind) sum += p->mochigoma[side][kind];
    p->mochiCount[side] = static_cast<uint8_t>(sum);
  }
}

void SetInitialPosition(EnginePosition* p) {
  std::memset(p, 0, sizeof(*p));
  for (int f = 0; f <= 10; ++f) {
    for (int r = 0; r <= 10; ++r) {
      const int id = StartBanTable[f][r];
      p->ban[f][r] = static_cast<uint8_t>(id);
      if (id >= PIECE_ID_WALL) {
        p->koma[id] = KomaRecord{static_cast<int8_t>(f), static_cast<int8_t>(r), EKOMA_WALL};
      } else if (id < PIECE_ID_COUNT) {
        // Ownership follows from the starting rank, as all pieces stand on ranks 1 to 3 or 7 to 9.
        const EnginePieceCode owner = r <= 5 ? EKOMA_GOTE : EKOMA_SENTE;
        p->koma[id] = KomaRecord{static_cast<int8_t>(f), static_cast<int8_t>(r),
                                 static_cast<EnginePieceCode>(PieceIdKind[id] | owner)};
      }
    }
  }
  // Empty cells share this one record, so looking up a cell's code through its id needs no test
  // for emptiness.
  p->koma[PIECE_ID_EMPTY] = KomaRecord{0, 0, KomaNASHI};
  p->teban = 0;
  RebuildPawnTables(p);
  RebuildAttackTables(p);
}

namespace {

// Accepts exactly one owner bit and a kind that exists; a promoted gold or king is refused.
bool IsPieceCode(EnginePieceCode code) {
  const int owners = code & EKOMA_OWNERS;
  if ((code & 0x80) != 0 || (owners != EKOMA_SENTE && owners != EKOMA_GOTE)) return false;
  const int kind = EngineKind(code);
  if (kind >= 1 && kind <= EKOMA_OU) return true;
  return kind == (EKOMA_HI | EKOMA_NARI) || kind == (EKOMA_KA | EKOMA_NARI) ||
         (kind >= (EKOMA_GI | EKOMA_NARI) && kind <= (EKOMA_FU | EKOMA_NARI));
}

}  // namespace

// Returns 0, or -1 for an impossible setup. After -1 the position is only partly filled and must
// not be used. A side without a king is not refused; its king record keeps file -1.
int BuildEnginePosition(EnginePosition* p, const EngineSetup* setup) {
  // Supplies the border cells and the shared empty record, which the loops below do not write.
  SetInitialPosition(p);
  // File -1 marks a piece as not yet placed; the test for a second king reads it.
  for (int id = 0; id < PIECE_ID_COUNT; ++id) p->koma[id].file = -1;
  if (setup->teban > 1) return -1;
  int used[9] = {};
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const EnginePieceCode code = setup->board[file][rank];
      p->ban[file][rank] = PIECE_ID_EMPTY;
      if (code == KomaNASHI) continue;
      if (!IsPieceCode(code)) return -1;
      const int kind = EngineBaseKind(code);
      int id;
      if (kind == EKOMA_OU) {
        id = EngineOwnerSide(code);
        if (p->koma[id].file != -1) return -1;  // a second king of one side
      } else {
        if (used[kind] >= PieceIdCount[kind]) return -1;
        // Ids are dealt in scan order, rank 1 first, so they can differ from the start table. For
        // the starting layout the golds on (4, 1), (6, 1), (4, 9) and (6, 9) get 6, 7, 8 and 9,
        // while StartBanTable has 6 on (6, 9).
        id = FirstPieceId[kind] + used[kind]++;
      }
      p->koma[id] = KomaRecord{static_cast<int8_t>(file), static_cast<int8_t>(rank), code};
      p->ban[file][rank] = static_cast<uint8_t>(id);
    }
  }
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
    const int held = setup->hands[0][kind] + setup->hands[1][kind];
    // Board and hands together may not exceed the set: three golds on the board and two in hand
    // make 5 > 4 and fail. This also keeps the ids dealt below inside the kind's range.
    if (used[kind] + held > PieceIdCount[kind]) return -1;
    p->mochigoma[0][kind] = setup->hands[0][kind];
    p->mochigoma[1][kind] = setup->hands[1][kind];
    for (int i = 0; i < held; ++i) {
      p->koma[FirstPieceId[kind] + used[kind]++] = KomaRecord{0, 0, static_cast<EnginePieceCode>(kind)};
    }
    // The rest of the set lies in the piece box.
    for (int n = used[kind]; n < PieceIdCount[kind]; ++n) {
      p->koma[FirstPieceId[kind] + n] = KomaRecord{-1, 0, static_cast<EnginePieceCode>(kind | EKOMA_GOTE)};
    }
  }
  p->teban = setup->teban;
  RebuildPawnTables(p);
  RebuildHandStacks(p);
  // A refused attack entry would leave a record incomplete, so it fails the whole build.
  return RebuildAttackTables(p) == 0 ? 0 : -1;
}

// Reads codes through the cell ids, so the ids themselves are lost: building from the result gives
// the same placement, hands and side to move, but perhaps other ids.
void ReadEngineSetup(const EnginePosition* p, EngineSetup* setup) {
  std::memset(setup, 0, sizeof(*setup));
  for (int file = 1; file <= 9; ++file) {
    for (int rank = 1; rank <= 9; ++rank) {
      setup->board[file][rank] = p->koma[p->ban[file][rank]].code;
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) setup->hands[side][kind] = p->mochigoma[side][kind];
  }
  setup->teban = p->teban;
}
