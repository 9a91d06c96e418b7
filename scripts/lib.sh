# Shared by the scripts: installing missing Debian packages, and the throwaway
# PostgreSQL server with idle sessions and a profile for it (the demo and the
# monitor benchmark).
# shellcheck shell=bash

# The packages the build and the tests need.
VANTREL_BUILD_PACKAGES=(cmake ninja-build g++ libncurses-dev libpq-dev
  libtomlplusplus-dev libyaml-cpp-dev libinih-dev libgtest-dev libgmock-dev)
# libbenchmark-dev is here so that every test run also builds monitor_bench;
# the packaging tests lint the manual page, drive both shell completions,
# build the Debian package and check it with lintian; openssl makes the
# certificate of the test server that takes only TLS; clang-format and
# clang-tidy check the style.
VANTREL_TEST_PACKAGES=(clang libclang-rt-14-dev clang-format clang-tidy tmux postgresql procps util-linux
  libbenchmark-dev groff-base man-db bash-completion zsh dpkg-dev file lintian openssl)
VANTREL_RUN_PACKAGES=(libpq5 postgresql tmux procps util-linux)
# What the benchmarks need besides the build's packages: bench/startup times
# with hyperfine; bench/monitor builds monitor_bench and runs a server.
VANTREL_STARTUP_BENCH_PACKAGES=(hyperfine)
VANTREL_MONITOR_BENCH_PACKAGES=(libpq5 postgresql util-linux libbenchmark-dev)
# What scripts/package needs besides the build's packages: dpkg-buildflags and
# dpkg-shlibdeps, and file, which CPack runs to find the executables.
VANTREL_PACKAGE_PACKAGES=(dpkg-dev file)

# This folder, for the scripts beside this file whatever the caller's directory.
vantrel_scripts=$(CDPATH='' cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

# ensure_packages PKG...: installs with apt-get whatever is missing; runs
# apt-get update first when a package can't be found.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; then
    "${sudo[@]}" apt-get update </dev/null
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
  fi
}

# job_count: how many build and test jobs to run at once.
job_count() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}

# pg_bindir PROGRAM: the bin folder of the installed PostgreSQL that has
# PROGRAM (15 first, then newer, then older); fails when none has it.
pg_bindir() {
  local v
  for v in 15 16 17 14 13; do
    if [ -x "/usr/lib/postgresql/$v/bin/$1" ]; then
      echo "/usr/lib/postgresql/$v/bin"
      return 0
    fi
  done
  return 1
}

# The loopback addresses a throwaway server may take, in this order; the first
# where port 5432 is free wins, so that the tests, the demo and the benchmark
# (and two runs of one of them) can share a machine. 127.0.0.3 is missing on
# purpose: the tests use it as an address where no server listens.
VANTREL_SERVER_ADDRESSES=(127.0.0.2 127.0.0.4 127.0.0.5 127.0.0.6 127.0.0.7 127.0.0.8
  127.0.0.9 127.0.0.10 127.0.0.11 127.0.0.12)

# start_server WORK ADDRESS...: starts a throwaway server in WORK/pg on the
# first ADDRESS where it comes up (port 5432 may be taken on some), with its
# settings in WORK/pg.env, and prints that address. An address where
# something already answers on port 5432 is skipped without trying. When none
# works, shows the last attempt's errors and fails.
start_server() {
  local work=$1 a
  shift
  echo "no address was free" >"$work/pg.err"
  for a in "$@"; do
    if (exec 3<>"/dev/tcp/$a/5432") 2>/dev/null; then
      continue  # taken
    fi
    if "$vantrel_scripts/pg-test-server" start "$work/pg" "$a" >"$work/pg.env" 2>"$work/pg.err"; then
      echo "$a"
      return 0
    fi
    "$vantrel_scripts/pg-test-server" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work/pg"
  done
  cat "$work/pg.err" >&2
  return 1
}

# server_setting WORK NAME: the value of VANTREL_PG_NAME for the server that
# start_server started in WORK/pg.
server_setting() {
  sed -n "s/^VANTREL_PG_$2=//p" "$1/pg.env"
}

# The psql processes that hold_sessions started; end_server ends them.
vantrel_holders=()

# hold_sessions WORK ROLE PASSWORD COUNT: COUNT idle sessions of ROLE on the
# server in WORK/pg: psql processes that log in over TCP, then wait for input
# on the pipe WORK/idle, which stays open (on descriptor 3) until the script
# ends.
hold_sessions() {
  local work=$1 role=$2 password=$3 count=$4 bin address db i
  bin=$(pg_bindir psql) || { echo "psql not found under /usr/lib/postgresql" >&2; return 1; }
  address=$(server_setting "$work" HOST)
  db=$(server_setting "$work" DB)
  if [ ! -p "$work/idle" ]; then
    mkfifo "$work/idle"
    exec 3<>"$work/idle"
  fi
  for ((i = 0; i < count; i++)); do
    PGPASSWORD=$password "$bin/psql" -X -q -h "$address" -p 5432 -U "$role" -d "$db" \
      <"$work/idle" >/dev/null 2>&1 &
    vantrel_holders+=("$!")
  done
}

# end_server WORK: ends the held sessions, stops the server in WORK/pg and
# removes WORK (for an EXIT trap).
end_server() {
  local pid
  for pid in "${vantrel_holders[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  "$vantrel_scripts/pg-test-server" stop "$1/pg" >/dev/null 2>&1 || true
  rm -rf "$1"
}

# json TEXT: the text as a JSON string (the profiles' values need only these
# escapes).
json() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

# write_profile FILE WORK: a profile for the server in WORK/pg, logging in as
# its test role, as `vantrel add` writes one (mode 600).
write_profile() {
  local file=$1 work=$2
  mkdir -p "$(dirname "$file")"
  printf '{\n "secret": %s,\n "hostname": %s,\n "databaseName": %s,\n "username": %s\n}' \
    "$(json "$(server_setting "$work" PASSWORD)")" "$(json "$(server_setting "$work" HOST)")" \
    "$(json "$(server_setting "$work" DB)")" "$(json "$(server_setting "$work" USER)")" >"$file"
  chmod 600 "$file"
}
