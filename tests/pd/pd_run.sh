# Runs Pd headless the way every end-to-end case does; sourced by run_case.sh and by the
# helpers the cases' checks source (hosts_lib.sh, seq_lib.sh).
#
#   pd_run LABEL TIMEOUT OUT RAW PD_ARGS...
#       Pd without GUI, audio or preferences, in the current directory, with PD_PRELOAD
#       preloaded (the sanitizer runtime in a sanitizer build): stdout to OUT, the console to
#       RAW. PD_AS (words) comes before the command, e.g. to change user. Fails, saying so on
#       stderr under LABEL, when Pd does not quit within TIMEOUT seconds or exits with an error.
#   pd_filter < RAW
#       the console without Pd's own scheduler and audio notices.

pd_run() {
  local label=$1 timeout=$2 out=$3 raw=$4 rc
  shift 4
  # shellcheck disable=SC2086
  ${PD_AS:-} timeout -k 2 "$timeout" env ${PD_PRELOAD:+LD_PRELOAD="$PD_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
    "${PD:-pd}" -nogui -batch -noaudio -stderr -noprefs "$@" > "$out" 2> "$raw"
  rc=$?
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    echo "$label: Pd did not quit within $timeout s; console so far (first 100 lines):" >&2
    head -n 100 "$raw" >&2
    return 1
  fi
  if [ $rc -ne 0 ]; then
    echo "$label: Pd exited with status $rc; console (last 100 lines):" >&2
    tail -n 100 "$raw" >&2
    return 1
  fi
}

pd_filter() { grep -v -E '^(priority [0-9]+ scheduling|audio I/O stuck|watchdog|JACK:|ALSA lib )'; }
