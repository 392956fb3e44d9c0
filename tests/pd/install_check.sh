#!/usr/bin/env bash
# Installs the build into a scratch prefix (as `make install` does, with DESTDIR) and runs the
# start-up case against the installed tree: install_check.sh BUILD_DIR SCRATCH
set -euo pipefail
build=$1
scratch=$2
here=$(dirname "$(realpath "$0")")
rm -rf "$scratch"
DESTDIR="$scratch/dest" cmake --install "$build" --prefix /prefix > /dev/null
STAGE="$scratch/dest/prefix/lib/pd/extra/faust" WORK_ROOT="$scratch/work" bash "$here/run_case.sh" "$here/startup.pd"
