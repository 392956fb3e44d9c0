// The entry point Pd calls when it loads the library.
#include <unistd.h>

#include <climits>
#include <string>

#include "bridge/brevane.h"
#include "bridge/pd.h"
#include "core/settings.h"
#include "pdloader/classes.h"

namespace vexmor {

const class_entry class_table[] = {
    {"faust~", faust_creator},
    {"fdsp~", fdsp_creator},
    {"fsynth~", fsynth_creator},
    {"midiseq", midiseq_creator},
    {"oscseq", oscseq_creator},
    {nullptr, nullptr},
};

namespace {

constexpr const char* help_patch = "faust/faust.pd";

// Makes the library's module handle current, defines the creation functions in it and fixes
// the settings (loading "lib/xfade" relative to the working directory).
void start_up(const brevane::Services& bridge) {
  brevane::ModuleHandle module = bridge.new_module();
  if (!module) return;
  bridge.switch_interp(module);
  for (const class_entry* c = class_table; c->class_name; ++c)
    bridge.define(module, brevane::creator_name(c->class_name), c->creator());
  init_settings(sys_getsr(), sys_getblksize());
}

// Back to the remembered working directory, if one was remembered. A failure leaves us where
// we are: there is nothing better to go to.
void return_to(const char* dir) {
  if (dir && chdir(dir) != 0) return;
}

}  // namespace
}  // namespace vexmor

extern "C" void vexmor_setup(void) {
  using vexmor::library_name;
  const brevane::Services* bridge = brevane::find_services();
  brevane::ModuleHandle previous = bridge ? bridge->current_interp() : nullptr;
  if (!previous) {
    ::error("%s: pd-brevane not loaded", library_name);
    return;
  }
  brevane::use_services(bridge);

  // The crossfade DSP's relative path "lib/xfade" resolves against the library's own directory.
  char cwd[PATH_MAX];
  const char* remembered = getcwd(cwd, sizeof cwd) ? cwd : nullptr;
  const std::string libdir = brevane::pd_libdir();
  if (!libdir.empty() && chdir(libdir.c_str()) == 0 && chdir("extra/faust") == 0) {
    vexmor::start_up(*bridge);
    vexmor::return_to(remembered);
  } else {
    vexmor::return_to(remembered);
    vexmor::start_up(*bridge);
    vexmor::return_to(remembered);
  }

  brevane::ModuleHandle module = bridge->current_interp();
  bridge->switch_interp(previous);
  if (!module || module == previous) {
    ::error("%s: failed to load module", library_name);
    return;
  }
  ::post("%s %s", library_name, vexmor::version);
  bool all = true;
  for (const vexmor::class_entry* c = vexmor::class_table; c->class_name; ++c) {
    if (!bridge->register_class(c->class_name, module, vexmor::help_patch)) {
      ::error("%s: failed to register class %s", library_name, c->class_name);
      all = false;
    }
  }
  if (all) ::post("%s: registered with pd-brevane", library_name);
}
