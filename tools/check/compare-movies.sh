#!/usr/bin/env bash
# Makes the same movies with two renderer programs and compares them byte for
# byte: the benchmark's cases and a set of reference cases (titles in
# Shift_JIS and UTF-8, tight and negative margins, a tab and a space, a
# character only a fallback font has, frames up to 4000 x 3000), once with
# fontconfig's Japanese Mincho as the font and once with Noto Serif CJK.
#   tools/check/compare-movies.sh BEFORE_BIN AFTER_BIN [OUT_DIR]
# Prints a line per case and a summary; exits 1 when any movie differs or a
# renderer fails. The movies are kept in OUT_DIR when one is given.
# A renderer that reads the title only up to white space, or draws a missing
# character with the font's placeholder instead of a fallback font's glyph,
# makes other movies of the tab-and-space case and of mincho/fallback.
set -euo pipefail
export LC_ALL=C.UTF-8
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: tools/check/compare-movies.sh BEFORE_BIN AFTER_BIN [OUT_DIR]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
for program in "$before" "$after"; do
  [ -x "$program" ] || { echo "not a program: $program" >&2; exit 2; }
done
if [ $# -eq 3 ]; then
  mkdir -p "$3"
  out=$(realpath "$3")
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
cd "$(dirname "$0")/../.."

# One working folder per font, holding it as "msmincho.ttc", and the clips.
noto=$(fc-list -f '%{file}\n' 'Noto Serif CJK JP:style=Regular' | sort | head -n 1)
fonts=("mincho|$(tools/find-mincho.sh)")
if [ -n "$noto" ]; then
  fonts+=("noto|$noto")
else
  echo "Noto Serif CJK is not installed (fonts-noto-cjk): its cases are skipped" >&2
fi

# name|argument|argument...: printf escapes in the arguments.
jp9='カヴロの敵はカヴロ'
long99="${jp9}${jp9}${jp9}${jp9}${jp9}${jp9}ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJKLMNO"
cases=(
  # The benchmark's (tools/bench/bench.sh).
  "bench-1-char|-u|カ|-s|640x480"
  "bench-99-chars|-u|$long99|-s|640x480"
  "bench-99-chars-small|-u|$long99|-s|160x120"
  "bench-1-char-large|-u|カ|-s|1920x1440"
  "bench-1-char-huge|-u|カ|-s|4000x3000"
  "bench-10-chars|-u|${long99:0:10}|-s|640x480"
  "bench-50-chars|-u|${long99:0:50}|-s|640x480"
  # Reference cases.
  "default|"
  "sjis-tight|-m|\\x83\\x4a\\x83\\x94\\x83\\x8d\\x82\\xcc\\x93\\x47|-x|0|-y|0"
  "sjis-negative|-m|\\x83\\x4a\\x83\\x94\\x83\\x8dABCxyz\\xb6\\xc0\\xb6\\xc5|-s|1000x800|-x|-50|-y|-40"
  "tab-and-space|-u|A\\tB C\\td|-s|320x240|-x|-10|-y|2"
  "ww-small|-s|64x48|-u|WW"
  "latin-negative|-u|Hello,World!@&g|-s|1280x720|-x|-20|-y|-30"
  "halfwidth-sjis|-m|\\xb6\\xc0\\xb6\\xc5kana|-s|333x111|-x|1|-y|-5"
  "fallback|-u|한국어OK←✓|-s|800x600|-x|3|-y|3"
  "large-utf8|-u|漢字WW|-s|4000x3000|-x|-5|-y|10"
  "one-char-negative|-m|\\x88\\x9f|-s|1000x800|-x|-40|-y|-50"
)

same=0
differ=0
for font in "${fonts[@]}"; do
  font_name=${font%%|*}
  work=$out/$font_name
  mkdir -p "$work/before" "$work/after"
  for side in before after; do
    cp "${font#*|}" "$work/$side/msmincho.ttc"
    for clip in $(tools/clip-names.sh); do cp "data/$clip" "$work/$side/"; done
  done
  for c in "${cases[@]}"; do
    name=$font_name/${c%%|*}
    args=()
    if [ -n "${c#*|}" ]; then
      IFS='|' read -r -a raw <<<"${c#*|}"
      for a in "${raw[@]}"; do args+=("$(printf '%b' "$a")"); done
      args+=(-o "${c%%|*}.avi")
    fi
    # The run with no options writes the default "a.avi".
    movie=${c%%|*}.avi
    [ ${#args[@]} -eq 0 ] && movie=a.avi
    failed=
    for side in before after; do
      program=$before
      [ $side = after ] && program=$after
      rm -f "$work/$side/$movie"
      (cd "$work/$side" && "$program" "${args[@]}" > /dev/null 2>&1) || failed="$failed $side"
    done
    if [ -n "$failed" ]; then
      echo "FAILED  $name (renderer:$failed)"
      differ=$((differ + 1))
    elif difference=$(cmp "$work/before/$movie" "$work/after/$movie" 2>&1); then
      echo "same    $name ($(stat -c %s "$work/after/$movie") bytes)"
      same=$((same + 1))
    else
      echo "DIFFER  $name: $difference"
      differ=$((differ + 1))
    fi
    # Large movies are not kept beyond their comparison unless asked for.
    [ $# -eq 3 ] || rm -f "$work/before/$movie" "$work/after/$movie"
  done
done
echo "$((same + differ)) cases: $same the same, $differ different or failed"
[ "$differ" -eq 0 ]
