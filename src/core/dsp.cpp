// Placeholder until the module library lands.
#include "core/dsp.h"

namespace vexmor {
faust_t& faust_t::operator=(faust_t&& o) noexcept {
  if (this != &o) {
    exit();
    dsp_ = std::exchange(o.dsp_, nullptr);
  }
  return *this;
}
faust_t::~faust_t() { exit(); }
void faust_t::exit() {
  if (dsp_) faust::faust_exit(std::exchange(dsp_, nullptr));
}
faust_t faust_init(const std::string&, int) { return {}; }
}  // namespace vexmor
namespace faust {
void faust_exit(Dsp*) {}
}
