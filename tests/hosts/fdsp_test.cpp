// "fdsp~" through the headless bridge, with real compiled modules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bridge/value.h"
#include "core/dsp.h"
#include "core/settings.h"
#include "hosts/fdsp.h"
#include "support/alloc_count.h"
#include "support/fixtures.h"
#include "support/headless.h"

namespace {

using brevane::apply;
using brevane::List;
using brevane::name;
using brevane::text;
using brevane::Value;
using headless::ObjectId;

// At 44100 Hz a 64-sample block lasts about 1.451 ms, so 28 blocks take 40.63 ms and 30 blocks
// 43.5 ms. The block counts in the throttling and fading tests rest on this figure.
const double block_ms = 64 * 1000.0 / 44100;
const std::string modules = VEXMOR_TEST_MODULE_DIR;

Value bang() { return name("bang"); }

// Gives each test a fresh headless host, plus helpers that create the object and swap the module
// behind a name while an object is using it.
class Fdsp : public ::testing::Test {
 protected:
  // ASSERT_TRUE stops here when the host settings can't be set up, and googletest then skips the
  // test body instead of running it against a half-prepared host.
  void SetUp() override {
    headless::reset();
    ASSERT_TRUE(headless::use_host_settings());
  }
  // The host is reset before its settings are dropped, so the reset still runs with those settings
  // in place.
  void TearDown() override {
    headless::reset();
    headless::drop_host_settings();
  }

  // The three arguments are module name, instance name and MIDI channel. The instance name becomes
  // the prefix of the control symbols, as in "fx:gain/gain", and the default channel 0 takes
  // controllers from every channel. A failed creation returns headless::no_object.
  ObjectId make(const std::string& dsp, const std::string& inst = "fx", Value chan = Value(0)) {
    return headless::create_with(vexmor::fdsp_creator(), {brevane::symbol(dsp), brevane::symbol(inst), chan});
  }

  // A patch directory whose dsp/ holds `as`.so, a link to the test module `module`.
  void link(const std::string& as, const std::string& module) {
    // The directory is made on the first call and kept for the rest of the test, so a second link
    // under the same name changes what an existing object finds on its next reload.
    if (!dir_) {
      dir_.emplace("fdsp_test");
      std::filesystem::create_directory(dir_->path() + "/dsp");
      headless::set_patchdir(dir_->path());
    }
    // symlink() fails when the target name exists, so an earlier link has to go first. The ASSERT
    // below leaves just this helper on failure; the calling test goes on.
    unlink_module(as);
    ASSERT_EQ(symlink((modules + "/" + module + ".so").c_str(), (dir_->path() + "/dsp/" + as + ".so").c_str()), 0);
  }
  // Removes the link, not the compiled module it points to. A name that doesn't exist is no error
  // for std::filesystem::remove, which lets link() call this unconditionally.
  void unlink_module(const std::string& as) { std::filesystem::remove(dir_->path() + "/dsp/" + as + ".so"); }

  // Stays empty in tests that load straight from the module path. It is destroyed with the
  // fixture, after TearDown has reset the host.
  std::optional<headless::temp_dir> dir_;
};

// The value of a control as the object's control report gives it.
double control(ObjectId id, const std::string& sym) {
  // A bang to the inlet makes the object report its controls as messages headed "/" + symbol, each
  // with the value as first argument. The outlet is drained as well, so a query leaves nothing
  // there for later checks.
  brevane::Reply r = headless::send_inlet(id, bang());
  headless::take_outlet(id);
  for (const Value& m : r.messages)
    if (auto* a = brevane::as_apply(m); a && a->head == "/" + sym) return std::get<double>(a->args.at(0).v);
  // The NAN returned after this also fails an EXPECT_EQ in the caller, since NaN equals nothing,
  // itself included.
  ADD_FAILURE() << "no control " << sym;
  return NAN;
}

// True when the object is among the receivers bound to the symbol. Tests use it to tell active
// controls, which are bound, from passive ones, which are not.
bool listens(ObjectId id, const std::string& sym) {
  for (ObjectId x : headless::listeners(sym))
    if (x == id) return true;
  return false;
}

// An input block of constant rows.
struct Input {
  brevane::Buffer b;
  // One row per value, each filled with 64 copies of it: {1.0, -0.5} gives two channels. An empty
  // vector gives a block of no rows, as a module without inputs needs.
  explicit Input(std::vector<double> rows) : b(static_cast<int>(rows.size()), 64) {
    for (int i = 0; i < b.m.rows; ++i)
      for (int j = 0; j < 64; ++j) b.m.row(i)[j] = rows[i];
  }
};

// Runs n blocks a block apart in logical time; the last output block.
const brevane::Matrix* run(ObjectId id, const Input& in, int n = 1) {
  const brevane::Matrix* out = nullptr;
  for (int i = 0; i < n; ++i) {
    out = headless::run_block(id, in.b.m);
    headless::advance(block_ms);
  }
  return out;
}

// The value every sample of row i of a block holds (NAN when they differ).
double level(const brevane::Matrix* m, int i) {
  const double v = m->row(i)[0];
  for (int j = 0; j < m->cols; ++j)
    if (std::fabs(m->row(i)[j] - v) > 1e-12) return NAN;
  return v;
}

// Device messages carry whole numbers, as MIDI does; Pd carries them as floats.
std::vector<Value> ctl_all_channels(int x, int n) {
  std::vector<Value> out;
  for (int c = 1; c <= 16; ++c)
    if (c != 10) out.push_back(apply("ctl", {double(x), double(n), double(c)}));
  return out;
}

// A number as Pd carries it: a 32-bit float.
double pd(double x) { return static_cast<float>(x); }

// Fixes the order of everything a creation shows: controller numbers, then OSC addresses, then the
// line with the channel counts. The underscore of the module name turns into a hyphen in the
// control symbols but stays in that last line.
TEST_F(Fdsp, CreationPostsAssignmentsThenInfoAndDrawsBeforeBinding) {
  ObjectId id = make("fx_bar");
  ASSERT_NE(id, headless::no_object);
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"fx:fx-bar/level: ctrl 21", "fx:fx-bar/peak: ctrl 20", "fx:fx-bar/level: /lvl",
                                      "fx:fx-bar/peak: /peak", "fx (fx_bar): 1 inputs, 1 outputs"}));
  const brevane::Object& o = headless::object(id);
  EXPECT_TRUE(o.signal);
  EXPECT_EQ(o.inlets, 1);
  EXPECT_EQ(o.outlets, 1);
  EXPECT_EQ(headless::setfile_of(id), modules + "/fx_bar.dsp");

  // The panel first (clear, coords, objects), then every current value, passive ones too,
  // then the strip's state.
  const auto& sent = headless::sent();
  // Two panel messages and four closing values make six. Stopping here keeps sent[0], sent[1] and
  // the index n - 4 below within range.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[0].receiver, "pd-fx");
  EXPECT_EQ(sent[0].message, name("clear"));
  EXPECT_EQ(brevane::as_apply(sent[1].message)->head, "coords");
  const std::size_t n = sent.size();
  const std::vector<std::pair<std::string, Value>> tail = {
      {"fx:fx-bar/level", 1.0}, {"fx:fx-bar/peak", 0.0}, {"fx:active", 1.0}, {"fx:record", 0.0}};
  for (std::size_t i = 0; i < tail.size(); ++i) {
    EXPECT_EQ(sent[n - 4 + i].receiver, tail[i].first);
    EXPECT_EQ(sent[n - 4 + i].message, tail[i].second);
  }
  // What lies between the two opening messages and the four closing ones is drawing for the panel.
  // The test is written i + 4 < n rather than i < n - 4, so that the unsigned size can't wrap.
  for (std::size_t i = 2; i + 4 < n; ++i) EXPECT_EQ(sent[i].receiver, "pd-fx");

  // Active controls and the strip are bound; the bar graph is not.
  for (const char* n : {"fx:fx-bar/level", "fx:init", "fx:active", "fx:record", "oscplay", "reload"})
    EXPECT_TRUE(listens(id, n)) << n;
  EXPECT_FALSE(listens(id, "fx:fx-bar/peak"));
}

