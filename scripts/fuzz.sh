#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for the given
# number of seconds (default 20) from a fresh seed corpus. FUZZ_PARALLEL runs that many
# targets at once (default 1). Fails when any target finds a crash, a hang, a leak or a
# broken guarantee; the input that did it is kept under $out/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
parallel="${FUZZ_PARALLEL:-1}"
jobs="${DJ_JOBS:-$(bash scripts/build_jobs.sh)}"
targets=(config setlist adts waveform hotkey tag_reply)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDJ_BUILD_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j"$jobs"

out="${FUZZ_OUT:-build-fuzz/run}"
rm -rf "$out"
mkdir -p "$out/seeds" $out/findings
build-fuzz/fuzz/fuzz_make_corpus "$out/seeds"

export QT_QPA_PLATFORM=offscreen
# Leaks of a parser would grow the player's memory over a night of tag reads: they count.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"

run_one() {
  local t="$1"
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  # The seeds stay as made; what the run adds goes to its own corpus folder.
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/findings/$t/" "$out/corpus/$t" "$out/seeds/$t" >"$out/$t.log" 2>&1
}

failed=()
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    if ! wait "${pids[0]}"; then failed+=("${names[0]}"); fi
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then failed+=("${names[$i]}"); fi
done

for t in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/$t.log" | awk '{print $2}' || true)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$out/$t.log" | awk '{print $2}' || true)
  cov=$(grep -oE '(DONE|#[0-9]+).*cov: [0-9]+ ft: [0-9]+' "$out/$t.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  echo "fuzz_$t: ${execs:-?} runs, ${speed:-?} exec/s, ${cov:-no coverage line}"
done
if [ "${#failed[@]}" -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "fuzz_$t FAILED; its log: $out/$t.log"
    grep -E 'ERROR|broken guarantee|SUMMARY|Test unit written' "$out/$t.log" | head -8 || true
  done
  exit 1
fi
