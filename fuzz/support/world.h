// A small patch on the headless bridge driven by fuzz input: objects of the five classes made
// and deleted, random messages at their inlets and at global names, logical time, DSP blocks,
// modules swapped under an object's DSP name and reloaded.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bridge/faust.h"
#include "core/dsp.h"
#include "core/settings.h"
#include "panel/panel.h"
#include "pdloader/classes.h"
#include "gen.h"
#include "support/headless.h"

namespace fuzz {

using headless::ObjectId;

/// The modules a DSP name can stand for; the first two are what "a" and "b" start as.
/// note: an instance of organ computes a sine table when made, so it comes up less often.
inline const std::vector<std::string>& module_pool() {
  static const std::vector<std::string> pool = {
      "gain",        "synth_probe",  "meter",  "fx_two",      "fx_bar",   "fx_split",  "fx_wire",
      "synth_paths", "synth_nogate", "organ",  "gain_single", "nomodule", "badversion"};
  return pool;
}

enum Class { faust_cls, fdsp_cls, fsynth_cls, midiseq_cls, oscseq_cls };

inline brevane::Creator creator(Class c) {
  switch (c) {
    case faust_cls: return vexmor::faust_creator();
    case fdsp_cls: return vexmor::fdsp_creator();
    case fsynth_cls: return vexmor::fsynth_creator();
    case midiseq_cls: return vexmor::midiseq_creator();
    default: return vexmor::oscseq_creator();
  }
}

/// Loaded once per process: the crossfade DSP and one instance of each module, kept so that
/// module files stay open between inputs (loading them again each time would be slow).
inline int baseline_instances() {
  static const int n = [] {
    vexmor::xfade = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", 44100);
    if (!vexmor::xfade) fail("no crossfade DSP in " VEXMOR_EXTRA_DIR);
    static auto& keep = *new std::vector<vexmor::faust_t>;
    for (const std::string& m : module_pool())
      if (vexmor::faust_t d = vexmor::faust_init(VEXMOR_TEST_MODULE_DIR "/" + m, 44100)) keep.push_back(std::move(d));
    return faust::live_instances();
  }();
  return n;
}

struct Live {
  ObjectId id;
  Class cls;
};

/// VEXMOR_FUZZ_TRACE=1 prints every step of a program, to read a reproducer.
inline bool tracing() {
  static const bool on = std::getenv("VEXMOR_FUZZ_TRACE") != nullptr;
  return on;
}

inline void trace(const std::string& s) {
  if (tracing()) std::fprintf(stderr, "  %s\n", s.c_str());
}

/// How deep a looped device output may go. Hosts that share control symbols, with a device
/// output patched back into one of them, can go round without end when the round trip changes
/// the value: two controls on one controller with other ranges, or an out-of-range OSC value
/// against its MIDI image. That is the patch's feedback, which real Pd cuts with its own
/// stack-overflow error; the harness cuts it here, and VEXMOR_FUZZ_STRICT_LOOPS=1 makes it a
/// failure (to look for loops the echo rules should end).
inline constexpr int loop_limit = 64;
/// Messages the loop may carry in one step: on channel 0 each echo fans out 15-fold.
inline int& cord_budget() {
  static int n = 0;
  return n;
}
inline bool strict_loops() {
  static const bool on = std::getenv("VEXMOR_FUZZ_STRICT_LOOPS") != nullptr;
  return on;
}

struct World {
  Gen& g;
  std::vector<Class> classes;  ///< what this harness creates
  std::vector<Live> objs;
  std::string dir;
  int blocksize = 64;

  World(Gen& gen, std::vector<Class> cls) : g(gen), classes(std::move(cls)), dir(scratch_dir()) {
    baseline_instances();
    headless::reset();
    vexmor::samplerate = 44100;
    blocksize = g.pick(4) == 0 ? 1 + g.pick(70) : 64;
    vexmor::blocksize = blocksize;
    headless::set_patchdir(dir);
    headless::set_path({VEXMOR_TEST_MODULE_DIR});
    // Nothing of an earlier input may stay: a take saved then would be loaded, and grow, now.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().filename() != "dsp") std::filesystem::remove_all(e.path(), ec);
    std::filesystem::create_directories(dir + "/dsp");
    link("a", module_pool()[0]);
    link("b", module_pool()[1]);
    g.words = {"bang", "stop", "start", "continue", "offset", "loop", "write", "reload", "note", "ctl", "bend",
               "clear", "save", "abort", "send", "record", "sysex", "oscplay", "polytouch", "pgm", "touch",
               "/", "", "/both", "/lvl", "/peak", "/level", "/freq", "/vol", "list", "float", "symbol"};
    for (const char* inst : {"fx", "s", "a", "b", ""})
      for (const char* p : {"init", "active", "record"}) add_symbol(vexmor::control_sym(inst, p));
  }

