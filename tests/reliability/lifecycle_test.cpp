// Objects deleted at awkward moments: with a delivery pending, while a sequencer plays, in the
// middle of a global "reload"; many host objects made and deleted over and over; reloads while
// notes sound, while a take is recorded and after the module changed its signal counts.
// Nothing may crash, leak (LeakSanitizer in the sanitize build), or reach a deleted object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/faust.h"
#include "core/dsp.h"
#include "core/settings.h"
#include "pdloader/classes.h"
#include "support/fixtures.h"
#include "support/headless.h"

namespace {

namespace fs = std::filesystem;
using brevane::apply;
using brevane::List;
using brevane::name;
using brevane::Value;
using headless::ObjectId;

const std::string modules = VEXMOR_TEST_MODULE_DIR;
const double block_ms = 64 * 1000.0 / 44100;

// Every message a watched object's handler got, by object: deliveries after a deletion show.
std::map<ObjectId, int>& deliveries() {
  static std::map<ObjectId, int> d;
  return d;
}

// A creator whose objects count what reaches their handlers, under the id the test gives the
// wrapper right after the creation.
struct Watched {
  std::shared_ptr<ObjectId> id = std::make_shared<ObjectId>(headless::no_object);
  brevane::Creator creator;
};

Watched watch(const brevane::Creator& inner) {
  Watched w;
  auto id = w.id;
  w.creator = {inner.arity, [inner, id](const List& args) -> std::optional<brevane::Object> {
                 std::optional<brevane::Object> o = inner.fn(args);
                 if (!o || !o->handler.on_message) return o;
                 auto real = std::move(o->handler.on_message);
                 o->handler.on_message = [real, id](const Value& m) {
                   ++deliveries()[*id];
                   return real(m);
                 };
                 return o;
               }};
  return w;
}

ObjectId make_watched(const brevane::Creator& c, List args) {
  Watched w = watch(c);
  ObjectId id = headless::create_with(w.creator, std::move(args));
  *w.id = id;
  return id;
}

// A Standard MIDI File: eight notes on channel 1, one every 96 ticks (500 ms at 120 bpm).
std::string eight_notes() {
  std::string body;
  for (int i = 0; i < 8; ++i) {
    body += std::string(i == 0 ? "\x00" : "\x60", 1) + "\x90" + char(60 + i) + "\x64";
    body += std::string("\x30\x80", 2) + char(60 + i) + std::string("\x00", 1);
  }
  body += std::string("\x00\xFF\x2F\x00", 4);
  std::string f("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14);
  f += "MTrk";
  for (int s : {24, 16, 8, 0}) f += char((body.size() >> s) & 255);
  return f + body;
}

class Lifecycle : public ::testing::Test {
 protected:
  headless::temp_dir tmp{"lifecycle"};
  const std::string dir = tmp.path();

  void SetUp() override {
    headless::reset();
    deliveries().clear();
    ASSERT_TRUE(headless::use_host_settings());
    baseline = faust::live_instances();
    fs::create_directories(dir + "/dsp");
    fs::create_directories(dir + "/midi");
    std::ofstream(dir + "/midi/eight.mid", std::ios::binary) << eight_notes();
    headless::set_patchdir(dir);
  }
  void TearDown() override {
    headless::reset();
    EXPECT_EQ(faust::live_instances(), baseline) << "DSP instances outlive their objects";
    headless::drop_host_settings();
  }

  // dsp/<as>.so in the patch directory, pointing at a test module.
  void link(const std::string& as, const std::string& module) {
    fs::remove(dir + "/dsp/" + as + ".so");
    ASSERT_EQ(symlink((modules + "/" + module + ".so").c_str(), (dir + "/dsp/" + as + ".so").c_str()), 0);
  }

  ObjectId fdsp(const std::string& dsp, const std::string& inst) {
    return make_watched(vexmor::fdsp_creator(), {name(dsp), name(inst), Value(0)});
  }
  ObjectId fsynth(const std::string& dsp, const std::string& inst, int voices) {
    return make_watched(vexmor::fsynth_creator(), {name(dsp), name(inst), Value(0), Value(voices)});
  }

  // A block through an object; its output has the object's outlets and the block size.
  void block(ObjectId id) {
    const brevane::Object& o = headless::object(id);
    brevane::Buffer in(o.inlets, 64);
    for (int r = 0; r < in.m.rows; ++r)
      for (int c = 0; c < 64; ++c) in.m.row(r)[c] = 0.5;
    const brevane::Matrix* out = headless::run_block(id, in.m);
    if (!out) return;  // silence, as after a failed reload
    EXPECT_EQ(out->rows, o.outlets);
    EXPECT_EQ(out->cols, 64);
    for (int r = 0; r < out->rows; ++r)
      for (int c = 0; c < out->cols; ++c) EXPECT_TRUE(std::isfinite(out->row(r)[c]));
  }

  // Deletes an object and checks that nothing is left of it in the bridge.
  void gone(ObjectId id) {
    headless::destroy(id);
    EXPECT_FALSE(headless::exists(id));
    EXPECT_FALSE(headless::pending(id).has_value());
    for (const char* n : {"reload", "oscplay", "start", "sysex"})
      for (ObjectId x : headless::listeners(n)) EXPECT_NE(x, id) << n;
  }

  int baseline = 0;
};

// Each object with its one delivery pending, deleted before it is due; then time passes.
TEST_F(Lifecycle, DeletedWithADeliveryPending) {
  struct Case {
    const char* what;
    std::function<ObjectId()> make;
    Value message;
  };
  const std::vector<Case> cases = {
      {"fdsp~ after a banged control",
       [this] { return fdsp("fx_two", "fx"); }, apply("fx:fx-two/a", {name("bang")})},
      {"fsynth~ after a banged control",
       [this] { return fsynth("synth_probe", "s", 2); }, apply("s:synth-probe/vol", {name("bang")})},
      {"midiseq playing", [] { return make_watched(vexmor::midiseq_creator(), {name("eight")}); },
       name("start")},
      {"oscseq taking a snapshot",
       [] {
         ObjectId id = make_watched(vexmor::oscseq_creator(), {name("take")});
         headless::send_inlet(id, apply("record", {1.0}));
         return id;
       },
       name("bang")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectId id = c.make();
    ASSERT_NE(id, headless::no_object);
    headless::send_inlet(id, c.message);
    if (std::string(c.what) == "midiseq playing") headless::advance(1);  // its first group is out
    ASSERT_TRUE(headless::pending(id).has_value()) << headless::dump_lines();
    const int before = deliveries()[id];
    gone(id);
    headless::advance(5000);
    headless::send("reload", name("bang"));
    headless::send("start", 0.0);
    headless::send("oscplay", name("bang"));
    EXPECT_EQ(deliveries()[id], before) << "a deleted object got a message";
  }
}

// A "midiseq" drives a synth and an "oscseq" follows its start; each is deleted mid-play.
TEST_F(Lifecycle, DeletedWhileASequencerPlays) {
  const ObjectId seq = make_watched(vexmor::midiseq_creator(), {name("eight")});
  const ObjectId follower = make_watched(vexmor::oscseq_creator(), {name("take")});
  const ObjectId synth = fsynth("organ", "s", 4);
  ASSERT_NE(seq, headless::no_object);
  ASSERT_NE(synth, headless::no_object);
  ASSERT_TRUE(headless::object(synth).signal);
  headless::send_inlet(follower, apply("record", {1.0}));

  // The patch's cord from the sequencer's outlet to the synth, one block at a time.
  auto play = [&](double ms) {
    for (double t = 0; t < ms; t += block_ms) {
      headless::advance(block_ms);
      for (const Value& m : headless::take_outlet(seq))
        if (headless::exists(synth)) headless::send_inlet(synth, m);
      if (headless::exists(synth)) block(synth);
    }
  };
  headless::send_inlet(seq, name("start"));
  play(1200);
  gone(follower);  // its start came from the sequencer; the next one must not reach it
  const int follower_got = deliveries()[follower];
  headless::send_inlet(seq, name("stop"));
  headless::send_inlet(seq, name("start"));
  play(600);
  EXPECT_EQ(deliveries()[follower], follower_got);
  gone(synth);  // with notes sounding
  const int synth_got = deliveries()[synth];
  play(800);
  EXPECT_EQ(deliveries()[synth], synth_got);
  gone(seq);  // with its next group pending
  const int seq_got = deliveries()[seq];
  headless::advance(5000);
  EXPECT_EQ(deliveries()[seq], seq_got);
}

// An object that, when "reload" reaches it, deletes others: before their turn, after it, and
// the one whose own reload is running (through a control symbol it sends its value to).
TEST_F(Lifecycle, DeletedDuringAGlobalReload) {
  std::vector<ObjectId> victims;
  auto killer = [&victims](const std::string& on) {
    brevane::Creator c{brevane::Creator::varargs, [&victims, on](const List&) -> std::optional<brevane::Object> {
                         brevane::pd_receive(on);
                         brevane::Handler h;
                         h.on_message = [&victims](const Value&) {
                           for (ObjectId v : victims) headless::destroy(v);
                           victims.clear();
                           return brevane::Reply();
                         };
                         return brevane::control_object(std::move(h));
                       }};
    return headless::create_with(c, {});
  };

  // Deleted before their turn: the killer listens last, so Pd reaches it first.
  ObjectId a = fdsp("gain", "a"), b = fsynth("organ", "b", 2);
  ObjectId k1 = killer("reload");
  victims = {a, b};
  headless::send("reload", name("bang"));
  EXPECT_FALSE(headless::exists(a));
  EXPECT_FALSE(headless::exists(b));
  EXPECT_EQ(deliveries()[a], 0);
  EXPECT_EQ(deliveries()[b], 0);
  headless::destroy(k1);

  // Deleted after their own reload.
  ObjectId k2 = killer("reload");
  ObjectId c = fdsp("meter", "c"), d = fsynth("synth_probe", "d", 3);
  victims = {c, d};
  headless::send("reload", name("bang"));
  EXPECT_FALSE(headless::exists(c));
  EXPECT_FALSE(headless::exists(d));
  headless::destroy(k2);

  // Deleted while its reload runs: the reload sends the current values to the control
  // symbols, where the killer listens.
  ObjectId e = fdsp("gain", "e");
  ObjectId f = fsynth("synth_probe", "f", 2);
  ObjectId k3 = killer("e:gain/gain");
  ObjectId k4 = killer("f:synth-probe/vol");
  victims = {e};
  headless::send_inlet(e, name("reload"));
  EXPECT_FALSE(headless::exists(e));
  victims = {f};
  headless::send("reload", name("bang"));
  EXPECT_FALSE(headless::exists(f));
  const int e_got = deliveries()[e], f_got = deliveries()[f];
  headless::send("reload", name("bang"));
  headless::send("e:gain/gain", 0.3);
  headless::send("f:synth-probe/vol", 0.3);
  headless::advance(1000);
  EXPECT_EQ(deliveries()[e], e_got);
  EXPECT_EQ(deliveries()[f], f_got);
  headless::destroy(k3);
  headless::destroy(k4);
}

// 200 host objects of the three classes made and deleted, ten times over.
TEST_F(Lifecycle, TwoHundredHostsMadeAndDeletedTenTimes) {
  for (int round = 0; round < 10; ++round) {
    std::vector<ObjectId> ids;
    for (int i = 0; i < 200; ++i) {
      const std::string inst = "h" + std::to_string(i);
      ObjectId id;
      switch (i % 4) {
        case 0: id = fdsp("gain", inst); break;
        case 1: id = fsynth("synth_probe", inst, 2); break;
        case 2: id = make_watched(vexmor::faust_creator(), {name("meter"), name(inst)}); break;
        default: id = make_watched(vexmor::faust_creator(), {name("synth_probe"), name(inst), Value(0), Value(1)});
      }
      ASSERT_NE(id, headless::no_object);
      ASSERT_TRUE(headless::object(id).signal) << headless::dump_lines();
      ids.push_back(id);
    }
    EXPECT_EQ(headless::listeners("reload").size(), 200u);
    headless::send("oscplay", apply("/h0:gain/gain", {0.25}));
    if (round == 0) headless::send("reload", name("bang"));
    for (ObjectId id : ids) block(id);
    for (ObjectId id : ids) headless::destroy(id);
    EXPECT_TRUE(headless::listeners("reload").empty());
    EXPECT_TRUE(headless::listeners("oscplay").empty());
    EXPECT_TRUE(headless::listeners("h0:gain/gain").empty());
    EXPECT_EQ(faust::live_instances(), baseline) << "round " << round;
    headless::take_lines();
    headless::take_sent();
  }
}

// "reload" while notes sound: the voices keep running, the notes can still be ended.
TEST_F(Lifecycle, ReloadWhileNotesSound) {
  const ObjectId s = fsynth("organ", "s", 4);
  ASSERT_TRUE(headless::object(s).signal);
  for (double n : {60.0, 64.0, 67.0}) headless::send_inlet(s, apply("note", {n, 100.0, 1.0}));
  block(s);
  headless::send_inlet(s, apply("s:organ/vol", {name("bang")}));  // a delivery pending over the reload
  headless::send("reload", name("bang"));
  block(s);
  headless::send_inlet(s, apply("note", {64.0, 0.0, 1.0}));
  headless::send_inlet(s, apply("bend", {12000.0, 1.0}));
  headless::send_inlet(s, apply("note", {72.0, 90.0, 1.0}));
  headless::send_inlet(s, name("reload"));
  headless::advance(300);
  block(s);
  headless::send_inlet(s, apply("ctl", {0.0, 123.0, 1.0}));
  block(s);
  bool reloaded = false;
  for (const std::string& l : headless::line_texts()) reloaded |= l.find("*** reloaded ***") != std::string::npos;
  EXPECT_TRUE(reloaded) << headless::dump_lines();
}

// "reload" while a take is recorded: the host's changes before and after it land in the take.
TEST_F(Lifecycle, ReloadWhileATakeIsRecorded) {
  const ObjectId fx = fdsp("gain", "fx");
  const ObjectId rec = make_watched(vexmor::oscseq_creator(), {name("take")});
  headless::send_inlet(fx, apply("fx:record", {1.0}));
  headless::send_inlet(rec, apply("record", {1.0}));
  headless::send_inlet(rec, apply("start", {0.0}));
  // The patch's cord from "oscrecord" to the recorder.
  auto route = [&] {
    for (const headless::Sent& m : headless::take_sent())
      if (m.receiver == "oscrecord") headless::send_inlet(rec, m.message);
  };
  headless::send("fx:gain/gain", 0.1);
  route();
  headless::advance(100);
  headless::send("reload", name("bang"));
  route();
  headless::send_inlet(fx, apply("fx:record", {1.0}));  // a reload switches recording off
  headless::advance(100);
  headless::send("fx:gain/gain", 0.2);
  route();
  headless::advance(100);
  headless::send_inlet(rec, name("stop"));
  headless::send_inlet(rec, name("save"));
  std::ifstream in(dir + "/take.osc");
  std::vector<std::string> data;
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') data.push_back(l);
  ASSERT_EQ(data.size(), 2u) << headless::dump_lines();
  EXPECT_NE(data[0].find("/fx:gain/gain 0.1"), std::string::npos) << data[0];
  EXPECT_NE(data[1].find("/fx:gain/gain 0.2"), std::string::npos) << data[1];
}

// A reload whose module has other signal counts than the first load: blocks keep the object's
// own sizes, and nothing is read or written past them (the sanitizer build checks).
TEST_F(Lifecycle, ReloadIntoOtherSignalCounts) {
  struct Case {
    bool synth;
    const char* first;
    std::vector<const char*> then;
  };
  const std::vector<Case> cases = {
      {false, "gain", {"fx_two", "fx_wire", "fx_split", "organ", "nomodule", "gain"}},
      {false, "fx_two", {"gain", "synth_probe", "fx_bar", "fx_two"}},
      {true, "synth_probe", {"organ", "fx_two", "badversion", "synth_probe"}},
      {true, "organ", {"synth_probe", "fx_split", "organ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    link("m", c.first);
    const ObjectId id = c.synth ? fsynth("m", "x", 3) : fdsp("m", "x");
    ASSERT_TRUE(headless::object(id).signal) << headless::dump_lines();
    if (c.synth) headless::send_inlet(id, apply("note", {60.0, 100.0, 1.0}));
    block(id);
    for (const char* next : c.then) {
      SCOPED_TRACE(next);
      link("m", next);
      headless::send("reload", name("bang"));
      block(id);
      headless::send_inlet(id, name("bang"));
      headless::send_inlet(id, name("write"));
      headless::send("oscplay", apply("/x:gain/gain", {0.5}));
      block(id);
    }
    gone(id);
  }
}

}  // namespace

namespace {

// Two hosts sharing an instance name (and so their control symbols), MIDI/OSC output on, and a
// cord from "midiout" and "oscout" straight into the second one's inlet. Every round trip must
// end: each host stores the value it exchanged with the devices before it sends it, so the echo
// finds it there.
TEST_F(Lifecycle, LoopedDeviceOutputEnds) {
  struct Case {
    bool synth;
    const char* dsp;
    const char* sym;
    bool second;
    double value;
  };
  for (const Case& c : {Case{false, "gain", "b:gain/gain", true, 0.3}, Case{true, "synth_probe", "b:synth-probe/vol", true, 0.3}}) {
    SCOPED_TRACE(c.dsp);
    const ObjectId a = c.synth ? fsynth(c.dsp, "b", 4) : fdsp(c.dsp, "b");
    const ObjectId b = !c.second ? a : c.synth ? fsynth(c.dsp, "b", 4) : fdsp(c.dsp, "b");
    headless::send_inlet(a, apply("write", {1.0}));
    headless::send_inlet(b, apply("write", {1.0}));
    int depth = 0, most = 0;
    brevane::Creator cord{brevane::Creator::varargs, [&](const List&) -> std::optional<brevane::Object> {
                            brevane::pd_receive("midiout");
                            brevane::pd_receive("oscout");
                            brevane::Handler h;
                            h.on_message = [&, b](const Value& m) {
                              const brevane::Apply* x = brevane::as_apply(m);
                              if (!x || x->args.empty() || depth > 200) return brevane::Reply();
                              ++depth;
                              most = std::max(most, depth);
                              headless::send_inlet(b, apply(*brevane::symbol_str(x->args[0]),
                                                            List(x->args.begin() + 1, x->args.end())));
                              --depth;
                              return brevane::Reply();
                            };
                            return brevane::control_object(std::move(h));
                          }};
    const ObjectId k = headless::create_with(cord, {});
    headless::send(c.sym, c.value);
    EXPECT_LT(most, 10) << "the echo goes round without end: " << headless::dump_lines();
    headless::destroy(k);
    headless::destroy(a);
    if (b != a) headless::destroy(b);
  }
}

}  // namespace
