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

// Pd colour values of the panel's widgets.
inline constexpr int white = -262144;  ///< #FCFCFC: background of active controls
inline constexpr int gray = -233017;   ///< #E0E0E0: background of bar graphs and the record toggle
inline constexpr int black = -1;       ///< #000000: foreground and labels

// The room one widget takes, spacing included.
inline constexpr int button_x = 50, button_y = 30;    ///< button, checkbox, fake button
inline constexpr int nentry_x = 75, nentry_y = 30;    ///< number entry as a number box
inline constexpr int hslider_x = 150, hslider_y = 30; ///< horizontal slider or bar graph alone
inline constexpr int vslider_x = 50, vslider_y = 150; ///< vertical slider or bar graph alone

}  // namespace vexmor
