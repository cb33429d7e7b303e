#!/usr/bin/env bash
# The config and ipc commands on the shipped sample configuration, with object names made unique
# to this run (other runs of the suite share the machine), and nothing left in /dev/shm.
set -uo pipefail
tolvane=$1
sample=$2
scratch=$(mktemp -d)
tag="tlvt-cli-$$"
export XDG_RUNTIME_DIR=$scratch
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/check.sh"
left_behind() { ls /dev/shm | grep -c -- "$tag"; }

config="$scratch/NCUConfig.ini"
sed "s/Name=Talveros/Name=$tag-Talveros/" "$sample" >"$config"

"$tolvane" config "$sample" >"$scratch/out" 2>"$scratch/err"
check "config on the sample exits 0" test $? -eq 0
check "config lists two shared memories" test "$(grep -c '^shared-memory' "$scratch/out")" -eq 2
check "config lists two semaphores" test "$(grep -c '^semaphore' "$scratch/out")" -eq 2
check "config shows every key" grep -qxF \
  "shared-memory	1	ShmAxis	name=TalverosAxisData	size-kbyte=64	type=1" "$scratch/out"
check "config reports no problem" test ! -s "$scratch/err"

# Runs config on a file NAME.ini of the text TEXT (printf's escapes), its output and errors in
# out and err.
config_on() {
  printf "$2" >"$scratch/$1.ini"
  "$tolvane" config "$scratch/$1.ini" >"$scratch/out" 2>"$scratch/err"
}
config_on broken '[NCU]\nSharedMemoryCount=2\nSharedMemorySection1=A\nSemaphoreCount=1\nSemaphoreSection1=S\n[A]\nSharedMemoryName=x/y\nSharedMemorySize=64\nSharedMemoryType=2\n[S]\nSemaphoreName=s\nSemaphoreClientCount=1\n'
check "config on a broken file exits 1" test $? -eq 1
check "config reports the reader's failure" grep -qF "cant read section name: SharedMemorySection2 !" "$scratch/err"
check "config reports a refused name" grep -qF 'SharedMemoryName "x/y" is no valid object name' "$scratch/err"
check "config reports an unknown type" grep -qF "SharedMemoryType 2 is neither" "$scratch/err"
check "config reports a missing key" grep -qF "[S] SemaphoreInitCount missing" "$scratch/err"
# A shared memory "sem.X" would be the semaphore X's own memory: config says so, as the library
# refuses it.
config_on alias '[NCU]\nSharedMemoryCount=1\nSharedMemorySection1=A\nSemaphoreCount=0\n[A]\nSharedMemoryName=sem.x\nSharedMemorySize=64\nSharedMemoryType=0\n'
check "config on a shared memory in the semaphores' names exits 1" test $? -eq 1
check "config reports its name refused" grep -qF 'SharedMemoryName "sem.x" is no valid object name' "$scratch/err"
# A name in Latin-1 is not read as another name: its line is ignored, and config says which.
config_on latin1 '[NCU]\nSharedMemoryCount=0\nSemaphoreCount=1\nSemaphoreSection1=S\n[S]\nSemaphoreName=Achse\xe4\nSemaphoreClientCount=1\nSemaphoreInitCount=1\n'
check "config on a file with a line that is not UTF-8 exits 1" test $? -eq 1
check "config names the line it ignores" grep -qF "line 6 is not UTF-8" "$scratch/err"
check "and the key that line held is missing" grep -qF "[S] SemaphoreName missing" "$scratch/err"
"$tolvane" config "$scratch/missing.ini" >/dev/null 2>"$scratch/err"
check "config on a missing file exits 1" test $? -eq 1

"$tolvane" ipc "$config" >"$scratch/out" 2>"$scratch/err"
check "ipc without the objects exits 1" test $? -eq 1
check "ipc reports each object not opened" test "$(grep -c 'not opened$' "$scratch/out")" -eq 4

"$tolvane" ipc --create "$config" >"$scratch/out" 2>"$scratch/err"
check "ipc --create exits 0" test $? -eq 0
check "ipc --create opens all four" test "$(grep -c '	opened' "$scratch/out")" -eq 4
check "ipc --create opens the header section by name" grep -qF \
  "shared-memory	ShmAxis	$tag-TalverosAxisData	opened, 65568 bytes, header version 1" "$scratch/out"
check "ipc --create maps 16 KByte without header" grep -qF \
  "opened, 16384 bytes, without header" "$scratch/out"
check "ipc --create removes what it made" test "$(left_behind)" -eq 0

"$tolvane" ipc --create --hold "$config" >"$scratch/hold" 2>&1 &
holder=$!
wait_for 60 grep -q "^holding" "$scratch/hold"
check "ipc --hold holds" grep -q "^holding" "$scratch/hold"
"$tolvane" ipc "$config" >"$scratch/out" 2>"$scratch/err"
check "another process opens what the holder made" test $? -eq 0
kill -INT "$holder"
wait "$holder"
check "the holder ends on an interrupt with status 0" test $? -eq 0
holder=
check "the holder removes what it made" test "$(left_behind)" -eq 0

sed "s/SemaphoreName=$tag-TalverosScratchLock/SemaphoreName=../" "$config" >"$scratch/refused.ini"
"$tolvane" ipc --create "$scratch/refused.ini" >"$scratch/out" 2>"$scratch/err"
check "ipc --create with a refused name exits 1" test $? -eq 1
check "ipc reports the refused name" grep -qF "semaphore	SemScratch	..	not created (refused)" "$scratch/out"
check "nothing is left behind" test "$(left_behind)" -eq 0

# A reader of the output that goes away ends the command, which removes what it made and says
# why: as the report stops and while it holds. Enough objects that the report fills a pipe's
# buffer before it ends.
many="$scratch/many.ini"
{
  printf '[NCU]\nSharedMemoryCount=60\nSemaphoreCount=60\n'
  for i in $(seq 60); do printf 'SharedMemorySection%d=M%d\nSemaphoreSection%d=S%d\n' "$i" "$i" "$i" "$i"; done
  for i in $(seq 60); do
    printf '[M%d]\nSharedMemoryName=%s-m%d\nSharedMemorySize=1\nSharedMemoryType=0\n' "$i" "$tag" "$i"
    printf '[S%d]\nSemaphoreName=%s-s%d\nSemaphoreClientCount=1\nSemaphoreInitCount=1\n' "$i" "$tag" "$i"
  done
} >"$many"
closed_pipe 3
"$tolvane" ipc --create "$many" >&3 2>"$scratch/err"
status=$?
exec 3>&-
check "ipc into a closed pipe is not killed by SIGPIPE" test "$status" -eq 1
check "ipc into a closed pipe says why" grep -qF "Broken pipe" "$scratch/err"
check "ipc into a closed pipe removes what it made" test "$(left_behind)" -eq 0
timeout 60 "$tolvane" ipc --create --hold "$config" 2>"$scratch/err" | grep -m1 -q "^holding"
status=${PIPESTATUS[0]}
check "a holder whose reader goes away ends" test "$status" -eq 1
check "a holder whose reader goes away says why" grep -qF "output" "$scratch/err"
check "a holder whose reader goes away removes what it made" test "$(left_behind)" -eq 0

for args in "ipc" "ipc --hold $config" "ipc --bogus $config" "config" "config a b"; do
  # shellcheck disable=SC2086
  "$tolvane" $args >/dev/null 2>"$scratch/err"
  check "'$args' is a usage error" test $? -eq 2
done

[ $failures -eq 0 ]
