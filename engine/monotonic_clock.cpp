/*
 * Folds a timespec's seconds and nanoseconds into one microsecond count.
 */
#include "engine/monotonic_clock.h"

#include <time.h>

int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widening before multiplying keeps the product 64-bit; 1999 ns truncates to 1.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
