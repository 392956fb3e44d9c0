#!/usr/bin/env python3
"""Runs the benchmarks of a build tree and the real-Pd comparisons; prints one table of the
performance goals with what was measured and a verdict.

    bench.py BUILD_DIR [--reps N] [--pairs N] [--quick]      (what `make bench` runs)

- bench/*_bench (Google Benchmark): median CPU time of N interleaved repetitions, read from
  their JSON output; per-item instruction counts by callgrind for the linearity verdicts.
- Real Pd (bench/fx_*.pd, bench/syn_*.pd): each patch holds our host and the same module built
  as a stand-alone external (scripts/peer/build_peers.sh), each in a [switch~]ed subpatch.
  One process: the two sides alternate in one Pd, timed with [realtime] (bench_control.pd); the
  pairs are spread over several Pd processes, as each lays out its memory differently.
  Separate runs: alternating pairs of Pd processes with one side on, user CPU from wait4, less
  a run with both sides off (Pd's own). Ratios are per pair: median and least.
- Instructions per DSP block of freeverb in real Pd (callgrind), split by shared object.
"""
import argparse, datetime, glob, json, os, re, shutil, statistics, subprocess, sys, tempfile, threading

ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
ap.add_argument("build")
ap.add_argument("--reps", type=int, default=10, help="repetitions of each benchmark")
ap.add_argument("--pairs", type=int, default=15, help="pairs of real-Pd runs (and of one-process parts)")
ap.add_argument("--quick", action="store_true", help="few, short runs: checks that everything runs")
ap.add_argument("--pd", default=os.environ.get("PD", "pd"))
args = ap.parse_args()
if args.quick:
    args.reps, args.pairs = 1, 3
build = os.path.realpath(args.build)
src = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
tmp = tempfile.mkdtemp(prefix="vexmor-bench.")
log = lambda *a: print("bench:", *a, file=sys.stderr, flush=True)
CPU_TARGET = 0.05 if args.quick else 0.6  # user seconds of one separate run
RATE, BLOCK = 48000, 64
PROCESSES = 3 if args.quick else 5  # one-process comparisons, each its own Pd

# ---- Google Benchmark ------------------------------------------------------------------
results = {}  # binary -> {run name: result}, the medians (or the one run)
for exe in sorted(glob.glob(f"{build}/bench/*_bench")):
    name, out = os.path.basename(exe), f"{tmp}/{os.path.basename(exe)}.json"
    log("running", name)
    subprocess.run([exe, f"--benchmark_repetitions={args.reps}", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true", "--benchmark_format=json", f"--benchmark_out={out}",
                    *(["--benchmark_min_time=0.01"] if args.quick else [])],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        runs = json.load(open(out))["benchmarks"]
    except (OSError, ValueError, KeyError):
        continue
    # One run of a case, or the median of its repetitions when there are several.
    results[name] = {b["run_name"]: b for b in runs if b["run_type"] == "iteration"}
    results[name].update({b["run_name"]: b for b in runs if b.get("aggregate_name") == "median"})

SCALE = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
def bm(binary, case):
    """The median result of a case, or the reason it has none (a str)."""
    if binary not in results:
        return f"{binary} not built or did not run"
    b = results[binary].get(case)
    if b is None:
        return f"no case {case}"
    if b.get("error_occurred"):
        return b.get("error_message", "error")[:70]
    return b
def ns(binary, case):
    b = bm(binary, case)
    return b if isinstance(b, str) else b["cpu_time"] * SCALE[b["time_unit"]]

def callgrind(cmd, toggle=None, cwd=None):
    """Instructions per shared object of one run under callgrind (exclusive costs)."""
    out = f"{tmp}/cg.out"
    r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        *([f"--toggle-collect={toggle}"] if toggle else []), *cmd],
                       cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0 or not os.path.exists(out):
        return None
    names, cost, ob, after_call = {}, {}, "?", False
    for line in open(out, errors="replace"):
        # Names are compressed: "(n) name" the first time, in an ob= or a cob= line, then "(n)".
        m = re.match(r"c?ob=\((\d+)\)\s*(.*)", line.strip())
        if m and m.group(2):
            names[m.group(1)] = m.group(2)
        if line.startswith("ob="):
            ob = os.path.basename(names.get(m.group(1), "?") if m else line[3:].strip())
        elif line.startswith("calls="):
            after_call = True
        elif line[:1].isdigit() or line[:1] in "+-*":
            if not after_call:
                parts = line.split()
                cost[ob] = cost.get(ob, 0) + (int(parts[1]) if len(parts) > 1 else 0)
            after_call = False
    os.remove(out)
    return cost

