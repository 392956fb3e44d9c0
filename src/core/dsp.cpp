// DSP instances that release themselves, and the accessors of a UI description.
#include "core/dsp.h"

namespace vexmor {

faust_t& faust_t::operator=(faust_t&& o) noexcept {
  // Without this test a self-move would release the instance and leave the handle empty.
  if (this != &o) {
    exit();
    dsp_ = std::exchange(o.dsp_, nullptr);
  }
  return *this;
}

faust_t::~faust_t() { exit(); }

void faust_t::exit() {
  // The handle is emptied before the release, so a repeated call, or the destructor after an
  // explicit exit, finds null and cannot release the instance twice.
  if (dsp_) faust::faust_exit(std::exchange(dsp_, nullptr));
}

faust_t faust_init(const std::string& path, int rate) { return faust_t(faust::faust_init(path, rate)); }

faust_t faust_clone(const faust_t& d) { return d ? faust_t(faust::faust_clone(d.get())) : faust_t(); }

void faust_exit(faust_t& d) { d.exit(); }

faust::Info faust_info(const faust_t& d) { return d ? faust::faust_info(d.get()) : faust::Info{}; }

faust::Metadata faust_meta(const faust_t& d) { return d ? faust::faust_meta(d.get()) : faust::Metadata{}; }

}  // namespace vexmor

control_args_t control_args(const faust::Item& x) {
  // `n` tells readers which layout `v` holds: min is at index 1 for slider-like kinds but at index
  // 0 for bar graphs, so check it before indexing.
  if (faust::is_slider_like(x.kind)) return {{x.init, x.min, x.max, x.step}, 4};
  if (faust::is_bargraph(x.kind)) return {{x.min, x.max, 0, 0}, 2};
  return {};
}

namespace {

// An empty side adds no separator, so an unlabelled group leaves no trace: "organ", then "", then
// "freq" gives "organ/freq".
std::string extend(const std::string& path, const std::string& label) {
  if (path.empty()) return label;
  if (label.empty()) return path;
  return path + "/" + label;
}

void collect(const faust::Item& x, std::vector<faust::Item>& out) {
  if (!faust::is_group(x.kind)) {
    out.push_back(x);
    return;
  }
  for (const auto& it : x.items) collect(it, out);
}

void collect_paths(const faust::Item& x, const std::string& path, std::vector<faust::Item>& out) {
  const std::string p = extend(path, x.label);
  if (!faust::is_group(x.kind)) {
    out.push_back(x);
    // Only the copy in `out` is relabelled; the tree stays as it was.
    out.back().label = p;
    return;
  }
  for (const auto& it : x.items) collect_paths(it, p, out);
}

}  // namespace

std::vector<faust::Item> controls(const faust::Item& x) {
  std::vector<faust::Item> out;
  collect(x, out);
  return out;
}

std::vector<faust::Item> pcontrols(const faust::Item& x) {
  std::vector<faust::Item> out;
  collect_paths(x, "", out);
  return out;
}

// Equal labels stay as separate entries, since nothing here merges or looks up keys. The
// references point into the running instance and must not be used after its release.
std::vector<std::pair<std::string, faust::ControlRef>> control_map(const std::vector<faust::Item>& cs) {
  std::vector<std::pair<std::string, faust::ControlRef>> m;
  m.reserve(cs.size());
  for (const auto& c : cs) m.emplace_back(c.label, c.ref);
  return m;
}

std::vector<std::pair<std::string, faust::Metadata>> control_metamap(const std::vector<faust::Item>& cs) {
  std::vector<std::pair<std::string, faust::Metadata>> m;
  m.reserve(cs.size());
  for (const auto& c : cs) m.emplace_back(c.label, c.meta);
  return m;
}

void put_control(faust::ControlRef r, double v) {
  if (!r.zone) return;
  // The flag must match the parameter's real width: a double stored into a float would overwrite
  // the bytes after it.
  if (r.single)
    *static_cast<float*>(r.zone) = static_cast<float>(v);
  else
    *static_cast<double*>(r.zone) = v;
}
