#!/usr/bin/env bash
# Installs the build dependencies, builds kvshogi and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKVS_TESTS=OFF
cmake --build build/release -j"$(nproc)"
exec build/release/app/kvshogi "$@"