// Runs each bad argument list on a fresh host. The channel's type is checked before anything else:
// a bad name together with channel "one" prints nothing, while a bad name with channel 0 prints
// the name error.
TEST_F(Fdsp, ArgumentErrors) {
  struct Case {
    List args;
    std::vector<std::string> lines;
    bool made;  // the creation answered the inert handler (in Pd no object either way)
  };
  const std::vector<Case> cases = {
      {{name("gain"), name("fx"), Value(17)}, {"E: fdsp~: bad MIDI channel parameter"}, true},
      {{name("gain"), name("fx"), Value(-1)}, {"E: fdsp~: bad MIDI channel parameter"}, true},
      {{Value(3), name("fx"), Value(0)}, {"E: fdsp~: bad name or instance parameter"}, true},
      {{name("gain"), Value(2.5), Value(0)}, {"E: fdsp~: bad name or instance parameter"}, true},
      {{name("nosuch"), name("fx"), Value(0)}, {"E: fdsp~: error loading 'nosuch'"}, true},
      {{text("no such/x"), name("fx"), Value(0)}, {"E: fdsp~: error loading 'no such/x'"}, true},
      // A channel that is not an integer: no object and no line, whatever else is wrong.
      {{name("gain"), name("fx"), Value(1.5)}, {}, false},
      {{Value(3), name("fx"), name("one")}, {}, false},
  };
  for (const Case& c : cases) {
    headless::reset();
    // Set again for each case because the reset comes first; a valid name such as "gain" then
    // fails for its other arguments and not for want of a path.
    headless::set_path({modules});
    ObjectId id = headless::create_with(vexmor::fdsp_creator(), c.args);
    SCOPED_TRACE(brevane::to_string(Value(c.args)));
    EXPECT_EQ(headless::line_texts(), c.lines);
    EXPECT_EQ(id, headless::no_object);  // an inert result is a failed creation, as in Pd
    // Cases with a printed error go on to prove that the failure came before the panel was drawn
    // and before "reload" was bound.
    if (!c.made) continue;
    EXPECT_TRUE(headless::sent().empty());
    EXPECT_TRUE(headless::listeners("reload").empty());
  }
}

// 0 and 16 are the ends of the accepted range, next to the rejected -1 and 17 above. Names may
// come as text as well as symbols.
TEST_F(Fdsp, ChannelLimitsAndNameKinds) {
  EXPECT_TRUE(headless::object(make("gain", "a", Value(0))).signal);
  EXPECT_TRUE(headless::object(make("gain", "b", Value(16))).signal);
  ObjectId t = headless::create_with(vexmor::fdsp_creator(), {text("gain"), text("c"), Value(3)});
  EXPECT_TRUE(headless::object(t).signal);
  EXPECT_EQ(headless::line_texts().back(), "c (gain): 1 inputs, 1 outputs");
}

// The crossfade module is looked for last, after the controls are assigned, drawn and bound, so a
// failure there has the most to undo. The line with the channel counts is never reached.
TEST_F(Fdsp, MissingCrossfadeFailsAfterPanelAndBindings) {
  vexmor::xfade = vexmor::faust_t();
  // Counted after xfade is emptied, so that the comparison at the end covers the creation alone.
  const int live = faust::live_instances();
  ObjectId id = make("gain");
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"fx:gain/gain: ctrl 7", "E: fdsp~: error loading 'xfade'"}));
  // The inert result is a failed creation, as in Pd: its bindings go with it.
  EXPECT_EQ(id, headless::no_object);
  EXPECT_EQ(headless::sent_to("pd-fx").front(), name("clear"));
  EXPECT_EQ(headless::sent_to("fx:gain/gain"), std::vector<Value>{Value(0.5)});
  EXPECT_TRUE(headless::listeners("fx:gain/gain").empty());
  EXPECT_EQ(faust::live_instances(), live);  // the module's instance was released
}

