// The headless bridge itself: the guarantees the object tests build on.
#include "support/headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using brevane::Reply;
using brevane::Value;

namespace {

// An object whose handler is given by the test; `self` is its own id once made.
struct Probe {
  // Read through the shared pointer at each delivery, so a test may set or replace it after the
  // object exists. It must be filled before the first message arrives: calling an empty
  // std::function throws std::bad_function_call.
  std::function<Reply(const Value&)> on;
  headless::ObjectId self = headless::no_object;
};

// Builds a control object around a Probe. The creation function and the handler both hold the
// shared pointer, so the Probe lives at least as long as the object that forwards to it. Creation
// arguments are not used; the names to listen on come in through the capture instead.
headless::ObjectId make(std::shared_ptr<Probe> p, std::vector<std::string> listen = {}) {
  brevane::Creator c{brevane::Creator::varargs, [p, listen](const brevane::List&) -> std::optional<brevane::Object> {
                       // Binding happens inside the creation function, which is what ties the
                       // names to the new object: they go away when it is destroyed.
                       for (const std::string& n : listen) brevane::pd_receive(n);
                       return brevane::control_object({[p](const Value& m) { return p->on(m); }, {}});
                     }};
  // The id is known only once creation has returned, so a handler that needs `self` must not run
  // before this assignment.
  p->self = headless::create_with(c, {});
  return p->self;
}

}  // namespace

TEST(Headless, ASendReachesTheSenderBeforeItReturns) {
  headless::reset();
  std::vector<std::string> order;
  auto p = std::make_shared<Probe>();
  // Handlers here capture test locals by reference, and the object is still there when the test
  // body ends. The reset() that opens the next test drops it, so nothing may be sent between the
  // two.
  p->on = [&](const Value& m) {
    if (brevane::is_name(m, "go")) {
      order.push_back("before");
      // Re-enters this same lambda. The nested call gets x(1.0) rather than the bare name "go", so
      // it takes the else branch and the recursion stops at one level. Queued delivery would put
      // "x(1.0)" after "after".
      brevane::pd_send("x", 1.0);
      order.push_back("after");
    } else {
      order.push_back(brevane::to_string(m));
    }
    return Reply();
  };
  headless::ObjectId id = make(p, {"x"});
  headless::send_inlet(id, brevane::name("go"));
  EXPECT_EQ(order, (std::vector<std::string>{"before", "x(1.0)", "after"}));
}

TEST(Headless, ListenedMessagesArriveWithTheNameFirst) {
  headless::reset();
  std::vector<Value> got;
  auto p = std::make_shared<Probe>();
  p->on = [&](const Value& m) {
    got.push_back(m);
    return Reply();
  };
  make(p, {"oscplay", "fx:gain"});
  // The message already has a head of its own, "/fx:gain". On arrival that head becomes the first
  // argument behind the receiver's name, giving oscplay(/fx:gain, 0.5). A number or a bare name
  // becomes the single argument, and a list is spread into several.
  headless::send("oscplay", brevane::apply("/fx:gain", {0.5}));
  headless::send("fx:gain", 0.5);
  headless::send("fx:gain", brevane::name("bang"));
  headless::send("fx:gain", brevane::list({1.0, 2.0}));
  headless::send("nobody", 1.0);
  EXPECT_EQ(got, (std::vector<Value>{
                     brevane::apply("oscplay", {brevane::name("/fx:gain"), 0.5}),
                     brevane::apply("fx:gain", {0.5}),
                     brevane::apply("fx:gain", {brevane::name("bang")}),
                     brevane::apply("fx:gain", {1.0, 2.0}),
                 }));
  // Five sends but four deliveries: the one to "nobody" is still recorded although no object
  // listens there.
  EXPECT_EQ(headless::sent().size(), 5u);
}

