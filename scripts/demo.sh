#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The main job on the bundled model: install its files below the printers root
# this build was made for, set up its settings with the configuration tool,
# and print the sample document (A4, 300 dpi) through the filter.
#   demo.sh <bin dir> <printers root> <source dir> <work dir>
set -eu
bin=$1 root=$2 src=$3 work=$4
model=qv7400
inf="$root/$model/inf"

mkdir -p "$root" "$work"
rm -rf "$root/$model"
cp -R "$src/models/$model" "$root/$model"
chmod 0644 "$inf/"*
ln -sf qxprintconf "$bin/qxprintconf_$model"
tool="$bin/qxprintconf_$model"

echo "== $tool (the option listing, first lines)"
"$tool" | head -n 12
echo "   ..."

settings="$work/qx${model}rc"
cp "$inf/qx${model}rc" "$settings"
echo "== $tool -rcfile $settings -sb ON -ts ON"
"$tool" -rcfile "$settings" -sb ON -ts ON
echo "== changes made to the settings copy:"
diff "$inf/qx${model}rc" "$settings" || true
echo "== a setting the model does not offer is refused:"
"$tool" -rcfile "$settings" -md Inkjet || echo "   (exit status $?)"

document="$work/sample.ppm"
job="$work/sample.job"
echo "== the sample document: a test chart, a white page and a photo-like page"
"$bin/qxtestchart" "$document" 2480 3508 chart,white,photo
echo "== $bin/rastertoquorvex -rc $settings -pi $inf/paperinf $document > $job"
OWNER=${USER:-demo} TITLE="Quorvex sample chart" \
  "$bin/rastertoquorvex" -rc "$settings" -pi "$inf/paperinf" "$document" > "$job"
echo "== $bin/qxjobinfo $job (the white page was left out):"
"$bin/qxjobinfo" "$job"
