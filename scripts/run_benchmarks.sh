#!/usr/bin/env bash
# Runs the benchmarks that bench/table.txt names and prints one table: for each row this
# library's median, the peer's median from the same run of the same program, their ratio and the
# goal, met or missed.
#
#   scripts/run_benchmarks.sh [build-dir]
#
# A Windows build dir works too: its programs lie in bin/ as .exe files and run under Wine
# (scripts/wine-run.sh); `make bench-windows` runs it so with bench/table-windows.txt.
#
# Each program runs once for its single-threaded rows, pinned to one CPU, and once for its
# threaded rows, pinned to the eight idlest (fewer on a smaller machine), with the repetitions
# of all its benchmarks interleaved at random so that a burst of load elsewhere hits both sides
# of a row. Single-threaded figures are CPU time, threaded ones wall time per item across all
# threads, and a name written "wall:Name" in the table takes wall time (a peer that runs as a
# program of its own spends its time outside the benchmark's process); "counter:NAME:Name" takes
# the benchmark's own figure NAME, for a benchmark that times both sides of a row itself (with a
# counter "ratio", ours over the peer's per repetition, the row's ratio is the median of those).
#
# Environment: BENCH_REPETITIONS (5), BENCH_MIN_TIME (seconds per repetition, 0.2), BENCH_CPU
# (the CPU for single-threaded rows, default the idlest one), BENCH_CPUS (the CPUs for threaded
# rows, default the eight idlest), BENCH_TABLE (default bench/table.txt), BENCH_NO_PIN=1 to run
# unpinned. The JSON of every run stays under <build-dir>/bench/results.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/default}
table=${BENCH_TABLE:-$root/bench/table.txt}
repetitions=${BENCH_REPETITIONS:-5}
min_time=${BENCH_MIN_TIME:-0.2}
results="$build/bench/results"
cpus=$(nproc)
# The CPUs that were idlest over half a second, idlest first, from this process's own set.
idlest=$(python3 - <<'EOF'
import os, time
def idle():
    ticks = {}
    for line in open("/proc/stat"):
        name, *values = line.split()
        if name.startswith("cpu") and name != "cpu":
            ticks[int(name[3:])] = int(values[3]) + int(values[4])
    return ticks
allowed = os.sched_getaffinity(0)
before = idle()
time.sleep(0.5)
after = idle()
order = sorted((c for c in after if c in allowed), key=lambda c: before.get(c, 0) - after[c])
print(",".join(map(str, order)))
EOF
)
single_cpu=${BENCH_CPU:-${idlest%%,*}}
multi_cpus=${BENCH_CPUS:-$(cut -d, -f1-8 <<<"$idlest")}

[ -d "$build/bench" ] || { echo "no benchmark programs under $build/bench" >&2; exit 1; }
rm -rf "$results"
mkdir -p "$results"

# The plan: one line per program and kind of row, "program<TAB>single|threads<TAB>filter".
plan=$(python3 - "$table" <<'EOF'
import re, sys
groups = {}
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.strip()
    if not line or line.startswith("#"):
        continue
    cells = [c.strip() for c in line.split("|")]
    if len(cells) != 6:
        sys.exit(f"bench table: expected 6 cells in: {line}")
    _, program, ours, peer, _, _ = cells
    for name in (ours, peer):
        if name == "-":
            continue
        name = re.sub(r"^(wall:|rss:|counter:[^:]+:)", "", name)
        kind = "threads" if "/threads:" in name else "single"
        groups.setdefault((program, kind), set()).add(name.split("/")[0])
for (program, kind), names in sorted(groups.items()):
    names = "|".join(sorted(re.escape(n) for n in names))
    print(f"{program}\t{kind}\t^({names})(/|$)")
EOF
)

