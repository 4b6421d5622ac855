#!/usr/bin/env bash
# Runs a command on a private Xvfb server, on a display number the server
# picks itself (free at that moment), and stops that server afterwards:
#   with-xvfb.sh COMMAND [ARGS...]
# XVFB_SCREEN sets the screen (default 1024x768x24); XVFB_WM names a window
# manager to run on it (e.g. openbox), for screenshots as a desktop shows them.
set -euo pipefail
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$number_file" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
display=$(head -n 1 "$number_file")
[ -n "$display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
if [ -n "${XVFB_WM:-}" ]; then
  DISPLAY=":$display" "$XVFB_WM" >/dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null || true; kill "$server" 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$number_file"' EXIT
  sleep 1
fi
DISPLAY=":$display" "$@"
