// Conversion between MIDI values 0..127 and control values.
#pragma once

#include "bridge/value.h"
#include "core/dsp.h"

namespace vexmor {

/// A control's kind with its arguments (see control_args).
struct ctrl_descr {
  faust::Kind kind = faust::Kind::button;
  control_args_t args;
};

inline ctrl_descr descr_of(const faust::Item& x) { return {x.kind, control_args(x)}; }

/// A MIDI value mapped into the control's range (127 gives max exactly), rounded to its step.
double map_ctrl(const ctrl_descr& d, double midi_value);
/// A control value mapped back to a MIDI value 0..127.
int rmap_ctrl(const ctrl_descr& d, double x);
/// Whether two control values count as the same (relative tolerance 0.00001); two empty
/// tuples are the same, the empty tuple and a number are not.
bool eq_ctrl(const brevane::Value& x, const brevane::Value& y);

}  // namespace vexmor
