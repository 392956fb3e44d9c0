/*
 * Loads the library into a headless host and checks what that leaves behind: console lines,
 * registered classes, global settings, the crossfade DSP and the working directory. A scenario
 * resets the host, sets the condition it needs and only then loads, since start-up reads the
 * host's values at that moment. The settings and the working directory belong to the whole
 * process, so they outlast a single test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/headless.h"

namespace fs = std::filesystem;
using headless::Line;

namespace {

std::string cwd() {
  char buf[PATH_MAX];
  // getcwd returns null when it fails, for instance when the path does not fit the buffer; the
  // result is then an empty string.
  return getcwd(buf, sizeof buf) ? buf : "";
}

// An empty directory standing for a Pd library directory without our extra/faust.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/vexmor-startup-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// What a load without failures prints. The flag is false for ordinary output and true for error
// lines.
const std::vector<Line> loaded{{false, "vexmor 0.10"}, {false, "vexmor: registered with pd-brevane"}};

}  // namespace

TEST(Startup, PostsTheBannerThenRegistersTheFiveClassesInOrder) {
  headless::reset();
  // Taken before the load, so that the last check can tell whether loading put the same handle
  // back.
  brevane::ModuleHandle bridge_own = headless::current_module();
  headless::load_library();
  EXPECT_EQ(headless::lines(), loaded) << headless::dump_lines();
  std::vector<headless::Registration> want;
  for (const char* c : {"faust~", "fdsp~", "fsynth~", "midiseq", "oscseq"}) want.push_back({c, "faust/faust.pd"});
  EXPECT_EQ(headless::registrations(), want);
  EXPECT_EQ(headless::current_module(), bridge_own);  // the bridge's handle is current again
}

TEST(Startup, AClassThatFailsIsReportedAndTheOthersStillRegister) {
  headless::reset();
  // One failing class does not stop the loop over the others, but its error line takes the place
  // of the closing "registered" line.
  headless::set_fail_class("fdsp~");
  headless::load_library();
  EXPECT_EQ(headless::lines(),
            (std::vector<Line>{{false, "vexmor 0.10"}, {true, "vexmor: failed to register class fdsp~"}}))
      << headless::dump_lines();
  std::vector<std::string> registered;
  for (const auto& r : headless::registrations()) registered.push_back(r.class_name);
  EXPECT_EQ(registered, (std::vector<std::string>{"faust~", "fsynth~", "midiseq", "oscseq"}));
}

TEST(Startup, WithoutTheBridgeOnlyTheErrorLine) {
  headless::reset();
  headless::set_present(false);
  // No other load in these tests uses this rate, so not finding it in the settings afterwards
  // shows that start-up did not run.
  headless::set_pd_samplerate(22050);
  headless::load_library();
  EXPECT_EQ(headless::lines(), (std::vector<Line>{{true, "vexmor: pd-brevane not loaded"}}));
  EXPECT_TRUE(headless::registrations().empty());
  EXPECT_NE(vexmor::samplerate, 22050);  // no start-up either
}

TEST(Startup, NoModuleHandleMeansNoBannerAndNoClasses) {
  headless::reset();
  headless::set_fail_module(true);
  headless::load_library();
  EXPECT_EQ(headless::lines(), (std::vector<Line>{{true, "vexmor: failed to load module"}}));
  EXPECT_TRUE(headless::registrations().empty());
}

TEST(Startup, SampleRateAndBlockSizeFallBackWhenNotAboveZero) {
  // The rate loses its fraction before it is tested: 44100.9 becomes 44100, while 0.5 becomes 0
  // and falls back to 48000. Infinity and NaN fall back as well. The block size is judged
  // separately, so a bad rate leaves a block size of 64 alone.
  struct Case {
    float sr;
    int blk;
    int samplerate, blocksize;
  } cases[] = {
      {0.0f, 0, 48000, 10},     {-1.0f, -64, 48000, 10}, {44100.0f, 64, 44100, 64},
      {44100.9f, 1, 44100, 1},  {96000.0f, 128, 96000, 128},
      {0.5f, 64, 48000, 64},  // drops to 0 once its fraction is gone
      {std::numeric_limits<float>::infinity(), 64, 48000, 64},
      {std::numeric_limits<float>::quiet_NaN(), 64, 48000, 64},
  };
  for (const Case& c : cases) {
    headless::reset();
    headless::set_pd_samplerate(c.sr);
    headless::set_pd_blocksize(c.blk);
    headless::load_library();
    EXPECT_EQ(vexmor::samplerate, c.samplerate) << c.sr;
    EXPECT_EQ(vexmor::blocksize, c.blocksize) << c.blk;
  }
}

TEST(Startup, FixesTheOtherSettings) {
  headless::reset();
  headless::load_library();
  EXPECT_EQ(vexmor::synthdir, "dsp");
  EXPECT_EQ(vexmor::update_time, 40);
  EXPECT_EQ(vexmor::delay_time, 250);
  EXPECT_EQ(vexmor::fn1, 10);
  EXPECT_EQ(vexmor::fn2, 10);
  EXPECT_TRUE(vexmor::slider_nums_flag);
  EXPECT_FALSE(vexmor::fake_buttons_flag);
}

TEST(Startup, WithoutExtraFaustTheLibraryLoadsWithoutTheCrossfade) {
  TempDir lib;
  const std::string before = cwd();
  // Three ways to have no usable directory: no name, a real directory without extra/faust, and a
  // path that does not exist. In each case the load counts as successful, prints its usual lines
  // and leaves the working directory as it was.
  for (const std::string& libdir : {std::string(), lib.path, lib.path + "/missing"}) {
    headless::reset();
    headless::set_libdir(libdir);
    headless::load_library();
    EXPECT_EQ(headless::lines(), loaded) << libdir;
    EXPECT_FALSE(vexmor::xfade) << libdir;
    EXPECT_EQ(cwd(), before) << libdir;
  }
}

TEST(Startup, LoadsTheCrossfadeFromExtraFaustAndComesBack) {
  // Without the staged file the load would carry on silently without a crossfade, so stopping here
  // gives the clearer message.
  ASSERT_TRUE(fs::exists(VEXMOR_EXTRA_DIR "/lib/xfade.so")) << "the build stages the crossfade DSP";
  const std::string before = cwd();
  headless::reset();
  // A host rate of 0 makes start-up use its fallback rate, and the crossfade has to load even
  // then.
  headless::set_pd_samplerate(0);
  headless::set_libdir(VEXMOR_STAGE_DIR);
  headless::load_library();
  EXPECT_EQ(headless::lines(), loaded) << headless::dump_lines();
  ASSERT_TRUE(vexmor::xfade);
  faust::Info info = vexmor::faust_info(vexmor::xfade);
  EXPECT_EQ(info.inputs, 2);
  EXPECT_EQ(info.outputs, 1);
  EXPECT_EQ(cwd(), before);
}

TEST(Startup, WhenTheLibraryDirectoryFailsTheStartUpRunsInTheWorkingDirectory) {
  const std::string before = cwd();
  // Moves the process to where lib/xfade.so lies. The library directory set below has no
  // extra/faust, so start-up stays in this directory and finds the crossfade from here.
  ASSERT_EQ(chdir(VEXMOR_EXTRA_DIR), 0);
  TempDir lib;
  headless::reset();
  headless::set_libdir(lib.path);
  headless::load_library();
  // The outcome is stored now and tested only after the old directory is restored. The check in
  // between does not end the test on failure, so later tests are not left in the wrong directory.
  const bool found_here = static_cast<bool>(vexmor::xfade);
  // getcwd reports a path with symbolic links resolved, so the expected one is resolved too.
  EXPECT_EQ(cwd(), fs::canonical(VEXMOR_EXTRA_DIR).string());
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_TRUE(found_here);  // the working directory holds lib/xfade
}