def per_item(binary, case, sizes, div, fn):
    """Time (and instructions when valgrind is there) per item at each size, and a verdict:
    linear when the largest size costs at most 1.5 times the smallest per item."""
    times = [ns(binary, f"{case}/{n}") for n in sizes]
    bad = [t for t in times if isinstance(t, str)]
    if bad:
        return "n/a: " + bad[0]
    per = [t / (n * div) for t, n in zip(times, sizes)]
    ins = []
    if fn and shutil.which("valgrind") and not args.quick:
        for n in sizes:
            c = callgrind([f"{build}/bench/{binary}", f"--benchmark_filter=^{case}/{n}$", "--benchmark_min_time=0"],
                          toggle=fn)
            ins.append(sum(c.values()) / (n * div) if c else None)
    counted = ins and all(ins)
    base = ins if counted else per
    s = ", ".join(f"{p:.4g}" for p in per) + f" ns at {', '.join(map(str, sizes))}"
    if counted:
        s += " (instructions: " + ", ".join(f"{i:.0f}" for i in ins) + ")"
    return s + (": linear" if base[-1] <= 1.5 * base[0] else ": not linear")

# ---- real Pd ----------------------------------------------------------------------------
stage, peers = f"{build}/stage/extra/faust", f"{build}/peers"
PD_PATH = ["-path", stage, "-path", f"{build}/modules", "-path", f"{build}/bench-modules", "-path", peers,
           "-lib", "brevane", "-lib", "vexmor"]
ERRORS = re.compile(r"^error:|couldn't create|connection failed|\.\.\. couldn't", re.M)
for f in glob.glob(f"{src}/bench/*.pd"):
    shutil.copy(f, tmp)

def pd(patch, sends, timeout=900, prefix=()):
    """(user CPU seconds, console) of one Pd run; raises RuntimeError on an error line."""
    cmd = [*prefix, args.pd, "-nogui", "-batch", "-noaudio", "-stderr", "-noprefs", "-r", str(RATE), *PD_PATH,
           *[a for s in sends for a in ("-send", s)], "-open", patch]
    with open(f"{tmp}/console.txt", "w+") as err:
        p = subprocess.Popen(cmd, cwd=tmp, stdout=subprocess.DEVNULL, stderr=err)
        timer = threading.Timer(timeout, p.kill)
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        p.returncode = 0
        err.seek(0)
        console = err.read()
    bad = ERRORS.search(console)
    if status != 0 or bad:
        line = bad.group(0) if bad else f"status {status}"
        raise RuntimeError(next((l for l in console.splitlines() if line in l), line)[:70])
    return usage.ru_utime, console

def separate(patch, side, ms):
    return pd(patch, [f"bench-ours {int(side == 'ours')}", f"bench-peer {int(side == 'peer')}", f"bench-run {ms}"])[0]

def ratios(ours, peer):
    r = [o / p for o, p in zip(ours, peer) if p > 0]
    if not r:
        raise RuntimeError("no time measured")
    return statistics.median(r), min(r)

ROWS = [("fx", "freeverb"), ("fx", "zitaRev"), ("fx", "stereoEcho"), ("fx", "filterBank"), ("fx", "virtualAnalog"),
        ("syn", "organ"), ("syn", "clarinetMIDI")]
real = {}  # name -> figures or the reason there are none
peer_log = f"{tmp}/peers.log"
if not shutil.which(args.pd):
    peer_error = "no pd binary"
elif subprocess.run(["bash", f"{src}/scripts/peer/build_peers.sh", build, peers], stdout=open(peer_log, "w"),
                    stderr=subprocess.STDOUT).returncode != 0:
    peer_error = "stand-alone externals not built: " + open(peer_log).read().strip().splitlines()[-1][:50]
else:
    peer_error = None
