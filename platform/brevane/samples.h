// Internal to pd-brevane: Pd's float sample vectors to the handlers' double rows and back,
// the bridge's whole per-sample work. Vectorised, with AVX versions where the processor has
// them (chosen once, at the first call).
#pragma once

#include <m_pd.h>

namespace brevane::pd {

/// dst[k] = src[k] for k < n.
extern void (*widen)(const t_sample* src, double* dst, int n);
/// dst[k] = float(src[k]) for k < n, rounded as a scalar conversion rounds.
extern void (*narrow)(const double* src, t_sample* dst, int n);

}  // namespace brevane::pd
