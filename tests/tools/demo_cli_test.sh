#!/usr/bin/env bash
# The demo end to end: every road as expected, the library's trace of each road, and nothing
# left behind (no file in its temporary directory, no IPC object, no child process), whether it
# runs to its end or is interrupted in the middle of a road.
set -uo pipefail
tolvane=$1
scratch=$(mktemp -d)
demos=()
cleanup() {
  for pid in "${demos[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/check.sh"
mkdir -p "$scratch/tmp" "$scratch/run"
export TMPDIR=$scratch/tmp XDG_RUNTIME_DIR=$scratch/run
unset NO_COLOR

# What a demo of process id $1 may leave: objects named after it, processes of its session.
shm_of() { ls /dev/shm | grep -c -- "-$1\$"; }
session_of() {  # the processes of session $1, from /proc (after the name: state ppid pgrp sid)
  local count=0 stat line fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[3]}" = "$1" ] && count=$((count + 1))
  done
  echo $count
}
tmp_empty() { [ -z "$(ls -A "$scratch/tmp")" ]; }
# Starts the demo in a session of its own (its pid is the session's id), output to $1.out/.err.
start_demo() {
  local name=$1
  shift
  setsid "$tolvane" demo "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  demo=$!
  demos+=("$demo")
}
finish_demo() {
  wait "$demo"
  status=$?
  demos=("${demos[@]/$demo/}")
}

start_demo full
finish_demo
pid=$demo
out=$scratch/full.out
check "demo exits 0" test $status -eq 0
check "every road as expected" test "$(grep -c -- '-> as expected' "$out")" -eq 4
check "demo leaves no file in its temporary directory" tmp_empty
check "demo leaves nothing in /dev/shm" test "$(shm_of "$pid")" -eq 0
check "demo leaves no child process" test "$(session_of "$pid")" -eq 0
check "demo writes nothing on stderr" test ! -s "$scratch/full.err"
check "no colour when the output is no terminal" bash -c "! grep -q $'\e' '$out'"
for text in \
  "host	shared-memory	ShmAxis	TalverosAxisData-$pid	opened, 65568 bytes, header version 1" \
  "host	shared-memory	ShmScratch	TalverosScratch-$pid	opened, 16384 bytes, without header" \
  "semaphore	SemAxis	locked, released" \
  "listener	UploadToolData(\"T1 Fräser ⌀6\")" \
  "distributed	yes, 14 listener calls, the unknown command skipped with a warning"; do
  check "demo prints: $text" grep -qxF "$text" "$out"
done
check "the bench reads what the host wrote, with header" grep -qE \
  "^shared-memory	ShmAxis	wrote [0-9]+ bytes, the bench read them back, header state valid$" "$out"
check "the bench reads what the host wrote, without header" grep -qE \
  "^shared-memory	ShmScratch	wrote [0-9]+ bytes, the bench read them back$" "$out"
holder=$(awk -F'\t' '$1 == "holder" && $3 ~ /^holds/ {print $2}' "$out")
check "the clean-up reports the holder's process id" grep -qxF "report	held-by	$holder" "$out"
booted=$(awk -F'\t' '$1 == "boot" {print $3}' "$out" | sort | tr '\n' ' ')
registered=$(awk -F'\t' '$1 == "event" && $2 ~ /^17/ {print $3}' "$out" | sort | tr '\n' ' ')
unregistered=$(awk -F'\t' '$1 == "event" && $2 ~ /^18/ {print $3}' "$out" | sort | tr '\n' ' ')
check "two processes booted" test "$(wc -w <<<"$booted")" -eq 2
check "each booted process is registered" test "$registered" = "$booted"
check "each booted process is unregistered" test "$unregistered" = "$booted"
# The trace, road by road, with the library's own texts.
trace() { sed -n "/^-- $1\$/,/^-- \|^counters/p" "$out"; }
check "start-up trace" grep -qF "INF tolvane vcshmcreator.cpp:32 OpenShMFromConfig called" <(trace start-up)
check "command trace" grep -qF \
  "INF tolvane vcperformcommanddistributor.cpp:41 Distribute command: VC_COMMAND_SETTIMEOUT (timeout=5000)" <(trace command)
check "command trace warns of the unknown one" grep -qF \
  "WRN tolvane vcperformcommanddistributor.cpp:153 Unknown command CalibrateProbe has been received, no action performed" <(trace command)
