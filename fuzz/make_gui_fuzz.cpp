// The panel builder over random UI trees with random "pd" options and control flags: it never
// fails, keeps no state, and gives only "obj" messages with a position and a class.
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "panel/panel.h"
#include "support/gen.h"

namespace {

using faust::Item;
using faust::Kind;

const std::vector<std::string> labels = {"", "freq", "gain", "gate", "init", "active", "record", "synth", "a b",
                                         "0", "*", "[x]", "/", "//", "-", "vol", "ü", "a/b", "mode"};
const std::vector<std::string> pd_values = {
    "width=", "height=", "font-size=", "radio-sliders=", "exclude=", "exclude=freq, gain", "exclude=*",
    "exclude=*/gain", "exclude=[", "exclude=\\", "fake-buttons", "no-fake-buttons", "slider-nums",
    "no-slider-nums", "hidden", "no-hidden", "radio-slider", "no-radio-slider", "slider-num",
    "no-slider-num", "fake-button", "no-fake-button", "width=300", "height=200", "radio-sliders=8",
    "font-size=14", "width=0", "width=-5", "font-size=0", "width=2147483647", "width=2147483648", "a=b=c", "="};

std::string option_value(fuzz::Gen& g) {
  std::string v = pd_values[static_cast<std::size_t>(g.pick(static_cast<int>(pd_values.size())))];
  // Only entries ending in '=' can get a number, so "width=" may become "width=-5" or stay without
  // a value. back() needs every entry of pd_values to be non-empty.
  if (v.back() == '=' && g.coin()) v += std::to_string(g.in.ConsumeIntegralInRange<int>(-5, 2000));
  if (g.pick(8) == 0) v += g.in.ConsumeRandomLengthString(12);
  return v;
}

// Gives at most three entries and leans towards "pd": three of the six picks fall to the default.
// Keys may repeat, so one item can carry several, even contradictory, options.
faust::Metadata metadata(fuzz::Gen& g) {
  faust::Metadata m;
  for (int n = g.pick(4); n > 0 && !g.done(); --n) {
    switch (g.pick(6)) {
      case 0: m.push_back({"midi", "ctrl " + std::to_string(g.pick(130))}); break;
      case 1: m.push_back({"osc", "/" + g.word()}); break;
      case 2: m.push_back({g.word(), g.word()}); break;
      default: m.push_back({"pd", option_value(g)}); break;
    }
  }
  return m;
}

// Builds a random tree whose depth is bounded by the kind: at depth 0 only the first seven kinds
// can be drawn, none of them a group, so the recursion ends there. Called with 4, it nests groups
// at most four deep, and the root itself may be a plain control.
Item item(fuzz::Gen& g, int depth) {
  Item x;
  const int nkinds = depth > 0 ? 10 : 7;
  x.kind = static_cast<Kind>(g.pick(nkinds));  // groups come last in Kind
  x.label = g.coin() ? labels[static_cast<std::size_t>(g.pick(static_cast<int>(labels.size())))] : g.word();
  x.meta = metadata(g);
  if (faust::is_group(x.kind)) {
    for (int n = g.pick(6); n > 0 && !g.done(); --n) x.items.push_back(item(g, depth - 1));
    return x;
  }
  if (g.coin()) {
    // The shapes real modules have, radio groups among them.
    x.min = 0;
    // With min 0 and step 1, a max of 7 gives eight positions; a max of 0 gives an empty range.
    x.max = g.pick(12);
    x.step = g.coin() ? 1 : 0.01;
    x.init = 0;
  } else {
    // Nothing orders these numbers, so min may lie above max and init outside both.
    x.init = g.number();
    x.min = g.number();
    x.max = g.number();
    x.step = g.number();
  }
  return x;
}

// Checks the shape of the panel, not its layout. The second test reads a->args without looking at
// a again, so it relies on fuzz::fail not returning.
void check(const vexmor::panel_t& p) {
  if (p.msgs.empty() && (p.w != 0 || p.h != 0)) fuzz::fail("an empty panel with a size");
  for (const brevane::Value& m : p.msgs) {
    const brevane::Apply* a = brevane::as_apply(m);
    if (!a || a->head != "obj" || a->args.size() < 3) fuzz::fail("not an obj message: " + brevane::to_string(m));
    if (!brevane::is_number(a->args[0]) || !brevane::is_number(a->args[1]) || !brevane::is_symbol(a->args[2]))
      fuzz::fail("obj without a position and a class: " + brevane::to_string(m));
  }
}

bool same(const vexmor::panel_t& a, const vexmor::panel_t& b) {
  // x != x holds only for NaN, so two NaN sizes count as equal instead of being reported as a
  // difference.
  auto eq = [](double x, double y) { return x == y || (x != x && y != y); };
  // Through the text form: NaN limits are equal to themselves there.
  return eq(a.w, b.w) && eq(a.h, b.h) && brevane::to_string(brevane::list(a.msgs)) == brevane::to_string(brevane::list(b.msgs));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::Gen g(in);
  // The settings are globals that outlive this call. They are saved here and put back at the end,
  // so that one input does not change what the next one sees.
  const int radio = vexmor::radio_sliders, wd = vexmor::width, ht = vexmor::height;
  const bool fake = vexmor::fake_buttons_flag, nums = vexmor::slider_nums_flag;
  // The other inputs run with the settings as they were. Width and height become 0, 200 or 400, so
  // zero is covered too.
  if (g.pick(4) == 0) {
    vexmor::radio_sliders = g.pick(20);
    vexmor::width = g.pick(3) * 200;
    vexmor::height = g.pick(3) * 200;
    vexmor::fake_buttons_flag = g.coin();
    vexmor::slider_nums_flag = g.coin();
  }
  const std::string instance = g.coin() ? "synth" : g.word();
  // Two picks in three leave voices at 0; the rest range from -2 to 16, negative counts included.
  const int voices = g.pick(3) == 0 ? g.in.ConsumeIntegralInRange<int>(-2, 16) : 0;
  const Item ui = item(g, 4);

  vexmor::panel_t p = vexmor::make_gui(instance, voices, ui);
  check(p);
  // Same arguments, same settings: a difference can only come from state kept between calls or
  // from undefined input to the result. The settings must therefore not be restored before this
  // second call.
  if (!same(p, vexmor::make_gui(instance, voices, ui))) fuzz::fail("two calls gave two panels");

  vexmor::radio_sliders = radio;
  vexmor::width = wd;
  vexmor::height = ht;
  vexmor::fake_buttons_flag = fake;
  vexmor::slider_nums_flag = nums;
  return 0;
}
