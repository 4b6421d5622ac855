#!/usr/bin/env bash
# Runs one test with a home folder and XDG folders of its own, removed after
# it, so that no fault in a test or a program can reach the user's files:
#   own-home.sh COMMAND [ARGS...]
# Every test ctest runs goes through here (tests/own-home.cmake.in).
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/kavro-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
# The runtime folder must be private (Qt refuses another mode), and sound
# clients must not start a server of their own for it: nothing may outlive
# the test.
mkdir -m 700 "$home/runtime"
mkdir -p "$home/.config/pulse"
echo 'autospawn = no' >"$home/.config/pulse/client.conf"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/runtime
# Not exec: the folder goes when the test ends.
"$@"
