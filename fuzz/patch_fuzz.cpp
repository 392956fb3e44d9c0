// All five classes in one patch: a MIDI file and an OSC file made from the input, "midiseq"
// playing into the hosts, the hosts recording into "oscseq", "oscseq" playing back into them.
#include <cstdint>
#include <string>

#include "support/smf.h"
#include "support/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 1024);
  const std::vector<std::uint8_t> midi = in.ConsumeBytes<std::uint8_t>(n);
  const std::string osc = in.ConsumeRandomLengthString(1024);
  fuzz::Gen g(in);
  fuzz::World w(g, {fuzz::faust_cls, fuzz::fdsp_cls, fuzz::fsynth_cls, fuzz::midiseq_cls, fuzz::oscseq_cls});
  const fuzz::Bytes smf = fuzz::midi_file(midi.data(), midi.size());
  fuzz::write_file(w.dir + "/midi/in.mid", std::string(smf.begin(), smf.end()));
  fuzz::write_file(w.dir + "/osc/in.osc", osc);
  w.run();
  return 0;
}
