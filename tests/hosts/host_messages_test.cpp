// The shared host message rules over tables built by hand: the parts the two hosts set
// differently, rule precedence, and walks that a re-entrant reload cuts short.
#include "hosts/host_messages.h"

#include <gtest/gtest.h>

#include <memory>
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

// The start value is read from `*zone` when the item is built, so the parameter must already hold
// it. With the range 0 to 1, controller value 64 stands for 0.5 and 127 for 1.0 in the tests
// below.
Item slider(const std::string& label, faust::Metadata meta, double* zone) {
  return Item{Kind::hslider, label, std::move(meta), {zone, false}, *zone, 0, 1, 0.01, {}};
}
Item group(const std::string& label, std::vector<Item> items) {
  return Item{Kind::vgroup, label, {}, {}, 0, 0, 0, 0, std::move(items)};
}

// One host object over a hand-built UI description; `rebuild` is what its reload installs.
struct Host {
  // `s.t` points to the current tables, and a reload swaps in new ones. Code that walks the old
  // tables while it sends must therefore expect `s.t` to change under it.
  vexmor::host_state s;
  vexmor::host_ops ops;
  Item rebuild;
  std::vector<int> notes_off;
  ObjectId id = headless::no_object;

  // Needs `s.instance` and `s.strip` to be set already, since `create_gui` takes both.
  // `complete_maps` with `true` takes passive controls out of the input maps.
  void install(const Item& ui) {
    s.t = std::make_shared<vexmor::host_tables>(vexmor::create_gui(s.instance, s.strip, ui));
    vexmor::complete_maps(*s.t, true);
  }
};

std::shared_ptr<Host> make_host(const std::string& instance, int chan, const Item& ui) {
  auto h = std::make_shared<Host>();
  h->s.instance = instance;
  h->s.chan = chan;
  h->s.strip = vexmor::make_strip(instance);
  Host* p = h.get();
  // The operations are stored inside the Host itself, so they hold a plain pointer. A shared
  // pointer here would make the Host own itself and never be freed.
  h->ops.put = [p](std::size_t i, double v) { put_control(p->s.t->ctrls.pairs[i].second, v); };
  h->ops.reload = [p] {
    // The old controls must be unbound first: `install` replaces `s.t`, and after that the old
    // control list can no longer be reached from here.
    vexmor::unbind_controls(p->s.t->ctrls);
    p->install(p->rebuild);
  };
  brevane::Creator c{0, [&](const brevane::List&) -> std::optional<brevane::Object> {
                       // Installing inside the creator ties the symbols bound by `create_gui` to
                       // the new object. `h->id` is set later, once `create_with` has returned.
                       h->install(ui);
                       brevane::Handler hd;
                       // The handler's copy of `h` keeps the Host alive as long as the handler
                       // exists. It passes `h->s` and `h->ops` as they are at each message, so a
                       // test may change either after creation.
                       hd.on_message = [h](const Value& m) { return vexmor::host_message(h->s, m, h->ops); };
                       return brevane::control_object(hd);
                     }};
  h->id = headless::create_with(c, {});
  return h;
}

// A patch object listening on `sym` that sends `bang` to "reload" whenever a value passes.
void reload_on(const std::string& sym) {
  brevane::Creator c{0, [sym](const brevane::List&) -> std::optional<brevane::Object> {
                       brevane::pd_receive(sym);
                       brevane::Handler hd;
                       hd.on_message = [](const Value&) {
                         // The bang goes out while the value is still being delivered, so the
                         // reload runs in the middle of whatever walk sent that value.
                         headless::send("reload", name("bang"));
                         return brevane::Reply();
                       };
                       return brevane::control_object(hd);
                     }};
  headless::create_with(c, {});
}

class HostMessages : public ::testing::Test {
 protected:
  void SetUp() override { headless::reset(); }
  void TearDown() override { headless::reset(); }
  // These are the parameters the sliders point to. The start values are exact in binary, so a trip
  // through Pd's 32-bit floats leaves them unchanged.
  double a = 0.25, b = 0.75, c = 0.5, x = 0.125;
};

