// A sample of the Faust examples in real Pd: one patch holds each as "fdsp~" and as a 4-voice
// "fsynth~" with its panel subpatch, fed by an oscillator, played by notes and by "midiseq",
// recorded by "oscseq", reloaded through the global "reload"; it renders a few seconds and is
// closed while everything still runs, then Pd quits. Pd must exit cleanly and print no error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/faust.h"
#include "core/dsp.h"
#include "reliability/sweep_cache.h"

namespace {

using namespace sweep;

struct Module {
  std::string name;
  int inputs = 0;
  int outputs = 0;
};

// The sanitizer runtime this test runs with, for Pd to preload; "" without one.
std::string sanitizer_runtime() {
  std::ifstream maps("/proc/self/maps");
  for (std::string l; std::getline(maps, l);) {
    const std::size_t at = l.find('/');
    if (at != std::string::npos && l.find("libasan.so") != std::string::npos) return l.substr(at);
  }
  return "";
}

// Runs main.pd of `dir` in Pd with the staged libraries; the console, or "" when Pd failed
// (its console is printed then).
std::string run_pd(const fs::path& dir, const std::vector<std::string>& paths) {
  const std::string preload = sanitizer_runtime();
  std::string cmd = "cd '" + dir.string() + "' && timeout -k 5 120 env " +
                    (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 ") +
                    "pd -nogui -batch -noaudio -stderr -noprefs";
  for (const std::string& p : paths) cmd += " -path '" + p + "'";
  cmd += " -lib brevane -lib vexmor -open main.pd > console.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string console = read_file(dir / "console.txt");
  if (rc != 0) {
    ADD_FAILURE() << "Pd exited with " << rc << ":\n" << console;
    return "";
  }
  return console;
}

std::vector<std::string> error_lines(const std::string& console) {
  std::vector<std::string> out;
  std::istringstream lines(console);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("error:", 0) == 0 || l.find("ERROR") != std::string::npos || l.find("runtime error") != std::string::npos)
      out.push_back(l);
  return out;
}

bool pd_ready() {
  const fs::path extra = VEXMOR_EXTRA_DIR;
  return std::system("command -v pd > /dev/null 2>&1") == 0 && fs::exists(extra / "brevane.pd_linux") &&
         fs::exists(extra / "vexmor.pd_linux");
}

// The patch that is opened, run and closed.
std::string sweep_patch(const std::vector<Module>& ms) {
  std::ostringstream p;
  int n = 0;  // objects so far: connections count them
  std::vector<std::string> connects;
  auto obj = [&](int x, int y, const std::string& text) {
    p << "#X obj " << x << " " << y << " " << text << ";\n";
    return n++;
  };
  p << "#N canvas 0 50 900 700 10;\n";
  const int osc = obj(10, 10, "osc~ 220");
  const int notes = obj(120, 10, "r synth");
  const int go = obj(240, 10, "loadbang");
  p << "#X msg 240 40 start;\n";
  const int start = n++;
  p << "#X msg 320 40 record 1;\n";
  const int arm = n++;
  const int seq = obj(240, 70, "midiseq demo");
  const int to_synth = obj(240, 100, "s synth");
  const int rec = obj(340, 70, "oscseq take");
  const int from_hosts = obj(340, 100, "r oscrecord");
  connects.push_back(std::to_string(go) + " 0 " + std::to_string(start) + " 0");
  connects.push_back(std::to_string(go) + " 0 " + std::to_string(arm) + " 0");
  connects.push_back(std::to_string(start) + " 0 " + std::to_string(seq) + " 0");
  connects.push_back(std::to_string(arm) + " 0 " + std::to_string(rec) + " 0");
  connects.push_back(std::to_string(seq) + " 0 " + std::to_string(to_synth) + " 0");
  connects.push_back(std::to_string(from_hosts) + " 0 " + std::to_string(rec) + " 0");
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const Module& m = ms[i];
    const int y = 140 + static_cast<int>(i) * 30;
    for (const std::string& kind : {std::string("m"), std::string("s")}) {
      const std::string inst = kind + std::to_string(i);
      p << "#N canvas 0 50 450 300 " << inst << " 0;\n#X restore " << (kind == "m" ? 600 : 700) << " " << y
        << " pd " << inst << ";\n";
      ++n;
      const int host = obj(kind == "m" ? 10 : 300, y,
                           kind == "m" ? "fdsp~ " + m.name + " " + inst + " 0" : "fsynth~ " + m.name + " " + inst + " 0 4");
      for (int k = 0; k < m.inputs; ++k) connects.push_back(std::to_string(osc) + " 0 " + std::to_string(host) + " " + std::to_string(k));
      connects.push_back(std::to_string(notes) + " 0 " + std::to_string(host) + " 0");
      // Record every change: the takes go to "oscrecord", which the recorder takes.
      p << "#X msg " << (kind == "m" ? 200 : 500) << " " << y << " \\; " << inst << ":record 1;\n";
      connects.push_back(std::to_string(go) + " 0 " + std::to_string(n++) + " 0");
    }
  }
  for (const std::string& c : connects) p << "#X connect " << c << ";\n";
  return p.str();
}

