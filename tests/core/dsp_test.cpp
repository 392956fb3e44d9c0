// DSP instances, the module loader and the UI description accessors.
#include "core/dsp.h"

#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "support/alloc_count.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using faust::Item;
using faust::Kind;
using faust::Metadata;
using vexmor::faust_t;

const std::string module_dir = VEXMOR_TEST_MODULE_DIR;
// The path carries no extension unless the name does, so most tests also go through the loader's
// search for one.
std::string module(const std::string& name) { return module_dir + "/" + name; }

// Looks at direct children only. The pointer refers into g.items, so g must outlive it; null when
// no label matches.
const Item* child(const Item& g, const std::string& label) {
  for (const auto& it : g.items)
    if (it.label == label) return &it;
  return nullptr;
}

// Expects the flat list from pcontrols, where each label is a full path, and compares the whole
// path.
const Item* find_path(const std::vector<Item>& cs, const std::string& path) {
  for (const auto& c : cs)
    if (c.label == path) return &c;
  return nullptr;
}

// The module copies the dynamic loader holds now (the loader runs private copies).
int loaded_copies() {
  int n = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* count) {
        // The lambda captures nothing so that it converts to a C callback; the counter travels
        // through the void pointer. Returning 0 keeps the iteration going, as another value would
        // end it.
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/vexmor-")) ++*static_cast<int*>(count);
        return 0;
      },
      &n);
  return n;
}

// A rows x cols view inside a wider buffer: rows lie `stride` samples apart, after `offset`.
struct Strided {
  // Must stay declared before m, whose initializer takes store.data(). A copied Strided would
  // still view the storage of the one it was copied from.
  std::vector<double> store;
  brevane::Matrix m;
  Strided(int rows, int cols, int stride, int offset, double fill)
      : store(static_cast<std::size_t>(offset + rows * stride), fill),
        m{store.data() + offset, rows, cols, stride} {}
};

// Searches by plain label, not by path, and takes the first match. A missing label gives a
// reference with a null zone, which is why several tests assert on the zone before using it.
faust::ControlRef ref_of(const faust_t& d, const std::string& label) {
  for (const auto& [l, r] : control_map(controls(vexmor::faust_info(d).ui)))
    if (l == label) return r;
  return {};
}

TEST(Loader, UITesterReportsItsWholeDescription) {
  faust_t d = vexmor::faust_init(module("UITester"), 48000);
  ASSERT_TRUE(d);
  const faust::Info info = vexmor::faust_info(d);
  EXPECT_EQ(info.inputs, 6);    // one per bar graph
  EXPECT_EQ(info.outputs, 34);  // one per control

  const Item& top = info.ui;
  EXPECT_EQ(top.kind, Kind::tgroup);
  EXPECT_EQ(top.label, "grp 1");
  std::vector<std::string> groups;
  for (const auto& g : top.items) groups.push_back(g.label);
  // Comparing whole vectors fixes the order of the groups as well as their names.
  EXPECT_EQ(groups, (std::vector<std::string>{"hmisc", "knobs", "sliders", "vbox", "vmisc"}));

  const Item* vbox = child(top, "vbox");
  ASSERT_NE(vbox, nullptr);
  EXPECT_EQ(vbox->kind, Kind::vgroup);
  ASSERT_EQ(vbox->items.size(), 3u);
  EXPECT_EQ(vbox->items[0].kind, Kind::checkbox);
  EXPECT_EQ(vbox->items[0].label, "check1");
  const Item& knob0 = vbox->items[2];
  EXPECT_EQ(knob0.kind, Kind::nentry);
  EXPECT_EQ(knob0.label, "knob0");  // the [style:knob] part is metadata, not label
  EXPECT_EQ(knob0.meta, (Metadata{{"style", "knob"}}));
  // The four arguments are initial value, minimum, maximum and step, in that order.
  EXPECT_EQ(control_args(knob0).n, 4);
  EXPECT_DOUBLE_EQ(control_args(knob0)[0], 60);
  EXPECT_DOUBLE_EQ(control_args(knob0)[1], 0);
  EXPECT_DOUBLE_EQ(control_args(knob0)[2], 127);
  EXPECT_DOUBLE_EQ(control_args(knob0)[3], 0.1);
  EXPECT_EQ(child(top, "sliders")->kind, Kind::hgroup);

  // Flattens the tree, so the groups are gone and what remains is the controls and bar graphs,
  // each with its path as label.
  const std::vector<Item> cs = pcontrols(top);
  EXPECT_EQ(cs.size(), 34u);
  int kinds[10] = {};
  for (const auto& c : cs) {
    ++kinds[static_cast<int>(c.kind)];
    // Each control must point at a live parameter, and a double-precision module must not mark it
    // as single.
    EXPECT_NE(c.ref.zone, nullptr) << c.label;
    EXPECT_FALSE(c.ref.single) << c.label;
  }
  for (Kind k : {Kind::button, Kind::checkbox, Kind::vslider, Kind::hslider, Kind::nentry, Kind::vbargraph,
                 Kind::hbargraph})
    EXPECT_GT(kinds[static_cast<int>(k)], 0) << faust::kind_name(k);

  // The path joins the labels of all enclosing groups with slashes and keeps the spaces inside a
  // label.
  const Item* v10 = find_path(cs, "grp 1/vmisc/sub box 1/small box 3/vslider10");
  ASSERT_NE(v10, nullptr);
  EXPECT_EQ(v10->kind, Kind::vslider);
  EXPECT_EQ(v10->meta, (Metadata{{"unit", "m"}}));
  const Item* vbar1 = find_path(cs, "grp 1/vmisc/small box 1/vbar1");
  ASSERT_NE(vbar1, nullptr);
  EXPECT_EQ(vbar1->kind, Kind::vbargraph);
  EXPECT_EQ(control_args(*vbar1).n, 2);
  EXPECT_DOUBLE_EQ(control_args(*vbar1)[0], 0);
  EXPECT_DOUBLE_EQ(control_args(*vbar1)[1], 127);
  const Item* hbar = find_path(cs, "grp 1/hmisc/hbar");
  ASSERT_NE(hbar, nullptr);
  EXPECT_EQ(hbar->kind, Kind::hbargraph);
  const Item* hs = find_path(cs, "grp 1/vmisc/hslider");
  ASSERT_NE(hs, nullptr);
  EXPECT_EQ(hs->kind, Kind::hslider);
  EXPECT_EQ(hs->meta, (Metadata{{"unit", "Hz"}}));
  // Nothing has been written to this instance yet, so the value read is the one set at
  // initialization.
  EXPECT_DOUBLE_EQ(get_control(hs->ref), 60);
  const Item* btn = find_path(cs, "grp 1/hmisc/button");
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(btn->kind, Kind::button);
  EXPECT_EQ(control_args(*btn).n, 0);

  // The module's declare statements, in the module's order.
  std::vector<std::pair<std::string, std::string>> wanted = {{"author", "O. Guillerminet"},
                                                             {"copyright", "(c) O. Guillerminet 2012"},
                                                             {"license", "BSD"},
                                                             {"name", "UITester"},
                                                             {"version", "1.0"}};
  std::size_t next = 0;
  for (const auto& kv : vexmor::faust_meta(d))
    if (next < wanted.size() && kv == wanted[next]) ++next;
  EXPECT_EQ(next, wanted.size());
}

