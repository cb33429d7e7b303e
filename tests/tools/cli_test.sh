#!/usr/bin/env bash
# The command-line program as a user meets it: its commands, its help, and its usage errors.
set -uo pipefail
tolvane=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/check.sh"

XDG_DATA_HOME="$scratch/data" "$tolvane" paths >"$scratch/paths" 2>"$scratch/err"
check "paths exits 0" test $? -eq 0
check "paths prints six lines" test "$(wc -l <"$scratch/paths")" -eq 6
check "paths names the configuration file" \
  grep -qxF "ncu-config-file	$scratch/data/Keldara/Automation/Talveros/ncu/NCUConfig.ini" "$scratch/paths"
check "paths creates nothing" test ! -e "$scratch/data"

"$tolvane" --help >"$scratch/help" 2>&1
check "--help exits 0" test $? -eq 0
check "--help lists the commands" grep -q "paths" "$scratch/help"

"$tolvane" --version >"$scratch/version" 2>&1
check "--version prints the version" grep -qE "^tolvane [0-9]+\.[0-9]+\.[0-9]+$" "$scratch/version"
"$tolvane" paths --help >"$scratch/help" 2>&1
check "a command's --help exits 0" test $? -eq 0
check "a command's --help shows its usage" grep -q "^usage: tolvane paths" "$scratch/help"

# Output that can't be written is a failure, with a message.
XDG_DATA_HOME="$scratch/data" "$tolvane" paths >/dev/full 2>"$scratch/err"
check "paths to a full device exits non-zero" test $? -ne 0
check "paths to a full device says why" grep -q "could not write" "$scratch/err"
# The reader is gone before the program starts; SIGPIPE ignored, as a daemon may have it.
(trap '' PIPE; (sleep 0.3; XDG_DATA_HOME="$scratch/data" exec "$tolvane" paths 2>"$scratch/err") | true)
check "paths into a closed pipe says why" grep -q "could not write" "$scratch/err"

# One record stays one line whatever bytes a path holds.
XDG_DATA_HOME="$scratch/a
b	c" "$tolvane" paths >"$scratch/paths" 2>&1
check "a newline in a path keeps six lines" test "$(wc -l <"$scratch/paths")" -eq 6
check "a newline and a tab in a path are escaped" \
  grep -qF 'ncu-dir	'"$scratch"'/a\nb\tc/Keldara' "$scratch/paths"

# Names from the user or the system stay on one line in every command's output.
odd="$scratch/odd
name"
printf '<configuration><environment><variable name="A" value="1&#10;2"/></environment></configuration>' >"$odd"
for command in "config" "holders" "procs" "distribute" "env"; do
  "$tolvane" $command "$odd" >"$scratch/out" 2>"$scratch/err"
  check "$command keeps a name with a newline on one line" \
    bash -c "! grep -qx 'name.*' '$scratch/out' '$scratch/err' && ! grep -qxF '$scratch/odd' '$scratch/out' '$scratch/err'"
done
check "env escapes a newline in a value" grep -qxF 'A=1\n2' "$scratch/out"

for args in "frobnicate" "--bogus" "" "paths extra" "--version extra"; do
  # shellcheck disable=SC2086
  "$tolvane" $args >"$scratch/out" 2>"$scratch/err"
  status=$?
  check "'$args' exits 2" test $status -eq 2
  check "'$args' prints usage on stderr only" grep -q "^usage: tolvane" "$scratch/err"
  check "'$args' prints nothing on stdout" test ! -s "$scratch/out"
done

# --trace and --level, before or after any command.
doc="$scratch/doc.xml"
printf '<commands><command name="SetTimeout" parameterCount="1" parameter1="7"/><command name="Bogus" parameterCount="0"/></commands>' >"$doc"
XDG_RUNTIME_DIR="$scratch" "$tolvane" distribute "$doc" --trace >"$scratch/out" 2>"$scratch/err"
check "--trace after the command exits as the command does" test $? -eq 0
check "--trace keeps the command's output first" test "$(head -1 "$scratch/out")" = "SetTimeout(7)"
check "--trace prints the library's trace" grep -qF \
  "INF tolvane vcperformcommanddistributor.cpp:41 Distribute command: VC_COMMAND_SETTIMEOUT (timeout=7)" "$scratch/out"
