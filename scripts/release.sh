#!/usr/bin/env bash
# Makes the DOS release archive gvpack-VERSION.zip: the four .COM programs of
# the DOS build and README.TXT in DOS form (CR LF, plain ASCII, 80 columns).
#
#   scripts/release.sh [--dos-dir DIR] [--out DIR]
#
# DIR defaults: the .COM files from build/dos, the archive into build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dos_dir="$root/build/dos"
out_dir="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --dos-dir) dos_dir="$2"; shift 2 ;;
    --out) out_dir="$2"; shift 2 ;;
    *) echo "usage: $0 [--dos-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done

version="$(sed -n 's/^project(gvpack VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

programs=(GVH.COM GVR.COM VANDREL.COM GVTITLE.COM)
missing=()
for p in "${programs[@]}"; do [ -f "$dos_dir/$p" ] || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "release: missing in $dos_dir: ${missing[*]} (build the DOS programs first)" >&2
  exit 1
fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
for p in "${programs[@]}"; do cp "$dos_dir/$p" "$stage/$p"; done
# The text is kept with Unix line ends in the tree; DOS wants CR LF.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/docs/README.TXT" > "$stage/README.TXT"
if LC_ALL=C grep -q '[^[:print:]'$'\r'']' "$stage/README.TXT" ||
   LC_ALL=C awk '{ sub(/\r$/, ""); if (length($0) > 80) bad = 1 } END { exit !bad }' "$stage/README.TXT"; then
  echo "release: docs/README.TXT must be plain ASCII of at most 80 columns" >&2
  exit 1
fi

mkdir -p "$out_dir"
archive="$out_dir/gvpack-$version.zip"
rm -f "$archive"
# -j: no folders, so the files land where the user unpacks them; -X: no
# Unix extras that old DOS unpackers trip over.
(cd "$stage" && zip -q -X -j "$archive" "${programs[@]}" README.TXT)
echo "$archive"