// link() puts a .so in the patch directory but no .dsp beside it. The object must still be
// created, merely without a set file.
TEST_F(Fdsp, NoSourceFileIsNoError) {
  link("fx", "gain");
  ObjectId id = make("fx");
  EXPECT_EQ(headless::line_texts().back(), "fx (fx): 1 inputs, 1 outputs");
  EXPECT_EQ(headless::setfile_of(id), "");
}

// The panel, the strip and the shared receivers don't depend on the module having controls. A bang
// then reports nothing, and the signal passes through at its input level of 0.25.
TEST_F(Fdsp, ModuleWithoutControls) {
  ObjectId id = make("fx_wire");
  EXPECT_EQ(headless::line_texts(), std::vector<std::string>{"fx (fx_wire): 1 inputs, 1 outputs"});
  EXPECT_EQ(headless::sent_to("pd-fx").at(1), apply("coords", {0.0, -1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0}));
  brevane::Reply r = headless::send_inlet(id, bang());
  EXPECT_TRUE(r.messages.empty());
  for (const char* n : {"fx:init", "fx:active", "fx:record", "oscplay", "reload"}) EXPECT_TRUE(listens(id, n)) << n;
  const brevane::Matrix* out = run(id, Input({0.25}));
  EXPECT_EQ(level(out, 0), 0.25);
}

TEST_F(Fdsp, PassiveControlsTakeNoDeviceInput) {
  ObjectId id = make("fx_bar");
  // Creation itself sent 0.0 to the bar graph. Without clearing that, the check that nothing
  // reaches it would fail.
  headless::take_sent();
  // The arguments of ctl are value, controller number and channel. Number 20 is the bar graph's
  // and 21, used below, the level's; there 127 gives the top of the range, 2.0.
  headless::send_inlet(id, apply("ctl", {127.0, 20.0, 1.0}));
  headless::send_inlet(id, apply("/peak", {1.5}));
  EXPECT_TRUE(headless::sent_to("fx:fx-bar/peak").empty());
  EXPECT_EQ(control(id, "fx:fx-bar/peak"), 0.0);
  // The active control is reached through both maps.
  headless::send_inlet(id, apply("ctl", {127.0, 21.0, 1.0}));
  EXPECT_EQ(control(id, "fx:fx-bar/level"), 2.0);
  headless::send_inlet(id, apply("/lvl", {0.5}));
  EXPECT_EQ(control(id, "fx:fx-bar/level"), 0.5);
}

// Each case sends one controller message to a fresh object and reads the gain: 1.0 when the
// message was taken, the default 0.5 when not.
TEST_F(Fdsp, ControllerChannels) {
  struct Case {
    int chan;
    List ctl;
    bool taken;
  };
  // Controller number 7.9 is cut to 7 and taken, but channel 1.5 does not match channel 1. An
  // object on channel 0 takes channel 10 too, although its own output leaves that channel out. The
  // argument count has to be exactly three, all of them numbers.
  const std::vector<Case> cases = {
      {2, {127.0, 7.0, 1.0}, false}, {1, {127.0, 7.0, 1.0}, true},  {0, {127.0, 7.0, 1.0}, true},
      {0, {127.0, 7.0, 10.0}, true}, {0, {127.0, 7.9, 1.0}, true},  {0, {127.0, 8.0, 1.0}, false},
      {1, {127.0, 7.0, 1.5}, false}, {0, {127.0, 7.0}, false},      {0, {127.0, 7.0, 1.0, 1.0}, false},
      {0, {name("x"), 7.0, 1.0}, false}, {0, {127.0, text("7"), 1.0}, false},
  };
  for (const Case& c : cases) {
    headless::reset();
    headless::set_path({modules});
    ObjectId id = make("gain", "fx", Value(c.chan));
    SCOPED_TRACE(std::to_string(c.chan) + " " + brevane::to_string(Value(c.ctl)));
    headless::send_inlet(id, brevane::apply("ctl", c.ctl));
    EXPECT_EQ(control(id, "fx:gain/gain"), c.taken ? 1.0 : 0.5);
  }
}

TEST_F(Fdsp, FeedbackGoesToDevicesOnceAndNeverEchoes) {
  ObjectId id = make("gain");
  headless::send_inlet(id, apply("write", {1.0}));
  headless::take_sent();
  // A value sent to the control's symbol counts as a panel change. 0.25 goes out as controller
  // value 32, once for each of the 15 channels; the same value again is no change and sends
  // nothing.
  headless::send("fx:gain/gain", Value(0.25));
  EXPECT_EQ(headless::sent_to("midiout"), ctl_all_channels(32, 7));
  headless::take_sent();
  headless::send("fx:gain/gain", Value(0.25));
  EXPECT_TRUE(headless::sent_to("midiout").empty());
  // A device's own value is written but not sent back to any device.
  headless::send_inlet(id, apply("ctl", {64.0, 7.0, 3.0}));
  EXPECT_EQ(control(id, "fx:gain/gain"), 0.5);
  EXPECT_TRUE(headless::sent_to("midiout").empty());
  EXPECT_TRUE(headless::sent_to("oscout").empty());
  // Output off: nothing goes out.
  headless::send_inlet(id, apply("write", {0.0}));
  headless::send("fx:gain/gain", Value(0.75));
  EXPECT_TRUE(headless::sent_to("midiout").empty());
}

