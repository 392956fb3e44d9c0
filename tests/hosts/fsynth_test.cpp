#include "hosts/fsynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/alloc_count.h"
#include "support/fixtures.h"
#include "support/headless.h"

namespace {

// A number as Pd carries it: a 32-bit float.
double pd(double x) { return static_cast<float>(x); }

namespace fs = std::filesystem;
using brevane::apply;
using brevane::List;
using brevane::name;
using brevane::text;
using brevane::Value;
using headless::ObjectId;

// Arguments go in as doubles in the order key, velocity, channel. The key 69 with velocity 100 on
// channel 1 is note(69, 100, 1), and velocity 0 is the note's release.
Value note(double n, double v, double c) { return apply("note", {n, v, c}); }
Value bend(double v, double c) { return apply("bend", {v, c}); }
// The value comes first and the controller number second: ctl(127, 7, 1) sets controller 7 to its
// top value, and ctl(0, 123, 1) is MIDI's all notes off on channel 1.
Value ctl(double v, double n, double c) { return apply("ctl", {v, n, c}); }

bool listens(ObjectId id, const std::string& sym) {
  auto ids = headless::listeners(sym);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class Fsynth : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    ASSERT_TRUE(headless::use_host_settings());
  }
  void TearDown() override {
    headless::reset();
    headless::drop_host_settings();
  }

  // Creates an fsynth~ from (dsp, instance, channel, voices).
  ObjectId make(List args) { return headless::create_with(vexmor::fsynth_creator(), std::move(args)); }

  // One block of the object on a constant input x (every row).
  const brevane::Matrix& block(ObjectId id, double x = 0.0) {
    static brevane::Buffer in(2, 64);
    std::fill(in.store.begin(), in.store.end(), x);
    const brevane::Matrix* out = headless::run_block(id, in.m);
    EXPECT_NE(out, nullptr);
    return *out;
  }

  // What a synth_probe object shows at the end of one block on input x: each row is the sum
  // over its voices of the input times vol, freq, gain, gate and the number of gate rises.
  struct Probe {
    double vol, freq, gain, gate, rises;
  };
  Probe probe(ObjectId id, double x = 1.0) {
    const brevane::Matrix& out = block(id, x);
    if (out.rows < 5) return {};
    auto at = [&](int r) { return out.row(r)[63]; };
    return {at(0), at(1), at(2), at(3), at(4)};
  }

  // A module directory of the test's own, holding copies of test modules under chosen names.
  std::string module_dir() {
    if (!tmp) {
      tmp.emplace("fsynth_test");
      headless::set_path({tmp->path()});
    }
    return tmp->path();
  }
  // Puts module `from` at <dir>/<to>.so as a new file (never rewriting a mapped one).
  void put_module(const std::string& from, const std::string& to) {
    const fs::path dst = fs::path(module_dir()) / (to + ".so");
    const fs::path part = fs::path(module_dir()) / (to + ".so.part");
    fs::copy_file(fs::path(VEXMOR_TEST_MODULE_DIR) / (from + ".so"), part, fs::copy_options::overwrite_existing);
    fs::rename(part, dst);
  }

  std::optional<headless::temp_dir> tmp;
};

// The value of a control as the object's control report (voice 0) gives it; NaN when the
// report has no such control.
double report(ObjectId id, const std::string& sym) {
  brevane::Reply r = headless::send_inlet(id, name("bang"));
  headless::take_outlet(id);
  for (const Value& m : r.messages)
    if (auto* a = brevane::as_apply(m); a && a->head == "/" + sym && a->args.size() == 1) {
      double x = 0;
      if (brevane::to_double(a->args[0], x)) return x;
    }
  return std::nan("");
}

// The addresses of the control report, in order.
std::vector<std::string> reported(ObjectId id) {
  std::vector<std::string> out;
  for (const Value& m : headless::send_inlet(id, name("bang")).messages) out.push_back(brevane::as_apply(m)->head);
  headless::take_outlet(id);
  return out;
}

using vexmor::midicps;
constexpr double eps = 1e-9;

// --- creation

TEST_F(Fsynth, CreatesVoicesPanelAndInfoLine) {
  ObjectId id = make({name("organ"), name("syn"), 0, 8});
  ASSERT_NE(id, headless::no_object);
  const brevane::Object& o = headless::object(id);
  EXPECT_TRUE(o.signal);
  EXPECT_EQ(o.inlets, 0);
  EXPECT_EQ(o.outlets, 1);
  EXPECT_EQ(headless::setfile_of(id), std::string(VEXMOR_TEST_MODULE_DIR) + "/organ.dsp");
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"syn:organ/vol: ctrl 7", "syn (organ): 0 inputs, 1 outputs, 8 voices"}));

  // The voice controls are driven by notes only: not reported, not bound, no value sent.
  EXPECT_EQ(reported(id), std::vector<std::string>{"/syn:organ/vol"});
  EXPECT_TRUE(listens(id, "syn:organ/vol"));
  for (const char* v : {"syn:freq", "syn:gain", "syn:gate"}) {
    EXPECT_FALSE(listens(id, v)) << v;
    EXPECT_TRUE(headless::sent_to(v).empty()) << v;
  }
  EXPECT_EQ(headless::sent_to("syn:organ/vol"), (std::vector<Value>{pd(0.3)}));
  for (const char* n : {"syn:init", "syn:active", "syn:record", "oscplay", "reload"}) EXPECT_TRUE(listens(id, n)) << n;

  std::vector<Value> panel = headless::sent_to("pd-syn");
  ASSERT_GE(panel.size(), 2u);
  EXPECT_EQ(panel[0], name("clear"));
  EXPECT_EQ(brevane::as_apply(panel[1])->head, "coords");
}

