#!/usr/bin/env bash
# Installs the build into a scratch prefix (as `make install` does: stripped, with DESTDIR),
# checks the installed externals and modules (stripped, exporting only their entry points) and
# runs the start-up case against the installed tree: install_check.sh BUILD_DIR SCRATCH
set -euo pipefail
build=$1
scratch=$2
here=$(dirname "$(realpath "$0")")
rm -rf "$scratch"
DESTDIR="$scratch/dest" cmake --install "$build" --prefix /prefix --strip > /dev/null
tree=$scratch/dest/prefix/lib/pd/extra/faust
status=0
check() {
  local file=$1
  shift
  [ -f "$file" ] || { echo "not installed: $file" >&2; status=1; return; }
  if readelf -S "$file" | grep -q "\.symtab"; then
    echo "not stripped: $file" >&2
    status=1
  fi
  bash "$here/exports_check.sh" "$file" "$@" || status=1
}
check "$tree/vexmor.pd_linux" vexmor_setup
check "$tree/brevane.pd_linux" brevane_setup brevane_services
while IFS= read -r m; do
  check "$m" vexmor_module
done < <(find "$tree" -name '*.so')
# The library only: no test modules, benchmarks or test programs.
if find "$tree" \( -name '*_test' -o -name '*_bench' -o -name 'brevane_probe*' \) | grep .; then
  echo "test files installed" >&2
  status=1
fi
[ $status -eq 0 ] || exit 1
STAGE="$tree" WORK_ROOT="$scratch/work" bash "$here/run_case.sh" "$here/startup.pd"
