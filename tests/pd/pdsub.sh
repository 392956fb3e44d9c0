#!/usr/bin/env bash
# Prints the messages of subpatch NAME of a saved patch, one per line, the nested
# subpatches' messages included:  pdsub.sh FILE.pd NAME
# Pd wraps long messages over several lines when it saves; they are joined here.
set -euo pipefail
awk -v name="$2" '
  { rec = rec (rec == "" ? "" : " ") $0 }
  !/[^\\];$/ && !/^;$/ { next }
  {
    line = rec; rec = ""
    if (depth == 0 && line ~ ("^#N canvas [0-9-]+ [0-9-]+ [0-9-]+ [0-9-]+ " name " [0-9]+;$")) { depth = 1; next }
    if (depth > 0) {
      if (line ~ /^#N canvas/) depth++
      if (line ~ /^#X restore/) { depth--; if (depth == 0) exit }
      print line
    }
  }' "$1"