// "write" with a number switches continuous output, while the bare word sends the current values
// once. On channel 3 a controller goes out once instead of 15 times.
TEST_F(Fdsp, OneChannelFeedbackAndWriteOut) {
  ObjectId id = make("fx_two", "fx", Value(3));
  headless::take_sent();
  // The write-out does not need output on and sends every control's messages.
  headless::send_inlet(id, name("write"));
  // Controls a and b share the address /both with defaults 0.25 and 0.75, but just b has a
  // controller, so there are two OSC messages and a single ctl with value 96.
  EXPECT_EQ(headless::sent_to("midiout"), std::vector<Value>{apply("ctl", {96.0, 7.0, 3.0})});
  EXPECT_EQ(headless::sent_to("oscout"), (std::vector<Value>{apply("/both", {0.25}), apply("/both", {0.75})}));
  headless::take_sent();
  // Nothing changed since the first write-out, yet both OSC messages come again: a write-out skips
  // the comparison that holds back repeated values.
  headless::send_inlet(id, name("write"));
  EXPECT_EQ(headless::sent_to("oscout").size(), 2u);
}

TEST_F(Fdsp, OscInput) {
  ObjectId id = make("fx_two");
  headless::send_inlet(id, apply("write", {1.0}));
  headless::take_sent();
  // Through the OSC map: both controls, in map order, nothing fed back.
  headless::send_inlet(id, apply("/both", {0.3}));
  EXPECT_EQ(control(id, "fx:fx-two/a"), pd(0.3));
  EXPECT_EQ(control(id, "fx:fx-two/b"), pd(0.3));
  EXPECT_TRUE(headless::sent_to("oscout").empty());
  EXPECT_TRUE(headless::sent_to("midiout").empty());
  // The value that came from the device is remembered as the last one, so the panel repeating 0.3
  // is not a change and stays silent.
  headless::send("fx:fx-two/b", Value(0.3));
  EXPECT_TRUE(headless::sent_to("oscout").empty());
  // By "/" + control symbol: like a change from the panel, so it reaches the devices.
  headless::send_inlet(id, apply("/fx:fx-two/a", {0.6}));
  EXPECT_EQ(control(id, "fx:fx-two/a"), pd(0.6));
  EXPECT_EQ(headless::sent_to("oscout"), std::vector<Value>{apply("/both", {pd(0.6)})});
  // The strip: init and active, never record.
  headless::send_inlet(id, apply("/fx:record", {1.0}));
  headless::send_inlet(id, apply("/fx:init", {1.0}));
  EXPECT_EQ(control(id, "fx:fx-two/a"), 0.25);
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  // An unknown address and a bare slash carry no expectation; the test asks that the object gets
  // through both without failing.
  headless::send_inlet(id, apply("/nowhere", {1.0}));
  headless::send_inlet(id, apply("/", {1.0}));
}

// A bang sets a control to 1 and schedules its return to 0 after 250 ms. An object holds one such
// reset at a time, so a bang on another control cancels the first and leaves that control at 1.
TEST_F(Fdsp, BangResetIsReplacedByANewerBang) {
  ObjectId id = make("fx_two");
  headless::send_inlet(id, apply("fx:record", {1.0}));
  headless::send("fx:fx-two/a", bang());
  EXPECT_EQ(control(id, "fx:fx-two/a"), 1.0);
  headless::advance(100);
  headless::send("fx:fx-two/b", bang());
  headless::advance(200);  // 300 ms: a's reset was replaced
  EXPECT_EQ(control(id, "fx:fx-two/a"), 1.0);
  EXPECT_EQ(control(id, "fx:fx-two/b"), 1.0);
  // Now at 360 ms, past b's reset at 100 + 250 = 350 ms. The record below has no return to 0 for
  // a, because a's reset was dropped.
  headless::advance(60);
  EXPECT_EQ(control(id, "fx:fx-two/b"), 0.0);
  EXPECT_EQ(headless::sent_to("oscrecord"), (std::vector<Value>{apply("/fx:fx-two/a", {1.0}), apply("/fx:fx-two/b", {1.0}),
                                                                apply("/fx:fx-two/b", {0.0})}));
  // Two bangs of one control 100 ms apart: back to 0 250 ms after the second.
  headless::send("fx:fx-two/a", bang());
  headless::advance(100);
  headless::send("fx:fx-two/a", bang());
  // 340 ms after the first bang and 240 after the second: a reset still timed from the first would
  // have struck at 250. The next 20 ms pass the real deadline at 350.
  headless::advance(240);
  EXPECT_EQ(control(id, "fx:fx-two/a"), 1.0);
  headless::advance(20);
  EXPECT_EQ(control(id, "fx:fx-two/a"), 0.0);
}

// Runs a double and a single precision module side by side. Each value is sent twice, and the
// repeat must not be recorded, not even for 0.1, which has no exact form in either precision.
TEST_F(Fdsp, RecordingSendsChangesOnly) {
  ObjectId d = make("gain", "d");
  ObjectId s = make("gain_single", "s");
  // Any number but zero switches recording on; -1.0 shows that it need not be 1 or positive.
  for (ObjectId id : {d, s}) headless::send_inlet(id, apply(id == d ? "d:record" : "s:record", {-1.0}));
  for (double v : {0.1, 0.1, 0.5, 0.5}) {
    headless::send("d:gain/gain", Value(v));
    headless::send("s:gain-single/gain", Value(v));
  }
  // Pd carries floats, which the single precision control holds exactly too.
  EXPECT_EQ(headless::sent_to("oscrecord"),
            (std::vector<Value>{apply("/d:gain/gain", {pd(0.1)}), apply("/s:gain-single/gain", {pd(0.1)}),
                                apply("/d:gain/gain", {0.5}), apply("/s:gain-single/gain", {0.5})}));
  headless::take_sent();
  headless::send_inlet(d, apply("d:record", {0.0}));
  headless::send("d:gain/gain", Value(0.7));
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
}

