#!/usr/bin/env bash
# Times kavroavi2 against the least any renderer can take (writing the same
# number of bytes with head) and against ffmpeg's drawtext making the same
# movie, and prints a Markdown table:
#   tools/bench.sh [-r RUNS] [-k KEEP_DIR]
# Each command runs once to warm up (under GNU time, for its peak resident set),
# then the three take turns RUNS times (default 11) for their median wall times.
# -k copies each case's movie into KEEP_DIR, for comparing output byte by byte.
# Builds a Release renderer in build/bench and works in build/bench/work, so
# the movies land on the project's disk. Needs bash, GNU time and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8  # titles are counted and cut in characters

runs=11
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

# warm_up OUTPUT STDOUT COMMAND...: one run under GNU time, for the peak
# resident set (peak_kib); it also fills the caches.
warm_up() {
  local output=$1 stdout=$2; shift 2
  rm -f "$output"
  /usr/bin/time -f %M -o rss.txt "$@" > "$stdout"
  [ -s "$output" ] || { echo "no output from: $*" >&2; exit 1; }
  peak_kib=$(tail -n 1 rss.txt)
}

# timed OUTPUT STDOUT COMMAND...: one run, timed from this shell with nothing
# else started in between; OUTPUT is removed first so that every run creates
# its file. Sets us, the wall time in microseconds.
timed() {
  local output=$1 stdout=$2 start end; shift 2
  rm -f "$output"
  # Read in this shell: a command substitution would add a fork. The
  # separator in EPOCHREALTIME follows the locale.
  start=${EPOCHREALTIME//[.,]/}
  "$@" > "$stdout"
  end=${EPOCHREALTIME//[.,]/}
  [ -s "$output" ] || { echo "no output from: $*" >&2; exit 1; }
  us=$((10#$end - 10#$start))
}

median_ms() {
  printf '%s\n' "$@" | sort -n |
    awk '{ a[NR] = $1 } END { m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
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
echo "$(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo))," \
  "$(df -T . | awk 'NR == 2 { print $2 " on " $1 }'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| case | size | movie bytes | kavroavi2 ms | kavroavi2 MiB | floor ms | ÷ floor | ffmpeg ms | ffmpeg MiB | ffmpeg ÷ kavroavi2 |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  IFS='|' read -r name title size <<<"$c"
  render=("$renderer" -o title.avi -u "$title" -s "$size")
  warm_up title.avi /dev/null "${render[@]}"
  r_kib=$peak_kib
  bytes=$(stat -c %s title.avi)
  [ -z "$keep" ] || cp title.avi "$keep/${name// /-}-$size.avi"
  floor=(head -c "$bytes" /dev/zero)
  warm_up floor.bin floor.bin "${floor[@]}"
  write_peer_graph "$title" "${size%x*}" "${size#*x}"
  warm_up peer.avi /dev/null "${peer[@]}"
  p_kib=$peak_kib

  # The three take turns, so that a change in the machine's load falls on all.
  r_us=() f_us=() p_us=()
  for ((i = 0; i < runs; ++i)); do
    timed title.avi /dev/null "${render[@]}"
    r_us+=("$us")
    timed floor.bin floor.bin "${floor[@]}"
    f_us+=("$us")
    timed peer.avi /dev/null "${peer[@]}"
    p_us+=("$us")
  done
  r_ms=$(median_ms "${r_us[@]}") f_ms=$(median_ms "${f_us[@]}") p_ms=$(median_ms "${p_us[@]}")
  echo "| $name | $size | $bytes | $r_ms | $(mib "$r_kib") | $f_ms | $(ratio "$r_ms" "$f_ms") | $p_ms | $(mib "$p_kib") | $(ratio "$p_ms" "$r_ms") |"
done
rm -f title.avi floor.bin peer.avi rss.txt
