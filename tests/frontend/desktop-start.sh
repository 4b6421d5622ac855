#!/usr/bin/env bash
# kavromail as the desktop starts it: its entry's Exec line, run in the home
# folder, with a fresh home. Make, Save, Close must change nothing in the
# home folder but the XDG folders (settings, the per-user working folder).
# Then with a renderer that sleeps: Close ends it and what it started at once.
#   desktop-start.sh BIN_DIR DRIVER_MODULE DESKTOP_FILE
set -euo pipefail
bin=${1:?} driver=${2:?} desktop=${3:?}
home=$(mktemp -d)
# A session's own runtime folder, as a desktop login gives one: left unset,
# Qt's stand-in is shared with every other test's windows, which would count
# as this user's windows still open.
runtime=$(mktemp -d)
trap 'rm -rf "$home" "$runtime"' EXIT
export HOME=$home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime
# The driver is preloaded; in a sanitizer build the runtime then cannot come first.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
[ -n "$exec_line" ] || { echo "no Exec line in $desktop" >&2; exit 1; }
program=${exec_line%% *}

mkdir "$home/Videos"  # as a desktop's user folders have it
echo "home before: $(ls -A "$home" | tr '\n' ' ')"
(cd "$home" && PATH="$bin:$PATH" KAVRO_DRIVE=save LD_PRELOAD=$driver $exec_line)
after=$(ls -A "$home" | tr '\n' ' ')
echo "home after: $after"
[ "$after" = ".cache .config Videos " ] || { echo "FAILED: the home folder holds $after" >&2; exit 1; }
# The movie made there went with the window, and so did the folder, empty
# then: nobody chose to keep them.
[ ! -e "$home/.cache/kavro" ] || { echo "FAILED: the per-user working folder stayed: $(ls -A "$home/.cache/kavro" | tr '\n' ' ')" >&2; exit 1; }
echo "per-user working folder: gone with the window"
echo "settings: $(find "$home/.config" -type f | tr '\n' ' ')"
echo "saved in Videos: $(ls -A "$home/Videos" | tr '\n' ' ')"
[ -n "$(ls -A "$home/Videos")" ] || { echo "FAILED: nothing saved" >&2; exit 1; }

# A renderer that sleeps, with a child of its own as the converter is; the
# dialog runs the renderer beside it, so both go to a folder of their own.
slow=$home/slow
mkdir -p "$slow"
cp "$bin/$program" "$slow/"
printf '#!/bin/sh\nsleep 20 &\necho $! > %s/converter.pid\necho $$ > %s/renderer.pid\nwait\n' "$slow" "$slow" > "$slow/kavroavi2"
chmod +x "$slow/kavroavi2"
start=$(date +%s%N)
(cd "$home" && KAVRO_DRIVE=close-while-making LD_PRELOAD=$driver "$slow/$program")
end=$(date +%s%N)
echo "closed while making; the program ended $(( (end - start) / 1000000 )) ms after its start (a second of it making)"
alive=
for pid in $(cat "$slow/renderer.pid" "$slow/converter.pid"); do
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
  [ -n "$state" ] && [ "$state" != Z ] && alive="$alive $pid"
done
ps -eo pid,pgid,stat,args | grep -E 'kavroavi2|sleep 20' | grep -v grep || true
[ -z "$alive" ] || { echo "FAILED: still running:$alive" >&2; exit 1; }
echo "renderer and converter ended"

# The real renderer, its converter made slow (a clip in another format makes
# it run the converter): a signal that ends the dialog ends both first.
cp "$bin/kavroavi2" "$slow/kavroavi2"
# Its child has no parent-death signal: only ending the group ends it.
printf '#!/bin/sh\nsleep 30 &\necho $$ $! > %s/converter.pid.new\nmv %s/converter.pid.new %s/converter.pid\nwait\n' "$slow" "$slow" "$slow" > "$slow/kavroclip"
chmod +x "$slow/kavroclip"
for signal in TERM INT HUP; do
  rm -f "$slow/converter.pid"
  mkdir -p "$home/.cache/kavro"
  echo "not a wave file" > "$home/.cache/kavro/kavro5.wav"
  (cd "$home" && KAVRO_DRIVE=make-and-wait LD_PRELOAD=$driver exec "$slow/$program") &
  dialog=$!
  for _ in $(seq 200); do [ -s "$slow/converter.pid" ] && break; sleep 0.1; done
  [ -s "$slow/converter.pid" ] || { echo "FAILED: the converter never ran" >&2; kill -KILL $dialog; exit 1; }
  read -r converter child < "$slow/converter.pid"
  renderer=$(awk '{print $4}' "/proc/$converter/stat")
  kill -$signal $dialog
  status=0
  wait $dialog || status=$?
  sleep 0.5
  ps -eo pid,pgid,stat,args | grep -E "^ *($renderer|$converter|$child) " || true
  alive=
  for pid in $renderer $converter $child; do
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
    [ -n "$state" ] && [ "$state" != Z ] && alive="$alive $pid"
  done
  [ -z "$alive" ] || { echo "FAILED: SIG$signal left running:$alive" >&2; exit 1; }
  # A file not the dialog's keeps the folder, and stays.
  [ -f "$home/.cache/kavro/kavro5.wav" ] || { echo "FAILED: SIG$signal took a file from the working folder" >&2; exit 1; }
  echo "SIG$signal: the dialog exited with status $status; renderer $renderer, converter $converter and its child $child ended"
done

# A signal after a Make, the folder holding nothing else: the movie and the
# folder go as at Close.
rm -f "$home/.cache/kavro/kavro5.wav"
(cd "$home" && KAVRO_DRIVE=make-and-wait LD_PRELOAD=$driver exec "$bin/$program") &
dialog=$!
for _ in $(seq 300); do [ -s "$home/.cache/kavro/temp.avi" ] && break; sleep 0.1; done
[ -s "$home/.cache/kavro/temp.avi" ] || { echo "FAILED: no movie made" >&2; kill -KILL $dialog; exit 1; }
kill -TERM $dialog
wait $dialog || true
[ ! -e "$home/.cache/kavro" ] || { echo "FAILED: after SIGTERM the working folder holds $(ls -A "$home/.cache/kavro" | tr '\n' ' ')" >&2; exit 1; }
echo "SIGTERM after a Make: the movie and the working folder went"
