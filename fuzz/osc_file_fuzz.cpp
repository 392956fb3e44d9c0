// OSC sequence files over arbitrary text: a load either gives entries or its error lines, and
// whatever a load gives can be saved and loaded again with as many entries. Beside it, what is
// not a regular file (FIFO, directory, device, links) is neither read nor replaced.

#include <cstdint>
#include <filesystem>
#include <string>

#include "seq/osc_file.h"
#include "support/gen.h"
#include "support/headless.h"
#include "support/special_file.h"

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

  // The first byte picks something that is no regular file, where the file is searched first.
  const unsigned kind = size ? data[0] : 0;
  const std::string special = dir + "/sp.osc";
  fuzz::special_file(special, kind);
  headless::take_lines();
  if (!oscseq::osc_load("sp.osc").empty() || !headless::lines().empty()) fuzz::fail("a special file was read");
  const bool saved = oscseq::osc_save("sp.osc", l.seq);
  // Only nothing there, or a link to nowhere (whose target the save creates), may be saved.
  if (saved != (kind % 6 == 0 || kind % 6 == 4)) fuzz::fail("a save over a special file: " + headless::dump_lines());
  std::error_code ec;
  const auto st = std::filesystem::status(special, ec).type();
  if ((kind % 6 == 1 || kind % 6 == 5) && st != std::filesystem::file_type::fifo) fuzz::fail("a FIFO was replaced");
  if (kind % 6 == 2 && st != std::filesystem::file_type::directory) fuzz::fail("a directory was replaced");
  if (kind % 6 == 3 && !std::filesystem::is_symlink(special)) fuzz::fail("a link to a device was replaced");
  headless::reset();
  return 0;
}
