// The host tables and maps, built from UI descriptions made by hand over local parameters.
#include "hosts/host_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "support/headless.h"

namespace {

using brevane::apply;
using brevane::name;
using brevane::Value;
using faust::Item;
using faust::Kind;
using headless::ObjectId;

Item slider(const std::string& label, faust::Metadata meta, double* zone, double min = 0, double max = 1) {
  return Item{Kind::hslider, label, std::move(meta), {zone, false}, *zone, min, max, 0.01, {}};
}
// The item's own start value is 0 whatever `*zone` holds. A test that expects 0.3 as the default
// of a bar graph thus shows that the tables read the parameter itself.
Item bargraph(const std::string& label, faust::Metadata meta, double* zone) {
  return Item{Kind::vbargraph, label, std::move(meta), {zone, false}, 0, 0, 1, 0, {}};
}
Item group(const std::string& label, std::vector<Item> items) {
  return Item{Kind::vgroup, label, {}, {}, 0, 0, 0, 0, std::move(items)};
}

// Runs `body` as the creation of an object, so that its bindings belong to that object.
template <class F>
ObjectId as_object(F body) {
  // `body` is captured by reference, which is enough because it runs before `create_with` returns.
  brevane::Creator c{0, [&](const brevane::List&) -> std::optional<brevane::Object> {
                       body();
                       // Not the inert handler: that would be a failed creation.
                       return brevane::control_object({[](const brevane::Value&) { return brevane::Reply(); }, {}});
                     }};
  return headless::create_with(c, {});
}

bool listens(ObjectId id, const std::string& sym) {
  for (ObjectId x : headless::listeners(sym))
    if (x == id) return true;
  return false;
}

// The two verbose flags are globals that a test may switch off, so they are set back both before
// and after each test.
class HostTables : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    vexmor::verbose_ctrlmap = true;
    vexmor::verbose_oscmap = true;
  }
  void TearDown() override {
    headless::reset();
    vexmor::verbose_ctrlmap = true;
    vexmor::verbose_oscmap = true;
  }

  // Runs `create_gui` and then `complete_maps` inside one object creation, and keeps the object's
  // id in `id_` for later `listens` checks. The tables point into the test's local variables, so
  // those must outlive the result.
  vexmor::host_tables build(const std::string& instance, const Item& ui) {
    vexmor::host_tables t;
    id_ = as_object([&] {
      t = vexmor::create_gui(instance, vexmor::make_strip(instance), ui);
      vexmor::complete_maps(t, true);
    });
    return t;
  }
  ObjectId id_ = headless::no_object;
};

// The word must be lower-case `ctrl`, and the next word must be a whole decimal integer: `7x`,
// `7.5` and `0x7` give nothing. Later words are ignored, so `ctrl 7 9` gives 7. Numbers outside
// the MIDI range, such as 300 and -3, pass unchanged, while one too large for 64 bits gives
// nothing.
TEST(CtrlNum, ReadsCtrlAndAnInteger) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"ctrl 7", 7},    {"ctrl 7 9", 7},        {"  ctrl\t12", 12},  {"ctrl -3", -3}, {"ctrl 300", 300},
      {"ctrl", {}},     {"Ctrl 7", {}},         {"ctrl 7.5", {}},    {"ctrl x", {}},  {"pgm 3", {}},
      {"", {}},         {"ctrl 7x", {}},        {"ctrl 99999999999999999999", {}},
      {"ctrl +7", 7},   {"ctrl +-7", {}},       {"ctrl +", {}},      {"ctrl 0x7", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(vexmor::ctrl_num(in), out) << in;
}

// A path that already starts with a slash stays as it is. Nothing is trimmed, so a leading blank
// ends up behind the new slash, and an empty name becomes a lone slash.
TEST(OscPath, PutsASlashInFront) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"freq", "/freq"}, {"", "/"}, {"/a/b", "/a/b"}, {" x", "/ x"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(vexmor::osc_path(in), out) << in;
}

// An empty instance name drops the colon as well as the prefix. The paired values pass through
// untouched.
TEST(AdjustControls, KeysBecomeControlSymbols) {
  std::vector<std::pair<std::string, int>> xs = {{"organ/freq", 1}, {"vol", 2}};
  EXPECT_EQ(vexmor::adjust_controls("fx", xs), (std::vector<std::pair<std::string, int>>{{"fx:organ/freq", 1}, {"fx:vol", 2}}));
  EXPECT_EQ(vexmor::adjust_controls("", xs), (std::vector<std::pair<std::string, int>>{{"organ/freq", 1}, {"vol", 2}}));
}

