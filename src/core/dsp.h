// DSP instances that release themselves, and the accessors of a UI description.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bridge/faust.h"
#include "bridge/matrix.h"

namespace vexmor {

/// An owning handle of one running DSP instance. Move-only; releases the instance when it
/// goes, unless faust_exit released it first. An empty handle is "no instance".
class faust_t {
 public:
  faust_t() = default;
  explicit faust_t(faust::Dsp* d) : dsp_(d) {}
  faust_t(const faust_t&) = delete;
  faust_t& operator=(const faust_t&) = delete;
  faust_t(faust_t&& o) noexcept : dsp_(std::exchange(o.dsp_, nullptr)) {}
  faust_t& operator=(faust_t&& o) noexcept;
  ~faust_t();

  explicit operator bool() const { return dsp_ != nullptr; }
  faust::Dsp* get() const { return dsp_; }
  /// Releases the instance now; a second call does nothing.
  void exit();

 private:
  faust::Dsp* dsp_ = nullptr;
};

/// A new instance of the module at `path` at `rate` Hz; empty when it cannot be loaded.
faust_t faust_init(const std::string& path, int rate);
/// An independent copy with its own state; empty on failure or when `d` is empty.
faust_t faust_clone(const faust_t& d);
/// Releases the instance at once; does nothing the second time.
void faust_exit(faust_t& d);
/// Runs one block (see faust::faust_compute). Audio path. Does nothing for an empty handle.
inline void faust_compute(const faust_t& d, const brevane::Matrix& in, const brevane::Matrix& out) {
  if (d) faust::faust_compute(d.get(), in, out);
}
faust::Info faust_info(const faust_t& d);
faust::Metadata faust_meta(const faust_t& d);

}  // namespace vexmor

// UI description accessors (no namespace, as the rest of the library calls them).

/// The control descriptor's arguments: (init, min, max, step) for sliders and nentries,
/// (min, max) for bar graphs, none for buttons, checkboxes and groups.
struct control_args_t {
  std::array<double, 4> v{};
  int n = 0;
  double operator[](int i) const { return v[static_cast<std::size_t>(i)]; }
};

inline faust::Kind control_type(const faust::Item& x) { return x.kind; }
inline faust::ControlRef control_ref(const faust::Item& x) { return x.ref; }
inline const faust::Metadata& control_meta(const faust::Item& x) { return x.meta; }
inline const std::string& control_label(const faust::Item& x) { return x.label; }
control_args_t control_args(const faust::Item& x);

/// The controls of a tree in tree order (depth first); groups vanish.
std::vector<faust::Item> controls(const faust::Item& x);
/// The same controls, each with its label replaced by its control path (organ/freq).
std::vector<faust::Item> pcontrols(const faust::Item& x);
/// label => control reference, one per control, in list order.
std::vector<std::pair<std::string, faust::ControlRef>> control_map(const std::vector<faust::Item>& cs);
/// label => metadata, one per control, in list order.
std::vector<std::pair<std::string, faust::Metadata>> control_metamap(const std::vector<faust::Item>& cs);

/// The parameter's value, widened to double. Audio path safe.
inline double get_control(faust::ControlRef r) {
  if (!r.zone) return 0.0;
  return r.single ? static_cast<double>(*static_cast<const float*>(r.zone)) : *static_cast<const double*>(r.zone);
}
/// Writes v (narrowed for a single-precision parameter). Audio path safe.
void put_control(faust::ControlRef r, double v);
