#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs every test, built
# with AddressSanitizer and UndefinedBehaviorSanitizer:
#   tools/run-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build/test -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON
cd build/test
ctest --output-on-failure -j"$(nproc)"
