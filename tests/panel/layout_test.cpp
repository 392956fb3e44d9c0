/*
 * Checks how a tree of Faust UI items becomes a Pure Data panel, meaning its width, its height and
 * an ordered list of object messages. Most tests build a small tree with the fixture helpers, pass
 * it to `make_gui` with an instance name and a voice count, and compare the result with expected
 * lines or with bare widget positions. A second group calls `panel_values_of` directly to see how
 * metadata options are read and when the global settings step in; its fixture changes those
 * settings, so they are kept in a member for the length of a test. The last test runs a compiled
 * Faust module and checks the class and order of its widgets.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "core/dsp.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "panel_fixtures.h"

using namespace panel_fixtures;
using vexmor::make_gui;
using vexmor::panel_t;

namespace {

// The synth of the worked example: wraps at 400, fonts 12, one radio group, one bar graph.
Item synth_ui() {
  return hgroup("synth",
                {hslider("cutoff", 1000, 20, 20000, 1), hslider("res", 0.5, 0, 1, 0.01), button("trig"),
                 nentry("mode", 0, 0, 3, 1, {{"pd", "radio-slider"}}), vbargraph("level", 0, 1),
                 hslider("gain", 0.5, 0, 1, 0.01, {{"midi", "ctrl 7"}})},
                {{"pd", "width=400"}, {"pd", "font-size=12"}});
}

// Starting at x = 10, `cutoff` takes 225 and ends at 235; `res` would end at 460, past 400, so it
// opens the row at y = 60. `trig` and `mode` follow it up to x = 365, which becomes the panel
// width. `level` needs 75 more, 440 in all, and wraps to y = 90. The strip is placed from the
// right edge at W - 58, W - 38 and W - 18, giving 307, 327 and 347.
const std::vector<std::string> synth_lines = {
    "10 30 hsl 128 15 20 20000 0 0 s1:synth/cutoff s1:synth/cutoff cutoff -2 -6 0 12 -262144 -1 -1 0 1",
    "160 30 nbx 5 14 20 20000 0 0 s1:synth/cutoff s1:synth/cutoff empty 0 -6 0 12 -262144 -1 -1 256",
    "10 60 hsl 128 15 0 1 0 0 s1:synth/res s1:synth/res res -2 -6 0 12 -262144 -1 -1 0 1",
    "160 60 nbx 5 14 0 1 0 0 s1:synth/res s1:synth/res empty 0 -6 0 12 -262144 -1 -1 256",
    "235 60 bng 15 250 50 0 s1:synth/trig s1:synth/trig trig 0 -6 0 12 -262144 -1 -1",
    "285 60 hradio 15 1 0 4 s1:synth/mode s1:synth/mode mode 0 -6 0 12 -262144 -1 -1 0",
    "10 90 vsl 15 128 0 1 0 0 s1:synth/level s1:synth/level level 0 -8 0 12 -233017 -1 -1 0 1",
    "10 230 nbx 5 14 0 1 0 0 s1:synth/level s1:synth/level empty 0 -6 0 12 -233017 -1 -1 256",
    "85 90 hsl 128 15 0 1 0 0 s1:synth/gain s1:synth/gain gain -2 -6 0 12 -262144 -1 -1 0 1",
    "235 90 nbx 5 14 0 1 0 0 s1:synth/gain s1:synth/gain empty 0 -6 0 12 -262144 -1 -1 256",
    "307 3 tgl 15 1 s1:record s1:record empty 0 -6 0 12 -233017 -1 -1 0 1",
    "327 3 bng 15 250 50 1 s1:init s1:init empty 0 -6 0 12 -262144 -1 -1",
    "347 3 tgl 15 1 s1:active s1:active empty 0 -6 0 12 -262144 -1 -1 1 1",
};

// The numbers count from 1, like the lines of the list above; 0 would wrap round to a huge index.
std::vector<std::string> pick(const std::vector<std::string>& lines, std::vector<int> numbers) {
  std::vector<std::string> out;
  for (int n : numbers) out.push_back(lines[static_cast<std::size_t>(n - 1)]);
  return out;
}

// The count is checked with ASSERT so that the loop never indexes past the end of `p.msgs`. A
// failed ASSERT leaves this helper only, and the calling test carries on.
void expect_panel(const panel_t& p, double w, double h, const std::vector<std::string>& lines) {
  EXPECT_EQ(p.w, w);
  EXPECT_EQ(p.h, h);
  auto want = objs(lines);
  ASSERT_EQ(p.msgs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.msgs[i], want[i]) << "message " << i + 1;
}

void expect_empty(const panel_t& p) {
  EXPECT_EQ(p.w, 0);
  EXPECT_EQ(p.h, 0);
  EXPECT_TRUE(p.msgs.empty());
}

// Class and position of each widget message, the control strip left out: "tgl@10,30".
std::vector<std::string> placed(const panel_t& p) {
  std::vector<std::string> out;
  for (const auto& m : p.msgs) {
    const auto& a = brevane::as_apply(m)->args;
    // The strip's widgets stand at y = 3 and the content starts at y = 30, so the y position alone
    // tells them apart. A control placed at y = 3 would be dropped here too.
    if (std::get<double>(a[1].v) == 3) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s@%g,%g", brevane::symbol_str(a[2])->c_str(), std::get<double>(a[0].v),
                  std::get<double>(a[1].v));
    out.push_back(buf);
  }
  return out;
}

}  // namespace

TEST(MakeGui, WorkedExample) {
  expect_panel(make_gui("s1", 0, synth_ui()), 365, 270, synth_lines);
}

TEST(MakeGui, WorkedExampleAsSynthLeavesOutVoiceControlsAndBarGraphs) {
  expect_panel(make_gui("s1", 8, synth_ui()), 365, 90, pick(synth_lines, {1, 2, 3, 4, 5, 6, 11, 12, 13}));
}

TEST(MakeGui, EmptyInstanceNameDropsThePrefix) {
  std::vector<std::string> lines;
  // Removing the prefix from the text is enough to get the expected lines, since symbol lengths
  // have no effect on positions or sizes.
  for (const auto& l : synth_lines) lines.push_back(std::regex_replace(l, std::regex("s1:"), ""));
  expect_panel(make_gui("", 0, synth_ui()), 365, 270, lines);
}

// Two rows of 30 below y = 30 give a height of 90, and 10 + 225 gives the width 235. The record
// toggle therefore stands at 235 - 58 = 177.
TEST(MakeGui, SmallVgroup) {
  Item ui = vgroup("test", {hslider("freq", 440, 20, 2000, 1), hslider("gain", 0.5, 0, 1, 0.01)});
  expect_panel(make_gui("", 0, ui), 235, 90,
               {
                   "10 30 hsl 128 15 20 2000 0 0 test/freq test/freq freq -2 -6 0 10 -262144 -1 -1 0 1",
                   "160 30 nbx 5 14 20 2000 0 0 test/freq test/freq empty 0 -6 0 10 -262144 -1 -1 256",
                   "10 60 hsl 128 15 0 1 0 0 test/gain test/gain gain -2 -6 0 10 -262144 -1 -1 0 1",
                   "160 60 nbx 5 14 0 1 0 0 test/gain test/gain empty 0 -6 0 10 -262144 -1 -1 256",
                   "177 3 tgl 15 1 record record empty 0 -6 0 10 -233017 -1 -1 0 1",
                   "197 3 bng 15 250 50 1 init init empty 0 -6 0 10 -262144 -1 -1",
                   "217 3 tgl 15 1 active active empty 0 -6 0 10 -262144 -1 -1 1 1",
               });
  // `freq` and `gain` are both voice controls, so with 4 voices nothing is left and the strip
  // disappears too.
  expect_empty(make_gui("", 4, ui));
}

TEST(MakeGui, NumbersAreFloatsAndNamesSymbols) {
  panel_t p = make_gui("s1", 0, synth_ui());
  const auto& a = brevane::as_apply(p.msgs[0])->args;
  // These are the positions, sizes, range ends and flags of the first slider, and its font size at
  // index 15. A number stored as a symbol could look the same when printed, so the type itself is
  // tested.
  for (int i : {0, 1, 3, 4, 5, 6, 7, 8, 15}) EXPECT_TRUE(brevane::is_double(a[static_cast<std::size_t>(i)])) << i;
  EXPECT_EQ(a[2], brevane::name("hsl"));
  EXPECT_EQ(a[9], brevane::name("s1:synth/cutoff"));
  EXPECT_EQ(a[11], brevane::name("cutoff"));
}

// Wrapping by width and height, with 50 x 30 checkboxes, 150 x 30 bare sliders and
// 225 x 30 sliders with number boxes. Limits are absolute: content starts at (10, 30).
TEST(MakeGui, LayoutWrapping) {
  // Turns off the number box of a single slider, which is then 150 wide instead of 225. The option
  // `no-slider-nums` on the top group does the same for all sliders of a panel.
  const Metadata no_nums = {{"pd", "no-slider-num"}};
  // The limit is compared with the right or lower edge an item would have. With width 110, `a`
  // ends at 60 and `b` at 110, which still fits, but `c` would end at 160 and wraps; with 109 `b`
  // wraps already. The first item of a row is never moved, so a slider ending at 235 stays and the
  // panel becomes 235 wide. With height 60, each checkbox after the slider opens a column, at x =
  // 160 and x = 210.
  struct Case {
    const char* what;
    Item ui;
    double w, h;
    std::vector<std::string> placed;
  } cases[] = {
      {"no limit: one row",
       hgroup("", {checkbox("a"), checkbox("b"), checkbox("c")}),
       160, 60, {"tgl@10,30", "tgl@60,30", "tgl@110,30"}},
      {"edge exactly on the width stays, the next wraps",
       hgroup("", {checkbox("a"), checkbox("b"), checkbox("c")}, {{"pd", "width=110"}}),
       110, 90, {"tgl@10,30", "tgl@60,30", "tgl@10,60"}},
      {"one past the width wraps",
       hgroup("", {checkbox("a"), checkbox("b"), checkbox("c")}, {{"pd", "width=109"}}),
       60, 120, {"tgl@10,30", "tgl@10,60", "tgl@10,90"}},
      {"edge exactly on the height stays, the next starts a column",
       vgroup("", {checkbox("a"), checkbox("b"), checkbox("c")}, {{"pd", "height=90"}}),
       110, 90, {"tgl@10,30", "tgl@10,60", "tgl@60,30"}},
      {"first of a row past the width stays, the next wraps at once",
       hgroup("", {hslider("s", 0, 0, 1, 0.1), checkbox("a"), checkbox("b")}, {{"pd", "width=110"}}),
       235, 90, {"hsl@10,30", "nbx@160,30", "tgl@10,60", "tgl@60,60"}},
      {"an item showing nothing at a slot past the width wraps",
       hgroup("", {hslider("s", 0, 0, 1, 0.1), checkbox("x", {{"pd", "hidden"}}), checkbox("a"), checkbox("b")},
              {{"pd", "width=110"}, {"pd", "no-slider-nums"}}),
       160, 90, {"hsl@10,30", "tgl@10,60", "tgl@60,60"}},
      {"a nested group is measured whole and wraps as one",
       hgroup("", {hslider("s", 0, 0, 1, 0.1, no_nums), vgroup("v", {checkbox("a"), checkbox("b")})},
              {{"pd", "width=200"}}),
       160, 120, {"hsl@10,30", "tgl@10,60", "tgl@10,90"}},
      {"the limit applies inside nested groups too",
       vgroup("", {checkbox("a"), hgroup("h", {checkbox("b"), checkbox("c"), checkbox("d")})},
              {{"pd", "width=110"}}),
       110, 120, {"tgl@10,30", "tgl@10,60", "tgl@60,60", "tgl@10,90"}},
      {"a new column starts right of everything placed so far",
       vgroup("", {hslider("s", 0, 0, 1, 0.1, no_nums), checkbox("a"), checkbox("b")}, {{"pd", "height=60"}}),
       260, 60, {"hsl@10,30", "tgl@160,30", "tgl@210,30"}},
  };
  for (const Case& c : cases) {
    panel_t p = make_gui("", 0, c.ui);
    EXPECT_EQ(p.w, c.w) << c.what;
    EXPECT_EQ(p.h, c.h) << c.what;
    EXPECT_EQ(placed(p), c.placed) << c.what;
  }
}

// The pages of a tab group are shown side by side, not one at a time. The first ends at x = 60 and
// the second at 285; the third would end at 335, past 300, so it wraps below the two checkboxes of
// the first page, at y = 90.
TEST(MakeGui, TabGroupIsLaidOutAsHorizontalGroup) {
  std::vector<Item> pages = {vgroup("p1", {checkbox("a"), checkbox("b")}), vgroup("p2", {hslider("c", 0, 0, 1, 0.1)}),
                             vgroup("p3", {button("d")})};
  Metadata m = {{"pd", "width=300"}};
  panel_t t = make_gui("i", 0, tgroup("tabs", pages, m));
  panel_t h = make_gui("i", 0, hgroup("tabs", pages, m));
  EXPECT_EQ(t.w, h.w);
  EXPECT_EQ(t.h, h.h);
  EXPECT_EQ(t.msgs, h.msgs);
  EXPECT_EQ(placed(t), (std::vector<std::string>{"tgl@10,30", "tgl@10,60", "hsl@60,30", "nbx@210,30", "bng@10,90"}));
}

// An empty panel has size 0 by 0 and no messages, not even the strip. The cases reach that state
// by different roads: no controls, hidden items, an exclusion pattern, or a voice count that
// removes `freq`, `gate` and the bar graph.
TEST(MakeGui, NothingToShowGivesAnEmptyPanel) {
  struct Case {
    const char* what;
    Item ui;
    int voices;
  } cases[] = {
      {"no controls", vgroup("g", {}), 0},
      {"nested empty groups", hgroup("g", {vgroup("a", {}), tgroup("b", {})}), 0},
      {"all hidden", vgroup("g", {checkbox("a", {{"pd", "hidden"}}), button("b", {{"pd", "hidden"}})}), 0},
      {"all excluded", vgroup("g", {checkbox("a"), button("b")}, {{"pd", "exclude=*"}}), 0},
      {"all voice controls", vgroup("g", {hslider("freq", 1, 0, 1, 0.1), button("gate"), hbargraph("lvl", 0, 1)}), 2},
      {"hidden top group", vgroup("g", {checkbox("a")}, {{"pd", "hidden"}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_empty(make_gui("x", c.voices, c.ui));
  }
}

// The hidden group takes up no room either: `d` follows `a` directly at x = 60.
TEST(MakeGui, HiddenGroupHidesEverythingInIt) {
  Item ui = hgroup("top", {checkbox("a"), vgroup("inner", {checkbox("b"), checkbox("c")}, {{"pd", "hidden"}}),
                           checkbox("d")});
  EXPECT_EQ(placed(make_gui("", 0, ui)), (std::vector<std::string>{"tgl@10,30", "tgl@60,30"}));
}

// The pattern `organ` removes the checkbox of that name but leaves the group and its content. Four
// messages remain, one checkbox and three for the strip.
TEST(MakeGui, ExclusionPatternsNeverHideGroups) {
  Item ui = hgroup("top", {vgroup("organ", {checkbox("a")}), checkbox("organ")}, {{"pd", "exclude=organ"}});
  panel_t p = make_gui("", 0, ui);
  ASSERT_EQ(p.msgs.size(), 4u);
  EXPECT_EQ(p.msgs[0], obj("10 30 tgl 15 0 top/organ/a top/organ/a a 0 -6 0 10 -262144 -1 -1 0 1"));
}

// When the top item is itself a control, its own metadata supplies the panel options. The range 0
// to 0 with step 1 gives a single radio cell.
TEST(MakeGui, TopControlIsLaidOutAloneWithItsOptions) {
  Item ui = nentry("Mode", 0, 0, 0, 1, {{"pd", "radio-sliders=4"}, {"pd", "font-size=14"}});
  // A lone one-cell radio group: W = 45, so the record toggle stands left of the panel.
  expect_panel(make_gui("i", 0, ui), 45, 60,
               {"10 30 hradio 15 1 0 1 i:Mode i:Mode Mode 0 -6 0 14 -262144 -1 -1 0",
                "-13 3 tgl 15 1 i:record i:record empty 0 -6 0 14 -233017 -1 -1 0 1",
                "7 3 bng 15 250 50 1 i:init i:init empty 0 -6 0 14 -262144 -1 -1",
                "27 3 tgl 15 1 i:active i:active empty 0 -6 0 14 -262144 -1 -1 1 1"});
}

// Size limits, fonts, exclusions and the like are taken from the top item alone. If the inner
// `height=60` counted, the checkboxes and the slider would be spread over columns instead of one.
// Marks that concern a single item, such as `hidden` and `no-slider-num`, do work on inner items,
// as the tests above show.
TEST(MakeGui, OptionsOnInnerItemsHaveNoEffect) {
  Item inner = hgroup("top", {vgroup("g", {checkbox("a"), checkbox("b"), hslider("s", 0, 0, 1, 0.1)},
                                     {{"pd", "height=60"}, {"pd", "font-size=20"}, {"pd", "no-slider-nums"}}),
                              button("c", {{"pd", "fake-buttons"}, {"pd", "exclude=*"}})});
  Item plain = hgroup("top", {vgroup("g", {checkbox("a"), checkbox("b"), hslider("s", 0, 0, 1, 0.1)}), button("c")});
  panel_t p = make_gui("", 0, inner);
  panel_t q = make_gui("", 0, plain);
  EXPECT_EQ(p.w, q.w);
  EXPECT_EQ(p.h, q.h);
  EXPECT_EQ(p.msgs, q.msgs);
  EXPECT_EQ(placed(p), (std::vector<std::string>{"tgl@10,30", "tgl@10,60", "hsl@10,90", "nbx@160,90", "bng@235,30"}));
}

TEST(PanelOptions, Mkopt) {
  using opt = std::optional<std::pair<std::string, std::string>>;
  // The split is at the first equals sign, so a value may contain more of them. Without one the
  // value is empty, and a key other than `pd` yields no option at all.
  EXPECT_EQ(vexmor::mkopt({"pd", "width=300"}), (opt{{"width", "300"}}));
  EXPECT_EQ(vexmor::mkopt({"pd", "fake-buttons"}), (opt{{"fake-buttons", ""}}));
  EXPECT_EQ(vexmor::mkopt({"pd", "a=b=c"}), (opt{{"a", "b=c"}}));
  EXPECT_EQ(vexmor::mkopt({"midi", "width=300"}), opt{});
}

// Settings that differ from every option value, so that each fallback shows which road it took.
class PanelValues : public ::testing::Test {
 protected:
  void SetUp() override {
    vexmor::fn1 = 11;
    vexmor::fn2 = 9;
    vexmor::width = 77;
    vexmor::height = 66;
    vexmor::radio_sliders = 5;
  }
  // This member is constructed before `SetUp` runs and destroyed after the test body, so its
  // lifetime encloses all changes to the settings.
  saved_settings saved;
};

// A missing `width`, `height` or `radio-sliders` gives 0, and a present but unusable one gives the
// setting: `width=300px` yields 77, while no width yields 0. A valid number consists of digits
// only and must not exceed 2147483647, so signs, blanks and fractions are refused but leading
// zeros are accepted. `font-size` differs: it sets both fonts, and 0 or a bad value leaves them at
// the settings 11 and 9. When an option is repeated, the last one counts.
TEST_F(PanelValues, NumericOptionsAndTheirFallbacks) {
  struct Case {
    Metadata meta;
    int fn1, fn2, radio, wd, ht;
  } cases[] = {
      {{}, 11, 9, 0, 0, 0},
      {{{"pd", "font-size=14"}}, 14, 14, 0, 0, 0},
      {{{"pd", "font-size=0"}}, 11, 9, 0, 0, 0},
      {{{"pd", "font-size=-2"}}, 11, 9, 0, 0, 0},
      {{{"pd", "font-size=big"}}, 11, 9, 0, 0, 0},
      {{{"pd", "width=300"}, {"pd", "height=200"}, {"pd", "radio-sliders=8"}}, 11, 9, 8, 300, 200},
      {{{"pd", "width=0"}, {"pd", "height=0"}, {"pd", "radio-sliders=0"}}, 11, 9, 0, 0, 0},
      {{{"pd", "width=-5"}, {"pd", "height=12.5"}, {"pd", "radio-sliders=abc"}}, 11, 9, 5, 77, 66},
      {{{"pd", "width=300px"}, {"pd", "height=12.0"}, {"pd", "radio-sliders="}}, 11, 9, 5, 77, 66},
      {{{"pd", "width=1e3"}, {"pd", "height=+40"}, {"pd", "radio-sliders= 3"}}, 11, 9, 5, 77, 66},
      {{{"pd", "width=2147483647"}, {"pd", "height=2147483648"}, {"pd", "radio-sliders=007"}}, 11, 9, 7, 2147483647, 66},
      {{{"pd", "width=00000000000300"}, {"pd", "height=99999999999999999999"}}, 11, 9, 0, 300, 66},
      {{{"pd", "width"}}, 11, 9, 0, 77, 0},
      {{{"pd", "width=300"}, {"pd", "width=200"}}, 11, 9, 0, 200, 0},
      {{{"pd", "Width=300"}, {"midi", "width=300"}, {"pd", "colour=red"}}, 11, 9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    vexmor::panel_values pv = vexmor::panel_values_of("i", 0, c.meta);
    std::string what = c.meta.empty() ? "(none)" : c.meta[0].second;
    EXPECT_EQ(pv.fn1, c.fn1) << what;
    EXPECT_EQ(pv.fn2, c.fn2) << what;
    EXPECT_EQ(pv.radio, c.radio) << what;
    EXPECT_EQ(pv.wd, c.wd) << what;
    EXPECT_EQ(pv.ht, c.ht) << what;
  }
}

// The list is split at commas and nothing is trimmed, so the blank after the comma stays part of
// the second pattern.
TEST_F(PanelValues, ExcludeKeepsPatternsAsWritten) {
  EXPECT_EQ(vexmor::panel_values_of("", 0, {{"pd", "exclude=freq, gain"}}).exclude,
            (std::vector<std::string>{"freq", " gain"}));
  EXPECT_EQ(vexmor::panel_values_of("", 0, {{"pd", "exclude=res,*/trig"}}).exclude,
            (std::vector<std::string>{"res", "*/trig"}));
  EXPECT_TRUE(vexmor::panel_values_of("", 0, {}).exclude.empty());
}

