#!/usr/bin/env bash
# tolvane.exe under Wine, as the Windows install ships it: its commands, the demo on its built-in
# samples with each road as on Linux (and nothing left behind), paths that are not ASCII, and the
# commands that need a shared trace buffer failing cleanly with the attach step's reason while
# there is none on Windows.
# Usage: cli_test.sh <build dir> <source dir>
set -uo pipefail
build=$1
source=$2
source "$source/tests/tools/check.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
deps=${TOLVANE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane/windows-i686}
wineprefix=${WINEPREFIX:-$deps/wine-prefix}
export LC_ALL=C.UTF-8
unset TOLVANE_TRACE NO_COLOR
cd "$scratch" || exit 1
tolvane() { bash "$source/scripts/wine-run.sh" "$prefix/bin/tolvane.exe" "$@"; }

check "the install ships tolvane.exe" test -f "$prefix/bin/tolvane.exe"
check "and its samples" test -f "$prefix/share/tolvane/samples/NCUConfig.ini"
check "tolvane.exe --version" grep -qx "tolvane [0-9.]*" <(tolvane --version)
tolvane paths >paths.out
check "paths prints the controller's paths with backslashes" \
  grep -qE '^ncu-config-file	C:\\\\users\\\\.*\\\\Keldara\\\\Automation\\\\Talveros\\\\ncu\\\\NCUConfig.ini$' paths.out
# Where the library keeps a controller's files, in Wine's prefix (the lines escape "\" as "\\").
controller=$(awk -F'\t' '$1 == "controller-dir" {print $2}' paths.out | sed 's/\\\\/\//g')
controller=$wineprefix/drive_c/${controller#C:/}
case $controller in
  */AppData/Local/Keldara/Automation/Talveros) ;;
  *) echo "FAIL the controller's folder is not where it belongs: $controller"; exit 1 ;;
esac

# --- the demo ----------------------------------------------------------------------------------
# It writes where the library keeps a controller's files in Wine's prefix, which every run of
# this test on the machine shares: one at a time.
exec 9>"$wineprefix/.tolvane-demo.lock"
flock 9
# Only this test's demos write there: what is there now, a demo that Wine faulted in an earlier
# run left (a crashed process cleans up nothing), and the run that repeats it starts afresh.
rm -rf "$controller" "$wineprefix"/drive_c/users/*/Temp/tolvane-demo-*
tolvane demo >demo.out 2>demo.err
status=$?
out=demo.out
check "demo exits 0" test $status -eq 0
check "every road as expected" test "$(grep -c -- '-> as expected' "$out")" -eq 4
check "demo writes nothing on stderr" test ! -s demo.err
check "demo leaves none of the controller's files" test ! -e "$controller"
check "demo leaves no private directory" \
  bash -c "! ls '$wineprefix'/drive_c/users/*/Temp | grep -q '^tolvane-demo-'"
pid=$(awk -F'\t' '$1 == "shared-memory" && $2 == 1 {print $4}' "$out" | sed 's/.*-//')
for text in \
  "host	shared-memory	ShmScratch	TalverosScratch-$pid	opened, 16384 bytes, without header" \
  "semaphore	SemAxis	locked, released" \
  "listener	UploadToolData(\"T1 Fräser ⌀6\")" \
  "distributed	yes, 14 listener calls, the unknown command skipped with a warning"; do
  check "demo prints: $text" grep -qxF "$text" "$out"
done
# A section's size is whole pages on Windows: the header's 65568 bytes take 69632.
check "the host opens the section with its header" grep -qE \
  "^host	shared-memory	ShmAxis	TalverosAxisData-$pid	opened, [0-9]+ bytes, header version 1$" "$out"
check "the bench reads what the host wrote, with header" grep -qE \
  "^shared-memory	ShmAxis	wrote [0-9]+ bytes, the bench read them back, header state valid$" "$out"
holder=$(awk -F'\t' '$1 == "holder" && $3 ~ /^holds/ {print $2}' "$out")
check "the removal stops at the held file" grep -qE '^stopped-at	.*\\\\locked\\\\axis.dat$' "$out"
check "the clean-up reports the holder's process id" grep -qxF "report	held-by	$holder" "$out"
booted=$(awk -F'\t' '$1 == "boot" {print $3}' "$out" | sort | tr '\n' ' ')
registered=$(awk -F'\t' '$1 == "event" && $2 ~ /^17/ {print $3}' "$out" | sort | tr '\n' ' ')
unregistered=$(awk -F'\t' '$1 == "event" && $2 ~ /^18/ {print $3}' "$out" | sort | tr '\n' ' ')
check "two processes booted" test "$(wc -w <<<"$booted")" -eq 2
check "each booted process is registered" test "$registered" = "$booted"
check "each booted process is unregistered" test "$unregistered" = "$booted"
trace() { sed -n "/^-- $1\$/,/^-- \|^counters/p" "$out"; }
check "start-up trace" grep -qF "INF tolvane vcshmcreator.cpp:32 OpenShMFromConfig called" <(trace start-up)
check "command trace warns of the unknown one" grep -qF \
  "WRN tolvane vcperformcommanddistributor.cpp:153 Unknown command CalibrateProbe has been received, no action performed" <(trace command)
