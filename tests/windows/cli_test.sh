#!/usr/bin/env bash
# tolvane.exe under Wine, as the Windows install ships it: its commands, the demo on its built-in
# samples with each road as on Linux (and nothing left behind), paths that are not ASCII, and the
# trace commands on a live shared buffer.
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

tolvane demo --trace-to "wincli-demo-$$" >traced-demo.out 2>&1
check "demo --trace-to NAME writes into a shared buffer and walks every road" \
  test "$(grep -c -- '-> as expected' traced-demo.out)" -eq 4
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
# A document in Latin-1, as an editor on Windows may save it: refused with its line, never read
# with U+FFFD in place of its letters.
printf '<commands>\n<command name="AddCatalogEntry" parameterCount="1" parameter1="Caf\xe9"/></commands>' >latin1.xml
tolvane distribute latin1.xml >latin1.out 2>&1
check "distribute refuses a document that is not UTF-8" test $? -eq 1
check "and says on which line" grep -q "is not UTF-8 on line 2" latin1.out
check "and calls nothing" bash -c "! grep -q AddCatalogEntry latin1.out"
tolvane workdir create "arbeit-å/ort" >workdir.out 2>&1
check "workdir create makes a folder whose name is not ASCII" test -d "arbeit-å/ort"
tolvane workdir remove "arbeit-å" >>workdir.out 2>&1
check "workdir remove removes it" test ! -e "arbeit-å"
# A .. folder, written with Windows' separator too, is refused as a whole, not stopped at.
mkdir -p "arbeit/unter"
for dir in 'arbeit\unter\..' 'arbeit/unter/..'; do
  tolvane workdir remove "$dir" >workdir.out 2>workdir.err
  status=$?
  check "workdir remove $dir exits 1" test $status -eq 1
  check "workdir remove $dir says the library refused it" grep -qF "refused" workdir.err
  check "workdir remove $dir names no element it stopped at" bash -c "! grep -q stopped-at workdir.out"
  check "workdir remove $dir removes nothing" test -d "arbeit/unter"
done
tolvane procs "no-such-program-$$" >procs.out 2>&1
check "procs of a program that does not run answers 1 and prints none" \
  test $? -eq 1 -a ! -s procs.out
tolvane holders "konfig-ä.ini" >holders.out 2>&1
check "holders of a file nobody holds answers 1" test $? -eq 1
tolvane config missing.ini >/dev/null 2>&1
check "a file that is not there is a problem" test $? -eq 1

