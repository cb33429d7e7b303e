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
closed_pipe 3
(trap '' PIPE; XDG_DATA_HOME="$scratch/data" exec "$tolvane" paths >&3 2>"$scratch/err")
check "paths into a closed pipe says why" grep -q "could not write" "$scratch/err"

# As a shell starts it, with broken-pipe signals at their default: still a message, not a kill.
XDG_DATA_HOME="$scratch/data" "$tolvane" paths >&3 2>"$scratch/err"
check "paths into a closed pipe is not killed by SIGPIPE" test $? -eq 1
exec 3>&-
check "paths into a closed pipe with SIGPIPE at its default says why" grep -q "could not write" "$scratch/err"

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

# A folder, a FIFO or a file that can't be read where a file belongs: a message naming it and
# status 1 from every command that reads one, never an abort or a wait.
mkdir "$scratch/folder"
mkfifo "$scratch/fifo"
echo x >"$scratch/locked" && chmod 000 "$scratch/locked"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  # Permissions don't stop root: the locked file is tried as nobody, whom they stop.
  chmod 0755 "$scratch"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
for input in "$scratch/folder" "$scratch/fifo" "$scratch/locked" /proc/self/mem; do
  for command in "distribute" "env" "config" "ipc" "trace show" "trace levels" "trace save"; do
    extra=()
    [ "$command" = "trace save" ] && extra=("$scratch/saved-$RANDOM")
    # shellcheck disable=SC2086
    XDG_RUNTIME_DIR="$scratch" timeout 10 "${as_user[@]}" "$tolvane" $command "$input" "${extra[@]}" \
      >"$scratch/out" 2>"$scratch/err"
    status=$?
    check "$command $input exits 1" test $status -eq 1
    check "$command $input names it" grep -qF "$input" "$scratch/err"
    check "$command $input doesn't abort" bash -c "! grep -q terminate '$scratch/err'"
  done
done

for args in "frobnicate" "--bogus" "" "paths extra" "--version extra"; do
  # shellcheck disable=SC2086
  "$tolvane" $args >"$scratch/out" 2>"$scratch/err"
  status=$?
  check "'$args' exits 2" test $status -eq 2
  check "'$args' prints usage on stderr only" grep -q "^usage: tolvane" "$scratch/err"
  check "'$args' prints nothing on stdout" test ! -s "$scratch/out"
done

# Every command and sub-command has its own help, on standard output with status 0.
for command in paths demo distribute env config ipc procs holders workdir trace "trace show" \
  "trace levels" "trace level" "trace save" "trace remove" "trace export"; do
  # shellcheck disable=SC2086
  "$tolvane" $command --help >"$scratch/out" 2>"$scratch/err"
  check "$command --help exits 0" test $? -eq 0
  check "$command --help gives its usage, options and exit statuses on stdout only" \
    bash -c "grep -q '^usage: tolvane $command' '$scratch/out' && grep -q '^options:' '$scratch/out' \
      && grep -q '^exit status:' '$scratch/out' && test ! -s '$scratch/err'"
done

# A usage error names the problem, on standard error with status 2.
while IFS='|' read -r args problem; do
  # shellcheck disable=SC2086
  "$tolvane" $args >"$scratch/out" 2>"$scratch/err" </dev/null
  check "'$args' exits 2" test $? -eq 2
  check "'$args' says: $problem" grep -qF -- "$problem" "$scratch/err"
  check "'$args' prints nothing on stdout" test ! -s "$scratch/out"
done <<'CASES'
--level 10 paths|--level 10: not a level
frobnicate|unknown command 'frobnicate'
paths --bogus|unknown option --bogus
ipc --hold x.ini|--hold needs --create
ipc --create=yes x.ini|option --create takes no value
config|needs FILE
config a b|unexpected argument 'b'
workdir move x|'move' is neither create nor remove
trace|needs a sub-command
trace frob x|unknown sub-command 'frob'
trace show x --level 10|--level 10: not a level
trace show x --label|option --label needs a value
trace export x --format json out|--format json: neither chrome
trace export x out|option --format is required
trace export x --format csv --since abc out|--since abc: not a number of seconds
trace level x label loud|loud: not a level
CASES

