// The header block shared by the KIF family of record files: key and value
// lines, the handicap line, hands and board diagram of a set-up position,
// the side to move, the players' names and comment lines.
#pragma once

#include "records/kifu_position.h"
#include "records/kifu_stream.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

class KifuRecord;

// The column header line that ends the header of a KIF file.
extern const char KifColumnHeader[];

// Appends one comment line, joined to what is there with CR LF.
void AppendKifComment(TextString& comment, const char* line);

// Removes the line feed that ends a line read and a lead byte left without
// its second byte before it: the line end never pairs with a lead byte, and
// text kept from the line never ends inside a character.
void DropKifLineEnd(TextString& line);

// The next significant line, trailing blanks removed: blank lines and "#"
// comment lines are skipped ("#%" directives are kept). 0, or -1 at the end
// of input.
int ReadKifLine(KifuInputStream& in, TextString& line);

// Reads the header block into a fresh tree's start position and header
// fields; "*" lines go to the root move's comment. 0 with the line that
// ended the block in line (empty at the end of input), or -1 when the block
// is malformed.
int ReadKifHeader(KifuInputStream& in, TextString& line, KifuMoveNode& root, KifuPosition& start,
                  TextString names[2], TextString& date, TextString& title, TextString& event,
                  TextStringList& extra);

// Reads the nine rows of a board diagram, first_row being rank 1. 0, or -1
// on a malformed row or an early end of input.
int ReadKifBoard(KifuInputStream& in, KifuPosition& position, const TextString& first_row);

// One diagram row of rank: the first "|" and nine cells of three bytes
// behind it ("v" for the second player, then a two-byte name), files 9 to
// 1. 0, or -1 when the row is short or a cell is unreadable.
int ReadKifBoardRow(const TextString& row, int rank, KifuPosition& position);

// The handicap code of a value of the handicap line (平手, 香落ち, ...,
// その他), or -1 when it names none.
int FindHandicapCode(const TextString& value);

// Sets the hand of side (0 or 1) from a pieces-in-hand value ("なし", or
// names each with an optional kanji count). The value is consumed. 0 or -1.
int ParseMochigoma(TextString& value, KifuPosition& position, int side);

// The handicap line and, unless the position is the standard start of its
// handicap, both hands, the diagram and the side to move.
void WriteKifPosition(const KifuPosition& position, KifuOutputStream& out);

// Date, title, event, the extra header pairs, the position block and the two
// name lines.
void WriteKifHeader(const KifuRecord& record, const KifuPosition& position, KifuOutputStream& out);
