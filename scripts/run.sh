#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJ_BUILD_TESTS=OFF -DDJ_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
exec ./build/dj-tavrel