# GNU forms: --opt=value, -- ends the options.
printf '[NCU]\nSharedMemoryCount=0\nSemaphoreCount=0\n' >"$scratch/-x.ini"
(cd "$scratch" && "$tolvane" config -- -x.ini >"$scratch/out" 2>"$scratch/err")
check "-- ends the options" test $? -eq 0

# --trace and --level, before or after any command.
doc="$scratch/doc.xml"
printf '<commands><command name="SetTimeout" parameterCount="1" parameter1="7"/><command name="Bogus" parameterCount="0"/></commands>' >"$doc"
# The trace goes to standard error (or a file), apart from the data a script pipes on.
XDG_RUNTIME_DIR="$scratch" "$tolvane" distribute "$doc" --trace >"$scratch/out" 2>"$scratch/err"
check "--trace after the command exits as the command does" test $? -eq 0
check "--trace leaves standard output to the command" test "$(cat "$scratch/out")" = "SetTimeout(7)"
check "--trace prints the library's trace on standard error" grep -qF \
  "INF tolvane vcperformcommanddistributor.cpp:41 Distribute command: VC_COMMAND_SETTIMEOUT (timeout=7)" "$scratch/err"
check "--trace ends with the counters" grep -qE "^counters	points-before-attach=[0-9]+	lost-labels=0" "$scratch/err"
XDG_RUNTIME_DIR="$scratch" "$tolvane" --trace --level 5 distribute "$doc" >"$scratch/out" 2>"$scratch/err"
check "--level 5 keeps the warning" grep -qF "WRN tolvane vcperformcommanddistributor.cpp:153 Unknown command Bogus" "$scratch/err"
check "--level 5 keeps the information points out" bash -c "! grep -q '^INF tolvane ' '$scratch/err'"
XDG_RUNTIME_DIR="$scratch" "$tolvane" --level=wrn --trace distribute "$doc" >"$scratch/out" 2>"$scratch/err2"
check "--level=wrn is --level 5" cmp -s <(grep tolvane "$scratch/err") <(grep tolvane "$scratch/err2")
XDG_RUNTIME_DIR="$scratch" "$tolvane" --level=0 --trace distribute "$doc" >"$scratch/out" 2>"$scratch/err"
check "--level=0 turns the library's trace off" bash -c "! grep -q ' tolvane ' '$scratch/err'"
XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" "$tolvane" paths --trace >"$scratch/out" 2>"$scratch/err"
check "--trace on a command that traces nothing" \
  test "$(wc -l <"$scratch/out")/$(head -1 "$scratch/err")" = "6/== trace"
XDG_RUNTIME_DIR="$scratch" "$tolvane" --trace="$scratch/run.trace.txt" distribute "$doc" >"$scratch/out" 2>"$scratch/err"
check "--trace=FILE writes the trace there" bash -c "grep -qF 'VC_COMMAND_SETTIMEOUT (timeout=7)' '$scratch/run.trace.txt' \
  && grep -q '^counters' '$scratch/run.trace.txt' && ! grep -q 'INF tolvane' '$scratch/err' '$scratch/out'"
XDG_RUNTIME_DIR="$scratch" "$tolvane" --trace="$scratch/none/x" paths >"$scratch/out" 2>"$scratch/err"
check "--trace=FILE that can't be made exits 1" test $? -eq 1
check "--trace=FILE that can't be made says why" grep -qF "No such file or directory" "$scratch/err"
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
# --trace-to names the buffer the demo writes into, also beside --trace, --level, or a
# TOLVANE_TRACE that names another.
to="$buffer-to"
trap 'rm -rf "$scratch"; rm -f "/dev/shm/$buffer" "/dev/shm/$to" "/dev/shm/$buffer-env"' EXIT
for how in "--trace" "--level 5" "TOLVANE_TRACE=$buffer-env"; do
  options=()
  variables=()
  case $how in
    TOLVANE_TRACE=*) variables=("$how") ;;
    *) read -r -a options <<<"$how" ;;
  esac
  env "${variables[@]}" XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" \
    "$tolvane" "${options[@]}" demo --trace-to "$to" >"$scratch/demo" 2>"$scratch/err"
  status=$?
  "$tolvane" trace levels "$to" >"$scratch/levels" 2>&1
  check "demo --trace-to with ${how%%=*} exits 0" test $status -eq 0
  check "demo --trace-to with ${how%%=*} writes into that buffer" \
    grep -q "^tolvane_demo	" "$scratch/levels"
  rm -f "/dev/shm/$to" "/dev/shm/$buffer-env"
