#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and makes a title movie:
#   tools/make-movie.sh [TITLE in UTF-8]
# As root; any other user once root has installed the packages
# (tools/setup.sh --movie --packages-only).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --movie build/release -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF

# The renderer reads its font and clips from its working folder. Each goes in
# whole (beside the name, then renamed), never under a renderer still reading it.
font=$(tools/find-mincho.sh)
mkdir -p work
tools/install-whole.sh "$font" work/msmincho.ttc
for clip in $(tools/clip-names.sh); do
  tools/install-whole.sh "build/release/bin/$clip" "work/$clip"
done
cd work
../build/release/bin/kavroavi2 -o title.avi -u "${1:-カヴロの敵はカヴロ}" -s 640x480
echo "Made $(pwd)/title.avi — play it with: ffplay $(pwd)/title.avi"
