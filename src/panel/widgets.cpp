// The Pd GUI objects of single controls, control flags and exclusion by pattern.
#include <fnmatch.h>

#include "panel/layout.h"
#include "panel/panel.h"

namespace vexmor {

namespace {

using brevane::Value;
using faust::Kind;

// Creation arguments: every number becomes a Pd float, every text a symbol.
Value arg(double d) { return Value(d); }
Value arg(int i) { return Value(static_cast<double>(i)); }
Value arg(const std::string& s) { return brevane::symbol(s); }

// The fold appends the arguments in the order written, after position and class name. Pd reads
// creation arguments by position, so one dropped or swapped shifts the meaning of those behind it.
template <class... A>
Value obj(double x, double y, const char* cls, const A&... a) {
  brevane::List l{Value(x), Value(y), brevane::symbol(cls)};
  (l.push_back(arg(a)), ...);
  return brevane::apply("obj", std::move(l));
}

// The names and sizes that every object of one widget shares.
struct widget {
  double x, y;
  // Slider and number box of one control share this name, so moving one updates the other.
  std::string s;  // send and receive name
  std::string l;  // label
  // f2 goes to the number box, f1 to the other objects.
  int f1, f2;
};

Value bng(const widget& w) {
  return obj(w.x, w.y, "bng", 15, 250, 50, 0, w.s, w.s, w.l, 0, -6, 0, w.f1, white, black, black);
}
Value tgl(const widget& w) {
  return obj(w.x, w.y, "tgl", 15, 0, w.s, w.s, w.l, 0, -6, 0, w.f1, white, black, black, 0, 1);
}
Value radio(const widget& w, const char* cls, double n) {
  return obj(w.x, w.y, cls, 15, 1, 0, n, w.s, w.s, w.l, 0, -6, 0, w.f1, white, black, black, 0);
}
// Takes its own position and label because it also serves as companion to a slider, placed beside
// or below it.
Value nbx(const widget& w, double x, double y, const std::string& label, double min, double max, int bg) {
  return obj(x, y, "nbx", 5, 14, min, max, 0, 0, w.s, w.s, label, 0, -6, 0, w.f2, bg, black, black, 256);
}
Value hsl(const widget& w, double min, double max, int bg) {
  return obj(w.x, w.y, "hsl", 128, 15, min, max, 0, 0, w.s, w.s, w.l, -2, -6, 0, w.f1, bg, black, black, 0, 1);
}
Value vsl(const widget& w, double min, double max, int bg) {
  return obj(w.x, w.y, "vsl", 15, 128, min, max, 0, 0, w.s, w.s, w.l, 0, -8, 0, w.f1, bg, black, black, 0, 1);
}

// The first two values returned are the right and bottom edges, not a size. With x = 10 and a
// number box, the box sits at 160 and the right edge is 235.
element_layout horizontal(const widget& w, double min, double max, bool num, int bg) {
  if (!num) return {w.x + hslider_x, w.y + hslider_y, {hsl(w, min, max, bg)}};
  return {w.x + hslider_x + nentry_x, w.y + hslider_y,
          {hsl(w, min, max, bg), nbx(w, w.x + hslider_x, w.y, "empty", min, max, bg)}};
}

// The number box is wider than the slider, so it sets the width. With y = 0 it starts at 140 and
// the bottom edge is 180.
element_layout vertical(const widget& w, double min, double max, bool num, int bg) {
  if (!num) return {w.x + vslider_x, w.y + vslider_y, {vsl(w, min, max, bg)}};
  return {w.x + nentry_x, w.y + vslider_y + 30,
          {vsl(w, min, max, bg), nbx(w, w.x, w.y + 140, "empty", min, max, bg)}};
}

bool voice_label(const std::string& l) { return l == "freq" || l == "gain" || l == "gate"; }

}  // namespace

// Metadata under the key "pd" overrides the default d: f switches on, "no-" + f switches off, and
// f wins when both are present, whatever their order.
bool check_flag(bool d, const faust::Metadata& m, const std::string& f) {
  bool on = false, off = false;
  for (const auto& [key, value] : m) {
    if (key != "pd") continue;
    if (value == f) on = true;
    if (value == "no-" + f) off = true;
  }
  return on || (d && !off);
}

bool match_control(const std::string& full_path, const std::string& label, const std::string& pattern) {
  // A pattern with a slash is tested against the full path, one without against the label: "gain"
  // hits that label in any group, "/organ/gain" a single path.
  const std::string& subject = pattern.find('/') != std::string::npos ? full_path : label;
  return fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
}

bool hidden(const panel_values& pv, const std::string& full_path, const std::string& label) {
  for (const std::string& pattern : pv.exclude)
    if (match_control(full_path, label, pattern)) return true;
  return false;
}

// Pd writes a missing label as "empty"; a label such as "+/-" mangles to nothing and ends up here.
std::string checkname(const std::string& s) { return s.empty() ? "empty" : s; }

// Takes the maximum, not the cell count: a maximum of 3 means 4 cells of 15 plus 20 spacing, 80 in
// total.
double hradio_x(double n) { return (n + 1) * 15 + 20; }
double vradio_y(double n) { return (n + 1) * 15 + 20; }

std::string join2(const std::string& path, const std::string& label) {
  // With both parts empty the result is "/".
  if (path.empty()) return "/" + label;
  if (label.empty()) return path;
  return path + "/" + label;
}

element_layout add_widget(const panel_values& pv, const std::string& path, double x, double y,
                          const faust::Item& c) {
  if (faust::is_group(c.kind)) return {x, y, {}};
  const std::string& l = c.label;
  const std::string full = join2(path, l);
  // Exclusion is just the default here: "no-hidden" in the metadata brings an excluded control
  // back. Returning x and y unchanged with no messages means the control takes no room.
  if (check_flag(hidden(pv, full, l), c.meta, "hidden")) return {x, y, {}};
  // A synth drives its voice controls by notes and reports no bar graphs.
  if (pv.voices > 0 && (faust::is_bargraph(c.kind) || voice_label(l))) return {x, y, {}};

  const widget w{x, y, control_sym(pv.instance, full), checkname(mangle(l)), pv.fn1, pv.fn2};
  // Metadata can override the size limit but not the conditions on min and step, since a radio
  // sends whole cell numbers from 0. With pv.radio = 8, a maximum of 7 becomes a radio by default
  // and 8 stays a slider.
  const bool as_radio = faust::is_slider_like(c.kind) && c.min == 0 && c.step == 1 &&
                        check_flag(pv.radio > 0 && c.max < pv.radio, c.meta, "radio-slider");
  // The cells run from 0 to the maximum inclusive, hence one more.
  const double n = c.max + 1;

  switch (c.kind) {
    case Kind::button:
      if (check_flag(pv.fake_buttons, c.meta, "fake-button")) return {x + button_x, y + button_y, {tgl(w)}};
      return {x + button_x, y + button_y, {bng(w)}};
    case Kind::checkbox:
      return {x + button_x, y + button_y, {tgl(w)}};
    case Kind::nentry:
      if (as_radio) return {x + hradio_x(c.max), y + 30, {radio(w, "hradio", n)}};
      return {x + nentry_x, y + nentry_y, {nbx(w, x, y, w.l, c.min, c.max, white)}};
    case Kind::hslider:
      if (as_radio) return {x + hradio_x(c.max), y + 30, {radio(w, "hradio", n)}};
      return horizontal(w, c.min, c.max, check_flag(pv.slider_nums, c.meta, "slider-num"), white);
    case Kind::vslider:
      if (as_radio) return {x + 50, y + vradio_y(c.max), {radio(w, "vradio", n)}};
      return vertical(w, c.min, c.max, check_flag(pv.slider_nums, c.meta, "slider-num"), white);
    case Kind::hbargraph:
      // Bar graphs follow the panel setting alone; "slider-num" metadata is not consulted for
      // them.
      return horizontal(w, c.min, c.max, pv.slider_nums, gray);
    case Kind::vbargraph:
      return vertical(w, c.min, c.max, pv.slider_nums, gray);
    default:
      return {x, y, {}};
  }
}

}  // namespace vexmor
