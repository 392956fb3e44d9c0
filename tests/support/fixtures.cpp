/*
 * Provides a throwaway directory and the global library settings that tests share.
 */
#include "support/fixtures.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "core/settings.h"
#include "support/headless.h"

namespace headless {

namespace fs = std::filesystem;

temp_dir::temp_dir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in tmpl itself, so path_ is taken only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // Each directory regains its owner rights before the iterator steps into it; without them its
  // entries could not be listed or removed.
  for (const auto& e : fs::recursive_directory_iterator(path_, ec))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

bool use_host_settings(bool verbose) {
  vexmor::samplerate = 44100;
  vexmor::blocksize = 64;
  vexmor::verbose_ctrlmap = verbose;
  vexmor::verbose_oscmap = verbose;
  vexmor::xfade = vexmor::faust_init(VEXMOR_EXTRA_DIR "/lib/xfade", 44100);
  // Writes to the bridge state, which reset() would wipe if it ran later.
  set_path({VEXMOR_TEST_MODULE_DIR});
  return static_cast<bool>(vexmor::xfade);
}

void drop_host_settings() { vexmor::xfade = vexmor::faust_t(); }

}  // namespace headless
