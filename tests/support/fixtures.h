// Set-ups several test files share.
#pragma once

#include <string>

namespace headless {

/// A fresh directory under /tmp, removed with everything in it (write bits restored first)
/// when the object goes.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix = "vexmor");
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The settings of a library loaded into Pd at 44100 Hz with 64-sample blocks: every verbose
/// line on (or off), the crossfade DSP loaded from the staged tree, Pd's path holding the
/// build's test modules. Call after reset(); false when the crossfade DSP cannot be loaded.
bool use_host_settings(bool verbose = true);
/// Drops the crossfade DSP again (call before the test ends).
void drop_host_settings();

}  // namespace headless
