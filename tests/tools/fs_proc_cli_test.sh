#!/usr/bin/env bash
# The procs, holders and workdir commands as a user meets them, beside pidof and fuser where
# those are installed.
set -uo pipefail
tolvane=$1
scratch=$(mktemp -d)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/check.sh"
sorted() { tr ' ' '\n' | grep . | sort -n | tr '\n' ' '; }
# True once each process given runs the test's program file, not yet the shell's fork of it.
running() {
  local pid
  for pid; do [ "$(readlink "/proc/$pid/exe")" = "$program" ] || return 1; done
}

# procs: two processes of a program file of this test's own.
program="$scratch/slp$$"
cp "$(command -v sleep)" "$program"
"$program" 300 & children+=($!)
"$program" 300 & children+=($!)
wait_for 60 running "${children[@]}"
"$tolvane" procs "$program" >"$scratch/out" 2>"$scratch/err"
check "procs exits 0 while the program runs" test $? -eq 0
expected=$(printf '%s\n' "${children[@]}" | sort -n | tr '\n' ' ')
check "procs prints both ids, ascending" \
  test "$(cat "$scratch/out")" = "$program	${expected% }"
if command -v pidof >/dev/null; then
  check "procs agrees with pidof" \
    test "$(cut -f2 "$scratch/out" | sorted)" = "$(pidof "$(basename "$program")" | sorted)"
fi
# By name, as pidof takes it: the executable's base name.
"$tolvane" procs "slp$$" >"$scratch/out" 2>"$scratch/err"
check "procs by name exits 0 while the program runs" test $? -eq 0
check "procs by name prints both ids, ascending" test "$(cat "$scratch/out")" = "slp$$	${expected% }"
"$tolvane" procs "slp" "lp$$" >"$scratch/out" 2>&1
check "procs by name matches the whole base name only" test $? -eq 1
# holders of the running program: its executable and its mapping, with user and command.
"$tolvane" holders "$program" >"$scratch/out" 2>"$scratch/err"
check "holders of a running program exits 0" test $? -eq 0
check "holders prints one record per process: path, pid, user, access, command" \
  test "$(cut -f2- "$scratch/out" | sort -n)" = "$(for pid in "${children[@]}"; do
    printf '%s\t%s\tmap,exe\tslp%s\n' "$pid" "$(id -un)" "$$"; done | sort -n)"
kill "${children[@]}"
wait 2>/dev/null
children=()
"$tolvane" procs "slp$$" >"$scratch/out" 2>&1
check "procs by name exits 1 when nothing runs" test $? -eq 1
"$tolvane" procs "$program" >"$scratch/out" 2>&1
check "procs exits 1 when nothing runs" test $? -eq 1
check "procs prints nothing when nothing runs" test ! -s "$scratch/out"
"$tolvane" procs "$scratch/missing" >"$scratch/out" 2>"$scratch/err"
check "procs exits 1 on a missing executable" test $? -eq 1
check "procs says it can't examine it, and why" \
  grep -qF "can't examine $scratch/missing: No such file or directory" "$scratch/err"

# holders: this shell holds a file open on descriptor 3.
held="$scratch/held file"
echo data >"$held"
exec 3<"$held"
"$tolvane" holders "$held" >"$scratch/out" 2>"$scratch/err"
check "holders exits 0 while the file is held" test $? -eq 0
check "holders names this shell, its user, a descriptor and its command" \
  grep -qxF "$held	$$	$(id -un)	descriptor	$(cat /proc/$$/comm)" "$scratch/out"
if command -v fuser >/dev/null; then
  # Run straight from this shell, as the command was: a subshell would hold descriptor 3 too.
  fuser "$held" >"$scratch/fuser" 2>/dev/null
  check "holders agrees with fuser" \
    test "$(cut -f2 "$scratch/out" | sorted)" = "$(sorted <"$scratch/fuser")"
fi
# A folder a process works in.
mkdir "$scratch/cwd"
(cd "$scratch/cwd" && exec "$program" 300) & children+=($!)
wait_for 60 running "${children[-1]}"
"$tolvane" holders "$scratch/cwd" >"$scratch/out" 2>"$scratch/err"
check "holders of a working directory says cwd" \
  grep -qxF "$scratch/cwd	${children[-1]}	$(id -un)	cwd	slp$$" "$scratch/out"
kill "${children[-1]}"
wait 2>/dev/null
unset 'children[-1]'
"$tolvane" holders / >"$scratch/out" 2>"$scratch/err"
check "holders of / names this shell with its root" \
  grep -qE "^/	$$	[^	]+	([a-z]+,)*root(,[a-z]+)*	" "$scratch/out"
exec 3<&-
"$tolvane" holders "$held" >"$scratch/out" 2>&1
check "holders exits 1 when nobody holds the file" test $? -eq 1
"$tolvane" holders "$scratch/missing" >"$scratch/out" 2>"$scratch/err"
check "holders exits 1 on a missing file" test $? -eq 1
check "holders says why it can't examine it" \
  grep -qF "can't examine $scratch/missing: No such file or directory" "$scratch/err"

