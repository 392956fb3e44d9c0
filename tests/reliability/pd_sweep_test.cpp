// A sample of the Faust examples in real Pd: one patch holds each as "fdsp~" and as a 4-voice
// "fsynth~" with its panel subpatch, fed by an oscillator, played by notes and by "midiseq",
// recorded by "oscseq", reloaded through the global "reload"; it renders a few seconds and is
// closed while everything still runs, then Pd quits. Pd must exit cleanly and print no error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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
  if (std::system("command -v pd > /dev/null 2>&1") != 0) GTEST_SKIP() << "no pd";
  const fs::path extra = VEXMOR_EXTRA_DIR;
  if (!fs::exists(extra / "brevane.pd_linux") || !fs::exists(extra / "vexmor.pd_linux"))
    GTEST_SKIP() << "the Pd libraries are not staged";

  // Every 12th example that compiles.
  std::vector<Module> sample;
  const std::vector<Example> all = all_examples();
  for (std::size_t i = 0; i < all.size(); i += 12) {
    std::string log;
    if (compile(all[i], log) != Compiled::ok) continue;
    vexmor::faust_t probe = vexmor::faust_init((cache / all[i].name).string(), 44100);
    ASSERT_TRUE(probe) << all[i].rel;
    const faust::Info info = vexmor::faust_info(probe);
    sample.push_back({all[i].name, info.inputs, info.outputs});
  }
  ASSERT_GE(sample.size(), 10u);

  const fs::path dir = fs::path(VEXMOR_BINARY_DIR) / "pd-sweep";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "sweep.pd") << sweep_patch(sample);
  std::ofstream(dir / "main.pd") << main_patch(dir.string());

  const std::string preload = sanitizer_runtime();
  const std::string cmd = "cd '" + dir.string() + "' && timeout -k 5 120 env " +
                          (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 ") +
                          "pd -nogui -batch -noaudio -stderr -noprefs -path '" + extra.string() + "' -path '" +
                          cache.string() + "' -lib brevane -lib vexmor -open main.pd > console.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string console = read_file(dir / "console.txt");
  ASSERT_EQ(rc, 0) << console;

  std::vector<std::string> errors;
  int info_lines = 0, reloaded = 0;
  std::istringstream lines(console);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("error:", 0) == 0 || l.find("ERROR") != std::string::npos) errors.push_back(l);
    if (std::regex_search(l, std::regex("^[ms][0-9]+ \\(.*\\): [0-9]+ inputs, [0-9]+ outputs"))) {
      ++info_lines;
      if (l.find("*** reloaded ***") != std::string::npos) ++reloaded;
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>{}) << console;
  EXPECT_EQ(info_lines - reloaded, static_cast<int>(2 * sample.size())) << console;
  EXPECT_EQ(reloaded, static_cast<int>(2 * sample.size())) << console;
  EXPECT_NE(console.find("midiseq: loaded"), std::string::npos) << console;
}

}  // namespace
