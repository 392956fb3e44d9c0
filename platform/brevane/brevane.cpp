// pd-brevane: the object bridge as a Pd external. Its setup makes the services table that
// libraries find with brevane_services(); module handles hold their creation functions and
// registered classes become Pd classes whose objects call them.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include <s_stuff.h>

namespace brevane::pd {

namespace {

// Module handles live for the life of the process, like the classes made from them.
auto& modules = *new std::vector<std::unique_ptr<Module>>;
ModuleHandle current_module = nullptr;
std::string library_dir;

std::string parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string base(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The tree the bridge was loaded from: <X> when it sits in <X>/extra/faust (installed or
// staged), else Pd's own library directory.
std::string find_libdir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&find_libdir), &info) && info.dli_fname) {
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real)) {
      const std::string dir = parent(real);
      if (base(dir) == "faust" && base(parent(dir)) == "extra") return parent(parent(dir));
    }
  }
  return sys_libdir ? sys_libdir->s_name : std::string();
}

ModuleHandle get_current() { return current_module; }
void set_current(ModuleHandle h) { current_module = h; }

ModuleHandle new_module() {
  modules.push_back(std::make_unique<Module>());
  return modules.back().get();
}

void define(ModuleHandle h, const std::string& fn, Creator c) {
  if (h) static_cast<Module*>(h)->fns[fn] = std::move(c);
}

// Pd (0.53) opens the help of a class as "<help>-help.pd", with a trailing ".pd" of the help
// name dropped, looked up along its paths. The library's own tree is tried first, so the
// staged tree works without its extra directory on the path: "faust/faust.pd" becomes
// "<libdir>/extra/faust/faust" when "faust-help.pd" sits there.
std::string resolve_help(const std::string& help) {
  if (help.empty() || help[0] == '/' || library_dir.empty()) return help;
  std::string stem = help;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".pd") == 0) stem.resize(stem.size() - 3);
  const std::string own = library_dir + "/extra/" + stem;
  return is_file(own + "-help.pd") ? own : help;
}

int register_class(const std::string& name, ModuleHandle h, const std::string& help) {
  if (name.empty() || !h) return 0;
  auto* module = static_cast<Module*>(h);
  const bool signal = name.back() == '~';
  const std::string fn = creator_name(name);
  if (!module->fns.count(fn)) return 0;
  ClassInfo* c = find_class(gensym(name.c_str()));
  if (!c) {
    // Never shadow a class that Pd or another library already has.
    if (zgetfn(&pd_objectmaker, gensym(name.c_str()))) return 0;
    t_class* cls = make_class(name, signal, resolve_help(help));
    if (!cls) return 0;
    c = class_info(name);
    c->name = name;
    c->cls = cls;
    c->signal = signal;
  }
  // Registering again (a library loaded twice) points the class at the newer module.
  c->module = module;
  c->fn = fn;
  return 1;
}

std::string libdir() { return library_dir; }

// Pd's search path in the order Pd searches it: -path entries, the user's paths, then the
// standard extra directories when Pd uses them.
std::vector<std::string> path() {
  std::vector<std::string> out;
  auto add = [&out](const t_namelist* nl) {
    for (; nl; nl = nl->nl_next)
      if (nl->nl_string && std::find(out.begin(), out.end(), nl->nl_string) == out.end())
        out.emplace_back(nl->nl_string);
  };
  add(STUFF->st_temppath);
  add(STUFF->st_searchpath);
  if (sys_usestdpath) add(STUFF->st_staticpath);
  return out;
}

void send(const std::string& receiver, const Value& message) {
  if (!queue_send(receiver, message)) send_to_name(receiver.c_str(), message);
}

void post_line(const std::string& text) { post("%s", text.c_str()); }

double now() { return clock_gettimesince(0); }

const Services table = [] {
  Services s{};
  s.current_interp = get_current;
  s.switch_interp = set_current;
  s.new_module = new_module;
  s.define = define;
  s.register_class = register_class;
  s.libdir = libdir;
  s.getdir = current_dir;
  s.path = path;
  s.setfile = current_setfile;
  s.receive = current_receive;
  s.unreceive = current_unreceive;
  s.error = current_error;
  s.send = send;
  s.post = post_line;
  s.time = now;
  return s;
}();

bool loaded = false;

}  // namespace

}  // namespace brevane::pd

/// The bridge's services, once Pd has loaded it; nullptr before.
extern "C" const brevane::Services* brevane_services() {
  return brevane::pd::loaded ? &brevane::pd::table : nullptr;
}

/// Pd's entry point for the bridge: makes the base module handle current.
extern "C" void brevane_setup(void) {
  using namespace brevane::pd;
  if (loaded) return;
  library_dir = find_libdir();
  current_module = new_module();
  loaded = true;
}
