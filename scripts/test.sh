#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: in the normal
# build and under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(bash scripts/build_jobs.sh)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJ_BUILD_TESTS=ON -DDJ_BUILD_BENCH=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDJ_SANITIZE=ON -DDJ_BUILD_TESTS=ON -DDJ_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")

# The fuzz targets, a short run each: a crash or a broken guarantee fails the test command.
DJ_JOBS="$jobs" bash scripts/fuzz.sh "${DJ_FUZZ_SECONDS:-20}"
