// The bridge contract on the headless bridge: every row of contract.h, one test each. The same
// rows run in real Pd (tests/pd/contract_bridge.pd); a row the real bridge gets wrong is still
// checked here, with its sound result.
#include "support/contract.h"

#include <gtest/gtest.h>

#include "support/headless.h"

namespace {

class Contract : public ::testing::TestWithParam<int> {};

TEST_P(Contract, RowAgrees) {
  const int k = GetParam();
  const contract::Row& row = contract::rows()[k];
  headless::reset();
  // The class is registered as a library does, so console lines carry its name.
  const brevane::Services* s = brevane::services();
  brevane::ModuleHandle module = s->new_module();
  s->define(module, "probe_contract", brevane::Creator{brevane::Creator::varargs, contract::create});
  s->define(module, brevane::creator_name("probe_contract~"),
            brevane::Creator{brevane::Creator::varargs, contract::create_signal});
  ASSERT_TRUE(s->register_class("probe_contract", module, "faust/faust.pd"));
  ASSERT_TRUE(s->register_class("probe_contract~", module, "faust/faust.pd"));
  auto make = [](const brevane::List& args) { headless::create("probe_contract", args); };

  headless::ObjectId emitter = headless::create("probe_contract", {brevane::name("emitter")});
  headless::ObjectId sink = headless::create("probe_contract", {brevane::name("sink")});
  headless::connect(emitter, sink);
  headless::ObjectId signal_emitter =
      headless::create("probe_contract", {brevane::name("emitter"), brevane::name("ct-emit~")});
  headless::connect(signal_emitter, headless::create("probe_contract~", {}));
  make({brevane::name("listener"), brevane::name("in"), brevane::name("ct-in")});
  ASSERT_TRUE(headless::lines().empty()) << headless::dump_lines();

  std::vector<brevane::Value> got;
  if (contract::start(k, make, got)) {
    headless::advance(1000);
    got = contract::delivered(k);
  }
  EXPECT_EQ(contract::verdict(k, got), "") << row.id;
  EXPECT_EQ(headless::line_texts(), row.lines) << row.id;
}

INSTANTIATE_TEST_SUITE_P(Rows, Contract, ::testing::Range(0, static_cast<int>(contract::rows().size())),
                         [](const ::testing::TestParamInfo<int>& info) { return contract::rows()[info.param].id; });

}  // namespace
