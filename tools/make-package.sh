#!/usr/bin/env bash
# Builds the Debian package and checks it with lintian:
#   tools/make-package.sh
# leaves build/package/kavro_VERSION_ARCH.deb; install it with
#   apt install ./build/package/kavro_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --packages-only
build=build/package

# Debian's hardening flags. The renderer is linked dynamically here: a static
# one would carry its own copies of FreeType, libpng, zlib and expat, out of
# reach of the system's security updates.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_STATIC_RENDERER=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/kavro_*.deb
(cd "$build" && cpack -G DEB)

deb=$(echo "$build"/kavro_*.deb)
echo "lintian $deb:"
lintian --fail-on error,warning --display-info "$deb"
echo "Made $deb; install it with: apt install ./$deb"
