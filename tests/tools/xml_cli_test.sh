#!/usr/bin/env bash
# tolvane distribute and tolvane env, as a user meets them, on the shipped samples.
set -uo pipefail
tolvane=$1
samples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch"
source "$(dirname "$0")/check.sh"

"$tolvane" distribute "$samples/commands.xml" >"$scratch/out" 2>"$scratch/err"
check "distribute exits 0 on the sample" test $? -eq 0
check "distribute prints one line per command" test "$(wc -l <"$scratch/out")" -eq 14
check "distribute converts numbers" grep -qxF "VCEvent(12, 1, 0)" "$scratch/out"
check "distribute passes texts unchanged" grep -qxF 'UploadToolData("T1 Fräser ⌀6")' "$scratch/out"
check "distribute keeps document order" \
  test "$(head -1 "$scratch/out")/$(tail -1 "$scratch/out")" = "SetTimeout(5000)/UnregisterFromToolDataChange()"
check "distribute is quiet on stderr for the sample" test ! -s "$scratch/err"

printf '<commands><command name="Bogus" parameterCount="0"/><command name="SetTimeout" parameterCount="1" parameter1="7"/></commands>' |
  "$tolvane" distribute - >"$scratch/out" 2>"$scratch/err"
check "distribute reads standard input" test $? -eq 0
check "an unknown command is skipped" grep -qxF "SetTimeout(7)" "$scratch/out"
check "an unknown command is reported" grep -qF "Unknown command Bogus has been received" "$scratch/err"

# A text is printed as one quoted string whatever it holds: a quote in it can't end it early and
# make the line read as another call, or as more arguments.
printf '%s' '<commands><command name="AddCatalogEntry" parameterCount="1" parameter1="a&quot;) AddCatalogEntry(&quot;b"/><command name="ReadNumericData" parameterCount="2" parameter1="R&quot;, 9" parameter2="3"/></commands>' |
  "$tolvane" distribute - >"$scratch/out" 2>"$scratch/err"
check "distribute escapes a quote in a text" \
  test "$(cat "$scratch/out")" = 'AddCatalogEntry("a\") AddCatalogEntry(\"b")
ReadNumericData("R\", 9", 3)'

for document in '<commands>' '<!DOCTYPE commands SYSTEM "/etc/passwd"><commands/>' ''; do
  printf '%s' "$document" | "$tolvane" distribute - >"$scratch/out" 2>"$scratch/err"
  check "'$document' exits 1" test $? -eq 1
  check "'$document' says why" grep -qF "Invalid command!" "$scratch/err"
  check "'$document' calls nothing" test ! -s "$scratch/out"
done
"$tolvane" distribute "$scratch/missing.xml" >/dev/null 2>"$scratch/err"
check "a missing file exits 1" test $? -eq 1

"$tolvane" env "$samples/config.xml" >"$scratch/out" 2>"$scratch/err"
check "env exits 0 on the sample" test $? -eq 0
check "env prints the variables in order" \
  test "$(tr '\n' ' ' <"$scratch/out")" = "LANG=C.UTF-8 NCU_TRACE_LEVEL=3 NCU_CARD=/var/lib/controller/card "
"$tolvane" env "$samples/commands.xml" >"$scratch/out" 2>"$scratch/err"
check "env without an environment element exits 1" test $? -eq 1
printf '<configuration><environment>' >"$scratch/broken.xml"
"$tolvane" env "$scratch/broken.xml" >"$scratch/out" 2>"$scratch/err"
check "env on a broken file exits 1" test $? -eq 1

# A document has a bound: something endless in its place fails with a message, not an abort.
truncate -s 17M "$scratch/large.xml"
for run in "distribute - </dev/zero" "distribute $scratch/large.xml" "env $scratch/large.xml" \
  "env /dev/zero"; do
  timeout 20 bash -c "\"\$0\" $run" "$tolvane" >"$scratch/out" 2>"$scratch/err"
  check "$run exits 1" test $? -eq 1
  check "$run says why" grep -qE "larger than 16 MiB|not a regular file" "$scratch/err"
done

# The program reads UTF-8. Text that is none, or that holds a null character, is refused with the
# line it is on: read with U+FFFD in its place, or up to the null character, it would have passed
# other values, or fewer commands, than the file holds.
printf '<commands><command name="AddCatalogEntry" parameterCount="1" parameter1="a"/></commands>\n' >"$scratch/one.xml"
printf '<commands>\n<command name="AddCatalogEntry" parameterCount="1" parameter1="Caf\xe9"/></commands>' >"$scratch/latin1.xml"
printf '<configuration><environment><variable name="A" value="Caf\xe9"/></environment></configuration>' >"$scratch/latin1-env.xml"
{ cat "$scratch/one.xml"; printf '\0<commands/>'; } >"$scratch/null.xml"
printf '\xff\xfe<\0c\0/\0>\0' >"$scratch/utf16.xml"
printf '<commands/>\n<!-- cut \xef\xbf' >"$scratch/cut.xml"
for run in "distribute $scratch/latin1.xml" "env $scratch/latin1-env.xml" \
  "distribute $scratch/null.xml" "env $scratch/null.xml" "distribute $scratch/utf16.xml" \
  "distribute $scratch/cut.xml"; do
  # shellcheck disable=SC2086
  "$tolvane" $run >"$scratch/out" 2>"$scratch/err"
  check "$run exits 1" test $? -eq 1
  check "$run calls nothing" test ! -s "$scratch/out"
  check "$run says why" grep -qE "is not UTF-8 on line [12]|null character on line 2|UTF-16" "$scratch/err"
done

for args in "distribute" "distribute a b" "env"; do
  # shellcheck disable=SC2086
  "$tolvane" $args >"$scratch/out" 2>"$scratch/err"
  check "'$args' exits 2" test $? -eq 2
done

[ $failures -eq 0 ]
