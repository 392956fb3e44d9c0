#include "util/block.h"

#include <algorithm>
#include <cstddef>

namespace vexmor {

void mix(std::span<const brevane::Matrix> xs, double* out) {
  if (xs.empty() || !out) return;
  const int m = xs[0].samples();
  for (const brevane::Matrix& x : xs)
    if (x.stride != x.cols || x.samples() != m || (m > 0 && !x.data)) return;
  // The first block is copied, then every other block added row by row: the same sums in the
  // same order as sample by sample, but each pass vectorizes; out may be the first block itself.
  if (out != xs[0].data) std::copy(xs[0].data, xs[0].data + m, out);
  double* __restrict o = out;  // never one of the blocks added below
  for (std::size_t j = 1; j < xs.size(); ++j) {
    const double* __restrict x = xs[j].data;
    for (int k = 0; k < m; ++k) o[k] += x[k];
  }
}

void fill(const brevane::Matrix& x, double* out) {
  if (x.rows <= 0 || x.cols <= 0 || !x.data || !out) return;
  const std::ptrdiff_t m = x.cols;
  for (int i = 0; i < x.rows; ++i) {
    const double* row = x.row(i);
    std::copy(row, row + m, out + (2 * i + 1) * m);
  }
}

namespace {
// The two views every crossfade works through, shared by all objects.
brevane::Matrix pair_view{nullptr, 2, 0, 0};
brevane::Matrix out_view{nullptr, 1, 0, 0};
}  // namespace

void crossfade(compute_fn f, std::span<const faust_t> xs, const brevane::Matrix& in,
               const brevane::Matrix& out) {
  if (!f || !in.data || !out.data) return;
  const int b = out.cols;
  // Never read past a row of `in` nor past either matrix.
  if (b <= 0 || in.cols < 2 * b) return;
  const std::size_t count = std::min({xs.size(), static_cast<std::size_t>(std::max(in.rows, 0)),
                                      static_cast<std::size_t>(std::max(out.rows, 0))});
  pair_view.cols = pair_view.stride = b;
  out_view.cols = out_view.stride = b;
  for (std::size_t i = 0; i < count; ++i) {
    pair_view.data = in.row(static_cast<int>(i));
    out_view.data = out.row(static_cast<int>(i));
    f(xs[i], pair_view, out_view);
  }
}

}  // namespace vexmor
