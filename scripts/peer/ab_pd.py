#!/usr/bin/env python3
"""Times hosts against each other in one real-Pd process, the steadiest comparison on a busy
machine: every side is a [switch~]ed subpatch; a [qlist] turns one side on at a time for SEG ms
of logical time, round-robin, ROUNDS times, and [cputime] and [realtime] measure each segment.
Batch mode runs logical time as fast as the CPU allows, so a segment's CPU time is its side's
cost. The first round is a warm-up and is left out. [cputime] counts in steps of 10 ms: choose
SEG so that a segment takes a few hundred ms (freeverb: about 400000; a 16-voice synth: 30000).

  ab_pd.py [--rounds N] [--seg MS] [--pd PD] [--keep DIR] -- KIND MODULE SIDE... -- PD_ARGS...

KIND is fx (noise into every input) or syn (a 16-note chord); SIDE is ours:DSP (fdsp~ DSP, or
fsynth~ DSP with 16 voices) or peer:NAME (the stand-alone NAME~ from build_peers.sh, one per
note for syn). PD_ARGS give Pd the paths and libraries, e.g.
  -path BUILD/stage/extra/faust -path MODULE_DIR -path BUILD/peers -lib brevane -lib vexmor
Prints, per side, the median CPU time of a segment and the median and total ratio of its CPU
and real time to the last side's."""
import argparse, os, re, statistics, subprocess, sys, tempfile

# Console lines that mean a side is not what it claims to be (Pd still prints its segments).
ERRORS = re.compile(r"^error:.*|.*couldn't create.*|.*connection failed.*|.*can't load library.*", re.M)

NOTES = [36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96]