TEST_F(Fsynth, EveryVoiceHasItsOwnInstance) {
  ObjectId id = make({name("synth_probe"), name("p"), 0, 3});
  Probe p = probe(id);
  EXPECT_EQ(p.freq, 300.0);
  EXPECT_EQ(p.vol, 1.5);
  headless::send_inlet(id, note(60, 127, 1));
  headless::send_inlet(id, note(64, 127, 1));
  p = probe(id);
  EXPECT_NEAR(p.freq, midicps(60) + midicps(64) + 100, eps);
  EXPECT_EQ(p.gain, 2.0);
  EXPECT_EQ(p.gate, 2.0);
}

TEST_F(Fsynth, BarGraphsStayInTablesAndMaps) {
  ObjectId id = make({name("synth_probe"), name("p"), 0, 4});
  ASSERT_NE(id, headless::no_object);
  // freq carries "midi" and "osc" metadata too, but as a voice control it posts nothing.
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"p:synth-probe/level: ctrl 20", "p:synth-probe/vol: ctrl 7", "p:synth-probe/vol: /vol",
                                                              "p (synth_probe): 1 inputs, 5 outputs, 4 voices"}));
  EXPECT_EQ(reported(id), (std::vector<std::string>{"/p:synth-probe/level", "/p:synth-probe/vol"}));
  EXPECT_TRUE(listens(id, "p:synth-probe/level"));
  EXPECT_EQ(headless::sent_to("p:synth-probe/level").size(), 1u);
  headless::take_sent();
  headless::send("p:init", 1.0);  // the bar graph has its default too
  EXPECT_EQ(headless::sent_to("p:synth-probe/level"), std::vector<Value>{0.0});

  // MIDI and OSC input reach a bar graph too, in every voice; the voice control's own
  // assignments map nothing.
  headless::send_inlet(id, ctl(127, 20, 1));
  headless::send_inlet(id, apply("/vol", {0.75}));
  headless::send_inlet(id, ctl(127, 9, 1));
  headless::send_inlet(id, apply("/freq", {5000.0}));
  EXPECT_EQ(report(id, "p:synth-probe/level"), 1.0);
  const Probe p = probe(id);
  EXPECT_EQ(p.vol, 4 * 0.75);
  EXPECT_EQ(p.freq, 400.0);

  // The OSC value is the device's: the same value from the panel goes to no device.
  headless::send_inlet(id, apply("write", {1.0}));
  headless::take_sent();
  headless::send("p:synth-probe/vol", 0.75);
  EXPECT_TRUE(headless::sent_to("oscout").empty());
  headless::send("p:synth-probe/vol", 0.5);
  EXPECT_EQ(headless::sent_to("oscout"), std::vector<Value>{apply("/vol", {0.5})});
}

TEST_F(Fsynth, VoiceControlsByLastPathComponent) {
  ObjectId id = make({name("synth_paths"), name("x"), 0, 2});
  ASSERT_NE(id, headless::no_object);
  // osc1/freq drives the voice; osc2/freq is a voice control too and nothing drives it.
  EXPECT_EQ(reported(id), std::vector<std::string>{"/x:synth-paths/Freq"});
  EXPECT_FALSE(listens(id, "x:synth-paths/osc2/freq"));
  EXPECT_EQ(block(id).row(0)[0], 2 * 110.0);

  headless::advance(10);
  headless::send_inlet(id, note(81, 127, 1));
  const brevane::Matrix& out = block(id);
  EXPECT_EQ(out.row(0)[0], 880.0 + 110.0);  // osc1/freq of both voices
  EXPECT_EQ(out.row(1)[0], 2 * 220.0);      // osc2/freq, untouched
  EXPECT_EQ(out.row(2)[0], 2 * 330.0);      // Freq
  EXPECT_EQ(out.row(3)[0], 1.0);            // the gate of the one voice playing
}

TEST_F(Fsynth, ModuleWithoutGate) {
  ObjectId id = make({name("synth_nogate"), name("n"), 0, 2});
  ASSERT_NE(id, headless::no_object);
  headless::send_inlet(id, note(69, 127, 1));
  EXPECT_EQ(block(id).row(0)[0], 440.0 + 100.0);
  EXPECT_EQ(block(id).row(1)[0], 1.0);
  // The released voice goes to the end of the free list: the next note takes the other one.
  headless::send_inlet(id, note(69, 0, 1));
  headless::send_inlet(id, note(60, 127, 1));
  EXPECT_NEAR(block(id).row(0)[0], 440.0 + midicps(60), eps);
}

