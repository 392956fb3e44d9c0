#!/usr/bin/env bash
# Runs every benchmark of a build tree and the real-Pd comparisons, and prints one table of
# the performance goals with the measured figures.
#
#   bench.sh BUILD_DIR        (what `make bench` runs; use a Release build)
#
# env: BENCH_REPS   repetitions of each benchmark, interleaved at random (default 10)
#      PD_ROUNDS    alternating runs of each real-Pd pair (default 5)
#      PD_SECONDS   seconds of audio each real-Pd run renders (default 600)
#      PD           the pd binary (default pd)
#
# Ratios compare figures taken in the same run on the same machine: each benchmark binary
# runs its cases side by side (random interleaving), the real-Pd pairs run alternately, and
# every figure is the median of its repetitions (CPU time for the benchmarks, wall time for Pd).
set -uo pipefail

prog=$(basename -- "$0")
[ $# -ge 1 ] || { echo "usage: $prog BUILD_DIR" >&2; exit 2; }
build=$(realpath -- "$1") || exit 2
here=$(cd -- "$(dirname -- "$0")" && pwd)
reps=${BENCH_REPS:-10}
rounds=${PD_ROUNDS:-5}
seconds=${PD_SECONDS:-600}
pd=${PD:-pd}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexmor-bench.XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT
note() { echo "$prog: $*" >&2; }

# ---- the benchmark binaries ----------------------------------------------------------

declare -A ran=()   # binary name => 1 when it ran
for bin in "$build"/bench/*_bench; do
  [ -x "$bin" ] || continue
  name=$(basename -- "$bin")
  note "running $name"
  if "$bin" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_format=csv \
      > "$tmp/$name.csv" 2> "$tmp/$name.err"; then
    ran[$name]=1
  else
    note "$name failed: $(tail -n 3 "$tmp/$name.err" | tr '\n' ' ')"
    [ -s "$tmp/$name.csv" ] && ran[$name]=1
  fi
done

# med BINARY CASE: the median CPU time of a case in ns; empty when it has none.
med() {
  local f="$tmp/$1.csv"
  [ -f "$f" ] || return 0
  awk -F, -v want="\"$2_median\"" -v one="\"$2\"" '
    ($1 == want || $1 == one) && $9 != "true" {
      t = $4; u = $5
      if (u == "us") t *= 1e3; else if (u == "ms") t *= 1e6; else if (u == "s") t *= 1e9
      printf "%.6g\n", t; exit
    }' "$f"
}
# why BINARY CASE: why a case has no figure.
why() {
  local bin=$1 case=$2 f="$tmp/$1.csv" msg=""
  if [ ! -x "$build/bench/$bin" ]; then echo "$bin not built"; return; fi
  if [ -z "${ran[$bin]:-}" ]; then echo "$bin did not run"; return; fi
  msg=$(grep -F "\"$case" "$f" 2> /dev/null | grep -m1 ',true,' | sed -e 's/.*,true,"\{0,1\}//' -e 's/"\{0,1\},.*//')
  [ -n "$msg" ] && { echo "$msg" | cut -c1-70; return; }
  echo "no case $case"
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
ok() { awk "BEGIN { exit !($1) }"; }

# instr BINARY CASE FUNCTION: instructions executed inside FUNCTION during one iteration of
# CASE (callgrind), which unlike time does not depend on caches or on the machine's load.
instr() {
  command -v valgrind > /dev/null || return 1
  [ -x "$build/bench/$1" ] || return 1
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" --toggle-collect="$3" \
    "$build/bench/$1" --benchmark_filter="^$2\$" --benchmark_min_time=0 2>&1 > /dev/null |
    awk '/Collected :/ { print $4 }'
}

# ---- real Pd ---------------------------------------------------------------------------

stage="$build/stage/extra/faust"
modules="$build/modules"
peers="$build/peers"
pdms=$((seconds * 1000))
chord=(36 40 43 48 52 55 60 64 67 72 76 79 84 88 91 96)
gain=$(calc "%.9g" "100 / 127")

# patch FILE BODY...: a patch that switches DSP on, renders $seconds of audio and quits.
patch() {
  local file=$1
  shift
  {
    echo "#N canvas 0 50 800 600 12;"
    printf '%s\n' "$@"
  } > "$file"
}
timer_objs() {
  local base=$1  # index of the first of the four timing objects
  printf '%s\n' "#X obj 10 500 loadbang;" "#X msg 10 530 \; pd dsp 1;" \
    "#X obj 200 500 delay $patch_ms;" "#X msg 200 530 \; pd dsp 0 \; pd quit;" \
    "#X connect $base 0 $((base + 1)) 0;" "#X connect $base 0 $((base + 2)) 0;" \
    "#X connect $((base + 2)) 0 $((base + 3)) 0;"
}

# make_patches MS: every patch, rendering MS milliseconds of audio.
make_patches() {
  local d=$tmp/pd patch_ms=$1
  mkdir -p "$d"
  # 0 noise~, 1 host, 2 dac~, then the timer.
  patch "$d/fx_ours.pd" "#X obj 10 40 noise~;" "#X obj 10 100 fdsp~ freeverb freeverb 0;" \
    "#X obj 10 200 dac~;" "$(timer_objs 3)" "#N canvas 0 50 450 300 freeverb 0;" \
    "#X restore 400 10 pd freeverb;" \
    "#X connect 0 0 1 0;" "#X connect 0 0 1 1;" "#X connect 1 0 2 0;" "#X connect 1 1 2 1;"
  # The stand-alone external: inlet 0 and outlet 0 take and give control messages.
  patch "$d/fx_peer.pd" "#X obj 10 40 noise~;" "#X obj 10 100 freeverb~;" "#X obj 10 200 dac~;" \
    "$(timer_objs 3)" \
    "#X connect 0 0 1 1;" "#X connect 0 0 1 2;" "#X connect 1 1 2 0;" "#X connect 1 2 2 1;"
  # Variants of ours (details): the integer-ramp crossfade, and also freeverb with
  # single-precision interfaces.
  cp "$d/fx_ours.pd" "$d/fx_step.pd"
  sed 's/fdsp~ freeverb freeverb 0/fdsp~ freeverb_float_io freeverb 0/' "$d/fx_ours.pd" > "$d/fx_stepfio.pd"
  patch "$d/fx_base.pd" "#X obj 10 40 noise~;" "#X obj 10 100 dac~;" "$(timer_objs 2)" \
    "#X connect 0 0 1 0;" "#X connect 0 0 1 1;"

  # 0 chord, 1 host, 2 dac~, then the timer; the chord goes out on load.
  local notes="" n
  for n in "${chord[@]}"; do notes+="${notes:+ \\, }note $n 100 1"; done
  patch "$d/syn_ours.pd" "#X msg 10 40 $notes;" "#X obj 10 100 fsynth~ organ organ 0 ${#chord[@]};" \
    "#X obj 10 200 dac~;" "$(timer_objs 3)" "#N canvas 0 50 450 300 organ 0;" \
    "#X restore 400 10 pd organ;" \
    "#X connect 0 0 1 0;" "#X connect 1 0 2 0;" "#X connect 1 0 2 1;" "#X connect 3 0 0 0;"
  # One stand-alone external per voice, each holding one note of the chord.
  local lines=("#X obj 10 200 dac~;" "$(timer_objs 1)") i=0 obj=5
  for n in "${chord[@]}"; do
    local f
    f=$(calc "%.12g" "440 * exp(($n - 69) / 12 * log(2))")
    lines+=("#X msg $((10 + 40 * i)) 40 freq $f \, gain $gain \, gate 1;" "#X obj $((10 + 40 * i)) 100 organ~;")
    lines+=("#X connect $obj 0 $((obj + 1)) 0;" "#X connect $((obj + 1)) 1 0 0;" "#X connect $((obj + 1)) 1 0 1;")
    lines+=("#X connect 1 0 $obj 0;")
    obj=$((obj + 2))
    i=$((i + 1))
  done
  patch "$d/syn_peer.pd" "${lines[@]}"
  patch "$d/syn_base.pd" "#X obj 10 200 dac~;" "$(timer_objs 1)"
}

# run_pd PATCH KIND: "wall user" seconds of one run; fails when Pd fails or prints an error.
# KIND: ours, step or stepfio (our library, as built or with a variant), else stand-alone.
run_pd() {
  local p=$1 libs=() TIMEFORMAT='%R %U'
  case $2 in
    ours) libs=(-path "$stage" -path "$modules" -lib brevane -lib vexmor) ;;
    step) libs=(-path "$tmp/stage-step/extra/faust" -path "$modules" -lib brevane -lib vexmor) ;;
    stepfio) libs=(-path "$tmp/stage-step/extra/faust" -path "$build/bench-modules" -lib brevane -lib vexmor) ;;
    *) libs=(-path "$peers") ;;
  esac
  { time (cd "$tmp/pd" && timeout -k 5 $((seconds + 120)) "$pd" -nogui -batch -noaudio -stderr -noprefs \
    "${libs[@]}" -open "$(basename -- "$p")" > "$tmp/pd/out.txt" 2> "$tmp/pd/console.txt"); } 2> "$tmp/pd/time.txt" ||
    return 1
  if grep -q -i -E "error|couldn't create|failed" "$tmp/pd/console.txt"; then return 1; fi
  tail -n 1 "$tmp/pd/time.txt"
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A wall=()      # pair.kind => median wall seconds
declare -A cpu_time=()  # pair.kind => median user CPU seconds
declare -A cpu_min=()   # pair.kind => least user CPU seconds (the run least disturbed by others)
declare -A pd_na=()  # pair => reason
real_pd() {
  local pair=$1 what=$2 t k kinds=(ours peer base)
  local -A times=() users=()
  [ "$pair" = fx ] && [ -f "$tmp/stage-step/extra/faust/lib/xfade.so" ] && kinds+=(step)
  [ "$pair" = fx ] && [ -f "$tmp/stage-step/extra/faust/lib/xfade.so" ] &&
    [ -f "$build/bench-modules/freeverb_float_io.so" ] && kinds+=(stepfio)
  # A one-second run of each first, to tell "not there" from "slow".
  make_patches 1000
  for k in ours peer; do
    if ! run_pd "$tmp/pd/${pair}_$k.pd" $k > /dev/null; then
      pd_na[$pair]="$what does not run in Pd: $(grep -v '^$' "$tmp/pd/console.txt" | tail -n 1 | cut -c1-60)"
      return
    fi
  done
  make_patches "$pdms"
  local r
  for ((r = 0; r < rounds; ++r)); do
    for k in "${kinds[@]}"; do
      if ! t=$(run_pd "$tmp/pd/${pair}_$k.pd" $k); then
        case $k in
          step | stepfio)  # a variant only adds details
            note "$pair $k run failed: $(tail -n 1 "$tmp/pd/console.txt")"
            continue ;;
        esac
        pd_na[$pair]="$k run failed: $(tail -n 1 "$tmp/pd/console.txt" | cut -c1-60)"
        return
      fi
      times[$k]+=" ${t% *}"
      users[$k]+=" ${t#* }"
      note "$pair $k round $((r + 1)): $t s (wall, user)"
    done
  done
  for k in "${kinds[@]}"; do
    [ -n "${times[$k]:-}" ] || continue
    wall[$pair.$k]=$(echo "${times[$k]}" | median)
    cpu_time[$pair.$k]=$(echo "${users[$k]}" | median)
    cpu_min[$pair.$k]=$(echo "${users[$k]}" | tr ' ' '\n' | grep . | sort -g | head -n 1)
  done
}

