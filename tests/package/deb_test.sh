#!/usr/bin/env bash
# The Debian package, built as scripts/package builds it: its file name, its
# contents (dpkg-deb -c), its control fields (dpkg-deb -f), an executable
# linked with Debian's shared libraries that runs from the unpacked tree, a
# manual page that man formats without warnings, and lintian without errors.
#   deb_test.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/check.sh"
source=$1 build=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tools come with the test packages of scripts/lib.sh; without them the
# test says so rather than have scripts/package install them mid-run.
for tool in dpkg-buildflags dpkg-shlibdeps file lintian readelf man; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: scripts/test installs the packages that this test needs"
    exit 1
  fi
done

# The build runs beside other tests: a few jobs, unless told otherwise.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
if ! "$source/scripts/package" "$build" >"$work/package.log" 2>&1; then
  tail -n 40 "$work/package.log"
  expect_true "scripts/package" false
  checks_end
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$build/vantrel_${version}_${arch}.deb
expect_eq "the package made" "$(tail -n 1 "$work/package.log")" "$deb"

# Contents: every file and directory, all root's, with their modes.
contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
expect_eq "contents" "$contents" "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/vantrel
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/vantrel
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/vantrel/
-rw-r--r-- root/root ./usr/share/doc/vantrel/LICENSE
-rw-r--r-- root/root ./usr/share/doc/vantrel/README.md
-rw-r--r-- root/root ./usr/share/doc/vantrel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vantrel/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/vantrel.1.gz
drwxr-xr-x root/root ./usr/share/zsh/
drwxr-xr-x root/root ./usr/share/zsh/vendor-completions/
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_vantrel"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" "$(field Package)" "vantrel"
expect_eq "Version" "$(field Version)" "$version"
expect_eq "Architecture" "$(field Architecture)" "$arch"
expect_eq "Section" "$(field Section)" "database"
expect_eq "Recommends" "$(field Recommends)" "postgresql-client"
expect_true "Maintainer is a name and an address: $(field Maintainer)" \
  grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$' <<<"$(field Maintainer)"
expect_eq "Description synopsis" "$(field Description | head -n 1)" \
  "PostgreSQL connection profiles and a live monitor of sessions"
expect_true "Description has a long part" test "$(field Description | wc -l)" -gt 3
# Depends: libpq5 as given, and the libraries of the executable with the
# versions dpkg-shlibdeps found, each package once.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//')
expect_eq "Depends starts with libpq5" "$(head -n 1 <<<"$depends")" "libpq5"
for lib in libc6 libstdc++6 libncursesw6 libtinfo6 libyaml-cpp0.7 libinih1; do
  expect_true "Depends has $lib with a version" \
    awk -v lib="$lib" '$1 == lib && $2 == "(>=" && $3 ~ /^[^)]+\)$/ { found = 1 } END { exit !found }' <<<"$depends"
done
expect_eq "Depends lists each package once" "$(awk '{ print $1 }' <<<"$depends" | sort | uniq -d)" ""

# The unpacked tree: an executable that needs the shared libraries, strips
# and runs; the manual page and the Debian files.
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/vantrel
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
for lib in libncursesw.so.6 libtinfo.so.6 libyaml-cpp.so.0.7 libinih.so.1 libstdc++.so.6; do
  expect_true "the executable needs $lib" grep -qx "$lib" <<<"$needed"
done
expect_eq "no debugging sections left" "$(readelf -S "$bin" | grep -c '\.debug_')" "0"
expect_eq "vantrel --version" "$(HOME=$work/home "$bin" --version 2>&1)" "vantrel $version"
expect_true "vantrel --version made no directory" test ! -e "$work/home"
expect_eq "man --warnings" "$(MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/vantrel.1.gz" 2>&1 >/dev/null)" ""
expect_true "copyright names the Expat licence" grep -qx "License: Expat" "$work/root/usr/share/doc/vantrel/copyright"
expect_eq "changelog entry" "$(zcat "$work/root/usr/share/doc/vantrel/changelog.gz" | head -n 1)" \
  "vantrel ($version) unstable; urgency=medium"

# lintian: no error (its other tags are shown for the record).
lintian --fail-on error "$deb" >"$work/lintian" 2>&1
status=$?
tags=$(grep -v 'running with root privileges' "$work/lintian")
[ -z "$tags" ] || printf 'lintian:\n%s\n' "$tags"
expect_eq "lintian exit status" "$status" "0"
expect_eq "lintian errors" "$(grep '^E:' <<<"$tags")" ""
checks_end
