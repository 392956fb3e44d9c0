// Internal to pd-brevane: Pd's float sample vectors to the handlers' double rows and back,
// the bridge's whole per-sample work. Vectorised, with AVX versions where the processor has
// them (chosen once, at the first call).
#pragma once

#include <m_pd.h>

#include <cstddef>

namespace brevane::pd {

/// Rows of doubles, `stride` apart from `dst`, from Pd's vectors:
/// dst[r * stride + k] = src[r][off + k] for r < rows, k < n.
extern void (*widen)(t_sample* const* src, int off, double* dst, std::ptrdiff_t stride, int rows, int n);
/// Pd's vectors from rows of doubles: dst[r][off + k] = float(src[r * stride + k]), rounded as
/// a scalar conversion rounds.
extern void (*narrow)(const double* src, std::ptrdiff_t stride, t_sample* const* dst, int off, int rows, int n);

}  // namespace brevane::pd
