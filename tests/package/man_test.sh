#!/usr/bin/env bash
# The manual page renders with groff's man macros without a single warning,
# and man(1) formats it with its section headings in place.
#   man_test.sh PAGE
set -uo pipefail
. "$(dirname "$0")/check.sh"
page=$1

warnings=$(groff -man -ww -z "$page" 2>&1)
expect_eq "groff -man -ww -z warnings" "$warnings" ""

text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"${TMPDIR:-/tmp}/man_test.$$")
expect_eq "man --warnings -l warnings" "$(cat "${TMPDIR:-/tmp}/man_test.$$")" ""
rm -f "${TMPDIR:-/tmp}/man_test.$$"
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "THE FORM" "THE CHOOSER" "THE MONITOR" \
  FILES SETTINGS "EVENT LOG" "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  expect_true "heading $heading" grep -qx "$heading" <<<"$text"
done
for word in NO_COLOR COLORTERM HOSTSDIRECTORY config.toml --config --version; do
  expect_true "mentions $word" grep -qF -- "$word" <<<"$text"
done
checks_end
