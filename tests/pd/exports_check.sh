#!/usr/bin/env bash
# Fails unless a shared object exports exactly the given symbols: Pd loads every external into
# one global symbol space, where any other exported name may bind to another library's.
#
#   exports_check.sh FILE SYMBOL...
set -euo pipefail
file=$1
shift
want=$(printf '%s\n' "$@" | sort)
got=$(nm -D --defined-only "$file" | awk '{ print $NF }' | sort)
if [ "$got" != "$want" ]; then
  echo "$file exports $(wc -l <<< "$got") symbols instead of: $*" >&2
  diff <(echo "$want") <(echo "$got") | sed -n 's/^> /  extra: /p; s/^< /  missing: /p' | head -n 40 >&2
  exit 1
fi
