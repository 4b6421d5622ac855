#!/usr/bin/env bash
# Builds the package of one commit twice, in two fresh clones whose folders
# differ in name and length, and compares the two files:
#   tools/check/check-reproducible.sh [COMMIT]     (default HEAD)
# Prints both sha256 sums; exit 0 only when the packages are byte for byte the
# same. Where they differ, the file lists and sums inside them are compared.
set -euo pipefail
cd "$(dirname "$0")/../.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

debs=()
for dir in "$work/a" "$work/another-build-folder"; do
  git clone -q --no-checkout . "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  (cd "$dir" && bash tools/make-package.sh >"$dir.log" 2>&1) || { tail -20 "$dir.log" >&2; exit 1; }
  debs+=("$(echo "$dir"/build/package/kavro_*.deb)")
done

sha256sum "${debs[@]}"
if cmp -s "${debs[@]}"; then
  echo "reproducible: both builds of $commit gave the same package"
  exit 0
fi
echo "NOT reproducible: the packages differ" >&2
diff <(dpkg-deb -c "${debs[0]}") <(dpkg-deb -c "${debs[1]}") >&2 || true
diff <(dpkg-deb -I "${debs[0]}" md5sums) <(dpkg-deb -I "${debs[1]}" md5sums) >&2 || true
exit 1
