// The MIDI file reader and the conversion of "midiseq" over arbitrary bytes: the reader either
// refuses a file or gives well-formed events, and the conversion of whatever it accepts never
// fails. What is not a regular file (FIFO, directory, device, links) is refused, at once.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/midifile.h"
#include "core/error.h"
#include "seq/midiseq_convert.h"
#include "support/gen.h"
#include "support/smf.h"
#include "support/special_file.h"

namespace {

using fuzz::Bytes;


void check_file(const midifile::File& f) {
  const midifile::Info info = midifile::info(f);
  if (info.resolution <= 0) fuzz::fail("resolution not above 0");
  if (info.ntracks != static_cast<int>(midifile::get_tracks(f).size())) fuzz::fail("ntracks differs from tracks");
  for (const midifile::Track& t : midifile::get_tracks(f)) {
    // Restarts for each track, since ticks are only compared within one. Starting from 0 also
    // refuses a negative first tick.
    std::int64_t last = 0;
    for (const midifile::Event& e : t) {
      if (e.tick < last) fuzz::fail("ticks decrease within a track");
      last = e.tick;
      if (e.bytes.empty()) fuzz::fail("event without bytes");
      const int s = e.bytes[0];
      if (s == 0xFF) {
        if (e.bytes.size() < 2) fuzz::fail("meta event without type");
      } else if (s == 0xF0 || s == 0xF7) {
      } else {
        // Meta and 0xF0/0xF7 events were taken out above, so what remains must be a channel
        // message; 0xF1 to 0xFE fail here.
        if (s < 0x80 || s > 0xEF) fuzz::fail("status out of range");
        // Channel events have a fixed width: status, two data values and a closing 0. The size is
        // tested first so that the indexing stays in range.
        if (e.bytes.size() != 4 || e.bytes[3] != 0) fuzz::fail("channel event not four integers");
        if (e.bytes[1] < 0 || e.bytes[1] > 127 || e.bytes[2] < 0 || e.bytes[2] > 127) fuzz::fail("data byte");
        // Program change and channel pressure carry one data byte, so the second slot must be 0:
        // 0xC3 with program 5 is C3 05 00 00.
        if (((s & 0xF0) == 0xC0 || (s & 0xF0) == 0xD0) && e.bytes[2] != 0) fuzz::fail("one-byte event");
      }
      // Covers meta and 0xF0/0xF7 payloads too, which the branches above leave unchecked.
      for (int b : e.bytes)
        if (b < 0 || b > 255) fuzz::fail("byte out of range");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file = fuzz::midi_file(data, size);
  std::unique_ptr<midifile::File> f = midifile::parse(file);
  if (f) check_file(*f);

  // The same bytes through the file and the conversion of "midiseq".
  const std::string path = fuzz::scratch_dir() + "/in.mid";
  fuzz::write_file(path, std::string(file.begin(), file.end()));
  std::optional<midiseq::TimedEvents> events = midiseq::load(path);
  if (events.has_value() != (f != nullptr)) fuzz::fail("load and parse disagree");
  // Through a link the same file loads; what is no regular file does not.
  const std::string special = fuzz::scratch_dir() + "/sp.mid";
  fuzz::special_file(special, size ? data[0] : 0);
  if (midifile::load(special)) fuzz::fail("a special file loaded");
  std::error_code ec;
  std::filesystem::remove(special, ec);
  std::filesystem::create_symlink(path, special, ec);
  if (midifile::load(special).operator bool() != (f != nullptr)) fuzz::fail("a link loads otherwise");
  if (!events) return 0;
  std::int64_t last = 0;
  for (const midiseq::TimedEvent& e : *events) {
    if (!midiseq::not_meta(e)) fuzz::fail("meta event left after load");
    if (e.ms < last) fuzz::fail("times decrease after the merge");
    last = e.ms;
  }
  try {
    midiseq::Sequence seq = midiseq::decode(*events);
    for (const midiseq::Entry& e : seq)
      if (e.delta < 0) fuzz::fail("negative delta");
  } catch (const vexmor::failure&) {
    fuzz::fail("decode refused events the reader gave");
  }
  return 0;
}