TEST(Headless, EveryListenerReceivesOnceAndUnlisteningIsHarmless) {
  headless::reset();
  std::vector<int> got;
  auto a = std::make_shared<Probe>(), b = std::make_shared<Probe>();
  a->on = [&](const Value&) {
    got.push_back(1);
    return Reply();
  };
  b->on = [&](const Value& m) {
    // Only a message sent straight to the inlet is the bare name "quit". What comes through
    // "reload" arrives as reload(bang) and is counted below.
    if (brevane::is_name(m, "quit")) {
      // Dropping a name that was never bound must leave the handler running. An exception here
      // would skip the next line, b would stay bound, and the last send would add another 2.
      brevane::pd_unreceive("never-listened");
      brevane::pd_unreceive("reload");
    } else {
      got.push_back(2);
    }
    return Reply();
  };
  // Binding the same name twice must still give one delivery per send, so a single 1 is expected
  // for each bang.
  make(a, {"reload", "reload"});
  headless::ObjectId ib = make(b, {"reload"});
  headless::send("reload", brevane::name("bang"));
  EXPECT_EQ(got, (std::vector<int>{2, 1}));  // the most recently bound first, as in Pd
  headless::send_inlet(ib, brevane::name("quit"));
  headless::send("reload", brevane::name("bang"));
  EXPECT_EQ(got, (std::vector<int>{2, 1, 1}));
}

TEST(Headless, HandlerStateLivesAcrossCallsAndReentry) {
  headless::reset();
  // A handler that closes over its state by value: delivery must not copy it.
  brevane::Creator c{0, [](const brevane::List&) -> std::optional<brevane::Object> {
                       brevane::pd_receive("count");
                       return brevane::control_object({[n = 0](const Value& m) mutable -> Reply {
                                                         ++n;
                                                         if (brevane::is_name(m, "again")) brevane::pd_send("count", 0.0);
                                                         // Reads n after the nested send has returned. For
                                                         // "again" the outer call sets n to 1, the nested one
                                                         // raises it to 2 and answers 2, then the outer call
                                                         // also answers 2. The later bang answers 3.
                                                         return Reply(Value(n));
                                                       },
                                                       {}});
                     }};
  headless::ObjectId id = headless::create_with(c, {});
  headless::send_inlet(id, brevane::name("again"));
  headless::send_inlet(id, brevane::name("bang"));
  // The re-entrant delivery counts on the same state and answers first; Pd carries floats.
  EXPECT_EQ(headless::outlet(id), (std::vector<Value>{2.0, 2.0, 3.0}));
}

TEST(Headless, ANewerDelayReplacesThePendingOne) {
  headless::reset();
  std::vector<std::pair<double, std::string>> got;
  auto p = std::make_shared<Probe>();
  p->on = [&](const Value& m) -> Reply {
    // Sent at time 0, this would be due at 100. The second request comes at 10 and is due at 10 +
    // 50 = 60, so "late" must never reach the recording line below.
    if (brevane::is_name(m, "first")) return brevane::pd_delay(100, brevane::name("late"));
    if (brevane::is_name(m, "second")) return brevane::pd_delay(50, brevane::list({1.0, brevane::name("x")}));
    got.push_back({brevane::pd_time(), brevane::to_string(m)});
    return Reply();
  };
  headless::ObjectId id = make(p);
  headless::send_inlet(id, brevane::name("first"));
  headless::advance(10);
  headless::send_inlet(id, brevane::name("second"));
  // A fatal check, because the next line dereferences the optional.
  ASSERT_TRUE(headless::pending(id));
  EXPECT_EQ(headless::pending(id)->first, 60);
  // Starts from 10, so the clock ends at 210, while the handler itself sees 60, the due time of
  // its delivery.
  headless::advance(200);
  EXPECT_EQ(got, (std::vector<std::pair<double, std::string>>{{60, "[1.0, x]"}}));
  EXPECT_EQ(headless::now(), 210);
  EXPECT_FALSE(headless::pending(id));
}

