// The message rules both host objects follow: control values by control symbol, the control
// strip, MIDI controller and OSC input, device feedback without echo, recording to
// "oscrecord", playback from "oscplay", the control report and the write-out.
//
// A host keeps a host_state and hands every message to host_message with a host_ops that says
// how it differs: how a control is written (an effect writes its one instance, a synth every
// voice), what reload and the active toggle do, and its controller filter. A synth tries its
// own messages (`note`, `bend`, `stop`) first and passes the rest on.
//
// note: every send to a name the object listens on re-enters its handler; the rules bring the
// state up to date before they send, and stop walking a table once a reload replaced it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/brevane.h"
#include "hosts/host_tables.h"

namespace vexmor {

/// The global receivers of the hosts' device output.
inline const std::string midiout = "midiout";
inline const std::string oscout = "oscout";

/// What the shared rules read and change of one host object.
struct host_state {
  std::string name;      ///< the DSP name as received
  std::string instance;  ///< the instance name as received
  int chan = 0;          ///< MIDI channel 0..16, 0 = all
  strip_syms strip;      ///< init, active and record symbols
  /// The tables of the running instance. A reload installs a new one (never edits the old one
  /// in place), so a rule that holds a copy of the pointer can tell that it was replaced.
  std::shared_ptr<host_tables> t = std::make_shared<host_tables>();
  bool writing = false;    ///< MIDI/OSC output of control changes
  bool recording = false;  ///< control changes to "oscrecord"
  /// False while the tables' references point into a released instance (after a failed
  /// reload): no rule then reads or writes a control.
  bool live = true;
  /// A reload is running. A `reload` that its own sends bring back is ignored: it would
  /// release the instance the running reload is still reading its controls from.
  bool reloading = false;
};

/// How one host class takes part in the shared rules.
struct host_ops {
  /// Writes v into control i of `t->ctrls` (a synth: into control i of every voice's table).
  std::function<void(std::size_t i, double v)> put;
  /// Runs the class's reload (which prints its own errors).
  std::function<void()> reload;
  /// A number arrived at the active strip symbol.
  std::function<void(double v)> active;
  /// When chan is 0, also ignore `ctl` on channel 10 (synth).
  bool ctl_skip_channel_10 = false;
  /// Controller 123 on a channel (truncated): all notes off (synth). Empty: 123 is mapped like
  /// any other controller (effect).
  std::function<void(int channel)> all_notes_off;
};

/// Handles one message by the shared rules, in their order: `bang` (control report), `write`,
/// `reload`, `write` x, `reload` x, `oscplay` bang, `oscplay` a v, `ctl` v n c, then for a text
/// selector k with one value: a control, init, active, record, an OSC address. Anything else
/// gives nothing. Message path only.
brevane::Reply host_message(host_state& s, const brevane::Value& msg, const host_ops& ops);

/// The OSC address of a control: "/" followed by its control symbol.
std::string oscid(const std::string& sym);
/// The `ctl` x n c messages (x = rmap_ctrl) of control k's MIDI assignments for value v:
/// one per assignment on channel chan, or 15 (channels 1..16 but 10) when chan is 0.
std::vector<brevane::Value> midivals(const host_state& s, const std::string& k, double v);
/// The messages "<path> v" of control k's OSC assignments, in map order.
std::vector<brevane::Value> oscvals(const host_state& s, const std::string& k, double v);
/// A value from a device: remembered in `devctrls`, then sent to the control symbol k.
void send_reg(host_state& s, const std::string& k, double v);
/// A MIDI value for one controller assignment: send_reg of map_ctrl of it.
void send(host_state& s, const ctrl_entry& e, double midi_value);
/// "/<symbol> value" for every control of `ctrls` (passive ones too), in order.
std::vector<brevane::Value> control_report(const host_state& s);
/// Every control's MIDI messages to "midiout", then every control's OSC messages to "oscout".
void write_out(const host_state& s);
/// The set-control path for control i of `ctrls` and a value (a number or `bang`): writes it,
/// records it, feeds it to the devices unless a device sent it. The reset of a bang is the
/// returned delay; any other value kind does nothing.
brevane::Reply set_control(host_state& s, std::size_t i, const brevane::Value& v, const host_ops& ops);
/// `ctl` value controller channel: the controller filter, then the mapped controls.
void midi_input(host_state& s, double value, double controller, double channel, const host_ops& ops);
/// An OSC address with a value: through `oscmap`, else "/" + a control or strip symbol.
void osc_input(host_state& s, const std::string& a, double v);
/// A replayed "/<symbol> v": written into the control and sent to its symbol.
void playback(host_state& s, const std::string& a, double v);
/// Sends every default to its control symbol, in order.
void init_command(const host_state& s);

/// The device messages of one passive control, built once per table build and rewritten in
/// place for each report so that reporting allocates nothing.
struct device_report {
  std::string sym;
  faust::ControlRef ref;
  std::vector<brevane::Value> midi;    ///< `ctl` x n c; x rewritten
  std::vector<ctrl_descr> midi_descr;  ///< the descriptor of each message of `midi`
  std::vector<brevane::Value> osc;     ///< "<path> v"; v rewritten
};
/// One report per pair of `which` (for the effect: `octrls`), in order.
std::vector<device_report> make_device_reports(const host_state& s, const ctrl_table& which);
/// Rewrites the values of a report's messages for control value v. Audio path safe.
void set_report_value(device_report& r, double v);

}  // namespace vexmor
