#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, one after another, each from
# its seed corpus (fuzz/corpus/<target>/) and its dictionary (fuzz/<target>.dict) when it has
# one. What a target finds (a crash, a failed check, an input slower than FUZZ_TIMEOUT seconds,
# memory beyond FUZZ_RSS_MB) is kept under <build>/findings/ and fails the run.
# Usage: scripts/run_fuzz.sh [build-dir]. FUZZ_SECONDS: seconds per target (default 60, 20 on a
# machine with two cores or fewer).
set -euo pipefail
build=${1:-build/fuzz}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${FUZZ_SECONDS:-}" ]; then
  if [ "$(nproc)" -le 2 ]; then FUZZ_SECONDS=20; else FUZZ_SECONDS=60; fi
fi
shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets under $build/fuzz"; exit 1; }
mkdir -p "$build/findings"
failed=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"  # grows from run to run; the seeds stay as committed
  mkdir -p "$corpus"
  options=(-max_total_time="$FUZZ_SECONDS" -timeout="${FUZZ_TIMEOUT:-10}"
           -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -artifact_prefix="$build/findings/$name-"
           -print_final_stats=1)
  [ -f "$source_dir/fuzz/$name.dict" ] && options+=(-dict="$source_dir/fuzz/$name.dict")
  seeds=()
  [ -d "$source_dir/fuzz/corpus/$name" ] && seeds=("$source_dir/fuzz/corpus/$name")
  log="$build/findings/$name.log"
  if "$target" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: ${runs:-?} executions in ${FUZZ_SECONDS}s, no finding"
  else
    echo "$name: FINDING (log: $log)"
    grep -a -E 'ERROR|check failed|Test unit written' "$log" | head -5 || true
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]}"
  exit 1
fi