# LTTng-UST's enabled tracepoints need a session daemon: the one that runs already, or one of
# our own (user space only), with an in-memory session in overwrite mode, when the tools are
# installed and a daemon can run here.
lttng_home=
sessiond=
session=
stop_lttng() {
  [ -z "$session" ] || lttng destroy "$session" >/dev/null 2>&1 || true
  if [ -n "$sessiond" ]; then
    kill "$sessiond" 2>/dev/null || true
    wait "$sessiond" 2>/dev/null || true
  fi
  [ -z "$lttng_home" ] || rm -rf "$lttng_home"
  session= sessiond= lttng_home=
}
trap stop_lttng EXIT
if grep -q 'Lttng' <<<"$plan" && command -v lttng-sessiond >/dev/null && command -v lttng >/dev/null; then
  daemon="the session daemon that runs already"
  if ! lttng list >/dev/null 2>&1; then
    lttng_home=$(mktemp -d /tmp/tolvane-bench-lttng-XXXXXX)
    export LTTNG_HOME=$lttng_home
    lttng-sessiond --no-kernel >"$lttng_home/sessiond.log" 2>&1 &
    sessiond=$!
    daemon="session daemon $sessiond"
    for _ in $(seq 50); do
      kill -0 "$sessiond" 2>/dev/null || break
      lttng list >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  if lttng create "tolvane-bench-$$" --snapshot >/dev/null 2>&1 && session="tolvane-bench-$$" &&
    lttng enable-event -s "$session" -u tolvane_bench:one_argument,tolvane_bench:two_arguments \
      >/dev/null 2>&1 &&
    lttng start "$session" >/dev/null 2>&1; then
    echo "LTTng-UST: $daemon, in-memory session $session started"
  else
    echo "LTTng-UST: no session daemon could run here; its enabled rows are not available"
    stop_lttng
  fi
fi

echo "Running on $cpus CPUs: single-threaded rows on CPU $single_cpu, threaded rows on $multi_cpus;" \
  "$repetitions repetitions of ${min_time}s, medians"