done
# --help before a sub-command is that sub-command's help, and runs nothing.
for help in "--help" "-h"; do
  "$tolvane" trace $help remove "$buffer" >"$scratch/out" 2>"$scratch/err"
  status=$?
  check "trace $help remove NAME exits 0" test $status -eq 0
  check "trace $help remove NAME prints remove's help" grep -q "^usage: tolvane trace remove" "$scratch/out"
  check "trace $help remove NAME removes nothing" test -e "/dev/shm/$buffer"
done
"$tolvane" trace --help frob >"$scratch/out" 2>"$scratch/err"
check "trace --help of an unknown sub-command is a usage error" test $? -eq 2
"$tolvane" trace show "$buffer" >"$scratch/show" 2>&1
check "trace show exits 0" test $? -eq 0
check "trace show names the process, its instance and the point" \
  grep -qE "^[0-9:.]+ tolvane\[[0-9]+\] t[0-9]+ INF tolvane_demo demo_command.cpp:[0-9]+ " \
  "$scratch/show"
check "trace show shows the trace thread's end" grep -qF "... Thread terminated" "$scratch/show"
"$tolvane" trace show "$buffer" --level WRN >"$scratch/show" 2>&1
check "trace show --level keeps warnings and worse" \
  bash -c "grep -q ' WRN ' '$scratch/show' && ! grep -q ' INF ' '$scratch/show'"
for level in "--level=wrn" "--level=5" "--level Wrn"; do
  # shellcheck disable=SC2086
  "$tolvane" trace show "$buffer" $level >"$scratch/show-other" 2>&1
  check "trace show $level is --level WRN" cmp -s "$scratch/show" "$scratch/show-other"
done
"$tolvane" trace export "$buffer" --format=csv "$scratch/eq.csv"
check "trace export --format=csv exports" grep -q "^time_us,process" "$scratch/eq.csv"
"$tolvane" trace export "$buffer" --format csv "$scratch/none/x.csv" 2>"$scratch/err"
check "trace export to a folder that isn't there says why" grep -qF "No such file or directory" "$scratch/err"
"$tolvane" trace show --follow --exit-when-idle "$buffer" >"$scratch/follow" 2>&1
check "trace show --follow --exit-when-idle ends once every process has left" \
  grep -qxF -- "-- every process of trace buffer $buffer has left" "$scratch/follow"
# A follower whose reader goes away ends, also while no process writes anything new.
printf '[NCU]\nSharedMemoryCount=0\nSemaphoreCount=1\nSemaphoreSection1=S\n[S]\nSemaphoreName=%s-s\nSemaphoreClientCount=1\nSemaphoreInitCount=1\n' \
  "$buffer" >"$scratch/one.ini"
TOLVANE_TRACE="$buffer" XDG_RUNTIME_DIR="$scratch" "$tolvane" ipc --create --hold "$scratch/one.ini" \
  >/dev/null 2>&1 &
writer=$!
wait_for 60 bash -c '"$0" trace levels "$1" 2>/dev/null | grep -q "^tolvane"' "$tolvane" "$buffer"
timeout 60 "$tolvane" trace show --follow "$buffer" 2>"$scratch/err" | head -c 1 >/dev/null
check "a follower whose reader goes away ends with status 1" test "${PIPESTATUS[0]}" -eq 1
check "a follower whose reader goes away says so" grep -qE "went away|could not write" "$scratch/err"
kill -INT "$writer"
wait "$writer"
"$tolvane" trace level "$buffer" later_module sys_wrn >/dev/null 2>&1
"$tolvane" trace levels "$buffer" >"$scratch/levels" 2>&1
check "trace level presets a label no module registered" \
  grep -qxF "later_module	2	SYS_WRN	preset" "$scratch/levels"
"$tolvane" trace save "$buffer" "$scratch/saved.trace"
check "trace save exits 0" test $? -eq 0
# NAME is a buffer's name, also when a file of that name lies where save runs (saved there once).
for round in first again; do
  (cd "$scratch" && "$tolvane" trace save "$buffer" "$buffer") >"$scratch/out" 2>"$scratch/err"
  check "trace save NAME NAME in its folder exits 0 ($round)" test $? -eq 0