TEST(Loader, ReportsGroupAndControlMetadata) {
  faust_t d = vexmor::faust_init(module("meter"), 48000);
  ASSERT_TRUE(d);
  const Item ui = vexmor::faust_info(d).ui;
  EXPECT_EQ(ui.kind, Kind::hgroup);
  EXPECT_EQ(ui.label, "meter");
  EXPECT_EQ(ui.meta, (Metadata{{"tooltip", "level meter"}}));
  const auto metas = control_metamap(pcontrols(ui));
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_EQ(metas[0].first, "meter/level");
  EXPECT_EQ(metas[0].second, (Metadata{{"osc", "/level"}}));
  EXPECT_EQ(metas[1].first, "meter/peak");
  // A control without metadata keeps its place with an empty list instead of being left out.
  EXPECT_TRUE(metas[1].second.empty());

  faust_t organ = vexmor::faust_init(module("organ"), 48000);
  ASSERT_TRUE(organ);
  bool nvoices = false;
  // Metadata values are text, hence the comparison with "8"; the entry may stand anywhere in the
  // list.
  for (const auto& [k, v] : vexmor::faust_meta(organ)) nvoices |= k == "nvoices" && v == "8";
  EXPECT_TRUE(nvoices);
}

TEST(Loader, UnlabelledGroupHasEmptyLabel) {
  // Faust calls an unlabelled group "0x00"; paths must leave it out.
  const std::string dir = fs::temp_directory_path() / ("vexmor_dsp_test_" + std::to_string(getpid()));
  // The process id in the name keeps test processes running at the same time apart.
  fs::create_directories(dir);
  {
    FILE* f = std::fopen((dir + "/anon.dsp").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("process = vgroup(\"organ\", hgroup(\"\", button(\"gate\")));\n", f);
    std::fclose(f);
  }
  // Compiles the source with the project's own script, so this test needs bash and a working Faust
  // compiler. The single quotes keep paths with spaces in one piece.
  const std::string cmd = "bash '" VEXMOR_SOURCE_DIR "/platform/faust/faust2vexmor' -o '" + dir + "' '" + dir +
                          "/anon.dsp'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  {
    faust_t d = vexmor::faust_init(dir + "/anon", 48000);
    ASSERT_TRUE(d);
    const Item ui = vexmor::faust_info(d).ui;
    ASSERT_EQ(ui.items.size(), 1u);
    // The unlabelled group stays in the tree as a node; only the path built below skips it, giving
    // "organ/gate" without a double slash.
    EXPECT_EQ(ui.items[0].kind, Kind::hgroup);
    EXPECT_EQ(ui.items[0].label, "");
    ASSERT_EQ(pcontrols(ui).size(), 1u);
    EXPECT_EQ(pcontrols(ui)[0].label, "organ/gate");
  }
  fs::remove_all(dir);
}