TEST_F(HostTables, PassiveControlsLeaveTheInputMapsButNotTheReverseMaps) {
  double freq = 440, level = 0.3;
  const Item ui = group("organ", {slider("freq", {{"midi", "ctrl 7"}, {"osc", "freq"}}, &freq, 20, 20000),
                                  bargraph("level", {{"midi", "ctrl 20"}}, &level)});
  const vexmor::host_tables t = build("fx", ui);

  // The passive bar graph still gets its line, although its controller is later missing from
  // `ctrlmap`. `freq` is printed as `/freq`, the form used as the key in `oscmap`.
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"fx:organ/freq: ctrl 7", "fx:organ/level: ctrl 20", "fx:organ/freq: /freq"}));
  ASSERT_EQ(t.ctrls.size(), 2u);
  EXPECT_EQ(t.ctrls.pairs[0].first, "fx:organ/freq");
  EXPECT_EQ(t.octrls.size(), 1u);
  EXPECT_TRUE(t.octrls.contains("fx:organ/level"));
  EXPECT_EQ(t.defaults.pairs, (std::vector<std::pair<std::string, double>>{{"fx:organ/freq", 440}, {"fx:organ/level", 0.3}}));

  ASSERT_EQ(t.ctrlmap.size(), 1u);
  EXPECT_EQ(t.ctrlmap.begin()->first, 7);
  EXPECT_EQ(t.ctrlmap.begin()->second.sym, "fx:organ/freq");
  EXPECT_EQ(t.ctrlmap.begin()->second.descr.args.n, 4);
  // Both controls stay here because the reverse map serves output: a bar graph can be reported to
  // a device but not set by one.
  EXPECT_EQ(t.rctrlmap.size(), 2u);
  EXPECT_EQ(t.rctrlmap.find("fx:organ/level")->second.num, 20);
  EXPECT_EQ(t.oscmap.count("/freq"), 1u);
  EXPECT_EQ(t.roscmap.find("fx:organ/freq")->second, "/freq");
  EXPECT_EQ(t.devctrls.size(), 2u);
  // Each control has an entry from the start, but it holds no value until a device sends one.
  for (const auto& [k, v] : t.devctrls) EXPECT_FALSE(v) << k;

  // The panel first, then both current values and the strip's state; bound to the active
  // control and the strip only.
  const auto& sent = headless::sent();
  // Must stop the test when it fails: `sent.size() - 4` is unsigned and would wrap round to a huge
  // index on a short list.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(sent[0].receiver, "pd-fx");
  EXPECT_EQ(sent[0].message, name("clear"));
  EXPECT_EQ(sent[sent.size() - 4].receiver, "fx:organ/freq");
  EXPECT_EQ(sent[sent.size() - 4].message, Value(440.0));
  EXPECT_EQ(sent[sent.size() - 3].receiver, "fx:organ/level");
  EXPECT_EQ(sent[sent.size() - 3].message, Value(double(0.3f)));  // as Pd carries it
  EXPECT_EQ(sent[sent.size() - 2].receiver, "fx:active");
  EXPECT_EQ(sent.back().receiver, "fx:record");
  EXPECT_TRUE(listens(id_, "fx:organ/freq"));
  EXPECT_FALSE(listens(id_, "fx:organ/level"));
  for (const char* n : {"fx:init", "fx:active", "fx:record", "oscplay", "reload"}) EXPECT_TRUE(listens(id_, n)) << n;
}

// With `false`, `complete_maps` leaves the bar graph in the input maps, in contrast to the `true`
// used by `build`.
TEST_F(HostTables, SynthCompletionKeepsPassiveEntries) {
  double level = 0.3;
  vexmor::host_tables t;
  as_object([&] {
    t = vexmor::create_gui("s", vexmor::make_strip("s"), group("", {bargraph("level", {{"midi", "ctrl 20"}, {"osc", "/l"}}, &level)}));
    vexmor::complete_maps(t, false);
  });
  EXPECT_EQ(t.ctrlmap.count(20), 1u);
  EXPECT_EQ(t.oscmap.count("/l"), 1u);
}