// Channel 0 means the sixteen channels without 10, which gives 2 controllers x 15 = 30 messages.
// They come in ascending controller order, 3 before 7, although the metadata names 7 first; index
// 14 is therefore controller 3 on channel 16, and index 15 starts controller 7.
TEST_F(HostMessages, DeviceMessagesFollowTheChannel) {
  auto h = make_host("fx", 0, group("g", {slider("a", {{"midi", "ctrl 7"}, {"midi", "ctrl 3"}, {"osc", "/p"}}, &a)}));
  const auto all = vexmor::midivals(h->s, "fx:g/a", 0.5);
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all.front(), apply("ctl", {64, 3, 1}));
  EXPECT_EQ(all[14], apply("ctl", {64, 3, 16}));
  EXPECT_EQ(all[15], apply("ctl", {64, 7, 1}));
  for (const Value& m : all) EXPECT_NE(brevane::as_apply(m)->args[2], Value(10));
  // A new channel counts at once, with no rebuild of the tables: one message per controller is
  // left.
  h->s.chan = 5;
  EXPECT_EQ(vexmor::midivals(h->s, "fx:g/a", 1.0),
            (std::vector<Value>{apply("ctl", {127, 3, 5}), apply("ctl", {127, 7, 5})}));
  EXPECT_EQ(vexmor::oscvals(h->s, "fx:g/a", 0.3), std::vector<Value>{apply("/p", {0.3})});
  EXPECT_TRUE(vexmor::midivals(h->s, "fx:nothing", 0.3).empty());
  EXPECT_TRUE(vexmor::oscvals(h->s, "fx:nothing", 0.3).empty());
}

// Pd hands a device value back to the host as a 32-bit float: the host must take that float
// for the value it got, whether the bridge rounds on the way or not.
TEST_F(HostMessages, ADeviceValueBackAsAFloatGoesToNoDevice) {
  auto h = make_host("fx", 1, group("g", {slider("a", {{"midi", "ctrl 7"}, {"osc", "/p"}}, &a)}));
  headless::send_inlet(h->id, apply("write", {1.0}));
  // 0.51 and 0.1 have no exact binary form, so their float and double values differ. A plain
  // comparison of the returned float with the stored double would take it for a new value and send
  // it out again.
  const std::vector<Value> inputs = {apply("ctl", {65.0, 7.0, 1.0}), apply("/p", {0.51}), apply("/p", {0.1})};
  for (const Value& in : inputs) {
    SCOPED_TRACE(brevane::to_string(in));
    // Drops what earlier rounds sent, so that the empty checks below concern this input alone.
    headless::take_sent();
    headless::send_inlet(h->id, in);
    const double got = *h->s.t->devctrls.at("fx:g/a");
    headless::send("fx:g/a", Value(static_cast<double>(static_cast<float>(got))));
    EXPECT_EQ(a, static_cast<float>(got));
    EXPECT_TRUE(headless::sent_to("midiout").empty());
    EXPECT_TRUE(headless::sent_to("oscout").empty());
  }
  // A value from the patch still goes out.
  headless::send("fx:g/a", Value(0.52));
  // The message's head and its numbers as Pd carries them, rounded on the way or not.
  auto in_pd = [](const std::vector<Value>& ms) {
    std::vector<std::pair<std::string, std::vector<float>>> out;
    for (const Value& m : ms) {
      std::vector<float> xs;
      for (const Value& x : brevane::as_apply(m)->args) {
        double d = 0;
        EXPECT_TRUE(brevane::to_double(x, d));
        xs.push_back(static_cast<float>(d));
      }
      out.emplace_back(brevane::as_apply(m)->head, xs);
    }
    return out;
  };
  using sent = std::vector<std::pair<std::string, std::vector<float>>>;
  EXPECT_EQ(in_pd(headless::sent_to("oscout")), (sent{{"/p", {0.52f}}}));
  // 0.52 x 128 = 66.56, which rounds to 67; a scale of 127 would give 66.
  EXPECT_EQ(in_pd(headless::sent_to("midiout")), (sent{{"ctl", {67, 7, 1}}}));
}

