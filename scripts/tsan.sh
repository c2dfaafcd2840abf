#!/usr/bin/env bash
# Builds the tests of the threads, message targets and the computer-player
# thread with ThreadSanitizer in build/tsan and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKVS_TSAN=ON -DKVS_WERROR=ON -DKVS_TESTS=ON
cmake --build build/tsan -j"${KVS_JOBS:-$(nproc)}" --target platform_thread_tests computer_call_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# Some kernels randomise addresses more than ThreadSanitizer accepts; run
# without address randomisation where setarch allows it.
run() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}
run build/tsan/tests/platform/threads/platform_thread_tests
run build/tsan/tests/app/computer/computer_call_tests
