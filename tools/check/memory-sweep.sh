#!/usr/bin/env bash
# Runs the renderer under memory limits (ulimit -v) from 8 MB to 128 MB, at
# 640 x 480 and 8000 x 6000, over an earlier movie, and prints a line a run.
# Every run must either exit 0 with the movie the unlimited run makes, byte
# for byte and decoded whole by ffprobe, or exit 1 with the out-of-memory
# message alone (standard error included) and the earlier movie unchanged,
# leaving no file behind:
#   tools/check/memory-sweep.sh [KAVROAVI2] [STEP_KB] [FORMAT]
# FORMAT mp4 or webm sweeps -f FORMAT instead, at 640 x 480 and 1920 x 1440 up
# to 800 MB (the encoder's libraries alone take some 200 MB of address space).
# Exits 1 when any run broke that promise. Works in build/memory-sweep.
set -euo pipefail
cd "$(dirname "$0")/../.."
renderer=$(realpath "${1:-build/dev/bin/kavroavi2}")
step=${2:-4000}
format=${3:-avi}
case $format in
  avi) sizes=(640x480 8000x6000) top=128000 ;;
  mp4 | webm) sizes=(640x480 1920x1440) top=800000 ;;
  *) echo "FORMAT is avi, mp4 or webm" >&2; exit 2 ;;
esac
work=build/memory-sweep
rm -rf "$work"
mkdir -p "$work"
cp "$(tools/find-mincho.sh)" "$work/msmincho.ttc"
for clip in $(tools/clip-names.sh); do cp "data/$clip" "$work/"; done
cd "$work"

message='Error:out of memory'
broken=0
# frames: the movie's frames, for ffprobe's count.
for size in "${sizes[@]}"; do
  title='カヴロABC'
  frames=36
  "$renderer" -u "$title" -s "$size" -f "$format" -o unlimited.$format
  "$renderer" -u OLD -s 160x120 -f "$format" -o earlier.$format
  for ((kb = 8000; kb <= top; kb += step)); do
    cp earlier.$format movie.$format
    set +e
    out=$( (ulimit -v "$kb"; exec "$renderer" -u "$title" -s "$size" -f "$format" -o movie.$format) 2>&1 )
    code=$?
    set -e
    left=$(ls -A | grep -c '^\.' || true)
    if [ $code -eq 0 ] && [ -z "$out" ] && cmp -s movie.$format unlimited.$format; then
      decoded=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 movie.$format)
      verdict="movie, same bytes, ffprobe decodes $decoded of $frames frames"
      [ "$decoded" = "$frames" ] || { verdict="BROKEN: $verdict"; broken=1; }
    elif [ $code -eq 1 ] && [ "$out" = "$message" ] && cmp -s movie.$format earlier.$format; then
      verdict="refused: $out, earlier movie unchanged"
    else
      verdict="BROKEN: exit $code, '$out'"
      broken=1
    fi
    [ "$left" -eq 0 ] || { verdict="$verdict; BROKEN: $left hidden files left"; broken=1; }
    printf '%-9s %6d KB  exit %d  %s\n' "$size" "$kb" "$code" "$verdict"
  done
  rm -f unlimited.$format movie.$format
done
exit $broken