if ! command -v "$pd" > /dev/null; then
  pd_na[fx]="no pd binary"
  pd_na[syn]="no pd binary"
elif [ ! -f "$stage/brevane.pd_linux" ] || [ ! -f "$stage/vexmor.pd_linux" ]; then
  pd_na[fx]="the Pd bridge or the library is not built"
  pd_na[syn]=${pd_na[fx]}
elif ! bash "$here/peer/build_peers.sh" "$build" "$peers" > "$tmp/peers.log" 2>&1; then
  pd_na[fx]="stand-alone externals not built: $(tail -n 1 "$tmp/peers.log" | cut -c1-50)"
  pd_na[syn]=${pd_na[fx]}
else
  if [ -f "$build/bench-modules/xfade_step.so" ]; then
    cp -r "$build/stage" "$tmp/stage-step" && cp "$build/bench-modules/xfade_step.so" "$tmp/stage-step/extra/faust/lib/xfade.so"
  fi
  note "real Pd: $rounds alternating rounds of $seconds s of audio each"
  real_pd fx "fdsp~ freeverb"
  real_pd syn "fsynth~ organ"
fi

# ---- the table -------------------------------------------------------------------------

rows=()
row() { rows+=("$1|$2|$3|$4"); }

# effect host
fdsp=$(med host_bench "BM_Effect_Fdsp/direct:0/variant:0")
raw=$(med host_bench "BM_Effect_Raw/variant:0")
if [ -n "$fdsp" ] && [ -n "$raw" ]; then
  r=$(calc "%.3f" "$fdsp / $raw")
  v=missed; ok "$r <= 1.05" && v=met
  row "effect host" "fdsp~ block / raw faust_compute, freeverb, 64 samples" "<= 1.05" \
    "$r ($v): $(calc "%.0f" "$fdsp") / $(calc "%.0f" "$raw") ns"
