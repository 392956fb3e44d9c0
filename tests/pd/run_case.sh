#!/usr/bin/env bash
# Runs one end-to-end case in real Pd and compares what Pd printed with the case's expected
# lines; then runs the case's checker, if it has one.
#
#   run_case.sh CASE.pd
#   env: PD (the pd binary), STAGE (the staged extra/faust directory), PROBE_DIR (where the
#   test-only probe library is), BUILD_DIR (the build tree), WORK_ROOT (scratch space),
#   WAVCHECK (the WAV checker), PD_PRELOAD (libraries Pd must preload: the sanitizer runtime
#   when the libraries are built with sanitizers).
#
# A case is CASE.pd with, beside it:
#   CASE.expected  the console lines, in order, after filtering (required unless CASE.check
#                  exists; the checker then reads console.txt itself)
#   CASE.flags     libraries to load instead of "-lib brevane -lib vexmor" (optional)
#   CASE.check     a bash script run in the work directory after Pd (optional)
# The patch runs from a copy in its own work directory (so [writesf~] and menusave write
# there) and must quit by itself ([; pd quit( ); it is killed after TIMEOUT seconds.
# In the console lines, expected files and flags, @WORK@, @STAGE@, @PROBE@, @BUILD@ and @SRC@
# stand for the work directory, the staged tree, the probe's directory, the build tree (test
# modules are in @BUILD@/modules) and the source tree.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pd_run.sh"

case_pd=$(realpath "$1")
dir=$(dirname "$case_pd")
name=$(basename "$case_pd" .pd)
: "${PD:=pd}" "${STAGE:?}" "${WORK_ROOT:?}" "${PROBE_DIR:=}" "${BUILD_DIR:=}" "${WAVCHECK:=wavcheck}" "${TIMEOUT:=20}"
STAGE=$(realpath "$STAGE")
src=$(realpath "$dir/../..")
work="$WORK_ROOT/$name"
rm -rf "$work" && mkdir -p "$work" || exit 1
work=$(realpath "$work")
cp "$case_pd" "$work/"

subst() { sed -e "s|@WORK@|$work|g" -e "s|@STAGE@|$STAGE|g" -e "s|@PROBE@|$PROBE_DIR|g" -e "s|@BUILD@|$BUILD_DIR|g" -e "s|@SRC@|$src|g"; }
# Longest paths first: the others may be prefixes of them.
unsubst() {
  sed -e "s|$work|@WORK@|g" -e "s|$STAGE|@STAGE@|g" ${PROBE_DIR:+-e "s|$PROBE_DIR|@PROBE@|g"} \
    ${BUILD_DIR:+-e "s|$BUILD_DIR|@BUILD@|g"} -e "s|$src|@SRC@|g"
}

libs="-lib brevane -lib vexmor"
[ -f "$dir/$name.flags" ] && libs=$(subst < "$dir/$name.flags" | tr '\n' ' ')

# shellcheck disable=SC2086
(cd "$work" && pd_run "$name" "$TIMEOUT" "$work/stdout.txt" "$work/console.raw" -path "$STAGE" $libs \
  -open "$name.pd") || exit 1
pd_filter < "$work/console.raw" | unsubst > "$work/console.txt"
if [ ! -f "$dir/$name.expected" ] && [ ! -f "$dir/$name.check" ]; then
  echo "$name: neither $name.expected nor $name.check" >&2
  exit 1
fi
if [ -f "$dir/$name.expected" ] && ! diff -u "$dir/$name.expected" "$work/console.txt" > "$work/console.diff"; then
  echo "$name: console differs from $name.expected (- expected, + printed):" >&2
  cat "$work/console.diff" >&2
  exit 1
fi

if [ -f "$dir/$name.check" ]; then
  export WORK="$work" WAVCHECK PDSUB="$dir/pdsub.sh"
  if ! (cd "$work" && bash "$dir/$name.check"); then
    echo "$name: $name.check failed" >&2
    exit 1
  fi
fi
exit 0