for text in "has been created." "Can't remove directory" "LastError has been updated." "has been removed."; do
  check "workdir trace: $text" grep -qF "$text" <(trace workdir)
done
check "processes trace" grep -qF "host: event 18 for process" <(trace processes)
check "the trace's counters" grep -qE "^counters	points-before-attach=[0-9]+	lost-labels=0	lost-messages=0	overwritten=0	refused=0$" "$out"

# The demo writes where a controller keeps its files: it leaves one that is there alone.
mkdir -p "$controller/ncu"
printf 'a controller'"'"'s own\n' >"$controller/ncu/NCUConfig.ini"
tolvane demo >taken.out 2>taken.err
check "demo refuses to start over a controller's configuration" test $? -eq 1
check "and says why" grep -q "is there already" taken.err
check "and leaves the file as it was" grep -qx "a controller's own" "$controller/ncu/NCUConfig.ini"
rm -f "$controller/ncu/NCUConfig.ini"
# The folders made for it, as long as they are empty.
folder=$controller/ncu
while [ "$folder" != "$wineprefix/drive_c" ] && rmdir "$folder" 2>/dev/null; do
  folder=$(dirname "$folder")
done

tolvane demo --keep kept >kept.out 2>&1
check "demo --keep exits 0" test $? -eq 0
check "demo --keep keeps the configuration" test -f kept/NCUConfig.ini
check "demo --keep keeps the command document" test -f kept/commands.xml
check "demo --keep leaves none of the controller's files" test ! -e "$controller"
tolvane demo --keep kept >/dev/null 2>&1
check "demo --keep refuses a directory that is not empty" test $? -eq 1
tolvane demo --level 0 >quiet.out 2>&1
check "demo --level 0 exits 0" test $? -eq 0
check "demo --level 0 writes none of the library's trace" bash -c "! grep -q '^[A-Z0-9]* tolvane ' quiet.out"

flock -u 9

# --- paths that are not ASCII ------------------------------------------------------------------
cp "$source/tools/tolvane/samples/NCUConfig.ini" "konfig-ä.ini"
cp "$source/tools/tolvane/samples/commands.xml" "befehle-ö.xml"
tolvane config "konfig-ä.ini" >config.out 2>&1
check "config reads a file whose name is not ASCII" test $? -eq 0
check "and lists its sections" grep -q "^semaphore	2	SemScratch	" config.out
tolvane --trace="spur-ü.txt" distribute "befehle-ö.xml" >distribute.out 2>&1
check "distribute reads it" grep -q "^SetTimeout(5000)$\|SetTimeout(5000)" distribute.out
check "--trace=FILE writes into a name that is not ASCII" grep -qx "== trace" "spur-ü.txt"
tolvane workdir create "arbeit-å/ort" >workdir.out 2>&1
check "workdir create makes a folder whose name is not ASCII" test -d "arbeit-å/ort"
tolvane workdir remove "arbeit-å" >>workdir.out 2>&1
check "workdir remove removes it" test ! -e "arbeit-å"
tolvane procs "no-such-program-$$" >procs.out 2>&1
check "procs of a program that does not run answers 1 and prints none" \
  test $? -eq 1 -a ! -s procs.out
tolvane holders "konfig-ä.ini" >holders.out 2>&1
check "holders of a file nobody holds answers 1" test $? -eq 1
tolvane config missing.ini >/dev/null 2>&1
check "a file that is not there is a problem" test $? -eq 1

# --- shared trace buffers ----------------------------------------------------------------------
# Until Windows has them, each command that needs one ends with status 1 and one line that says
# why, and makes nothing.
name=wincli-$$
fails_cleanly() {  # fails_cleanly WHAT ARGUMENT...
  local what=$1
  shift
  tolvane "$@" >refused.out 2>refused.err
  local status=$?
  check "$what fails with status 1" test $status -eq 1
  check "$what says why, in one line" test "$(grep -c "^tolvane.*: " refused.err)" -eq 1
}
fails_cleanly "trace show NAME" trace show "$name"
fails_cleanly "trace show NAME --follow" trace show "$name" --follow
fails_cleanly "trace show NAME -n 5" trace show "$name" -n 5
fails_cleanly "trace level NAME" trace level "$name" tolvane 3
fails_cleanly "trace save NAME FILE" trace save "$name" saved.trace
check "trace save makes no file" test ! -e saved.trace -a ! -e saved.trace.part
fails_cleanly "trace remove NAME" trace remove "$name"
fails_cleanly "trace export NAME" trace export "$name" --format csv out.csv
fails_cleanly "trace run NAME" trace run "$name" -- cmd /c exit 0
fails_cleanly "demo --trace-to NAME" demo --trace-to "$name"
tolvane trace list >list.out 2>&1
check "trace list lists none" test $? -eq 0
tolvane trace remove --stale >stale.out 2>&1
check "trace remove --stale has none to remove" test $? -eq 0
TOLVANE_TRACE=$name tolvane paths >traced.out 2>traced.err
check "TOLVANE_TRACE does not stop a command" test $? -eq 0
check "and its refusal is said" grep -q "^tolvane: TOLVANE_TRACE: " traced.err

[ $failures -eq 0 ]
