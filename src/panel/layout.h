// Internal to the panel builder and its tests: panel values, layout steps and widgets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/faust.h"
#include "bridge/value.h"

namespace vexmor {

/// What every layout and widget step of one panel reads, fixed once per make_gui call.
struct panel_values {
  std::string instance;  ///< as the host was given it, not mangled
  int voices = 0;        ///< 0 for an effect
  int fn1 = 10;          ///< label font size
  int fn2 = 10;          ///< number-box font size
  int radio = 0;         ///< radio limit, 0 = none
  int wd = 0;            ///< wrapping width, 0 = none
  int ht = 0;            ///< wrapping height, 0 = none
  std::vector<std::string> exclude;
  bool fake_buttons = false;
  bool slider_nums = true;
};

/// The option (name, value) of one metadata entry "pd" => "name=value"; none for other keys.
std::optional<std::pair<std::string, std::string>> mkopt(const std::pair<std::string, std::string>& entry);
/// The panel values from the top element's metadata and the settings.
panel_values panel_values_of(const std::string& instance, int voices, const faust::Metadata& top);

/// What laying out one element yields: its far edges (spacing included) and its messages.
struct element_layout {
  double x = 0, y = 0;
  std::vector<brevane::Value> msgs;
};

/// One group being laid out: origin, next slot, largest edges so far, messages so far.
struct group_state {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<brevane::Value> msgs;
};

/// Lays out one item at a slot (make_group bound to a group's panel path).
using step_fn = std::function<element_layout(double x, double y, const faust::Item& item)>;

/// Lays out a group (tab groups as horizontal ones) or hands a control to add_widget.
element_layout make_group(const panel_values& pv, const std::string& path, double x, double y,
                          const faust::Item& e);
/// One item of a horizontal group, wrapping at pv.wd.
group_state hstep(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item);
/// One item of a vertical group, wrapping at pv.ht.
group_state vstep(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item);
/// Accepts r, placed at the slot, or starts a new row and places the item again.
group_state hbreak(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item,
                   element_layout r);
/// Accepts r, placed at the slot, or starts a new column and places the item again.
group_state vbreak(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item,
                   element_layout r);

/// The Pd objects of one control at (x, y) and its advance; (x, y, none) when it does not show.
element_layout add_widget(const panel_values& pv, const std::string& path, double x, double y,
                          const faust::Item& c);
/// Flag f of metadata m: set by "pd" => f, else d unless cleared by "pd" => "no-" f.
bool check_flag(bool d, const faust::Metadata& m, const std::string& f);
/// Whether an exclusion pattern of pv matches the control.
bool hidden(const panel_values& pv, const std::string& full_path, const std::string& label);
/// fnmatch of pattern against the full path (patterns with "/") or the label.
bool match_control(const std::string& full_path, const std::string& label, const std::string& pattern);
/// "empty" for the empty text, else the text.
std::string checkname(const std::string& s);
/// The width of a horizontal radio group of maximum n: (n + 1) cells of 15 plus 20.
double hradio_x(double n);
/// The height of a vertical radio group of maximum n.
double vradio_y(double n);
/// A panel path extended by a label: "/" label from the empty path; the path alone for an empty label.
std::string join2(const std::string& path, const std::string& label);

}  // namespace vexmor