else
  row "effect host" "fdsp~ block / raw faust_compute, freeverb, 64 samples" "<= 1.05" \
    "n/a: $(why host_bench BM_Effect_Fdsp)"
fi

# synth host
syn=$(med host_bench "BM_Synth_Fsynth/direct:0")
voice=$(med host_bench "BM_Synth_RawVoice")
if [ -n "$syn" ] && [ -n "$voice" ]; then
  r=$(calc "%.3f" "$syn / (16 * $voice)")
  v=missed; ok "$r <= 1.03" && v=met
  row "synth host" "fsynth~ block, 16 voices / 16 x raw compute of one voice, organ" "<= 1.03" \
    "$r ($v): $(calc "%.0f" "$syn") / 16 x $(calc "%.0f" "$voice") ns"
else
  row "synth host" "fsynth~ block, 16 voices / 16 x raw compute of one voice, organ" "<= 1.03" \
    "n/a: $(why host_bench BM_Synth_Fsynth)"
fi

# real Pd
pd_row() {
  local pair=$1 label=$2 what=$3
  if [ -n "${pd_na[$pair]:-}" ]; then
    row "$label" "$what" "<= 1.0 (floor 1.10)" "n/a: ${pd_na[$pair]}"
    return
  fi
  local o=${wall[$pair.ours]} p=${wall[$pair.peer]} b=${wall[$pair.base]} r v
  r=$(calc "%.3f" "$o / $p")
  v="goal and floor missed"
  ok "$r <= 1.10" && v="floor met, goal missed"
  ok "$r <= 1.0" && v="goal met"
  local mo=${cpu_min[$pair.ours]} mp=${cpu_min[$pair.peer]}
  row "$label" "$what" "<= 1.0 (floor 1.10)" \
    "$r ($v): $o / $p s; less Pd's own $b s: $(calc "%.3f" "($o - $b) / ($p - $b)"); least CPU: $(calc "%.3f" "$mo / $mp")"
}
pd_row fx "in real Pd" "pd -batch, ${seconds} s of audio: [fdsp~ freeverb] / stand-alone freeverb~"
pd_row syn "polyphony in real Pd" "[fsynth~ organ organ 0 16], a 16-note chord / 16 stand-alone organ~ (-poly)"