# workdir: create with parents, remove with a link out of the tree, remove what is not there.
work="$scratch/work/ncu/card"
XDG_RUNTIME_DIR="$scratch" "$tolvane" workdir create "$work" >"$scratch/out" 2>"$scratch/err"
check "workdir create exits 0" test $? -eq 0
check "workdir create makes the parents" test -d "$work"
check "workdir create traces it" grep -qF "Directory at $work has been created." "$scratch/err"
mkdir "$scratch/outside" && echo keep >"$scratch/outside/precious"
ln -s "$scratch/outside" "$work/link"
XDG_RUNTIME_DIR="$scratch" "$tolvane" workdir remove "$scratch/work" >"$scratch/out" 2>"$scratch/err"
check "workdir remove exits 0" test $? -eq 0
check "workdir remove takes the tree" test ! -e "$scratch/work"
check "workdir remove leaves the link's target" test -f "$scratch/outside/precious"
# A folder the library refuses as a whole is reported as refused, not as held by someone.
mkdir -p "$scratch/work/inner"
XDG_RUNTIME_DIR="$scratch" "$tolvane" workdir remove "$scratch/work/inner/.." >"$scratch/out" 2>"$scratch/err"
check "workdir remove of a .. folder exits 1" test $? -eq 1
check "workdir remove of a .. folder says the library refused it" grep -qF "refused" "$scratch/err"
check "workdir remove of a .. folder blames no holder" bash -c "! grep -q held-by '$scratch/out'"
check "workdir remove of a .. folder removes nothing" test -d "$scratch/work/inner"
# A removal that stops where no process holds anything (in a folder it may not write, which
# only a user whom permissions stop meets: as root the case runs as nobody) names where it
# stopped, and no process: 0 is none, not a holder.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
unheld="$scratch/unheld"
mkdir -p "$unheld/sub" && echo x >"$unheld/sub/stuck"
[ "$(id -u)" -eq 0 ] && chmod 0755 "$scratch" && chown -R 65534:65534 "$unheld"
chmod 0500 "$unheld/sub"
"${as_user[@]}" env XDG_RUNTIME_DIR= "$tolvane" workdir remove "$unheld" >"$scratch/out" 2>"$scratch/err"
check "workdir remove stopped where nobody holds anything exits 1" test $? -eq 1
check "workdir remove stopped where nobody holds anything names the element" \
  grep -qxF "stopped-at	$unheld/sub/stuck" "$scratch/out"
check "workdir remove stopped where nobody holds anything blames no holder" \
  bash -c "! grep -q held-by '$scratch/out'"
chmod 0700 "$unheld/sub"
rm -r "$scratch/work"
# An empty DIR (a script's unset variable) is no root, . or .. folder: it is not there.
XDG_RUNTIME_DIR="$scratch" "$tolvane" workdir remove "" >"$scratch/out" 2>"$scratch/err"
check "workdir remove of an empty DIR exits 1" test $? -eq 1
check "workdir remove of an empty DIR doesn't call it a root, . or .. folder" \
  bash -c "! grep -q refused '$scratch/err' && grep -qF 'WRN tolvane' '$scratch/err'"
XDG_RUNTIME_DIR="$scratch" "$tolvane" workdir remove "$scratch/work" >"$scratch/out" 2>"$scratch/err"
check "workdir remove of nothing exits 1" test $? -eq 1
check "workdir remove of nothing warns" grep -qF "WRN tolvane" "$scratch/err"

# A removal that stops at a file someone holds: only a user whom permissions stop sees it, so as
# root the case runs as nobody, with a holder of nobody's too.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  chmod 0755 "$scratch"
  locked="$scratch/locked"
  mkdir -p "$locked/sub" && echo x >"$locked/sub/stuck"
  chown -R 65534:65534 "$locked"
  chmod 0500 "$locked/sub"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$program" 300 3<"$locked/sub/stuck" &
  children+=($!)
  wait_for 60 running "${children[-1]}"
  as_nobody "$tolvane" workdir remove "$locked" >"$scratch/out" 2>"$scratch/err"
  check "workdir remove of a held tree exits 1" test $? -eq 1
  check "workdir remove names the element it stopped at" \
    grep -qxF "stopped-at	$locked/sub/stuck" "$scratch/out"
  check "workdir remove names who holds it" grep -qxF "held-by	${children[-1]}" "$scratch/out"
  chmod 0700 "$locked/sub"
fi

for args in "procs" "holders" "workdir" "workdir create" "workdir move $scratch" "workdir create a b"; do
  # shellcheck disable=SC2086
  "$tolvane" $args >"$scratch/out" 2>"$scratch/err"
  check "'$args' exits 2" test $? -eq 2
  check "'$args' prints usage" grep -q "^usage: tolvane" "$scratch/err"
done

[ $failures -eq 0 ]
