#!/usr/bin/env bash
# Builds the Debian package and checks it with lintian:
#   tools/make-package.sh
# leaves build/package/kavro_VERSION_ARCH.deb; install it with
#   apt install ./build/package/kavro_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
# What the package holds is read by everyone, whatever the caller's umask:
# cpack takes the modes of the files and folders it stages.
umask 022
tools/setup.sh --packages-only
build=build/package

# Two builds of one source give the same package, wherever and by whom they
# are made, with git or without: every date in it is the changelog's last
# entry's, as Debian's own builds take it; the compiler writes no build folder
# into the programs (dpkg-buildflags maps this folder to .) and no __DATE__.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l data/debian/changelog -STimestamp)
fi
export SOURCE_DATE_EPOCH
# What a build folder made under another date holds (Qt's compiled resources
# among it) carries that date: such a folder is started afresh.
if [ "$(cat "$build/source-date-epoch" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ]; then
  rm -rf "$build"
  mkdir -p "$build"
  echo "$SOURCE_DATE_EPOCH" >"$build/source-date-epoch"
fi

# Debian's hardening flags. The renderer is linked dynamically here: a static
# one would carry its own copies of FreeType, libpng, zlib and expat, out of
# reach of the system's security updates. Stripped as dh_strip strips: the
# compiler's notes go too.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all"
strip=$PWD/$build/strip-for-debian
printf '#!/bin/sh\nexec strip --remove-section=.comment --remove-section=.note "$@"\n' >"$strip"
chmod +x "$strip"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_STATIC_RENDERER=OFF \
  -DCMAKE_STRIP="$strip" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j"$(nproc)"

# The package is made and checked aside, and only a package that passed
# reaches build/package/: a failed check leaves no .deb to install.
rm -f "$build"/kavro_*.deb
aside=$(mktemp -d "$PWD/$build/making.XXXXXX")
trap 'rm -rf "$aside"' EXIT
(cd "$build" && cpack -G DEB -B "$aside")
made=$(echo "$aside"/kavro_*.deb)
echo "lintian --pedantic ${made##*/}:"
lintian --fail-on error,warning,info,pedantic --pedantic --display-info "$made"
deb=$build/${made##*/}
mv "$made" "$deb"
echo "Made $deb; install it with: apt install ./$deb"
