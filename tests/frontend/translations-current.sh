#!/usr/bin/env bash
# translations-current.sh LUPDATE ARGS... -ts TS_FILE...
# Runs the translations' update (lupdate with its arguments up to -ts) on
# copies of the .ts files and fails, showing the difference, when any copy
# changes: a text added, changed or removed in the sources without the
# update.
set -euo pipefail
command=()
while [ $# -gt 0 ] && [ "$1" != -ts ]; do command+=("$1"); shift; done
[ "${1:-}" = -ts ] && shift
[ $# -gt 0 ] || { echo "usage: $0 LUPDATE ARGS... -ts TS_FILE..." >&2; exit 2; }
copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
targets=()
for ts in "$@"; do
  cp "$ts" "$copies/"
  targets+=("$copies/$(basename "$ts")")
done
"${command[@]}" -ts "${targets[@]}" >"$copies/lupdate.log" 2>&1 || { cat "$copies/lupdate.log" >&2; exit 1; }
status=0
for ts in "$@"; do
  if ! diff -u "$ts" "$copies/$(basename "$ts")"; then
    echo "$(basename "$ts") is out of step with the sources: build the target kavromail_update_translations and translate what it marks unfinished." >&2
    status=1
  fi
done
# A text whose translation is missing is as out of step as one not listed.
for ts in "$@"; do
  if grep -q 'type="unfinished"' "$ts"; then
    echo "$(basename "$ts") has texts without a translation (type=\"unfinished\")." >&2
    status=1
  fi
done
exit $status
