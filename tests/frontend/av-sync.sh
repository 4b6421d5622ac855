#!/usr/bin/env bash
# Starts frontend_sync_test afresh N times under a private sound server and
# prints how far the sound lay from the picture each time, for the first Play
# and for a Play whose sound output starts late:
#   av-sync.sh N PATH/TO/frontend_sync_test
# Fails when in any start the sound is more than 45 ms early or 125 ms late.
set -euo pipefail
count=${1:?usage: av-sync.sh N TEST}
test_program=${2:?usage: av-sync.sh N TEST}
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with-pulse.sh" bash -c '
  failed=0
  for i in $(seq "$1"); do
    if out=$("$2" 2>&1); then status=ok; else status="FAILED, exit $?"; failed=1; fi
    line=$(grep "sound after picture" <<<"$out" | paste -sd ";" || true)
    echo "start $i: ${line:-no measurement} ($status)"
    [ "$status" = ok ] || grep -v -E "^(PASS|QWARN|Config)" <<<"$out" | tail -n 12 >&2
  done
  exit "$failed"' av-sync "$count" "$test_program"
