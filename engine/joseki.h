// The opening book: loading a book file, the key of a position, looking a
// position up and choosing one of its moves by level weights and strategy
// masks. The file layout and its reader live in engine/book.
#pragma once

#include <cstdint>

#include "engine/book/book_file.h"
#include "engine/engine_position.h"
#include "engine/engine_state.h"

// A loaded book: the file's bucket table, records and moves.
struct JosekiBook {
  kvs::book::BookImage image;
};

// Results of JosekiInit.
constexpr int JOSEKI_LOADED = 0;
constexpr int JOSEKI_CANNOT_OPEN = 1;
constexpr int JOSEKI_NOT_BOOK = 2;
constexpr int JOSEKI_NO_MEMORY = 3;

// Weights of move levels 0..3: the game move and the dojo move. A level-3
// move is never chosen.
constexpr int JosekiLevelWeights[2][4] = {{20, 10, 1, 0}, {20, 10, 5, 0}};
constexpr int JOSEKI_WEIGHTS_GAME = 0;
constexpr int JOSEKI_WEIGHTS_DOJO = 1;

// Bit 30 of an attribute: the move suits the yagura-only mode.
constexpr uint32_t JOSEKI_YAGURA_ONLY = 0x40000000;

// Loads a "JoSeKi3" or "JoSeKi2" file. A file whose counts or ranges do not
// fit its size, or with no buckets, is no book; one that ends inside its
// records keeps the whole records before the cut. *book is null unless the
// result is JOSEKI_LOADED.
int JosekiInit(const char* path, JosekiBook** book);
// Null is accepted.
void JosekiFree(JosekiBook* book);

// The 45-byte encoding of a position seen from the side to move.
constexpr int JOSEKI_ENCODING_SIZE = 45;
void JosekiEncodePosition(const EnginePosition* position, uint8_t out[JOSEKI_ENCODING_SIZE]);
void JosekiHashPosition(const uint8_t encoding[JOSEKI_ENCODING_SIZE], uint32_t* key0, uint32_t* key1);
void JosekiKey(const EnginePosition* position, uint32_t* key0, uint32_t* key1);

// The number of moves stored for the position (0 when none); when found the
// outs (when not null) point at its first move code and attribute.
int JosekiLookup(JosekiBook* book, const EnginePosition* position, uint16_t** codes,
                 uint32_t** attributes);

// A decoded book move: from file 0 for a drop, whose from rank is the kind.
kvs::book::BookMove JosekiDecodeMove(uint16_t code);

// Draws one of the position's book moves: eligible by the mask (0x1fffff:
// all; the yagura-only bit: the marked moves when there are any; else those
// sharing a strategy bit, or all when none does), weighted by level, and
// only among moves that are legal in the position. 1 with the generated
// move record in *move and its attribute (bit 30 turned into bit 0) in
// *attribute when given; 0 when the book offers nothing playable.
int JosekiChoose(EngineState& state, JosekiBook* book, const EnginePosition* position,
                 const int weights[4], EngineMove* move, uint32_t* attribute, uint32_t mask);