# control path
c10=$(med host_bench "BM_Control_Ctl/controls:10/writing:0")
c100=$(med host_bench "BM_Control_Ctl/controls:100/writing:0")
c1000=$(med host_bench "BM_Control_Ctl/controls:1000/writing:0")
put=$(med host_bench "BM_Control_PutControl")
if [ -n "$c10" ] && [ -n "$c100" ] && [ -n "$c1000" ] && [ -n "$put" ]; then
  v="grows faster than log n"
  # Cost a + b log n at most triples from 10 to 1000 controls; linear growth would be 100x.
  ok "$c1000 <= 3 * $c10" && v="within log n"
  row "control path" "one ctl message (map, send, echo, set-control) / one put_control" \
    "report; <= log n growth" \
    "$(calc "%.0f" "$c100 / $put") at 100 controls ($(calc "%.0f" "$c100") / $(calc "%.1f" "$put") ns); $(calc "%.0f" "$c10"), $(calc "%.0f" "$c100"), $(calc "%.0f" "$c1000") ns at 10, 100, 1000: $v"
else
  row "control path" "one ctl message (map, send, echo, set-control) / one put_control" \
    "report; <= log n growth" "n/a: $(why host_bench BM_Control_Ctl)"
fi

# per_item BINARY CASE DIV FUNCTION SIZES...: "a, b, c ns per item at the sizes" with
# instruction counts per item when valgrind is there, and a verdict: linear when the largest
# size costs at most 1.5 times the smallest per item (instructions when counted, else time).
per_item() {
  local bin=$1 case=$2 div=$3 fn=$4
  shift 4
  local out="" ins="" first="" last="" ifirst="" ilast="" n t p c
  for n in "$@"; do
    t=$(med "$bin" "$case/$n")
    [ -n "$t" ] || return 1
    p=$(calc "%.4g" "$t / ($n * $div)")
    out+="${out:+, }$p"
    [ -n "$first" ] || first=$p
    last=$p
    if [ -n "$fn" ] && c=$(instr "$bin" "$case/$n" "$fn") && [ -n "$c" ] && [ "$c" != 0 ]; then
      c=$(calc "%.0f" "$c / ($n * $div)")
      ins+="${ins:+, }$c"
      [ -n "$ifirst" ] || ifirst=$c
      ilast=$c
    else
      fn=""
    fi
  done
  local v="not linear"
  if [ -n "$fn" ]; then
    ok "$ilast <= 1.5 * $ifirst" && v="linear"
    echo "$out ns at $(echo "$@" | sed 's/ /, /g') (instructions: $ins): $v"
  else
    ok "$last <= 1.5 * $first" && v="linear"
    echo "$out ns at $(echo "$@" | sed 's/ /, /g'): $v"
  fi
}

