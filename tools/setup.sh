#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only
# those missing), then configures and builds into the folder given:
#   tools/setup.sh BUILD_DIR [cmake options...]
#   tools/setup.sh --packages-only
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libfreetype-dev libfontconfig-dev fonts-ipafont-mincho fonts-ipafont-gothic fonts-noto-cjk
  googletest libgtest-dev
  qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins qt6-translations-l10n pulseaudio pulseaudio-utils
  ffmpeg xvfb xauth xfonts-base time
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=${1:?usage: tools/setup.sh BUILD_DIR [cmake options...]}
[ "$build" = --packages-only ] && exit 0
shift
cmake -S . -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
