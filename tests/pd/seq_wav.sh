#!/usr/bin/env bash
# Measures the first channel of a 32-bit float WAV file (as [soundfiler] writes it with
# -bytes 4), for the sequencer cases' checks. Needs only od and awk; reads the file once.
#
#   seq_wav.sh FILE MEASURE...
# Each MEASURE is one argument of words and prints one line, in order:
#   "rate"               the sample rate
#   "frames"             the number of frames
#   "onsets THR GAP"     the frames of the onsets, on one line: an onset is the first frame
#                        whose magnitude reaches THR after at least GAP frames below it (the
#                        file's start counts as quiet)
#   "peak FROM TO"       the largest magnitude in the frames FROM..TO-1
#   "rms FROM TO"        the RMS level of the frames FROM..TO-1
#   "freq FROM TO"       the frequency in Hz of the frames FROM..TO-1 from their upward zero
#                        crossings (for waveforms that cross zero upwards once per period)
#   "steps"              the frames where the value changes, on one line, as FRAME:VALUE
#                        (the first is 0 and the first value), for piecewise constant signals
set -euo pipefail

file=$1
shift
u32() { od -An -t u4 -j "$1" -N 4 "$file" | tr -d ' '; }
[ -f "$file" ] || { echo "seq_wav: no file $file" >&2; exit 1; }
[ "$(od -An -c -j 8 -N 4 "$file" | tr -d ' ')" = WAVE ] || { echo "seq_wav: $file: not a WAV file" >&2; exit 1; }
channels=$(od -An -t u2 -j 22 -N 2 "$file" | tr -d ' ')
bits=$(od -An -t u2 -j 34 -N 2 "$file" | tr -d ' ')
if [ "$bits" != 32 ] || [ "$channels" -lt 1 ]; then
  echo "seq_wav: $file: $channels channels, $bits bits; want 32-bit float" >&2
  exit 1
fi
rate=$(u32 24)
# The samples start after the header of the chunk named "data".
pos=12
while :; do
  id=$(od -An -c -j "$pos" -N 4 "$file" | tr -d ' ')
  [ -n "$id" ] || { echo "seq_wav: $file: no data chunk" >&2; exit 1; }
  [ "$id" = data ] && break
  size=$(u32 $((pos + 4)))
  pos=$((pos + 8 + size + size % 2))
done

od -An -v -t f4 -w4 -j $((pos + 8)) "$file" | awk -v rate="$rate" -v channels="$channels" -v reqs="$(printf '%s\n' "$@")" '
  (NR - 1) % channels == 0 { x[n++] = $1 + 0 }
  function mag(v) { return v < 0 ? -v : v }
  function clip(i) { return i < 0 ? 0 : (i > n ? n : i) }
  END {
    nr = split(reqs, req, "\n")
    for (r = 1; r <= nr; r++) {
      split(req[r], w, " ")
      if (w[1] == "rate") print rate
      else if (w[1] == "frames") print n
      else if (w[1] == "onsets") {
        line = ""; quiet = w[3]
        for (i = 0; i < n; i++)
          if (mag(x[i]) >= w[2] + 0) { if (quiet >= w[3] + 0) line = line (line == "" ? "" : " ") i; quiet = 0 }
          else quiet++
        print line
      } else if (w[1] == "peak" || w[1] == "rms") {
        a = clip(w[2]); b = clip(w[3]); p = 0; s = 0
        for (i = a; i < b; i++) { if (mag(x[i]) > p) p = mag(x[i]); s += x[i] * x[i] }
        if (w[1] == "peak") printf "%.6f\n", p
        else printf "%.6f\n", (b > a ? sqrt(s / (b - a)) : 0)
      } else if (w[1] == "freq") {
        # An upward crossing lies between frames i-1 and i; it is interpolated.
        a = clip(w[2]); b = clip(w[3]); c = 0
        for (i = a + 1; i < b; i++)
          if (x[i - 1] < 0 && x[i] >= 0) {
            t = i - 1 + (-x[i - 1]) / (x[i] - x[i - 1])
            if (c == 0) first = t
            last = t; c++
          }
        printf "%.3f\n", (c > 1 ? (c - 1) * rate / (last - first) : 0)
      } else if (w[1] == "steps") {
        line = ""
        for (i = 0; i < n; i++)
          if (i == 0 || x[i] != x[i - 1]) line = line (line == "" ? "" : " ") sprintf("%d:%.6g", i, x[i])
        print line
      } else { print "seq_wav: unknown measure " req[r] > "/dev/stderr"; exit 2 }
    }
  }'
