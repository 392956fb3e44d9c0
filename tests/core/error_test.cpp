/*
 * Checks how raised errors end up as console lines and inert results. The error call prints its
 * text and hands back an inert handler, while the two guards run a callable and stop whatever it
 * throws from going further. The headless console is reset before each scenario, because lines
 * pile up and are compared as a complete list.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/headless.h"

using headless::Line;

namespace {

brevane::Object live_object() {
  // The handler ignores its input and replies 1.0; it only has to be something other than inert.
  return brevane::control_object({[](const brevane::Value&) { return brevane::Reply(brevane::Value(1.0)); }, {}});
}

}  // namespace

TEST(Error, PrintsTheTextAsOneErrorLineAndGivesTheInertHandler) {
  headless::reset();
  EXPECT_TRUE(brevane::is_inert(vexmor::error("fdsp~: bad channel")));
  // An empty text gives the inert handler too but adds no line, so one line is expected below.
  EXPECT_TRUE(brevane::is_inert(vexmor::error("")));
  EXPECT_EQ(headless::lines(), (std::vector<Line>{{true, "fdsp~: bad channel"}}));
}

TEST(Error, GuardedCreationKeepsTheObjectWhenNothingIsRaised) {
  headless::reset();
  brevane::Object o = vexmor::guarded(live_object);
  EXPECT_FALSE(brevane::is_inert(o.handler));
  EXPECT_TRUE(headless::lines().empty());
}

TEST(Error, GuardedCreationTurnsEveryRaiseIntoAnInertObject) {
  struct Case {
    void (*raise)();
    std::vector<Line> lines;
  } cases[] = {
      {[] { throw vexmor::failure{"midiseq: no file"}; }, {{true, "midiseq: no file"}}},
      {[] { throw vexmor::failure{""}; }, {}},
      {[] { throw std::runtime_error("not for the console"); }, {}},
      {[] { throw 42; }, {}},
  };
  for (const Case& c : cases) {
    headless::reset();
    brevane::Object o = vexmor::guarded([&] {
      // This throws in each row, so the return after it is not reached and only gives the lambda
      // its result type.
      c.raise();
      return live_object();
    });
    EXPECT_TRUE(brevane::is_inert(o.handler));
    EXPECT_FALSE(o.signal);
    EXPECT_EQ(headless::lines(), c.lines) << headless::dump_lines();
  }
}

TEST(Error, GuardedReloadPrintsOnceAndTellsWhetherItFinished) {
  headless::reset();
  EXPECT_TRUE(vexmor::guarded_reload([] {}));
  EXPECT_FALSE(vexmor::guarded_reload([] { throw vexmor::failure{"fdsp~: error loading 'x'"}; }));
  EXPECT_FALSE(vexmor::guarded_reload([] { throw std::bad_alloc(); }));
  EXPECT_EQ(headless::lines(), (std::vector<Line>{{true, "fdsp~: error loading 'x'"}}));
}