TEST(Loader, ComputesOverStridedViews) {
  faust_t d = vexmor::faust_init(module("gain"), 48000);
  ASSERT_TRUE(d);
  const faust::ControlRef g = ref_of(d, "gain");
  ASSERT_NE(g.zone, nullptr);
  EXPECT_DOUBLE_EQ(get_control(g), 0.5);
  // A value other than the default shows that compute reads the parameter at each call.
  put_control(g, 0.37);

  constexpr int n = 16;
  // Input and output differ in both stride and offset, so mixing up the two views, or taking a
  // view for contiguous storage, changes the result.
  Strided in(1, n, 3 * n, 5, -1.0);
  Strided out(1, n, 2 * n + 7, 3, 99.0);
  for (int i = 0; i < n; ++i) in.m.row(0)[i] = std::sin(0.3 * i) + 0.1 * i;
  vexmor::faust_compute(d, in.m, out.m);
  // Exact equality is meant: the module is expected to do the same single double multiplication.
  for (int i = 0; i < n; ++i) EXPECT_EQ(out.m.row(0)[i], in.m.row(0)[i] * 0.37) << i;
  // Nothing outside the output view is touched.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.store[i], 99.0);
  // The view covers samples 3 to 18 of 42 (offset 3 plus one stride of 39); the rest must keep its
  // fill value.
  for (std::size_t i = 3 + n; i < out.store.size(); ++i) EXPECT_EQ(out.store[i], 99.0) << i;

  // One-column blocks run one sample.
  Strided one_in(1, 1, 4, 0, 2.0), one_out(1, 1, 4, 0, 0.0);
  vexmor::faust_compute(d, one_in.m, one_out.m);
  EXPECT_EQ(one_out.m.row(0)[0], 2.0 * 0.37);
}

TEST(Loader, ComputesRowsOfAWiderMatrix) {
  // The crossfade: two input rows out of a 3-row matrix, output into row 1 of another.
  faust_t x = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", 48000);
  ASSERT_TRUE(x);
  const faust::Info info = vexmor::faust_info(x);
  EXPECT_EQ(info.inputs, 2);
  EXPECT_EQ(info.outputs, 1);
  const faust::ControlRef sw = ref_of(x, "switch");
  ASSERT_NE(sw.zone, nullptr);
  // At 0 the crossfade passes its first input row, the processed one.
  EXPECT_EQ(get_control(sw), 0.0);

  constexpr int n = 64;
  brevane::Buffer in(3, n), out(2, n);
  for (int i = 0; i < n; ++i) {
    in.m.row(0)[i] = 7;  // not part of the view
    in.m.row(1)[i] = 0;  // processed
    in.m.row(2)[i] = 1;  // unprocessed
  }
  // Starts at row 1 of `in`, so the module's two inputs are rows 1 and 2; a 7 in the output would
  // mean that row 0 was read.
  const brevane::Matrix in_view{in.m.row(1), 2, n, n};
  const brevane::Matrix out_view{out.m.row(1), 1, n, n};
  vexmor::faust_compute(x, in_view, out_view);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out_view.row(0)[i], 0.0) << i;
  for (int i = 0; i < n; ++i) EXPECT_EQ(out.m.row(0)[i], 0.0) << i;
}

TEST(Loader, FollowsTheMatricesItIsGivenFromBlockToBlock) {
  // The crossfade fully on its unprocessed input: the output is the view's second row. The
  // same instance then gets a view at the same address with another stride, and another output.
  faust_t x = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", 48000);
  ASSERT_TRUE(x);
  put_control(ref_of(x, "switch"), 1.0);
  constexpr int n = 64;
  brevane::Buffer in(3, n), a(1, n), b(1, n);
  for (int r = 0; r < 3; ++r) std::fill_n(in.m.row(r), n, r + 1.0);
  // Rows hold 1, 2 and 3. Both views start at row 0, but the second row of near is row 1 (value
  // 2), while the doubled stride makes it row 2 (value 3) for far.
  const brevane::Matrix near{in.m.data, 2, n, n}, far{in.m.data, 2, n, 2 * n};
  // 40 blocks of 64 are 2560 samples, more than the 1440 of the ramp, so from here on the output
  // equals the second input row exactly.
  for (int k = 0; k < 40; ++k) vexmor::faust_compute(x, near, a.m);  // past the 30 ms ramp
  for (int i = 0; i < n; ++i) ASSERT_EQ(a.m.row(0)[i], 2.0) << i;
  // Only the stride differs from the previous call, so row pointers remembered by data address
  // alone would still give 2.
  vexmor::faust_compute(x, far, a.m);
  for (int i = 0; i < n; ++i) EXPECT_EQ(a.m.row(0)[i], 3.0) << i;
  vexmor::faust_compute(x, near, b.m);
  for (int i = 0; i < n; ++i) EXPECT_EQ(b.m.row(0)[i], 2.0) << i;
  for (int i = 0; i < n; ++i) EXPECT_EQ(a.m.row(0)[i], 3.0) << i;  // the old output is left alone
}

