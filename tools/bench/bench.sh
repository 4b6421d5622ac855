#!/usr/bin/env bash
# Times kavroavi2 against the least any renderer can take (tools/bench/write_floor:
# the same number of bytes in 1 MiB writes from a buffer touched first; and a
# sparse floor, only the movie's pages that are not all zeros, the rest
# skipped) and against ffmpeg's drawtext making the same movie, and gives the
# disk each movie takes (its blocks against its length), and what remaking the
# same movie over the one just made costs against making it under a new name
# (remade ÷ new). Prints Markdown tables:
#   tools/bench/bench.sh [-r RUNS] [-k KEEP_DIR] [-b OTHER_KAVROAVI2] [-s] [-e]
# Each command runs once to warm up (under GNU time, for its peak resident set),
# then the commands take turns RUNS times (default 11) for their median wall
# and CPU (user + system) times; each ratio is the median of the ratios of
# runs made back to back.
# -k copies each case's movie into KEEP_DIR, for comparing output byte by byte.
# -b times another renderer (an earlier build, say) in the same turns, and
#    checks that it makes the same movie byte for byte (and on its disk).
# -s measures the scaling cases (title length, frame area) instead, without ffmpeg.
# -e measures the other formats instead: kavroavi2 -f mp4, -f webm and -f gif
#    against the AVI render of the same title and against ffmpeg converting
#    that AVI with the same codec settings (its own GIF encoder for the GIF).
# Builds a Release renderer in build/bench and works in build/bench/work, so
# the movies land on the project's disk. Needs bash, GNU time and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8  # titles are counted and cut in characters

runs=11
keep=
other=
scaling=
encoders=
while getopts 'r:k:b:se' opt; do
  case $opt in
    r) runs=$OPTARG ;;
    k) keep=$OPTARG ;;
    b) other=$OPTARG ;;
    s) scaling=1 ;;
    e) encoders=1 ;;
    *) echo "usage: tools/bench/bench.sh [-r RUNS] [-k KEEP_DIR] [-b OTHER_KAVROAVI2] [-s] [-e]" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[ -z "$keep" ] || { mkdir -p "$keep" && keep=$(cd "$keep" && pwd); }
