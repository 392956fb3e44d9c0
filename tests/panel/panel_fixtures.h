// Small builders for UI descriptions and expected "obj" messages, shared by the panel tests.
#pragma once

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/faust.h"
#include "bridge/value.h"
#include "core/settings.h"

namespace panel_fixtures {

using faust::Item;
using faust::Kind;
using faust::Metadata;

// Range fields keep whatever Item sets by default, as a group has no value of its own. Taking the
// items by value lets a test nest builder calls inside a braced list.
inline Item group(Kind k, std::string label, std::vector<Item> items, Metadata meta = {}) {
  Item g;
  g.kind = k;
  g.label = std::move(label);
  g.items = std::move(items);
  g.meta = std::move(meta);
  return g;
}
inline Item hgroup(std::string l, std::vector<Item> items, Metadata m = {}) { return group(Kind::hgroup, std::move(l), std::move(items), std::move(m)); }
inline Item vgroup(std::string l, std::vector<Item> items, Metadata m = {}) { return group(Kind::vgroup, std::move(l), std::move(items), std::move(m)); }
inline Item tgroup(std::string l, std::vector<Item> items, Metadata m = {}) { return group(Kind::tgroup, std::move(l), std::move(items), std::move(m)); }

// The numbers come in Faust's own order: init, min, max, step. The items list stays empty, so only
// the kind tells how the range is to be read.
inline Item control(Kind k, std::string label, double init, double min, double max, double step, Metadata meta = {}) {
  Item c;
  c.kind = k;
  c.label = std::move(label);
  c.meta = std::move(meta);
  c.init = init;
  c.min = min;
  c.max = max;
  c.step = step;
  return c;
}
// A button is given the range 0 to 1 in steps of 1, starting at 0, the same as a checkbox; only
// the kind separates them.
inline Item button(std::string l, Metadata m = {}) { return control(Kind::button, std::move(l), 0, 0, 1, 1, std::move(m)); }
inline Item checkbox(std::string l, Metadata m = {}) { return control(Kind::checkbox, std::move(l), 0, 0, 1, 1, std::move(m)); }
inline Item hslider(std::string l, double i, double lo, double hi, double st, Metadata m = {}) { return control(Kind::hslider, std::move(l), i, lo, hi, st, std::move(m)); }
inline Item vslider(std::string l, double i, double lo, double hi, double st, Metadata m = {}) { return control(Kind::vslider, std::move(l), i, lo, hi, st, std::move(m)); }
inline Item nentry(std::string l, double i, double lo, double hi, double st, Metadata m = {}) { return control(Kind::nentry, std::move(l), i, lo, hi, st, std::move(m)); }
// A bargraph shows a value and takes none, so init and step are filled with 0, even where 0 lies
// outside lo to hi.
inline Item hbargraph(std::string l, double lo, double hi, Metadata m = {}) { return control(Kind::hbargraph, std::move(l), 0, lo, hi, 0, std::move(m)); }
inline Item vbargraph(std::string l, double lo, double hi, Metadata m = {}) { return control(Kind::vbargraph, std::move(l), 0, lo, hi, 0, std::move(m)); }

/// An "obj" message written as Pd would read it: "10 30 hsl 128 ..." (numbers become doubles,
/// every other word a symbol).
inline brevane::Value obj(const std::string& line) {
  // Words split at white space, so a symbol with a space in it, or an empty one, cannot be written
  // in a line.
  std::istringstream in(line);
  brevane::List args;
  for (std::string word; in >> word;) {
    char* end = nullptr;
    double d = std::strtod(word.c_str(), &end);
    // strtod leaves end at the first character it could not use, so a word counts as a number only
    // if it was used up: "5.5" becomes a double, "i:g/b" a symbol. Words strtod knows, such as
    // "inf", become numbers too.
    args.emplace_back(end && *end == '\0' ? brevane::Value(d) : brevane::symbol(word));
  }
  return brevane::apply("obj", std::move(args));
}

// Keeps the order of the lines, since the result is compared with a layout's messages element by
// element.
inline std::vector<brevane::Value> objs(const std::vector<std::string>& lines) {
  std::vector<brevane::Value> out;
  for (const auto& l : lines) out.push_back(obj(l));
  return out;
}

/// The panel settings, put back after each test that changes them.
struct saved_settings {
  // The initializers copy the globals at construction, so declare the object before the test
  // changes a setting.
  int fn1 = vexmor::fn1, fn2 = vexmor::fn2, width = vexmor::width, height = vexmor::height;
  int radio = vexmor::radio_sliders;
  bool fake = vexmor::fake_buttons_flag, nums = vexmor::slider_nums_flag;
  // Runs on leaving the scope, also when a failed ASSERT returns early, so later tests do not
  // inherit the changes.
  ~saved_settings() {
    vexmor::fn1 = fn1;
    vexmor::fn2 = fn2;
    vexmor::width = width;
    vexmor::height = height;
    vexmor::radio_sliders = radio;
    vexmor::fake_buttons_flag = fake;
    vexmor::slider_nums_flag = nums;
  }
};

}  // namespace panel_fixtures