TEST(Headless, DeliveriesRunInTimeOrderAndMayRescheduleThemselves) {
  headless::reset();
  std::vector<std::string> got;
  auto a = std::make_shared<Probe>(), b = std::make_shared<Probe>();
  a->on = [&](const Value& m) -> Reply {
    got.push_back("a" + brevane::to_string(m) + "@" + std::to_string(int(brevane::pd_time())));
    double k;
    // k has no initial value and is read only once to_double has succeeded. Starting from 0.0, the
    // object runs at 0, 20, 40 and 60, and stops when k reaches 3.
    if (brevane::to_double(m, k) && k < 3) return brevane::pd_delay(20, k + 1);
    return Reply();
  };
  b->on = [&](const Value& m) -> Reply {
    if (brevane::is_name(m, "go")) return brevane::pd_delay(30, brevane::name("b"));
    got.push_back("b@" + std::to_string(int(brevane::pd_time())));
    return Reply();
  };
  headless::ObjectId ia = make(a), ib = make(b);
  headless::send_inlet(ia, brevane::name("go"));  // answers nothing delayed
  headless::send_inlet(ib, brevane::name("go"));
  headless::send_inlet(ia, 0.0);
  // One call must also run the deliveries scheduled while it is under way, each counted from the
  // time of the delivery that asked for it and not from the end of the advance. That lets b, due
  // at 30, fall between a's runs at 20 and 40.
  headless::advance(1000);
  EXPECT_EQ(got, (std::vector<std::string>{"ago@0", "a0.0@0", "a1.0@20", "b@30", "a2.0@40", "a3.0@60"}));
}

TEST(Headless, TheInfiniteEmptyDelayCancels) {
  headless::reset();
  int late = 0;
  auto p = std::make_shared<Probe>();
  p->on = [&](const Value& m) -> Reply {
    if (brevane::is_name(m, "arm")) return brevane::pd_delay(250, brevane::name("late"));
    if (brevane::is_name(m, "stop")) return brevane::cancel_delay();
    // Reached by any message other than the two commands, so a delivery that survived the cancel
    // would be counted.
    ++late;
    return Reply();
  };
  headless::ObjectId id = make(p);
  headless::send_inlet(id, brevane::name("arm"));
  headless::send_inlet(id, brevane::name("stop"));
  EXPECT_FALSE(headless::pending(id));
  headless::advance(1000);
  EXPECT_EQ(late, 0);
}

TEST(Headless, DeletionEndsListeningAndThePendingDelivery) {
  headless::reset();
  int calls = 0;
  auto p = std::make_shared<Probe>();
  p->on = [&](const Value&) -> Reply {
    ++calls;
    return brevane::pd_delay(10, brevane::name("late"));
  };
  headless::ObjectId id = make(p, {"reload"});
  headless::send("reload", brevane::name("bang"));
  // Shows that the name was bound and that the reply has left a delivery due at 10. After the
  // deletion, either one surviving would raise the count above 1.
  ASSERT_EQ(calls, 1);
  headless::destroy(id);
  EXPECT_FALSE(headless::exists(id));
  EXPECT_TRUE(headless::listeners("reload").empty());
  headless::send("reload", brevane::name("bang"));
  headless::advance(100);
  EXPECT_EQ(calls, 1);
}

TEST(Headless, AnObjectMayDeleteItselfWhileItRuns) {
  headless::reset();
  auto p = std::make_shared<Probe>();
  auto alive = std::make_shared<int>(7);
  // Captures by value on purpose: `alive` is read after the object has been destroyed, so the
  // running closure must be kept until it returns. Holding p inside p->on also makes the Probe own
  // itself, hence the reset of `on` at the end, once the handler is no longer running.
  p->on = [p, alive](const Value&) -> Reply {
    headless::destroy(p->self);
    return brevane::pd_delay(10, Value(*alive));  // its closure is still here
  };
  headless::ObjectId id = make(p);
  headless::send_inlet(id, brevane::name("bang"));
  EXPECT_FALSE(headless::exists(id));
  p->on = nullptr;  // break the cycle
}

TEST(Headless, EachObjectKeepsThePatchDirectoryItWasCreatedIn) {
  headless::reset();
  std::string seen;
  auto p = std::make_shared<Probe>();
  p->on = [&](const Value&) {
    seen = brevane::pd_getdir();
    return Reply();
  };
  headless::set_patchdir("/a");
  headless::ObjectId id = make(p);
  // Changed between creation and the message, so that a directory looked up at call time would
  // show as "/b".
  headless::set_patchdir("/b");
  headless::send_inlet(id, brevane::name("bang"));
  EXPECT_EQ(seen, "/a");
}

TEST(Headless, ConsoleLinesKeepTheirOrderAndKind) {
  headless::reset();
  brevane::pd_post("one");
  brevane::pd_error_s("two");
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"one", "E: two"}));
  EXPECT_EQ(headless::take_lines().size(), 2u);
  EXPECT_TRUE(headless::lines().empty());
}

