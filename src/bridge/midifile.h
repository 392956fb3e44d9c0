// The MIDI file library (platform/midifile) as the library sees it: a Standard MIDI File read
// whole into its header information and its tracks of timed events.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace midifile {

/// Header information of a file.
struct Info {
  int format = 0;      ///< 0, 1 or 2 as the file says (not checked)
  int division = 0;    ///< SMPTE frames per second when above 0; 0 for metrical timing
  int resolution = 0;  ///< ticks per frame (SMPTE) or per quarter note (metrical); above 0
  int ntracks = 0;     ///< tracks read
};

/// One event at an absolute tick (counted from the start of the file).
/// Channel events are exactly four integers: status (kind and channel), data 1, data 2 (0 for
/// the one-data-byte kinds 0xC0 and 0xD0) and 0; running status is resolved. Meta events are
/// 255, type, then the data bytes without the length. System exclusive events are 240 (or 247
/// for an escape) followed by their data bytes as stored, without the length.
struct Event {
  std::int64_t tick = 0;
  std::vector<int> bytes;
};

/// A track's events in file order, which is non-decreasing tick order.
using Track = std::vector<Event>;

/// A file read.
struct File {
  Info info;
  std::vector<Track> tracks;
};

/// Reads and parses a whole file; nullptr when it cannot be opened or read, or when it is not
/// a complete, well-formed Standard MIDI File. Never prints.
std::unique_ptr<File> load(const std::string& path);
/// Parses the bytes of a file, as load does; nullptr on any fault. Never reads outside `data`.
std::unique_ptr<File> parse(std::span<const unsigned char> data);
/// The header information of a file read.
Info info(const File& f);
/// The tracks of a file read, in file order.
const std::vector<Track>& get_tracks(const File& f);

}  // namespace midifile
