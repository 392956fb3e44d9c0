// "oscseq": records timed control messages in takes, merges them into its sequence, saves and
// loads it as an OSC sequence file, plays it back, and follows "start" and MIDI Machine Control.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/brevane.h"

namespace oscseq {

/// The sequence file of a creation: the second argument when it is a symbol (".osc" added) or a
/// non-empty text, else the first one as a symbol (".osc" added) or a text (extension made
/// ".osc"), else "".
std::string file_name(const brevane::List& args);

/// The creation function: one or two arguments (no result for any other count); listens on
/// "start" and "sysex" and returns the message handler.
std::optional<brevane::Object> oscseq(const brevane::List& args);

/// The bytes of a System Exclusive list as integers (fractions dropped); none when an element is
/// not a finite number within 32 bits.
std::optional<std::vector<std::int64_t>> sysex_bytes(std::span<const brevane::Value> items);

/// The position in ms of an MMC locate's time code, read at 30 frames and 100 subframes per
/// second; the frame-rate bits of the hours byte are ignored.
double locate_ms(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                 std::int64_t subframes);

}  // namespace oscseq

namespace vexmor {
/// The creation function of "oscseq" (variable arguments), for the class table.
brevane::Creator oscseq_creator();
}  // namespace vexmor
