// VQF records (read only): their own header layout, a board of bar rows or
// compact rows, the two hands, and bar-indented move lines. The reader is
// KifuRecord::ReadVqf.
#pragma once

#include "records/kifu_position.h"
#include "records/kifu_stream.h"
#include "records/text_string.h"

// The next line whose first byte is not "#" (empty lines included), with
// trailing blanks removed. 0, or -1 at the end of input.
int ReadVqfLine(KifuInputStream& in, TextString& line);

// Nine board rows, rank 1 first, each a bar row ("|" and nine cells of three
// bytes) or a compact row (":" and one byte per square, files 9 to 1), then
// the two pieces-in-hand lines. 0, or -1 on any defect.
int ReadVqfBoard(KifuInputStream& in, KifuPosition& position);
