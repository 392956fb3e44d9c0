#!/usr/bin/env bash
# Installs the Debian packages (Debian 12) that one part of the project needs:
#
#   setup.sh [PROFILE...]     library | demo | tests | bench | fuzz | all (the default)
#
# library  build and install the library (make build, make install)
# demo     the library, and sox for the demo's figures (make demo)
# tests    the library, GoogleTest, GoogleMock and Google Benchmark (make check builds all)
# bench    the tests, python3 and valgrind (make bench)
# fuzz     the tests, and clang with its fuzzer runtime (scripts/fuzz.sh)
#
# Packages already present are left alone. As root it installs the missing ones with apt-get;
# as any other user it only names them, prints the command that installs them, and fails.
set -euo pipefail

library=(cmake g++ make pkg-config puredata-core puredata-dev faust)
tests=("${library[@]}" libgtest-dev libgmock-dev libbenchmark-dev)

packages=()
[ $# -gt 0 ] || set -- all
for profile in "$@"; do
  case $profile in
    library) packages+=("${library[@]}") ;;
    demo) packages+=("${library[@]}" sox) ;;
    tests) packages+=("${tests[@]}") ;;
    bench) packages+=("${tests[@]}" python3 valgrind) ;;
    fuzz) packages+=("${tests[@]}" clang libclang-rt-14-dev) ;;
    all) packages+=("${tests[@]}" sox python3 valgrind clang libclang-rt-14-dev) ;;
    *) echo "setup: unknown profile '$profile' (library, demo, tests, bench, fuzz, all)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query > /dev/null; then
  echo "setup: not a Debian system; install by hand: ${packages[*]}" >&2
  exit 0
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'); do
  if ! dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup ($*): missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them as root with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "setup ($*): installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
