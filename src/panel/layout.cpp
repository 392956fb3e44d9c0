// Panel options, the recursive layout of groups, and the control strip.
#include <algorithm>
#include <map>
#include <optional>

#include "core/settings.h"
#include "panel/layout.h"
#include "panel/panel.h"

namespace vexmor {

namespace {

using brevane::Value;

// A whole number in decimal digits that fits a 32-bit signed integer; no sign, no blanks,
// leading zeros allowed.
std::optional<int> option_int(const std::string& s) {
  // Without this test the loop would not run and empty text would read as 0.
  if (s.empty()) return std::nullopt;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Checked after each digit, so n stays far below the range of long long however long the text
    // is.
    if (n > 2147483647LL) return std::nullopt;
  }
  return static_cast<int>(n);
}

// Absent: 0. Present: the value when it is an integer of at least 0, else the setting.
int limit_option(const std::map<std::string, std::string>& opts, const char* name, int setting) {
  // The setting is a fallback for a bad value, not a default. "width=300" gives 300, "width=0"
  // gives 0 (no limit), and "width" or "width=abc" gives the setting; without the option there is
  // no limit.
  auto it = opts.find(name);
  if (it == opts.end()) return 0;
  return option_int(it->second).value_or(setting);
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty piece.
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    std::size_t cut = s.find(',', from);
    // On the last piece cut is npos, and substr cuts the oversized count down to the rest of the
    // text.
    out.push_back(s.substr(from, cut - from));
    if (cut == std::string::npos) return out;
    from = cut + 1;
  }
}

void append(std::vector<Value>& to, std::vector<Value>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The group's items side by side (tab pages too) or one under the other.
element_layout lay_out_group(const panel_values& pv, const std::string& path, double x, double y,
                             const faust::Item& g, bool across) {
  std::string inner = join2(path, g.label);
  // Captures by reference, which holds because step is used only while this call, and so inner, is
  // alive. Through it make_group recurses into nested groups.
  step_fn step = [&pv, &inner](double sx, double sy, const faust::Item& item) {
    return make_group(pv, inner, sx, sy, item);
  };
  // Origin, slot and far edges all start at (x, y), so a group that shows nothing returns its own
  // position and takes no room.
  group_state s{x, y, x, y, x, y, {}};
  for (const faust::Item& item : g.items)
    s = across ? hstep(pv, step, std::move(s), item) : vstep(pv, step, std::move(s), item);
  return {s.x2, s.y2, std::move(s.msgs)};
}

Value strip_obj(double x, const char* cls, std::vector<Value> args) {
  brevane::List l{Value(x), Value(3.0), brevane::symbol(cls)};
  append(l, std::move(args));
  return brevane::apply("obj", std::move(l));
}

}  // namespace

// Only the first "=" splits: "width=300" gives ("width", "300"), "exclude=a=b" gives ("exclude",
// "a=b"), and "hidden" gives ("hidden", "").
std::optional<std::pair<std::string, std::string>> mkopt(const std::pair<std::string, std::string>& entry) {
  if (entry.first != "pd") return std::nullopt;
  const std::string& v = entry.second;
  std::size_t eq = v.find('=');
  if (eq == std::string::npos) return std::pair{v, std::string()};
  return std::pair{v.substr(0, eq), v.substr(eq + 1)};
}

panel_values panel_values_of(const std::string& instance, int voices, const faust::Metadata& top) {
  // A later entry of the same option replaces an earlier one.
  std::map<std::string, std::string> opts;
  for (const auto& entry : top)
    if (auto o = mkopt(entry)) opts[o->first] = o->second;
  auto has = [&opts](const char* name) { return opts.count(name) > 0; };

  panel_values pv;
  pv.instance = instance;
  pv.voices = voices;
  pv.fn1 = fn1;
  pv.fn2 = fn2;
  // One option sets both font sizes; zero or a value that is no number leaves the settings in
  // force.
  if (auto it = opts.find("font-size"); it != opts.end())
    if (auto n = option_int(it->second); n && *n > 0) pv.fn1 = pv.fn2 = *n;
  pv.radio = limit_option(opts, "radio-sliders", radio_sliders);
  pv.wd = limit_option(opts, "width", width);
  pv.ht = limit_option(opts, "height", height);
  if (auto it = opts.find("exclude"); it != opts.end()) pv.exclude = split_commas(it->second);
  // When an option and its "no-" form are both given, the plain option wins; the "no-" form only
  // cancels the setting.
  pv.fake_buttons = (fake_buttons_flag && !has("no-fake-buttons")) || has("fake-buttons");
  pv.slider_nums = (slider_nums_flag && !has("no-slider-nums")) || has("slider-nums");
  return pv;
}

