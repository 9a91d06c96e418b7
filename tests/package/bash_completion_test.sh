#!/usr/bin/env bash
# The bash completion function, driven as readline drives it: COMP_WORDS and
# COMP_CWORD set, _vantrel called, COMPREPLY read. Runs under set -u, as some
# users' shells do, and with a directory of files for --config; nothing may
# ever be printed.
#   bash_completion_test.sh COMPLETION_FILE
set -uo pipefail
. "$(dirname "$0")/check.sh"
file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/files/conf.d"
touch "$work/files/a.toml" "$work/files/b.yaml" "$work/files/my file.json"
cd "$work/files" || exit 1

# offers WORD...: what the function offers for the words, the last being the
# one completed, one per line and sorted; anything it printed, on either
# stream, comes after a "printed:" line.
offers() {
  local printed
  : >"$work/reply"
  printed=$(
    {
      set -u
      # shellcheck source=/dev/null
      . "$file"
      COMP_WORDS=("$@")
      COMP_CWORD=$(($# - 1))
      _vantrel
      [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort >"$work/reply"
    } 2>&1
  )
  cat "$work/reply"
  [ -z "$printed" ] || printf 'printed:\n%s\n' "$printed"
}

commands=$'add\nhelp\nload'
root_flags=$'--config\n--help\n--version\n-h'
flags=$'--config\n--help\n-h'
files=$'a.toml\nb.yaml\nconf.d\nmy file.json'

while IFS='|' read -r words want; do
  [ -n "$words" ] || continue
  eval "set -- $words"
  want=${want//\\n/$'\n'}
  want=${want//@commands/$commands}
  want=${want//@root_flags/$root_flags}
  want=${want//@flags/$flags}
  want=${want//@files/$files}
  expect_eq "vantrel $words" "$(offers vantrel "$@")" "$want"
done <<'CASES'
''|@commands
a|add
l|load
-|@root_flags
--|--config\n--help\n--version
--v|--version
--t|
-t ''|@commands
--toggle=false add -|@flags
--toggle = false add -|@flags
help ''|@commands
help h|help
help add ''|
help -|@flags
add ''|
add -|@flags
load --c|--config
add -t|
--config ''|@files
--config a|a.toml
--config 'my\ '|my file.json
--config conf|conf.d
--config = ''|@files
--config = b|b.yaml
--config=|--config=a.toml\n--config=b.yaml\n--config=conf.d\n--config=my file.json
--config=a|--config=a.toml
--config a.toml ''|@commands
--config = a.toml load -|@flags
--config=a.toml help ''|@commands
add --config ''|@files
nosuch ''|
nosuch -|
Add ''|
-- ''|
-- -|
'"ad'|
"'ad"|
'"add"'|
--config '"a'|
help "'l"|
CASES

# Registered for the command, and loaded by bash-completion's own loader
# from an installed tree when that is at hand.
expect_eq "registration" "$(bash -c ". '$file'; complete -p vantrel" 2>&1)" "complete -F _vantrel vantrel"
checks_end
