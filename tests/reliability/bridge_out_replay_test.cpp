// The real bridge's outgoing conversions over the committed inputs of their fuzz harness. The
// harness stands in for Pd's message calls, so it has a test binary of its own.
#include <gtest/gtest.h>

#include "replay.h"

#include "../../fuzz/support/data_provider.h"
#ifdef VEXMOR_HAVE_DATA_PROVIDER
#define LLVMFuzzerTestOneInput replay_bridge_out
#include "../../fuzz/bridge_out_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(FuzzReplay, BridgeOutInputsPass) { replay::committed_inputs("bridge_out", replay_bridge_out); }
#else
TEST(FuzzReplay, BridgeOutInputsPass) { GTEST_SKIP() << "no FuzzedDataProvider.h"; }
#endif
