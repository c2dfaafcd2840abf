// The mate line check of the mate library, by the name the mate tests use.
#pragma once

#include "mate/tsume_line_check.h"

namespace matetest {

using ::CheckTsumeLine;

}  // namespace matetest
