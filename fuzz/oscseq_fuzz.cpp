// "oscseq" objects over an OSC sequence file made from the input, under random messages, time,
// MIDI Machine Control and saves, with host objects sending to "oscrecord" and taking "oscplay".

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/world.h"
#include "support/special_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string file = in.ConsumeRandomLengthString(2048);
  fuzz::Gen g(in);
  fuzz::World w(g, {fuzz::oscseq_cls, fuzz::oscseq_cls, fuzz::oscseq_cls, fuzz::fdsp_cls});
  fuzz::write_file(w.dir + "/osc/in.osc", file);
  // The first candidate of the search, ahead of the real file: something that is no regular
  // file, which the search passes over (the first byte picks it, without taking it from the input).
  fuzz::special_file(w.dir + "/in.osc", size ? data[0] : 0);
  w.create();
  w.run();
  return 0;
}
