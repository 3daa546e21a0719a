#!/usr/bin/env bash
# Prints how many compile jobs to run: one per core, but no more than the free memory holds
# (about 1.5 GiB per job, what the largest files need under the sanitizers).
set -euo pipefail
jobs="$(nproc)"
mem_kib="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)"
if [[ "${mem_kib:-}" =~ ^[0-9]+$ ]]; then
  by_mem=$(( mem_kib / 1572864 ))
  (( by_mem < 1 )) && by_mem=1
  (( by_mem < jobs )) && jobs="$by_mem"
fi
echo "$jobs"