// A device message shared by several controls must reach them in tree order, here `a` before `b`.
// The reverse maps are sorted by value instead: `c` names controllers 9 and 3 but yields 3 and 9,
// and its paths `/z` and `/y` yield `/y` and `/z`. The `tooltip` entry adds nothing.
TEST_F(HostTables, EqualKeysKeepTreeOrderAndReverseMapsAscend) {
  double a = 0, b = 0, c = 0;
  const Item ui = group("g", {slider("a", {{"midi", "ctrl 7"}, {"osc", "/x"}}, &a), slider("b", {{"midi", "ctrl 7"}, {"osc", "/x"}}, &b),
                              slider("c", {{"midi", "ctrl 9"}, {"midi", "ctrl 3"}, {"osc", "/z"}, {"osc", "/y"}, {"tooltip", "t"}}, &c)});
  const vexmor::host_tables t = build("fx", ui);
  std::vector<std::string> under7;
  // Equal keys in a standard multimap keep their order of insertion, so this loop shows the order
  // in which the controls were entered.
  for (auto [it, end] = t.ctrlmap.equal_range(7); it != end; ++it) under7.push_back(it->second.sym);
  EXPECT_EQ(under7, (std::vector<std::string>{"fx:g/a", "fx:g/b"}));
  std::vector<std::string> underx;
  for (auto [it, end] = t.oscmap.equal_range("/x"); it != end; ++it) underx.push_back(it->second);
  EXPECT_EQ(underx, (std::vector<std::string>{"fx:g/a", "fx:g/b"}));
  std::vector<std::int64_t> nums;
  for (auto [it, end] = t.rctrlmap.equal_range("fx:g/c"); it != end; ++it) nums.push_back(it->second.num);
  EXPECT_EQ(nums, (std::vector<std::int64_t>{3, 9}));
  std::vector<std::string> paths;
  for (auto [it, end] = t.roscmap.equal_range("fx:g/c"); it != end; ++it) paths.push_back(it->second);
  EXPECT_EQ(paths, (std::vector<std::string>{"/y", "/z"}));
  // Lines: every MIDI assignment (tree order, items in order), then every OSC assignment.
  EXPECT_EQ(headless::line_texts(),
            (std::vector<std::string>{"fx:g/a: ctrl 7", "fx:g/b: ctrl 7", "fx:g/c: ctrl 9", "fx:g/c: ctrl 3", "fx:g/a: /x",
                                      "fx:g/b: /x", "fx:g/c: /z", "fx:g/c: /y"}));
}

// The flags silence the printed lines alone; the maps must still be filled.
TEST_F(HostTables, QuietWhenVerboseIsOff) {
  vexmor::verbose_ctrlmap = false;
  vexmor::verbose_oscmap = false;
  double a = 0;
  const vexmor::host_tables t = build("fx", group("g", {slider("a", {{"midi", "ctrl 7"}, {"osc", "a"}}, &a)}));
  EXPECT_TRUE(headless::lines().empty());
  EXPECT_EQ(t.ctrlmap.size(), 1u);
  EXPECT_EQ(t.oscmap.size(), 1u);
}

// An object without controls still gets a panel, cleared and set to width and height 0, and it
// still listens on the strip, `oscplay` and `reload`. A later reload can therefore reach it.
TEST_F(HostTables, NoControls) {
  const vexmor::host_tables t = build("fx", group("empty", {}));
  EXPECT_TRUE(t.ctrls.empty() && t.octrls.empty() && t.defaults.empty() && t.ctrlmap.empty() && t.oscmap.empty() &&
              t.devctrls.empty());
  EXPECT_EQ(headless::sent_to("pd-fx"),
            (std::vector<Value>{name("clear"), apply("coords", {0.0, -1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0})}));
  for (const char* n : {"fx:init", "fx:active", "fx:record", "oscplay", "reload"}) EXPECT_TRUE(listens(id_, n)) << n;
}

// The colon goes with the prefix, giving `g/a` and `init`, but the panel's receiver keeps its
// fixed part and becomes `pd-`.
TEST_F(HostTables, EmptyInstanceName) {
  double a = 0.5;
  const vexmor::host_tables t = build("", group("g", {slider("a", {}, &a)}));
  EXPECT_EQ(t.ctrls.pairs.at(0).first, "g/a");
  EXPECT_EQ(headless::sent().at(0).receiver, "pd-");
  EXPECT_TRUE(listens(id_, "g/a"));
  EXPECT_TRUE(listens(id_, "init"));
}

// The blank in `a b` becomes a hyphen, so both sliders get the symbol `fx:g/a-b`. The table keeps
// both and `find` returns the first, whereas the device cache, keyed by symbol, has one entry.
// Both values are sent to the shared symbol in tree order, 0.1 and then 0.2.
TEST_F(HostTables, RepeatedSymbolsStayInTheTablesOnceInTheCache) {
  double a = 0.1, b = 0.2;
  const vexmor::host_tables t = build("fx", group("g", {slider("a b", {}, &a), slider("a-b", {}, &b)}));
  ASSERT_EQ(t.ctrls.size(), 2u);
  EXPECT_EQ(t.ctrls.pairs[0].first, t.ctrls.pairs[1].first);
  EXPECT_EQ(t.ctrls.find("fx:g/a-b")->zone, &a);
  EXPECT_EQ(t.devctrls.size(), 1u);
  EXPECT_EQ(headless::sent_to("fx:g/a-b"), (std::vector<Value>{Value(double(0.1f)), Value(double(0.2f))}));
}

// The strip's symbols must survive the unbinding, since a reload unbinds the controls and then
// builds new ones on the same object.
TEST_F(HostTables, UnbindEndsListeningOnControlsOnly) {
  double a = 0;
  vexmor::host_tables t;
  ObjectId id = as_object([&] {
    t = vexmor::create_gui("fx", vexmor::make_strip("fx"), group("g", {slider("a", {}, &a)}));
    vexmor::unbind_controls(t.ctrls);
  });
  EXPECT_FALSE(listens(id, "fx:g/a"));
  EXPECT_TRUE(listens(id, "fx:init"));
}

}  // namespace