def side_patch(i, side, kind, n_in, n_out):
    how, name = side.split(':', 1)
    inst = 's%d' % i
    lines, cons, count = ['#N canvas 0 50 900 300 side%d 0;' % i], [], [0]

    def obj(text):
        lines.append(text)
        count[0] += 1
        return count[0] - 1

    sw = obj('#X obj 10 40 switch~;')
    cons.append((obj('#X obj 10 10 r side%d;' % i), 0, sw, 0))
    dac = obj('#X obj 10 250 dac~;')
    if how == 'ours':  # the panel's subpatch, made before the object
        lines.append('#N canvas 0 50 450 300 %s 0;' % inst)
        obj('#X restore 250 10 pd %s;' % inst)
    first = 0 if how == 'ours' else 1  # a peer's leftmost inlet and outlet are for messages
    if kind == 'fx':
        noise = obj('#X obj 10 80 noise~;')
        o = obj('#X obj 10 150 %s;' % ('fdsp~ %s %s 0' % (name, inst) if how == 'ours' else name + '~'))
        cons += [(noise, 0, o, first + k) for k in range(n_in)]
        cons += [(o, first + k, dac, k) for k in range(min(2, n_out))]
    else:
        lb = obj('#X obj 10 80 loadbang;')
        if how == 'ours':
            m = obj('#X msg 10 110 %s;' % ' \\, '.join('note %d 100 1' % n for n in NOTES))
            o = obj('#X obj 10 150 fsynth~ %s %s 0 16;' % (name, inst))
            cons += [(lb, 0, m, 0), (m, 0, o, 0)] + [(o, k, dac, k) for k in range(min(2, n_out))]
        else:
            for j, n in enumerate(NOTES):
                m = obj('#X msg %d 110 freq %.10g \\, gain %.9g \\, gate 1;' %
                        (10 + 50 * j, 440 * 2 ** ((n - 69) / 12), 100 / 127))
                o = obj('#X obj %d 180 %s~;' % (10 + 50 * j, name))
                cons += [(lb, 0, m, 0), (m, 0, o, 0)] + [(o, 1 + k, dac, k) for k in range(min(2, n_out))]
    lines += ['#X connect %d %d %d %d;' % c for c in cons]
    lines.append('#X restore 10 %d pd side%d;' % (100 + 30 * i, i))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rounds', type=int, default=10)
    ap.add_argument('--seg', type=int, default=100000, help='ms of logical time per segment')
    ap.add_argument('--inputs', type=int, default=2)
    ap.add_argument('--outputs', type=int, default=2)
    ap.add_argument('--pd', default='pd')
    ap.add_argument('--keep', help='write the patch and console here instead of a temporary directory')
    ap.add_argument('rest', nargs=argparse.REMAINDER)
    a = ap.parse_args()
    rest = a.rest[1:] if a.rest[:1] == ['--'] else a.rest
    if '--' not in rest or len(rest[:rest.index('--')]) < 3:
        ap.error('KIND MODULE SIDE... -- PD_ARGS... expected')
    spec, pd_args = rest[:rest.index('--')], rest[rest.index('--') + 1:]
    kind, sides = spec[0], spec[2:]
    work = a.keep or tempfile.mkdtemp(prefix='ab_pd.')
    os.makedirs(work, exist_ok=True)

    patch = ['#N canvas 0 50 600 400 12;']
    for i, s in enumerate(sides):
        patch += side_patch(i, s, kind, a.inputs, a.outputs)
    b = len(sides)
    patch += ['#X obj 300 10 loadbang;', '#X msg 300 40 read ab.txt \\, rewind \\, bang \\; pd dsp 1;',
              '#X obj 300 70 qlist;', '#X obj 300 100 r seg;', '#X obj 300 130 t b f b b;',
              '#X obj 300 170 cputime;', '#X obj 400 170 realtime;', '#X obj 300 210 pack f f f;',
              '#X obj 300 240 print seg;', '#X obj 450 100 r fin;', '#X msg 450 130 \\; pd dsp 0 \\; pd quit;']
    for x, o, y, i in [(0, 0, 1, 0), (1, 0, 2, 0), (3, 0, 4, 0), (4, 3, 5, 1), (4, 2, 6, 1), (4, 1, 7, 0),
                       (4, 0, 5, 0), (4, 0, 6, 0), (5, 0, 7, 1), (6, 0, 7, 2), (7, 0, 8, 0), (9, 0, 10, 0)]:
        patch.append('#X connect %d %d %d %d;' % (b + x, o, b + y, i))
    with open(os.path.join(work, 'ab.pd'), 'w') as f:
        f.write('\n'.join(patch) + '\n')
    # "seg S" ends side S's segment (S = -1: nothing measured yet).
    q, prev = ['0 side%d 0;' % i for i in range(b)], -1
    for r in range(a.rounds):
        for i in range(b):
            q.append('%d seg %d;' % (0 if prev < 0 else a.seg, prev))
            if prev >= 0:
                q.append('0 side%d 0;' % prev)
            q.append('0 side%d 1;' % i)
            prev = i
    q += ['%d seg %d;' % (a.seg, prev), '0 fin bang;']
    with open(os.path.join(work, 'ab.txt'), 'w') as f:
        f.write('\n'.join(q) + '\n')

    run = subprocess.run([a.pd, '-nogui', '-batch', '-noaudio', '-stderr', '-noprefs'] + pd_args +
                         ['-open', 'ab.pd'], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    with open(os.path.join(work, 'console.txt'), 'w') as f:
        f.write(run.stdout)
    data = {}
    for line in run.stdout.splitlines():
        p = line.split()
        if p[:1] == ['seg:'] and len(p) == 4 and float(p[1]) >= 0:
            data.setdefault(int(float(p[1])), []).append((float(p[2]), float(p[3])))
    bad = ERRORS.search(run.stdout)
    if bad:
        sys.exit('ab_pd: %s (console in %s)' % (bad.group(0).strip(), work))
    if run.returncode != 0 or len(data) != b:
        sys.stderr.write(run.stdout[-3000:])
        sys.exit('ab_pd: Pd failed or printed no segments (console in %s)' % work)
    n = min(len(v) for v in data.values())
    ref = [x for x in data[b - 1][1:n]]
    # [cputime] counts in steps of 10 ms: a segment measured as 0 cannot be a ratio's divisor.
    if not ref or any(y[0] <= 0 or y[1] <= 0 for y in ref):
        sys.exit('ab_pd: segments of %s too short to time: raise --seg' % sides[-1])
    print('%s, %d rounds of %d ms per side (first left out); ratios to %s' % (spec[1], a.rounds, a.seg, sides[-1]))
    for i, s in enumerate(sides):
        v = data[i][1:n]
        cpu = [x[0] / y[0] for x, y in zip(v, ref)]
        real = [x[1] / y[1] for x, y in zip(v, ref)]
        print('  %-28s cpu %7.1f ms/segment  cpu ratio median %.3f (%.3f..%.3f), total %.3f  real ratio median %.3f' % (
            s, statistics.median(x[0] for x in v), statistics.median(cpu), min(cpu), max(cpu),
            sum(x[0] for x in v) / sum(y[0] for y in ref), statistics.median(real)))


if __name__ == '__main__':
    main()
