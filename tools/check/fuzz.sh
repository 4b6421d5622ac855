#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (ASan and UBSan) and runs
# each for the time given, two at a time at low priority, with leak detection
# after each input (a leak is a finding like a crash; no library's leaks are
# suppressed, since ours pass through them):
#   tools/check/fuzz.sh SECONDS [TARGET...]
# New inputs collect in build/fuzz/corpus/<target>/ (the committed seeds in
# fuzz/corpus/<target>/ are only read), crashing inputs in
# build/fuzz/findings/<target>/, each run's output in build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

seconds=${1:?usage: tools/check/fuzz.sh SECONDS [TARGET...]}
shift
build=$root/build/fuzz

# clang, libclang-rt-14-dev and the font come from setup.sh's package list.
tools/setup.sh --packages-only
CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2

if [ $# -eq 0 ]; then
  for program in "$build"/bin/*_fuzz; do
    if [ -x "$program" ]; then
      set -- "$@" "${program##*/}"
    fi
  done
  [ $# -gt 0 ] || { echo "No fuzz targets in $build/bin" >&2; exit 2; }
fi
for target in "$@"; do
  [ -x "$build/bin/$target" ] || { echo "No fuzz target $target in $build/bin" >&2; exit 2; }
done

run_one() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$build/findings/$target" "$build/logs"
  local log=$build/logs/$target.log
  local status=0
  ASAN_OPTIONS=detect_leaks=1 nice -n 10 "$build/bin/$target" "$build/corpus/$target" "$root/fuzz/corpus/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" >"$log" 2>&1 || status=$?
  local runs findings leaks
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  findings=$(find "$build/findings/$target" -type f | wc -l)
  leaks=$(grep -c '^==[0-9]*==ERROR: LeakSanitizer' "$log" || true)
  printf '%-20s %5ss  %12s executions  %s finding file(s)  %s leak report(s)  exit %s\n' \
    "$target" "$seconds" "${runs:-?}" "$findings" "$leaks" "$status"
  # A finding fails the command, not only its line.
  return "$status"
}

status=0
pids=()
for target in "$@"; do
  run_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