TEST_F(Fsynth, CreationErrors) {
  struct Case {
    List args;
    std::vector<std::string> lines;
    bool made;
  };
  const std::vector<Case> cases = {
      {{name("organ"), name("s"), 16, 1}, {"s:organ/vol: ctrl 7", "s (organ): 0 inputs, 1 outputs, 1 voices"}, true},
      {{name("organ"), name("s"), 17, 8}, {"E: fsynth~: bad MIDI channel parameter"}, true},
      {{name("organ"), name("s"), -1, 8}, {"E: fsynth~: bad MIDI channel parameter"}, true},
      {{name("organ"), name("s"), 0, 0}, {"E: fsynth~: bad number of voices"}, true},
      {{5, name("s"), 0, 8}, {"E: fsynth~: bad name or instance parameter"}, true},
      {{name("organ"), 2.5, 0, 8}, {"E: fsynth~: bad name or instance parameter"}, true},
      {{name("nosuch"), name("s"), 0, 8}, {"E: fsynth~: error loading 'nosuch'"}, true},
      {{5, 5, name("one"), 8}, {}, false},
      {{name("organ"), name("s"), 1, 2.5}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(brevane::to_string(Value(c.args)));
    headless::reset();
    headless::set_path({VEXMOR_TEST_MODULE_DIR});
    ObjectId id = make(c.args);
    EXPECT_EQ(headless::line_texts(), c.lines);
    // An inert result (an error line) is a failed creation, as in Pd.
    const bool inert = c.made && c.lines.front().starts_with("E: ");
    EXPECT_EQ(id != headless::no_object, c.made && !inert);
    if (inert) {
      EXPECT_TRUE(headless::sent().empty());
      EXPECT_TRUE(headless::listeners("reload").empty());
    }
  }
}

// --- notes

TEST_F(Fsynth, NoteOnSetsFrequencyGainAndGate) {
  ObjectId id = make({name("synth_probe"), name("p"), 0, 8});
  headless::send_inlet(id, note(69, 100, 1));
  Probe p = probe(id);
  EXPECT_EQ(p.freq, 440.0 + 7 * 100);
  EXPECT_DOUBLE_EQ(p.gain, 0.7874015748031497);
  EXPECT_EQ(p.gate, 1.0);
  headless::send_inlet(id, note(60, 64, 1));
  p = probe(id);
  EXPECT_NEAR(p.freq, 440.0 + 261.6255653005986 + 6 * 100, eps);
  EXPECT_NEAR(p.gain, 0.7874015748031497 + 0.5039370078740157, eps);

  // The release keeps its pitch, and its voice goes to the end of the free list.
  headless::send_inlet(id, note(60, 0, 1));
  p = probe(id);
  EXPECT_EQ(p.gate, 1.0);
  EXPECT_NEAR(p.freq, 440.0 + 261.6255653005986 + 6 * 100, eps);

  // A velocity between 0 and 1 starts a note with gain 0, on a fresh voice.
  headless::send_inlet(id, note(72, 0.5, 1));
  p = probe(id);
  EXPECT_NEAR(p.gain, 0.7874015748031497 + 0.5039370078740157, eps);
  EXPECT_EQ(p.gate, 2.0);
  EXPECT_NEAR(p.freq, 440.0 + 261.6255653005986 + midicps(72) + 5 * 100, eps);
}

TEST_F(Fsynth, ChannelFilters) {
  ObjectId all = make({name("synth_probe"), name("a"), 0, 4});
  ObjectId ten = make({name("synth_probe"), name("b"), 10, 4});

  for (ObjectId id : {all, ten}) {
    headless::send_inlet(id, note(60, 64, 10));
    headless::send_inlet(id, bend(0, 10));
  }
  EXPECT_EQ(probe(all).gate, 0.0);
  EXPECT_EQ(probe(ten).gate, 1.0);
  EXPECT_NEAR(probe(ten).freq, midicps(58) + 300, eps);  // bent down two semitones

  // A note on another channel than the object's own is ignored; channel 10.0 equals 10.
  headless::send_inlet(ten, note(62, 64, 1));
  EXPECT_EQ(probe(ten).gate, 1.0);

  // All notes off on channel 10 is ignored by the channel-0 object and taken by the other.
  headless::send_inlet(ten, ctl(0, 123, 10));
  EXPECT_EQ(probe(ten).gate, 0.0);
  headless::send_inlet(all, note(60, 64, 1));
  headless::send_inlet(all, ctl(0, 123, 10));
  EXPECT_EQ(probe(all).gate, 1.0);
  EXPECT_NEAR(probe(all).freq, midicps(60) + 300, eps);  // the channel-10 bend was ignored
}

TEST_F(Fsynth, SameKeyTwiceAndStolenVoice) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 2});
  headless::send_inlet(id, note(60, 127, 1));
  headless::send_inlet(id, note(60, 64, 1));
  Probe p = probe(id);
  EXPECT_EQ(p.gate, 1.0);
  EXPECT_DOUBLE_EQ(p.gain, 64 / 127.0);

  headless::send_inlet(id, note(64, 100, 1));
  headless::send_inlet(id, note(69, 100, 1));  // steals note 60's voice
  p = probe(id);
  EXPECT_EQ(p.gate, 2.0);
  EXPECT_NEAR(p.freq, midicps(64) + 440.0, eps);
  headless::send_inlet(id, note(60, 0, 1));  // the stolen note's off changes nothing
  EXPECT_EQ(probe(id).gate, 2.0);
  headless::send_inlet(id, note(69, 0, 1));
  EXPECT_EQ(probe(id).gate, 1.0);
}

