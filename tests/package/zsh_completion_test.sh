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

# The driver: $1 the completions directory, $2 the command line before the
# Tab, $3 the file that receives the matches. compadd is wrapped so that the
# matches it would add are written out, one per line.
cat >"$work/drive.zsh" <<'ZSH'
zmodload zsh/zpty || exit 2
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D -d /dev/null"
zpty -w z "compadd () { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi; local -a hits; builtin compadd -A hits \"\$@\"; local r=\$?; (( \$#hits )) && print -rl -- \$hits >> ${(q)3}; builtin compadd \"\$@\"; return r }"
zpty -w z "zstyle ':completion:*' menu no; bindkey '^I' complete-word; print -r -- READY"
zpty -r -m z line '*READY*' || exit 3
zpty -w -n z "$2"$'\t'$'\C-u'
zpty -w z "print -r -- DONE"
zpty -r -m z line '*DONE*' || exit 4
zpty -d z
ZSH

offers() {
  : >"$work/matches"
  local printed
  printed=$(cd "$work/files" && timeout 20 zsh -f "$work/drive.zsh" "$dir" "$1" "$work/matches" 2>&1) ||
    printed+=" (the driver failed: $?)"
  sort -u "$work/matches"
  [ -z "$printed" ] || printf 'printed:\n%s\n' "$printed"
}

commands=$'add\nhelp\nload'
while IFS='|' read -r line want; do
  [ -n "$line" ] || continue
  want=${want//\\n/$'\n'}
  want=${want//@commands/$commands}
  expect_eq "'vantrel $line'" "$(offers "vantrel $line")" "$want"
done <<'CASES'
 |@commands
l|load
-|--config\n--help\n--toggle\n-h\n-t
--t|--toggle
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
