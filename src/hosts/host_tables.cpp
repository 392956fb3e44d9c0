/*
 * Turns a UI description into the tables a host works from, and talks to Pd to show and bind the
 * controls. control_infos flattens the description into one record per control, and build_maps
 * reads the MIDI and OSC assignments from the records' metadata. create_gui runs both, then draws,
 * sends and binds in a fixed order. It leaves the reverse maps and devctrls empty, so
 * complete_maps has to follow before device output or echo checks can work.
 */
#include "hosts/host_tables.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "bridge/brevane.h"
#include "core/error.h"
#include "core/files.h"
#include "core/settings.h"
#include "panel/panel.h"

namespace vexmor {

using brevane::Value;

strip_syms make_strip(const std::string& instance) {
  return {control_sym(instance, "init"), control_sym(instance, "active"), control_sym(instance, "record")};
}

bool is_passive_control(const faust::Item& c) { return faust::is_bargraph(control_type(c)); }

namespace {

// The next white-space separated word of `rest`, taken off its front; empty at the end.
std::string_view next_word(std::string_view& rest) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t b = rest.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  rest.remove_prefix(b);
  // When no white space follows, find_first_of gives npos and substr takes all that is left. The
  // word is a view into the caller's string and lives no longer than it.
  const std::string_view w = rest.substr(0, rest.find_first_of(space));
  rest.remove_prefix(w.size());
  return w;
}

}  // namespace