TEST_F(Fsynth, RetriggerOnlyAtTheSameLogicalTime) {
  ObjectId id = make({name("synth_probe"), name("p"), 0, 1});
  headless::advance(10);
  headless::send_inlet(id, note(60, 100, 1));
  EXPECT_EQ(probe(id).rises, 1.0);

  // Off and on again within one logical time: one silent sample with the gate at 0 first.
  headless::send_inlet(id, note(60, 0, 1));
  headless::send_inlet(id, note(60, 100, 1));
  Probe p = probe(id);
  EXPECT_EQ(p.gate, 1.0);
  EXPECT_EQ(p.rises, 2.0);

  // Off, later on, without a block in between: the DSP never sees the gate at 0.
  headless::send_inlet(id, note(60, 0, 1));
  headless::advance(1);
  headless::send_inlet(id, note(60, 100, 1));
  EXPECT_EQ(probe(id).rises, 2.0);

  // A sounding key struck again is not retriggered.
  headless::send_inlet(id, note(60, 90, 1));
  EXPECT_EQ(probe(id).rises, 2.0);
}

TEST_F(Fsynth, BendRetunesSoundingNotesOfItsChannel) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 4});
  headless::send_inlet(id, note(69, 100, 1));
  headless::send_inlet(id, note(69, 100, 2));
  headless::send_inlet(id, bend(16383, 1));
  const double up = 493.87633650588026;
  EXPECT_NEAR(probe(id).freq, up + 440.0 + 200, eps);
  headless::send_inlet(id, note(69, 0, 1));
  headless::send_inlet(id, note(69, 100, 1));  // a new voice, with the channel's bend
  EXPECT_NEAR(probe(id).freq, up + 440.0 + up + 100, eps);  // the release keeps its pitch

  headless::send_inlet(id, bend(8192, 1));
  EXPECT_NEAR(probe(id).freq, up + 440.0 + 440.0 + 100, eps);

  // Bend values in semitones, as the note sounding on channel 3 plays them.
  headless::send_inlet(id, note(69, 100, 3));
  const std::vector<std::pair<double, double>> values = {
      {0, -2.0}, {8192, 0.0}, {12288, 1.0}, {16383, 1.999755859375}, {20000, 2.8828125}, {12288.9, 1.0}};
  for (auto [val, semis] : values) {
    headless::send_inlet(id, bend(val, 3));
    EXPECT_NEAR(probe(id).freq, up + 440.0 + 440.0 + midicps(69 + semis), eps) << val;
  }
}

TEST_F(Fsynth, AllNotesOffOnOneChannel) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 4});
  headless::advance(5);
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, note(64, 100, 2));
  headless::send_inlet(id, note(67, 100, 1));
  EXPECT_EQ(probe(id).rises, 3.0);
  headless::send_inlet(id, ctl(0, 123, 1));
  EXPECT_EQ(probe(id).gate, 1.0);  // channel 2's note
  // Each note went off as a note-off: struck again at the same logical time, they retrigger.
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, note(67, 100, 1));
  headless::send_inlet(id, note(72, 100, 1));  // the voice never played: no retrigger
  const Probe p = probe(id);
  EXPECT_EQ(p.gate, 4.0);
  EXPECT_EQ(p.rises, 6.0);
}

TEST_F(Fsynth, ActiveToggleStopsNotesButNotControllers) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 4});
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, note(64, 100, 1));
  headless::send("s:active", 0.0);
  EXPECT_EQ(probe(id).gate, 0.0);

  headless::send_inlet(id, note(67, 100, 1));
  headless::send_inlet(id, bend(0, 1));
  EXPECT_EQ(probe(id).gate, 0.0);

  headless::send_inlet(id, ctl(127, 7, 1));
  EXPECT_EQ(probe(id).vol, 4.0);  // blocks still run, every voice took the controller

  headless::send("s:active", 1.0);
  headless::send_inlet(id, note(67, 100, 1));
  const Probe p = probe(id);
  EXPECT_EQ(p.gate, 1.0);
  // The first voice again (the stop freed them all), without the bend sent while inactive.
  EXPECT_NEAR(p.freq, midicps(67) + midicps(64) + 2 * 100, eps);
}

TEST_F(Fsynth, StopForgetsNotes) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 4});
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, note(64, 100, 1));
  headless::send_inlet(id, name("stop"));
  EXPECT_EQ(probe(id).gate, 0.0);
  headless::send_inlet(id, note(60, 0, 1));
  headless::send_inlet(id, note(64, 0, 1));
  EXPECT_EQ(probe(id).gate, 0.0);
  // Every voice is free again, in order: four notes take all four.
  for (double k : {70, 71, 72, 73}) headless::send_inlet(id, note(k, 100, 1));
  EXPECT_NEAR(probe(id).freq, midicps(70) + midicps(71) + midicps(72) + midicps(73), eps);
  headless::send_inlet(id, name("stop"));

  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, apply("stop", {1.0}));  // stop takes no argument
  EXPECT_EQ(probe(id).gate, 1.0);
  headless::send_inlet(id, apply("stop", {}));
  EXPECT_EQ(probe(id).gate, 0.0);
}