TEST_F(HostMessages, PrebuiltReportsMatchTheDeviceMessages) {
  auto h = make_host("fx", 0, group("g", {slider("a", {{"midi", "ctrl 7"}, {"osc", "/p"}, {"osc", "/q"}}, &a)}));
  // One report stands for one control and holds its messages for both OSC paths and the MIDI
  // channels. `set_report_value` then changes the values in place, so a report can be reused, and
  // must equal freshly built messages at both ends of the range and between them.
  auto reports = vexmor::make_device_reports(h->s, h->s.t->ctrls);
  ASSERT_EQ(reports.size(), 1u);
  for (double v : {0.0, 0.3, 1.0}) {
    vexmor::set_report_value(reports[0], v);
    EXPECT_EQ(reports[0].midi, vexmor::midivals(h->s, "fx:g/a", v));
    EXPECT_EQ(reports[0].osc, vexmor::oscvals(h->s, "fx:g/a", v));
  }
}

TEST_F(HostMessages, AControlNamedLikeAStripSymbolTakesItsValues) {
  double init = 0.0;
  // With an empty instance name and an empty group label, the control's symbol is plain `init`,
  // the same as the strip's.
  auto h = make_host("", 0, group("", {slider("init", {}, &init), slider("a", {}, &a)}));
  ASSERT_EQ(h->s.strip.init, "init");
  // Moves `a` away from its default first; otherwise a wrongly triggered init would leave no
  // trace.
  headless::send("a", Value(0.9));
  headless::take_sent();
  headless::send("init", Value(0.5));
  EXPECT_EQ(init, 0.5);
  EXPECT_EQ(a, double(0.9f));  // the defaults were not sent; Pd carried a float
  EXPECT_EQ(headless::sent().size(), 1u);
}

// The arguments of `ctl` are value, controller and channel. Channel 2.9 reaches the hook as 2, and
// the hook takes controller 123 even though the slider maps it.
TEST_F(HostMessages, SynthControllerFilterAndAllNotesOff) {
  auto h = make_host("s", 0, group("g", {slider("a", {{"midi", "ctrl 123"}, {"midi", "ctrl 1"}}, &a)}));
  h->ops.ctl_skip_channel_10 = true;
  h->ops.all_notes_off = [p = h.get()](int ch) { p->notes_off.push_back(ch); };
  headless::send_inlet(h->id, apply("ctl", {127.0, 1.0, 10.0}));
  EXPECT_EQ(a, 0.25);
  headless::send_inlet(h->id, apply("ctl", {127.0, 123.0, 2.9}));
  EXPECT_EQ(h->notes_off, std::vector<int>{2});
  EXPECT_EQ(a, 0.25);  // controller 123 is not mapped then
  headless::send_inlet(h->id, apply("ctl", {127.0, 1.0, 9.0}));
  EXPECT_EQ(a, 1.0);
  // Without the hook, 123 is an ordinary controller and channel 10 counts.
  h->ops.ctl_skip_channel_10 = false;
  h->ops.all_notes_off = nullptr;
  headless::send_inlet(h->id, apply("ctl", {0.0, 123.0, 10.0}));
  EXPECT_EQ(a, 0.0);
}

TEST_F(HostMessages, InitStopsWhenASendReloadsTheObject) {
  // The control order matters: init sends `a` first, its listener reloads, and the values of `b`
  // and `c` must then stay unsent because they belong to the replaced tables.
  auto h = make_host("fx", 0, group("g", {slider("a", {}, &a), slider("b", {}, &b), slider("c", {}, &c)}));
  h->rebuild = group("h", {slider("x", {}, &x)});
  reload_on("fx:g/a");
  headless::take_sent();
  headless::send("fx:init", name("bang"));
  EXPECT_EQ(h->s.t->ctrls.pairs.at(0).first, "fx:h/x");
  EXPECT_TRUE(headless::sent_to("fx:g/b").empty());
  EXPECT_TRUE(headless::sent_to("fx:g/c").empty());
}

