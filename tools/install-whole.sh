#!/usr/bin/env bash
# Copies a file into place so that it appears whole or not at all: a new file
# beside the target, renamed over it. A renderer reading the old file keeps
# reading it; a copy over it in place would cut it short under the reader.
#   tools/install-whole.sh SOURCE TARGET
set -euo pipefail
src=${1:?usage: tools/install-whole.sh SOURCE TARGET}
dst=${2:?usage: tools/install-whole.sh SOURCE TARGET}
tmp=$(mktemp "$(dirname -- "$dst")/.$(basename -- "$dst").XXXXXX")
trap 'rm -f -- "$tmp"' EXIT
cp -- "$src" "$tmp"
chmod 644 -- "$tmp"
mv -f -- "$tmp" "$dst"
trap - EXIT