TEST_F(Fsynth, BadNoteArgumentsChangeNothing) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 2});
  headless::send_inlet(id, note(69, 100, 1));
  const double nan = std::nan("");
  const std::vector<Value> bad = {
      apply("note", {text("x"), 100.0, 1.0}), apply("note", {60.0, name("loud"), 1.0}), apply("note", {60.0, 100.0}),
      apply("note", {60.0, 100.0, List{}}),   note(nan, 100, 1),  note(60, nan, 1),  note(60, 100, nan),
      apply("bend", {name("up"), 1.0}),       bend(nan, 1),       bend(0, nan),      apply("bend", {0.0}),
      apply("ctl", {text("x"), 123.0, 1.0}),  ctl(0, 123, nan),   ctl(0, nan, 1),    apply("ctl", {0.0, 123.0}),
  };
  for (const Value& m : bad) headless::send_inlet(id, m);
  Probe p = probe(id);
  EXPECT_EQ(p.gate, 1.0);
  EXPECT_EQ(p.freq, 440.0 + 100);
  // Numbers beyond every range are truncated into it and crash nothing.
  headless::send_inlet(id, note(1e300, 1e300, -1e300));
  headless::send_inlet(id, bend(-1e300, 1e300));
  p = probe(id);
  EXPECT_EQ(p.gate, 2.0);
  EXPECT_EQ(p.freq, 440.0 + 100);  // an infinite pitch is not written
}

// A pitch beyond the double range must not reach the module: an infinite frequency leaves
// its oscillator's phase at NaN, and the voice stays silent for good.
TEST_F(Fsynth, OverflowingPitchLeavesTheVoicePlayable) {
  const std::vector<std::vector<Value>> cases = {
      {note(20000, 100, 1)},
      {note(69, 100, 1), bend(1e9, 1)},
      {bend(1e9, 1), note(69, 100, 1)},
  };
  for (const std::vector<Value>& msgs : cases) {
    SCOPED_TRACE(brevane::to_string(Value(msgs)));
    ObjectId id = make({name("organ"), name("s"), 0, 1});
    headless::advance(10);
    for (const Value& m : msgs) headless::send_inlet(id, m);
    block(id);
    headless::send_inlet(id, bend(8192, 1));
    headless::send_inlet(id, note(60, 100, 1));
    double peak = 0;
    for (int b = 0; b < 20; ++b) peak = std::max(peak, std::fabs(block(id).row(0)[32]));
    EXPECT_GT(peak, 0.01);
    headless::destroy(id);
  }
}

// --- controls

TEST_F(Fsynth, ControlValuesReachEveryVoice) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 3});
  const std::string vol = "s:synth-probe/vol";
  headless::send(vol, 0.7);
  EXPECT_NEAR(probe(id).vol, 3 * pd(0.7), eps);

  // A bang writes 1.0 everywhere and leaves one pending reset; a second bang replaces it.
  headless::send(vol, name("bang"));
  EXPECT_EQ(probe(id).vol, 3.0);
  auto p = headless::pending(id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first, 250.0);
  EXPECT_EQ(p->second, apply(vol, {0.0}));
  headless::advance(100);
  headless::send(vol, name("bang"));
  EXPECT_EQ(headless::pending(id)->first, 350.0);
  headless::advance(249);
  EXPECT_EQ(probe(id).vol, 3.0);
  headless::advance(1);
  EXPECT_EQ(probe(id).vol, 0.0);
  EXPECT_FALSE(headless::pending(id));
}

TEST_F(Fsynth, ReportAndWriteOutUseVoiceZeroOnce) {
  ObjectId id = make({name("synth_probe"), name("p"), 0, 4});
  headless::send("p:synth-probe/vol", 0.25);
  // The bar graph is computed by the module while a block runs. Without this call the report would
  // still show its old value.
  block(id);  // the bar graph shows vol
  brevane::Reply r = headless::send_inlet(id, name("bang"));
  EXPECT_EQ(r.messages, (std::vector<Value>{apply("/p:synth-probe/level", {0.25}), apply("/p:synth-probe/vol", {0.25})}));

  headless::take_sent();
  headless::send_inlet(id, name("write"));
  // Two controls times 15 channels: an object on channel 0 writes to all channels but 10. The bar
  // graph has no OSC address, so just vol goes to oscout.
  EXPECT_EQ(headless::sent_to("midiout").size(), 30u);  // vol and level, 15 channels each
  EXPECT_EQ(headless::sent_to("oscout"), (std::vector<Value>{apply("/vol", {0.25})}));
}

TEST_F(Fsynth, PlaybackWritesVoiceZeroThenEveryVoice) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 3});
  headless::send("s:record", 1.0);
  headless::send("oscplay", apply("/s:synth-probe/vol", {0.25}));
  EXPECT_EQ(probe(id).vol, 0.75);
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());  // the echo held the value already
  headless::send_inlet(id, ctl(0, 7, 1));
  EXPECT_EQ(probe(id).vol, 0.0);
  EXPECT_EQ(headless::sent_to("oscrecord"), (std::vector<Value>{apply("/s:synth-probe/vol", {0.0})}));
}

