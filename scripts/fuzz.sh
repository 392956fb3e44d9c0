#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under the address and undefined-behaviour sanitizers
# and runs each for a bounded time, all at once, on its seed corpus.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# BUILD_FUZZ names the build directory (default build-fuzz), JOBS the build parallelism.
# Exits non-zero when a target crashes, leaks, times out or fails to build; the reproducer
# (crash-*, leak-*, timeout-*) and the log stay in $BUILD_FUZZ/fuzz-out/<target>/.
set -euo pipefail

seconds=${1:-60}
shift || true
here=$(cd -- "$(dirname -- "$0")/.." && pwd)
build=${BUILD_FUZZ:-$here/build-fuzz}
jobs=${JOBS:-$(nproc)}

bash "$here/scripts/setup.sh" fuzz
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEXMOR_SANITIZE=ON -DVEXMOR_FUZZ=ON >"$build/fuzz-configure.log" 2>&1 ||
  { cat "$build/fuzz-configure.log"; exit 1; }
cmake --build "$build" --target vexmor_fuzz -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

out=$build/fuzz-out
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
  dir=$out/$t
  # The corpus grows from run to run in the same build directory; reports of a run do not stay.
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-* "$dir/log"
  # New inputs go to the run's own corpus; the committed seeds are read only.
  seeds=()
  [ -d "$here/fuzz/corpus/$t" ] && seeds+=("$here/fuzz/corpus/$t")
  [ -d "$here/fuzz/regressions/$t" ] && seeds+=("$here/fuzz/regressions/$t")
  dict=()
  [ -f "$here/fuzz/dict/$t.dict" ] && dict=(-dict="$here/fuzz/dict/$t.dict")
  (
    cd "$dir"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -max_len=4096 -print_final_stats=1 "${dict[@]}" corpus "${seeds[@]}" >"$dir/log" 2>&1
  ) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t/log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $t: ok ($runs runs in ${seconds}s)"
  else
    status=1
    echo "fuzz $t: FAILED, see $out/$t/log"
    ls "$out/$t" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | sed "s|^|  $out/$t/|" || true
    grep -m1 -A12 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz invariant' "$out/$t/log" || true
  fi
done
exit $status
