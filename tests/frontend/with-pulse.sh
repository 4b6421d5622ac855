#!/usr/bin/env bash
# Runs a command against a private PulseAudio server whose only output is a
# null sink (what it plays can be recorded from its monitor), and stops that
# server afterwards (also one left stopped); the command finds its process id
# in KAVRO_PULSE_PID:
#   with-pulse.sh COMMAND [ARGS...]
set -euo pipefail
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime PULSE_RUNTIME_PATH=$runtime/pulse PULSE_SERVER=unix:$runtime/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm \
  -L "module-native-protocol-unix" -L "module-null-sink sink_name=kavro_null" >"$runtime/log" 2>&1 &
server=$!
export KAVRO_PULSE_PID=$server
trap 'kill "$server" 2>/dev/null || true; kill -CONT "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { cat "$runtime/log" >&2; echo "PulseAudio did not start" >&2; exit 1; }
  sleep 0.1
done
pactl info >/dev/null
"$@"