TEST(Crossfade, RampsLinearlyInThirtyMilliseconds) {
  faust_t x = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", 48000);
  ASSERT_TRUE(x);
  constexpr int n = 2000;  // more than the 1440-sample ramp
  brevane::Buffer in(2, n), out(1, n);
  for (int i = 0; i < n; ++i) in.m.row(1)[i] = 1.0;  // processed 0, unprocessed 1
  put_control(ref_of(x, "switch"), 1.0);
  vexmor::faust_compute(x, in.m, out.m);
  const double* y = out.m.row(0);
  // 30 ms at 48000 Hz are 1440 samples, so each one moves the mix by 1/1440.
  const double step = 1.0 / 1440;
  // The first sample already holds one step. The check stops at 1429 and the next begins at 1441,
  // which leaves room for rounding where the ramp ends.
  for (int i = 0; i < 1430; ++i) EXPECT_NEAR(y[i], (i + 1) * step, 1e-9) << i;
  for (int i = 1441; i < n; ++i) EXPECT_EQ(y[i], 1.0) << i;

  // And back: the bypass switched off ramps down again, no jump larger than one step.
  put_control(ref_of(x, "switch"), 0.0);
  vexmor::faust_compute(x, in.m, out.m);
  // The first block ended at 1.0, so this also checks the seam between the two calls. y still
  // points at the same output row, now overwritten.
  double prev = 1.0;
  for (int i = 0; i < n; ++i) {
    EXPECT_LE(std::abs(y[i] - prev), step + 1e-12) << i;
    prev = y[i];
  }
  // 2000 samples outlast the ramp, so the output must reach exactly 0 and not merely come close.
  EXPECT_EQ(y[n - 1], 0.0);
}

TEST(Loader, CloneHasItsOwnControlsAndOutlivesTheOriginal) {
  faust_t a = vexmor::faust_init(module("gain"), 44100);
  ASSERT_TRUE(a);
  faust_t b = vexmor::faust_clone(a);
  ASSERT_TRUE(b);
  const faust::ControlRef ga = ref_of(a, "gain"), gb = ref_of(b, "gain");
  // Separate zones are the precondition for the rest: each write below must leave the other
  // instance's value alone.
  EXPECT_NE(ga.zone, gb.zone);
  put_control(gb, 0.25);
  EXPECT_DOUBLE_EQ(get_control(ga), 0.5);
  put_control(ga, 0.75);
  EXPECT_DOUBLE_EQ(get_control(gb), 0.25);

  // Counted while both instances live, so that the exit of the original can be seen to unload
  // nothing.
  const int copies = loaded_copies();
  vexmor::faust_exit(a);
  EXPECT_EQ(loaded_copies(), copies);  // the clone still needs the module's code
  brevane::Buffer in(1, 8), out(1, 8);
  for (int i = 0; i < 8; ++i) in.m.row(0)[i] = i;
  vexmor::faust_compute(b, in.m, out.m);
  // The factor is the clone's own 0.25, not the 0.75 last written to the original.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.m.row(0)[i], i * 0.25);

  // Cloning an empty instance gives an empty one.
  EXPECT_FALSE(vexmor::faust_clone(faust_t{}));
}