# --- shared trace buffers ----------------------------------------------------------------------
# A named file mapping lives while a process holds it: a follower started first waits for the
# buffer and keeps it, a probe of the shared-buffer tests writes into it.
probe=$build/bin/korvil_shared_windows_probe.exe
name=wincli-$$
wait_for() {  # wait_for FILE TEXT: up to 20 s
  for _ in $(seq 200); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
tolvane trace show "$name" --follow --exit-when-idle >follow.out 2>follow.err &
follower=$!
check "a follower waits for a buffer that is not there yet" wait_for follow.err "waiting for trace buffer"
# The holder keeps the buffer while the other commands look at it.
mkfifo hold.in
bash "$source/scripts/wine-run.sh" "$probe" hold "$name" <hold.in >hold.out 2>&1 &
holder=$!
exec 8>hold.in
check "the probe makes the buffer" wait_for hold.out "^slot [1-9]"
tolvane trace list >list.out 2>&1
check "trace list lists it" grep -q "$name" list.out
tolvane trace level "$name" probe 9 >level.out 2>&1
check "trace level NAME sets a label in every process" test $? -eq 0
tolvane trace levels "$name" >levels.out 2>&1
check "trace levels NAME lists it" grep -q "probe" levels.out
tolvane trace remove "$name" >remove.out 2>&1
check "trace remove NAME refuses a buffer a live process holds" test $? -eq 1
bash "$source/scripts/wine-run.sh" "$probe" write "$name" 5 </dev/null >write.out 2>&1
check "a second process writes into it" test $? -eq 0
tolvane trace show "$name" >shown.out 2>&1
check "trace show NAME reads the live buffer" grep -qE "INF probe [^ ]+:[0-9]+ write 4\$" shown.out
tolvane trace save "$name" saved.trace >save.out 2>&1
check "trace save NAME FILE saves it" test $? -eq 0 -a -s saved.trace
tolvane trace save "$name" "$name" >save.out 2>&1
tolvane trace save "$name" "$name" >save.out 2>&1
check "trace save NAME NAME saves again with a file of that name in its folder" test $? -eq 0
tolvane trace show saved.trace >saved.show 2>&1
check "the saved file shows the second process's points" grep -qE "write 4\$" saved.show
tolvane trace show -n 1000000 saved.trace >last.show 2>&1
tolvane trace show -n 4294967298 saved.trace >last-wide.show 2>&1
check "trace show -n N past 32 bits shows as many as there are (the count is not cut to 2)" \
  cmp -s last.show last-wide.show
cp saved.trace self.trace
tolvane trace export --format csv self.trace self.trace >self.out 2>self.err
check "trace export over the file it reads exits 1" test $? -eq 1
check "trace export over the file it reads says so" grep -qF "is the trace file it reads" self.err
check "trace export over the file it reads leaves it as it was" cmp -s saved.trace self.trace
exec 8>&-
wait "$holder"
wait "$follower"
check "the follower ends once every process has left" test $? -eq 0
for i in 0 4; do
  check "the follower printed the point $i" grep -qE "INF probe [^ ]+:[0-9]+ write $i\$" follow.out
done
check "the follower says every process left" grep -q "has left" follow.out

# trace run: the command runs with TOLVANE_TRACE and writes into the buffer; one that is not
# there is made first.
run_name=wincli-run-$$
mkfifo run-hold.in
bash "$source/scripts/wine-run.sh" "$probe" hold "$run_name" <run-hold.in >run-hold.out 2>&1 &
holder=$!
exec 8>run-hold.in
wait_for run-hold.out "^slot" >/dev/null
tolvane trace run "$run_name" --level tolvane=INF -- 'prefix\bin\tolvane.exe' distribute "befehle-ö.xml" >run.out 2>&1
check "trace run runs the command with the buffer" test $? -eq 0
tolvane trace show "$run_name" >run.show 2>&1
check "what the command's library traced is in the buffer" \
  grep -qF "INF tolvane vcperformcommanddistributor.cpp:41 Distribute command: VC_COMMAND_SETTIMEOUT (timeout=5000)" run.show
exec 8>&-
wait "$holder"
tolvane trace run "$run_name-made" -- cmd /c exit 3 >/dev/null 2>&1
check "trace run makes a buffer that is not there and answers the command's status" test $? -eq 3
tolvane trace run "$run_name" -- no-such-program-$$ >/dev/null 2>&1
check "trace run of a command that is not there answers 127" test $? -eq 127

# Names that are no buffer's are refused with the reason, and make nothing.
fails_cleanly() {  # fails_cleanly WHAT ARGUMENT...
  local what=$1
  shift
  tolvane "$@" >refused.out 2>refused.err
  local status=$?
  check "$what fails with status 1" test $status -eq 1
  check "$what says why, in one line" test "$(grep -c "^tolvane.*: " refused.err)" -eq 1
}
fails_cleanly "trace show of a name with a backslash" trace show 'a\b'
check "a name with a backslash is a trace file's path: the reason is why it can't be read" \
  grep -qF ": No such file or directory" refused.err
fails_cleanly "trace show --follow of a trace file that is not there" trace show --follow 'none\x.trace'
check "and the reason is why it can't be read" grep -qF ": No such file or directory" refused.err
fails_cleanly "trace save of a buffer that is not there" trace save "$name-none" none.trace
check "and makes no file" test ! -e none.trace -a ! -e none.trace.part
fails_cleanly "trace remove of a buffer that is not there" trace remove "$name-none"
tolvane trace --help remove "$name-none" >help.out 2>help.err
check "trace --help remove NAME exits 0" test $? -eq 0
check "trace --help remove NAME prints remove's help and runs nothing" \
  bash -c "grep -q '^usage: tolvane trace remove' help.out && test ! -s help.err"
TOLVANE_TRACE='a\b' tolvane paths >traced.out 2>traced.err
check "a TOLVANE_TRACE that names no buffer does not stop a command" test $? -eq 0
check "and its refusal is said" grep -q "^tolvane: TOLVANE_TRACE: " traced.err

[ $failures -eq 0 ]
