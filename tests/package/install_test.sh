#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix (and under DESTDIR, as
# a packager stages it): the executable, the manual page, both completions,
# README and LICENSE land in their GNUInstallDirs places with their modes,
# as copies of the sources, and the installed tree works: the executable
# runs, man finds the page, bash-completion's loader finds the completion,
# and zsh's completion lands in a directory that zsh searches, under the
# default prefix /usr/local and under /usr alike.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/check.sh"
build=$1 source=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tree DIR: the files under DIR with their modes, sorted.
tree() { (cd "$1" && find . -type f -printf '%m %P\n' | sort); }

want_tree="644 share/bash-completion/completions/vantrel
644 share/doc/vantrel/LICENSE
644 share/doc/vantrel/README.md
644 share/man/man1/vantrel.1
644 share/zsh/site-functions/_vantrel
755 bin/vantrel"

prefix=$work/prefix
if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
  echo "$out"
  expect_true "cmake --install --prefix" false
fi
expect_eq "installed tree" "$(tree "$prefix" | sort -k2)" "$(sort -k2 <<<"$want_tree")"
for pair in share/man/man1/vantrel.1:doc/vantrel.1 share/bash-completion/completions/vantrel:completions/vantrel.bash \
  share/zsh/site-functions/_vantrel:completions/_vantrel share/doc/vantrel/README.md:README.md \
  share/doc/vantrel/LICENSE:LICENSE; do
  expect_true "${pair%%:*} is ${pair#*:}" cmp -s "$prefix/${pair%%:*}" "$source/${pair#*:}"
done

# The staged form: DESTDIR before a prefix of the packager's.
if ! out=$(DESTDIR=$work/stage cmake --install "$build" --prefix /opt/vantrel 2>&1); then
  echo "$out"
  expect_true "DESTDIR cmake --install" false
fi
expect_eq "staged tree" "$(tree "$work/stage/opt/vantrel" | sort -k2)" "$(sort -k2 <<<"$want_tree")"

# The installed tree in use.
expect_eq "installed vantrel --version" "$(HOME=$work/home "$prefix/bin/vantrel" --version 2>&1)" "vantrel $version"
expect_eq "man finds the page under the prefix" \
  "$(MANPATH=$prefix/share/man MANWIDTH=80 man -w vantrel 2>&1)" "$prefix/share/man/man1/vantrel.1"
loaded=$(XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c \
  '. /usr/share/bash-completion/bash_completion && __load_completion vantrel && complete -p vantrel' 2>&1)
expect_eq "bash-completion loads the installed completion" "$loaded" "complete -F _vantrel vantrel"

# zsh: with its default $fpath, under the default prefix (site-functions) and
# under /usr, where Debian's zsh has no site-functions (vendor-completions).
fpath_dirs=$(zsh -fc 'print -l $fpath')
for p in /usr/local /usr; do
  stage=$work/zsh-stage${p//\//-}
  if ! out=$(DESTDIR=$stage cmake --install "$build" --prefix "$p" 2>&1); then
    echo "$out"
    expect_true "DESTDIR cmake --install --prefix $p" false
  fi
  found=$(cd "$stage" && find . -name _vantrel -printf '/%h\n' | sed 's|^/\./|/|')
  expect_true "zsh searches $found for the completion (prefix $p)" grep -qxF -- "$found" <<<"$fpath_dirs"
done
checks_end
