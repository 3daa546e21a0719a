#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: in the normal
# build and under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(bash scripts/build_jobs.sh)"
# The clock-bound audio tests (label "realtime") sleep nearly all the time: they run on
# their own after the others, several at once, so they neither load each other's CPU nor
# leave it idle for minutes.
rt_jobs=$(( jobs * 2 ))
run_tests() {
  local rc=0
  ctest --output-on-failure -j"$jobs" -LE realtime "$@" || rc=$?
  ctest --output-on-failure -j"$rt_jobs" -L realtime "$@" || rc=$?
  return "$rc"
}

# The benchmarks are not tests: leaving them out keeps the run well inside CI's time on a
# 2-core machine (configure with -DDJ_BUILD_BENCH=ON to build them).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJ_BUILD_TESTS=ON -DDJ_BUILD_BENCH=OFF \
  -DDJ_REALTIME_TOGETHER=ON
cmake --build build -j"$jobs"
(cd build && run_tests)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDJ_SANITIZE=ON -DDJ_BUILD_TESTS=ON -DDJ_BUILD_BENCH=OFF \
  -DDJ_REALTIME_TOGETHER=ON
cmake --build build-asan -j"$jobs"
# The kill drills test what the file system keeps after a SIGKILL, which the sanitizers do
# not change; they run once, in the normal build, where they take a fraction of the time.
(cd build-asan && run_tests -E '^test_kill_drills$')

# The fuzz targets, a short run each: a crash or a broken guarantee fails the test command.
# One target per core: each still runs its full time, the wall clock pays for half of them.
DJ_JOBS="$jobs" FUZZ_PARALLEL="${FUZZ_PARALLEL:-$jobs}" bash scripts/fuzz.sh "${DJ_FUZZ_SECONDS:-20}"
