#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Run as root on Debian 12; packages already present are left alone.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  puredata-core puredata-dev
  faust
  libgtest-dev libgmock-dev libbenchmark-dev
  sox
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
