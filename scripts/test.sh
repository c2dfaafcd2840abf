#!/usr/bin/env bash
# Installs the build dependencies, builds everything with AddressSanitizer,
# UndefinedBehaviorSanitizer and warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKVS_SANITIZE=ON -DKVS_WERROR=ON -DKVS_TESTS=ON
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)"
