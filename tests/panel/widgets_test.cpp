/*
 * Checks which Pd objects a single control turns into, where they are put and when a control is
 * left out. Most tests build a panel_values, hand add_widget a group path, a start position and
 * one control, and compare the returned position and messages with lines parsed by obj. The first
 * tests cover the flag, pattern, path and size helpers on their own. The last one goes through
 * make_gui instead, to show that an exclude option written in the metadata reaches the controls.
 */
#include <gtest/gtest.h>

#include "panel/layout.h"
#include "panel/panel.h"
#include "panel_fixtures.h"

using namespace panel_fixtures;
using vexmor::add_widget;
using vexmor::panel_values;

namespace {

// Fields not set here keep their defaults, and the tables below rely on those: no fake buttons,
// number boxes beside sliders, and no synth voices.
panel_values base() {
  panel_values pv;
  pv.instance = "i";
  pv.fn1 = 12;
  pv.fn2 = 9;  // distinct, so each object shows which of the two it uses
  return pv;
}

}  // namespace

TEST(CheckFlag, DefaultsAndEntries) {
  struct Case {
    // The default, returned when no entry is exactly the flag or its "no-" form. That is why
    // "no-hidden=1" leaves true as it was.
    bool d;
    Metadata m;
    bool want;
  } cases[] = {
      {false, {}, false},
      {true, {}, true},
      {false, {{"pd", "hidden"}}, true},
      {true, {{"pd", "no-hidden"}}, false},
      {false, {{"pd", "no-hidden"}}, false},
      {true, {{"pd", "no-hidden"}, {"pd", "hidden"}}, true},  // the positive entry wins
      {true, {{"pd", "hidden"}, {"pd", "no-hidden"}}, true},
      {false, {{"midi", "hidden"}}, false},                  // only "pd" entries count
      {false, {{"pd", "Hidden"}}, false},                    // exact texts
      {false, {{"pd", "hidden "}}, false},
      {true, {{"pd", "no-hidden=1"}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(vexmor::check_flag(c.d, c.m, "hidden"), c.want) << c.d << " " << c.m.size();
}

// A pattern without a slash is held against the label and must cover all of it, so "res" finds
// /synth/res by its label. The rest is fnmatch with no flags set: in "/synth/?/b" the "?" takes
// the middle one of the three slashes in /synth///b.
TEST(MatchControl, PosixFnmatchOnPathOrLabel) {
  struct Case {
    const char* pattern;
    const char* path;
    const char* label;
    bool want;
  } cases[] = {
      {"res", "/synth/res", "res", true},
      {"*/trig", "/synth/trig", "trig", true},
      {"/trig", "/synth/trig", "trig", false},        // a pattern with "/" sees the whole path
      {"/synth/*", "/synth/a/b", "b", true},          // "*" also matches "/"
      {"/synth/?/b", "/synth///b", "b", true},        // so do "?" and brackets
      {"/synth/[/]b", "/synth//b", "b", true},
      {"/s?nth/x", "/synth/x", "x", true},
      {"Res", "/synth/res", "res", false},            // case matters
      {"*", "/x/.hid", ".hid", true},                 // a leading "." is not special
      {"a\\*", "/a*", "a*", true},                    // backslash escapes
      {"a\\*", "/ab", "ab", false},
      {"g[ai]n", "/gan", "gin", true},
      {" gain", "/gain", "gain", false},
      {"Cut Off (Hz)", "/s/Cut Off (Hz)", "Cut Off (Hz)", true},  // the label as the module gives it
  };
  for (const Case& c : cases)
    EXPECT_EQ(vexmor::match_control(c.path, c.label, c.pattern), c.want) << c.pattern << " on " << c.path;
}

TEST(WidgetHelpers, Join2CheckNameAndRadioSizes) {
  // join2 adds its slash without looking at the left side, so "/" and "freq" give two. Only an
  // empty right side after a non-empty left adds none.
  EXPECT_EQ(vexmor::join2("", "freq"), "/freq");
  EXPECT_EQ(vexmor::join2("", ""), "/");
  EXPECT_EQ(vexmor::join2("/organ", ""), "/organ");
  EXPECT_EQ(vexmor::join2("/organ", "freq"), "/organ/freq");
  EXPECT_EQ(vexmor::join2("/", "freq"), "//freq");
  EXPECT_EQ(vexmor::checkname(""), "empty");
  EXPECT_EQ(vexmor::checkname("x"), "x");
  // The argument is the control's maximum, not its number of buttons: a maximum of 3 means 4
  // buttons of 15, and 60 plus 20 gives 80. Fractions are not rounded, so 3.5 gives 4.5 * 15 + 20
  // = 87.5.
  EXPECT_EQ(vexmor::hradio_x(3), 80);
  EXPECT_EQ(vexmor::vradio_y(7), 140);
  EXPECT_EQ(vexmor::hradio_x(3.5), 87.5);
}

// Every row of the widget table, placed at (100, 200) in the group /g of instance i.
TEST(AddWidget, EveryKindAndCase) {
  // A radio needs minimum 0 and step 1, plus the flag or a maximum below the radio limit: with
  // limit 8, maximum 7 gives 8 buttons and maximum 8 stays a number box. Bargraphs give the same
  // objects as sliders, with -233017 in place of -262144. fn1 (12) shows up in buttons, sliders
  // and radios, fn2 (9) in number boxes.
  struct Case {
    const char* what;
    Item c;
    // Changes the settings of its own case only; null leaves base() as it is.
    void (*tweak)(panel_values&);
    // The position add_widget returns, past what it placed. A horizontal slider takes 150 and its
    // number box 75 more, so x is 100 + 150 + 75 = 325. Under a vertical slider the box starts at
    // 340, ten above the slider's end at 350, and y becomes 380.
    double x, y;
    // Expected messages in order, the slider before its number box. Both carry the same send and
    // receive name, which ties them together in Pd, and the box has the label "empty" so that the
    // name is not shown twice.
    std::vector<std::string> lines;
  } cases[] = {
      {"button", button("b"), nullptr, 150, 230,
       {"100 200 bng 15 250 50 0 i:g/b i:g/b b 0 -6 0 12 -262144 -1 -1"}},
      {"fake button by option", button("b"), [](panel_values& p) { p.fake_buttons = true; }, 150, 230,
       {"100 200 tgl 15 0 i:g/b i:g/b b 0 -6 0 12 -262144 -1 -1 0 1"}},
      {"fake button by flag", button("b", {{"pd", "fake-button"}}), nullptr, 150, 230,
       {"100 200 tgl 15 0 i:g/b i:g/b b 0 -6 0 12 -262144 -1 -1 0 1"}},
      {"no-fake-button keeps the bng", button("b", {{"pd", "no-fake-button"}}),
       [](panel_values& p) { p.fake_buttons = true; }, 150, 230,
       {"100 200 bng 15 250 50 0 i:g/b i:g/b b 0 -6 0 12 -262144 -1 -1"}},
      {"checkbox", checkbox("on"), nullptr, 150, 230,
       {"100 200 tgl 15 0 i:g/on i:g/on on 0 -6 0 12 -262144 -1 -1 0 1"}},
      {"nentry as number box", nentry("n", 1, -1, 5.5, 0.5), nullptr, 175, 230,
       {"100 200 nbx 5 14 -1 5.5 0 0 i:g/n i:g/n n 0 -6 0 9 -262144 -1 -1 256"}},
      {"nentry radio by flag", nentry("n", 0, 0, 3, 1, {{"pd", "radio-slider"}}), nullptr, 180, 230,
       {"100 200 hradio 15 1 0 4 i:g/n i:g/n n 0 -6 0 12 -262144 -1 -1 0"}},
      {"nentry radio by limit", nentry("n", 0, 0, 7, 1), [](panel_values& p) { p.radio = 8; }, 240, 230,
       {"100 200 hradio 15 1 0 8 i:g/n i:g/n n 0 -6 0 12 -262144 -1 -1 0"}},
      {"nentry at the limit stays a number box", nentry("n", 0, 0, 8, 1), [](panel_values& p) { p.radio = 8; },
       175, 230, {"100 200 nbx 5 14 0 8 0 0 i:g/n i:g/n n 0 -6 0 9 -262144 -1 -1 256"}},
      {"no-radio-slider keeps a number box", nentry("n", 0, 0, 7, 1, {{"pd", "no-radio-slider"}}),
       [](panel_values& p) { p.radio = 8; }, 175, 230,
       {"100 200 nbx 5 14 0 7 0 0 i:g/n i:g/n n 0 -6 0 9 -262144 -1 -1 256"}},
      {"radio with a fractional maximum", nentry("n", 0, 0.0, 3.5, 1, {{"pd", "radio-slider"}}), nullptr, 187.5, 230,
       {"100 200 hradio 15 1 0 4.5 i:g/n i:g/n n 0 -6 0 12 -262144 -1 -1 0"}},
      {"hslider radio", hslider("h", 0, 0, 3, 1, {{"pd", "radio-slider"}}), nullptr, 180, 230,
       {"100 200 hradio 15 1 0 4 i:g/h i:g/h h 0 -6 0 12 -262144 -1 -1 0"}},
      {"radio flag with step 0.5 gives the slider", hslider("h", 0, 0, 3, 0.5, {{"pd", "radio-slider"}, {"pd", "no-slider-num"}}),
       nullptr, 250, 230, {"100 200 hsl 128 15 0 3 0 0 i:g/h i:g/h h -2 -6 0 12 -262144 -1 -1 0 1"}},
      {"radio flag with minimum 1 gives the slider", hslider("h", 1, 1, 3, 1, {{"pd", "radio-slider"}, {"pd", "no-slider-num"}}),
       nullptr, 250, 230, {"100 200 hsl 128 15 1 3 0 0 i:g/h i:g/h h -2 -6 0 12 -262144 -1 -1 0 1"}},
      {"hslider with number box", hslider("h", 0, -2.5, 2.5, 0.1), nullptr, 325, 230,
       {"100 200 hsl 128 15 -2.5 2.5 0 0 i:g/h i:g/h h -2 -6 0 12 -262144 -1 -1 0 1",
        "250 200 nbx 5 14 -2.5 2.5 0 0 i:g/h i:g/h empty 0 -6 0 9 -262144 -1 -1 256"}},
      {"slider-num brings the number box back", hslider("h", 0, 0, 1, 0.1, {{"pd", "slider-num"}}),
       [](panel_values& p) { p.slider_nums = false; }, 325, 230,
       {"100 200 hsl 128 15 0 1 0 0 i:g/h i:g/h h -2 -6 0 12 -262144 -1 -1 0 1",
        "250 200 nbx 5 14 0 1 0 0 i:g/h i:g/h empty 0 -6 0 9 -262144 -1 -1 256"}},
      {"no-slider-num drops the number box", hslider("h", 0, 0, 1, 0.1, {{"pd", "no-slider-num"}}), nullptr, 250, 230,
       {"100 200 hsl 128 15 0 1 0 0 i:g/h i:g/h h -2 -6 0 12 -262144 -1 -1 0 1"}},
      {"vslider radio", vslider("v", 0, 0, 2, 1, {{"pd", "radio-slider"}}), nullptr, 150, 265,
       {"100 200 vradio 15 1 0 3 i:g/v i:g/v v 0 -6 0 12 -262144 -1 -1 0"}},
      {"vslider with number box", vslider("v", 0, 0, 1, 0.1), nullptr, 175, 380,
       {"100 200 vsl 15 128 0 1 0 0 i:g/v i:g/v v 0 -8 0 12 -262144 -1 -1 0 1",
        "100 340 nbx 5 14 0 1 0 0 i:g/v i:g/v empty 0 -6 0 9 -262144 -1 -1 256"}},
      {"vslider alone", vslider("v", 0, 0, 1, 0.1), [](panel_values& p) { p.slider_nums = false; }, 150, 350,
       {"100 200 vsl 15 128 0 1 0 0 i:g/v i:g/v v 0 -8 0 12 -262144 -1 -1 0 1"}},
      {"hbargraph with number box, flag ignored", hbargraph("lvl", -60, 6, {{"pd", "no-slider-num"}}), nullptr, 325, 230,
       {"100 200 hsl 128 15 -60 6 0 0 i:g/lvl i:g/lvl lvl -2 -6 0 12 -233017 -1 -1 0 1",
        "250 200 nbx 5 14 -60 6 0 0 i:g/lvl i:g/lvl empty 0 -6 0 9 -233017 -1 -1 256"}},
      {"hbargraph alone, flag ignored", hbargraph("lvl", 0, 1, {{"pd", "slider-num"}}),
       [](panel_values& p) { p.slider_nums = false; }, 250, 230,
       {"100 200 hsl 128 15 0 1 0 0 i:g/lvl i:g/lvl lvl -2 -6 0 12 -233017 -1 -1 0 1"}},
      {"vbargraph with number box", vbargraph("lvl", 0, 1), nullptr, 175, 380,
       {"100 200 vsl 15 128 0 1 0 0 i:g/lvl i:g/lvl lvl 0 -8 0 12 -233017 -1 -1 0 1",
        "100 340 nbx 5 14 0 1 0 0 i:g/lvl i:g/lvl empty 0 -6 0 9 -233017 -1 -1 256"}},
      {"vbargraph alone", vbargraph("lvl", 0, 1), [](panel_values& p) { p.slider_nums = false; }, 150, 350,
       {"100 200 vsl 15 128 0 1 0 0 i:g/lvl i:g/lvl lvl 0 -8 0 12 -233017 -1 -1 0 1"}},
      {"label mangling to nothing", checkbox("!!!"), nullptr, 150, 230,
       {"100 200 tgl 15 0 i:g/ i:g/ empty 0 -6 0 12 -262144 -1 -1 0 1"}},
      {"label mangled", checkbox("Cut Off (Hz)"), nullptr, 150, 230,
       {"100 200 tgl 15 0 i:g/Cut-Off-Hz i:g/Cut-Off-Hz Cut-Off-Hz 0 -6 0 12 -262144 -1 -1 0 1"}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that a tweak cannot leak into the next one.
    panel_values pv = base();
    if (c.tweak) c.tweak(pv);
    vexmor::element_layout r = add_widget(pv, "/g", 100, 200, c.c);
    EXPECT_EQ(r.x, c.x) << c.what;
    EXPECT_EQ(r.y, c.y) << c.what;
    // Compares whole values, so a number where a symbol is expected fails as well.
    EXPECT_EQ(r.msgs, objs(c.lines)) << c.what;
  }
}

// A synth drops controls labelled exactly freq, gain or gate, and its bargraphs. Case and spaces
// count: "Freq" and "freq " stay.
TEST(AddWidget, WhatASynthLeavesOut) {
  struct Case {
    Item c;
    bool shown;
  } cases[] = {
      {hslider("freq", 440, 20, 2000, 1), false}, {hslider("gain", 0.5, 0, 1, 0.01), false},
      {button("gate"), false},                   {hslider("Freq", 440, 20, 2000, 1), true},
      {hslider("freq ", 440, 20, 2000, 1), true}, {vbargraph("lvl", 0, 1), false},
      {hbargraph("lvl", 0, 1), false},           {checkbox("freqs"), true},
  };
  panel_values synth = base();
  synth.voices = 4;
  for (const Case& c : cases) {
    // The group path itself ends in freq, yet the checkbox "freqs" is still shown: the label
    // decides, not the group.
    vexmor::element_layout r = add_widget(synth, "/voice/freq", 10, 30, c.c);
    EXPECT_EQ(!r.msgs.empty(), c.shown) << c.c.label;
    // A control left out must return the start position unchanged, or the panel would show a gap.
    if (!c.shown) {
      EXPECT_EQ(r.x, 10);
      EXPECT_EQ(r.y, 30);
    }
    // The same controls without voices are all shown, so it is the voices setting that hides them.
    EXPECT_FALSE(add_widget(base(), "/voice", 10, 30, c.c).msgs.empty()) << c.c.label;
  }
}

TEST(AddWidget, ExclusionAndHiddenFlags) {
  panel_values pv = base();
  // The space in " gain" is part of the pattern, so the control "gain" stays. "trigger" stays too,
  // as a pattern must match to the end. A "no-hidden" entry brings back "res" although its pattern
  // matches.
  pv.exclude = {"res", "*/trig", "/trig", " gain"};
  struct Case {
    std::string path;
    Item c;
    bool shown;
  } cases[] = {
      {"/synth", hslider("res", 0, 0, 1, 0.1), false},
      {"/other/deep", hslider("res", 0, 0, 1, 0.1), false},
      {"/synth", button("trig"), false},
      {"", button("trig"), false},  // a top control: full path /trig
      {"/synth", hslider("res", 0, 0, 1, 0.1, {{"pd", "no-hidden"}}), true},
      {"/synth", checkbox("other", {{"pd", "hidden"}}), false},
      {"/synth", hslider("gain", 0, 0, 1, 0.1), true},
      {"/synth", checkbox("trigger"), true},
  };
  for (const Case& c : cases) {
    vexmor::element_layout r = add_widget(pv, c.path, 10, 30, c.c);
    EXPECT_EQ(!r.msgs.empty(), c.shown) << c.path << "/" << c.c.label;
  }
}

TEST(AddWidget, ExcludeOptionThroughThePanel) {
  // The option sits on the outer group but must also reach the trig inside "sub".
  Item ui = hgroup("synth", {hslider("res", 0, 0, 1, 0.1), button("trig"), vgroup("sub", {button("trig")}), checkbox("keep")},
                   {{"pd", "exclude=res,*/trig"}});
  vexmor::panel_t p = vexmor::make_gui("", 0, ui);
  // Fatal on purpose, because the next line indexes msgs and must not run on an empty list.
  ASSERT_EQ(p.msgs.size(), 4u);
  // The checkbox comes last in the group yet lands at 10 30, so the excluded controls took no
  // space. The empty instance leaves out the "i:" prefix, and 10 stands where fn1 put 12 above, as
  // base() plays no part here.
  EXPECT_EQ(p.msgs[0], obj("10 30 tgl 15 0 synth/keep synth/keep keep 0 -6 0 10 -262144 -1 -1 0 1"));
}