check "--trace ends with the counters" grep -qE "^counters	points-before-attach=[0-9]+	lost-labels=0" "$scratch/out"
XDG_RUNTIME_DIR="$scratch" "$tolvane" --trace --level 5 distribute "$doc" >"$scratch/out" 2>"$scratch/err"
check "--level 5 keeps the warning" grep -qF "WRN tolvane vcperformcommanddistributor.cpp:153 Unknown command Bogus" "$scratch/out"
check "--level 5 keeps the information points out" bash -c "! grep -q '^INF tolvane ' '$scratch/out'"
XDG_RUNTIME_DIR="$scratch" "$tolvane" --level=0 --trace distribute "$doc" >"$scratch/out" 2>"$scratch/err"
check "--level=0 turns the library's trace off" bash -c "! grep -q ' tolvane ' '$scratch/out'"
XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" "$tolvane" paths --trace >"$scratch/out" 2>&1
check "--trace on a command that traces nothing" test "$(sed -n 7p "$scratch/out")" = "== trace"
for args in "--level 10 paths" "--level x paths" "paths --level" "--trace" "distribute --level -1 -"; do
  # shellcheck disable=SC2086
  "$tolvane" $args >"$scratch/out" 2>"$scratch/err" </dev/null
  check "'$args' is a usage error" test $? -eq 2
done

XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" "$tolvane" demo >"$scratch/demo" 2>&1
check "demo exits 0" test $? -eq 0
check "demo reads its trace back" \
  grep -qF "INF tolvane_demo demo_command.cpp" "$scratch/demo"
check "demo's closed point stays out of the trace" bash -c "! grep -q 'not written' '$scratch/demo'"

# The shared trace: the demo writes into a named buffer, the trace command reads, steers, saves
# and removes it.
buffer="tlvt-cli-$$"
trap 'rm -rf "$scratch"; rm -f "/dev/shm/$buffer"' EXIT
XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" "$tolvane" demo --trace-to "$buffer" \
  >"$scratch/demo" 2>&1
check "demo --trace-to exits 0" test $? -eq 0
"$tolvane" trace show "$buffer" >"$scratch/show" 2>&1
check "trace show exits 0" test $? -eq 0
check "trace show names the process, its instance and the point" \
  grep -qE "^[0-9:.]+ tolvane\[[0-9]+\] t[0-9]+ INF tolvane_demo demo_command.cpp:[0-9]+ " \
  "$scratch/show"
check "trace show shows the trace thread's end" grep -qF "... Thread terminated" "$scratch/show"
"$tolvane" trace show "$buffer" --level WRN >"$scratch/show" 2>&1
check "trace show --level keeps warnings and worse" \
  bash -c "grep -q ' WRN ' '$scratch/show' && ! grep -q ' INF ' '$scratch/show'"
"$tolvane" trace show --follow "$buffer" >"$scratch/follow" 2>&1
check "trace show --follow ends once every process has left" \
  grep -qxF -- "-- every process of trace buffer $buffer has left" "$scratch/follow"
"$tolvane" trace level "$buffer" later_module 2 >/dev/null 2>&1
"$tolvane" trace levels "$buffer" >"$scratch/levels" 2>&1
check "trace level presets a label no module registered" \
  grep -qxF "later_module	2	SYS_WRN	preset" "$scratch/levels"
"$tolvane" trace save "$buffer" "$scratch/saved.trace"
check "trace save exits 0" test $? -eq 0
"$tolvane" trace show "$buffer" >"$scratch/live" 2>&1
"$tolvane" trace show "$scratch/saved.trace" >"$scratch/file" 2>&1
check "a saved file shows as the live buffer" cmp -s "$scratch/live" "$scratch/file"
head -c 100 "$scratch/saved.trace" >"$scratch/cut.trace"
"$tolvane" trace show "$scratch/cut.trace" >"$scratch/out" 2>"$scratch/err"
check "a cut trace file exits 1" test $? -eq 1
check "a cut trace file says why" grep -q "cut short" "$scratch/err"
"$tolvane" trace remove "$buffer"
check "trace remove exits 0" test $? -eq 0
check "trace remove leaves nothing in /dev/shm" test ! -e "/dev/shm/$buffer"
"$tolvane" trace show "$buffer" >"$scratch/out" 2>"$scratch/err"
check "trace show of no buffer exits 1" test $? -eq 1
check "trace show of no buffer says so" grep -qF "no trace buffer \"$buffer\"" "$scratch/err"
"$tolvane" trace show "a/b" >"$scratch/out" 2>"$scratch/err"
check "trace show of a bad name says so" grep -qF "no valid trace buffer name" "$scratch/err"
TOLVANE_TRACE="$buffer" XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" "$tolvane" paths \
  >/dev/null 2>&1
"$tolvane" trace levels "$buffer" >"$scratch/levels" 2>&1
check "TOLVANE_TRACE makes any command write into the buffer" grep -q "^korvil_lib" "$scratch/levels"
"$tolvane" trace remove "$buffer"

[ $failures -eq 0 ]