TEST(Loader, ExitTwiceReleasesOnceAndUnloadsWithTheLastInstance) {
  // The counters cover the whole process, so the checks compare with these starting values instead
  // of fixed numbers.
  const int live = faust::live_instances();
  const int libs = faust::loaded_modules();
  const int copies = loaded_copies();
  {
    faust_t a = vexmor::faust_init(module("organ"), 48000);
    faust_t b = vexmor::faust_init(module("organ"), 48000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(faust::live_instances(), live + 2);
    EXPECT_EQ(faust::loaded_modules(), libs + 1);  // one load per build
    EXPECT_EQ(loaded_copies(), copies + 1);
    vexmor::faust_exit(a);
    // Exit empties the handle, which is what makes the second call below harmless to the count.
    EXPECT_FALSE(a);
    EXPECT_EQ(faust::live_instances(), live + 1);
    vexmor::faust_exit(a);
    EXPECT_EQ(faust::live_instances(), live + 1);
    EXPECT_EQ(loaded_copies(), copies + 1);
    // A move hands the instance over, so the count stays the same and b has nothing left to
    // release.
    faust_t c = std::move(b);
    EXPECT_EQ(faust::live_instances(), live + 1);
  }  // c goes here; a, already released, releases nothing further
  EXPECT_EQ(faust::live_instances(), live);
  EXPECT_EQ(faust::loaded_modules(), libs);
  EXPECT_EQ(loaded_copies(), copies);
}

TEST(Loader, MoveAssignmentReleasesTheOldInstance) {
  const int live = faust::live_instances();
  faust_t a = vexmor::faust_init(module("gain"), 48000);
  // The gain instance held so far must be released by the assignment; otherwise the count would be
  // live + 2.
  a = vexmor::faust_init(module("meter"), 48000);
  EXPECT_EQ(faust::live_instances(), live + 1);
  EXPECT_EQ(vexmor::faust_info(a).ui.label, "meter");
}

TEST(Loader, FailedLoadsGiveNoInstanceAndPrintNothing) {
  const int live = faust::live_instances();
  const int libs = faust::loaded_modules();
  const int copies = loaded_copies();
  // Covers missing files with and without an extension, files that exist but must be refused, a
  // directory and the empty path.
  for (const std::string& path : {module("no-such-module"), module("no-such-module.so"), module("nomodule"),
                                 module("badversion"), module("foreign"), module("gain.dsp.missing"), std::string(module_dir),
                                 std::string()}) {
    // The capture surrounds the load alone, and both streams are read back before the first
    // expectation can print.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    faust_t d = vexmor::faust_init(path, 48000);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(d) << path;
    EXPECT_EQ(out, "") << path;
    EXPECT_EQ(err, "") << path;
    // dlerror reports and clears the last pending error. Null means the loader has consumed its
    // own, so a later caller does not get a message about this failure.
    EXPECT_EQ(dlerror(), nullptr) << path;
  }
  EXPECT_EQ(faust::live_instances(), live);
  EXPECT_EQ(faust::loaded_modules(), libs);
  EXPECT_EQ(loaded_copies(), copies);
}

// A scratch directory with copies of modules under one name and several extensions.
struct ModuleDir : testing::Test {
  std::string dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vexmor_ext_" + std::to_string(getpid()));
    // Removes what an interrupted run with the same process id may have left, since copy_file
    // fails when the target exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Three modules with different top labels, so the label tells which of the files was loaded.
    fs::copy_file(module("gain.so"), dir + "/m.so");
    fs::copy_file(module("organ.so"), dir + "/m.dylib");
    fs::copy_file(module("meter.so"), dir + "/m.dll");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The instance ends with the call, so no module stays in use between the steps of a test;
  // "(none)" stands for a failed load.
  static std::string top_label(const std::string& path) {
    faust_t d = vexmor::faust_init(path, 48000);
    return d ? vexmor::faust_info(d).ui.label : "(none)";
  }
};

TEST_F(ModuleDir, TriesSoThenDylibThenDll) {
  EXPECT_EQ(top_label(dir + "/m"), "gain");
  EXPECT_EQ(top_label(dir + "/m.dll"), "meter");  // an extension is taken as given
  // Each removal uncovers the next extension in the search order: organ from .dylib, then meter
  // from .dll.
  fs::remove(dir + "/m.so");
  EXPECT_EQ(top_label(dir + "/m"), "organ");
  fs::remove(dir + "/m.dylib");
  EXPECT_EQ(top_label(dir + "/m"), "meter");
  fs::remove(dir + "/m.dll");
  EXPECT_EQ(top_label(dir + "/m"), "(none)");
}

TEST_F(ModuleDir, RelativePathsResolveAgainstTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it is put back before the results are
  // compared.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  const std::string plain = top_label("m");  // no slash: must not search the library path
  const std::string dotted = top_label("./m.dylib");
  fs::create_directories("sub");
  fs::current_path("sub");
  // From inside "sub" the path leads back to m.so one level up.
  const std::string up = top_label("../m");
  fs::current_path(cwd);
  EXPECT_EQ(plain, "gain");
  EXPECT_EQ(dotted, "organ");
  EXPECT_EQ(up, "gain");
}

// The output of one sample of 1.0 through a one-in, one-out instance.
double unit_out(const faust_t& d) {
  brevane::Buffer in(1, 1), out(1, 1);
  in.m.row(0)[0] = 1.0;
  vexmor::faust_compute(d, in.m, out.m);
  return out.m.row(0)[0];
}

// A module file replaced under running instances (gain: 0.5 x input, meter: 1 x input):
// renamed over as a compiler does, or overwritten in place as cp does.
TEST(Loader, NewLoadsRunTheBuildOnDiskWhileOldInstancesKeepTheirs) {
  headless::temp_dir tmp;
  const std::string m = tmp.path() + "/m.so";
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "overwritten in place" : "renamed over");
    // The second round finds the file truncated by the first, so it has to be overwritten to start
    // from gain again.
    fs::copy_file(module("gain.so"), m, fs::copy_options::overwrite_existing);
    faust_t old = vexmor::faust_init(tmp.path() + "/m", 48000);
    // Two instances of one build share a module, so libs, taken below, already includes it and the
    // new build adds exactly one.
    faust_t same = vexmor::faust_init(tmp.path() + "/m", 48000);
    ASSERT_TRUE(old && same);
    const int libs = faust::loaded_modules();
    if (in_place) {
      // Writes into the existing file, which would change the code under the old instances if they
      // were mapped from it.
      fs::copy_file(module("meter.so"), m, fs::copy_options::overwrite_existing);
    } else {
      fs::copy_file(module("meter.so"), tmp.path() + "/new.so");
      // A rename puts a different file under the name; the content of the old one is not touched.
      fs::rename(tmp.path() + "/new.so", m);
    }
    faust_t fresh = vexmor::faust_init(tmp.path() + "/m", 48000);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(faust::loaded_modules(), libs + 1);
    EXPECT_EQ(vexmor::faust_info(fresh).ui.label, "meter");
    EXPECT_EQ(vexmor::faust_info(old).ui.label, "gain");
    faust_t clone = vexmor::faust_clone(old);
    EXPECT_EQ(vexmor::faust_info(clone).ui.label, "gain");  // a clone runs its original's build
    EXPECT_EQ(faust::loaded_modules(), libs + 1);
    EXPECT_EQ(unit_out(fresh), 1.0);
    EXPECT_EQ(unit_out(old), 0.5);
    // Cuts the file short: a new load must now fail, while old, clone and fresh go on computing
    // because they do not depend on the file.
    fs::resize_file(m, 4000);  // truncated under the running instances
    EXPECT_FALSE(vexmor::faust_init(tmp.path() + "/m", 48000));
    EXPECT_EQ(unit_out(clone), 0.5);
    EXPECT_EQ(unit_out(fresh), 1.0);
  }
}

