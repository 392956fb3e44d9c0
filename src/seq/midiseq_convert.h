// MIDI file conversion for "midiseq": a Standard MIDI File turned once, at creation, into a
// sequence of (delta ms, MIDI message) entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/midifile.h"
#include "bridge/value.h"

namespace midiseq {

/// An event at a whole number of milliseconds from the start of the file.
struct TimedEvent {
  std::int64_t ms = 0;
  midifile::Bytes bytes;
  friend bool operator==(const TimedEvent&, const TimedEvent&) = default;
};
using TimedEvents = std::vector<TimedEvent>;

/// One sequence entry: whole milliseconds since the entry before, and a channel event (status,
/// two data bytes) that becomes its MIDI message when it is played: 16 bytes an entry, where a
/// message held ready would take hundreds.
struct Entry {
  std::int64_t delta = 0;
  std::uint8_t status = 0x90;
  std::uint8_t d1 = 0;
  std::uint8_t d2 = 0;
  /// The MIDI message (`note`, `polytouch`, `ctl`, `pgm`, `touch`, `bend`, channel 1..16 last).
  brevane::Value message() const;
  friend bool operator==(const Entry&, const Entry&) = default;
};
using Sequence = std::vector<Entry>;

/// The tempo state of the metrical conversion: microseconds per quarter note, and the tick
/// and the millisecond value of the reference point.
struct Tempo {
  double tempo = 500000;
  std::int64_t t0 = 0;
  std::int64_t ms0 = 0;
};

/// The file's tracks merged, converted to milliseconds and without meta events; none when the
/// file cannot be read.
std::optional<TimedEvents> load(const std::string& path);

/// Two-way merge by tick; on equal ticks the events of `sofar` come first.
midifile::Track mix(const midifile::Track& sofar, const midifile::Track& track);
/// Ticks of d per second as milliseconds (taken unchanged when d is 1000).
TimedEvents convert_smpte(double d, const midifile::Track& events);
/// Ticks as milliseconds at the file's tempo changes, each event measured from the rounded
/// time of the one before (so rounding accumulates, as players of these files expect).
TimedEvents convert_ppqn(int ppqn, Tempo state, const midifile::Track& events);
/// Whether an event is not a meta event.
bool not_meta(const TimedEvent& e);

/// Whether an event is not a system event (its first byte is not 0xF0..0xFF).
bool valid(const TimedEvent& e);
/// The sequence: system events dropped, the first remaining entry at delta 0, every channel
/// event as a MIDI message. Throws vexmor::failure with an empty text (inert object, no line)
/// on an event that is not a channel event.
Sequence decode(const TimedEvents& events);
/// One channel event as a MIDI message (`note`, `polytouch`, `ctl`, `pgm`, `touch`, `bend`,
/// channel 1..16 last). Throws as decode does.
brevane::Value decode(const midifile::Bytes& bytes);

}  // namespace midiseq