if s=$(per_item panel_bench BM_MakeGui 1 'vexmor::make_gui*' 100 1000 10000); then
  row "make_gui" "synthetic UI, nested groups, time per control" "linear" "$s"
else
  row "make_gui" "synthetic UI, nested groups, time per control" "linear" "n/a: $(why panel_bench BM_MakeGui)"
fi
if s=$(per_item seq_bench BM_MidiseqLoad 1 'midiseq::load*' 10000 100000 1000000); then
  row "sequencers" "midiseq::load of a generated file, time per event" "linear" "$s"
else
  row "sequencers" "midiseq::load of a generated file, time per event" "linear" "n/a: $(why seq_bench BM_MidiseqLoad)"
fi
if s=$(per_item oscseq_bench BM_MergeTake 2 'oscseq::merge_take*' 1000 10000 100000); then
  row "sequencers" "oscseq take of n merged into n entries, time per event (take + entries)" "linear" "$s"
else
  row "sequencers" "oscseq take of n merged into n entries, time per event (take + entries)" "linear" \
    "n/a: $(why oscseq_bench BM_MergeTake)"
fi

# ---- print -----------------------------------------------------------------------------

cpu=$(grep -m1 'model name' /proc/cpuinfo 2> /dev/null | sed 's/.*: //')
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2> /dev/null)
[ "$type" = Release ] || note "$build is a ${type:-default} build; benchmarks want -DCMAKE_BUILD_TYPE=Release"
echo
echo "vexmor performance goals: $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -n), ${cpu:-unknown CPU}," \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), build $(basename -- "$build") (${type:-no type})"
echo "(benchmarks: median CPU time of $reps interleaved repetitions; real Pd: median wall time of $rounds alternating runs)"
echo
{
  echo "what|measured as|goal|measured"
  echo "---|---|---|---"
  printf '%s\n' "${rows[@]}"
} | awk -F'|' '
  { for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR; nf = NF }
  END {
    for (r = 1; r <= n; ++r) {
      line = "|"
      for (i = 1; i <= nf; ++i) {
        c = cell[r, i]
        if (r == 2) { c = ""; while (length(c) < w[i]) c = c "-" }
        line = line " " sprintf("%-" w[i] "s", c) " |"
      }
      print line
    }
  }'

