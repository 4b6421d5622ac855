#!/usr/bin/env bash
# Checks of an installation staged into a DESTDIR, one per call:
#   check-install.sh stage     BUILD STAGE    install BUILD into STAGE with prefix /usr
#   check-install.sh renderer  STAGE          kavroavi2 in an empty folder makes a correct movie
#   check-install.sh dialog    STAGE DRIVER   kavromail finds its renderer and clips
#   check-install.sh desktop   STAGE          desktop entry and icons
#   check-install.sh metainfo  STAGE          AppStream metainfo, with the entry it launches
#   check-install.sh licence   STAGE SOURCE   a DEP-5 copyright with LICENSE's text, naming
#                                             the archives a static renderer holds, and only then
#   check-install.sh manuals   STAGE          both manual pages render without warnings
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# An empty folder of our own, removed on exit.
empty_folder() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

check=$1
shift
case $check in
stage)
  build=$1 stage=$2
  rm -rf "$stage"
  DESTDIR=$stage cmake --install "$build" --prefix /usr
  ;;

renderer)
  stage=$1
  empty_folder
  cd "$work"
  # PATH and the working folder hold nothing of ours: all must come from the stage.
  out=$(PATH=/usr/bin:/bin "$stage/usr/bin/kavroavi2" -u 'カヴロの敵はカヴロ' -o t.avi) || fail "kavroavi2 exited with $?: $out"
  [ -z "$out" ] || fail "kavroavi2 printed: $out"
  [ "$(ls -A)" = t.avi ] || fail "the working folder holds more than the movie: $(ls -A)"
  # Nine characters: 39 frames of 640 x 480 and 39 x 2205 samples of sound.
  video=$(ffprobe -v error -count_frames -select_streams v -show_entries \
    stream=codec_name,width,height,pix_fmt,nb_read_frames -of compact t.avi) || fail "ffprobe cannot read the movie"
  audio=$(ffprobe -v error -select_streams a -show_entries \
    stream=codec_name,sample_rate,channels -of compact t.avi) || fail "ffprobe cannot read the movie"
  audio+="|bytes=$(ffmpeg -v error -i t.avi -map 0:a -f s16le - | wc -c)"
  [ "$video" = "stream|codec_name=rawvideo|width=640|height=480|pix_fmt=pal8|nb_read_frames=39" ] ||
    fail "unexpected video stream: $video"
  [ "$audio" = "stream|codec_name=pcm_s16le|sample_rate=11025|channels=1|bytes=171990" ] ||
    fail "unexpected audio stream: $audio"
  streams="$video $audio"
  echo "kavroavi2 from the stage made t.avi: $streams"
  # The compressed formats through the installed encoder: the renderer's way
  # (it finds kavroenc in libexec) and the dialog's (the AVI converted).
  out=$(PATH=/usr/bin:/bin "$stage/usr/bin/kavroavi2" -u 'カヴロの敵はカヴロ' -f mp4 -o t.mp4) || fail "kavroavi2 -f mp4 exited with $?: $out"
  "$stage/usr/libexec/kavro/kavroenc" --from-avi webm < t.avi > t.webm 2>/dev/null || fail "kavroenc --from-avi exited with $?"
  for movie in t.mp4 t.webm; do
    frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 $movie)
    [ "$frames" = 39 ] || fail "$movie has $frames frames"
  done
  echo "and t.mp4 and t.webm of 39 frames each through the staged kavroenc"
  ;;

dialog)
  stage=$1 driver=$2
  empty_folder
  cd "$work"
  # The renderer only beside kavromail: nothing on PATH.
  report=$(timeout 120 env PATH=/nonexistent QT_QPA_PLATFORM=offscreen LD_PRELOAD="$driver" \
           ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
           "$stage/usr/bin/kavromail" 2>&1) || fail "staged kavromail: $report"
  echo "$report" | grep 'dialog driver:'
  ;;

