#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs every test twice:
# built with AddressSanitizer and UndefinedBehaviorSanitizer (build/test), and
# as a plain Release build (build/test-release), where faults the sanitizers
# hide (or an optimiser brings out) show:
#   tools/run-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build/test -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON
tools/setup.sh build/test-release -DCMAKE_BUILD_TYPE=Release
status=0
for build in build/test build/test-release; do
  echo "== $build"
  (cd "$build" && ctest --output-on-failure -j"$(nproc)") || status=1
done
exit $status
