// Building a panel from a large UI description: the time per control should stay flat as
// the number of controls grows tenfold.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/faust.h"
#include "panel/panel.h"

namespace {

using faust::Item;
using faust::Kind;

Item control(Kind k, int i) {
  Item c;
  c.kind = k;
  c.label = std::to_string(i);
  c.label.insert(0, 1, 'c');
  c.init = 0.5;
  c.min = 0;
  c.max = 1;
  c.step = 0.01;
  return c;
}

Item group(Kind k, std::string label) {
  Item g;
  g.kind = k;
  g.label = std::move(label);
  return g;
}

// n controls (a multiple of 100) three groups deep: a vertical top group of n / 100
// horizontal groups, each of ten vertical groups of ten controls of every kind.
Item synthetic_ui(int n) {
  static constexpr Kind kinds[] = {Kind::hslider, Kind::vslider, Kind::nentry,   Kind::button,    Kind::checkbox,
                                   Kind::hslider, Kind::nentry,  Kind::checkbox, Kind::hbargraph, Kind::vbargraph};
  Item top = group(Kind::vgroup, "synthetic");
  int i = 0;
  for (int a = 0; a < n / 100; ++a) {
    Item h = group(Kind::hgroup, std::string("bank").append(std::to_string(a)));
    for (int b = 0; b < 10; ++b) {
      Item v = group(Kind::vgroup, std::string("strip").append(std::to_string(b)));
      for (int c = 0; c < 10; ++c, ++i) v.items.push_back(control(kinds[c], i));
      h.items.push_back(std::move(v));
    }
    top.items.push_back(std::move(h));
  }
  return top;
}

void BM_MakeGui(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Item ui = synthetic_ui(n);
  std::size_t objs = 0;
  for (auto _ : state) {
    vexmor::panel_t p = vexmor::make_gui("bench", 0, ui);
    objs = p.msgs.size();
    benchmark::DoNotOptimize(p.msgs.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["controls"] = n;
  state.counters["objects"] = static_cast<double>(objs);
  state.counters["per_control"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_MakeGui)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