TEST_F(Fsynth, SetControlRecordsAndFeedsDevicesOnce) {
  ObjectId id = make({name("organ"), name("s"), 0, 3});
  headless::send("s:record", 1.0);
  headless::send_inlet(id, apply("write", {1.0}));
  headless::take_sent();

  headless::send("s:organ/vol", 0.6);
  EXPECT_EQ(report(id, "s:organ/vol"), pd(0.6));
  EXPECT_EQ(headless::sent_to("oscrecord"), (std::vector<Value>{apply("/s:organ/vol", {pd(0.6)})}));
  std::vector<double> chans;
  for (const Value& m : headless::sent_to("midiout")) {
    const brevane::Apply* a = brevane::as_apply(m);
    ASSERT_TRUE(a && a->head == "ctl" && a->args.size() == 3u);
    EXPECT_EQ(a->args[1], Value(7.0));
    chans.push_back(std::get<double>(a->args[2].v));
  }
  EXPECT_EQ(chans, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}));

  // The same value again: nothing recorded, nothing fed back.
  headless::take_sent();
  headless::send("s:organ/vol", 0.6);
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  EXPECT_TRUE(headless::sent_to("midiout").empty());

  // A controller's value is recorded but goes back to no device.
  headless::send_inlet(id, ctl(127, 7, 2));
  EXPECT_EQ(report(id, "s:organ/vol"), 1.0);
  EXPECT_EQ(headless::sent_to("oscrecord"), (std::vector<Value>{apply("/s:organ/vol", {1.0})}));
  EXPECT_TRUE(headless::sent_to("midiout").empty());

  // A bang records 1.0 at once and 0.0 with its reset.
  headless::send("s:organ/vol", 0.0);
  headless::take_sent();
  headless::send("s:organ/vol", name("bang"));
  headless::advance(250);
  EXPECT_EQ(headless::sent_to("oscrecord"),
            (std::vector<Value>{apply("/s:organ/vol", {1.0}), apply("/s:organ/vol", {0.0})}));
}

TEST_F(Fsynth, InitAndOscAddressesReachEveryVoice) {
  ObjectId id = make({name("synth_probe"), name("s"), 0, 3});
  auto all = [&](double x) { EXPECT_NEAR(probe(id).vol, 3 * pd(x), eps); };
  headless::send("s:synth-probe/vol", 0.9);
  headless::send("s:init", 0.0);
  all(0.5);
  headless::send_inlet(id, apply("/s:synth-probe/vol", {0.2}));
  all(0.2);
  headless::send_inlet(id, apply("/s:init", {1.0}));
  all(0.5);
  headless::send_inlet(id, apply("/s:record", {1.0}));  // never forwarded
  headless::take_sent();
  headless::send("s:synth-probe/vol", 0.25);
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  headless::send_inlet(id, apply("/nosuch", {1.0}));
  all(0.25);
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, apply("/s:active", {0.0}));
  EXPECT_EQ(probe(id).gate, 0.0);
  headless::send_inlet(id, note(62, 100, 1));  // inactive: ignored
  EXPECT_EQ(probe(id).gate, 0.0);
}

TEST_F(Fsynth, OscplayBangRecordsTheReportOnlyWhileRecording) {
  make({name("synth_probe"), name("p"), 0, 2});
  headless::send("oscplay", name("bang"));
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  headless::send("p:record", 1.0);
  headless::send("oscplay", name("bang"));
  // No block has run, so the bar graph is still at 0.0, while vol has its initial 0.5. The bang is
  // answered with a full report, one message per control.
  EXPECT_EQ(headless::sent_to("oscrecord"),
            (std::vector<Value>{apply("/p:synth-probe/level", {0.0}), apply("/p:synth-probe/vol", {0.5})}));
}

TEST_F(Fsynth, ControllerFilter) {
  ObjectId all = make({name("synth_probe"), name("a"), 0, 2});
  ObjectId three = make({name("synth_probe"), name("b"), 3, 2});
  for (ObjectId id : {all, three}) {
    headless::send_inlet(id, ctl(127, 7, 10));  // a synth of channel 0 skips channel 10
    headless::send_inlet(id, ctl(0, 7, 2));
  }
  EXPECT_EQ(probe(all).vol, 0.0);
  EXPECT_EQ(probe(three).vol, 1.0);
  headless::send_inlet(three, ctl(127, 7.9, 3.0));
  EXPECT_EQ(probe(three).vol, 2.0);
}

// --- audio

TEST_F(Fsynth, BlockSumsAllVoices) {
  ObjectId id = make({name("synth_probe"), name("p"), 0, 4});
  brevane::Buffer in(1, 64);
  std::fill(in.store.begin(), in.store.end(), 2.0);
  const brevane::Matrix* out = headless::run_block(id, in.m);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->rows, 5);
  EXPECT_EQ(out->cols, 64);
  EXPECT_EQ(out->row(0)[10], 4.0);    // 2.0 * vol 0.5, four voices
  EXPECT_EQ(out->row(1)[63], 400.0);  // freq 100 in each voice

  headless::send_inlet(id, note(69, 127, 1));
  headless::send("p:active", 0.0);  // blocks still sum every voice
  out = headless::run_block(id, in.m);
  // Voice 0 holds 440 and three idle voices give 100 each. Deactivating released the note, but a
  // release leaves the pitch alone, so the sum stays at 740.
  EXPECT_EQ(out->row(1)[0], 740.0);
  EXPECT_EQ(out->row(2)[0], 1.0);

  // An input block of another shape is answered with silence, never read past its end.
  brevane::Buffer narrow(1, 32);
  out = headless::run_block(id, narrow.m);
  EXPECT_EQ(out->row(1)[0], 0.0);
}

