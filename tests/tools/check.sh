# The checks of the command-line tests: `check <description> <condition...>` runs the condition,
# prints "ok" or "FAIL" with the description and counts the failures; a script ends with
# `[ $failures -eq 0 ]`. Sourced by each script.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# `wait_for <seconds> <condition...>` runs the condition until it holds, for at most that many
# seconds; its status is the condition's. For what another process does in its own time: a slow
# or busy machine takes longer, and only a condition that never comes fails.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# `closed_pipe <fd>` opens descriptor <fd> as the write end of a pipe whose reader is already
# gone (a FIFO in the scratch folder `$scratch`): a write there fails with EPIPE at once, with no
# race against a reader that has yet to leave.
closed_pipe() {
  local fifo rw
  fifo=$(mktemp -u "$scratch/closed-XXXXXX")
  mkfifo "$fifo" || return 1
  # Open for both first (no wait for a peer), then the write end; the reader goes with the first.
  exec {rw}<>"$fifo"
  eval "exec $1>\"\$fifo\""
  exec {rw}<&-
  rm -f "$fifo"
}