// Both objects listen on "oscplay" and pick out messages by their own instance prefix, so d and s
// each take one message, and the one for x goes to neither.
TEST_F(Fdsp, PlaybackAndSnapshot) {
  ObjectId d = make("gain", "d");
  ObjectId s = make("gain_single", "s");
  headless::send_inlet(d, apply("d:record", {1.0}));
  headless::send_inlet(s, apply("s:record", {1.0}));
  headless::take_sent();
  headless::send("oscplay", apply("/d:gain/gain", {0.1}));
  headless::send("oscplay", apply("/s:gain-single/gain", {0.1}));
  headless::send("oscplay", apply("/x:gain/gain", {0.9}));
  EXPECT_EQ(control(d, "d:gain/gain"), pd(0.1));
  EXPECT_EQ(control(s, "s:gain-single/gain"), pd(0.1));
  // The played value is passed on to the control's symbol too, so the panel follows the playback.
  EXPECT_EQ(headless::sent_to("d:gain/gain"), std::vector<Value>{Value(pd(0.1))});
  // Played back values are recorded again only when the control cannot hold them exactly;
  // what Pd plays back is a float, which both hold.
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  headless::take_sent();
  // The snapshot: the most recently bound listener of "oscplay" first.
  headless::send("oscplay", bang());
  EXPECT_EQ(headless::sent_to("oscrecord"),
            (std::vector<Value>{apply("/s:gain-single/gain", {pd(0.1)}), apply("/d:gain/gain", {pd(0.1)})}));
}

// Both controls are moved off their defaults first. Init has to set the module's values and also
// send them to the symbols, so that panel and module agree.
TEST_F(Fdsp, InitSendsTheDefaults) {
  ObjectId id = make("fx_two");
  headless::send("fx:fx-two/a", Value(0.9));
  headless::send("fx:fx-two/b", Value(0.1));
  headless::take_sent();
  headless::send("fx:init", bang());
  EXPECT_EQ(headless::sent_to("fx:fx-two/a"), std::vector<Value>{Value(0.25)});
  EXPECT_EQ(headless::sent_to("fx:fx-two/b"), std::vector<Value>{Value(0.75)});
  EXPECT_EQ(control(id, "fx:fx-two/a"), 0.25);
  EXPECT_EQ(control(id, "fx:fx-two/b"), 0.75);
}

// fx_two has as many inputs as outputs and can be bypassed to its input. fx_split has one input
// and two outputs, so its bypass is silence on both rows.
TEST_F(Fdsp, BypassFadesToTheInputOrToSilence) {
  ObjectId two = make("fx_two", "two");
  ObjectId split = make("fx_split", "split");
  const Input in2({1.0, -0.5}), in1({1.0});
  const brevane::Matrix* out = run(two, in2, 2);
  EXPECT_EQ(level(out, 0), 0.25);
  // Second channel: input -0.5 times b's default 0.75 gives -0.375. Two blocks are enough, as a
  // new object starts on the processed signal without a fade.
  EXPECT_EQ(level(out, 1), -0.375);
  headless::send("two:active", Value(0.0));
  headless::send("split:active", Value(0.0));
  // A fade needs several blocks, and 30 are enough for it to finish, so the level is then exactly
  // that of the input.
  out = run(two, in2, 30);
  EXPECT_EQ(level(out, 0), 1.0);
  EXPECT_EQ(level(out, 1), -0.5);
  out = run(split, in1, 30);
  EXPECT_EQ(level(out, 0), 0.0);
  EXPECT_EQ(level(out, 1), 0.0);
  // Any number but zero makes the object active, a fraction and a negative one included. Each
  // round goes to bypass first, so that there is something to switch back from.
  for (double v : {0.5, -1.0}) {
    headless::send("two:active", Value(0.0));
    run(two, in2, 30);
    headless::send("two:active", Value(v));
    EXPECT_EQ(level(run(two, in2, 30), 0), 0.25) << v;
  }
}

// Once the crossfade has settled on the processed signal the DSP writes straight into the
// output block; a toggle must still fade, both ways.
TEST_F(Fdsp, ASettledCrossfadeGivesTheProcessedSignalAndStillFades) {
  ObjectId id = make("gain", "g");
  headless::send("g:gain/gain", Value(0.5));
  brevane::Buffer in(1, 64);
  // A varying input lets the exact comparison below notice samples that are repeated or out of
  // place, which a constant block would hide.
  for (int j = 0; j < 64; ++j) in.m.row(0)[j] = std::sin(j * 0.1) + 0.25;
  // The clock stands still here, so the fades in this test advance with the blocks processed and
  // not with logical time.
  auto block = [&](int n) {
    const brevane::Matrix* out = nullptr;
    for (int i = 0; i < n; ++i) out = headless::run_block(id, in.m);
    return out;
  };
  auto equals = [&](const brevane::Matrix* out, double gain) {
    for (int j = 0; j < 64; ++j)
      if (out->row(0)[j] != in.m.row(0)[j] * gain) return false;
    return true;
  };
  EXPECT_TRUE(equals(block(30), 0.5));
  headless::send("g:active", Value(0.0));
  // The first block after a toggle has to match neither end: equality with 0.5 would mean the fade
  // has not begun, and with 1.0 that it jumped.
  const brevane::Matrix* out = block(1);
  EXPECT_FALSE(equals(out, 0.5));
  EXPECT_FALSE(equals(out, 1.0));
  EXPECT_TRUE(equals(block(30), 1.0));
  headless::send("g:active", Value(1.0));
  out = block(1);
  EXPECT_FALSE(equals(out, 0.5));
  EXPECT_FALSE(equals(out, 1.0));
  EXPECT_TRUE(equals(block(30), 0.5));
}