// The mere presence of an option decides and its value is ignored: `fake-buttons=no` still turns
// the feature on. If both an option and its `no-` form are given, the positive one wins in either
// order. With neither, the setting applies.
TEST_F(PanelValues, PresenceFlags) {
  struct Case {
    bool fake_setting, nums_setting;
    Metadata meta;
    bool fake, nums;
  } cases[] = {
      {false, true, {}, false, true},
      {false, true, {{"pd", "fake-buttons"}}, true, true},
      {false, true, {{"pd", "no-slider-nums"}}, false, false},
      {false, true, {{"pd", "no-slider-nums"}, {"pd", "slider-nums"}}, false, true},
      {false, true, {{"pd", "slider-nums"}, {"pd", "no-slider-nums"}}, false, true},
      {true, false, {}, true, false},
      {true, false, {{"pd", "no-fake-buttons"}}, false, false},
      {true, false, {{"pd", "no-fake-buttons"}, {"pd", "fake-buttons=no"}}, true, false},
      {true, false, {{"pd", "slider-nums=0"}}, true, true},
  };
  for (const Case& c : cases) {
    // The settings must be in place before the call below, because `panel_values_of` reads them
    // while it runs.
    vexmor::fake_buttons_flag = c.fake_setting;
    vexmor::slider_nums_flag = c.nums_setting;
    vexmor::panel_values pv = vexmor::panel_values_of("", 0, c.meta);
    std::string what = c.meta.empty() ? "(none)" : c.meta[0].second;
    EXPECT_EQ(pv.fake_buttons, c.fake) << what;
    EXPECT_EQ(pv.slider_nums, c.nums) << what;
  }
}