std::optional<std::int64_t> ctrl_num(const std::string& s) {
  // Two white-space separated words, the first exactly "ctrl", the second a decimal integer
  // (a sign in front allowed); anything after them is ignored.
  std::string_view rest = s;
  const std::string_view word = next_word(rest);
  std::string_view num = next_word(rest);
  if (word != "ctrl") return std::nullopt;
  // from_chars accepts "-" but not "+", so one plus is dropped by hand. "ctrl +7 x" gives 7, while
  // "ctrl +-7" keeps its plus and is rejected.
  if (num.starts_with('+') && !num.substr(1).starts_with('-')) num.remove_prefix(1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
  // The whole word must be a number: "ctrl 7a" stops before the "a" and fails, and a number too
  // large for 64 bits is reported through ec.
  if (num.empty() || ec != std::errc{} || end != num.data() + num.size()) return std::nullopt;
  return n;
}

std::string osc_path(const std::string& s) { return s.starts_with('/') ? s : "/" + s; }

std::vector<control_info> control_infos(const std::string& instance, const faust::Item& ui) {
  const std::vector<faust::Item> pctrls = pcontrols(ui);
  auto refs = adjust_controls(instance, control_map(pctrls));
  auto metas = adjust_controls(instance, control_metamap(pctrls));
  std::vector<control_info> out;
  out.reserve(pctrls.size());
  // The three lists describe the same controls and are matched by position alone, so none may be
  // filtered or reordered on its own. The bounds stop at the shortest.
  for (std::size_t i = 0; i < pctrls.size() && i < refs.size() && i < metas.size(); ++i) {
    out.push_back({control_label(pctrls[i]), std::move(refs[i].first), refs[i].second,
                   std::move(metas[i].second), descr_of(pctrls[i]), is_passive_control(pctrls[i])});
  }
  return out;
}

void build_maps(const std::vector<control_info>& cs, ctrl_map& ctrlmap, osc_map& oscmap) {
  for (const control_info& c : cs) {
    for (const auto& [key, value] : c.meta) {
      if (key != "midi") continue;
      // Metadata that is not a well-formed assignment is skipped without a message. A control may
      // carry several assignments, and several controls may share one number; the multimap keeps
      // them all.
      std::optional<std::int64_t> n = ctrl_num(value);
      if (!n) continue;
      ctrlmap.emplace(*n, ctrl_entry{c.sym, c.descr});
      if (verbose_ctrlmap) brevane::pd_post(c.sym + ": ctrl " + std::to_string(*n));
    }
  }
  for (const control_info& c : cs) {
    for (const auto& [key, value] : c.meta) {
      if (key != "osc") continue;
      std::string p = osc_path(value);
      oscmap.emplace(p, c.sym);
      if (verbose_oscmap) brevane::pd_post(c.sym + ": " + p);
    }
  }
}

void send_panel(const std::string& instance, int voices, const faust::Item& ui) {
  const panel_t panel = make_gui(instance, voices, ui);
  const std::string canvas = "pd-" + instance;
  auto i = [](double x) { return Value(static_cast<std::int64_t>(x)); };
  // Cleared first, so that a redraw replaces the old panel instead of adding to it.
  brevane::pd_send(canvas, brevane::name("clear"));
  brevane::pd_send(canvas, brevane::apply("coords", {i(0), i(-1), i(1), i(1), i(panel.w), i(panel.h),
                                                     i(1), i(0), i(0)}));
  for (const Value& m : panel.msgs) brevane::pd_send(canvas, m);
}

void send_values(const ctrl_table& ctrls) {
  for (const auto& [k, r] : ctrls) brevane::pd_send(k, Value(get_control(r)));
}

void send_strip(const strip_syms& strip, const strip_state& state) {
  brevane::pd_send(strip.active, Value(state.active ? 1.0 : 0.0));
  brevane::pd_send(strip.record, Value(state.recording ? 1.0 : 0.0));
}

void bind_names(const std::vector<std::string>& listen, const strip_syms& strip) {
  for (const std::string& k : listen) brevane::pd_receive(k);
  brevane::pd_receive(strip.init);
  brevane::pd_receive(strip.active);
  brevane::pd_receive(strip.record);
  brevane::pd_receive("oscplay");
  brevane::pd_receive("reload");
}

// The strip symbols, "oscplay" and "reload" are not in ctrls and stay bound, so the object can
// still be told to reload.
void unbind_controls(const ctrl_table& ctrls) {
  for (const auto& [k, r] : ctrls) brevane::pd_unreceive(k);
}

host_tables create_gui(const std::string& instance, const strip_syms& strip, const faust::Item& ui,
                       const strip_state& shown) {
  const std::vector<control_info> cs = control_infos(instance, ui);
  host_tables t;
  std::vector<std::string> ictrls;
  for (const control_info& c : cs) {
    t.ctrls.add(c.sym, c.ref);
    if (c.passive)
      t.octrls.add(c.sym, c.ref);
    else
      ictrls.push_back(c.sym);
  }
  // These are the values at the time of the call, so they are the initial ones only if nothing has
  // set a control of this instance yet.
  for (const auto& [k, r] : t.ctrls) t.defaults.add(k, get_control(r));
  build_maps(cs, t.ctrlmap, t.oscmap);
  // The panel is drawn before the values are sent, so its widgets exist to receive them. Binding
  // comes last: names not bound earlier then do not bring these sends back to the object as
  // control changes.
  send_panel(instance, 0, ui);
  send_values(t.ctrls);
  send_strip(strip, shown);
  bind_names(ictrls, strip);
  return t;
}

void complete_maps(host_tables& t, bool drop_passive) {
  t.devctrls.clear();
  // Repeated symbols share one entry, and each entry starts without a value, so the first change
  // after a rebuild counts as new to the devices.
  for (const auto& [k, r] : t.ctrls) t.devctrls.try_emplace(k, std::nullopt);

  t.rctrlmap.clear();
  // Walked by ascending controller number, so a control assigned to 74 and then 7 sends its
  // message for 7 first.
  for (const auto& [n, e] : t.ctrlmap) t.rctrlmap.emplace(e.sym, rctrl_entry{n, e.descr});
  t.roscmap.clear();
  for (const auto& [p, k] : t.oscmap) t.roscmap.emplace(k, p);

  // Passive entries may go only after the reverse maps are built from them. A bar graph on
  // controller 7 keeps its output through rctrlmap but no longer takes input on 7; dropped
  // earlier, it would lose both.
  if (!drop_passive) return;
  std::erase_if(t.ctrlmap, [&](const auto& x) { return t.octrls.contains(x.second.sym); });
  std::erase_if(t.oscmap, [&](const auto& x) { return t.octrls.contains(x.second); });
}

faust_t load_dsp(const std::string& cls, const std::string& name, int rate) {
  faust_t d = faust_init(libsearch(synthdir, name), rate);
  if (!d) throw failure{cls + ": error loading '" + name + "'"};
  return d;
}

void dsp_source(const std::string& name) {
  const std::string path = libsearch(synthdir, name + ".dsp");
  // A missing source file is no error: the object just gets no file tied to it, whereas load_dsp
  // throws when the module itself cannot be loaded.
  if (!is_file(path)) return;
  brevane::pd_setfile(path);
}

}  // namespace vexmor