// A toggle made while the object could not take the short way (after a failed reload) still
// fades to its end once a reload mends the object.
TEST_F(Fdsp, AFadeInProgressGoesOnAcrossAReload) {
  link("fx", "gain");
  ObjectId id = make("fx");
  const Input in({1.0});
  EXPECT_EQ(level(run(id, in, 30), 0), 0.5);
  unlink_module("fx");
  headless::send("reload", bang());
  headless::send("fx:active", Value(0.0));
  // With no module loaded the object can still fade to its input, and 30 blocks settle it there.
  // The single block after the next toggle then starts the way back, which the reload has to leave
  // in progress.
  run(id, in, 30);
  headless::send("fx:active", Value(1.0));
  run(id, in);
  link("fx", "gain");
  headless::send("reload", bang());
  const brevane::Matrix* out = run(id, in);
  EXPECT_GT(out->row(0)[0], 0.9);  // still near the dry input, not jumped to the processed 0.5
  EXPECT_EQ(level(run(id, in, 30), 0), 0.5);
}

TEST_F(Fdsp, InletAndOutletCountsComeFromTheModule) {
  ObjectId src = make("fx_source", "src");
  EXPECT_EQ(headless::line_texts(), std::vector<std::string>{"src (fx_source): 0 inputs, 2 outputs"});
  EXPECT_EQ(headless::object(src).inlets, 0);
  EXPECT_EQ(headless::object(src).outlets, 2);
  // A block without rows: the module has no inputs, and the object still yields two output rows.
  const Input none({});
  const brevane::Matrix* out = run(src, none, 2);
  EXPECT_EQ(level(out, 0), 0.5);
  EXPECT_EQ(level(out, 1), 0.5);
  headless::send("src:active", Value(0.0));
  out = run(src, none, 30);
  EXPECT_EQ(level(out, 0), 0.0);  // nothing to bypass to
  EXPECT_EQ(level(out, 1), 0.0);
}

// A bar graph's value is sent at most about every 40 ms, checked at the start of a block. Bypass
// stops the reports.
TEST_F(Fdsp, BarGraphReportIsThrottledAndStopsInBypass) {
  ObjectId id = make("meter");
  headless::take_sent();
  const Input in({0.5});
  std::vector<int> reports;
  for (int i = 0; i < 120; ++i) {
    run(id, in);
    for (const auto& s : headless::take_sent())
      if (s.receiver == "fx:meter/peak") {
        reports.push_back(i);
        EXPECT_EQ(s.message, Value(0.5));
      }
  }
  // Blocks are 1.451 ms apart: 27 of them make 39.2 ms, too early, and 28 make 40.6 ms. Each
  // report starts the wait anew, hence steps of 28.
  EXPECT_EQ(reports, (std::vector<int>{28, 56, 84, 112}));
  headless::send("fx:active", Value(0.0));
  run(id, in, 200);
  EXPECT_TRUE(headless::sent_to("fx:meter/peak").empty());
  headless::send("fx:active", Value(1.0));
  // The 200 bypassed blocks took about 290 ms, so the wait is long over and the first active block
  // reports at once.
  run(id, in);
  EXPECT_EQ(headless::sent_to("fx:meter/peak").size(), 1u);
}

TEST_F(Fdsp, BarGraphReportFeedsTheDevicesEveryTime) {
  ObjectId id = make("fx_bar");
  headless::send_inlet(id, apply("write", {1.0}));
  const Input in({0.5});
  // Uses up blocks 0 to 27, before the first report is due. Each batch of 28 in the loop then
  // holds exactly one report, at its first block.
  run(id, in, 28);
  headless::take_sent();
  for (int report = 0; report < 2; ++report) {
    run(id, in, 28);
    auto midi = headless::sent_to("midiout");
    // The meter reads 0.5 in both rounds, yet the messages go out each time. Reports from a bar
    // graph are not held back as unchanged, unlike those of an active control.
    EXPECT_EQ(midi, ctl_all_channels(32, 20));
    EXPECT_EQ(headless::sent_to("oscout"), std::vector<Value>{apply("/peak", {0.5})});
    headless::take_sent();
  }
}

// Covers an active object and a bypassed one. Blocks run in the audio path, where an allocation
// could stall the sound.
TEST_F(Fdsp, BlocksAllocateNothing) {
  if (!headless::can_count_allocations()) GTEST_SKIP() << "allocations are not counted here";
  ObjectId gain = make("gain", "g");
  ObjectId meter = make("meter", "m");
  headless::send("m:active", Value(0.0));
  const Input in({0.5});
  // A few blocks go first, so that whatever is set up on first use is not counted. In the counted
  // loop run_block is called directly, with the clock standing still.
  run(gain, in, 4);
  run(meter, in, 4);
  const brevane::Matrix* first = headless::run_block(gain, in.b.m);
  const long before = headless::allocations();
  bool same = true;
  for (int i = 0; i < 200; ++i) {
    same = same && headless::run_block(gain, in.b.m) == first;
    headless::run_block(meter, in.b.m);
  }
  EXPECT_EQ(headless::allocations() - before, 0);
  EXPECT_TRUE(same);  // every block is written into the object's own buffer
}

