#!/usr/bin/env bash
# Every test runs in a home of its own (tests/own-home.sh); this fails a test
# run that changed the real one anyway: an entry made or removed anywhere in
# it, or a file of ours (a name with "kavro") changed.
#   tools/real-home-guard.sh snapshot FILE     before the tests
#   tools/real-home-guard.sh check FILE        after them: what changed, exit 1
# The compiler cache changes under any build, and the project's own folder
# (run from its top, the build folders inside) under this one: both are left out.
set -euo pipefail
mode=${1:?} file=${2:?}
[ -d "${HOME:-}" ] || exit 0
ccache=${CCACHE_DIR:-$HOME/.cache/ccache}
project=$PWD physical=$(pwd -P)
list() {
  find "$HOME" -xdev \( -path "$ccache" -o -path "$project" -o -path "$physical" \) -prune -o \
    -ipath '*kavro*' -type f -printf '%P %s %T@\n' -o -printf '%P\n' 2>/dev/null | LC_ALL=C sort
}
case $mode in
  snapshot) list >"$file" ;;
  check)
    changes=$(list | diff "$file" - | grep '^[<>]' || true)
    [ -n "$changes" ] || exit 0
    echo "FAILED: the tests changed the home folder $HOME (< before, > after):" >&2
    head -n 20 <<<"$changes" >&2
    exit 1 ;;
  *) echo "usage: tools/real-home-guard.sh snapshot|check FILE" >&2; exit 2 ;;
esac
