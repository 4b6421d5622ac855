#!/usr/bin/env bash
# Times two renderer programs against each other, taking turns run by run so
# that the load of a shared machine falls on both alike, and prints for each
# 640 x 480 case the median wall time and the mean CPU time (user + system, from
# the shell's `times`; steadier than wall time on a busy machine) as a
# Markdown table:
#   tools/bench/compare-renderers.sh [-r RUNS] [-m remove|replace] BEFORE AFTER
# remove: each run creates its movie (the output removed first, as in
# tools/bench/bench.sh); replace: each run writes over the movie of the run before.
# Works in build/compare/work, on the project's disk.
set -euo pipefail
export LC_ALL=C.UTF-8
runs=21
mode=remove
while getopts 'r:m:' opt; do
  case $opt in
    r) runs=$OPTARG ;;
    m) mode=$OPTARG ;;
    *) echo "usage: tools/bench/compare-renderers.sh [-r RUNS] [-m remove|replace] BEFORE AFTER" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: tools/bench/compare-renderers.sh [-r RUNS] [-m remove|replace] BEFORE AFTER" >&2; exit 2; }
[[ $mode =~ ^(remove|replace)$ ]] || { echo "mode is remove or replace" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
cd "$(dirname "$0")/../.."
clips=$(dirname "$after")
work=build/compare/work
rm -rf "$work"
mkdir -p "$work"
cp "$(tools/find-mincho.sh)" "$work/msmincho.ttc"
for clip in $(tools/clip-names.sh); do cp "$clips/$clip" "$work/"; done
cd "$work"

# median MICROSECONDS...: the middle value, in milliseconds.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}

# mean MILLISECONDS...
mean() {
  printf '%s\n' "$@" | awk '{ s += $1 } END { printf "%.1f", s / NR }'
}

# ms 0m1.234s: 1234
ms() {
  local m=${1%%m*} s=${1#*m}
  s=${s%s}
  echo $((10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.}))
}

# Sets children_ms: CPU time of every program this shell has waited for. The
# builtin writes to a file: a command substitution would run it in a subshell,
# which has no children.
children_cpu() {
  local user sys
  times > times.txt
  { read -r _; read -r user sys; } < times.txt
  children_ms=$(($(ms "$user") + $(ms "$sys")))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "| case | before wall ms | after wall ms | after ÷ before | before CPU ms | after CPU ms | after ÷ before |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for title in "A" "ABC" "カヴロの敵はカヴロ" "$(printf 'W%.0s' {1..99})"; do
  times_before=() times_after=() cpu_before=() cpu_after=()
  "$before" -o title.avi -u "$title" > /dev/null  # warm the caches
  for ((r = 0; r < runs; r++)); do
    for which in before after; do
      program=$before
      [ $which = after ] && program=$after
      [ "$mode" = remove ] && rm -f title.avi
      children_cpu
      cpu_start=$children_ms
      start=${EPOCHREALTIME//[.,]/}
      "$program" -o title.avi -u "$title" > /dev/null
      end=${EPOCHREALTIME//[.,]/}
      children_cpu
      cpu=$((children_ms - cpu_start))
      [ -s title.avi ] || { echo "no movie from $program" >&2; exit 1; }
      us=$((10#$end - 10#$start))
      if [ $which = before ]; then
        times_before+=("$us") cpu_before+=("$cpu")
      else
        times_after+=("$us") cpu_after+=("$cpu")
      fi
    done
  done
  b=$(median "${times_before[@]}")
  a=$(median "${times_after[@]}")
  cb=$(mean "${cpu_before[@]}")
  ca=$(mean "${cpu_after[@]}")
  name=$title
  [ ${#title} -gt 20 ] && name="${#title} characters"
  echo "| $name | $b | $a | $(ratio "$a" "$b") | $cb | $ca | $(ratio "$ca" "$cb") |"
done