[ -z "$other" ] || { [ -x "$other" ] && other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other"); } ||
  { echo "not a program: $other" >&2; exit 2; }

tools/setup.sh build/bench -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_FRONTEND=OFF
renderer=$(pwd)/build/bench/bin/kavroavi2
write_floor=$(pwd)/build/bench/tools/write_floor
time_run=$(pwd)/build/bench/tools/time_run
work=build/bench/work
rm -rf "$work"
mkdir -p "$work"
cp "$(tools/find-mincho.sh)" "$work/msmincho.ttc"
for clip in $(tools/clip-names.sh); do cp "build/bench/bin/$clip" "$work/"; done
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

# disk_percent FILE: the blocks it takes (stat's 512-byte blocks, those of
# delayed allocation included) in percent of its length.
disk_percent() { stat -c '%b %s' "$1" | awk '{ printf "%.1f", $1 * 512 * 100 / $2 }'; }

# timed OUTPUT COMMAND...: one run, timed by tools/bench/time_run (the shell's own
# `time` rounds to whole milliseconds, a tenth of a small case) with nothing
# else started in between; OUTPUT is removed first so that every run creates
# its file. Sets wall and cpu (user + system), in milliseconds.
timed() {
  local output=$1; shift
  rm -f "$output"
  "$time_run" "$@" > /dev/null 2> times.txt
  [ -s "$output" ] || { echo "no output from: $*" >&2; exit 1; }
  read -r wall cpu < <(tail -n 1 times.txt)
}

# timed_over OUTPUT COMMAND...: as timed, but OUTPUT is left in place, so that
# the run replaces an existing movie (what remaking the same movie costs).
timed_over() {
  local output=$1; shift
  "$time_run" "$@" > /dev/null 2> times.txt
  [ -s "$output" ] || { echo "no output from: $*" >&2; exit 1; }
  read -r wall cpu < <(tail -n 1 times.txt)
}

median() {
  printf '%s\n' "$@" | sort -n |
    awk '{ a[NR] = $1 } END { m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.1f", m }'
}

# The same movie from ffmpeg: black at 5 fps for every frame, one drawtext per
# typed character, one for the whole title over its 20 frames, the clips in
# order, pal8 and PCM in AVI. Each text goes through a file so that no title
# needs escaping.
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
    echo "color=c=black:s=${width}x${height}:r=5:d=$((frames * 200))ms,"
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
# pair_ratio "A1 A2 ..." "B1 B2 ...": the median of A[i] / B[i], each pair
# measured back to back, so that a drift in the machine's speed cancels out.
pair_ratio() {
  local -a a=($1) b=($2) r=()
  for ((j = 0; j < ${#a[@]}; ++j)); do r+=("$(awk -v x="${a[j]}" -v y="${b[j]}" 'BEGIN { printf "%.4f", x / y }')"); done
  printf '%s\n' "${r[@]}" | sort -g |
    awk '{ a[NR] = $1 } END { m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.2f", m }'
}
ns_per_byte() { awk -v ms="$1" -v n="$2" 'BEGIN { printf "%.2f", ms * 1e6 / n }'; }

# name, title (UTF-8), frame size, whether ffmpeg makes it too
jp9='カヴロの敵はカヴロ'
long99="${jp9}${jp9}${jp9}${jp9}${jp9}${jp9}ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJKLMNO"
# The encoders: each format's render against the AVI's and against ffmpeg
# encoding that AVI as kavroenc does (even sides, limited-range 4:2:0, a key
# frame a second, 8 threads; H.264 fast, still image, CRF 12, a look-ahead of 5 frames,
# without B-frames; VP9 at CRF 24, good/cpu-used 5, no frames held back; AAC at 32 kbps
# and Opus at 16 kbps, both at 48 kHz).
if [ -n "$encoders" ]; then
  even='pad=ceil(iw/2)*2:ceil(ih/2)*2,format=yuv420p'
  declare -A codec_args=(
    [mp4]="-c:v libx264 -preset fast -tune stillimage -crf 12 -rc-lookahead 5 -bf 0 -g 5 -threads 8 -c:a aac -b:a 32k -ar 48000 -movflags +faststart"
    [webm]="-c:v libvpx-vp9 -crf 24 -b:v 0 -deadline good -cpu-used 5 -row-mt 1 -lag-in-frames 0 -g 5 -threads 8 -c:a libopus -b:a 16k -ar 48000"
    [gif]=""  # ffmpeg's own GIF of the AVI's palette frames, below
  )
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo))," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg), $runs runs"
  echo
  echo "| case | size | format | bytes | ÷ AVI bytes | AVI ms | AVI CPU ms | kavroavi2 -f ms | CPU ms | peak MiB | ffmpeg on the AVI ms | CPU ms | kavroavi2 -f ÷ AVI+ffmpeg (wall) | (CPU) |"
  echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for c in "1 char|カ|640x480" "9 chars|$jp9|640x480" "99 chars|$long99|640x480" "1 char large|カ|1920x1440" "1 char huge|カ|4000x3000"; do
    IFS='|' read -r name title size <<<"$c"
    render=("$renderer" -o title.avi -u "$title" -s "$size")
    warm_up title.avi /dev/null "${render[@]}"
    avi_bytes=$(stat -c %s title.avi)
    for format in mp4 webm gif; do
      encode=("$renderer" -o "title.$format" -u "$title" -s "$size" -f "$format")
      # shellcheck disable=SC2206 # the codec options are words
      convert=(ffmpeg -nostdin -hide_banner -loglevel error -y -i title.avi -vf "$even" -color_range tv
        -colorspace smpte170m ${codec_args[$format]} "peer.$format")
      [ "$format" != gif ] || convert=(ffmpeg -nostdin -hide_banner -loglevel error -y -i title.avi -an -vf format=rgb24 -c:v gif -loop 0 peer.gif)
      warm_up "title.$format" /dev/null "${encode[@]}"
      encode_mib=$((peak_kib / 1024))
      bytes=$(stat -c %s "title.$format")
      [ -z "$keep" ] || cp "title.$format" "$keep/${name// /-}-$size.$format"
      rw=() rc=() ew=() ec=() pw=() pc=() sw=() sc=()
      for ((i = 0; i < runs; ++i)); do
        timed title.avi "${render[@]}"
        rw+=("$wall") rc+=("$cpu")
        timed "title.$format" "${encode[@]}"
        ew+=("$wall") ec+=("$cpu")
        timed "peer.$format" "${convert[@]}"
        pw+=("$wall") pc+=("$cpu")
        sw+=("$(awk -v a="${rw[i]}" -v b="$wall" 'BEGIN { print a + b }')")
        sc+=("$(awk -v a="${rc[i]}" -v b="$cpu" 'BEGIN { print a + b }')")
      done
      echo "| $name | $size | $format | $bytes | $(awk -v a="$bytes" -v b="$avi_bytes" 'BEGIN { printf "1/%.0f", b / a }') |" \
        "$(median "${rw[@]}") | $(median "${rc[@]}") | $(median "${ew[@]}") | $(median "${ec[@]}") | $encode_mib |" \
        "$(median "${pw[@]}") | $(median "${pc[@]}") | $(pair_ratio "${ew[*]}" "${sw[*]}") | $(pair_ratio "${ec[*]}" "${sc[*]}") |"
      rm -f "title.$format" "peer.$format"
    done
    rm -f title.avi
  done
  rm -f rss.txt times.txt
  exit 0
fi

if [ -z "$scaling" ]; then
  cases=(
    "1 char|カ|640x480|peer"
    "9 chars|$jp9|640x480|peer"
    "99 chars|$long99|640x480|peer"
    "99 chars small|$long99|160x120|"
    "1 char large|カ|1920x1440|"
    "Happy Birthday|Happy Birthday|1920x1440|"
    "1 char huge|カ|4000x3000|"
  )
else
  cases=()
  for n in 1 10 50 99; do cases+=("$n char$([ "$n" = 1 ] || echo s)|${long99:0:n}|640x480|"); done
  for size in 160x120 1920x1440 4000x3000 8000x6000; do cases+=("1 char|カ|$size|"); done
fi

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo))," \
  "$(df -T . | awk 'NR == 2 { print $2 " on " $1 }'), load average $(cut -d' ' -f1-3 /proc/loadavg), $runs runs"