// What a patch may name like a module: only a regular ELF library of this machine that is one
// of ours loads, nothing else blocks, faults or stays behind in the private directory.
TEST(Loader, RefusesFilesThatAreNotModulesAndLeavesNoCopies) {
  headless::temp_dir tmp, priv;
  const std::string d = tmp.path() + "/";
  const char* saved = std::getenv("TMPDIR");
  // Kept as a copy because the pointer from getenv may no longer be valid after setenv; saved is
  // later tested only for null.
  const std::string saved_tmpdir = saved ? saved : "";
  ::setenv("TMPDIR", priv.path().c_str(), 1);
  // Opening a FIFO that has no writer normally blocks, so a loader that opens it blindly would
  // hang here.
  ASSERT_EQ(::mkfifo((d + "fifo.so").c_str(), 0600), 0);
  // A device that never reaches its end: reading it until end of file would not finish.
  fs::create_symlink("/dev/zero", d + "zero.so");
  fs::create_directories(d + "dir.so");
  fs::copy_file(module("gain.so"), d + "trunc.so");
  fs::resize_file(d + "trunc.so", 5000);
  // Cut to half its size, whatever that is, besides the fixed 5000 bytes of the file above.
  fs::copy_file(module("gain.so"), d + "hole.so");
  fs::resize_file(d + "hole.so", fs::file_size(d + "hole.so") / 2);
  { std::FILE* f = std::fopen((d + "empty.so").c_str(), "w"); std::fclose(f); }
  { std::FILE* f = std::fopen((d + "text.so").c_str(), "w"); std::fputs("not a module\n", f); std::fclose(f); }
  fs::copy_file("/proc/self/exe", d + "prog.so");  // a program, not a library
  const int live = faust::live_instances();
  // Each file is tried through the extension search and by its full name, as both ways must refuse
  // it.
  for (const char* name : {"fifo", "zero", "dir", "trunc", "hole", "empty", "text", "prog"}) {
    EXPECT_FALSE(vexmor::faust_init(d + name, 48000)) << name;
    EXPECT_FALSE(vexmor::faust_init(d + name + ".so", 48000)) << name;
  }
  EXPECT_EQ(faust::live_instances(), live);
  {
    // Shows that loading works with this TMPDIR, so the refusals above are not due to the
    // directory. g is still loaded when the directory is checked.
    faust_t g = vexmor::faust_init(module("gain"), 48000);
    EXPECT_TRUE(g);
    EXPECT_FALSE(vexmor::faust_init(module("nomodule"), 48000));
    EXPECT_TRUE(fs::is_empty(priv.path()));  // copies go once they are loaded
  }
  // Restores the variable, or removes it when it was not set before, so that later tests see the
  // original environment.
  if (saved) ::setenv("TMPDIR", saved_tmpdir.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(priv.path()));
}

