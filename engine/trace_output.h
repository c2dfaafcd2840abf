// The diagnostic sink and the dumps of moves and positions formatted for it.
// The sink writes nothing; the texts are formed into caller buffers so that
// their wording can be checked.
#pragma once

#include <cstddef>

#include "engine/engine_position.h"

// printf-style trace sink: writes nothing anywhere and returns 0.
int TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each formatter writes its text, NUL-terminated and cut to fit, into
// out[0 .. size - 1] and returns the length of the full text (as snprintf).
// A move: mark, destination, piece, promotion, then "打" or the source.
int FormatTraceMove(const EngineMove* move, char* out, size_t size);
// The position as a board diagram with both hands.
int FormatTraceBoard(const EnginePosition* position, char* out, size_t size);
// The position in the tag form of the position files.
int FormatTracePositionTags(const EnginePosition* position, char* out, size_t size);

// The dumps: format, then pass the text to TraceLog.
void TraceMove(const EngineMove* move);
void TraceBoard(const EnginePosition* position);
void TracePositionTags(const EnginePosition* position);
