// The engine's position record, its move record, the constant tables through
// which engine code walks the board, and the per-square attack records with
// the operations that build them from scratch.
#pragma once

#include <array>
#include <cstdint>

struct EngineState;

// ---------------------------------------------------------------------------
// Piece codes

// One byte: kind in bits 0..3, promoted 0x10, owner 0x20 (sente) or 0x40 (gote).
using EnginePieceCode = uint8_t;

constexpr EnginePieceCode KomaNASHI = 0;  // no piece
constexpr EnginePieceCode EKOMA_HI = 1;   // rook
constexpr EnginePieceCode EKOMA_KA = 2;   // bishop
constexpr EnginePieceCode EKOMA_KI = 3;   // gold
constexpr EnginePieceCode EKOMA_GI = 4;   // silver
constexpr EnginePieceCode EKOMA_KE = 5;   // knight
constexpr EnginePieceCode EKOMA_KY = 6;   // lance
constexpr EnginePieceCode EKOMA_FU = 7;   // pawn
constexpr EnginePieceCode EKOMA_OU = 8;   // king
constexpr EnginePieceCode EKOMA_NARI = 0x10;
constexpr EnginePieceCode EKOMA_SENTE = 0x20;
constexpr EnginePieceCode EKOMA_GOTE = 0x40;
constexpr EnginePieceCode EKOMA_OWNERS = 0x60;
// A wall cell: both owner bits and kind 9, which has no moves.
constexpr EnginePieceCode EKOMA_WALL = 105;

// Kind of a code: owner bits masked off, promotion kept (0..23 for pieces,
// 9 for the wall). Tables indexed by kind have 32 rows, so any byte is safe.
inline int EngineKind(EnginePieceCode code) { return code & 0x1F; }
// Kind without the promotion bit (1..8 for pieces).
inline int EngineBaseKind(EnginePieceCode code) { return code & 0x0F; }
// Owner bit of side 0 (sente) or 1 (gote).
inline EnginePieceCode EngineSideBit(int side) { return side == 0 ? EKOMA_SENTE : EKOMA_GOTE; }
// Side of a piece code: 0 when it carries the sente bit, else 1.
inline int EngineOwnerSide(EnginePieceCode code) { return (code & EKOMA_SENTE) != 0 ? 0 : 1; }
// True when the code carries side's owner bit (the wall does for both sides).
inline bool IsOwnedBy(EnginePieceCode code, int side) { return (code & EngineSideBit(side)) != 0; }

// ---------------------------------------------------------------------------
// Piece ids

constexpr int PIECE_ID_COUNT = 40;  // ids 0..39: the pieces of one set
constexpr int PIECE_ID_EMPTY = 40;  // stands in every empty cell
constexpr int PIECE_ID_WALL = 41;   // ids 41..80: the wall cells
constexpr int PIECE_RECORD_COUNT = 81;

// By base kind 1..8 (index 0 unused): first id and number of ids of the kind.
extern const uint8_t FirstPieceId[9];
extern const uint8_t PieceIdCount[9];
// By id 0..40: base kind of the id (0 for id 40).
extern const uint8_t PieceIdKind[41];
// By id 0..40: the key by which attacker lists are sorted (depends on the id
// only, not on promotion).
extern const uint8_t AttackerRank[41];

// ---------------------------------------------------------------------------
// Directions and move tables

// (file step, rank step) of directions 0..7; d and d ^ 2 are opposite.
extern const int8_t RayDirections[8][2];
// Indexed by 4 + 3 * file step + rank step (steps -1..1): direction, -1 for
// the null step.
extern const int8_t StepDirection[9];

// Direction of the board step (file step, rank step) in the frame of side's
// pieces (rank step negated for gote): 3 is always forward, 1 backward.
inline int OwnerFrameDirection(int side, int file_step, int rank_step) {
  return StepDirection[4 + 3 * file_step + (side == 0 ? rank_step : -rank_step)];
}

struct PieceMove {
  int8_t file_step;
  int8_t forward;  // toward the enemy camp
  uint8_t slides;
};
struct PieceMoveRow {
  uint8_t count;
  PieceMove moves[8];
};
// By kind 0..31: the moves of a piece of that kind.
extern const std::array<PieceMoveRow, 32> PieceMoveTable;
// By kind 0..31 and direction in the owner's frame: 0 no move, 1 one step,
// 2 slides.
extern const uint8_t DirectionReach[32][8];
// The piece id of each cell of the start position, [file][rank] 0..10.
extern const std::array<std::array<uint8_t, 11>, 11> StartBanTable;

// ---------------------------------------------------------------------------
// Records

constexpr int ATTACK_SLOTS = 18;  // id slots per side of an attack record

struct KomaRecord {
  int8_t file;  // 1..9 on the board, 0 in a hand, -1 not in the game
  int8_t rank;
  EnginePieceCode code;
};

// Per side: the direct attackers, then the x-ray attackers, each part sorted
// by (AttackerRank, id). Slots at total and beyond hold 0.
struct AttackRecord {
  uint8_t direct[2];
  uint8_t total[2];
  uint8_t ids[2][ATTACK_SLOTS];
};

// Ids of one side's tokins on the board, ascending; slots beyond count hold 0.
struct TokinList {
  uint8_t count;
  uint8_t ids[36];
};

