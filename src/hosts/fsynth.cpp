#include "hosts/fsynth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bridge/matrix.h"
#include "core/dsp.h"
#include "core/error.h"
#include "core/settings.h"
#include "hosts/host_messages.h"
#include "hosts/host_tables.h"
#include "hosts/voices.h"
#include "util/block.h"

namespace vexmor {

namespace {

using brevane::Apply;
using brevane::List;
using brevane::Matrix;
using brevane::Value;

// The voice controls of one voice's instance; a zone of nullptr: the module has no such control.
struct voice_ctrls {
  faust::ControlRef freq, gain, gate;
};

// What the synth form of the table build gives for a set of voices.
struct synth_tables {
  std::vector<voice_ctrls> vctrls;                    // per voice
  std::vector<std::vector<faust::ControlRef>> refs;   // per voice, in the order of `t->ctrls`
  std::shared_ptr<host_tables> t;                     // voice 0's table, defaults and maps
};

// The state of one synth host, which its handler closes over. Voice i owns dsps[i], refs[i], vctrls[i], outs[i], reltime[i].
struct fsynth_state {
  host_state host;  // voice 0's tables and the shared flags
  host_ops ops;     // how the shared rules write controls, reload and switch active
  int nvoices = 0;
  int n_in = 0, n_out = 0;  // the first load's counts; the buffers are sized by them

  std::vector<faust_t> dsps;
  std::vector<std::vector<faust::ControlRef>> refs;
  std::vector<voice_ctrls> vctrls;

  voices voc;
  std::vector<double> reltime;  // Pd time of each voice's last note-off
  std::map<int, double> bends;  // channel => bend in semitones
  bool active = true;

