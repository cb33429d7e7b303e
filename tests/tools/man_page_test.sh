#!/usr/bin/env bash
# The manual page: man and groff render it without a warning, and it describes every command,
# trace sub-command and option that the program's own help names.
set -uo pipefail
tolvane=$1
page=$2
completion=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/check.sh"

groff -ww -man -z "$page" 2>"$scratch/groff.err"
check "groff renders it without a warning" test ! -s "$scratch/groff.err"
cat "$scratch/groff.err"
MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err" >"$scratch/page.txt"
check "man renders it without a warning" test ! -s "$scratch/man.err"
cat "$scratch/man.err"
check "its version is the program's" \
  grep -qF "$("$tolvane" --version)" "$scratch/page.txt"
for section in SYNOPSIS DESCRIPTION OPTIONS COMMANDS "TRACE SUB-COMMANDS" "EXIT STATUS" \
  ENVIRONMENT FILES; do
  check "it has the section $section" grep -qx "$section" "$scratch/page.txt"
done

# What the help names: the commands of the top-level usage line, the trace sub-commands of the
# trace command's, and every option of each one's option table.
source "$completion"
complete_line() {  # the completion's candidates for the words given, the last one being typed
  COMP_WORDS=(tolvane "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tolvane tolvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
commands=$("$tolvane" --help | sed -n '1s/.*<\([^>]*\)>.*/\1/p' | tr '|' ' ')
subcommands=$("$tolvane" trace --help | sed -n '1s/^usage: tolvane trace \([a-z|]*\).*/\1/p' |
  tr '|' ' ')
check "the help names commands" test -n "$commands"
check "the help names trace sub-commands" test -n "$subcommands"
plain=$(sed -E "s/^ +/   /" "$scratch/page.txt")
for command in $commands; do
  check "the page describes tolvane $command" grep -q "^   tolvane $command\b" <<<"$plain"
done
check "the completion offers every command" \
  test "$(complete_line "" | sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$commands" | sort | tr '\n' ' ')"
for sub in $subcommands; do
  check "the page describes tolvane trace $sub" grep -q "^   tolvane trace $sub\b" <<<"$plain"
done
check "the completion offers every trace sub-command" \
  test "$(complete_line trace "" | sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$subcommands" | sort | tr '\n' ' ')"

options_of() {  # the options of a help's option table
  "$tolvane" "$@" --help | sed -n '/^options:/,/^$/p' | grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' |
    grep -oE -- '--[a-z][a-z-]*'
}
scopes=("")
for command in $commands; do [ "$command" = trace ] || scopes+=("$command"); done
for sub in $subcommands; do scopes+=("trace $sub"); done
for scope in "${scopes[@]}"; do
  # shellcheck disable=SC2086
  for option in $(options_of $scope); do
    check "the page describes ${scope:-the program}'s $option" grep -qE -- "(^| )$option\b" "$scratch/page.txt"
    # shellcheck disable=SC2086
    check "the completion offers ${scope:-the program}'s $option" \
      grep -qx -- "$option" <<<"$(complete_line $scope --)"
  done
done
[ $failures -eq 0 ]
