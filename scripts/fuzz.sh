#!/usr/bin/env bash
# Runs each fuzz target of a QW_FUZZ build for a bounded time.
set -euo pipefail
build=${1:-build-asan}
seconds=${FUZZ_SECONDS:-20}
status=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1 || {
    status=1
    tail -50 "$corpus.log"
  }
  grep -E "^(stat::number_of_executed_units|Done)" "$corpus.log" || true
  rm -rf "$corpus" "$corpus.log"
done
exit $status
