// The cost of the module itself: one faust_compute per 64-sample block, no host around it.
// These are the denominators of the host overhead figures (host_bench has the same cases
// side by side with the hosts, for ratios measured in one run).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "core/dsp.h"

namespace {

using brevane::Buffer;

void set_control(const vexmor::faust_t& d, const std::string& path, double v) {
  for (const auto& [p, r] : control_map(pcontrols(vexmor::faust_info(d).ui)))
    if (p == path || p.ends_with("/" + path)) put_control(r, v);
}

void BM_RawCompute(benchmark::State& state, const std::string& module, bool note_on) {
  vexmor::faust_t d = vexmor::faust_init(module, bench::rate);
  if (!d) {
    state.SkipWithError(("cannot load " + module).c_str());
    return;
  }
  const auto info = vexmor::faust_info(d);
  if (note_on) {
    set_control(d, "freq", 440.0);
    set_control(d, "gain", 0.5);
    set_control(d, "gate", 1.0);
  }
  Buffer in = bench::noise_block(info.inputs);
  Buffer out(info.outputs, bench::block);
  for (auto _ : state) {
    faust::faust_compute(d.get(), in.m, out.m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bench::block);
  state.counters["inputs"] = info.inputs;
  state.counters["outputs"] = info.outputs;
}

BENCHMARK_CAPTURE(BM_RawCompute, freeverb, bench::module_path("freeverb"), false);
BENCHMARK_CAPTURE(BM_RawCompute, organ, bench::module_path("organ"), true);
BENCHMARK_CAPTURE(BM_RawCompute, gain, bench::module_path("gain"), false);
BENCHMARK_CAPTURE(BM_RawCompute, xfade, std::string(VEXMOR_EXTRA_DIR) + "/lib/xfade", false);
// Variants beside the shipped modules (bench/CMakeLists.txt).
BENCHMARK_CAPTURE(BM_RawCompute, xfade_step, std::string(VEXMOR_BENCH_MODULE_DIR) + "/xfade_step", false);
BENCHMARK_CAPTURE(BM_RawCompute, freeverb_float_io, std::string(VEXMOR_BENCH_MODULE_DIR) + "/freeverb_float_io",
                  false);

}  // namespace
