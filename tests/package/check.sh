# Shared by the packaging tests: expectations that report each failure and
# let the script go on, and the ending that sums them up.
# shellcheck shell=bash

# One known locale whatever the caller's: UTF-8 text, sorted by code point.
export LC_ALL=C.UTF-8

checks_failed=0
checks_passed=0

# expect_eq WHAT GOT WANT: GOT must equal WANT.
expect_eq() {
  if [ "$2" == "$3" ]; then
    checks_passed=$((checks_passed + 1))
  else
    checks_failed=$((checks_failed + 1))
    printf 'FAILED: %s\n  got:  %s\n  want: %s\n' "$1" "${2//$'\n'/$'\n        '}" "${3//$'\n'/$'\n        '}"
  fi
}

# expect_true WHAT COMMAND...: the command must succeed.
expect_true() {
  local what=$1
  shift
  if "$@"; then
    checks_passed=$((checks_passed + 1))
  else
    checks_failed=$((checks_failed + 1))
    printf 'FAILED: %s\n' "$what"
  fi
}

# checks_end: the summary line, and the exit status of the test.
checks_end() {
  echo "$checks_passed passed, $checks_failed failed"
  [ "$checks_failed" -eq 0 ]
}
