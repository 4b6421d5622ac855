#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the package and the demo
# need (only those missing), then configures and builds into the folder given:
#   tools/setup.sh [--movie] BUILD_DIR [cmake options...]
#   tools/setup.sh [--movie] --packages-only
# With --movie, only what a build and a movie need (tools/make-movie.sh);
# without it, the tests' and the package's tools too.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/setup.sh [--movie] BUILD_DIR [cmake options...] | tools/setup.sh [--movie] --packages-only"
movie_only=
if [ "${1:-}" = --movie ]; then
  movie_only=1
  shift
fi
if [ $# -eq 0 ] || [ -z "$1" ]; then
  echo "$usage" >&2
  exit 2
fi
case $1 in
  --packages-only) [ $# -eq 1 ] || { echo "$usage" >&2; exit 2; } ;;
  -*) echo "$usage" >&2; exit 2 ;;
esac

# One group a line. A build and a movie: the compiler, the libraries, a
# Japanese Mincho font and fontconfig's tools to find it, the dialog's Qt, a
# player for the movie (ffplay).
packages=(
  build-essential cmake pkg-config
  libfreetype-dev libfontconfig-dev fontconfig fonts-ipafont-mincho
  libsndfile1-dev libsoxr-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins qt6-translations-l10n qt6-l10n-tools
  ffmpeg
)
# The tests, the fuzzers, the benchmark, the package and new code's layout.
[ -n "$movie_only" ] || packages+=(
  ninja-build
  fonts-ipafont-gothic fonts-dejavu-core fonts-noto-cjk fonts-urw-base35
  googletest libgtest-dev
  pulseaudio pulseaudio-utils
  imagemagick mediainfo xvfb xauth xfonts-base time linux-perf
  util-linux mount strace
  clang libclang-rt-14-dev clang-format
  desktop-file-utils appstream man-db groff-base file dpkg-dev lintian python3 python3-debian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Only root installs packages; anyone builds once they are there.
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages (${#missing[@]}); as root, run once: bash tools/setup.sh ${movie_only:+--movie }--packages-only" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "$1" = --packages-only ] && exit 0
build=$1
shift
cmake -S . -B "$build" "$@"
cmake --build "$build" -j"$(nproc)"