TEST(Loader, SinglePrecisionModule) {
  faust_t d = vexmor::faust_init(module("gain_single"), 48000);
  ASSERT_TRUE(d);
  const faust::ControlRef g = ref_of(d, "gain");
  ASSERT_NE(g.zone, nullptr);
  EXPECT_TRUE(g.single);
  EXPECT_EQ(get_control(g), 0.5);
  put_control(g, 0.3);
  // The value passes through a float: 0.3 reads back as 0.3f widened to double, which is not equal
  // to 0.3.
  EXPECT_EQ(get_control(g), static_cast<double>(0.3f));
  EXPECT_EQ(*static_cast<float*>(g.zone), 0.3f);

  // Longer than the loader's conversion chunk, over strided rows.
  constexpr int n = 1000;
  Strided in(1, n, n + 13, 2, 0.0), out(1, n, n + 5, 1, 0.0);
  for (int i = 0; i < n; ++i) in.m.row(0)[i] = 0.001 * i - 0.4;
  vexmor::faust_compute(d, in.m, out.m);
  // The expected value repeats the module's steps: the input is narrowed to float, multiplied in
  // float and only then widened. Multiplying in double would differ in the last digits.
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(out.m.row(0)[i], static_cast<double>(static_cast<float>(in.m.row(0)[i]) * 0.3f)) << i;
}

TEST(Loader, ComputeAllocatesNothingAndKeepsTheHostsFloatingPointMode) {
  if (!headless::can_count_allocations()) GTEST_SKIP() << "allocations are not counted here";
#if defined(__SSE__)
  // The control bits only: the low six bits are sticky exception flags.
  const auto mode = [] { return _mm_getcsr() & ~0x3fu; };
  // Taken before any module is loaded, so that both loading and computing can be compared with it.
  const unsigned csr = mode();
  ASSERT_EQ(csr & 0x8040u, 0u);  // the host does not flush denormals
#endif
  std::vector<faust_t> ds;
  for (const char* name : {"gain", "gain_single", "freeverb", "compressor", "organ", "UITester"}) {
    ds.push_back(vexmor::faust_init(module(name), 48000));
    ASSERT_TRUE(ds.back()) << name;
  }
#if defined(__SSE__)
  EXPECT_EQ(mode(), csr);  // loading a -ffast-math module did not switch it on
#endif
  constexpr int n = 64;
  // 40 rows suffice for each module in the list; UITester alone wants 34 outputs. Modules with
  // fewer channels use the first rows.
  brevane::Buffer in(40, n), out(40, n);
  for (int i = 0; i < n; ++i) in.m.row(0)[i] = in.m.row(1)[i] = (i % 7) * 0.1;
  // Read after the instances and buffers exist, so only what compute allocates is counted.
  const long before = headless::allocations();
  for (int block = 0; block < 50; ++block)
    for (const auto& d : ds) vexmor::faust_compute(d, in.m, out.m);
  EXPECT_EQ(headless::allocations() - before, 0);
#if defined(__SSE__)
  EXPECT_EQ(mode(), csr);
#endif
  // All modules write to the same output, so this looks at row 0 as the last one, UITester, left
  // it.
  for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isfinite(out.m.row(0)[i]));
}

TEST(Loader, FlushesDenormalsWhileComputing) {
  faust_t d = vexmor::faust_init(module("gain"), 48000);
  ASSERT_TRUE(d);
#if defined(__SSE__)
  const unsigned host = _mm_getcsr();
  // A host that does not flush, and one that does (as Pd): either finds its mode as it was.
  for (const unsigned mode : {host & ~0x8040u, host | 0x8040u}) {
    // The loop's braces stand inside the SSE conditionals: without SSE the body runs once, in
    // whatever mode the host has.
    _mm_setcsr(mode);
#endif
    brevane::Buffer in(1, 4), out(1, 4);
    // Below the smallest normal double, about 2.2e-308. Without flushing, the gain of 0.5 would
    // give 5e-311, which is not 0.
    for (int i = 0; i < 4; ++i) in.m.row(0)[i] = 1e-310;  // subnormal
    vexmor::faust_compute(d, in.m, out.m);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.m.row(0)[i], 0.0);
#if defined(__SSE__)
    EXPECT_EQ(_mm_getcsr() & ~0x3fu, mode & ~0x3fu);  // the low six bits are sticky flags
  }
  // The mode belongs to the thread, so the tests that follow need it back.
  _mm_setcsr(host);
#endif
}

TEST(Loader, ComputeRefusesTooFewRows) {
  faust_t d = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", 48000);
  ASSERT_TRUE(d);
  brevane::Buffer in(1, 8), out(1, 8);  // the crossfade wants two input rows
  // The fill of 5 tells a cleared output from an untouched one: on refusal compute must write
  // zeros.
  for (int i = 0; i < 8; ++i) out.m.row(0)[i] = 5;
  vexmor::faust_compute(d, in.m, out.m);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.m.row(0)[i], 0.0);
}

// Hand-built trees for the accessors.
Item control(Kind k, const std::string& label, double* zone = nullptr) {
  // Builds a control whose reference is always double precision; without a zone it has no
  // parameter behind it.
  Item it;
  it.kind = k;
  it.label = label;
  it.ref = {zone, false};
  return it;
}
Item group(Kind k, const std::string& label, std::vector<Item> items, Metadata meta = {}) {
  Item g;
  g.kind = k;
  g.label = label;
  g.items = std::move(items);
  g.meta = std::move(meta);
  return g;
}
// Keeps the order of the list, so comparing the result also checks the order of traversal.
std::vector<std::string> labels(const std::vector<Item>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.label);
  return out;
}