for kind, name in ROWS:
    patch = f"{kind}_{name}.pd"
    if peer_error or not os.path.exists(f"{peers}/{name}~.pd_linux"):
        real[name] = "n/a: " + (peer_error or f"no stand-alone {name}~ (scripts/peer/build_peers.sh)")
        continue
    try:
        # Calibration: the length of audio that costs about CPU_TARGET of user time.
        base10 = separate(patch, "none", 10000)
        cost = max(separate(patch, s, 10000) - base10 for s in ("ours", "peer")) / 10
        seconds = min(1200, max(10, round(CPU_TARGET / max(cost, 1e-4))))
        log(f"{name}: {args.pairs} pairs of {seconds} s of audio")
        base = statistics.median(separate(patch, "none", seconds * 1000) for _ in range(3))
        ours, peer = [], []
        for i in range(args.pairs):
            order = ("ours", "peer") if i % 2 == 0 else ("peer", "ours")
            t = {s: separate(patch, s, seconds * 1000) - base for s in order}
            ours.append(t["ours"]), peer.append(t["peer"])
        # One process: parts of about a third of that each. Where a process puts its code and
        # memory moves the ratio by a few per cent from process to process (and hardly within
        # one), so the pairs are spread over several processes: the median of their medians.
        part = max(1000, seconds // 3 * 1000)
        per_process = []
        for _ in range(PROCESSES):
            _, console = pd(patch, [f"bench-together {-(-args.pairs // PROCESSES)} {part}"])
            parts = [tuple(map(float, m)) for m in re.findall(r"^bench: (\d) ([\d.e+-]+)$", console, re.M)][1:]
            per_process.append(ratios([t for s, t in parts[0::2]], [t for s, t in parts[1::2]])[0])
        one = statistics.median(per_process), min(per_process)
        real[name] = dict(seconds=seconds, part=part / 1000, base=base, sep=ratios(ours, peer), one=one,
                          ours=statistics.median(ours), peer=statistics.median(peer))
    except RuntimeError as e:
        real[name] = f"n/a: {e}"

# Instructions per block in real Pd: 2 s of freeverb, each side alone, less both off.
per_block = "n/a: " + ("valgrind not found" if not shutil.which("valgrind") else "not run (--quick)" if args.quick
                       else real["freeverb"][5:] if isinstance(real["freeverb"], str) else "")
if per_block == "n/a: ":
    cg = {}
    for side in ("ours", "peer", "none"):
        cg[side] = callgrind([args.pd, "-nogui", "-batch", "-noaudio", "-stderr", "-noprefs", "-r", str(RATE),
                              *PD_PATH, "-send", f"bench-ours {int(side == 'ours')}", "-send",
                              f"bench-peer {int(side == 'peer')}", "-send", "bench-run 2000", "-open",
                              "fx_freeverb.pd"], cwd=tmp)
    if all(cg.values()):
        blocks = 2 * RATE / BLOCK
        total = {s: (sum(cg[s].values()) - sum(cg["none"].values())) / blocks for s in ("ours", "peer")}
        # Each side's share less the same share with both sides off (start-up, panel, ...).
        share = lambda f: sum(v for k, v in cg["ours"].items() if f(k)) - sum(v for k, v in cg["none"].items() if f(k))
        bridge = share(lambda k: k in ("brevane.pd_linux", "vexmor.pd_linux")) / blocks
        # The library runs its modules from private copies (module-N.so).
        module = share(lambda k: re.fullmatch(r"(module-\d+|freeverb|xfade)\.so", k)) / blocks
        per_block = (f"{total['ours'] / total['peer']:.3f}: {total['ours']:.0f} / {total['peer']:.0f} per block; "
                     f"ours: bridge and host {bridge:.0f}, modules (freeverb, xfade) {module:.0f}")
    else:
        per_block = "n/a: callgrind run failed"

# ---- the table --------------------------------------------------------------------------
rows = []
fdsp, raw = ns("host_bench", "BM_Effect_Fdsp/direct:0/variant:0"), ns("host_bench", "BM_Effect_Raw/variant:0")
if isinstance(fdsp, str) or isinstance(raw, str):
    rows.append(("effect host", "fdsp~ block / raw faust_compute, freeverb, 64 samples", "<= 1.05",
                 "n/a: " + (fdsp if isinstance(fdsp, str) else raw)))
else:
    r = fdsp / raw
    rows.append(("effect host", "fdsp~ block / raw faust_compute, freeverb, 64 samples", "<= 1.05",
                 f"{r:.3f} ({'met' if r <= 1.05 else 'missed'}): {fdsp:.0f} / {raw:.0f} ns"))
syn, voice = ns("host_bench", "BM_Synth_Fsynth/direct:0"), ns("host_bench", "BM_Synth_RawVoice")
if isinstance(syn, str) or isinstance(voice, str):
    rows.append(("synth host", "fsynth~ block, 16 voices / 16 x one voice's raw compute, organ", "<= 1.03",
                 "n/a: " + (syn if isinstance(syn, str) else voice)))
else:
    r = syn / (16 * voice)
    rows.append(("synth host", "fsynth~ block, 16 voices / 16 x one voice's raw compute, organ", "<= 1.03",
                 f"{r:.3f} ({'met' if r <= 1.03 else 'missed'}): {syn:.0f} / 16 x {voice:.0f} ns"))

for kind, name in ROWS:
    host = f"[fdsp~ {name}]" if kind == "fx" else f"[fsynth~ {name}], 16 voices,"
    how = f"{host} / stand-alone {name}~" + ("" if kind == "fx" else " x 16 (16-note chord)")
    r = real[name]
    if isinstance(r, str):
        rows.append((f"{name} in Pd", how, "<= 1.0 one process; <= 1.05 separate", r))
        continue
    verdict = lambda x, goal: "met" if x <= goal else "missed"
    rows.append((f"{name} in Pd", how, "<= 1.0 one process; <= 1.05 separate",
                 f"one process {r['one'][0]:.3f}, least {r['one'][1]:.3f} ({verdict(r['one'][0], 1.0)}); "
                 f"separate {r['sep'][0]:.3f}, least {r['sep'][1]:.3f} ({verdict(r['sep'][0], 1.05)})"))
rows.append(("bridge in Pd", "instructions per 64-sample block, [fdsp~ freeverb] / freeverb~ (callgrind)",
             "report", per_block))

c = {n: ns("host_bench", f"BM_Control_Ctl/controls:{n}/writing:0") for n in (10, 100, 1000)}
put = ns("host_bench", "BM_Control_PutControl")
bad = [t for t in (*c.values(), put) if isinstance(t, str)]
rows.append(("control path", "one ctl message (map, send, echo, set-control) / one put_control",
             "report; <= log n growth", "n/a: " + bad[0] if bad else
             f"{c[100] / put:.0f} at 100 controls ({c[100]:.0f} / {put:.1f} ns); {c[10]:.0f}, {c[100]:.0f}, "
             f"{c[1000]:.0f} ns at 10, 100, 1000: " + ("within log n" if c[1000] <= 3 * c[10] else "faster than log n")))
rows.append(("make_gui", "synthetic UI, nested groups, time per control", "linear",
             per_item("panel_bench", "BM_MakeGui", (100, 1000, 10000), 1, "vexmor::make_gui*")))
rows.append(("sequencers", "midiseq::load of a generated file, time per event", "linear",
             per_item("seq_bench", "BM_MidiseqLoad", (10000, 100000, 1000000), 1, "midiseq::load*")))
# Memory: the byte counters seq_bench reports for a midiseq load (resident memory, per event).
mem = [b for name, b in results.get("seq_bench", {}).items() if name.startswith("BM_MidiseqMemory/")]
if mem and not mem[0].get("error_occurred"):
    n = mem[0]["run_name"].split("/")[1]
    counters = [f"{k.replace('_', ' ')} {v:.1f}" for k, v in mem[0].items() if "bytes" in k]
    rows.append(("sequencers", "midiseq::load and decode of a generated file, memory", "report",
                 f"{', '.join(counters)} at {n} events" if counters else "n/a: no byte counters"))
else:
    rows.append(("sequencers", "midiseq::load and decode of a generated file, memory", "report",
                 "n/a: " + (mem[0].get("error_message", "error") if mem else "no BM_MidiseqMemory in seq_bench")))
rows.append(("sequencers", "oscseq take of n merged into n entries, time per event (take + entries)", "linear",
             per_item("oscseq_bench", "BM_MergeTake", (1000, 10000, 100000), 2, "oscseq::merge_take*")))

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "unknown CPU")
btype = next((l.split("=", 1)[1].strip() for l in open(f"{build}/CMakeCache.txt") if l.startswith("CMAKE_BUILD_TYPE:")),
             "") if os.path.exists(f"{build}/CMakeCache.txt") else ""
