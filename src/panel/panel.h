// The control panel builder and control naming.
#pragma once

#include <string>
#include <vector>

#include "bridge/faust.h"
#include "bridge/value.h"

namespace vexmor {

/// The runs of ASCII letters and digits of s, joined by "-".
std::string mangle(const std::string& s);
/// The Pd send/receive name of a control: "instance:path" of the mangled parts, or the path
/// alone when the instance mangles to nothing. A leading "/" of the path makes no difference.
std::string control_sym(const std::string& instance, const std::string& path);

/// A panel: its width and height and the "obj" messages placing its GUI objects, each an
/// Apply{"obj", [x, y, class name, creation arguments...]}. (0, 0, none) when nothing shows.
struct panel_t {
  double w = 0;
  double h = 0;
  std::vector<brevane::Value> msgs;
};

/// Builds the panel of a UI description for an instance; voices > 0 marks a synth (its voice
/// controls and bar graphs are left out). Keeps no state, prints nothing.
panel_t make_gui(const std::string& instance, int voices, const faust::Item& ui);

}  // namespace vexmor