# Details behind the ratios.
echo
detail() { [ -n "$2" ] && printf '  %-58s %s\n' "$1" "$2"; }
ns() { local t; t=$(med "$1" "$2"); [ -n "$t" ] && calc "%.0f ns" "$t"; }
echo "details:"
detail "fdsp~ freeverb block, handler called directly" "$(ns host_bench BM_Effect_Fdsp/direct:1/variant:0)"
detail "the two crossfade instances of fdsp~ freeverb alone" "$(ns host_bench BM_Effect_Crossfades)"
r0=$(med host_bench BM_Effect_Raw/variant:0) r2=$(med host_bench BM_Effect_Raw/variant:2)
f1=$(med host_bench BM_Effect_Fdsp/direct:0/variant:1) f2=$(med host_bench BM_Effect_Fdsp/direct:0/variant:2)
[ -n "$f1" ] && [ -n "$r0" ] && detail "fdsp~ with the integer-ramp crossfade / raw" \
  "$(calc "%.3f (%.0f / %.0f ns)" "$f1 / $r0, $f1, $r0")"
[ -n "$f2" ] && [ -n "$r2" ] && detail "same, freeverb with single-precision interfaces / its raw" \
  "$(calc "%.3f (%.0f / %.0f ns)" "$f2 / $r2, $f2, $r2")"
[ -n "$r2" ] && [ -n "$r0" ] && detail "raw freeverb, single-precision interfaces / as built" \
  "$(calc "%.3f" "$r2 / $r0")"
detail "fsynth~ 16-voice block, handler called directly" "$(ns host_bench BM_Synth_Fsynth/direct:1)"
detail "16 organ instances, one compute each (no sum)" "$(ns host_bench BM_Synth_RawVoices16)"
detail "the sum of 16 voice blocks (vexmor::mix)" "$(ns host_bench BM_Synth_Mix)"
for n in 10 100 1000; do
  detail "ctl with MIDI/OSC output on, $n controls" "$(ns host_bench "BM_Control_Ctl/controls:$n/writing:1")"
done
detail "raw compute freeverb (faust_bench)" "$(ns faust_bench BM_RawCompute/freeverb)"
detail "raw compute organ, one voice (faust_bench)" "$(ns faust_bench BM_RawCompute/organ)"
detail "raw compute crossfade DSP, one instance (faust_bench)" "$(ns faust_bench BM_RawCompute/xfade)"
detail "the same with an integer ramp (bench/dsp/xfade_step.dsp)" "$(ns faust_bench BM_RawCompute/xfade_step)"
for k in ours peer base step stepfio; do
  for pair in fx syn; do
    [ -n "${wall[$pair.$k]:-}" ] && detail "real Pd $pair $k: wall, CPU (user) median and least" \
      "${wall[$pair.$k]} s, ${cpu_time[$pair.$k]} s, ${cpu_min[$pair.$k]} s"
  done
done
for k in step stepfio; do
  [ -n "${wall[fx.$k]:-}" ] && detail "real Pd: fdsp~ $k / stand-alone (wall median; least CPU)" \
    "$(calc "%.3f; %.3f" "${wall[fx.$k]} / ${wall[fx.peer]}, ${cpu_min[fx.$k]} / ${cpu_min[fx.peer]}")"
done
echo "  (step: the crossfade of bench/dsp/xfade_step.dsp; stepfio: also freeverb with single-precision interfaces)"
if s=$(per_item seq_bench BM_MidiseqLoadDecode 1 'midiseq::decode(std::vector<midiseq::TimedEvent*' \
  10000 100000 1000000); then
  detail "midiseq::load + decode per event (instructions: decode)" "$s"
fi
if s=$(per_item oscseq_bench BM_RecordOverPlayback 2 "" 1000 10000 100000); then
  detail "oscseq recording over playback, per event" "$s"
fi
