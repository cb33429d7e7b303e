# bash completion for tolvane: its commands, the trace sub-commands, each one's options and
# their values, and files where a command takes files.

_tolvane_levels="OFF SYS_ERR SYS_WRN SYS_MSG ERR WRN INF 0 1 2 3 4 5 6 7 8 9"

# The options of a command ("trace show" for a sub-command), those that take a value marked with
# a trailing '='.
_tolvane_options() {
  local common="--trace --trace= --level= --help"
  case $1 in
    paths | config | procs | holders) echo "--json $common" ;;
    distribute | env | workdir) echo "$common" ;;
    demo) echo "--keep= --trace-to= $common" ;;
    ipc) echo "--create --hold $common" ;;
    trace) echo "--help" ;;
    "trace show") echo "--follow --lines= --exit-when-idle --level= --label= --process= --help" ;;
    "trace remove") echo "--stale --help" ;;
    "trace run") echo "--level= --help" ;;
    "trace levels" | "trace list") echo "--json --help" ;;
    "trace export")
      echo "--format= --since= --until= --level= --label= --process= --help" ;;
    "trace "*) echo "--help" ;;
    "") echo "--help --version --trace --trace= --level=" ;;
  esac
}

# Candidates for the value of option $1 of command $2 that start with $3.
_tolvane_option_value() {
  case $1 in
    --level) COMPREPLY=($(compgen -W "$_tolvane_levels" -- "${3^^}")) ;;
    --format) COMPREPLY=($(compgen -W "chrome csv ctf" -- "$3")) ;;
    --keep)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$3"))
      ;;
    --trace)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$3"))
      ;;
    *) COMPREPLY=() ;; # a name, a label or a number of seconds: nothing to offer
  esac
}

_tolvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} words=() i
  COMPREPLY=()
  # The words before the cursor, with "--opt" "=" "value" (as COMP_WORDBREAKS splits them) joined.
  for ((i = 1; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if [ "$word" = "=" ] && [ ${#words[@]} -gt 0 ]; then
      words[${#words[@]} - 1]+="="
    elif [ ${#words[@]} -gt 0 ] && [[ ${words[${#words[@]} - 1]} == --*= ]]; then
      words[${#words[@]} - 1]+=$word
    else
      words+=("$word")
    fi
  done
  # The option whose value is being typed, in any of its forms.
  local option="" value=$cur
  if [ "$cur" = "=" ] && [[ ${words[${#words[@]} - 1]} == --* ]]; then
    option=${words[${#words[@]} - 1]} value=""
    unset 'words[${#words[@]}-1]'
  elif [ ${#words[@]} -gt 0 ] && [[ ${words[${#words[@]} - 1]} == --*= ]]; then
    option=${words[${#words[@]} - 1]%=} value=$cur
    unset 'words[${#words[@]}-1]'
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=}
  fi

  # The command and the arguments so far; an option with a value takes the next word.
  local command="" arguments=() takes_value="" ended=""
  for word in "${words[@]}"; do
    if [ -n "$takes_value" ]; then
      takes_value=""
      continue
    fi
    if [ -z "$ended" ] && [ "$word" = "--" ]; then
      ended=1
    elif [ -z "$ended" ] && [[ $word == -* ]]; then
      local scope=$command
      [ "$command" = trace ] && [ ${#arguments[@]} -gt 0 ] && scope="trace ${arguments[0]}"
      [[ $word != *=* ]] && [[ " $(_tolvane_options "$scope") " == *" $word= "* ]] &&
        [[ " $(_tolvane_options "$scope") " != *" $word "* ]] && takes_value=$word
    elif [ -z "$command" ]; then
      command=$word
    else
      arguments+=("$word")
    fi
  done
  local scope=$command
  [ "$command" = trace ] && [ ${#arguments[@]} -gt 0 ] && scope="trace ${arguments[0]}"

  if [ -n "$takes_value" ]; then
    _tolvane_option_value "$takes_value" "$scope" "$cur"
    return 0
  fi
  if [ -n "$option" ]; then
    _tolvane_option_value "$option" "$scope" "$value"
    # Typed as one word: each candidate keeps its option in front.
    if [[ $cur == --*=* ]]; then
      local n
      for n in "${!COMPREPLY[@]}"; do COMPREPLY[n]="$option=${COMPREPLY[n]}"; done
    fi
    return 0
  fi
  if [ -z "$ended" ] && [[ $cur == -* ]]; then
    local candidates
    candidates=$(_tolvane_options "$scope")
    COMPREPLY=($(compgen -W "${candidates//=/}" -- "$cur"))
    # --trace=FILE is also --trace; an option with a value is offered once.
    COMPREPLY=($(printf '%s\n' "${COMPREPLY[@]}" | sort -u))
    return 0
  fi

  local position=${#arguments[@]}
  case $command in
    "")
      COMPREPLY=($(compgen -W "paths demo config ipc distribute env procs holders workdir trace" \
        -- "$cur"))
      ;;
    paths | demo) ;;
    workdir)
      if [ "$position" -eq 0 ]; then
        COMPREPLY=($(compgen -W "create remove" -- "$cur"))
      elif [ "$position" -eq 1 ]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    trace)
      if [ "$position" -eq 0 ]; then
        COMPREPLY=($(compgen -W "show levels level save remove export list run" -- "$cur"))
        return 0
      fi
      case ${arguments[0]}:$position in
        level:3) COMPREPLY=($(compgen -W "$_tolvane_levels" -- "${cur^^}")) ;;
        level:* | remove:* | save:1 | run:1) ;; # buffer names and labels: nothing to offer
        run:*)
          compopt -o default 2>/dev/null
          COMPREPLY=($(compgen -c -- "$cur"))
          ;;
        show:1 | levels:1 | save:2 | export:1 | export:2)
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -f -- "$cur"))
          ;;
      esac
      ;;
    config | ipc | env | distribute)
      if [ "$position" -eq 0 ]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    procs | holders)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
  esac
  return 0
}
complete -F _tolvane tolvane
