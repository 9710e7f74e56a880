#!/bin/sh
# The main job on the bundled model: install its files below the printers root
# this build was made for, show the configuration tool's listing and change
# one setting in a copy of the settings file.
#   demo.sh <bin dir> <printers root> <source dir> <work dir>
set -eu
bin=$1 root=$2 src=$3 work=$4
model=qv7400

mkdir -p "$root" "$work"
rm -rf "$root/$model"
cp -R "$src/models/$model" "$root/$model"
chmod 0644 "$root/$model/inf/"*
ln -sf qxprintconf "$bin/qxprintconf_$model"
tool="$bin/qxprintconf_$model"

echo "== $tool (listing, first lines)"
"$tool" | head -n 24
echo "   ..."

copy="$work/qx${model}rc"
cp "$root/$model/inf/qx${model}rc" "$copy"
echo "== $tool -rcfile $copy -pt Letter -copies 2 -duplex DuplexNoTumble"
"$tool" -rcfile "$copy" -pt Letter -copies 2 -duplex DuplexNoTumble
echo "== changes made to the copy:"
diff "$root/$model/inf/qx${model}rc" "$copy" || true
echo "== a setting the model does not offer is refused:"
"$tool" -rcfile "$copy" -md Inkjet || echo "   (exit status $?)"
