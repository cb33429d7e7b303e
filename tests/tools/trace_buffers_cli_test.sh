#!/usr/bin/env bash
# The buffers of a user as `trace list` shows them and `trace remove --stale` clears them, and a
# `trace show --follow` that stays while processes come and go. In a /dev/shm of its own (a
# mount namespace): removing every stale buffer must not touch those of other runs.
set -uo pipefail
tolvane=$1
if [ -z "${TOLVANE_OWN_SHM:-}" ]; then
  for how in "-m" "-rm"; do
    if unshare $how true 2>/dev/null; then
      TOLVANE_OWN_SHM=1 exec unshare $how bash "$0" "$@"
    fi
  done
  echo "SKIP no mount namespace of our own"
  exit 77
fi
mount -t tmpfs -o mode=1777 tolvane-test /dev/shm || { echo "SKIP cannot mount /dev/shm"; exit 77; }
unset TOLVANE_TRACE LD_PRELOAD
# Under AddressSanitizer the preloaded attach library comes before the sanitizer's runtime in the
# commands trace run starts, which the runtime refuses unless told that it may.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
scratch=$(mktemp -d)
follower=
cleanup() {
  [ -n "$follower" ] && kill "$follower" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/check.sh"
export XDG_RUNTIME_DIR=$scratch

"$tolvane" trace list >"$scratch/list" 2>&1
check "list with no buffer prints nothing and exits 0" test $? -eq 0 -a ! -s "$scratch/list"

# One buffer held by a process, one left by processes that ended, one another program's object.
"$tolvane" trace run held -- sleep 30 &
runner=$!
"$tolvane" trace run kept -- "$tolvane" paths >/dev/null
printf 'not a trace buffer' >/dev/shm/other
wait_for 60 bash -c '"$0" trace list | grep -q "pid .*sleep"' "$tolvane"
"$tolvane" trace list >"$scratch/list"
check "list shows each buffer with its size and age" \
  grep -qE "^held	16\.[0-9] MiB	age [0-9]+s	1 process$" "$scratch/list"
check "and the process that holds it" grep -qE "^	pid [0-9]+	sleep\[1\]$" "$scratch/list"
check "a buffer whose processes left is stale" \
  grep -qE "^kept	.*	0 processes	stale$" "$scratch/list"
check "another program's object is left out" test -z "$(grep other "$scratch/list")"

"$tolvane" trace remove --stale >"$scratch/removed"
check "remove --stale removes the stale buffer" grep -qx "removed	kept" "$scratch/removed"
check "and only that one" test "$(wc -l <"$scratch/removed")" -eq 1
check "the held one stays" test -e /dev/shm/held
check "so does the other object" test -e /dev/shm/other
"$tolvane" trace remove held --stale >/dev/null 2>&1
check "remove takes a name or --stale, not both" test $? -eq 2
kill "$runner"
wait "$runner"
"$tolvane" trace remove --stale >"$scratch/removed"
check "a buffer whose process was killed is stale once it is gone" \
  grep -qx "removed	held" "$scratch/removed"

# A follower started before its buffer exists, while three processes come one after another.
for name in first second third; do cp "$tolvane" "$scratch/$name"; done
document='<commands><command name="SetTimeout" parameterCount="1" parameter1="5000"/></commands>'
"$tolvane" trace show --follow three >"$scratch/follow" 2>"$scratch/follow.err" &
follower=$!
for name in first second third; do
  echo "$document" | "$tolvane" trace run three -- "$scratch/$name" distribute - >/dev/null
  sleep 0.5
done
# Until it has shown what the buffer holds (compared as below): a follower takes its own time.
"$tolvane" trace show three >"$scratch/all"
same_entries() { cmp -s <(cut -d' ' -f2- "$1" | sort) <(cut -d' ' -f2- "$2" | sort); }
wait_for 60 same_entries "$scratch/all" "$scratch/follow"
check "the follower is still there after every process left" kill -0 "$follower"
kill -INT "$follower"
wait "$follower"
check "it ends on SIGINT with status 0" test $? -eq 0
follower=
for name in first second third; do
  check "it shows the entry of the $name process" \
    test "$(grep -c "^[0-9:.]* $name\[1\] .*Distribute command: VC_COMMAND_SETTIMEOUT" "$scratch/follow")" -eq 1
done
check "and every entry once" test "$(sort "$scratch/follow" | uniq -d | wc -l)" -eq 0
# Times of segments still open at a look are estimated, and an entry published after a later
# one of another thread comes a look later: compared without times, in any order.
check "what it showed is what the buffer holds" same_entries "$scratch/all" "$scratch/follow"
"$tolvane" trace show -n 2 three >"$scratch/last"
check "show -n 2 shows the last two entries" cmp -s "$scratch/last" <(tail -n 2 "$scratch/all")
timeout 60 "$tolvane" trace show --follow --lines=1 --exit-when-idle three >"$scratch/idle"
check "--exit-when-idle ends a follow of a buffer nobody writes" test $? -eq 0
check "after the last entry (-n 1)" \
  cmp -s <(head -n 1 "$scratch/idle" | cut -d' ' -f2-) <(tail -n 1 "$scratch/all" | cut -d' ' -f2-)

# A buffer removed and made again under its name while it is followed, as tail -F follows a file.
"$tolvane" trace show --follow again >"$scratch/again" 2>&1 &
follower=$!
echo "$document" | "$tolvane" trace run again -- "$scratch/first" distribute - >/dev/null
# Removed only once the follower has the first buffer open, as its entry shows.
wait_for 60 grep -q "first.*Distribute command" "$scratch/again"
"$tolvane" trace remove again
echo "$document" | "$tolvane" trace run again -- "$scratch/second" distribute - >/dev/null
wait_for 60 grep -q "second.*Distribute command" "$scratch/again"
kill -INT "$follower"
wait "$follower"
follower=
check "a follower sees a buffer made again under its name" \
  grep -qx -- "-- trace buffer again was made again" "$scratch/again"
check "and follows it" grep -q "second\[1\] .*Distribute command" "$scratch/again"

[ $failures -eq 0 ]
