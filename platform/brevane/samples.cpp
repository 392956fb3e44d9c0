// The sample conversions, many samples per step (Pd's blocks are multiples of 64), the rest
// one by one. SSE2 is every x86-64's baseline; the AVX versions convert twice as wide.
#include "samples.h"

#if defined(__x86_64__) && PD_FLOATSIZE == 32
#define BREVANE_X86 1
#include <immintrin.h>
#endif

namespace brevane::pd {

namespace {

void widen_plain(const t_sample* src, double* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = src[k];
}
void narrow_plain(const double* src, t_sample* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = static_cast<t_sample>(src[k]);
}

#ifdef BREVANE_X86
void widen_sse2(const float* src, double* dst, int n) {
  int k = 0;
  for (; k + 16 <= n; k += 16)
    for (int j = 0; j < 16; j += 4) {
      const __m128 f = _mm_loadu_ps(src + k + j);
      _mm_storeu_pd(dst + k + j, _mm_cvtps_pd(f));
      _mm_storeu_pd(dst + k + j + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
  widen_plain(src + k, dst + k, n - k);
}
void narrow_sse2(const double* src, float* dst, int n) {
  int k = 0;
  for (; k + 16 <= n; k += 16)
    for (int j = 0; j < 16; j += 4) {
      const __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(src + k + j));
      const __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(src + k + j + 2));
      _mm_storeu_ps(dst + k + j, _mm_movelh_ps(lo, hi));
    }
  narrow_plain(src + k, dst + k, n - k);
}

__attribute__((target("avx"))) void widen_avx(const float* src, double* dst, int n) {
  int k = 0;
  for (; k + 32 <= n; k += 32)
    for (int j = 0; j < 32; j += 4) _mm256_storeu_pd(dst + k + j, _mm256_cvtps_pd(_mm_loadu_ps(src + k + j)));
  widen_plain(src + k, dst + k, n - k);
}
__attribute__((target("avx"))) void narrow_avx(const double* src, float* dst, int n) {
  int k = 0;
  for (; k + 32 <= n; k += 32)
    for (int j = 0; j < 32; j += 4) _mm_storeu_ps(dst + k + j, _mm256_cvtpd_ps(_mm256_loadu_pd(src + k + j)));
  narrow_plain(src + k, dst + k, n - k);
}
#endif

// The first call of either picks both.
void pick() {
#ifdef BREVANE_X86
  __builtin_cpu_init();
  const bool avx = __builtin_cpu_supports("avx");
  widen = avx ? widen_avx : widen_sse2;
  narrow = avx ? narrow_avx : narrow_sse2;
#else
  widen = widen_plain;
  narrow = narrow_plain;
#endif
}
void widen_first(const t_sample* src, double* dst, int n) {
  pick();
  widen(src, dst, n);
}
void narrow_first(const double* src, t_sample* dst, int n) {
  pick();
  narrow(src, dst, n);
}

}  // namespace

void (*widen)(const t_sample*, double*, int) = widen_first;
void (*narrow)(const double*, t_sample*, int) = narrow_first;

}  // namespace brevane::pd
