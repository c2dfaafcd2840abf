// The monotonic clock of the engine and the programs around it. <chrono> does
// not build with the program's execution character set, so this reads
// clock_gettime.
#pragma once

#include <cstdint>

// Microseconds of the monotonic clock, for measurements finer than a
// millisecond.
int64_t MonotonicUs();

// Milliseconds of the monotonic clock.
inline int64_t MonotonicMs() { return MonotonicUs() / 1000; }