for text in "has been created." "Can't remove directory" "LastError has been updated." "has been removed."; do
  check "workdir trace: $text" grep -qF "$text" <(trace workdir)
done
check "processes trace" grep -qF "host: event 18 for process" <(trace processes)
check "the trace's counters" grep -qE "^counters	points-before-attach=[0-9]+	lost-labels=0	lost-messages=0	overwritten=0	refused=0$" "$out"
check "the demo's detail point stays out" bash -c "! grep -q 'not written' '$out'"

# Two demos at once: their objects carry their own process ids.
start_demo one
first=$demo
start_demo two
finish_demo
second_status=$status
demo=$first
finish_demo
check "two demos at once both succeed" test "$status$second_status" = "00"
check "two demos leave no file behind" tmp_empty

# Interrupted in the middle of each road, with what that road made still there.
signals=(TERM INT TERM INT)
roads=(start-up command workdir processes)
for i in "${!roads[@]}"; do
  road=${roads[$i]}
  signal=${signals[$i]}
  TOLVANE_DEMO_STOP_AT=$road start_demo "stop-$road"
  wait_for 60 grep -q "waiting in $road" "$scratch/stop-$road.err"
  check "demo waits in $road" grep -q "waiting in $road" "$scratch/stop-$road.err"
  case $road in
    start-up) check "start-up holds its objects while it waits" test "$(shm_of "$demo")" -eq 4 ;;
    workdir | processes)
      check "$road has its children while it waits" test "$(session_of "$demo")" -ge 2 ;;
  esac
  kill -"$signal" "$demo"
  finish_demo
  check "SIG$signal in $road ends the demo with 128+signal" test $status -eq $((128 + $(kill -l "$signal")))
  check "SIG$signal in $road leaves no file" tmp_empty
  check "SIG$signal in $road leaves nothing in /dev/shm" test "$(shm_of "$demo")" -eq 0
  check "SIG$signal in $road leaves no child" test "$(session_of "$demo")" -eq 0
done

# A reader that goes away early: the demo still cleans up, and says the output was lost.
setsid bash -c 'echo $$ >"$2"; exec "$0" demo 2>"$1"' "$tolvane" "$scratch/pipe.err" "$scratch/pipe.pid" |
  head -1 >/dev/null
check "a closed pipe leaves no file" tmp_empty
check "a closed pipe is reported" grep -q "could not write" "$scratch/pipe.err"
check "a closed pipe leaves nothing in /dev/shm" test "$(shm_of "$(cat "$scratch/pipe.pid")")" -eq 0

# The trace level is the user's: with the library's trace off, the roads still behave.
start_demo quiet --level 0
finish_demo
check "demo --level 0 exits 0" test $status -eq 0
check "demo --level 0 writes none of the library's trace" bash -c "! grep -q '^[A-Z0-9]* tolvane ' '$scratch/quiet.out'"

# --keep DIR keeps the files for a look, and nothing else.
start_demo kept --keep "$scratch/kept"
finish_demo
check "demo --keep exits 0" test $status -eq 0
check "demo --keep keeps the configuration" \
  test -f "$scratch/kept/data/Keldara/Automation/Talveros/ncu/NCUConfig.ini"
check "demo --keep keeps the command document" test -f "$scratch/kept/commands.xml"
check "demo --keep removes the working directory" test ! -e "$scratch/kept/data/Keldara/Automation/Talveros/work"
check "demo --keep leaves nothing in /dev/shm" test "$(shm_of "$demo")" -eq 0
start_demo again --keep "$scratch/kept"
finish_demo
check "demo --keep refuses a directory that is not empty" test $status -eq 1
"$tolvane" demo --keep >/dev/null 2>&1
check "demo --keep without a directory is a usage error" test $? -eq 2

# Colour only on a terminal, never with NO_COLOR.
if command -v script >/dev/null; then
  script -qec "'$tolvane' demo" /dev/null >"$scratch/tty.out" 2>&1
  check "headings are coloured on a terminal" grep -q $'\e\\[1;36m== road 1' "$scratch/tty.out"
  NO_COLOR=1 script -qec "'$tolvane' demo" /dev/null >"$scratch/tty.out" 2>&1
  check "NO_COLOR keeps them plain" bash -c "! grep -q $'\e' '$scratch/tty.out'"
  check "the terminal runs leave no file" tmp_empty
fi

[ $failures -eq 0 ]
