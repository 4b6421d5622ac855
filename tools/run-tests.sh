#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs every test twice:
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build/test), and
# as a plain Release build (build/test-release), where faults the sanitizers
# hide (or an optimiser brings out) show. The renderer's drawing thread runs
# once more under ThreadSanitizer (build/test-thread):
#   tools/run-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build/test -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON
tools/setup.sh build/test-release -DCMAKE_BUILD_TYPE=Release
# ThreadSanitizer: the timeline's tests, and whole movies whose titles type
# characters again, in a row and apart (run below).
thread=build/test-thread
cmake -S . -B "$thread" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FRONTEND=OFF -DKAVRO_STATIC_RENDERER=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$thread" -j"$(nproc)" --target timeline_test kavroavi2 >/dev/null
# The tests run in homes of their own; the real one must come out as it went in.
guard=$(mktemp)
trap 'rm -f "$guard"' EXIT
tools/real-home-guard.sh snapshot "$guard"
status=0
for build in build/test build/test-release; do
  echo "== $build"
  (cd "$build" && ctest --output-on-failure -j"$(nproc)") || status=1
done

echo "== $thread"
own_home=$PWD/tests/own-home.sh
title=$(printf 'カヴロの敵はカヴロ%.0s' 1 2 3 4 5 6)AABBCCDDEEFF
(
  cd "$thread/testwork"
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
  # (set -e does not hold on the left of ||: each step says how it ended.)
  "$own_home" ../bin/timeline_test --gtest_brief=1 || exit 1
  for size in 640x480 161x121 1920x1440; do
    "$own_home" ../bin/kavroavi2 -u "$title" -s "$size" -o thread.avi || exit 1
    echo "kavroavi2 -s $size: no race"
  done
  rm -f thread.avi
) || status=1
tools/real-home-guard.sh check "$guard" || status=1
exit $status
