// The Faust examples compiled with the project's module compiler into a cache under the build
// tree, shared by the sweeps over them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sweep {

namespace fs = std::filesystem;

inline const fs::path examples = "/usr/share/faust/examples";
inline const fs::path cache = fs::path(VEXMOR_BINARY_DIR) / "sweep";
inline const fs::path compiler = fs::path(VEXMOR_EXTRA_DIR) / "faust2vexmor";

// Examples Faust accepts whose C++ needs what the project's compiler command does not give.
inline const std::map<std::string, std::string> known_faults = {
    {"physicalModeling/faust-stk/bass.dsp", "its header lies beside the source, which the C++ compile does not search"},
    {"physicalModeling/faust-stk/harpsi.dsp", "its header lies beside the source, which the C++ compile does not search"},
    {"physicalModeling/faust-stk/piano.dsp", "its header lies beside the source, which the C++ compile does not search"},
    {"physicalModeling/faust-stk/modalBar.dsp", "its header lies beside the source, which the C++ compile does not search"},
    {"physicalModeling/faust-stk/voiceForm.dsp", "its header lies beside the source, which the C++ compile does not search"},
    {"SAM/echo/echo.dsp", "it includes fast_pow2.h of another host's architecture"},
    {"SAM/effects/echo.dsp", "it includes fast_pow2.h of another host's architecture"},
    {"SAM/effects/effects.dsp", "it includes fast_pow2.h of another host's architecture"},
};

struct Example {
  std::string rel;   // path under the examples, "reverb/freeverb.dsp"
  std::string name;  // module name in the cache, "reverb_freeverb"
};

inline void PrintTo(const Example& e, std::ostream* os) { *os << e.rel; }

inline std::string mangled(const std::string& rel) {
  std::string out;
  for (char c : rel.substr(0, rel.size() - 4)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

inline std::vector<Example> all_examples() {
  std::vector<Example> out;
  std::error_code ec;
  if (!fs::is_directory(examples, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(examples, ec))
    if (e.is_regular_file() && e.path().extension() == ".dsp") {
      std::string rel = fs::relative(e.path(), examples).string();
      out.push_back({rel, mangled(rel)});
    }
  std::sort(out.begin(), out.end(), [](const Example& a, const Example& b) { return a.rel < b.rel; });
  return out;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The module is up to date when it is newer than its source and the compiler's sources (the
// staged copies are made again by every build, so their times say nothing).
inline bool fresh(const fs::path& so, const fs::path& src) {
  const fs::path faust_dir = fs::path(VEXMOR_SOURCE_DIR) / "platform" / "faust";
  std::error_code ec;
  const auto t = fs::last_write_time(so, ec);
  if (ec) return false;
  for (const fs::path& dep : {src, faust_dir / "faust2vexmor", faust_dir / "vexmor_arch.cpp", faust_dir / "vexmor_module.h"})
    if (fs::last_write_time(dep, ec) > t || ec) return false;
  return true;
}

enum class Compiled { ok, rejected, failed };

// Compiles an example into the cache at -O1 with the project's command; the log holds its output.
inline Compiled compile(const Example& ex, std::string& log) {
  fs::create_directories(cache);
  const fs::path so = cache / (ex.name + ".so");
  const fs::path src = examples / ex.rel;
  if (fresh(so, src)) return Compiled::ok;
  const fs::path tmp = cache / (ex.name + ".so.part" + std::to_string(getpid()));
  const fs::path log_path = cache / (ex.name + ".log");
  const char* cxx = std::getenv("CXX");
  const std::string cmd = "cd " + src.parent_path().string() + " && env CXX='" + (cxx ? cxx : "c++") +
                          "' CXXFLAGS=-O1 bash '" + compiler.string() + "' -o '" + tmp.string() + "' '" +
                          src.string() + "' > '" + log_path.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  log = read_file(log_path);
  if (rc == 0 && fs::exists(tmp)) {
    fs::rename(tmp, so);
    // The source beside the module, as a DSP host object ties it.
    fs::copy_file(src, cache / (ex.name + ".dsp"), fs::copy_options::overwrite_existing);
    return Compiled::ok;
  }
  std::error_code ec;
  fs::remove(tmp, ec);
  return log.find("faust failed on") != std::string::npos ? Compiled::rejected : Compiled::failed;
}

}  // namespace sweep
