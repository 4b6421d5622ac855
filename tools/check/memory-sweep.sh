#!/usr/bin/env bash
# Runs the renderer under memory limits (ulimit -v) from 8 MB to 128 MB, at
# 640 x 480 and 8000 x 6000, over an earlier movie, and prints a line a run.
# Every run must either exit 0 with the movie the unlimited run makes, byte
# for byte and decoded whole by ffprobe, or exit 1 with the out-of-memory
# message and the earlier movie unchanged, leaving no file behind:
#   tools/check/memory-sweep.sh [KAVROAVI2] [STEP_KB]
# Exits 1 when any run broke that promise. Works in build/memory-sweep.
set -euo pipefail
cd "$(dirname "$0")/../.."
renderer=$(realpath "${1:-build/dev/bin/kavroavi2}")
step=${2:-4000}
work=build/memory-sweep
rm -rf "$work"
mkdir -p "$work"
cp "$(tools/find-mincho.sh)" "$work/msmincho.ttc"
for clip in $(tools/clip-names.sh); do cp "data/$clip" "$work/"; done
cd "$work"

message='Error:out of memory'
broken=0
# frames: the movie's frames, for ffprobe's count.
for size in 640x480 8000x6000; do
  title='カヴロABC'
  frames=36
  "$renderer" -u "$title" -s "$size" -o unlimited.avi
  "$renderer" -u OLD -s 160x120 -o earlier.avi
  for ((kb = 8000; kb <= 128000; kb += step)); do
    cp earlier.avi movie.avi
    set +e
    out=$( (ulimit -v "$kb"; exec "$renderer" -u "$title" -s "$size" -o movie.avi) )
    code=$?
    set -e
    left=$(ls -A | grep -c '^\.' || true)
    if [ $code -eq 0 ] && [ -z "$out" ] && cmp -s movie.avi unlimited.avi; then
      decoded=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 movie.avi)
      verdict="movie, same bytes, ffprobe decodes $decoded of $frames frames"
      [ "$decoded" = "$frames" ] || { verdict="BROKEN: $verdict"; broken=1; }
    elif [ $code -eq 1 ] && [ "$out" = "$message" ] && cmp -s movie.avi earlier.avi; then
      verdict="refused: $out, earlier movie unchanged"
    else
      verdict="BROKEN: exit $code, '$out'"
      broken=1
    fi
    [ "$left" -eq 0 ] || { verdict="$verdict; BROKEN: $left hidden files left"; broken=1; }
    printf '%-9s %6d KB  exit %d  %s\n' "$size" "$kb" "$code" "$verdict"
  done
  rm -f unlimited.avi movie.avi
done
exit $broken
