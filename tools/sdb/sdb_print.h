// Board diagrams of formation tables for the kvsdb printer. The text is
// CP932, as every string literal of the program; the printer converts it for
// the terminal.
#pragma once

#include <string>

#include "tools/sdb/sdb_data.h"

namespace kvs::sdb {

// The strategy's name (CP932), "----" for the numbers without a strategy.
const char* StrategyName(int strategy);

// One row of a table as a 9×9 diagram seen from the owner: files 9..1 left to
// right, ranks 1..9 top to bottom, each value right-aligned in five columns.
// With base, the diagram shows table − base and writes '.' for no difference.
std::string FormatRow(const Table& table, int row, const Table* base);

// The heading and diagrams of the given rows (letters of kRowLetters) of one
// strategy and phase.
std::string FormatTable(const Table& table, int strategy, int phase, std::string_view rows,
                        const Table* base, int base_strategy);

}  // namespace kvs::sdb
