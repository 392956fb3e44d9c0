#!/usr/bin/env bash
# Starts Pd headless on the staged tree, loads the object bridge and the library, and shows
# what Pd prints: bash scripts/demo.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
stage="$build/stage/extra/faust"
if [ ! -f "$stage/brevane.pd_linux" ] || [ ! -f "$stage/vexmor.pd_linux" ]; then
  echo "demo: no staged tree in $stage (run: make build)" >&2
  exit 1
fi
stage=$(realpath "$stage")
pd=${PD:-pd}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A patch that quits as soon as it is loaded.
cat > "$work/demo.pd" <<'PATCH'
#N canvas 0 50 450 200 12;
#X obj 10 10 loadbang;
#X msg 10 40 \; pd quit;
#X connect 0 0 1 0;
PATCH

echo "demo: pd -nogui -batch -noaudio -stderr -noprefs -path $stage -lib brevane -lib vexmor"
(cd "$work" && timeout 20 "$pd" -nogui -batch -noaudio -stderr -noprefs \
  -path "$stage" -lib brevane -lib vexmor -open demo.pd 2>&1)
