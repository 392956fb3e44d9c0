// "oscseq" objects over an OSC sequence file made from the input, under random messages, time,
// MIDI Machine Control and saves, with host objects sending to "oscrecord" and taking "oscplay".
#include <cstdint>
#include <string>

#include "support/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string file = in.ConsumeRandomLengthString(2048);
  fuzz::Gen g(in);
  fuzz::World w(g, {fuzz::oscseq_cls, fuzz::oscseq_cls, fuzz::oscseq_cls, fuzz::fdsp_cls});
  fuzz::write_file(w.dir + "/osc/in.osc", file);
  w.create();
  w.run();
  return 0;
}
