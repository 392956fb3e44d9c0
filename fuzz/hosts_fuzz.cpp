// "fdsp~", "fsynth~" and "faust~" objects on the headless bridge under random messages, time,
// DSP blocks, deletion, module swaps and reloads.
#include <cstdint>

#include "support/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::Gen g(in);
  fuzz::World w(g, {fuzz::fdsp_cls, fuzz::fsynth_cls, fuzz::faust_cls});
  w.run();
  return 0;
}
