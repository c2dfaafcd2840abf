// Strategies (senkei): the numbers, the strategy bit sets and the choice of
// the side to move's strategy at the start of a think.
#pragma once

#include <cstdint>

#include "engine/engine_position.h"
#include "engine/engine_state.h"

constexpr int SENKEI_COUNT = 32;

// Strategy numbers with a rule of their own.
enum Senkei : int {
  SENKEI_UNDECIDED = 0,
  SENKEI_YAGURA = 1,
  SENKEI_KAKUGAWARI = 2,
  SENKEI_SHIKEN_MINO = 3,
  SENKEI_MUKAI_BISHA = 4,
  SENKEI_FUNAGAKOI_KYUSEN = 5,
  SENKEI_AIFURI_KINMUSOU = 6,
  SENKEI_HIDARI_MINO = 7,
  SENKEI_IBI_ANAGUMA = 8,
  SENKEI_FURI_ANAGUMA = 9,
  SENKEI_NAKAZUMAI = 10,
  SENKEI_SUJICHIGAI_KAKU = 11,
  SENKEI_NIMAI_UWATE = 12,
  SENKEI_NIMAI_SHITATE = 13,
  SENKEI_HISHA_UWATE = 14,
  SENKEI_HISHA_SHITATE = 15,
  SENKEI_KAKU_UWATE = 16,
  SENKEI_RIKISEN_NAKABISHA = 17,
  SENKEI_MIGI_GYOKU = 18,
  SENKEI_FURI_ANA_38KIN = 19,
  SENKEI_HIDARI_GINKAN = 21,
  SENKEI_SHIN_YAGURA = 31,
};

// A set of strategies: bit n - 1 stands for strategy n.
using SenkeiMask = uint32_t;

constexpr SenkeiMask SENKEI_MASK_ANY = 0x1fffff;          // strategies 1..21
constexpr SenkeiMask SENKEI_MASK_YAGURA_ONLY = 0x40000000;  // strategy 31
constexpr SenkeiMask SenkeiBit(int senkei) { return senkei >= 1 && senkei <= 32 ? 1u << (senkei - 1) : 0u; }

// Trace names (CP932), "----" for the numbers without a strategy.
extern const char* const SenkeiName[SENKEI_COUNT];

// How a side plays its rook.
enum RookStyle : int { IBISHA = 0, FURIBISHA = 1, NAKABISHA = 2 };

// The side to move's strategy for this think: keeps, revises or chooses it
// from the position, the side's book mask (attribute of its last book move),
// its current strategy and its setting mask. Draws random numbers only.
int ChooseSenkei(EngineState& state, const EnginePosition* position, SenkeiMask book_mask, int current, SenkeiMask setting_mask);

// One strategy at random among those in both mask and filter, else among
// those in mask alone; 0 (and no draw) when mask names none.
int PickSenkeiFromMask(EngineState& state, SenkeiMask mask, SenkeiMask filter);

// The fresh choices by the rooks. All look at the side to move except
// PickSenkeiNoRook, which is given the side.
int PickSenkeiNoRook(const EnginePosition* position, int side);
int PickSenkeiIbishaVsIbisha(const EnginePosition* position, SenkeiMask setting_mask);
int PickSenkeiIbishaVsFuribisha(EngineState& state, const EnginePosition* position, SenkeiMask setting_mask);
int PickSenkeiFuribishaVsIbisha(EngineState& state, const EnginePosition* position);
int PickSenkeiAifuribisha(EngineState& state, const EnginePosition* position);

// The rook style of a side from its king square and rook file (0: no rook
// on the board), on absolute board files and ranks.
RookStyle ClassifyRookStyle(int side, int king_file, int king_rank, int rook_file);

// The piece code on square fr (file digit, rank digit) seen from side: for
// side 1 the board square (10 - f, 10 - r). KomaNASHI when empty.
EnginePieceCode CodeSeenFrom(const EnginePosition* position, int side, int fr);