TEST(Accessors, ControlsAndPaths) {
  double f = 0, g = 0;
  Item freq = control(Kind::hslider, "freq", &f);
  freq.init = 440, freq.min = 20, freq.max = 2000, freq.step = 1;
  freq.meta = {{"midi", "ctrl 7"}};
  // One tree with the special cases together: an unlabelled group, a group without controls and an
  // unlabelled checkbox.
  const Item organ = group(Kind::vgroup, "organ",
                           {freq, group(Kind::hgroup, "", {control(Kind::button, "gate", &g)}),
                            group(Kind::hgroup, "empty", {}), control(Kind::checkbox, "")});

  // One tree with the labels expected from controls (as they are) and from pcontrols (as paths).
  struct Case {
    const char* name;
    Item tree;
    std::vector<std::string> controls, paths;
  };
  // An empty label adds neither text nor slash: the gate in the unlabelled group becomes
  // "organ/gate", and the unlabelled checkbox is just "organ".
  const std::vector<Case> cases = {
      {"named groups", organ, {"freq", "gate", ""}, {"organ/freq", "organ/gate", "organ"}},
      {"unlabelled top", group(Kind::vgroup, "", {freq}), {"freq"}, {"freq"}},
      {"nested", group(Kind::tgroup, "a", {group(Kind::vgroup, "b", {freq})}), {"freq"}, {"a/b/freq"}},
      {"empty group", group(Kind::vgroup, "x", {}), {}, {}},
      {"a control alone", freq, {"freq"}, {"freq"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labels(controls(c.tree)), c.controls) << c.name;
    EXPECT_EQ(labels(pcontrols(c.tree)), c.paths) << c.name;
  }

  const auto ps = pcontrols(organ);
  // pcontrols replaces only the label; kind, ranges, metadata and reference come through
  // unchanged.
  EXPECT_EQ(ps[0].kind, Kind::hslider);
  EXPECT_EQ(ps[0].init, 440);
  EXPECT_EQ(ps[0].meta, (Metadata{{"midi", "ctrl 7"}}));
  const auto refs = control_map(ps);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0], (std::pair<std::string, faust::ControlRef>{"organ/freq", {&f, false}}));
  EXPECT_EQ(refs[1], (std::pair<std::string, faust::ControlRef>{"organ/gate", {&g, false}}));
  const auto metas = control_metamap(controls(organ));
  // The names follow the list passed in: built from controls, the first is "freq" and not
  // "organ/freq".
  ASSERT_EQ(metas.size(), 3u);
  EXPECT_EQ(metas[0].first, "freq");
  EXPECT_EQ(metas[0].second, (Metadata{{"midi", "ctrl 7"}}));
  EXPECT_TRUE(metas[1].second.empty());
}

TEST(Accessors, ArgumentsByKind) {
  Item s = control(Kind::vslider, "s");
  s.init = 1, s.min = -2, s.max = 3, s.step = 0.5;
  // A bar graph only displays, so its arguments are just minimum and maximum.
  Item bar = control(Kind::vbargraph, "b");
  bar.min = -60, bar.max = 6;
  const control_args_t sa = control_args(s), ba = control_args(bar);
  ASSERT_EQ(sa.n, 4);
  EXPECT_EQ((std::array<double, 4>{sa[0], sa[1], sa[2], sa[3]}), (std::array<double, 4>{1, -2, 3, 0.5}));
  ASSERT_EQ(ba.n, 2);
  EXPECT_EQ(ba[0], -60);
  EXPECT_EQ(ba[1], 6);
  // Buttons, checkboxes and groups have no range and give no arguments, even when a group contains
  // a slider.
  EXPECT_EQ(control_args(control(Kind::button, "x")).n, 0);
  EXPECT_EQ(control_args(control(Kind::checkbox, "x")).n, 0);
  EXPECT_EQ(control_args(group(Kind::hgroup, "g", {s})).n, 0);
  EXPECT_EQ(control_type(bar), Kind::vbargraph);
  EXPECT_EQ(control_label(s), "s");
}

TEST(Accessors, PutAndGetThroughBothPrecisions) {
  double d = 3;
  float f = 3;
  put_control({&d, false}, 1.0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(get_control({&d, false}), 1.0);
  // The flag must match the type behind the zone, as it decides whether a float or a double is
  // written. 0.1 is rounded to 0.1f on the way in.
  put_control({&f, true}, 0.1);
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(get_control({&f, true}), static_cast<double>(0.1f));
  put_control({}, 2.0);  // no parameter: nothing happens
  // Reading without a parameter gives 0 and does not follow the null zone.
  EXPECT_EQ(get_control({}), 0.0);
}

}  // namespace
