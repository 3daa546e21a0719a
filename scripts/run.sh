#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the player and its tag-reading helper; the tests and benchmarks are test.sh's.
cmake --build build -j"$(bash scripts/build_jobs.sh)" --target dj-tavrel dj-tavrel-tagreader
exec ./build/dj-tavrel
