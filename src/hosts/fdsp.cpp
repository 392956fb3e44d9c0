// "fdsp~": one DSP instance as an effect. Each outlet goes through its own clone of the
// crossfade DSP, which fades between the processed signal and the dry input (the bypass).
#include "hosts/fdsp.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/dsp.h"
#include "core/error.h"
#include "core/settings.h"
#include "hosts/host_messages.h"
#include "hosts/host_tables.h"
#include "util/block.h"

namespace vexmor {

using brevane::Buffer;
using brevane::Matrix;
using brevane::Value;

namespace {

const std::string cls = "fdsp~";

struct fdsp_state {
  host_state h;
  host_ops ops;
  double lasttime = 0;  // last report of the passive controls
  faust_t dsp;
  int n_in = 0, n_out = 0;  // the object's inlets and outlets: the first load's counts
  Buffer out;               // n_out x blocksize: the output block
  Buffer out2;              // n_out x 2*blocksize: processed | dry, as the crossfade reads them
  Matrix out2sub;           // the processed halves of out2: where the DSP writes
  // Scratch rows for a reloaded module with more inputs or outputs than the object has;
  // empty otherwise, and the DSP runs straight on the object's buffers.
  Buffer in_x, out_x;
  std::vector<faust_t> xf;
  std::vector<faust::ControlRef> sw;  // the "switch" of each crossfade clone
  // The crossfade settles within its ramp (the default of its "ramp" control, in ms) after the
  // switch last moved; while it rests on the processed signal its output is that signal, and
  // the DSP then writes straight into the output block. Without a ramp it always runs.
  std::optional<int> ramp;  // samples
  double seen_switch = 0;
  int unsettled = 0;      // samples of crossfade still to run
  bool exact_fit = true;  // the module has the object's counts (a reload may change them)
  std::shared_ptr<std::vector<device_report>> report = std::make_shared<std::vector<device_report>>();
};

void zero(const Matrix& m) {
  for (int i = 0; i < m.rows; ++i) std::fill_n(m.row(i), m.cols, 0.0);
}

void copy_rows(const Matrix& from, const Matrix& to, int rows) {
  for (int i = 0; i < rows; ++i) std::copy_n(from.row(i), to.cols, to.row(i));
}

// Sizes the scratch rows for a module with ni inputs and no outputs. Rows the module does not
// write stay silent.
void fit_module(fdsp_state& s, int ni, int no) {
  s.in_x = ni > s.n_in ? Buffer(ni, blocksize) : Buffer();
  s.out_x = no > s.n_out ? Buffer(no, blocksize) : Buffer();
  s.exact_fit = ni == s.n_in && no == s.n_out;
  zero(s.out2sub);
}

void run_dsp(fdsp_state& s, const Matrix& dry, const Matrix& target) {
  if (!s.h.live || !s.dsp) return;
  Matrix src = dry;
  if (s.in_x.m.rows > 0) {
    copy_rows(dry, s.in_x.m, dry.rows);
    src = s.in_x.m;
  }
  if (s.out_x.m.rows > 0) {
    faust_compute(s.dsp, src, s.out_x.m);
    copy_rows(s.out_x.m, target, s.n_out);
  } else {
    faust_compute(s.dsp, src, target);
  }
}

// Whether the crossfade rests on the processed signal, so that it can be left out; `now` is
// the switch's value.
bool crossfade_settled(fdsp_state& s, double now) {
  if (s.sw.empty() || !s.ramp) return false;
  // The ramp is followed on every block, also while the short way is closed: a fade started
  // then must still run to its end.
  if (now != s.seen_switch) {
    s.seen_switch = now;
    s.unsettled = *s.ramp + 2 * blocksize;
  }
  if (s.unsettled > 0) {
    s.unsettled -= blocksize;
    return false;
  }
  return now == 0 && s.h.live && s.dsp && s.exact_fit;
}

// The passive controls' values to their symbols and, with output on, to the devices. Out of
// line: the blocks in between only look at the time.
[[gnu::noinline]] void report_controls(fdsp_state& s) {
  // A send may re-enter the object and reload it: keep what we walk alive, and stop then.
  const auto report = s.report;
  const auto tables = s.h.t;
  auto still = [&] { return s.h.live && s.h.t == tables; };
  for (const device_report& r : *report) {
    brevane::pd_send(r.sym, Value(get_control(r.ref)));
    if (!still()) return;
  }
  if (!s.h.writing) return;
  for (device_report& r : *report) {
    set_report_value(r, get_control(r.ref));
    for (const Value& m : r.midi) brevane::pd_send(midiout, m);
    if (!still()) return;
  }
  for (device_report& r : *report) {
    set_report_value(r, get_control(r.ref));
    for (const Value& m : r.osc) brevane::pd_send(oscout, m);
    if (!still()) return;
  }
}

// The passive controls' report, at most once per update_time of logical time.
void control_out(fdsp_state& s) {
  if (!s.h.live) return;
  const double t = brevane::pd_time();
  if (t < s.lasttime + update_time) return;
  s.lasttime = t;
  report_controls(s);
}

// The module's output and the dry input through the crossfade clones. Out of line, as the
// silent block below: a block at rest keeps a short frame.
[[gnu::noinline]] void crossfade_block(fdsp_state& s, const Matrix& dry) {
  run_dsp(s, dry, s.out2sub);
  if (s.n_in == s.n_out) fill(dry, s.out2.m.data);
  crossfade(faust_compute, s.xf, s.out2.m, s.out.m);
}

[[gnu::noinline]] const Matrix* silent_block(fdsp_state& s) {
  zero(s.out.m);
  return &s.out.m;
}

const Matrix* fdsp_block(fdsp_state& s, const Matrix& in) {
  // A block that does not fit the buffers made at creation gives silence.
  if (s.n_in > 0 && (!in.data || in.rows < s.n_in || in.cols < blocksize)) return silent_block(s);
  const Matrix dry{in.data, s.n_in, blocksize, in.stride};
  // Only messages move the switch, and nothing in this block sends one: one reading serves both.
  const double sw = s.sw.empty() ? 0.0 : get_control(s.sw.front());
  if (crossfade_settled(s, sw)) {
    // Settled means the module fits the object: no scratch rows.
    faust_compute(s.dsp, dry, s.out.m);
  } else {
    crossfade_block(s, dry);
  }
  if (sw == 0) control_out(s);
  return &s.out.m;
}

// "INSTANCE (DSP): N inputs, M outputs", with the first load's counts.
std::string info_line(const fdsp_state& s) {
  return s.h.instance + " (" + s.h.name + "): " + std::to_string(s.n_in) + " inputs, " +
         std::to_string(s.n_out) + " outputs";
}

void install_tables(fdsp_state& s, host_tables t) {
  s.h.t = std::make_shared<host_tables>(std::move(t));
  complete_maps(*s.h.t, true);
  s.report = std::make_shared<std::vector<device_report>>(make_device_reports(s.h, s.h.t->octrls));
}

void reload(fdsp_state& s) {
  guarded_reload([&] {
    unbind_controls(s.h.t->ctrls);
    // From here until the new tables stand, the old references point into a released instance.
    s.h.live = false;
    faust_exit(s.dsp);
    zero(s.out2sub);
    s.dsp = load_dsp(cls, s.h.name, samplerate);
    dsp_source(s.h.name);
    const faust::Info info = faust_info(s.dsp);
    if (info.inputs < 0 || info.outputs < 0) throw failure{};  // unusable module information: no line
    // Bypass carries over a reload and recording does not: the new strip shows both.
    const bool active = s.sw.empty() || get_control(s.sw.front()) == 0;
    host_tables t = create_gui(s.h.instance, s.h.strip, info.ui, {active, false});
    install_tables(s, std::move(t));
    fit_module(s, info.inputs, info.outputs);
    s.h.live = true;
    s.h.writing = false;
    s.h.recording = false;
    brevane::pd_post(info_line(s) + " *** reloaded ***");
  });
}

brevane::Object make_fdsp(const Value& name, const Value& instance, std::int64_t chan) {
  const std::string* dspname = brevane::symbol_str(name);
  const std::string* inst = brevane::symbol_str(instance);
  if (!dspname || !inst) throw failure{"fdsp~: bad name or instance parameter"};
  if (chan < 0 || chan > 16) throw failure{"fdsp~: bad MIDI channel parameter"};

  auto s = std::make_shared<fdsp_state>();
  s->h.name = *dspname;
  s->h.instance = *inst;
  s->h.chan = static_cast<int>(chan);
  s->h.strip = make_strip(*inst);
  s->lasttime = brevane::pd_time();
  s->dsp = load_dsp(cls, *dspname, samplerate);
  dsp_source(*dspname);
  const faust::Info info = faust_info(s->dsp);
  if (info.inputs < 0 || info.outputs < 0) throw failure{};  // unusable module information: no line
  s->n_in = info.inputs;
  s->n_out = info.outputs;
  install_tables(*s, create_gui(*inst, s->h.strip, info.ui));

  s->out = Buffer(s->n_out, blocksize);
  s->out2 = Buffer(s->n_out, 2 * blocksize);
  s->out2sub = Matrix{s->out2.m.data, s->n_out, blocksize, 2 * blocksize};

  if (!xfade) throw failure{"fdsp~: error loading 'xfade'"};
  for (int i = 0; i < s->n_out; ++i) {
    faust_t x = faust_clone(xfade);
    if (!x) throw failure{"fdsp~: error loading 'xfade'"};
    std::optional<faust::ControlRef> r;
    for (const faust::Item& c : controls(faust_info(x).ui)) {
      const std::string& label = control_label(c);
      if (label == "switch" && !r) r = control_ref(c);
      if (label == "ramp" && !s->ramp && c.init >= 0 && c.init <= 60000)
        s->ramp = static_cast<int>(c.init * samplerate / 1000);
    }
    if (!r) throw failure{"fdsp~: crossfade DSP 'xfade' has no switch control"};
    s->sw.push_back(*r);
    s->xf.push_back(std::move(x));
  }
  s->h.writing = false;
  s->h.recording = false;

  fdsp_state* st = s.get();  // the closures live inside the state: no owning capture
  s->ops.put = [st](std::size_t i, double v) { put_control(st->h.t->ctrls.pairs[i].second, v); };
  s->ops.reload = [st] { reload(*st); };
  s->ops.active = [st](double v) {
    for (const faust::ControlRef& r : st->sw) put_control(r, v == 0 ? 1.0 : 0.0);
  };

  brevane::pd_post(info_line(*s));

  brevane::Handler h;
  h.on_message = [s](const Value& m) { return host_message(s->h, m, s->ops); };
  h.on_block = [s](const Matrix& in) { return fdsp_block(*s, in); };
  return brevane::signal_object(s->n_in, s->n_out, std::move(h));
}

}  // namespace

std::optional<brevane::Object> fdsp_dsp(const Value& name, const Value& instance, const Value& chan) {
  if (!brevane::is_int(chan)) return std::nullopt;
  return guarded([&] { return make_fdsp(name, instance, std::get<std::int64_t>(chan.v)); });
}

brevane::Creator fdsp_creator() {
  return {3, [](const brevane::List& args) -> std::optional<brevane::Object> {
            if (args.size() != 3) return std::nullopt;
            return fdsp_dsp(args[0], args[1], args[2]);
          }};
}

}  // namespace vexmor