echo
head="| case | size | movie bytes | floor ms | floor CPU ms | sparse floor ms | kavroavi2 ms | CPU ms | MiB | disk % | ÷ floor | ÷ sparse floor | CPU ÷ floor CPU | remade ms | remade ÷ new |"
rule="|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
if [ -n "$other" ]; then
  head+=" other ms | CPU ms | MiB | disk % | ÷ floor | CPU ÷ floor CPU |"
  rule+="---:|---:|---:|---:|---:|---:|"
fi
if [ -n "$scaling" ]; then
  head+=" floor ns/byte | kavroavi2 ns/byte |"
  rule+="---:|---:|"
else
  head+=" ffmpeg ms | ffmpeg MiB | ffmpeg ÷ kavroavi2 |"
  rule+="---:|---:|---:|"
fi
echo "$head"
echo "$rule"
for c in "${cases[@]}"; do
  IFS='|' read -r name title size with_peer <<<"$c"
  render=("$renderer" -o title.avi -u "$title" -s "$size")
  warm_up title.avi /dev/null "${render[@]}"
  r_kib=$peak_kib
  r_disk=$(disk_percent title.avi)
  bytes=$(stat -c %s title.avi)
  [ -z "$keep" ] || cp --sparse=always title.avi "$keep/${name// /-}-$size.avi"
  if [ -n "$other" ]; then
    others=("$other" -o other.avi -u "$title" -s "$size")
    warm_up other.avi /dev/null "${others[@]}"
    o_kib=$peak_kib
    o_disk=$(disk_percent other.avi)
    cmp -s title.avi other.avi || { echo "the two renderers differ on $name $size" >&2; exit 1; }
  fi
  floor=("$write_floor" "$bytes" floor.bin)
  warm_up floor.bin /dev/null "${floor[@]}"
  "$write_floor" --map title.avi > map.txt
  sparse=("$write_floor" --sparse map.txt sparse.bin)
  warm_up sparse.bin /dev/null "${sparse[@]}"
  cmp -s <("$write_floor" --map sparse.bin) map.txt || { echo "the sparse floor's file is not the movie's map" >&2; exit 1; }
  if [ -n "$with_peer" ]; then
    write_peer_graph "$title" "${size%x*}" "${size#*x}"
    warm_up peer.avi /dev/null "${peer[@]}"
    p_kib=$peak_kib
  fi

  # The commands take turns, so that a change in the machine's load falls on all.
  rw=() rc=() fw=() fc=() sw=() ow=() oc=() pw=() mw=()
  for ((i = 0; i < runs; ++i)); do
    timed floor.bin "${floor[@]}"
    fw+=("$wall") fc+=("$cpu")
    timed sparse.bin "${sparse[@]}"
    sw+=("$wall")
    timed title.avi "${render[@]}"
    rw+=("$wall") rc+=("$cpu")
    timed_over title.avi "${render[@]}"
    mw+=("$wall")
    if [ -n "$other" ]; then
      timed other.avi "${others[@]}"
      ow+=("$wall") oc+=("$cpu")
    fi
    if [ -n "$with_peer" ]; then
      timed peer.avi "${peer[@]}"
      pw+=("$wall")
    fi
  done
  f_ms=$(median "${fw[@]}") f_cpu=$(median "${fc[@]}") s_ms=$(median "${sw[@]}")
  r_ms=$(median "${rw[@]}") r_cpu=$(median "${rc[@]}")
  row="| $name | $size | $bytes | $f_ms | $f_cpu | $s_ms | $r_ms | $r_cpu | $(mib "$r_kib") | $r_disk |"
  row+=" $(pair_ratio "${rw[*]}" "${fw[*]}") | $(pair_ratio "${rw[*]}" "${sw[*]}") | $(pair_ratio "${rc[*]}" "${fc[*]}") |"
  row+=" $(median "${mw[@]}") | $(pair_ratio "${mw[*]}" "${rw[*]}") |"
  if [ -n "$other" ]; then
    o_ms=$(median "${ow[@]}") o_cpu=$(median "${oc[@]}")
    row+=" $o_ms | $o_cpu | $(mib "$o_kib") | $o_disk | $(pair_ratio "${ow[*]}" "${fw[*]}") | $(pair_ratio "${oc[*]}" "${fc[*]}") |"
  fi
  if [ -n "$scaling" ]; then
    row+=" $(ns_per_byte "$f_ms" "$bytes") | $(ns_per_byte "$r_ms" "$bytes") |"
  elif [ -n "$with_peer" ]; then
    p_ms=$(median "${pw[@]}")
    row+=" $p_ms | $(mib "$p_kib") | $(pair_ratio "${pw[*]}" "${rw[*]}") |"
  else
    row+=" – | – | – |"
  fi
  echo "$row"
  rm -f title.avi other.avi floor.bin sparse.bin map.txt peer.avi
done
rm -f rss.txt times.txt
