#!/usr/bin/env bash
# check-snapshots.sh OUTDIR LISTING: checks the pictures zembrit-snapshots wrote into OUTDIR
# against its listing (one "<file> <width> <height>" line per picture): every listed file is a
# PNG of exactly that size, and OUTDIR holds no other picture.
set -euo pipefail
dir="$1"
listing="$2"

# A PNG's width and height: the first chunk (IHDR) after the 8-byte signature, big-endian.
pngSize() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}
isPng() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = "89504e470d0a1a0a" ]
}

failures=0
count=0
while read -r name width height; do
    [ -z "$name" ] && continue
    count=$((count + 1))
    file="$dir/$name"
    if [ ! -f "$file" ] || ! isPng "$file"; then
        echo "snapshot $name: no PNG written" >&2
        failures=$((failures + 1))
        continue
    fi
    size="$(pngSize "$file")"
    if [ "$size" != "$width $height" ]; then
        echo "snapshot $name: $size, the tool reported $width $height" >&2
        failures=$((failures + 1))
    fi
done < "$listing"

written="$(find "$dir" -maxdepth 1 -name '*.png' | wc -l)"
if [ "$written" -ne "$count" ]; then
    echo "snapshots: $written PNG files in $dir, $count listed" >&2
    failures=$((failures + 1))
fi
if [ "$count" -eq 0 ]; then
    echo "snapshots: none written" >&2
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "snapshots: $count pictures, each of the size reported"
exit $(( failures > 0 ))
