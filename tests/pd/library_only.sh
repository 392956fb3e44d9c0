#!/usr/bin/env bash
# The library configures without the test tools: a fresh tree with the tests and benchmarks off
# and GoogleTest and Google Benchmark hidden from find_package, as on a machine without them.
#
#   library_only.sh SOURCE_DIR SCRATCH
set -euo pipefail
src=$1
scratch=$2
rm -rf "$scratch"
if ! cmake -S "$src" -B "$scratch" -DBUILD_TESTING=OFF -DVEXMOR_BENCHMARKS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    > "$scratch.log" 2>&1; then
  cat "$scratch.log" >&2
  exit 1
fi
# The library's targets are there, no test or benchmark is.
targets=$(cmake --build "$scratch" --target help)
grep -qx '\.\.\. vexmor' <<< "$targets" || { echo "no target vexmor" >&2; exit 1; }
if grep -E '^\.\.\. .*_(test|bench)$' <<< "$targets"; then
  echo "tests or benchmarks configured with BUILD_TESTING=OFF" >&2
  exit 1
fi