  ~World() {
    headless::reset();
    const int left = faust::live_instances() - baseline_instances();
    if (left != 0) fail(std::to_string(left) + " DSP instances outlive their objects");
  }

  void add_symbol(const std::string& s) {
    if (s.empty()) return;
    if (std::find(g.words.begin(), g.words.end(), s) == g.words.end()) g.words.push_back(s);
    if (s[0] != '/') add_symbol("/" + s);
  }

  /// Points dsp/<as>.so of the patch directory at a module of the pool.
  void link(const std::string& as, const std::string& module) {
    const std::string at = dir + "/dsp/" + as + ".so";
    std::filesystem::remove(at);
    if (symlink((VEXMOR_TEST_MODULE_DIR "/" + module + ".so").c_str(), at.c_str()) != 0) fail("symlink");
  }

  Live* any() {
    if (objs.empty()) return nullptr;
    return &objs[static_cast<std::size_t>(g.pick(static_cast<int>(objs.size())))];
  }

  Value dsp_name() {
    static const std::vector<std::string> names = {"a", "b", "gain", "a", "meter", "synth_probe", "none",
                                                   "nomodule", "badversion", "fx_two", "b", "organ"};
    if (g.pick(8) == 0) return g.value(1);
    return brevane::symbol(names[static_cast<std::size_t>(g.pick(static_cast<int>(names.size())))]);
  }
  Value instance() {
    static const std::vector<std::string> names = {"fx", "s", "a", "b", "", "x y"};
    if (g.pick(8) == 0) return g.value(1);
    const std::string& n = names[static_cast<std::size_t>(g.pick(static_cast<int>(names.size())))];
    return n.empty() || g.coin() ? brevane::text(n) : brevane::symbol(n);
  }
  /// Mostly a usual value (0, 1, 2, the top of the range), sometimes any in the range or any value.
  Value integer(int lo, int hi) {
    switch (g.pick(10)) {
      case 0: return g.value(1);
      case 1:
      case 2: return Value(g.in.ConsumeIntegralInRange<int>(lo, hi));
      case 3: return Value(hi - 1);
      default: return Value(g.pick(3));
    }
  }

  /// A voice count: any kind, but never so many voices that one creation takes seconds.
  Value voices() {
    Value v = g.pick(4) ? Value(1 + g.pick(4)) : integer(-1, 4);
    if (auto* i = std::get_if<std::int64_t>(&v.v); i && *i > 8) *i = *i % 9;
    return v;
  }

  List creation_args(Class c) {
    switch (c) {
      case fdsp_cls: return {dsp_name(), instance(), integer(-1, 17)};
      case fsynth_cls: return {dsp_name(), instance(), integer(-1, 17), voices()};
      case faust_cls: {
        List a{dsp_name()};
        const int n = g.pick(4);
        if (n > 0) a.push_back(instance());
        if (n > 1) a.push_back(integer(-1, 17));
        if (n > 2) a.push_back(voices());
        return a;
      }
      case midiseq_cls: return {g.pick(6) ? brevane::symbol("in") : g.value(1)};
      default: {
        List a{g.pick(6) ? brevane::symbol("in") : g.value(1)};
        if (g.coin()) a.push_back(g.pick(3) ? brevane::symbol("take") : g.value(1));
        return a;
      }
    }
  }

