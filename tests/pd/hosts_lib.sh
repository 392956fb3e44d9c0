# Helpers for the checks of the host cases (fdsp_*, fsynth_*, faust_*, panel_*), sourced by
# their CASE.check:  . "$(dirname "$PDSUB")/hosts_lib.sh"
#
#   hosts_check FILE CHECK...      the measurements of hosts_check.cpp (built with the tests)
#   hosts_pd PATCH FLAGS...        runs Pd again on PATCH in the work directory, as the harness
#                                  does, and leaves the filtered console in console2.txt
#   hosts_same EXPECTED ACTUAL     diff of two console files, EXPECTED with @WORK@ and friends
#   hosts_widgets FILE.pd NAME     the GUI objects of subpatch NAME of a saved patch, one per
#                                  line: class x y send receive label background
hosts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
hosts_src=$(cd "$hosts_dir/../.." && pwd)
. "$hosts_dir/pd_run.sh"

hosts_check() {
  "${BUILD_DIR:?}/tests/pd/hosts_check" "$@"
}

hosts_unsubst() {
  sed -e "s|$WORK|@WORK@|g" -e "s|$(realpath "$STAGE")|@STAGE@|g" ${BUILD_DIR:+-e "s|$BUILD_DIR|@BUILD@|g"} \
    -e "s|$hosts_src|@SRC@|g"
}

hosts_pd() {
  local patch=$1
  shift
  (cd "$WORK" && pd_run "$patch" "${TIMEOUT:-20}" "$WORK/stdout2.txt" "$WORK/console2.raw" -path "$STAGE" "$@" \
    -open "$patch") || return 1
  pd_filter < "$WORK/console2.raw" | hosts_unsubst > "$WORK/console2.txt"
}

hosts_same() {
  diff -u "$1" "$2" >&2 || { echo "console differs from $(basename "$1") (- expected, + printed)" >&2; return 1; }
}

# Every bng, tgl, nbx, hsl, vsl, hradio and vradio of the subpatch with its position, send and
# receive names, label and background colour (the fields of Pd's saved form of each class).
hosts_widgets() {
  "$PDSUB" "$1" "$2" | awk '
    $1 == "#X" && $2 == "obj" {
      c = $5
      if (c == "bng") { s = 10; r = 11; l = 12 }
      else if (c == "tgl") { s = 8; r = 9; l = 10 }
      else if (c == "nbx" || c == "hsl" || c == "vsl") { s = 12; r = 13; l = 14 }
      else if (c == "hradio" || c == "vradio") { s = 10; r = 11; l = 12 }
      else next
      print c, $3, $4, $s, $r, $l, $(l + 5)
    }'
}