// Opens the sweep, plays notes, reloads everything at 1 s, closes the sweep at 3 s, quits.
std::string main_patch(const std::string& dir) {
  return "#N canvas 0 50 450 400 10;\n"
         "#X obj 10 10 loadbang;\n"                                                 // 0
         "#X msg 10 40 \\; pd dsp 1 \\; pd open sweep.pd " + dir + ";\n"            // 1
         "#X obj 10 70 delay 1000;\n"                                               // 2
         "#X msg 10 100 \\; reload bang \\; synth ctl 100 7 1 \\; synth bend 12000 1;\n"  // 3
         "#X obj 10 130 delay 3000;\n"                                              // 4
         "#X msg 10 160 \\; pd-sweep.pd menuclose 1 \\; reload bang;\n"  // 5: nothing reloads now
         "#X obj 10 190 delay 500;\n"                                               // 6
         "#X msg 10 220 \\; pd dsp 0 \\; pd quit;\n"                                // 7
         "#X obj 200 10 metro 97;\n"                                                // 8
         "#X obj 200 40 random 36;\n"                                               // 9
         "#X obj 200 70 + 48;\n"                                                    // 10
         "#X obj 200 100 makenote 100 150;\n"                                       // 11
         "#X obj 200 130 pack f f;\n"                                               // 12
         "#X msg 200 160 \\; synth note \\$1 \\$2 1;\n"                             // 13
         "#X msg 300 40 stop;\n"                                                    // 14
         "#X obj 300 70 r synth;\n"  // the last note-offs come after the sweep is closed
         "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n#X connect 0 0 4 0;\n"
         "#X connect 4 0 5 0;\n#X connect 4 0 6 0;\n#X connect 6 0 7 0;\n#X connect 0 0 8 0;\n"
         "#X connect 8 0 9 0;\n#X connect 9 0 10 0;\n#X connect 10 0 11 0;\n#X connect 11 0 12 0;\n"
         "#X connect 11 1 12 1;\n#X connect 12 0 13 0;\n#X connect 4 0 14 0;\n#X connect 14 0 8 0;\n";
}

TEST(PdSweep, ASampleOfTheExamplesRendersAndClosesInPd) {
  if (!pd_ready()) GTEST_SKIP() << "no pd, or the Pd libraries are not staged";
  const fs::path extra = VEXMOR_EXTRA_DIR;

  // Every 12th example that compiles, compiled side by side when not cached yet.
  std::vector<Module> sample;
  const std::vector<Example> all = all_examples();
  std::vector<const Example*> picked;
  for (std::size_t i = 0; i < all.size(); i += 12) picked.push_back(&all[i]);
  fs::create_directories(cache);
  std::vector<std::future<Compiled>> builds;
  for (const Example* ex : picked)
    builds.push_back(std::async(std::launch::async, [ex] {
      std::string log;
      return compile(*ex, log);
    }));
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (builds[k].get() != Compiled::ok) continue;
    vexmor::faust_t probe = vexmor::faust_init((cache / picked[k]->name).string(), 44100);
    ASSERT_TRUE(probe) << picked[k]->rel;
    const faust::Info info = vexmor::faust_info(probe);
    sample.push_back({picked[k]->name, info.inputs, info.outputs});
  }
  ASSERT_GE(sample.size(), 10u);

  const fs::path dir = fs::path(VEXMOR_BINARY_DIR) / "pd-sweep";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "sweep.pd") << sweep_patch(sample);
  std::ofstream(dir / "main.pd") << main_patch(dir.string());

  const std::string console = run_pd(dir, {extra.string(), cache.string()});
  ASSERT_NE(console, "") << "Pd failed";

  int info_lines = 0, reloaded = 0;
  std::istringstream lines(console);
  for (std::string l; std::getline(lines, l);) {
    if (std::regex_search(l, std::regex("^[ms][0-9]+ \\(.*\\): [0-9]+ inputs, [0-9]+ outputs"))) {
      ++info_lines;
      if (l.find("*** reloaded ***") != std::string::npos) ++reloaded;
    }
  }
  EXPECT_EQ(error_lines(console), std::vector<std::string>{}) << console;
  EXPECT_EQ(info_lines - reloaded, static_cast<int>(2 * sample.size())) << console;
  EXPECT_EQ(reloaded, static_cast<int>(2 * sample.size())) << console;
  EXPECT_NE(console.find("midiseq: loaded"), std::string::npos) << console;
}

