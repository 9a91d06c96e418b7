# Shared by the scripts: installing missing Debian packages.
# shellcheck shell=bash

# The packages the build, the tests and the benchmarks need.
VANTREL_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libpq-dev
  libtomlplusplus-dev libyaml-cpp-dev libinih-dev libgtest-dev libgmock-dev)
VANTREL_TEST_PACKAGES=(clang libclang-rt-14-dev tmux postgresql procps util-linux
  libbenchmark-dev hyperfine)
VANTREL_RUN_PACKAGES=(libpq5 postgresql tmux procps util-linux)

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

# jobs: how many build and test jobs to run at once.
jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}