TEST_F(Fdsp, BadValuesChangeNothing) {
  ObjectId id = make("gain");
  // NaN compares unequal to zero, so a plain test for nonzero would take it as "on"; the write and
  // active messages below cover that.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Value> bad = {
      apply("fx:gain/gain", {name("foo")}), apply("fx:gain/gain", {0.1, 0.2}), apply("fx:gain/gain", {text("x")}),
      apply("fx:gain/gain", {}), apply("write", {name("on")}), apply("write", {1.0, 1.0}),
      apply("fx:record", {text("x")}), apply("fx:active", {name("off")}), apply("fx:active", {}),
      apply("oscplay", {text("/fx:gain/gain"), name("x")}), apply("oscplay", {text("fx:gain/gain"), 0.2}),
      apply("/fx:gain/gain", {name("x")}), apply("reload", {1.0, 2.0}), brevane::list({1.0, 2.0}), Value(0.3),
      text("fx:gain/gain"),
      // Values no module should ever get: they would poison its state.
      apply("fx:gain/gain", {nan}), apply("fx:gain/gain", {inf}), apply("oscplay", {text("/fx:gain/gain"), nan}),
      apply("/fx:gain/gain", {-inf}), apply("write", {nan}), apply("fx:active", {nan})};
  for (const Value& m : bad) {
    headless::send_inlet(id, m);
    // Each message goes in twice, through the inlet and to the receiver named by its head, since
    // the two ways in need the same checks.
    if (auto* a = brevane::as_apply(m)) headless::send(a->head, brevane::list(a->args));
  }
  EXPECT_EQ(headless::line_texts().back(), "fx (gain): 1 inputs, 1 outputs");
  EXPECT_EQ(control(id, "fx:gain/gain"), 0.5);
  // Writing and recording still off, the object still active.
  headless::take_sent();
  // A real change from 0.5 to 0.25 shows the state of all three switches: no ctl means output is
  // off, no record means recording is off, and a settled level of 0.25 means the object is active.
  headless::send("fx:gain/gain", Value(0.25));
  EXPECT_TRUE(headless::sent_to("midiout").empty());
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  EXPECT_EQ(level(run(id, Input({1.0}), 30), 0), 0.25);
  // And they still switch.
  headless::send_inlet(id, apply("write", {2.0}));
  // A word is not a number and must leave the switch as it was. Output stays on from the 2.0
  // above, so the next change gives 15 messages.
  headless::send_inlet(id, apply("write", {name("x")}));
  headless::send("fx:gain/gain", Value(0.5));
  EXPECT_EQ(headless::sent_to("midiout").size(), 15u);
}

// Swaps a one-channel module for a two-channel one under the same name. The object keeps its 1
// inlet and 1 outlet and its bypass, while bindings and control tables come from the new module,
// and output and recording go off.
TEST_F(Fdsp, ReloadRebuildsTablesAndKeepsCountsAndBypass) {
  link("fx", "gain");
  ObjectId id = make("fx");
  headless::send_inlet(id, apply("write", {1.0}));
  headless::send("fx:record", Value(1.0));
  headless::send("fx:active", Value(0.0));
  link("fx", "fx_two");
  headless::take_lines();
  headless::take_sent();
  headless::send_inlet(id, name("reload"));
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"fx:fx-two/b: ctrl 7", "fx:fx-two/a: /both", "fx:fx-two/b: /both",
                                      "fx (fx): 1 inputs, 1 outputs *** reloaded ***"}));
  EXPECT_EQ(headless::sent_to("pd-fx").front(), name("clear"));
  EXPECT_EQ(headless::sent_to("fx:fx-two/a"), std::vector<Value>{Value(0.25)});
  // The new panel's strip shows the bypass and recording switched off.
  EXPECT_EQ(headless::sent_to("fx:active"), std::vector<Value>{Value(0.0)});
  EXPECT_EQ(headless::sent_to("fx:record"), std::vector<Value>{Value(0.0)});
  EXPECT_FALSE(listens(id, "fx:gain/gain"));
  EXPECT_TRUE(listens(id, "fx:fx-two/a"));
  EXPECT_TRUE(listens(id, "fx:fx-two/b"));
  EXPECT_EQ(headless::listeners("reload"), std::vector<ObjectId>{id});
  // Output and recording are off again.
  headless::take_sent();
  // b has both a controller and an address, and 0.5 differs from its default 0.75, so this would
  // reach the devices or the record if either switch had survived.
  headless::send("fx:fx-two/b", Value(0.5));
  EXPECT_TRUE(headless::sent_to("midiout").empty());
  EXPECT_TRUE(headless::sent_to("oscrecord").empty());
  // Still bypassed; once active, the two-channel module runs on the one row that fits.
  const Input in({1.0});
  EXPECT_EQ(level(run(id, in, 30), 0), 1.0);
  headless::send("fx:active", Value(1.0));
  // Row 0 belongs to control a, whose default is 0.25; the module's second output has no row in
  // the object and is dropped.
  EXPECT_EQ(level(run(id, in, 30), 0), 0.25);
}

// The reverse case: the object keeps two outputs while the new module fills one. The second row
// has to be cleared, or it would carry stale samples.
TEST_F(Fdsp, ReloadWithFewerChannelsSilencesTheRest) {
  link("fx", "fx_two");
  ObjectId id = make("fx");
  link("fx", "gain");
  headless::send("reload", bang());
  EXPECT_EQ(headless::line_texts().back(), "fx (fx): 2 inputs, 2 outputs *** reloaded ***");
  const brevane::Matrix* out = run(id, Input({1.0, 1.0}), 2);
  EXPECT_EQ(level(out, 0), 0.5);
  EXPECT_EQ(level(out, 1), 0.0);
}

