# Helpers for the sequencer file cases, sourced by their checks (run in the work directory).
#
#   seq_pd PATCH.pd [PD ARGS...]   runs Pd headless on PATCH.pd with the library; its console,
#                                  filtered and with the work directory as @WORK@, goes to
#                                  PATCH.txt; fails when Pd does not quit within SEQ_TIMEOUT s;
#                                  SEQ_AS (words) comes before the command, e.g. to change user
#   seq_console PATCH.pd           compares PATCH.txt with the expected lines on stdin
#   seq_mid FILE                   writes a small MIDI file (one note, 480 ticks per quarter)
#   seq_patch                      prints a patch's first line
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pd_run.sh"

seq_pd() {
  local patch=$1 base=${1%.pd}
  shift
  PD_AS=${SEQ_AS:-} pd_run "$patch" "${SEQ_TIMEOUT:-15}" "$base.out" "$base.raw" -path "$STAGE" \
    -lib brevane -lib vexmor "$@" -open "$patch" || return 1
  pd_filter < "$base.raw" | sed -e "s|$PWD|@WORK@|g" > "$base.txt"
}

seq_console() {
  local base=${1%.pd}
  if ! diff -u - "$base.txt" > "$base.diff"; then
    echo "$1: console differs (- expected, + printed):" >&2
    cat "$base.diff" >&2
    return 1
  fi
}

seq_mid() {
  printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\15\0\220\74\100\203\140\200\74\100\0\377\57\0' > "$1"
}

seq_patch() { echo '#N canvas 0 50 600 400 12;'; }
