// Recording and merging a take: time per event should stay flat as the sizes grow tenfold.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pdloader/classes.h"
#include "seq/seqops.h"
#include "support/headless.h"

using brevane::apply;
using namespace oscseq;

namespace {

// n entries, one every 10 ms from 10.
Sequence every_10ms(int n) {
  Sequence s;
  s.reserve(n);
  for (int i = 0; i < n; ++i) s.push_back({10.0, apply("/fx:gain", {i * 0.001})});
  return s;
}

// A take of n messages merged into a sequence of n entries, interleaved with it.
void BM_MergeTake(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Sequence seq = every_10ms(n);
  std::vector<Timed> take;
  take.reserve(n);
  for (int i = 0; i < n; ++i) take.push_back({1000.0 + 5 + 10.0 * i, apply("/fx:freq", {440.0})});
  for (auto _ : state) {
    Sequence merged = merge_take(seq, 0.0, 1000.0, take);
    benchmark::DoNotOptimize(merged.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_MergeTake)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole object: play a loaded sequence of n entries while recording n messages over it,
// then stop, which merges the take.
void BM_RecordOverPlayback(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  char tmpl[] = "/tmp/oscseq-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/osc");
  if (std::FILE* f = std::fopen((dir + "/osc/base.osc").c_str(), "w")) {
    for (int i = 0; i < n; ++i) std::fprintf(f, "10 /fx:gain %g\n", i * 0.001);
    std::fclose(f);
  }
  const brevane::Value rec = apply("/fx:freq", {440.0});
  for (auto _ : state) {
    state.PauseTiming();
    headless::reset();
    headless::set_patchdir(dir);
    headless::ObjectId id = headless::create_with(vexmor::oscseq_creator(), {brevane::name("base")});
    headless::send_inlet(id, apply("record", {1.0}));
    state.ResumeTiming();
    headless::send_inlet(id, apply("start", {5.0}));
    for (int i = 0; i < n; ++i) {
      headless::advance(10);
      headless::send_inlet(id, rec);
      if (i % 1024 == 0) headless::take_outlet(id);
    }
    headless::send_inlet(id, brevane::name("stop"));
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordOverPlayback)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
