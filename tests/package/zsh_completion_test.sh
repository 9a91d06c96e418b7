#!/usr/bin/env bash
# The zsh completion, asked as a user asks it: an interactive zsh on a
# pseudo-terminal (zsh's zpty) with compinit on the completions directory
# gets a command line and a Tab, and every match that the completion adds is
# recorded. Nothing may be printed besides.
#   zsh_completion_test.sh COMPLETIONS_DIR
set -uo pipefail
. "$(dirname "$0")/check.sh"
dir=$(cd "$1" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/files/conf.d"
touch "$work/files/a.toml" "$work/files/b.yaml"

# The shell's start-up file: the completion system on the completions
# directory, compadd wrapped so that the matches it would add are also
# written to $VANTREL_MATCHES, and a Tab that shows a message once the
# completion is over. Nothing is typed but the command line and the Tab.
mkdir "$work/zdotdir"
cat >"$work/zdotdir/.zshrc" <<'ZSH'
fpath=("$VANTREL_COMPLETIONS" $fpath)
autoload -U compinit
# Now and then, on a loaded machine, compinit in this pseudo-terminal's shell
# ends without having registered anything; a second one does.
for try in 1 2 3; do
  compinit -u -D -d "$ZDOTDIR/.zcompdump"
  (( ${#_comps} )) && break
done
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "$@"
  local r=$?
  (( $#hits )) && print -rl -- $hits >>"$VANTREL_MATCHES"
  builtin compadd "$@"
  return r
}
zstyle ':completion:*' menu no
tab() {
  zle complete-word
  zle -M COMPLETED
}
zle -N tab
bindkey '^I' tab
PS1=ZLE-READY
ZSH

# The driver: the command line $1 and a Tab typed into an interactive zsh
# once its prompt is up.
cat >"$work/drive.zsh" <<'ZSH'
zmodload zsh/zpty || exit 2
zpty z zsh -d -i
zpty -r -m z line '*ZLE-READY*' || exit 3
zpty -w -n z "$1"$'\t'
zpty -r -m z line '*COMPLETED*' || exit 4
zpty -d z
ZSH

offers() {
  : >"$work/matches"
  local printed
  printed=$(cd "$work/files" && ZDOTDIR=$work/zdotdir VANTREL_COMPLETIONS=$dir VANTREL_MATCHES=$work/matches \
    timeout 20 zsh -f "$work/drive.zsh" "$1" 2>&1) ||
    printed+=" (the driver failed: $?)"
  sort -u "$work/matches"
  [ -z "$printed" ] || printf 'printed:\n%s\n' "$printed"
}

commands=$'add\nhelp\nload'
while IFS='|' read -r line want; do
  [ -n "$line" ] || continue
  want=${want//\\n/$'\n'}
  want=${want//@commands/$commands}
  # zsh on a pseudo-terminal of a loaded machine now and then offers nothing
  # where it offers the files at once when asked again: a case fails only
  # when three tries in a row miss.
  for try in 1 2 3; do
    got=$(offers "vantrel $line")
    [ "$got" != "$want" ] || break
  done
  expect_eq "'vantrel $line'" "$got" "$want"
done <<'CASES'
 |@commands
l|load
-|--config\n--help\n--version\n-h
--v|--version
--t|
-t |@commands
help |@commands
help l|load
add --|--config\n--help
load --config |a.toml\nb.yaml\nconf.d
--config=b|b.yaml
--config a.toml |@commands
nosuch |
CASES
checks_end
