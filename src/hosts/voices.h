// Voice allocation of a synth host: which voice plays which note.
// Pure bookkeeping: touches no DSP instance and sends nothing. After initvoc, no operation
// allocates memory (every list is reserved for the voice count), so notes cost no allocation.
#pragma once

#include <compare>
#include <optional>
#include <utility>
#include <vector>

namespace vexmor {

/// A sounding note: the channel of its `note` message and its note number.
struct voice_key {
  int chan = 0;
  int note = 0;
  friend auto operator<=>(const voice_key&, const voice_key&) = default;
};

/// A note number with the voice that plays it (what get_notes lists).
struct note_voice {
  int note = 0;
  int voice = 0;
  friend bool operator==(const note_voice&, const note_voice&) = default;
};

/// The allocation state. Every voice 0..n-1 is in exactly one of `used` and `free`; `notes`
/// has one entry per used voice, kept sorted by key.
struct voices {
  std::vector<std::pair<voice_key, int>> notes;  ///< key => voice, ascending keys
  std::vector<int> used;                         ///< oldest allocation first
  std::vector<int> free;                         ///< next to hand out first
};

/// The state of n voices: no note, every voice free in ascending order.
voices initvoc(int n);
/// The voice for a note-on: the key's own voice when it sounds, else the first free voice,
/// else the oldest used voice (stolen from its note). -1 only for a state of 0 voices.
int alloc(voices& s, voice_key k);
/// Frees the key's voice and returns it; no voice (and no change) when the key is not sounding.
std::optional<int> dealloc(voices& s, voice_key k);
/// Replaces `out` with the channel's sounding notes in key order. Allocates nothing when `out`
/// has room for the voice count.
void get_notes(const voices& s, int chan, std::vector<note_voice>& out);

}  // namespace vexmor
