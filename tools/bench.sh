#!/usr/bin/env bash
# Times kavroavi2 against the least any renderer can take (writing the same
# number of bytes with head) and against ffmpeg's drawtext making the same
# movie, and prints a Markdown table:
#   tools/bench.sh [-r RUNS] [-k KEEP_DIR]
# Each command runs once to warm up, then RUNS times (default 7); the table
# shows the median wall time and the largest peak resident set of the runs.
# -k copies each case's movie into KEEP_DIR, for comparing output byte by byte.
# Builds a Release renderer in build/bench and works in build/bench/work, so
# the movies land on the project's disk. Needs bash, GNU time and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8  # titles are counted and cut in characters

runs=7
keep=
while getopts 'r:k:' opt; do
  case $opt in
    r) runs=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) echo "usage: tools/bench.sh [-r RUNS] [-k KEEP_DIR]" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[ -z "$keep" ] || { mkdir -p "$keep" && keep=$(cd "$keep" && pwd); }

tools/setup.sh build/bench -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_FRONTEND=OFF
renderer=$(pwd)/build/bench/bin/kavroavi2
work=build/bench/work
rm -rf "$work"
mkdir -p "$work"
cp "$(tools/find-mincho.sh)" "$work/msmincho.ttc"
cp build/bench/bin/kavro5.wav build/bench/bin/kavro6.wav "$work/"
cd "$work"

# Microseconds now; EPOCHREALTIME's separator follows the locale.
now_us() { local t=${EPOCHREALTIME//[.,]/}; echo $((10#$t)); }

# time_runs OUTPUT STDOUT COMMAND...: warm-up, then RUNS timed runs, each with
# OUTPUT removed first so that every run creates its file. Sets med_ms and peak_kib.
time_runs() {
  local output=$1 stdout=$2; shift 2
  local i start end kib walls=()
  peak_kib=0
  for ((i = 0; i <= runs; ++i)); do
    rm -f "$output"
    start=$(now_us)
    /usr/bin/time -f %M -o rss.txt "$@" > "$stdout"
    end=$(now_us)
    [ -s "$output" ] || { echo "no output from: $*" >&2; exit 1; }
    ((i > 0)) || continue
    walls+=($((end - start)))
    kib=$(tail -n 1 rss.txt)
    ((kib > peak_kib)) && peak_kib=$kib
  done
  med_ms=$(printf '%s\n' "${walls[@]}" | sort -n |
           awk '{ a[NR] = $1 } END { m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }')
}

# The same movie from ffmpeg: black at 5 fps, one drawtext per typed character,
# one for the whole title over its 20 frames, the clips in order, pal8 and PCM
# in AVI. Each text goes through a file so that no title needs escaping.
write_peer_graph() {
  local title=$1 width=$2 height=$3
  local n=${#title} frames=$((${#title} + 30)) j
  local mx=$((width * 5 / 100)) my=$((height * 5 / 100))
  local cell1=$(((width - 2 * mx) < (height - 2 * my) ? width - 2 * mx : height - 2 * my))
  local celln=$((((width - 2 * mx) / n) < ((height - 2 * my) / n) ? (width - 2 * mx) / n : (height - 2 * my) / n))
  local text='fontfile=msmincho.ttc:fontcolor=white:x=(w-text_w)/2:y=(h-text_h)/2'
  rm -rf peer-text
  mkdir peer-text
  {
    echo "color=c=black:s=${width}x${height}:r=5:d=${frames}00ms,"
    for ((j = 0; j < n; ++j)); do
      printf '%s' "${title:j:1}" > "peer-text/$j.txt"
      echo "drawtext=$text:textfile=peer-text/$j.txt:fontsize=$cell1:enable='eq(n,$((j + 5)))',"
    done
    printf '%s' "$title" > peer-text/title.txt
    echo "drawtext=$text:textfile=peer-text/title.txt:fontsize=$celln:enable='between(n,$((n + 5)),$((n + 24)))',"
    echo "format=pal8[v];"
    echo "anullsrc=r=11025:cl=mono:d=1[lead];"
    echo "[0:a]aloop=loop=$((n - 1)):size=2205[typing];"
    echo "anullsrc=r=11025:cl=mono:d=1[tail];"
    echo "[lead][typing][1:a][tail]concat=n=4:v=0:a=1[a]"
  } > peer-graph.txt
}

peer=(ffmpeg -nostdin -hide_banner -loglevel error -y -i kavro5.wav -i kavro6.wav
  -filter_complex_script peer-graph.txt -map '[v]' -map '[a]'
  -c:v rawvideo -pix_fmt pal8 -c:a pcm_s16le -ar 11025 -ac 1 peer.avi)

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# name, title (UTF-8), frame size
jp9='カヴロの敵はカヴロ'
long99="${jp9}${jp9}${jp9}${jp9}${jp9}${jp9}ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJKLMNO"
cases=(
  "1 char|カ|640x480"
  "ABC|ABC|640x480"
  "9 Japanese|$jp9|640x480"
  "99 chars|$long99|640x480"
  "ABC small|ABC|160x120"
)

echo
echo "| case | size | movie bytes | kavroavi2 ms | kavroavi2 MiB | floor ms | ÷ floor | ffmpeg ms | ffmpeg MiB | ffmpeg ÷ kavroavi2 |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  IFS='|' read -r name title size <<<"$c"
  time_runs title.avi /dev/null "$renderer" -o title.avi -u "$title" -s "$size"
  r_ms=$med_ms r_kib=$peak_kib
  bytes=$(stat -c %s title.avi)
  [ -z "$keep" ] || cp title.avi "$keep/${name// /-}-$size.avi"

  time_runs floor.bin floor.bin head -c "$bytes" /dev/zero
  f_ms=$med_ms

  write_peer_graph "$title" "${size%x*}" "${size#*x}"
  time_runs peer.avi /dev/null "${peer[@]}"
  p_ms=$med_ms p_kib=$peak_kib

  echo "| $name | $size | $bytes | $r_ms | $(mib "$r_kib") | $f_ms | $(ratio "$r_ms" "$f_ms") | $p_ms | $(mib "$p_kib") | $(ratio "$p_ms" "$r_ms") |"
done
rm -f title.avi floor.bin peer.avi rss.txt
