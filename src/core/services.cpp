// The library's calls of the bridge services, through the table vexmor_setup found.
#include <dlfcn.h>

#include "bridge/brevane.h"

namespace brevane {

namespace {
// Not owned here: the table has to stay valid for as long as the wrappers below may be called.
const Services* table = nullptr;
}

const Services* find_services() {
  using Getter = const Services* (*)();
  // RTLD_DEFAULT searches the symbols already visible in the process, so a missing bridge shows up
  // as null here.
  auto get = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, "brevane_services"));
  if (!get) return nullptr;
  const Services* s = get();
  // The version is compared before any service is called through the table, since another version
  // may lay out its entries differently.
  if (!s || s->version != Services::current_version) return nullptr;
  return s;
}

// Finding a table does not install it; until this is called with one, the wrappers return empty
// values or 0.0 and the actions do nothing.
void use_services(const Services* s) { table = s; }
const Services* services() { return table; }

std::string pd_libdir() { return table ? table->libdir() : std::string(); }
std::string pd_getdir() { return table ? table->getdir() : std::string(); }
std::vector<std::string> pd_path() { return table ? table->path() : std::vector<std::string>(); }
void pd_setfile(const std::string& path) {
  if (table) table->setfile(path);
}
void pd_send(const std::string& receiver, const Value& message) {
  if (table) table->send(receiver, message);
}
void pd_receive(const std::string& name) {
  if (table) table->receive(name);
}
void pd_unreceive(const std::string& name) {
  if (table) table->unreceive(name);
}
void pd_post(const std::string& text) {
  if (table) table->post(text);
}
void pd_error_s(const std::string& text) {
  if (table) table->error(text);
}
double pd_time() { return table ? table->time() : 0.0; }

}  // namespace brevane
