// Every Faust example module through the whole life of a host object on the headless bridge:
// compiled with the project's module compiler (cached under the build tree), created as an
// effect, as a 4-voice synth and as "faust~", its panel built, blocks run, every control set
// by its symbol, by MIDI controller and by OSC, reloaded, and deleted. One test per module,
// so that CTest compiles and sweeps them in parallel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/faust.h"
#include "core/dsp.h"
#include "core/settings.h"
#include "panel/panel.h"
#include "pdloader/classes.h"
#include "reliability/sweep_cache.h"
#include "support/fixtures.h"
#include "support/headless.h"

namespace {

namespace fs = std::filesystem;
using brevane::apply;
using brevane::List;
using brevane::name;
using brevane::Value;
using headless::ObjectId;

using namespace sweep;

const double block_ms = 64 * 1000.0 / 44100;

// Runs n blocks of a quiet two-tone input, a block of logical time apart; checks the sizes.
void run_blocks(ObjectId id, int n) {
  const brevane::Object& o = headless::object(id);
  brevane::Buffer in(o.inlets, 64);
  for (int b = 0; b < n; ++b) {
    for (int r = 0; r < in.m.rows; ++r)
      for (int c = 0; c < 64; ++c) in.m.row(r)[c] = 0.25 * std::sin(0.05 * (b * 64 + c) * (r + 1));
    const brevane::Matrix* out = headless::run_block(id, in.m);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->rows, o.outlets);
    ASSERT_EQ(out->cols, 64);
    headless::advance(block_ms);
  }
}

std::vector<std::string> error_lines() {
  std::vector<std::string> out;
  for (const headless::Line& l : headless::lines())
    if (l.error) out.push_back(l.text);
  return out;
}

bool has_line_ending(const std::string& end) {
  for (const headless::Line& l : headless::lines())
    if (!l.error && l.text.size() >= end.size() && l.text.compare(l.text.size() - end.size(), end.size(), end) == 0)
      return true;
  return false;
}

// A value inside a control's range, and the messages that reach it by MIDI and OSC.
struct Control {
  std::string sym;
  faust::Kind kind;
  double value;
  std::vector<int> ctrls;
  std::vector<std::string> osc;
};

std::vector<Control> controls_of(const std::string& instance, const faust::Item& ui) {
  std::vector<Control> out;
  for (const faust::Item& c : pcontrols(ui)) {
    Control x{vexmor::control_sym(instance, c.label), c.kind, 1.0, {}, {}};
    if (faust::is_slider_like(c.kind) || faust::is_bargraph(c.kind)) x.value = c.min + (c.max - c.min) * 0.75;
    for (const auto& [k, v] : c.meta) {
      int n;
      if (k == "midi" && std::sscanf(v.c_str(), "ctrl %d", &n) == 1) x.ctrls.push_back(n);
      if (k == "osc" && !v.empty()) x.osc.push_back(v);
    }
    out.push_back(std::move(x));
  }
  return out;
}

// Every way a control value arrives, with recording and MIDI/OSC output on for a while.
void drive_controls(ObjectId id, const std::string& instance, const std::vector<Control>& cs) {
  for (const Control& c : cs) {
    if (c.kind == faust::Kind::button) {
      headless::send(c.sym, name("bang"));
    } else {
      headless::send(c.sym, Value(c.value));
    }
    for (int n : c.ctrls) headless::send_inlet(id, apply("ctl", {64.0, static_cast<double>(n), 1.0}));
    for (const std::string& p : c.osc) headless::send_inlet(id, apply(p, {c.value}));
    headless::send_inlet(id, apply("/" + c.sym, {c.value}));
    headless::send("oscplay", apply("/" + c.sym, {c.value}));
  }
  headless::send_inlet(id, apply("write", {1.0}));
  headless::send_inlet(id, apply(vexmor::control_sym(instance, "record"), {1.0}));
  for (const Control& c : cs) headless::send(c.sym, Value(c.value));
  headless::send_inlet(id, name("write"));
  headless::send("oscplay", name("bang"));
  headless::send_inlet(id, apply("write", {0.0}));
  headless::advance(300);  // the banged controls come back to 0
}

class Sweep : public ::testing::TestWithParam<Example> {
 protected:
  void SetUp() override {
    headless::reset();
    ASSERT_TRUE(headless::use_host_settings());
    headless::set_path({cache.string()});
  }
  void TearDown() override {
    headless::reset();
    headless::drop_host_settings();
  }
};