TEST_F(Fsynth, NotesAndBlocksAllocateNothing) {
  if (!headless::can_count_allocations()) GTEST_SKIP() << "allocations are not counted here";
  ObjectId id = make({name("synth_probe"), name("p"), 0, 4});
  // The handler is called directly, which keeps the harness's own sending code out of the count.
  // For the same reason the messages are built before the counting starts.
  const brevane::Handler& h = headless::object(id).handler;
  brevane::Buffer in(1, 64);
  // The fifth key steals voice 0 from key 60, whose note off then finds nothing. After that come a
  // held key struck again, an off and on at one logical time, and all notes off, which empties the
  // voices for the next round.
  const std::vector<Value> msgs = {note(60, 100, 1), note(64, 100, 1), note(67, 100, 1), note(72, 100, 1),
                                   note(76, 100, 1), bend(9000, 1),    note(60, 0, 1),   note(76, 100, 1),
                                   note(76, 0, 1),   note(76, 100, 1),  ctl(0, 123, 1)};
  h.on_message(bend(8192, 1));  // the channel's bend entry is made once
  // The deliberate allocation below must raise the count by exactly one. That shows the counter
  // works, and it is why the final check expects 1 and not 0.
  const long before = headless::allocations();
  ::operator delete(::operator new(8));  // the counter sees this binary's allocations
  ASSERT_EQ(headless::allocations() - before, 1);
  for (int round = 0; round < 3; ++round) {
    for (const Value& m : msgs) {
      brevane::Reply r = h.on_message(m);
      (void)r;
      h.on_block(in.m);
    }
  }
  EXPECT_EQ(headless::allocations() - before, 1);
}

// --- reload

TEST_F(Fsynth, ReloadStopsNotesAndKeepsBends) {
  ObjectId id = make({name("synth_probe"), name("syn"), 0, 8});
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, note(64, 100, 1));
  headless::send_inlet(id, bend(16383, 1));
  headless::send_inlet(id, apply("write", {1.0}));
  headless::send("syn:record", 1.0);
  headless::send("syn:active", 0.0);
  headless::take_lines();
  headless::take_sent();

  headless::send("reload", name("bang"));
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"syn:synth-probe/level: ctrl 20", "syn:synth-probe/vol: ctrl 7",
                                      "syn:synth-probe/vol: /vol",
                                      "syn (synth_probe): 1 inputs, 5 outputs, 8 voices *** reloaded ***"}));
  // The new panel's strip: active again, not recording.
  EXPECT_EQ(headless::sent_to("syn:active"), std::vector<Value>{Value(1.0)});
  EXPECT_EQ(headless::sent_to("syn:record"), std::vector<Value>{Value(0.0)});
  EXPECT_TRUE(listens(id, "syn:synth-probe/vol"));
  EXPECT_EQ(headless::listeners("reload"), (std::vector<ObjectId>{id}));
  Probe p = probe(id);
  EXPECT_EQ(p.gate, 0.0);  // the new instances start silent
  EXPECT_EQ(p.freq, 800.0);
  // Output and recording are off.
  headless::take_sent();
  headless::send("syn:synth-probe/vol", 0.25);
  EXPECT_TRUE(headless::sent_to("oscout").empty());
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());

  // Active again, and the bend of channel 1 is still there.
  headless::send_inlet(id, note(69, 100, 1));
  p = probe(id);
  EXPECT_EQ(p.gate, 1.0);
  EXPECT_NEAR(p.freq, 493.87633650588026 + 700, eps);

  headless::send_inlet(id, apply("reload", {1.0}));
  EXPECT_EQ(probe(id).gate, 0.0);
}

TEST_F(Fsynth, FailedReloadStaysSilentUntilTheModuleIsBack) {
  put_module("synth_probe", "mod");
  ObjectId id = make({name("mod"), name("m"), 0, 2});
  ASSERT_NE(id, headless::no_object);
  ASSERT_TRUE(listens(id, "m:synth-probe/vol"));
  headless::send_inlet(id, note(60, 100, 1));
  headless::send_inlet(id, apply("write", {1.0}));
  headless::send("m:active", 0.0);
  const fs::path file = fs::path(module_dir()) / "mod.so";
  const fs::path away = fs::path(module_dir()) / "away.so";
  fs::rename(file, away);
  headless::take_lines();

  headless::send_inlet(id, name("reload"));
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: fsynth~: error loading 'mod'"}));
  EXPECT_FALSE(listens(id, "m:synth-probe/vol"));
  EXPECT_TRUE(listens(id, "reload"));
  EXPECT_TRUE(listens(id, "m:active"));

  // Nothing reaches the released instances.
  brevane::Buffer in(1, 64);
  std::fill(in.store.begin(), in.store.end(), 1.0);
  const brevane::Matrix* out = headless::run_block(id, in.m);
  ASSERT_NE(out, nullptr);
  for (int r = 0; r < out->rows; ++r) EXPECT_EQ(out->row(r)[0], 0.0);
  headless::send_inlet(id, note(62, 100, 1));
  headless::send_inlet(id, bend(0, 1));
  headless::send_inlet(id, apply("m:synth-probe/vol", {0.1}));
  headless::send("oscplay", apply("/m:synth-probe/vol", {0.1}));
  headless::send_inlet(id, ctl(0, 123, 1));
  headless::send_inlet(id, name("stop"));
  EXPECT_TRUE(headless::send_inlet(id, name("bang")).messages.empty());
  headless::send_inlet(id, name("write"));

  fs::rename(away, file);
  headless::take_lines();
  headless::send("reload", name("bang"));
  EXPECT_EQ(headless::line_texts().back(), "m (mod): 1 inputs, 5 outputs, 2 voices *** reloaded ***");
  EXPECT_TRUE(listens(id, "m:synth-probe/vol"));
  // Whole again: output off, active, playing.
  headless::take_sent();
  headless::send("m:synth-probe/vol", 0.25);
  EXPECT_TRUE(headless::sent_to("oscout").empty());
  headless::send_inlet(id, note(69, 100, 1));
  out = headless::run_block(id, in.m);
  EXPECT_EQ(out->row(1)[0], 540.0);  // 440 + 100
}

