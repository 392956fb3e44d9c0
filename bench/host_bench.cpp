// What the hosts add to the module's own compute, in the headless bridge:
// - an "fdsp~" block against a raw faust_compute of the same module (freeverb);
// - an "fsynth~" block of 16 sounding voices against 16 raw computes of one voice (organ);
// - one `ctl` message through map, send, echo and set-control path against one put_control,
//   for modules of 10, 100 and 1000 controls.
// Run with --benchmark_enable_random_interleaving and repetitions so that each pair is
// measured side by side (scripts/bench.sh does).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "core/dsp.h"
#include "core/settings.h"
#include "hosts/fdsp.h"
#include "hosts/fsynth.h"
#include "pdloader/classes.h"
#include "support/headless.h"
#include "util/block.h"

namespace {

using brevane::apply;
using brevane::Buffer;
using brevane::Matrix;
using brevane::name;
using brevane::Value;

constexpr int voices = 16;

// A fresh headless bridge with the settings of a Pd running at 44100 Hz with 64-sample blocks.
bool setup_bridge(benchmark::State& state) {
  headless::reset();
  vexmor::samplerate = bench::rate;
  vexmor::blocksize = bench::block;
  vexmor::verbose_ctrlmap = false;
  vexmor::verbose_oscmap = false;
  if (!vexmor::xfade) vexmor::xfade = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", bench::rate);
  if (!vexmor::xfade) {
    state.SkipWithError("cannot load the crossfade DSP");
    return false;
  }
  headless::set_path({VEXMOR_TEST_MODULE_DIR, VEXMOR_BENCH_MODULE_DIR});
  return true;
}

// A made object's handler, or nullptr after a failed (inert) creation.
const brevane::Handler* made(benchmark::State& state, headless::ObjectId id, const char* what) {
  if (id == headless::no_object || brevane::is_inert(headless::object(id).handler)) {
    state.SkipWithError((std::string("cannot create ") + what + ": " + headless::dump_lines()).c_str());
    return nullptr;
  }
  return &headless::object(id).handler;
}

void set_control(const vexmor::faust_t& d, const std::string& label, double v) {
  for (const auto& [p, r] : control_map(pcontrols(vexmor::faust_info(d).ui)))
    if (p == label || p.ends_with("/" + label)) put_control(r, v);
}

// ---- effect host ----------------------------------------------------------------------

// The effect module of each variant below: 0 and 1 freeverb, 2 freeverb with
// single-precision samples and controls at its interfaces.
std::string effect_module(int variant) {
  return variant == 2 ? std::string(VEXMOR_BENCH_MODULE_DIR) + "/freeverb_float_io" : bench::module_path("freeverb");
}

void BM_Effect_Raw(benchmark::State& state) {
  vexmor::faust_t d = vexmor::faust_init(effect_module(static_cast<int>(state.range(0))), bench::rate);
  if (!d) return state.SkipWithError("cannot load freeverb");
  Buffer in = bench::noise_block(2), out(2, bench::block);
  for (auto _ : state) {
    faust::faust_compute(d.get(), in.m, out.m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
}
BENCHMARK(BM_Effect_Raw)->ArgName("variant")->Arg(0)->Arg(2);

// through: 0 the headless bridge's run_block (what Pd's bridge does per block, minus the
// sample conversion), 1 the object's block handler called directly.
// variant: 0 as shipped; 1 with the integer-ramp crossfade (bench/dsp/xfade_step.dsp);
// 2 as 1, on freeverb with single-precision interfaces.
void BM_Effect_Fdsp(benchmark::State& state) {
  if (!setup_bridge(state)) return;
  const int variant = static_cast<int>(state.range(1));
  if (variant > 0) {
    vexmor::xfade = vexmor::faust_init(VEXMOR_BENCH_MODULE_DIR "/xfade_step", bench::rate);
    if (!vexmor::xfade) return state.SkipWithError("cannot load xfade_step");
  }
  const std::string module = variant == 2 ? "freeverb_float_io" : "freeverb";
  const auto id = headless::create_with(vexmor::fdsp_creator(), {name(module), name("fx"), 0});
  const brevane::Handler* h = made(state, id, "fdsp~ freeverb");
  if (variant > 0) vexmor::xfade = vexmor::faust_t();  // the next setup loads the shipped one
  if (!h) return;
  Buffer in = bench::noise_block(2);
  const bool direct = state.range(0) == 1;
  for (auto _ : state) {
    const Matrix* out = direct ? h->on_block(in.m) : headless::run_block(id, in.m);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
  headless::reset();
}
BENCHMARK(BM_Effect_Fdsp)->ArgNames({"direct", "variant"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({0, 2});

// The crossfade DSP alone, one instance per output as the effect host runs it.
void BM_Effect_Crossfades(benchmark::State& state) {
  if (!setup_bridge(state)) return;
  std::vector<vexmor::faust_t> xf;
  for (int i = 0; i < 2; ++i) xf.push_back(vexmor::faust_clone(vexmor::xfade));
  Buffer in = bench::noise_block(2 * 2), out(2, bench::block);
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i)
      faust::faust_compute(xf[i].get(), Matrix{in.m.row(2 * i), 2, bench::block, bench::block},
                           Matrix{out.m.row(i), 1, bench::block, bench::block});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
}
BENCHMARK(BM_Effect_Crossfades);

// ---- synth host -----------------------------------------------------------------------

vexmor::faust_t sounding_voice(int note) {
  vexmor::faust_t d = vexmor::faust_init(bench::module_path("organ"), bench::rate);
  if (d) {
    set_control(d, "freq", vexmor::midicps(note));
    set_control(d, "gain", 100.0 / 127);
    set_control(d, "gate", 1.0);
  }
  return d;
}

// One voice, one compute: 16 times this is the denominator of the synth host's ratio.
void BM_Synth_RawVoice(benchmark::State& state) {
  vexmor::faust_t d = sounding_voice(60);
  if (!d) return state.SkipWithError("cannot load organ");
  Buffer in(0, bench::block), out(1, bench::block);
  for (auto _ : state) {
    faust::faust_compute(d.get(), in.m, out.m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
}
BENCHMARK(BM_Synth_RawVoice);

// Sixteen separate instances, each computed once per block into its own buffer (no sum).
void BM_Synth_RawVoices16(benchmark::State& state) {
  std::vector<vexmor::faust_t> ds;
  std::vector<Buffer> outs;
  for (int v = 0; v < voices; ++v) {
    ds.push_back(sounding_voice(48 + v));
    if (!ds.back()) return state.SkipWithError("cannot load organ");
    outs.emplace_back(1, bench::block);
  }
  Buffer in(0, bench::block);
  for (auto _ : state) {
    for (int v = 0; v < voices; ++v) faust::faust_compute(ds[v].get(), in.m, outs[v].m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
}
BENCHMARK(BM_Synth_RawVoices16);

void BM_Synth_Fsynth(benchmark::State& state) {
  if (!setup_bridge(state)) return;
  const auto id = headless::create_with(vexmor::fsynth_creator(), {name("organ"), name("syn"), 0, voices});
  const brevane::Handler* h = made(state, id, "fsynth~ organ");
  if (!h) return;
  for (int v = 0; v < voices; ++v) headless::send_inlet(id, apply("note", {48.0 + v, 100.0, 1.0}));
  Buffer in(0, bench::block);
  const bool direct = state.range(0) == 1;
  for (auto _ : state) {
    const Matrix* out = direct ? h->on_block(in.m) : headless::run_block(id, in.m);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
  headless::reset();
}
BENCHMARK(BM_Synth_Fsynth)->ArgName("direct")->Arg(0)->Arg(1);

// The sum of 16 voice blocks into the synth host's output, as its block does after the voices.
void BM_Synth_Mix(benchmark::State& state) {
  std::vector<Buffer> outs;
  std::vector<Matrix> views;
  for (int v = 0; v < voices; ++v) outs.push_back(bench::noise_block(1, 100 + v));
  for (const auto& b : outs) views.push_back(b.m);
  Buffer out(1, bench::block);
  for (auto _ : state) {
    vexmor::mix(views, out.m.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
}
BENCHMARK(BM_Synth_Mix);

// ---- control path ---------------------------------------------------------------------

// `ctl` v 5 1 to an "fdsp~" of a module with n controls: controller 5 maps to control c5,
// whose symbol the object listens on; the send comes back and writes the module.
// writing 1: MIDI/OSC feedback on (the device value cache keeps it from echoing to MIDI).
void BM_Control_Ctl(benchmark::State& state) {
  if (!setup_bridge(state)) return;
  const int n = static_cast<int>(state.range(0));
  const std::string module = "ctl" + std::to_string(n);
  const auto id = headless::create_with(vexmor::fdsp_creator(), {name(module), name("fx"), 0});
  if (!made(state, id, ("fdsp~ " + module).c_str())) return;
  if (state.range(1)) headless::send_inlet(id, apply("write", {1.0}));
  headless::take_sent();
  const Value msgs[2] = {apply("ctl", {64.0, 5.0, 1.0}), apply("ctl", {65.0, 5.0, 1.0})};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(headless::send_inlet(id, msgs[i++ & 1]));
    if ((i & 4095) == 0) {  // the bridge logs every send; keep that log short, off the clock
      state.PauseTiming();
      headless::take_sent();
      headless::take_outlet(id);
      state.ResumeTiming();
    }
  }
  if (headless::take_sent().empty() && i > 0 && (i & 4095) != 0)
    state.SkipWithError("the ctl message reached no control");
  state.SetItemsProcessed(state.iterations());
  headless::reset();
}
BENCHMARK(BM_Control_Ctl)->ArgNames({"controls", "writing"})->ArgsProduct({{10, 100, 1000}, {0, 1}});

void BM_Control_PutControl(benchmark::State& state) {
  vexmor::faust_t d = vexmor::faust_init(std::string(VEXMOR_BENCH_MODULE_DIR) + "/ctl100", bench::rate);
  if (!d) return state.SkipWithError("cannot load ctl100");
  faust::ControlRef r{};
  for (const auto& [p, ref] : control_map(pcontrols(vexmor::faust_info(d).ui)))
    if (p.ends_with("c5")) r = ref;
  const double vals[2] = {64.0 / 128, 65.0 / 128};
  std::size_t i = 0;
  for (auto _ : state) {
    put_control(r, vals[i++ & 1]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Control_PutControl);

}  // namespace