desktop)
  stage=$1
  entry=$stage/usr/share/applications/example.kavro.kavromail.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ -x "$stage/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not an installed program"
  # Menus hide the entry once the program is gone, instead of offering a dead one.
  try_exec=$(sed -n 's/^TryExec=//p' "$entry")
  [ "$try_exec" = "${exec_line%% *}" ] || fail "TryExec=$try_exec is not the program Exec starts"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  hicolor=$stage/usr/share/icons/hicolor
  [ -s "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
  for size in 16 32 48 128 256; do
    file -b "$hicolor/${size}x$size/apps/$icon.png" | grep -q "PNG image data, $size x $size," ||
      fail "icon $icon is not a $size x $size PNG in ${size}x$size/"
  done
  echo "desktop entry valid; Exec=$exec_line; icon $icon in every size"
  ;;

metainfo)
  stage=$1
  # The tree form also checks that the entry it launches is installed.
  appstreamcli validate-tree --no-net "$stage/usr"
  metainfo=$(echo "$stage"/usr/share/metainfo/*.metainfo.xml)
  appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate --pedantic"
  # Offline, no address can be tried; the reserved example domains never exist.
  if grep -nE '://([^/<"]*\.)?example(\.[a-z]+)?[/:<"]' "$metainfo"; then
    fail "the metainfo gives a placeholder address"
  fi
  ;;

licence)
  stage=$1 source=$2
  doc=$stage/usr/share/doc/kavro
  # The copyright file carries the licence: a second copy is what lintian
  # calls an extra licence file.
  [ ! -e "$doc/LICENSE" ] || fail "LICENSE is installed beside the copyright file, which carries it"
  # Static archives are named exactly when the renderer holds them.
  if readelf -l "$stage/usr/bin/kavroavi2" | grep -q INTERP; then linked=dynamic; else linked=static; fi
  named=$(grep -c '^Files: lib.*\.a' "$doc/copyright" || true)
  case $linked:$named in
    static:0) fail "the renderer is linked statically and the copyright file names none of its libraries" ;;
    dynamic:[1-9]*) fail "the renderer is linked dynamically and the copyright file names static archives" ;;
  esac
  # Machine-readable, every licence named has its text, and the project's own
  # licence is the text of LICENSE, as the metainfo says.
  project_license=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' \
                    "$stage"/usr/share/metainfo/*.metainfo.xml)
  /usr/bin/python3 - "$doc/copyright" "$source/LICENSE" "$project_license" <<'EOF'
import re, sys
from debian.copyright import Copyright

copyright_file, license_file, project_license = sys.argv[1:]
with open(copyright_file, encoding="utf-8") as f:
    c = Copyright(f, strict=True)
texts = {p.license.synopsis: p.license.text for p in c.all_license_paragraphs()}
for p in c.all_files_paragraphs():
    if not p.copyright:
        sys.exit(f"copyright: no Copyright for {' '.join(p.files)}")
    for name in re.split(r" or | and ", p.license.synopsis):
        if not p.license.text and not texts.get(name):
            sys.exit(f"copyright: licence {name} of {' '.join(p.files)} has no text")
own = c.find_files_paragraph("*")
if own is None or own.license.synopsis != project_license:
    sys.exit(f"copyright: the project's files are not under {project_license!r}")
words = lambda t: re.sub(r"^\s*\.\s*$", "", t, flags=re.M).split()
with open(license_file, encoding="utf-8") as f:
    body = f.read()
if " ".join(words(texts[project_license])) not in " ".join(words(body)):
    sys.exit(f"copyright: its {project_license} text is not the one in LICENSE")
print(f"copyright parses as DEP-5, {len(texts)} licence texts, the project's {project_license} as in LICENSE")
EOF
  ;;

manuals)
  stage=$1
  for page in kavroavi2 kavromail; do
    file=$stage/usr/share/man/man1/$page.1.gz
    [ -s "$file" ] || fail "no manual page $page.1.gz"
    # Also where the terminal has no UTF-8: what cannot be shown there has its stand-in.
    for locale in C.UTF-8 C; do
      warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "man warns on $page.1 under LC_ALL=$locale:
$warnings"
    done
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "$page.1 renders no NAME section"
  done
  echo "both manual pages render without warnings, with UTF-8 and without"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