  void create() {
    if (objs.size() >= 6) return;
    const Class c = classes[static_cast<std::size_t>(g.pick(static_cast<int>(classes.size())))];
    const List args = creation_args(c);
    const ObjectId id = headless::create_with(creator(c), args);
    trace("create " + std::to_string(c) + " " + brevane::to_string(brevane::list(args)) + " -> " + std::to_string(id));
    if (id == headless::no_object) return;
    objs.push_back({id, c});
    if (auto* i = args.size() > 1 ? brevane::symbol_str(args[1]) : nullptr)
      for (const char* p : {"init", "active", "record"}) add_symbol(vexmor::control_sym(*i, p));
    learn(headless::send_inlet(id, brevane::name("bang")));
  }

  // Control symbols from a control report.
  void learn(const brevane::Reply& r) {
    for (const Value& m : r.messages)
      if (auto* a = brevane::as_apply(m); a && !a->head.empty() && a->head[0] == '/' && g.words.size() < 200)
        add_symbol(a->head.substr(1));
  }

  /// A cord from "midiout" and "oscout" straight back into a host's inlet, as a patch that
  /// loops a device's output into its input has: the echo rules must end every round trip.
  ObjectId loop_to = headless::no_object;
  bool looped = false;
  void loop_back() {
    std::vector<ObjectId> hosts;
    for (const Live& o : objs)
      if (o.cls == faust_cls || o.cls == fdsp_cls || o.cls == fsynth_cls) hosts.push_back(o.id);
    if (hosts.empty()) return;
    loop_to = hosts[static_cast<std::size_t>(g.pick(static_cast<int>(hosts.size())))];
    trace("loop midiout and oscout into " + std::to_string(loop_to));
    headless::send_inlet(loop_to, brevane::apply("write", {1.0}));
    if (looped) return;
    looped = true;
    ObjectId* to = &loop_to;
    brevane::Creator cord{brevane::Creator::varargs, [to](const List&) -> std::optional<brevane::Object> {
                            brevane::pd_receive("midiout");
                            brevane::pd_receive("oscout");
                            brevane::Handler h;
                            h.on_message = [to](const Value& m) {
                              // The message comes with the name first; the host gets it without.
                              const brevane::Apply* a = brevane::as_apply(m);
                              if (!a || a->args.empty() || !headless::exists(*to)) return brevane::Reply();
                              const std::string* sel = brevane::symbol_str(a->args[0]);
                              if (!sel) return brevane::Reply();
                              static int depth = 0;
                              if (depth >= loop_limit || --cord_budget() < 0) {
                                if (strict_loops()) fail("a looped device output goes round without end");
                                return brevane::Reply();
                              }
                              trace("  cord " + brevane::to_string(m) + " -> " + std::to_string(*to));
                              ++depth;
                              headless::send_inlet(*to, brevane::apply(*sel, List(a->args.begin() + 1, a->args.end())));
                              --depth;
                              return brevane::Reply();
                            };
                            return brevane::control_object(std::move(h));
                          }};
    headless::create_with(cord, {});
  }

  void destroy() {
    if (objs.empty()) return;
    const std::size_t k = static_cast<std::size_t>(g.pick(static_cast<int>(objs.size())));
    trace("destroy " + std::to_string(objs[k].id));
    headless::destroy(objs[k].id);
    objs.erase(objs.begin() + static_cast<std::ptrdiff_t>(k));
  }

  /// A value as a control symbol receives it: mostly a number or `bang`.
  Value control_value() {
    switch (g.pick(5)) {
      case 0: return brevane::name("bang");
      case 1: return g.value(1);
      default: return Value(g.number());
    }
  }

  void block() {
    Live* o = any();
    if (!o || !headless::exists(o->id)) return;
    const brevane::Object& made = headless::object(o->id);
    if (!made.signal) {
      // A control object may still be asked; it must answer nothing.
      brevane::Buffer none(0, blocksize);
      if (headless::run_block(o->id, none.m)) fail("a control object answered a DSP block");
      return;
    }
    brevane::Buffer in(made.inlets, blocksize);
    const double level = g.pick(4) == 0 ? g.number() : 0.5;
    for (int r = 0; r < in.m.rows; ++r)
      for (int c = 0; c < blocksize; ++c) in.m.row(r)[c] = std::isfinite(level) ? level * ((c & 1) ? 1 : -1) : 0.0;
    trace("block " + std::to_string(o->id));
    const brevane::Matrix* out = headless::run_block(o->id, in.m);
    if (out && (out->rows != made.outlets || out->cols != blocksize))
      fail("output block of " + std::to_string(out->rows) + "x" + std::to_string(out->cols) + ", object has " +
           std::to_string(made.outlets) + " outlets and blocks of " + std::to_string(blocksize));
    if (out)
      for (int r = 0; r < out->rows; ++r)
        for (int c = 0; c < out->cols; ++c) {
          volatile double x = out->row(r)[c];  // the sanitizer checks the read
          (void)x;
        }
  }

