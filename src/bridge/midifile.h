// The MIDI file library (platform/midifile) as the library sees it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace midifile {

/// Header information of a Standard MIDI File.
struct Info {
  int format = 0;        // 0, 1 or 2
  int ntracks = 0;
  bool smpte = false;    // SMPTE timing: fps frames per second, ticks_per_frame ticks each
  int ppqn = 0;          // metrical timing: ticks per quarter note (when !smpte)
  int fps = 0;
  int ticks_per_frame = 0;
};

/// One event at an absolute tick. Channel events are four integers (status with its channel,
/// data1, data2, and 0 for two-byte messages: see midifile.cpp), running status resolved; meta
/// events are 255, type, then the data bytes without a length; system exclusive starts with 240.
struct Event {
  long tick = 0;
  std::vector<int> bytes;
};

using Track = std::vector<Event>;

/// A loaded file (opaque).
struct File;

/// Reads a whole file; nullopt-like nullptr when it is missing, truncated or not a MIDI file.
/// Never prints.
File* load(const std::string& path);
void release(File* f);
Info info(const File* f);
/// Every track's events in tick order.
std::vector<Track> get_tracks(const File* f);

}  // namespace midifile
