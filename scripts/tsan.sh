#!/usr/bin/env bash
# Builds the tests of the threads, message targets, the computer-player
# thread (on a scripted and on the real engine), a think stopped from
# another thread and the board view's queue
# with ThreadSanitizer in build/tsan and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKVS_TSAN=ON -DKVS_WERROR=ON -DKVS_TESTS=ON
cmake --build build/tsan -j"${KVS_JOBS:-$(nproc)}" --target platform_thread_tests computer_call_tests \
  computer_real_tests search_root_tests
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
# The real engine's game with ponder hits and misses, its think stopped,
# and the thread's end during a think and a mate search.
run build/tsan/tests/app/computer_real/computer_real_tests \
  --gtest_filter='ComputerRealTest.EvenGame*:ComputerRealTest.PonderHit*:ComputerRealTest.StoppedThink*:ComputerRealTest.Destructor*'
# A think stopped, and its budget changed, from another thread.
run build/tsan/tests/engine/search_root/search_root_tests --gtest_filter='ThinkStop.*'
# The board view's queue: closed while another thread posts to it, and its
# timers and timed boxes, under an X server. The design data it needs comes
# from a tool that runs on the toolkit's (uninstrumented) fonts: its reports
# do not fail the build, and the toolkit's libraries are passed over in the
# test itself.
TSAN_OPTIONS="exitcode=0" cmake --build build/tsan -j"${KVS_JOBS:-$(nproc)}" --target app_view_tests
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$PWD/tests/app/view/tsan_toolkit.supp" \
  run xvfb-run -a -s "-screen 0 1920x1440x24" build/tsan/tests/app/view/app_view_tests \
  --gtest_filter='*Closing*:*TimerControl*:TimedBox*'