element_layout make_group(const panel_values& pv, const std::string& path, double x, double y,
                          const faust::Item& e) {
  // Exclusion patterns never hide a group; only its own "hidden" flag does.
  if (check_flag(false, e.meta, "hidden")) return {x, y, {}};
  switch (e.kind) {
    case faust::Kind::hgroup:
    case faust::Kind::tgroup:
      return lay_out_group(pv, path, x, y, e, true);
    case faust::Kind::vgroup:
      return lay_out_group(pv, path, x, y, e, false);
    default:
      return add_widget(pv, path, x, y, e);
  }
}

group_state hstep(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item) {
  // Places the item on trial at the current slot; hbreak decides whether that result stands.
  element_layout r = step(s.x1, s.y1, item);
  return hbreak(pv, step, std::move(s), item, std::move(r));
}

group_state vstep(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item) {
  element_layout r = step(s.x1, s.y1, item);
  return vbreak(pv, step, std::move(s), item, std::move(r));
}

group_state hbreak(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item,
                   element_layout r) {
  // The limit is a panel coordinate, not a group width. With wd 300 and x0 10, an item at slot 250
  // that ends at 340 moves to a new row at 10. An item already at the left edge stays however wide
  // it is, as a new row would give it no more room.
  if (!(pv.wd <= 0 || r.x <= pv.wd || s.x1 <= s.x0)) {
    // New row at the group's left edge, below everything so far; always accepted there.
    s.x1 = s.x0;
    s.y1 = s.y2;
    // The trial result is dropped with its messages and the item is laid out afresh, so a step
    // must do nothing but return its layout.
    r = step(s.x1, s.y1, item);
  }
  s.x1 = r.x;
  s.x2 = std::max(s.x2, r.x);
  // y2 keeps the lowest edge of every row, so the next row clears the tallest item and not just
  // the last one.
  s.y2 = std::max(s.y2, r.y);
  append(s.msgs, std::move(r.msgs));
  return s;
}

group_state vbreak(const panel_values& pv, const step_fn& step, group_state s, const faust::Item& item,
                   element_layout r) {
  // With ht 200 and y0 30, an item at slot 150 that ends at 230 moves to the top of a new column
  // at y 30, starting at x2, the widest edge so far.
  if (!(pv.ht <= 0 || r.y <= pv.ht || s.y1 <= s.y0)) {
    // New column at the group's top, right of everything so far; always accepted there.
    s.x1 = s.x2;
    s.y1 = s.y0;
    r = step(s.x1, s.y1, item);
  }
  s.y1 = r.y;
  s.x2 = std::max(s.x2, r.x);
  s.y2 = std::max(s.y2, r.y);
  append(s.msgs, std::move(r.msgs));
  return s;
}

panel_t make_gui(const std::string& instance, int voices, const faust::Item& ui) {
  panel_values pv = panel_values_of(instance, voices, ui.meta);
  // Starting at y 30 leaves room above for the control strip, whose objects sit at y 3.
  element_layout top = make_group(pv, "", 10, 30, ui);
  // With no visible control there is no panel at all, not even the strip.
  if (top.msgs.empty()) return {};

  const double w = top.x;
  const double f1 = pv.fn1;
  // These are the symbols make_strip builds for the same instance, so the strip's objects talk to
  // the names bind_names listens on.
  Value rec = brevane::symbol(control_sym(instance, "record"));
  Value init = brevane::symbol(control_sym(instance, "init"));
  Value active = brevane::symbol(control_sym(instance, "active"));
  Value none = brevane::symbol("empty");
  panel_t p{w, top.y, std::move(top.msgs)};
  // The strip is placed back from the right edge: for w 300 the three objects stand at x 242, 262
  // and 282. Each names its symbol twice, as sender and receiver, so it both reports clicks and
  // follows values sent to it.
  p.msgs.push_back(strip_obj(w - 58, "tgl",
                             {15.0, 1.0, rec, rec, none, 0.0, -6.0, 0.0, f1, double(gray), double(black),
                              double(black), 0.0, 1.0}));
  p.msgs.push_back(strip_obj(w - 38, "bng",
                             {15.0, 250.0, 50.0, 1.0, init, init, none, 0.0, -6.0, 0.0, f1, double(white),
                              double(black), double(black)}));
  p.msgs.push_back(strip_obj(w - 18, "tgl",
                             {15.0, 1.0, active, active, none, 0.0, -6.0, 0.0, f1, double(white),
                              double(black), double(black), 1.0, 1.0}));
  return p;
}

}  // namespace vexmor
