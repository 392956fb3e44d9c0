#!/usr/bin/env bash
# The main demo: renders the example MIDI file through an organ synth ([faust~ organ]), a
# level ([fdsp~ gain]) and a reverb ([fdsp~ freeverb]) into a WAV file, in Pd batch mode.
#
#   bash scripts/demo_main.sh [BUILD_DIR]
#   env: PD (the pd binary), DEMO_OUT (where to write, default BUILD_DIR/demo), PD_PRELOAD
#   (libraries Pd must preload: the sanitizer runtime for a sanitizer build)
#
# Two passes of examples/demo/demo.pd, run from the output directory (everything is written
# there):
#   record  the MIDI file plays, the level moves at 1.8, 3 and 4.2 s (a MIDI controller, then
#           the level's control symbol), and [oscseq demo_take] records the moves into demo_take.osc;
#           the audio goes to demo-live.wav
#   replay  the MIDI file plays again and the saved take moves the level; the audio goes to
#           demo.wav, which must equal the live pass sample for sample
# Fails (non-zero exit) when Pd prints an error line, a pass does not quit, a file is
# missing, the WAV file is silent or the replay differs from the live pass.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
fail() { echo "demo: $*" >&2; exit 1; }

[ -d "$build" ] || fail "no build tree $build (run: make demo)"
build=$(cd "$build" && pwd)
stage=$build/stage/extra/faust
[ -f "$stage/brevane.pd_linux" ] && [ -f "$stage/vexmor.pd_linux" ] || fail "no staged tree in $stage (run: make demo)"
for m in organ gain freeverb; do
  [ -f "$build/modules/$m.so" ] || fail "no module $build/modules/$m.so (run: make demo)"
done
[ -f "$build/examples/demo.mid" ] || fail "no MIDI file $build/examples/demo.mid (run: make demo)"
command -v sox > /dev/null || fail "sox not found (run: bash scripts/setup.sh demo)"
pd=${PD:-pd}
command -v "$pd" > /dev/null || fail "pd not found (run: bash scripts/setup.sh demo)"

out=${DEMO_OUT:-$build/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A take left from an earlier run would be loaded and played during the recording.
rm -f "$out/demo_take.osc" "$out/demo.wav" "$out/demo-live.wav" "$out/record.log" "$out/replay.log"
cp "$src/examples/demo/demo.pd" "$out/demo.pd"

# Pd's error lines, objects it could not create and connections it could not make.
errors='^(error:|verbose\([01]\):)|couldn.t create|connection failed'

run_pass() {
  local mode=$1 rc=0
  local cmd=("$pd" -nogui -batch -noaudio -stderr -noprefs -path "$stage" -lib brevane -lib vexmor
             -path "$build/modules" -path "$build/examples" -send "demo quit 1" -send "demo $mode" -open demo.pd)
  echo "demo: $mode pass, in $out:"
  echo " $(printf ' %q' "${cmd[@]}")"
  (cd "$out" && timeout -k 2 60 env ${PD_PRELOAD:+LD_PRELOAD="$PD_PRELOAD" ASAN_OPTIONS=detect_leaks=0} "${cmd[@]}" > "$out/$mode.out" 2> "$out/$mode.log") || rc=$?
  sed 's/^/  | /' "$out/$mode.log"
  [ $rc -eq 0 ] || fail "$mode pass: Pd exited with status $rc"
  if grep -Eq "$errors" "$out/$mode.log"; then
    fail "$mode pass: Pd printed errors: $(grep -E "$errors" "$out/$mode.log" | tr '\n' ' ')"
  fi
}

run_pass record
# The take starts empty and is saved beside the patch, not over a file found on Pd's path.
if grep -q '^oscseq: loaded' "$out/record.log" || ! grep -qx 'oscseq: saved demo_take.osc' "$out/record.log"; then
  fail "record pass: the take was not recorded from empty into $out/demo_take.osc"
fi
[ -s "$out/demo_take.osc" ] || fail "record pass saved no take ($out/demo_take.osc)"
echo "demo: recorded take $out/demo_take.osc:"
sed 's/^/  | /' "$out/demo_take.osc"
grep -q '^ *[0-9.]* */level:gain/gain ' "$out/demo_take.osc" || fail "the take holds no moves of the level"

run_pass replay
wav=$out/demo.wav
[ -s "$wav" ] || fail "replay pass wrote no $wav"
[ -s "$out/demo-live.wav" ] || fail "record pass wrote no $out/demo-live.wav"

# sox's stats: the overall column (both channels).
stat() { sox "$wav" -n "$@" stats 2>&1; }
field() { awk -v k="$1" 'index($0, k) == 1 { print $(NF - 2) }'; }
stats=$(stat)
length=$(sox --i -D "$wav")
peak=$(field "Pk lev dB" <<< "$stats")
rms=$(field "RMS lev dB" <<< "$stats")
echo "demo: wrote $wav"
echo "  length $length s, $(sox --i -c "$wav") channels, $(sox --i -r "$wav") Hz"
echo "  peak $peak dBFS, RMS $rms dBFS"
# Silence: no peak figure at all (sox prints -inf) or one below -80 dBFS.
if ! awk -v p="$peak" 'BEGIN { exit !(p ~ /^-?[0-9.]+$/ && p > -80) }'; then
  fail "$wav is silent (peak $peak dBFS)"
fi

echo "  RMS by the level's moves:"
segments=("0 1.8 0.5" "1.8 3.0 1" "3.0 4.2 0.25" "4.2 6.0 0.75" "6.0 7.0 tail")
for s in "${segments[@]}"; do
  read -r a b level <<< "$s"
  r=$(stat trim "$a" "=$b" | field "RMS lev dB")
  printf '    %4s-%4s s  level %-5s  RMS %s dBFS\n' "$a" "$b" "$level" "$r"
done

if cmp -s "$wav" "$out/demo-live.wav"; then
  echo "demo: the replay of the take reproduces the live pass ($out/demo-live.wav) sample for sample"
else
  fail "the replay ($wav) differs from the live pass ($out/demo-live.wav)"
fi
