#!/usr/bin/env bash
# Checks the Debian package as a user meets it, printing what it shows:
#   tools/check/check-package.sh [--installed] [DEB] [SCREENSHOT.png]
# DEB defaults to build/package/kavro_*.deb (tools/make-package.sh). Without
# --installed the package is unpacked with dpkg -x into build/package-root and
# run from there; with --installed, the programs installed by
# `apt install ./kavro_*.deb` are checked. The dialog is started from the
# desktop entry's Exec line on a virtual screen, makes and plays a movie, and a
# screenshot lands in SCREENSHOT.png (default build/package/kavromail-desktop.png).
set -euo pipefail
cd "$(dirname "$0")/../.."
root_dir=$PWD

installed=no
if [ "${1:-}" = --installed ]; then
  installed=yes
  shift
fi
deb=${1:-$(echo build/package/kavro_*.deb)}
shot=$(realpath -m "${2:-build/package/kavromail-desktop.png}")
driver=$root_dir/build/package/tools/libkavro_dialog_driver.so
[ -f "$deb" ] || { echo "No package $deb: run tools/make-package.sh" >&2; exit 2; }
[ -f "$driver" ] || { echo "No $driver: run tools/make-package.sh" >&2; exit 2; }

if [ $installed = yes ]; then
  root=/
  dpkg -s kavro | grep -E '^(Status|Version):'
else
  root=$root_dir/build/package-root
  rm -rf "$root"
  dpkg -x "$deb" "$root"
  echo "Unpacked $deb into $root"
  export PATH=$root/usr/bin:$PATH
fi
usr=${root%/}/usr

echo "== kavroavi2 in an empty folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && kavroavi2 -u 'カヴロの敵はカヴロ' -o t.avi && echo "exit code $?" && ls -l &&
  ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,sample_rate,channels,nb_frames -of compact t.avi)

echo "== kavromail --version"
# Started in an empty folder, without a screen: a kavromail that does not know
# the option opens its window instead, and is stopped.
mkdir "$work/version"
(cd "$work/version" && timeout 10 env QT_QPA_PLATFORM=offscreen kavromail --version) ||
  echo "kavromail --version did not answer (exit $?)"

echo "== lintian --pedantic (overridden tags shown with their reasons)"
lintian --pedantic --display-info --show-overrides --fail-on error,warning,info,pedantic "$deb" &&
  echo "lintian: no tag that is not overridden (exit 0)"
echo "== licence"
sed -n 's/^Comment: //p' "$usr/share/doc/kavro/copyright"
awk '/^Files:/ { files = substr($0, 8) } /^License:/ && files { print files ": " substr($0, 10); files = "" }' \
  "$usr/share/doc/kavro/copyright"
echo "== desktop-file-validate"
entry=$usr/share/applications/example.kavro.kavromail.desktop
desktop-file-validate "$entry" && echo "desktop-file-validate: no complaints (exit 0)"
grep -E '^(TryExec|Exec)=' "$entry"
echo "== appstreamcli validate --pedantic --no-net"
appstreamcli validate --pedantic --no-net "$usr/share/metainfo/example.kavro.kavromail.metainfo.xml"

echo "== man kavroavi2 (first 40 lines)"
if [ $installed = yes ]; then
  LC_ALL=C.UTF-8 MANWIDTH=80 man kavroavi2 | head -40
else
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$usr/share/man/man1/kavroavi2.1.gz" | head -40
fi

echo "== kavromail from its desktop entry, under Xvfb"
exec_line=$(sed -n 's/^Exec=//p' "$usr/share/applications/example.kavro.kavromail.desktop")
echo "Exec=$exec_line"
mkdir -p "$work/dialog" "$(dirname "$shot")"
(cd "$work/dialog" &&
  xvfb-run -a -s '-screen 0 1024x768x24' \
    env QT_QPA_PLATFORM=xcb LD_PRELOAD="$driver" KAVRO_DRIVER_SCREENSHOT="$shot" sh -c "exec $exec_line" 2>&1 |
    grep 'dialog driver:')