TEST_F(PanelValues, SettingsReachThePanel) {
  vexmor::width = 110;
  vexmor::fake_buttons_flag = true;
  // An unusable width falls back to the setting 110; the buttons become toggles.
  Item ui = hgroup("", {button("a"), button("b"), button("c")}, {{"pd", "width=wide"}});
  // With the limit 110, the third toggle would end at 160 and moves to the next row. The font size
  // 11 in the message below comes from the fixture's `fn1`.
  panel_t p = make_gui("", 0, ui);
  EXPECT_EQ(placed(p), (std::vector<std::string>{"tgl@10,30", "tgl@60,30", "tgl@10,60"}));
  EXPECT_EQ(p.msgs[0], obj("10 30 tgl 15 0 a a a 0 -6 0 11 -262144 -1 -1 0 1"));
}

// A real module: Faust's own UI tester, with every kind of control in nested and tab groups.
TEST(MakeGui, PanelOfARealModule) {
  // The directory macro must expand to a string literal, since it is joined to the text after it
  // at compile time. The path carries no `.so`, so the existence check adds the ending itself.
  const std::string path = VEXMOR_TEST_MODULE_DIR "/UITester";
  if (!std::filesystem::exists(path + ".so")) GTEST_SKIP() << path << ".so not built";
  vexmor::faust_t dsp = vexmor::faust_init(path, 44100);
  // Stops here on failure, before the module is asked for its description.
  ASSERT_TRUE(dsp);
  faust::Info info = vexmor::faust_info(dsp);
  panel_t p = make_gui("ui", 0, info.ui);

  // Where each class holds its send name, and the classes each kind is shown with.
  const std::map<std::string, std::size_t> sym_at = {{"tgl", 5}, {"bng", 7}, {"nbx", 9}, {"hsl", 9}, {"vsl", 9}};
  // A slider or bar graph yields two widgets, the slider first and then its number box, because
  // number boxes are on here. The default branch covers the vertical kinds; groups do not come
  // this way, since the list holds controls only.
  auto classes_of = [](faust::Kind k) -> std::vector<std::string> {
    switch (k) {
      case Kind::button: return {"bng"};
      case Kind::checkbox: return {"tgl"};
      case Kind::nentry: return {"nbx"};
      case Kind::hslider: case Kind::hbargraph: return {"hsl", "nbx"};
      default: return {"vsl", "nbx"};
    }
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> want, got;
  for (const Item& c : pcontrols(info.ui)) want.push_back({vexmor::control_sym("ui", c.label), classes_of(c.kind)});
  // A near-empty control list would make the comparison below succeed while proving little.
  ASSERT_GE(want.size(), 30u);

  ASSERT_GT(p.msgs.size(), 3u);
  // The last three messages belong to the strip. Writing the bound as `i + 3` avoids an unsigned
  // subtraction.
  for (std::size_t i = 0; i + 3 < p.msgs.size(); ++i) {
    const auto& a = brevane::as_apply(p.msgs[i])->args;
    const std::string cls = *brevane::symbol_str(a[2]);
    ASSERT_TRUE(sym_at.count(cls)) << cls;
    const std::string sym = *brevane::symbol_str(a[sym_at.at(cls)]);
    // Neighbouring messages with the same send name are joined into one entry, so a slider and its
    // number box match one expected control. This relies on neighbouring controls having different
    // symbols.
    if (got.empty() || got.back().first != sym) got.push_back({sym, {}});
    got.back().second.push_back(cls);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(p.msgs[p.msgs.size() - 3], obj(std::to_string(int(p.w) - 58) +
                                           " 3 tgl 15 1 ui:record ui:record empty 0 -6 0 10 -233017 -1 -1 0 1"));
}
