#!/usr/bin/env bash
# Runs every benchmark program of a build, each against the peer a user would pick instead, and
# prints the medians of five repetitions. Usage: scripts/run_benchmarks.sh [build-dir]
set -euo pipefail
build=${1:-build/default}
shopt -s nullglob
programs=("$build"/bench/*_bench)
[ ${#programs[@]} -gt 0 ] || { echo "no benchmark programs under $build/bench"; exit 1; }
for program in "${programs[@]}"; do
  echo "== $(basename "$program")"
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true --benchmark_filter="${BENCHMARK_FILTER:-.}" |
    grep -E 'median|^Benchmark|^-' || true
done
