// "oscseq" objects over an OSC sequence file made from the input, under random messages, time,
// MIDI Machine Control and saves, with host objects sending to "oscrecord" and taking "oscplay".
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/world.h"

namespace {

// Puts at `path` what the input's `kind` picks of what is not a regular file: nothing, a FIFO
// (an open would wait for a writer), a directory, a link to a device that never ends, a
// dangling link, a link to a FIFO. Whatever was there before goes first.
void special_file(const std::string& path, unsigned kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::remove_all(path + ".fifo", ec);
  fs::remove_all(path + ".nowhere", ec);  // what a save through the dangling link made
  switch (kind % 6) {
    case 1: mkfifo(path.c_str(), 0644); break;
    case 2: fs::create_directories(path, ec); break;
    case 3: fs::create_symlink("/dev/zero", path, ec); break;
    case 4: fs::create_symlink(path + ".nowhere", path, ec); break;
    case 5:
      mkfifo((path + ".fifo").c_str(), 0644);
      fs::create_symlink(path + ".fifo", path, ec);
      break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string file = in.ConsumeRandomLengthString(2048);
  fuzz::Gen g(in);
  fuzz::World w(g, {fuzz::oscseq_cls, fuzz::oscseq_cls, fuzz::oscseq_cls, fuzz::fdsp_cls});
  fuzz::write_file(w.dir + "/osc/in.osc", file);
  // The first candidate of the search, ahead of the real file: something that is no regular
  // file, which the search passes over (the first byte picks it, without taking it from the input).
  special_file(w.dir + "/in.osc", size ? data[0] : 0);
  w.create();
  w.run();
  return 0;
}