while IFS=$'\t' read -r program kind filter; do
  [ -n "$program" ] || continue
  binary="$build/bench/$program"
  runner=()
  if [ ! -x "$binary" ] && [ -f "$build/bin/$program.exe" ]; then
    binary="$build/bin/$program.exe"
    runner=(bash "$root/scripts/wine-run.sh")
  fi
  if [ ! -f "$binary" ] || { [ ${#runner[@]} -eq 0 ] && [ ! -x "$binary" ]; }; then
    echo "  $program: not built" >&2
    continue
  fi
  pin=()
  if [ -z "${BENCH_NO_PIN:-}" ]; then
    if [ "$kind" = single ]; then pin=(taskset -c "$single_cpu"); else pin=(taskset -c "$multi_cpus"); fi
  fi
  echo "  $program ($kind)"
  "${pin[@]}" "${runner[@]}" "$binary" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_min_time="$min_time" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    >"$results/$program.$kind.json" 2>"$results/$program.$kind.log" ||
    echo "  $program ($kind) failed: see $results/$program.$kind.log" >&2
done <<<"$plan"

python3 - "$table" "$results" "$cpus" <<'EOF'
import glob, json, os, re, sys

table, results, cpus = sys.argv[1], sys.argv[2], sys.argv[3]
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
medians, walls, noise, errors, peaks, counters = {}, {}, {}, {}, {}, {}
for path in glob.glob(os.path.join(results, "*.json")):
    program = os.path.basename(path).split(".")[0]
    try:
        data = json.load(open(path))
    except ValueError:
        continue
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors[(program, name)] = b.get("error_message", "error")
            continue
        field = "real_time" if "/real_time" in name else "cpu_time"
        # A benchmark's own figures (user counters), by "counter:NAME:Benchmark" in the table.
        own = {k: v for k, v in b.items() if isinstance(v, (int, float)) and not isinstance(v, bool) and k not in (
            "family_index", "per_family_instance_index", "repetitions", "repetition_index",
            "threads", "iterations", "real_time", "cpu_time")}
        if b.get("aggregate_name") == "median":
            medians[(program, name)] = b[field] * scale[b["time_unit"]]
            walls[(program, name)] = b["real_time"] * scale[b["time_unit"]]
            if "peak_rss" in b:
                peaks[(program, name)] = b["peak_rss"]
            for k, v in own.items():
                counters[(program, f"counter:{k}:{name}")] = v
        elif b.get("aggregate_name") == "cv":
            noise[(program, name)] = b[field]
            for k, v in own.items():
                noise[(program, f"counter:{k}:{name}")] = v

def figure(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.3g} ns" if ns < 10 else f"{ns:.1f} ns"

def size(count):
    return f"{count / 2**20:.1f} MiB"

def look(program, name):
    if name == "-":
        return None, None
    if name.startswith("rss:"):
        key = (program, name[4:])
        if key in peaks:
            return peaks[key], None
        return None, errors.get(key, "not measured")
    if name.startswith("counter:"):
        key = (program, name)
        if key in counters:
            return counters[key], None
        return None, errors.get((program, name.split(":", 2)[2]), "not measured")
    if name.startswith("wall:"):
        name = name[5:]
        key = (program, name)
        if key in walls:
            return walls[key], None
        return None, errors.get(key, "not measured")
    if (program, name) in medians:
        return medians[(program, name)], None
    message = errors.get((program, name), "not measured")
    return None, message

rows = [("row", "ours", "peer", "ratio", "goal", "result", "noise")]
counts = {"met": 0, "missed": 0, "no goal": 0, "not available": 0}
notes = []
for line in open(table, encoding="utf-8"):
    line = line.strip()
    if line.startswith("## "):
        rows.append((f"**{line[3:]}**", "", "", "", "", "", ""))
        continue
    if not line or line.startswith("#"):
        continue
    row, program, ours, peer, per, goal = [c.strip() for c in line.split("|")]
    per = float(per)
    ours_ns, ours_error = look(program, ours)
    peer_ns, peer_error = look(program, peer)
    plain = lambda n: n if n.startswith("counter:") else n.removeprefix("wall:").removeprefix("rss:")
    cv = [noise[(program, plain(n))] for n in (ours, peer) if (program, plain(n)) in noise]
    # Both sides from one benchmark that also reports their ratio in every repetition: the
    # median of those ratios, and their spread as the noise.
    paired = None
    if ours.startswith("counter:") and peer.startswith("counter:"):
        bench = ours.split(":", 2)[2]
        key = (program, f"counter:ratio:{bench}")
        if bench == peer.split(":", 2)[2] and key in counters:
            paired = counters[key]
            cv = [noise[key]] if key in noise else cv
    spread = f"{100 * max(cv):.1f}%" if cv else ""
    shown = size if ours.startswith("rss:") else figure
    ours_text = shown(ours_ns / per) if ours_ns is not None else "not available"
    peer_text = shown(peer_ns / per) if peer_ns is not None else ("-" if peer == "-" else "not available")
    for error in (ours_error, peer_error):
        if error and error.startswith("not available"):
            notes.append(f"{row}: {error}")
    ratio_text, result = "", "no goal"
    speedup = re.fullmatch(r">=\s*([\d.]+)x", goal) or goal == "-x"
    if ours_ns is not None and peer_ns is not None:
        ratio = peer_ns / ours_ns if speedup else ours_ns / peer_ns
        if paired:
            ratio = 1 / paired if speedup else paired
        ratio_text = f"{ratio:.1f}x" if speedup else f"{ratio:.2f}"
    absolute = re.fullmatch(r"<\s*([\d.]+)\s*ns", goal)
    bound = re.fullmatch(r"(<=|<)\s*([\d.]+)", goal)
    if absolute:
        result = ("met" if ours_ns / per < float(absolute.group(1)) else "missed") if ours_ns is not None else "not available"
    elif goal == "-x" or speedup or bound:
        if ours_ns is None or peer_ns is None:
            result = "not available"
        elif goal == "-x":
            result = "no goal"
        elif speedup:
            result = "met" if ratio >= float(speedup.group(1)) else "missed"
        else:
            limit = float(bound.group(2))
            result = "met" if (ratio <= limit if bound.group(1) == "<=" else ratio < limit) else "missed"
    elif goal not in ("-", "-x"):
        sys.exit(f"bench table: unknown goal '{goal}' in row '{row}'")
    if result == "no goal" and (ours_ns is None or (peer != "-" and peer_ns is None)):
        result = "not available"
    counts[result] += 1
    rows.append((row, ours_text, peer_text, ratio_text, goal, result, spread))

widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
def show(r):
    return "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print()
print(show(rows[0]))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows[1:]:
    print(show(r))
print()
print(f"{cpus} CPUs. ratio: our median over the peer's (\"Nx\": the peer's over ours); "
      "noise: the larger coefficient of variation of the two.")
print(", ".join(f"{n} {k}" for k, n in counts.items()))
for note in notes:
    print(f"  {note}")
EOF
