/*
 * Routes each incoming message to one rule: fixed selectors first, then control symbols, strip
 * symbols and OSC addresses. Control messages end in set_control, which writes through ops.put and
 * then passes the change on to the recorder and the devices. MIDI input and mapped OSC input write
 * no control themselves: they note the value in devctrls and send it to the control symbol, so
 * that it comes back through set_control, where the noted value holds back the echo. Walks that
 * send while they iterate hold their own copy of the table pointer, which keeps the iterated
 * tables alive across a reload.
 */
#include "hosts/host_messages.h"

#include <cmath>
#include <cstdint>

#include "core/settings.h"

namespace vexmor {

using brevane::Apply;
using brevane::Reply;
using brevane::Value;

namespace {

const std::string oscrecord = "oscrecord";

using tables_ptr = std::shared_ptr<host_tables>;

// Whether the tables a rule started with are still the running ones: a send may re-enter the
// handler and reload, which releases the instance those tables point into.
bool still(const host_state& s, const tables_ptr& keep) { return s.live && s.t == keep; }

// A MIDI-style number truncated toward zero; nothing for values no integer can hold.
std::optional<std::int64_t> trunc_int(double x) {
  // The limit lies just below 2^53, so each accepted value truncates to an exact integer and the
  // cast is defined: 64.9 gives 64, -3.7 gives -3, a NaN gives nothing.
  if (!std::isfinite(x) || std::fabs(x) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(x);
}

// Pd carries numbers as 32-bit floats: a device value sent to a control symbol comes back as
// the nearest float, so values are compared as they travel.
double as_pd_float(double x) { return static_cast<float>(x); }

// The channels a MIDI message goes out on: the object's own, or all but 10 for channel 0.
template <class F>
void for_channels(int chan, F&& f) {
  if (chan != 0) {
    f(chan);
    return;
  }
  for (int c = 1; c <= 16; ++c)
    if (c != 10) f(c);
}

}  // namespace

std::string oscid(const std::string& sym) { return "/" + sym; }

std::vector<Value> midivals(const host_state& s, const std::string& k, double v) {
  std::vector<Value> out;
  auto [lo, hi] = s.t->rctrlmap.equal_range(k);
  for (auto it = lo; it != hi; ++it) {
    // The value is scaled once per assignment, then repeated for each channel: two assignments
    // with chan 0 give 30 messages, with chan 3 they give 2.
    const std::int64_t x = rmap_ctrl(it->second.descr, v);
    const std::int64_t n = it->second.num;
    for_channels(s.chan, [&](int c) { out.push_back(brevane::apply("ctl", {x, n, std::int64_t{c}})); });
  }
  return out;
}

std::vector<Value> oscvals(const host_state& s, const std::string& k, double v) {
  std::vector<Value> out;
  auto [lo, hi] = s.t->roscmap.equal_range(k);
  for (auto it = lo; it != hi; ++it) out.push_back(brevane::apply(it->second, {v}));
  return out;
}

void send_reg(host_state& s, const std::string& k, double v) {
  // The cache is filled before the send because the send can re-enter set_control, which compares
  // the arriving value with this entry. In the other order the device would be sent its own value
  // back. A symbol without an entry is still sent, but not remembered.
  auto it = s.t->devctrls.find(k);
  if (it != s.t->devctrls.end()) it->second = v;
  brevane::pd_send(k, Value(v));
}

void send(host_state& s, const ctrl_entry& e, double midi_value) {
  send_reg(s, e.sym, map_ctrl(e.descr, midi_value));
}

std::vector<Value> control_report(const host_state& s) {
  std::vector<Value> out;
  if (!s.live) return out;
  out.reserve(s.t->ctrls.size());
  for (const auto& [k, r] : s.t->ctrls) out.push_back(brevane::apply(oscid(k), {get_control(r)}));
  return out;
}

void write_out(const host_state& s) {
  // Holding the pointer keeps k and the loop's iterators valid if a send triggers a reload. The
  // inner loops walk a finished list of messages, so checking once per control is enough before
  // the next reference is read.
  const tables_ptr keep = s.t;
  for (const auto& [k, r] : keep->ctrls) {
    if (!still(s, keep)) return;
    for (const Value& m : midivals(s, k, get_control(r))) brevane::pd_send(midiout, m);
  }
  for (const auto& [k, r] : keep->ctrls) {
    if (!still(s, keep)) return;
    for (const Value& m : oscvals(s, k, get_control(r))) brevane::pd_send(oscout, m);
  }
}

Reply set_control(host_state& s, std::size_t i, const Value& v, const host_ops& ops) {
  const tables_ptr keep = s.t;
  if (!s.live || i >= keep->ctrls.size()) return {};
  const bool bang = brevane::is_name(v, "bang");
  double x = 0;
  if (!bang && (!brevane::to_double(v, x) || !std::isfinite(x))) return {};
  // A reference into the held tables, valid to the end of the function even when a reload replaces
  // s.t.
  const std::string& k = keep->ctrls.pairs[i].first;
  const faust::ControlRef r = keep->ctrls.pairs[i].second;

  // Read before ops.put overwrites the control; the recorder below needs the earlier value to tell
  // a change from a repeat.
  const double oldval = get_control(r);
  const double newval = bang ? 1.0 : x;
  if (ops.put) ops.put(i, newval);
  Reply result;
  // A bang writes 1 now and schedules the message "k 0" for later. The delay sits in result, which
  // every later exit returns, so the reset is still delivered after a reload cuts the sends short.
  if (bang) result = Reply(brevane::pd_delay(delay_time, brevane::apply(k, {0.0})));

  if (s.recording && newval != oldval) brevane::pd_send(oscrecord, brevane::apply(oscid(k), {newval}));
  if (!still(s, keep)) return result;

  // The value last exchanged with a device; the empty tuple when there is none yet.
  auto cached = keep->devctrls.find(k);
  const Value last =
      cached != keep->devctrls.end() && cached->second ? Value(as_pd_float(*cached->second)) : Value();
  const Value now(as_pd_float(newval));
  // Both sides were rounded to float first: a device's 0.1, cached as a double, comes back as the
  // float 0.1 and would differ from it unrounded. MIDI leaves the comparison to eq_ctrl while OSC
  // uses plain inequality, so one may be sent without the other. With writing off nothing goes out
  // and the cache stays as it was.
  const bool to_midi = s.writing && !eq_ctrl(now, last);
  const bool to_osc = s.writing && last != now;
  // Stored before the sends: an output routed back into a host (this one, or another on the
  // same control symbols) then finds the value already exchanged and ends the echo.
  if (s.writing && cached != keep->devctrls.end()) cached->second = newval;
  if (to_midi) {
    for (const Value& m : midivals(s, k, newval)) brevane::pd_send(midiout, m);
    if (!still(s, keep)) return result;
  }
  if (to_osc) {
    for (const Value& m : oscvals(s, k, newval)) brevane::pd_send(oscout, m);
    if (!still(s, keep)) return result;
  }
  return result;
}

void midi_input(host_state& s, double value, double controller, double channel, const host_ops& ops) {
  if (s.chan != 0 && channel != s.chan) return;
  if (s.chan == 0 && ops.ctl_skip_channel_10 && channel == 10) return;
  // Tested before the live check, so notes can be turned off even while the tables' references are
  // unusable. The channel filters above still apply.
  if (ops.all_notes_off && controller == 123) {
    if (auto c = trunc_int(channel)) ops.all_notes_off(static_cast<int>(*c));
    return;
  }
  const std::optional<std::int64_t> n = trunc_int(controller);
  if (!n || !s.live) return;
  const tables_ptr keep = s.t;
  // One controller number may drive several controls; each has its own descriptor and gets its own
  // send.
  auto [lo, hi] = keep->ctrlmap.equal_range(*n);
  for (auto it = lo; it != hi; ++it) {
    send(s, it->second, value);
    if (!still(s, keep)) return;
  }
}

// Mapped addresses take precedence, and one address may feed several controls. Only these go
// through send_reg; the fallback sends without touching devctrls, so set_control sees an ordinary
// change and may pass it on to the devices.
void osc_input(host_state& s, const std::string& a, double v) {
  const tables_ptr keep = s.t;
  auto [lo, hi] = keep->oscmap.equal_range(a);
  if (lo != hi) {
    if (!s.live) return;
    for (auto it = lo; it != hi; ++it) {
      send_reg(s, it->second, v);
      if (!still(s, keep)) return;
    }
    return;
  }
  // Needs a non-empty address, since substr(1) throws on an empty string; host_message only passes
  // selectors that begin with "/".
  const std::string t = a.substr(1);
  if (keep->ctrls.contains(t) || t == s.strip.init || t == s.strip.active) brevane::pd_send(t, Value(v));
}

void playback(host_state& s, const std::string& a, double v) {
  if (!s.live) return;
  const std::string t = a.starts_with('/') ? a.substr(1) : a;
  const faust::ControlRef* r = s.t->ctrls.find(t);
  if (!r) return;
  // Written before the send, so that set_control, reached through the symbol, finds the value
  // already in place and does not record the replay again. The send is still needed: in a synth
  // this reference covers voice 0 only, and ops.put reaches the others.
  put_control(*r, v);
  brevane::pd_send(t, Value(v));
}

void init_command(const host_state& s) {
  const tables_ptr keep = s.t;
  for (const auto& [k, x] : keep->defaults) {
    brevane::pd_send(k, Value(x));
    // Only the pointer is compared, not live: defaults holds plain numbers, which stay readable
    // after the instance is released.
    if (s.t != keep) return;
  }
}

namespace {

void record_report(const host_state& s) {
  if (!s.recording) return;
  // control_report reads every control before the first send, so a reload during the loop cannot
  // invalidate what is being sent.
  for (const Value& m : control_report(s)) brevane::pd_send(oscrecord, m);
}

void run_reload(host_state& s, const host_ops& ops) {
  if (!ops.reload || s.reloading) return;
  // The destructor clears the flag on every way out, including an exception from ops.reload;
  // otherwise later reloads would be ignored for good.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{s.reloading};
  s.reloading = true;
  ops.reload();
}

// A bare selector: as a name, or as a message without arguments.
bool is_bare(const Value& msg, const char* sel) {
  if (brevane::is_name(msg, sel)) return true;
  const Apply* a = brevane::as_apply(msg);
  return a && a->head == sel && a->args.empty();
}

// A strip value, `write` argument or OSC value: only finite numbers count (a NaN or an
// infinity written into a module would poison its state for good).
std::optional<double> number(const Value& v) {
  double x = 0;
  if (!brevane::to_double(v, x) || !std::isfinite(x)) return std::nullopt;
  return x;
}

}  // namespace

// The order of the tests decides clashes: a control whose symbol equals a fixed selector form is
// never reached by it, and a control wins over a strip symbol of the same name. `oscplay` and
// `ctl` end here even with unusable arguments.
Reply host_message(host_state& s, const Value& msg, const host_ops& ops) {
  if (is_bare(msg, "bang")) return Reply(control_report(s));
  if (is_bare(msg, "write")) {
    if (s.live) write_out(s);
    return {};
  }
  if (is_bare(msg, "reload")) {
    run_reload(s, ops);
    return {};
  }
  const Apply* a = brevane::as_apply(msg);
  if (!a) return {};
  const std::string& head = a->head;
  const brevane::List& args = a->args;

  if (head == "write" && args.size() == 1) {
    if (auto x = number(args[0])) s.writing = *x != 0;
    return {};
  }
  if (head == "reload" && args.size() == 1) {
    run_reload(s, ops);
    return {};
  }
  if (head == "oscplay") {
    if (args.size() == 1 && brevane::is_name(args[0], "bang")) {
      record_report(s);
    } else if (args.size() == 2) {
      const std::string* addr = brevane::symbol_str(args[0]);
      auto v = number(args[1]);
      if (addr && addr->starts_with('/') && v) playback(s, *addr, *v);
    }
    return {};
  }
  if (head == "ctl") {
    double value = 0, num = 0, ch = 0;
    if (args.size() == 3 && brevane::to_double(args[0], value) && brevane::to_double(args[1], num) &&
        brevane::to_double(args[2], ch))
      midi_input(s, value, num, ch, ops);
    return {};
  }

  if (args.size() != 1) return {};
  const Value& v = args[0];
  // With a repeated symbol, index gives the position of the first pair.
  if (auto i = s.t->ctrls.index(head)) return set_control(s, *i, v, ops);
  // The argument only has to be present; its value is not looked at.
  if (head == s.strip.init) {
    init_command(s);
    return {};
  }
  if (head == s.strip.active) {
    if (auto x = number(v); x && ops.active) ops.active(*x);
    return {};
  }
  if (head == s.strip.record) {
    if (auto x = number(v)) s.recording = *x != 0;
    return {};
  }
  if (head.starts_with('/')) {
    if (auto x = number(v)) osc_input(s, head, *x);
  }
  return {};
}

std::vector<device_report> make_device_reports(const host_state& s, const ctrl_table& which) {
  std::vector<device_report> out;
  for (const auto& [k, r] : which) {
    // The messages are built with the value 0 as a placeholder that set_report_value later
    // overwrites.
    device_report d{k, r, midivals(s, k, 0.0), {}, oscvals(s, k, 0.0)};
    // Repeats the walk of midivals, same range and same channels, so that midi_descr[i] belongs to
    // midi[i]: two assignments with chan 0 give 30 of each.
    auto [lo, hi] = s.t->rctrlmap.equal_range(k);
    for (auto it = lo; it != hi; ++it)
      for_channels(s.chan, [&](int) { d.midi_descr.push_back(it->second.descr); });
    out.push_back(std::move(d));
  }
  return out;
}

void set_report_value(device_report& r, double v) {
  for (std::size_t i = 0; i < r.midi.size() && i < r.midi_descr.size(); ++i) {
    // Relies on the shape made by midivals and oscvals, an Apply whose first argument is the
    // value. Replacing one number by another in place needs no allocation; std::get throws if a
    // message is anything else.
    auto& args = std::get<Apply>(r.midi[i].v).args;
    args[0].v = std::int64_t{rmap_ctrl(r.midi_descr[i], v)};
  }
  for (Value& m : r.osc) std::get<Apply>(m.v).args[0].v = v;
}

}  // namespace vexmor
