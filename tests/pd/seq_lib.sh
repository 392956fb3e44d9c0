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

seq_pd() {
  local patch=$1 base=${1%.pd} rc
  shift
  # shellcheck disable=SC2086
  ${SEQ_AS:-} timeout -k 2 "${SEQ_TIMEOUT:-15}" env ${PD_PRELOAD:+LD_PRELOAD="$PD_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
    "${PD:-pd}" -nogui -batch -noaudio -stderr -noprefs -path "$STAGE" -lib brevane -lib vexmor "$@" \
    -open "$patch" > "$base.out" 2> "$base.raw"
  rc=$?
  grep -v -E '^(priority [0-9]+ scheduling|audio I/O stuck|watchdog|JACK:|ALSA lib )' "$base.raw" |
    sed -e "s|$PWD|@WORK@|g" > "$base.txt"
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    echo "$patch: Pd did not quit within ${SEQ_TIMEOUT:-15} s; console so far:" >&2
    head -n 50 "$base.txt" >&2
    return 1
  fi
  if [ $rc -ne 0 ]; then
    echo "$patch: Pd exited with status $rc; console:" >&2
    tail -n 50 "$base.txt" >&2
    return 1
  fi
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
