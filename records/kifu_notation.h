// Move text in relative notation: writing a move with the words that tell
// like pieces apart, and reading such a text back into a move.
#pragma once

#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/text_string.h"

// Word bits of KifuMove::GetText, written in this order when set.
constexpr int MOVE_WORD_MIGI = 0x001;    // 右
constexpr int MOVE_WORD_HIDARI = 0x002;  // 左
constexpr int MOVE_WORD_NAKA = 0x004;    // 中
constexpr int MOVE_WORD_YORU = 0x008;    // 寄
constexpr int MOVE_WORD_AGARU = 0x010;   // 上
constexpr int MOVE_WORD_HIKU = 0x020;    // 引
constexpr int MOVE_WORD_SUGU = 0x040;    // 直
constexpr int MOVE_WORD_YUKU = 0x080;    // 行
constexpr int MOVE_WORD_UTSU = 0x100;    // 打

// The words that single the move out among the moves of the same piece to
// the same square in the position before it (0 when none are needed).
int MoveTextWords(const KifuPosition& position, const KifuMove& move);

// The move's text on the position before it: KifuMove::GetText with the
// words of MoveTextWords.
int WriteMoveText(const KifuPosition& position, const KifuMove& move, int prev_to_file,
                  int prev_to_rank, TextString& out);

// Reads the move whose side mark is at line[index]. On success the move is
// complete, index points behind the text and the ASCII blanks after it (at
// the "(" of a time, which is read into seconds but not skipped) and the
// answer is true. On failure move, index and seconds are unchanged.
bool ParseKi2Move(KifuMove& move, const KifuPosition& position, int prev_to_file, int prev_to_rank,
                  const TextString& line, int& index, int& seconds);

// The seconds of a time field "(m:ss...)" after optional blanks: minutes and
// seconds are read as the digits written, whatever their width; 0 when no
// field follows. Reads only up to the NUL.
int ReadMoveSeconds(const char* p);
