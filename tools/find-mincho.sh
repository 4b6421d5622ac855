#!/usr/bin/env bash
# Prints the file of fontconfig's best Japanese font whose face 0 it is, the
# stand-in for "msmincho.ttc": the first scalable Japanese face in the order
# fontconfig sorts "serif:lang=ja" (a Mincho or other serif where one is
# installed, else any Japanese font). Fails with a message when there is none.
set -euo pipefail
fonts=$(fc-match -a -f '%{file}\t%{index}\t%{scalable}\t%{lang}\n' 'serif:lang=ja' 2>/dev/null || true)
awk -F'\t' '$2 == 0 && $3 == "True" && $4 ~ /(^|\|)ja(\||$)/ { print $1; found = 1; exit }
              END { if (!found) { print "No Japanese font found (install fonts-ipafont-mincho)" > "/dev/stderr"; exit 1 } }' <<<"$fonts"
