#include "core/mapping.h"

#include <algorithm>
#include <cmath>

namespace vexmor {

// Nearest integers round exact halves away from zero (std::round).

double map_ctrl(const ctrl_descr& d, double v) {
  if (d.args.n != 4) return v >= 64 ? 1.0 : 0.0;
  const double min = d.args[1], max = d.args[2], step = d.args[3];
  if (v == 127) return max;
  double x = min + ((max - min) * v) / 128;
  if (step != 0) x = step * std::round(x / step);
  return x;
}

int rmap_ctrl(const ctrl_descr& d, double x) {
  if (d.args.n != 4 && d.args.n != 2) return x != 0 ? 64 : 0;
  const double min = d.args.n == 4 ? d.args[1] : d.args[0];
  const double max = d.args.n == 4 ? d.args[2] : d.args[1];
  // An empty range has nothing to divide: such a control always reads as 0.
  if (max == min) return 0;
  const double r = std::round((x - min) / (max - min) * 128);
  if (std::isnan(r)) return 0;
  return static_cast<int>(std::clamp(r, 0.0, 127.0));
}

bool eq_ctrl(const brevane::Value& x, const brevane::Value& y) {
  double a, b;
  if (brevane::to_double(x, a) && brevane::to_double(y, b)) {
    double m = std::max(std::fabs(a), std::fabs(b));
    if (!(m > 0)) m = 1.0;
    return std::fabs(a - b) / m < 0.00001;
  }
  return x == y;
}

}  // namespace vexmor
