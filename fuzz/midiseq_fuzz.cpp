// "midiseq" objects playing a MIDI file made from the input, under random messages and time,
// with an "oscseq" following their start positions and a synth playing what they send.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/smf.h"
#include "support/world.h"
#include "support/special_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 2048);
  const std::vector<std::uint8_t> file = in.ConsumeBytes<std::uint8_t>(n);
  fuzz::Gen g(in);
  fuzz::World w(g, {fuzz::midiseq_cls, fuzz::midiseq_cls, fuzz::midiseq_cls, fuzz::oscseq_cls, fuzz::fsynth_cls});
  const fuzz::Bytes smf = fuzz::midi_file(file.data(), file.size());
  fuzz::write_file(w.dir + "/midi/in.mid", std::string(smf.begin(), smf.end()));
  // The first candidate of the search, ahead of the real file: something that is no regular
  // file, which the search passes over (the first byte picks it, without taking it from the input).
  fuzz::special_file(w.dir + "/in.mid", size ? data[0] : 0);
  w.create();
  w.run();
  return 0;
}
