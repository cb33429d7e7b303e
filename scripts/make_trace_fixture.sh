#!/usr/bin/env bash
# Makes tests/trace_files/data/trace-wine.* again: the Windows build's probe saves a trace file
# under Wine (trace-wine.trace.gz), and the Windows build's program writes what it shows of it in
# UTC (trace-wine.show) and its CSV export (trace-wine.csv). The Linux suite and the Windows
# suite then read the file and must give those bytes. Run from the repository's top folder after
# `make windows`; commit the three files it writes.
set -euo pipefail
top=$(pwd)
bin=${1:-$top/build/windows/bin}
data=$top/tests/trace_files/data
run() { bash "$top/scripts/wine-run.sh" "$@"; }
for program in tolvane.exe trace_file_probe.exe; do
  [ -f "$bin/$program" ] || { echo "no $bin/$program: run make windows first" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$data"
cd "$scratch"
export TZ=UTC LC_ALL=C.UTF-8
run "$bin/trace_file_probe.exe" wine.trace
run "$bin/tolvane.exe" trace show wine.trace >"$data/trace-wine.show"
run "$bin/tolvane.exe" trace export wine.trace --format csv wine.csv >/dev/null
cp wine.csv "$data/trace-wine.csv"
gzip -9n -c wine.trace >"$data/trace-wine.trace.gz"
echo "wrote $data/trace-wine.trace.gz, trace-wine.show, trace-wine.csv"
