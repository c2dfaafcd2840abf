// Pieces of the angle-bracket VQK records and of the binary KVS game files
// that stand apart from the record object: the VQK tokenizer and tag
// readers, the VQK board writer and the KVS move-record reader.
#pragma once

#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/kifu_stream.h"

// Codes of ReadVqkToken: 0 to 31 are piece codes (0 the empty square "--"),
// 256 to 265 the tags and the two side words, and a number n comes as
// VQK_NUMBER + n.
constexpr int VQK_TEBAN = 256;
constexpr int VQK_TEBAN_END = 257;
constexpr int VQK_MOCHI_SENTE = 258;
constexpr int VQK_MOCHI_SENTE_END = 259;
constexpr int VQK_MOCHI_GOTE = 260;
constexpr int VQK_MOCHI_GOTE_END = 261;
constexpr int VQK_BAN = 262;
constexpr int VQK_BAN_END = 263;
constexpr int VQK_SENTE = 264;
constexpr int VQK_GOTE = 265;
constexpr int VQK_NUMBER = 266;
// Larger numbers come back as this one, so that no code overflows.
constexpr int VQK_NUMBER_MAX = 1000000;

// The code of the next token, -1 at the end of input.
int ReadVqkToken(KifuInputStream& in);
// Bodies of the tags, up to and including the closing tag: 0 or -1. The hand
// reader refuses counts beyond the full set of a kind.
int ReadVqkTeban(KifuInputStream& in, KifuPosition& position);
int ReadVqkHand(KifuInputStream& in, int side, KifuPosition& position);
int ReadVqkBoard(KifuInputStream& in, KifuPosition& position);
// Side to move, gote's hand, the board and sente's hand as tags.
void WriteVqkBoard(const KifuPosition& position, KifuOutputStream& out);

// KVS layout.
constexpr int KVS_HEADER_SIZE = 238;
constexpr int KVS_MOVE_SIZE = 16;

// Reads one 16-byte move record: its seconds (0 to 65535), or -1 when the
// input ended inside the record. The end code becomes the move type.
int ReadKvsMove(KifuInputStream& in, KifuMove& move);
