#!/usr/bin/env bash
# Builds the stand-alone Pd externals that the real-Pd benchmarks compare our hosts with:
# freeverb~ (Faust's reverb/freeverb.dsp), organ~ (dsp/organ.dsp, with faust2puredata's
# polyphony option), and zitaRev~, stereoEcho~, filterBank~, virtualAnalog~ and clarinetMIDI~
# (one voice each) from Faust's examples, from the same sources and with the same compiler flags
# as our modules (platform/faust/faust2vexmor), in the precision the build tree uses.
#
#   build_peers.sh BUILD_DIR [OUT_DIR]     (OUT_DIR defaults to BUILD_DIR/peers)
#
# faust2puredata only generates the C++ source (-tosource); we compile it ourselves so the
# flags match. CXX and CXXFLAGS work as for faust2vexmor.
set -euo pipefail

prog=$(basename -- "$0")
die() { echo "$prog: $*" >&2; exit 1; }

[ $# -ge 1 ] || { echo "usage: $prog BUILD_DIR [OUT_DIR]" >&2; exit 2; }
build=$(realpath -- "$1")
out=${2:-$build/peers}
mkdir -p -- "$out"
out=$(realpath -- "$out")

command -v faust2puredata > /dev/null || die "faust2puredata not found (Debian package faust)"
cxx=${CXX:-g++}
read -r -a extra_flags <<< "${CXXFLAGS:-}"
read -r -a pd_flags <<< "$(pkg-config --cflags pd 2> /dev/null || echo -I/usr/include/pd)"

precision=-double
if grep -q '^VEXMOR_SINGLE_PRECISION:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null; then
  precision=-single
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/peers.XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT

# peer NAME SOURCE.dsp [faust2puredata options...]
peer() {
  local name=$1 src=$2
  shift 2
  [ -f "$src" ] || die "no source '$src' (build the tree first)"
  local work="$tmp/$name"
  mkdir -p "$work"
  cp -- "$src" "$work/$name.dsp"
  (cd "$work" && faust2puredata "$@" "$precision" -tosource "$name.dsp" > /dev/null) ||
    die "faust2puredata failed on $src"
  local cpp
  cpp=$(find "$work" -name "$name.cpp" -print -quit)
  [ -n "$cpp" ] || die "faust2puredata gave no source for $name"

  # Like our modules: hidden symbols, and only the class's setup function exported.
  printf 'extern "C" __attribute__((visibility("default"))) void %s_tilde_setup(void);\n' \
    "$name" > "$work/export.h"
  printf '{ global: %s_tilde_setup; local: *; };\n' "$name" > "$work/exports.map"
  "$cxx" -O3 -ffast-math -fPIC -shared -fvisibility=hidden -fvisibility-inlines-hidden \
    "${pd_flags[@]}" "${extra_flags[@]}" -include "$work/export.h" -Dmydsp="$name" \
    -Wl,--version-script="$work/exports.map" -w \
    "$cpp" -o "$out/$name~.pd_linux" || die "compiling $name~ failed"
  echo "$out/$name~.pd_linux"
}

# The source the build compiled into bench-modules/, else Faust's own example.
example() {
  if [ -f "$build/bench-modules/$1.dsp" ]; then
    echo "$build/bench-modules/$1.dsp"
  else
    echo "${FAUST_EXAMPLES:-/usr/share/faust/examples}/$2.dsp"
  fi
}

peer freeverb "$build/modules/freeverb.dsp"
peer organ "$build/modules/organ.dsp" -poly
peer zitaRev "$(example zitaRev reverb/zitaRev)"
peer stereoEcho "$(example stereoEcho delayEcho/stereoEcho)"
peer filterBank "$(example filterBank filtering/filterBank)"
peer virtualAnalog "$(example virtualAnalog generator/virtualAnalog)"
peer clarinetMIDI "$(example clarinetMIDI physicalModeling/clarinetMIDI)"