// All fields are bytes, without padding, so a position compares with memcmp.
// Every slot without meaning (above a stack top, beyond a count) holds 0, and
// a piece in a hand has the record (0, 0, base kind), so that a move and its
// undo give back the same bytes.
struct EnginePosition {
  uint8_t teban;                   // side to move, 0 sente, 1 gote
  KomaRecord koma[PIECE_RECORD_COUNT];  // by id: 0..39 pieces, 40 empty, 41..80 walls
  uint8_t mochigoma[2][8];         // [side][base kind 1..7]
  uint8_t fuRank[2][10];           // [side][file 1..9]: rank of the unpromoted pawn, 0 none
  uint8_t mochiIds[PIECE_ID_COUNT];  // per kind, ids in either hand, bottom first
  AttackRecord attack[81];         // by square index
  uint8_t ban[11][11];             // [file][rank]: id of the cell
  uint8_t mochiCount[2];           // per side, non-pawn pieces in hand
  TokinList tokinList[2];
};

static_assert(sizeof(AttackRecord) == 40);
static_assert(sizeof(EnginePosition) == 1 + 243 + 16 + 20 + 40 + 81 * 40 + 121 + 2 + 74);

// Square index of per-square tables (file and rank 1..9): 0..80.
inline int SquareIndex(int file, int rank) { return 9 * (file - 1) + (rank - 1); }

// A move. The list links join generated moves into doubly linked lists.
struct EngineMove {
  int8_t from_x;  // 1..9; 0 a drop; -2 a pass
  int8_t from_y;
  int8_t to_x;
  int8_t to_y;
  uint8_t my_number;   // id of the mover (a drop: the id on top of its stack)
  uint8_t his_number;  // id of the captured piece, 40 none
  EnginePieceCode my_koma;   // code of the mover before the move
  EnginePieceCode his_koma;  // code of the captured piece, KomaNASHI none
  EngineMove* prev;
  EngineMove* next;
  int16_t value;  // owned by whoever fills the list
  uint8_t spare;
  uint8_t nari;   // 1 when the move promotes
};

constexpr int8_t MOVE_DROP = 0;
constexpr int8_t MOVE_PASS = -2;

// The pass record: no capture (his_number PIECE_ID_EMPTY), every other field
// 0.
constexpr EngineMove PassMove() {
  EngineMove m{};
  m.from_x = MOVE_PASS;
  m.his_number = PIECE_ID_EMPTY;
  return m;
}

// The pass record with both ids PIECE_ID_EMPTY, as the search's null move
// and its cleared mate threats carry it.
constexpr EngineMove PassMoveWithEmptyIds() {
  EngineMove m = PassMove();
  m.my_number = PIECE_ID_EMPTY;
  return m;
}

// ---------------------------------------------------------------------------
// Building positions

// The standard start position, sente to move.
void SetInitialPosition(EnginePosition* position);
// fuRank and tokinList from the board.
void RebuildPawnTables(EnginePosition* position);
// The mochiIds stacks and mochiCount from koma and mochigoma; surplus
// off-board pieces are marked absent.
void RebuildHandStacks(EnginePosition* position);
// Every attack record from the board. Returns the number of entries that did
// not fit into their record (0 for any position built from one set).
int RebuildAttackTables(EnginePosition* position);
// Adds the attacks of the piece (nothing when it is not on the board).
// Returns the number of entries that did not fit.
int AddPieceAttacks(EnginePosition* position, int id);

// Insert one attacker at its sorted place in the square's record; with the
// log flag the square's PlyAttackLog delta of the side is counted in the
// state. Returns 0, or 1 when the side's slots are full (nothing is written
// then).
int InsertDirectAttacker(EngineState& state, EnginePosition* position, int side, int file, int rank, int id, int log);
int InsertXrayAttacker(EngineState& state, EnginePosition* position, int side, int file, int rank, int id, int log);
// Removes the attacker from the side's entries of the square (either part);
// with the log flag the delta is counted down. Returns 1 when it was there.
int RemoveAttacker(EngineState& state, EnginePosition* position, int side, int file, int rank, int id, int log);

// A position described by its board and hands.
struct EngineSetup {
  EnginePieceCode board[10][10];  // [file][rank] 1..9 (index 0 unused), KomaNASHI empty
  uint8_t hands[2][8];            // [side][base kind 1..7]
  uint8_t teban;
};

// Builds a position from a setup: ids are handed out by kind in board order
// (rank outer, file inner), then to the pieces in hand (sente first); the
// rest of the set lies in the piece box. Returns 0, or -1 when the setup is
// refused (a code that is no piece, a second king of one side, more pieces of
// a kind than a set holds, a side to move other than 0 or 1); the position
// is unusable then.
int BuildEnginePosition(EnginePosition* position, const EngineSetup* setup);
// The board and hands of a position.
void ReadEngineSetup(const EnginePosition* position, EngineSetup* setup);

// ---------------------------------------------------------------------------
// Per-ply attack log (one per EngineState)

constexpr int PLY_ATTACK_LOG_PLIES = 40;

struct PlyAttackLogEntry {
  int8_t delta[2];  // per side: attacker entries added at this ply, net
  uint8_t file;
  uint8_t rank;
  PlyAttackLogEntry* older;
  PlyAttackLogEntry* newer;
};

// Clears every delta of the state's log, sets the squares' coordinates and
// SearchPly = 0.
void InitPlyAttackLog(EngineState& state);
