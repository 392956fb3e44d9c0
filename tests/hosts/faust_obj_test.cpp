/*
 * Follows a faust~ object from its argument list to the host it becomes. The first tests call the
 * argument parser and the voice-count reader directly; the FaustObj tests create whole objects
 * through the headless host and look at console lines, outlets, messages and live instances. An
 * explicit voice count picks the host by itself, while a missing one is taken from the module's
 * "nvoices" metadata. A positive count gives a synth with that many voices, and zero or less gives
 * a plain effect.
 */
#include "hosts/faust_obj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dsp.h"
#include "core/error.h"
#include "core/settings.h"
#include "support/fixtures.h"
#include "support/headless.h"

namespace {

using brevane::List;
using brevane::name;
using brevane::text;
using brevane::Value;

const std::string usage = "faust~: bad arguments (must be: dsp-name [instance-name] [channel])";

TEST(FaustArguments, Patterns) {
  struct Case {
    List args;
    std::string error;  // "" when the arguments are accepted
    // An empty voices differs from 0: empty leaves the choice to the metadata, 0 asks for the
    // plain effect. Unused when error is set.
    vexmor::faust_args want{};
  };
  // The rejected rows also fix the order of the checks: pattern, then name, then channel. {5, 1.5}
  // fits no pattern and gets the usage text, while {List{}, -1} fits one and is refused for its
  // name before its negative channel is looked at.
  const std::vector<Case> cases = {
      {{name("organ")}, "", {"organ", "organ", 0, std::nullopt}},
      {{name("organ"), 2}, "", {"organ", "organ", 2, std::nullopt}},
      {{name("organ"), 2, 8}, "", {"organ", "organ", 2, 8}},
      {{name("organ"), name("lead")}, "", {"organ", "lead", 0, std::nullopt}},
      {{name("organ"), name("lead"), 1}, "", {"organ", "lead", 1, std::nullopt}},
      {{name("organ"), name("lead"), 1, 4}, "", {"organ", "lead", 1, 4}},
      {{name("organ"), name("lead"), 1, 0}, "", {"organ", "lead", 1, 0}},
      {{name("organ"), 1, -3}, "", {"organ", "organ", 1, -3}},
      {{text("my organ"), text("a b")}, "", {"my organ", "a b", 0, std::nullopt}},
      {{name("organ"), 20}, "", {"organ", "organ", 20, std::nullopt}},  // the host tests the upper bound
      {{name("organ"), name("lead"), 1, 4, 5}, usage},
      {{name("organ"), 1, 2, 3}, usage},
      {{name("organ"), 2.5}, usage},
      {{name("organ"), List{}}, usage},
      {{name("organ"), 1, name("x")}, usage},
      {{name("organ"), 1, 2.0}, usage},
      {{name("organ"), name("lead"), name("x")}, usage},
      {{name("organ"), name("lead"), 1, name("x")}, usage},
      {{5, 1.5}, usage},  // the patterns come before the name check
      {{name("organ"), -1}, "faust~: bad MIDI channel parameter (must be >= 0)"},
      {{name("organ"), name("lead"), -2, 4}, "faust~: bad MIDI channel parameter (must be >= 0)"},
      {{5}, "faust~: bad name or instance parameter (must be symbol or string)"},
      {{2.5, name("lead")}, "faust~: bad name or instance parameter (must be symbol or string)"},
      {{List{}, -1}, "faust~: bad name or instance parameter (must be symbol or string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(brevane::to_string(Value(c.args)));
    try {
      std::optional<vexmor::faust_args> got = vexmor::faust_arguments(c.args);
      ASSERT_TRUE(got);
      // Reached only when nothing was thrown, so a row that expects an error fails here if its
      // arguments are accepted.
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(got->name, c.want.name);
      EXPECT_EQ(got->instance, c.want.instance);
      EXPECT_EQ(got->chan, c.want.chan);
      EXPECT_EQ(got->voices, c.want.voices);
    } catch (const vexmor::failure& f) {
      EXPECT_EQ(f.text, c.error);
    }
  }
  // No arguments is a third outcome, neither a result nor a failure: the optional is empty.
  EXPECT_FALSE(vexmor::faust_arguments({}));
}

TEST(FaustArguments, DeclaredVoices) {
  // A missing entry counts as 0, but an entry that is present must be a whole number of at least
  // 0. Blanks around it, a plus sign and a zero fraction are allowed, so "\n+8\t" and "8.0" both
  // give 8.
  const std::vector<std::pair<faust::Metadata, std::int64_t>> ok = {
      {{{"nvoices", "8"}}, 8},
      {{{"nvoices", " 8 "}}, 8},
      {{{"nvoices", "\n+8\t"}}, 8},
      {{{"nvoices", "8.0"}}, 8},
      {{{"nvoices", "0"}}, 0},
      {{{"name", "organ"}}, 0},
      {{}, 0},
      {{{"nvoices", "2"}, {"nvoices", "6"}}, 6},  // the last entry wins, as in a table
      {{{"nvoices", "3000000000"}}, 3000000000},  // a whole number; the synth host judges its size
  };
  for (const auto& [meta, n] : ok) EXPECT_EQ(vexmor::declared_voices(meta), n);
  // An empty text is refused, unlike a missing entry, and so is a newline after the number, though
  // one before it is accepted.
  for (const char* bad : {"eight", "2.5", "-1", "", "8 voices", "1e99", "+-8", "8\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(vexmor::declared_voices({{"nvoices", bad}}), vexmor::failure);
  }
}

class FaustObj : public ::testing::Test {
 protected:
  // If the ASSERT fails, googletest skips the test body but still runs TearDown.
  void SetUp() override {
    headless::reset();
    ASSERT_TRUE(headless::use_host_settings(false));
  }
  void TearDown() override {
    // The reset comes first, while the host settings are still in place.
    headless::reset();
    headless::drop_host_settings();
  }
  headless::ObjectId make(List args) { return headless::create_with(vexmor::faust_creator(), std::move(args)); }
};

TEST_F(FaustObj, BecomesTheHostItsArgumentsAndMetadataChoose) {
  struct Case {
    List args;
    std::string line;  // the one console line
    int outlets;       // -1: inert
  };
  // The prefix of an error tells which stage refused. Without a voice count the module is loaded
  // to read its metadata, so "nosuch" fails as faust~; with 4 voices it goes straight to fsynth~,
  // and with 0 to fdsp~. For the same reason synth_nv_eight works with 2 voices given, but fails
  // when its own "nvoices" has to be read.
  const std::vector<Case> cases = {
      {{name("organ")}, "organ (organ): 0 inputs, 1 outputs, 8 voices", 1},
      {{name("organ"), 2, 3}, "organ (organ): 0 inputs, 1 outputs, 3 voices", 1},
      {{name("organ"), name("lead"), 1, 4}, "lead (organ): 0 inputs, 1 outputs, 4 voices", 1},
      {{name("organ"), name("lead"), 1, 0}, "lead (organ): 0 inputs, 1 outputs", 1},
      {{name("organ"), 1, -3}, "organ (organ): 0 inputs, 1 outputs", 1},
      {{name("gain")}, "gain (gain): 1 inputs, 1 outputs", 1},                       // no "nvoices"
      {{name("synth_nv_zero")}, "synth_nv_zero (synth_nv_zero): 0 inputs, 3 outputs", 3},
      {{name("synth_nv_eight"), 0, 2}, "synth_nv_eight (synth_nv_eight): 0 inputs, 3 outputs, 2 voices", 3},
      {{name("synth_nv_eight")}, "E: faust~: bad number of voices (must be integer)", -1},
      {{name("synth_nv_frac"), name("f")}, "E: faust~: bad number of voices (must be integer)", -1},
      {{name("nosuch")}, "E: faust~: error loading 'nosuch'", -1},
      {{name("nosuch"), 0, 4}, "E: fsynth~: error loading 'nosuch'", -1},
      {{name("organ"), 0, 3000000000}, "E: fsynth~: bad number of voices", -1},
      {{name("nosuch"), name("x"), 0, 0}, "E: fdsp~: error loading 'nosuch'", -1},
      {{name("organ"), 17}, "E: fsynth~: bad MIDI channel parameter", -1},
      {{name("organ"), name("lead"), 1, 4, 5}, "E: " + usage, -1},
      {{name("organ"), -1}, "E: faust~: bad MIDI channel parameter (must be >= 0)", -1},
      {{5}, "E: faust~: bad name or instance parameter (must be symbol or string)", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(brevane::to_string(Value(c.args)));
    // Each row needs an empty console, because the check below allows exactly one line.
    headless::reset();
    headless::set_path({VEXMOR_TEST_MODULE_DIR});
    headless::ObjectId id = make(c.args);
    EXPECT_EQ(headless::line_texts(), std::vector<std::string>{c.line});
    if (c.outlets < 0) {
      EXPECT_EQ(id, headless::no_object);  // an inert result is a failed creation, as in Pd
    } else {
      // Must be an ASSERT: the lookup below needs a real object.
      ASSERT_NE(id, headless::no_object);
      const brevane::Object& o = headless::object(id);
      EXPECT_TRUE(o.signal);
      EXPECT_EQ(o.outlets, c.outlets);
    }
  }
}

TEST_F(FaustObj, NoArgumentsGiveAnInertObjectSilently) {
  headless::ObjectId id = make({});
  EXPECT_EQ(id, headless::no_object);  // an inert result is a failed creation, as in Pd
  EXPECT_TRUE(headless::lines().empty());
}

TEST_F(FaustObj, TheProbeInstanceIsNotKept) {
  // Counted as a difference, so instances alive beforehand do not matter. With no voice count the
  // module is first instantiated to read its metadata; organ declares 8 voices, and a probe left
  // alive would make the difference 9.
  const int before = faust::live_instances();
  headless::ObjectId id = make({name("organ"), name("p"), 0});
  ASSERT_NE(id, headless::no_object);
  EXPECT_EQ(faust::live_instances() - before, 8);  // the voices only
  headless::destroy(id);
  EXPECT_EQ(faust::live_instances(), before);
}

TEST_F(FaustObj, TheObjectIsTheChosenHost) {
  // The 0 is the channel, not a voice count, so both objects are chosen by metadata: gain declares
  // no voices and becomes the effect, organ becomes the synth.
  headless::ObjectId fx = make({name("gain"), name("fx"), 0});
  headless::ObjectId syn = make({name("organ"), name("syn")});
  ASSERT_NE(fx, headless::no_object);
  ASSERT_NE(syn, headless::no_object);
  // Each answers with its own host's control report and holds its own bindings and source file.
  const std::vector<Value> fx_report = headless::send_inlet(fx, name("bang")).messages;
  ASSERT_EQ(fx_report.size(), 1u);
  // The instance name leads the address, so "fx" and "syn" show which object answered.
  EXPECT_TRUE(brevane::as_apply(fx_report[0])->head.starts_with("/fx:"));
  EXPECT_EQ(headless::send_inlet(syn, name("bang")).messages,
            (std::vector<Value>{brevane::apply("/syn:organ/vol", {0.3})}));
  EXPECT_EQ(headless::listeners("reload"), (std::vector<headless::ObjectId>{syn, fx}));  // newest first
  EXPECT_EQ(headless::setfile_of(fx), std::string(VEXMOR_TEST_MODULE_DIR) + "/gain.dsp");
  EXPECT_EQ(headless::setfile_of(syn), std::string(VEXMOR_TEST_MODULE_DIR) + "/organ.dsp");
}

}  // namespace
