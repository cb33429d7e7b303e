#!/usr/bin/env bash
# The bash completion, as bash calls it: the words of the line in COMP_WORDS, the one being
# typed at COMP_CWORD, the candidates in COMPREPLY.
set -uo pipefail
completion=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/check.sh"
source "$completion"
check "it registers for tolvane" bash -c "source '$completion' && complete -p tolvane | grep -q _tolvane"

candidates() {  # the sorted candidates, on one line, for the words given
  COMP_WORDS=(tolvane "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tolvane tolvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
mkdir -p "$scratch/files/sub"
touch "$scratch/files/NCUConfig.ini" "$scratch/files/notes"
cd "$scratch/files" || exit 1

# words typed so far | candidates
while IFS='|' read -r words expected; do
  # shellcheck disable=SC2086
  eval "set -- $words"
  check "tolvane $words -> '$expected'" test "$(candidates "$@")" = "$expected"
done <<'CASES'
'' |config demo distribute env holders ipc paths procs trace workdir
p |paths procs
--l |--level
-- |--help --level --trace --version
--level '' |0 1 2 3 4 5 6 7 8 9 ERR INF OFF SYS_ERR SYS_MSG SYS_WRN WRN
--level wr |WRN
--level = s |SYS_ERR SYS_MSG SYS_WRN
--level=i |--level=INF
--level 5 d |demo distribute
--trace di |distribute
ipc -- |--create --help --hold --level --trace
ipc --create '' |NCUConfig.ini notes sub
config NCU |NCUConfig.ini
config NCUConfig.ini '' |
ipc --level = e |ERR
demo --k |--keep
demo --keep '' |sub
demo --trace-to '' |
demo --keep = '' |sub
workdir '' |create remove
workdir remove '' |sub
workdir remove sub '' |
holders notes '' |NCUConfig.ini notes sub
procs -- |--help --json --level --trace
trace '' |export level levels list remove run save show
trace s |save show
trace show -- |--exit-when-idle --follow --help --label --level --lines --process
trace show --level '' |0 1 2 3 4 5 6 7 8 9 ERR INF OFF SYS_ERR SYS_MSG SYS_WRN WRN
trace show --label x '' |NCUConfig.ini notes sub
trace export --format '' |chrome csv ctf
trace export --format=c |--format=chrome --format=csv --format=ctf
trace export --format ctf run1 '' |NCUConfig.ini notes sub
trace export --s |--since
trace level run1 korvil '' |0 1 2 3 4 5 6 7 8 9 ERR INF OFF SYS_ERR SYS_MSG SYS_WRN WRN
trace level run1 '' |
trace levels -- |--help --json
ipc -- --cr |
CASES
[ $failures -eq 0 ]
