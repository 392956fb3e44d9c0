// The fuzz harnesses over their committed corpora, in the normal and the sanitize builds: the
// seeds, and every reproducer of a fault once found, keep passing without clang or libFuzzer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "replay.h"

#include "../../fuzz/support/data_provider.h"
#ifdef VEXMOR_HAVE_DATA_PROVIDER

// Everything the harnesses include, first: inside the namespaces below only their own code is left.
#include "../../fuzz/support/gen.h"
#include "../../fuzz/support/smf.h"
#include "../../fuzz/support/special_file.h"
#include "../../fuzz/support/world.h"
#include "bridge/midifile.h"
#include "core/error.h"
#include "core/settings.h"
#include "panel/panel.h"
#include "seq/midiseq_convert.h"
#include "seq/osc_file.h"
#include "support/headless.h"

// Each harness in its own namespace, its entry point renamed.
#define LLVMFuzzerTestOneInput replay_midifile
namespace replay::midifile_h {
#include "../../fuzz/midifile_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_osc_file
namespace replay::osc_file_h {
#include "../../fuzz/osc_file_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_make_gui
namespace replay::make_gui_h {
#include "../../fuzz/make_gui_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_hosts
namespace replay::hosts_h {
#include "../../fuzz/hosts_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_midiseq
namespace replay::midiseq_h {
#include "../../fuzz/midiseq_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_oscseq
namespace replay::oscseq_h {
#include "../../fuzz/oscseq_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_patch
namespace replay::patch_h {
#include "../../fuzz/patch_fuzz.cpp"
}
#undef LLVMFuzzerTestOneInput
#endif

namespace {

#ifdef VEXMOR_HAVE_DATA_PROVIDER
struct Target {
  const char* name;
  replay::Harness run;
};

const Target targets[] = {
    {"midifile", replay::midifile_h::replay_midifile}, {"osc_file", replay::osc_file_h::replay_osc_file},
    {"make_gui", replay::make_gui_h::replay_make_gui}, {"hosts", replay::hosts_h::replay_hosts},
    {"midiseq", replay::midiseq_h::replay_midiseq},    {"oscseq", replay::oscseq_h::replay_oscseq},
    {"patch", replay::patch_h::replay_patch},
};

TEST(FuzzReplay, EveryCommittedInputPasses) {
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    replay::committed_inputs(t.name, t.run);
  }
}
#else
TEST(FuzzReplay, EveryCommittedInputPasses) { GTEST_SKIP() << "no FuzzedDataProvider.h"; }
#endif

}  // namespace