TEST(Headless, AFloatIntoASignalObjectIsItsSignalAndAThrowingBlockGoesSilent) {
  headless::reset();
  std::vector<Value> got;
  // Declared outside the creation function because the block handler returns a pointer to its
  // matrix, which must stay valid after the handler returns. The test also compares that address.
  brevane::Buffer out(1, 4);
  int blocks = 0;
  brevane::Creator c{0, [&](const brevane::List&) -> std::optional<brevane::Object> {
                       brevane::Handler h;
                       h.on_message = [&](const Value& m) {
                         got.push_back(m);
                         return Reply();
                       };
                       h.on_block = [&](const brevane::Matrix&) -> const brevane::Matrix* {
                         // The first block returns the matrix and the second throws. The third
                         // must not reach the handler at all, which is why the count stays at 2
                         // and there is only one error line.
                         if (++blocks == 2) throw std::runtime_error("boom");
                         return &out.m;
                       };
                       return brevane::signal_object(1, 1, std::move(h));
                     }};
  headless::ObjectId id = headless::create_with(c, {});
  headless::send_inlet(id, 0.5);  // the main signal inlet's value, as in Pd
  // The same number wrapped in a list is a message, not a signal value, so it does reach the
  // handler.
  headless::send_inlet(id, brevane::list({0.5}));
  EXPECT_EQ(got, (std::vector<Value>{brevane::list({0.5})}));
  brevane::Buffer in(1, 4);
  EXPECT_EQ(headless::run_block(id, in.m), &out.m);
  EXPECT_EQ(headless::run_block(id, in.m), nullptr);
  EXPECT_EQ(headless::run_block(id, in.m), nullptr);  // silent from then on
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: brevane: DSP block failed; output is silent"}));
}

TEST(Headless, CreationsFailAsInPd) {
  headless::reset();
  brevane::Creator two{2, [](const brevane::List&) -> std::optional<brevane::Object> {
                         return brevane::control_object({[](const Value&) { return Reply(); }, {}});
                       }};
  brevane::Creator inert{brevane::Creator::varargs, [](const brevane::List&) -> std::optional<brevane::Object> {
                           // Binds a name before answering with the inert handler, so the test can
                           // check that a failed creation takes its bindings back.
                           brevane::pd_receive("x");
                           return brevane::control_object(brevane::inert());
                         }};
  EXPECT_EQ(headless::create_with(two, {1}), headless::no_object);
  EXPECT_EQ(headless::create_with(inert, {}), headless::no_object);
  EXPECT_TRUE(headless::listeners("x").empty());
  // Only the wrong argument count writes a line; the inert creation fails without one.
  EXPECT_EQ(headless::line_texts(), (std::vector<std::string>{"E: brevane: 2 creation arguments expected, 1 given"}));
}

TEST(Headless, ABlockHandlersSendsGoOutInOrderOnceItReturns) {
  headless::reset();
  std::vector<std::string> order;
  brevane::Buffer out(1, 4);
  brevane::Creator c{0, [&](const brevane::List&) -> std::optional<brevane::Object> {
                       brevane::pd_receive("meter");
                       brevane::Handler h;
                       h.on_message = [&](const Value& m) {
                         order.push_back(brevane::to_string(m));
                         return Reply();
                       };
                       h.on_block = [&](const brevane::Matrix&) -> const brevane::Matrix* {
                         // The object listens on the name it sends to, so immediate delivery would
                         // put the meter entries ahead of "block done". Passing through a 32-bit
                         // float turns 0.1 into 0.10000000149011612, and the integers of the list
                         // below come back as 1.0 and 2.0.
                         brevane::pd_send("meter", 0.1);
                         brevane::pd_send("meter", brevane::list({1, 2}));
                         order.push_back("block done");
                         return &out.m;
                       };
                       return brevane::signal_object(1, 1, std::move(h));
                     }};
  headless::ObjectId id = headless::create_with(c, {});
  brevane::Buffer in(1, 4);
  headless::run_block(id, in.m);
  EXPECT_EQ(order, (std::vector<std::string>{"block done", "meter(0.10000000149011612)", "meter(1.0, 2.0)"}));
}