  Value midi() {
    const double ch = g.pick(4) ? 1.0 : g.pick(3) ? static_cast<double>(g.pick(18)) : g.number();
    auto byte = [this] { return g.pick(8) ? static_cast<double>(g.pick(128)) : g.number(); };
    static const double ctrls[] = {7, 9, 20, 21, 123, 1, 64};
    switch (g.pick(6)) {
      case 0:
      case 1: return brevane::apply("note", {byte(), g.coin() ? 0.0 : byte(), ch});
      case 2: return brevane::apply("ctl", {byte(), g.pick(4) ? ctrls[g.pick(7)] : byte(), ch});
      case 3: return brevane::apply("bend", {g.pick(8) ? static_cast<double>(g.pick(16384)) : g.number(), ch});
      case 4: return brevane::apply(g.coin() ? "pgm" : "touch", {byte(), ch});
      default: return brevane::apply("polytouch", {byte(), byte(), ch});
    }
  }

  /// Replies every object of a class must give, whatever came before.
  void check_reply(const Live& o) {
    switch (o.cls) {
      case midiseq_cls: {
        const brevane::Reply r = headless::send_inlet(o.id, brevane::name("stop"));
        if (headless::exists(o.id) && brevane::is_inert(headless::object(o.id).handler)) return;
        if (r.messages.size() != 16 || !r.delay || !brevane::is_cancel(*r.delay))
          fail("midiseq stop gave " + std::to_string(r.messages.size()) + " messages");
        for (int c = 0; c < 16; ++c)
          if (!(r.messages[static_cast<std::size_t>(c)] == brevane::apply("ctl", {0.0, 123.0, c + 1.0})) &&
              !(r.messages[static_cast<std::size_t>(c)] ==
                brevane::apply("ctl", {std::int64_t{0}, std::int64_t{123}, std::int64_t{c + 1}})))
            fail("midiseq stop message " + brevane::to_string(r.messages[static_cast<std::size_t>(c)]));
        break;
      }
      case oscseq_cls: {
        const brevane::Reply r = headless::send_inlet(o.id, brevane::name("abort"));
        if (headless::exists(o.id) && brevane::is_inert(headless::object(o.id).handler)) return;
        if (!r.messages.empty() || !r.delay || !brevane::is_cancel(*r.delay)) fail("oscseq abort");
        break;
      }
      default: {
        const brevane::Reply r = headless::send_inlet(o.id, brevane::name("bang"));
        for (const Value& m : r.messages) {
          const brevane::Apply* a = brevane::as_apply(m);
          if (!a || a->head.size() < 2 || a->head[0] != '/' || a->args.size() != 1 || !brevane::is_double(a->args[0]))
            fail("control report entry " + brevane::to_string(m));
        }
        learn(r);
      }
    }
  }

