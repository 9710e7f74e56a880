#!/bin/sh
# The LPRng path on a 38-page PDF (bzip2's manual), A4, colour, 300 dpi: the
# input filter qxlprfilter_qv7400 from the document to the printer's bytes,
# against Ghostscript's own PWG Raster device alone on the same document.
# Paired runs (one of each in turn); prints the median wall and CPU times of
# each and their ratios.
#   bench/lprng_pdf.sh <build dir> [runs]
# The build dir is a Release build (cmake --preset bench); its printers root
# gets a fresh copy of the bundled model. Needs gs, GNU time (Debian: time)
# and the manual (Debian: bzip2-doc).
set -eu
build=${1:?usage: lprng_pdf.sh <build dir> [runs]}
runs=${2:-7}
src=$(cd "$(dirname "$0")/.." && pwd)
document=/usr/share/doc/bzip2/manual.pdf.gz
for tool in gs /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "lprng_pdf: $tool is needed" >&2; exit 1; }
done
[ -f "$document" ] || { echo "lprng_pdf: $document is missing (Debian: bzip2-doc)" >&2; exit 1; }

root=$(sed -n 's/^QX_PRINTERS_DIR:PATH=//p' "$build/CMakeCache.txt")
mkdir -p "$root"
rm -rf "$root/qv7400"
cp -R "$src/models/qv7400" "$root/qv7400"
work=$(mktemp -d "${TMPDIR:-/tmp}/lprng_pdf.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
gzip -dc "$document" > "$work/manual.pdf"
# The model comes from the program's name; the filter lies beside the real one.
ln -s "$(cd "$build/bin" && pwd)/qxlprfilter" "$work/qxlprfilter_qv7400"

measure() {  # measure <times file> <command...>: appends "wall cpu"
  file=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
    { cat "$work/err" >&2; echo "lprng_pdf: $1 failed" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >> "$file"
}
median() {  # median <file> <column>
  cut -d ' ' -f "$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

i=0
while [ "$i" -lt "$runs" ]; do
  measure "$work/lprng" sh -c "'$work/qxlprfilter_qv7400' -nbench -Jmanual < '$work/manual.pdf'"
  measure "$work/gs" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 -sPAPERSIZE=a4 -dFIXEDMEDIA \
    -sColorConversionStrategy=RGB -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile=- "$work/manual.pdf"
  i=$((i + 1))
done
lw=$(median "$work/lprng" 1) lc=$(median "$work/lprng" 2)
gw=$(median "$work/gs" 1) gc=$(median "$work/gs" 2)
echo "manual.pdf, 38 pages, A4, 300 dpi, colour; medians of $runs paired runs"
printf '%-40s wall %6.3f s, CPU %6.3f s\n' "qxlprfilter_qv7400 (LPRng path)" "$lw" "$lc"
printf '%-40s wall %6.3f s, CPU %6.3f s\n' "gs -sDEVICE=pwgraster alone" "$gw" "$gc"
awk -v lw="$lw" -v lc="$lc" -v gw="$gw" -v gc="$gc" \
  'BEGIN { printf "ratio: wall %.2f, CPU %.2f\n", lw / gw, lc / gc }'
