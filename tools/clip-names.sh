#!/usr/bin/env bash
# Prints the working folder's name of each sound clip, one a line, in the
# order of the clip table (CLIP_INPUTS in renderer/common/contract.h), for
# the build and the scripts that copy, install or ship the clips:
#   tools/clip-names.sh
set -euo pipefail
contract=$(dirname "$0")/../renderer/common/contract.h
# The table's rows name constants ({SHORT_CLIP_NAME, 1}); each constant is
# defined as NAME[] = "file". The table may span lines up to its "};".
awk '
  match($0, /constexpr char [A-Z0-9_]+\[\] = "[^"]+"/) {
    s = substr($0, RSTART, RLENGTH)
    split(s, w, /[ \[\]"]+/)
    value[w[3]] = w[5]
  }
  /CLIP_INPUTS\[\] *=/ { table = 1 }
  table { rows = rows $0; if ($0 ~ /};/) table = 0 }
  END {
    n = 0
    while (match(rows, /\{ *[A-Z0-9_]+ *,/)) {
      name = substr(rows, RSTART + 1, RLENGTH - 2)
      gsub(/ /, "", name)
      rows = substr(rows, RSTART + RLENGTH)
      if (!(name in value)) { print "clip-names.sh: no file name for " name > "/dev/stderr"; exit 1 }
      print value[name]
      n++
    }
    if (n == 0) { print "clip-names.sh: no clip table in contract.h" > "/dev/stderr"; exit 1 }
  }
' "$contract"