// A failed reload drops the module's controls but keeps the strip, "oscplay" and "reload" bound,
// as otherwise no later reload message could reach the object.
TEST_F(Fdsp, FailedReloadLeavesAQuietObjectThatALaterReloadMendsWhole) {
  link("fx", "gain");
  ObjectId id = make("fx");
  headless::take_lines();
  unlink_module("fx");
  // One argument of whatever kind is accepted with reload; two are among the ignored messages of
  // the bad value test.
  headless::send_inlet(id, apply("reload", {name("now")}));
  EXPECT_EQ(headless::line_texts(), std::vector<std::string>{"E: fdsp~: error loading 'fx'"});
  EXPECT_FALSE(listens(id, "fx:gain/gain"));
  for (const char* n : {"fx:init", "fx:active", "fx:record", "oscplay", "reload"}) EXPECT_TRUE(listens(id, n)) << n;
  // Nothing reads or writes the released instance.
  const Input in({1.0});
  // Active without a module means silence, whereas bypassed, further down, still passes the input.
  EXPECT_EQ(level(run(id, in, 3), 0), 0.0);
  EXPECT_TRUE(headless::send_inlet(id, bang()).messages.empty());
  headless::take_sent();
  headless::send_inlet(id, name("write"));
  headless::send_inlet(id, apply("fx:gain/gain", {0.3}));
  headless::send("oscplay", apply("/fx:gain/gain", {0.3}));
  headless::send_inlet(id, apply("ctl", {1.0, 7.0, 1.0}));
  EXPECT_TRUE(headless::sent_to("midiout").empty());
  headless::send("fx:active", Value(0.0));
  EXPECT_EQ(level(run(id, in, 30), 0), 1.0);  // bypassed: the input
  headless::send("fx:active", Value(1.0));

  link("fx", "gain");
  headless::send("reload", bang());
  EXPECT_EQ(headless::line_texts().back(), "fx (fx): 1 inputs, 1 outputs *** reloaded ***");
  EXPECT_TRUE(listens(id, "fx:gain/gain"));
  EXPECT_EQ(level(run(id, in, 30), 0), 0.5);
  // The 0.3 sent while no module was loaded was dropped and not kept for later: the control starts
  // at its default.
  EXPECT_EQ(control(id, "fx:gain/gain"), 0.5);
}

// Two hosts reload twice, and afterwards each control symbol has a single listener, so the old
// bindings are removed before the new ones are made.
TEST_F(Fdsp, ReloadReachesEveryHostAndRepeats) {
  ObjectId a = make("gain", "a");
  ObjectId b = make("fx_two", "b");
  headless::take_lines();
  for (int i = 0; i < 2; ++i) headless::send("reload", bang());
  // The most recently bound listener of "reload" first, as in Pd; reloading keeps the order.
  const std::vector<std::string> once = {"b:fx-two/b: ctrl 7", "b:fx-two/a: /both", "b:fx-two/b: /both",
                                         "b (fx_two): 2 inputs, 2 outputs *** reloaded ***",
                                         "a:gain/gain: ctrl 7", "a (gain): 1 inputs, 1 outputs *** reloaded ***"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(headless::line_texts(), twice);
  EXPECT_EQ(headless::listeners("b:fx-two/a"), std::vector<ObjectId>{b});
  EXPECT_EQ(headless::listeners("a:gain/gain"), std::vector<ObjectId>{a});
}

// A patch object on `sym` that sends `bang` to "reload" the first time a value passes once
// it is armed.
void reload_once_on(const std::string& sym, std::shared_ptr<bool> armed) {
  brevane::Creator c{0, [sym, armed](const List&) -> std::optional<brevane::Object> {
                       brevane::pd_receive(sym);
                       brevane::Handler h;
                       // The flag has to be cleared before the reload is sent. A reload sends
                       // values to this same symbol, so the handler could be entered again and
                       // start another one.
                       h.on_message = [armed](const Value&) {
                         if (*armed) {
                           *armed = false;
                           headless::send("reload", bang());
                         }
                         return brevane::Reply();
                       };
                       return brevane::control_object(h);
                     }};
  headless::create_with(c, {});
}

TEST_F(Fdsp, AReloadThatItsOwnValuesBringBackIsIgnored) {
  // The reload sends the new module's values while it still builds its tables from the new
  // instance; a reload run then would release that instance under it.
  ObjectId id = make("fx_two");
  auto armed = std::make_shared<bool>(false);
  reload_once_on("fx:fx-two/a", armed);
  // Moves b off its default, so that reading 0.75 at the end proves that the outer reload ran
  // through.
  headless::send("fx:fx-two/b", Value(0.5));
  headless::take_lines();
  *armed = true;
  const int live = faust::live_instances();
  headless::send_inlet(id, name("reload"));
  // The cleared flag shows that the nested reload was really sent. Four lines instead of eight,
  // and an unchanged instance count, then show that it was ignored.
  EXPECT_FALSE(*armed);
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"fx:fx-two/b: ctrl 7", "fx:fx-two/a: /both", "fx:fx-two/b: /both",
                                      "fx (fx_two): 2 inputs, 2 outputs *** reloaded ***"}));
  EXPECT_EQ(faust::live_instances(), live);
  EXPECT_EQ(control(id, "fx:fx-two/b"), 0.75);
  EXPECT_EQ(level(run(id, Input({1.0, 1.0}), 2), 1), 0.75);
  // Once it is done, a reload from outside runs again.
  headless::send("reload", bang());
  EXPECT_EQ(headless::line_texts().back(), "fx (fx_two): 2 inputs, 2 outputs *** reloaded ***");
  // Four lines from the first reload and four from this one: the guard against nesting is lifted
  // once a reload ends.
  EXPECT_EQ(headless::line_texts().size(), 8u);
}

// The new module has two channels and the object one, so the extra input and output need memory of
// their own, which has to be in place before the counted blocks run.
TEST_F(Fdsp, ReloadedModuleRunsWithoutAllocating) {
  if (!headless::can_count_allocations()) GTEST_SKIP() << "allocations are not counted here";
  link("fx", "gain");
  ObjectId id = make("fx");
  link("fx", "fx_two");
  headless::send_inlet(id, name("reload"));
  const Input in({1.0});
  run(id, in, 2);
  const long before = headless::allocations();
  for (int i = 0; i < 100; ++i) headless::run_block(id, in.b.m);
  EXPECT_EQ(headless::allocations() - before, 0);
}

}  // namespace
