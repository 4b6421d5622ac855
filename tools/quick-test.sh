#!/usr/bin/env bash
# The inner loop while changing the code: rebuilds what changed in a Release
# build folder kept between runs and runs the unit and end-to-end tests of the
# renderer and of the dialog's logic, leaving out those labelled slow (real
# windows, sound against picture, the installation, long runs):
#   tools/quick-test.sh [ctest options...]      e.g. -R Refused, -L slow, -V
# The first run installs the packages (tools/setup.sh); the whole suite, as CI runs it, is
# tools/run-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KAVRO_QUICK_BUILD:-build/quick}
# Only the first run on a new machine installs anything.
[ -f "$build/CMakeCache.txt" ] || tools/setup.sh --packages-only
# Ninja: a build with nothing to do takes a moment, where make takes seconds.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >"$build/quick-build.log" 2>&1 || {
  grep -E -B2 -A8 'error|Error' "$build/quick-build.log" | head -60 >&2
  echo "The build failed; all of it is in $build/quick-build.log" >&2
  exit 1
}
# With -L the caller chooses the labels; otherwise the slow ones stay out.
case " $* " in
  *" -L "* | *" --label-regex "*) labels=() ;;
  *) labels=(-LE slow) ;;
esac
# The tests run in homes of their own; the real one must come out as it went in.
guard=$(mktemp)
trap 'rm -f "$guard"' EXIT
tools/real-home-guard.sh snapshot "$guard"
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "${labels[@]}" "$@") || status=$?
tools/real-home-guard.sh check "$guard" || status=1
exit $status