if btype != "Release":
    log(f"{build} is a {btype or 'default'} build; benchmarks want -DCMAKE_BUILD_TYPE=Release")
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
print(f"\nvexmor performance goals: {now}, {cpu}, {os.cpu_count()} cores, load "
      f"{' '.join(open('/proc/loadavg').read().split()[:3])}, build {os.path.basename(build)} ({btype or 'no type'})")
print(f"(benchmarks: median CPU time of {args.reps} interleaved repetitions; real Pd: ratios per pair, median and "
      f"least, of {args.pairs} pairs: one process [realtime], the pairs in {PROCESSES} processes, median and least "
      f"of their medians; separate runs user CPU less Pd's own)\n")
table = [("what", "measured as", "goal", "measured"), None, *rows]
w = [max(len(r[i]) for r in table if r) for i in range(4)]
for r in table:
    print("| " + " | ".join((r[i] if r else "-" * w[i]).ljust(w[i]) for i in range(4)) + " |")
print("\ndetails:")
for kind, name in ROWS:
    r = real[name]
    if isinstance(r, dict):
        print(f"  {name}: separate runs of {r['seconds']} s of audio, user CPU median {r['ours']:.3f} s (ours) / "
              f"{r['peer']:.3f} s (peer) less Pd's own {r['base']:.3f} s; one process: parts of {r['part']:g} s")
shutil.rmtree(tmp, ignore_errors=True)
