// Block primitives on double matrices: summing voices, placing the dry signal, crossfading.
// They run on every DSP block and allocate nothing.
#pragma once

#include <span>

#include "bridge/matrix.h"
#include "core/dsp.h"

namespace vexmor {

/// out[k] = sum of the k-th samples of every block. Writes nothing (out keeps its contents)
/// unless xs is non-empty, every block has stride == cols and all have the same sample count.
/// out may be the first block's storage, never another's.
void mix(std::span<const brevane::Matrix> xs, double* out);
/// Copies row i of x into the second half of row i of a buffer whose rows are 2 * x.cols long.
void fill(const brevane::Matrix& x, double* out);

using compute_fn = void (*)(const faust_t&, const brevane::Matrix&, const brevane::Matrix&);
/// For each instance i: f(xs[i], A, B) with A the two halves of row i of `in` (2 rows of
/// out.cols samples) and B row i of `out`. The two views are shared by every caller.
void crossfade(compute_fn f, std::span<const faust_t> xs, const brevane::Matrix& in,
               const brevane::Matrix& out);

}  // namespace vexmor
