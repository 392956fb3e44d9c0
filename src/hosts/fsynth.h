// "fsynth~": a polyphonic synth host, one DSP instance per voice, played by `note` and `bend`.
#pragma once

#include <optional>
#include <string>

#include "bridge/brevane.h"

namespace vexmor {

/// The last component of a control path (the whole path when it has no "/").
std::string basename(const std::string& path);
/// Whether a control path names a voice control: its last component is "freq", "gain" or "gate".
bool is_voice_control(const std::string& path);
/// The frequency in Hz of a (fractional) MIDI note number: 440 * 2^((x - 69) / 12).
double midicps(double x);

/// The creation of "fsynth~" (dsp-name, instance-name, channel, voices). No result when the
/// channel or the voice count is not an integer; the inert object after an error (printed once).
std::optional<brevane::Object> fsynth_dsp(const brevane::Value& name, const brevane::Value& instance,
                                          const brevane::Value& chan, const brevane::Value& voices);

/// The creation function of "fsynth~" with its arity (four arguments), for the class table.
brevane::Creator fsynth_creator();

}  // namespace vexmor