  std::vector<brevane::Buffer> outs;        // one block per voice
  std::vector<brevane::Matrix> out_views;   // the matrices of `outs`, for mix
  brevane::Buffer out;                      // the sum of the voices, returned every block
  brevane::Buffer in1, out1;                // one-sample run of the gate retrigger
  std::vector<note_voice> bent, released;   // scratch lists, reserved for every voice
  brevane::Value note_off = brevane::apply("note", {0.0, 0.0, 0.0});  // all notes off, rewritten per note
};

// The synth form of the table build over one UI description per voice: voice-control records,
// per-voice control references (voice controls left out, bar graphs kept), voice 0's defaults
// and maps with their assignment lines, the panel, the current values, the strip's state and
// the bindings. The maps are completed without taking the bar graphs out.
synth_tables synth_create_gui(const std::string& instance, const strip_syms& strip, int nvoices,
                              const std::vector<faust::Item>& uis, const strip_state& shown = {});

// The message handler of a synth host (messages only; blocks go to fsynth_block).
brevane::Reply fsynth(fsynth_state& s, const brevane::Value& msg);
// Runs every voice on `in` and returns their sum. Audio path: allocates nothing.
const brevane::Matrix* fsynth_block(fsynth_state& s, const brevane::Matrix& in);
// Loads the module again into every voice; prints its own error line on failure.
void fsynth_reload(fsynth_state& s);

// A MIDI number truncated toward zero, kept within int (NaN is refused before).
int to_int(double x) {
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}

// The numbers of a message's arguments; false when one is not a number (or is NaN).
template <std::size_t N>
bool numbers(const List& args, double (&out)[N]) {
  if (args.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (!brevane::to_double(args[i], out[i]) || std::isnan(out[i])) return false;
  return true;
}

// A pitch far out of range makes an infinite frequency; written into the module it would
// leave the oscillator's phase at NaN and the voice silent for good, so it is not written.
void put_voice(faust::ControlRef r, double v) {
  if (r.zone && std::isfinite(v)) put_control(r, v);
}

std::string format_info(const fsynth_state& s, const char* tail) {
  char counts[96];
  std::snprintf(counts, sizeof counts, "%d inputs, %d outputs, %d voices%s", s.n_in, s.n_out, s.nvoices, tail);
  return s.host.instance + " (" + s.host.name + "): " + counts;
}

// Forgets every instance: nothing may run or touch a control until a reload succeeds.
void drop_voices(fsynth_state& s) {
  s.host.live = false;
  for (faust_t& d : s.dsps) faust_exit(d);
  for (auto& refs : s.refs)
    for (faust::ControlRef& r : refs) r = {};
  for (voice_ctrls& vc : s.vctrls) vc = {};
  for (brevane::Buffer& b : s.outs) std::fill(b.store.begin(), b.store.end(), 0.0);
  std::fill(s.out.store.begin(), s.out.store.end(), 0.0);
}

// nvoices clones of `loaded`; a clone that cannot be made fails the whole set, without a line.
std::vector<faust_t> clone_voices(const faust_t& loaded, int nvoices) {
  std::vector<faust_t> dsps;
  dsps.reserve(static_cast<std::size_t>(nvoices));
  for (int i = 0; i < nvoices; ++i) {
    faust_t d = faust_clone(loaded);
    if (!d) throw failure{""};
    dsps.push_back(std::move(d));
  }
  return dsps;
}

std::vector<faust::Item> voice_uis(const std::vector<faust_t>& dsps) {
  std::vector<faust::Item> uis;
  uis.reserve(dsps.size());
  for (const faust_t& d : dsps) uis.push_back(faust_info(d).ui);
  return uis;
}

void install(fsynth_state& s, std::vector<faust_t> dsps, synth_tables st) {
  s.dsps = std::move(dsps);
  s.vctrls = std::move(st.vctrls);
  s.refs = std::move(st.refs);
  s.host.t = std::move(st.t);
  s.voc = initvoc(s.nvoices);
  s.active = true;
  s.host.writing = false;
  s.host.recording = false;
  s.host.live = true;
}

void stop(fsynth_state& s) {
  for (const voice_ctrls& vc : s.vctrls) put_voice(vc.gate, 0.0);
  s.voc = initvoc(s.nvoices);
}

double get_bend(const fsynth_state& s, int c) {
  auto it = s.bends.find(c);
  return it == s.bends.end() ? 0.0 : it->second;
}

bool channel_taken(const fsynth_state& s, double ch) {
  if (s.host.chan != 0) return ch == static_cast<double>(s.host.chan);
  return ch != 10.0;
}

// The gate retrigger: a voice released at this very logical time runs one silent sample with
// its gate at 0 first, so that its DSP sees the gate fall before it rises again.
void trigger(fsynth_state& s, int v) {
  const voice_ctrls& vc = s.vctrls[static_cast<std::size_t>(v)];
  if (!(s.reltime[static_cast<std::size_t>(v)] < brevane::pd_time())) {
    put_voice(vc.gate, 0.0);
    faust_compute(s.dsps[static_cast<std::size_t>(v)], s.in1.m, s.out1.m);
  }
  put_voice(vc.gate, 1.0);
}

void note_on(fsynth_state& s, int c, int k, double vel) {
  const int v = alloc(s.voc, {c, k});
  if (v < 0) return;
  const voice_ctrls& vc = s.vctrls[static_cast<std::size_t>(v)];
  put_voice(vc.freq, midicps(k + get_bend(s, c)));
  put_voice(vc.gain, to_int(vel) / 127.0);
  trigger(s, v);
}

void release(fsynth_state& s, int c, int k) {
  std::optional<int> v = dealloc(s.voc, {c, k});
  if (!v) return;
  put_voice(s.vctrls[static_cast<std::size_t>(*v)].gate, 0.0);
  s.reltime[static_cast<std::size_t>(*v)] = brevane::pd_time();
}

// `note` num vel ch, with the note filter.
void note(fsynth_state& s, double num, double vel, double ch) {
  if (!s.active || !s.host.live || !channel_taken(s, ch)) return;
  const int c = to_int(ch), k = to_int(num);
  if (vel > 0)
    note_on(s, c, k, vel);
  else
    release(s, c, k);
}

// A sounding note of channel c re-tuned to the channel's bend.
void adjust_freq(fsynth_state& s, int c, const note_voice& nv) {
  put_voice(s.vctrls[static_cast<std::size_t>(nv.voice)].freq, midicps(nv.note + get_bend(s, c)));
}

// `bend` val ch, with the note filter: the channel's bend re-tunes its sounding notes.
void set_bend(fsynth_state& s, double val, double ch) {
  if (!s.active || !s.host.live || !channel_taken(s, ch)) return;
  const int c = to_int(ch);
  s.bends[c] = 2.0 * (static_cast<double>(to_int(val)) - 8192.0) / 8192.0;
  get_notes(s.voc, c, s.bent);
  for (const note_voice& nv : s.bent) adjust_freq(s, c, nv);
}

// Hands `note` n 0 c to the handler. The message is the object's own, rewritten for each
// note, so that all notes off allocates nothing.
void note_off(fsynth_state& s, int c, const note_voice& nv) {
  List& args = std::get<Apply>(s.note_off.v).args;
  args[0] = static_cast<double>(nv.note);
  args[2] = static_cast<double>(c);
  fsynth(s, s.note_off);
}

// Controller 123: a note-off through the handler for every sounding note of the channel.
void all_notes_off(fsynth_state& s, int c) {
  get_notes(s.voc, c, s.released);
  for (const note_voice& nv : s.released) note_off(s, c, nv);
}

host_ops make_ops(fsynth_state* s) {
  host_ops ops;
  ops.put = [s](std::size_t i, double v) {
    for (auto& refs : s->refs)
      if (i < refs.size()) put_voice(refs[i], v);
  };
  ops.reload = [s] { fsynth_reload(*s); };
  ops.active = [s](double v) {
    s->active = v != 0;
    if (!s->active) stop(*s);
  };
  ops.ctl_skip_channel_10 = true;
  ops.all_notes_off = [s](int c) { all_notes_off(*s, c); };
  return ops;
}

}  // namespace

std::string basename(const std::string& path) {
  const std::size_t k = path.rfind('/');
  return k == std::string::npos ? path : path.substr(k + 1);
}

bool is_voice_control(const std::string& path) {
  const std::string b = basename(path);
  return b == "freq" || b == "gain" || b == "gate";
}

double midicps(double x) { return 440.0 * std::pow(2.0, (x - 69.0) / 12.0); }

namespace {

synth_tables synth_create_gui(const std::string& instance, const strip_syms& strip, int nvoices,
                              const std::vector<faust::Item>& uis, const strip_state& shown) {
  synth_tables r;
  r.t = std::make_shared<host_tables>();
  host_tables& t = *r.t;
  std::vector<control_info> keep;  // voice 0's controls but the voice controls
  for (std::size_t v = 0; v < uis.size(); ++v) {
    voice_ctrls vc;
    std::vector<faust::ControlRef> refs;
    for (control_info& c : control_infos(instance, uis[v])) {
      if (!is_voice_control(c.path)) {
        refs.push_back(c.ref);
        if (v == 0) keep.push_back(std::move(c));
        continue;
      }
      // The first voice control of each name, in tree order, drives it.
      const std::string b = basename(c.path);
      faust::ControlRef& slot = b == "freq" ? vc.freq : b == "gain" ? vc.gain : vc.gate;
      if (!slot.zone) slot = c.ref;
    }
    if (v > 0 && refs.size() != r.refs[0].size()) throw failure{""};  // clones always agree
    r.vctrls.push_back(vc);
    r.refs.push_back(std::move(refs));
  }
  for (const control_info& c : keep) {
    t.ctrls.add(c.sym, c.ref);
    t.defaults.add(c.sym, get_control(c.ref));
  }
  build_maps(keep, t.ctrlmap, t.oscmap);
  send_panel(instance, nvoices, uis.empty() ? faust::Item{} : uis[0]);
  send_values(t.ctrls);
  send_strip(strip, shown);
  std::vector<std::string> listen;
  listen.reserve(t.ctrls.size());
  for (const auto& [k, ref] : t.ctrls) listen.push_back(k);
  bind_names(listen, strip);
  complete_maps(t, false);
  return r;
}

}  // namespace

std::optional<brevane::Object> fsynth_dsp(const Value& name, const Value& instance, const Value& chan,
                                          const Value& voices) {
  if (!brevane::is_int(chan) || !brevane::is_int(voices)) return std::nullopt;
  return guarded([&]() -> brevane::Object {
    const std::string* n = brevane::symbol_str(name);
    const std::string* i = brevane::symbol_str(instance);
    if (!n || !i) throw failure{"fsynth~: bad name or instance parameter"};
    const std::int64_t c = std::get<std::int64_t>(chan.v);
    if (c < 0 || c > 16) throw failure{"fsynth~: bad MIDI channel parameter"};
    const std::int64_t nv = std::get<std::int64_t>(voices.v);
    if (nv < 1 || nv > INT_MAX) throw failure{"fsynth~: bad number of voices"};

    auto s = std::make_shared<fsynth_state>();
    s->host.name = *n;
    s->host.instance = *i;
    s->host.chan = static_cast<int>(c);
    s->host.strip = make_strip(*i);
    s->nvoices = static_cast<int>(nv);

    std::vector<faust_t> dsps;
    {
      faust_t loaded = load_dsp("fsynth~", *n, samplerate);
      dsp_source(*n);
      dsps = clone_voices(loaded, s->nvoices);
    }  // only the clones are kept
    const faust::Info info = faust_info(dsps[0]);
    s->n_in = info.inputs;
    s->n_out = info.outputs;
    synth_tables st = synth_create_gui(*i, s->host.strip, s->nvoices, voice_uis(dsps));
    install(*s, std::move(dsps), std::move(st));

    const auto nvs = static_cast<std::size_t>(s->nvoices);
    s->outs.reserve(nvs);
    s->out_views.reserve(nvs);
    for (std::size_t v = 0; v < nvs; ++v) {
      s->outs.emplace_back(s->n_out, blocksize);
      s->out_views.push_back(s->outs.back().m);
    }
    s->out = brevane::Buffer(s->n_out, blocksize);
    s->in1 = brevane::Buffer(s->n_in, 1);
    s->out1 = brevane::Buffer(s->n_out, 1);
    s->reltime.assign(nvs, 0.0);
    s->bent.reserve(nvs);
    s->released.reserve(nvs);

    brevane::pd_post(format_info(*s, ""));
    s->ops = make_ops(s.get());
    brevane::Handler h;
    h.on_message = [s](const Value& msg) { return fsynth(*s, msg); };
    h.on_block = [s](const Matrix& in) { return fsynth_block(*s, in); };
    return brevane::signal_object(s->n_in, s->n_out, std::move(h));
  });
}

namespace {

brevane::Reply fsynth(fsynth_state& s, const Value& msg) {
  const Apply* a = brevane::as_apply(msg);
  if (brevane::is_name(msg, "stop") || (a && a->head == "stop" && a->args.empty())) {
    stop(s);
    return {};
  }
  if (a) {
    if (a->head == "bend" && a->args.size() == 2) {
      double x[2];
      if (numbers(a->args, x)) set_bend(s, x[0], x[1]);
      return {};
    }
    if (a->head == "note" && a->args.size() == 3) {
      double x[3];
      if (numbers(a->args, x)) note(s, x[0], x[1], x[2]);
      return {};
    }
  }
  return host_message(s.host, msg, s.ops);
}

const Matrix* fsynth_block(fsynth_state& s, const Matrix& in) {
  if (!s.host.live || in.rows < s.n_in || (s.n_in > 0 && in.cols < blocksize)) {
    std::fill(s.out.store.begin(), s.out.store.end(), 0.0);
    return &s.out.m;
  }
  Matrix inb = in;
  if (inb.cols > blocksize) inb.cols = blocksize;
  for (std::size_t v = 0; v < s.dsps.size(); ++v) faust_compute(s.dsps[v], inb, s.outs[v].m);
  mix(s.out_views, s.out.m.data);
  return &s.out.m;
}

void fsynth_reload(fsynth_state& s) {
  guarded_reload([&] {
    unbind_controls(s.host.t->ctrls);
    drop_voices(s);
    std::vector<faust_t> dsps;
    {
      faust_t loaded = load_dsp("fsynth~", s.host.name, samplerate);
      dsp_source(s.host.name);
      const faust::Info info = faust_info(loaded);
      // The buffers keep the first load's sizes; a module with other counts would overrun them.
      if (info.inputs != s.n_in || info.outputs != s.n_out) {
        char why[128];
        std::snprintf(why, sizeof why, "': %d inputs and %d outputs instead of %d and %d", info.inputs,
                      info.outputs, s.n_in, s.n_out);
        throw failure{"fsynth~: error reloading '" + s.host.name + why};
      }
      dsps = clone_voices(loaded, s.nvoices);
    }
    synth_tables st = synth_create_gui(s.host.instance, s.host.strip, s.nvoices, voice_uis(dsps));
    install(s, std::move(dsps), std::move(st));
    brevane::pd_post(format_info(s, " *** reloaded ***"));
  });
}

}  // namespace

}  // namespace vexmor

brevane::Creator vexmor::fsynth_creator() {
  return {4, [](const brevane::List& args) { return vexmor::fsynth_dsp(args[0], args[1], args[2], args[3]); }};
}
