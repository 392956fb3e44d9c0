// The control tables and maps of a host object ("fdsp~", "fsynth~"), built from one DSP
// instance's UI description, and the creation steps both hosts share (loading the module,
// drawing the panel, sending the current values, binding the names).
//
// note: references in the tables point into the DSP instance they were built from; they are
// valid only while that instance lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/faust.h"
#include "core/dsp.h"
#include "core/mapping.h"
#include "panel/panel.h"

namespace vexmor {

/// Key => value pairs kept in the order they were added, searched by key in log n; with
/// repeated keys every pair stays in the sequence and a search finds the first one.
template <class T>
struct keyed_seq {
  std::vector<std::pair<std::string, T>> pairs;
  std::map<std::string, std::size_t, std::less<>> first;

  /// Appends k => v.
  void add(std::string k, T v) {
    first.try_emplace(k, pairs.size());
    pairs.emplace_back(std::move(k), std::move(v));
  }
  /// The position in `pairs` of the first pair of k, or nothing.
  std::optional<std::size_t> index(std::string_view k) const {
    auto it = first.find(k);
    if (it == first.end()) return std::nullopt;
    return it->second;
  }
  /// The value of the first pair of k, or nullptr.
  const T* find(std::string_view k) const {
    auto it = first.find(k);
    return it == first.end() ? nullptr : &pairs[it->second].second;
  }
  /// Whether some pair has key k.
  bool contains(std::string_view k) const { return first.find(k) != first.end(); }
  /// The number of pairs, repeated keys counted each time.
  std::size_t size() const { return pairs.size(); }
  bool empty() const { return pairs.empty(); }
  /// The pairs in the order they were added.
  auto begin() const { return pairs.begin(); }
  auto end() const { return pairs.end(); }
};

/// Control symbol => control reference (`ctrls`, `octrls`).
using ctrl_table = keyed_seq<faust::ControlRef>;
/// Control symbol => the DSP's initial value (`defaults`).
using default_table = keyed_seq<double>;

/// One MIDI controller assignment as the controller map holds it.
struct ctrl_entry {
  std::string sym;
  ctrl_descr descr;
};
/// The same assignment seen from the control (reverse map).
struct rctrl_entry {
  std::int64_t num = 0;
  ctrl_descr descr;
};

// Ordered multimaps: keys ascending, equal keys in the order they were added.
using ctrl_map = std::multimap<std::int64_t, ctrl_entry>;               ///< `ctrlmap`
using osc_map = std::multimap<std::string, std::string, std::less<>>;   ///< `oscmap`: path => symbol
using rctrl_map = std::multimap<std::string, rctrl_entry, std::less<>>; ///< `rctrlmap`
using rosc_map = std::multimap<std::string, std::string, std::less<>>;  ///< `roscmap`: symbol => path
/// `devctrls`: control symbol => the value last exchanged with a device (nothing: none yet).
using dev_cache = std::map<std::string, std::optional<double>, std::less<>>;

/// Everything a host reaches its controls through. A synth keeps its voice 0 table in `ctrls`
/// (its other voices' tables are its own, in the same order) and leaves `octrls` empty.
struct host_tables {
  ctrl_table ctrls;        ///< every control (passive ones too), tree order
  ctrl_table octrls;       ///< the passive controls (bar graphs), tree order
  default_table defaults;  ///< initial values of `ctrls`, same order
  ctrl_map ctrlmap;        ///< MIDI input
  osc_map oscmap;          ///< OSC input
  rctrl_map rctrlmap;      ///< MIDI output, passive controls included
  rosc_map roscmap;        ///< OSC output, passive controls included
  dev_cache devctrls;      ///< one key per control symbol of `ctrls`
};

/// One control of a UI description as the tables are built from it, in tree order.
struct control_info {
  std::string path;       ///< control path (organ/freq)
  std::string sym;        ///< control symbol for the instance name
  faust::ControlRef ref;
  faust::Metadata meta;
  ctrl_descr descr;
  bool passive = false;   ///< a bar graph
};

/// The control strip's symbols for an instance name (paths "init", "active", "record").
struct strip_syms {
  std::string init, active, record;
};
strip_syms make_strip(const std::string& instance);
/// What the strip's toggles show: the object's state when its panel is drawn.
struct strip_state {
  bool active = true;
  bool recording = false;
};

/// The same pairs with each control path replaced by control_sym(instance, path); order kept.
template <class T>
std::vector<std::pair<std::string, T>> adjust_controls(const std::string& instance,
                                                       std::vector<std::pair<std::string, T>> xs);

/// Whether a control is passive: a bar graph, which the DSP writes and the host only reports.
bool is_passive_control(const faust::Item& c);
/// The controller number of a "midi" metadata value "ctrl <integer> ...", or nothing.
std::optional<std::int64_t> ctrl_num(const std::string& s);
/// An "osc" metadata value as an OSC path: itself when it begins with "/", else "/" + it.
std::string osc_path(const std::string& s);

/// The controls of `ui` in tree order, keyed by their control symbols for `instance`.
std::vector<control_info> control_infos(const std::string& instance, const faust::Item& ui);
/// The MIDI and OSC maps of the given controls (each control's own metadata, in order),
/// posting every "%s: ctrl %d" line, then every "%s: %s" line, as the verbose settings ask.
void build_maps(const std::vector<control_info>& cs, ctrl_map& ctrlmap, osc_map& oscmap);
/// Draws the panel into "pd-<instance>": `clear`, `coords`, then the panel's "obj" messages.
/// `voices` is 0 for an effect, the voice count for a synth.
void send_panel(const std::string& instance, int voices, const faust::Item& ui);
/// Sends every control's current value (one float) to its control symbol, in order.
void send_values(const ctrl_table& ctrls);
/// Sends the active and record state (1 or 0) to the strip's toggles: a freshly drawn panel
/// shows them as the builder draws them, on and off, whatever the object's state.
void send_strip(const strip_syms& strip, const strip_state& state);
/// Binds the current object to `listen` in order, then to the strip symbols (init, active,
/// record), "oscplay" and "reload".
void bind_names(const std::vector<std::string>& listen, const strip_syms& strip);
/// Ends the current object's listening on every key of `ctrls`, in order.
void unbind_controls(const ctrl_table& ctrls);

/// The effect form of the table build: ctrls, octrls, defaults, ctrlmap and oscmap of `ui`
/// (maps still with their passive entries), after posting the assignment lines, drawing the
/// panel, sending the current values and the strip's state and binding the active controls
/// and the strip names.
host_tables create_gui(const std::string& instance, const strip_syms& strip, const faust::Item& ui,
                       const strip_state& shown = {});
/// Map completion: `devctrls` emptied and refilled from `ctrls`, the reverse maps rebuilt, and,
/// when `drop_passive` (effect; a synth passes false), the controls of `octrls` taken out of
/// `ctrlmap` and `oscmap`.
void complete_maps(host_tables& t, bool drop_passive);

/// The module `name` found in the DSP directory, loaded at `rate`. Throws failure
/// "<cls>: error loading '<name>'" when no instance results (cls is "fdsp~" or "fsynth~").
faust_t load_dsp(const std::string& cls, const std::string& name, int rate);
/// Ties "<name>.dsp" to the current object when it can be opened for reading; else nothing.
void dsp_source(const std::string& name);

// --- template definitions

template <class T>
std::vector<std::pair<std::string, T>> adjust_controls(const std::string& instance,
                                                       std::vector<std::pair<std::string, T>> xs) {
  for (auto& x : xs) x.first = control_sym(instance, x.first);
  return xs;
}

}  // namespace vexmor
