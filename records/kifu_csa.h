// CSA records: statements split from lines, move statements, and the
// position block of the writer. The record readers and writers themselves
// are members of KifuRecord.
#pragma once

#include "records/kifu_analysis.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/kifu_stream.h"
#include "records/text_string.h"

// The next statement of the input: lines are split at ",", statements are
// trimmed, and empty ones and comments ("'") are passed over; a line that
// begins with "'" is a comment as a whole. rest holds the
// unread rest of the current line between calls; it belongs to one reading
// and must be empty when a reading starts. False at the end of input.
bool SplitCsaLine(KifuInputStream& in, TextString& statement, TextString& rest);

// A move statement (+7776FU) or an end statement (%TORYO, %CHUDAN,
// %SENNICHITE) for the position. False when malformed or when the pieces do
// not fit the position; legality is not checked.
bool ParseCsaMove(const TextString& statement, const KifuPosition& position, KifuMove& move);

// Applies one header statement to the position: a board row P1 to P9,
// pieces placed by P+ or P- on squares or in a hand, or PI, the even start
// less the pieces its square-and-code pairs name (PI82HI22KA). Any other
// statement is left alone. A row too short for its nine cells changes
// nothing. False only for a PI pair that is malformed or does not name the
// piece on its square of the even start.
bool ApplyCsaPositionStatement(const TextString& statement, KifuPosition& position);

// The nine board rows, the pieces in hand and the side to move.
void WriteCsaBoard(const KifuPosition& position, KifuOutputStream& out);

// The line of one move: the move statement with its time and analysis, or
// the end statement of a special move (nothing for the types without one).
void WriteCsaMove(const KifuMove& move, int seconds, const KifuAnalysis* analysis,
                  KifuOutputStream& out);