TEST_P(Sweep, LivesThroughEveryHost) {
  const Example& ex = GetParam();
  std::string log;
  const Compiled c = compile(ex, log);
  if (c == Compiled::rejected) GTEST_SKIP() << "Faust rejects " << ex.rel << ":\n" << log;
  if (c == Compiled::failed) {
    if (auto k = known_faults.find(ex.rel); k != known_faults.end())
      GTEST_SKIP() << ex.rel << " does not compile: " << k->second;
    FAIL() << ex.rel << " is accepted by Faust but does not compile:\n" << log;
  }

  const int baseline = faust::live_instances();
  faust::Info info;
  {
    vexmor::faust_t probe = vexmor::faust_init((cache / ex.name).string(), 44100);
    ASSERT_TRUE(probe) << "the compiled module does not load";
    info = vexmor::faust_info(probe);
  }

  // The panel of an effect and of a synth.
  for (int voices : {0, 4}) {
    vexmor::panel_t p = vexmor::make_gui("x", voices, info.ui);
    for (const Value& m : p.msgs) {
      const brevane::Apply* a = brevane::as_apply(m);
      ASSERT_TRUE(a && a->head == "obj" && a->args.size() >= 3) << brevane::to_string(m);
    }
  }

  // As an effect.
  ObjectId fx = headless::create_with(vexmor::fdsp_creator(), {name(ex.name), name("x"), Value(0)});
  ASSERT_NE(fx, headless::no_object);
  ASSERT_TRUE(headless::object(fx).signal) << headless::dump_lines();
  EXPECT_EQ(headless::object(fx).inlets, info.inputs);
  EXPECT_EQ(headless::object(fx).outlets, info.outputs);
  EXPECT_EQ(error_lines(), std::vector<std::string>{});
  const std::vector<Control> cs = controls_of("x", info.ui);
  EXPECT_EQ(headless::send_inlet(fx, name("bang")).messages.size(), cs.size());
  run_blocks(fx, 4);
  drive_controls(fx, "x", cs);
  run_blocks(fx, 4);
  headless::send_inlet(fx, apply(vexmor::control_sym("x", "active"), {0.0}));
  run_blocks(fx, 2);
  headless::take_lines();
  headless::send_inlet(fx, name("reload"));
  EXPECT_TRUE(has_line_ending("*** reloaded ***")) << headless::dump_lines();
  headless::send("reload", name("bang"));
  run_blocks(fx, 2);
  EXPECT_EQ(error_lines(), std::vector<std::string>{});
  headless::destroy(fx);

  // As a synth of 4 voices: one note more than voices, bends, controllers, all notes off.
  headless::take_lines();
  ObjectId syn = headless::create_with(vexmor::fsynth_creator(), {name(ex.name), name("x"), Value(0), Value(4)});
  ASSERT_NE(syn, headless::no_object);
  ASSERT_TRUE(headless::object(syn).signal) << headless::dump_lines();
  EXPECT_EQ(headless::object(syn).outlets, info.outputs);
  EXPECT_EQ(error_lines(), std::vector<std::string>{});
  for (double note : {60.0, 64.0, 67.0, 72.0, 76.0}) {
    headless::send_inlet(syn, apply("note", {note, 100.0, 1.0}));
    run_blocks(syn, 1);
  }
  headless::send_inlet(syn, apply("bend", {16383.0, 1.0}));
  run_blocks(syn, 2);
  headless::send_inlet(syn, apply("bend", {0.0, 1.0}));
  drive_controls(syn, "x", controls_of("x", info.ui));
  headless::send_inlet(syn, apply("note", {64.0, 0.0, 1.0}));
  headless::send_inlet(syn, apply("ctl", {0.0, 123.0, 1.0}));
  run_blocks(syn, 2);
  headless::send_inlet(syn, apply("note", {48.0, 90.0, 2.0}));
  headless::send("reload", name("bang"));  // while a note sounds
  run_blocks(syn, 2);
  headless::send_inlet(syn, name("stop"));
  EXPECT_EQ(error_lines(), std::vector<std::string>{});
  headless::destroy(syn);

  // As "faust~", which picks the host from the module's metadata.
  ObjectId any = headless::create_with(vexmor::faust_creator(), {name(ex.name), name("y")});
  ASSERT_NE(any, headless::no_object);
  ASSERT_TRUE(headless::object(any).signal) << headless::dump_lines();
  run_blocks(any, 2);
  headless::destroy(any);

  EXPECT_EQ(error_lines(), std::vector<std::string>{});
  EXPECT_EQ(faust::live_instances(), baseline) << "instances outlive their objects";
}

std::string test_name(const ::testing::TestParamInfo<Example>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(FaustExamples, Sweep, ::testing::ValuesIn(all_examples()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Sweep);

}  // namespace
