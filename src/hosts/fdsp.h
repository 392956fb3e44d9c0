// The effect host "fdsp~": one DSP instance as an effect, with a bypass crossfade per outlet.
#pragma once

#include <optional>

#include "bridge/brevane.h"

namespace vexmor {

/// Creates an effect host from (DSP name, instance name, MIDI channel): the signal object, or
/// the inert object after a printed error; nothing (and no line) when the channel is not an
/// integer. "faust~" calls it for modules without voices.
std::optional<brevane::Object> fdsp_dsp(const brevane::Value& name, const brevane::Value& instance,
                                        const brevane::Value& chan);
/// The creation function of "fdsp~" with its arity (three arguments), for the class table.
brevane::Creator fdsp_creator();

}  // namespace vexmor