TEST_F(Fsynth, ReloadPicksUpANewControl) {
  put_module("organ", "mod");
  ObjectId id = make({name("mod"), name("m"), 0, 2});
  ASSERT_NE(id, headless::no_object);
  put_module("synth_organ_tone", "mod");
  headless::take_lines();
  headless::take_sent();

  headless::send_inlet(id, name("reload"));
  // Assignment lines in the new module's tree order, then the line with the creation's counts.
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"m:organ/tone: ctrl 8", "m:organ/vol: ctrl 7",
                                                              "m (mod): 0 inputs, 1 outputs, 2 voices *** reloaded ***"}));
  EXPECT_TRUE(listens(id, "m:organ/tone"));
  EXPECT_EQ(headless::sent_to("m:organ/tone"), (std::vector<Value>{0.5}));
  std::vector<Value> panel = headless::sent_to("pd-m");
  ASSERT_GE(panel.size(), 2u);
  EXPECT_EQ(panel[0], name("clear"));

  // The new control takes its controller, and its device value is remembered like any other.
  headless::send_inlet(id, apply("write", {1.0}));
  headless::take_sent();
  headless::send_inlet(id, ctl(127, 8, 1));
  EXPECT_EQ(report(id, "m:organ/tone"), 1.0);
  EXPECT_TRUE(headless::sent_to("midiout").empty());
}

TEST_F(Fsynth, GlobalReloadReachesEveryObject) {
  make({name("organ"), name("a"), 0, 2});
  make({name("organ"), name("b"), 1, 3});
  headless::take_lines();
  headless::send("reload", name("bang"));
  std::vector<std::string> got = headless::line_texts();
  // Sorted because the order in which the objects reload is not part of what is tested.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a (organ): 0 inputs, 1 outputs, 2 voices *** reloaded ***",
                                           "a:organ/vol: ctrl 7",
                                           "b (organ): 0 inputs, 1 outputs, 3 voices *** reloaded ***",
                                           "b:organ/vol: ctrl 7"}));
}

TEST_F(Fsynth, ReloadedModuleWithOtherCountsIsRefused) {
  put_module("organ", "mod");
  ObjectId id = make({name("mod"), name("m"), 0, 2});
  ASSERT_NE(id, headless::no_object);
  put_module("synth_probe", "mod");
  headless::take_lines();
  headless::send_inlet(id, name("reload"));
  ASSERT_EQ(headless::lines().size(), 1u);
  EXPECT_TRUE(headless::lines()[0].error);
  EXPECT_TRUE(headless::lines()[0].text.starts_with("fsynth~: error reloading 'mod'"));
  brevane::Buffer in(0, 64);
  const brevane::Matrix* out = headless::run_block(id, in.m);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->rows, 1);
  EXPECT_EQ(out->row(0)[0], 0.0);

  put_module("organ", "mod");
  headless::send_inlet(id, name("reload"));
  EXPECT_EQ(headless::line_texts().back(), "m (mod): 0 inputs, 1 outputs, 2 voices *** reloaded ***");
}

// --- helpers

TEST(FsynthNames, VoiceControlsAndBasename) {
  // Only the last path component counts and it must match exactly. So freq/vol is not a voice
  // control, because freq is just its group there, and a path ending in a slash has an empty last
  // component.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"freq", true},      {"organ/freq", true}, {"a/b/gain", true}, {"gate", true}, {"Freq", false},
      {"organ/Gate", false}, {"freqs", false},   {"freq/vol", false}, {"", false},   {"organ/", false},
  };
  for (const auto& [path, voice] : cases) EXPECT_EQ(vexmor::is_voice_control(path), voice) << path;
  EXPECT_EQ(vexmor::basename("a/b/c"), "c");
  EXPECT_EQ(vexmor::basename("abc"), "abc");
  EXPECT_EQ(vexmor::basename("a/"), "");
  // The conversion is 440 * 2^((key - 69) / 12). Whole octaves are powers of two and come out
  // exact, so they are compared with EXPECT_EQ; key 60 needs a rounded power and gets the tolerant
  // comparison.
  EXPECT_EQ(vexmor::midicps(69), 440.0);
  EXPECT_EQ(vexmor::midicps(81), 880.0);
  EXPECT_DOUBLE_EQ(vexmor::midicps(60), 261.6255653005986);
}

}  // namespace