done
"$tolvane" trace show "$buffer" >"$scratch/live" 2>&1
"$tolvane" trace show "$scratch/saved.trace" >"$scratch/file" 2>&1
check "a saved file shows as the live buffer" cmp -s "$scratch/live" "$scratch/file"
# Export reads a trace file in place: an OUT that is that file, by its name or through a link,
# is refused before anything is written, and the file stays as it was.
cp "$scratch/saved.trace" "$scratch/self.trace"
ln -s self.trace "$scratch/self-link.trace"
for out in "$scratch/self.trace" "$scratch/self-link.trace"; do
  "$tolvane" trace export --format csv "$scratch/self.trace" "$out" >"$scratch/out" 2>"$scratch/err"
  status=$?
  check "trace export over the file it reads (${out##*/}) exits 1" test $status -eq 1
  check "trace export over the file it reads says so" grep -qF "is the trace file it reads" "$scratch/err"
  check "trace export over the file it reads leaves it as it was" \
    cmp -s "$scratch/saved.trace" "$scratch/self.trace"
done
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
"$tolvane" trace show $'a\xff' >"$scratch/out" 2>"$scratch/err"
check "trace show of a bad name says so" grep -qF "no valid trace buffer name" "$scratch/err"
# A name with a slash is a trace file's path: one that isn't there, or is a folder, is refused
# with the system's reason, followed or not.
for args in "show" "show --follow" "show -n 3" "show --follow --exit-when-idle" "levels" \
  "export --format csv"; do
  out=()
  [ "${args%% *}" = export ] && out=("$scratch/x.csv")
  for path in "$scratch/none.trace" "$scratch/none/x.trace" "$scratch/folder"; do
    # shellcheck disable=SC2086
    timeout 20 "$tolvane" trace $args "$path" "${out[@]}" >"$scratch/out" 2>"$scratch/err"
    status=$?
    reason="No such file or directory"
    [ "$path" = "$scratch/folder" ] && reason="Is a directory"
    check "trace $args of the path ${path#"$scratch"/} exits 1" test $status -eq 1
    check "trace $args of the path ${path#"$scratch"/} gives the reason" \
      grep -qxF "tolvane: trace $path: $reason" "$scratch/err"
  done
done
# A name is escaped in every message of the trace command, as in its records.
odd_name=$'tlvt\e[2Jodd\nname'
for args in "show" "levels" "remove" "save:$scratch/odd.trace" "level:tolvane:5" \
  "export:--format:csv:$scratch/odd.csv"; do
  IFS=: read -r -a words <<<"$args"
  "$tolvane" trace "${words[0]}" "$odd_name" "${words[@]:1}" >"$scratch/out" 2>"$scratch/err"
  check "trace ${words[0]} of an odd name exits 1" test $? -eq 1
  check "trace ${words[0]} escapes the name in its error" \
    bash -c "test \$(wc -l <'$scratch/err') -eq 1 && ! grep -q \$'\\e' '$scratch/err' && grep -qF 'tlvt\\x1b[2Jodd\\nname' '$scratch/err'"
done

TOLVANE_TRACE="$buffer" XDG_RUNTIME_DIR="$scratch" XDG_DATA_HOME="$scratch/data" "$tolvane" paths \
  >/dev/null 2>&1
"$tolvane" trace levels "$buffer" >"$scratch/levels" 2>&1
check "TOLVANE_TRACE makes any command write into the buffer" grep -q "^korvil_lib" "$scratch/levels"
# --level is the level for the run: in a shared buffer the label's level is what it was before
# once the command has ended (set in the buffer, it would hold for every process there).
for before in "" 3; do
  [ -n "$before" ] && "$tolvane" trace level "$buffer" tolvane "$before" >/dev/null
  TOLVANE_TRACE="$buffer" XDG_RUNTIME_DIR="$scratch" "$tolvane" --level 0 --trace distribute "$doc" \
    >/dev/null 2>"$scratch/err"
  check "--level 0 in a shared buffer holds for the run" bash -c "! grep -q ' tolvane ' '$scratch/err'"
  "$tolvane" trace levels "$buffer" >"$scratch/levels" 2>&1
  check "--level 0 in a shared buffer leaves the label at ${before:-its default} after the run" \
    grep -qx "tolvane	${before:-6}	.*" "$scratch/levels"
done
"$tolvane" trace remove "$buffer"

[ $failures -eq 0 ]
