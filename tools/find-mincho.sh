#!/usr/bin/env bash
# Prints the file of fontconfig's best Japanese Mincho font whose face 0 it is,
# the stand-in for "msmincho.ttc"; fails with a message when there is none.
fc-match -s -f '%{file}\t%{index}\t%{family}\t%{lang}\n' 'serif:lang=ja' 2>/dev/null |
  awk -F'\t' '$2 == 0 && $3 ~ /Mincho|明朝/ && $4 ~ /(^|\|)ja(\||$)/ { print $1; found = 1; exit }
              END { if (!found) { print "No Japanese Mincho font found (install fonts-ipafont-mincho)" > "/dev/stderr"; exit 1 } }'
