// OSC sequence files over arbitrary text: a load either gives entries or its error lines, and
// whatever a load gives can be saved and loaded again with as many entries.
#include <cstdint>
#include <string>

#include "seq/osc_file.h"
#include "support/gen.h"
#include "support/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  headless::reset();
  const std::string dir = fuzz::scratch_dir();
  headless::set_patchdir(dir);
  fuzz::write_file(dir + "/osc/in.osc", std::string(reinterpret_cast<const char*>(data), size));

  oscseq::Loaded l = oscseq::load_reporting("in.osc", dir + "/osc/in.osc");
  const auto lines = headless::take_lines();
  if (l.loaded) {
    if (!lines.empty()) fuzz::fail("a successful load printed");
  } else {
    if (lines.empty() || !lines[0].error || lines[0].text != "oscseq: error loading " + dir + "/osc/in.osc")
      fuzz::fail("a failed load without its error line");
    if (!l.seq.empty()) fuzz::fail("a failed load gave entries");
    return 0;
  }
  for (const oscseq::Entry& e : l.seq) {
    const brevane::Apply* a = brevane::as_apply(e.msg);
    if (!a || a->head.empty() || a->args.size() != 1 || !brevane::is_double(a->args[0]))
      fuzz::fail("an entry that is not an address with one number");
  }

  if (!oscseq::osc_save("out.osc", l.seq)) fuzz::fail("saving a loaded sequence failed");
  oscseq::Loaded again = oscseq::load_reporting("out.osc", dir + "/osc/out.osc");
  if (!again.loaded) fuzz::fail("a saved file does not load: " + headless::dump_lines());
  if (again.seq.size() != l.seq.size()) fuzz::fail("a saved file loads with another number of entries");
  headless::reset();
  return 0;
}