// Objects deleted in real Pd while their calls run or their deliveries are pending: a host whose
// reload sends a value that clears the canvas it is in (with a synth beside it), and a playing
// "midiseq", a recording "oscseq" and a host with a banged control's reset pending, cleared from
// outside. Pd must run on and quit cleanly. (An object whose own outlet leads to the deletion
// of its canvas crashes Pd with its native objects as well, so no case does that.)
TEST(PdSweep, ObjectsDeletedWhileTheyRunInPd) {
  if (!pd_ready()) GTEST_SKIP() << "no pd, or the Pd libraries are not staged";
  const fs::path dir = fs::path(VEXMOR_BINARY_DIR) / "pd-lifecycle";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "main.pd") <<
      "#N canvas 0 50 600 400 10;\n"
      // 0: a host and a synth, cleared when the host's reload sends its gain
      "#N canvas 0 50 450 300 victims 0;\n"
      "#X obj 10 10 fdsp~ gain e 0;\n#X obj 10 40 fsynth~ synth_probe f 0 2;\n#X obj 10 70 r synth;\n"
      "#X obj 10 100 osc~ 100;\n#X obj 10 130 midiseq demo;\n#X obj 10 160 r go;\n#X obj 10 190 s synth;\n"
      "#X connect 2 0 1 0;\n#X connect 3 0 0 0;\n#X connect 3 0 1 0;\n#X connect 5 0 4 0;\n#X connect 4 0 6 0;\n"
      "#X restore 10 10 pd victims;\n"
      // 1: a playing sequencer, a following recorder, an effect with a reset pending
      "#N canvas 0 50 450 300 victims2 0;\n"
      "#X obj 10 10 midiseq demo;\n#X obj 10 40 r go2;\n#X obj 10 70 s synth2;\n#X obj 10 100 fdsp~ gain g 0;\n"
      "#X obj 10 130 oscseq take;\n#X msg 10 160 record 1;\n#X obj 10 190 r go2;\n"
      "#X connect 1 0 0 0;\n#X connect 0 0 2 0;\n#X connect 6 0 5 0;\n#X connect 5 0 4 0;\n"
      "#X restore 10 40 pd victims2;\n"
      "#N canvas 0 50 450 300 e 0;\n#X restore 150 10 pd e;\n"                        // 2
      "#N canvas 0 50 450 300 f 0;\n#X restore 150 40 pd f;\n"                        // 3
      "#N canvas 0 50 450 300 g 0;\n#X restore 150 70 pd g;\n"                        // 4
      "#X obj 10 100 loadbang;\n"                                                     // 5
      "#X msg 10 130 \\; pd dsp 1 \\; go start;\n"                                    // 6
      "#X obj 10 160 delay 300;\n"                                                    // 7
      "#X msg 10 190 \\; g:gain/gain bang \\; go2 start \\; reload bang;\n"            // 8
      "#X obj 300 100 r e:gain/gain;\n"                                               // 9
      "#X msg 300 130 \\; pd-victims clear;\n"                                        // 10
      "#X obj 300 160 r synth2;\n"                                                    // 11
      "#X obj 10 220 delay 100;\n"                                                    // 12
      "#X msg 10 250 \\; pd-victims2 clear;\n"                                        // 13
      "#X obj 10 280 delay 1000;\n"                                                   // 14
      "#X msg 10 310 \\; reload bang \\; e:gain/gain 0.5 \\; go start \\; go2 start \\; pd dsp 0 \\; pd quit;\n"  // 15
      "#X obj 300 220 r synth;\n"                                                     // 16
      "#X connect 5 0 6 0;\n#X connect 5 0 7 0;\n#X connect 7 0 8 0;\n#X connect 9 0 10 0;\n"
      "#X connect 7 0 12 0;\n#X connect 12 0 13 0;\n#X connect 5 0 14 0;\n#X connect 14 0 15 0;\n";
  const std::string console = run_pd(dir, {VEXMOR_EXTRA_DIR, VEXMOR_TEST_MODULE_DIR});
  ASSERT_NE(console, "") << "Pd failed";
  // The last sends find no receiver: the deleted objects listen on nothing any more.
  EXPECT_EQ(error_lines(console), (std::vector<std::string>{"error: reload: no such object ", "error: go: no such object ",
                                                            "error: go2: no such object "}))
      << console;
  // The host deleted in its reload finishes it; the second reload finds nobody.
  int e_reloaded = 0, g_reloaded = 0;
  std::istringstream lines(console);
  for (std::string l; std::getline(lines, l);) {
    e_reloaded += l == "e (gain): 1 inputs, 1 outputs *** reloaded ***";
    g_reloaded += l == "g (gain): 1 inputs, 1 outputs *** reloaded ***";
  }
  EXPECT_EQ(e_reloaded, 1) << console;
  EXPECT_EQ(g_reloaded, 1) << console;
}

}  // namespace