  /// One step of the program; false at the end of the input.
  bool step() {
    if (g.done()) return false;
    cord_budget() = 500;
    switch (g.pick(25)) {
      case 0:
      case 1: create(); break;
      case 2: destroy(); break;
      case 3:
      case 4:
      case 5:
      case 6: {
        if (Live* o = any()) {
          const Value m = g.message();
          trace("inlet " + std::to_string(o->id) + " " + brevane::to_string(m));
          learn(headless::send_inlet(o->id, m));
        }
        break;
      }
      case 7: {  // a control symbol or OSC address at the inlet, as Pd hands it over
        if (Live* o = any()) {
          const Value m = brevane::apply(g.word(), {control_value()});
          trace("inlet " + std::to_string(o->id) + " " + brevane::to_string(m));
          headless::send_inlet(o->id, m);
        }
        break;
      }
      case 8:
      case 9: {
        static const char* globals[] = {"oscplay", "reload", "start", "sysex"};
        const std::string to = g.coin() ? g.word() : globals[g.pick(4)];
        const Value m = g.coin() ? control_value() : g.message();
        trace("send " + to + " " + brevane::to_string(m));
        headless::send(to, m);
        break;
      }
      case 10: {  // MIDI Machine Control, mostly well-formed
        List bytes{127.0, g.small(), 6.0, static_cast<double>(g.pick(12))};
        if (g.pick(3) == 0) {
          bytes[3] = 68.0;
          for (double b : {6.0, 1.0, g.small(), g.small(), g.small(), g.small(), g.small()}) bytes.push_back(b);
        }
        if (g.pick(5) == 0) bytes.resize(static_cast<std::size_t>(g.pick(12)), Value(g.number()));
        trace("sysex " + brevane::to_string(brevane::list(bytes)));
        headless::send("sysex", brevane::list(std::move(bytes)));
        break;
      }
      case 11:
      case 12: {
        const double ms = g.pick(3) == 0 ? g.small() / 7.0 : static_cast<double>(g.pick(1200));
        trace("advance " + std::to_string(ms));
        headless::advance(std::isfinite(ms) && ms >= 0 ? ms : 1.0);
        break;
      }
      case 13:
      case 16:
      case 17: block(); break;
      case 18: {
        if (Live* o = any()) check_reply(*o);
        break;
      }
      case 19:
      case 20:
      case 21: {  // a well-formed MIDI message, mostly on channel 1 and on mapped controllers
        if (Live* o = any()) {
          const Value m = midi();
          trace("inlet " + std::to_string(o->id) + " " + brevane::to_string(m));
          headless::send_inlet(o->id, m);
        }
        break;
      }
      case 24: loop_back(); break;
      case 22:
      case 23: {  // playback of a known control
        const std::string w = g.word();
        const Value m = brevane::apply(w.empty() || w[0] == '/' ? w : "/" + w, {g.pick(4) ? Value(g.number()) : g.value(1)});
        trace("send oscplay " + brevane::to_string(m));
        headless::send("oscplay", m);
        break;
      }
      case 14: {
        const std::string as = g.coin() ? "a" : "b";
        const std::string& m = module_pool()[static_cast<std::size_t>(g.pick(static_cast<int>(module_pool().size())))];
        trace("link " + as + " -> " + m);
        link(as, m);
        if (g.coin()) {
          trace("send reload bang");
          headless::send("reload", brevane::name("bang"));
        }
        break;
      }
      default: {
        if (Live* o = any()) {
          const char* sel = g.coin() ? "reload" : "bang";
          trace("inlet " + std::to_string(o->id) + " " + sel);
          headless::send_inlet(o->id, brevane::name(sel));
        }
        break;
      }
    }
    route();
    headless::take_lines();
    return true;
  }

  /// The patch's cords, taken once per step: "oscrecord" into every "oscseq", an "oscseq"
  /// outlet into "oscplay", a "midiseq" outlet into one host object. Also empties the logs.
  void route() {
    std::vector<headless::Sent> sent = headless::take_sent();
    std::vector<ObjectId> seqs, hosts;
    for (const Live& o : objs) {
      if (o.cls == oscseq_cls) seqs.push_back(o.id);
      if (o.cls == faust_cls || o.cls == fdsp_cls || o.cls == fsynth_cls) hosts.push_back(o.id);
    }
    int budget = 64;
    for (const headless::Sent& s : sent)
      if (s.receiver == "oscrecord")
        for (ObjectId id : seqs)
          if (budget-- > 0) headless::send_inlet(id, s.message);
    for (const Live& o : std::vector<Live>(objs)) {
      for (const Value& m : headless::take_outlet(o.id)) {
        if (budget-- <= 0) break;
        if (o.cls == oscseq_cls) headless::send("oscplay", m);
        else if (o.cls == midiseq_cls && !hosts.empty())
          headless::send_inlet(hosts[static_cast<std::size_t>(g.pick(static_cast<int>(hosts.size())))], m);
      }
    }
    headless::take_sent();
    for (const Live& o : objs) headless::take_outlet(o.id);
  }

  void run(int max_steps = 400) {
    for (int i = 0; i < max_steps && step();) ++i;
  }
};

}  // namespace fuzz