TEST_F(HostMessages, OscAndMidiWalksStopWhenASendReloadsTheObject) {
  const Item ui = group("g", {slider("a", {{"osc", "/both"}, {"midi", "ctrl 7"}}, &a),
                              slider("b", {{"osc", "/both"}, {"midi", "ctrl 7"}}, &b)});
  for (const Value& m : {apply("/both", {0.5}), apply("ctl", {64, 7, 1})}) {
    headless::reset();
    // A reset of the headless state does not touch these variables, so the second round must
    // restore them by hand.
    a = 0.25;
    b = 0.75;
    // Bound before the host, so the host gets its value first (Pd delivers newest first).
    reload_on("fx:g/a");
    auto h = make_host("fx", 0, ui);
    // The new slider works on `x`, so a change in `b` could come only from the old walk carrying
    // on after the reload.
    h->rebuild = group("h", {slider("a", {}, &x)});
    headless::take_sent();
    headless::send_inlet(h->id, m);
    EXPECT_EQ(a, 0.5) << brevane::to_string(m);
    EXPECT_EQ(b, 0.75) << brevane::to_string(m);
    EXPECT_TRUE(headless::sent_to("fx:g/b").empty()) << brevane::to_string(m);
  }
}

// The path given to `a` spells a slash plus the symbol of `b`. The mapped path is looked up first,
// so `a` gets 0.5 and `b` keeps 0.75.
TEST_F(HostMessages, AnOscPathWinsOverTheControlSymbolItSpells) {
  auto h = make_host("fx", 0, group("g", {slider("a", {{"osc", "/fx:g/b"}}, &a), slider("b", {}, &b)}));
  headless::send_inlet(h->id, apply("/fx:g/b", {0.5}));
  EXPECT_EQ(a, 0.5);
  EXPECT_EQ(b, 0.75);
  EXPECT_EQ(h->s.t->devctrls.at("fx:g/a"), 0.5);  // a device value, unlike "/" + a symbol
  // No control has this path, so it is read as a slash plus a symbol. The parameter changes to
  // 0.125, but the stored device value stays at 0.5.
  headless::send_inlet(h->id, apply("/fx:g/a", {0.125}));
  EXPECT_EQ(a, 0.125);
  EXPECT_EQ(h->s.t->devctrls.at("fx:g/a"), 0.5);
}

// The reload operation itself sends a bang to `reload`, where this host listens. Without a guard
// that would recurse without end. The second bang, sent from outside, must run it again, which
// shows that the guard is released afterwards.
TEST_F(HostMessages, AReloadReachedFromItsOwnSendsDoesNotRunAgain) {
  auto h = make_host("fx", 0, group("g", {slider("a", {}, &a)}));
  int runs = 0;
  h->ops.reload = [&runs] {
    ++runs;
    headless::send("reload", name("bang"));
  };
  headless::send_inlet(h->id, name("reload"));
  EXPECT_EQ(runs, 1);
  headless::send("reload", name("bang"));
  EXPECT_EQ(runs, 2);
}

TEST_F(HostMessages, NothingTouchesControlsWhileTheTablesAreStale) {
  auto h = make_host("fx", 0, group("g", {slider("a", {{"midi", "ctrl 7"}}, &a)}));
  // Tries the inlet, a symbol message, a controller, `oscplay` and `write` in turn. The values
  // sent differ from 0.25, so one getting through would show in `a`.
  h->s.live = false;
  EXPECT_TRUE(headless::send_inlet(h->id, name("bang")).messages.empty());
  headless::send_inlet(h->id, apply("fx:g/a", {0.9}));
  headless::send_inlet(h->id, apply("ctl", {127.0, 7.0, 1.0}));
  headless::send("oscplay", apply("/fx:g/a", {0.9}));
  headless::send_inlet(h->id, name("write"));
  EXPECT_EQ(a, 0.25);
  EXPECT_TRUE(headless::sent_to("midiout").empty());
}

}  // namespace
