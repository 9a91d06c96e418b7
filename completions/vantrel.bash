# bash completion for vantrel: the commands, the command names after help,
# the flags, and file names for the value of --config.
#
# Installed as share/bash-completion/completions/vantrel, where
# bash-completion finds it; it needs none of bash-completion's helpers, so it
# can also be sourced on its own. It prints nothing, whatever the words: an
# unfinished quote or an unknown command just gets no offer.

_vantrel() {
  local cur=${COMP_WORDS[COMP_CWORD]-}
  local prev=
  if ((COMP_CWORD > 0)); then
    prev=${COMP_WORDS[COMP_CWORD - 1]-}
  fi
  COMPREPLY=()
  # A word with a quote in it (most often one not closed yet) gets no offer.
  if [[ $cur == *[\"\']* ]]; then
    return 0
  fi

  # The value of --config: a file name. Readline splits --config=value at
  # the "=" when "=" is in COMP_WORDBREAKS, so the word before can be "=".
  local before=
  if ((COMP_CWORD > 1)); then
    before=${COMP_WORDS[COMP_CWORD - 2]-}
  fi
  if [[ $prev == --config || ($prev == = && $before == --config) ]]; then
    _vantrel_files "" "$cur"
    return 0
  fi
  if [[ $cur == = && $prev == --config ]]; then
    _vantrel_files "" ""
    return 0
  fi
  if [[ $cur == --config=* ]]; then
    _vantrel_files "--config=" "${cur#--config=}"
    return 0
  fi

  # The command so far: the first word that is neither a flag nor the value
  # of --config. After "--" every word is an argument, and nothing is offered.
  local command= after= i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]-}
    if [[ $word == -- ]]; then
      return 0
    elif [[ $word == = ]]; then
      ((i += 1)) # the value of a --flag=value that readline split
    elif [[ $word == --config ]]; then
      if [[ ${COMP_WORDS[i + 1]-} != = ]]; then
        ((i += 1))
      fi
    elif [[ $word == -* ]]; then
      continue
    elif [[ -z $command ]]; then
      command=$word
    else
      after=$word
      break
    fi
  done

  local words
  case $command in
    "")
      if [[ $cur == -* ]]; then
        # -t/--toggle is accepted but does nothing: it is skipped, not offered.
        words="--config --help -h --version"
      else
        words="add load help"
      fi
      ;;
    add | load | help)
      if [[ $cur == -* ]]; then
        words="--config --help -h"
      elif [[ $command == help && -z $after ]]; then
        words="add load help"
      else
        return 0
      fi
      ;;
    *)
      return 0
      ;;
  esac
  local reply
  reply=$(compgen -W "$words" -- "$cur" 2>/dev/null) || return 0
  mapfile -t COMPREPLY <<<"$reply"
  return 0
}

# _vantrel_files PREFIX WORD: the file and directory names that start with
# WORD (its backslash escapes, as in my\ file, taken away), each after PREFIX.
_vantrel_files() {
  local reply word=$2 plain=
  while [[ $word == *\\* ]]; do
    plain+=${word%%\\*}
    word=${word#*\\}
    plain+=${word:0:1}
    word=${word:1}
  done
  plain+=$word
  compopt -o filenames 2>/dev/null
  reply=$(compgen -f -- "$plain" 2>/dev/null) || return 0
  mapfile -t COMPREPLY <<<"$reply"
  if [[ -n $1 ]]; then
    COMPREPLY=("${COMPREPLY[@]/#/$1}")
  fi
  return 0
}

complete -F _vantrel vantrel
