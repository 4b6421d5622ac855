#!/usr/bin/env bash
# Runs frontend_sound_server_test's Close during a stalled sound server and
# reports how long the program took to end after the Close; fails when it
# failed, did not end with status 0, or waited on the server (whose own
# timeout is tens of seconds; the bound is far above a loaded machine's end):
#   sound-server-close.sh PATH/TO/frontend_sound_server_test
set -euo pipefail
test_program=${1:?usage: sound-server-close.sh TEST}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$test_program" closeWhileServerStalls >"$out" 2>&1 || status=$?
ended=$(date +%s%3N)
cat "$out"
closed=$(sed -n 's/^closed at //p' "$out")
[ -n "$closed" ] || { echo "FAILED: the dialog was not closed" >&2; exit 1; }
took=$((ended - closed))
echo "the program ended $took ms after Close, status $status"
[ "$took" -lt 10000 ] || { echo "FAILED: the end waited on the sound server" >&2; exit 1; }
exit "$status"
